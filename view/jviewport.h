#pragma once
// Shows one image document on one widget, zoomed and scrolled: the only place
// that converts between view (widget) coordinates and image coordinates.
//
// Coordinate spaces:
// - image: pixels of level 0 of the pyramid shown;
// - zoomed: image coordinates times the zoom, one unit per screen pixel, (0, 0)
//   at the image's top-left corner;
// - view: widget pixels; view = zoomed + origin, so the origin is the view
//   position of image pixel (0, 0), zero or negative when the image is larger
//   than the widget.
//
// Rendering: redrawRect renders the rows of a view rectangle from the pyramid
// level whose scale lies in (0.5, 1] (level 0 when zooming in), nearest
// neighbour, into a backing picture of the widget's size (JDisplayBuffer),
// draws the black frame around the image and the selection outlines into it,
// and asks the widget to repaint what changed. The widget's paint event
// (caught by the viewport's event filter on it) copies the picture and draws
// the one temporary mark of the current mouse tool over it. Scrolling moves
// the picture and renders only the uncovered strips.
//
// Selection outlines are lasting: they are drawn on every paint, in two
// colours that swap with every drawOutlines (every redraw, and every 250 ms
// while animated). A temporary mark (the square tool's square, the sampler's
// band, the brush circle) is drawn last with the inverting raster operation;
// erasing it clears it and repaints its rectangle.
//
// Threads: GUI thread only. Rendering reads tiles through the rasters' own
// locking; the viewport locks nothing. Exceptions of the tile store pass
// through redrawRect to its caller.
//
// Ownership: the viewport owns neither the widget, the image nor the overlay.
// The image and the overlay must outlive their use here (set a new one or null
// first); the widget is watched and forgotten when it is destroyed.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "core/jtypes.h"
#include "view/jdisplaybuffer.h"

class JImage;
class JRaster;
class JRasterPyramid;
class QPainter;
class QRegion;
class QWidget;

class JViewport : public QObject {
    Q_OBJECT
public:
    // Which channels are shown; the numbers are those of the channel commands.
    enum class DisplayMode : uint32_t {
        All = 0,
        Red = 1,
        Green = 2,
        Blue = 3,
        Y = 4,
        Cr = 5,
        Cb = 6
    };
    enum class MarkShape { Rectangle, Ellipse };

    // The largest zoom; zoomIn stops here.
    static constexpr float kMaxZoom = 16.0f;
    // Background outside the image, as a picture word.
    static constexpr uint32_t kBackground = 0xFFC0C0C0u;
    // Period of the outline animation.
    static constexpr int kOutlinePeriodMs = 250;

    JViewport();
    ~JViewport() override;
    JViewport(const JViewport&) = delete;
    JViewport& operator=(const JViewport&) = delete;

    // Set-up. setWidget installs the viewport's paint and resize handling on
    // the widget; setImage (not null) lays the image out at the current zoom
    // about the widget centre. The caller redraws.
    void setWidget(QWidget* widget);
    QWidget* widget() const;
    void setImage(JImage* image);
    JImage* image() const { return m_image; }
    // A small pyramid placed inside the image at its origin() whose pixels
    // replace the image's where it lies; null for none. The caller redraws.
    void setOverlay(JRasterPyramid* overlay);
    JRasterPyramid* overlay() const { return m_overlay; }
    void setDisplayMode(DisplayMode mode) { m_displayMode = mode; }
    DisplayMode displayMode() const { return m_displayMode; }
    // Shows the document's alternate ("before") pyramid, or the current one
    // when there is none; relays out when the two differ in size. The caller
    // redraws.
    void setShowBefore(bool on);
    bool showingBefore() const { return m_showBefore; }
    // false holds rendering and repaints, true releases one hold; nothing is
    // rendered or repainted while any hold is in force.
    void holdRedraw(bool release);
    bool isHeld() const { return m_holdCount > 0; }

    // Zoom and scroll.
    float zoom() const { return m_zoom; }
    JPoint origin() const { return m_origin; }
    int32_t zoomedWidth() const { return m_zoomedWidth; }
    int32_t zoomedHeight() const { return m_zoomedHeight; }
    // The pyramid level rendered and its screen pixels per level pixel.
    int32_t level() const { return m_level; }
    float levelScale() const { return m_levelScale; }
    void setZoom(float zoom) { zoomAboutCentre(zoom); }
    // The image point under the widget centre stays there.
    void zoomAboutCentre(float zoom);
    // Zoom and layout with image point (px, py) at the widget centre. A zoom
    // that is not positive is refused.
    void setZoomAt(float zoom, float px, float py);
    // The powers of the square root of 2 up to kMaxZoom.
    void zoomIn();
    void zoomOut();
    bool canZoomIn() const;
    // While either zoomed side is at least 100 pixels.
    bool canZoomOut() const;
    // The whole image with a margin of 7 pixels, enlarged up to kMaxZoom. A
    // widget of 14 pixels or less in either direction keeps the zoom.
    void zoomToFit();
    // Centres an image smaller than the widget; otherwise leaves no gap.
    void clampOrigin();
    void scrollTo(const JPoint& origin);
    // After the image changed size or pixels: layout again from the pyramid
    // now shown, keeping the origin where possible. The caller redraws.
    void relayout();

