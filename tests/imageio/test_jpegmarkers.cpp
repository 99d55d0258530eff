// The marker-level steps of JPEG files on bytes alone: which markers are
// which, joining and cutting ICC profile chunks, the Photoshop resource scan,
// the IPTC markers, and which markers a save writes back in which order.

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/jex.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jjpegfile.h"
#include "imageio/jpegtools.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jxmppacket.h"
#include "support/metaarrays.h"
#include "support/tempdir.h"

namespace {

const uint8_t* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const uint8_t*>(b.constData());
}

QByteArray payloadOf(const JJpegMarker& m) {
    return QByteArray(reinterpret_cast<const char*>(m.data()), qsizetype(m.length()));
}

// Bytes that differ at every position, so that a chunk joined in the wrong
// place or order shows.
QByteArray patterned(int64_t n, uint32_t seed = 1) {
    QByteArray b(qsizetype(n), Qt::Uninitialized);
    char* p = b.data();
    uint32_t s = seed;
    for (qsizetype i = 0; i < b.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = char(s >> 24);
    }
    return b;
}

QByteArray iccChunk(uint8_t sequence, uint8_t count, const QByteArray& data) {
    QByteArray p("ICC_PROFILE\0", 12);
    p.append(char(sequence)).append(char(count)).append(data);
    return p;
}

QByteArray be32(uint32_t v) {
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

// One image resource as the Photoshop layout has it: name and data padded to
// even sizes.
QByteArray resource(uint16_t id, const QByteArray& name, const QByteArray& data) {
    QByteArray r("8BIM");
    r.append(char(id >> 8)).append(char(id & 0xFF));
    r.append(char(name.size())).append(name);
    if ((name.size() + 1) % 2)
        r.append(char(0));
    r.append(be32(uint32_t(data.size()))).append(data);
    if (data.size() % 2)
        r.append(char(0));
    return r;
}

}  // namespace

TEST(JpegMarkerTests, RecogniseByCodeLengthAndSignature) {
    struct Case {
        const char* name;
        uint16_t code;
        QByteArray payload;
        bool exif, icc, photoshop;
    };
    const std::vector<Case> cases = {
        {"exif", 0xE1, QByteArray("Exif\0\0II", 8), true, false, false},
        {"exif of 6 bytes", 0xE1, QByteArray("Exif\0\0", 6), true, false, false},
        {"exif of 5 bytes", 0xE1, QByteArray("Exif\0", 5), false, false, false},
        {"exif on APP2", 0xE2, QByteArray("Exif\0\0II", 8), false, false, false},
        {"xmp", 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29), false, false, false},
        {"icc of 14 bytes", 0xE2, iccChunk(1, 1, {}), false, true, false},
        {"icc of 13 bytes", 0xE2, QByteArray("ICC_PROFILE\0\x01", 13), false, false, false},
        {"icc without zero", 0xE2, QByteArray("ICC_PROFILEX\x01\x01", 14), false, false, false},
        {"photoshop", 0xED, QByteArray("Photoshop 3.0\0", 14), false, false, true},
        {"photoshop 2.5", 0xED, QByteArray("Photoshop 2.5\0", 14), false, false, false},
        {"photoshop on APP12", 0xEC, QByteArray("Photoshop 3.0\0", 14), false, false, false},
    };
    for (const Case& c : cases) {
        const uint32_t n = uint32_t(c.payload.size());
        const uint8_t* d = bytesOf(c.payload);
        EXPECT_EQ(isExifMarker(c.code, n, d), c.exif) << c.name;
        EXPECT_EQ(isIccMarker(c.code, n, d), c.icc) << c.name;
        EXPECT_EQ(isPhotoshopMarker(c.code, n, d), c.photoshop) << c.name;
    }
}

