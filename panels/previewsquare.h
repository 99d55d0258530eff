#pragma once
// The rules of the noise filter's preview square, apart from the widgets that
// show it: its size, where it may lie on the image, which part of it is
// filtered and drawn, and when it must be filtered again. The panel keeps
// one and asks it; the viewport, the buffers and the filter stay the panel's.
//
// When it is filtered: a change (settings, profile, place, size, another
// image shown, the whole image filtered, the before view) makes the square
// due; a showing filters a due square once, and the square is no longer due
// from the moment that filtering starts, also when it fails, so that a
// failure is said once and not at every idle step. While the profile has no
// samples the square shows nothing and stays due, so that it is filtered as
// soon as samples come.
//
// Where it lies: its left and top are even (the pyramid halves the image,
// and an even corner stays on the same pixels at every level, so the overlay
// lines up at every zoom), and it is kept inside the image without its last
// column and row, or inside the part of the image in view.
//
// Threads: any; a plain value.

#include <cstdint>
#include <optional>

#include "core/jtypes.h"

class PreviewSquare {
public:
    static constexpr int32_t kDefaultSize = 350;
    // The preview filters on the GUI thread, so its size is bounded.
    static constexpr int32_t kMinSize = 16;
    static constexpr int32_t kMaxSize = 1000;
    // Sizes at most this many pixels apart count as the same square: a
    // setting that moves by a few pixels neither remakes the buffers nor
    // moves the square.
    static constexpr int32_t kSizeSlack = 3;

    // What a showing of the square does.
    enum class Showing {
        Off,                // the preview is switched off: no outline, no overlay
        WaitingForSamples,  // the profile has no samples: the image alone
        On,                 // the square, filtered first when it is due
    };

    explicit PreviewSquare(int32_t size = kDefaultSize) : m_size(size) {}

    // ---- size and place: plain functions of plain values ----------------

    // The stored size setting as the square takes it: the default when it
    // lies outside kMinSize .. kMaxSize.
    static int32_t sizeFromSetting(int32_t stored);
    // Whether two sizes are more than kSizeSlack apart.
    static bool sizesDiffer(int32_t a, int32_t b);
    // The square with its left and top moved one pixel back (with its right
    // and bottom) where they are odd and positive.
    static JRect<int32_t> evenCorner(JRect<int32_t> r);
    // The area a w x h image offers the square's corner: every pixel but the
    // last column and row (right and bottom inclusive).
    static JRect<int32_t> imageArea(int32_t w, int32_t h);
    // The square of `size` at the place nearest to `square`'s corner that
    // keeps it inside `area` (whose left and top are first made even; an area
    // smaller than the square keeps its left or top), with an even corner;
    // nothing when the corner stays where it is.
    static std::optional<JRect<int32_t>> keptInside(const JRect<int32_t>& square,
                                                    JRect<int32_t> area, int32_t size);
    // The part of the square that is filtered and drawn on a w x h image:
    // never the image's last column and row, and never negative in size.
    static JRect<int32_t> clipped(const JRect<int32_t>& square, int32_t w, int32_t h);
    // The square that replaces a stored one whose width is more than
    // kSizeSlack from `wanted`: at the image's corner.
    static JRect<int32_t> atCorner(int32_t wanted) { return {0, 0, wanted, wanted}; }

    // ---- state ------------------------------------------------------------

    int32_t size() const { return m_size; }
    // Takes `wanted` when it is more than kSizeSlack from the present size;
    // then the buffers are made again and the square is due. Whether it did.
    [[nodiscard]] bool resize(int32_t wanted);

    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }

    bool isDue() const { return m_due; }
    // Something the square shows changed: the next showing filters it.
    void changed() { m_due = true; }
    // What a showing does now; WaitingForSamples leaves the square due.
    Showing showing(bool hasSamples);
    // A filtering of the square starts: not due again until the next
    // change, whatever the filtering does.
    void filtering() { m_due = false; }
    // A showing failed: said once, so the square is not due again until the
    // next change.
    void failed() { m_due = false; }
    // The square was filtered.
    void filtered() { ++m_runs; }
    // How often the square was filtered.
    int64_t runs() const { return m_runs; }

    // Remove noise filtered the whole image: the square goes off, and is due
    // for when it is switched on over the new pixels.
    void imageFiltered() {
        m_on = false;
        m_due = true;
    }

private:
    int32_t m_size;
    bool m_on = true;
    bool m_due = true;
    int64_t m_runs = 0;
};
