/*
 * Scans folder entries into records of images and their planned outputs, then filters each image
 * and saves its result. A scan (refreshFiles, scanFolder, addFile) settles each record's output
 * path, profile and skip mark, and a run works from those records. A run rescans every entry,
 * registers all the inputs and makes the output folders before the first image, because
 * processFile looks up both inputs and failed folders in the shared RunState. An image's failure
 * becomes a counted log line and the loop goes on. Batch files pass through JBatchFile, and a load
 * swaps its entries in only once all of them were read.
 */
#include "batch/jbatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "batch/jbatchfile.h"
#include "batch/jbatchoutputs.h"
#include "core/io/jsavefile.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/jutil.h"
#include "imageio/jimagefile.h"
#include "noise/jmatchcriteria.h"
#include "noise/jnoiseprofile.h"
#include "noise/jprofilelibrary.h"
#include "process/jimageprocess.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"

namespace {

// Puts a silent status in place of null, so that the run can log and report without testing the
// pointer each time.
JStatus* orSilent(JStatus* status) {
    return status ? status : JStatus::silent();
}

// Both texts go into one arg call, which fills the two places in a single pass: a reason that
// itself contains "%1", as a file name may, is left as it is.
QString errorLine(const QString& step, const QString& reason) {
    return JTR("*** Error while %1: %2").arg(step, reason);
}

// Zero and one have texts of their own; 3 gives "Done [3 errors]".
QString doneLine(int errors) {
    if (errors == 0)
        return JTR("Done");
    if (errors == 1)
        return JTR("Done [1 error]");
    return JTR("Done [%1 errors]").arg(errors);
}

// The folder part of a path: the text before its last "/".
QString folderOf(const QString& path) {
    // The max turns the -1 of a path without "/" into 0, since left(-1) would return the whole
    // text. "/a/b.tif" gives "/a", while "/b.tif" and "b.tif" both give an empty text.
    return path.left(std::max<qsizetype>(0, path.lastIndexOf('/')));
}

// Expects ext without its dot; scanFolder passes it lower-cased.
bool isTakenExtension(const JBatchDirInfo& dir, const QString& ext) {
    return (dir.includeJPEG && isJpegExtension(ext)) || (dir.includeTIFF && isTiffExtension(ext));
}

// Answers false when there is no settings object as well as when the key is not stored.
bool usmDefaultZero() {
    const AppSettings* s = appSettings();
    return s && s->readBoolEntry(SettingsKey::kUsmDefaultZero, false);
}

}  // namespace

// Made without a parent: a QObject parent deletes its children, which must not happen to the
// static object that instance() hands out.
JBatch::JBatch() : QObject(nullptr) {}

JBatch::~JBatch() = default;

JBatch* JBatch::instance() {
    static JBatch engine;
    return &engine;
}

JBatchDirInfo* JBatch::dir(int index) const {
    if (index < 0 || index >= dirCount())
        return nullptr;
    return m_dirs[size_t(index)].get();
}

JBatchDirInfo* JBatch::addDir(const QString& path, const JBatchDirInfo& settings) {
    // Each entry is a heap object of its own, so the returned pointer stays good when m_dirs grows
    // and moves its elements.
    auto entry = std::make_unique<JBatchDirInfo>();
    // copySettings leaves path and files alone, so the path is set separately and the file list
    // starts empty.
    entry->copySettings(settings);
    entry->path = path;
    m_dirs.push_back(std::move(entry));
    return m_dirs.back().get();
}

void JBatch::removeDir(int index) {
    if (index < 0 || index >= dirCount())
        return;
    // Destroys the entry with its records; pointers from dir() or addDir to it end here, and later
    // entries move down one index.
    m_dirs.erase(m_dirs.begin() + index);
}

// ---- scan -------------------------------------------------------------------

void JBatch::refreshFiles(JBatchDirInfo* dir) {
    if (!dir)
        return;
    // Pointers to records of the previous scan end here. The reserve only saves reallocation: an
    // entry may give more records than that, and they then move.
    dir->files.clear();
    dir->files.reserve(kReservedFiles);
    scanFolder(dir, dir->path, 0);
}

