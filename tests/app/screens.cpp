// app_screens MODE OUTDIR PHOTO: the whole program, started as `calvora`
// would start, brought into a state to look at, not to test. Run it under a
// virtual screen (it needs a real window system for the key presses of the
// caller's screenshot tool):
// - channels: PHOTO opened; the window grabbed once per channel command
//   into OUTDIR/channel-<n>-<name>.png; then the program ends;
// - filtered: PHOTO opened, profiled and filtered as Remove noise does, the
//   filter panel raised; the program runs on, for the caller to hold B;
// - long: PHOTO opened and filtered on one worker through the window's
//   progress dialog, for the caller to photograph the dialog over the
//   window; the program runs on afterwards.
// Everything else comes from the settings store of the caller's HOME (the
// window's stored geometry, for one).

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/mainwindow.h"
#include "app/runcalvora.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "panels/noisefilter.h"
#include "process/jimagesteps.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"

namespace {

void settle() {
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// Profiles and filters the active image the way the filter panel does.
bool filterActive(MainWindow& w, JStatus* status) {
    ImageRecord* record = w.activeRecord();
    if (!record)
        return false;
    if (!JImageSteps::buildProfile(*record->image(), *record->profile(), status))
        return false;
    JFilterRun run;
    run.updateLevels = true;
    const bool done = JImageSteps::filter(*record->image(), *record->profile(),
                                          *record->filterSettings(), run, status);
    record->viewer()->refresh();
    w.activateImage(record->image());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: app_screens channels|filtered|long OUTDIR PHOTO\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    char* program[] = {argv[0], argv[3], nullptr};
    int count = 2;
    return runCalvora(count, program, [mode, out](MainWindow& w) {
        settle();
        if (mode == "channels") {
            const QList<QAction*> channels = w.channelActions()->actions();
            for (int i = 0; i < channels.size(); ++i) {
                channels[i]->trigger();
                w.idle();
                settle();
                const QString name = channels[i]->text().section(' ', 1, 1);
                w.grab().save(QString("%1/channel-%2-%3.png").arg(out).arg(i).arg(name));
            }
            w.close();
        } else if (mode == "filtered") {
            if (!filterActive(w, nullptr))
                std::fprintf(stderr, "app_screens: the filter did not run\n");
            w.toolNoiseFilter();
            w.idle();
        } else if (mode == "long") {
            filterActive(w, &w.dialogStatus());
        }
    });
}
