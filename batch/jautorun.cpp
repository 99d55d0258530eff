#include "batch/jautorun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jimage.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "process/jimageprocess.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"

namespace {

// Every text of the tab, these lines included, has one translation context.
QString autoTr(const char* text) {
    return QCoreApplication::translate("AutoProcessor", text);
}

int32_t readNum(const AppSettings& store, const char* key, int32_t def) {
    return store.readNumEntry(QString::fromLatin1(key), def);
}

}  // namespace

// ---- policies -------------------------------------------------------------------------

QString JAutoPolicies::defaultSuffix() {
    return autoTr("_filtered");
}

JAutoPolicies JAutoPolicies::read(const AppSettings& store) {
    JAutoPolicies p;
    switch (readNum(store, SettingsKey::kAutoProfilePolicy, int32_t(kDefaultProfile))) {
        case int32_t(JAutoProfilePolicy::CurrentProfile):
            p.profile = JAutoProfilePolicy::CurrentProfile;
            break;
        case int32_t(JAutoProfilePolicy::ExifMatch):
            p.profile = JAutoProfilePolicy::ExifMatch;
            break;
        default:
            p.profile = JAutoProfilePolicy::AutoProfile;
            break;
    }
    p.filter = readNum(store, SettingsKey::kAutoFilterPolicy, int32_t(kDefaultFilter)) ==
                       int32_t(JAutoFilterPolicy::CurrentSettings)
                   ? JAutoFilterPolicy::CurrentSettings
                   : JAutoFilterPolicy::ProfileSettings;
    p.output = readNum(store, SettingsKey::kAutoOutputPolicy, int32_t(kDefaultOutput)) ==
                       int32_t(JAutoOutputPolicy::Overwrite)
                   ? JAutoOutputPolicy::Overwrite
                   : JAutoOutputPolicy::NewFile;
    p.suffix = store.readEntry(QString::fromLatin1(SettingsKey::kAutoSuffix), defaultSuffix());
    p.workers = std::clamp(readNum(store, SettingsKey::kNumThreads, 1), int32_t(1),
                           JFilterRun::kMaxWorkers);
    p.criteria = store.matchCriteria();
    return p;
}

// ---- one file ---------------------------------------------------------------------

JAutoRun::JAutoRun(JAutoPolicies policies, QSettings& formats, JStatus* status, LogSink log,
                   Current current)
    : m_policies(std::move(policies)),
      m_formats(formats),
      m_status(status ? status : JStatus::silent()),
      m_log(std::move(log)),
      m_current(std::move(current)) {}

void JAutoRun::log(const QString& line) const {
    if (m_log)
        m_log(line);
}

QString JAutoRun::outputFileName(const QString& path) const {
    if (m_policies.output == JAutoOutputPolicy::Overwrite)
        return path;
    const QString& suffix = m_policies.suffix;
    // The folder as written (a relative path stays relative); the name splits
    // at its first dot, so that a dot in a folder's name is no extension.
    const qsizetype slash = path.lastIndexOf('/');
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.indexOf('.');
    const QString base = dot < 0 ? name : name.left(dot);
    if (base.endsWith(suffix, Qt::CaseSensitive)) {
        log(autoTr("Skipping Suffix File: %1\n").arg(path));
        return QString();
    }
    QString output = folder + '/' + base + suffix;
    if (dot >= 0)
        output += name.mid(dot);
    // A link there, even one that leads nowhere, takes the name as a file
    // does: a new file is never written through it.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink()) {
        log(autoTr("Skipping Existing File: %1\n").arg(output));
        return QString();
    }
    return output;
}

JAutoRun::Result JAutoRun::processFile(const QString& path) {
    m_savedWithLess = false;
    const QString output = outputFileName(path);
    if (output.isNull())
        return Result::Skipped;
    // "Overwrite existing file" is the user's own choice, made after a
    // warning: the result replaces the input, but only as a complete file
    // once the filter has succeeded (the save), never through a link, and
    // only the file that was read. A new file never replaces its input.
    std::optional<JFileIdentity> input;
    if (m_policies.output == JAutoOutputPolicy::Overwrite) {
        if (QFileInfo(path).isSymLink())
            throw JEx(JSaveFile::linkRefusal(path));
        input = JFileIdentity::of(path);
        if (!input)
            throw JEx(JTR("File does not exist"));
    } else if (JImageSteps::isSameFile(output, path)) {
        throw JEx(autoTr("The result would replace the original %1. Choose another suffix to "
                         "keep the original.")
                      .arg(path));
    }

    // The per-file objects (document, profile, settings) go with it.
    JImageProcess process(m_status);
    if (!process.open(path) || m_status->isCancelled())
        throw JEx(autoTr("Loading image cancelled."));
    chooseProfile(process, path);

    if (process.profile().sampleCount() == 0) {
        bool built = false;
        try {
            built = process.buildProfile(m_policies.workers);
        } catch (const JNoFlatRegions&) {
            throw JEx(
                autoTr("Auto profiler unable to find suitable regions in image: %1").arg(path));
        }
        if (!built || m_status->isCancelled())
            throw JEx(autoTr("Noise profiling cancelled."));
    }

    if (m_policies.filter == JAutoFilterPolicy::CurrentSettings && m_current.settings)
        if (const JFilterSettings* current = m_current.settings())
            process.useFilterSettings(*current);

    JFilterRun run;
    run.workers = m_policies.workers;
    run.lowPriority = false;
    run.turbo = true;
    run.updateLevels = false;
    if (!process.filter(run) || m_status->isCancelled())
        throw JEx(autoTr("Noise filtering cancelled."));

    save(process, output, input);
    return Result::Saved;
}

