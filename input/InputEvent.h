#pragma once

// The buffered input events our input layer delivers to its listeners. Key
// codes are OIS's, which are the DirectInput keyboard scan codes (Escape 1,
// Tab 15, F7 65, Print Screen 183, ...).

// A listener may mark an event consumed. Every listener still receives it:
// consumption only tells the dispatcher (and later listeners) that someone
// acted on it.
class InputEvent
{
public:
    void consume() { consumed = true; }
    bool isConsumed() const { return consumed; }

private:
    bool consumed = false;
};

class KeyEvent : public InputEvent
{
public:
    KeyEvent(int key, unsigned int keyChar, bool focusLost = false)
        : key(key), keyChar(keyChar), focusLost(focusLost)
    {
    }

    // OIS key code.
    int getKey() const { return key; }
    // The character the key produced (Unicode; 0 for function keys, arrows,
    // Print Screen and other keys without one).
    unsigned int getKeyChar() const { return keyChar; }
    // A release the input layer made up because the window lost the keyboard
    // while the key was held (X sends the real release to the window that has
    // the keyboard then). Listeners undo what the press started, but must not
    // act as if the user had finished a keystroke.
    bool isFocusLost() const { return focusLost; }

private:
    int key;
    unsigned int keyChar;
    bool focusLost;
};

class MouseEvent : public InputEvent
{
public:
    // Bits of getButtonID, one per button.
    static constexpr int BUTTON0_MASK = 16;
    static constexpr int BUTTON1_MASK = 32;
    static constexpr int BUTTON2_MASK = 64;
    static constexpr int BUTTON3_MASK = 128;
    static constexpr int BUTTON_ANY_MASK = 0xF0;

    // A motion-only event, or one without a known pointer position.
    MouseEvent(int buttonID, float relX, float relY)
        : buttonID(buttonID), relX(relX), relY(relY), x(0), y(0), positionKnown(false)
    {
    }
    MouseEvent(int buttonID, float relX, float relY, float x, float y)
        : buttonID(buttonID), relX(relX), relY(relY), x(x), y(y), positionKnown(true)
    {
    }

    // For a press or release the bit of the button that changed; 0 for motion.
    int getButtonID() const { return buttonID; }
    // Motion since the previous event, as fractions of the window's width and
    // height (a move across the whole window from left to right is 1).
    float getRelX() const { return relX; }
    float getRelY() const { return relY; }
    // Pointer position as fractions of the window's width and height, 0 at the
    // top-left corner; meaningful only when hasPosition().
    float getX() const { return x; }
    float getY() const { return y; }
    bool hasPosition() const { return positionKnown; }

private:
    int buttonID;
    float relX;
    float relY;
    float x;
    float y;
    bool positionKnown;
};
