// The pixel path of the TIFF reader, from blocks built by hand: every sample
// layout in both byte orders and several strip layouts into an in-memory image,
// the checks that refuse an image before anything is sized for it, the rows
// that no strip covers, and the progress reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jraster.h"
#include "imageio/jtiffifd.h"
#include "support/errors.h"
#include "support/memimage.h"
#include "support/recordingstatus.h"
#include "support/testtilecache.h"
#include "support/tiffbuilder.h"

namespace {

using Ifd = TiffBuilder::Ifd;

// An image file built from a description; samples are a fixed function of
// position and channel, so the expected pixels can be computed independently.
struct ImageSpec {
    bool bigEndian = false;
    int32_t width = 5;
    int32_t height = 7;
    int32_t samples = 3;
    int32_t bits = 8;
    int32_t photometric = 2;
    int32_t extraSamples = -1;       // -1: no ExtraSamples tag
    int32_t stripRows = 0;           // rows per physical strip; 0: one strip
    int64_t rowsPerStrip = -2;       // the tag's value; -1: absent; -2: stripRows or height
    int32_t strips = -1;             // strip offsets written; -1: as many as the rows need
    std::function<void(Ifd&)> tags;  // further or replacing entries
    std::vector<uint16_t> omit;      // tags left out
};

uint32_t sampleAt(const ImageSpec& s, int32_t x, int32_t y, int32_t c) {
    const uint32_t v = uint32_t(x * 7919 + y * 104729 + c * 13 + x * y * 31);
    return s.bits == 8 ? v % 256 : v % 65536;
}

std::vector<uint8_t> build(const ImageSpec& s) {
    TiffBuilder b(s.bigEndian);
    const int32_t stripRows = s.stripRows > 0 ? s.stripRows : s.height;
    const int32_t needed = (s.height + stripRows - 1) / stripRows;
    const int32_t strips = s.strips >= 0 ? s.strips : needed;
    std::vector<uint32_t> offsets, counts;
    for (int32_t k = 0; k < strips; ++k) {
        std::vector<uint8_t> data;
        for (int32_t y = k * stripRows; y < std::min(s.height, (k + 1) * stripRows); ++y)
            for (int32_t x = 0; x < s.width; ++x)
                for (int32_t c = 0; c < s.samples; ++c) {
                    const uint32_t v = sampleAt(s, x, y, c);
                    if (s.bits == 8)
                        data.push_back(uint8_t(v));
                    else
                        b.put16(data, uint16_t(v));
                }
        offsets.push_back(b.append(data));
        counts.push_back(uint32_t(data.size()));
    }
    Ifd all = b.ifd();
    all.longs(256, {uint32_t(s.width)}).longs(257, {uint32_t(s.height)});
    all.shortsOf(258, std::vector<uint32_t>(size_t(s.samples), uint32_t(s.bits)));
    all.shorts(259, {1}).shorts(262, {uint32_t(s.photometric)});
    all.longsOf(273, offsets).shorts(277, {uint32_t(s.samples)});
    const int64_t rps = s.rowsPerStrip == -2 ? stripRows : s.rowsPerStrip;
    if (rps >= 0)
        all.longs(278, {uint32_t(rps)});
    all.longsOf(279, counts);
    if (s.extraSamples >= 0)
        all.shorts(338, {uint32_t(s.extraSamples)});
    if (s.tags)
        s.tags(all);
    Ifd d = b.ifd();
    for (const TiffBuilder::Entry& e : all.entries())
        if (std::find(s.omit.begin(), s.omit.end(), e.tag) == s.omit.end())
            d.add(e);
    b.setFirstIfd(b.writeIfd(d));
    return b.bytes();
}

JPixel16 expectedPixel(const ImageSpec& s, int32_t x, int32_t y) {
    auto widen = [&](uint32_t v) { return uint16_t(s.bits == 8 ? v * 257 : v); };
    if (s.samples == 1) {
        uint32_t v = sampleAt(s, x, y, 0);
        if (s.photometric == 0)
            v = (s.bits == 8 ? 255u : 65535u) - v;
        const uint16_t g = widen(v);
        return {g, g, g, 65535};
    }
    return {widen(sampleAt(s, x, y, 0)), widen(sampleAt(s, x, y, 1)), widen(sampleAt(s, x, y, 2)),
            s.samples == 4 ? widen(sampleAt(s, x, y, 3)) : uint16_t(65535)};
}

struct Tree {
    explicit Tree(const std::vector<uint8_t>& bytes)
        : device(bytes.data(), int64_t(bytes.size())), stream(&device) {
        root = readTiffHeader(stream, int64_t(bytes.size()));
    }
    JTiffIFD& image() { return *root->findImageIfd(); }
    JMemDevice device;
    JByteStream stream;
    std::unique_ptr<JTiffIFD> root;
};

// Fills an image with a pattern no reader would produce, so rows left
// unwritten show.
void makeStale(MemImage& m) {
    for (JPixel16& p : m.pixels())
        p = {1234, 2345, 3456, 4567};
}

}  // namespace

