#pragma once
// The noise-filter engine. JDenoiser filters a rectangle of one image into the
// same pixels of another: it cuts the rectangle into vertical strips of at most
// kMaxStripWidth columns, builds for each strip a graph of row operators
// (Y, Cr and Cb split into bands, every band shrunk by its local energy against
// the noise expected at the pixel's colour, the bands added up again, luminance
// sharpened when asked) and lets JDenoiseThread workers pull the strip's rows
// through it in jobs of consecutive rows.
//
// Threads: a JDenoiser and its workers belong to the one thread that calls its
// operations (the calling thread); no operation may run on two threads at once.
// That thread builds the graph, acquires its rows, posts jobs, waits for them,
// reports finished rows to the destination (rowDone) and progress to the
// status, and frees the graph. Workers only pull rows through the graph (which
// reads the source and writes the destination adapter from several threads, so
// both must allow it). The rows of one batch go to rowDone while the next
// batch runs, so rowDone must allow writes to later rows meanwhile. An
// exception thrown while a worker computes a row stops the other workers'
// jobs and is rethrown, as the same object, on the calling thread once every
// worker is idle again.
//
// The profile, settings and filter mask are not owned and must stay unchanged
// while a filter call runs; the settings' tables must have been derived from
// the profile beforehand (JFilterSettings::computeTables).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <QString>

#include "core/jmutex.h"
#include "core/jtypes.h"

class JFilterMask;
class JFilterSettings;
class JImageAdapter;
class JIncrRaster;
class JNoiseProfile;
class JStatus;

// The first failure among the jobs of the workers of one engine. Any worker
// records; the calling thread takes it after all workers are idle.
class JDenoiseFailure {
public:
    // Whether a failure is waiting; workers test it between rows.
    bool isSet() const { return m_set.load(std::memory_order_acquire); }
    // Keeps e unless a failure is already kept.
    void record(std::exception_ptr e);
    // The kept failure (null when none), which is then forgotten.
    std::exception_ptr take();

private:
    std::atomic<bool> m_set{false};
    // Guards m_first: several workers may fail at once.
    JMutex m_mutex;
    std::exception_ptr m_first;
};

// How far the workers are with the present batch, so that the calling thread
// can wait for it with a time limit, tell how many of its rows are done, and
// ask the workers to give up the rest of their jobs (a cancel).
//
// Threads: workers count rows and jobs; the calling thread starts a batch,
// waits, reads the row count and asks to stop.
class JDenoiseBatchWatch {
public:
    // Before a batch is posted: no rows, no jobs, no stop.
    void reset();
    void rowFinished() { m_rows.fetch_add(1, std::memory_order_relaxed); }
    void jobFinished();
    // Waits until `jobs` jobs are finished or `until` has come; true when
    // they are.
    bool waitJobs(int32_t jobs, std::chrono::steady_clock::time_point until);
    int32_t rows() const { return m_rows.load(std::memory_order_relaxed); }
    void requestStop() { m_stop.store(true, std::memory_order_release); }
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_rows{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;  // guards m_jobs
    std::condition_variable m_changed;
    int32_t m_jobs = 0;
};

// One worker thread of the engine. It waits for a job, computes the job's
// rows of the raster (getRow, then releaseRow, row by row, downward or
// upward), reports it done, and waits again, until it is given the stop job.
//
// Threads: post, waitDone, stop and the destructor belong to the one thread
// that owns the worker; at most one job is outstanding at a time.
class JDenoiseThread {
public:
    // Nice value added to a low-priority worker (capped at the lowest
    // priority, 19).
    static constexpr int32_t kLowPriorityNice = 10;

    // Starts the thread, at a lower priority than the creating thread when
    // lowPriority is set. Failures of the jobs go to `failure` (not owned;
    // without one they are dropped); finished rows and jobs are counted on
    // `watch`, whose stop request ends a job early (not owned, may be null).
    // Throws JEx when the thread cannot start.
    explicit JDenoiseThread(bool lowPriority, JDenoiseFailure* failure = nullptr,
                            JDenoiseBatchWatch* watch = nullptr);
    // Stops the thread when it still runs; never throws.
    ~JDenoiseThread();
    JDenoiseThread(const JDenoiseThread&) = delete;
    JDenoiseThread& operator=(const JDenoiseThread&) = delete;

    // Hands over the job: rows first .. last of raster (none when last < first),
    // from last up to first when upward is set.
    void post(JIncrRaster* raster, int32_t first, int32_t last, bool upward = false);
    // Blocks until the posted job is finished.
    void waitDone();
    // Posts the stop job and waits for the thread to end.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run();
    bool runJob();

