#pragma once
// One folder of a batch (JBatchDirInfo): which images in it are taken, where
// and how their results are written, how each image's noise profile and
// filter settings are chosen, and the file records (JBatchFileInfo) of its
// last scan. Entries are stored in batch files (jbatchfile.h); file records
// never are.
//
// Threads: plain records, owned by the batch engine and used on its thread.

#include <QString>
#include <cstdint>
#include <vector>

#include "imageio/jsaveoptions.h"

// Where an entry's outputs go. Stored as its number.
enum class JBatchDestination : int32_t {
    SourceFolder = 0,     // the input file's own folder
    ChildFolder = 1,      // the sub-folder childDirName of the input's folder
    SpecifiedFolder = 2,  // the folder specifiedDir
};

// How each image's noise profile is chosen. Stored as its number; a batch
// file may carry another number, which chooses no profile.
enum class JBatchProfilePolicy : int32_t {
    ExifMatch = 0,      // the library profile that best fits the camera data
    AutoProfile = 1,    // made from the image by the automatic profiler
    SpecifiedFile = 2,  // the file profileFile
};

// One input image of an entry, as the last scan found it.
struct JBatchFileInfo {
    QString inputPath;          // absolute
    QString outputPath;         // normalised; empty when the entry names no output folder
    bool outputExists = false;  // something stood at outputPath at the scan
    QString profilePath;        // the profile to use; empty for the profiler or no match
    JBatchProfilePolicy profileSource = JBatchProfilePolicy::AutoProfile;
    QString filterFile;  // empty: the profile's own settings
    bool skip = false;   // outputExists and the entry does not overwrite
};

class JBatchDirInfo {
public:
    // The output formats, as their extensions.
    static constexpr char kTiff[] = "tif";
    static constexpr char kJpeg[] = "jpg";

    // A new entry: JPEG and TIFF files of the folder itself, into the
    // sub-folder "filtered" as "<name>_filtered.tif", an automatic profile
    // per image with its own settings, turbo on. Only specifiedDir is a null
    // text; path, profileFile and filterFile are set empty texts.
    JBatchDirInfo();

    // Every field of `other` but path and files.
    void copySettings(const JBatchDirInfo& other);

    QString path;
    bool includeChildren = false;  // also the immediate sub-folders
    bool includeJPEG = true;       // jpg, jpe, jps, jpeg in any case
    bool includeTIFF = true;       // tif, tiff in any case
    // Leave out files whose name without its last extension ends with suffix.
    bool excludeSuffix = true;
    JBatchDestination destination = JBatchDestination::ChildFolder;
    QString specifiedDir;
    QString childDirName;
    QString format;  // kTiff or kJpeg
    JpegOptions jpegOptions;
    TiffOptions tiffOptions;
    QString suffix;
    bool overwrite = false;  // when false, an image whose output exists is skipped
    JBatchProfilePolicy profilePolicy = JBatchProfilePolicy::AutoProfile;
    QString profileFile;
    bool useDefaultFilter = true;  // the profile's own settings rather than filterFile
    QString filterFile;
    bool turbo = true;
    std::vector<JBatchFileInfo> files;

    // Whether outputs are written as JPEG (format "jpg"), else as TIFF.
    bool writesJpeg() const { return format == QLatin1String(kJpeg); }
};
