/*
 * Drives a CameraRig with drags and movement keys, without a window, and checks where its nodes
 * end up. Rotation is read from the orientations of the two outer nodes, zoom and pan from the
 * change in the position of camNode. The moves depend on what went before: a press chooses the
 * drag mode, drags act in that mode, and keys add to a vector that an earlier drag or key may have
 * left non-zero.
 */
#include "gui/CameraRig.h"

#include "input/InputEvent.h"
#include "tests/support/HeadlessOgre.h"

#include <OISKeyboard.h>
#include <Ogre.h>
#include <gtest/gtest.h>

namespace
{
const Ogre::Vector3 cameraStart(85, 70, 170);

// Gives each test a cleared scene and a new rig. The camera is looked up before it is created,
// because Ogre refuses a second camera of the same name and one from an earlier test may still
// exist.
class CameraRigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        headless::clearScene();
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        camera = sceneManager->hasCamera("rigTestCamera")
                     ? sceneManager->getCamera("rigTestCamera")
                     : sceneManager->createCamera("rigTestCamera");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Must come before the rig is built: the first test expects camNode to start at this
        // position.
        camera->setPosition(cameraStart);
#pragma GCC diagnostic pop
        rig = std::make_unique<CameraRig>(sceneManager, camera, Ogre::Vector3::ZERO);
    }

    // How far camNode moves (in camPitchNode's axes) while `action` runs.
    template <typename Action> Ogre::Vector3 camNodeMove(Action action)
    {
        // This has to be a copy. getPosition() returns a reference, and through that the
        // difference below would come out as zero.
        const Ogre::Vector3 before = rig->getCamNode()->getPosition();
        action();
        return rig->getCamNode()->getPosition() - before;
    }

    Ogre::Camera* camera = nullptr;
    std::unique_ptr<CameraRig> rig;
};

void expectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}
} // namespace

TEST_F(CameraRigTest, HangsTheCameraInThreeNodesAroundTheCentre)
{
    Ogre::SceneManager* sceneManager = headless::sceneManager();
    EXPECT_EQ(rig->getCamRotateNode(), sceneManager->getSceneNode("camRotateNode"));
    EXPECT_EQ(rig->getCamPitchNode()->getParent(), rig->getCamRotateNode());
    EXPECT_EQ(rig->getCamNode()->getParent(), rig->getCamPitchNode());
    EXPECT_EQ(rig->getCamNode()->getName(), "camNode");
    EXPECT_EQ(rig->getCamPitchNode()->getName(), "camPitchNode");
    EXPECT_EQ(camera->getParentSceneNode(), rig->getCamNode());
    expectNear(rig->getCamRotateNode()->getPosition(), Ogre::Vector3::ZERO);
    expectNear(rig->getCamPitchNode()->getPosition(), Ogre::Vector3::ZERO);
    expectNear(rig->getCamNode()->getPosition(), cameraStart);
    EXPECT_EQ(rig->getDragMode(), CameraRig::None);
}

TEST_F(CameraRigTest, RotateDragYawsAndPitchesWithoutLimit)
{
    // Horizontal motion turns camRotateNode and vertical motion camPitchNode, both by -300 degrees
    // per unit: 0.1 gives -30, and -0.35 gives 105.
    ASSERT_EQ(rig->startDrag(MouseEvent::BUTTON0_MASK), CameraRig::Rotate);
    rig->drag(0.1f, 0);
    const Ogre::Quaternion yaw(Ogre::Degree(-30), Ogre::Vector3::UNIT_Y);
    EXPECT_TRUE(rig->getCamRotateNode()->getOrientation().equals(yaw, Ogre::Degree(0.01f)));
    EXPECT_TRUE(rig->getCamPitchNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY,
                                                                Ogre::Degree(0.01f)));
    EXPECT_NEAR(camNodeMove([] {}).length(), 0, 1e-6f);

    // Two vertical drags of -0.35 pitch by +210 degrees: over the top.
    rig->drag(0, -0.35f);
    rig->drag(0, -0.35f);
    const Ogre::Quaternion pitch(Ogre::Degree(210), Ogre::Vector3::UNIT_X);
    EXPECT_TRUE(rig->getCamPitchNode()->getOrientation().equals(pitch, Ogre::Degree(0.01f)));

    // A release after rotating moves nothing.
    expectNear(camNodeMove([&] { rig->endDrag(0.2f, 0.2f); }), Ogre::Vector3::ZERO);
    EXPECT_EQ(rig->getDragMode(), CameraRig::None);
}

