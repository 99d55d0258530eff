/*
 * Carries out the window's file commands: choosers open through prompts(), folders and options are
 * kept in settingsStore(), and JImageSteps reads and writes inside guarded(), which turns an
 * escaping exception into a warning. Save and Save As both end in write(), which clears the old
 * notice, saves, and only after success marks the image saved and passes the report to m_leftOut
 * and m_saveNotice. Save As gets there through askSaveFileName(), fixExtension() and an options
 * dialog. Revert and the undo buffer reload the existing image in place, then put back the name or
 * the modified flag that the document must keep.
 */
#include "app/filecommands.h"

#include <QFileInfo>
#include <QWidget>

#include "app/guarded.h"
#include "app/openimages.h"
#include "app/statusnotice.h"
#include "core/jex.h"
#include "dialogs/batchdlg.h"
#include "dialogs/saveoptionsdlg.h"
#include "imageio/jimage.h"
#include "imageio/jimagefile.h"
#include "noise/jprofilelibrary.h"
#include "panels/metadataviewer.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/chooserstart.h"
#include "ui/guikit.h"
#include "ui/jwaitcursor.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/imagestack.h"
#include "view/imageviewer.h"
#include "view/jviewport.h"

namespace {

// fixExtension() compares the chooser's selected filter with these whole texts, so the request and
// the comparison must go on using the same constants.
const QString kJpegFilter = QStringLiteral("JPEG (*.jpg *.jpeg *.jpe *.jps)");
const QString kTiffFilter = QStringLiteral("TIFF (*.tif *.tiff)");

// Looks only at the file name, so a dot in a folder does not count: "/a.b/photo" gives an empty
// string, "/a/x.y.TIF" gives "TIF" with its case kept.
QString lastExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Cuts at the last dot alone: "x.y.tif" becomes "x.y", and a name without a dot comes back whole.
QString withoutLastExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf('.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

}  // namespace

QString installReport(const JProfileInstall& result) {
    const auto escaped = [](const QString& text) {
        // The report is rich text, so markup characters are escaped; a line break inside a path or
        // reason becomes a space, which keeps the entry on one row.
        return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QString text;
    if (!result.failures.isEmpty()) {
        // With 3 files installed and 1 failed the total is 4, and the heading says 3 of 4.
        const qsizetype total = result.installed.size() + result.failures.size();
        text += JTR("%1 of %2 profiles installed. These files were not installed:")
                    .arg(result.installed.size())
                    .arg(total) +
                QStringLiteral("<br>\n");
        // Path and reason go into one arg() call: with two chained calls, a "%2" inside a path
        // would be taken for the place of the reason.
        for (const JInstallFailure& f : result.failures)
            text +=
                JTR("%1: %2").arg(escaped(f.path), escaped(f.reason)) + QStringLiteral("<br>\n");
        // Without this return, a report of failures alone would end in the installed heading with
        // nothing under it.
        if (result.installed.isEmpty())
            return text;
        text += QStringLiteral("<br>\n");
    }
    QStringList installed;
    for (const QString& p : result.installed)
        installed << escaped(p);
    return text + JTR("Installed profiles:<br>\n") + installed.join(QStringLiteral("<br>\n"));
}

FileCommands::FileCommands(QWidget& window, OpenImages& images, JStatus& barStatus,
                           StatusNotice& saveNotice, LeftOutMarks& leftOut)
    : m_window(window),
      m_images(images),
      m_barStatus(barStatus),
      m_saveNotice(saveNotice),
      m_leftOut(leftOut) {}

std::unique_ptr<JImage> FileCommands::load(const QString& path) {
    std::unique_ptr<JImage> image;
    // The lambdas capture locals by reference, which holds because guarded() uses the failure
    // before it returns. The focus goes back to the window before the warning opens, not after it.
    const Failure failure{[&](const QString& reason) {
                              return JTR("Unable to open image %1.\n%2").arg(path, reason);
                          },
                          JTR("Unable to open image %1.").arg(path), [&] { giveFocus(&m_window); }};
    const bool opened = guarded(&m_window, failure, [&] {
        // Lives inside the guarded lambda, so an exception destroys it before the warning box is
        // shown; declared outside, it would last as long as the box.
        JWaitCursor wait;
        image = JImageSteps::open(path, true, &m_barStatus);
    });
    if (!opened)
        return nullptr;
    giveFocus(&m_window);
    return image;
}

// Compares the record's source with the target. Saving a.jpg over itself gives OpenImage, since
// the file no longer holds what is left out; saving it as b.jpg gives Original, unless m_leftOut
// has an entry for this image whose path is that same source, which then lacks data already.
JStillHeld FileCommands::stillHeldAfterSaving(const ImageRecord& record,
                                              const QString& path) const {
    const QString source = m_images.sourcePath(&record);
    const LeftOutOfFile* last = m_leftOut.find(record.image());
    if (JImageSteps::isSameFile(source, path) ||
        (last && JImageSteps::isSameFile(last->path, source)))
        return JStillHeld::OpenImage;
    return JStillHeld::Original;
}

bool FileCommands::write(ImageRecord& record, const JOutputFormat& format, const QString& path,
                         const QString& unknownFailure) {
    JImage& image = *record.image();
    // What an earlier save left out is old news once another one starts.
    m_saveNotice.clear();
    // Asked before the file is written, while the files are as they were.
    const JStillHeld stillHeld = stillHeldAfterSaving(record, path);
    std::optional<JSaveReport> saved;
    // With no text function a JEx shows its bare reason; another exception shows the caller's
    // unknownFailure text.
    const Failure failure{nullptr, unknownFailure, [&] { giveFocus(&m_window); }};
    const bool ran = guarded(&m_window, failure, [&] {
        JWaitCursor wait;
        saved = JImageSteps::save(image, format, path, &m_barStatus);
    });
    // The flags, the entry in m_images and the left-out marks are changed below this check, so
    // after a failed save this method has altered none of them. The earlier notice is gone either
    // way.
    if (!ran || !saved)
        return false;
    image.setWasSaved(true);
    image.setModified(false);
    giveFocus(&m_window);
    m_images.markSaved(&image, image.metadata().filePath());
    // The file is written but holds less than the image: the notice stays
    // in the status bar, where a passing status tip would wipe a message,
    // and the viewers mark what the file lacks.
    m_leftOut.saved(&image, path, *saved);
    m_saveNotice.tell(JImageSteps::leftOutLines(*saved, path, stillHeld));
    return true;
}

// A renamed record must ask whatever the settings say. Otherwise the question comes only while the
// image was not saved and the overwrite setting is on, which it is when no entry exists; after one
// successful write() Save goes straight to the file.
bool FileCommands::needsSaveAs(const ImageRecord& record) const {
    // A numbered copy has no file of its own: it never overwrites silently.
    return m_images.isRenamed(&record) ||
           (!record.image()->wasSaved() &&
            settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kAskOverwrite), true));
}

