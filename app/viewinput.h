#pragma once
// The keys and the wheel that act on the images wherever the focus is: held
// Space scrolls with the mouse (the scroll tool stands in for the panel's
// tool until the key is released), held B shows the image before the last
// operation, F2 shows the help of the widget under the pointer, and the
// wheel over the image area zooms in steps of the square root of two,
// snapping to 25, 50, 100 and 200 %.
//
// GUI thread only. Ownership: the main window owns it; it owns the scroll
// tool.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class JMouseTool;
class JScrollTool;
class ImageRecord;
class QKeyEvent;
class QWheelEvent;

// The zoom one wheel step leads to from `zoom` (delta > 0 in, < 0 out) for
// an image of width x height; none when either side would drop below 100
// pixels or the zoom pass the viewer's largest.
std::optional<float> wheelZoomStep(float zoom, int delta, int64_t width, int64_t height);

class ViewInput {
public:
    // What the keys act on: the window's active record and mouse tool, and
    // its before view.
    struct Target {
        std::function<ImageRecord*()> activeRecord;
        std::function<JMouseTool*()> mouseTool;
        std::function<void(JMouseTool*)> setMouseTool;
        std::function<void(bool on)> showBefore;
    };

    explicit ViewInput(Target target);
    ~ViewInput();
    ViewInput(const ViewInput&) = delete;
    ViewInput& operator=(const ViewInput&) = delete;

    // Space, B and F2 (presses, releases and shortcut overrides); true when
    // the event is eaten.
    bool key(QKeyEvent& event);
    // Zooms the active image one step.
    void wheel(const QWheelEvent& event);

private:
    Target m_target;
    std::unique_ptr<JScrollTool> m_scrollTool;
    JMouseTool* m_savedMouseTool = nullptr;  // put aside while Space is held
};
