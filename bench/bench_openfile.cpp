// Opening a 24-megapixel 16-bit TIFF in the main window, to its first paint,
// against reading the same file alone in the same run:
// - OpenToFirstPaint should cost at most 1.15 times ReadImageFile (the fit
//   view paints from a small pyramid level, with no second pass over the file);
// - a full paint of the fitted view alone (counter paint_ms) at most 0.05
//   times the read;
// - status-bar updates (counter max_gap_ms) at most 250 ms apart.
// The window is offscreen at 1600 x 1000; the document lives in the context's
// tile cache over a real scratch file.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app/mainwindow.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "ui/appcontext.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// An uncompressed 16-bit RGB TIFF with a smooth pattern.
void writeTiff16(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    const quint32 bitsAt = 8 + 2 + 10 * 12 + 4, dataAt = bitsAt + 6;
    s.writeRawData("II", 2);
    s << quint16(42) << quint32(8) << quint16(10);
    auto entry = [&](quint16 tag, quint16 type, quint32 value, quint32 count = 1) {
        s << tag << type << count;
        if (type == 3 && count == 1)
            s << quint16(value) << quint16(0);
        else
            s << value;
    };
    entry(256, 3, kWidth);
    entry(257, 3, kHeight);
    entry(258, 3, bitsAt, 3);
    entry(259, 3, 1);
    entry(262, 3, 2);
    entry(273, 4, dataAt);
    entry(277, 3, 3);
    entry(278, 3, kHeight);
    entry(279, 4, quint32(qint64(kWidth) * kHeight * 6));
    entry(284, 3, 1);
    s << quint32(0) << quint16(16) << quint16(16) << quint16(16);
    std::vector<quint16> row(size_t(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[size_t(x) * 3] = quint16(x * 10);
            row[size_t(x) * 3 + 1] = quint16(y * 16);
            row[size_t(x) * 3 + 2] = quint16((x + y) * 5);
        }
        f.write(reinterpret_cast<const char*>(row.data()), qint64(row.size() * 2));
    }
}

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
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(".config")));
        QSettings s(dir.filePath(".calvora/Calvora.conf"), QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", dir.path());
        s.setValue("image_cache/mbytes", 1024);
        s.sync();
        if (!AppContext::create())
            qFatal("the context did not start");
        path = dir.filePath("big.tif");
        writeTiff16(path);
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

Fixture& fixture() {
    static Fixture f;
    return f;
}

void ReadImageFile(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        JImage image(1, 1);
        readImageFile(f.path, image, JLoadMode::Open, nullptr);
        benchmark::DoNotOptimize(image.width());
    }
}
BENCHMARK(ReadImageFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void OpenToFirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
