#pragma once
// Small shared value types: rectangle, point, 16-bit pixel and its owned buffer,
// and the word copy and thread yield used by the image store and the filter.

#include <sched.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

struct JPoint {
    int32_t x = 0;  // column
    int32_t y = 0;  // row
    JPoint() = default;
    JPoint(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    bool operator==(const JPoint&) const = default;
};

// Left and top inclusive, right and bottom exclusive. Coordinates are kept as
// given; normalize() orders them.
template <typename T>
struct JRect {
    T left = 0, top = 0, right = 0, bottom = 0;

    JRect() = default;
    JRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
    bool operator==(const JRect&) const = default;

    T width() const { return right - left; }
    T height() const { return bottom - top; }
    int64_t area() const { return int64_t(width()) * int64_t(height()); }
    bool isEmpty() const { return !(top < bottom && left < right); }

    JRect& normalize() {
        if (right < left)
            std::swap(left, right);
        if (bottom < top)
            std::swap(top, bottom);
        return *this;
    }
    // Never leaves right < left or bottom < top, so a disjoint result is empty.
    JRect& intersect(const JRect& o) {
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::max(left, std::min(right, o.right));
        bottom = std::max(top, std::min(bottom, o.bottom));
        return *this;
    }
    bool intersects(const JRect& o) const {
        return std::max(left, o.left) < std::min(right, o.right) &&
               std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    bool contains(T x, T y) const { return x >= left && x < right && y >= top && y < bottom; }
    JRect& grow(T n) {
        left -= n;
        top -= n;
        right += n;
        bottom += n;
        return *this;
    }
    JRect& divide(T n) {
        left /= n;
        top /= n;
        right /= n;
        bottom /= n;
        return *this;
    }
    JRect& scale(T n) {
        left *= n;
        top *= n;
        right *= n;
        bottom *= n;
        return *this;
    }
    JRect& translate(T dx, T dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    JRect& translate(const JPoint& p) { return translate(T(p.x), T(p.y)); }
};

// One pixel: R, G, B and X (alpha, 65535 opaque) in this memory order.
struct JPixel16 {
    uint16_t r = 0, g = 0, b = 0, x = 0;
    bool operator==(const JPixel16&) const = default;
};
static_assert(sizeof(JPixel16) == 8);

// An owned array of pixels; contents are undefined after construction and resize.
class JPixelBuffer {
public:
    JPixelBuffer() = default;
    explicit JPixelBuffer(int64_t n) { resize(n); }
    JPixelBuffer(const JPixelBuffer&) = delete;
    JPixelBuffer& operator=(const JPixelBuffer&) = delete;
    JPixelBuffer(JPixelBuffer&&) noexcept = default;
    JPixelBuffer& operator=(JPixelBuffer&&) noexcept = default;

    // Allocates first, so a failed allocation leaves the old buffer in place.
    void resize(int64_t n) {
        std::unique_ptr<JPixel16[]> fresh(n > 0 ? new JPixel16[size_t(n)] : nullptr);
        m_allocation = std::move(fresh);
        m_count = n > 0 ? n : 0;
    }
    JPixel16* data() { return m_allocation.get(); }
    const JPixel16* data() const { return m_allocation.get(); }
    int64_t count() const { return m_count; }
    JPixel16& operator[](int64_t i) { return m_allocation[size_t(i)]; }
    const JPixel16& operator[](int64_t i) const { return m_allocation[size_t(i)]; }

private:
    std::unique_ptr<JPixel16[]> m_allocation;
    int64_t m_count = 0;
};

// Copies n 32-bit words; the areas must not overlap.
inline void copyWords(const void* source, void* destination, int64_t n) {
    if (n > 0)
        std::memcpy(destination, source, size_t(n) * 4);
}

// Gives up the processor; spin-waits build on it.
inline void yieldThread() {
    sched_yield();
}
