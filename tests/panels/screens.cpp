// panels_screens OUTDIR [PHOTO]: saves pictures of the noise filter panel to
// look at, not to test: the Standard page with and without the advanced
// rows, the Color-specific page with a selected patch and eye-dropper
// swatches, and a noisy photograph at 1:1 with the preview square before
// and after Remove noise (the same area cut out of both, side by side).
// HOME points into a temporary folder for the run.

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <random>

#include "core/colour/jcolor.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "noise/jcolorchart.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "panels/noisefilter.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jeyedropper.h"
#include "view/jsquaretool.h"
#include "view/jviewport.h"
#include "view/toolstack.h"

namespace {

QString g_out;

void save(const QImage& img, const QString& name) {
    const QString path = g_out + "/" + name;
    if (!img.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The photograph with seeded Gaussian noise (sigma 12 of 255 per channel),
// or a grey ramp when it cannot be read.
std::unique_ptr<JImage> noisyPhoto(const QString& path) {
    QImage src(path);
    if (src.isNull()) {
        src = QImage(512, 512, QImage::Format_RGB32);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                src.setPixel(x, y, qRgb(x / 2, y / 2, 128));
    }
    src = src.convertToFormat(QImage::Format_RGB32);
    auto image = std::make_unique<JImage>(src.width(), src.height());
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.0f, 12.0f * 257.0f);
    auto ch = [&](int v) {
        return uint16_t(std::clamp(float(v) * 257.0f + noise(rng), 0.0f, 65535.0f));
    };
    std::vector<JPixel16> row(size_t(src.width()));
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x)
            row[size_t(x)] =
                JPixel16{ch(qRed(line[x])), ch(qGreen(line[x])), ch(qBlue(line[x])), 65535};
        image->baseRaster()->writeRow(y, row.data());
    }
    image->pyramid()->rebuildAllLevels();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: panels_screens OUTDIR [PHOTO]\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    const QString photo = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                   : "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    g_tileCache.init(home.path() + "/scratch.tmp", int64_t(256) << 20, false, false);
    AppSettings::create();
    AppSettings::instance()->writeEntry("cpu/num_threads", 4);

    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* stack = new ToolStack(&window);
        auto* panel = new NoiseFilter;
        stack->addTool(panel, "gear.png");
        stack->setFixedWidth(300);
        layout->addWidget(stack);

        ImageRecord record;
        record.setImage(noisyPhoto(photo));
        auto* viewer = new ImageViewer(record.image(), &window);
        viewer->setMinimumSize(640, 600);
        layout->addWidget(viewer);
        record.setViewer(viewer);
        (void)JImageSteps::buildProfile(*record.image(), *record.profile(), nullptr);
        window.resize(980, 720);
        window.show();
        stack->raiseTool(panel);
        stack->activateImage(&record);
        viewer->zoomActual();
        QObject::connect(stack, &ToolStack::onSetMouseTool, viewer, &ImageViewer::setMouseTool);
        settle();

        save(panel->grab().toImage(), "filter_standard.png");
        panel->advancedBox()->click();
        settle();
        save(panel->grab().toImage(), "filter_standard_advanced.png");

        panel->pages()->setCurrentIndex(1);
        settle();
        // Three picks around one patch: one sample with three extra points.
        const JLabCoord base = JColorChart::instance().patch(2, 1);
        for (float d : {0.0f, 1.5f, -1.5f})
            emit panel->eyeDropper()->sampled(JLabCoord{base.L + d, base.a - d, base.b + d});
        settle();
        save(panel->grab().toImage(), "filter_color.png");
        panel->pages()->setCurrentIndex(0);

        // The square on the face, at 1:1.
        const JRect<int32_t> square(100, 20, 450, 370);
        emit panel->squareTool()->onSelectSquare(square);
        settle();
        const QImage before = window.grab().toImage();
        save(before, "filter_preview_before.png");
        const QImage squareShot = viewer->view()->grab().toImage();

        panel->removeButton()->click();
        settle();
        const QImage after = window.grab().toImage();
        save(after, "filter_preview_after.png");
        const QImage wholeShot = viewer->view()->grab().toImage();
        // The preview square and the same area of the filtered image.
        QImage pair(squareShot.width() * 2 + 8, squareShot.height(), QImage::Format_RGB32);
        pair.fill(Qt::white);
        QPainter p(&pair);
        p.drawImage(0, 0, squareShot);
        p.drawImage(squareShot.width() + 8, 0, wholeShot);
        p.end();
        save(pair, "filter_square_vs_result.png");
        stack->activateImage(nullptr);
        delete viewer;
    }
    AppSettings::destroy();
    g_tileCache.shutdown();
    return 0;
}
