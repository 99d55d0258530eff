// The noise profiler's file commands, the auto-loader and automatic profiling.
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/jutil.h"
#include "imageio/jimage.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "panels/noiseprofiler.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/guikit.h"
#include "ui/jwaitcursor.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"

namespace {

QString profileFilter() {
    static const QString filter = JTR("Noise profiles (*.nzp)");
    return filter;
}

void warn(QWidget* parent, const QString& text) {
    MessageRequest r;
    r.parent = parent;
    r.kind = MessageKind::Warning;
    r.caption = QStringLiteral("Calvora");
    r.text = text;
    r.buttons = QStringList{QStringLiteral("OK")};
    (void)prompts().message(r);
}

void inform(QWidget* parent, const QString& text) {
    MessageRequest r;
    r.parent = parent;
    r.kind = MessageKind::Information;
    r.caption = QStringLiteral("Calvora");
    r.text = text;
    r.buttons = QStringList{QStringLiteral("OK")};
    (void)prompts().message(r);
}

QString profilesFolder(const AppSettings& store) {
    return store.profilesFolder();
}

// Every write syncs the store to disk; the auto-loader loads the same profile
// from the same folder image after image, so unchanged values are not written.
void writeIfChanged(AppSettings& store, const char* key, const QString& value) {
    // A missing key reads back as the empty default, so without contains() an empty value would
    // look already stored and its key would never be created.
    if (!store.contains(QLatin1String(key)) || store.readEntry(key, QString()) != value)
        store.writeEntry(key, value);
}

// The filter engine's worker count from the preferences, which the profiler
// shares.
int32_t profilingThreads() {
    const AppSettings* store = appSettings();
    // Without a settings store one worker is used. A stored 0 or negative number is raised to 1,
    // and a large one is cut to kMaxWorkers.
    const int32_t threads = store ? store->readNumEntry(SettingsKey::kNumThreads, 1) : 1;
    return std::clamp(threads, 1, JFilterRun::kMaxWorkers);
}

}  // namespace

void NoiseProfiler::openButton_clicked() {
    ImageRecord* record = image();
    AppSettings* store = appSettings();
    if (!record || !store)
        return;
    FileRequest r;
    r.parent = this;
    r.caption = tr("Select a noise profile");
    r.start = store->readEntry(SettingsKey::kProfileDir, profilesFolder(*store));
    r.filters = profileFilter();
    r.selectedFilter = r.filters;
    r.objectName = QStringLiteral("profile open file dialog");
    const FileAnswer answer = prompts().openFiles(r, false);
    if (answer.paths.isEmpty())
        return;
    // A failed load leaves the profile, including how it was chosen, as it was.
    if (loadProfile(answer.paths.first()))
        record->profile()->setHowChosen(JNoiseProfile::ByUser);
}

// Shared by the open command and autoLoadProfile(). It leaves setHowChosen() to the caller, which
// calls it only after true comes back, so slots called directly by onProfileLoaded() run before
// that mark is set.
bool NoiseProfiler::loadProfile(const QString& path) {
    ImageRecord* record = image();
    AppSettings* store = appSettings();
    if (!record || !store)
        return false;
    writeIfChanged(*store, SettingsKey::kProfileDir, QFileInfo(path).path());
    JNoiseProfile* p = record->profile();
    bool loaded = false;
    try {
        p->load(path);
        loaded = true;
    } catch (const JEx& e) {
        warn(this, tr("Unable to load profile %1.\n%2").arg(path, e.message()));
    } catch (...) {
        warn(this, tr("Unable to load profile %1. Unspecified reason").arg(path));
    }
    if (loaded) {
        writeIfChanged(*store, SettingsKey::kProfilePrevPath, path);
        // The amount goes into both the profile's settings and the image's own, ahead of refresh()
        // and the signal, so that whatever reads them afterwards finds the same amount in both.
        if (store->readBoolEntry(SettingsKey::kUsmDefaultZero, false)) {
            p->filterSettings().setUsmAmount(1.0f);
            record->filterSettings()->setUsmAmount(1.0f);
        }
    }
    refresh();
    // Only a profile that changed may reset the image's tuned filter settings.
    if (loaded)
        emit onProfileLoaded();
    return loaded;
}

// Gives the remembered folder when automatic folders are off, or after a message when the library
// folder cannot be made; otherwise the library folder, created on demand. No separator is put
// between its two parts, so one of them must bring it.
QString NoiseProfiler::makeProfileFolder(QWidget* parent, const JProfileHeader& header) {
    AppSettings* store = appSettings();
    if (!store)
        return QString();
    const QString saved = store->readEntry(SettingsKey::kProfileDir, profilesFolder(*store));
    if (!store->readBoolEntry(SettingsKey::kProfileAutoDir, true))
        return saved;
    const QString folder = profilesFolder(*store) + header.libraryFolder();
    if (!QFileInfo(folder).isDir() && !makeDirectoryPath(folder)) {
        inform(parent, tr("Unable to create directory"));
        return saved;
    }
    return folder;
}

bool NoiseProfiler::saveTo(const QString& path) {
    JNoiseProfile* p = activeProfile();
    AppSettings* store = appSettings();
    if (!p || !store)
        return false;
    try {
        p->save(path);
    } catch (const JEx& e) {
        warn(this, tr("Unable to save profile.\n%1").arg(e.message()));
        return false;
    } catch (...) {
        warn(this, tr("Unable to save profile. Unspecified reason"));
        return false;
    }
    // Reached only after p->save() returned normally, so a failed write changes neither the
    // previous path nor the library. The library instance is the one autoLoadProfile() searches.
    store->writeEntry(SettingsKey::kProfilePrevPath, path);
    JProfileLibrary::instance().addProfile(path, p->header());
    return true;
}