// The chunks join in sequence order whatever their file order; any
// inconsistency gives no profile and leaves the field as it was.
TEST(JpegIccChunks, JoinOnlyConsistentSets) {
    const QByteArray a = patterned(300, 1), b = patterned(200, 2), c = patterned(7, 3);
    struct Chunk {
        uint8_t sequence, count;
        QByteArray data;
    };
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        std::optional<QByteArray> profile;
    };
    const std::vector<Case> cases = {
        {"one of one", {{1, 1, a}}, a},
        {"in order", {{1, 3, a}, {2, 3, b}, {3, 3, c}}, a + b + c},
        {"reverse file order", {{2, 2, b}, {1, 2, a}}, a + b},
        {"shuffled", {{3, 3, c}, {1, 3, a}, {2, 3, b}}, a + b + c},
        {"numbered from zero", {{1, 2, b}, {0, 2, a}}, a + b},
        {"empty chunk", {{1, 2, a}, {2, 2, {}}}, a},
        {"gap", {{1, 3, a}, {3, 3, c}}, std::nullopt},
        {"missing last", {{1, 2, a}}, std::nullopt},
        {"counts disagree", {{1, 2, a}, {2, 3, b}}, std::nullopt},
        {"repeated number", {{1, 2, a}, {1, 2, b}}, std::nullopt},
        {"number above count", {{1, 2, a}, {3, 2, b}}, std::nullopt},
        {"count zero", {{0, 0, a}}, std::nullopt},
        {"too many", {{0, 2, a}, {1, 2, b}, {2, 2, c}}, std::nullopt},
        {"run from two", {{2, 2, a}, {3, 2, b}}, std::nullopt},
        {"no chunks", {}, std::nullopt},
    };
    for (const Case& k : cases) {
        std::vector<QByteArray> payloads;
        for (const Chunk& ch : k.chunks)
            payloads.push_back(iccChunk(ch.sequence, ch.count, ch.data));
        std::vector<JJpegSegment> segments;
        for (const QByteArray& p : payloads)
            segments.push_back({JJpegCode::App2, bytesOf(p), uint32_t(p.size())});
        JArray<uint8_t> profile = arrayOf("previous");
        const bool joined = JJpegFile::readIccProfile(segments, profile);
        EXPECT_EQ(joined, k.profile.has_value()) << k.name;
        EXPECT_EQ(bytesOf(profile), k.profile.value_or("previous")) << k.name;
    }
}

// Chunks of at most 65519 bytes, numbered from 1, each with the count; a
// profile that needs more than 255 chunks is refused.
TEST(JpegIccChunks, CutIntoNumberedMarkers) {
    struct Case {
        int64_t size;
        std::vector<uint32_t> chunkSizes;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {1, {1}},
        {65519, {65519}},
        {65520, {65519, 1}},
        {3 * 65519 + 5, {65519, 65519, 65519, 5}},
        {255 * 65519, std::vector<uint32_t>(255, 65519)},
    };
    for (const Case& c : cases) {
        const QByteArray profile = patterned(c.size);
        const std::vector<JJpegMarker> markers = JJpegFile::writeIccProfile(arrayOf(profile));
        ASSERT_EQ(markers.size(), c.chunkSizes.size()) << c.size;
        std::vector<JJpegSegment> segments;
        int64_t offset = 0;
        for (size_t k = 0; k < markers.size(); ++k) {
            const JJpegMarker& m = markers[k];
            EXPECT_EQ(m.marker(), JJpegCode::App2);
            ASSERT_EQ(m.length(), c.chunkSizes[k] + 14);
            EXPECT_TRUE(isIccMarker(m.marker(), m.length(), m.data()));
            EXPECT_EQ(m.data()[12], k + 1);
            EXPECT_EQ(m.data()[13], markers.size());
            EXPECT_EQ(std::memcmp(m.data() + 14, profile.constData() + offset, c.chunkSizes[k]), 0)
                << c.size << " chunk " << k;
            offset += c.chunkSizes[k];
            segments.push_back({m.marker(), m.data(), m.length()});
        }
        if (!markers.empty()) {
            JArray<uint8_t> back;
            EXPECT_TRUE(JJpegFile::readIccProfile(segments, back));
            EXPECT_TRUE(bytesOf(back) == profile) << c.size;
        }
    }
    EXPECT_EQ(errorOf([] {
                  (void)JJpegFile::writeIccProfile(arrayOf(QByteArray(255 * 65519 + 1, 'x')));
              }),
              "The ICC profile is too large for a JPEG file");
}

