// The filter engine end to end: strips and their margins, jobs and batches on
// worker threads, progress and cancellation, failures on workers, the
// incremental variant and the graph options, over a synthetic noisy scene of
// flat cells (tests/support/noisyscene.h) with settings derived from a profile
// measured on it.
//
// Images are kept small (at most 4100 x 128) so that the file stays quick
// under the sanitizers; the 6000 x 4000 run is in bench/bench_denoiser.cpp.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jfiltermask.h"
#include "noise/jdenoiser.h"
#include "noise/jfiltersettings.h"
#include "noise/jincrraster.h"
#include "noise/jnoiseprofile.h"
#include "noise/jrowarena.h"
#include "support/funcraster.h"
#include "support/noisyscene.h"
#include "support/recordingstatus.h"

namespace {

using Rect = JRect<int32_t>;

// ---- fixtures ---------------------------------------------------------------

// A noisy scene with a profile measured on it and settings derived from that
// profile; built once per size and kept for the whole file.
struct Scene {
    std::unique_ptr<MemImage> noisy;
    JNoiseProfile profile;
    JFilterSettings settings;  // factory values, tables from the profile

    Scene(int32_t w, int32_t h) : noisy(scene::makeImage(w, h, true)) {
        scene::profileFromScene(noisy.get(), profile);
        settings.computeTables(&profile);
    }
};

const Scene& wideScene() {
    static const Scene s(4100, 128);  // three strips
    return s;
}
const Scene& smallScene() {
    static const Scene s(2100, 64);  // two strips
    return s;
}

// Records what the engine does with an image: the spans read and written
// (with the writing thread), and the rows reported done. Optionally throws on
// reading one row.
class RecordingImage : public MemImage {
public:
    struct Span {
        int32_t y, x0, x1;
        bool operator==(const Span&) const = default;
    };

    using MemImage::MemImage;
    explicit RecordingImage(const MemImage& from) : MemImage(from.width(), from.height()) {
        pixels() = from.pixels();
    }

    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        if (y == m_throwAt.load()) {
            try {
                throw JEx(QStringLiteral("row %1 cannot be read").arg(y));
            } catch (const JEx& e) {
                m_thrown.store(&e);
                throw;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_reads.push_back({y, x0, x1});
        }
        MemImage::readRow(y, x0, x1, dst);
    }
    void writeRow(int32_t y, int32_t x0, int32_t x1, const JPixel16* src) override {
        {
            std::lock_guard lock(m_mutex);
            m_writes.push_back({y, x0, x1});
            m_writers[y] = std::this_thread::get_id();
            errno = 0;
            m_writerNice[y] = getpriority(PRIO_PROCESS, id_t(gettid()));
        }
        MemImage::writeRow(y, x0, x1, src);
    }
    void rowDone(int32_t y, int32_t x0, int32_t x1) override {
        std::lock_guard lock(m_mutex);
        m_done.push_back({y, x0, x1});
    }

