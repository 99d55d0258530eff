/*
 * Gives a new folder entry its starting texts and copies settings between entries, leaving the
 * target's path and file records alone.
 */
#include "batch/jbatchdirinfo.h"

#include "core/jex.h"

JBatchDirInfo::JBatchDirInfo()
    : path(QLatin1String("")),
      childDirName(JTR("filtered")),
      format(QLatin1String(kTiff)),
      suffix(JTR("_filtered")),
      profileFile(QLatin1String("")),
      filterFile(QLatin1String("")) {}

// Copies field by field, so a setting added to the class must be added here too, or entries made
// by JBatch::addDir would silently keep its default.
void JBatchDirInfo::copySettings(const JBatchDirInfo& other) {
    includeChildren = other.includeChildren;
    includeJPEG = other.includeJPEG;
    includeTIFF = other.includeTIFF;
    excludeSuffix = other.excludeSuffix;
    destination = other.destination;
    specifiedDir = other.specifiedDir;
    childDirName = other.childDirName;
    format = other.format;
    jpegOptions = other.jpegOptions;
    tiffOptions = other.tiffOptions;
    suffix = other.suffix;
    overwrite = other.overwrite;
    profilePolicy = other.profilePolicy;
    profileFile = other.profileFile;
    useDefaultFilter = other.useDefaultFilter;
    filterFile = other.filterFile;
    turbo = other.turbo;
}
