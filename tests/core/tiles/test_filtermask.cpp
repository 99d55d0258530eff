// Filter mask: run-length rows of 6-bit weights. The fixed cases pin the stored
// run layout; the randomized run paints, merges, decodes and tests spans against
// a plain byte-per-pixel model of the same mask.

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "core/tiles/jfiltermask.h"

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;  // (value, length)

// The runs of a stored row; fails the test when the terminator is missing
// within width + 1 words.
Runs runsOf(const uint16_t* row, int32_t width) {
    Runs runs;
    if (!row)
        return runs;
    for (int32_t i = 0; i <= width; ++i) {
        if (row[i] == 0)
            return runs;
        runs.emplace_back(JFilterMask::runValue(row[i]), JFilterMask::runLength(row[i]));
    }
    ADD_FAILURE() << "row without terminator";
    return runs;
}

std::vector<uint8_t> bytesOfRow(const JFilterMask& m, int32_t r, int32_t x0, int32_t x1,
                                bool luma = true) {
    std::vector<uint8_t> l(size_t(x1 - x0 + 1), 0xAA), c(size_t(x1 - x0 + 1), 0xAA);
    m.readRowBytes(r, x0, x1, l.data(), c.data());
    return luma ? l : c;
}

void paint(JFilterMask& m, int32_t r, int32_t x0, const std::vector<uint8_t>& bytes) {
    m.writeRowBytes(r, x0, x0 + int32_t(bytes.size()) - 1, bytes.data(), bytes.data());
}

}  // namespace

TEST(JFilterMask, FreshAndClearedMasksAreEmptyAndDecodeToZero) {
    JFilterMask m;
    EXPECT_TRUE(m.isEmpty());
    EXPECT_TRUE(m.isLumaEmpty());  // also with no rows at all
    m.init(30, 4);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_TRUE(m.isLumaEmpty());
    EXPECT_TRUE(m.isChromaEmpty());
    paint(m, 2, 0, std::vector<uint8_t>(30, 200));
    EXPECT_FALSE(m.isLumaEmpty());
    EXPECT_FALSE(m.isRowEmpty(2));
    m.clearRows();
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.width(), 30);  // size stays
    std::vector<float> l(30, -1.0f), c(30, -1.0f);
    m.readRowWeights(2, 0, 29, l.data(), c.data());
    EXPECT_EQ(l, std::vector<float>(30, 0.0f));
    EXPECT_EQ(c, std::vector<float>(30, 0.0f));
    paint(m, 1, 0, std::vector<uint8_t>(30, 200));
    m.init(10, 2);  // a second init starts over
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(m.rows(), 2);
    m.release();
    EXPECT_EQ(m.width(), 0);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_TRUE(m.isEmpty());
}

TEST(JFilterMask, FullRowOf255SplitsAtLongestRunAndReadsAsOne) {
    JFilterMask m;
    m.init(2000, 3);
    paint(m, 1, 0, std::vector<uint8_t>(2000, 255));
    // 1023 + 977 exceeds the longest run, so the two runs stay apart.
    EXPECT_EQ(runsOf(m.lumaRow(1), 2000), (Runs{{63, 1023}, {63, 977}}));
    EXPECT_EQ(runsOf(m.chromaRow(1), 2000), (Runs{{63, 1023}, {63, 977}}));
    std::vector<float> l(2000), c(2000);
    m.readRowWeights(1, 0, 1999, l.data(), c.data());
    EXPECT_EQ(l, std::vector<float>(2000, 1.0f));
    EXPECT_EQ(c, std::vector<float>(2000, 1.0f));
}

TEST(JFilterMask, BytesBelowFourEmptyTheRowAgain) {
    JFilterMask m;
    m.init(50, 1);
    paint(m, 0, 10, std::vector<uint8_t>(5, 255));
    ASSERT_FALSE(m.isRowEmpty(0));
    std::vector<uint8_t> low(50);
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = uint8_t(i % 4);
    paint(m, 0, 0, low);
    EXPECT_EQ(m.lumaRow(0), nullptr);
    EXPECT_EQ(m.chromaRow(0), nullptr);
    EXPECT_TRUE(m.isEmpty());
}

TEST(JFilterMask, ByteAndWeightReadBack) {
    JFilterMask m;
    m.init(8, 1);
    const std::vector<uint8_t> in = {128, 255, 4, 3, 7, 252, 131, 64};
    paint(m, 0, 0, in);
    // v = b >> 2 reads back as (v << 2) | (v >> 4).
    EXPECT_EQ(bytesOfRow(m, 0, 0, 7), (std::vector<uint8_t>{130, 255, 4, 0, 4, 255, 130, 65}));
    float w[8], c[8];
    m.readRowWeights(0, 0, 7, w, c);
    EXPECT_EQ(w[0], 130.0f / 255.0f);
    EXPECT_EQ(w[1], 1.0f);
    EXPECT_EQ(w[3], 0.0f);
}

