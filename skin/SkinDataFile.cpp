#include "skin/SkinDataFile.h"

#include "skin/SkinManager.h"

#include <OgreLogManager.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <sstream>

namespace
{
// Enough room for a typical record without trusting a count read from the
// file: a count that is far too large fails at the end of the file instead
// of allocating for it first.
constexpr std::uint64_t maxReservedEntries = std::uint64_t(1) << 20;

std::uint64_t reservation(std::uint64_t count)
{
    return std::min(count, maxReservedEntries);
}

// Whitespace-separated words with the line each one starts on.
class TokenStream
{
public:
    explicit TokenStream(std::istream& in) : buffer(in.rdbuf()), line(1) {}

    bool next(std::string& token)
    {
        token.clear();
        if (!buffer)
            return false;
        using Traits = std::char_traits<char>;
        Traits::int_type c = buffer->sbumpc();
        while (c != Traits::eof() && std::isspace(static_cast<unsigned char>(c)))
        {
            if (c == '\n')
                ++line;
            c = buffer->sbumpc();
        }
        tokenLine = line;
        while (c != Traits::eof() && !std::isspace(static_cast<unsigned char>(c)))
        {
            token.push_back(static_cast<char>(c));
            c = buffer->sbumpc();
        }
        if (c == '\n')
            ++line;
        return !token.empty();
    }

    int lineOfLastToken() const { return tokenLine; }

private:
    std::streambuf* buffer;
    int line;
    int tokenLine = 1;
};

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

bool parseUnsigned(const std::string& token, std::uint32_t& value)
{
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && first != last;
}

bool parseFloat(const std::string& token, float& value)
{
    // The stream extraction the format is defined by takes decimal numbers
    // only: no "inf", "nan" or hexadecimal forms.
    if (token.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+')
        ++first;
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too small for a float is a zero (or a denormal); too large is an error.
        double wide = 0.0;
        result = std::from_chars(first, last, wide);
        if (result.ec != std::errc() || std::fabs(wide) > 1.0)
            return false;
        value = static_cast<float>(wide);
    }
    else if (result.ec != std::errc())
        return false;
    return result.ptr == last && std::isfinite(value);
}

class RecordReader
{
public:
    RecordReader(TokenStream& tokens, std::string place) : tokens(tokens), place(std::move(place))
    {
    }

    bool word(std::string& value, const Field& field)
    {
        if (tokens.next(value))
            return true;
        fail(field, "");
        return false;
    }

    bool unsignedValue(std::uint32_t& value, const Field& field)
    {
        if (!tokens.next(token))
            return fail(field, "");
        if (parseUnsigned(token, value))
            return true;
        return fail(field, "expected a whole number from 0 to 4294967295");
    }

    bool floatValue(float& value, const Field& field)
    {
        if (!tokens.next(token))
            return fail(field, "");
        if (parseFloat(token, value))
            return true;
        return fail(field, "expected a decimal number");
    }

    void nameSkin(const std::string& name) { place += " ('" + name + "')"; }

    const std::string& getPlace() const { return place; }
    const std::string& getFailure() const { return failure; }

private:
    bool fail(const Field& field, const std::string& expectation)
    {
        std::ostringstream message;
        message << place << ", " << field.describe() << ", line " << tokens.lineOfLastToken()
                << ": ";
        if (expectation.empty())
            message << "the file ends here";
        else
            message << expectation << ", found '" << token << "'";
        failure = message.str();
        return false;
    }

