#include "imageio/jjpegfile.h"

#include "core/jex.h"

// TODO: placeholders until JPEG reading and writing are built; each only
// refuses, so the dispatch and its error paths can be used meanwhile.

void JJpegFile::load(const QString&, JImage&, int, JStatus*) {
    throw JEx(JTR("Reading JPEG files is not supported yet"));
}

void JJpegFile::save(JImage&, const JSaveInfo&, JStatus*) {
    throw JEx(JTR("Writing JPEG files is not supported yet"));
}

void JJpegFile::readInfo(const QString&, JImageMetadata&) {
    throw JEx(JTR("Reading JPEG files is not supported yet"));
}
