/*
 * Bones store only their parent's index, so lookups by name, by parent and by far end each scan
 * the bone list.
 */
#include "tools/character/CharacterModel.h"

int CharacterModel::findBone(const std::string& name) const
{
    for (std::size_t b = 0; b < bones.size(); ++b)
        if (bones[b].name == name)
            return static_cast<int>(b);
    return -1;
}

// Passing -1 yields the roots.
std::vector<int> CharacterModel::children(int bone) const
{
    std::vector<int> result;
    for (std::size_t b = 0; b < bones.size(); ++b)
        if (bones[b].parent == bone)
            result.push_back(static_cast<int>(b));
    return result;
}

bool CharacterModel::boneEnd(int bone, Ogre::Vector3& end) const
{
    const std::vector<int> below = children(bone);
    if (below.empty())
        return false;
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (int child : below)
        sum += bones[child].bind.position;
    // Children at (0, 10, 0) and (4, 10, 0) give (2, 10, 0); end is written even if the distance
    // test then returns false.
    end = sum / static_cast<float>(below.size());
    return end.distance(bones[bone].bind.position) > 0;
}
