#pragma once
// What the mouse does in an image view. The image viewer hands every mouse
// event of its view widget to the current tool together with its viewport,
// after setting the tool's modifier and button flags from the event. x and y
// are view (widget) coordinates.
//
// The zoom commands and the wheel call suspend before and resume after
// changing the view. Every concrete tool ignores double clicks.
//
// Threads: GUI thread only. Ownership: tools have no Qt parent; whoever makes
// one (the main window or a panel) owns it.

#include <QCursor>
#include <QObject>

#include "core/jtypes.h"

class JViewport;

class JMouseTool : public QObject {
    Q_OBJECT
public:
    explicit JMouseTool(const QCursor& cursor = QCursor(Qt::ArrowCursor));
    ~JMouseTool() override;

    const QCursor& cursor() const { return m_cursor; }
    bool isPressed() const { return m_pressed; }

    void setControlKey(bool on) { m_controlKey = on; }
    void setShiftKey(bool on) { m_shiftKey = on; }
    void setAltKey(bool on) { m_altKey = on; }
    void setLeftButton(bool on) { m_leftButton = on; }
    void setRightButton(bool on) { m_rightButton = on; }

    // Before and after a change of the view (zoom, fit); the defaults emit
    // onSuspend and onResume.
    virtual void suspend(JViewport& viewport);
    virtual void resume(JViewport& viewport);
    virtual void press(int32_t x, int32_t y, JViewport& viewport);
    virtual void move(int32_t x, int32_t y, JViewport& viewport);
    virtual void release(int32_t x, int32_t y, JViewport& viewport);
    // The default releases at the point.
    virtual void doubleClick(int32_t x, int32_t y, JViewport& viewport);
    // The pointer entered or left the view.
    virtual void enter(JViewport& viewport);
    virtual void leave(JViewport& viewport);

    // Pulls a view point into the part of the image that is visible: the
    // image's view rectangle cut to the widget, right and bottom themselves
    // allowed (one past the last visible pixel).
    static JPoint clampToImage(const JPoint& p, const JViewport& viewport);
    // That rectangle.
    static JRect<int32_t> visibleImageRect(const JViewport& viewport);

signals:
    void onSuspend(JViewport& viewport);
    void onResume(JViewport& viewport);

protected:
    // Control, Alt or the right button turn a tool's action round (deselect,
    // remove a sample, brush the other way).
    bool isReversed() const { return m_controlKey || m_altKey || m_rightButton; }

    bool m_controlKey = false;
    bool m_shiftKey = false;
    bool m_altKey = false;
    bool m_leftButton = false;
    bool m_rightButton = false;
    bool m_pressed = false;

private:
    QCursor m_cursor;
};
