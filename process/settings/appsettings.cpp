#include "process/settings/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jsettingsvalue.h"
#include "core/jutil.h"
#include "process/settings/settingskeys.h"

namespace {

// The context of the process; GUI thread only.
std::unique_ptr<AppSettings>& theContext() {
    static std::unique_ptr<AppSettings> context;
    return context;
}

QString executableFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object (tools, tests) the kernel names the file.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString absoluteFolder(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The file the toolkit is given for a store it must not touch: a name below
// the running program, which is a file, so that the toolkit can neither read
// nor create it (nor the folder it would be in) and the values stay in
// memory.
QString inertStoreFile() {
    return QStringLiteral("/proc/self/exe/") + AppSettings::appName() + ".conf";
}

}  // namespace

// Why the toolkit may not touch the store: something other than a regular
// file stands at its file or at the lock file it takes beside it for every
// write (links followed). A named pipe at either holds it in open(2) for
// ever, and a folder at the lock file has it wait for a lock it never gets.
// Empty when it may.
AppSettings::Refusal AppSettings::refusalOf(const QString& storeFile) {
    const QString lockFile = storeFile + QStringLiteral(".lock");
    for (const QString& path : {storeFile, lockFile}) {
        try {
            requireFileOrNothing(path, JFileAccess::Write);
        } catch (const JNotRegularFile& e) {
            return {path, e.message()};
        }
    }
    // The toolkit makes its lock file exclusively and reads a lock that stands
    // there through a link, but never takes a link for a stale lock: one that
    // leads nowhere, or to a file, has it wait as a folder does.
    if (QFileInfo(lockFile).isSymLink())
        return {lockFile,
                JTR("Unable to write %1: it is a symbolic link, not a file. Remove the link.")
                    .arg(lockFile)};
    return {};
}

AppSettings::Places AppSettings::Places::ofProcess() {
    Places p;
    p.storeFile = homeDirectory() + "/.calvora/" + appName() + ".conf";
    p.applicationDir = executableFolder();
    p.home = QFile::decodeName(qgetenv("HOME"));
    return p;
}

QString AppSettings::defaultProfilesFolder(const Places& places) {
    const QString base =
        places.home.isEmpty() ? absoluteFolder(places.applicationDir) : places.home;
    return base + "/Tarnwick/Calvora2/NoiseProfiles";
}

AppSettings::AppSettings(const Places& places) : AppSettings(places, refusalOf(places.storeFile)) {}

// The toolkit reads the file as it is built, and a named pipe there would
// hold it in open(2) for ever: the file and its lock file are looked at
// first, and a store where either is no file starts with the defaults in
// memory.
AppSettings::AppSettings(const Places& places, const Refusal& refusal)
    : QSettings(refusal.isEmpty() ? places.storeFile : inertStoreFile(), QSettings::IniFormat),
      m_storeFile(places.storeFile),
      m_applicationDir(absoluteFolder(places.applicationDir)),
      m_detached(!refusal.isEmpty()),
      m_refusal(refusal),
      m_writeFailed(!refusal.isEmpty()) {
    // Cleaned once here, so that the library, the texts that name the folder
    // and the paths built on it all agree ("/a/x/../p//" is "/a/p").
    m_profilesFolder =
        absoluteFolder(readEntry(SettingsKey::kProfilesFolder, defaultProfilesFolder(places)));
}

AppSettings::~AppSettings() {
    if (storeSafe())
        sync();
}

AppSettings& AppSettings::create() {
    return create(std::make_unique<AppSettings>());
}

AppSettings& AppSettings::create(std::unique_ptr<AppSettings> context) {
    if (!context)
        throw JEx("Internal error: no settings store");
    if (theContext())
        throw JEx("Internal error: the settings store exists already");
    theContext() = std::move(context);
    return *theContext();
}

void AppSettings::destroy() {
    theContext().reset();
}

AppSettings* AppSettings::instance() {
    return theContext().get();
}

QString AppSettings::readEntry(const QString& key, const QString& def) const {
    return JSettingsValue::readText(*this, key, def);
}

int32_t AppSettings::readNumEntry(const QString& key, int32_t def) const {
    return JSettingsValue::readInt(*this, key, def);
}

bool AppSettings::readBoolEntry(const QString& key, bool def) const {
    return JSettingsValue::readBool(*this, key, def);
}

double AppSettings::readDoubleEntry(const QString& key, double def) const {
    return JSettingsValue::readDouble(*this, key, def);
}

void AppSettings::writeEntry(const QString& key, bool value) {
    writeEntry(key, JSettingsValue::storedText(value));
}

void AppSettings::writeEntry(const QString& key, int32_t value) {
    writeEntry(key, JSettingsValue::storedText(value));
}

void AppSettings::writeEntry(const QString& key, double value) {
    writeEntry(key, JSettingsValue::storedText(value));
}

// Each change asks storeSafe() before the toolkit holds it: a change held
// but not synced would be written, and the file read, when the store ends.
void AppSettings::writeEntry(const QString& key, const QString& value) {
    if (!JSettingsValue::isEntryKey(key) || !storeSafe())
        return;
    setValue(key, value);
    syncAndCheck();
}

void AppSettings::removeEntry(const QString& key) {
    if (!JSettingsValue::isEntryKey(key) || !storeSafe())
        return;
    remove(key);
    syncAndCheck();
}

void AppSettings::clearSettings() {
    if (!storeSafe())
        return;
    for (const char* key : SettingsKey::kClearedKeys)
        remove(QLatin1String(key));
    syncAndCheck();
}

bool AppSettings::storeSafe() {
    if (m_detached)
        return true;  // the toolkit holds the values in memory only
    // The toolkit writes through a save file of its own, which would replace
    // a device or pipe put at the name since, and reads the file first; it
    // takes its lock file before either.
    const Refusal refusal = refusalOf(m_storeFile);
    if (refusal.isEmpty())
        return true;
    if (m_refusal.isEmpty())
        m_refusal = refusal;
    m_writeFailed = true;
    return false;
}

void AppSettings::syncAndCheck() {
    sync();
    // The status keeps the first access failure of the store, a read at
    // construction included; one that stands after a write means that the
    // write did not reach the file either. A format error of the text read
    // is no reason that a write fails.
    if (status() == QSettings::AccessError)
        m_writeFailed = true;
}

bool AppSettings::writeFailed() const {
    return m_writeFailed;
}

bool AppSettings::takeWriteFailureNotice() {
    if (m_writeFailureTold || !writeFailed())
        return false;
    m_writeFailureTold = true;
    return true;
}
