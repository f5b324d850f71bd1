/*
 * Creates the materials in the engine's material manager and exports them to one script. createAll
 * must run before writeScript, which looks the materials up again by name. Most are one-pass
 * materials set up by lit or glowing; the skin needs two passes whose order matters.
 */
#include "tools/character/MaterialLibrary.h"

#include <Ogre.h>
#include <OgreMaterialSerializer.h>

#include <vector>

namespace
{
using Ogre::ColourValue;

// Decides what writeScript exports and in which order; a material added to createAll must be
// listed here as well to reach the script.
const std::vector<const char*>& allNames()
{
    static const std::vector<const char*> names = {MaterialLibrary::skeletonProxy,
                                                   MaterialLibrary::staff,
                                                   MaterialLibrary::originLocator,
                                                   MaterialLibrary::dynamicLocator,
                                                   MaterialLibrary::middleLocator,
                                                   MaterialLibrary::axisX,
                                                   MaterialLibrary::axisY,
                                                   MaterialLibrary::axisZ,
                                                   MaterialLibrary::muscle,
                                                   MaterialLibrary::skin,
                                                   MaterialLibrary::eye};
    return names;
}

// A newly created material already has one technique with one pass, which is handed back for the
// caller to fill in. Names must be unique: creating the same one twice makes the engine throw, so
// createAll can run only once per material manager.
Ogre::Pass* createPass(const char* name)
{
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(
        name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    return material->getTechnique(0)->getPass(0);
}

void lit(const char* name, const ColourValue& colour, float shininess, float specular)
{
    Ogre::Pass* pass = createPass(name);
    // Ambient is the diffuse colour at 70 percent, so shaded sides keep their hue: the muscle's
    // red of 0.78 becomes 0.546.
    pass->setAmbient(ColourValue(colour.r * 0.7f, colour.g * 0.7f, colour.b * 0.7f));
    pass->setDiffuse(colour);
    pass->setSpecular(ColourValue(specular, specular, specular, 1.0f));
    pass->setShininess(shininess);
}

// Glows in its own colour whatever the lights, so small markers read well.
void glowing(const char* name, const ColourValue& colour)
{
    Ogre::Pass* pass = createPass(name);
    // Black ambient and diffuse replace the engine's white defaults, which would add the scene's
    // light to the glow.
    pass->setAmbient(ColourValue::Black);
    pass->setDiffuse(ColourValue::Black);
    pass->setSelfIllumination(colour);
}
} // namespace

void MaterialLibrary::createAll()
{
    lit(skeletonProxy, ColourValue(0.62f, 0.68f, 0.82f), 20.0f, 0.25f);
    lit(staff, ColourValue(0.55f, 0.35f, 0.17f), 30.0f, 0.2f);
    glowing(originLocator, ColourValue(1.0f, 0.9f, 0.0f));
    glowing(dynamicLocator, ColourValue(1.0f, 0.0f, 1.0f));
    glowing(middleLocator, ColourValue(0.1f, 1.0f, 0.2f));
    glowing(axisX, ColourValue(1.0f, 0.0f, 0.0f));
    glowing(axisY, ColourValue(0.0f, 1.0f, 0.0f));
    glowing(axisZ, ColourValue(0.1f, 0.3f, 1.0f));
    lit(muscle, ColourValue(0.78f, 0.2f, 0.17f), 25.0f, 0.35f);
    lit(eye, ColourValue(0.85f, 0.85f, 0.8f), 60.0f, 0.6f);

    // The skin lets the muscles show through. Its tubes overlap at the
    // shoulders and hips, so a first pass lays down only the depth of the
    // nearest skin (blending that keeps the colour also files the material
    // with the transparent objects, drawn after the muscles); the second
    // pass then tints just that one layer.
    Ogre::Pass* depthPass = createPass(skin);
    // Source times zero plus destination times one leaves the picture untouched, while depth is
    // still written by default. The colour is thrown away, so lighting it would be wasted work.
    depthPass->setSceneBlending(Ogre::SBF_ZERO, Ogre::SBF_ONE);
    depthPass->setLightingEnabled(false);
    // Appended to the same technique, so it is drawn after the depth pass.
    Ogre::Pass* skinPass = depthPass->getParent()->createPass();
    skinPass->setAmbient(ColourValue(0.65f, 0.5f, 0.4f));
    // The alpha of 0.55 sets the mix: 55 percent skin over 45 percent of what lies behind.
    skinPass->setDiffuse(ColourValue(0.95f, 0.77f, 0.63f, 0.55f));
    skinPass->setSpecular(ColourValue(0.15f, 0.15f, 0.15f, 1.0f));
    skinPass->setShininess(15.0f);
    skinPass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
    skinPass->setDepthWriteEnabled(false);
}

void MaterialLibrary::writeScript(const std::string& folder)
{
    Ogre::MaterialSerializer serializer;
    bool first = true;
    for (const char* name : allNames())
    {
        // The flag clears the serializer's queue, so it is true for the first material only; later
        // ones would otherwise drop those queued before them.
        serializer.queueForExport(Ogre::MaterialManager::getSingleton().getByName(name), first);
        first = false;
    }
    serializer.exportQueued(folder + "/" + scriptName);
}
