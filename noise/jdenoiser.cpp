#include "noise/jdenoiser.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <span>
#include <system_error>

#include "core/jcpuinfo.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jfiltermask.h"
#include "core/tiles/jimageadapter.h"
#include "noise/jfiltersettings.h"
#include "noise/jincrraster.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterio.h"
#include "noise/jincrrastershrink.h"
#include "noise/jnoiseprofile.h"

// ---- failure of a batch -----------------------------------------------------

void JDenoiseFailure::record(std::exception_ptr e) {
    JMutexLocker lock(&m_mutex);
    if (!m_first)
        m_first = std::move(e);
    m_set.store(true, std::memory_order_release);
}

std::exception_ptr JDenoiseFailure::take() {
    JMutexLocker lock(&m_mutex);
    std::exception_ptr e = std::move(m_first);
    m_first = nullptr;
    m_set.store(false, std::memory_order_release);
    return e;
}

// ---- progress of a batch ----------------------------------------------------

void JDenoiseBatchWatch::reset() {
    std::lock_guard lock(m_mutex);
    m_jobs = 0;
    m_rows.store(0, std::memory_order_relaxed);
    m_stop.store(false, std::memory_order_release);
}

void JDenoiseBatchWatch::jobFinished() {
    {
        std::lock_guard lock(m_mutex);
        ++m_jobs;
    }
    m_changed.notify_all();
}

bool JDenoiseBatchWatch::waitJobs(int32_t jobs, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_until(lock, until, [&] { return m_jobs >= jobs; });
}

// ---- worker -----------------------------------------------------------------

JDenoiseThread::JDenoiseThread(bool lowPriority, JDenoiseFailure* failure,
                               JDenoiseBatchWatch* watch)
    : m_lowPriority(lowPriority), m_failure(failure), m_watch(watch) {
    try {
        m_thread = std::thread(&JDenoiseThread::run, this);
    } catch (const std::system_error&) {
        throw JEx(JTR("Could not start a noise filter thread"));
    }
}

JDenoiseThread::~JDenoiseThread() {
    try {
        stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "JDenoiseThread::~JDenoiseThread exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "JDenoiseThread::~JDenoiseThread unknown exception\n");
    }
}

void JDenoiseThread::post(JIncrRaster* raster, int32_t first, int32_t last, bool upward) {
    {
        JMutexLocker lock(&m_mutex);
        m_raster = raster;
        m_first = first;
        m_last = last;
        m_upward = upward;
    }
    m_jobReady.release();
}

void JDenoiseThread::waitDone() {
    m_jobDone.acquire();
}

void JDenoiseThread::stop() {
    if (!m_thread.joinable())
        return;
    post(nullptr, -1, -1);
    m_thread.join();
}

void JDenoiseThread::run() {
    if (m_lowPriority) {
        // Linux keeps a nice value per thread, and the default scheduler
        // ignores every other priority a thread can be given.
        const pid_t tid = gettid();
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(tid));
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(tid), std::min(19, nice + kLowPriorityNice));
    }
    JCpuInfo& cpu = JCpuInfo::instance();
    if (!cpu.checkStackAlignment())
        cpu.disableSimd();
    for (;;) {
        m_jobReady.acquire();
        if (!runJob())
            return;
        if (m_watch)
            m_watch->jobFinished();
        m_jobDone.release();
    }
}

bool JDenoiseThread::runJob() {
    JIncrRaster* raster;
    int32_t first, last;
    bool upward;
    {
        JMutexLocker lock(&m_mutex);
        raster = m_raster;
        first = m_first;
        last = m_last;
        upward = m_upward;
    }
    if (!raster)
        return false;
    // Every row is computed from its sources alone, so the order changes no bit.
    for (int32_t i = first; i <= last; ++i) {
        const int32_t y = upward ? last - (i - first) : i;
        // After a failure anywhere the batch is lost; its other rows are not
        // worth computing.
        if (m_failure && m_failure->isSet())
            break;
        // A cancelled batch is given up between rows.
        if (m_watch && m_watch->stopRequested())
            break;
        try {
            raster->getRow(y);
            raster->releaseRow(y);
        } catch (...) {
            if (m_failure)
                m_failure->record(std::current_exception());
            break;
        }
        if (m_watch)
            m_watch->rowFinished();
    }
    return true;
}

// ---- engine -----------------------------------------------------------------

JDenoiser::JDenoiser() = default;

