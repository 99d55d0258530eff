// Reading TIFF directory trees into metadata records, from blocks built by hand
// so that every type, byte order, pointer and malformation can be chosen: the
// header, value conversion, texts, bounds, the tree of directories and its
// limits, the merge order of the record, and the maker notes of four makers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jtifffile.h"
#include "imageio/jtiffifd.h"
#include "support/tiffbuilder.h"

namespace {

using Ifd = TiffBuilder::Ifd;

// The first three tags hold offsets counted from the start of the block, so a test must either
// write the target directory first or work out its position beforehand. The maker note entry is
// different: its type is UNDEFINED and its count is a length in bytes.
constexpr uint16_t kExifPointer = 34665;
constexpr uint16_t kGpsPointer = 34853;
constexpr uint16_t kSubIfds = 330;
constexpr uint16_t kMakerNote = 37500;

// A tree read from a block, with the stream it reads from.
struct Tree {
    // The stream keeps the address of the device member, so device must be initialised before
    // stream.
    explicit Tree(const std::vector<uint8_t>& bytes)
        : device(bytes.data(), int64_t(bytes.size())), stream(&device) {
        // Read in the body, once both members exist. A JEx thrown here leaves the constructor,
        // which is how the header tests get at the message.
        root = readTiffHeader(stream, int64_t(bytes.size()));
    }
    // Members are built in the order of declaration and destroyed in reverse: root goes first,
    // then the stream it was read through, then the device below that stream. Moving these lines
    // would break both orders.
    JMemDevice device;
    JByteStream stream;
    std::unique_ptr<JTiffIFD> root;
};

// The message of the JEx that f throws, or "" when it returns.
QString errorOf(const std::function<void()>& f) {
    // Only JEx is caught; another kind of exception passes through and fails the running test.
    try {
        f();
    } catch (const JEx& e) {
        return e.message();
    }
    // An empty message stands for success, so a case that expects an error also fails when nothing
    // is thrown.
    return {};
}

// Takes the route through the public entry point instead of a Tree, so one call covers header,
// tree and merge. A JEx is not caught here and fails the test that did not expect it.
void readRecord(const std::vector<uint8_t>& bytes, JImageMetadata& record) {
    readTiffInfoFromMemory(reinterpret_cast<const char*>(bytes.data()), int64_t(bytes.size()),
                           record);
}

std::string text(const JArray<char>& t) {
    return textOf(t).toStdString();
}

// A file whose first directory is `ifd` and nothing else.
std::vector<uint8_t> fileWith(TiffBuilder& b, const Ifd& ifd) {
    // The directory has to be written before the header can point to it, and bytes() is taken only
    // after the header has its offset. Sub-directories that `ifd` points to must already be in
    // `b`.
    b.setFirstIfd(b.writeIfd(ifd));
    return b.bytes();
}

// The number of directories of a tree, sub-directories and chain included.
int32_t countDirectories(const JTiffIFD* d) {
    // Accepting null lets the chain be followed without a check at the call.
    if (!d)
        return 0;
    // Counts this directory, the rest of its chain and, below, each subtree. A root with one
    // chained page and two leaf sub-directories gives 1 + 1 + 2 = 4.
    int32_t n = 1 + countDirectories(d->nextIfd());
    for (int32_t i = 0; i < d->subIfdCount(); ++i)
        n += countDirectories(d->subIfd(i));
    return n;
}

}  // namespace

