/*
 * Keeps the viewport, the two scroll bars and the current mouse tool in step. A bar the user moves
 * sends a new origin to the viewport; in the other direction updateScrollbars copies origin and
 * zoomed size into the bars with their signals blocked, so neither path sets off the other. The
 * zoom slots share changeView, which brackets the change with the tool's suspend and resume. Mouse
 * events of the view widget arrive through eventFilter, which sets the tool's flags before it
 * passes on a press, move or release.
 */
#include "view/imageviewer.h"

#include <QEvent>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "imageio/jimage.h"
#include "view/jmousetool.h"
#include "view/jviewport.h"

namespace {
QScrollBar* makeBar(Qt::Orientation orientation, QWidget* parent) {
    auto* bar = new QScrollBar(orientation, parent);
    if (orientation == Qt::Vertical)
        bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Bar values are view pixels, so one arrow click moves the image by 120 of them at every zoom.
    bar->setSingleStep(120);
    return bar;
}
}  // namespace

ImageViewer::ImageViewer(JImage* image, QWidget* parent)
    : QFrame(parent), m_image(image), m_viewport(std::make_unique<JViewport>()) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(0);

    m_view = new QWidget(this);
    // Without tracking Qt sends moves only while a button is held. With it tools also get moves
    // outside a drag, so they check their own dragging flag.
    m_view->setMouseTracking(true);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->installEventFilter(this);
    m_vScroll = makeBar(Qt::Vertical, this);
    m_hScroll = makeBar(Qt::Horizontal, this);
    auto* corner = new QWidget(this);
    corner->setFixedWidth(16);
    corner->setMinimumHeight(16);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(m_vScroll, 0, 1);
    layout->addWidget(m_hScroll, 1, 0);
    layout->addWidget(corner, 1, 1);

    connect(m_hScroll, &QScrollBar::valueChanged, this, &ImageViewer::hScroll_valueChanged);
    connect(m_vScroll, &QScrollBar::valueChanged, this, &ImageViewer::vScroll_valueChanged);
    for (QScrollBar* bar : {m_hScroll, m_vScroll}) {
        connect(bar, &QScrollBar::sliderPressed, this, &ImageViewer::scrollbar_Pressed);
        connect(bar, &QScrollBar::sliderReleased, this, &ImageViewer::scrollbar_Released);
    }

    m_viewport->setWidget(m_view);
    m_viewport->setImage(image);
    m_viewport->setDisplayMode(JViewport::DisplayMode::All);
}

// Members, the viewport among them, are destroyed before QWidget's destructor deletes the child
// widgets, so the view outlives the viewport that eventFilter works with.
ImageViewer::~ImageViewer() {
    // Events that the destruction of the view may still cause must not reach
    // a tool through a half-destroyed viewer.
    m_view->removeEventFilter(this);
    m_mouseTool = nullptr;
}

// Setting the same tool again keeps its mark. The outgoing tool gets no call here, so whoever
// switches tools ends an open drag, as with JScrollTool::cancelDrag.
void ImageViewer::setMouseTool(JMouseTool* tool) {
    if (tool != m_mouseTool)
        m_viewport->eraseMark();
    m_mouseTool = tool;
    if (tool)
        m_view->setCursor(tool->cursor());
    else
        m_view->unsetCursor();
}

uint32_t ImageViewer::displayMode() const {
    return uint32_t(m_viewport->displayMode());
}

void ImageViewer::holdRedraw(bool release) {
    m_viewport->holdRedraw(release);
}

// scrollTo takes a whole origin, so the axis that did not change is read from its bar: value 300
// with the vertical bar at 120 gives (-300, -120).
void ImageViewer::hScroll_valueChanged(int value) {
    m_viewport->scrollTo(JPoint(-value, -m_vScroll->value()));
}

void ImageViewer::vScroll_valueChanged(int value) {
    m_viewport->scrollTo(JPoint(-m_hScroll->value(), -value));
}

// The order matters: suspend comes while the old view still stands, the bars are set once the new
// zoom and origin exist, and resume comes last, when the tool can work with the new view. The
// definition can stay in this source file because the zoom slots here are its only users.
template <typename Change>
void ImageViewer::changeView(Change change) {
    if (m_mouseTool)
        m_mouseTool->suspend(*m_viewport);
    change();
    updateScrollbars();
    m_viewport->redraw();
    if (m_mouseTool)
        m_mouseTool->resume(*m_viewport);
}

void ImageViewer::zoomIn() {
    changeView([this] { m_viewport->zoomIn(); });
}

void ImageViewer::zoomOut() {
    changeView([this] { m_viewport->zoomOut(); });
}

