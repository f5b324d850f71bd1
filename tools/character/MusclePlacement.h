#pragma once

// Places the demo's muscle catalogue on a humanoid. Every end of a muscle
// keeps its place relative to its bone: how far along the bone (as a share
// of the bone's length) and how far out from it, turned with the bone and
// scaled with the limb (the arm, the leg or the trunk: their lengths against
// the demo's). Bellies, thickness and radii scale the same way.

#include "tools/character/CharacterModel.h"
#include "tools/character/HumanoidRecognition.h"
#include "tools/character/MuscleCatalogue.h"

#include <string>
#include <vector>

struct MusclePlacementResult
{
    // Bone numbers of the model, positions in model space (the world).
    std::vector<MuscleDesign> placed;
    // Muscles left out, each with the part it lacks ("leftCalf: no leftFoot").
    std::vector<std::string> unplaced;
};

class MusclePlacement
{
public:
    // `model` stands in the world (CharacterPlacement) and `body` is its
    // recognised skeleton.
    static MusclePlacementResult place(const CharacterModel& model, const HumanoidSkeleton& body);
};
