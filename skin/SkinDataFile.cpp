#include "skin/SkinDataFile.h"

#include "datafile/FieldReader.h"
#include "datafile/RecordCount.h"
#include "datafile/ReportLimit.h"
#include "datafile/TokenReader.h"
#include "skin/SkinManager.h"

#include <OgreLogManager.h>

#include <algorithm>
#include <fstream>
#include <istream>

namespace
{
// Enough room for a typical record without trusting a count read from the
// file: reservations are also capped by the tokens the file can still hold,
// and the arrays grow with what is really read.
constexpr std::uint64_t maxReservedEntries = std::uint64_t(1) << 20;

// What is being read, for the message when it cannot be: a field name and,
// for the per-vertex tables, the vertex and the entry within the row.
struct Field
{
    const char* name;
    std::int64_t vertex = -1;
    const char* entryLabel = nullptr;
    std::int64_t entry = -1;

    std::string describe() const
    {
        std::string text = name;
        if (vertex >= 0)
            text += " of vertex " + std::to_string(vertex);
        if (entryLabel)
            text += std::string(", ") + entryLabel + " " + std::to_string(entry);
        return text;
    }
};

std::uint64_t reservation(const FieldReader& reader, std::uint64_t count)
{
    return std::min({count, maxReservedEntries, reader.remainingTokenBound()});
}

// Reads `count` words into `names`, keeping them only while the record is
// usable.
void readNames(FieldReader& reader, std::uint32_t count, const char* field, const char* label,
               std::vector<std::string>& names)
{
    if (reader.isUsable())
        names.reserve(reservation(reader, count));
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::string name = reader.word(Field{field, -1, label, i});
        if (reader.isUsable())
            names.push_back(std::move(name));
    }
}

// Reads `vertexCount` rows of `rowLength` weights into `weights` likewise.
void readWeightRows(FieldReader& reader, std::uint64_t vertexCount, std::uint32_t rowLength,
                    const char* field, const char* label, std::vector<float>& weights)
{
    if (rowLength == 0)
        return;
    if (reader.isUsable())
        weights.reserve(reservation(reader, vertexCount * rowLength));
    for (std::uint64_t v = 0; v < vertexCount; ++v)
        for (std::uint32_t i = 0; i < rowLength; ++i)
        {
            const float weight = reader.number(Field{field, std::int64_t(v), label, i});
            if (reader.isUsable())
                weights.push_back(weight);
        }
}

void readRecord(FieldReader& reader, SkinDescription& skin)
{
    skin.name = reader.word(Field{"name"});
    skin.vertexCount = reader.count(Field{"vertexCount"});
    skin.boneCount = reader.count(Field{"boneCount"});
    // The engine numbers a skeleton's bones with 16 bits: a longer list names
    // some bone twice or one that no skeleton has, and is not kept.
    if (skin.boneCount > SkinDataFile::maximumBoneCount)
        reader.skip(Field{"boneCount"}, std::to_string(skin.boneCount) +
                                            " is more bones than a skeleton can have (" +
                                            std::to_string(SkinDataFile::maximumBoneCount) + ")");
    const std::uint64_t vertexCount = skin.vertexCount;

    readNames(reader, skin.boneCount, "boneNames", "bone", skin.boneNames);
    readWeightRows(reader, vertexCount, skin.boneCount, "boneWeights", "bone", skin.boneWeights);
    skin.skinMuscleCount = reader.count(Field{"skinMuscleCount"});
    readNames(reader, skin.skinMuscleCount, "muscleNames", "muscle", skin.muscleNames);
    readWeightRows(reader, vertexCount, skin.skinMuscleCount, "muscleWeights", "muscle",
                   skin.muscleWeights);

    // Every vertex has at least its influence count, so a vertex count far
    // beyond the file's end fails there.
    if (reader.isUsable())
        skin.influenceCounts.reserve(reservation(reader, vertexCount));
    for (std::uint64_t v = 0; v < vertexCount; ++v)
    {
        const std::uint32_t count = reader.count(Field{"influence count", std::int64_t(v)});
        if (reader.isUsable())
            skin.influenceCounts.push_back(count);
        for (std::uint32_t t = 0; t < count; ++t)
        {
            const std::uint32_t muscle =
                reader.unsignedValue(Field{"muscle index", std::int64_t(v), "influence", t});
            const std::uint32_t point =
                reader.unsignedValue(Field{"point index", std::int64_t(v), "influence", t});
            const float weight =
                reader.number(Field{"influence weight", std::int64_t(v), "influence", t});
            if (!reader.isUsable())
                continue;
            skin.influenceMuscles.push_back(muscle);
            skin.influencePoints.push_back(point);
            skin.influenceWeights.push_back(weight);
        }
    }
}
} // namespace

int SkinDataFile::parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                        const RecordHandler& onRecord, const MessageHandler& onMessage)
{
    TokenReader tokens(input);
    const RecordCount header = RecordCount::read(tokens, fileName, "skin");
    if (header.outcome == RecordCount::Outcome::NoRecords)
    {
        onMessage(Ogre::LML_NORMAL, RecordCount::missingFileMessage(fileName));
        return 0;
    }
    if (header.outcome == RecordCount::Outcome::Unusable)
    {
        onMessage(Ogre::LML_CRITICAL, header.problem);
        return 0;
    }
    return FieldReader::readRecords<SkinDescription>(
        tokens, fileName, "skin", header.count,
        [&]
        {
            SkinDescription skin;
            skin.character = character;
            return skin;
        },
        readRecord, onRecord,
        [&](const std::string& message) { onMessage(Ogre::LML_CRITICAL, message); });
}

void SkinDataFile::load(Ogre::Entity* character, const std::string& fileName)
{
    auto log = [](Ogre::LogMessageLevel level, const std::string& message)
    { Ogre::LogManager::getSingleton().logMessage(message, level); };
    ReportLimit rejected(
        [&](const std::string& line) { log(Ogre::LML_CRITICAL, line); },
        "skins of " + fileName +
            " rejected for reasons like those above (the viewer cannot build them)");
    std::ifstream input(fileName, std::ios::binary);
    parse(
        input, fileName, character,
        [&](SkinDescription&& skin)
        {
            SkinManager::getSingleton().createSkin(std::move(skin), [&](const std::string& line)
                                                   { rejected.add([&] { return line; }); });
        },
        log);
    rejected.finish();
}