void JBatch::scanFolder(JBatchDirInfo* dir, const QString& folder, int depth) {
    // The entry's folder is depth 0 and its immediate sub-folders depth 1. A folder inside those
    // is called with depth 2 and returns here, which also keeps a link back to a parent folder
    // from recursing without end.
    if (depth > 1)
        return;
    const QDir d(folder);
    // An empty path has to be turned away by itself, as QDir takes it to mean the program's
    // working directory.
    if (folder.isEmpty() || !d.exists())
        return;
    // Files and folders (links followed), without names that begin with "."
    // and without anything that is neither; by lower-cased name, names equal
    // that way in the order the system lists them.
    QFileInfoList items =
        d.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::stable_sort(items.begin(), items.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().toLower() < b.fileName().toLower();
    });
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            // Files and folders share one sorted list, so a sub-folder's images are recorded at
            // the place its name has among the files around it.
            if (dir->includeChildren)
                scanFolder(dir, item.absoluteFilePath(), depth + 1);
            continue;
        }
        const QString name = item.fileName();
        // Only the last dot counts: "a.b.JPG" gives the extension "jpg" and the base "a.b". A name
        // without a dot has an empty extension and is its own base.
        const qsizetype dot = name.lastIndexOf('.');
        const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        const QString base = dot < 0 ? name : name.left(dot);
        if (!isTakenExtension(*dir, ext))
            continue;
        // Keeps results of an earlier run from being taken as inputs: with the suffix "_filtered",
        // "a_filtered.tif" is left out. The empty test is needed because every name ends with an
        // empty text, which would leave out all files.
        if (dir->excludeSuffix && !dir->suffix.isEmpty() &&
            base.endsWith(dir->suffix, Qt::CaseSensitive))
            continue;
        addFile(dir, item.absoluteFilePath(), name);
    }
}

// Plans one image without writing anything: the output path comes first, since the existence test
// and the skip mark follow from it.
void JBatch::addFile(JBatchDirInfo* dir, const QString& filePath, const QString& fileName) {
    JBatchFileInfo f;
    f.inputPath = filePath;
    QString outputFolder;
    switch (dir->destination) {
        case JBatchDestination::SourceFolder:
            // Taken from the file, not from dir->path, so an image found in a sub-folder gets its
            // output in that sub-folder. ChildFolder works the same way: "/p/s/a.jpg" goes to
            // "/p/s/filtered" when childDirName is "filtered".
            outputFolder = folderOf(filePath);
            break;
        case JBatchDestination::ChildFolder:
            outputFolder = folderOf(filePath) + "/" + dir->childDirName;
            break;
        case JBatchDestination::SpecifiedFolder:
            outputFolder = dir->specifiedDir;
            break;
    }
    // Without a folder there is no output: a run fails such an image rather
    // than writing into the root folder.
    if (!outputFolder.isEmpty()) {
        // The cleaned form drops doubled slashes and "..", so "/p/x/../out/a.tif" becomes
        // "/p/out/a.tif" and records for one folder agree on its text, which createOutputFolders
        // compares.
        f.outputPath = QDir::cleanPath(
            outputFolder + "/" + JImageSteps::outputFileName(fileName, dir->suffix, dir->format));
        f.outputExists = QFileInfo::exists(f.outputPath);
    }
    f.skip = f.outputExists && !dir->overwrite;
    f.profileSource = dir->profilePolicy;
    // AutoProfile leaves profilePath empty because that profile is built during the run, once the
    // image is open. A policy number outside the enum matches no case and leaves it empty too.
    switch (dir->profilePolicy) {
        case JBatchProfilePolicy::ExifMatch:
            f.profilePath = autoProfile(f);
            break;
        case JBatchProfilePolicy::AutoProfile:
            break;
        case JBatchProfilePolicy::SpecifiedFile:
            f.profilePath = dir->profileFile;
            break;
    }
    if (!dir->useDefaultFilter)
        f.filterFile = dir->filterFile;
    // The local record is moved from here, so the signal passes the stored one. That pointer is
    // good only until the next append.
    dir->files.push_back(std::move(f));
    emit onUpdateFile(dir, &dir->files.back());
}

// Serves the ExifMatch policy, not AutoProfile: it picks a profile from the library and builds
// none. Without a settings object the default criteria apply.
QString JBatch::autoProfile(const JBatchFileInfo& file) const {
    const AppSettings* s = appSettings();
    const JMatchCriteria criteria = s ? s->matchCriteria() : JMatchCriteria();
    return JImageSteps::matchProfile(file.inputPath, criteria, JProfileLibrary::instance());
}

bool JBatch::createOutputDirs(JStatus* status) {
    return createOutputFolders(status).isEmpty();
}

