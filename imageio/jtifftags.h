#pragma once
// Where each entry of a directory goes: the image tags of the first, image and
// EXIF directories, the GPS tags, and the maker-note tags of the four camera
// makers, with the ISO speed and sharpness that maker notes give.
//
// Threads: used by the thread reading the tree.

#include "imageio/jtiffifd.h"

class JTiffTagReader {
public:
    // Stores the entry into the directory by the directory's kind; entries
    // that kind does not know are ignored.
    static void dispatch(JTiffIFD& d, const JTiffEntry& e);
    // Gives a GPS or maker-note directory its sub-record before its entries,
    // so that the record shows the directory even when no entry fills it.
    static void beginDirectory(JTiffIFD& d);

    // ISO speeds that Pentax maker notes give as codes 0 to 21.
    static int32_t pentaxIso(uint32_t code);

private:
    static void imageTag(JTiffIFD& d, const JTiffEntry& e);
    static void gpsTag(JTiffIFD& d, const JTiffEntry& e);
    static void canonTag(JTiffIFD& d, const JTiffEntry& e);
    static void nikonTag(JTiffIFD& d, const JTiffEntry& e);
    static void pentaxTag(JTiffIFD& d, const JTiffEntry& e);
    static void casioTag(JTiffIFD& d, const JTiffEntry& e);
    // Offsets of sub-directories, read as 32-bit values.
    static void readChildren(JTiffIFD& d, const JTiffEntry& e, int32_t kind, bool all);
};
