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
// To run only the large file: bench_jpegmarkers --benchmark_filter=/3000

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "bench/procmemory.h"
#include "bench/smalljpeg.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "tests/support/memimage.h"

namespace {

constexpr int64_t kPayload = kJpegMaxPayload;

long threadMinorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// The file of `count` markers, made once per count for the whole run.
class MarkerFile {
public:
    static const QString& path(int64_t count) {
        static std::map<int64_t, std::unique_ptr<MarkerFile>> files;
        std::unique_ptr<MarkerFile>& f = files[count];
        if (!f)
            f.reset(new MarkerFile(count));
        return f->m_path;
    }

private:
    explicit MarkerFile(int64_t count) {
        if (!m_dir.isValid())
            qFatal("no temporary folder");
        const QByteArray bytes = benchjpeg::smallJpeg(m_dir.path());
        m_path = m_dir.filePath("markers.jpg");
        QFile out(m_path);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("the JPEG with markers was not written");
        // Payloads that differ from marker to marker, so that no two are
        // alike for whatever might compare them.
        QByteArray marker("\xFF\xEF", 2);
        marker.append(char((kPayload + 2) >> 8)).append(char((kPayload + 2) & 0xFF));
        marker.append(QByteArray(kPayload, '\0'));
        char* const payload = marker.data() + 4;
        bool written = out.write(bytes.left(2)) == 2;
        for (int64_t i = 0; i < count && written; ++i) {
            for (int64_t k = 0; k < kPayload; ++k)
                payload[k] = char((i * 7 + k) & 0xFF);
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
    void report(int64_t count) {
        m_state.counters["minflt"] =
            benchmark::Counter(m_faultSum, benchmark::Counter::kAvgIterations);
        m_state.counters["peak_MB"] = m_peakMost;
        m_state.SetBytesProcessed(int64_t(m_state.iterations()) * count * kPayload);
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

}  // namespace

BENCHMARK_MAIN();
