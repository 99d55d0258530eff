// The main window's own costs, with ten 1500 x 1000 images and one
// 6000 x 4000 16-bit image open, the window offscreen at 1600 x 1000:
// - IdleStep: one run of the 100 ms idle step (action states, zoom label,
//   panels' idle turns, caption); counter period_share is its time as a part
//   of the 100 ms period and should stay at most 0.01;
// - Rotate24MP: a left turn of the 24-megapixel image through the window's
//   command (status-bar progress, refresh from a small pyramid level,
//   panels told of the image) against JImage::rotateLeft alone on the same
//   document, interleaved in every iteration so that the machine's load
//   touches both alike; the counters are the fastest iteration of each, and
//   ratio should stay at most 1.1; cpu_ratio is the same for the GUI
//   thread's processor time, steadier on a loaded machine.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "bench/guibench.h"
#include "bench/smoothtiff.h"
#include "imageio/jimage.h"
#include "ui/appcontext.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"

namespace {

constexpr int kBigWidth = 6000, kBigHeight = 4000;
constexpr int kSmallWidth = 1500, kSmallHeight = 1000, kSmallCount = 10;

// Processor time of the calling thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    Fixture() {
        benchgui::useHome(dir.path());
        QSettings s(dir.filePath(".calvora/Calvora.conf"), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", dir.path());
        s.setValue("image_cache/mbytes", 1400);
        s.sync();
        if (!AppContext::create())
            qFatal("the context did not start");
        const QString small = dir.filePath("small.tif"), big = dir.filePath("big.tif");
        benchfile::writeTiff16(small, kSmallWidth, kSmallHeight);
        benchfile::writeTiff16(big, kBigWidth, kBigHeight);
        window = std::make_unique<MainWindow>();
        window->resize(1600, 1000);
        window->show();
        QCoreApplication::processEvents();
        for (int i = 0; i < kSmallCount; ++i)
            window->openFile(small);
        window->openFile(big);
        if (window->records().size() != size_t(kSmallCount + 1))
            qFatal("the images did not open");
        QCoreApplication::processEvents();
    }
    ~Fixture() {
        for (ImageRecord* r : window->records())
            r->image()->setModified(false);
        window.reset();
        AppContext::destroy();
    }
};

void IdleStep(benchmark::State& state) {
    Fixture& f = benchgui::fixture<Fixture>();
    f.window->setWindowTitle(QStringLiteral("not yet"));
    f.window->idle();
    if (f.window->windowTitle() == "not yet")
        qFatal("the idle step did not run");
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        f.window->idle();
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["period_share"] = total / double(state.iterations()) / 100.0;
}
BENCHMARK(IdleStep)->Unit(benchmark::kMicrosecond)->Iterations(200);

void Rotate24MP(benchmark::State& state) {
    Fixture& f = benchgui::fixture<Fixture>();
    JImage* image = f.window->activeRecord()->image();
    if (image->width() * image->height() != kBigWidth * kBigHeight)
        qFatal("the large image is not active");
    std::vector<double> alone, through, aloneCpu, throughCpu;
    auto turnAlone = [&] {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        image->rotateLeft(nullptr);
        aloneCpu.push_back(threadCpuMs() - cpu);
        alone.push_back(double(clock.nsecsElapsed()) / 1e6);
        // The view back in step with the document, untimed.
        state.PauseTiming();
        f.window->activeRecord()->viewer()->refresh();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    };
    auto turnThroughWindow = [&] {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        f.window->toolRotateLeft90();
        QCoreApplication::processEvents();  // the repaint it asked for
        throughCpu.push_back(threadCpuMs() - cpu);
        through.push_back(double(clock.nsecsElapsed()) / 1e6);
    };
    // The second turn of a pair runs slower (it reads what the first has just
    // written): the order changes every iteration.
    bool aloneFirst = true;
    for (auto _ : state) {
        if (aloneFirst) {
            turnAlone();
            turnThroughWindow();
        } else {
            turnThroughWindow();
            turnAlone();
        }
        aloneFirst = !aloneFirst;
    }
    // The fastest of each: the machine's other load only ever adds time.
    auto fastest = [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    };
    state.counters["alone_ms"] = fastest(alone);
    state.counters["window_ms"] = fastest(through);
    state.counters["ratio"] = fastest(through) / fastest(alone);
    // The GUI thread's own processor time, which waiting for a processor
    // on a busy machine does not inflate.
    state.counters["alone_cpu_ms"] = fastest(aloneCpu);
    state.counters["window_cpu_ms"] = fastest(throughCpu);
    state.counters["cpu_ratio"] = fastest(throughCpu) / fastest(aloneCpu);
}
BENCHMARK(Rotate24MP)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchgui::offscreenUnlessSet();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchgui::releaseFixture<Fixture>();
    return 0;
}
