#pragma once
// Drags the image: the view follows the pointer while a button is held. The
// main window switches to it while Space is held.
//
// Threads: GUI thread only.

#include "view/jmousetool.h"

class JScrollTool : public JMouseTool {
    Q_OBJECT
public:
    JScrollTool();

    void press(int32_t x, int32_t y, JViewport& viewport) override;
    void move(int32_t x, int32_t y, JViewport& viewport) override;
    void release(int32_t x, int32_t y, JViewport& viewport) override;
    void doubleClick(int32_t, int32_t, JViewport&) override {}
    // Ends a drag without a release; the main window calls it when it
    // switches back from this tool.
    virtual void cancelDrag() { m_dragging = false; }
    bool isDragging() const { return m_dragging; }

private:
    JPoint m_pressPoint;
    JPoint m_pressOrigin;
    bool m_dragging = false;
};