// The scan takes the data of the first IPTC resource, stepping over other
// resources with their padded names and data, and gives up on a list that
// breaks off.
TEST(JpegPhotoshopScan, FindsTheFirstIptcResource) {
    const QByteArray iptc = patterned(33, 5);
    const QByteArray other = patterned(9, 6);
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QByteArray> found;
    };
    const QByteArray iptcResource = resource(0x0404, {}, iptc);
    const std::vector<Case> cases = {
        {"alone", iptcResource, iptc},
        {"after odd data, empty name", resource(0x03ED, {}, other) + iptcResource, iptc},
        {"after odd name", resource(0x03ED, "abc", other) + iptcResource, iptc},
        {"after even name", resource(0x0422, "ab", other) + iptcResource, iptc},
        {"named itself", resource(0x0404, "IPTC", iptc), iptc},
        {"first of two", iptcResource + resource(0x0404, {}, other), iptc},
        {"empty data", resource(0x0404, {}, {}), QByteArray()},
        {"no iptc", resource(0x03ED, {}, other), std::nullopt},
        {"list broken before it", QByteArray("8BIX") + iptcResource.mid(4), std::nullopt},
        {"junk before it", QByteArray("xxxx") + iptcResource, std::nullopt},
        {"data cut short", iptcResource.left(iptcResource.size() - 2), std::nullopt},
        {"size cut short", iptcResource.left(9), std::nullopt},
        {"name cut short", resource(0x03ED, "abcdef", other).left(9), std::nullopt},
        {"size past the end",
         QByteArray("8BIM\x04\x04\0\0", 8) + be32(0xFFFFFFFFu) + QByteArray("abcd"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case& c : cases) {
        JArray<uint8_t> out;
        const bool found = JJpegFile::findIptcResource(bytesOf(c.bytes), c.bytes.size(), out);
        EXPECT_EQ(found, c.found.has_value()) << c.name;
        EXPECT_EQ(bytesOf(out), c.found.value_or(QByteArray())) << c.name;
    }
}

// The IPTC block is padded to an even size and cut into pieces of 32000
// bytes; the first marker carries the resource header, and reading the
// markers back in file order gives the padded block.
TEST(JpegIptcMarkers, CutAndJoinBack) {
    struct Case {
        int64_t size;
        std::vector<uint32_t> pieces;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {1, {2}},
        {32000, {32000}},
        {32001, {32000, 2}},
        {64000, {32000, 32000}},
        {44001, {32000, 12002}},
    };
    for (const Case& c : cases) {
        const QByteArray block = patterned(c.size, 9);
        const QByteArray padded = block + QByteArray(c.size % 2 ? 1 : 0, '\0');
        const std::vector<JJpegMarker> markers = JJpegFile::writeIptc(arrayOf(block));
        ASSERT_EQ(markers.size(), c.pieces.size()) << c.size;
        std::vector<JJpegSegment> segments;
        for (size_t k = 0; k < markers.size(); ++k) {
            const JJpegMarker& m = markers[k];
            EXPECT_EQ(m.marker(), JJpegCode::App13);
            EXPECT_TRUE(isPhotoshopMarker(m.marker(), m.length(), m.data()));
            const uint32_t header = k == 0 ? 26 : 14;
            EXPECT_EQ(m.length(), c.pieces[k] + header) << c.size << " piece " << k;
            if (k == 0) {
                EXPECT_EQ(payloadOf(m).mid(14, 12),
                          QByteArray("8BIM\x04\x04\0\0", 8) + be32(uint32_t(padded.size())));
            }
            segments.push_back({m.marker(), m.data(), m.length()});
        }
        if (markers.empty())
            continue;
        JArray<uint8_t> back;
        EXPECT_TRUE(JJpegFile::readIptc(segments, back));
        EXPECT_EQ(bytesOf(back), padded) << c.size;
    }
}

// Markers from other APPn kinds interleaved with the Photoshop ones do not
// break the join.
TEST(JpegIptcMarkers, OnlyPhotoshopMarkersJoin) {
    const QByteArray block = patterned(40000, 4);
    const std::vector<JJpegMarker> markers = JJpegFile::writeIptc(arrayOf(block));
    ASSERT_EQ(markers.size(), 2u);
    const QByteArray stray("Photoshop 2.5", 13);
    const std::vector<JJpegSegment> segments = {
        {markers[0].marker(), markers[0].data(), markers[0].length()},
        {JJpegCode::App13, bytesOf(stray), uint32_t(stray.size())},
        {markers[1].marker(), markers[1].data(), markers[1].length()},
    };
    JArray<uint8_t> back;
    EXPECT_TRUE(JJpegFile::readIptc(segments, back));
    EXPECT_EQ(bytesOf(back), block);
}

TEST(JpegKeptMarkers, WhichAreWrittenBack) {
    struct Case {
        const char* name;
        uint16_t code;
        QByteArray payload;
        bool plain, exif;  // written to a JPEG, to a JPEG/Exif file
    };
    const std::vector<Case> cases = {
        {"comment", 0xFE, "hello", true, true},
        {"empty comment", 0xFE, QByteArray(), true, true},
        {"xmp", 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 33), true, true},
        {"app5", 0xE5, "whatever", true, true},
        {"app15", 0xEF, "last", true, true},
        {"other app0", 0xE0, QByteArray("AVI1\0\0", 6), true, false},
        {"jfif", 0xE0, jpegtest::jfifPayload(1, 72, 72), false, false},
        {"jfxx", 0xE0, QByteArray("JFXX\0\x10", 6), false, false},
        {"adobe", 0xEE, QByteArray("Adobe\0\x64\0\0\0\0\0", 12), false, false},
        {"other app14", 0xEE, "Ducky", true, true},
        {"exif", 0xE1, QByteArray("Exif\0\0II*\0", 10), false, false},
        {"icc", 0xE2, iccChunk(1, 1, "x"), false, false},
        // Its index names images after the first one's end, which no save writes.
        {"multi-picture index", 0xE2, QByteArray("MPF\0II*\0", 8), false, false},
        {"other app2", 0xE2, "FPXR", true, true},
        {"photoshop", 0xED, QByteArray("Photoshop 3.0\0", 14), false, false},
        {"not an APP marker", 0xDB, "tables", false, false},
        {"start of frame", 0xC0, "frame", false, false},
    };
    for (const Case& c : cases) {
        const JJpegMarker m(bytesOf(c.payload), uint32_t(c.payload.size()), c.code);
        EXPECT_EQ(JJpegFile::keepsMarker(m, JImageFileType::Jpeg), c.plain) << c.name;
        EXPECT_EQ(JJpegFile::keepsMarker(m, JImageFileType::JpegExif), c.exif) << c.name;
    }
}

