#pragma once

// The demo character's muscles. The catalogue says where each muscle attaches
// relative to the bones, not where it stands in the world, so that it fits
// any humanoid skeleton with the demo's bone roles: placed on a skeleton's
// bind pose (place()) it becomes MuscleDesigns in that skeleton's stage.

#include "tools/character/CharacterRig.h"

#include <OgreVector.h>

#include <array>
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

// A place fixed to a bone. `along`: from the bone's joint (0) to its tip (1).
// `lateral`, `front`: across the bone, away from the body's mid-plane and
// towards the body's front, in units of the bone's length for limb bones and
// of the trunk's length (pelvis joint to neck joint) for the trunk's bones
// (pelvis, spine, chest, neck, head), whose own lengths say little of the
// body's girth.
struct BoneAnchor
{
    int bone; // a left-side or mid-line BoneId
    float along;
    float lateral;
    float front;
};

// One muscle of the left side; the right side mirrors it on its own bones.
struct MuscleEntry
{
    const char* name; // without its side, e.g. "Biceps"
    BoneAnchor origin;
    BoneAnchor insertion;
    // Radii at the belly and how far the belly bows out from the bones, as
    // fractions of the muscle's length.
    float thickness;
    float width;
    float bow;
    float bulgeFactor;
    enum Size
    {
        Small,
        Medium,
        Large
    } size;
};

// Where a skeleton's bones stand in its bind pose, in a stage frame: y up,
// the body facing +z, its left hand on +x.
struct BonePlacement
{
    std::array<Ogre::Vector3, BoneCount> joint;
    std::array<Ogre::Vector3, BoneCount> tip;

    static BonePlacement ofCharacterRig();
};

class MuscleCatalogue
{
public:
    static const std::vector<MuscleEntry>& entries();

    // Both sides of every entry placed on `bones`, left muscle before its
    // right twin.
    static std::vector<MuscleDesign> place(const BonePlacement& bones);

    // The catalogue on the demo character.
    static std::vector<MuscleDesign> all();

    // The bone of the other side (mid-line bones are their own mirror).
    static int mirrorBone(int bone);
};
