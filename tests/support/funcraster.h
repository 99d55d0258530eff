#pragma once
// Row-operator helpers for the engine's tests and benchmarks (header only; the
// including target links the engine library).
//
// FuncRaster: a source operator whose row y holds f(i, y) in float i, counting how often
// each row is computed, and optionally calling a hook first (to block or throw).
// Counted<Op>: any operator that also counts its row computations.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "noise/jincrraster.h"

class RowCounter {
public:
    explicit RowCounter(int32_t height) : m_counts(size_t(height)) {}
    void add(int32_t y) { m_counts[size_t(y)].fetch_add(1, std::memory_order_relaxed); }
    int32_t count(int32_t y) const { return m_counts[size_t(y)].load(); }
    // Rows computed other than exactly once.
    int32_t rowsNotOnce() const {
        int32_t n = 0;
        for (const auto& c : m_counts)
            n += c.load() != 1;
        return n;
    }
    int64_t total() const {
        int64_t n = 0;
        for (const auto& c : m_counts)
            n += c.load();
        return n;
    }

private:
    std::vector<std::atomic<int32_t>> m_counts;
};

class FuncRaster : public JIncrRaster {
public:
    using Func = std::function<float(int32_t x, int32_t y)>;
    using Hook = std::function<void(int32_t y)>;

    FuncRaster(int32_t w, int32_t h, Func f) : JIncrRaster(w, h), m_f(std::move(f)), m_counter(h) {}
    void setHook(Hook hook) { m_hook = std::move(hook); }
    const RowCounter& counter() const { return m_counter; }

protected:
    void computeRow(int32_t y, float* dst) override {
        m_counter.add(y);
        if (m_hook)
            m_hook(y);
        // Every float of the row, so that wider pixel layouts are filled too.
        const int32_t n = width() * floatsPerPixel();
        for (int32_t i = 0; i < n; ++i)
            dst[i] = m_f(i, y);
    }
    void acquireSources(int32_t) override {}

private:
    Func m_f;
    Hook m_hook;
    RowCounter m_counter;
};

template <class Op>
class Counted : public Op {
public:
    template <class... Args>
    explicit Counted(Args&&... args) : Op(std::forward<Args>(args)...), m_counter(this->height()) {}
    const RowCounter& counter() const { return m_counter; }

protected:
    void computeRow(int32_t y, float* dst) override {
        m_counter.add(y);
        Op::computeRow(y, dst);
    }

private:
    RowCounter m_counter;
};

// Acquires every row of op, reads each into a copy of its columns 0 .. width - 1
// and releases it; the whole raster as one vector, row after row.
inline std::vector<float> readAll(JIncrRaster* op) {
    for (int32_t y = 0; y < op->height(); ++y)
        op->acquireRow(y);
    std::vector<float> out;
    out.reserve(size_t(op->width()) * size_t(op->height()));
    for (int32_t y = 0; y < op->height(); ++y) {
        const float* row = op->getRow(y);
        out.insert(out.end(), row, row + op->width());
        op->releaseRow(y);
    }
    return out;
}
