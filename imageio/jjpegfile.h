#pragma once
// JPEG files: loading into an image document, reading only the metadata, and
// saving a document.
//
// Threads: one object per operation, made on the stack and used by the thread
// that made it.

#include <QString>

class JImage;
class JImageMetadata;
class JStatus;
struct JSaveInfo;

class JJpegFile {
public:
    // mode: one of JLoadMode (imageio/jimagefile.h).
    void load(const QString& path, JImage& image, int mode, JStatus* status);
    void save(JImage& image, const JSaveInfo& info, JStatus* status);
    // The header's metadata, without pixels; the record's path is not set.
    void readInfo(const QString& path, JImageMetadata& record);
};
