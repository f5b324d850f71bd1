/*
 * Builds a skin out of separate capped tubes, one for each bone that is long enough.
 * GeneratedBody::create first settles every tube's axis and radius from bone length, body part and
 * nearby muscle points, and only then turns the tubes into vertices and triangles. That order
 * matters because a muscle point may widen any tube, and the radius also sets how far a tube
 * reaches past its joints. Tubes share no vertices; they merely overlap.
 */
#include "tools/character/GeneratedBody.h"

#include "tools/character/CharacterPlacement.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
using Ogre::Vector3;

struct Tube
{
    Vector3 start;
    Vector3 end;
    float radius;
};

float distanceToSegment(const Vector3& point, const Tube& tube)
{
    const Vector3 along = tube.end - tube.start;
    const float t =
        std::clamp((point - tube.start).dotProduct(along) / along.squaredLength(), 0.0f, 1.0f);
    return point.distance(tube.start + along * t);
}

const int rings = 7;
const int pointsPerRing = 14;
} // namespace

ModelSkin GeneratedBody::create(const CharacterModel& model, const HumanoidSkeleton& humanoid,
                                const std::vector<std::vector<Vector3>>& musclePoints)
{
    // Every size limit below is a share of this height, so the proportions hold at any scale.
    const float height = CharacterPlacement::demoHeight();
    // Widths as shares of the height, where bone lengths say little.
    std::map<int, float> partWidth;
    if (humanoid.recognised)
        for (const auto& [part, share] : {std::pair(Head, 0.055f), std::pair(Neck, 0.035f),
                                          std::pair(LeftHand, 0.025f), std::pair(RightHand, 0.025f),
                                          std::pair(LeftFoot, 0.03f), std::pair(RightFoot, 0.03f)})
            if (humanoid.bones[part] >= 0)
                partWidth[humanoid.bones[part]] = share * height;
    std::vector<Tube> tubes;
    for (std::size_t b = 0; b < model.bones.size(); ++b)
    {
        Vector3 end;
        if (!model.boneEnd(static_cast<int>(b), end))
            continue;
        const Vector3 start = model.bones[b].bind.position;
        const float length = start.distance(end);
        // Also keeps zero-length bones out, which would have no direction to build a tube along.
        if (length < 0.03f * height)
            continue;
        // With a height of 100, a bone of length 30 gets radius 3.6, one of length 5 is raised
        // from 0.6 to 1.2, and one of length 50 is held at 5 instead of 6. The part width below
        // can only widen this, so a head still reaches 5.5.
        float radius = std::clamp(0.12f * length, 0.012f * height, 0.05f * height);
        const auto width = partWidth.find(static_cast<int>(b));
        if (width != partWidth.end())
            radius = std::max(radius, width->second);
        tubes.push_back({start, end, radius});
    }
    // Widen each tube to hold the muscle points nearest to it.
    for (const std::vector<Vector3>& muscle : musclePoints)
        for (const Vector3& point : muscle)
        {
            // Nearness is measured to the bone's segment, not to the tube's surface, so the result
            // does not depend on the order in which the points widen the tubes. The pointer stays
            // valid because no tube is added in this loop.
            Tube* nearest = nullptr;
            float nearestDistance = 0;
            for (Tube& tube : tubes)
            {
                const float distance = distanceToSegment(point, tube);
                if (!nearest || distance < nearestDistance)
                {
                    nearest = &tube;
                    nearestDistance = distance;
                }
            }
            if (nearest)
                nearest->radius = std::max(nearest->radius, nearestDistance + clearance);
        }

    ModelSkin body;
    body.name = "body";
    for (const Tube& tube : tubes)
    {
        const Vector3 axis = (tube.end - tube.start).normalisedCopy();
        // The helper must not be nearly parallel to the axis, or the cross product would shrink
        // towards zero and give no usable direction. For a mostly vertical bone the x axis takes
        // over.
        const Vector3 helper = std::fabs(axis.y) < 0.9f ? Vector3::UNIT_Y : Vector3::UNIT_X;
        const Vector3 side = axis.crossProduct(helper).normalisedCopy();
        const Vector3 other = axis.crossProduct(side);
        // Past both joints by half the radius, so neighbours overlap; the
        // ends round off.
        const Vector3 from = tube.start - axis * tube.radius * 0.5f;
        const Vector3 to = tube.end + axis * tube.radius * 0.5f;
        // Indices count over the whole body, so each tube's rings are addressed from its first
        // vertex.
        const std::uint32_t first = static_cast<std::uint32_t>(body.positions.size());
        for (int r = 0; r < rings; ++r)
        {
            const float along = static_cast<float>(r) / (rings - 1);
            // The end rings have 0.45 of the radius and the middle ring all of it; the second
            // ring, at along = 1/6, has sin = 0.5 and so about 0.84. The max guards the square
            // root, since the sine of a rounded pi can come out slightly negative.
            const float rounding = std::sqrt(std::max(0.0f, std::sin(Ogre::Math::PI * along)));
            const float radius = tube.radius * (0.45f + 0.55f * rounding);
            const Vector3 centre = from + (to - from) * along;
            for (int j = 0; j < pointsPerRing; ++j)
            {
                const float angle = Ogre::Math::TWO_PI * j / pointsPerRing;
                const Vector3 out = side * std::cos(angle) + other * std::sin(angle);
                body.positions.push_back(centre + out * radius);
                body.normals.push_back(out);
            }
        }
        for (int r = 0; r + 1 < rings; ++r)
            for (int j = 0; j < pointsPerRing; ++j)
            {
                const std::uint32_t a = first + r * pointsPerRing + j;
                // The modulo joins the last point of a ring to its first, closing the tube without
                // a doubled seam.
                const std::uint32_t b = first + r * pointsPerRing + (j + 1) % pointsPerRing;
                const std::uint32_t c = a + pointsPerRing;
                const std::uint32_t d = b + pointsPerRing;
                // The points run counter-clockwise about the axis, so this order makes both
                // triangles face outwards. Changing the order of side and other would turn them
                // inside out.
                body.triangles.insert(body.triangles.end(), {a, b, d, a, d, c});
            }
        // Caps: a centre point at each end.
        for (const auto& [ring, centre, normal] :
             {std::tuple(0, from, -axis), std::tuple(rings - 1, to, axis)})
        {
            const std::uint32_t middle = static_cast<std::uint32_t>(body.positions.size());
            body.positions.push_back(centre);
            body.normals.push_back(normal);
            for (int j = 0; j < pointsPerRing; ++j)
            {
                const std::uint32_t a = first + ring * pointsPerRing + j;
                const std::uint32_t b = first + ring * pointsPerRing + (j + 1) % pointsPerRing;
                // The two caps face opposite ways along the axis, so the first needs the reverse
                // winding.
                if (ring == 0)
                    body.triangles.insert(body.triangles.end(), {middle, b, a});
                else
                    body.triangles.insert(body.triangles.end(), {middle, a, b});
            }
        }
    }
    return body;
}
