/*
 * Checks how GuiInputBridge passes mouse and key events on to both the camera and a real CEGUI
 * system. The suite sets up CEGUI once on a null renderer, and each test gets a new bridge on a
 * cleared scene. Tests build events by hand, call the bridge's handlers directly and then look at
 * the effects: the cursor image and position, a camera node, the consumed flag and keepRunning.
 * Pointer positions and motions are fractions of an 800 by 600 window.
 */
#include "gui/GuiInputBridge.h"

#include "overlay/DebugText.h"
#include "tests/support/HeadlessOgre.h"
#include "tests/support/HeadlessWindow.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <CEGUI/RendererModules/Ogre/Renderer.h>
#include <CEGUI/RendererModules/Ogre/ResourceProvider.h>
#include <OISKeyboard.h>
#include <Ogre.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(GuiInputBridge, ButtonBitsMapToGuiButtonsAndAnythingElseToTheLeftButton)
{
    // The mapping goes by the exact value, not by bit: 48 is 16 and 32 together, and falls back to
    // the left button just as 0 and 256 do.
    const struct
    {
        int buttonID;
        CEGUI::MouseButton expected;
    } cases[] = {
        {16, CEGUI::LeftButton},  {32, CEGUI::RightButton}, {64, CEGUI::MiddleButton},
        {128, CEGUI::X1Button},   {48, CEGUI::LeftButton},  {0, CEGUI::LeftButton},
        {256, CEGUI::LeftButton},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuiInputBridge::toGuiMouseButton(c.buttonID), c.expected) << c.buttonID;
}

namespace
{
// The bridge on CEGUI's null renderer: the program's scheme, font and layout,
// read through Ogre's resource groups as the program reads them, and real
// GUI events, with nothing drawn.
class GuiInputBridgeEvents : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Called for its effect alone: Ogre has to be running before its resource group singleton
        // is used below.
        headless::sceneManager();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        for (const std::string& folder : {std::string(TEST_SOURCE_DIR) + "/media/static/gui",
                                         std::string("/usr/share/cegui-0.8.7/imagesets"),
                                         std::string("/usr/share/cegui-0.8.7/looknfeel"),
                                         std::string("/usr/share/cegui-0.8.7/fonts")})
            groups.addResourceLocation(folder, "FileSystem", "GUI", false);
        groups.initialiseResourceGroup("GUI");

        // Made before System::create, which creates a logger of its own when none exists. This one
        // sends the log to the scratch folder and stays ours to delete.
        logger = new CEGUI::DefaultLogger();
        logger->setLogFilename(headless::scratchFolder() + "/CEGUI.log");
        renderer = &CEGUI::NullRenderer::create();
        // Has to match the size of the fixture's window, as the tests convert between fractions
        // and pixels with 800 and 600.
        renderer->setDisplaySize(CEGUI::Sizef(800, 600));
        resources = &CEGUI::OgreRenderer::createOgreResourceProvider();
        CEGUI::System::create(*renderer, resources);
    }

    static void TearDownTestSuite()
    {
        // The system goes first because it still uses the resource provider, the renderer and the
        // logger.
        CEGUI::System::destroy();
        CEGUI::OgreRenderer::destroyOgreResourceProvider(*resources);
        CEGUI::NullRenderer::destroy(*renderer);
        delete logger;
    }

    void SetUp() override
    {
        headless::clearScene();
        Ogre::SceneManager* sceneManager = headless::sceneManager();
        camera = sceneManager->hasCamera("bridgeCamera")
                     ? sceneManager->getCamera("bridgeCamera")
                     : sceneManager->createCamera("bridgeCamera");
        // The caller owns the GUI system here: the suite creates it once and destroys it after the
        // last test, while bridges come and go with each test.
        bridge = std::make_unique<GuiInputBridge>(camera, headless::sceneManager(), &window,
                                                  Ogre::Vector3::ZERO,
                                                  GuiInputBridge::GuiSystemOwner::Caller);
    }

    static CEGUI::GUIContext& context()
    {
        return CEGUI::System::getSingleton().getDefaultGUIContext();
    }
    static CEGUI::String cursorImage() { return context().getMouseCursor().getImage()->getName(); }

    static CEGUI::DefaultLogger* logger;
    static CEGUI::NullRenderer* renderer;
    static CEGUI::OgreResourceProvider* resources;
    // Declared before the bridge, which holds its address: members are destroyed in reverse order,
    // so the window outlives the bridge.
    headless::Window window{800, 600};
    Ogre::Camera* camera = nullptr;
    std::unique_ptr<GuiInputBridge> bridge;
};

CEGUI::DefaultLogger* GuiInputBridgeEvents::logger = nullptr;
CEGUI::NullRenderer* GuiInputBridgeEvents::renderer = nullptr;
CEGUI::OgreResourceProvider* GuiInputBridgeEvents::resources = nullptr;
} // namespace

