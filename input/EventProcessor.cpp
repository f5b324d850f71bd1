#include "input/EventProcessor.h"

#include <OIS.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <X11/Xlib.h>

#include <string>

struct EventProcessor::WindowWatch
{
    Display* display = nullptr;
    ::Window window = 0;

    explicit WindowWatch(::Window window) : display(XOpenDisplay(nullptr)), window(window)
    {
        // Each X client chooses its own events on a window; this connection
        // only hears of focus changes.
        if (display)
            XSelectInput(display, window, FocusChangeMask);
    }
    ~WindowWatch()
    {
        if (display)
            XCloseDisplay(display);
    }

    // Pointer position in window pixels; false when the pointer is on another
    // screen or there is no X connection.
    bool position(int& x, int& y) const
    {
        if (!display)
            return false;
        ::Window rootWindow, childWindow;
        int rootX, rootY;
        unsigned int mask;
        return XQueryPointer(display, window, &rootWindow, &childWindow, &rootX, &rootY, &x, &y,
                             &mask) == True;
    }

    // Whether the window lost the keyboard since the last call. Without a
    // window manager the keyboard follows the pointer, and leaving the window
    // counts as well; so does another client grabbing the keyboard (a window
    // manager's window switcher).
    bool focusLost() const
    {
        if (!display)
            return false;
        bool lost = false;
        XEvent event;
        while (XCheckWindowEvent(display, window, FocusChangeMask, &event))
        {
            if (event.type == FocusOut && event.xfocus.detail != NotifyInferior)
                lost = true;
        }
        return lost;
    }
};

namespace
{
// OIS numbers buttons from 0 (left, right, middle, fourth); our events use
// one bit per button from 16 on.
int buttonBit(OIS::MouseButtonID button)
{
    return MouseEvent::BUTTON0_MASK << button;
}
} // namespace

EventProcessor::EventProcessor()
    : window(nullptr), inputManager(nullptr), keyboard(nullptr), mouse(nullptr), keySnapshot{},
      registered(false)
{
}

EventProcessor::~EventProcessor()
{
    stopProcessingEvents();
    if (!inputManager)
        return;
    if (keyboard)
        inputManager->destroyInputObject(keyboard);
    if (mouse)
        inputManager->destroyInputObject(mouse);
    OIS::InputManager::destroyInputSystem(inputManager);
}

void EventProcessor::initialise(Ogre::RenderWindow* renderWindow)
{
    window = renderWindow;
    unsigned long windowHandle = 0;
    window->getCustomAttribute("WINDOW", &windowHandle);

    OIS::ParamList parameters;
    parameters.insert({"WINDOW", std::to_string(windowHandle)});
    parameters.insert({"x11_keyboard_grab", "false"});
    parameters.insert({"x11_mouse_grab", "false"});
    parameters.insert({"x11_mouse_hide", "true"});
    inputManager = OIS::InputManager::createInputSystem(parameters);
    keyboard = static_cast<OIS::Keyboard*>(inputManager->createInputObject(OIS::OISKeyboard, true));
    keyboard->setTextTranslation(OIS::Keyboard::Unicode);
    keyboard->setEventCallback(this);
    mouse = static_cast<OIS::Mouse*>(inputManager->createInputObject(OIS::OISMouse, true));
    mouse->setEventCallback(this);

    windowWatch = std::make_unique<WindowWatch>(static_cast<::Window>(windowHandle));
}

void EventProcessor::startProcessingEvents(bool registerListener)
{
    if (registerListener && !registered)
    {
        Ogre::Root::getSingleton().addFrameListener(this);
        registered = true;
    }
}

void EventProcessor::stopProcessingEvents()
{
    if (registered)
    {
        Ogre::Root::getSingleton().removeFrameListener(this);
        registered = false;
    }
}

bool EventProcessor::frameStarted(const Ogre::FrameEvent&)
{
    if (!keyboard)
        return true;
    // OIS clips its absolute position to this size; keep it with the window.
    const OIS::MouseState& state = mouse->getMouseState();
    state.width = static_cast<int>(window->getWidth());
    state.height = static_cast<int>(window->getHeight());
    keyboard->capture();
    mouse->capture();
    // After the capture: a key released before the focus left is released
    // normally, with its character.
    if (windowWatch->focusLost())
        releaseHeldKeys();
    return true;
}

void EventProcessor::capture()
{
    // From the keys this processor delivered rather than OIS's own state,
    // which keeps a key down for ever once its release went to another window.
    for (size_t key = 0; key < keySnapshot.size(); ++key)
        keySnapshot[key] = isKeyHeld(static_cast<int>(key));
}

bool EventProcessor::isKeyDown(int key) const
{
    return key >= 0 && key < static_cast<int>(keySnapshot.size()) && keySnapshot[key];
}

bool EventProcessor::keyPressed(const OIS::KeyEvent& event)
{
    dispatchKeyPressed(event.key, event.text);
    return true;
}

bool EventProcessor::keyReleased(const OIS::KeyEvent& event)
{
    dispatchKeyReleased(event.key, event.text);
    return true;
}

bool EventProcessor::mouseMoved(const OIS::MouseEvent& event)
{
    // Wheel turns arrive as motion on the z axis only; nothing here uses them.
    if (event.state.X.rel != 0 || event.state.Y.rel != 0)
        dispatchMouseMoved(toMouseEvent(event, 0));
    return true;
}

bool EventProcessor::mousePressed(const OIS::MouseEvent& event, OIS::MouseButtonID button)
{
    dispatchMousePressed(toMouseEvent(event, buttonBit(button)));
    return true;
}

bool EventProcessor::mouseReleased(const OIS::MouseEvent& event, OIS::MouseButtonID button)
{
    dispatchMouseReleased(toMouseEvent(event, buttonBit(button)));
    return true;
}

MouseEvent EventProcessor::toMouseEvent(const OIS::MouseEvent& event, int buttonID) const
{
    const float width = static_cast<float>(window->getWidth());
    const float height = static_cast<float>(window->getHeight());
    const float relX = static_cast<float>(event.state.X.rel) / width;
    const float relY = static_cast<float>(event.state.Y.rel) / height;
    int x, y;
    if (windowWatch->position(x, y))
        return MouseEvent(buttonID, relX, relY, static_cast<float>(x) / width,
                          static_cast<float>(y) / height);
    return MouseEvent(buttonID, relX, relY);
}
