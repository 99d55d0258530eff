#pragma once
// The steps that take one image file from disk through a noise profile and
// the filter back to disk, written once for every caller: the batch engine,
// the automatic processing and the noise-filter panel. JImageProcess strings
// them together for one file; these are the single steps.
//
// Each step reports through the progress object it is given (null reports
// nowhere) and answers a cancel: open, filter and save ask the status before
// they start, the profiler asks it for every window, the filter (and the
// region filter under it) for every strip. A cancelled step returns false
// and leaves the document as it was (the filter commits nothing). Failures
// are thrown as JEx.
//
// The filter step derives the settings' tables from the profile itself,
// right before filtering, so that no caller can filter with tables of an
// earlier profile or earlier settings.
//
// Threads: the calling thread does every step; only the filter runs worker
// threads, which end before the filter step returns.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/jex.h"
#include "core/jtypes.h"
#include "imageio/jimagefile.h"
#include "imageio/jsaveoptions.h"
#include "noise/jnoiseprofile.h"

class JFilterSettings;
class JImage;
class JImageMetadata;
class JMatchCriteria;
class JProfileLibrary;
class JRaster;
class JRasterPyramid;
class JStatus;
class QSettings;

// How one filter call runs.
struct JFilterRun {
    static constexpr int32_t kMaxWorkers = 64;

    int32_t workers = 1;  // held to 1 .. kMaxWorkers
    // Workers run 10 nice levels below the caller (at most 19).
    bool lowPriority = false;
    bool turbo = true;
    // The filtered image's coarser levels follow its rows as they are
    // finished, for a view that shows the result; unattended runs leave them.
    bool updateLevels = false;
    // While the workers run, progress goes to the status at least this often
    // (ms), so that a status that runs the event loop keeps the window live
    // and its Cancel answered; 0: once per batch of rows.
    int32_t progressIntervalMs = 40;
};

// How thoroughly the automatic profiler searches: Full also rejects regions
// with a direction and keeps the quietest region of each colour; Quick skips
// the direction test and keeps the noisiest.
enum class JProfileSearch { Full, Quick };

// The automatic profiler found nothing flat enough to measure; callers that
// word the failure themselves catch it apart from other failures.
class JNoFlatRegions : public JEx {
public:
    using JEx::JEx;
};

// The file an output is written as.
struct JOutputFormat {
    JImageFormat format = JImageFormat::Tiff;
    TiffOptions tiff;  // used for TIFF
    JpegOptions jpeg;  // used for JPEG

    // The save request for `path`, resolved against the source's record.
    JSaveInfo request(const JImageMetadata& source, const QString& path) const;

    // The format a file with this extension (any case) is written as, with
    // the options stored last in `store`. Throws JEx "Unrecognized file type
    // '<extension>'" for anything but TIFF and JPEG: a writer never guesses.
    static JOutputFormat stored(QSettings& store, const QString& extension);
    // Keeps this format's options in `store`, where the next stored() of the
    // same format finds them.
    void store(QSettings& store) const;
};

// What still holds what a save left out, as its caller knows: the file the
// image was read from, which the save left alone (a batch's input, the input
// of a Sidekick result written as a new file, the file read when Save As
// writes elsewhere); only the image open in the program (a Save over the
// file it came from); or nothing (a Sidekick result written over its
// input).
enum class JStillHeld { Original, OpenImage, Nothing };

