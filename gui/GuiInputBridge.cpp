#include "gui/GuiInputBridge.h"

#include "overlay/DebugText.h"

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Ogre/Renderer.h>
#include <OISKeyboard.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace
{
// The Ogre resource group holding the scheme, imageset, fonts, looks and
// layout (see resources.cfg).
const char* const guiResourceGroup = "GUI";

const char* const arrowCursor = "TaharezLook/MouseArrow";
// By CameraRig::DragMode: rotate, zoom, pan.
const char* const dragCursors[] = {"TaharezLook/MouseEsWeCursor", "TaharezLook/MouseNoSoCursor",
                                   "TaharezLook/MouseMoveCursor"};

CEGUI::GUIContext& guiContext()
{
    return CEGUI::System::getSingleton().getDefaultGUIContext();
}
} // namespace

void GuiInputBridge::GuiSystemRelease::operator()(CEGUI::System*) const
{
    CEGUI::OgreRenderer::destroySystem();
}

void GuiInputBridge::GuiWindowRelease::operator()(CEGUI::Window* window) const
{
    guiContext().setRootWindow(nullptr);
    CEGUI::WindowManager::getSingleton().destroyWindow(window);
}

GuiInputBridge::GuiInputBridge(Ogre::Camera* camera, Ogre::SceneManager* sceneManager,
                               Ogre::RenderWindow* window, const Ogre::Vector3& rigCentre,
                               GuiSystemOwner owner)
    : keepRunning(true), window(window), cameraRig(sceneManager, camera, rigCentre),
      viewKeys(camera, window), guiRenderer(nullptr)
{
    // The engine's configuration dialog (an X toolkit window) switches the
    // process to the user's locale; CEGUI reads the numbers in its files with
    // the C library, which a decimal comma would break.
    std::setlocale(LC_ALL, "C");
    // Failures reach the user once, through the entry point's report.
    CEGUI::Exception::setStdErrEnabled(false);
    try
    {
        if (owner == GuiSystemOwner::Bridge)
            startGuiSystem();
        guiRenderer = CEGUI::System::getSingleton().getRenderer();
        setUpGui();
    }
    catch (const CEGUI::Exception& e)
    {
        // CEGUI's own text carries its source file and function; the user
        // needs what went wrong and where the details are.
        throw std::runtime_error("GUI start-up failed: " + std::string(e.getMessage().c_str()) +
                                 " (details in CEGUI.log)");
    }
}

void GuiInputBridge::startGuiSystem()
{
    // The log must exist before the system, or the system opens its own.
    guiLogger = std::make_unique<CEGUI::DefaultLogger>();
    guiLogger->setLogFilename("CEGUI.log");
    guiLogger->setLoggingLevel(CEGUI::Informative);

    CEGUI::OgreRenderer::bootstrapSystem(*window);
    guiSystem.reset(CEGUI::System::getSingletonPtr());
}

void GuiInputBridge::setUpGui()
{
    CEGUI::ImageManager::setImagesetDefaultResourceGroup(guiResourceGroup);
    CEGUI::Font::setDefaultResourceGroup(guiResourceGroup);
    CEGUI::Scheme::setDefaultResourceGroup(guiResourceGroup);
    CEGUI::WidgetLookManager::setDefaultResourceGroup(guiResourceGroup);
    CEGUI::WindowManager::setDefaultResourceGroup(guiResourceGroup);

    CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLookSkin.scheme");
    CEGUI::GUIContext& context = guiContext();
    context.getMouseCursor().setDefaultImage(arrowCursor);
    context.getMouseCursor().setImage(arrowCursor);
    context.setDefaultFont("BlueHighway-10");

    guiSheet.reset(CEGUI::WindowManager::getSingleton().loadLayoutFromFile("tarrowLayout.xml"));
    context.setRootWindow(guiSheet.get());

    CEGUI::Window* quit = guiSheet->getChildRecursive("Quit");
    if (!quit)
        CEGUI_THROW(CEGUI::UnknownObjectException(
            "the layout tarrowLayout.xml has no window named 'Quit', so the program could not "
            "be ended from the GUI"));
    quit->subscribeEvent(CEGUI::PushButton::EventClicked,
                         CEGUI::Event::Subscriber(&GuiInputBridge::handleQuit, this));
}

GuiInputBridge::~GuiInputBridge() = default;

CEGUI::MouseButton GuiInputBridge::toGuiMouseButton(int buttonID)
{
    switch (buttonID)
    {
    case MouseEvent::BUTTON1_MASK:
        return CEGUI::RightButton;
    case MouseEvent::BUTTON2_MASK:
        return CEGUI::MiddleButton;
    case MouseEvent::BUTTON3_MASK:
        return CEGUI::X1Button;
    default:
        return CEGUI::LeftButton;
    }
}

void GuiInputBridge::mousePressed(MouseEvent* event)
{
    guiContext().injectMouseButtonDown(toGuiMouseButton(event->getButtonID()));
    const CameraRig::DragMode drag = cameraRig.startDrag(event->getButtonID());
    if (drag != CameraRig::None)
        guiContext().getMouseCursor().setImage(dragCursors[drag]);
    event->consume();
}

void GuiInputBridge::mouseReleased(MouseEvent* event)
{
    guiContext().injectMouseButtonUp(toGuiMouseButton(event->getButtonID()));
    cameraRig.endDrag(event->getRelX(), event->getRelY());
    // Also takes a screenshot message off the statistics overlay.
    DebugText::set(window, "");
    guiContext().getMouseCursor().setImage(arrowCursor);
}

void GuiInputBridge::mouseMoved(MouseEvent* event)
{
    const CEGUI::Sizef& size = guiRenderer->getDisplaySize();
    if (event->hasPosition())
        guiContext().injectMousePosition(event->getX() * size.d_width,
                                         event->getY() * size.d_height);
    else
        guiContext().injectMouseMove(event->getRelX() * size.d_width * cursorSpeed,
                                     event->getRelY() * size.d_height * cursorSpeed);
    event->consume();
}

void GuiInputBridge::mouseDragged(MouseEvent* event)
{
    cameraRig.drag(event->getRelX(), event->getRelY());
    mouseMoved(event);
}

void GuiInputBridge::keyPressed(KeyEvent* event)
{
    guiContext().injectKeyDown(static_cast<CEGUI::Key::Scan>(event->getKey()));
    guiContext().injectChar(static_cast<unsigned char>(event->getKeyChar()));
    event->consume();
    if (event->getKey() == OIS::KC_ESCAPE)
        keepRunning = false;
    else
        cameraRig.moveKeyPressed(event->getKey());
}

void GuiInputBridge::keyReleased(KeyEvent* event)
{
    guiContext().injectKeyUp(static_cast<CEGUI::Key::Scan>(event->getKey()));
    event->consume();
    // A release made up on focus loss undoes a held camera move, but takes
    // no screenshot and switches no render mode.
    if (!cameraRig.moveKeyReleased(event->getKey()) && !event->isFocusLost())
        viewKeys.keyReleased(event->getKey());
}

bool GuiInputBridge::handleQuit(const CEGUI::EventArgs&)
{
    keepRunning = false;
    return true;
}

void GuiInputBridge::restoreRenderState()
{
    if (!guiSystem)
        return;
    Ogre::Root::getSingleton().getRenderSystem()->setScissorTest(false);
}

void GuiInputBridge::windowResized()
{
    const CEGUI::Sizef windowSize(static_cast<float>(window->getWidth()),
                                  static_cast<float>(window->getHeight()));
    if (guiRenderer->getDisplaySize() != windowSize)
        guiSystem->notifyDisplaySizeChanged(windowSize);
}
