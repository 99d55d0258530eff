#include "view/jundobrush.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/colour/jcolor.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jsparseundo.h"
#include "imageio/jimage.h"
#include "view/jviewport.h"

JUndoBrush::JUndoBrush() : JMouseTool(QCursor(Qt::BlankCursor)) {
    rebuildKernel();
}

void JUndoBrush::setRadius(int32_t radius) {
    m_radius = std::max(radius, 0);
    rebuildKernel();
}

void JUndoBrush::setSoftEdge(bool soft) {
    m_softEdge = soft;
    rebuildKernel();
}

void JUndoBrush::setRedoMode(BrushMode mode) {
    m_mode = mode;
    rebuildKernel();
}

float JUndoBrush::kernelWeight(int32_t row, int32_t column) const {
    if (row < 0 || column < 0 || row >= m_kernelSize || column >= m_kernelSize)
        return 0.0f;
    return m_kernel[size_t(row) * size_t(m_kernelSize) + size_t(column)];
}

// Soft: a Gaussian with sigma 0.4 R, so the weight at distance R is
// exp(-3.125). Hard: 1 strictly inside the circle.
void JUndoBrush::rebuildKernel() {
    const int32_t r = m_radius;
    m_kernelSize = 2 * r + 1;
    m_kernel.assign(size_t(m_kernelSize) * size_t(m_kernelSize), 0.0f);
    const float sigma = 0.4f * float(r);
    for (int32_t i = -r; i <= r; ++i) {
        for (int32_t j = -r; j <= r; ++j) {
            const int32_t d2 = i * i + j * j;
            float w;
            if (m_softEdge)
                w = d2 == 0 ? 1.0f : std::sqrt(std::exp(-float(d2) / (sigma * sigma)));
            else
                w = d2 < r * r ? 1.0f : 0.0f;
            m_kernel[size_t(i + r) * size_t(m_kernelSize) + size_t(j + r)] = w;
        }
    }
}

JRect<int32_t> JUndoBrush::outlineRectAt(int32_t x, int32_t y, const JViewport& viewport) const {
    const JPoint p = viewport.viewToImage(JPoint(x, y));
    return viewport.imageToViewRect(
        JRect<int32_t>(p.x - m_radius, p.y - m_radius, p.x + m_radius, p.y + m_radius));
}

void JUndoBrush::showOutline(JViewport& viewport) const {
    viewport.drawMark(JViewport::MarkShape::Ellipse, m_outlineRect);
}

void JUndoBrush::press(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::press(x, y, viewport);
    JImage& image = *viewport.image();
    if (!image.canUndo()) {
        m_active = false;
        return;
    }
    m_active = true;
    image.ensureBrushUndo(QStringLiteral("undo brush"));
    image.brushUndo()->beginStep();
    paintStroke(x, y, viewport);
    if (m_inside)
        showOutline(viewport);
}

void JUndoBrush::move(int32_t x, int32_t y, JViewport& viewport) {
    if (!m_inside)
        return;
    if (m_active)
        paintStroke(x, y, viewport);
    m_outlineRect = outlineRectAt(x, y, viewport);
    showOutline(viewport);
}

void JUndoBrush::release(int32_t x, int32_t y, JViewport& viewport) {
    JMouseTool::release(x, y, viewport);
    m_active = false;
    emit modeEvent(m_mode);
}

void JUndoBrush::enter(JViewport&) {
    // The circle appears with the first move.
    m_inside = true;
}

void JUndoBrush::leave(JViewport& viewport) {
    m_active = false;
    if (m_inside) {
        m_inside = false;
        viewport.eraseMark();
    }
}

void JUndoBrush::suspend(JViewport& viewport) {
    leave(viewport);
}

void JUndoBrush::resume(JViewport& viewport) {
    QWidget* widget = viewport.widget();
    if (!widget)
        return;
    // Only a pointer over the view shows the circle; one elsewhere (on a
    // menu or the tool bar) will enter the view later.
    const QPoint p = widget->mapFromGlobal(QCursor::pos());
    if (!widget->rect().contains(p))
        return;
    enter(viewport);
    move(p.x(), p.y(), viewport);
}

void JUndoBrush::paintStroke(int32_t x, int32_t y, JViewport& viewport) {
    JImage& image = *viewport.image();
    JSparseUndo& undo = *image.brushUndo();
    JRasterPyramid& current = *image.pyramid();
    const JRaster& base = *current.level(0);
    const JRasterPyramid* before = image.alternate();
    const int32_t w = base.width(), h = base.height();
    const int32_t r = m_radius, n = 2 * r + 1;

    // Blending toward the before image needs one of the same size; the
    // panel installs the brush only then.
    const BrushMode mode = isReversed() ? (m_mode == Undo ? Redo : Undo) : m_mode;
    emit modeEvent(mode);
    if (mode == Undo && (!before || before->width() != w || before->height() != h))
        return;

    // A row is at least a dab wide, so that images narrower than the brush
    // hold their span at any offset.
    const int64_t need = std::max<int64_t>(w, n);
    if (m_sourceRow.count() < need)
        m_sourceRow.resize(need);
    if (m_targetRow.count() < need)
        m_targetRow.resize(need);

    const JPoint p = viewport.viewToImage(JPoint(x, y));
    const int32_t cx = std::clamp(p.x, 0, w - 1), cy = std::clamp(p.y, 0, h - 1);
    const int32_t x0 = std::clamp(cx - r, 0, w - 1), x1 = std::clamp(cx + r, 0, w - 1);
    // Buffer index j stands for image column cx - R + j.
    const int32_t first = x0 - (cx - r);
    const int32_t last = first + (x1 - x0);
    const float s = m_strength * m_strength * m_strength;
    JPixel16* src = m_sourceRow.data();
    JPixel16* dst = m_targetRow.data();

    for (int32_t i = -r; i <= r; ++i) {
        const int32_t yy = cy + i;
        if (yy < 0 || yy >= h)
            continue;
        base.readSpan(yy, x0, x1, src + first);
        if (mode == Undo)
            before->level(0)->readSpan(yy, x0, x1, dst + first);
        else
            undo.readOriginalSpan(yy, x0, x1, dst + first);
        const float* weights = &m_kernel[size_t(i + r) * size_t(n)];
        for (int32_t j = first; j <= last; ++j) {
            float ys, crs, cbs, yt, crt, cbt;
            pixelToYCrCb(src[j], ys, crs, cbs);
            pixelToYCrCb(dst[j], yt, crt, cbt);
            const float wt = s * weights[j];
            if (m_channel != Chroma)
                ys = (1.0f - wt) * ys + wt * yt;
            if (m_channel != Luminance) {
                crs = (1.0f - wt) * crs + wt * crt;
                cbs = (1.0f - wt) * cbs + wt * cbt;
            }
            yCrCbToPixel(src[j], ys, crs, cbs);
        }
        undo.writeSpan(yy, x0, x1, src + first);
    }

    JRect<int32_t> dab(cx - r, cy - r, cx + r, cy + r);
    dab.grow(1);
    current.rebuildLevels(dab);
    image.setModified(true);
    // Grown once more in view pixels: truncation at zooms below 1 may
    // otherwise leave the dab's last column out.
    viewport.redrawRect(viewport.imageToViewRect(dab).grow(1));
}
