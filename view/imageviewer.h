#pragma once
// The widget that shows one open image: a view widget on which its viewport
// draws the image, two scroll bars, and the current mouse tool, to which it
// hands the view widget's mouse events.
//
// Scroll model: the horizontal bar's value is minus the viewport origin's x,
// the vertical bar's minus its y; they run from 0 to the zoomed size less the
// view size (0 when the image fits).
//
// Threads: GUI thread only. Ownership: the viewer owns its viewport; the
// image belongs to the image record, the mouse tool to whoever made it. The
// tools' exceptions (tile store failures while painting) pass on to the
// application's event dispatch.

#include <QFrame>
#include <memory>

class JImage;
class JMouseTool;
class JViewport;
class QScrollBar;

class ImageViewer : public QFrame {
    Q_OBJECT
public:
    ImageViewer(JImage* image, QWidget* parent = nullptr);
    ~ImageViewer() override;

    JImage* image() const { return m_image; }
    JViewport* viewport() const { return m_viewport.get(); }
    QWidget* view() const { return m_view; }
    QScrollBar* horizontalBar() const { return m_hScroll; }
    QScrollBar* verticalBar() const { return m_vScroll; }

    // Null takes the tool away. The view takes the tool's cursor; any mark
    // the old tool left on the view goes with it.
    void setMouseTool(JMouseTool* tool);
    JMouseTool* mouseTool() const { return m_mouseTool; }

    bool isScrollbarPressed() const { return m_scrollbarPressed; }
    void updateScrollbars();
    // After the document's pixels or size changed: lay out again, keeping
    // the scroll position where possible, and redraw.
    void refresh();
    void holdRedraw(bool release);
    uint32_t displayMode() const;

public slots:
    void hScroll_valueChanged(int value);
    void vScroll_valueChanged(int value);
    void zoomIn();
    void zoomOut();
    void zoomActual();
    void zoomFit();
    void scrollbar_Pressed() { m_scrollbarPressed = true; }
    void scrollbar_Released() { m_scrollbarPressed = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs a view change between the tool's suspend and resume, then brings
    // the bars up to date and redraws.
    template <typename Change>
    void changeView(Change change);
    // Sets the tool's key and button flags from a mouse event.
    void setToolFlags(const class QMouseEvent& event, Qt::MouseButtons buttons);

    JImage* m_image;  // not owned
    std::unique_ptr<JViewport> m_viewport;
    JMouseTool* m_mouseTool = nullptr;  // not owned
    QWidget* m_view;                    // Qt child
    QScrollBar* m_vScroll;              // Qt child
    QScrollBar* m_hScroll;              // Qt child
    bool m_scrollbarPressed = false;
};