namespace {

std::vector<std::pair<uint16_t, QByteArray>> listOf(const std::vector<JJpegMarker>& markers) {
    std::vector<std::pair<uint16_t, QByteArray>> out;
    for (const JJpegMarker& m : markers)
        out.push_back({m.marker(), payloadOf(m)});
    return out;
}

void keep(JImageMetadata& r, uint16_t code, const QByteArray& payload) {
    r.jpegMarkers.push_back(
        std::make_unique<JJpegMarker>(bytesOf(payload), uint32_t(payload.size()), code));
}

}  // namespace

// The Exif marker first, then the ICC chunks and the IPTC markers when asked
// for, then the kept markers in their order.
TEST(JpegSaveMarkers, OrderAndChoice) {
    JImageMetadata r;
    r.iccProfile = arrayOf(patterned(70000, 2));
    r.iptc = arrayOf(patterned(10, 3));
    keep(r, 0xE0, jpegtest::jfifPayload(1, 300, 300));
    keep(r, 0xE1, QByteArray("Exif\0\0kept", 10));
    keep(r, 0xFE, "note");
    keep(r, 0xE0, QByteArray("AVI1\0\0", 6));
    keep(r, 0xE5, "five");
    const QByteArray exifPayload("Exif\0\0new", 9);
    const JJpegMarker exif(bytesOf(exifPayload), uint32_t(exifPayload.size()), 0xE1);

    struct Case {
        const char* name;
        JImageFileType fileType;
        bool icc, iptc, withExif;
        std::vector<uint16_t> codes;
    };
    const std::vector<Case> cases = {
        {"plain, all",
         JImageFileType::Jpeg,
         true,
         true,
         true,
         {0xE2, 0xE2, 0xED, 0xFE, 0xE0, 0xE5}},
        {"exif, all",
         JImageFileType::JpegExif,
         true,
         true,
         true,
         {0xE1, 0xE2, 0xE2, 0xED, 0xFE, 0xE5}},
        {"exif, nothing asked", JImageFileType::JpegExif, false, false, true, {0xE1, 0xFE, 0xE5}},
        {"exif without a marker", JImageFileType::JpegExif, false, true, false, {0xED, 0xFE, 0xE5}},
        {"plain, icc only",
         JImageFileType::Jpeg,
         true,
         false,
         false,
         {0xE2, 0xE2, 0xFE, 0xE0, 0xE5}},
    };
    for (const Case& c : cases) {
        JSaveInfo info;
        info.fileType = c.fileType;
        info.saveICC = c.icc;
        info.saveIPTC = c.iptc;
        info.saveGPS = true;
        const auto markers = listOf(JJpegFile::writeMarkers(r, info, c.withExif ? &exif : nullptr));
        std::vector<uint16_t> codes;
        for (const auto& m : markers)
            codes.push_back(m.first);
        EXPECT_EQ(codes, c.codes) << c.name;
        if (c.withExif && c.fileType == JImageFileType::JpegExif) {
            EXPECT_EQ(markers.front().second, exifPayload) << c.name;
        }
        EXPECT_EQ(markers.back().second, QByteArray("five")) << c.name;
    }
}

