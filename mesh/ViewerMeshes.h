#pragma once

#include <string>

// Meshes the viewer loads under fixed names. Muscles and skins rewrite the
// vertices of the mesh they are named after (<name>.mesh), so a muscle or
// skin named like one of these would deform the character, the staff or every
// locator: such names are refused.
namespace ViewerMeshes
{
constexpr const char* character = "skeletonProxy.mesh";
constexpr const char* staff = "staff.mesh";
// Origin and insertion locators.
constexpr const char* endLocator = "sphereLocator.mesh";
constexpr const char* dynamicLocator = "sphereLocator2.mesh";
constexpr const char* middleLocator = "sphereLocator3.mesh";
constexpr const char* orientationLocator = "axis.mesh";

inline bool isViewerMesh(const std::string& meshName)
{
    for (const char* own :
         {character, staff, endLocator, dynamicLocator, middleLocator, orientationLocator})
        if (meshName == own)
            return true;
    return false;
}
} // namespace ViewerMeshes
