#pragma once

// The benchmarks' reference workload: the size of character that runs in
// real time in games of this kind. 64 muscles of 6 sections × 12 points and
// one 4,000-vertex skin over the demo skeleton; every skin vertex is tied to
// up to 4 bones and to the 8 nearest muscle surface points.
//
// The muscles are the 32 largest of the demo's, each split into two heads
// side by side; the skin is a smooth tube skin (SkinMedia) wrapped around
// them. A scaled workload holds that many copies of muscles
// and skin, all on the one skeleton, each copy's names prefixed with its
// number ("ref3_leftBicepsA"): more muscles and vertices of the very same
// kind, so that cost can be plotted against size.
//
//   mediagen --reference <scale> <output folder>
//
// writes the muscle and skin meshes and both data files into the folder. The
// skeleton, locators and materials are the demo media's.

#include <iosfwd>
#include <string>

class ReferenceWorkload
{
public:
    static constexpr const char* option = "--reference";
    static constexpr unsigned bonesPerVertex = 4;
    static constexpr unsigned influencesPerVertex = 8;

    // Command line: mediagen --reference <scale> <folder>; returns the exit code.
    static int main(int argc, char** argv);

    static void generate(unsigned scale, const std::string& folder, std::ostream& report);
};