TEST(TiffPixels, EverySampleLayoutInBothByteOrders) {
    struct Layout {
        const char* name;
        int32_t samples, bits, photometric, extraSamples;
    };
    const std::vector<Layout> layouts = {
        {"grey 8", 1, 8, 1, -1},          {"grey 16", 1, 16, 1, -1},
        {"white-is-zero 8", 1, 8, 0, -1}, {"white-is-zero 16", 1, 16, 0, -1},
        {"RGB 8", 3, 8, 2, -1},           {"RGB 16", 3, 16, 2, -1},
        {"RGBA 8", 4, 8, 2, 1},           {"RGBA 16", 4, 16, 2, 1},
    };
    // One strip, strips of three rows (the last one short), one row each.
    for (const int32_t stripRows : {0, 3, 1}) {
        for (const bool bigEndian : {false, true}) {
            for (const Layout& l : layouts) {
                ImageSpec s;
                s.bigEndian = bigEndian;
                s.samples = l.samples;
                s.bits = l.bits;
                s.photometric = l.photometric;
                s.extraSamples = l.extraSamples;
                s.stripRows = stripRows;
                SCOPED_TRACE(std::string(l.name) + (bigEndian ? " MM" : " II") + " strip rows " +
                             std::to_string(stripRows));
                Tree t(build(s));
                MemImage out(s.width, s.height);
                makeStale(out);
                t.image().readImage(out, nullptr);
                EXPECT_EQ(out.rowsDone(), s.height);
                for (int32_t y = 0; y < s.height; ++y)
                    for (int32_t x = 0; x < s.width; ++x)
                        ASSERT_EQ(out.at(x, y), expectedPixel(s, x, y)) << x << "," << y;
            }
        }
    }
}

// Into a tiled image the rows go a block at a time, converted straight into
// the tiles: the same pixels as row by row, with strips that do not line up
// with the tile rows, rows wide enough that a block holds fewer than a tile
// row, rows no strip covers, and a cache small enough to page.
TEST(TiffPixels, TiledImageGetsEveryPixelThroughBlocks) {
    struct Case {
        const char* name;
        int32_t width, height, samples, bits, photometric, stripRows, strips;
    };
    const std::vector<Case> cases = {
        {"RGB 16, strips of 50", 300, 301, 3, 16, 2, 50, -1},
        {"grey 8, one strip", 517, 260, 1, 8, 1, 0, -1},
        {"white-is-zero 16, strips of 1", 129, 130, 1, 16, 0, 1, -1},
        {"RGBA 8, rows past the strips", 200, 300, 4, 8, 2, 100, 2},
        {"RGB 16, wider than a block", 11000, 260, 3, 16, 2, 70, -1},
    };
    for (const bool bigEndian : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " MM" : " II"));
            ImageSpec s;
            s.bigEndian = bigEndian;
            s.width = c.width;
            s.height = c.height;
            s.samples = c.samples;
            s.bits = c.bits;
            s.photometric = c.photometric;
            s.extraSamples = c.samples == 4 ? 1 : -1;
            s.stripRows = c.stripRows;
            s.strips = c.strips;
            Tree t(build(s));
            TestTileCache cache(6);
            JRaster raster(s.width, s.height, cache.get());
            JRasterAdapter out(&raster);
            t.image().readImage(out, nullptr);
            const int32_t covered = c.strips < 0 ? s.height : c.strips * c.stripRows;
            std::vector<JPixel16> row(size_t(s.width));
            for (int32_t y = 0; y < s.height; ++y) {
                raster.readRow(y, row.data());
                for (int32_t x = 0; x < s.width; ++x) {
                    const JPixel16 want =
                        y < covered ? expectedPixel(s, x, y) : JPixel16{0, 0, 0, 65535};
                    ASSERT_EQ(row[size_t(x)], want) << x << "," << y;
                }
            }
        }
    }
}

