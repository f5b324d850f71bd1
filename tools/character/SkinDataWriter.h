#pragma once

#include "skin/SkinDescription.h"

#include <iosfwd>
#include <vector>

// Writes skin records in the skin data file's format: the skin count, then
// per record its name, counts, names and weights, one line per vertex row, so
// that a person can still find a vertex in the file.
class SkinDataWriter
{
public:
    static void write(std::ostream& out, const std::vector<SkinDescription>& skins);
};
