#pragma once

// Whether what a character carries lies inside its closed skin at the bind
// pose: a muscle or a proxy solid that pokes through shows through the
// translucent skin before anything has moved. Brute force over the skin
// (ClosedSurface), so meant for checks when media are written.

#include "tools/character/ClosedSurface.h"
#include "tools/character/MuscleLayout.h"

#include <OgreMesh.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class SkinChecks
{
public:
    // A closed surface: world positions and triangles over them.
    SkinChecks(std::vector<Ogre::Vector3> positions, std::vector<std::uint32_t> triangles);

    // Throws std::runtime_error naming every muscle that reaches out of the
    // skin, by how much and at which outline point; otherwise returns a line
    // naming the muscle that lies shallowest. `depths`, when given, gets
    // every muscle's least depth (for fitting a catalogue).
    std::string musclesInside(const MuscleLayout& muscles, std::ostream* depths = nullptr) const;

    // Throws std::runtime_error with the vertex that lies furthest out;
    // otherwise returns a line with the least depth.
    std::string proxyInside(const Ogre::Mesh& proxy) const;

private:
    ClosedSurface skin;
};