namespace JImageSteps {

// A new document holding the file (TIFF or JPEG by its extension), marked as
// neither saved nor modified. Without buildLevels the coarser levels are not
// computed while it is read, as unattended runs, which show nothing, have it.
// Null when the status answered a cancel before reading.
[[nodiscard]] std::unique_ptr<JImage> open(const QString& path, bool buildLevels, JStatus* status);

// Reads the file into an existing document: Revert makes it the document's
// image as the undoable step "revert", after which the document is neither
// saved nor modified; UndoBuffer makes it the before image to brush back in
// (it must have the document's size), leaving the image shown and its
// modified mark as they were. Throws the reader's JEx, after which the
// marks are as they were.
void reload(JImage& image, const QString& path, JLoadMode mode, JStatus* status);

// Marks the document's record as written by this program and version, as
// the user's Save and the automatic processing write it.
void stampSoftware(JImageMetadata& record);

// A profile read from a ".nzp" file, marked with how it was chosen. With
// usmDefaultZero its filter settings do not sharpen (amount 1.0). Throws JEx
// "No profile specified" for an empty path and the reader's JEx.
[[nodiscard]] std::unique_ptr<JNoiseProfile> loadProfile(const QString& path,
                                                         JNoiseProfile::HowChosen howChosen,
                                                         bool usmDefaultZero);

// Filter settings read from a ".nzf" file, with the same sharpening rule.
// Throws JEx "No filter settings specified" for an empty path and the
// reader's JEx.
[[nodiscard]] std::unique_ptr<JFilterSettings> loadFilterSettings(const QString& path,
                                                                  bool usmDefaultZero);

// Replaces the profile's samples by those the automatic profiler finds in
// the image's full-resolution raster, searching as `search` says with
// `threads` (held to 1 .. JFilterRun::kMaxWorkers), and marks it as made by
// the profiler. False when cancelled (the profile is unchanged). Throws JEx
// "Auto profile unable to find suitable regions in image" when nothing flat
// was found, after the profile was emptied and marked: an empty profile would
// filter nothing and still be saved as a result (a JNoFlatRegions, which
// callers may word themselves).
[[nodiscard]] bool buildProfile(JImage& image, JNoiseProfile& profile, JStatus* status,
                                int32_t threads = 1, JProfileSearch search = JProfileSearch::Full);

// The library profile that best fits a file's camera data under the
// criteria, or "" when none does or the file's metadata cannot be read.
QString matchProfile(const QString& imagePath, const JMatchCriteria& criteria,
                     JProfileLibrary& library);

// A profile without samples describes no noise: filtering with it would
// remove nothing and only sharpen, so no caller may filter with it. The
// text that says so and how to get a profile, for the image named
// `imageName` (a file name; "" words it without one).
QString noSamplesText(const QString& imageName);
// Throws JEx noSamplesText(imageName) when the profile has no samples.
// filter calls it first; a caller that must refuse before other work (a
// progress display, an outline hidden) calls it itself.
void requireSamples(const JNoiseProfile& profile, const QString& imageName);

// Derives the settings' tables from the profile and filters `region` of
// `source` (right and bottom exclusive, clipped to the source) into the same
// pixels of `destination`, strip by strip, as `run` says; with
// run.updateLevels the destination's coarser levels follow the finished
// rows. filter runs it over the whole image, the noise filter's preview over
// its square, so that the preview shows what Remove noise gives. True when
// every strip was done, false when the status answered a cancel (the rows
// finished before stay written). Throws requireSamples' JEx (naming no file)
// for a profile without samples, and the engine's JEx once every worker is
// idle.
[[nodiscard]] bool filterRegion(JRaster& source, const JRect<int32_t>& region,
                                JRasterPyramid& destination, JNoiseProfile& profile,
                                JFilterSettings& settings, const JFilterRun& run, JStatus* status);

// Filters the whole image with filterRegion into a spare and has the
// document adopt it as the undoable step "remove noise". False when cancelled: nothing is
// committed, and the previous step, its undo label and its before image stay as they were (so also
// when the engine throws). Throws requireSamples' JEx, naming the image's file, before anything
// else for a profile without samples.
[[nodiscard]] bool filter(JImage& image, JNoiseProfile& profile, JFilterSettings& settings,
                          const JFilterRun& run, JStatus* status);

// Writes the document's current image to `path` (replaced only by a complete
// file; a device, pipe, folder or socket there is refused, and a link or an
// existing file as `rules` say), and says what the file holds less than the
// document (leftOutLines). None when cancelled before writing; a cancel while
// writing throws the writer's JEx.
[[nodiscard]] std::optional<JSaveReport> save(JImage& image, const JOutputFormat& format,
                                              const QString& path, JStatus* status,
                                              JSaveRules rules = {});

// What a save to `outputPath` left out, in complete lines, each after the
// name of the file written without its folder and ending with what still
// holds it: first one line naming the whole fields that went because they
// read as a location ("photo_filtered.jpg: description, IPTC caption, 1
// IPTC keyword and XMP description left out: each reads as a location. The
// original still has them."; XMP entries by their property where a
// photographer knows it by name, the others counted), since those are the
// photographer's own words and a notice cut short shows its first lines;
// then one line for each reason an XMP packet went whole, in the report's
// order, saying which XMP went and why in a photographer's words
// ("photo_filtered.jpg: XMP data (XMP's own title, keywords, rating and the
// like) left out: it is too complex to be checked for a location (nested
// deeper than 256 levels). The original still has it." for the main
// packet, "extended XMP data (what did not fit into the main XMP data)" for
// a JPEG's Extended XMP part), translated. The status bar, the batch log
// and the Sidekick log show these lines as they are, in this order, so that
// all three name the file alike. Empty when nothing was left out.
QStringList leftOutLines(const JSaveReport& report, const QString& outputPath,
                         JStillHeld stillHeld = JStillHeld::Original);

// The name of an output: the input's name up to its last "." (the whole name
// without one), the suffix, "." and the extension.
QString outputFileName(const QString& inputFileName, const QString& suffix,
                       const QString& extension);

// A text that two paths share exactly when writing to one would change the
// other: for an existing file (links followed) its device and inode, so that
// symbolic and hard links and every spelling of a path meet; else the
// canonical path of its folder and its name. An unattended run compares
// these rather than paths before it writes a result.
QString fileIdentity(const QString& path);
inline bool isSameFile(const QString& a, const QString& b) {
    return fileIdentity(a) == fileIdentity(b);
}

}  // namespace JImageSteps
