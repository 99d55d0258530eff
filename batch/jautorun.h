#pragma once
// The unattended run of one file for the automatic processing ("Sidekick
// Mode"): the output name by the stored policies, then open, noise profile,
// filter settings, filter and save through JImageProcess, with one log line
// per event. The tab keeps the queue, the progress display and the log; it
// hands each file it takes to a JAutoRun made for that file, as the batch
// engine hands each image to its processFile.
//
// Nothing is lost: with "Create new file" an output that exists (or a link
// at its name) is skipped, and a file whose output is the input itself (by
// any spelling or link), or whose output appeared while it was processed,
// fails with a line that says so, the original kept. "Overwrite existing
// file", the user's choice made after a warning, replaces the input only by
// a complete file once it was filtered, never through a link, and not when
// the input was changed, or another file has taken its place, at any time
// until the result is renamed over it; any failure leaves the input as it
// was.
//
// Cancel: the status answers it (update, isCancelled). A step that the status
// stopped fails with its own "... cancelled." message, and run() counts the
// file as cancelled, not failed, when the status still says so.
//
// Threads: the calling (GUI) thread does everything; only the profiler and
// the filter run worker threads, which end within their step. The status may
// run the event loop; the caller must not start another run meanwhile.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "noise/jmatchcriteria.h"

class AppSettings;
class JFilterSettings;
class JImageProcess;
class JNoiseProfile;
class JStatus;
class QSettings;
struct JFileIdentity;

// How each file gets its noise profile. Stored as the number, which is also
// the tab's item index; any other number chooses none.
enum class JAutoProfilePolicy : int32_t {
    CurrentProfile = 0,  // a copy of the open image's profile
    ExifMatch = 1,       // the library profile that best fits the camera data
    AutoProfile = 2,     // none: the automatic profiler makes one
};

// Which filter settings each file is filtered with. Stored as the number; any
// other number means the profile's own.
enum class JAutoFilterPolicy : int32_t {
    CurrentSettings = 0,  // a copy of the open image's settings
    ProfileSettings = 1,  // the settings the profile carries
};

// Where each result goes. Stored as the number; any other number means a new file.
enum class JAutoOutputPolicy : int32_t {
    NewFile = 0,    // beside the input, its name with the suffix
    Overwrite = 1,  // the input's own name: the result replaces the input
};

// Everything a run takes from the settings store, read once per file so that
// a change made in the tab applies from the next file on.
struct JAutoPolicies {
    static constexpr JAutoProfilePolicy kDefaultProfile = JAutoProfilePolicy::ExifMatch;
    static constexpr JAutoFilterPolicy kDefaultFilter = JAutoFilterPolicy::ProfileSettings;
    static constexpr JAutoOutputPolicy kDefaultOutput = JAutoOutputPolicy::NewFile;

    JAutoProfilePolicy profile = kDefaultProfile;
    JAutoFilterPolicy filter = kDefaultFilter;
    JAutoOutputPolicy output = kDefaultOutput;
    QString suffix = defaultSuffix();
    int32_t workers = 1;      // profiler threads and filter workers, 1 .. JFilterRun::kMaxWorkers
    JMatchCriteria criteria;  // for ExifMatch

    // The suffix when none is stored: the translated "_filtered".
    static QString defaultSuffix();
    // "autoproc/profile_policy", "autoproc/filter_policy",
    // "autoproc/output_policy", "autoproc/suffix" and "cpu/num_threads" with
    // their defaults, unknown numbers as the choice they act as, the worker
    // count held to its range, and the store's match criteria.
    static JAutoPolicies read(const AppSettings& store);
};

class JAutoRun {
public:
    // What processFile did with a file that did not fail.
    enum class Result { Saved, Skipped };
    // How run() counts a file: the tab counts completed files and marks the
    // log for failed ones.
    enum class Outcome { Completed, Cancelled, Failed };

    // Receives each log line, a line feed included.
    using LogSink = std::function<void(const QString& line)>;

    // What the open image offers to the "current" policies. Each is asked only
    // when its policy takes it, at the step that uses it (the image record
    // makes them on first use); an empty function or a null answer means no
    // image is open, and the file is treated as under the other policy.
    struct Current {
        std::function<const JNoiseProfile*()> profile;
        std::function<const JFilterSettings*()> settings;
    };

    // `formats` is the store whose TIFF and JPEG save options the result is
    // written with, read when it is saved. status (not owned, may be null)
    // reports every step and answers the cancel.
    JAutoRun(JAutoPolicies policies, QSettings& formats, JStatus* status, LogSink log,
             Current current = {});

    // The output path for an input, or a null string when the file is skipped
    // ("Skipping Suffix File: %1" or "Skipping Existing File: %1" logged).
    // With Overwrite it is the input path itself.
    QString outputFileName(const QString& path) const;

    // One file: Skipped (logged) by the output-name rule, else Saved after
    // "Saved Results To: %1" and, for what the result holds less than the
    // image, the lines that name the result without its folder and say what
    // went, "<result name>: XMP data (...) left out: <why>. The original
    // still has it." (JImageSteps::leftOutLines; a result written over its
    // input says that nothing has it).
    // Throws JEx for a failure or a cancel, with nothing written.
    Result processFile(const QString& path);

    // The tab's turn for one file: "Processing: %1", processFile, then
    // "Done Processing: %1", "Processing cancelled: <why>" or "Error
    // Processing: <why>". Never throws.
    [[nodiscard]] Outcome run(const QString& path);
    // Why the file of the last run() failed or was cancelled (the message of
    // its outcome line); empty after a completed file or a failure of no
    // known kind.
    const QString& reason() const { return m_reason; }
    // Whether the file of the last processFile (or run) was saved without
    // some of its data, as its log lines say.
    bool savedWithLess() const { return m_savedWithLess; }

private:
    void chooseProfile(JImageProcess& process, const QString& path) const;
    // `input` is set when the result replaces the input: what the input was
    // on disk when it was read, which it must still be when the save
    // renames the result over it.
    void save(JImageProcess& process, const QString& outputPath,
              const std::optional<JFileIdentity>& input);
    void log(const QString& line) const;

    JAutoPolicies m_policies;
    QSettings& m_formats;
    JStatus* m_status;  // not owned; never null
    LogSink m_log;
    Current m_current;
    QString m_reason;
    bool m_savedWithLess = false;
};
