#pragma once

// A tube skin: one mesh of closed, smooth tubes over the torso (with the
// neck), the arms and the legs, lying a little outside the muscles in the
// bind pose. Its first vertices are the tubes' ring points, torso first. The
// benchmarks' reference workload wears it (about 4,000 vertices); the demo
// character wears the human body (BodySkinMedia).

#include "tools/character/MuscleLayout.h"

#include <OgreAxisAlignedBox.h>
#include <OgreMesh.h>

#include <limits>
#include <vector>

class SkinMedia
{
public:
    static constexpr const char* meshName = "tubeSkin.mesh";
    // How far the skin keeps outside the muscles at least.
    static constexpr float clearance = 1.0f;

    explicit SkinMedia(const std::vector<LaidMuscle>& muscles);

    uint32_t logicalVertexCount() const;
    // Smallest distance from a muscle's surface out to the skin.
    float nearestMuscleGap() const { return nearestGap; }

    Ogre::MeshPtr createMesh(const Ogre::AxisAlignedBox& reach) const;

private:
    std::vector<std::vector<std::vector<Ogre::Vector3>>> rings; // per tube, per ring
    float nearestGap = std::numeric_limits<float>::max();
};