TEST(TiffHeader, RefusesWhatIsNotTiff) {
    struct Case {
        // A std::string with an explicit length, because the headers contain zero bytes at which a
        // plain literal would be cut off.
        std::string bytes;
        QString error;
    };
    // The cases follow the order of the checks: byte order mark, the number 42, then the first
    // directory. "+" is 43, so both "II+" and "MM\0+" fail on the number. Three bytes "II*" pass
    // the byte order and run out inside the number. With 8 bytes and an offset of 8, no byte is
    // left for the entry count; with 10 bytes, a count of 5 is read but its 60 bytes of entries
    // are missing.
    const std::vector<Case> cases = {
        {std::string("IM*\0\x08\0\0\0", 8), "Invalid TIFF byte order specifier"},
        {std::string("\xff\xd8\xff\xe1", 4), "Invalid TIFF byte order specifier"},
        {std::string("II+\0\x08\0\0\0", 8), "Invalid TIFF header"},
        {std::string("MM\0+\0\0\0\x08", 8), "Invalid TIFF header"},
        // Little-endian 42 in a big-endian file is 10752.
        {std::string("MM*\0\0\0\0\x08", 8), "Invalid TIFF header"},
        {std::string("II*", 3), "Unexpected end of file"},
        {std::string("II*\0\x08\0\0\0", 8), "Unexpected end of file"},
        // A first directory whose table runs past the end.
        {std::string("II*\0\x08\0\0\0\x05\0", 10), "Unexpected end of file"},
        {std::string("II*\0\xf0\xff\xff\xff", 8), "Unexpected end of file"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        // The Tree is built inside the lambda so that the exception from its constructor reaches
        // errorOf.
        EXPECT_EQ(errorOf([&] { Tree t(bytes); }), c.error) << c.error.toStdString();
    }
}

TEST(TiffValues, ConvertEveryTypeIntoTheField) {
    struct Case {
        const char* name;
        std::function<void(Ifd&)> add;
        // The fallback given to valueOr differs from the expected value in each case, so a field
        // left unset cannot pass for a converted one.
        std::function<void(const JImageMetadata&)> check;
    };
    // The "huge double" check captures this by reference, so it must be declared in the test body
    // ahead of the cases and outlive them.
    const float inf = std::numeric_limits<float>::infinity();
    // Most scalar cases reuse tag 274, whose field is an integer, or tag 282, whose field is a
    // float. That way the stored type varies while the target stays the same, and the conversion
    // alone is tested. The SBYTE 0xfe, for instance, is 254 - 256 = -2, which shows that the sign
    // is extended.
    const std::vector<Case> cases = {
        {"short", [](Ifd& d) { d.shorts(274, {6}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(-1), 6); }},
        {"long", [](Ifd& d) { d.longs(274, {8}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(-1), 8); }},
        {"byte", [](Ifd& d) { d.bytes(274, TiffBuilder::BYTE, {200}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(-1), 200); }},
        {"sbyte", [](Ifd& d) { d.bytes(274, TiffBuilder::SBYTE, {0xfe}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), -2); }},
        {"sshort", [](Ifd& d) { d.sshorts(274, {-3}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), -3); }},
        {"slong", [](Ifd& d) { d.slongs(274, {-70000}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), -70000); }},
        {"rational truncates",
         [](Ifd& d) {
             // 7/2 is 3.5 and loses its fraction; rounding would give 4.
             d.rationals(274, {{7, 2}});
         },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), 3); }},
        {"srational truncates towards zero",
         [](Ifd& d) {
             // -7/2 is -3.5 and becomes -3; rounding down would give -4.
             d.srationals(274, {{-7, 2}});
         },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), -3); }},
        {"zero denominator",
         [](Ifd& d) {
             // A rational with denominator 0 reads as 0, not as infinity, and the field still
             // counts as set: the fallback of -1 would show otherwise.
             d.rationals(282, {{5, 0}});
         },
         [](const JImageMetadata& m) { EXPECT_EQ(m.xResolution.valueOr(-1), 0.0f); }},
        {"float into int", [](Ifd& d) { d.floats(274, {2.9f}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(0), 2); }},
        {"double", [](Ifd& d) { d.doubles(282, {299.5}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.xResolution.valueOr(0), 299.5f); }},
        {"long beyond int saturates", [](Ifd& d) { d.longs(274, {4294967295u}); },
         [](const JImageMetadata& m) {
             // 4294967295 does not fit in 32 signed bits and is held at 2147483647; wrapping round
             // would give -1.
             EXPECT_EQ(m.orientation.valueOr(0), std::numeric_limits<int32_t>::max());
         }},
        {"huge double into float", [](Ifd& d) { d.doubles(282, {1e300}); },
         [&](const JImageMetadata& m) { EXPECT_EQ(m.xResolution.valueOr(0), inf); }},
        {"NaN into int", [](Ifd& d) { d.doubles(274, {std::nan("")}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.orientation.valueOr(-1), 0); }},
        {"rational array",
         [](Ifd& d) {
             // The 1/0 in the middle becomes 0 and keeps its place, so the values after it are not
             // shifted: 0.008, 0, 1.5.
             d.rationals(33434, {{1, 125}, {1, 0}, {3, 2}});
         },
         [](const JImageMetadata& m) {
             // The count is asserted first because at() is dereferenced below, and an index past
             // the end must not get that far.
             ASSERT_EQ(m.exposureTime.count(), 3);
             EXPECT_FLOAT_EQ(*m.exposureTime.at(0), 0.008f);
             EXPECT_EQ(*m.exposureTime.at(1), 0.0f);
             EXPECT_FLOAT_EQ(*m.exposureTime.at(2), 1.5f);
         }},
        {"short array inline",
         [](Ifd& d) {
             // Two shorts are 4 bytes and fit in the value field of the entry itself.
             d.shorts(34855, {100, 200});
         },
         [](const JImageMetadata& m) {
             ASSERT_EQ(m.isoSpeedRatings.count(), 2);
             EXPECT_EQ(*m.isoSpeedRatings.at(0), 100);
             EXPECT_EQ(*m.isoSpeedRatings.at(1), 200);
         }},
        {"short array in a block",
         [](Ifd& d) {
             // Three shorts are 6 bytes, more than the 4 of the value field, so the entry holds an
             // offset instead. The value 65535 shows that SHORT is read as unsigned; a signed
             // reading would give -1.
             d.shorts(34855, {100, 200, 65535});
         },
         [](const JImageMetadata& m) {
             ASSERT_EQ(m.isoSpeedRatings.count(), 3);
             EXPECT_EQ(*m.isoSpeedRatings.at(2), 65535);
         }},
        {"undefined bytes",
         [](Ifd& d) {
             // Four single bytes sit in the value field in file order, whichever byte order the
             // file has.
             d.bytes(37121, TiffBuilder::UNDEFINED, {1, 2, 3, 0});
         },
         [](const JImageMetadata& m) {
             ASSERT_EQ(m.componentsConfiguration.count(), 4);
             EXPECT_EQ(*m.componentsConfiguration.at(2), 3);
         }},
        {"unknown type leaves the field unset", [](Ifd& d) { d.raw(274, 99, 1, 6); },
         [](const JImageMetadata& m) { EXPECT_FALSE(m.orientation.isSet()); }},
        {"count 0 leaves the field unset", [](Ifd& d) { d.raw(274, TiffBuilder::SHORT, 0, 6); },
         [](const JImageMetadata& m) { EXPECT_FALSE(m.orientation.isSet()); }},
        {"battery level as text", [](Ifd& d) { d.ascii(33423, "full"); },
         [](const JImageMetadata& m) {
             // One tag feeds two fields and the stored type chooses between them: text goes here,
             // a number to batteryLevel. The other field must stay unset.
             EXPECT_EQ(text(m.batteryLevelText), "full");
             EXPECT_FALSE(m.batteryLevel.isSet());
         }},
        {"battery level as a number",
         [](Ifd& d) {
             d.rationals(33423, {{3, 4}});
         },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.batteryLevel.valueOr(0), 0.75f);
             EXPECT_FALSE(m.batteryLevelText.isSet());
         }},
        {"resolution unit centimetre", [](Ifd& d) { d.shorts(296, {3}); },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.resolutionUnit.value(), JResolutionUnit::Centimeter);
         }},
        {"resolution unit inch", [](Ifd& d) { d.shorts(296, {2}); },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.resolutionUnit.value(), JResolutionUnit::Inch);
         }},
        {"photometric grey", [](Ifd& d) { d.shorts(262, {0}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.pixelType.value(), JPixelType::Grayscale); }},
        {"photometric RGB", [](Ifd& d) { d.shorts(262, {2}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.pixelType.value(), JPixelType::Rgb); }},
        {"16-bit depth",
         [](Ifd& d) {
             // The three per-channel depths are reduced to a single value for the record.
             d.shorts(258, {16, 16, 16});
         },
         [](const JImageMetadata& m) { EXPECT_EQ(m.depth.valueOr(0), 16); }},
        {"other depths count as 8", [](Ifd& d) { d.shorts(258, {12}); },
         [](const JImageMetadata& m) { EXPECT_EQ(m.depth.valueOr(0), 8); }},
        // TIFF/EP and EXIF numbers of the same fields.
        {"EXIF numbers of TIFF/EP fields",
         [](Ifd& d) {
             // Nine entries share one directory because each fills a field of its own, so one
             // reading checks the whole set of alternative numbers.
             d.rationals(41483, {{5, 1}});
             d.bytes(41484, TiffBuilder::UNDEFINED, {9, 8, 7, 6, 5});
             d.rationals(41486, {{4000, 1}});
             d.rationals(41487, {{3000, 1}});
             d.shorts(41488, {3});
             d.shorts(41492, {10, 20});
             d.rationals(41493, {{200, 1}});
             d.shorts(41495, {2});
             d.bytes(41730, TiffBuilder::UNDEFINED, {0, 1, 1, 2});
         },
         [](const JImageMetadata& m) {
             ASSERT_EQ(m.flashEnergy.count(), 1);
             EXPECT_EQ(*m.flashEnergy.at(0), 5.0f);
             EXPECT_EQ(m.spatialFrequencyResponse.count(), 5);
             EXPECT_EQ(m.focalPlaneXResolution.valueOr(0), 4000.0f);
             EXPECT_EQ(m.focalPlaneYResolution.valueOr(0), 3000.0f);
             EXPECT_EQ(m.focalPlaneResolutionUnit.valueOr(0), 3);
             EXPECT_EQ(m.subjectLocation.count(), 2);
             ASSERT_EQ(m.exposureIndex.count(), 1);
             EXPECT_EQ(*m.exposureIndex.at(0), 200.0f);
             EXPECT_EQ(m.sensingMethod.valueOr(0), 2);
             EXPECT_EQ(m.cfaPattern.count(), 4);
         }},
    };
    // Each case runs in both byte orders with the same expectations. The flag changes the header
    // and the numbers the builder writes, never what the record should hold.
    for (const bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " MM" : " II"));
            TiffBuilder b(bigEndian);
            // Builder, directory and record are new for each case, so a field set by one case
            // cannot satisfy the next.
            Ifd d = b.ifd();
            c.add(d);
            JImageMetadata m;
            readRecord(fileWith(b, d), m);
            // An ASSERT that fails inside a check returns from that lambda only, so the remaining
            // cases still run.
            c.check(m);
        }
    }
}