TEST_F(GuiInputBridgeEvents, EachDragShowsItsCursorAndAnyReleaseBringsBackTheArrow)
{
    const CEGUI::String arrow = "TaharezLook/MouseArrow";
    EXPECT_EQ(cursorImage(), arrow);
    const struct
    {
        int buttonID;
        CEGUI::String cursor;
    } cases[] = {
        {16, "TaharezLook/MouseEsWeCursor"},
        {32, "TaharezLook/MouseNoSoCursor"},
        {64, "TaharezLook/MouseMoveCursor"},
        {48, "TaharezLook/MouseEsWeCursor"}, // the lowest bit wins
        {128, arrow},                        // no drag: the cursor stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.buttonID);
        // Set again for every row, so that each release has a message to clear.
        DebugText::set(&window, "Screenshot saved: screenshot1.jpg");
        MouseEvent press(c.buttonID, 0, 0);
        bridge->mousePressed(&press);
        // A press is consumed even for 128, which starts no drag, whereas a release is not
        // consumed in any row.
        EXPECT_TRUE(press.isConsumed());
        EXPECT_EQ(cursorImage(), c.cursor);

        // Any release ends the drag, and takes the screenshot message off the
        // statistics overlay even when no drag was on.
        MouseEvent release(c.buttonID, 0, 0);
        bridge->mouseReleased(&release);
        EXPECT_FALSE(release.isConsumed());
        EXPECT_EQ(cursorImage(), arrow);
        EXPECT_EQ(DebugText::get(&window), "");
    }
}

TEST_F(GuiInputBridgeEvents, ADragTurnsTheCameraAndTheGuiCursorFollows)
{
    const CEGUI::Vector2f before = context().getMouseCursor().getPosition();
    MouseEvent press(MouseEvent::BUTTON0_MASK, 0, 0);
    bridge->mousePressed(&press);
    // A tenth of the window to the right: -30 degrees about the rig's y axis.
    MouseEvent drag(0, 0.1f, 0);
    // The drag event itself carries no button; the mode comes from the press before it.
    bridge->mouseDragged(&drag);
    EXPECT_TRUE(drag.isConsumed());
    const Ogre::Quaternion turned =
        headless::sceneManager()->getSceneNode("camRotateNode")->getOrientation();
    EXPECT_TRUE(turned.equals(Ogre::Quaternion(Ogre::Degree(-30), Ogre::Vector3::UNIT_Y),
                              Ogre::Degree(0.01f)))
        << turned;
    // Without a pointer position the cursor moves by the motion times the
    // cursor gain.
    const CEGUI::Vector2f after = context().getMouseCursor().getPosition();
    // The motion is 0.1 * 800 = 80 pixels times the gain. CEGUI keeps the cursor inside the
    // display, so the expected step is capped at the last column, 799.
    EXPECT_FLOAT_EQ(after.d_x - before.d_x,
                    std::min(0.1f * 800 * GuiInputBridge::cursorSpeed, 799 - before.d_x));
    EXPECT_FLOAT_EQ(after.d_y, before.d_y);
}

TEST_F(GuiInputBridgeEvents, EscapeEndsTheProgramAndStillReachesTheGui)
{
    CEGUI::Window* sheet = context().getRootWindow();
    // CEGUI sends key events to the active window, so without this the handlers below might not be
    // called.
    sheet->activate();
    std::vector<CEGUI::Key::Scan> keysDown;
    std::vector<CEGUI::String::value_type> characters;
    sheet->subscribeEvent(CEGUI::Window::EventKeyDown,
                          [&](const CEGUI::EventArgs& args)
                          {
                              keysDown.push_back(
                                  static_cast<const CEGUI::KeyEventArgs&>(args).scancode);
                              // Returning false marks the event as not handled, so listening does
                              // not change what the GUI does with it.
                              return false;
                          });
    sheet->subscribeEvent(CEGUI::Window::EventCharacterKey,
                          [&](const CEGUI::EventArgs& args)
                          {
                              characters.push_back(
                                  static_cast<const CEGUI::KeyEventArgs&>(args).codepoint);
                              return false;
                          });

    KeyEvent other(OIS::KC_F1, 0);
    bridge->keyPressed(&other);
    EXPECT_TRUE(bridge->keepRunning);

    KeyEvent escape(OIS::KC_ESCAPE, 27);
    bridge->keyPressed(&escape);
    EXPECT_TRUE(escape.isConsumed());
    EXPECT_FALSE(bridge->keepRunning);
    EXPECT_EQ(keysDown, (std::vector<CEGUI::Key::Scan>{CEGUI::Key::F1, CEGUI::Key::Escape}));
    // Each key arrives twice, as a scan code and as a character. F1 has no character, yet its 0 is
    // passed on as well.
    EXPECT_EQ(characters, (std::vector<CEGUI::String::value_type>{0, 27}));

    // Releasing it does not bring the program back.
    KeyEvent release(OIS::KC_ESCAPE, 27);
    bridge->keyReleased(&release);
    EXPECT_FALSE(bridge->keepRunning);
}

TEST_F(GuiInputBridgeEvents, ClickingTheQuitButtonEndsTheProgram)
{
    CEGUI::Window* quit = context().getRootWindow()->getChildRecursive("Quit");
    // The lookup gives null when the layout has no such window, so the test must stop before using
    // it.
    ASSERT_NE(quit, nullptr);
    const CEGUI::Rectf area = quit->getUnclippedOuterRect().get();
    const CEGUI::Vector2f centre =
        area.getPosition() + CEGUI::Vector2f(area.getWidth() / 2, area.getHeight() / 2);
    // Events carry positions as fractions of the window: a centre at 400 pixels would become 0.5.
    const float x = centre.d_x / 800;
    const float y = centre.d_y / 600;

    // Puts the GUI cursor over the button first. A click needs press and release on the same
    // window, which is why the program still runs after the press and ends on the release.
    MouseEvent move(0, 0, 0, x, y);
    bridge->mouseMoved(&move);
    MouseEvent press(MouseEvent::BUTTON0_MASK, 0, 0, x, y);
    bridge->mousePressed(&press);
    EXPECT_TRUE(bridge->keepRunning);
    MouseEvent release(MouseEvent::BUTTON0_MASK, 0, 0, x, y);
    bridge->mouseReleased(&release);
    EXPECT_FALSE(bridge->keepRunning);
}