void ImageViewer::zoomActual() {
    changeView([this] { m_viewport->setZoom(1.0f); });
}

// Without an image it returns before changeView, so the tool gets neither suspend nor resume.
void ImageViewer::zoomFit() {
    if (!m_image)
        return;
    changeView([this] { m_viewport->zoomToFit(); });
}

void ImageViewer::updateScrollbars() {
    // Setting the bars must not scroll the view.
    const QSignalBlocker blockH(m_hScroll);
    const QSignalBlocker blockV(m_vScroll);
    const JPoint origin = m_viewport->origin();
    m_viewport->holdRedraw(false);
    // A zoomed width of 2000 in a view of 800 gives the range 0 to 1200, and an origin of -500 the
    // value 500. A width of 600 gives the maximum 0 and a disabled bar.
    auto setBar = [](QScrollBar* bar, int32_t zoomed, int32_t view, int32_t offset) {
        const int32_t maximum = std::max(0, zoomed - view);
        bar->setRange(0, maximum);
        // The range has to be set first, because the bar cuts a value to the range it has at that
        // moment. A positive offset gives a negative value, which is cut to 0.
        bar->setValue(-offset);
        bar->setPageStep(std::max(view, 1));
        bar->setEnabled(maximum > 0);
    };
    setBar(m_hScroll, m_viewport->zoomedWidth(), m_view->width(), origin.x);
    setBar(m_vScroll, m_viewport->zoomedHeight(), m_view->height(), origin.y);
    m_viewport->holdRedraw(true);
    m_scrollbarPressed = false;
}

// relayout goes first because the bars are set from the viewport's origin and zoomed size. Unlike
// changeView, this sends the tool no suspend or resume.
void ImageViewer::refresh() {
    m_viewport->relayout();
    updateScrollbars();
    m_viewport->redraw();
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
    updateScrollbars();
    QFrame::resizeEvent(event);
}

void ImageViewer::showEvent(QShowEvent* event) {
    updateScrollbars();
    QFrame::showEvent(event);
}

// Needs a current tool; eventFilter checks that first. The buttons are a separate argument because
// press, release and move each report a different set.
void ImageViewer::setToolFlags(const QMouseEvent& event, Qt::MouseButtons buttons) {
    const Qt::KeyboardModifiers keys = event.modifiers();
    m_mouseTool->setControlKey(keys & Qt::ControlModifier);
    m_mouseTool->setShiftKey(keys & Qt::ShiftModifier);
    m_mouseTool->setAltKey(keys & Qt::AltModifier);
    m_mouseTool->setLeftButton(buttons & Qt::LeftButton);
    m_mouseTool->setRightButton(buttons & Qt::RightButton);
}

// True stops an event here, so the view widget's own handlers never see mouse, enter or leave
// events, even with no tool set. Other events, painting included, go on to the widget.
bool ImageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            if (!m_mouseTool)
                return true;
            const auto& me = static_cast<const QMouseEvent&>(*event);
            const QPoint p = me.position().toPoint();
            // If the right button goes down while the left is held, the press shows the tool the
            // right button alone; the next move shows both.
            if (event->type() == QEvent::MouseButtonPress) {
                // The button that changed.
                setToolFlags(me, me.button());
                m_mouseTool->press(p.x(), p.y(), *m_viewport);
            } else if (event->type() == QEvent::MouseButtonRelease) {
                // Qt leaves the released button out of buttons(); the tool is
                // told it was held, as it was until this moment.
                setToolFlags(me, me.buttons() | me.button());
                // A right-button release therefore still counts as reversed, which
                // JNoiseSampler::release relies on to choose between removing and adding.
                m_mouseTool->release(p.x(), p.y(), *m_viewport);
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                // The flags keep their values from the event before. Qt sends another release
                // after the double click, which finds no open drag in tools that ignore double
                // clicks.
                m_mouseTool->doubleClick(p.x(), p.y(), *m_viewport);
            } else {
                setToolFlags(me, me.buttons());
                m_mouseTool->move(p.x(), p.y(), *m_viewport);
            }
            return true;
        }
        case QEvent::Enter:
            if (m_mouseTool)
                m_mouseTool->enter(*m_viewport);
            return true;
        case QEvent::Leave:
            if (m_mouseTool)
                m_mouseTool->leave(*m_viewport);
            return true;
        case QEvent::Resize:
            // Clamping comes before the bars are set, since they take their values from the
            // origin. False lets the widget handle its resize too.
            m_viewport->clampOrigin();
            updateScrollbars();
            return false;
        default:
            return false;
    }
}