TEST_F(CameraRigTest, ZoomAndPanDragsMoveTheCameraNodeAndTheReleaseMovesItBack)
{
    // Zoom follows horizontal motion at -600 per unit, so 0.01 moves z by -6 and a purely vertical
    // drag moves nothing. The release applies its own motion with the opposite sign: 0.02 gives
    // +12.
    ASSERT_EQ(rig->startDrag(MouseEvent::BUTTON1_MASK), CameraRig::Zoom);
    expectNear(camNodeMove([&] { rig->drag(0.01f, 0); }), Ogre::Vector3(0, 0, -6));
    expectNear(camNodeMove([&] { rig->drag(0, 0.3f); }), Ogre::Vector3(0, 0, -0.0f));
    expectNear(camNodeMove([&] { rig->endDrag(0.02f, 0.5f); }), Ogre::Vector3(0, 0, 12));

    // Pan uses both axes, x at -600 and y at +600 per unit. A release with the same motion as the
    // drag cancels it exactly.
    ASSERT_EQ(rig->startDrag(MouseEvent::BUTTON2_MASK), CameraRig::Pan);
    expectNear(camNodeMove([&] { rig->drag(0.01f, 0.02f); }), Ogre::Vector3(-6, 12, 0));
    expectNear(camNodeMove([&] { rig->endDrag(0.01f, 0.02f); }), Ogre::Vector3(6, -12, 0));
    EXPECT_EQ(rig->getDragMode(), CameraRig::None);
}

TEST_F(CameraRigTest, PressPicksTheLowestDragButtonAndOthersKeepTheDrag)
{
    EXPECT_EQ(rig->startDrag(MouseEvent::BUTTON3_MASK), CameraRig::None);
    EXPECT_EQ(rig->startDrag(MouseEvent::BUTTON0_MASK | MouseEvent::BUTTON1_MASK),
              CameraRig::Rotate);
    // A button without a drag mode leaves a running drag alone, but another drag button switches
    // the mode at once, with no endDrag between.
    EXPECT_EQ(rig->startDrag(MouseEvent::BUTTON3_MASK), CameraRig::Rotate);
    EXPECT_EQ(rig->startDrag(MouseEvent::BUTTON2_MASK), CameraRig::Pan);
    rig->endDrag(0, 0);
    EXPECT_EQ(rig->getDragMode(), CameraRig::None);
}

TEST_F(CameraRigTest, MovementKeysAddTheirStepOnPressAndTakeItBackOnRelease)
{
    // The rows share one rig, so their order matters. LEFT makes x 3 and moves by 3; RIGHT brings
    // it to 0 and moves nothing; releasing LEFT leaves -3 and moves by -3; releasing RIGHT returns
    // it to 0.
    struct Step
    {
        bool press;
        OIS::KeyCode key;
        Ogre::Vector3 move;
    };
    // Each key moves camNode by the whole vector it changed.
    const Step steps[] = {
        {true, OIS::KC_UP, {0, 0, 3}},     {false, OIS::KC_UP, {0, 0, 0}},
        {true, OIS::KC_DOWN, {0, 0, -3}},  {false, OIS::KC_DOWN, {0, 0, 0}},
        {true, OIS::KC_LEFT, {3, 0, 0}},   {true, OIS::KC_RIGHT, {0, 0, 0}},
        {false, OIS::KC_LEFT, {-3, 0, 0}}, {false, OIS::KC_RIGHT, {0, 0, 0}},
        {true, OIS::KC_PGUP, {0, -3, 0}},  {false, OIS::KC_PGUP, {0, 0, 0}},
        {true, OIS::KC_PGDOWN, {0, 3, 0}}, {false, OIS::KC_PGDOWN, {0, 0, 0}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::string(step.press ? "press " : "release ") + std::to_string(step.key));
        bool handled = false;
        const Ogre::Vector3 move = camNodeMove(
            [&] {
                handled =
                    step.press ? rig->moveKeyPressed(step.key) : rig->moveKeyReleased(step.key);
            });
        EXPECT_TRUE(handled);
        expectNear(move, step.move);
    }
    EXPECT_FALSE(rig->moveKeyPressed(OIS::KC_F7));
    EXPECT_FALSE(rig->moveKeyReleased(OIS::KC_ESCAPE));
}

TEST_F(CameraRigTest, MovementKeysBuildOnWhatAZoomDragLeft)
{
    rig->startDrag(MouseEvent::BUTTON1_MASK);
    rig->drag(0.01f, 0); // zoomVector z is now -6
    rig->endDrag(0, 0);  // and 0 again: the release sets it from its own motion
    rig->startDrag(MouseEvent::BUTTON1_MASK);
    rig->drag(-0.005f, 0); // w = +3
    // The drag is still on and has left 3. The key adds its own 3, so the node moves by 6; the
    // release takes 3 off and the node moves by the 3 that remain.
    expectNear(camNodeMove([&] { rig->moveKeyPressed(OIS::KC_UP); }), Ogre::Vector3(0, 0, 6));
    expectNear(camNodeMove([&] { rig->moveKeyReleased(OIS::KC_UP); }), Ogre::Vector3(0, 0, 3));
}
