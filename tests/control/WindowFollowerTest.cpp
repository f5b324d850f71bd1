#include "control/WindowFollower.h"

#include "tests/support/HeadlessOgre.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <gtest/gtest.h>

// The figure keeps its proportions through a run of window sizes, down to a
// single pixel and back. A size without area (which X never reports, but a
// window may pass through) keeps the last good aspect rather than an infinite
// or undefined one. (A viewport needs a render system, so the resize path
// from the window itself is covered by the end-to-end case.)
TEST(WindowFollower, CameraAspectFollowsEveryWindowSize)
{
    Ogre::Camera* camera = headless::sceneManager()->createCamera("windowFollowerCamera");
    const struct
    {
        int width, height;
        float aspect;
    } sizes[] = {
        {1024, 768, 4.0f / 3.0f},   {1000, 400, 2.5f},        {1, 1, 1.0f},
        {1, 700, 1.0f / 700.0f},    {640, 0, 1.0f / 700.0f},  {0, 480, 1.0f / 700.0f},
        {1920, 1080, 16.0f / 9.0f}, {1024, 768, 4.0f / 3.0f},
    };
    for (const auto& size : sizes)
    {
        WindowFollower::fitAspectRatio(camera, size.width, size.height);
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), size.aspect)
            << size.width << " x " << size.height;
    }
    headless::sceneManager()->destroyCamera(camera);
}
