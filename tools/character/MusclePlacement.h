#pragma once

// Places the demo's muscle catalogue on a humanoid. Every end of a muscle
// keeps its place relative to its bone: how far along the bone (as a share
// of the bone's length) and how far out from it, turned with the bone and
// scaled with the limb (the arm, the leg or the trunk: their lengths against
// the demo's). Bellies, thickness and radii scale the same way. Where the
// character has a skin of its own, fitUnderSkin() then draws every muscle
// whose surface would come closer than `skinClearance` to the skin, looking
// out from the nearest bone, in towards its bones: ends, belly and girth
// together, so that it fits.

#include "tools/character/CharacterModel.h"
#include "tools/character/HumanoidRecognition.h"
#include "tools/character/MuscleCatalogue.h"

class MuscleLayout;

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
    static constexpr float skinClearance = 0.5f; // world units
    // A muscle keeps at least this share of its depth, however thin the skin.
    static constexpr float minimumFit = 0.3f;
    // `model` stands in the world (CharacterPlacement) and `body` is its
    // recognised skeleton.
    static MusclePlacementResult place(const CharacterModel& model, const HumanoidSkeleton& body);

    // `layout` is of `designs` on `model`. Thins the designs that do not fit
    // under the model's skins and returns their names; the caller lays them
    // out again.
    static std::vector<std::string> fitUnderSkin(const CharacterModel& model,
                                                 const MuscleLayout& layout,
                                                 std::vector<MuscleDesign>& designs);
};
