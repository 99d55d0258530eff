#pragma once
// A scoped busy cursor for long commands: the application's override cursor
// for the guard's lifetime. Overrides stack, so nested guards keep the busy
// cursor until the outermost one ends. GUI thread only.

#include <Qt>

class JWaitCursor {
public:
    explicit JWaitCursor(Qt::CursorShape shape = Qt::WaitCursor);
    ~JWaitCursor() { restore(); }
    JWaitCursor(const JWaitCursor&) = delete;
    JWaitCursor& operator=(const JWaitCursor&) = delete;

    // Gives the cursor back early (before a box is shown, say); the guard then
    // does nothing more.
    void restore();

private:
    bool m_active = true;
};
