/*
 * Measures how far the muscles stand out of the demo character's skin while it fights. The
 * character is stepped through its motion; at each step that counts, the muscle shapes follow
 * their bones and, if asked, their springs advance. At sampled steps the skin is posed too, and
 * the muscle surfaces are swept into shared buffers and tested against it, with the largest values
 * kept per muscle. The sampler, the shapes and the spring states carry over between steps, so the
 * order inside the loop matters.
 */
#include "tools/character/MuscleReach.h"

#include "muscle/ControlPointDynamics.h"
#include "muscle/MuscleDataFile.h"
#include "muscle/MuscleFrame.h"
#include "muscle/MuscleShape.h"
#include "tools/character/ClosedSurface.h"
#include "tools/character/FightChoreography.h"
#include "tools/character/FightFit.h"

#include <OgreMatrix4.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace
{
using Ogre::Vector3;

// The muscle data file reader's scaling of the spring.
constexpr auto stiffnessScale = static_cast<float>(MuscleDataFile::stiffnessFactor);
constexpr auto dampingScale = static_cast<float>(MuscleDataFile::dampingFactor);

struct PosedMuscle
{
    int origin;
    int insertion;
    Ogre::Quaternion locator;
};

class Sweeper
{
public:
    explicit Sweeper(const MuscleDescription& record)
        : shape(MuscleShape::of(record)),
          positions(std::size_t(record.sectionCount) * record.pointsPerSection),
          transforms(positions.size()), curve(record.sectionCount)
    {
        // The shape writes its sweeps into these arrays, so they must keep their size. Moving a
        // vector keeps its buffer and these pointers with it; a copied Sweeper would still write
        // into the source's arrays.
        shape.sweep.vertexPositions = positions.data();
        shape.sweep.vertexTransforms = transforms.data();
        shape.sweep.curvePoints = curve.data();
    }

    MuscleShape shape;
    std::vector<Vector3> positions;
    std::vector<Ogre::Matrix4> transforms;
    std::vector<Vector3> curve;
};

float farthestOut(const ClosedSurface& skin, const std::vector<Vector3>& points)
{
    // Points inside the skin count as 0, so the result is 0 when nothing stands out.
    float out = 0.0f;
    for (const Vector3& point : points)
        if (!skin.contains(point))
            out = std::max(out, skin.distance(point));
    return out;
}
} // namespace