TEST(JFilterMask, SpanInsideEmptyRowKeepsZeroRunsAround) {
    JFilterMask m;
    m.init(20, 1);
    paint(m, 0, 5, std::vector<uint8_t>(5, 255));
    EXPECT_EQ(runsOf(m.lumaRow(0), 20), (Runs{{0, 5}, {63, 5}, {0, 10}}));
    EXPECT_EQ(m.lumaRow(0)[3], 0);  // terminator right after the three runs
}

// Paints over a row with runs on both sides of the span and checks the head and
// tail of the cut runs, the span ending at the last column, and merging.
struct SpliceCase {
    const char* name;
    int32_t x0;
    std::vector<uint8_t> bytes;
    Runs expected;
};

void PrintTo(const SpliceCase& c, std::ostream* os) {
    *os << c.name;
}

class JFilterMaskSplice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(JFilterMaskSplice, KeepsCutRunsAndMergesNeighbours) {
    const SpliceCase& tc = GetParam();
    JFilterMask m;
    m.init(20, 1);
    // Start: (10, 6) (20, 8) (30, 6) as values 10, 20, 30 from bytes 40, 80, 120.
    std::vector<uint8_t> base(20);
    for (int32_t x = 0; x < 20; ++x)
        base[size_t(x)] = x < 6 ? 40 : x < 14 ? 80 : 120;
    paint(m, 0, 0, base);
    ASSERT_EQ(runsOf(m.lumaRow(0), 20), (Runs{{10, 6}, {20, 8}, {30, 6}}));
    paint(m, 0, tc.x0, tc.bytes);
    EXPECT_EQ(runsOf(m.lumaRow(0), 20), tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JFilterMaskSplice,
    ::testing::Values(
        SpliceCase{"InsideOneRun", 8, {252, 252}, {{10, 6}, {20, 2}, {63, 2}, {20, 4}, {30, 6}}},
        SpliceCase{"AcrossTwoRuns", 4, {0, 0, 0, 0}, {{10, 4}, {0, 4}, {20, 6}, {30, 6}}},
        SpliceCase{"EndsAtLastColumn", 17, {252, 252, 252}, {{10, 6}, {20, 8}, {30, 3}, {63, 3}}},
        SpliceCase{"FromFirstColumn", 0, {120}, {{30, 1}, {10, 5}, {20, 8}, {30, 6}}},
        SpliceCase{"MergesWithLeftRun", 6, std::vector<uint8_t>(8, 40), {{10, 14}, {30, 6}}},
        SpliceCase{"MergesWithRightRun", 6, std::vector<uint8_t>(8, 120), {{10, 6}, {30, 14}}},
        SpliceCase{"WholeRow", 0, std::vector<uint8_t>(20, 80), {{20, 20}}},
        SpliceCase{"ExactlyOneRun", 6, std::vector<uint8_t>(8, 160), {{10, 6}, {40, 8}, {30, 6}}},
        SpliceCase{"OnePixel", 19, {0}, {{10, 6}, {20, 8}, {30, 5}, {0, 1}}}),
    [](const ::testing::TestParamInfo<SpliceCase>& info) { return info.param.name; });

TEST(JFilterMask, ClipsSpansAndRowsOutsideTheMask) {
    JFilterMask m;
    m.init(10, 2);
    const std::vector<uint8_t> bytes = {4, 8, 12, 16, 20, 24, 28, 32};  // columns -3..4
    m.writeRowBytes(0, -3, 4, bytes.data(), bytes.data());
    std::vector<uint8_t> expected(16, 0);  // columns -3..12
    for (int32_t x = 0; x <= 4; ++x)
        expected[size_t(x + 3)] = JFilterMask::valueToByte(x + 4);
    EXPECT_EQ(bytesOfRow(m, 0, -3, 12), expected);
    EXPECT_EQ(bytesOfRow(m, 0, -3, 12, false), expected);
    float w[16];
    m.decodeLumaRow(0, -3, 12, w);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[15], 0.0f);
    EXPECT_EQ(w[3], 16.0f / 255.0f);

