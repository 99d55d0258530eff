// The preferences dialog's image-cache page: the slider shows the stored
// cache size in steps of 16 MB within its range, OK stores a changed size
// (with the restart notice, except during start-up), Cancel stores nothing,
// and a chosen scratch folder is stored at once and survives Cancel.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QSlider>

#include "core/jutil.h"
#include "dialogs/preferencesdlg.h"
#include "process/settings/appsettings.h"
#include "support/guitest.h"

namespace {

class Preferences : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        presetQuickStart();
        ASSERT_TRUE(AppContext::create());
    }

    // Runs the dialog; `inside` sees it while it is up and answers for the user.
    bool run(const std::function<int(PreferencesDlg&)>& inside) {
        PreferencesDlg dialog(nullptr);
        scripted.dialogAnswers.push_back(
            [&](QDialog& d) { return inside(static_cast<PreferencesDlg&>(d)); });
        return dialog.run(nullptr);
    }

    static QSlider* slider(QDialog& d) { return d.findChild<QSlider*>(); }
    static QString memText(QDialog& d) {
        for (QLabel* l : d.findChildren<QLabel*>())
            if (l->text().endsWith(" mbytes"))
                return l->text();
        return QString();
    }
};

}  // namespace

TEST_F(Preferences, CacheSizeOnTheSlider) {
    const int top = int(std::min<int64_t>(93, (systemMemoryMB() + 1) / 16));
    ASSERT_GE(top, 64) << "the cases assume at least 1 GB of memory";
    const int fallback = int(std::min<int64_t>(1024, systemMemoryMB() * 8 / 10));
    struct Case {
        QVariant stored;  // invalid: nothing stored
        int position;
        int written;  // after OK; -1: nothing written
    } cases[] = {
        // Nothing stored: the default, 80 % of the memory up to 1024 MB, in
        // whole steps; stored only when the steps changed it.
        {QVariant(), fallback >> 4, (fallback >> 4) * 16 == fallback ? -1 : (fallback >> 4) * 16},
        {1024, 64, -1},
        {1000, 62, 992},
        {0, 2, 32},
        {4096, top, top * 16},
        {-5, top, top * 16},
    };
    for (const Case& c : cases) {
        if (c.stored.isValid())
            appSettings()->writeEntry("image_cache/mbytes", c.stored.toInt());
        else
            appSettings()->removeEntry("image_cache/mbytes");
        const int notices = int(scripted.asked.size());
        if (c.written >= 0)
            scripted.messageAnswers.push_back(0);
        EXPECT_TRUE(run([&](PreferencesDlg& d) {
            EXPECT_EQ(slider(d)->value(), c.position) << c.stored.toString().toStdString();
            EXPECT_EQ(memText(d), QString("%1 mbytes").arg(16 * c.position));
            return int(QDialog::Accepted);
        }));
        const int now = appSettings()->readNumEntry("image_cache/mbytes", -1);
        if (c.written >= 0) {
            EXPECT_EQ(now, c.written) << c.stored.toString().toStdString();
            ASSERT_EQ(int(scripted.asked.size()), notices + 2);
            EXPECT_EQ(scripted.asked.back().text,
                      "Changes will take place next time you start Calvora");
        } else {
            EXPECT_EQ(now, c.stored.isValid() ? c.stored.toInt() : -1) << "unchanged";
            EXPECT_EQ(int(scripted.asked.size()), notices + 1) << "no notice";
        }
    }
}

TEST_F(Preferences, MovingTheSliderUpdatesTheLabelAndCancelStoresNothing) {
    appSettings()->writeEntry("image_cache/mbytes", 512);
    EXPECT_FALSE(run([&](PreferencesDlg& d) {
        slider(d)->setValue(40);
        EXPECT_EQ(memText(d), "640 mbytes");
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(appSettings()->readNumEntry("image_cache/mbytes", -1), 512);
}

TEST_F(Preferences, ScratchFolderIsStoredAtOnce) {
    scripted.folderAnswers = {QString(), "/fast/disk"};
    scripted.messageAnswers = {0};
    const QString before = appSettings()->readEntry("scratch/scratch_dir", "");
    EXPECT_FALSE(run([&](PreferencesDlg& d) {
        d.tmpfileBtn_clicked();  // cancelled chooser: nothing
        EXPECT_EQ(appSettings()->readEntry("scratch/scratch_dir", ""), before);
        d.tmpfileBtn_clicked();
        return int(QDialog::Rejected);
    }));
    EXPECT_EQ(appSettings()->readEntry("scratch/scratch_dir", ""), "/fast/disk");
    const auto& chooser = scripted.asked[1];
    EXPECT_EQ(chooser.kind, "folder");
    EXPECT_EQ(chooser.text, before + "/");
    EXPECT_EQ(chooser.caption, "Choose a directory for the scratch file");
    EXPECT_EQ(scripted.asked.back().text, "You must restart Calvora for the change to take effect");
    EXPECT_TRUE(scripted.allAnswered());
}

// The dialog as the start-up retry shows it: the user picks a working folder
// and a smaller cache, and neither asks for a restart that is not needed.
using StartUpRetry = GuiTest;

TEST_F(StartUpRetry, ChoicesApplyAtOnceWithoutRestartNotices) {
    const QString good = presetQuickStart();
    QSettings(settingsFile(), QSettings::IniFormat)
        .setValue("scratch/scratch_dir", home() + "/missing");
    scripted.messageAnswers = {0};
    scripted.preferencesAnswers.push_back(&PreferencesDlg::edit);
    scripted.folderAnswers = {good};
    scripted.dialogAnswers.push_back([](QDialog& d) {
        static_cast<PreferencesDlg&>(d).tmpfileBtn_clicked();
        d.findChild<QSlider*>()->setValue(3);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(AppContext::create());
    QStringList kinds;
    for (const auto& q : scripted.asked)
        kinds << q.kind;
    EXPECT_EQ(kinds, QStringList({"warning", "preferences", "dialog", "folder"}));
    EXPECT_EQ(appSettings()->readNumEntry("image_cache/mbytes", -1), 48);
    EXPECT_EQ(AppContext::instance()->scratchDir(), good);
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