    void throwAt(int32_t y) { m_throwAt.store(y); }
    const JEx* thrown() const { return m_thrown.load(); }
    std::vector<Span> reads() const {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    std::vector<Span> writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    std::vector<Span> done() const {
        std::lock_guard lock(m_mutex);
        return m_done;
    }
    std::thread::id writer(int32_t y) const {
        std::lock_guard lock(m_mutex);
        return m_writers.at(y);
    }
    int writerNice(int32_t y) const {
        std::lock_guard lock(m_mutex);
        return m_writerNice.at(y);
    }
    // The distinct column spans written, in order of first appearance.
    std::vector<std::pair<int32_t, int32_t>> writtenColumns() const {
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (const Span& s : writes()) {
            const std::pair<int32_t, int32_t> c{s.x0, s.x1};
            if (std::find(spans.begin(), spans.end(), c) == spans.end())
                spans.push_back(c);
        }
        return spans;
    }

private:
    // Guards the records below: workers read and write at once.
    mutable std::mutex m_mutex;
    std::vector<Span> m_reads, m_writes, m_done;
    std::map<int32_t, std::thread::id> m_writers;
    std::map<int32_t, int> m_writerNice;
    std::atomic<int32_t> m_throwAt{-1};
    std::atomic<const JEx*> m_thrown{nullptr};
};

// One filter call with the given options; returns the destination.
struct Run {
    int32_t workers = 0;
    bool turbo = true;
    int32_t granularity = 1;
};

std::unique_ptr<MemImage> filter(const Scene& s, JFilterSettings& settings, const Rect& rect,
                                 const Run& run = {}) {
    auto out = std::make_unique<MemImage>(s.noisy->width(), s.noisy->height());
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(run.workers);
    engine.setTurbo(run.turbo);
    engine.setGranularity(run.granularity);
    EXPECT_TRUE(engine.filterRegion(s.noisy.get(), rect, out.get(), nullptr));
    return out;
}

Rect whole(const MemImage& image) {
    return Rect(0, 0, image.width(), image.height());
}

// Largest difference of any channel between two images over a rectangle.
int32_t maxDifference(const MemImage& a, const MemImage& b, const Rect& r) {
    int32_t worst = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const JPixel16 p = a.at(x, y), q = b.at(x, y);
            worst = std::max({worst, std::abs(int32_t(p.r) - q.r), std::abs(int32_t(p.g) - q.g),
                              std::abs(int32_t(p.b) - q.b)});
        }
    return worst;
}

int64_t differingPixels(const MemImage& a, const MemImage& b) {
    int64_t n = 0;
    for (size_t i = 0; i < a.pixels().size(); ++i)
        n += !(a.pixels()[i] == b.pixels()[i]);
    return n;
}

// What the engine makes of a pixel it does not filter: the conversion to Y,
// Cr, Cb and back, in single precision as the engine does it, truncated.
JPixel16 roundTrip(const JPixel16& p) {
    const float k = float(1.0 / 65535.0);
    const float r = float(p.r) * k, g = float(p.g) * k, b = float(p.b) * k;
    const float y = 0.5866f * g + 0.2989f * r + 0.1145f * b;
    const float dr = 0.5f * r - 0.4183f * g - 0.0817f * b + 0.5f - 0.5f;
    const float db = -0.1687f * r - 0.3312f * g + 0.5f * b + 0.5f - 0.5f;
    auto to16 = [](float v) { return uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    return JPixel16{to16(y + 1.4022f * dr), to16(y - 0.7145f * dr - 0.3456f * db),
                    to16(y + 1.771f * db), 65535};
}

// Largest difference between the image and the round trip of the source.
int32_t maxDifferenceFromRoundTrip(const MemImage& image, const MemImage& source, const Rect& r) {
    MemImage expected(source.width(), source.height());
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            expected.at(x, y) = roundTrip(source.at(x, y));
    return maxDifference(image, expected, r);
}

// ---- quality ----------------------------------------------------------------

// With sharpening off, the flat cells keep about 1 - strength of their noise
// in every channel, and the steps between cells keep their height.
TEST(DenoiserQuality, RemovesFlatNoiseAndKeepsEdges) {
    const Scene& s = wideScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.setUsmAmount(1.0f);
    settings.computeTables(&s.profile);
    RecordingStatus status;
    MemImage out(s.noisy->width(), s.noisy->height());
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(4);
    ASSERT_TRUE(engine.filterRegion(s.noisy.get(), whole(out), &out, &status));
    ASSERT_EQ(status.total, 3 * out.height()) << "three strips";

    const auto before = scene::flatNoise(*s.noisy);
    const auto after = scene::flatNoise(out);
    EXPECT_NEAR(before[0], 0.0134, 0.001);  // sigma 0.02 per RGB channel, as Y
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(after[c] / before[c], 1.0 - settings.strength(int32_t(c)), 0.02)
            << "channel " << c;

    const std::vector<double> edges = scene::edgeRatios(out);
    EXPECT_GT(edges.size(), 100u);
    for (size_t i = 0; i < edges.size(); ++i) {
        EXPECT_GE(edges[i], 0.96) << "edge " << i;
        EXPECT_LE(edges[i], 1.02) << "edge " << i;
    }
}

// The three strips of the wide scene against one strip over columns 1000 ..
// 2999, which spans both of their seams: the margins hide the seams.
TEST(DenoiserQuality, StripsMatchOneStrip) {
    const Scene& s = wideScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const auto three = filter(s, settings, whole(*s.noisy), {.workers = 2});
    const Rect middle(1000, 0, 3000, s.noisy->height());
    const auto one = filter(s, settings, middle, {.workers = 2});
    EXPECT_LE(maxDifference(*three, *one, middle), 1);
}

// ---- workers ----------------------------------------------------------------

class DenoiserPaths : public testing::TestWithParam<JSimdWidth> {};

// The same bits for every worker count (rows per job from 64 down to 8, so
// rows shared between jobs and batches are computed by different threads).
TEST_P(DenoiserPaths, WorkerCountsGiveTheSameBits) {
    JSimdScope simd(GetParam());
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const auto reference = filter(s, settings, whole(*s.noisy), {.workers = 0});
    for (int32_t workers : {1, 2, 4, 8}) {
        const auto out = filter(s, settings, whole(*s.noisy), {.workers = workers});
        EXPECT_EQ(differingPixels(*reference, *out), 0) << workers << " workers";
    }
    // Turbo off too, at one count: every row of every operator computed.
    const auto full0 = filter(s, settings, whole(*s.noisy), {.workers = 0, .turbo = false});
    const auto full4 = filter(s, settings, whole(*s.noisy), {.workers = 4, .turbo = false});
    EXPECT_EQ(differingPixels(*full0, *full4), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, DenoiserPaths, testing::ValuesIn(JCpuInfo::availableWidths()),
                         [](const testing::TestParamInfo<JSimdWidth>& i) {
                             return simdWidthName(i.param);
                         });

// The four-wide path against the plain one: the sink rounds where the plain
// path truncates, so they may differ by one code.
TEST(Denoiser, FourWideWithinOneCodeOfPlain) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    std::unique_ptr<MemImage> out[2];
    for (bool simd : {false, true}) {
        JSimdScope scope(simd);
        out[simd] = filter(s, settings, whole(*s.noisy), {.workers = 2});
    }
    EXPECT_LE(maxDifference(*out[0], *out[1], whole(*s.noisy)), 1);
}

// The eight-wide paths repeat the four-wide ones lane by lane: the whole
// engine gives the same bits at one and at several workers.
TEST(Denoiser, EightWideGivesTheFourWideBits) {
    if (!JCpuInfo::instance().hasAVX2())
        GTEST_SKIP() << "the processor has no AVX2";
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    for (int32_t workers : {0, 3}) {
        std::unique_ptr<MemImage> out[2];
        for (JSimdWidth width : {JSimdWidth::Four, JSimdWidth::Eight}) {
            JSimdScope scope(width);
            out[width == JSimdWidth::Eight] =
                filter(s, settings, whole(*s.noisy), {.workers = workers});
        }
        EXPECT_EQ(differingPixels(*out[0], *out[1]), 0) << workers << " workers";
    }
}

// A preview far down a tall image, and one at its bottom edge: the rows of
// the rectangle come out as the same rows of the whole image's run (the
// vertical context is the image's, whichever rows are asked for), for any
// worker count, and nothing outside the rectangle is written.
TEST(Denoiser, PreviewFarDownATallImageMatchesTheWholeRun) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const auto tall = scene::makeImage(120, 1400, true, 11);
    auto run = [&](const Rect& rect, int32_t workers) {
        auto out = std::make_unique<MemImage>(tall->width(), tall->height());
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(workers);
        EXPECT_TRUE(engine.filterRegion(tall.get(), rect, out.get(), nullptr));
        return out;
    };
    const auto whole = run(Rect(0, 0, 120, 1400), 4);
    const MemImage untouched(120, 1400);
    for (const Rect& rect : {Rect(0, 1130, 120, 1190), Rect(0, 1350, 120, 1400)}) {
        for (int32_t workers : {0, 3, 8}) {
            const auto part = run(rect, workers);
            EXPECT_EQ(maxDifference(*part, *whole, rect), 0) << rect.top << ", " << workers;
            EXPECT_EQ(maxDifference(*part, untouched, Rect(0, 0, 120, rect.top)), 0);
            EXPECT_EQ(maxDifference(*part, untouched, Rect(0, rect.bottom, 120, 1400)), 0);
        }
    }
}

// Fewer rows than workers: at least one row per job, every row filtered.
TEST(Denoiser, ThreeRowsWithEightWorkers) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const Rect rows(0, 10, 300, 13);
    RecordingImage out(s.noisy->width(), s.noisy->height());
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(8);
    ASSERT_TRUE(engine.filterRegion(s.noisy.get(), rows, &out, nullptr));
    EXPECT_EQ(engine.rowsPerJob(), 1);
    const auto reference = filter(s, settings, rows, {.workers = 0});
    EXPECT_EQ(maxDifference(out, *reference, rows), 0);
    EXPECT_EQ(out.done().size(), 3u);
}

