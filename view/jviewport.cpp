/*
 * Lays out, renders and paints one image for a widget. setZoomAt is the root of the layout: it
 * picks the pyramid level, then derives the zoomed size and the origin, and the other zoom calls
 * end there. redrawRect reads that layout to fill m_buffer row by row through renderRow and
 * convertRow, then draws the frame and outlines on top. Painting happens later, when eventFilter
 * catches the widget's paint event and copies m_buffer out, with the temporary mark inverted over
 * the copy. Zoom calls change only the layout, so a redraw has to follow them before the picture
 * matches.
 */
#include "view/jviewport.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "imageio/jimage.h"
#include "ui/appcontext.h"

namespace {

// The colour phase of the selection outlines, shared by every viewport so
// that all outlines of the program blink together. GUI thread only.
bool g_outlinePhase = false;

// Float to int, truncated toward zero; NaN gives 0 and the range is clamped
// far inside int so that a wild zoom or point never overflows the cast.
int32_t toInt(float v) {
    // NaN needs its own test, as it compares false with both bounds and would pass through the
    // clamp into an undefined cast.
    if (std::isnan(v))
        return 0;
    // Two results of this size still add up inside int: 2.0e9 is below 2147483647.
    return int32_t(std::clamp(v, -1.0e9f, 1.0e9f));
}

// Zoomed extents stop here, far beyond any screen, so that they stay ints.
constexpr int64_t kMaxZoomedExtent = int64_t(1) << 30;

// Step 0 is zoom 1, step 2 is 2, step -2 is 0.5 and step 8 is 16, which is kMaxZoom.
double zoomStep(int32_t n) {
    const double root2 = std::sqrt(2.0);
    return n >= 0 ? std::pow(root2, n) : 1.0 / std::pow(root2, -n);
}

QRect toQRect(const JRect<int32_t>& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// v must be 0 to 255; a larger value would spill into the neighbouring channels.
uint32_t grey(uint32_t v) {
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

}  // namespace

JViewport::JViewport() {
    // Single shot, as drawOutlines starts the timer again itself; the animation ends as soon as
    // one call leaves that out.
    m_selectionTimer.setSingleShot(true);
    connect(&m_selectionTimer, &QTimer::timeout, this, &JViewport::onSelectionTimeout);
}

JViewport::~JViewport() {
    m_selectionTimer.stop();
    if (m_widget)
        m_widget->removeEventFilter(this);
}

// ---------------------------------------------------------------------------
// Set-up

void JViewport::setWidget(QWidget* widget) {
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = widget;
    if (!widget)
        return;
    // Every pixel comes from the picture, so Qt need not clear the background.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->installEventFilter(this);
    fitBufferToWidget();
}

QWidget* JViewport::widget() const {
    return m_widget.data();
}

void JViewport::setImage(JImage* image) {
    if (!image)
        return;
    m_image = image;
    // Even at an unchanged zoom the level and the zoomed size must be worked out again for the new
    // image.
    zoomAboutCentre(m_zoom);
}

void JViewport::setOverlay(JRasterPyramid* overlay) {
    m_overlay = overlay;
}

void JViewport::setShowBefore(bool on) {
    if (on == m_showBefore || !m_image)
        return;
    m_showBefore = on;
    const JRasterPyramid* current = m_image->pyramid();
    const JRasterPyramid* before = m_image->alternate();
    // With equal sizes the layout already fits, so the origin stays exactly where it was when the
    // view is switched.
    if (current && before &&
        (current->width() != before->width() || current->height() != before->height()))
        zoomAboutCentre(m_zoom);
}

// Holds nest. The count stops at zero, so a surplus release cannot cancel a later hold. Releasing
// the last hold renders nothing by itself: what changed in the meantime needs a redraw from the
// caller.
void JViewport::holdRedraw(bool release) {
    if (release)
        m_holdCount = std::max(m_holdCount - 1, 0);
    else
        ++m_holdCount;
}

JRasterPyramid* JViewport::shownPyramid() const {
    if (m_showBefore && m_image->alternate())
        return m_image->alternate();
    return m_image->pyramid();
}

const JRaster* JViewport::renderedRaster() const {
    const JRasterPyramid* before = m_image->alternate();
    if (m_showBefore && before && before->levelCount() > m_level)
        return before->level(m_level);
    const JRasterPyramid* current = m_image->pyramid();
    // The current pyramid may have fewer levels than the layout was made for; its smallest level
    // then stands in, and renderRow clamps the coordinates.
    return current->level(std::min(m_level, current->levelCount() - 1));
}

// ---------------------------------------------------------------------------
// Zoom and scroll

void JViewport::zoomAboutCentre(float zoom) {
    // The centre is read with the old origin and scale, so this must come before setZoomAt
    // replaces them. In a widget 400 wide with origin -100 and zoom 2, the centre is zoomed 300,
    // image 150; at zoom 4 the origin becomes 200 - 600 = -400, which puts image 150 back at view
    // 200.
    const int32_t w = m_widget ? m_widget->width() : 0;
    const int32_t h = m_widget ? m_widget->height() : 0;
    const JPoint centre = viewToZoomed(JPoint(w / 2, h / 2));
    setZoomAt(zoom, float(centre.x) * m_invZoom, float(centre.y) * m_invZoom);
}

void JViewport::setZoomAt(float zoom, float px, float py) {
    // Written as a negation so that NaN is refused too. A refused zoom leaves the whole previous
    // layout in force.
    if (!(zoom > 0.0f) || !std::isfinite(zoom))
        return;
    m_level = 0;
    m_zoom = zoom;
    m_levelScale = zoom;
    m_invZoom = 1.0f / zoom;
    if (!m_image) {
        m_invLevelScale = m_invZoom;
        return;
    }
    const JRasterPyramid* shown = shownPyramid();
    // Zoom 0.2 becomes 0.4 at level 1 and 0.8 at level 2; exactly 0.5 also moves on, to scale 1 at
    // level 1. If the levels run out first, the scale stays at 0.5 or below and rendering skips
    // level pixels.
    while (m_levelScale <= 0.5f && m_level < shown->levelCount() - 1) {
        m_levelScale *= 2.0f;
        ++m_level;
    }
    // Must be set before the extents, as zoomedExtent reads both level scales.
    m_invLevelScale = 1.0f / m_levelScale;
    const JRaster* raster = shown->level(m_level);
    m_zoomedWidth = zoomedExtent(raster->width());
    m_zoomedHeight = zoomedExtent(raster->height());
    const int32_t w = m_widget ? m_widget->width() : 0;
    const int32_t h = m_widget ? m_widget->height() : 0;
    // px and py are level 0 pixels, so they take the full zoom and not the level scale. The clamp
    // that follows needs the new extents.
    m_origin = JPoint(toInt(float(w / 2) - zoom * px), toInt(float(h / 2) - zoom * py));
    clampOrigin();
}

// The renderer maps zoomed coordinate v to level pixel truncate(v / scale),
// with the product rounded to single precision; the extent is one past the
// largest v that still lands inside the level, found from an estimate by
// stepping, so that renderer and layout can never disagree.
int32_t JViewport::zoomedExtent(int32_t n) const {
    if (n <= 0)
        return 0;
    // The same arithmetic as in renderRow and convertRow; a change to the rounding in one place
    // has to be made in the others.
    auto fits = [&](int64_t v) { return toInt(float(v) * m_invLevelScale) <= n - 1; };
    // For 100 pixels at scale 2 the estimate is 198. 198 and 199 both map to pixel 99 and 200 maps
    // to 100, so the extent is 200.
    int64_t v = std::clamp<int64_t>(toInt(float(n - 1) * m_levelScale), 0, kMaxZoomedExtent);
    if (fits(v)) {
        while (v < kMaxZoomedExtent && fits(v + 1))
            ++v;
    } else {
        // Ends at 0 at the latest, which maps to pixel 0, so a side with any pixels has an extent
        // of at least 1.
        while (v > 0 && !fits(v))
            --v;
    }
    return int32_t(v + 1);
}

bool JViewport::canZoomIn() const {
    return m_zoom < kMaxZoom;
}

bool JViewport::canZoomOut() const {
    if (!m_image)
        return false;
    return float(m_image->width()) * m_zoom >= 100.0f ||
           float(m_image->height()) * m_zoom >= 100.0f;
}

void JViewport::zoomIn() {
    if (!m_image || !canZoomIn())
        return;
    for (int32_t n = 9; n >= -64; --n) {
        // Finds the step at or just below the zoom and goes one up: a fitted zoom of 1.2 finds 1
        // and goes to 1.414. The tolerance is needed because m_zoom is a float: the stored root of
        // 2 is slightly less than the double, so without it the search would find step 0 and
        // choose 1.414 again.
        if (zoomStep(n) <= double(m_zoom) + 0.00001) {
            zoomAboutCentre(float(zoomStep(n + 1)));
            return;
        }
    }
}

void JViewport::zoomOut() {
    if (!m_image || !canZoomOut())
        return;
    for (int32_t n = 9; n >= -64; --n) {
        // The first step clearly below the zoom: 1.2 goes to 1, and 1 goes to 0.707. The tolerance
        // keeps a step whose float was rounded up from being chosen again.
        if (zoomStep(n) < double(m_zoom) - 0.00001) {
            zoomAboutCentre(float(zoomStep(n)));
            return;
        }
    }
}

void JViewport::zoomToFit() {
    if (!m_image || !m_widget)
        return;
    // The margin would leave no room: a zoom of zero or less means nothing.
    if (m_widget->width() <= 14 || m_widget->height() <= 14)
        return;
    // The smaller ratio wins so that both sides fit: a widget of 814 by 614 and an image of 1600
    // by 600 give 0.5 and 1, so the zoom is 0.5. The lower limit of 1 prevents division by zero
    // for an empty image.
    const float zx = float(m_widget->width() - 14) / float(std::max(1, m_image->width()));
    const float zy = float(m_widget->height() - 14) / float(std::max(1, m_image->height()));
    zoomAboutCentre(std::min({zx, zy, kMaxZoom}));
}

void JViewport::clampOrigin() {
    if (!m_widget)
        return;
    // In a widget 400 wide, an image zoomed to 300 is put at 50, whatever the origin asked for;
    // one zoomed to 1000 may have its origin from -600, showing its right end, to 0, showing its
    // left end.
    auto clampAxis = [](int32_t origin, int32_t extent, int32_t zoomed) {
        if (zoomed < extent)
            return (extent - zoomed) / 2;
        return std::max(extent - zoomed, std::min(origin, 0));
    };
    m_origin.x = clampAxis(m_origin.x, m_widget->width(), m_zoomedWidth);
    m_origin.y = clampAxis(m_origin.y, m_widget->height(), m_zoomedHeight);
}

void JViewport::scrollTo(const JPoint& origin) {
    const JPoint old = m_origin;
    m_origin = origin;
    clampOrigin();
    // The shift is measured after clamping, as the picture must move by what the origin really
    // did, not by what was asked.
    const int32_t dx = m_origin.x - old.x, dy = m_origin.y - old.y;
    // During a hold the origin has already moved but the picture has not, so a full redraw is due
    // once the hold is released.
    if ((dx == 0 && dy == 0) || !m_widget || !m_image || m_holdCount > 0)
        return;
    // A picture of a new size holds only background, so there is nothing worth shifting.
    if (fitBufferToWidget()) {
        redraw();
        return;
    }
    const int32_t w = m_buffer.width(), h = m_buffer.height();
    // Moved before the strips are rendered, because they are drawn at the new origin and would
    // otherwise be shifted along with the old pixels.
    m_buffer.scroll(dx, dy);
    // Each strip one pixel wider than the shift, as the frame of the old
    // position lies just inside it.
    if (dx > 0)
        redrawRect(JRect<int32_t>(0, 0, dx + 1, h));
    else if (dx < 0)
        redrawRect(JRect<int32_t>(w + dx - 1, 0, w, h));
    if (dy > 0)
        redrawRect(JRect<int32_t>(0, 0, w, dy + 1));
    else if (dy < 0)
        redrawRect(JRect<int32_t>(0, h + dy - 1, w, h));
    // Every pixel has moved, while the strips asked only for their own areas to be repainted.
    m_widget->update();
}

void JViewport::relayout() {
    // zoomAboutCentre is called for the new level and extents, but it also moves the origin. The
    // saved one is put back and then clamped against the new extents.
    const JPoint origin = m_origin;
    zoomAboutCentre(m_zoom);
    m_origin = origin;
    clampOrigin();
}

// ---------------------------------------------------------------------------
// Conversions

JRect<int32_t> JViewport::viewToZoomedRect(const JRect<int32_t>& r) const {
    JRect<int32_t> z = r;
    return z.translate(-m_origin.x, -m_origin.y);
}

JPoint JViewport::viewToImage(const JPoint& v) const {
    // Truncation makes points just left of or above the image count as its first column or row:
    // with origin 100 and zoom 4, view 97 gives -0.75 and so image 0.
    return JPoint(toInt((float(v.x) + float(-m_origin.x)) * m_invZoom),
                  toInt((float(v.y) + float(-m_origin.y)) * m_invZoom));
}

JPoint JViewport::imageToView(const JPoint& p) const {
    return JPoint(toInt(float(p.x) * m_zoom) + m_origin.x, toInt(float(p.y) * m_zoom) + m_origin.y);
}

JRect<int32_t> JViewport::viewToImageRect(const JRect<int32_t>& r) const {
    // Each side is truncated by itself, so a partly covered last pixel drops out: at zoom 4 and
    // origin 0, view columns 0 to 10 give image columns 0 to 2, although column 2 is half covered.
    auto side = [&](int32_t v, int32_t origin) {
        return toInt((float(v) + float(-origin)) * m_invZoom);
    };
    return JRect<int32_t>(side(r.left, m_origin.x), side(r.top, m_origin.y),
                          side(r.right, m_origin.x), side(r.bottom, m_origin.y));
}

JRect<int32_t> JViewport::imageToViewRect(const JRect<int32_t>& r) const {
    // At small zooms both sides can land on the same view pixel: at zoom 0.3, image sides 1 and 3
    // both give 0 plus the origin. Callers that must cover the area have to grow the result.
    auto side = [&](int32_t v, int32_t origin) { return toInt(float(v) * m_zoom) + origin; };
    return JRect<int32_t>(side(r.left, m_origin.x), side(r.top, m_origin.y),
                          side(r.right, m_origin.x), side(r.bottom, m_origin.y));
}

// ---------------------------------------------------------------------------
// Rendering

bool JViewport::fitBufferToWidget() {
    // True means the earlier pixels are gone, which is why redrawRect then widens its rectangle to
    // the whole picture.
    if (!m_widget)
        return false;
    if (m_buffer.width() == m_widget->width() && m_buffer.height() == m_widget->height() &&
        !m_buffer.image().isNull())
        return false;
    m_buffer.resize(m_widget->width(), m_widget->height(), kBackground);
    return true;
}

void JViewport::redraw() {
    if (m_widget)
        redrawRect(JRect<int32_t>(0, 0, m_widget->width(), m_widget->height()));
}

void JViewport::redrawRect(const JRect<int32_t>& viewRect) {
    if (!m_widget || !m_image || m_holdCount > 0)
        return;
    JRect<int32_t> v = viewRect;
    if (fitBufferToWidget())
        v = JRect<int32_t>(0, 0, m_buffer.width(), m_buffer.height());
    // Keeps the rows and columns written below inside the picture.
    v.intersect(JRect<int32_t>(0, 0, m_buffer.width(), m_buffer.height()));
    if (!v.isEmpty()) {
        const JRaster& raster = *renderedRaster();
        const int32_t left = v.left - m_origin.x, right = v.right - m_origin.x;
        // x0 to x1 are the zoomed columns to render, both included. With origin 50, view columns 0
        // to 200 and an image 100 wide, left is -50, x0 is 0 and x1 is 99: 50 background pixels,
        // 100 image pixels, 50 background pixels.
        const int32_t x0 = std::max(left, 0);
        const int32_t x1 = std::min(right, m_zoomedWidth) - 1;
        for (int32_t vy = v.top; vy < v.bottom; ++vy) {
            uint32_t* line = m_buffer.scanLine(vy) + v.left;
            const int32_t y = vy - m_origin.y;
            // Without the test of x0 against x1, a rectangle wholly beside the image would put the
            // fills below outside its own span.
            if (y < 0 || y >= m_zoomedHeight || x0 > x1) {
                std::fill(line, line + v.width(), kBackground);
                continue;
            }
            std::fill(line, line + (x0 - left), kBackground);
            renderRow(raster, y, x0, x1, line + (x0 - left));
            std::fill(line + (x1 + 1 - left), line + v.width(), kBackground);
        }
        updateWidget(v);
    }
    // Drawn last, since the rows just rendered overwrite any part of the frame and outlines in the
    // rectangle. This happens even when nothing was rendered.
    drawFrame();
    drawOutlines();
}

// One black pixel just outside the image on every side, drawn whole whatever
// was rendered.
void JViewport::drawFrame() {
    constexpr uint32_t kBlack = 0xFF000000u;
    const int32_t left = m_origin.x - 1, top = m_origin.y - 1;
    const int32_t right = m_origin.x + m_zoomedWidth, bottom = m_origin.y + m_zoomedHeight;
    const int32_t w = m_buffer.width(), h = m_buffer.height();
    const int32_t x0 = std::max(left, 0), x1 = std::min(right, w - 1);
    const int32_t y0 = std::max(top, 0), y1 = std::min(bottom, h - 1);
    // An edge outside the picture is left out, not moved to the border; only its length is
    // clipped.
    for (int32_t y : {top, bottom})
        if (y >= 0 && y < h && x0 <= x1)
            std::fill(m_buffer.scanLine(y) + x0, m_buffer.scanLine(y) + x1 + 1, kBlack);
    for (int32_t x : {left, right})
        if (x >= 0 && x < w)
            for (int32_t y = y0; y <= y1; ++y)
                m_buffer.scanLine(y)[x] = kBlack;
    // Four thin strips, so that the frame does not cause the whole image area to be repainted.
    updateWidget(JRect<int32_t>(left, top, right + 1, top + 1));
    updateWidget(JRect<int32_t>(left, bottom, right + 1, bottom + 1));
    updateWidget(JRect<int32_t>(left, top, left + 1, bottom + 1));
    updateWidget(JRect<int32_t>(right, top, right + 1, bottom + 1));
}

void JViewport::renderRow(const JRaster& raster, int32_t y, int32_t x0, int32_t x1, uint32_t* out) {
    // Clamped so that a layout made for another size (a before image that
    // went away, a document not yet laid out again) never reads outside.
    const int32_t w = raster.width(), h = raster.height();
    // At level scale 2, zoomed row 7 reads level row 3. Only the upper end is limited here, as
    // redrawRect passes no negative coordinates.
    const int32_t sy = std::min(toInt(float(y) * m_invLevelScale), h - 1);
    const int32_t sx0 = std::min(toInt(float(x0) * m_invLevelScale), w - 1);
    const int32_t sx1 = std::min(toInt(float(x1) * m_invLevelScale), w - 1);
    if (m_imageRow.count() < int64_t(w) + 1)
        m_imageRow.resize(int64_t(w) + 1);
    raster.readSpan(sy, sx0, sx1, m_imageRow.data());
    if (m_overlay && m_overlay->levelCount() > m_level) {
        // The overlay's origin reduced to this level, each halving truncated.
        JPoint o = m_overlay->origin();
        // An origin of 13 becomes 6 at level 1 and 3 at level 2.
        for (int32_t i = 0; i < m_level; ++i) {
            o.x /= 2;
            o.y /= 2;
        }
        const JRaster& top = *m_overlay->level(m_level);
        if (m_overlayRow.count() < int64_t(top.width()) + 1)
            m_overlayRow.resize(int64_t(top.width()) + 1);
        // Goes into the pixel row before conversion, so the overlay is shown in the same display
        // mode as the image.
        top.readPlacedRow(sy, sx0, sx1, o.x, o.y, m_imageRow.data(), m_overlayRow.data());
    }
    convertRow(m_imageRow.data(), sx0, sx1, x0, x1, out);
}

void JViewport::convertRow(const JPixel16* src, int32_t sx0, int32_t sx1, int32_t x0, int32_t x1,
                           uint32_t* out) const {
    const float inv = m_invLevelScale;
    // Takes the conversion as a parameter so that the mode is chosen once a row and not once a
    // pixel.
    auto run = [&](auto convert) {
        for (int32_t x = x0; x <= x1; ++x) {
            // src starts at level column sx0, hence the subtraction; the limit sx1 keeps the index
            // within the span that was read. At scale 2, columns 5 to 8 read level columns 2, 3,
            // 3, 4, which are indexes 0, 1, 1, 2.
            const int32_t k = std::min(int32_t(float(x) * inv), sx1) - sx0;
            *out++ = convert(src[k]);
        }
    };
    switch (m_displayMode) {
        case DisplayMode::All:
            run([](const JPixel16& p) {
                return 0xFF000000u | (uint32_t(p.r >> 8) << 16) | (uint32_t(p.g >> 8) << 8) |
                       uint32_t(p.b >> 8);
            });
            break;
        case DisplayMode::Red:
            run([](const JPixel16& p) { return grey(p.r >> 8); });
            break;
        case DisplayMode::Green:
            run([](const JPixel16& p) { return grey(p.g >> 8); });
            break;
        case DisplayMode::Blue:
            run([](const JPixel16& p) { return grey(p.b >> 8); });
            break;
        case DisplayMode::Y:
            run([](const JPixel16& p) {
                // The weights add up to 65533, so full white gives 4294705155, which still fits in
                // 32 unsigned bits, and the shift leaves 255.
                return grey((19588u * p.r + 38442u * p.g + 7503u * p.b) >> 24);
            });
            break;
        case DisplayMode::Cr:
            run([](const JPixel16& p) {
                // The weights cancel for equal components, so any grey gives c = 0 and shows as
                // 128. The largest product, 32767 * 65535, just fits in a signed int, and c +
                // 32768 stays between 1 and 65534.
                const int32_t c =
                    (32767 * int32_t(p.r) - 27413 * int32_t(p.g) - 5354 * int32_t(p.b)) >> 16;
                return grey(uint32_t(c + 32768) >> 8);
            });
            break;
        case DisplayMode::Cb:
            run([](const JPixel16& p) {
                // The weights leave a remainder of 7 here, so white gives c = 6, which still shows
                // as 128.
                const int32_t c =
                    (32767 * int32_t(p.b) - 11055 * int32_t(p.r) - 21705 * int32_t(p.g)) >> 16;
                return grey(uint32_t(c + 32768) >> 8);
            });
            break;
        default:
            std::fill(out, out + (x1 - x0 + 1), kBackground);
            break;
    }
}

void JViewport::updateWidget(const JRect<int32_t>& viewRect) {
    // Only schedules a repaint; the pixels reach the screen when the paint event arrives in
    // eventFilter.
    if (m_widget && !viewRect.isEmpty())
        m_widget->update(toQRect(viewRect));
}

// ---------------------------------------------------------------------------
// Outlines and the temporary mark

void JViewport::addOutlineRect(const JRect<int32_t>& r) {
    // Four points are enough, as drawOutlinePolygons closes each polygon itself.
    beginOutline();
    addOutlinePoint(r.left, r.top);
    addOutlinePoint(r.right, r.top);
    addOutlinePoint(r.right, r.bottom);
    addOutlinePoint(r.left, r.bottom);
}

void JViewport::addOutlinePoint(int32_t x, int32_t y) {
    if (m_outlines.empty())
        beginOutline();
    m_outlines.back().emplace_back(x, y);
}

void JViewport::setOutlinesVisible(bool on) {
    m_outlinesVisible = on;
    if (on && AppContext::animateSelections())
        m_selectionTimer.start(kOutlinePeriodMs);
    else
        m_selectionTimer.stop();
}

void JViewport::drawOutlines() {
    if (!m_widget)
        return;
    // The phase advances before the test for outlines, so a viewport that has none still swaps the
    // colours for the others.
    m_outlinePhase = g_outlinePhase;
    g_outlinePhase = !g_outlinePhase;
    if (m_outlines.empty())
        return;
    // A hold skips the drawing but not the timer below, so the animation carries on by itself
    // after the release.
    if (m_holdCount == 0) {
        fitBufferToWidget();
        drawOutlinePolygons();
        updateWidget(outlineBounds());
    }
    if (m_outlinesVisible && AppContext::animateSelections())
        m_selectionTimer.start(kOutlinePeriodMs);
}

// Dotted lines: one pixel in the pen colour, one in the gap colour, counted
// along the whole polygon so that the pattern runs on round the corners.
void JViewport::drawOutlinePolygons() {
    constexpr uint32_t kBlack = 0xFF000000u;
    const uint32_t colour = 0xFF000000u | m_outlineColor.rgb();
    const uint32_t pen = m_outlinePhase ? colour : kBlack;
    const uint32_t gap = m_outlinePhase ? kBlack : colour;
    for (const auto& polygon : m_outlines) {
        if (polygon.empty())
            continue;
        int64_t step = 0;
        auto plot = [&](int32_t x, int32_t y) { m_buffer.plot(x, y, (step++ & 1) ? gap : pen); };
        const JPoint first = imageToView(polygon.front());
        plot(first.x, first.y);
        JPoint a = first;
        // One pass more than there are further points: the last one runs back to the first point.
        // A polygon of one point draws just that pixel, as its closing line has no length.
        for (size_t i = 1; i <= polygon.size(); ++i) {
            const JPoint b = i < polygon.size() ? imageToView(polygon[i]) : first;
            // Bresenham from a (already drawn) to b.
            const int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
            const int32_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
            int32_t err = dx + dy, x = a.x, y = a.y;
            while (x != b.x || y != b.y) {
                // dy is kept negative, so err balances both axes and one step may move along
                // either or both. From (0, 0) to (3, 1), err starts at 2 and the pixels are (1,
                // 0), (2, 1) and (3, 1).
                const int32_t e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y += sy;
                }
                // The closing line stops short of the first point.
                if (i == polygon.size() && x == first.x && y == first.y)
                    break;
                plot(x, y);
            }
            a = b;
        }
    }
}

JRect<int32_t> JViewport::outlineBounds() const {
    bool any = false;
    JRect<int32_t> b;
    for (const auto& polygon : m_outlines) {
        for (const JPoint& p : polygon) {
            const JPoint v = imageToView(p);
            if (!any) {
                // Right and bottom are exclusive, so a single point covers one pixel. The corners
                // are enough, because the lines between them stay within their bounds.
                b = JRect<int32_t>(v.x, v.y, v.x + 1, v.y + 1);
                any = true;
            }
            b.left = std::min(b.left, v.x);
            b.top = std::min(b.top, v.y);
            b.right = std::max(b.right, v.x + 1);
            b.bottom = std::max(b.bottom, v.y + 1);
        }
    }
    return any ? b.grow(1) : JRect<int32_t>();
}

void JViewport::drawMark(MarkShape shape, const JRect<int32_t>& viewRect) {
    // The mark is never part of m_buffer, so repainting its old place from there removes it. The
    // copy is needed because grow changes the rectangle it is called on.
    if (m_hasMark)
        updateWidget(JRect<int32_t>(m_markRect).grow(1));
    m_hasMark = true;
    m_markShape = shape;
    m_markRect = JRect<int32_t>(viewRect).normalize();
    updateWidget(JRect<int32_t>(m_markRect).grow(1));
}

void JViewport::eraseMark() {
    if (!m_hasMark)
        return;
    m_hasMark = false;
    updateWidget(JRect<int32_t>(m_markRect).grow(1));
}

// ---------------------------------------------------------------------------
// Painting

bool JViewport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widget && m_widget) {
        if (event->type() == QEvent::Paint) {
            auto* pe = static_cast<QPaintEvent*>(event);
            paint(pe->region());
            // Stops the event here, so the widget's own painting does not run over the picture.
            return true;
        }
        // Qt repeats the resize event of a hidden widget at every grab: only
        // a change of size renders again.
        if (event->type() == QEvent::Resize && fitBufferToWidget()) {
            // The new widget size changes the allowed origins, so the clamp has to come before the
            // redraw. During a hold the redraw does nothing and the picture stays background until
            // the caller redraws.
            clampOrigin();
            redraw();
        }
    }
    return QObject::eventFilter(watched, event);
}