    const bool m_lowPriority;
    JDenoiseFailure* const m_failure;   // not owned, may be null
    JDenoiseBatchWatch* const m_watch;  // not owned, may be null
    // Guards the job fields below; the hand-over through the two semaphores is
    // also what orders the graph's memory between the caller and the worker.
    JMutex m_mutex;
    // Both start taken: post gives jobReady back, the worker gives jobDone back.
    std::binary_semaphore m_jobReady{0};
    std::binary_semaphore m_jobDone{0};
    JIncrRaster* m_raster = nullptr;  // guarded by m_mutex; null means stop
    int32_t m_first = -1;             // guarded by m_mutex
    int32_t m_last = -1;              // guarded by m_mutex
    bool m_upward = false;            // guarded by m_mutex
    std::thread m_thread;
};

// The operators of one strip's graph. Every operator is owned by the engine
// (in JDenoiser's operator list); these are the named places in it. Empty
// between strips. Channels 0 Y, 1 Cr, 2 Cb; levels 0 (finest) .. 4.
struct JDenoiseGraph {
    static constexpr int32_t kChannels = 3;
    static constexpr int32_t kMaxLevels = 5;

    JIncrRaster* source = nullptr;  // the strip with its margins, R G B X
    JIncrRaster* yCrCb[kChannels] = {};
    JIncrRaster* constant = nullptr;  // 0.5 everywhere
    JIncrRaster* mask = nullptr;      // the source's fourth channel
    JIncrRaster* bands[kChannels][kMaxLevels] = {};
    JIncrRaster* blurs[kChannels][kMaxLevels] = {};
    JIncrRaster* variances[kChannels][kMaxLevels] = {};
    JIncrRaster* shrinks[kChannels][kMaxLevels] = {};
    JIncrRaster* sums[kChannels] = {};
    JIncrRaster* sharpen = nullptr;
    JIncrRaster* sink = nullptr;
    JIncrRaster* blends[kChannels] = {};
    JIncrRaster* filterMasks[kChannels] = {};
    int32_t levels = 0;
    int32_t leftMargin = 0, rightMargin = 0;
};

class JDenoiser {
public:
    // Widest strip; the tile cache orders its tiles by strips of this width too.
    static constexpr int32_t kMaxStripWidth = 2000;
    // Columns of context read on each side of a strip (none at the image's edges).
    static constexpr int32_t kStripMargin = 32;
    static constexpr int32_t kMaxRowsPerJob = 128;
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kCoarseLevels = 5;
    // Below this unsharp-mask amount the sharpening stage is left out.
    static constexpr double kMinSharpenAmount = 1.001;

    JDenoiser();
    ~JDenoiser();
    JDenoiser(const JDenoiser&) = delete;
    JDenoiser& operator=(const JDenoiser&) = delete;

    // The profile gives the name in the progress text; the settings give the
    // strengths, flags and derived tables. Neither is owned.
    void setProfile(JNoiseProfile* profile) { m_profile = profile; }
    void setSettings(JFilterSettings* settings) { m_settings = settings; }
    // Blur and variance operators compute even rows and fill odd rows from them.
    void setTurbo(bool on) { m_turbo = on; }
    bool turbo() const { return m_turbo; }
    // Workers created afterwards run at low priority; running ones keep theirs.
    void setLowPriority(bool on) { m_lowPriority = on; }
    // Blend filtered and unfiltered channels by the source's fourth channel.
    void setMaskBlend(bool on) { m_maskBlend = on; }
    // Filter Y only; Cr and Cb become the neutral 0.5.
    void setLuminanceOnly(bool on) { m_luminanceOnly = on; }
    // Per-pixel weights that keep the unfiltered value; not owned, may be null.
    void setFilterMask(const JFilterMask* mask) { m_filterMask = mask; }
    // Divisor in the rows-per-job rule; values below 1 count as 1.
    void setGranularity(int32_t g) { m_granularity = g; }
    int32_t granularity() const { return m_granularity; }
    // With ms > 0 the calling thread also reports progress (update, then
    // isCancelled) whenever ms have passed since its last report while it
    // waits for a batch or prepares rows, so that a status that runs an event
    // loop keeps it live; a cancel answered then makes the workers give up
    // the rest of the batch, whose rows are not reported to the destination.
    // 0 (the default): progress once per batch only.
    void setProgressInterval(int32_t ms) { m_progressInterval = std::max(0, ms); }

    // Replaces the workers by n new ones when n differs from the present count
    // (each old one is stopped and joined first); n <= 0 leaves none. Throws
    // JEx when a thread cannot be started; then there are no workers.
    void setWorkerCount(int32_t n);
    int32_t workerCount() const { return int32_t(m_workers.size()); }
    // Rows in one job, as the last filterRegion set it.
    int32_t rowsPerJob() const { return m_rowsPerJob; }

    // Filters rect (right and bottom exclusive, clipped to the source) from
    // source into the same pixels of destination, strip by strip. True when
    // every strip was done (also for an empty rectangle), false when the status
    // reported cancellation; the rows finished before stay written. Throws what
    // the source, destination or graph threw, after every worker is idle, with
    // the graph freed and the status ended.
    bool filterRegion(JImageAdapter* source, JRect<int32_t> rect, JImageAdapter* destination,
                      JStatus* status);