// A kept marker too long for a segment (a record not read from a JPEG can
// hold one) is refused before anything is written.
TEST(JpegSaveMarkers, RefusesMarkersTooLong) {
    JImageMetadata r;
    keep(r, 0xFE, QByteArray(65533, 'c'));
    JSaveInfo info;
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = true;
    EXPECT_EQ(JJpegFile::writeMarkers(r, info, nullptr).size(), 1u);
    keep(r, 0xE9, QByteArray(65534, 'c'));
    EXPECT_EQ(errorOf([&] { (void)JJpegFile::writeMarkers(r, info, nullptr); }),
              "A JPEG marker of 65534 bytes is too long to be written");
}

// Extended XMP pieces that do not join into one part (a gap, a length that
// disagrees) cannot be looked at for a location: without GPS they are left
// out, and the thread's log hears why; with GPS, and when they join and hold
// no location, they go out as they came, and the log hears nothing.
TEST(JpegSaveMarkers, ExtendedXmpThatCannotBeJoinedIsLeftOutWithoutGps) {
    const QByteArray guid(32, 'A');
    auto piece = [&](uint32_t full, uint32_t offset, const QByteArray& data) {
        QByteArray p = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid;
        for (const uint32_t v : {full, offset})
            for (int shift = 24; shift >= 0; shift -= 8)
                p.append(char(v >> shift));
        return p + data;
    };
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        size_t withoutGps;  // extension markers written without GPS
    };
    const std::vector<Case> cases = {
        {"joined, no location", {piece(8, 0, "<a>x"), piece(8, 4, "</a>")}, 2},
        {"a gap", {piece(8, 0, "<a/>"), piece(8, 6, "<b")}, 0},
        {"lengths disagree", {piece(6, 0, "<a/>"), piece(7, 4, "<b")}, 0},
        {"too short", {piece(9, 0, "<a/>")}, 0},
        // Offsets that do not meet, though the pieces' lengths add up.
        {"a gap and an overlap", {piece(8, 0, "<a>x"), piece(8, 5, "</a>")}, 0},
        {"a piece twice", {piece(8, 0, "<a>x"), piece(8, 0, "<a>x")}, 0},
    };
    for (const Case& c : cases) {
        JImageMetadata r;
        for (const QByteArray& p : c.pieces)
            keep(r, 0xE1, p);
        JSaveInfo info;
        info.fileType = JImageFileType::Jpeg;
        info.saveGPS = true;
        JXmpLeftOutLog withGps;
        EXPECT_EQ(JJpegFile::writeMarkers(r, info, nullptr).size(), c.pieces.size()) << c.name;
        EXPECT_TRUE(withGps.reasons().empty()) << c.name;
        info.saveGPS = false;
        JXmpLeftOutLog withoutGps;
        const auto markers = listOf(JJpegFile::writeMarkers(r, info, nullptr));
        EXPECT_EQ(markers.size(), c.withoutGps) << c.name;
        const std::vector<JXmpLeftOutNote> doNotMeet = {
            {JXmpLeftOut::ExtendedPartsDoNotMeet, JXmpPart::Extended}};
        EXPECT_EQ(withoutGps.reasons(), c.withoutGps ? std::vector<JXmpLeftOutNote>{} : doNotMeet)
            << c.name;
        for (size_t i = 0; i < markers.size() && i < c.pieces.size(); ++i)
            EXPECT_EQ(markers[i].second, c.pieces[i]) << c.name;
    }
}

