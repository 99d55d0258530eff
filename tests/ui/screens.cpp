// ui_screens OUTDIR: saves pictures of the ui layer to look at, not to test:
// the icon contact sheet (every image normal, muted and disabled, at 1x and
// 4x), the about box, the text prompt, the text viewer, the preferences
// dialog, the scratch-file warning with its preferences prompt as a
// start-up in an unusable folder shows them, a warning about a file whose
// name looks like markup, and the notice that settings cannot be saved. Runs
// on any Qt platform; HOME points into a temporary folder for the run.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "dialogs/preferencesdlg.h"
#include "ui/aboutbox.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/inputbox.h"
#include "ui/jicons.h"
#include "ui/prompts.h"
#include "ui/textbox.h"

namespace {

QString g_out;

void save(QWidget* w, const QString& name) {
    const QString path = g_out + "/" + name;
    if (!w->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

QStringList iconNames() {
    QStringList names = QDir(":/icons").entryList(QDir::Files, QDir::Name);
    names.removeAll("edit_annotations");
    return names;
}

// One cell per image: normal, muted and disabled side by side, name below.
QImage contactSheet(int scale) {
    const QStringList names = iconNames();
    const int icon = 24 * scale, gap = 4 * scale;
    const int text = 4 + 3 * scale;  // font pixels
    const int cellW = std::max(3 * icon + 4 * gap, 150), cellH = icon + gap + text + 6 + gap;
    const int columns = scale == 1 ? 7 : 6;
    const int rows = int((names.size() + columns - 1) / columns);
    QImage sheet(columns * cellW, rows * cellH, QImage::Format_ARGB32);
    sheet.fill(QColor(0xef, 0xef, 0xef));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(text);
    p.setFont(font);
    JIconFactory& factory = JIconFactory::instance();
    for (int i = 0; i < names.size(); ++i) {
        const int x = (i % columns) * cellW + gap, y = (i / columns) * cellH + gap;
        const QImage image = findImage(names[i]);
        factory.setDesaturate(true);
        const QImage states[] = {image, factory.mute(image, JIconFactory::Mute::Normal),
                                 factory.mute(image, JIconFactory::Mute::Disabled)};
        for (int s = 0; s < 3; ++s)
            p.drawImage(QRect(x + s * (icon + gap), y, icon, icon), states[s]);
        p.setPen(Qt::black);
        p.drawText(QRect(x, y + icon + 2, cellW - gap, text + 6), Qt::AlignLeft, names[i]);
    }
    factory.setDesaturate(false);
    return sheet;
}

// Runs `act` on the next modal widget, once it is up.
void onNextModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(150, [act = std::move(act)]() {
        if (QWidget* w = QApplication::activeModalWidget())
            act(w);
        else
            onNextModal(act);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screens OUTDIR\n");
        return 2;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    contactSheet(1).save(g_out + "/icons_1x.png");
    contactSheet(4).save(g_out + "/icons_4x.png");

    // Start-up in a folder that is a plain file: the warning, then the preferences.
    QtPrompts::setPreferencesEditor(&PreferencesDlg::edit);
    const QString plainFile = home.path() + "/not-a-folder";
    QFile(plainFile).open(QIODevice::WriteOnly);
    QDir().mkpath(home.path() + "/scratch");
    {
        QSettings s(home.path() + "/.calvora/Calvora.conf", QSettings::IniFormat);
        s.setValue("scratch/scratch_dir", plainFile);
        s.setValue("image_cache/mbytes", 32);
    }
    onNextModal([&](QWidget* warning) {
        save(warning, "scratch_warning.png");
        onNextModal([&](QWidget* prefs) {
            save(prefs, "scratch_preferences.png");
            appSettings()->writeEntry("scratch/scratch_dir", home.path() + "/scratch");
            static_cast<QDialog*>(prefs)->accept();
        });
        static_cast<QMessageBox*>(warning)->buttons().first()->click();
    });
    if (!AppContext::create())
        return 1;

    // Tool buttons as windows use them, muted as the default setting asks:
    // enabled, checked and disabled; then the small header buttons.
    JIconFactory::instance().setDesaturate(true);
    QWidget buttons;
    auto* row = new QHBoxLayout(&buttons);
    for (const char* name : {"folder.png", "disk_blue.png", "zoom_in.png", "selection2.png",
                             "magic-wand.png", "help3.png"}) {
        QToolButton* b = makeToolButton(name, &buttons, true);
        row->addWidget(b);
    }
    row->itemAt(3)->widget()->setProperty("checked", true);
    row->itemAt(4)->widget()->setEnabled(false);
    row->addWidget(makeIconButton16("reset2.png", &buttons, false));
    row->addWidget(makeIconButton18("reset2.png", &buttons, false));
    buttons.show();
    save(&buttons, "buttons.png");
    JIconFactory::instance().setDesaturate(false);

    AboutBox about(nullptr);
    about.show();
    save(&about, "about.png");

    InputBox input(nullptr, "Specify child directory name", "filtered");
    input.show();
    save(&input, "inputbox.png");

    QString log;
    for (int i = 1; i <= 60; ++i)
        log += QString(
                   "%1  /photos/2024/IMG_%2.tif: profiled, filtered and saved as "
                   "/photos/2024/out/IMG_%2_filtered.tif\n")
                   .arg(i, 2)
                   .arg(4000 + i);
    TextBox text(nullptr, log, true);
    text.show();
    QApplication::processEvents();
    save(&text, "textbox.png");

    onNextModal([](QWidget* box) {
        save(box, "question.png");
        static_cast<QDialog*>(box)->reject();
    });
    askYesNo(nullptr, "Clear preferences and other saved data?");

    onNextModal([](QWidget* prefs) {
        save(prefs, "preferences.png");
        static_cast<QDialog*>(prefs)->reject();
    });
    PreferencesDlg::edit(nullptr, nullptr);

    onNextModal([](QWidget* box) {
        save(box, "odd_name_warning.png");
        static_cast<QDialog*>(box)->reject();
    });
    showWarning(nullptr, "Unable to open file /photos/<h1>BIG</h1><i>x.tif: Is a directory");

    // The settings folder turns into a plain file: the next write fails.
    QDir(home.path()).rename(".calvora", ".calvora-moved");
    QFile(home.path() + "/.calvora").open(QIODevice::WriteOnly);
    appSettings()->writeEntry("misc/zoom_actual", true);
    onNextModal([](QWidget* box) {
        save(box, "settings_unsaved.png");
        static_cast<QDialog*>(box)->reject();
    });
    AppContext::tellIfSettingsUnsaved(nullptr);

    AppContext::destroy();
    return 0;
}