    // Rows -1 and `rows` ignore writes and read as zeros, like spans wholly
    // beside the mask.
    const std::vector<uint8_t> full(10, 255);
    for (int32_t r : {-1, 2}) {
        m.writeRowBytes(r, 0, 9, full.data(), full.data());
        EXPECT_EQ(bytesOfRow(m, r, 0, 9), std::vector<uint8_t>(10, 0));
        EXPECT_TRUE(m.isRowEmpty(r));
        EXPECT_TRUE(m.isRowSpanBlank(r, 0, 9));
    }
    m.writeRowBytes(1, -20, -11, full.data(), full.data());
    m.writeRowBytes(1, 10, 19, full.data(), full.data());
    EXPECT_TRUE(m.isRowEmpty(1));
    EXPECT_EQ(bytesOfRow(m, 0, 11, 14), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(bytesOfRow(m, 0, -9, -5), std::vector<uint8_t>(5, 0));
}

TEST(JFilterMask, SpanBlankLooksOnlyAtItsColumnsInBothTables) {
    JFilterMask m;
    m.init(3000, 1);
    const std::vector<uint8_t> zero(1, 0), full(1, 255);
    m.writeRowBytes(0, 1500, 1500, full.data(), zero.data());  // luminance only
    EXPECT_TRUE(m.isRowSpanBlank(0, 0, 1499));
    EXPECT_FALSE(m.isRowSpanBlank(0, 1500, 1500));
    EXPECT_FALSE(m.isRowSpanBlank(0, 0, 2999));
    EXPECT_TRUE(m.isRowSpanBlank(0, 1501, 2999));
    EXPECT_TRUE(m.isChromaRowEmpty(0));
    EXPECT_FALSE(m.isLumaRowEmpty(0));
    m.writeRowBytes(0, 2999, 2999, zero.data(), full.data());  // chrominance only
    EXPECT_FALSE(m.isRowSpanBlank(0, 1501, 2999));
    EXPECT_TRUE(m.isRowSpanBlank(0, 1501, 2998));
}

// Randomized comparison with a model that keeps one stored value per pixel.
namespace {

class MaskModel {
public:
    MaskModel(int32_t w, int32_t h) : m_w(w), m_luma(size_t(h)), m_chroma(size_t(h)) { clear(); }
    void clear() {
        for (auto* t : {&m_luma, &m_chroma})
            for (auto& row : *t)
                row.assign(size_t(m_w), 0);
    }
    void paint(int32_t r, int32_t x0, const std::vector<uint8_t>& l,
               const std::vector<uint8_t>& c) {
        if (r < 0 || r >= rows())
            return;
        for (size_t i = 0; i < l.size(); ++i) {
            const int64_t x = x0 + int64_t(i);
            if (x < 0 || x >= m_w)
                continue;
            m_luma[size_t(r)][size_t(x)] = uint8_t(l[i] >> 2);
            m_chroma[size_t(r)][size_t(x)] = uint8_t(c[i] >> 2);
        }
    }
    // Stored value at (x, r); 0 outside.
    int32_t value(bool luma, int32_t r, int32_t x) const {
        if (r < 0 || r >= rows() || x < 0 || x >= m_w)
            return 0;
        return (luma ? m_luma : m_chroma)[size_t(r)][size_t(x)];
    }
    bool rowZero(bool luma, int32_t r) const {
        for (int32_t x = 0; x < m_w; ++x)
            if (value(luma, r, x) != 0)
                return false;
        return true;
    }
    int32_t rows() const { return int32_t(m_luma.size()); }

private:
    int32_t m_w;
    std::vector<std::vector<uint8_t>> m_luma, m_chroma;
};

// A stored row must cover the width with runs of 1..1023 pixels and leave no
// neighbours of one value that would still fit into one run; a row of zeros is
// never stored.
void checkRow(const uint16_t* row, const MaskModel& model, bool luma, int32_t r, int32_t w) {
    if (model.rowZero(luma, r)) {
        EXPECT_EQ(row, nullptr) << "row " << r;
        return;
    }
    ASSERT_NE(row, nullptr) << "row " << r;
    const Runs runs = runsOf(row, w);
    int32_t x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto [value, length] = runs[i];
        ASSERT_GE(length, 1);
        ASSERT_LE(length, JFilterMask::kMaxRun);
        if (i > 0 && runs[i - 1].first == value) {
            EXPECT_GT(runs[i - 1].second + length, JFilterMask::kMaxRun) << "row " << r;
        }
        for (int32_t k = 0; k < length; ++k)
            ASSERT_EQ(value, model.value(luma, r, x + k)) << "row " << r << " column " << x + k;
        x += length;
    }
    EXPECT_EQ(x, w) << "row " << r;
}

// Bytes with long stretches of few values, so that runs meet, merge and reach
// the longest run length; some spans are all below 4 and blank a stretch.
std::vector<uint8_t> randomBytes(std::mt19937& rng, int32_t n) {
    static const uint8_t palette[] = {0, 3, 4, 7, 128, 130, 200, 255};
    std::vector<uint8_t> out(static_cast<size_t>(n));
    const int32_t mode = int32_t(rng() % 4);
    uint8_t current = palette[rng() % 8];
    for (auto& b : out) {
        if (mode == 0) {
            b = uint8_t(rng() % 4);  // all value 0
        } else if (mode == 1) {
            b = uint8_t(rng());  // noise
        } else {
            if (rng() % (mode == 2 ? 8 : 600) == 0)
                current = palette[rng() % 8];
            b = current;
        }
    }
    return out;
}

}  // namespace

class JFilterMaskRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(JFilterMaskRandom, MatchesPlainByteModel) {
    const int32_t w = GetParam();
    const int32_t h = 5;
    std::mt19937 rng(uint32_t(w) * 7919u + 17u);
    JFilterMask mask;
    mask.init(w, h);
    MaskModel model(w, h);

    for (int32_t step = 0; step < 1500; ++step) {
        if (rng() % 200 == 0) {
            mask.clearRows();
            model.clear();
        }
        // Rows and spans reach one past each edge of the mask.
        const int32_t r = int32_t(rng() % uint32_t(h + 2)) - 1;
        const int32_t x0 = int32_t(rng() % uint32_t(w + 8)) - 4;
        const int32_t len = 1 + int32_t(rng() % uint32_t(rng() % 4 == 0 ? w + 8 : 12));
        const std::vector<uint8_t> l = randomBytes(rng, len), c = randomBytes(rng, len);
        mask.writeRowBytes(r, x0, x0 + len - 1, l.data(), c.data());
        model.paint(r, x0, l, c);

        for (int32_t row = 0; row < h; ++row) {
            checkRow(mask.lumaRow(row), model, true, row, w);
            checkRow(mask.chromaRow(row), model, false, row, w);
        }
        if (testing::Test::HasFatalFailure())
            return;

        // A random read window, also reaching beside the mask.
        const int32_t rr = int32_t(rng() % uint32_t(h + 2)) - 1;
        const int32_t a = int32_t(rng() % uint32_t(w + 8)) - 4;
        const int32_t b = a + int32_t(rng() % uint32_t(w + 4));
        const size_t n = size_t(b - a + 1);
        // Garbage first, so that an output left unwritten shows.
        std::vector<uint8_t> lb(n, 0xAA), cb(n, 0xAA);
        std::vector<float> lw(n, -1.0f), cw(n, -1.0f);
        mask.readRowBytes(rr, a, b, lb.data(), cb.data());
        mask.readRowWeights(rr, a, b, lw.data(), cw.data());
        bool blank = true;
        for (int32_t x = a; x <= b; ++x) {
            const size_t i = size_t(x - a);
            const uint8_t lbyte = JFilterMask::valueToByte(model.value(true, rr, x));
            const uint8_t cbyte = JFilterMask::valueToByte(model.value(false, rr, x));
            ASSERT_EQ(lb[i], lbyte) << "step " << step << " row " << rr << " column " << x;
            ASSERT_EQ(cb[i], cbyte) << "step " << step << " row " << rr << " column " << x;
            ASSERT_EQ(lw[i], float(lbyte) / 255.0f);
            ASSERT_EQ(cw[i], float(cbyte) / 255.0f);
            blank = blank && lbyte == 0 && cbyte == 0;
        }
        ASSERT_EQ(mask.isRowSpanBlank(rr, a, b), blank) << "step " << step;
        ASSERT_EQ(mask.isLumaRowEmpty(rr), model.rowZero(true, rr));
        ASSERT_EQ(mask.isChromaRowEmpty(rr), model.rowZero(false, rr));
    }
    bool lumaEmpty = true, chromaEmpty = true;
    for (int32_t row = 0; row < h; ++row) {
        lumaEmpty = lumaEmpty && model.rowZero(true, row);
        chromaEmpty = chromaEmpty && model.rowZero(false, row);
    }
    EXPECT_EQ(mask.isLumaEmpty(), lumaEmpty);
    EXPECT_EQ(mask.isChromaEmpty(), chromaEmpty);
}

// Widths around one and two longest runs, and tiny rows.
INSTANTIATE_TEST_SUITE_P(Widths, JFilterMaskRandom,
                         ::testing::Values(1, 3, 40, 1023, 1024, 2047, 2500),
                         [](const ::testing::TestParamInfo<int32_t>& i) {
                             return "Width" + std::to_string(i.param);
                         });