// A packet that cannot be cleaned (text cut around a comment, so that what
// stays would be no XML at all) is left out whole, main packet and Extended
// part alike, never written as a marker with an empty packet. The thread's
// log hears why for each, the part's as the part's.
TEST(JpegSaveMarkers, APacketThatCannotBeCleanedGoesWhole) {
    const QByteArray packet = "<x>48.1375<!-- c -->, 11.5750</x>";
    const QByteArray guid(32, 'B');
    QByteArray extension = QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid;
    for (const uint32_t v : {uint32_t(packet.size()), 0u})
        for (int shift = 24; shift >= 0; shift -= 8)
            extension.append(char(v >> shift));
    JImageMetadata r;
    keep(r, 0xE1, QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet);
    keep(r, 0xE1, extension + packet);
    keep(r, 0xFE, "Roll 12");
    JSaveInfo info;
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = true;
    EXPECT_EQ(JJpegFile::writeMarkers(r, info, nullptr).size(), 3u);
    info.saveGPS = false;
    const JXmpLeftOutLog log;
    const auto markers = listOf(JJpegFile::writeMarkers(r, info, nullptr));
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].second, "Roll 12");
    EXPECT_EQ(log.reasons(),
              (std::vector<JXmpLeftOutNote>{{JXmpLeftOut::NotWellFormed, JXmpPart::Extended},
                                            {JXmpLeftOut::NotWellFormed, JXmpPart::Main}}));
}

// An Extended XMP part that cannot be cleaned (nested deeper than the
// cleaner reads) goes alone: the main packet stays, cleaned, and the
// thread's log hears the reason as the extended part's only, so that the
// user is not told the main packet went.
TEST(JpegSaveMarkers, AnExtendedPartThatCannotBeCleanedGoesAlone) {
    const QByteArray xmpTag("http://ns.adobe.com/xap/1.0/", 29);
    const QByteArray deep = QByteArray("<p:a>").repeated(300) + QByteArray("</p:a>").repeated(300);
    JImageMetadata r;
    keep(r, 0xE1, xmpTag + "<x geo:lat=\"48.1375\" my:a=\"2\"/>");
    keep(r, 0xE1,
         QByteArray("http://ns.adobe.com/xmp/extension/", 35) + QByteArray(32, 'C') +
             be32(uint32_t(deep.size())) + be32(0) + deep);
    JSaveInfo info;
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = false;
    const JXmpLeftOutLog log;
    const auto markers = listOf(JJpegFile::writeMarkers(r, info, nullptr));
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].second, xmpTag + "<x my:a=\"2\"/>");
    EXPECT_EQ(log.reasons(),
              (std::vector<JXmpLeftOutNote>{{JXmpLeftOut::NestedTooDeep, JXmpPart::Extended}}));
}