JDenoiser::~JDenoiser() {
    setWorkerCount(0);
    freeGraph();
}

void JDenoiser::setWorkerCount(int32_t n) {
    n = std::max(0, n);
    if (n == workerCount())
        return;
    // Each worker is idle between calls; its destructor stops and joins it.
    m_workers.clear();
    std::vector<std::unique_ptr<JDenoiseThread>> fresh;
    fresh.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        fresh.push_back(std::make_unique<JDenoiseThread>(m_lowPriority, &m_failure, &m_watch));
    m_workers = std::move(fresh);
}

QString JDenoiser::progressText(const JNoiseProfile* profile) {
    return JTR("Removing noise: ") + JNoiseProfile::chosenLabel(profile);
}

bool JDenoiser::filterRegion(JImageAdapter* source, JRect<int32_t> rect, JImageAdapter* destination,
                             JStatus* status) {
    rect.intersect(JRect<int32_t>(0, 0, source->width(), source->height()));
    if (rect.isEmpty())
        return true;
    if (!m_settings)
        throw JEx(JTR("The noise filter was given no settings"));

    const int32_t height = rect.height();
    if (!m_workers.empty()) {
        // At least one row per job: with fewer rows than workers the rule
        // gives 0, and a batch of empty jobs would never advance.
        const int64_t divisor = int64_t(workerCount()) * std::max(1, m_granularity);
        m_rowsPerJob = int32_t(std::clamp<int64_t>(height / divisor, 1, kMaxRowsPerJob));
    }
    const int32_t width = rect.width();
    // The smallest n with width / n <= kMaxStripWidth.
    const int32_t strips = width / (kMaxStripWidth + 1) + 1;
    const int32_t stripWidth = width / strips;

    if (status) {
        const int64_t total = int64_t(strips) * height;
        status->begin(progressText(m_profile), int32_t(std::min<int64_t>(total, INT_MAX)));
        status->update(0);
        status->setValidLines(0);
        m_lastReport = std::chrono::steady_clock::now();
    }
    JStatusGuard ender(status);
    // Each strip's graph takes over the row buffers of the one before.
    JIncrRaster::RecycleScope recycle;
    for (int32_t j = 0; j < strips; ++j) {
        const int32_t x0 = rect.left + j * stripWidth;
        // Neighbouring strips share column x0 + stripWidth; the later one's
        // value stays.
        const int32_t x1 =
            j == strips - 1 ? rect.right - 1 : std::min(rect.right - 1, x0 + stripWidth);
        if (!processStrip(source, destination, status, rect.top, rect.bottom - 1, x0, x1, j))
            return false;
    }
    return true;
}

template <class T>
T* JDenoiser::keep(T* op) {
    std::unique_ptr<JIncrRaster> owned(op);
    m_ops.push_back(std::move(owned));
    return op;
}

