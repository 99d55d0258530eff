#pragma once
// The application context as far as the layers without widgets need it: the
// per-user settings store, the program's name and version, the folders fixed
// when the context is built, and the match criteria in use.
//
// The store is one INI file, $HOME/.calvora/Calvora.conf (the password entry's
// home folder when HOME is unset). Every read names its key and passes its
// default; the text is parsed by JSettingsValue, so "yes" is no bool and a key
// of one component ("gamma") is never stored. Every write is synced to the
// file at once; a file that cannot be written is reported, not thrown
// (writeFailed). Key names: settingskeys.h.
//
// The store's file must be a regular file or missing, as every file the
// program saves: the toolkit would wait for ever reading a named pipe and
// would replace a device by a file of its own. So must the lock file the
// toolkit takes beside it for every write (storeFile() + ".lock"; a stale
// one left by a crash is fine, a link of any kind is not): it would wait for
// ever opening a named pipe there, or for a folder or a link there to go. Both are looked at before
// the toolkit reads the store, and again before every write; a store where either is something else
// starts with the defaults in memory (or keeps what it holds), writes nothing, and says so once
// (writeFailed, storeRefusal, refusedFile).
//
// One context per process: create() builds it (or takes one built by the
// caller, such as the application layer's context derived from this class,
// which adds the start-up of the scratch file and everything with widgets),
// appSettings() answers it, destroy() ends it.
//
// Threads: GUI thread only (a batch run and the automatic processing run
// there too). The filter's and the tile cache's threads never touch the store;
// they are handed the values they need.

#include <QSettings>
#include <QString>
#include <memory>

#include "noise/jmatchcriteria.h"

class AppSettings : public QSettings {
public:
    // Where the context finds its store and folders.
    struct Places {
        QString storeFile;       // the INI file of the store
        QString applicationDir;  // absolute; the folder of the executable
        // HOME as the environment gives it, possibly empty: the default of the
        // profiles folder falls back to the application folder without it,
        // while the store still lives in the password entry's home folder.
        QString home;

        // The running process's places: homeDirectory() + "/.calvora/Calvora.conf".
        static Places ofProcess();
    };

    // Opens the store and fixes the folders; the profiles folder is read from
    // the store now and kept.
    explicit AppSettings(const Places& places = Places::ofProcess());
    ~AppSettings() override;
    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    // ---- the one context ------------------------------------------------------
    // Builds the context of the process. Throws JEx when one exists already.
    static AppSettings& create();
    // Makes `context` the one context (not null). Throws JEx when one exists.
    static AppSettings& create(std::unique_ptr<AppSettings> context);
    // Ends the context (the store is synced); nothing when there is none.
    static void destroy();
    // The context, or null before create() and after destroy().
    static AppSettings* instance();

    static QString appName() { return QStringLiteral("Calvora"); }
    static QString version() { return QStringLiteral("2.2.0"); }

    // ---- the store ---------------------------------------------------------------
    AppSettings& settings() { return *this; }

    QString readEntry(const QString& key, const QString& def) const;
    int32_t readNumEntry(const QString& key, int32_t def) const;
    bool readBoolEntry(const QString& key, bool def) const;
    double readDoubleEntry(const QString& key, double def) const;

    void writeEntry(const QString& key, bool value);
    void writeEntry(const QString& key, int32_t value);
    void writeEntry(const QString& key, double value);
    void writeEntry(const QString& key, const QString& value);
    // Without it a literal text would be written as the bool true.
    void writeEntry(const QString& key, const char* value) { writeEntry(key, QString(value)); }
    void removeEntry(const QString& key);

    // Removes the keys of "Clear settings" (SettingsKey::kClearedKeys) and
    // nothing else. Values already taken keep working until they are read again.
    void clearSettings();

    // ---- a store that cannot be written ----------------------------------------------
    // A write that cannot reach the file (a read-only home, a full disk) keeps
    // its value in memory for this run and is otherwise lost; the store has no
    // widgets, so it only keeps the fact for the GUI to tell.
    //
    // True once any write since construction failed to reach storeFile(), or
    // from the start when the store's file or its lock file is no regular
    // file.
    [[nodiscard]] bool writeFailed() const;
    // Why nothing is written: the refusal of what stands at refusedFile()
    // ("Unable to write %1: it is a named pipe, not a file. Choose a
    // file."), or empty when the file and its lock file are (or may become)
    // regular ones.
    const QString& storeRefusal() const { return m_refusal.message; }
    // The path storeRefusal() names: storeFile() or its lock file; empty
    // without a refusal.
    const QString& refusedFile() const { return m_refusal.file; }
    // True the first time it is asked after a write failed, false ever after:
    // the user is told once per run, not at every write.
    [[nodiscard]] bool takeWriteFailureNotice();

    // ---- folders, fixed at construction ----------------------------------------------
    const QString& storeFile() const { return m_storeFile; }
    const QString& applicationDir() const { return m_applicationDir; }
    QString imagesDir() const { return m_applicationDir + "/Images"; }
    QString filterSettingsDir() const { return m_applicationDir + "/FilterSettings"; }
    QString batchSettingsDir() const { return m_applicationDir + "/BatchSettings"; }
    // The root of the profile library, as the store held it at construction,
    // made absolute (against the current folder) and cleaned.
    const QString& profilesFolder() const { return m_profilesFolder; }
    // The default of "profile_dlg/profiles_folder" for these places.
    static QString defaultProfilesFolder(const Places& places);

    // ---- match criteria ----------------------------------------------------------
    // The criteria in use; all unset until loadMatchCriteria().
    JMatchCriteria& matchCriteria() { return m_matchCriteria; }
    const JMatchCriteria& matchCriteria() const { return m_matchCriteria; }
    // Reads the criteria from the store, as start-up does.
    void loadMatchCriteria() { m_matchCriteria.load(*this); }

private:
    // What stands in the toolkit's way at one path; both empty for nothing.
    struct Refusal {
        QString file;
        QString message;
        bool isEmpty() const { return message.isEmpty(); }
    };
    // The one rule for the store's file and its lock file.
    static Refusal refusalOf(const QString& storeFile);

    AppSettings(const Places& places, const Refusal& refusal);
    // Syncs the store to its file and notes a failure; callers have asked
    // storeSafe() first.
    void syncAndCheck();
    // Whether the toolkit may touch the store's file now; notes why not.
    bool storeSafe();

    QString m_storeFile;
    QString m_applicationDir;
    QString m_profilesFolder;
    JMatchCriteria m_matchCriteria;
    // The toolkit was given a file it can neither read nor write: the store
    // or its lock file was no regular file at construction, and its values
    // live in memory.
    bool m_detached = false;
    Refusal m_refusal;           // the first one found
    bool m_writeFailed = false;  // latched by the first write that failed
    bool m_writeFailureTold = false;
};

// The one context, or null (the free form every caller uses).
inline AppSettings* appSettings() {
    return AppSettings::instance();
}

// The one context, for code that runs only while it lives (windows, panels).
inline AppSettings& settingsStore() {
    return *AppSettings::instance();
}