// A part of Extended XMP that a save without GPS leaves out (its pieces do
// not join, or it cannot be cleaned) takes the main packet's reference to it
// along, whole: no xmpNote:HasExtendedXMP naming a part the file does not
// hold, nor one left empty. Attribute or element, whatever prefix the packet
// binds to the note namespace; the same name in another namespace is not a
// reference. A part that goes out keeps its reference, under the part's new
// GUID when it was cut again. The metadata tool reads the saved file alike.
TEST(JpegSaveMarkers, AReferenceGoesWithTheExtendedXmpPartLeftOut) {
    const QByteArray rdf =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:my='http://example.com/my/'";
    const QByteArray end = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    // The main packet with a reference in its attributes or its elements; %G
    // stands for the GUID.
    auto mainPacket = [&](const QByteArray& attribute, const QByteArray& element,
                          const QByteArray& guid) {
        QByteArray packet =
            rdf + attribute + ">" + element + "<dc:format>image/jpeg</dc:format>" + end;
        return packet.replace("%G", guid);
    };
    const QByteArray guid(32, 'D');
    auto piece = [&](const QByteArray& part, uint32_t full, uint32_t offset) {
        return QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid + be32(full) +
               be32(offset) + part;
    };
    const QByteArray clean = rdf + " dc:source='x'>" + end;
    const QByteArray located = rdf +
                               " xmlns:exif='http://ns.adobe.com/exif/1.0/' "
                               "exif:GPSLatitude='48,8.142N' dc:source='x'>" +
                               end;
    const std::vector<QByteArray> joined = {piece(clean, uint32_t(clean.size()), 0)};
    const std::vector<QByteArray> cutAgain = {piece(located, uint32_t(located.size()), 0)};
    const std::vector<QByteArray> withAGap = {piece(clean.left(40), uint32_t(clean.size()), 0),
                                              piece(clean.mid(50), uint32_t(clean.size()), 50)};
    const QByteArray notXml = "<x>48.1375<!-- c -->, 11.5750</x>";
    const std::vector<QByteArray> uncleanable = {piece(notXml, uint32_t(notXml.size()), 0)};

    const QByteArray attribute = " xmpNote:HasExtendedXMP='%G'";
    const QByteArray element = "<xmpNote:HasExtendedXMP>%G</xmpNote:HasExtendedXMP>";
    struct Case {
        const char* name;
        QByteArray attribute, element;  // the reference
        std::vector<QByteArray> pieces;
        bool goes;  // the reference goes with the part
    };
    const std::vector<Case> cases = {
        {"attribute, pieces with a gap", attribute, {}, withAGap, true},
        {"attribute in double quotes among blanks, part that cannot be cleaned",
         " \n xmpNote:HasExtendedXMP = \"%G\"",
         {},
         uncleanable,
         true},
        {"element, pieces with a gap", {}, element, withAGap, true},
        {"element, padded, part that cannot be cleaned",
         {},
         "<xmpNote:HasExtendedXMP>\n  %G\n</xmpNote:HasExtendedXMP>",
         uncleanable,
         true},
        {"element under a prefix of its own",
         {},
         "<n:HasExtendedXMP xmlns:n='http://ns.adobe.com/xmp/note/'>%G</n:HasExtendedXMP>",
         withAGap,
         true},
        {"another namespace's attribute of the name",
         " my:HasExtendedXMP='%G'",
         {},
         withAGap,
         false},
        {"another namespace's element of the name",
         {},
         "<my:HasExtendedXMP>%G</my:HasExtendedXMP>",
         withAGap,
         false},
        {"attribute, part that goes as it came", attribute, {}, joined, false},
        {"attribute, part cut again", attribute, {}, cutAgain, false},
        {"element, part cut again", {}, element, cutAgain, false},
    };
    const bool tool = jpegtest::haveTool("exiftool");
    TestDir dir;
    ASSERT_TRUE(dir.isValid());
    MemImage image(8, 8);
    jpegtest::paintTestPicture(image);
    for (const Case& c : cases) {
        JImageMetadata r;
        keep(r, 0xE1,
             QByteArray("http://ns.adobe.com/xap/1.0/", 29) +
                 mainPacket(c.attribute, c.element, guid));
        for (const QByteArray& p : c.pieces)
            keep(r, 0xE1, p);
        JSaveInfo info;
        info.fileType = JImageFileType::Jpeg;
        info.saveGPS = false;
        const auto markers = listOf(JJpegFile::writeMarkers(r, info, nullptr));
        ASSERT_FALSE(markers.empty()) << c.name;
        const bool partOut = markers.size() > 1;
        EXPECT_EQ(partOut, c.pieces != withAGap && c.pieces != uncleanable) << c.name;
        // The GUID the part goes out under.
        const QByteArray written = partOut ? markers[1].second.mid(35, 32) : guid;
        const QByteArray want =
            c.goes ? mainPacket({}, {}, {}) : mainPacket(c.attribute, c.element, written);
        EXPECT_EQ(QString::fromUtf8(markers[0].second.mid(29)), QString::fromUtf8(want)) << c.name;
        if (!tool)
            continue;
        JSaveInfo save;
        save.setDefaults(r);
        save.path = dir.file("saved.jpg");
        save.fileType = JImageFileType::Jpeg;
        save.saveGPS = false;
        writeJpegFile(r, image, save, nullptr);
        // The tool names only a reference in the note namespace.
        const bool none = c.goes || (c.attribute + c.element).contains("my:");
        EXPECT_EQ(jpegtest::toolTags(save.path, {"-XMP-xmpNote:HasExtendedXMP"})["HasExtendedXMP"],
                  none ? "-" : QString::fromLatin1(written))
            << c.name;
    }
}