// Does not consult needsSaveAs(): the caller has to do that first, because this writes to the
// image's own path without a question. The options are the stored ones for the image's extension.
bool FileCommands::save(ImageRecord& record) {
    JImage& image = *record.image();
    JImageMetadata& meta = image.metadata();
    const JOutputFormat format = JOutputFormat::stored(settingsStore(), meta.extension());
    JImageSteps::stampSoftware(meta);
    return write(record, format, meta.filePath(), JTR("Save failed. Unspecified reason."));
}

// Replaces whatever follows the last dot. For a jpg image, "/p/a.png" chosen under the TIFF filter
// becomes "/p/a.tif", and "/p/scan.v2" becomes "/p/scan.tif". A filter text that is neither
// constant leaves the image's own extension in force.
QString FileCommands::fixExtension(JImage* image, const QString& name, const QString& filter) {
    QString ext = image->metadata().extension();
    if (filter == kJpegFilter && !isJpegExtension(ext))
        ext = QStringLiteral("jpg");
    else if (filter == kTiffFilter && !isTiffExtension(ext))
        ext = QStringLiteral("tif");
    if (lastExtension(name).toLower() == ext)
        return name;
    return folderOf(name) + '/' + withoutLastExtension(QFileInfo(name).fileName()) + '.' + ext;
}

