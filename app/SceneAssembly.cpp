// The one-time assembly of the scene: lights, the character, and everything
// that hangs on it.
#include "app/MuscleApp.h"

#include "mesh/ViewerMeshes.h"
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleManager.h"
#include "overlay/SettingsOverlay.h"
#include "skin/SkinDataFile.h"
#include "skin/SkinManager.h"

#include <Ogre.h>

namespace
{
void addLight(Ogre::SceneManager* sceneManager, const char* name, const Ogre::Vector3& position,
              const Ogre::ColourValue& diffuse)
{
    Ogre::Light* light = sceneManager->createLight(name);
    // Lights live on scene nodes in 1.12; Light::setPosition is deprecated but
    // still places a light that has no node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    light->setPosition(position);
#pragma GCC diagnostic pop
    light->setDiffuseColour(diffuse);
}

Ogre::Entity* addCharacterPart(Ogre::SceneManager* sceneManager, const char* entityName,
                               const char* meshName, const char* nodeName)
{
    Ogre::Entity* entity = sceneManager->createEntity(entityName, meshName);
    Ogre::SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode(
        nodeName, Ogre::Vector3(0, 0, 0), Ogre::Quaternion::IDENTITY);
    node->attachObject(entity);
    return entity;
}
} // namespace

void MuscleApp::buildScene()
{
    sceneManager->setAmbientLight(Ogre::ColourValue(0.6f, 0.6f, 0.6f, 1.0f));
    addLight(sceneManager, "light_main", Ogre::Vector3(115.724f, 156.431f, 333.138f),
             Ogre::ColourValue(0.8f, 0.8f, 0.8f, 1.0f));
    addLight(sceneManager, "light_fill", Ogre::Vector3(-181.608f, 236.068f, 332.907f),
             Ogre::ColourValue(0.3f, 0.3f, 0.3f, 1.0f));
    addLight(sceneManager, "light_rim", Ogre::Vector3(-32.16f, 403.601f, -122.123f),
             Ogre::ColourValue(1.5f, 1.5f, 1.5f, 1.0f));

    MuscleManager::getSingleton().initialise(sceneManager);
    SkinManager::getSingleton().initialise(sceneManager);

    // Shows both registries' multipliers, so it follows their initialisation.
    SettingsOverlay::getSingleton().initialise();

    addCharacterPart(sceneManager, "staffEntity", ViewerMeshes::staff, "staffNode");
    Ogre::Entity* character = addCharacterPart(sceneManager, "skeletonProxyEntity",
                                               ViewerMeshes::character, "skeletonProxyNode");

    // Muscles hang on the character's bones; skins look muscles up by name.
    MuscleDataFile::load(character, MuscleManager::getSingleton());
    SkinDataFile::load(character);

    // Both flags start out hiding: orientation locators, locator spheres and
    // centre lines are off until F3 / F2.
    MuscleManager::getSingleton().toggleOrientationLocators();
    MuscleManager::getSingleton().toggleLocators();
}
