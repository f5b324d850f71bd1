#pragma once

// The demo character's muscles, described on its left side in the stage's
// bind pose (see CharacterRig); the right side mirrors them.

#include <OgreVector.h>

#include <string>
#include <vector>

struct MuscleDesign
{
    std::string name; // with its side, e.g. "leftBiceps"
    int originBone;
    int insertionBone;
    Ogre::Vector3 origin;    // bind positions in the stage
    Ogre::Vector3 insertion; //
    // Rest offset of the control point from the origin-insertion midpoint,
    // in the stage: the muscle's belly bows this way.
    Ogre::Vector3 bulge;
    // Direction in which the muscle is thin (away from the bone), in the
    // stage; the outline's short axis follows it.
    Ogre::Vector3 thicknessDirection;
    float thicknessRadius; // at the belly, along thicknessDirection
    float widthRadius;     // at the belly, across it
    float bulgeFactor;
    float stretchDivisor;
    // Spring of the control point, as the data file holds them (the viewer
    // scales stiffness by 1.6 and damping by 0.8 when it reads them).
    float stiffness;
    float damping;
    float mass;
};

class MuscleCatalogue
{
public:
    // Both sides, left muscle before its right twin.
    static std::vector<MuscleDesign> all();
};
