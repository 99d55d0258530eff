// dialogs_screens OUTDIR: saves pictures of the dialogs to look at, not to
// test: the TIFF and JPEG options, the match criteria with an ISO the list
// lacks, the annotation dialog in both modes, the annotations widget's two
// pages in a host window, the five preferences pages and one page overview
// popped up by its help button. Each dialog runs its real load and modal
// path; the prompts take the picture and cancel. Runs on any Qt platform
// (the popup needs a real one, such as xcb under Xvfb); HOME points into a
// temporary folder for the run.

#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "dialogs/cvannotations.h"
#include "dialogs/cvmatchcriteria.h"
#include "dialogs/preferencesdlg.h"
#include "dialogs/profileannotationdlg.h"
#include "dialogs/saveoptionsdlg.h"
#include "process/settings/appsettings.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

QString g_out;

void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

void save(const QPixmap& picture, const QString& name) {
    const QString path = g_out + "/" + name + ".png";
    if (!picture.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void shoot(QWidget* w, const QString& name) {
    settle();
    save(w->grab(), name);
}

// Shows every dialog run, lets `inside` take its pictures, then cancels.
class PicturePrompts : public QtPrompts {
public:
    std::function<void(QDialog&)> inside;
    int runDialog(QDialog& dialog) override {
        dialog.show();
        settle();
        if (inside)
            inside(dialog);
        dialog.hide();
        return QDialog::Rejected;
    }
};

JProfileHeader sampleHeader() {
    JProfileHeader h;
    h.maker.set("Examplecam");
    h.model.set("EC-7 Mark II");
    h.iso.set(1250);  // not in the list: shown by renaming the blank entry
    h.temperature.set(22.0f);
    h.exposurecomp.set(0.7f);
    h.author.set("Jo Doe");
    h.comment.set("Grey card, daylight.");
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogs_screens OUTDIR\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    AppSettings::create();
    PicturePrompts prompts;
    installPrompts(&prompts);

    {
        TiffOptionsDlg dlg(nullptr, "tiff options", true);
        prompts.inside = [](QDialog& d) { shoot(&d, "tiff_options"); };
        TiffOptions options;
        dlg.editOptions(options, false);
    }
    {
        JpegOptionsDlg dlg(nullptr, "jpeg options", true);
        prompts.inside = [](QDialog& d) { shoot(&d, "jpeg_options"); };
        JpegOptions options;
        options.compressionQuality = 85;
        dlg.editOptions(options, false);
    }
    {
        // Without EXIF data no position is written: the GPS box says so.
        JpegOptionsDlg dlg(nullptr, "jpeg options", true);
        prompts.inside = [](QDialog& d) { shoot(&d, "jpeg_options_no_exif"); };
        JpegOptions options;
        options.saveEXIFData = false;
        dlg.editOptions(options, false);
    }
    {
        CVMatchCriteria dlg(nullptr);
        prompts.inside = [](QDialog& d) { shoot(&d, "match_criteria_iso64"); };
        JMatchCriteria criteria;
        criteria.header.maker.set("Examplecam");
        criteria.header.iso.set(64);
        criteria.header.quality.set(2);
        criteria.setMode(JProfileHeader::Quality, JMatchCriteria::ExactMatch);
        dlg.run(nullptr, criteria);
    }
    for (bool defaults : {false, true}) {
        ProfileAnnotationDlg dlg(nullptr, defaults);
        prompts.inside = [defaults](QDialog& d) {
            shoot(&d, defaults ? "annotation_defaults" : "annotation_profile");
        };
        JProfileHeader h = sampleHeader();
        dlg.run(h, nullptr);
    }
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* widget = new CVAnnotations(&host);
        layout->addWidget(widget);
        widget->setAnnotations(sampleHeader());
        host.show();
        shoot(&host, "annotations_basic");
        widget->tabs()->setCurrentIndex(1);
        shoot(&host, "annotations_other");
    }
    {
        PreferencesDlg dlg(nullptr, "preferences dialog", true);
        prompts.inside = [&dlg](QDialog&) {
            for (int i = 0; i < dlg.pages()->count(); ++i) {
                dlg.pages()->setCurrentIndex(i);
                shoot(&dlg, QString("preferences_%1").arg(i + 1));
            }
            dlg.pages()->setCurrentIndex(3);
            settle();
            dlg.profileHelpBtn->click();
            settle();
            save(QApplication::primaryScreen()->grabWindow(0), "whatsthis_profiles_page");
        };
        dlg.run(nullptr);
    }
    installPrompts(nullptr);
    AppSettings::destroy();
    return 0;
}
