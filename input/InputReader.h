#pragma once

// Polled keyboard state: capture() takes a snapshot, isKeyDown answers from
// the last snapshot. A key pressed and released between two snapshots is
// never seen down.
class InputReader
{
public:
    virtual ~InputReader() = default;
    virtual void capture() = 0;
    // key: OIS key code (DirectInput scan code).
    virtual bool isKeyDown(int key) const = 0;
};
