/*
 * Measures how deep the points of muscles and of a proxy mesh lie under a closed skin, and turns
 * the result into a one-line report or an exception. Both checks share one surface, built once in
 * the constructor, and both reduce their points to the single least signed distance. The skin and
 * the tested points must stand in the same space, since nothing here converts between them.
 */
#include "tools/character/SkinChecks.h"

#include "tools/character/MeshBuilder.h"

#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace
{
// How deep inside the skin the given points lie at the least (negative:
// outside), and which point that is.
struct Depth
{
    float least = std::numeric_limits<float>::max();
    std::size_t point = 0;
};

// Ties keep the earliest point, because only a strictly smaller distance replaces the held one. An
// empty list gives the largest float and point 0.
Depth leastDepth(const ClosedSurface& skin, const std::vector<Ogre::Vector3>& points)
{
    Depth depth;
    for (std::size_t p = 0; p < points.size(); ++p)
    {
        const float d = skin.signedDistance(points[p]);
        if (d < depth.least)
            depth = {d, p};
    }
    return depth;
}

std::string tenths(float value)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << value;
    return text.str();
}
} // namespace

SkinChecks::SkinChecks(std::vector<Ogre::Vector3> positions, std::vector<std::uint32_t> triangles)
    : skin(std::move(positions), std::move(triangles))
{
}

std::string SkinChecks::musclesInside(const MuscleLayout& muscles, std::ostream* depths) const
{
    Depth shallowest;
    std::string name;
    // Offenders are collected and thrown together after the loop, so one run names them all and
    // the depth listing is complete.
    std::string outside;
    for (const LaidMuscle& muscle : muscles.muscles())
    {
        const std::string& muscleName = muscle.record.name;
        const Depth depth = leastDepth(skin, muscle.bindVertices);
        if (depths)
            *depths << muscleName << " " << tenths(depth.least) << " at " << depth.point << "\n";
        // The test takes the unrounded depth: a point 0.04 outside fails although the message
        // prints 0.0.
        if (depth.least < 0.0f)
            outside += (outside.empty() ? "" : ", ") + muscleName + " by " + tenths(-depth.least) +
                       " units at point " + std::to_string(depth.point);
        if (depth.least < shallowest.least)
        {
            shallowest = depth;
            name = muscleName;
        }
    }
    if (!outside.empty())
        throw std::runtime_error("muscles reach out of the skin: " + outside);
    return "every muscle lies inside the skin; the shallowest, " + name + ", " +
           tenths(shallowest.least) + " units under it";
}

std::string SkinChecks::proxyInside(const Ogre::Mesh& proxy) const
{
    const Depth depth = leastDepth(skin, MeshBuilder::sharedPositions(proxy));
    if (depth.least < 0.0f)
        throw std::runtime_error("the skeleton proxy reaches " + tenths(-depth.least) +
                                 " units out of the skin at its vertex " +
                                 std::to_string(depth.point));
    return "the skeleton proxy lies at least " + tenths(depth.least) + " units inside the skin";
}