void JViewport::paint(const QRegion& region) {
    QPainter p(m_widget);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect pictureRect(0, 0, m_buffer.width(), m_buffer.height());
    for (const QRect& r : region) {
        const QRect inside = r & pictureRect;
        if (!inside.isEmpty())
            p.drawImage(inside.topLeft(), m_buffer.image(), inside);
        // A widget resized but not yet told so: the margin shows the background.
        if (inside != r)
            p.fillRect(QRegion(r).subtracted(QRegion(inside)).boundingRect(), QColor(kBackground));
    }
    // After the loop, so that the mark lies over freshly copied pixels.
    paintMark(p);
}

void JViewport::paintMark(QPainter& p) const {
    // A mark without area draws nothing, such as the circle of a brush of radius 0.
    if (!m_hasMark || m_markRect.isEmpty())
        return;
    // Inverts whatever is there, so the pen's colour plays no part, and drawing the same mark
    // twice over one copy of the picture would cancel it.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::white, 0));
    p.setBrush(Qt::NoBrush);
    // The outline covers the rectangle's first to last column and row.
    const QRect r(m_markRect.left, m_markRect.top, m_markRect.width() - 1, m_markRect.height() - 1);
    // Qt's one-pixel outline is one pixel wider than the width passed: a mark from 10 to 20 passes
    // 9 and covers columns 10 to 19.
    if (m_markShape == MarkShape::Ellipse)
        p.drawEllipse(r);
    else
        p.drawRect(r);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
