#pragma once
// The profile library: a folder tree of noise profiles (".nzp") from which a
// profile is picked for each opened image, and the in-memory index of it.
//
// Layout of the folder: "auto_defaults.nzp" at the top; profiles under
// maker/model[/film] sub-folders with cleaned names ("other" for an empty
// maker or model). A camera's folder is scanned the first time a profile is
// wanted for that camera, reading only the headers, and kept for the run.
//
// File names: a file is a profile when its last extension is "nzp" (any
// letter case) and the name before that extension is not "auto_defaults".
// Inner dots are allowed ("canon.iso100.nzp" is a profile named
// "canon.iso100"); the scan, addProfile and install all use this one rule.
//
// Threads: GUI thread only; the library has no lock. Nothing here shows a
// message box: failures the user must see are thrown as JEx.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "noise/jprofileheader.h"

class JImageMetadata;
class JMatchCriteria;
class JStatus;

// One profile file an install could not take, and the reader's or writer's
// reason.
struct JInstallFailure {
    QString path;
    QString reason;
};

// What an install did.
struct JProfileInstall {
    QStringList installed;              // library files now holding a profile, in order
    QVector<JInstallFailure> failures;  // files not installed, in the order met
};

// The index of one camera: the headers of its profile files and their paths.
struct JProfileGroup {
    QString maker;  // cleaned
    QString model;  // cleaned
    QVector<JProfileHeader> headers;
    QStringList paths;  // absolute; paths[i] is the file of headers[i]
};

class JProfileLibrary {
public:
    // Deepest folder level a scan reads (the camera folder is level 1).
    static constexpr int32_t kMaxScanDepth = 6;
    // Deepest folder level an install reads (the source folder is level 1).
    static constexpr int32_t kMaxInstallDepth = 4;

    // Empty: no groups, no folder, unset defaults. Allocates nothing, so the
    // one instance can be built before main.
    JProfileLibrary() = default;
    JProfileLibrary(const JProfileLibrary&) = delete;
    JProfileLibrary& operator=(const JProfileLibrary&) = delete;

    // The one library of the program.
    static JProfileLibrary& instance();

    // A different folder (exact comparison) drops all groups.
    void setFolder(const QString& folder);
    const QString& folder() const { return m_folder; }

    // The path of the profile that fits the image best under the criteria,
    // or "" when the image names no camera or no existing profile matches.
    QString findProfile(const JImageMetadata& metadata, const JMatchCriteria& criteria,
                        JStatus* status = nullptr);

    // The group of a camera, scanned from `libraryFolder` on first request.
    // The pointer is valid until the next group is added or groups drop.
    JProfileGroup* group(const QString& maker, const QString& model, const QString& libraryFolder,
                         JStatus* status = nullptr);
    // The loaded group of cleaned names (exact comparison), else null.
    JProfileGroup* findGroup(const QString& maker, const QString& model);
    const QVector<JProfileGroup>& groups() const { return m_groups; }

    // Re-reads a group from a folder and everything below it down to
    // kMaxScanDepth levels. False when the scan was cut short by an error.
    [[nodiscard]] bool scanGroup(JProfileGroup& group, const QString& path, JStatus* status);
    // One folder level of a scan (depth 1 for the camera folder).
    void scanFolder(JProfileGroup& group, const QString& path, JStatus* status, int32_t depth);

    // The path of the nearest entry of the group whose file exists now, or "".
    // On equal distances the earlier entry wins.
    static QString findBestMatch(const JProfileHeader& image, const JMatchCriteria& criteria,
                                 const JProfileGroup& group);

    // Tells the library that a profile with this header was saved to `path`.
    // Only a loaded group of the header's camera takes it, and only when the
    // name is one a scan would take; an entry of the same path is replaced.
    void addProfile(const QString& path, const JProfileHeader& header);
    static void addEntry(JProfileGroup& group, const JProfileHeader& header, const QString& path);

    // Cleans maker, model, film and colour space where set.
    static void cleanHeader(JProfileHeader& header);
    static QString cleanName(const QString& text) { return cleanFileName(text); }
    // The path joined to the current folder unless it is absolute already.
    static QString absolutePath(const QString& path);
    // Whether a file name is that of a library profile (see the top).
    static bool isProfileFileName(const QString& fileName);

    void clear() { m_groups.clear(); }

    // The defaults file of a library folder. loadAutoDefaults leaves the
    // defaults unset when the file is missing; when it cannot be read the
    // defaults are unset and JEx "Unable to load auto_defaults.nzp" is thrown,
    // or JNotRegularFile naming it when it is a pipe, device or folder.
    // saveAutoDefaults sets the defaults to `header` and throws JEx "Unable to
    // save auto_defaults.nzp" when the file cannot be written.
    void loadAutoDefaults(const QString& libraryFolder);
    void saveAutoDefaults(const JProfileHeader& header, const QString& libraryFolder);
    void defaultsHeader(JProfileHeader& out) const { out.assign(m_defaults); }
    // Fills unset camera fields of `target` from the defaults; megapixels
    // whenever the defaults have them; exposure, author and comment stay.
    void mergeDefaults(JProfileHeader& target) const;

    // Copies every profile below `sourceFolder` (down to kMaxInstallDepth
    // levels) into the library under maker/model[/film], written anew in the
    // current file version. A library file of the same name with other
    // contents is kept: the new one gets a free "_2", "_3", ... name. A file
    // that cannot be read (damaged) or written is listed with its reason and
    // the install goes on with the next, so one bad file never keeps the good
    // ones out. Groups are dropped when anything was installed. Throws JEx
    // "No profiles found in directory" when there was no profile file at all.
    [[nodiscard]] JProfileInstall install(const QString& sourceFolder, JStatus* status);

private:
    void scanFolder(JProfileGroup& group, const QString& path, JStatus* status, int32_t depth,
                    QSet<QString>& walking);
    void installFolder(const QString& path, JStatus* status, int32_t depth, JProfileInstall& result,
                       QSet<QString>& walking);
    // The library file now holding the profile of `path`; throws JEx.
    QString installFile(const QString& path);

    QVector<JProfileGroup> m_groups;  // in order of first request
    JProfileHeader m_defaults;        // header of auto_defaults.nzp
    bool m_installFound = false;      // an install met a profile file
    QString m_folder;                 // the library folder
};
