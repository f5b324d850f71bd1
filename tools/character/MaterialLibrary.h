#pragma once

// The materials of the demo media: created in the engine so that meshes can
// name them, and written out as one material script for the viewer.

#include <string>

class MaterialLibrary
{
public:
    static constexpr const char* scriptName = "demoCharacter.material";

    static constexpr const char* skeletonProxy = "skeletonProxyMaterial";
    static constexpr const char* staff = "staffMaterial";
    static constexpr const char* originLocator = "sphereLocatorMaterial";
    static constexpr const char* dynamicLocator = "sphereLocator2Material";
    static constexpr const char* middleLocator = "sphereLocator3Material";
    static constexpr const char* axisX = "axisXMaterial";
    static constexpr const char* axisY = "axisYMaterial";
    static constexpr const char* axisZ = "axisZMaterial";
    static constexpr const char* muscle = "muscleMaterial";
    static constexpr const char* skin = "skinMaterial";
    static constexpr const char* eye = "eyeMaterial";

    static void createAll();
    static void writeScript(const std::string& folder);
};