QString FileCommands::askSaveFileName(JImage* image) {
    // Both dialogs are made on the first call and kept for later ones. saveAs() uses the pointers
    // without a check, so they must exist before this method can return a name.
    if (!m_tiffOptionsDlg)
        m_tiffOptionsDlg = new TiffOptionsDlg(&m_window, "tiff options", true);
    if (!m_jpegOptionsDlg)
        m_jpegOptionsDlg = new JpegOptionsDlg(&m_window, "jpeg options", true);
    const JImageMetadata& meta = image->metadata();
    QString ext = meta.extension();
    // An image of another type is offered as TIFF: "scan.png" is proposed as "scan_filtered.tif"
    // with the default suffix, and the TIFF filter comes first.
    if (!isJpegExtension(ext) && !isTiffExtension(ext))
        ext = QStringLiteral("tif");
    QString suffix = settingsStore().readEntry(QString::fromLatin1(SettingsKey::kSaveSuffix),
                                               QStringLiteral("_filtered"));
    // Keeps suffixes from piling up: "photo_filtered" is proposed again as it is, not as
    // "photo_filtered_filtered".
    if (meta.baseName().endsWith(suffix, Qt::CaseInsensitive))
        suffix.clear();
    const QString proposed = meta.baseName() + suffix + '.' + ext;

    FileRequest request;
    request.parent = &m_window;
    request.caption = QStringLiteral("Save image to file");
    request.objectName = QStringLiteral("save file dialog");
    request.confirmOverwrite = false;  // asked below, for the name with its fixed extension
    const bool tiff = isTiffExtension(ext);
    request.filters = tiff ? kTiffFilter + ";;" + kJpegFilter : kJpegFilter + ";;" + kTiffFilter;
    request.selectedFilter = tiff ? kTiffFilter : kJpegFilter;
    const QString images = settingsStore().imagesDir();
    // With remembering on, the chooser starts in the last save folder, otherwise in the last open
    // folder; either one falls back to the images folder when it has no entry.
    const QString folder =
        settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kRememberSaveDir), true)
            ? settingsStore().readEntry(QString::fromLatin1(SettingsKey::kSaveDir), images)
            : settingsStore().readEntry(QString::fromLatin1(SettingsKey::kOpenDir), images);
    // A remembered folder that is gone gives way to the image's own.
    request.start = chooserStart(folder + '/' + proposed, ChooserKind::Save, {meta.dirPath()});
    const FileAnswer answer = prompts().saveFile(request);
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return {};
    const QString name = fixExtension(image, answer.paths.first(), answer.selectedFilter);
    // Tests the name that will really be written: "a.png" may be free while its fixed form "a.tif"
    // exists. A No counts as a cancel and does not reopen the chooser.
    if (QFileInfo::exists(name) &&
        !askYesNo(&m_window,
                  JTR("File \"%1\" exists.  Overwrite?").arg(QFileInfo(name).fileName())))
        return {};
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kSaveDir), folderOf(name));
    return name;
}

bool FileCommands::saveAs(ImageRecord& record) {
    JImage& image = *record.image();
    const QString name = askSaveFileName(&image);
    if (name.isEmpty())
        return false;
    // The format follows the final name, not the image's present type; the image's extension is
    // used only when the name has none.
    QString ext = lastExtension(name).toLower();
    if (ext.trimmed().isEmpty())
        ext = image.metadata().extension().toLower();
    JOutputFormat format = JOutputFormat::stored(settingsStore(), ext);
    // For JPEG, the options' EXIF choice decides between the two JPEG types.
    const bool edited = format.format == JImageFormat::Jpeg
                            ? m_jpegOptionsDlg->editOptions(format.jpeg, false)
                            : m_tiffOptionsDlg->editOptions(format.tiff, false);
    if (!edited)
        return false;
    // Stored before the write, so the chosen options are kept even when the write fails.
    format.store(settingsStore());
    return write(record, format, name, JTR("Save failed.  Unspecified reason."));
}

void FileCommands::revert(ImageRecord& record) {
    JImage& image = *record.image();
    // Taken before the reload and set again after it, also when it failed. Source and shown name
    // can differ, as for a numbered copy.
    const QString shown = image.metadata().filePath();
    const QString source = m_images.sourcePath(&record);
    const Failure failure{
        [&](const QString& reason) { return JTR("Revert failed: %1.\n%2").arg(source, reason); },
        JTR("Revert failed: %1.\nUnknown cause.").arg(source), [&] { giveFocus(&m_window); }};
    const bool ok = guarded(&m_window, failure, [&] {
        JWaitCursor wait;
        JImageSteps::reload(image, source, JLoadMode::Revert, &m_barStatus);
    });
    // The copy keeps the name it is shown under.
    image.metadata().setPath(shown);
    if (ok) {
        // The record is the file's again: what a save left out of it is not
        // in the record either.
        m_leftOut.forget(&image);
        giveFocus(&m_window);
    }
    // Runs after a failure as well, so the view is redrawn from whatever the image now holds. A
    // record may have no viewer.
    if (ImageViewer* v = record.viewer()) {
        v->viewport()->setShowBefore(false);
        v->refresh();
    }
}

