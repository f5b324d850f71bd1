/*
 * Drives ViewKeys without a real window and reads the outcome from three places: the camera's
 * polygon mode, the debug text tied to the render target, and picture files on disk. Key releases
 * are passed in by direct calls, so no input system takes part. A small fake render target
 * supplies the pixels, and both tests share one camera of the headless scene manager. The JPEG
 * codec has to be loaded before the first screenshot is taken.
 */
#include "gui/ViewKeys.h"

#include "overlay/DebugText.h"
#include "tests/support/HeadlessOgre.h"

#include <OISKeyboard.h>
#include <Ogre.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
// A render target without a render system: its contents are a grey picture,
// offered in a render window's pixel format (JPEG has no alpha).
class PictureTarget : public Ogre::RenderTarget
{
public:
    PictureTarget()
    {
        mName = "pictureTarget";
        mWidth = 32;
        mHeight = 24;
    }
    void copyContentsToMemory(const Ogre::Box&, const Ogre::PixelBox& destination,
                              FrameBuffer) override
    {
        // The size is that of the box stored without gaps; for the whole picture in the suggested
        // format it is 32 * 24 * 3 = 2304 bytes.
        std::memset(destination.data, 0x80, destination.getConsecutiveSize());
    }
    bool requiresTextureFlipping() const override { return false; }
    Ogre::PixelFormat suggestPixelFormat() const override { return Ogre::PF_BYTE_RGB; }
};

Ogre::Camera* testCamera()
{
    Ogre::SceneManager* sceneManager = headless::sceneManager();
    // The scene manager may already hold the camera from the other test, and Ogre throws when a
    // camera name is created twice.
    return sceneManager->hasCamera("viewKeysCamera") ? sceneManager->getCamera("viewKeysCamera")
                                                     : sceneManager->createCamera("viewKeysCamera");
}

// JPEG needs the codec plug-in the program loads through plugins.cfg.
void loadJpegCodec()
{
    static bool loaded = false;
    if (loaded)
        return;
    Ogre::ConfigFile plugins;
    plugins.load(std::string(TEST_RUN_DIR) + "/plugins.cfg");
    Ogre::Root::getSingleton().loadPlugin(plugins.getSetting("PluginFolder") + "/Codec_FreeImage");
    loaded = true;
}

bool isJpeg(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char magic[3] = {};
    // A missing or short file leaves zeros in the array, so it counts as no JPEG.
    in.read(reinterpret_cast<char*>(magic), 3);
    return magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}
} // namespace

TEST(ViewKeys, F7ReleasesStepFromWireframeThroughPointsAndSolidBack)
{
    Ogre::Camera* camera = testCamera();
    // Starting from solid shows that the wireframe seen below is set by the constructor.
    camera->setPolygonMode(Ogre::PM_SOLID);
    PictureTarget window;
    ViewKeys keys(camera, &window);
    EXPECT_EQ(camera->getPolygonMode(), Ogre::PM_WIREFRAME);

    // The fourth entry proves that the cycle wraps round.
    const Ogre::PolygonMode cycle[] = {Ogre::PM_POINTS, Ogre::PM_SOLID, Ogre::PM_WIREFRAME,
                                       Ogre::PM_POINTS};
    for (Ogre::PolygonMode expected : cycle)
    {
        EXPECT_TRUE(keys.keyReleased(OIS::KC_F7));
        EXPECT_EQ(camera->getPolygonMode(), expected);
    }
    EXPECT_FALSE(keys.keyReleased(OIS::KC_F6));
    EXPECT_EQ(camera->getPolygonMode(), Ogre::PM_POINTS);
}

TEST(ViewKeys, PrintScreenWritesNumberedJpegsAndSaysSoInTheDebugText)
{
    loadJpegCodec();
    const std::filesystem::path folder =
        std::filesystem::path(headless::scratchFolder()) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    // Screenshots are looked for in this folder, so it must be the working directory while the
    // keys are handled.
    std::filesystem::current_path(folder);

    PictureTarget window;
    ViewKeys keys(testCamera(), &window);
    EXPECT_EQ(DebugText::get(&window), "");
    EXPECT_TRUE(keys.keyReleased(OIS::KC_SYSRQ));
    EXPECT_EQ(DebugText::get(&window), "Screenshot saved: screenshot1.jpg");
    EXPECT_TRUE(keys.keyReleased(OIS::KC_SYSRQ));
    EXPECT_EQ(DebugText::get(&window), "Screenshot saved: screenshot2.jpg");

    std::filesystem::current_path(previous);
    EXPECT_TRUE(isJpeg(folder / "screenshot1.jpg"));
    EXPECT_TRUE(isJpeg(folder / "screenshot2.jpg"));
    EXPECT_FALSE(std::filesystem::exists(folder / "screenshot3.jpg"));
}
