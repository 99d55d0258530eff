#pragma once
// Measures noise samples on rectangles dragged over the image (the noise
// profiler panel): a drag shows an inverted rubber band, at most 256 image
// pixels in either direction; at the release the rectangle, at least 16 x 16
// and moved inside the image, is measured and handed on through
// addSampleEvent. With Control, Alt or the right button the release asks
// instead to remove the sample under the rectangle's top-left image pixel.
//
// Threads: GUI thread only; the measurement runs in the release handler.

#include "view/jmousetool.h"

class JNoiseSample;

class JNoiseSampler : public JMouseTool {
    Q_OBJECT
public:
    // The largest drag in image pixels, and the smallest sample side.
    static constexpr int32_t kMaxDrag = 256;
    static constexpr int32_t kMinSample = 16;

    JNoiseSampler();

    void press(int32_t x, int32_t y, JViewport& viewport) override;
    void move(int32_t x, int32_t y, JViewport& viewport) override;
    void release(int32_t x, int32_t y, JViewport& viewport) override;
    void doubleClick(int32_t, int32_t, JViewport&) override {}

    // The end point of a drag from the press point to p, kept within `limit`
    // image pixels of it in either direction.
    JPoint limitDragSize(const JPoint& p, const JViewport& viewport, int32_t limit) const;
    // The sample rectangle for a dragged image rectangle (normalised): at
    // least kMinSample on each side, moved in to end at the last column and
    // row but one, never left of or above the image.
    static JRect<int32_t> fitSampleRect(JRect<int32_t> r, int32_t width, int32_t height);
    bool isDragging() const { return m_dragging; }

signals:
    // The sample lives for the emission only; receivers copy what they keep.
    void addSampleEvent(JNoiseSample& sample);
    void removeSampleEvent(int32_t x, int32_t y);

private:
    // The band between the press point and p, as drawn: never empty.
    JRect<int32_t> bandRect(const JPoint& end) const;

    JPoint m_dragStart;
    JPoint m_dragEnd;
    bool m_dragging = false;
};
