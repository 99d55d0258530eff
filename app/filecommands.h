#pragma once
// The main window's file commands on one image: open a file into a new
// document, Save, Save As with its chooser and options, Revert, Load undo
// buffer, and the commands that reach beyond the images (the open chooser,
// Install noise profiles, Batch process). Each tells the user of its own
// failures; the window keeps the images and their views.
//
// GUI thread only. Ownership: the window owns it; it owns the save options
// dialogs, which are Qt children of the window.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "process/jimagesteps.h"

struct JOutputFormat;
struct JProfileInstall;
class ImageRecord;
class JImage;
class JStatus;
class JpegOptionsDlg;
class LeftOutMarks;
class OpenImages;
class QWidget;
class StatusNotice;
class TiffOptionsDlg;

// What an install of profiles did, as rich text with every path and reason
// escaped: first, when a file was not taken, how many were and which were
// not, with why; then the installed files.
QString installReport(const JProfileInstall& result);

class FileCommands {
public:
    // Boxes and choosers open over `window`, which takes the focus back after
    // a command; saves mark their image's entry in `images`; reading and
    // writing report through `barStatus`; saves clear `saveNotice` as they
    // start and tell it what they left out, and keep in `leftOut` what the
    // metadata viewers mark, which a Revert forgets.
    FileCommands(QWidget& window, OpenImages& images, JStatus& barStatus, StatusNotice& saveNotice,
                 LeftOutMarks& leftOut);
    FileCommands(const FileCommands&) = delete;
    FileCommands& operator=(const FileCommands&) = delete;

    // The file as a new document; null after a failure, which was shown.
    std::unique_ptr<JImage> load(const QString& path);
    // Whether Save must ask for a place: for a numbered copy, and by default
    // for an image never saved.
    bool needsSaveAs(const ImageRecord& record) const;
    // Writes the image over its file as Save does; true when it was written.
    // What the file holds less than the image (XMP data, fields that read as
    // a location) stays in the save notice, after the file's name, until the
    // next save starts or the user dismisses it (JImageSteps::leftOutLines);
    // after a save without the location, the metadata viewers mark every row
    // the file lacks until a save of the image keeps the location.
    bool save(ImageRecord& record);
    // Asks for a place and the options, then writes as save does; true when
    // it was written.
    bool saveAs(ImageRecord& record);
    void revert(ImageRecord& record);
    // Whether the chosen file became the image's undo buffer (a failure was
    // shown); none when the chooser was cancelled.
    std::optional<bool> loadUndoBuffer(ImageRecord& record);
    // The files chosen in the open chooser; empty when cancelled.
    QStringList chooseFilesToOpen();
    void installProfiles();
    void batchProcess();

    // The Save As chooser: the chosen name, empty when cancelled.
    QString askSaveFileName(JImage* image);
    // `name` with the extension of the chosen filter's format: the image's
    // own when it is one of that format's, else "jpg" or "tif".
    static QString fixExtension(JImage* image, const QString& name, const QString& filter);

private:
    // Writes the image to `path`; true on success, else the failure shown.
    bool write(ImageRecord& record, const JOutputFormat& format, const QString& path,
               const QString& unknownFailure);
    // What will still hold what a save of the record to `path` leaves out:
    // the file the image was read from or last saved to, unless the save
    // writes over it or the last save left the location out of it.
    JStillHeld stillHeldAfterSaving(const ImageRecord& record, const QString& path) const;

    QWidget& m_window;
    OpenImages& m_images;
    JStatus& m_barStatus;
    StatusNotice& m_saveNotice;
    LeftOutMarks& m_leftOut;
    TiffOptionsDlg* m_tiffOptionsDlg = nullptr;
    JpegOptionsDlg* m_jpegOptionsDlg = nullptr;
};
