// panels_brush_screens OUTDIR JPEG [--stay]: saves pictures of the Fadewand
// panel and the three metadata viewers to look at, not to test: the brush's
// soft pattern and a hard one of radius 100 on a filtered photograph, its two
// warnings (no before image; a before image of another height), and the
// information, EXIF and IPTC viewers on the JPEG's metadata. With --stay the
// window stays up afterwards (for a screenshot of the real display).
// HOME points into a temporary folder for the run.

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <cstdio>

#include "core/jstatus.h"
#include "core/tiles/jtilecache.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "panels/metadataviewer.h"
#include "panels/undobrush.h"
#include "process/settings/appsettings.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/toolstack.h"

namespace {

// Puts the brush panel, an image viewer and three metadata panels side by side in one window,
// shows image records in them and saves grabs of the widgets as files in the folder kept here. A
// picture comes about in steps: a record is made active on a tool stack, settle lets the widgets
// catch up, then the grab goes to save. The tile cache and the settings are set up before any
// image or widget. Images and widgets live in an inner block of main, so they are gone before both
// are torn down.
QString g_out;

void save(const QImage& img, const QString& name) {
    const QString path = g_out + "/" + name;
    if (!img.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Runs several rounds because handling one event can post another, as a layout change leads to a
// repaint. It does not wait for timers that are due later.
void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The image starts as a 1 by 1 placeholder that readImageFile loads into through the reference.
std::unique_ptr<JImage> readJpeg(const QString& path) {
    auto image = std::make_unique<JImage>(1, 1);
    JStatus status;
    readImageFile(path, *image, JLoadMode::Open, &status);
    return image;
}

// The photograph as its before image and a grey version of it as the
// committed "filter" result.
void fakeFilter(JImage& image) {
    // The result goes into the alternate while the rows are read from the base, so the colour
    // original survives beside the grey version.
    JRasterPyramid& out = *image.prepareAlternate();
    std::vector<JPixel16> row(size_t(image.width()));
    for (int32_t y = 0; y < image.height(); ++y) {
        image.baseRaster()->readRow(y, row.data());
        for (JPixel16& p : row) {
            // The sum needs more than 16 bits: three channels at 65535 make 196605, and dividing
            // by 3 gives 65535 back. 60000, 30000 and 3000 become 31000.
            const uint16_t g = uint16_t((uint32_t(p.r) + p.g + p.b) / 3);
            p = JPixel16{g, g, g, 65535};
        }
        out.level(0)->writeRow(y, row.data());
    }
    // The loop wrote level 0 alone; the smaller levels are derived from it, so this has to follow
    // the last row.
    out.rebuildAllLevels();
    image.commitAlternate("Remove noise");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: panels_brush_screens OUTDIR JPEG [--stay]\n");
        return 2;
    }
    QTemporaryDir home;
    // Set before the application and the settings exist, so that what they look up under the home
    // folder lands in the temporary one.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    const QString jpeg = QString::fromLocal8Bit(argv[2]);
    const bool stay = argc > 3 && QByteArray(argv[3]) == "--stay";
    // The cast comes before the shift so that the size is computed in 64 bits: 256 << 20 is
    // 268435456 bytes.
    g_tileCache.init(home.path() + "/scratch.tmp", int64_t(256) << 20, false, false);
    AppSettings::create();
    int rc = 0;
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* brushStack = new ToolStack(&window);
        auto* brush = new UndoBrush;
        brushStack->addTool(brush, "undo_brush.png");
        brushStack->setFixedWidth(300);
        layout->addWidget(brushStack);

        ImageRecord filtered;
        filtered.setImage(readJpeg(jpeg));
        fakeFilter(*filtered.image());
        auto* viewer = new ImageViewer(filtered.image(), &window);
        viewer->setMinimumSize(300, 600);
        viewer->setMaximumWidth(340);
        layout->addWidget(viewer);
        filtered.setViewer(viewer);

        // One row per metadata panel. The flags choose which sections the shared panel class
        // shows, with summary also switching the file information; the two pointers are filled in
        // by the loop below and used by the later ones.
        struct Viewer {
            const char* title;
            const char* icon;
            bool summary, exif, iptc;
            MetadataViewer* panel = nullptr;
            ToolStack* stack = nullptr;
        };
        Viewer viewers[] = {{"Info viewer", "information.png", true, false, false},
                            {"EXIF viewer", "info_exif.png", false, true, false},
                            {"IPTC viewer", "info_iptc.png", false, false, true}};
        for (Viewer& v : viewers) {
            v.stack = new ToolStack(&window);
            v.panel = new MetadataViewer;
            v.panel->setTitle(v.title);
            v.panel->setShowSummary(v.summary);
            v.panel->setShowFileInfo(v.summary);
            v.panel->setShowExif(v.exif);
            v.panel->setShowIptc(v.iptc);
            v.panel->showMetadata(nullptr);
            v.stack->addTool(v.panel, v.icon);
            v.stack->setFixedWidth(290);
            layout->addWidget(v.stack);
        }
        window.resize(1560, 900);
        window.show();
        brushStack->raiseTool(brush);
        QObject::connect(brushStack, &ToolStack::onSetMouseTool, viewer,
                         &ImageViewer::setMouseTool);
        for (Viewer& v : viewers) {
            v.stack->raiseTool(v.panel);
            v.stack->activateImage(&filtered);
        }
        brushStack->activateImage(&filtered);
        settle();
        save(brush->grab().toImage(), "brush_soft.png");
        // The icon name already ends in .png, so information.png gives viewer_information.png.
        for (const Viewer& v : viewers)
            save(v.panel->grab().toImage(), QString("viewer_%1").arg(v.icon));

        {
            // This record gets a base image and no alternate, which is the case without a before
            // image.
            ImageRecord plain;
            plain.setImage(readJpeg(jpeg));
            brushStack->activateImage(&plain);
            brushStack->idle(true);
            settle();
            save(brush->grab().toImage(), "brush_nothing_to_undo.png");

            ImageRecord taller;
            taller.setImage(readJpeg(jpeg));
            // The alternate is 40 rows taller than the base, so a photograph of 400 by 300 gets
            // one of 400 by 340. Its pixels are not filled in, since it is the size that matters
            // here.
            JImage& t = *taller.image();
            (void)t.prepareAlternateOfSize(t.width(), t.height() + 40);
            t.commitAlternate("taller");
            brushStack->activateImage(&taller);
            brushStack->idle(true);
            settle();
            save(brush->grab().toImage(), "brush_other_size.png");
            // The stack was given the addresses of plain and taller, which end with this block, so
            // it has to let go first.
            brushStack->activateImage(nullptr);
        }

        brushStack->activateImage(&filtered);
        brush->hardRadio()->click();
        brush->radiusSlider()->setValue(100);
        settle();
        save(brush->grab().toImage(), "brush_hard_r100.png");
        save(window.grab().toImage(), "window.png");
        // The event loop runs while the records and widgets still exist, and its exit code becomes
        // the program's.
        if (stay)
            rc = app.exec();
        brushStack->activateImage(nullptr);
        for (Viewer& v : viewers)
            v.stack->activateImage(nullptr);
        // The viewer shows the image of filtered but is a child of window, which is declared
        // earlier and so destroyed later than filtered. Deleting it here ends it while the image
        // exists, and Qt takes it off the window's list of children.
        delete viewer;
    }
    AppSettings::destroy();
    g_tileCache.shutdown();
    return rc;
}
