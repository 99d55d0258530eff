// panels_profiler_screens OUTDIR: saves pictures of the noise profiler panel to look
// at, not to test: after "Profile chart" on a generated chart photograph
// (with the view's outlines), the Cr and Cb charts, the table of an
// annotated profile, and the disabled panel. HOME points into a temporary
// folder for the run.
#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "core/tiles/jtilecache.h"
#include "noise/jprofileheader.h"
#include "profilertest.h"
#include "view/jviewport.h"

namespace {

// Takes one noise profiler panel through its states and saves a picture of each in the folder kept
// here. A generated chart photograph goes into a record, the record gets a viewer and becomes the
// stack's active image, and button clicks then drive the panel as a user would. The later pictures
// build on the profile made by the first click, so the order of the steps matters.
QString g_out;

// The sleeps add up to at least 200 ms, which gives short timers and other threads a chance to
// post events that a later round handles.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// Settles by itself, so a caller can change the panel and shoot at once.
void shoot(QWidget* w, const QString& name) {
    settle();
    const QString path = g_out + "/" + name + ".png";
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: panels_profiler_screens OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    g_tileCache.init(home.path() + "/scratch.tmp", 64 * kTileBytes, false, false);
    AppSettings::create();
    {
        ToolStack stack;
        auto* panel = new NoiseProfiler;
        stack.addTool(panel, "profile.png");
        stack.resize(260, 620);
        ImageRecord record;
        JImage* img = nullptr;
        {
            // A sigma of 0.02 of the full range is about 1311 of 65535. The fixed seed repeats the
            // same noise in each run.
            auto image = profilertest::ChartPhoto::make(0.02, 5);
            // Taken before the move, which leaves the unique pointer empty.
            img = image.get();
            record.setImage(std::move(image));
        }
        auto* viewer = new ImageViewer(img);
        viewer->resize(700, 380);
        record.setViewer(viewer);
        QObject::connect(panel, &ToolBase::onSetMouseTool,
                         [viewer](JMouseTool* t) { viewer->setMouseTool(t); });
        stack.activateImage(&record);
        stack.raiseTool(panel);
        stack.show();
        viewer->show();
        settle();
        shoot(&stack, "profiler_empty");
        panel->quickProfileButton()->click();
        // With 12 by 6 squares at a pitch of 136 the chart is 1632 by 816 pixels; at 0.33 that is
        // about 539 by 269, which fits the viewer of 700 by 380.
        viewer->viewport()->setZoom(0.33f);
        viewer->updateScrollbars();
        viewer->viewport()->redraw();
        shoot(&stack, "profiler_chart_y");
        shoot(viewer, "profiler_outlines");
        panel->chartButton(1)->click();
        shoot(panel->chartFrame(), "profiler_chart_cr");
        panel->chartButton(2)->click();
        shoot(panel->chartFrame(), "profiler_chart_cb");
        JProfileHeader h;
        h.maker = JOptional<QString>("Examplecam");
        // The angle brackets here and the ampersand in the comment would show in the picture if
        // the table took them for markup.
        h.model = JOptional<QString>("EC-7 <Mark II>");
        h.iso = JOptional<int32_t>(800);
        h.author = JOptional<QString>("A. Tester");
        h.comment = JOptional<QString>("Chart at 5000 K & slightly defocused");
        record.profile()->setHeader(h);
        record.profile()->setPath(home.path() + "/examplecam_iso800.nzp");
        // The header and path were set on the profile directly, behind the panel's back, so it has
        // to be told to read them again.
        panel->refresh();
        shoot(&stack, "profiler_annotated");
        stack.idle(false);
        shoot(&stack, "profiler_disabled");
    }
    g_tileCache.shutdown();
    AppSettings::destroy();
    return 0;
}