std::optional<bool> FileCommands::loadUndoBuffer(ImageRecord& record) {
    FileRequest request;
    request.parent = &m_window;
    request.caption = QStringLiteral("Choose an image to load");
    request.objectName = QStringLiteral("open file dialog");
    request.filters = imageFileFilter();
    request.start =
        chooserStart(settingsStore().readEntry(QString::fromLatin1(SettingsKey::kLoadUndoDir),
                                               settingsStore().imagesDir()),
                     ChooserKind::Open);
    const FileAnswer answer = prompts().openFiles(request, false);
    // A cancel returns no value at all, which callers must keep apart from false, a load that
    // failed.
    if (answer.paths.isEmpty())
        return std::nullopt;
    const QString file = answer.paths.first();
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kLoadUndoDir), folderOf(file));
    JImage& image = *record.image();
    // The pixels shown do not change: the image stays as modified as it was.
    const bool wasModified = image.isModified();
    const Failure failure{[&](const QString& reason) {
                              return JTR("Unable to load undo buffer: %1.\n%2").arg(file, reason);
                          },
                          JTR("Unable to load undo buffer: %1.\nUnknown cause.").arg(file)};
    const bool loaded = guarded(&m_window, failure, [&] {
        JWaitCursor wait;
        JImageSteps::reload(image, file, JLoadMode::UndoBuffer, &m_barStatus);
    });
    giveFocus(&m_window);
    image.setModified(wasModified);
    // Done whatever the outcome, so needsSaveAs() asks again before the next Save while the
    // overwrite setting is on.
    image.setWasSaved(false);
    return loaded;
}

QStringList FileCommands::chooseFilesToOpen() {
    FileRequest request;
    request.parent = &m_window;
    request.caption = QStringLiteral("Choose one or more image files to open");
    request.objectName = QStringLiteral("open files dialog");
    request.filters = imageFileFilter();
    request.start =
        chooserStart(settingsStore().readEntry(QString::fromLatin1(SettingsKey::kOpenDir),
                                               settingsStore().imagesDir()),
                     ChooserKind::Open);
    const FileAnswer answer = prompts().openFiles(request, true);
    if (answer.paths.isEmpty())
        return {};
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kOpenDir),
                               folderOf(answer.paths.first()));
    return answer.paths;
}

void FileCommands::installProfiles() {
    FileRequest request;
    request.parent = &m_window;
    request.caption = JTR("Select directory of profiles to install");
    request.objectName = QStringLiteral("profile open file dialog");
    request.start =
        chooserStart(settingsStore().readEntry(QString::fromLatin1(SettingsKey::kProfileInstallDir),
                                               QStringLiteral("/")),
                     ChooserKind::Open);
    const Failure failure{
        [](const QString& reason) { return JTR("Profile installation error: \n%1").arg(reason); },
        JTR("Profile installation error: \nReason unspecified"), [&] { m_barStatus.end(); }};
    // The chooser runs inside the guard too, so its exceptions are reported as installation
    // errors. Before a warning opens, the failure's first step ends the status bar's progress.
    guarded(nullptr, failure, [&] {
        const QString folder = prompts().existingFolder(request);
        // A null folder means nothing was chosen: the remembered folder stays and nothing is
        // installed.
        if (folder.isNull())
            return;
        settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kProfileInstallDir), folder);
        const JProfileInstall result = JProfileLibrary::instance().install(folder, &m_barStatus);
        prompts().showText(&m_window, installReport(result), false);
    });
}

void FileCommands::batchProcess() {
    // A run that was hidden is shown again rather than a second batch started.
    if (BatchDlg* running = BatchDlg::current()) {
        // showNormal() also restores a minimized window; raising and activating then bring it to
        // the front with the keyboard focus.
        running->showNormal();
        running->raise();
        running->activateWindow();
        return;
    }
    guarded(&m_window, Failure{[](const QString& reason) {
        return JTR("Unable to run batch: %1").arg(reason);
    }},
            [&] { BatchDlg::executeNew(&m_window); });
}
