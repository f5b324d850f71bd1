#pragma once

#include "gui/CameraRig.h"
#include "gui/ViewKeys.h"
#include "input/InputListeners.h"

#include <CEGUI/InputEvent.h>

#include <memory>

namespace CEGUI
{
class EventArgs;
class Logger;
class Renderer;
class System;
class Window;
} // namespace CEGUI

namespace Ogre
{
class Camera;
class RenderWindow;
class SceneManager;
} // namespace Ogre

// Joins the GUI to the rest of the program. It owns the CEGUI system (drawn
// over the scene by its Ogre renderer) with the sheet from
// "tarrowLayout.xml", whose "Quit" button ends the program; it carries the
// scene camera in a CameraRig; and as mouse, mouse-motion and key listener it
// feeds every event to the GUI first, then uses it itself:
//
//   drag with left / right / middle button   orbit / zoom / pan the camera
//   arrow keys, Page Up, Page Down           move the camera
//   F7, Print Screen (on release)            render mode, screenshot (ViewKeys)
//   Escape                                   quit
//
// The GUI cursor sits exactly where the (hidden) system pointer is, so what
// the user sees is what clicks.
class GuiInputBridge : public MouseListener, public MouseMotionListener, public KeyListener
{
public:
    // Gain on relative motion for moving the GUI cursor when the input layer
    // cannot say where the pointer is.
    static constexpr float cursorSpeed = 3;

    // Who runs the GUI system. The program has the bridge bootstrap CEGUI on
    // its Ogre renderer, drawing into the window, and release it again. A
    // caller that runs CEGUI itself (on any renderer: the tests use its null
    // renderer) keeps it; the bridge then loads the look and the sheet into
    // it and feeds it events.
    enum class GuiSystemOwner
    {
        Bridge,
        Caller
    };

    // Throws std::runtime_error with the GUI library's message when the
    // scheme, font, cursor image or layout cannot be loaded, or the layout has
    // no window named "Quit"; whatever was set up by then is released again.
    GuiInputBridge(Ogre::Camera* camera, Ogre::SceneManager* sceneManager,
                   Ogre::RenderWindow* window, const Ogre::Vector3& rigCentre,
                   GuiSystemOwner owner = GuiSystemOwner::Bridge);
    ~GuiInputBridge() override;

    void mousePressed(MouseEvent* event) override;
    void mouseReleased(MouseEvent* event) override;
    void mouseMoved(MouseEvent* event) override;
    void mouseDragged(MouseEvent* event) override;
    void keyPressed(KeyEvent* event) override;
    void keyReleased(KeyEvent* event) override;

    bool handleQuit(const CEGUI::EventArgs& args);

    // To be called once a frame has been drawn: CEGUI leaves the GL scissor
    // test on, and with it later frames would only refresh inside the last
    // widget it drew. Nothing to do for a GUI system the caller runs.
    void restoreRenderState();
    // To be called when the render window changed size: the GUI lays its
    // widgets out again for the new display size (the Quit button stays in
    // the top-right corner).
    void windowResized();

    static CEGUI::MouseButton toGuiMouseButton(int buttonID);

    // False once the user asked to quit (Quit button, Escape); never true again.
    bool keepRunning;

private:
    void startGuiSystem();
    void setUpGui();

    struct GuiSystemRelease
    {
        void operator()(CEGUI::System*) const;
    };
    struct GuiWindowRelease
    {
        void operator()(CEGUI::Window* window) const;
    };

    Ogre::RenderWindow* window;
    CameraRig cameraRig;
    ViewKeys viewKeys;
    // Declared so that the sheet goes first, then the system with its
    // renderer, then the log. System and log stay empty when the caller runs
    // the GUI system.
    std::unique_ptr<CEGUI::Logger> guiLogger;
    std::unique_ptr<CEGUI::System, GuiSystemRelease> guiSystem;
    CEGUI::Renderer* guiRenderer;
    std::unique_ptr<CEGUI::Window, GuiWindowRelease> guiSheet;
};