void JDenoiser::buildGraph(JImageAdapter* source, JImageAdapter* destination, int32_t x0,
                           int32_t x1) {
    freeGraph();
    if (!m_settings)
        throw JEx(JTR("The noise filter was given no settings"));
    const JFilterSettings& settings = *m_settings;
    try {
        JDenoiseGraph& g = m_graph;
        g.levels = settings.filterCoarseNoise() ? kCoarseLevels : kLevels;
        // 33, not 32: a strip that starts at column 32 would read just one
        // margin column short of the edge.
        g.leftMargin = x0 < kStripMargin + 1 ? 0 : kStripMargin;
        g.rightMargin = x1 >= source->width() - (kStripMargin + 1) ? 0 : kStripMargin;
        const int32_t sx0 = x0 - g.leftMargin, sx1 = x1 + g.rightMargin;
        m_ops.reserve(128);

        g.source = keep(new JIncrRaster_AdapterToRGBX(source, sx0, sx1));
        g.constant = keep(new JIncrRaster_Constant(0.5f, g.source->width(), g.source->height()));
        const int32_t channels = m_luminanceOnly ? 1 : JDenoiseGraph::kChannels;
        for (int32_t c = 0; c < channels; ++c)
            g.yCrCb[c] = keep(new JIncrRaster_RGBXToYCrCb(g.source, c));
        if (m_maskBlend)
            g.mask = keep(new JIncrRaster_RGBXToMask(g.source));

        for (int32_t c = 0; c < channels; ++c) {
            JIncrRaster* bands[JDenoiseGraph::kMaxLevels] = {};
            JIncrRaster* blurs[JDenoiseGraph::kMaxLevels] = {};
            buildBandDecomposition(g.yCrCb[c], g.levels, bands, blurs);
            // Taken into the list at once, each blur before the band that reads it.
            for (int32_t i = 0; i < g.levels; ++i) {
                std::unique_ptr<JIncrRaster> blur(blurs[i]), band(bands[i]);
                blurs[i] = bands[i] = nullptr;
                g.blurs[c][i] = keep(blur.release());
                g.bands[c][i] = keep(band.release());
            }
            for (int32_t i = 0; i < g.levels; ++i)
                g.blurs[c][i]->setSkipOddRows(m_turbo);
        }
        JIncrRaster* out[JDenoiseGraph::kChannels] = {};
        for (int32_t c = 0; c < channels; ++c)
            out[c] = buildChannel(c);

        JIncrRaster* luma = out[0];
        if (double(settings.usmAmount()) > kMinSharpenAmount) {
            auto* sharpen =
                keep(new JIncrRaster_Sharpen(luma, settings.usmRadius(), settings.usmAmount()));
            sharpen->setSuppressHalos(settings.suppressHalos());
            sharpen->setEdgeWeighted(false);
            g.sharpen = luma = sharpen;
        }
        JIncrRaster* cr = out[1];
        JIncrRaster* cb = out[2];
        if (m_maskBlend) {
            g.blends[0] = luma = keep(new JIncrRaster_Blend(luma, g.yCrCb[0], g.mask));
            if (!m_luminanceOnly) {
                g.blends[1] = cr = keep(new JIncrRaster_Blend(cr, g.yCrCb[1], g.mask));
                g.blends[2] = cb = keep(new JIncrRaster_Blend(cb, g.yCrCb[2], g.mask));
            }
        }
        if (m_filterMask) {
            if (!m_filterMask->isLumaEmpty()) {
                auto* fm =
                    keep(new JIncrRaster_FilterMask(g.yCrCb[0], luma, m_filterMask, sx0, sx1));
                fm->setChroma(0);
                g.filterMasks[0] = luma = fm;
            }
            if (!m_luminanceOnly && !m_filterMask->isChromaEmpty()) {
                for (int32_t c = 1; c < JDenoiseGraph::kChannels; ++c) {
                    JIncrRaster*& chroma = c == 1 ? cr : cb;
                    auto* fm = keep(
                        new JIncrRaster_FilterMask(g.yCrCb[c], chroma, m_filterMask, sx0, sx1));
                    fm->setChroma(1);
                    g.filterMasks[c] = chroma = fm;
                }
            }
        }
        if (m_luminanceOnly)
            cr = cb = g.constant;
        g.sink = keep(new JIncrRaster_ToRGB(luma, cr, cb, destination, x0, x1, g.leftMargin));
    } catch (...) {
        freeGraph();
        throw;
    }
}

JIncrRaster* JDenoiser::buildChannel(int32_t c) {
    const JFilterSettings& settings = *m_settings;
    JDenoiseGraph& g = m_graph;
    // The colour at which the tables are looked up: the level-1 blurs of the
    // three channels, or neutral chroma when only Y is built.
    JIncrRaster* colourY = g.blurs[0][1];
    JIncrRaster* colourCr = m_luminanceOnly ? g.constant : g.blurs[1][1];
    JIncrRaster* colourCb = m_luminanceOnly ? g.constant : g.blurs[2][1];
    const JBinnedTable* strengths =
        settings.isChannelNeutral(c) ? nullptr : &settings.colorStrengthTable(c);

    std::vector<JIncrRaster*> parts;
    parts.reserve(size_t(g.levels) + 1);
    for (int32_t i = 0; i < g.levels; ++i) {
        JIncrRaster* band = g.bands[c][i];
        JIncrRaster* variance =
            c == 0 ? static_cast<JIncrRaster*>(keep(new JIncrRaster_Variance(band, 4)))
                   : keep(new JIncrRaster_VarianceStepAbs(band, 2, i + 1));
        variance->setSkipOddRows(m_turbo);
        g.variances[c][i] = variance;
        auto* shrink =
            keep(new JIncrRaster_Shrink(band, colourY, colourCr, colourCb, variance,
                                        &settings.noiseTable(c, std::min(i, 4)), strengths));
        shrink->setFloor(settings.keptFraction(c));
        shrink->setContrast(settings.contrast(c));
        g.shrinks[c][i] = shrink;
        parts.push_back(shrink);
    }
    parts.push_back(g.blurs[c][g.levels - 1]);
    g.sums[c] = keep(new JIncrRaster_Sum(std::span<JIncrRaster* const>(parts)));
    return g.sums[c];
}

