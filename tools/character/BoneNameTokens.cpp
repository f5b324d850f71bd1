/*
 * Breaks bone names into lower case words and finds or strips their side markers, so that joints
 * can be compared between rigs. split() does the parsing, and side() and withoutSide() both build
 * on it. Those two also look for "left" and "right" inside words, for names that have no break to
 * split at.
 */
#include "tools/character/BoneNameTokens.h"

#include <cctype>

namespace
{
bool isSideWord(const std::string& token, BodySide side)
{
    if (side == BodySide::Left)
        return token == "l" || token == "left" || token == "lf" || token == "lft";
    return token == "r" || token == "right" || token == "rt" || token == "rgt";
}

std::string lowercase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

std::vector<std::string> BoneNameTokens::split(const std::string& name)
{
    // Cuts after the last ':' or '|', so "Armature|rig:Hand" leaves "Hand". A name that ends in
    // one of them gives no words.
    const std::size_t namespaceEnd = name.find_last_of(":|");
    const std::string base =
        namespaceEnd == std::string::npos ? name : name.substr(namespaceEnd + 1);
    std::vector<std::string> tokens;
    std::string current;
    // Lower case is applied only here, because the case tests below need the previous letter as it
    // was spelt. Empty words are dropped, so "hand__L" gives just "hand" and "l".
    auto flush = [&]()
    {
        if (!current.empty())
            tokens.push_back(lowercase(current));
        current.clear();
    };
    for (std::size_t i = 0; i < base.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(base[i]);
        if (!std::isalnum(c))
        {
            flush();
            continue;
        }
        if (!current.empty())
        {
            const unsigned char previous = static_cast<unsigned char>(current.back());
            const bool next = i + 1 < base.size();
            // Looking one letter ahead keeps a run of capitals together: in "IKHand" the K is
            // followed by H and stays, while the H is followed by "a" and starts a word, giving
            // "ik" and "hand".
            const bool lowerFollows = next && std::islower(static_cast<unsigned char>(base[i + 1]));
            // "upperArm", "LHand" (an upper case letter starting a word after
            // another upper case letter), "spine2".
            if ((std::isupper(c) && std::islower(previous)) ||
                (std::isupper(c) && std::isupper(previous) && lowerFollows) ||
                (std::isdigit(c) != 0) != (std::isdigit(previous) != 0))
                flush();
        }
        current.push_back(static_cast<char>(c));
    }
    flush();
    return tokens;
}

BodySide BoneNameTokens::side(const std::string& name)
{
    bool left = false, right = false;
    for (const std::string& token : split(name))
    {
        left = left || isSideWord(token, BodySide::Left);
        right = right || isSideWord(token, BodySide::Right);
    }
    // Catches names such as "leftarm", which split() returns as a single word.
    const std::string lower = lowercase(name);
    left = left || lower.find("left") != std::string::npos;
    right = right || lower.find("right") != std::string::npos;
    // Markers for both sides cancel out, just as having neither does.
    if (left == right)
        return BodySide::None;
    return left ? BodySide::Left : BodySide::Right;
}

std::string BoneNameTokens::withoutSide(const std::string& name)
{
    std::string result;
    for (const std::string& token : split(name))
    {
        if (isSideWord(token, BodySide::Left) || isSideWord(token, BodySide::Right))
            continue;
        std::string word = token;
        // Cuts the marker out of a joined word, so "leftarm" gives "arm". Digits stay: "spine_2"
        // and "spine2" both give "spine2".
        for (const char* marker : {"left", "right"})
        {
            const std::size_t at = word.find(marker);
            if (at != std::string::npos)
                word.erase(at, std::string(marker).size());
        }
        result += word;
    }
    return result;
}
