#include "imageio/jtifffile.h"

#include "core/jex.h"

// TODO: placeholders until the TIFF reader and writer are built; each only
// refuses, so the dispatch and its error paths can be used meanwhile.

void JTiffFile::load(const QString&, JImage&, int, JStatus*) {
    throw JEx(JTR("Reading TIFF files is not supported yet"));
}

void JTiffFile::save(JImage&, const JSaveInfo&, JStatus*) {
    throw JEx(JTR("Writing TIFF files is not supported yet"));
}

void readTiffInfo(const QString&, JImageMetadata&) {
    throw JEx(JTR("Reading TIFF files is not supported yet"));
}