TEST(TiffValues, TextsStopAtTheirFirstZeroAndKeepEveryLetter) {
    struct Case {
        std::string stored;
        // Whether the builder writes a terminating zero after the text.
        bool nul;
        std::string expected;
    };
    // Both places for a value are covered: "Canon" takes 5 or 6 bytes and needs a block, "Cam"
    // without its terminator takes 3 and sits in the entry. The empty text is stored as a single
    // zero byte.
    const std::vector<Case> cases = {
        {"Canon", true, "Canon"},
        {"Canon", false, "Canon"},  // a writer that forgot the terminator
        {"Cam", false, "Cam"},      // short enough to sit inline
        {std::string("Can\0on", 6), true, "Can"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        Ifd d = b.ifd();
        d.ascii(271, c.stored, c.nul);
        JImageMetadata m;
        readRecord(fileWith(b, d), m);
        // Comparing the text alone would not notice a missing or doubled terminator, hence the
        // count below.
        EXPECT_EQ(text(m.make), c.expected);
        // Stored with exactly one terminating zero.
        ASSERT_EQ(m.make.count(), int32_t(c.expected.size()) + 1) << c.expected;
        // "Canon" stored without a zero has 5 bytes in the file and 6 in the record, so the reader
        // must add the last one. "Can\0on" shrinks from its stored length to 4: three letters and
        // the zero.
        EXPECT_EQ(*m.make.at(m.make.count() - 1), 0);
    }
}

TEST(TiffValues, ValuesOutsideTheDataAreAbsent) {
    struct Case {
        const char* name;
        // `end` is the size the finished block will have. It is passed in because the entries must
        // be composed before the table is written.
        std::function<void(Ifd&, uint32_t end)> add;
    };
    // raw() takes tag, type, count and value field as they are to be stored. The numbers are
    // chosen to look harmless in 32-bit arithmetic: offset 0xfffffff8 plus 16 wraps to 8, and
    // 0x40000001 LONGs of 4 bytes wrap to a size of 4. The largest count of rationals, 0xffffffff
    // times 8, needs 35 bits. In the last case the offset equals the size of the block, so none of
    // its 8 bytes exist.
    const std::vector<Case> cases = {
        {"text running past the end", [](Ifd& d, uint32_t end) { d.raw(271, 2, 100, end - 10); }},
        {"offset near 2^32", [](Ifd& d, uint32_t) { d.raw(271, 2, 16, 0xfffffff8u); }},
        {"count whose size overflows 32 bits",
         [](Ifd& d, uint32_t) { d.raw(34855, 4, 0x40000001u, 8); }},
        {"largest count of the largest type",
         [](Ifd& d, uint32_t) { d.raw(33434, 5, 0xffffffffu, 8); }},
        {"offset exactly at the end", [](Ifd& d, uint32_t end) { d.raw(34675, 7, 8, end); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        // Filler, so that offset 8, used by two of the cases, points at real bytes. A size that
        // wrapped would then find data there and set the field, which the checks below would
        // notice.
        b.append(std::vector<uint8_t>(64, 0x41));
        Ifd d = b.ifd();
        d.shorts(274, {3});
        // The block ends after the table: 8 + 64 + 2 + 2 * 12 + 4.
        c.add(d, 8 + 64 + 2 + 2 * 12 + 4);
        const std::vector<uint8_t> bytes = fileWith(b, d);
        // Guards the size passed to add(): 8 for the header, 64 of filler, 2 for the entry count,
        // 24 for two entries and 4 for the next offset make 102. If the builder laid the block out
        // differently, the cases near the end would miss their boundary.
        ASSERT_EQ(bytes.size(), 8u + 64 + 2 + 2 * 12 + 4);
        JImageMetadata m;
        readRecord(bytes, m);
        EXPECT_EQ(m.orientation.valueOr(0), 3);  // the sound entry still counts
        // One list of checks serves all five cases; each case aims at one of these four fields,
        // and a bad entry must not raise an error either.
        EXPECT_FALSE(m.make.isSet());
        EXPECT_FALSE(m.isoSpeedRatings.isSet());
        EXPECT_FALSE(m.exposureTime.isSet());
        EXPECT_FALSE(m.iccProfile.isSet());
    }
}

TEST(TiffValues, IptcBlockKeepsTheFileBytesWhateverTheType) {
    // Sixteen bytes, a multiple of four, so that a count of LONGs can cover the block exactly.
    const std::vector<uint8_t> block = {0x1c, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1c,
                                        0x02, 0x19, 0x00, 0x01, 'a',  0,    0,    0};
    for (const bool bigEndian : {false, true}) {
        for (const uint16_t type : {TiffBuilder::LONG, TiffBuilder::UNDEFINED, TiffBuilder::BYTE}) {
            TiffBuilder b(bigEndian);
            const uint32_t at = b.append(block);
            Ifd d = b.ifd();
            // The count is in units of the type: 4 LONGs of 4 bytes or 16 single bytes, the same
            // 16 bytes each time.
            const uint32_t count = type == TiffBuilder::LONG ? 4 : 16;
            d.raw(33723, type, count, at);
            JImageMetadata m;
            readRecord(fileWith(b, d), m);
            // Asserted before the comparison, because std::equal reads as many bytes from the
            // record as the block has.
            ASSERT_EQ(m.iptc.count(), 16) << type << bigEndian;
            // Holds for LONG in both byte orders only if the bytes are copied as they are;
            // converting them as numbers could reverse each group of four.
            EXPECT_TRUE(std::equal(block.begin(), block.end(), m.iptc.data()));
        }
        // Other types are not IPTC blocks.
        TiffBuilder b(bigEndian);
        const uint32_t at = b.append(block);
        Ifd d = b.ifd();
        // 8 SHORTs cover the same 16 bytes, so the type is the only reason for leaving the field
        // unset.
        d.raw(33723, TiffBuilder::SHORT, 8, at);
        JImageMetadata m;
        readRecord(fileWith(b, d), m);
        EXPECT_FALSE(m.iptc.isSet());
    }
}

TEST(TiffTree, ChainSubDirectoriesAndTheImageDirectory) {
    // Three pages: only the first two are read, and the first is the image.
    {
        // Pages are written last to first, since each directory stores the offset of the one after
        // it. Their widths 1, 2 and 3 tell them apart.
        TiffBuilder b;
        Ifd p3 = b.ifd();
        p3.longs(256, {3}).longs(273, {8});
        const uint32_t o3 = b.writeIfd(p3);
        Ifd p2 = b.ifd();
        p2.longs(256, {2}).longs(273, {8});
        const uint32_t o2 = b.writeIfd(p2, o3);
        Ifd p1 = b.ifd();
        p1.longs(256, {1}).longs(273, {8});
        b.setFirstIfd(b.writeIfd(p1, o2));
        Tree t(b.bytes());
        ASSERT_NE(t.root->nextIfd(), nullptr);
        EXPECT_EQ(t.root->nextIfd()->nextIfd(), nullptr);
        EXPECT_EQ(t.root->findImageIfd(), t.root.get());
        JImageMetadata m;
        t.root->readMetadata(m);
        // The second page is in the tree too, but its width of 2 must not replace that of the
        // image directory.
        EXPECT_EQ(m.width.valueOr(0), 1);
    }
    // A reduced first directory with the full image in a SubIFD, written by
    // NewSubfileType and by the old SubfileType tag.
    for (const bool oldTag : {false, true}) {
        TiffBuilder b;
        // The full image is written first because the reduced directory needs its offset for the
        // SubIFD entry.
        Ifd full = b.ifd();
        full.longs(256, {4000}).longs(257, {3000}).longs(273, {8});
        const uint32_t of = b.writeIfd(full);
        Ifd first = b.ifd();
        // The two tags code the same fact differently: in SubfileType the value 2 means a reduced
        // image, in NewSubfileType it is bit 0, hence the 1.
        if (oldTag)
            first.shorts(255, {2});
        else
            first.longs(254, {1});
        first.longs(256, {160}).longs(257, {120}).longs(273, {8}).longs(kSubIfds, {of});
        b.setFirstIfd(b.writeIfd(first));
        Tree t(b.bytes());
        ASSERT_EQ(t.root->subIfdCount(), 1);
        EXPECT_TRUE(t.root->isReducedImage());
        // The root has a size and strips of its own, so only its mark as a reduced image makes the
        // search pass over it and choose the sub-directory.
        EXPECT_EQ(t.root->findImageIfd(), t.root->subIfd(0));
        JImageMetadata m;
        t.root->readMetadata(m);
        // 4000 x 3000 is the size from the SubIFD; 160 x 120 would mean that the first directory
        // had been used.
        EXPECT_EQ(m.width.valueOr(0), 4000);
        EXPECT_EQ(m.height.valueOr(0), 3000);
    }
}

TEST(TiffTree, SubDirectoriesNestAtMostSixDeep) {
    // Each directory points to the next through SubIFDs; depth 6 does not follow.
    TiffBuilder b;
    // 0 can stand for "nothing below", because the header occupies the first 8 bytes and no
    // directory can start there.
    uint32_t below = 0;
    for (int32_t i = 0; i < 10; ++i) {
        Ifd d = b.ifd();
        // Built from the innermost directory outwards: i = 0 gives the deepest one width 10, i = 9
        // gives the root width 1. The width is therefore the level, counted from 1.
        d.longs(256, {uint32_t(10 - i)});
        if (below)
            d.longs(kSubIfds, {below});
        below = b.writeIfd(d);
    }
    b.setFirstIfd(below);
    Tree t(b.bytes());
    // Levels 1 to 6 are read and 7 to 10 dropped. The exact count also catches a limit that cuts
    // in too early.
    EXPECT_EQ(countDirectories(t.root.get()), 6);
}

TEST(TiffTree, HostileTreesStayBounded) {
    struct Case {
        const char* name;
        // A function and not a finished block, so that the EXPECTs inside the builders run under
        // the trace naming their case.
        std::function<std::vector<uint8_t>()> make;
        // An upper bound on the directories read. Reaching the end without an exception is the
        // other half of each case.
        int32_t maxDirectories;
    };
    const std::vector<Case> cases = {
        {"1000-way SubIFD list pointing at itself",
         [] {
             TiffBuilder b;
             // The directory must contain its own address before it is written. This works because
             // the table goes out first, ahead of the 4000 bytes of offsets that do not fit in the
             // entry.
             const uint32_t self = b.nextPosition();
             Ifd d = b.ifd();
             d.longsOf(kSubIfds, std::vector<uint32_t>(1000, self)).shorts(274, {1});
             b.setFirstIfd(b.writeIfdTableFirst(d));
             return b.bytes();
         },
         1},
        {"EXIF and GPS pointers to the first directory",
         [] {
             TiffBuilder b;
             const uint32_t self = b.nextPosition();
             Ifd d = b.ifd();
             d.longs(kExifPointer, {self}).longs(kGpsPointer, {self}).longs(kSubIfds, {self, self});
             // The next-directory offset leads back as well, so the pointers, the SubIFD list and
             // the chain all name a directory that has already been read.
             b.setFirstIfd(b.writeIfdTableFirst(d, self));
             return b.bytes();
         },
         1},
        {"two directories pointing at each other",
         [] {
             TiffBuilder b;
             const uint32_t first = b.nextPosition();
             // The first table is 2 + 12 + 4 = 18 bytes: the entry count, one entry and the next
             // offset. Its single LONG sits inside the entry, so nothing follows the table and the
             // second starts right behind it.
             const uint32_t second = first + 2 + 12 + 4;
             Ifd d1 = b.ifd();
             d1.longs(kSubIfds, {second});
             // Both addresses were worked out in advance; this and the check on the second table
             // confirm that the directories really landed there and the loop is closed.
             EXPECT_EQ(b.writeIfdTableFirst(d1, second), first);
             Ifd d2 = b.ifd();
             d2.longs(kSubIfds, {first});
             EXPECT_EQ(b.writeIfdTableFirst(d2, first), second);
             b.setFirstIfd(first);
             return b.bytes();
         },
         2},
        {"1000 distinct SubIFDs",
         [] {
             TiffBuilder b;
             std::vector<uint32_t> offsets;
             // Here no offset is repeated, so recognising directories already read does not help
             // and only the limit on their number bounds the tree.
             for (int32_t i = 0; i < 1000; ++i) {
                 Ifd leaf = b.ifd();
                 leaf.shorts(274, {uint32_t(i)});
                 offsets.push_back(b.writeIfd(leaf));
             }
             Ifd d = b.ifd();
             d.longsOf(kSubIfds, offsets);
             b.setFirstIfd(b.writeIfd(d));
             return b.bytes();
         },
         JTiffSource::kMaxDirectories},
        {"one large block named by 4000 entries",
         [] {
             TiffBuilder b;
             const uint32_t at = b.append(std::vector<uint8_t>(200000, 7));
             Ifd d = b.ifd();
             // If each entry loaded the block anew, this small file would ask for 4000 x 200000
             // bytes, or 800 MB.
             for (int32_t i = 0; i < 4000; ++i)
                 d.raw(34675, TiffBuilder::UNDEFINED, 200000, at);
             b.setFirstIfd(b.writeIfd(d));
             return b.bytes();
         },
         1},
        {"64 overlapping directories of 65535 entries each",
         [] {
             // Every entry is an inline ISO whose upper half reads as the entry
             // count 65535 of a directory that starts two bytes before the next
             // entry, so each SubIFD lines up with the root's own entries.
             TiffBuilder b;
             std::vector<uint8_t> table;
             b.put16(table, 65535);
             // The 70 extra entries give the shifted directories room. The last one starts 63
             // entries in and uses entries 63 to 65597, counted from 0, of the 65605 written here.
             for (int32_t i = 0; i < 65535 + 70; ++i) {
                 b.put16(table, 34855);
                 b.put16(table, TiffBuilder::SHORT);
                 b.put32(table, 1);
                 b.put16(table, 100);
                 // These two bytes are the unused upper half of the value field. For the second
                 // entry they lie at root + 24, which is where the SubIFD with k = 2 begins, and
                 // its entries start at root + 26 with the root's third.
                 b.put16(table, 65535);
             }
             const uint32_t root = b.append(table);
             std::vector<uint32_t> subs;
             // 63 offsets, 12 bytes apart, make 64 directories together with the root.
             for (uint32_t k = 1; k < 64; ++k)
                 subs.push_back(root + 12 * k);
             std::vector<uint8_t> list;
             for (uint32_t o : subs)
                 b.put32(list, o);
             const uint32_t listAt = b.append(list);
             // The root's first entry becomes the SubIFD list.
             std::vector<uint8_t> entry;
             b.put16(entry, kSubIfds);
             b.put16(entry, TiffBuilder::LONG);
             b.put32(entry, uint32_t(subs.size()));
             b.put32(entry, listAt);
             b.setFirstIfd(root);
             std::vector<uint8_t> bytes = b.bytes();
             // The + 2 skips the root's entry count.
             std::copy(entry.begin(), entry.end(), bytes.begin() + root + 2);
             return bytes;
         },
         JTiffSource::kMaxDirectories},
        {"2000 Nikon notes naming one header",
         [] {
             TiffBuilder b;
             TiffBuilder inner;
             Ifd n = inner.ifd();
             n.shorts(2, {0, 400});
             inner.setFirstIfd(inner.writeIfd(n));
             // Ten bytes of prefix, followed by a complete TIFF block. The inner builder counts
             // its offsets from its own header, so they stay correct wherever the blob is placed.
             std::vector<uint8_t> blob = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
             blob.insert(blob.end(), inner.bytes().begin(), inner.bytes().end());
             const uint32_t at = b.append(blob);
             Ifd d = b.ifd();
             d.ascii(271, "NIKON");
             for (int32_t i = 0; i < 2000; ++i)
                 d.raw(kMakerNote, TiffBuilder::UNDEFINED, uint32_t(blob.size()), at);
             b.setFirstIfd(b.writeIfd(d));
             return b.bytes();
         },
         2},
        {"truncated sub-directory",
         [] {
             TiffBuilder b;
             Ifd d = b.ifd();
             // The block is 8 + 2 + 24 + 4 = 38 bytes long and the pointer is 37, which leaves one
             // byte where a two-byte entry count is needed. Unlike a damaged first directory, this
             // must not throw: the Tree below is built outside errorOf.
             const uint32_t end = 8 + 2 + 2 * 12 + 4;
             d.longs(kSubIfds, {end - 1}).shorts(274, {5});
             b.setFirstIfd(b.writeIfd(d));
             return b.bytes();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.make();
        Tree t(bytes);
        EXPECT_LE(countDirectories(t.root.get()), c.maxDirectories);
        JImageMetadata m;
        // The record is not inspected; merging has to come to an end on these trees as well.
        t.root->readMetadata(m);
    }
}

TEST(TiffMetadata, MergeOrderFileTypeAndDefaults) {
    struct Case {
        const char* name;
        // Called before the first directory is written, so it can append sub-directories to the
        // builder and put their offsets into `first`.
        std::function<void(TiffBuilder&, Ifd& first)> build;
        std::function<void(const JImageMetadata&)> check;
    };
    const std::vector<Case> cases = {
        {"nothing set: plain TIFF, 8 bits, inch, 72 x 72", [](TiffBuilder&, Ifd&) {},
         [](const JImageMetadata& m) {
             // These values come from no entry at all, since the directory is empty.
             EXPECT_EQ(m.fileType.value(), JImageFileType::Tiff);
             EXPECT_EQ(m.depth.valueOr(0), 8);
             EXPECT_EQ(m.resolutionUnit.value(), JResolutionUnit::Inch);
             EXPECT_EQ(m.xResolution.valueOr(0), 72.0f);
             EXPECT_EQ(m.yResolution.valueOr(0), 72.0f);
         }},
        {"one resolution gives the other",
         [](TiffBuilder&, Ifd& d) {
             // Only the vertical resolution is stored; the horizontal one must take 300 from it
             // and not the default of 72.
             d.rationals(283, {{300, 1}});
         },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.xResolution.valueOr(0), 300.0f);
             EXPECT_EQ(m.yResolution.valueOr(0), 300.0f);
         }},
        {"TIFF/EP",
         [](TiffBuilder&, Ifd& d) {
             // The mere presence of this entry turns the file type into TIFF/EP.
             d.bytes(37398, TiffBuilder::BYTE, {1, 0, 0, 0});
         },
         [](const JImageMetadata& m) { EXPECT_EQ(m.fileType.value(), JImageFileType::TiffEp); }},
        {"EXIF values win over the first directory's; the size is the image's",
         [](TiffBuilder& b, Ifd& d) {
             Ifd exif = b.ifd();
             // Width 99 and orientation 8 compete with 64 and 1 in the first directory. The
             // orientation is taken from here, the width is not.
             exif.ascii(36867, "2020:01:01 00:00:00").longs(256, {99}).shorts(274, {8});
             exif.shorts(34855, {800});
             const uint32_t at = b.writeIfd(exif);
             d.longs(256, {64}).longs(257, {48}).shorts(274, {1}).longs(273, {8});
             d.longs(kExifPointer, {at});
         },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.fileType.value(), JImageFileType::TiffExif);
             EXPECT_EQ(m.orientation.valueOr(0), 8);
             EXPECT_EQ(text(m.dateTimeOriginal), "2020:01:01 00:00:00");
             EXPECT_EQ(m.width.valueOr(0), 64);
             EXPECT_EQ(m.height.valueOr(0), 48);
         }},
        // Pointers stored with TIFF type 13 (IFD), as some writers do.
        {"EXIF and GPS pointers of type IFD",
         [](TiffBuilder& b, Ifd& d) {
             Ifd exif = b.ifd();
             exif.shorts(34855, {640});
             const uint32_t exifAt = b.writeIfd(exif);
             Ifd gps = b.ifd();
             gps.ascii(1, "S");
             const uint32_t gpsAt = b.writeIfd(gps);
             // raw() is used to store type 13 with the offset as the single value; the ISO and the
             // latitude reference show that both directories were followed.
             d.raw(kExifPointer, 13, 1, exifAt).raw(34853, 13, 1, gpsAt);
         },
         [](const JImageMetadata& m) {
             EXPECT_EQ(m.fileType.value(), JImageFileType::TiffExif);
             ASSERT_EQ(m.isoSpeedRatings.count(), 1);
             EXPECT_EQ(*m.isoSpeedRatings.at(0), 640);
             // The sub-record exists only when a GPS directory was read, so it is asserted before
             // being dereferenced.
             ASSERT_TRUE(m.gps);
             EXPECT_EQ(text(m.gps->latitudeRef), "S");
         }},
        {"GPS directory fills the GPS sub-record",
         [](TiffBuilder& b, Ifd& d) {
             Ifd gps = b.ifd();
             gps.bytes(0, TiffBuilder::BYTE, {2, 3, 0, 0}).ascii(1, "N");
             // Degrees, minutes and seconds: 2988/100 gives the 29.88 checked below.
             gps.rationals(2, {{48, 1}, {51, 1}, {2988, 100}}).bytes(5, TiffBuilder::BYTE, {1});
             gps.rationals(6, {{1234, 10}}).shorts(30, {1});
             d.longs(kGpsPointer, {b.writeIfd(gps)});
         },
         [](const JImageMetadata& m) {
             ASSERT_TRUE(m.gps);
             EXPECT_EQ(m.gps->versionId.count(), 4);
             EXPECT_EQ(text(m.gps->latitudeRef), "N");
             ASSERT_EQ(m.gps->latitude.count(), 3);
             EXPECT_FLOAT_EQ(*m.gps->latitude.at(2), 29.88f);
             EXPECT_EQ(m.gps->altitudeRef.valueOr(0), 1);
             EXPECT_FLOAT_EQ(m.gps->altitude.valueOr(0), 123.4f);
             EXPECT_EQ(m.gps->differential.valueOr(0), 1);
             // A GPS directory alone does not make the file an EXIF one.
             EXPECT_EQ(m.fileType.value(), JImageFileType::Tiff);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        Ifd d = b.ifd();
        c.build(b, d);
        JImageMetadata m;
        // Gives the record an old path, so that the file name checked below can only come from the
        // reset.
        m.setPath("/somewhere/else.jpg");
        readRecord(fileWith(b, d), m);
        EXPECT_EQ(m.fileName(), "unnamed.tif");  // the record was reset first
        c.check(m);
    }
}

namespace {

// A maker note as it sits in the EXIF directory of a camera's file.
struct MakerNoteCase {
    const char* name;
    std::string make;
    // Appends the maker note's bytes and returns the MakerNote entry for them.
    std::function<TiffBuilder::Entry(TiffBuilder&)> note;
    int32_t exifIso;    // 0: the EXIF directory has no ISO
    int32_t iso;        // expected; 0: none
    int32_t sharpness;  // expected; -1: none
    std::function<bool(const JImageMetadata&)> hasSubRecord;
};

// `at` goes into the value field unchanged and is not checked against the block, so a case can
// also name a position far beyond it.
TiffBuilder::Entry makerNoteAt(uint32_t at, uint32_t count) {
    TiffBuilder::Entry e;
    e.tag = kMakerNote;
    e.type = TiffBuilder::UNDEFINED;
    e.count = count;
    e.raw = true;
    e.rawField = at;
    return e;
}

// A plain maker-note directory at the next position, after `prefix` bytes.
TiffBuilder::Entry plainNote(TiffBuilder& b, const Ifd& d, const std::string& prefix) {
    uint32_t start = b.nextPosition();
    // Without a prefix the note begins with the table itself, and `start` stays at the next free
    // position.
    if (!prefix.empty())
        start = b.append(prefix);
    const uint32_t table = b.writeIfdTableFirst(d);
    // The note's start is predicted from the prefix; a gap between prefix and table would make the
    // reader look for the entry count in the wrong place.
    EXPECT_EQ(table, start + prefix.size()) << "the directory must follow its prefix";
    // Covers the prefix and the table but not values stored behind it. Canon's two entries give 2
    // + 24 + 4 = 30 bytes, while the 40 bytes of its 20 settings lie outside. Offsets in such a
    // note count from the start of the file.
    return makerNoteAt(start, uint32_t(prefix.size()) + 2 + 12 * uint32_t(d.entries().size()) + 4);
}

// Slot 15 holds the sharpness and slot 16 the ISO code; the others are 0. With n = 16 the last
// index is 15, so the ISO is left out.
std::vector<uint32_t> canonSettings(int32_t n, uint32_t sharpness, uint32_t iso) {
    std::vector<uint32_t> v(size_t(n), 0);
    if (n > 15)
        v[15] = sharpness;
    if (n > 16)
        v[16] = iso;
    return v;
}

}  // namespace

TEST(TiffMakerNotes, IsoAndSharpnessFromFourMakers) {
    // Each case runs with its maker's name in the first directory and the note in the EXIF
    // directory, so the reader must bring the two together before it can choose a format.
    const std::vector<MakerNoteCase> cases = {
        {"Canon ISO 100 and hard sharpness", "Canon",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // Code 17 must come out as ISO 100 and setting 1 as sharpness 2.
             n.shortsOf(1, canonSettings(20, 1, 17)).ascii(6, "IMG:EOS JPEG");
             return plainNote(b, n, "");
         },
         0, 100, 2, [](const JImageMetadata& m) { return bool(m.canon); }},
        {"Canon code 16784 and soft", "Canon",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // 65535 is -1 in a signed 16-bit setting and gives sharpness 1. 16784 is 0x4000 +
             // 400, and the expected ISO is the 400. 17 settings are the fewest that still include
             // slot 16.
             n.shortsOf(1, canonSettings(17, 65535, 16784));
             return plainNote(b, n, "");
         },
         0, 400, 1, [](const JImageMetadata& m) { return bool(m.canon); }},
        {"Canon with 16 settings gives sharpness only", "Canon",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             n.shortsOf(1, canonSettings(16, 0, 0));
             return plainNote(b, n, "");
         },
         0, 0, 0, [](const JImageMetadata& m) { return bool(m.canon); }},
        {"EXIF ISO wins over Canon's", "Canon",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // The maker's ISO gives way to the 1600 of the EXIF directory, while the sharpness,
             // which EXIF lacks here, still comes from the note.
             n.shortsOf(1, canonSettings(20, 1, 20));
             return plainNote(b, n, "");
         },
         1600, 1600, 2, [](const JImageMetadata& m) { return bool(m.canon); }},
        {"Nikon with its own big-endian header", "  NIKON CORPORATION  ",
         [](TiffBuilder& b) {
             // The inner block is big-endian in both runs, so in the II run the note differs from
             // the file around it and must be read by its own header. The make is padded with
             // blanks on both sides and still has to be recognised.
             TiffBuilder inner(true);
             Ifd n = inner.ifd();
             // The ISO is the second of the two values; taking the first would give 0.
             n.bytes(1, TiffBuilder::UNDEFINED, {'0', '2', '1', '0'}).shorts(2, {0, 400});
             n.ascii(4, "FINE   ");
             inner.setFirstIfd(inner.writeIfd(n));
             std::vector<uint8_t> blob = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
             blob.insert(blob.end(), inner.bytes().begin(), inner.bytes().end());
             return makerNoteAt(b.append(blob), uint32_t(blob.size()));
         },
         0, 400, -1,
         [](const JImageMetadata& m) {
             // The trailing blanks of the text are kept.
             return m.nikon2 && textOf(m.nikon2->tag4) == "FINE   " && m.nikon2->tag1.count() == 4;
         }},
        {"Nikon without a header", "NIKON",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // Without a header the table follows the byte order of the surrounding file.
             n.shorts(2, {0, 250});
             return plainNote(b, n, "");
         },
         0, 250, -1, [](const JImageMetadata& m) { return bool(m.nikon2); }},
        {"Nikon with a damaged header", "Nikon",
         [](TiffBuilder& b) {
             // The mark "Nikon" is intact, but "XX" stands where the inner byte order belongs. The
             // same fault at the start of a file is an error; here the note is dropped and the
             // rest of the record is still read.
             const std::string blob("Nikon\0\x02\x10\0\0XX*\0\0\0\0\x08", 18);
             return makerNoteAt(b.append(blob), uint32_t(blob.size()));
         },
         0, 0, -1, [](const JImageMetadata& m) { return !m.nikon2; }},
        {"Pentax", "PENTAX Corporation",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // Tags 1, 20 and 33 land in slots 0, 7 and 14 of the values, as checked below. Code 6
             // gives ISO 100.
             n.shorts(1, {3}).shorts(20, {6}).shorts(33, {2});
             // The table is written in the order of the outer file, so in the II run it is
             // little-endian although the prefix ends in "MM". The result must be the same in both
             // runs.
             return plainNote(b, n, std::string("AOC\0MM", 6));
         },
         0, 100, 2,
         [](const JImageMetadata& m) {
             return m.pentax && m.pentax->values[0].valueOr(0) == 3 &&
                    m.pentax->values[7].valueOr(0) == 6 && m.pentax->values[14].valueOr(0) == 2;
         }},
        {"Pentax code beyond its table", "Pentax",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // An ISO code without an entry in the table yields no ISO, but the sub-record is
             // still made.
             n.shorts(20, {22});
             return plainNote(b, n, std::string("AOC\0MM", 6));
         },
         0, 0, -1, [](const JImageMetadata& m) { return bool(m.pentax); }},
        {"Casio", "CASIO COMPUTER CO.,LTD.",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // Tag 20 holds the ISO itself and not a code: 200 stays 200.
             n.shorts(20, {200}).shorts(21, {7});
             return plainNote(b, n, std::string("QVC\0\0\0", 6));
         },
         0, 200, -1,
         [](const JImageMetadata& m) {
             return m.casio && m.casio->values[11].valueOr(0) == 200 &&
                    !m.casio->values[10].isSet();
         }},
        {"another maker's note is not read", "OLYMPUS",
         [](TiffBuilder& b) {
             Ifd n = b.ifd();
             // The same settings as in the first Canon case, so only the make keeps them from
             // being read.
             n.shortsOf(1, canonSettings(20, 1, 17));
             return plainNote(b, n, "");
         },
         0, 0, -1,
         [](const JImageMetadata& m) { return !m.canon && !m.nikon2 && !m.pentax && !m.casio; }},
        {"maker note past the end of the data", "Canon",
         [](TiffBuilder&) { return makerNoteAt(0x7ffffff0u, 100); }, 0, 0, -1,
         [](const JImageMetadata& m) { return !m.canon; }},
    };
    for (const bool bigEndian : {false, true}) {
        for (const MakerNoteCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " MM" : " II"));
            TiffBuilder b(bigEndian);
            Ifd exif = b.ifd();
            // Adds the ISO only where the case asks for one; an entry with 0 would count as a
            // value and hide the maker's.
            if (c.exifIso)
                exif.shorts(34855, {uint32_t(c.exifIso)});
            exif.add(c.note(b));
            const uint32_t exifAt = b.writeIfd(exif);
            Ifd first = b.ifd();
            first.ascii(271, c.make).ascii(272, "Model").longs(kExifPointer, {exifAt});
            JImageMetadata m;
            readRecord(fileWith(b, first), m);
            if (c.iso) {
                // This ASSERT stands in the test body, so a failure here ends the whole test and
                // not just the case.
                ASSERT_EQ(m.isoSpeedRatings.count(), 1);
                EXPECT_EQ(*m.isoSpeedRatings.at(0), c.iso);
            } else {
                EXPECT_FALSE(m.isoSpeedRatings.isSet());
            }
            // 0 is a real sharpness, as in the Canon case with 16 settings, so -1 marks the absent
            // one.
            EXPECT_EQ(m.sharpness.valueOr(-1), c.sharpness);
            EXPECT_TRUE(c.hasSubRecord(m));
        }
    }
}

TEST(TiffMakerNotes, MakeAndModelComeFromTheNearestDirectoryWithAMake) {
    TiffBuilder b;
    Ifd exif = b.ifd();
    // The EXIF directory has no make, so the question put to it below can only be answered by its
    // parent.
    exif.shorts(274, {1});
    const uint32_t exifAt = b.writeIfd(exif);
    Ifd first = b.ifd();
    first.ascii(271, " \tNIKON CORPORATION ")
        .ascii(272, "NIKON D70 ")
        .longs(kExifPointer, {exifAt});
    Tree t(fileWith(b, first));
    ASSERT_EQ(t.root->subIfdCount(), 1);
    QString make, model;
    t.root->subIfd(0)->makeAndModel(make, model);
    // Blanks and the tab are trimmed at both ends, inner blanks stay, and letters become lower
    // case. The makers can then be told apart whatever the spelling in the file.
    EXPECT_EQ(make, "nikon corporation");
    // The model goes through the same trimming, and the maker's name inside it is kept.
    EXPECT_EQ(model, "nikon d70");
}
