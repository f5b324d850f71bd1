/*
 * Checks how key and mouse events travel from an EventDispatcher to its registered listeners.
 * Recorders append one entry per event to a log vector that the test owns, so comparing it with a
 * list of strings shows which events arrived, in what order and at which listener. Each test
 * builds its own dispatcher, because held keys and buttons persist from one dispatch call to the
 * next.
 */
#include "input/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what it receives as "name:operation" into a shared log.
class Recorder : public KeyListener, public MouseListener, public MouseMotionListener
{
public:
    Recorder(std::string name, std::vector<std::string>& log, bool consumes = false)
        : name(std::move(name)), log(log), consumes(consumes)
    {
    }

    void keyPressed(KeyEvent* event) override { record("keyPressed", event); }
    void keyReleased(KeyEvent* event) override
    {
        record(event->isFocusLost() ? "keyReleased(focus lost) " : "keyReleased ", event,
               event->getKey());
    }
    void mousePressed(MouseEvent* event) override { record("mousePressed", event); }
    void mouseReleased(MouseEvent* event) override { record("mouseReleased", event); }
    void mouseMoved(MouseEvent* event) override { record("mouseMoved", event); }
    void mouseDragged(MouseEvent* event) override { record("mouseDragged", event); }

private:
    void record(const char* operation, InputEvent* event, int key)
    {
        // The key number is joined straight on, so the caller's operation text ends in a space:
        // key 15 gives "gui:keyReleased 15".
        log.push_back(name + ":" + operation + std::to_string(key));
        if (consumes)
            event->consume();
    }
    void record(const char* operation, InputEvent* event)
    {
        // Read before this recorder consumes the event itself, so the mark shows only what an
        // earlier listener did: gui logs a plain keyPressed, then toggles logs
        // keyPressed(consumed).
        log.push_back(name + ":" + operation + (event->isConsumed() ? "(consumed)" : ""));
        if (consumes)
            event->consume();
    }

    std::string name;
    // Held by reference: several recorders write into one vector, which keeps their relative
    // order, and it has to outlive them.
    std::vector<std::string>& log;
    bool consumes;
};

MouseEvent button(int id)
{
    return MouseEvent(id, 0, 0);
}
MouseEvent motion()
{
    return MouseEvent(0, 0.1f, 0);
}
} // namespace

TEST(EventDispatcher, EveryListenerGetsEveryEventInRegistrationOrderEvenWhenConsumed)
{
    std::vector<std::string> log;
    Recorder gui("gui", log, true);
    Recorder toggles("toggles", log);
    EventDispatcher dispatcher;
    dispatcher.addKeyListener(&gui);
    dispatcher.addKeyListener(&toggles);

    // True because gui consumes the event, although toggles still receives it. The release below
    // is delivered though its second argument is 0 and not 9, so the first argument, 15, pairs it
    // with the press.
    EXPECT_TRUE(dispatcher.dispatchKeyPressed(15, 9));
    EXPECT_TRUE(dispatcher.dispatchKeyReleased(15, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"gui:keyPressed", "toggles:keyPressed(consumed)",
                                             "gui:keyReleased 15", "toggles:keyReleased 15"}));

    EventDispatcher unconsumed;
    // toggles never consumes, so the result is false. Its entry also goes into log, which has
    // already been compared.
    unconsumed.addKeyListener(&toggles);
    EXPECT_FALSE(unconsumed.dispatchKeyPressed(15, 9));
}

TEST(EventDispatcher, MotionIsADragWhileAnyButtonIsHeld)
{
    std::vector<std::string> log;
    Recorder listener("l", log);
    EventDispatcher dispatcher;
    dispatcher.addMouseListener(&listener);
    dispatcher.addMouseMotionListener(&listener);

    dispatcher.dispatchMouseMoved(motion());
    dispatcher.dispatchMousePressed(button(MouseEvent::BUTTON0_MASK));
    dispatcher.dispatchMouseMoved(motion());
    dispatcher.dispatchMousePressed(button(MouseEvent::BUTTON1_MASK));
    dispatcher.dispatchMouseReleased(button(MouseEvent::BUTTON0_MASK));
    // The second button is still down.
    dispatcher.dispatchMouseMoved(motion());
    dispatcher.dispatchMouseReleased(button(MouseEvent::BUTTON1_MASK));
    dispatcher.dispatchMouseMoved(motion());

    EXPECT_EQ(log, (std::vector<std::string>{"l:mouseMoved", "l:mousePressed", "l:mouseDragged",
                                             "l:mousePressed", "l:mouseReleased", "l:mouseDragged",
                                             "l:mouseReleased", "l:mouseMoved"}));
    EXPECT_EQ(dispatcher.heldButtons(), 0);
}

// X sends a key's release to whichever window has the keyboard then, so a key
// held while the window loses it would stay down for ever. Losing focus
// releases every held key once; the real release arriving late, or a release
// with no press seen, reaches nobody.
TEST(EventDispatcher, FocusLossReleasesHeldKeysOnceAndUnpairedReleasesAreDropped)
{
    std::vector<std::string> log;
    Recorder listener("l", log);
    EventDispatcher dispatcher;
    dispatcher.addKeyListener(&listener);

    dispatcher.dispatchKeyPressed(17, 'w');
    dispatcher.dispatchKeyPressed(200, 0);
    dispatcher.dispatchKeyPressed(30, 'a');
    dispatcher.dispatchKeyReleased(30, 'a');
    EXPECT_TRUE(dispatcher.isKeyHeld(17));
    // Keys 17 and 200 are held here; 30 was released normally and gets no second release.
    dispatcher.releaseHeldKeys();
    EXPECT_FALSE(dispatcher.isKeyHeld(17));
    EXPECT_FALSE(dispatcher.isKeyHeld(200));
    dispatcher.releaseHeldKeys();
    // False alone would only mean that no listener consumed the event; the log comparison below
    // shows that neither release was delivered.
    EXPECT_FALSE(dispatcher.dispatchKeyReleased(17, 'w'));
    EXPECT_FALSE(dispatcher.dispatchKeyReleased(16, 'q'));

    EXPECT_EQ(log, (std::vector<std::string>{"l:keyPressed", "l:keyPressed", "l:keyPressed",
                                             "l:keyReleased 30", "l:keyReleased(focus lost) 17",
                                             "l:keyReleased(focus lost) 200"}));
}
