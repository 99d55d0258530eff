#pragma once
// The entry to the file formats: chooses the TIFF or JPEG code by a file's
// extension to load a document, to read only a file's metadata, or to save a
// document, and gives the file dialogs their filter.
//
// Threads: the calling thread does all the work; documents and records are not
// shared while a call runs.

#include <QString>
#include <cstdint>
#include <vector>

#include "core/metadata/jmetavalues.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jimage.h"
#include "imageio/jxmppacket.h"

class JImageMetadata;
class JStatus;
struct JSaveInfo;

// The two families of file the program reads and writes.
enum class JImageFormat { Tiff, Jpeg };

// Loads a file into a document by the mode (JImage::load). A null status
// reports nowhere. Throws JEx.
void readImageFile(const QString& path, JImage& image, JLoadMode mode, JStatus* status);
// Fills a record with a file's metadata without reading pixels. Throws JEx.
void readImageInfo(const QString& path, JImageMetadata& record);
// What a save without the position left out that its caller tells the user
// of, since the file holds less than the document did: why an XMP packet,
// or a JPEG's Extended XMP part, was left out whole, and which it was, each
// reason once for each, in the order met; and the whole fields that went
// because their text reads as a location, as the writers decided on them.
// Beside them, for any save, which of the record's fields the file holds,
// and whether the save left the location out. The document's record keeps
// all of it.
struct JSaveReport {
    std::vector<JXmpLeftOutNote> xmpLeftOut;
    JFieldsLeftOut fields{};
    JFieldsWritten written{};
    bool withoutLocation = false;  // JSaveInfo::saveGPS was off
};

// Writes the document's current image and makes its record describe the file
// as saved. A null status reports nowhere. Throws JEx.
JSaveReport writeImageFile(JImage& image, const JSaveInfo& info, JStatus* status);

// ext: a file's last extension, without the dot, in any case.
bool isJpegExtension(const QString& ext);
bool isTiffExtension(const QString& ext);

// The filter text of the open and save dialogs.
QString imageFileFilter();

// The format a path names by its last extension; throws "Unrecognized file
// type '%1'" with the lower-cased extension for any other.
[[nodiscard]] JImageFormat formatOfPath(const QString& path);
// The same for a file to be loaded; throws "File does not exist" first, then
// JNotRegularFile for anything but a regular file ("Unable to read %1: it is
// a folder, not a file. Choose a file.").
JImageFormat formatOfExistingFile(const QString& path);
// The format that writes a file-type code; throws "Internal error: Invalid
// file format" for a code outside 0..4.
[[nodiscard]] JImageFormat formatOfFileType(JImageFileType fileType);