void JAutoRun::chooseProfile(JImageProcess& process, const QString& path) const {
    switch (m_policies.profile) {
        case JAutoProfilePolicy::CurrentProfile:
            if (m_current.profile)
                if (const JNoiseProfile* current = m_current.profile())
                    process.useProfile(*current);
            break;
        case JAutoProfilePolicy::ExifMatch: {
            const QString found =
                JImageSteps::matchProfile(path, m_policies.criteria, JProfileLibrary::instance());
            if (!found.isEmpty())
                process.loadProfile(found, JNoiseProfile::ByMatching, false);
            break;
        }
        case JAutoProfilePolicy::AutoProfile:
            break;
    }
}

void JAutoRun::save(JImageProcess& process, const QString& outputPath,
                    const std::optional<JFileIdentity>& input) {
    JImageMetadata& meta = process.image()->metadata();
    const JOutputFormat format = JOutputFormat::stored(m_formats, meta.extension());
    JImageSteps::stampSoftware(meta);
    const bool overwrite = input.has_value();
    if (!overwrite && (QFileInfo::exists(outputPath) || QFileInfo(outputPath).isSymLink())) {
        // The name was free when the file was taken; whatever has come there
        // since (another program, a link) is not replaced.
        throw JEx(autoTr("%1 has appeared while the image was processed and is not replaced.")
                      .arg(outputPath));
    }
    // The save holds the same rules against whatever turns up while the
    // image is written. Only the file that was read is replaced: the save
    // looks for it when it starts and once more just before the rename, as
    // one put in its place, or changed, while a large image is written is
    // someone else's work.
    JSaveRules rules{JLinkRule::Refuse, overwrite ? JReplaceRule::Replace : JReplaceRule::Keep};
    rules.replaceOnly = input;
    // The file is complete once save returns: a cancel that comes later
    // does not undo it, so it counts as saved.
    std::optional<JSaveReport> saved;
    try {
        saved = process.save(format, outputPath, rules);
        if (!saved)
            throw JEx(autoTr("Saving image cancelled."));
    } catch (const JFileChanged&) {
        throw JFileChanged(
            autoTr("%1 has changed while the image was processed and is not replaced.")
                .arg(outputPath));
    }
    log(autoTr("Saved Results To: %1\n").arg(outputPath));
    // A result written over its input leaves nothing that holds what went.
    const QStringList lines = JImageSteps::leftOutLines(
        *saved, outputPath, overwrite ? JStillHeld::Nothing : JStillHeld::Original);
    for (const QString& line : lines)
        log(line + '\n');
    m_savedWithLess = !lines.isEmpty();
}

// ---- the tab's turn -------------------------------------------------------------------

JAutoRun::Outcome JAutoRun::run(const QString& path) {
    log(autoTr("Processing: %1\n").arg(path));
    Outcome outcome = Outcome::Failed;
    QString line;
    m_reason.clear();
    try {
        processFile(path);
        outcome = Outcome::Completed;
        line = autoTr("Done Processing: %1\n").arg(path);
    } catch (const JEx& e) {
        m_reason = e.message();
        if (m_status->isCancelled()) {
            outcome = Outcome::Cancelled;
            line = autoTr("Processing cancelled: %1\n").arg(m_reason);
        } else {
            line = autoTr("Error Processing: %1\n").arg(m_reason);
        }
    } catch (const std::exception& e) {
        m_reason = QString::fromLocal8Bit(e.what());
        line = autoTr("Error Processing: %1\n").arg(m_reason);
    } catch (...) {
        line = autoTr("Error Processing: %1\n").arg(path);
    }
    log(line);
    return outcome;
}
