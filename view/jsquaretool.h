#pragma once
// Picks a square of fixed image size (the noise-filter panel's preview
// square): a press shows the square centred on the pointer as an inverted
// outline, which follows the pointer and is taken away at the release, where
// the square's image rectangle is reported. A press with Control, Alt or the
// right button asks to deselect instead.
//
// Threads: GUI thread only.

#include "view/jmousetool.h"

class JSquareTool : public JMouseTool {
    Q_OBJECT
public:
    JSquareTool();

    // The side in image pixels (16 to begin with).
    void setSize(int32_t size) { m_size = size; }
    int32_t size() const { return m_size; }

    void press(int32_t x, int32_t y, JViewport& viewport) override;
    void move(int32_t x, int32_t y, JViewport& viewport) override;
    void release(int32_t x, int32_t y, JViewport& viewport) override;
    void doubleClick(int32_t, int32_t, JViewport&) override {}

    // Keeps a square with its top-left corner at p inside the visible image.
    JPoint clampSquare(const JPoint& p, const JViewport& viewport) const;
    // The image rectangle of the square centred on image point c: moved in
    // at the right and bottom so that it ends at the last column and row but
    // one, and never left of or above the image.
    JRect<int32_t> squareAt(const JPoint& c, int32_t width, int32_t height) const;

signals:
    void onSelectSquare(const JRect<int32_t>& rect);
    void onDeselect();

private:
    // The square's side on the screen.
    int32_t viewSide(const JViewport& viewport) const;
    JPoint positionFor(int32_t x, int32_t y, const JViewport& viewport) const;
    void showSquare(JViewport& viewport) const;

    JPoint m_position;  // view position of the square's top-left corner
    bool m_dragging = false;
    int32_t m_size = 16;
};