QSet<QString> JBatch::createOutputFolders(JStatus* status) {
    // A list rather than a set, so that folders are made and their failures logged in the order
    // the records first name them.
    QStringList folders;
    for (const auto& d : m_dirs)
        for (const JBatchFileInfo& f : d->files) {
            if (f.outputPath.isEmpty())
                continue;
            const QString folder = folderOf(f.outputPath);
            if (!folders.contains(folder))
                folders << folder;
        }
    QSet<QString> failed;
    for (const QString& folder : folders) {
        bool made = false;
        // An exception counts as a folder that was not made, so the remaining folders are still
        // tried.
        try {
            made = makeDirectoryPath(folder);
        } catch (const std::exception&) {
            made = false;
        }
        if (!made) {
            failed.insert(folder);
            if (status)
                status->log(JTR("Unable to create directory '%1'").arg(folder));
        }
    }
    return failed;
}

// ---- run ----------------------------------------------------------------------

// What one run shares between its images.
struct JBatch::RunState {
    int numThreads = 1;
    bool lowPriority = false;
    JStatus* batchStatus = nullptr;
    JStatus* fileStatus = nullptr;
    QSet<QString> failedFolders;  // output folders that could not be made
    JBatchOutputs outputs;
    int errors = 0;

    // Counts the error and logs it with the name of the step; it does not end the image, so the
    // caller returns afterwards.
    void fail(JImageProcess::Step step, const QString& reason) {
        ++errors;
        batchStatus->log(errorLine(JImageProcess::stepText(step), reason));
    }
};

void JBatch::run(int numThreads, bool lowPriority, JStatus* batchStatus, JStatus* fileStatus) {
    RunState state;
    state.batchStatus = orSilent(batchStatus);
    state.fileStatus = orSilent(fileStatus);
    // A request for 0 workers becomes 1, and one above kMaxWorkers becomes kMaxWorkers.
    state.numThreads = std::clamp(numThreads, 1, JFilterRun::kMaxWorkers);
    state.lowPriority = lowPriority;
    JStatus* const bs = state.batchStatus;
    JStatus* const fs = state.fileStatus;
    {
        // Declared in this order so that the file status ends first.
        JStatusGuard endBatch(bs);
        JStatusGuard endFile(fs);

        // The lists are rescanned before the folders are made, so that a file
        // added since the last scan has its folder too.
        fs->message(JTR("Refreshing file list..."));
        int total = 0;
        for (const auto& d : m_dirs) {
            refreshFiles(d.get());
            total += int(d->files.size());
            // Skipped images are registered too, and the inputs of all entries are known before
            // the first save, so an output that falls on an input of a later entry is also
            // refused.
            for (const JBatchFileInfo& f : d->files)
                state.outputs.addInput(f.inputPath);
        }
        // A folder that cannot be made fails only the images that go there.
        state.failedFolders = createOutputFolders(bs);

        bs->begin(JTR("Processing batch..."), 100);
        bs->setTotalSteps(total);
        int visited = 0;
        for (const auto& d : m_dirs) {
            for (const JBatchFileInfo& f : d->files) {
                const QString name = QFileInfo(f.inputPath).fileName();
                // Counted before the skip test, because total includes the skipped images: the
                // third of five reads "Processing 3 of 5  (2 remaining)" even if the first two
                // were skipped.
                ++visited;
                if (f.skip) {
                    bs->log(JTR("Skipping %1").arg(name));
                    continue;
                }
                if (!fs->update(0)) {
                    bs->log(JTR("*** Cancelled by user ***"));
                    break;
                }
                bs->message(JTR("Processing %1 of %2  (%3 remaining)")
                                .arg(visited)
                                .arg(total)
                                .arg(total - visited));
                bs->log(JTR("Processing %1...").arg(name));
                bs->update(visited);
                processFile(*d, f, state);
            }
        }
    }
    // Logged after the guards have ended both statuses. An exception that leaves the block passes
    // this line by, so no "Done" is logged then.
    bs->log(doneLine(state.errors));
}

