// Opening a 24-megapixel 16-bit TIFF in the main window, to its first paint,
// against reading the same file alone in the same run:
// - OpenToFirstPaint should cost at most 1.15 times ReadImageFile (the fit
//   view paints from a small pyramid level, with no second pass over the file);
// - a full paint of the fitted view alone (counter paint_ms) at most 0.05
//   times the read;
// - status-bar updates (counter max_gap_ms) at most 250 ms apart.
// The window is offscreen at 1600 x 1000; the document lives in the context's
// tile cache over a real scratch file.
//
// Apart from the window: a 64 x 64 JPEG with 20,000 and with 200,000 one-byte
// comments right after its start, read whole as a document's load reads it.
// Ten times as many comments should cost about ten times as much, not a
// hundred; a table at the end sets the two times and their ratio side by side.
// What a ratio holds above ten is mostly the record's blocks of the larger
// file, which the allocator hands back to the system and touches afresh on
// the next load.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "app/mainwindow.h"
#include "bench/guibench.h"
#include "bench/smalljpeg.h"
#include "bench/smoothtiff.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "imageio/jjpegfile.h"
#include "imageio/jsaveoptions.h"
#include "tests/support/memimage.h"
#include "ui/appcontext.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Notes the first paint of any widget inside a viewer.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            for (QObject* p = o; p; p = p->parent())
                if (qobject_cast<ImageViewer*>(p))
                    painted = true;
        }
        return false;
    }
};

struct Fixture {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MainWindow> window;
    Fixture() {
        benchgui::useHome(dir.path());
        QSettings s(dir.filePath(".calvora/Calvora.conf"), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", dir.path());
        s.setValue("image_cache/mbytes", 1024);
        s.sync();
        if (!AppContext::create())
            qFatal("the context did not start");
        path = dir.filePath("big.tif");
        benchfile::writeTiff16(path, kWidth, kHeight);
        window = std::make_unique<MainWindow>();
        window->resize(1600, 1000);
        window->show();
        QCoreApplication::processEvents();
    }
    ~Fixture() {
        window.reset();
        AppContext::destroy();
    }
};

void ReadImageFile(benchmark::State& state) {
    Fixture& f = benchgui::fixture<Fixture>();
    for (auto _ : state) {
        JImage image(1, 1);
        readImageFile(f.path, image, JLoadMode::Open, nullptr);
        benchmark::DoNotOptimize(image.width());
    }
}
BENCHMARK(ReadImageFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenToFirstPaint(benchmark::State& state) {
    Fixture& f = benchgui::fixture<Fixture>();
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    double paintMs = 0, maxGapMs = 0;
    QElapsedTimer sinceUpdate;
    auto note = [&] {
        if (sinceUpdate.isValid())
            maxGapMs = std::max(maxGapMs, sinceUpdate.nsecsElapsed() / 1e6);
        sinceUpdate.start();
    };
    JStatus& bar = f.window->barStatus();
    auto c1 = QObject::connect(&bar, &JStatus::onBegin, [&](const QString&) { note(); });
    auto c2 = QObject::connect(
        &bar, &JStatus::onUpdate, f.window.get(), [&](int, bool&) { note(); },
        Qt::DirectConnection);
    auto c3 = QObject::connect(&bar, &JStatus::onEnd, [&] { note(); });
    for (auto _ : state) {
        watch.painted = false;
        sinceUpdate.invalidate();
        f.window->openFile(f.path);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        // One more full paint of the fitted view, on its own.
        QWidget* view = f.window->records().front()->viewer()->view();
        QElapsedTimer paint;
        paint.start();
        view->repaint();
        paintMs += paint.nsecsElapsed() / 1e6;
        f.window->closeImage(f.window->records().front()->image());
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    qApp->removeEventFilter(&watch);
    state.counters["paint_ms"] = paintMs / double(state.iterations());
    state.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// The least seconds of a load, by the number of comments, for the table.
std::map<int64_t, double>& commentLoadSeconds() {
    static std::map<int64_t, double> seconds;
    return seconds;
}

// A small JPEG written by the program's own writer, with `count` one-byte
// comments spliced in after its start-of-image marker.
QByteArray jpegWithComments(const QString& dir, int64_t count) {
    const QByteArray bytes = benchjpeg::smallJpeg(dir);
    return bytes.left(2) + QByteArray("\xFF\xFE\x00\x03x", 5).repeated(qsizetype(count)) +
           bytes.mid(2);
}

void OpenJpegWithComments(benchmark::State& state) {
    const int64_t count = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath("comments.jpg");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpegWithComments(dir.path(), count)) < 0)
        qFatal("the JPEG with comments was not written");
    file.close();
    double least = 1e9;
    for (auto _ : state) {
        std::optional<MemImage> image;
        JImageMetadata record;
        const auto start = std::chrono::steady_clock::now();
        readJpegImage(
            path, record,
            [&](int32_t w, int32_t h) -> JImageAdapter& { return image.emplace(w, h); }, nullptr);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        least = std::min(least, took.count());
        benchmark::DoNotOptimize(record.jpegMarkers.size());
    }
    commentLoadSeconds()[count] = least;
}
BENCHMARK(OpenJpegWithComments)
    ->Arg(20000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void printCommentTable() {
    const std::map<int64_t, double>& seconds = commentLoadSeconds();
    if (seconds.size() < 2)
        return;
    const auto few = seconds.begin();
    const auto many = std::prev(seconds.end());
    std::printf(
        "\nA 64 x 64 JPEG with one-byte comments, read whole (least of the runs):\n"
        "  %lld comments %.1f ms, %lld comments %.1f ms: ratio %.1f (count ratio %.0f)\n",
        static_cast<long long>(few->first), few->second * 1e3, static_cast<long long>(many->first),
        many->second * 1e3, many->second / few->second, double(many->first) / double(few->first));
}

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printCommentTable();
    benchgui::releaseFixture<Fixture>();
    return 0;
}