void JDenoiser::freeGraph() {
    while (!m_ops.empty())
        m_ops.pop_back();
    m_graph = JDenoiseGraph{};
}

void JDenoiser::computeOnCaller(JIncrRaster* sink, int32_t first, int32_t last) {
    for (int32_t y = first; y <= last; ++y) {
        sink->getRow(y);
        sink->releaseRow(y);
    }
}

int32_t JDenoiser::postBatch(JIncrRaster* sink, int32_t first, int32_t last, int32_t perJob,
                             const std::function<void(int32_t)>& beforeJob) {
    int32_t r = first;
    size_t posted = 0;
    m_watch.reset();
    try {
        for (const auto& worker : m_workers) {
            const int32_t stop = int32_t(std::min<int64_t>(int64_t(last) + 1, int64_t(r) + perJob));
            if (beforeJob)
                beforeJob(stop - 1);
            worker->post(sink, r, stop - 1, (m_workers.size() - 1 - posted) % 2 == 1);
            ++posted;
            r = stop;
        }
    } catch (...) {
        abandonBatch(posted);
        throw;
    }
    return r;
}

void JDenoiser::abandonBatch(size_t posted) {
    for (size_t k = 0; k < posted; ++k)
        m_workers[k]->waitDone();
    m_failure.take();
}

void JDenoiser::waitBatch() {
    // Every worker is idle before anything else touches the graph, also when
    // one of them failed.
    for (const auto& worker : m_workers)
        worker->waitDone();
}

void JDenoiser::finishBatch() {
    waitBatch();
    if (std::exception_ptr failure = m_failure.take())
        std::rethrow_exception(failure);
}

void JDenoiser::awaitBatch() {
    if (!m_status || m_progressInterval <= 0)
        return;  // finishBatch waits
    const auto interval = std::chrono::milliseconds(m_progressInterval);
    const int32_t jobs = workerCount();
    for (;;) {
        // After a cancel the workers end within a row; no more reports.
        const auto due =
            m_cancelSeen ? std::chrono::steady_clock::now() + interval : m_lastReport + interval;
        if (m_watch.waitJobs(jobs, due))
            return;
        reportIfDue();
    }
}

bool JDenoiser::report(int32_t step) {
    m_lastReport = std::chrono::steady_clock::now();
    m_lastStep = step;
    return m_status->update(step);
}

void JDenoiser::reportIfDue() {
    if (!m_status || m_progressInterval <= 0 || m_cancelSeen)
        return;
    if (std::chrono::steady_clock::now() - m_lastReport <
        std::chrono::milliseconds(m_progressInterval)) {
        return;
    }
    const int32_t step = std::max(m_lastStep, m_batchStep + m_watch.rows() - 1);
    if (!report(step) || m_status->isCancelled()) {
        m_cancelSeen = true;
        m_watch.requestStop();
    }
}

int32_t JDenoiser::runBatch(JIncrRaster* sink, int32_t first, int32_t last, int32_t perJob) {
    const int32_t stop = postBatch(sink, first, last, perJob);
    finishBatch();
    return stop;
}