    // Conversions; integers are truncated toward zero, arithmetic in floats.
    JPoint viewToZoomed(const JPoint& p) const {
        return JPoint(p.x - m_origin.x, p.y - m_origin.y);
    }
    JPoint zoomedToView(const JPoint& p) const {
        return JPoint(p.x + m_origin.x, p.y + m_origin.y);
    }
    JRect<int32_t> viewToZoomedRect(const JRect<int32_t>& r) const;
    JPoint viewToImage(const JPoint& v) const;
    JPoint imageToView(const JPoint& p) const;
    JRect<int32_t> viewToImageRect(const JRect<int32_t>& r) const;
    JRect<int32_t> imageToViewRect(const JRect<int32_t>& r) const;
    float zoomedToImage(float p) const { return p * m_invZoom; }

    // Rendering.
    void redraw();
    void redrawRect(const JRect<int32_t>& viewRect);
    // The rendered picture, with frame and outlines, without the mark.
    const QImage& picture() const { return m_buffer.image(); }

    // Selection outlines, polygons in image coordinates.
    void clearOutlines() { m_outlines.clear(); }
    // The four corners with right and bottom as given, so the outline runs just
    // outside the last column and row.
    void addOutlineRect(const JRect<int32_t>& r);
    void beginOutline() { m_outlines.emplace_back(); }
    void addOutlinePoint(int32_t x, int32_t y);
    int32_t outlineCount() const { return int32_t(m_outlines.size()); }
    void setOutlineColor(const QColor& color) { m_outlineColor = color; }
    // Gates the animation only: outlines are drawn whatever this says.
    void setOutlinesVisible(bool on);
    // Swaps the outline colours (a flag shared by every viewport), repaints
    // the outlines and, while they are animated, starts the 250 ms timer again.
    void drawOutlines();
    bool isAnimating() const { return m_selectionTimer.isActive(); }

    // The temporary mark, a view rectangle (right and bottom exclusive) whose
    // outline or inscribed ellipse is inverted on the screen. One at a time: a
    // new one replaces the old.
    void drawMark(MarkShape shape, const JRect<int32_t>& viewRect);
    void eraseMark();
    bool hasMark() const { return m_hasMark; }
    JRect<int32_t> markRect() const { return m_markRect; }

public slots:
    void onSelectionTimeout() { drawOutlines(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layout {
        int32_t zoomedWidth;
        int32_t zoomedHeight;
    };
    // The pyramid the layout is computed from: the alternate while the before
    // view is on and there is one, else the current one.
    JRasterPyramid* shownPyramid() const;
    // The raster rendered: the level of the shown pyramid, falling back to the
    // current pyramid's when the alternate lacks it.
    const JRaster* renderedRaster() const;
    // 1 + the largest zoomed coordinate that maps inside a level side of n.
    int32_t zoomedExtent(int32_t n) const;
    void renderRow(const JRaster& raster, int32_t y, int32_t x0, int32_t x1, uint32_t* out);
    void convertRow(const JPixel16* src, int32_t sx0, int32_t sx1, int32_t x0, int32_t x1,
                    uint32_t* out) const;
    // Sizes the picture to the widget; true when it had to change (its
    // content is then background only).
    bool fitBufferToWidget();
    void paint(const QRegion& region);
    // The black frame and the outlines go into the picture, as they would
    // have gone onto the screen: they move with the image when it scrolls,
    // and nothing changes while a hold is in force.
    void drawFrame();
    void drawOutlinePolygons();
    void paintMark(QPainter& p) const;
    // The view rectangle covering every outline, grown by 1; empty for none.
    JRect<int32_t> outlineBounds() const;
    void updateWidget(const JRect<int32_t>& viewRect);

    JImage* m_image = nullptr;            // not owned
    JRasterPyramid* m_overlay = nullptr;  // not owned
    QPointer<QWidget> m_widget;           // not owned
    QTimer m_selectionTimer;
    bool m_outlinesVisible = true;
    QColor m_outlineColor{255, 255, 0};
    std::vector<std::vector<JPoint>> m_outlines;
    // The colour phase this viewport's last drawOutlines used.
    bool m_outlinePhase = false;
    float m_zoom = 1.0f;
    float m_invZoom = 1.0f;
    int32_t m_level = 0;
    float m_levelScale = 1.0f;
    float m_invLevelScale = 1.0f;
    JPoint m_origin;
    int32_t m_zoomedWidth = 0;
    int32_t m_zoomedHeight = 0;
    DisplayMode m_displayMode = DisplayMode::All;
    JPixelBuffer m_imageRow;    // only grows
    JPixelBuffer m_overlayRow;  // only grows
    JDisplayBuffer m_buffer;
    bool m_showBefore = false;
    int32_t m_holdCount = 0;
    bool m_hasMark = false;
    MarkShape m_markShape = MarkShape::Rectangle;
    JRect<int32_t> m_markRect;
};
