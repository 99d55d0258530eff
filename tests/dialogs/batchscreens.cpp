// dialogs_batch_screens OUTDIR: saves pictures of the batch dialog to look
// at, not to test: the settings page of two folders (one with a skipped file
// and warnings, one that overwrites), each option page, and the log page in
// the middle of a run and at its end. The folders and images are made in a
// temporary folder; HOME points there too.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <random>

#include "batch/jbatch.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jtilecache.h"
#include "dialogs/batchdlg.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"
#include "process/settings/appsettings.h"
#include "ui/prompts.h"

namespace {

QString g_out;

// Ten rounds of events with 20 ms of sleep after each take at least 200 ms, so paints and timers
// that one round sets off are served by a later one.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

void shoot(QWidget* w, const QString& name) {
    settle();
    const QString path = g_out + "/" + name + ".png";
    // A picture that cannot be written is only reported: the remaining ones are still taken and
    // the exit code stays 0.
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A plain grey row image with noise, big enough that a run takes a moment.
class NoisyImage : public JImageAdapter {
public:
    NoisyImage(int32_t w, int32_t h) : m_w(w), m_h(h) {}
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    void readRow(int32_t y, int32_t x0, int32_t x1, JPixel16* dst) override {
        // The seed comes from the row and its first column, so reading the same span again gives
        // the same noise in whatever order the rows are asked for. Another x0 gives other noise.
        std::mt19937 rng(uint32_t(y * 7919 + x0));
        std::normal_distribution<float> noise(0.0f, 1500.0f);
        // x1 is inclusive: dst needs room for x1 - x0 + 1 pixels.
        for (int32_t x = x0; x <= x1; ++x) {
            // Comparing the two halves makes a checkerboard: top left (true == true) and bottom
            // right (false == false) get 20000, the other two quarters 42000.
            const float base = (x < m_w / 2) == (y < m_h / 2) ? 20000.0f : 42000.0f;
            // Clamped before the cast, because a float outside the range of uint16_t has no
            // defined conversion.
            const auto v = uint16_t(std::clamp(base + noise(rng), 0.0f, 65535.0f));
            dst[x - x0] = JPixel16{v, uint16_t(v / 2 + 9000), v, 65535};
        }
    }
    void writeRow(int32_t, int32_t, int32_t, const JPixel16*) override {}

private:
    int32_t m_w, m_h;
};

void writeImage(const QString& path, int32_t size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    NoisyImage image(size, size);
    JImageMetadata record;
    JSaveInfo info;
    info.path = path;
    // The defaults go in before the type and depth, so that the two values set below are the ones
    // that stand.
    info.setDefaults(record);
    info.fileType = JImageFileType::TiffExif;
    info.depth = 16;
    writeTiffFile(record, image, info, nullptr);
}

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    (void)f.open(QIODevice::WriteOnly);
}

// Answers the Add button with the queued folders.
class FolderPrompts : public QtPrompts {
public:
    QStringList folders;
    QString existingFolder(const FileRequest&) override {
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogs_batch_screens OUTDIR\n");
        return 2;
    }
    // Declared first and so destroyed last: the folder outlives all that works in it. HOME is
    // changed before QApplication exists, so no early lookup reaches the real home.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    AppSettings::create();
    g_tileCache.init(home.filePath("scratch.tmp"), int64_t(128) << 20, false, false);
    FolderPrompts prompts;
    installPrompts(&prompts);

    const QString holiday = home.filePath("Photos/Holiday <2024> & more");
    const QString studio = home.filePath("Photos/Studio");
    writeImage(holiday + "/beach.tif", 1024);
    writeImage(holiday + "/harbour.tif", 1024);
    touch(holiday + "/dunes.jpg");
    // The output of dunes.jpg is already there, which makes it the skipped file while the folder
    // does not overwrite.
    touch(holiday + "/filtered/dunes_filtered.tif");
    touch(studio + "/portrait.tif");
    touch(studio + "/still life.tif");
    touch(studio + "/filtered/portrait_filtered.tif");

    {
        BatchDlg dlg(nullptr, "batch dlg", true);
        dlg.show();
        prompts.folders = {holiday, studio};
        // Each click takes one folder from the queue, and the folder added last is the selected
        // one.
        dlg.addBtn->click();
        dlg.addBtn->click();
        dlg.overwriteChkBox->click();  // the studio overwrites
        shoot(&dlg, "batch_settings_overwrite");
        dlg.dirListBox->setCurrentRow(0);
        shoot(&dlg, "batch_settings_skip");
        for (int page = 0; page < 3; ++page) {
            dlg.optionTabs->setCurrentIndex(page);
            shoot(&dlg, QString("batch_options_%1").arg(page));
        }
        dlg.optionTabs->setCurrentIndex(2);
        dlg.profileCombo->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the slot
        // is reached by emitting it here.
        emit dlg.profileCombo->activated(2);
        shoot(&dlg, "batch_settings_warnings");
        dlg.profileCombo->setCurrentIndex(1);
        emit dlg.profileCombo->activated(1);

        bool taken = false;
        QTimer poll;
        // The click on executeBtn returns only after the run, so the picture has to come from a
        // timer served while the run processes events.
        QObject::connect(&poll, &QTimer::timeout, &dlg, [&] {
            if (!taken && dlg.messageLbl2->text().startsWith("Removing noise")) {
                // Set before processEvents, which can serve this same timer again.
                taken = true;
                QApplication::processEvents();
                const QString path = g_out + "/batch_log_running.png";
                dlg.grab().save(path);
            }
        });
        poll.start(50);
        dlg.executeBtn->click();
        poll.stop();
        if (!taken)
            std::fprintf(stderr, "the run ended before a picture was taken\n");
        shoot(&dlg, "batch_log_done");
    }
    // prompts lives on this stack and must be uninstalled before it goes.
    installPrompts(nullptr);
    g_tileCache.shutdown();
    AppSettings::destroy();
    return 0;
}
