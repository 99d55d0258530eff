#pragma once
// TIFF files: loading into an image document, reading only the metadata, and
// saving a document.
//
// Threads: one object per operation, used by the thread that made it.

#include <QString>

class JImage;
class JImageMetadata;
class JStatus;
struct JSaveInfo;

class JTiffFile {
public:
    // mode: one of JLoadMode (imageio/jimagefile.h).
    void load(const QString& path, JImage& image, int mode, JStatus* status);
    void save(JImage& image, const JSaveInfo& info, JStatus* status);
};

// Fills the record with the file's metadata, path included, without pixels.
void readTiffInfo(const QString& path, JImageMetadata& record);
