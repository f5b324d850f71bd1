#pragma once

#include "skin/SkinDescription.h"

#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

// Computes the weights of a skin record from geometry alone: the skeleton in
// its bind pose, the skin's vertices and the muscles' bind-pose surface points.
//
// Bones. Each bone is a segment from its head to the mean of its children's
// heads (a bone without children continues its parent's direction for half
// the parent's length). A vertex belongs to its nearest segment; that bone,
// its parent and its children share the vertex by how little farther they are
// than the nearest, with a smooth falloff that reaches zero `blendDistance`
// farther out. Weights switch on and off continuously across a joint, and a
// vertex is never shared by bones that do not meet.
//
// Across the surface. Nearest-segment weights change abruptly where the
// nearest bone changes between bones that do not meet (the armpit lies
// between chest and upper arm); given the skin's triangles, the bone weights
// are then averaged with the neighbours' over `smoothingPasses` passes along
// the surface (not through space, so the legs stay apart), which spreads such
// a change over a few rings of vertices and keeps the skin from tearing.
//
// Muscles. A vertex within `muscleRadius` of a muscle's surface is tied to
// that muscle's nearest surface points, each with a weight falling smoothly
// to zero at the radius; the muscle's strength for the vertex (its muscle
// weight) is the weight of the nearest point, and the influence weights share
// it out. Strongest muscles come first while there is room for influences.
class SkinBinder
{
public:
    struct Bone
    {
        std::string name;
        int parent; // index into the bone list, -1 for a root
        Ogre::Vector3 head;
    };

    struct Muscle
    {
        std::string name;
        std::uint32_t sectionCount;
        std::uint32_t pointsPerSection;
        // sectionCount × pointsPerSection points, section-major, as the muscle
        // stands in the bind pose.
        std::vector<Ogre::Vector3> surfacePoints;
    };

    struct Settings
    {
        // Zero: a quarter of the median bone length.
        float blendDistance = 0;
        // Zero: for each muscle, twice its mean cross-section radius.
        float muscleRadius = 0;
        // Scales every muscle weight; 1 lets a vertex right on a muscle follow
        // the muscle as much as its bones.
        float muscleStrength = 1;
        std::uint32_t maxBonesPerVertex = 4;
        std::uint32_t maxPointsPerMuscle = 3;
        std::uint32_t maxInfluencesPerVertex = 8;
        // Passes of bone-weight averaging along the surface (0: none).
        std::uint32_t smoothingPasses = 30;
        // Each pass averages a vertex with every vertex this near along the
        // surface, and at least with its edge neighbours, so that finely
        // meshed places blend over as wide a band as coarse ones do; a
        // per-edge average alone leaves a steep weight change across a few
        // tiny triangles, and those tear apart when the bones part (the
        // crotch in a wide stance). Zero: half the blend distance.
        float smoothingReach = 0;
    };

    struct Statistics
    {
        std::uint32_t vertices = 0;
        std::uint32_t verticesWithoutBone = 0;
        std::uint32_t verticesOverMuscles = 0;
        std::uint64_t influences = 0;
        std::uint32_t mostInfluences = 0;
        std::uint32_t mostBones = 0;
    };

    // Bones must be listed parents first (as a skeleton numbers them).
    SkinBinder(std::vector<Bone> bones, std::vector<Muscle> muscles, const Settings& settings);

    // How many leading vertices of a mesh are its own points: every vertex
    // after them repeats the place of an earlier one (a seam), and the
    // program's vertex access moves such repeats with the vertex they repeat.
    // Places count as the same under the vertex access's tolerance.
    static std::uint32_t countLogicalVertices(const std::vector<Ogre::Vector3>& vertices);

    struct BoneWeight
    {
        std::uint32_t bone;
        float weight;
    };

    // A record for the skin `name` over `vertices`, naming only the bones and
    // muscles that have some weight on it, in skeleton and muscle order.
    SkinDescription bind(const std::string& name, const std::vector<Ogre::Vector3>& vertices,
                         Statistics& statistics) const;
    // The same, smoothing the bone weights along the surface of `triangles`
    // (three vertex numbers each, all below vertices.size()).
    SkinDescription bind(const std::string& name, const std::vector<Ogre::Vector3>& vertices,
                         const std::vector<std::uint32_t>& triangles, Statistics& statistics) const;
    // The same for a skin whose bone weights are given (a rigged character's
    // own, one list per vertex): only the muscles are weighed here.
    SkinDescription bind(const std::string& name, const std::vector<Ogre::Vector3>& vertices,
                         std::vector<std::vector<BoneWeight>> boneWeights,
                         Statistics& statistics) const;

    float getBlendDistance() const { return blendDistance; }
    float getMuscleRadius(std::size_t muscle) const { return muscleRadii[muscle]; }

private:
    struct Segment
    {
        Ogre::Vector3 start;
        Ogre::Vector3 end;
    };

    struct PointWeight
    {
        std::uint32_t muscle;
        std::uint32_t point;
        float weight;
    };

    void weighBones(const Ogre::Vector3& vertex, std::vector<BoneWeight>& weights) const;
    void smoothBoneWeights(const std::vector<Ogre::Vector3>& vertices,
                           const std::vector<std::uint32_t>& triangles,
                           std::vector<std::vector<BoneWeight>>& weights) const;
    void weighMuscles(const Ogre::Vector3& vertex, std::vector<PointWeight>& influences,
                      std::vector<float>& muscleWeights) const;

    std::vector<Bone> bones;
    std::vector<Muscle> muscles;
    Settings settings;
    std::vector<Segment> segments;
    std::vector<std::vector<std::uint32_t>> neighbours; // the bone, its parent, its children
    float blendDistance;
    std::vector<float> muscleRadii;
    // Bounding sphere of every muscle, to skip muscles far from a vertex.
    std::vector<Ogre::Vector3> muscleCentres;
    std::vector<float> muscleReach;
};