// A source that fails at row 1000: the exception reaches the calling thread as
// the very object thrown, after every worker has stopped; the status is ended,
// the graph freed, and the engine filters again afterwards.
class DenoiserFailure : public testing::TestWithParam<int32_t> {};

TEST_P(DenoiserFailure, SourceFailureReachesTheCaller) {
    auto image = scene::makeImage(40, 1100, true, 3);
    RecordingImage source(*image);
    source.throwAt(1000);
    JFilterSettings settings;  // tables from an empty profile: any will do
    settings.computeTables(nullptr);
    MemImage out(40, 1100);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(GetParam());
    RecordingStatus status;
    try {
        engine.filterRegion(&source, whole(out), &out, &status);
        ADD_FAILURE() << "no exception";
    } catch (const JEx& e) {
        EXPECT_EQ(&e, source.thrown());
        EXPECT_EQ(e.message(), "row 1000 cannot be read");
    }
    EXPECT_EQ(status.ends, 1);
    EXPECT_EQ(engine.graph().sink, nullptr);

    source.throwAt(-1);
    ASSERT_TRUE(engine.filterRegion(&source, whole(out), &out, nullptr));
    JDenoiser fresh;
    fresh.setSettings(&settings);
    MemImage expected(40, 1100);
    ASSERT_TRUE(fresh.filterRegion(image.get(), whole(out), &expected, nullptr));
    EXPECT_EQ(differingPixels(out, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, DenoiserFailure, testing::Values(0, 1, 4, 8),
                         [](const testing::TestParamInfo<int32_t>& i) {
                             return "Workers" + std::to_string(i.param);
                         });

// ---- strips, batches, progress -----------------------------------------------

struct StripCase {
    const char* name;
    int32_t imageWidth;
    Rect rect;
    std::vector<std::pair<int32_t, int32_t>> columns;  // written, strip by strip
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class DenoiserStrips : public testing::TestWithParam<StripCase> {};

TEST_P(DenoiserStrips, CutsTheRectangleIntoStrips) {
    const StripCase& c = GetParam();
    JFilterSettings settings;
    settings.computeTables(nullptr);
    auto image = scene::makeImage(c.imageWidth, 4, true);
    RecordingImage out(c.imageWidth, 4);
    JDenoiser engine;
    engine.setSettings(&settings);
    ASSERT_TRUE(engine.filterRegion(image.get(), c.rect, &out, nullptr));
    EXPECT_EQ(out.writtenColumns(), c.columns);
    for (const auto& w : out.writes()) {
        EXPECT_GE(w.y, c.rect.top);
        EXPECT_LT(w.y, c.rect.bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DenoiserStrips,
    testing::Values(
        StripCase{"Width2000IsOneStrip", 2010, Rect(5, 0, 2005, 4), {{5, 2004}}},
        StripCase{"Width2001IsTwo", 2010, Rect(5, 0, 2006, 4), {{5, 1005}, {1005, 2005}}},
        StripCase{
            "Width4002IsThree", 4010, Rect(0, 1, 4002, 3), {{0, 1334}, {1334, 2668}, {2668, 4001}}},
        StripCase{"ClippedToTheSource", 300, Rect(-20, -5, 400, 9), {{0, 299}}},
        StripCase{"OneColumn", 300, Rect(7, 0, 8, 4), {{7, 7}}}),
    [](const testing::TestParamInfo<StripCase>& i) { return i.param.name; });

struct MarginCase {
    const char* name;
    int32_t x0, x1;
    int32_t left, right;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
    *os << c.name;
}

class DenoiserMargins : public testing::TestWithParam<MarginCase> {};

// The margins of a strip in a source 300 pixels wide: none within 33 columns
// of the image's edges.
TEST_P(DenoiserMargins, ReadsContextBesideTheStrip) {
    const MarginCase& c = GetParam();
    JFilterSettings settings;
    settings.computeTables(nullptr);
    MemImage source(300, 8), out(300, 8);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.buildGraph(&source, &out, c.x0, c.x1);
    const JDenoiseGraph& g = engine.graph();
    EXPECT_EQ(g.leftMargin, c.left);
    EXPECT_EQ(g.rightMargin, c.right);
    EXPECT_EQ(g.source->width(), c.x1 - c.x0 + 1 + c.left + c.right);
    engine.freeGraph();
    EXPECT_EQ(engine.graph().source, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserMargins,
                         testing::Values(MarginCase{"FirstColumn32", 32, 100, 0, 32},
                                         MarginCase{"FirstColumn33", 33, 100, 32, 32},
                                         MarginCase{"LastColumnWidthMinus33", 100, 267, 32, 0},
                                         MarginCase{"LastColumnWidthMinus34", 100, 266, 32, 32},
                                         MarginCase{"WholeWidth", 0, 299, 0, 0}),
                         [](const testing::TestParamInfo<MarginCase>& i) { return i.param.name; });

// Two workers and a strip of 300 rows: jobs of 128 rows; the first batch is
// rows 0 .. 127 and 128 .. 255 on the two workers, the second 256 .. 299 and
// an empty job. Rows are reported in order after each batch.
TEST(Denoiser, TwoWorkersThreeHundredRows) {
    JFilterSettings settings;
    settings.computeTables(nullptr);
    auto image = scene::makeImage(40, 300, true);
    RecordingImage out(40, 300);
    RecordingStatus status;
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(2);
    ASSERT_TRUE(engine.filterRegion(image.get(), whole(out), &out, &status));
    EXPECT_EQ(engine.rowsPerJob(), 128);
    EXPECT_EQ(status.total, 300);
    EXPECT_EQ(status.steps, (std::vector<int>{0, 255, 299, 300}));
    EXPECT_EQ(status.validLines, (std::vector<int>{0, 256, 300, 300}));
    EXPECT_EQ(status.begins, 1);
    EXPECT_EQ(status.ends, 1);
    for (int32_t y = 1; y < 128; ++y)
        EXPECT_EQ(out.writer(y), out.writer(0)) << y;
    for (int32_t y = 129; y < 256; ++y)
        EXPECT_EQ(out.writer(y), out.writer(128)) << y;
    for (int32_t y = 256; y < 300; ++y)
        EXPECT_EQ(out.writer(y), out.writer(0)) << y;
    EXPECT_NE(out.writer(0), out.writer(128));
    EXPECT_NE(out.writer(0), std::this_thread::get_id());
    const auto done = out.done();
    ASSERT_EQ(done.size(), 300u);
    for (int32_t y = 0; y < 300; ++y)
        EXPECT_EQ(done[size_t(y)], (RecordingImage::Span{y, 0, 39}));
}

// Without workers every strip is one job on the calling thread: rows reported
// in order strip by strip, progress once per strip.
TEST(Denoiser, NoWorkersComputeOnTheCallingThread) {
    JFilterSettings settings;
    settings.computeTables(nullptr);
    auto image = scene::makeImage(2001, 3, true);
    RecordingImage out(2001, 3);
    RecordingStatus status;
    JDenoiser engine;
    engine.setSettings(&settings);
    ASSERT_TRUE(engine.filterRegion(image.get(), whole(out), &out, &status));
    EXPECT_EQ(status.total, 6);
    EXPECT_EQ(status.steps, (std::vector<int>{0, 2, 3, 5, 6}));
    EXPECT_EQ(status.validLines, (std::vector<int>{0, 3, 3, 3, 3}));
    const std::vector<RecordingImage::Span> expected = {{0, 0, 1000},    {1, 0, 1000},
                                                        {2, 0, 1000},    {0, 1000, 2000},
                                                        {1, 1000, 2000}, {2, 1000, 2000}};
    EXPECT_EQ(out.done(), expected);
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(out.writer(y), std::this_thread::get_id());
}

// A rectangle that starts below row 0 (a preview): progress counts rows
// within it and never passes its total.
TEST(Denoiser, PreviewProgressStaysWithinItsTotal) {
    JFilterSettings settings;
    settings.computeTables(nullptr);
    auto image = scene::makeImage(40, 300, true);
    MemImage out(40, 300);
    RecordingStatus status;
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(4);
    ASSERT_TRUE(engine.filterRegion(image.get(), Rect(0, 200, 40, 250), &out, &status));
    EXPECT_EQ(status.total, 50);
    ASSERT_FALSE(status.steps.empty());
    for (int u : status.steps) {
        EXPECT_GE(u, 0);
        EXPECT_LE(u, 50);
    }
    EXPECT_TRUE(std::is_sorted(status.steps.begin(), status.steps.end()));
    EXPECT_EQ(status.steps.back(), 50);
    for (int v : status.validLines)
        EXPECT_LE(v, 50);
}

// An empty rectangle, also one outside the source, is done at once.
TEST(Denoiser, EmptyRectangleIsDoneAtOnce) {
    MemImage source(40, 40), out(40, 40);
    JDenoiser engine;  // no settings: nothing may need them
    engine.setWorkerCount(2);
    for (const Rect& r :
         {Rect(5, 5, 5, 20), Rect(5, 20, 30, 20), Rect(50, 0, 90, 40), Rect(10, 10, 0, 30)}) {
        RecordingStatus status;
        EXPECT_TRUE(engine.filterRegion(&source, r, &out, &status));
        EXPECT_EQ(status.begins, 0);
        EXPECT_EQ(out.rowsDone(), 0);
    }
}

// A cancel answered after the first batch: that batch's rows stay written and
// equal to a full run, later rows and the second strip are not touched, the
// strip reports its final progress and no further strip starts.
TEST(Denoiser, CancelAfterTheFirstBatch) {
    const Scene& s = smallScene();  // 2100 x 64: two strips
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const JPixel16 untouched{1, 2, 3, 4};
    MemImage out(s.noisy->width(), s.noisy->height());
    std::fill(out.pixels().begin(), out.pixels().end(), untouched);
    RecordingStatus status;
    status.cancelFromQuery = 1;
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(2);
    engine.setGranularity(2);  // jobs of 16 rows: batches of 32
    EXPECT_FALSE(engine.filterRegion(s.noisy.get(), whole(out), &out, &status));
    EXPECT_EQ(engine.rowsPerJob(), 16);
    EXPECT_EQ(status.steps, (std::vector<int>{0, 31, 64}));
    EXPECT_EQ(status.ends, 1);

    const auto full = filter(s, settings, whole(out), {.workers = 2});
    const int32_t stripEnd = 1050;  // first strip: columns 0 .. 1050
    EXPECT_EQ(maxDifference(out, *full, Rect(0, 0, stripEnd + 1, 32)), 0);
    for (int32_t y = 0; y < out.height(); ++y)
        for (int32_t x = 0; x < out.width(); ++x)
            if (y >= 32 || x > stripEnd) {
                ASSERT_EQ(out.at(x, y), untouched) << x << ", " << y;
            }
}

// ---- progress while a batch runs --------------------------------------------

// An image whose rows from `gateRow` on cannot be read until `open()` says so
// (or five seconds have passed, which the test then reports): a batch that
// the workers cannot finish by themselves.
class GatedImage : public MemImage {
public:
    GatedImage(const MemImage& from, int32_t gateRow, std::function<bool()> open)
        : MemImage(from.width(), from.height()), m_gateRow(gateRow), m_open(std::move(open)) {
        pixels() = from.pixels();
    }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        while (y >= m_gateRow && !m_open() && !m_timedOut.load()) {
            if (std::chrono::steady_clock::now() > m_limit)
                m_timedOut.store(true);  // open for good
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        MemImage::readRow(y, x0, x1, dst);
    }
    bool timedOut() const { return m_timedOut.load(); }

private:
    const int32_t m_gateRow;
    const std::function<bool()> m_open;
    const std::chrono::steady_clock::time_point m_limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::atomic<bool> m_timedOut{false};
};

// Counts reports where the workers can see them; cancels from the given
// update on (0: never).
class WatchedStatus : public RecordingStatus {
public:
    explicit WatchedStatus(int32_t cancelFromUpdate = 0) : m_cancelFrom(cancelFromUpdate) {}
    bool update(int step) override {
        RecordingStatus::update(step);
        count.fetch_add(1);
        return true;
    }
    bool isCancelled() override {
        if (m_cancelFrom > 0 && count.load() >= m_cancelFrom)
            cancelled.store(true);
        return cancelled.load();
    }
    std::atomic<int32_t> count{0};
    std::atomic<bool> cancelled{false};

private:
    const int32_t m_cancelFrom;
};

// One batch (two jobs of 128 rows) that waits until the calling thread has
// reported three times more: with a progress interval it reports while it
// waits for the batch, in order and within the total, and the result keeps
// its bits.
TEST(DenoiserProgress, ReportsWhileABatchRuns) {
    static const Scene s(40, 256);
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    WatchedStatus status;
    GatedImage source(*s.noisy, 8, [&status] { return status.count.load() >= 4; });
    MemImage out(40, 256);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(2);
    engine.setProgressInterval(1);
    ASSERT_TRUE(engine.filterRegion(&source, whole(out), &out, &status));
    EXPECT_FALSE(source.timedOut()) << "no progress while the batch ran";
    EXPECT_EQ(engine.rowsPerJob(), 128);
    EXPECT_GE(status.steps.size(), 5u);
    EXPECT_TRUE(std::is_sorted(status.steps.begin(), status.steps.end()));
    EXPECT_GE(status.steps.front(), 0);
    EXPECT_EQ(status.steps.back(), 256);
    EXPECT_EQ(out.rowsDone(), 256);
    const auto plain = filter(s, settings, whole(out), {.workers = 2});
    EXPECT_EQ(differingPixels(out, *plain), 0);
}

// A cancel answered while the batch runs stops its jobs between rows: the
// call returns false without waiting for the rest of the batch, whose rows
// are not reported done, and the progress still ends.
TEST(DenoiserProgress, CancelWhileABatchRunsStopsItsJobs) {
    static const Scene s(40, 256);
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    WatchedStatus status(2);  // the first report after update(0)
    GatedImage source(*s.noisy, 8, [&status] { return status.cancelled.load(); });
    const JPixel16 untouched{1, 2, 3, 4};
    MemImage out(40, 256);
    std::fill(out.pixels().begin(), out.pixels().end(), untouched);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setWorkerCount(2);
    engine.setProgressInterval(1);
    EXPECT_FALSE(engine.filterRegion(&source, whole(out), &out, &status));
    EXPECT_FALSE(source.timedOut()) << "the cancel was not asked for while the batch ran";
    EXPECT_EQ(out.rowsDone(), 0);
    // The row each job would have come to last: the first job of the pair
    // runs upward (rows 127 to 0), the second downward (128 to 255).
    for (int32_t y : {0, 255})
        EXPECT_EQ(out.at(0, y), untouched) << "row " << y << " of a cancelled job";
    EXPECT_EQ(status.steps.back(), 256);
    EXPECT_EQ(status.ends, 1);
}

struct TextCase {
    const char* name;
    const char* profileName;  // null: no profile at all
    JNoiseProfile::HowChosen howChosen;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class DenoiserProgressText : public testing::TestWithParam<TextCase> {};

TEST_P(DenoiserProgressText, NamesTheProfile) {
    const TextCase& c = GetParam();
    JNoiseProfile profile;
    if (c.profileName && *c.profileName)
        profile.setPath(QString("/profiles/%1.nzp").arg(c.profileName));
    profile.setHowChosen(c.howChosen);
    EXPECT_EQ(JDenoiser::progressText(c.profileName ? &profile : nullptr), QString(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DenoiserProgressText,
    testing::Values(TextCase{"AutoMatched", "studio", JNoiseProfile::ByMatching,
                             "Removing noise: [Auto matched: studio.nzp]"},
                    TextCase{"Previous", "studio", JNoiseProfile::Reused,
                             "Removing noise: [Using previous: studio.nzp]"},
                    TextCase{"User", "studio", JNoiseProfile::ByUser,
                             "Removing noise: [User selected: studio.nzp]"},
                    TextCase{"Profiler", "night.iso%1", JNoiseProfile::ByProfiler,
                             "Removing noise: [User selected: night.iso%1.nzp]"},
                    TextCase{"Unnamed", "", JNoiseProfile::ByMatching,
                             "Removing noise: [New profile: unnamed.nzp]"},
                    TextCase{"NoProfile", nullptr, JNoiseProfile::ByMatching,
                             "Removing noise: [New profile: unnamed.nzp]"}),
    [](const testing::TestParamInfo<TextCase>& i) { return i.param.name; });

// ---- the graph --------------------------------------------------------------

struct SharpenCase {
    const char* name;
    float amount;
    bool built;
};

void PrintTo(const SharpenCase& c, std::ostream* os) {
    *os << c.name;
}

class DenoiserSharpen : public testing::TestWithParam<SharpenCase> {};

// The amount is compared with 1.001 in double precision.
TEST_P(DenoiserSharpen, StageExistsAboveTheThreshold) {
    JFilterSettings settings;
    settings.setUsmAmount(GetParam().amount);
    settings.computeTables(nullptr);
    MemImage source(100, 8), out(100, 8);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.buildGraph(&source, &out, 0, 99);
    EXPECT_EQ(engine.graph().sharpen != nullptr, GetParam().built);
}

INSTANTIATE_TEST_SUITE_P(Cases, DenoiserSharpen,
                         testing::Values(SharpenCase{"One", 1.0f, false},
                                         SharpenCase{"JustBelow", 1.0009999f, false},
                                         SharpenCase{"NearestFloat", 1.00100005f, true},
                                         SharpenCase{"Factory", 1.6f, true}),
                         [](const testing::TestParamInfo<SharpenCase>& i) { return i.param.name; });

// Levels, turbo flags and the chroma channels of the graph.
TEST(DenoiserGraph, LevelsTurboAndChannels) {
    MemImage source(100, 8), out(100, 8);
    for (bool coarse : {false, true})
        for (bool turbo : {false, true}) {
            JFilterSettings settings;
            settings.setFilterCoarseNoise(coarse);
            settings.computeTables(nullptr);
            JDenoiser engine;
            engine.setSettings(&settings);
            engine.setTurbo(turbo);
            EXPECT_EQ(engine.turbo(), turbo);
            engine.buildGraph(&source, &out, 0, 99);
            const JDenoiseGraph& g = engine.graph();
            const int32_t levels = coarse ? 5 : 4;
            EXPECT_EQ(g.levels, levels);
            for (int32_t c = 0; c < 3; ++c) {
                ASSERT_NE(g.sums[c], nullptr);
                for (int32_t i = 0; i < 5; ++i) {
                    ASSERT_EQ(g.shrinks[c][i] != nullptr, i < levels);
                    if (i >= levels)
                        continue;
                    EXPECT_EQ(g.blurs[c][i]->skipOddRows(), turbo);
                    EXPECT_EQ(g.variances[c][i]->skipOddRows(), turbo);
                    EXPECT_FALSE(g.bands[c][i]->skipOddRows());
                }
            }
            EXPECT_EQ(g.mask, nullptr);
            EXPECT_EQ(g.blends[0], nullptr);
            EXPECT_EQ(g.filterMasks[0], nullptr);
        }
}

// Building without settings is refused before anything is read.
TEST(DenoiserGraph, NeedsSettings) {
    MemImage source(100, 8), out(100, 8);
    JDenoiser engine;
    EXPECT_THROW(engine.buildGraph(&source, &out, 0, 99), JEx);
    EXPECT_THROW(engine.filterRegion(&source, whole(source), &out, nullptr), JEx);
    EXPECT_EQ(engine.graph().source, nullptr);
}

// ---- options no caller sets ------------------------------------------------

// Mask blend: where the source's fourth channel is 0 the output is the source
// (up to the conversion's rounding), where it is opaque the normal result.
TEST(DenoiserOptions, MaskBlendKeepsTransparentPixels) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    MemImage source(400, 64);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            source.at(x, y) = s.noisy->at(x, y);
            source.at(x, y).x = x < 200 ? 0 : 65535;
        }
    MemImage blended(400, 64), normal(400, 64);
    for (bool blend : {true, false}) {
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setMaskBlend(blend);
        engine.setWorkerCount(2);
        ASSERT_TRUE(
            engine.filterRegion(&source, whole(source), blend ? &blended : &normal, nullptr));
    }
    EXPECT_LE(maxDifferenceFromRoundTrip(blended, source, Rect(0, 0, 200, 64)), 1);
    EXPECT_GT(maxDifference(normal, source, Rect(0, 0, 200, 64)), 500);
    EXPECT_EQ(maxDifference(blended, normal, Rect(200, 0, 400, 64)), 0);
}

// Luminance only: the output is grey (Cr and Cb neutral), its luma filtered.
TEST(DenoiserOptions, LuminanceOnlyGivesGrey) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.setUsmAmount(1.0f);
    settings.computeTables(&s.profile);
    const Rect rect(0, 0, 400, 64);
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setLuminanceOnly(true);
    MemImage out(s.noisy->width(), s.noisy->height());
    ASSERT_TRUE(engine.filterRegion(s.noisy.get(), rect, &out, nullptr));
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 400; ++x) {
            const JPixel16 p = out.at(x, y);
            ASSERT_LE(std::abs(p.r - p.g), 1) << x << ", " << y;
            ASSERT_LE(std::abs(p.b - p.g), 1) << x << ", " << y;
        }
    EXPECT_EQ(engine.graph().sink, nullptr);
    const auto normal = filter(s, settings, rect);
    double worst = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 400; ++x)
            worst = std::max(worst, std::fabs(scene::yCrCb(out.at(x, y))[0] -
                                              scene::yCrCb(normal->at(x, y))[0]));
    EXPECT_LT(worst, 0.02);
}

// A filter mask painted at full weight on some rows keeps those rows
// unfiltered; rows without runs are the normal result, bit for bit.
TEST(DenoiserOptions, FilterMaskKeepsPaintedRows) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const Rect rect(0, 0, 400, 64);
    JFilterMask mask;
    mask.init(s.noisy->width(), s.noisy->height());
    std::vector<uint8_t> full(size_t(s.noisy->width()), 255);
    for (int32_t y = 20; y < 30; ++y)
        mask.writeRowBytes(y, 0, s.noisy->width() - 1, full.data(), full.data());
    JDenoiser engine;
    engine.setSettings(&settings);
    engine.setFilterMask(&mask);
    engine.setWorkerCount(2);
    MemImage out(s.noisy->width(), s.noisy->height());
    ASSERT_TRUE(engine.filterRegion(s.noisy.get(), rect, &out, nullptr));
    const auto normal = filter(s, settings, rect);
    EXPECT_LE(maxDifferenceFromRoundTrip(out, *s.noisy, Rect(0, 20, 400, 30)), 1);
    EXPECT_EQ(maxDifference(out, *normal, Rect(0, 0, 400, 20)), 0);
    EXPECT_EQ(maxDifference(out, *normal, Rect(0, 30, 400, 64)), 0);
}

// Granularity divides the rows per job; the result does not change.
TEST(DenoiserOptions, GranularityMakesSmallerJobs) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const Rect rect(0, 0, 300, 64);
    for (const auto& [granularity, perJob] :
         {std::pair{1, 32}, {4, 8}, {0, 32}, {-3, 32}, {100, 1}}) {
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(2);
        engine.setGranularity(granularity);
        EXPECT_EQ(engine.granularity(), granularity);
        MemImage out(s.noisy->width(), s.noisy->height());
        RecordingStatus status;
        ASSERT_TRUE(engine.filterRegion(s.noisy.get(), rect, &out, &status));
        EXPECT_EQ(engine.rowsPerJob(), perJob) << "granularity " << granularity;
        EXPECT_EQ(status.steps.size(), size_t(64 / (2 * perJob) + (64 % (2 * perJob) != 0) + 2));
        EXPECT_EQ(maxDifference(out, *filter(s, settings, rect), rect), 0);
    }
}

// Neighbouring jobs of a batch run in opposite directions, so that the rows
// about their common edge, which both need, are held only while both are
// there: with eight workers the engine then holds fewer row buffers than
// eight times what one worker holds (about 7 times here). Jobs that all ran
// downward held the edge rows of every operator for a whole job: over 9
// times here, over 12 times on a 24-megapixel image.
TEST(DenoiserMemory, EightWorkersHoldFewerThanEightTimesTheRowsOfOne) {
#if defined(__SANITIZE_THREAD__)
    // How far apart neighbouring jobs run, and so how long their edge rows
    // are held, follows the scheduling, which the thread sanitizer's
    // serialising of memory accesses changes.
    GTEST_SKIP() << "row counts follow the thread sanitizer's scheduling";
#endif
    static const Scene s(320, 2048);
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const Rect whole(0, 0, s.noisy->width(), s.noisy->height());
    auto peakAt = [&](int32_t workers) {
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(workers);
        MemImage out(s.noisy->width(), s.noisy->height());
        JRowArena::instance().resetPeak();
        const int64_t before = JRowArena::instance().buffersOut();
        EXPECT_TRUE(engine.filterRegion(s.noisy.get(), whole, &out, nullptr));
        EXPECT_EQ(engine.rowsPerJob(), JDenoiser::kMaxRowsPerJob);
        return double(JRowArena::instance().peakBuffersOut() - before);
    };
    const double one = peakAt(1);
    const double eight = peakAt(8);
    ASSERT_GT(one, 0.0);
    EXPECT_LT(eight / one, 8.0) << one << " buffers with one worker, " << eight << " with eight";
}

// The incremental variant gives the one-graph result a few rows per step.
TEST(DenoiserOptions, IncrementalStepsGiveTheSameResult) {
    const Scene& s = smallScene();
    JFilterSettings settings;
    settings.assign(s.settings);
    settings.computeTables(&s.profile);
    const Rect rect(30, 4, 330, 44);
    const auto reference = filter(s, settings, rect);
    for (int32_t workers : {0, 2}) {
        JDenoiser engine;
        engine.setSettings(&settings);
        engine.setWorkerCount(workers);
        EXPECT_FALSE(engine.hasPendingRows());
        RecordingImage out(s.noisy->width(), s.noisy->height());
        engine.beginIncremental(s.noisy.get(), rect, &out, 10);
        std::vector<int32_t> steps;
        while (engine.hasPendingRows())
            steps.push_back(engine.stepIncremental());
        EXPECT_EQ(steps, (std::vector<int32_t>{13, 23, 33, 43})) << workers << " workers";
        EXPECT_EQ(engine.stepIncremental(), 43);
        engine.endIncremental();
        EXPECT_EQ(engine.graph().sink, nullptr);
        EXPECT_EQ(maxDifference(out, *reference, rect), 0);
        const auto done = out.done();
        ASSERT_EQ(done.size(), 40u);
        for (int32_t i = 0; i < 40; ++i)
            EXPECT_EQ(done[size_t(i)], (RecordingImage::Span{4 + i, 30, 329}));
    }
}

// ---- worker threads ---------------------------------------------------------

int niceOfThisThread() {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// Low priority applies to workers created after it is set; running workers
// keep the priority they were created with.
TEST(DenoiseThreads, LowPriorityIsFixedAtCreation) {
    const int base = niceOfThisThread();
    if (base >= 19)
        GTEST_SKIP() << "the test already runs at the lowest priority";
    const int low = std::min(19, base + JDenoiseThread::kLowPriorityNice);
    JFilterSettings settings;
    settings.computeTables(nullptr);
    auto image = scene::makeImage(40, 16, true);
    JDenoiser engine;
    engine.setSettings(&settings);
    auto writerNice = [&] {
        RecordingImage out(40, 16);
        EXPECT_TRUE(engine.filterRegion(image.get(), whole(out), &out, nullptr));
        return out.writerNice(0);
    };
    engine.setLowPriority(true);
    engine.setWorkerCount(2);
    EXPECT_EQ(writerNice(), low);
    engine.setLowPriority(false);
    engine.setWorkerCount(2);  // same count: the workers stay
    EXPECT_EQ(writerNice(), low);
    engine.setWorkerCount(3);
    EXPECT_EQ(writerNice(), base);
    engine.setWorkerCount(-1);
    EXPECT_EQ(engine.workerCount(), 0);
    EXPECT_EQ(writerNice(), base);
    EXPECT_EQ(niceOfThisThread(), base);
}

// One worker on its own: jobs (also empty ones) are done between post and
// waitDone, a failure is recorded and ends the job, the destructor stops a
// running thread.
TEST(DenoiseThreads, JobsFailuresAndStop) {
    FuncRaster raster(8, 20, [](int32_t x, int32_t y) { return float(x + y); });
    raster.setHook([](int32_t y) {
        if (y == 12)
            throw JEx("row 12 failed");
    });
    for (int32_t y = 0; y < 20; ++y)
        raster.acquireRow(y);
    JDenoiseFailure failure;
    auto worker = std::make_unique<JDenoiseThread>(false, &failure);
    EXPECT_TRUE(worker->isRunning());
    worker->post(&raster, 0, 9);
    worker->waitDone();
    worker->post(&raster, 10, 9);  // empty
    worker->waitDone();
    EXPECT_FALSE(failure.isSet());
    for (int32_t y = 0; y < 20; ++y)
        EXPECT_EQ(raster.counter().count(y), y < 10 ? 1 : 0) << y;

    worker->post(&raster, 10, 19);
    worker->waitDone();
    ASSERT_TRUE(failure.isSet());
    for (int32_t y = 13; y < 20; ++y)
        EXPECT_EQ(raster.counter().count(y), 0) << y;
    const std::exception_ptr e = failure.take();
    EXPECT_FALSE(failure.isSet());
    EXPECT_THROW(std::rethrow_exception(e), JEx);

    // A failure already recorded stops a job before its first row.
    failure.record(std::make_exception_ptr(JEx("elsewhere")));
    worker->post(&raster, 14, 19);
    worker->waitDone();
    EXPECT_EQ(raster.counter().count(14), 0);
    failure.take();

    // An upward job computes its rows from the last to the first.
    std::vector<int32_t> order;
    raster.setHook([&order](int32_t y) { order.push_back(y); });
    worker->post(&raster, 15, 19, true);
    worker->waitDone();
    EXPECT_EQ(order, (std::vector<int32_t>{19, 18, 17, 16, 15}));

    worker->stop();
    EXPECT_FALSE(worker->isRunning());
    worker->stop();  // stopping twice is harmless
    worker.reset();
    JDenoiseThread running(true, nullptr);  // destroyed while waiting for a job
}

}  // namespace
