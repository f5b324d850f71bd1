#pragma once

// Stands an imported character where the viewer expects the demo character:
// upright (the body's up on +y), facing the way the demo faces, scaled to the
// demo's height (so that the muscle springs, tuned in the demo's units,
// behave the same), feet on the demo's floor and hips over its centre.

#include "tools/character/CharacterModel.h"
#include "tools/character/HumanoidRecognition.h"

#include <OgreQuaternion.h>
#include <OgreVector.h>

struct CharacterPlacementResult
{
    float scale = 1;        // world units per file unit
    float sourceHeight = 0; // in file units, along the body's up
    Ogre::Quaternion turn;  // from the file's axes to the world's
};

class CharacterPlacement
{
public:
    // Height of the demo character in world units, soles to crown.
    static float demoHeight();

    // Moves every bone, pose and skin of `model` into the world and turns
    // `body`'s directions with it. A humanoid is measured along its own up
    // (by its skins, or by its bones when it has none); anything else keeps
    // the file's axes and is scaled by its largest extent.
    static CharacterPlacementResult stand(CharacterModel& model, HumanoidSkeleton& body);

    // Moves the whole motion (not the bind pose) so that it stays on the
    // stage: its lowest point on the bind pose's lowest, the root's mean
    // place over the loop above its bind place. Motion capture stores the
    // root where the actor stood in the studio, not where the skeleton's
    // bind pose has it. Returns the distance moved.
    static float anchorMotion(CharacterModel& model, int root);
};