namespace {

// The processor time this thread has spent, which other work on the machine
// does not add to.
int64_t threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Adds `parts` main XMP packets, each followed by the one piece of the
// Extended XMP part it names, which holds a location: a save without GPS cuts
// every part again under a new GUID and renames it in its packet.
void keepPacketsWithExtendedParts(JImageMetadata& r, int32_t parts) {
    const QByteArray rdf =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' ";
    const QByteArray end = "/></rdf:RDF></x:xmpmeta>";
    for (int32_t i = 0; i < parts; ++i) {
        const QByteArray guid = QByteArray::number(i).rightJustified(32, '0');
        keep(r, 0xE1,
             QByteArray("http://ns.adobe.com/xap/1.0/", 29) + rdf +
                 "xmlns:xmpNote='http://ns.adobe.com/xmp/note/' xmpNote:HasExtendedXMP='" + guid +
                 "'" + end);
        const QByteArray part = rdf +
                                "xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:GPSLatitude='" +
                                QByteArray::number(i % 90) + ",1N'" + end;
        keep(r, 0xE1,
             QByteArray("http://ns.adobe.com/xmp/extension/", 35) + guid + be32(part.size()) +
                 be32(0) + part);
    }
}

// The least time of a few lists of markers for a save without GPS.
int64_t leastTimeToListWithoutGps(const JImageMetadata& r) {
    JSaveInfo info;
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = false;
    int64_t least = INT64_MAX;
    for (int32_t i = 0; i < 3; ++i) {
        const int64_t start = threadNanoseconds();
        (void)JJpegFile::writeMarkers(r, info, nullptr);
        least = std::min(least, threadNanoseconds() - start);
    }
    return std::max<int64_t>(least, 1);
}

}  // namespace

// Without GPS each main packet goes out naming the new GUID of its part, which
// follows it; a packet is read once however many parts were renamed, so ten
// times as many packets and parts cost about ten times as much (cleaning each
// packet and part costs enough that a scan of every packet for every part
// makes it only about fifty here, not a hundred). The times are this
// thread's own and compared with each other only.
TEST(JpegSaveMarkers, RenamedExtendedXmpCostsInProportionToItsParts) {
    constexpr int32_t kFew = 300;
    JImageMetadata few, many;
    keepPacketsWithExtendedParts(few, kFew);
    keepPacketsWithExtendedParts(many, 10 * kFew);
    JSaveInfo info;
    info.fileType = JImageFileType::Jpeg;
    info.saveGPS = false;
    const auto markers = listOf(JJpegFile::writeMarkers(few, info, nullptr));
    ASSERT_EQ(markers.size(), size_t(2 * kFew));
    for (int32_t i = 0; i < kFew; ++i) {
        const QByteArray& packet = markers[size_t(2 * i)].second;
        const QByteArray newGuid = markers[size_t(2 * i + 1)].second.mid(35, 32);
        EXPECT_NE(newGuid, QByteArray::number(i).rightJustified(32, '0')) << i;
        EXPECT_TRUE(packet.contains("HasExtendedXMP=\"" + newGuid + "\"") ||
                    packet.contains("HasExtendedXMP='" + newGuid + "'"))
            << i;
    }
    const double ratio =
        double(leastTimeToListWithoutGps(many)) / double(leastTimeToListWithoutGps(few));
    EXPECT_LT(ratio, 25);
}
