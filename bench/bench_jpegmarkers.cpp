// A JPEG of hundreds of megabytes of APPn markers, loaded and saved with the
// position kept, as a document's load and save go: 3000 APP15 markers of the
// largest payload (65533 bytes, 197 MB in all) after the start of a 64 x 64
// picture, and a tenth as many. The load reads the markers into the record;
// the save writes every one of them out again from the record's store.
// Beside the processor time of each, per run: the minor page faults (fresh
// pages touched: a store grown by doubling, or bytes copied once more, shows
// here) and the most resident memory added, in MB (peak_MB), which for the
// load should stay near twice the markers' bytes (the reader's and the
// record's) and for the save near nothing. MB/s counts the markers' bytes.
//
// The open of such a file into a document, and of one of 100,000 and of a
// million comments of sixty bytes, as the program opens a file: the reader
// keeps the markers in blocks that grow with what is read, lists them into
// the load's own record, and the document takes over the record's markers
// without a copy. Freed memory stays with the allocator meanwhile, so that
// the smaller files' opens touch no fresh page and their time is the
// reader's own work; the record's store of the larger ones, of more than
// 32 MiB, is mapped on its own and touched afresh by every open (minflt),
// which on a small virtual machine is most of their time. Per open, beside
// the time and the figures above, the heap allocated through operator new
// (all of the markers' bytes; not the decoder's nor Qt's own blocks), each
// as a multiple of the markers' payload bytes:
// - heap_x, the most held at once: about 2 for the largest markers, the
//   reader's blocks and the record's store side by side, and 2.4 for the
//   comments, with each one's place in the record's list and its code and
//   length in the blocks;
// - alloc_x, all bytes allocated, freed or not: within a hundredth of
//   heap_x, as nothing the markers fill is freed before the peak. One
//   buffer grown by copying makes it 3.4 to 4.4, and a copy of the markers
//   as the document takes them adds 1 (1.27 for the comments);
// - handover_x, the most added from the reader's end to the open's: 0, and
//   1 (1.27) if the document copied the markers;
// - allocs, how many blocks were allocated: 60 to 100, a few dozen of them
//   the reader's blocks; blocks of one size make it thousands, and a block
//   for each marker as many as the markers.
// The heap's figures do not depend on the machine: a change in them is a
// change in how the markers are held.
//
// To run only the large file: bench_jpegmarkers --benchmark_filter=/3000

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <tuple>

#include "bench/procmemory.h"
#include "bench/smalljpeg.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "tests/support/heldbytes.h"
#include "tests/support/keepfreedmemory.h"
#include "tests/support/memimage.h"

// Every block allocated through operator new is counted by its usable size
// (new[] and the sized and nothrow forms come here too).
void* operator new(std::size_t n) {
    void* const p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    heldbytes::allocated(int64_t(malloc_usable_size(p)));
    return p;
}