    TokenStream& tokens;
    std::string place;
    std::string token;
    std::string failure;
};

bool readRecord(RecordReader& reader, SkinDescription& skin)
{
    if (!reader.word(skin.name, {"name"}))
        return false;
    reader.nameSkin(skin.name);
    if (!reader.unsignedValue(skin.vertexCount, {"vertexCount"}) ||
        !reader.unsignedValue(skin.boneCount, {"boneCount"}))
        return false;
    const std::uint64_t vertexCount = skin.vertexCount;

    skin.boneNames.reserve(reservation(skin.boneCount));
    for (std::uint32_t i = 0; i < skin.boneCount; ++i)
    {
        skin.boneNames.emplace_back();
        if (!reader.word(skin.boneNames.back(), {"boneNames", -1, "bone", i}))
            return false;
    }

    skin.boneWeights.reserve(reservation(vertexCount * skin.boneCount));
    for (std::uint64_t v = 0; v < vertexCount && skin.boneCount > 0; ++v)
        for (std::uint32_t i = 0; i < skin.boneCount; ++i)
        {
            float weight = 0.0f;
            if (!reader.floatValue(weight, {"boneWeights", std::int64_t(v), "bone", i}))
                return false;
            skin.boneWeights.push_back(weight);
        }

    if (!reader.unsignedValue(skin.skinMuscleCount, {"skinMuscleCount"}))
        return false;
    skin.muscleNames.reserve(reservation(skin.skinMuscleCount));
    for (std::uint32_t m = 0; m < skin.skinMuscleCount; ++m)
    {
        skin.muscleNames.emplace_back();
        if (!reader.word(skin.muscleNames.back(), {"muscleNames", -1, "muscle", m}))
            return false;
    }

    skin.muscleWeights.reserve(reservation(vertexCount * skin.skinMuscleCount));
    for (std::uint64_t v = 0; v < vertexCount && skin.skinMuscleCount > 0; ++v)
        for (std::uint32_t m = 0; m < skin.skinMuscleCount; ++m)
        {
            float weight = 0.0f;
            if (!reader.floatValue(weight, {"muscleWeights", std::int64_t(v), "muscle", m}))
                return false;
            skin.muscleWeights.push_back(weight);
        }

    // Every vertex has at least its influence count, so a vertex count far
    // beyond the file's end fails there.
    skin.influenceCounts.reserve(reservation(vertexCount));
    for (std::uint64_t v = 0; v < vertexCount; ++v)
    {
        std::uint32_t count = 0;
        if (!reader.unsignedValue(count, {"influence count", std::int64_t(v)}))
            return false;
        skin.influenceCounts.push_back(count);
        for (std::uint32_t t = 0; t < count; ++t)
        {
            std::uint32_t muscle = 0;
            std::uint32_t point = 0;
            float weight = 0.0f;
            if (!reader.unsignedValue(muscle, {"muscle index", std::int64_t(v), "influence", t}) ||
                !reader.unsignedValue(point, {"point index", std::int64_t(v), "influence", t}) ||
                !reader.floatValue(weight, {"influence weight", std::int64_t(v), "influence", t}))
                return false;
            skin.influenceMuscles.push_back(muscle);
            skin.influencePoints.push_back(point);
            skin.influenceWeights.push_back(weight);
        }
    }
    return true;
}
} // namespace

int SkinDataFile::parse(std::istream& input, const std::string& fileName, Ogre::Entity* character,
                        const RecordHandler& onRecord, const MessageHandler& onMessage)
{
    TokenStream tokens(input);
    std::string token;
    int skinCount = 0;
    if (tokens.next(token))
    {
        const char* first = token.data();
        const char* last = first + token.size();
        if (first != last && *first == '+')
            ++first;
        const auto result = std::from_chars(first, last, skinCount);
        if (result.ec == std::errc::result_out_of_range)
        {
            onMessage(Ogre::LML_CRITICAL,
                      fileName + ", line " + std::to_string(tokens.lineOfLastToken()) +
                          ": the skin count '" + token + "' is out of range; no skins read");
            return 0;
        }
        if (result.ec != std::errc() || result.ptr != last)
            skinCount = 0;
    }
    if (skinCount == 0)
    {
        onMessage(Ogre::LML_NORMAL, "Input file cannot be found: " + fileName);
        return 0;
    }

    int handed = 0;
    for (int record = 0; record < skinCount; ++record)
    {
        SkinDescription skin;
        skin.character = character;
        skin.origin = fileName + ", skin record " + std::to_string(record + 1) + " of " +
                      std::to_string(skinCount);
        RecordReader reader(tokens, skin.origin);
        if (!readRecord(reader, skin))
        {
            onMessage(Ogre::LML_CRITICAL,
                      reader.getFailure() + "; record rejected and reading stopped (" +
                          std::to_string(handed) + " earlier skin records kept)");
            break;
        }
        skin.origin = reader.getPlace();
        onRecord(std::move(skin));
        ++handed;
    }
    return handed;
}

void SkinDataFile::load(Ogre::Entity* character, const std::string& fileName)
{
    std::ifstream input(fileName);
    parse(
        input, fileName, character,
        [](SkinDescription&& skin) { SkinManager::getSingleton().createSkin(std::move(skin)); },
        [](Ogre::LogMessageLevel level, const std::string& message)
        { Ogre::LogManager::getSingleton().logMessage(message, level); });
}