void JBatch::processFile(const JBatchDirInfo& dir, const JBatchFileInfo& file, RunState& state) {
    using Step = JImageProcess::Step;
    if (file.outputPath.isEmpty()) {
        state.fail(Step::Saving, JTR("No destination folder specified"));
        return;
    }
    // Found with the same folderOf that filled failedFolders, so the two texts match exactly.
    const QString folder = folderOf(file.outputPath);
    if (state.failedFolders.contains(folder)) {
        state.fail(Step::Saving, JTR("Unable to create directory '%1'").arg(folder));
        return;
    }
    // Asked before the work and again right before the save, as an earlier
    // image or another program may have put a file there meanwhile.
    if (const QString why = state.outputs.refusal(file.inputPath, file.outputPath, dir.overwrite);
        !why.isEmpty()) {
        state.fail(Step::Saving, why);
        return;
    }
    // Declared outside the try so that the handlers can still ask which step it had reached.
    JImageProcess image(state.fileStatus);
    try {
        const bool usmZero = usmDefaultZero();
        const bool autoProfile = dir.profilePolicy == JBatchProfilePolicy::AutoProfile;
        // A matched or named profile is loaded before the image is opened, while an automatic one
        // has to wait until after open, as it is made from the image.
        if (!autoProfile) {
            const JNoiseProfile::HowChosen how =
                file.profileSource == JBatchProfilePolicy::ExifMatch ? JNoiseProfile::ByMatching
                                                                     : JNoiseProfile::ByUser;
            image.loadProfile(file.profilePath, how, usmZero);
        }
        if (!dir.useDefaultFilter)
            image.loadFilterSettings(dir.filterFile, usmZero);
        // A false answer here, and from the steps below, ends the image without an error being
        // counted; the errors counted for these steps arrive as exceptions.
        if (!image.open(file.inputPath))
            return;
        if (autoProfile && !image.buildProfile(state.numThreads))
            return;
        JFilterRun run;
        run.workers = state.numThreads;
        run.lowPriority = state.lowPriority;
        run.turbo = dir.turbo;
        if (!image.filter(run))
            return;
        if (const QString why =
                state.outputs.refusal(file.inputPath, file.outputPath, dir.overwrite);
            !why.isEmpty()) {
            state.fail(Step::Saving, why);
            return;
        }
        JOutputFormat format;
        format.format = dir.writesJpeg() ? JImageFormat::Jpeg : JImageFormat::Tiff;
        format.tiff = dir.tiffOptions;
        format.jpeg = dir.jpegOptions;
        // The save itself holds the same rules against a link or a file that
        // turns up while the image is written.
        const JSaveRules rules{JLinkRule::Refuse,
                               dir.overwrite ? JReplaceRule::Replace : JReplaceRule::Keep};
        const std::optional<JSaveReport> saved = image.save(format, file.outputPath, rules);
        if (!saved)
            return;
        // Recorded only after a completed save, so a failed or abandoned image does not block its
        // output path for a later one.
        state.outputs.written(file.inputPath, file.outputPath);
        // The output is written but holds less than the image did: said
        // under the image's line, as its errors are, naming the output. A
        // run never writes over an input, which still holds all of it.
        for (const QString& line :
             JImageSteps::leftOutLines(*saved, file.outputPath, JStillHeld::Original))
            state.batchStatus->log(line);
    } catch (const JEx& e) {
        state.fail(image.step(), e.message());
    } catch (...) {
        // Anything that is not a JEx has no message to show, yet it still counts as an error and
        // does not stop the run.
        ++state.errors;
        state.batchStatus->log(
            JTR("*** Error while %1: Reason unspecified.").arg(image.stepText()));
    }
}

// ---- batch files ----------------------------------------------------------------

void JBatch::save(const QString& fileName) const {
    std::vector<const JBatchDirInfo*> entries;
    entries.reserve(m_dirs.size());
    for (const auto& d : m_dirs)
        entries.push_back(d.get());
    // The bytes are complete before the target is touched, so an error while building them leaves
    // an existing batch file as it was.
    const QByteArray bytes = JBatchFile::write(entries);
    JSaveFile file(fileName);
    file.write(bytes.constData(), bytes.size());
    file.commit();
}

void JBatch::load(const QString& fileName) {
    QFile file;
    try {
        openRegularFile(file, fileName);
    } catch (const JNotRegularFile&) {
        // Passed on unchanged; this handler has to stand before the one for JEx, which would
        // replace the error with the general text.
        throw;
    } catch (const JEx&) {
        throw JEx(JTR("Invalid batch file"));
    }
    QDataStream s(&file);
    // Read into a local list: if this throws, m_dirs still holds the old entries. The assignment
    // below destroys them, and with them every pointer dir() gave out.
    JBatchFile::Entries entries = JBatchFile::read(s);
    m_dirs = std::move(entries);
}
