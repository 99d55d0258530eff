#pragma once
// The Fadewand brush: blends the image under a round brush back toward its
// unfiltered ("before") version, or, in redo mode, toward the image as it was
// before the held brush strokes. Every press and every move while pressed
// paints one dab at the pointer; each stroke (press to release) is one step
// of the document's stroke undo, which saves every touched tile once.
//
// States: outside (pointer not in the view), hovering (the brush circle is
// shown), painting (a stroke is open). A press paints only while the document
// can undo a whole-image step (it has a before image); otherwise the stroke
// stays inactive and its moves paint nothing.
//
// Control, Alt or the right button paint in the other mode; the panel hears
// the mode of every dab through modeEvent, and the stored mode at release.
//
// Threads: GUI thread only. Reads and writes go through the rasters' and the
// stroke undo store's own locking. Exceptions of the tile store pass through
// press and move to the caller.

#include <vector>

#include "view/jmousetool.h"

class JUndoBrush : public JMouseTool {
    Q_OBJECT
public:
    enum BrushMode { Undo = 0, Redo = 1 };
    Q_ENUM(BrushMode)
    // Which components are blended.
    enum Channel { AllChannels = 0, Luminance = 1, Chroma = 2 };

    JUndoBrush();

    void setRadius(int32_t radius);
    int32_t radius() const { return m_radius; }
    void setSoftEdge(bool soft);
    bool softEdge() const { return m_softEdge; }
    void setRedoMode(BrushMode mode);
    BrushMode mode() const { return m_mode; }
    void setStrength(float strength) { m_strength = strength; }
    float strength() const { return m_strength; }
    void setChannel(int32_t channel) { m_channel = channel; }
    int32_t channel() const { return m_channel; }
    // Weight of the kernel at row and column 0 .. 2R (the panel draws its
    // brush pattern from it).
    float kernelWeight(int32_t row, int32_t column) const;

    void press(int32_t x, int32_t y, JViewport& viewport) override;
    void move(int32_t x, int32_t y, JViewport& viewport) override;
    void release(int32_t x, int32_t y, JViewport& viewport) override;
    void doubleClick(int32_t, int32_t, JViewport&) override {}
    void enter(JViewport& viewport) override;
    void leave(JViewport& viewport) override;
    // Ends any stroke and hides the circle; resume shows it again at the
    // pointer, at the new scale.
    void suspend(JViewport& viewport) override;
    void resume(JViewport& viewport) override;

    // One dab at view point (x, y).
    virtual void paintStroke(int32_t x, int32_t y, JViewport& viewport);
    // The view rectangle of the brush circle at view point (x, y).
    JRect<int32_t> outlineRectAt(int32_t x, int32_t y, const JViewport& viewport) const;

    bool isInside() const { return m_inside; }
    bool isActive() const { return m_active; }

signals:
    void modeEvent(JUndoBrush::BrushMode mode);

private:
    void rebuildKernel();
    void showOutline(JViewport& viewport) const;

    bool m_inside = false;
    bool m_active = false;
    int32_t m_radius = 10;
    float m_strength = 0.75f;
    JPixelBuffer m_sourceRow;  // row of the current image
    JPixelBuffer m_targetRow;  // row of the image blended toward
    int32_t m_channel = Luminance;
    bool m_softEdge = true;
    BrushMode m_mode = Undo;
    int32_t m_kernelSize = 0;     // 2R + 1
    std::vector<float> m_kernel;  // m_kernelSize rows of m_kernelSize weights
    JRect<int32_t> m_outlineRect;
};
