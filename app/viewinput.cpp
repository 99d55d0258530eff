/*
 * Turns wheel steps and the keys Space, B and F2 into changes of the active image's view. State is
 * looked up through m_target on every event, since the active record, its viewer or the tool may
 * have changed or be null. Apart from the saved mouse tool nothing is remembered: whether Space is
 * held shows in the scroll tool being the current one, and the B state in the viewport itself.
 */
#include "app/viewinput.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QWheelEvent>
#include <cmath>

#include "imageio/jimage.h"
#include "ui/appcontext.h"
#include "ui/jwhatsthis.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jscrolltool.h"
#include "view/jviewport.h"

namespace {

// A widget into which the user types text: Space and B belong to it.
bool typingInto(const QWidget* w) {
    return w && w->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

// A delta of 0 gives factor 0 and so no step. The limits are tested in negated form, so that a NaN
// zoom fails them too.
std::optional<float> wheelZoomStep(float zoom, int delta, int64_t width, int64_t height) {
    const double factor = delta > 0 ? M_SQRT2 : delta < 0 ? M_SQRT1_2 : 0.0;
    double n = double(zoom) * factor;
    if (!(n <= double(JViewport::kMaxZoom) && double(width) * n >= 100.0 &&
          double(height) * n >= 100.0))
        return std::nullopt;
    struct Snap {
        double to;
        double below;
    };
    static const Snap snaps[] = {{2.0, 2.6}, {1.0, 1.3}, {0.5, 0.65}, {0.25, 0.325}};
    // The snap ranges do not overlap, so their order does not matter. Zooming in from 0.7 gives
    // about 0.99, between 0.77 and 1.3, and becomes 1.0; the next step gives 1.41, which no range
    // holds, and the one after 2.0.
    for (const Snap& s : snaps)
        if (n > s.to / 1.3 && n < s.below) {
            n = s.to;
            break;
        }
    return float(n);
}

ViewInput::ViewInput(Target target)
    : m_target(std::move(target)), m_scrollTool(std::make_unique<JScrollTool>()) {}

// Defined here, where JScrollTool is complete, as the unique_ptr needs to delete it.
ViewInput::~ViewInput() = default;

void ViewInput::wheel(const QWheelEvent& event) {
    ImageRecord* record = m_target.activeRecord();
    ImageViewer* viewer = record ? record->viewer() : nullptr;
    JImage* image = record ? record->image() : nullptr;
    if (!viewer || !image)
        return;
    JViewport& viewport = *viewer->viewport();
    const std::optional<float> zoom =
        wheelZoomStep(viewport.zoom(), event.angleDelta().y(), image->width(), image->height());
    if (!zoom)
        return;
    // The tool is suspended at the old zoom and resumed at the new one, around the whole change.
    JMouseTool* tool = viewer->mouseTool();
    if (tool)
        tool->suspend(viewport);
    viewport.setZoom(*zoom);
    viewer->updateScrollbars();
    viewport.redraw();
    if (tool)
        tool->resume(viewport);
}

bool ViewInput::key(QKeyEvent& event) {
    const int key = event.key();
    if (key != Qt::Key_Space && key != Qt::Key_B && key != Qt::Key_F2)
        return false;
    const bool release = event.type() == QEvent::KeyRelease;
    // The shortcut override comes before a press: taking it keeps the key
    // from any shortcut, and the press itself does the work.
    const bool overrideOnly = event.type() == QEvent::ShortcutOverride;

    if (key == Qt::Key_F2) {
        if (release || event.isAutoRepeat())
            return false;
        if (!overrideOnly) {
            // The innermost widget under the pointer, or the nearest
            // enclosing one that has help.
            QWidget* w = QApplication::widgetAt(QCursor::pos());
            while (w && w->whatsThis().isEmpty())
                w = w->parentWidget();
            showWhatsThis(w);
        }
        event.accept();
        return true;
    }

    ImageRecord* record = m_target.activeRecord();
    JMouseTool* mouseTool = m_target.mouseTool();
    ImageViewer* viewer = record ? record->viewer() : nullptr;
    JViewport* viewport = viewer ? viewer->viewport() : nullptr;
    const bool spaceHeld = mouseTool && mouseTool == m_scrollTool.get();
    const bool beforeShown = viewport && viewport->showingBefore();
    if (event.isAutoRepeat())
        // Repeats of a held key reach no widget (a focused button would click).
        return key == Qt::Key_Space ? spaceHeld : beforeShown;

    if (release) {
        if (!record)
            return false;
        if (key == Qt::Key_Space) {
            if (!spaceHeld)
                return false;
            // Null when no tool was active at the press. No dialog is asked about here, so that a
            // Space held while one opened still gives the tool back.
            JMouseTool* restored = m_savedMouseTool;
            m_target.setMouseTool(restored);
            if (viewer)
                viewer->updateScrollbars();
            m_savedMouseTool = nullptr;
            if (restored && viewport)
                restored->resume(*viewport);
            return true;
        }
        // Under a modal dialog B only ends a before view it started.
        if (!beforeShown && !AppContext::noDialogOpen())
            return false;
        m_target.showBefore(false);
        return true;
    }

    if (!record || !AppContext::noDialogOpen() || typingInto(QApplication::focusWidget()))
        return false;
    if (key == Qt::Key_B) {
        if (!overrideOnly)
            m_target.showBefore(true);
        event.accept();
        return true;
    }
    // Without this a second press would save the scroll tool itself as the one to restore.
    if (spaceHeld) {
        event.accept();
        return true;
    }
    // A stroke in progress keeps its tool.
    if (mouseTool && mouseTool->isPressed())
        return false;
    if (!overrideOnly) {
        // Suspended before it is replaced; the release hands the same tool back and resumes it.
        if (mouseTool && viewport)
            mouseTool->suspend(*viewport);
        m_savedMouseTool = mouseTool;
        m_scrollTool->cancelDrag();
        m_target.setMouseTool(m_scrollTool.get());
    }
    event.accept();
    return true;
}
