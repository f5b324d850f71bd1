#pragma once

// Words in a bone name, as rigs spell them: namespace prefixes dropped
// ("mixamorig:LeftArm", "Armature|hand.L"), split at separators, at camel
// case ("LeftUpLeg", "LHand") and between letters and digits, lower case.
// A side marker is a word of its own ("L", "r", "Left", "RIGHT") or "left" /
// "right" anywhere in the name.

#include <string>
#include <vector>

enum class BodySide
{
    None,
    Left,
    Right,
};

class BoneNameTokens
{
public:
    static std::vector<std::string> split(const std::string& name);
    static BodySide side(const std::string& name);
    // The name with its side markers and namespace removed, lower case, for
    // matching the same joint between two rigs: "mixamorig:LeftForeArm" and
    // "forearm_l" both give "forearm" with side Left.
    static std::string withoutSide(const std::string& name);
};
