#pragma once
// Where each entry of a directory goes: the image tags of the first, image and
// EXIF directories, the GPS tags, and the maker-note tags of the four camera
// makers, with the ISO speed and sharpness that maker notes give. The tag
// reader fills the fields of one directory and names the directories an entry
// points at; the directory tree (jtiffifd.h) reads those.
//
// Threads: used by the thread reading the tree.

#include <cstdint>
#include <vector>

#include "core/joptional.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jtiffentry.h"

// Kinds of directory.
namespace JTiffIfdKind {
inline constexpr int32_t First = 0;     // the first directory of a file or block
inline constexpr int32_t Image = 1;     // the next directory of the first, or a SubIFD
inline constexpr int32_t Exif = 2;      // tag 34665
inline constexpr int32_t Canon = 3;     // maker notes, tag 37500
inline constexpr int32_t Reserved = 4;  // never made
inline constexpr int32_t Nikon = 5;
inline constexpr int32_t Pentax = 6;
inline constexpr int32_t Casio = 7;
inline constexpr int32_t Gps = 8;  // tag 34853
}  // namespace JTiffIfdKind

// What the entries of one directory say: its image structure and its record.
struct JTiffIfdFields {
    JTiffIfdFields(int32_t kind, int32_t depth) : ifdKind(kind), nestingDepth(depth) {}

    int32_t ifdKind;
    int32_t nestingDepth;
    JOptional<int32_t> newSubfileType;
    JOptional<int32_t> photometric;
    JOptional<int32_t> samplesPerPixel;
    JOptional<int32_t> extraSamples;
    bool hasAlpha = false;
    JArray<int32_t> bitsPerSample;
    JArray<int32_t> sampleFormat;
    JOptional<int32_t> planarConfiguration;
    JOptional<int32_t> compression;
    JOptional<uint32_t> rowsPerStrip;
    JArray<uint32_t> stripOffsets;
    JArray<uint32_t> stripByteCounts;  // kept, never used for reading pixels
    bool hasTiles = false;

    // The tag values of this directory.
    JImageMetadata ifdMetadata;

    // Added to every value offset of this directory: the start of a maker note
    // that carries its own TIFF header, else 0.
    int64_t baseOffset = 0;
};

// A directory an entry points at, to be read after the entry: a directory of
// a kind at an absolute offset, or a maker note, whose kind the make decides.
struct JTiffLink {
    int32_t kind = JTiffIfdKind::Image;
    int64_t offset = 0;
    bool makerNote = false;
};

class JTiffTagReader {
public:
    // Stores the entry into the fields by the directory's kind; entries that
    // kind does not know are ignored. The directories the entry points at are
    // appended to `links` in the order they are to be read.
    static void dispatch(JTiffIfdFields& d, const JTiffEntry& e, std::vector<JTiffLink>& links);
    // Gives a GPS or maker-note directory its sub-record before its entries,
    // so that the record shows the directory even when no entry fills it.
    static void beginDirectory(JTiffIfdFields& d);

    // ISO speeds that Pentax maker notes give as codes 0 to 21.
    static int32_t pentaxIso(uint32_t code);

private:
    static void imageTag(JTiffIfdFields& d, const JTiffEntry& e, std::vector<JTiffLink>& links);
    static void gpsTag(JTiffIfdFields& d, const JTiffEntry& e);
    static void canonTag(JTiffIfdFields& d, const JTiffEntry& e);
    static void nikonTag(JTiffIfdFields& d, const JTiffEntry& e);
    static void pentaxTag(JTiffIfdFields& d, const JTiffEntry& e);
    static void casioTag(JTiffIfdFields& d, const JTiffEntry& e);
    // Keeps the fractions of a RATIONAL or SRATIONAL entry as stored.
    static void keepFractions(JTiffIfdFields& d, const JTiffEntry& e);
    // Offsets of sub-directories, read as 32-bit values: all of them, or the
    // first only.
    static void linkChildren(const JTiffIfdFields& d, const JTiffEntry& e, int32_t kind, bool all,
                             std::vector<JTiffLink>& links);
};