TEST(TiffPixels, RefusedImagesAreNeverWritten) {
    struct Case {
        const char* name;
        std::function<void(ImageSpec&)> change;
        QString error;
    };
    auto tags = [](std::function<void(Ifd&)> f) { return [f](ImageSpec& s) { s.tags = f; }; };
    auto omit = [](uint16_t tag) { return [tag](ImageSpec& s) { s.omit.push_back(tag); }; };
    // A later entry of a tag replaces an earlier one, so tags() overrides.
    const std::vector<Case> cases = {
        {"no width", omit(256), "Image width not specified or invalid"},
        {"zero height", tags([](Ifd& d) { d.longs(257, {0}); }),
         "Image height not specified or invalid"},
        {"negative width", tags([](Ifd& d) { d.slongs(256, {-5}); }),
         "Image width not specified or invalid"},
        {"no bits per sample", omit(258), "Channel depth not specified"},
        {"8, 8, 16 bits", tags([](Ifd& d) {
             d.shorts(258, {8, 8, 16});
         }),
         "Inconsistent channel depths"},
        {"12 bits", tags([](Ifd& d) {
             d.shorts(258, {12, 12, 12});
         }),
         "Unsupported bit depth"},
        {"floating-point samples", tags([](Ifd& d) {
             d.shorts(339, {3, 3, 3});
         }),
         "Unsupported sample format"},
        {"signed samples", tags([](Ifd& d) { d.shorts(339, {2}); }), "Unsupported sample format"},
        {"no photometric", omit(262), "Pixel format not specified"},
        {"no samples per pixel", omit(277), "Number of color channels not specified"},
        {"palette", tags([](Ifd& d) { d.shorts(262, {3}); }), "Unsupported pixel format"},
        {"grey with three samples", tags([](Ifd& d) { d.shorts(262, {1}); }),
         "Unsupported monochrome pixel format"},
        {"four samples without ExtraSamples", [](ImageSpec& s) { s.samples = 4; },
         "Unsupported RGB pixel format"},
        {"unassociated alpha",
         [](ImageSpec& s) {
             s.samples = 4;
             s.extraSamples = 2;
         },
         "Unsupported RGB pixel format"},
        {"LZW", tags([](Ifd& d) { d.shorts(259, {5}); }), "Compression not supported"},
        {"planar", tags([](Ifd& d) { d.shorts(284, {2}); }),
         "Unsupported configuration of pixel planes"},
        {"tiled", tags([](Ifd& d) { d.longs(322, {16}); }), "Tiling not supported"},
        {"LZW and tiled: compression first",
         tags([](Ifd& d) { d.longs(323, {16}).shorts(259, {5}); }), "Compression not supported"},
        {"wider than the limit", tags([](Ifd& d) { d.longs(256, {1048577}); }),
         "Image too large: 1048577 x 7 pixels"},
        {"taller than the limit", tags([](Ifd& d) { d.longs(257, {4000000}); }),
         "Image too large: 5 x 4000000 pixels"},
        {"strip runs past the end of the file",
         tags([](Ifd& d) { d.longs(257, {100}).longs(278, {100}); }), "Unexpected end of file"},
        {"strip offset near 2^32", tags([](Ifd& d) { d.longs(273, {0xfffffff0u}); }),
         "Unexpected end of file"},
        {"largest side, one row of data",
         tags([](Ifd& d) { d.longs(256, {1048576}).longs(257, {1048576}); }),
         "Unexpected end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec s;
        c.change(s);
        Tree t(build(s));
        MemImage out(s.width, s.height);
        EXPECT_EQ(errorOf([&] { t.image().readImage(out, nullptr); }), c.error);
        EXPECT_EQ(out.rowsDone(), 0);
    }
}

TEST(TiffPixels, RowsPerStripDerivedWhenMissingAndUncoveredRowsBlack) {
    struct Case {
        const char* name;
        int32_t stripRows;     // how the data is laid out
        int64_t rowsPerStrip;  // what the tag says
        int32_t strips;        // offsets written
        int32_t blackFrom;     // first row no strip covers
    };
    const std::vector<Case> cases = {
        // Three strips for ten rows and no RowsPerStrip: four, four and two.
        {"missing, three strips", 4, -1, -1, 10},
        {"zero, three strips", 4, 0, -1, 10},
        {"missing, one strip", 0, -1, -1, 10},
        {"whole image in one strip", 0, 4294967295, -1, 10},
        // The tag is believed: three rows each leave row 9 to no strip.
        {"three strips of three rows", 3, 3, 3, 9},
        {"fewer offsets than strips", 3, 3, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageSpec s;
        s.height = 10;
        s.stripRows = c.stripRows;
        s.rowsPerStrip = c.rowsPerStrip;
        s.strips = c.strips;
        Tree t(build(s));
        MemImage out(s.width, s.height);
        makeStale(out);
        t.image().readImage(out, nullptr);
        EXPECT_EQ(out.rowsDone(), s.height);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                const JPixel16 want =
                    y < c.blackFrom ? expectedPixel(s, x, y) : JPixel16{0, 0, 0, 65535};
                ASSERT_EQ(out.at(x, y), want) << x << "," << y;
            }
    }
}

TEST(TiffPixels, ProgressEvery128RowsAndSizeMismatchRefused) {
    ImageSpec s;
    s.width = 2;
    s.height = 300;
    s.samples = 1;
    s.photometric = 1;
    s.stripRows = 64;
    Tree t(build(s));
    RecordingStatus status;
    MemImage out(s.width, s.height);
    t.image().readImage(out, &status);
    const QStringList want = {"begin Loading... 300", "update 0", "update 128", "update 256",
                              "end"};
    EXPECT_EQ(status.events, want);

    MemImage wrong(s.width, s.height - 1);
    EXPECT_FALSE(errorOf([&] { t.image().readImage(wrong, nullptr); }).isEmpty());
    EXPECT_EQ(wrong.rowsDone(), 0);
}

TEST(TiffSourceLimits, DirectoriesAndValueBytesAreBounded) {
    JMemDevice device(std::vector<uint8_t>(1000).data(), 1000);
    JByteStream stream(&device);
    JTiffSource source(stream, 1000);
    EXPECT_TRUE(source.holds(0, 1000));
    EXPECT_FALSE(source.holds(1, 1000));
    EXPECT_FALSE(source.holds(999, std::numeric_limits<int64_t>::max()));
    EXPECT_FALSE(source.holds(-1, 1));

    EXPECT_TRUE(source.admitDirectory(8));
    EXPECT_FALSE(source.admitDirectory(8));  // never the same directory twice
    for (int32_t i = 1; i < JTiffSource::kMaxDirectories; ++i)
        EXPECT_TRUE(source.admitDirectory(8 + 2 * i));
    EXPECT_FALSE(source.canAdmitDirectory(4));

    // Entries: what is left of the allowance, then none.
    EXPECT_EQ(source.takeEntries(JTiffSource::kMaxEntries - 10), JTiffSource::kMaxEntries - 10);
    EXPECT_EQ(source.takeEntries(65535), 10);
    EXPECT_EQ(source.takeEntries(1), 0);

    // Four times the data plus 1 MiB, then nothing.
    EXPECT_TRUE(source.spendValueBytes(4000));
    EXPECT_TRUE(source.spendValueBytes(1 << 20));
    EXPECT_FALSE(source.spendValueBytes(1));
}
