// The profile library: lazy per-camera index of the profile folder tree,
// best-match lookup, defaults file and installation of profile folders.

#include "noise/jprofilelibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/jutil.h"
#include "core/metadata/jimagemetadata.h"
#include "noise/jmatchcriteria.h"
#include "noise/jnoiseprofile.h"

namespace {

const QString kDefaultsBase = QStringLiteral("auto_defaults");

// Built before main; construction allocates nothing.
JProfileLibrary g_profileLibrary;

// Folders and regular files (symlinks to them included), "." and ".."
// included, hidden entries left out, sorted by name ignoring case. Pipes,
// sockets and dangling links are not listed, so reading a listed file cannot
// block. A missing folder lists nothing.
QFileInfoList listFolder(const QString& path) {
    QDir dir(path);
    if (!dir.exists())
        return {};
    return dir.entryInfoList(QDir::Dirs | QDir::Files, QDir::Name | QDir::IgnoreCase);
}

bool isDotEntry(const QFileInfo& fi) {
    const QString name = fi.fileName();
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Holds a folder in the set of folders being walked for as long as the walk
// is inside it. A symlinked folder that leads back to one of them is refused,
// so links cannot make a walk loop; the depth limit bounds everything else.
class FolderEntry {
public:
    FolderEntry(const QString& path, QSet<QString>& walking) : m_open(walking) {
        const QFileInfo fi(path);
        m_key = fi.canonicalFilePath();
        if (m_key.isEmpty())
            m_key = fi.absoluteFilePath();
        m_entered = !m_open.contains(m_key);
        if (m_entered)
            m_open.insert(m_key);
    }
    ~FolderEntry() {
        if (m_entered)
            m_open.remove(m_key);
    }
    FolderEntry(const FolderEntry&) = delete;
    FolderEntry& operator=(const FolderEntry&) = delete;
    bool entered() const { return m_entered; }

private:
    QSet<QString>& m_open;
    QString m_key;
    bool m_entered = false;
};

// The last `n` characters after "..." when the text is longer than n.
QString tail(const QString& text, int32_t n) {
    return text.size() > n ? QStringLiteral("...") + text.right(n) : text;
}

// Whether the file holds exactly these bytes.
bool fileHolds(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.size() != bytes.size() || !f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll() == bytes;
}

}  // namespace

JProfileLibrary& JProfileLibrary::instance() {
    return g_profileLibrary;
}

void JProfileLibrary::setFolder(const QString& folder) {
    if (folder == m_folder)
        return;
    clear();
    m_folder = folder;
}

QString JProfileLibrary::findProfile(const JImageMetadata& metadata, const JMatchCriteria& criteria,
                                     JStatus* status) {
    JProfileHeader image;
    image.fillFromMetadata(metadata);
    criteria.applyOverrides(image);
    cleanHeader(image);
    // Without a library folder the camera folders would be looked for at the
    // file system's root.
    if (m_folder.isEmpty() || !image.maker.isSet() || !image.model.isSet())
        return QString();
    const JProfileGroup* g = group(image.maker.value(), image.model.value(), m_folder, status);
    return findBestMatch(image, criteria, *g);
}

JProfileGroup* JProfileLibrary::group(const QString& maker, const QString& model,
                                      const QString& libraryFolder, JStatus* status) {
    const QString cleanMaker = cleanName(maker);
    const QString cleanModel = cleanName(model);
    if (JProfileGroup* g = findGroup(cleanMaker, cleanModel))
        return g;
    m_groups.append(JProfileGroup{cleanMaker, cleanModel, {}, {}});
    JProfileGroup& g = m_groups.last();
    // A failed scan keeps what it found; the group stays loaded either way.
    [[maybe_unused]] const bool complete =
        scanGroup(g, libraryFolder + profileSubfolder(cleanMaker, cleanModel, QString()), status);
    return &g;
}

JProfileGroup* JProfileLibrary::findGroup(const QString& maker, const QString& model) {
    for (JProfileGroup& g : m_groups)
        if (g.maker == maker && g.model == model)
            return &g;
    return nullptr;
}

bool JProfileLibrary::scanGroup(JProfileGroup& group, const QString& path, JStatus* status) {
    group.headers.clear();
    group.paths.clear();
    if (status)
        status->begin(JTR("Scanning noise profiles"), 100);
    const JStatusGuard ending(status);
    try {
        scanFolder(group, path, status, 1);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void JProfileLibrary::scanFolder(JProfileGroup& group, const QString& path, JStatus* status,
                                 int32_t depth) {
    QSet<QString> walking;
    scanFolder(group, path, status, depth, walking);
}

void JProfileLibrary::scanFolder(JProfileGroup& group, const QString& path, JStatus* status,
                                 int32_t depth, QSet<QString>& walking) {
    if (depth > kMaxScanDepth)
        return;
    const FolderEntry entry(path, walking);
    if (!entry.entered())
        return;
    const QFileInfoList entries = listFolder(path);
    for (const QFileInfo& fi : entries) {
        if (status)
            status->message(JTR("Scanning ") + tail(path + QLatin1Char('/') + fi.fileName(), 30));
        if (fi.isDir()) {
            if (!isDotEntry(fi))
                scanFolder(group, fi.absoluteFilePath(), status, depth + 1, walking);
            continue;
        }
        if (!isProfileFileName(fi.fileName()))
            continue;
        const QString file = fi.absoluteFilePath();
        JProfileHeader h;
        if (!JNoiseProfile::readHeader(file, h))
            continue;  // damaged or foreign: skipped without a word
        cleanHeader(h);
        if (h.maker.isSet() && h.maker.value() == group.maker && h.model.isSet() &&
            h.model.value() == group.model)
            addEntry(group, h, file);
    }
}

QString JProfileLibrary::findBestMatch(const JProfileHeader& image, const JMatchCriteria& criteria,
                                       const JProfileGroup& group) {
    float best = 1e38f;
    QString result;
    for (qsizetype i = 0; i < group.headers.size(); ++i) {
        float d = 0.0f;
        if (!group.headers[i].matchDistance(image, criteria, d))
            continue;
        // The existence test comes last: it is the only costly step.
        if (best > d && QFileInfo::exists(group.paths[i])) {
            best = d;
            result = group.paths[i];
        }
    }
    return result;
}

void JProfileLibrary::addProfile(const QString& path, const JProfileHeader& header) {
    if (!header.maker.isSet() || !header.model.isSet())
        return;
    // A name the scan would not take would vanish from the index at the next
    // start; keeping it out now makes both agree.
    if (!isProfileFileName(QFileInfo(path).fileName()))
        return;
    JProfileGroup* g = findGroup(cleanName(header.maker.value()), cleanName(header.model.value()));
    if (!g)
        return;  // the scan will find the file when the camera is asked for
    const QString abs = absolutePath(path);
    const qsizetype i = g->paths.indexOf(abs);
    if (i < 0) {
        addEntry(*g, header, abs);
        return;
    }
    // Cleaned like a scanned entry, so a just-saved profile matches the same
    // way it will after a rescan.
    JProfileHeader h = header;
    cleanHeader(h);
    g->headers[i] = h;
}

void JProfileLibrary::addEntry(JProfileGroup& group, const JProfileHeader& header,
                               const QString& path) {
    JProfileHeader h = header;
    cleanHeader(h);
    group.headers.append(h);
    group.paths.append(absolutePath(path));
}

void JProfileLibrary::cleanHeader(JProfileHeader& header) {
    for (JOptional<QString>* f : {&header.maker, &header.model, &header.film, &header.colorspace})
        if (f->isSet())
            f->set(cleanName(f->value()));
}

QString JProfileLibrary::absolutePath(const QString& path) {
    return QFileInfo(path).isAbsolute() ? path : QDir::current().absoluteFilePath(path);
}

bool JProfileLibrary::isProfileFileName(const QString& fileName) {
    const QFileInfo fi(fileName);
    return fi.suffix().toLower() == QLatin1String("nzp") && fi.completeBaseName() != kDefaultsBase;
}

void JProfileLibrary::loadAutoDefaults(const QString& libraryFolder) {
    const QString file = libraryFolder + QStringLiteral("/auto_defaults.nzp");
    JNoiseProfile profile;
    bool failed = false;
    QString notRegular;
    if (QFileInfo::exists(file)) {
        try {
            profile.load(file);
        } catch (const JNotRegularFile& e) {
            notRegular = e.message();  // says more than the usual refusal
        } catch (const std::exception&) {
            failed = true;  // the profile keeps its unset header
        }
    }
    m_defaults.assign(profile.header());
    if (!notRegular.isEmpty())
        throw JNotRegularFile(notRegular);
    if (failed)
        throw JEx(JTR("Unable to load auto_defaults.nzp"));
}

void JProfileLibrary::saveAutoDefaults(const JProfileHeader& header, const QString& libraryFolder) {
    JNoiseProfile profile;
    profile.setHeader(header);
    bool failed = false;
    try {
        profile.save(libraryFolder + QStringLiteral("/auto_defaults.nzp"));
    } catch (const std::exception&) {
        failed = true;
    }
    m_defaults.assign(header);
    if (failed)
        throw JEx(JTR("Unable to save auto_defaults.nzp"));
}

void JProfileLibrary::mergeDefaults(JProfileHeader& target) const {
    const auto fill = [](auto& t, const auto& d) {
        if (!t.isSet())
            t = d;
    };
    fill(target.maker, m_defaults.maker);
    fill(target.model, m_defaults.model);
    fill(target.film, m_defaults.film);
    fill(target.iso, m_defaults.iso);
    fill(target.multisampling, m_defaults.multisampling);
    fill(target.shutterspeed, m_defaults.shutterspeed);
    fill(target.quality, m_defaults.quality);
    fill(target.sharpness, m_defaults.sharpness);
    fill(target.illuminant, m_defaults.illuminant);
    fill(target.contrast, m_defaults.contrast);
    fill(target.saturation, m_defaults.saturation);
    fill(target.temperature, m_defaults.temperature);
    fill(target.colorspace, m_defaults.colorspace);
    if (m_defaults.megapixels.isSet())
        target.megapixels.set(m_defaults.megapixels.value());
}

JProfileInstall JProfileLibrary::install(const QString& sourceFolder, JStatus* status) {
    if (status)
        status->begin(JTR("Installing noise profiles..."), 100);
    const JStatusGuard ending(status);
    JProfileInstall result;
    m_installFound = false;
    QSet<QString> walking;
    installFolder(sourceFolder, status, 1, result, walking);
    if (!m_installFound)
        throw JEx(JTR("No profiles found in directory"));
    // So that every group sees the new files when next asked for.
    if (!result.installed.isEmpty())
        clear();
    return result;
}

void JProfileLibrary::installFolder(const QString& path, JStatus* status, int32_t depth,
                                    JProfileInstall& result, QSet<QString>& walking) {
    if (depth > kMaxInstallDepth)
        return;
    const FolderEntry entry(path, walking);
    if (!entry.entered())
        return;
    if (status)
        status->message(tail(path, 60));
    const QFileInfoList entries = listFolder(path);
    if (status)
        status->setTotalSteps(int(entries.size()));
    int step = 0;
    for (const QFileInfo& fi : entries) {
        if (status)
            status->update(++step);
        if (fi.isDir()) {
            if (!isDotEntry(fi))
                installFolder(fi.absoluteFilePath(), status, depth + 1, result, walking);
        } else if (isProfileFileName(fi.fileName())) {
            m_installFound = true;
            try {
                result.installed.append(installFile(fi.absoluteFilePath()));
            } catch (const JEx& e) {
                result.failures.append({fi.absoluteFilePath(), e.message()});
            }
        }
    }
}

QString JProfileLibrary::installFile(const QString& path) {
    JNoiseProfile profile;
    profile.load(path);
    const JProfileHeader& h = profile.header();
    // Cleaned before the emptiness test, so that a maker of punctuation only
    // lands in "other", the folder its group scans.
    const QString target = m_folder + profileSubfolder(cleanName(h.maker.valueOr(QString())),
                                                       cleanName(h.model.valueOr(QString())),
                                                       cleanName(h.film.valueOr(QString())));
    if (!makeDirectoryPath(target))
        throw JEx(JTR("Unable to create directory %1\nCheck permissions.").arg(target));

    const QByteArray bytes = profile.saveToBytes();

    // Never replace a different library file: the first name that is free,
    // already holds these bytes, or is the source itself (rewritten in the
    // current version) is taken.
    const QString base = QFileInfo(path).completeBaseName();
    const QString source = QFileInfo(path).canonicalFilePath();
    constexpr int32_t kMaxSuffix = 1000;
    for (int32_t n = 1; n <= kMaxSuffix; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("_%1").arg(n);
        const QString dest = target + QLatin1Char('/') + name + QStringLiteral(".nzp");
        const QFileInfo di(dest);
        const bool free = !di.exists() && !di.isSymLink();
        if (!free && !di.isFile())
            continue;
        if (free || di.canonicalFilePath() == source) {
            profile.save(dest);
        } else if (!fileHolds(dest, bytes)) {
            continue;
        }
        return dest;
    }
    throw JEx(JTR("Unable to save noise profile %1").arg(path));
}