void NoiseProfiler::saveButton_clicked() {
    JNoiseProfile* p = activeProfile();
    AppSettings* store = appSettings();
    if (!p || !store)
        return;
    const QString folder = makeProfileFolder(this, p->header());
    const QString name = store->readBoolEntry(SettingsKey::kProfileAutoName, true)
                             ? p->header().defaultFileName() + QStringLiteral(".nzp")
                             : QStringLiteral("my_profile.nzp");
    FileRequest r;
    r.parent = this;
    r.caption = tr("Save noise profile");
    r.start = folder + "/" + name;
    r.filters = profileFilter();
    r.selectedFilter = r.filters;
    r.objectName = QStringLiteral("save profile dialog");
    // The question below is asked for the final name, after the extension is set.
    r.confirmOverwrite = false;
    const FileAnswer answer = prompts().saveFile(r);
    if (answer.paths.isEmpty())
        return;
    // Made absolute because the path is stored in the settings and the library, and must mean the
    // same file under another working directory.
    const QString path =
        QFileInfo(withExtension(answer.paths.first(), QStringLiteral("nzp"))).absoluteFilePath();
    if (QFileInfo::exists(path)) {
        MessageRequest q;
        q.parent = this;
        q.kind = MessageKind::Warning;
        q.caption = tr("Overwrite profile?");
        q.text = tr("Profile %1 exists. Overwrite?").arg(path);
        q.buttons = QStringList{tr("&Yes"), tr("&No")};
        q.defaultButton = 0;
        q.escapeButton = 1;
        // The answer is the button's index: 0 is Yes. No and Escape give 1 and leave before the
        // file or the settings are written.
        if (prompts().message(q) != 0)
            return;
    }
    store->writeEntry(SettingsKey::kProfileDir, QFileInfo(path).path());
    (void)saveTo(path);
    refresh();
}

void NoiseProfiler::save() {
    JNoiseProfile* p = activeProfile();
    if (!p)
        return;
    // A profile that has a path is written back without a question, and the previous path and
    // library entry are left alone. One without goes through the chooser, where saveTo() updates
    // both.
    if (p->path().isEmpty()) {
        saveButton_clicked();
        return;
    }
    try {
        p->save(p->path());
    } catch (const JEx& e) {
        warn(this, tr("Unable to save profile.\n%1").arg(e.message()));
    } catch (...) {
        warn(this, tr("Unable to save profile. Unspecified reason"));
    }
}

void NoiseProfiler::autoLoadProfile(JStatus* status) {
    ImageRecord* record = image();
    AppSettings* store = appSettings();
    if (!record || !store)
        return;
    if (store->readBoolEntry(SettingsKey::kProfileAutoLoad, true) && record->metadata()) {
        const QString path = JProfileLibrary::instance().findProfile(
            *record->metadata(), store->matchCriteria(), status);
        // A match ends the search even when it fails to load: loadProfile() has then shown its
        // warning, and the previously used profile is not tried instead.
        if (!path.isEmpty()) {
            if (loadProfile(path))
                record->profile()->setHowChosen(JNoiseProfile::ByMatching);
            return;
        }
    }
    const QString prev = store->readEntry(SettingsKey::kProfilePrevPath, QString());
    // The existence test keeps a deleted or moved file quiet; a failing loadProfile() would show a
    // warning for it on each newly opened image.
    if (!prev.isEmpty() && QFileInfo::exists(prev) && loadProfile(prev))
        record->profile()->setHowChosen(JNoiseProfile::Reused);
}

void NoiseProfiler::runAutoProfile(int mode) {
    ImageRecord* record = image();
    // The counter is static, so a run in one panel also refuses a second in another. The progress
    // object lets events through, and without this test a click during the run could start a
    // nested one on the same profile.
    if (!record || !record->image() || s_autoProfileDepth > 0)
        return;
    ++s_autoProfileDepth;
    // Lowers the counter on every way out, exceptions included; a count left at 1 would block
    // automatic profiling for the rest of the session.
    struct DepthGuard {
        ~DepthGuard() { --s_autoProfileDepth; }
    } depthGuard;
    JNoiseProfile* p = record->profile();
    const JProfileSearch search = mode == 1 ? JProfileSearch::Quick : JProfileSearch::Full;
    bool ok = false;
    bool nothingFlat = false;
    {
        JWaitCursor wait;
        try {
            ok = JImageSteps::buildProfile(*record->image(), *p, m_progressTarget,
                                           profilingThreads(), search);
        } catch (const JNoFlatRegions&) {
            // Said below in the panel's own words; the empty profile is kept.
            ok = true;
            nothingFlat = true;
        } catch (const JEx& e) {
            // This message opens inside the cursor's scope, so the wait cursor is ended by hand
            // first. The later messages come after the block has destroyed it.
            wait.restore();
            warn(nullptr, e.message());
            refresh();
            return;
        }
    }
    if (!ok) {
        // A cancelled run leaves the profile as it was.
        inform(nullptr, tr("Auto-profile cancelled."));
        refresh();
        return;
    }
    if (nothingFlat)
        inform(nullptr, tr("Unable to locate suitable regions.  Use manual profiling instead."));
    // setChecked() does not emit clicked(), so the slot is called directly. This also happens when
    // nothing flat was found, since the user is then told to profile by hand.
    m_sampleButton->setChecked(true);
    sampleButton_clicked();
    refresh();
}