std::vector<MuscleReachFigures> MuscleReach::measure(const std::vector<Vector3>& skin,
                                                     const std::vector<std::uint32_t>& triangles,
                                                     const std::vector<MuscleDescription>& muscles,
                                                     SkeletonSampler& character, float interval,
                                                     bool withSpring)
{
    // Written as a negation so that a NaN interval is refused as well.
    if (!(interval > 0.0f))
        throw std::invalid_argument("muscle reach: the sampling interval must be positive");
    std::vector<PosedMuscle> posed;
    std::map<std::string, Ogre::Quaternion> locators; // the first muscle on a bone sets it
    for (const MuscleDescription& record : muscles)
    {
        const int origin = CharacterRig::boneByName(record.originBone.c_str());
        const int insertion = CharacterRig::boneByName(record.insertionBone.c_str());
        if (origin < 0 || insertion < 0)
            throw std::invalid_argument("muscle reach: muscle '" + record.name +
                                        "' hangs on a bone the demo skeleton lacks");
        // emplace() leaves an existing entry alone and returns it, so a second muscle on the same
        // origin bone gets the first one's turn, whatever its own angles say.
        posed.push_back({origin, insertion,
                         locators
                             .emplace(record.originBone,
                                      MuscleFrame::orientationFromAngles(record.orientationAngles))
                             .first->second});
    }

    const SkinByBones skinning(skin, triangles);
    std::vector<MuscleReachFigures> figures(muscles.size());
    std::vector<Sweeper> sweepers;
    for (std::size_t m = 0; m < muscles.size(); ++m)
    {
        figures[m].name = muscles[m].name;
        sweepers.emplace_back(muscles[m]);
    }

    // The spring runs at the muscles' fixed step through two loops, the
    // first to lose the start from rest; samples come from the second.
    const float step = ControlPointDynamics::stepLength(
        muscles.empty() ? 1 : muscles[0].stepRate, muscles.empty() ? 1 : muscles[0].stepFactor);
    std::vector<ControlPoint> points(muscles.size());
    const int stepsPerLoop = static_cast<int>(std::lround(FightChoreography::length / step));
    // With a step of 0.01 an interval of 0.04 samples each fourth step; an interval of 0.001
    // rounds to 0 and is raised to 1, which also keeps the remainder below from dividing by zero.
    const int samplingStride = std::max(1, static_cast<int>(std::lround(interval / step)));
    std::vector<Vector3> posedSkin;
    for (int k = withSpring ? 0 : stepsPerLoop; k < 2 * stepsPerLoop; ++k)
    {
        const bool sample = k >= stepsPerLoop && (k - stepsPerLoop) % samplingStride == 0;
        // Without the spring nothing carries over from one step to the next, so steps between
        // samples need no posing.
        if (!withSpring && !sample)
            continue;
        const float time = (k % stepsPerLoop) * step;
        character.poseAt(time);
        std::vector<Vector3> rests(muscles.size());
        for (std::size_t m = 0; m < muscles.size(); ++m)
        {
            const MuscleDescription& record = muscles[m];
            MuscleShape& shape = sweepers[m].shape;
            // Needs the pose set just above. The up direction is the y axis of the bone's
            // orientation combined with its locator.
            shape.follow(character.position(posed[m].origin, record.originOffset),
                         character.position(posed[m].insertion, record.insertionOffset),
                         (character.orientation(posed[m].origin) * posed[m].locator).yAxis(), 1.0f);
            rests[m] = shape.restPosition;
            // Must run on unsampled steps too, as the spring's state builds on the step before.
            if (withSpring)
                ControlPointDynamics::advance(points[m],
                                              {record.stiffness * stiffnessScale,
                                               record.damping * dampingScale, record.mass, step},
                                              shape.restPosition, step, 1.0f, 1.0f);
        }
        if (!sample)
            continue;

        skinning.pose(character, posedSkin);
        const ClosedSurface body(posedSkin, triangles);
        for (std::size_t m = 0; m < muscles.size(); ++m)
        {
            Sweeper& sweeper = sweepers[m];
            MuscleShape& shape = sweeper.shape;
            MuscleReachFigures& figure = figures[m];
            figure.largestScale = std::max(figure.largestScale, shape.scale());
            // Fills both the surface points and the centre line, so both are measured before the
            // next sweep overwrites them.
            shape.sweepThrough(rests[m]);
            const float surface = farthestOut(body, sweeper.positions);
            // The strict comparison keeps the earliest time of the largest value; a muscle that
            // never stands out keeps its initial figures.
            if (surface > figure.surface)
            {
                figure.surface = surface;
                figure.surfaceTime = time;
            }
            figure.centreLine = std::max(figure.centreLine, farthestOut(body, sweeper.curve));
            const float scale = shape.sweep.scale;
            // Sweeps the same pose again at scale 1 to show how much of the reach is bulge. The
            // scale is put back afterwards because the sprung sweep needs it.
            shape.sweep.scale = 1.0f;
            shape.sweepThrough(rests[m]);
            figure.withoutBulge =
                std::max(figure.withoutBulge, farthestOut(body, sweeper.positions));
            shape.sweep.scale = scale;
            if (withSpring)
            {
                // The same shape, now drawn through the spring's position instead of its rest
                // position.
                shape.sweepThrough(points[m].position);
                const float sprung = farthestOut(body, sweeper.positions);
                if (sprung > figure.sprung)
                {
                    figure.sprung = sprung;
                    figure.sprungTime = time;
                }
            }
        }
    }
    return figures;
}
