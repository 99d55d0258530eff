#pragma once
// Arithmetic row operators (one float per pixel): constant, difference, sum of
// two, scale, enhance, blend under a mask, sum of up to 15, and the two
// measurements of a whole raster (mean absolute value, mean square).
//
// Threads: as every operator (see jincrraster.h). The measurements are used by
// one thread: the constructor acquires, mean() reads and releases.

#include <span>
#include <vector>

#include "core/jtypes.h"
#include "noise/jincrraster.h"

// Every row is the same array of one value; nothing is computed or acquired.
class JIncrRaster_Constant : public JIncrRaster {
public:
    JIncrRaster_Constant(float value, int32_t width, int32_t height);
    ~JIncrRaster_Constant() override;
    const float* getRow(int32_t y) override;

protected:
    void acquireSources(int32_t) override {}

private:
    struct FreeAligned {
        void operator()(float* p) const;
    };
    std::unique_ptr<float, FreeAligned> m_row;
};

// a - b
class JIncrRaster_Subtract : public JIncrRaster {
public:
    JIncrRaster_Subtract(JIncrRaster* a, JIncrRaster* b);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_a;  // not owned
    JIncrRaster* const m_b;  // not owned
};

// b + a
class JIncrRaster_Add : public JIncrRaster {
public:
    JIncrRaster_Add(JIncrRaster* a, JIncrRaster* b);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_a;  // not owned
    JIncrRaster* const m_b;  // not owned
};

// k * a
class JIncrRaster_Scale : public JIncrRaster {
public:
    JIncrRaster_Scale(JIncrRaster* a, float k);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override { m_a->acquireRow(y); }

private:
    JIncrRaster* const m_a;  // not owned
    const float m_k;
};

// (a - b) * k
class JIncrRaster_Enhance : public JIncrRaster {
public:
    JIncrRaster_Enhance(JIncrRaster* a, JIncrRaster* b, float k);

protected:
    void computeRow(int32_t y, float* dst) override;
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_a;  // not owned
    JIncrRaster* const m_b;  // not owned
    const float m_k;
};

// mask * a + (1 - mask) * b
class JIncrRaster_Blend : public JIncrRaster {
public:
    JIncrRaster_Blend(JIncrRaster* a, JIncrRaster* b, JIncrRaster* mask);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    JIncrRaster* const m_a;     // not owned
    JIncrRaster* const m_b;     // not owned
    JIncrRaster* const m_mask;  // not owned
};

// The inputs added in the order given: first + second + ...
class JIncrRaster_Sum : public JIncrRaster {
public:
    static constexpr int32_t kMaxInputs = 15;
    // Throws JEx for no inputs, more than kMaxInputs, or inputs of different sizes.
    explicit JIncrRaster_Sum(std::span<JIncrRaster* const> inputs);

protected:
    void computeRow(int32_t y, float* dst) override;
    virtual void computeRowSse(int32_t y, float* dst);
    void acquireSources(int32_t y) override;

private:
    static JIncrRaster* firstInput(std::span<JIncrRaster* const> inputs);
    std::vector<JIncrRaster*> m_inputs;  // not owned
};

// Mean of |value| over a region of a raster (columns left .. right - 1, rows
// top .. bottom - 1). Without a region: all columns but the last and all rows
// but the last. The sum is divided by the pixel count plus 0.0001, so an empty
// region gives 0. The rows are read once; later calls return the same value.
class JIncrRaster_MeanAbs : public JIncrRaster {
public:
    explicit JIncrRaster_MeanAbs(JIncrRaster* source);
    // Throws JEx when the region reaches outside the source's columns.
    JIncrRaster_MeanAbs(JIncrRaster* source, const JRect<int32_t>& region);
    ~JIncrRaster_MeanAbs() override;
    float mean();

protected:
    JIncrRaster_MeanAbs(JIncrRaster* source, const JRect<int32_t>& region, bool squares);
    void acquireSources(int32_t) override {}

private:
    JIncrRaster* const m_source;  // not owned
    const JRect<int32_t> m_region;
    const bool m_squares;
    int32_t m_nextRow;   // rows m_nextRow .. bottom - 1 are still to be read
    double m_sum = 0.0;  // over the rows read so far
};

// The same measurement of value squared, over the whole-raster region.
class JIncrRaster_MeanSqr : public JIncrRaster_MeanAbs {
public:
    explicit JIncrRaster_MeanSqr(JIncrRaster* source);
};