void operator delete(void* p) noexcept {
    if (p)
        heldbytes::freed(int64_t(malloc_usable_size(p)));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int64_t kPayload = kJpegMaxPayload;
// The comments of the file of many markers.
constexpr int64_t kCommentBytes = 60;

long threadMinorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// The file of `count` markers of one code and `payload` bytes each, made
// once for the whole run.
class MarkerFile {
public:
    static const QString& path(int64_t count, uint8_t code = 0xEF, int64_t payload = kPayload) {
        static std::map<std::tuple<int64_t, uint8_t, int64_t>, std::unique_ptr<MarkerFile>> files;
        std::unique_ptr<MarkerFile>& f = files[{count, code, payload}];
        if (!f)
            f.reset(new MarkerFile(count, code, payload));
        return f->m_path;
    }

private:
    MarkerFile(int64_t count, uint8_t code, int64_t payload) {
        if (!m_dir.isValid())
            qFatal("no temporary folder");
        const QByteArray bytes = benchjpeg::smallJpeg(m_dir.path());
        m_path = m_dir.filePath("markers.jpg");
        QFile out(m_path);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("the JPEG with markers was not written");
        // Payloads that differ from marker to marker, so that no two are
        // alike for whatever might compare them.
        QByteArray marker("\xFF", 1);
        marker.append(char(code));
        marker.append(char((payload + 2) >> 8)).append(char((payload + 2) & 0xFF));
        marker.append(QByteArray(payload, '\0'));
        char* const bytesOfPayload = marker.data() + 4;
        bool written = out.write(bytes.left(2)) == 2;
        for (int64_t i = 0; i < count && written; ++i) {
            for (int64_t k = 0; k < payload; ++k)
                bytesOfPayload[k] = char((i * 7 + k) & 0xFF);
            written = out.write(marker) == marker.size();
        }
        if (!written || out.write(bytes.mid(2)) != bytes.size() - 2)
            qFatal("the JPEG with markers was not written");
    }

    QTemporaryDir m_dir;
    QString m_path;
};

void load(const QString& path, JImageMetadata& record, std::optional<MemImage>& image) {
    readJpegImage(
        path, record, [&](int32_t w, int32_t h) -> JImageAdapter& { return image.emplace(w, h); },
        nullptr);
}

// Per run: the faults and the peak resident memory added, and the markers'
// bytes as processed.
class RunFigures {
public:
    explicit RunFigures(benchmark::State& state) : m_state(state) {}
    void begin() {
        m_rss = benchmem::statusKiB("VmRSS");
        benchmem::resetPeak();
        m_faults = threadMinorFaults();
    }
    void end() {
        m_faultSum += double(threadMinorFaults() - m_faults);
        m_peakMost = std::max(m_peakMost, double(benchmem::statusKiB("VmHWM") - m_rss) / 1024.0);
    }
    void report(int64_t count, int64_t payload = kPayload) {
        m_state.counters["minflt"] =
            benchmark::Counter(m_faultSum, benchmark::Counter::kAvgIterations);
        m_state.counters["peak_MB"] = m_peakMost;
        m_state.SetBytesProcessed(int64_t(m_state.iterations()) * count * payload);
    }

private:
    benchmark::State& m_state;
    int64_t m_rss = 0;
    long m_faults = 0;
    double m_faultSum = 0;
    double m_peakMost = 0;
};

void LoadJpegWithLargeMarkers(benchmark::State& state) {
    const int64_t count = state.range(0);
    const QString& path = MarkerFile::path(count);
    RunFigures figures(state);
    for (auto _ : state) {
        figures.begin();
        {
            JImageMetadata record;
            std::optional<MemImage> image;
            load(path, record, image);
            if (record.jpegMarkers.size() < size_t(count))
                qFatal("the markers were not all read");
        }
        figures.end();
    }
    figures.report(count);
}

void SaveJpegWithLargeMarkersKeepingThePosition(benchmark::State& state) {
    const int64_t count = state.range(0);
    const QString& path = MarkerFile::path(count);
    JImageMetadata record;
    std::optional<MemImage> image;
    load(path, record, image);
    JSaveInfo info;
    info.setDefaults(record);
    info.path = QFileInfo(path).dir().filePath("saved.jpg");
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = true;
    RunFigures figures(state);
    for (auto _ : state) {
        figures.begin();
        writeJpegFile(record, *image, info, nullptr);
        figures.end();
    }
    if (QFileInfo(info.path).size() < count * (kPayload + 4))
        qFatal("the markers did not all go out");
    QFile::remove(info.path);
    figures.report(count);
}

// The process's tile cache, in which documents make their pyramids, over a
// scratch file of its own, from the first open to the end of the run.
void startTileCache() {
    static const struct Cache {
        QTemporaryDir dir;
        Cache() {
            if (!dir.isValid())
                qFatal("no temporary folder");
            g_tileCache.init(dir.filePath("scratch.tmp"), int64_t(64) << 20, false, false);
        }
        ~Cache() { g_tileCache.shutdown(); }
    } cache;
}

// Per open, the heap through operator new as multiples of the markers'
// payload bytes (see the top of the file).
class HeapFigures {
public:
    HeapFigures(benchmark::State& state, int64_t markerBytes)
        : m_state(state), m_markerBytes(double(markerBytes)) {}
    void begin() {
        m_before = heldbytes::g_held.load();
        m_blocks = heldbytes::g_blocks.load();
        m_bytes = heldbytes::g_allocatedBytes.load();
        heldbytes::g_peak.store(m_before);
    }
    // The reader is done and the record has the markers: the hand-over begins.
    void read() {
        m_readPeak = heldbytes::g_peak.load();
        m_handOver = heldbytes::g_held.load();
        heldbytes::g_peak.store(m_handOver);
    }
    void end() {
        const int64_t peak = heldbytes::g_peak.load();
        m_heapMost = std::max(m_heapMost, double(std::max(m_readPeak, peak) - m_before));
        m_handOverMost = std::max(m_handOverMost, double(peak - m_handOver));
        m_allocatedSum += double(heldbytes::g_allocatedBytes.load() - m_bytes);
        m_blockSum += double(heldbytes::g_blocks.load() - m_blocks);
    }
    void report() {
        const double runs = double(m_state.iterations());
        m_state.counters["heap_x"] = m_heapMost / m_markerBytes;
        m_state.counters["alloc_x"] = m_allocatedSum / runs / m_markerBytes;
        m_state.counters["handover_x"] = m_handOverMost / m_markerBytes;
        m_state.counters["allocs"] = m_blockSum / runs;
    }

private:
    benchmark::State& m_state;
    double m_markerBytes;
    int64_t m_before = 0;
    int64_t m_blocks = 0;
    int64_t m_bytes = 0;
    int64_t m_readPeak = 0;
    int64_t m_handOver = 0;
    double m_heapMost = 0;
    double m_handOverMost = 0;
    double m_allocatedSum = 0;
    double m_blockSum = 0;
};

// Opens the file of `count` markers of `payload` bytes into a new document,
// as the program opens a file, with all the figures of each open. One open
// goes first, untimed: the first of a run also fetches fresh memory for all
// it allocates, and with a short minimum time it would be the only one.
void open(benchmark::State& state, int64_t count, uint8_t code, int64_t payload) {
    const QString& path = MarkerFile::path(count, code, payload);
    startTileCache();
    const KeepFreedMemory keep;
    RunFigures figures(state);
    HeapFigures heap(state, count * payload);
    const auto openOnce = [&] {
        JImage doc(1, 1);
        doc.load(JLoadMode::Open, [&](JImageMetadata& record, const JImageTarget& target) {
            readJpegImage(path, record, target, nullptr);
            heap.read();
        });
        if (doc.metadata().jpegMarkers.size() < size_t(count))
            qFatal("the markers were not all read");
    };
    openOnce();
    for (auto _ : state) {
        figures.begin();
        heap.begin();
        openOnce();
        heap.end();
        figures.end();
    }
    figures.report(count, payload);
    heap.report();
}

void OpenJpegWithLargeMarkers(benchmark::State& state) {
    open(state, state.range(0), 0xEF, kPayload);
}

void OpenJpegWithManyComments(benchmark::State& state) {
    open(state, state.range(0), 0xFE, kCommentBytes);
}

BENCHMARK(LoadJpegWithLargeMarkers)
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(SaveJpegWithLargeMarkersKeepingThePosition)
    ->Arg(300)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(OpenJpegWithLargeMarkers)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenJpegWithManyComments)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