    // Builds the graph of the strip of columns x0 .. x1 of source, writing to
    // destination. Throws JEx without settings. Any previous graph is freed.
    void buildGraph(JImageAdapter* source, JImageAdapter* destination, int32_t x0, int32_t x1);
    // Builds the graph, computes rows y0 .. y1 of the strip, reports them and
    // frees the graph (on every way out). False when cancelled.
    bool processStrip(JImageAdapter* source, JImageAdapter* destination, JStatus* status,
                      int32_t y0, int32_t y1, int32_t x0, int32_t x1, int32_t strip);
    void freeGraph();
    // The present graph, for tests and diagnostics.
    const JDenoiseGraph& graph() const { return m_graph; }

    // Filtering one rectangle (clipped to the source) as a single graph, a few
    // rows per call. Each step gives every worker up to max(1, rowsPerStep /
    // workers) rows (without workers the calling thread computes rowsPerStep
    // rows itself), reports them to the destination and returns the last row
    // finished. A failure ends the incremental run (the graph is freed).
    void beginIncremental(JImageAdapter* source, JRect<int32_t> rect, JImageAdapter* destination,
                          int32_t rowsPerStep);
    int32_t stepIncremental();
    bool hasPendingRows() const;
    void endIncremental();

    // "Removing noise: " and the bracketed profile label, translated.
    static QString progressText(const JNoiseProfile* profile);

private:
    template <class T>
    T* keep(T* op);
    // The shrunk bands of channel c added up again.
    JIncrRaster* buildChannel(int32_t c);
    // Gives each worker its consecutive share of rows first .. last (at most
    // perJob each; empty jobs too), calling beforeJob (when given) with the
    // last row of each job before it is posted; returns the row after the last
    // one given out. The second, fourth, ... job of a batch runs upward, so
    // that two neighbouring jobs reach their common edge together, both at
    // their start or both at their end: the rows about it that both need
    // (the reach of every operator) are then held only briefly, instead of
    // from the moment the lower job computes them until the upper one gets
    // there. With 8 workers that is most of the engine's row memory, which a
    // fresh program must fault in. When beforeJob throws, the jobs posted are waited for and
    // the exception passes on.
    int32_t postBatch(JIncrRaster* sink, int32_t first, int32_t last, int32_t perJob,
                      const std::function<void(int32_t)>& beforeJob = nullptr);
    // Waits for the first `posted` workers and drops their failure: for a
    // batch given up before it was finished.
    void abandonBatch(size_t posted);
    // Waits until every worker is idle.
    void waitBatch();
    // Waits, then rethrows the first failure of the batch.
    void finishBatch();
    // Waits for every worker, reporting progress meanwhile when an interval is
    // set (see reportIfDue).
    void awaitBatch();
    // The calling thread's report between batch ends: when the interval has
    // passed since the last report, update with the rows done so far
    // (m_batchStep plus the batch's finished rows) and ask about cancelling;
    // a cancel asks the workers to stop.
    void reportIfDue();
    // A report from the calling thread; returns whether to go on.
    bool report(int32_t step);
    int32_t runBatch(JIncrRaster* sink, int32_t first, int32_t last, int32_t perJob);
    void computeOnCaller(JIncrRaster* sink, int32_t first, int32_t last);

    bool m_turbo = true;
    bool m_lowPriority = false;
    int32_t m_granularity = 1;
    int32_t m_rowsPerJob = kMaxRowsPerJob;
    bool m_maskBlend = false;
    bool m_luminanceOnly = false;
    int32_t m_progressInterval = 0;  // ms
    JDenoiseFailure m_failure;       // shared by the workers; outlives them
    JDenoiseBatchWatch m_watch;      // shared by the workers; outlives them
    std::vector<std::unique_ptr<JDenoiseThread>> m_workers;
    JNoiseProfile* m_profile = nullptr;         // not owned
    JFilterSettings* m_settings = nullptr;      // not owned
    const JFilterMask* m_filterMask = nullptr;  // not owned

    // Progress of the running filterRegion, for reports between batch ends.
    JStatus* m_status = nullptr;  // not owned; null: nothing to report to
    std::chrono::steady_clock::time_point m_lastReport;
    int32_t m_lastStep = 0;   // the last step reported
    int32_t m_batchStep = 0;  // step before the running batch's first row
    bool m_cancelSeen = false;

    // Incremental variant.
    int32_t m_incFirstRow = 0, m_incLastRow = 0, m_incFirstColumn = 0, m_incLastColumn = 0;
    int32_t m_incNextRow = 0;
    int32_t m_incRowsPerStep = 1;
    JImageAdapter* m_incDestination = nullptr;  // not owned

    // Every operator of the graph in the order built, so that freeing from the
    // back deletes consumers before their sources.
    std::vector<std::unique_ptr<JIncrRaster>> m_ops;
    JDenoiseGraph m_graph;
};