bool JDenoiser::processStrip(JImageAdapter* source, JImageAdapter* destination, JStatus* status,
                             int32_t y0, int32_t y1, int32_t x0, int32_t x1, int32_t strip) {
    struct GraphScope {
        JDenoiser* engine;
        ~GraphScope() {
            engine->freeGraph();
            engine->m_status = nullptr;
        }
    } scope{this};
    m_status = status;
    m_cancelSeen = false;
    buildGraph(source, destination, x0, x1);
    JIncrRaster* sink = m_graph.sink;

    const int32_t d = y1 - y0 + 1;
    // Where the strip before ended (the start of the call for the first).
    m_lastStep = m_batchStep = strip * d;
    m_watch.reset();
    const int32_t perJob = std::max(1, m_rowsPerJob);
    // Every sink row is acquired before it is computed. Taking the references
    // of a whole strip at once costs as much as a few rows of filtering and
    // would leave every worker idle meanwhile; so each job's rows of the first
    // batch are taken just before it is posted, and each following batch's
    // while the batch before it runs. That is sound because the references
    // taken then are on rows that the running jobs either hold references on
    // themselves (then one more reference changes nothing for them) or will
    // never read again (then the row is computed anew, to the same bits, for
    // the job that needs it); see jincrraster.h.
    const int64_t batchRows = m_workers.empty() ? int64_t(d) : int64_t(perJob) * workerCount();
    int32_t acquired = y0 - 1;  // rows y0 .. acquired have their references
    auto acquireThrough = [&](int64_t last) {
        const int32_t end = int32_t(std::min<int64_t>(y1, last));
        while (acquired < end) {
            sink->acquireRow(++acquired);
            reportIfDue();
        }
    };
    int32_t reported = y0;  // rows y0 .. reported - 1 went to rowDone
    auto reportRows = [&](int32_t end) {
        for (; reported < end; ++reported) {
            destination->rowDone(reported, x0, x1);
            reportIfDue();
        }
    };
    // Without workers the calling thread computes the strip in one go.
    if (m_workers.empty())
        acquireThrough(y1);

    bool cancelled = false;
    int32_t r = y0;  // the rows before r are finished
    while (r <= y1 && !cancelled) {
        m_batchStep = strip * d + (r - y0);
        int32_t stop = r;
        if (m_workers.empty()) {
            computeOnCaller(sink, r, y1);
            stop = y1 + 1;
        } else {
            stop = postBatch(sink, r, y1, perJob,
                             [&acquireThrough](int32_t jobLast) { acquireThrough(jobLast); });
            try {
                acquireThrough(int64_t(stop) + batchRows - 1);
                // The batch before, while the workers run this one.
                reportRows(r);
                awaitBatch();
            } catch (...) {
                abandonBatch(m_workers.size());
                throw;
            }
            finishBatch();
            // Cancelled while it ran: the batch may have been given up half
            // done, so none of its rows count.
            if (m_cancelSeen)
                break;
        }
        if (status) {
            // Offsets within the rectangle, so that one that does not start
            // at row 0 (a preview) never runs past its total.
            const int32_t done = stop - y0;
            report(strip * d + done - 1);
            status->setValidLines(strip > 0 ? d : done);
            cancelled = status->isCancelled();
        }
        r = stop;
    }
    reportRows(r);
    if (status) {
        report((strip + 1) * d);
        status->setValidLines(d);
    }
    return !cancelled && !m_cancelSeen;
}

// ---- incremental variant ----------------------------------------------------

void JDenoiser::beginIncremental(JImageAdapter* source, JRect<int32_t> rect,
                                 JImageAdapter* destination, int32_t rowsPerStep) {
    endIncremental();
    rect.intersect(JRect<int32_t>(0, 0, source->width(), source->height()));
    m_incFirstRow = m_incNextRow = rect.top;
    m_incLastRow = rect.bottom - 1;
    m_incFirstColumn = rect.left;
    m_incLastColumn = rect.right - 1;
    if (rect.isEmpty()) {
        m_incLastRow = m_incFirstRow - 1;
        return;
    }
    buildGraph(source, destination, m_incFirstColumn, m_incLastColumn);
    for (int32_t y = m_incFirstRow; y <= m_incLastRow; ++y)
        m_graph.sink->acquireRow(y);
    m_incDestination = destination;
    m_incRowsPerStep =
        m_workers.empty() ? std::max(1, rowsPerStep) : std::max(1, rowsPerStep / workerCount());
}

bool JDenoiser::hasPendingRows() const {
    return m_incDestination && m_graph.sink && m_incNextRow <= m_incLastRow;
}

int32_t JDenoiser::stepIncremental() {
    if (!hasPendingRows())
        return m_incLastRow;
    const int32_t first = m_incNextRow;
    int32_t stop;
    try {
        if (m_workers.empty()) {
            stop = int32_t(
                std::min<int64_t>(int64_t(m_incLastRow) + 1, int64_t(first) + m_incRowsPerStep));
            computeOnCaller(m_graph.sink, first, stop - 1);
        } else {
            stop = runBatch(m_graph.sink, first, m_incLastRow, m_incRowsPerStep);
        }
        m_incNextRow = stop;
        for (int32_t y = first; y < stop; ++y)
            m_incDestination->rowDone(y, m_incFirstColumn, m_incLastColumn);
    } catch (...) {
        endIncremental();
        throw;
    }
    return std::min(m_incLastRow, m_incNextRow - 1);
}

void JDenoiser::endIncremental() {
    freeGraph();
    m_incDestination = nullptr;
}
