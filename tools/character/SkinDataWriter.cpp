/*
 * Writes skin records as whitespace-separated text in which each count comes before the rows it
 * sizes. Within a record the bone part comes first, then the muscle part, then one line of
 * influences per vertex.
 */
#include "tools/character/SkinDataWriter.h"

#include <limits>
#include <ostream>

namespace
{
template <typename T> void writeRow(std::ostream& out, const T* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out << (i == 0 ? "" : " ") << values[i];
    out << '\n';
}

void writeNames(std::ostream& out, const std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        out << (i == 0 ? "" : " ") << names[i];
    out << '\n';
}
} // namespace

void SkinDataWriter::write(std::ostream& out, const std::vector<SkinDescription>& skins)
{
    // Enough digits that every float reads back as the value written.
    const auto oldPrecision = out.precision(std::numeric_limits<float>::max_digits10);
    out << skins.size() << '\n';
    for (const SkinDescription& skin : skins)
    {
        out << skin.name << ' ' << skin.vertexCount << ' ' << skin.boneCount << '\n';
        writeNames(out, skin.boneNames);
        // Weights are stored vertex by vertex, so with 3 bones vertex 2 starts at entry 6. Without
        // bones only the empty name line is written, no rows.
        for (std::size_t v = 0; v < skin.vertexCount && skin.boneCount > 0; ++v)
            writeRow(out, skin.boneWeights.data() + v * skin.boneCount, skin.boneCount);
        out << skin.skinMuscleCount << '\n';
        writeNames(out, skin.muscleNames);
        for (std::size_t v = 0; v < skin.vertexCount && skin.skinMuscleCount > 0; ++v)
            writeRow(out, skin.muscleWeights.data() + v * skin.skinMuscleCount,
                     skin.skinMuscleCount);
        // Influences lie in flat arrays without gaps, so this index runs on across vertices: with
        // counts 2, 0 and 3, the third vertex owns entries 2 to 4.
        std::size_t influence = 0;
        for (std::size_t v = 0; v < skin.vertexCount; ++v)
        {
            out << skin.influenceCounts[v];
            for (std::uint32_t t = 0; t < skin.influenceCounts[v]; ++t, ++influence)
                out << "  " << skin.influenceMuscles[influence] << ' '
                    << skin.influencePoints[influence] << ' ' << skin.influenceWeights[influence];
            out << '\n';
        }
    }
    out.precision(oldPrecision);
}
