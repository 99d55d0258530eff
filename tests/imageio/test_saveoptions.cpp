// Save options: their byte forms in batch files, their settings keys, and how
// a save request is resolved from them and a source record.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <vector>

#include "imageio/jsaveoptions.h"
#include "support/tempdir.h"

namespace {

// Serialises options through their stream operator at QDataStream's default settings, which store
// integers big-endian. The pinned hex strings in the byte-form tests depend on that order.
template <class Options>
QByteArray bytesOf(const Options& o) {
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << o;
    return bytes;
}

// Takes the starting options by value and returns them after the read, so a caller can tell which
// fields the read replaced. Pass a start that differs from the bytes when the test is about what a
// failed read leaves behind.
template <class Options>
Options readFrom(const QByteArray& bytes, Options start, QDataStream::Status* status = nullptr) {
    QDataStream s(bytes);
    s >> start;
    if (status)
        *status = s.status();
    return start;
}

// fromHex skips characters that are not hex digits, so the expected strings can use spaces to set
// the fields apart.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Differs from the default options in every field except saveIPTCData, which stays true between
// two false neighbours so that a flag read from the next byte shows up. Tests use it both as data
// to write and as a start that must be kept or overwritten.
TiffOptions unusualTiff() {
    TiffOptions o;
    o.useOrigFormat = false;
    o.format = JImageFileType::TiffEp;
    o.useOrigPixelType = false;
    o.pixelType = JPixelType::Grayscale;
    o.useOrigDepth = false;
    o.depth = 8;
    o.saveICCProfile = false;
    o.saveIPTCData = true;
    o.saveGPSInfo = false;
    return o;
}

// The JPEG counterpart: here saveICCProfile is the one field left at its default, and the quality
// of 73 lies inside the accepted range of 1 to 100.
JpegOptions unusualJpeg() {
    JpegOptions o;
    o.useOrigPixelType = false;
    o.pixelType = JPixelType::Grayscale;
    o.compressionQuality = 73;
    o.saveEXIFData = false;
    o.saveICCProfile = true;
    o.saveIPTCData = false;
    o.saveGPSInfo = false;
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte forms

TEST(SaveOptionBytes, DefaultsArePinned) {
    // Flags take one byte and the other fields four: 1+4+1+4+1+4+1+1+1 = 18 bytes for TIFF, with
    // format 2, pixel type 0 and depth 0x10 = 16. The JPEG form is 1+4+4+1+1+1+1 = 13 bytes, with
    // quality 0x64 = 100. Batch files hold these forms, so a changed default or field order fails
    // here.
    EXPECT_EQ(bytesOf(TiffOptions()), hex("01 00000002 01 00000000 01 00000010 01 01 01"));
    EXPECT_EQ(bytesOf(JpegOptions()), hex("01 00000000 00000064 01 01 01 01"));
}

TEST(SaveOptionBytes, NonDefaultValuesRoundTrip) {
    // The bytes are compared as well as the values read back, because a writer and a reader that
    // changed together would still agree with each other.
    const QByteArray t = bytesOf(unusualTiff());
    EXPECT_EQ(t, hex("00 00000001 00 00000001 00 00000008 00 01 00"));
    EXPECT_EQ(readFrom(t, TiffOptions()), unusualTiff());

    const QByteArray j = bytesOf(unusualJpeg());
    EXPECT_EQ(j, hex("00 00000001 00000049 00 01 00 00"));
    EXPECT_EQ(readFrom(j, JpegOptions()), unusualJpeg());
}

// Every bool byte, wherever it sits, is true only when it is exactly 1.
TEST(SaveOptionBytes, BoolByteOtherThanOneReadsFalse) {
    struct TiffBool {
        int offset;
        bool TiffOptions::*field;
    };
    // Offsets follow the 18-byte form: each of the first three flags is followed by a four-byte
    // value, which puts them at 0, 5 and 10, and the last three flags sit side by side from 15.
    const std::vector<TiffBool> tiffBools = {
        {0, &TiffOptions::useOrigFormat}, {5, &TiffOptions::useOrigPixelType},
        {10, &TiffOptions::useOrigDepth}, {15, &TiffOptions::saveICCProfile},
        {16, &TiffOptions::saveIPTCData}, {17, &TiffOptions::saveGPSInfo},
    };
    // The defaults have every flag true, so a reader that took any nonzero byte as true would
    // leave the options equal to the defaults and fail the comparison.
    for (const char bad : {char(2), char(0xFF)}) {
        for (const TiffBool& b : tiffBools) {
            QByteArray bytes = bytesOf(TiffOptions());
            bytes[b.offset] = bad;
            const TiffOptions o = readFrom(bytes, TiffOptions());
            TiffOptions expected;
            expected.*b.field = false;
            // The cast through uint8_t prints 0xFF as 255; a plain char could be signed and show
            // as -1.
            EXPECT_EQ(o, expected) << "offset " << b.offset << " byte " << int(uint8_t(bad));
        }
    }

    struct JpegBool {
        int offset;
        bool JpegOptions::*field;
    };
    // Pixel type and quality fill bytes 1 to 8, so the four metadata flags start at 9.
    const std::vector<JpegBool> jpegBools = {
        {0, &JpegOptions::useOrigPixelType}, {9, &JpegOptions::saveEXIFData},
        {10, &JpegOptions::saveICCProfile},  {11, &JpegOptions::saveIPTCData},
        {12, &JpegOptions::saveGPSInfo},
    };
    for (const JpegBool& b : jpegBools) {
        QByteArray bytes = bytesOf(JpegOptions());
        bytes[b.offset] = 2;
        JpegOptions expected;
        expected.*b.field = false;
        EXPECT_EQ(readFrom(bytes, JpegOptions()), expected) << "offset " << b.offset;
    }
}

// A batch file cut short must not hand half-read options to a save.
TEST(SaveOptionBytes, TruncatedFormLeavesOptionsUnchanged) {
    const QByteArray t = bytesOf(TiffOptions());
    ASSERT_EQ(t.size(), 18);
    // Covers every cut from no bytes up to one short of the whole form. The bytes hold defaults
    // while the start is unusualTiff, so a reader that assigned fields as it went would fail from
    // n = 1 on, where the first flag would already have turned true. The values therefore have to
    // be taken over together, after the last one has been read.
    for (int n = 0; n < t.size(); ++n) {
        QDataStream::Status status = QDataStream::Ok;
        EXPECT_EQ(readFrom(t.left(n), unusualTiff(), &status), unusualTiff()) << n << " bytes";
        EXPECT_EQ(status, QDataStream::ReadPastEnd) << n << " bytes";
    }
    const QByteArray j = bytesOf(JpegOptions());
    ASSERT_EQ(j.size(), 13);
    for (int n = 0; n < j.size(); ++n) {
        QDataStream::Status status = QDataStream::Ok;
        EXPECT_EQ(readFrom(j.left(n), unusualJpeg(), &status), unusualJpeg()) << n << " bytes";
        EXPECT_EQ(status, QDataStream::ReadPastEnd) << n << " bytes";
    }
}

// The two forms follow each other in a batch file; each reads exactly its own.
TEST(SaveOptionBytes, FormsReadBackToBackFromOneStream) {
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        // The trailing number marks where the second form ends, at byte 18 + 13 = 31. If either
        // reader took a byte too many or too few, it would come back as something else.
        s << unusualTiff() << unusualJpeg() << qint32(0x5A5A5A5A);
    }
    QDataStream s(bytes);
    TiffOptions t;
    JpegOptions j;
    qint32 tail = 0;
    s >> t >> j >> tail;
    EXPECT_EQ(s.status(), QDataStream::Ok);
    EXPECT_EQ(t, unusualTiff());
    EXPECT_EQ(j, unusualJpeg());
    EXPECT_EQ(tail, 0x5A5A5A5A);
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// Trimming drops line endings and blank lines, so the comparison does not depend on how the file
// is spaced. The open is checked with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
QStringList iniLines(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromUtf8(l.trimmed());
    return lines;
}

}  // namespace

TEST(SaveOptionSettings, KeysLandUnderTheProgramsPrefixes) {
    TestDir dir;
    const QString path = dir.file("calvora.ini");
    {
        // The block matters: QSettings writes its pending changes to disk when it is destroyed,
        // and the file is read directly right after.
        QSettings s(path, QSettings::IniFormat);
        unusualTiff().writeSettings(s, kTiffOptionsPrefix);
        unusualJpeg().writeSettings(s, kJpegOptionsPrefix);
    }
    const QStringList lines = iniLines(path);
    // In an INI file QSettings makes the first part of a key the section and writes further
    // slashes as backslashes, so tiffopts/TiffOptions/depth becomes TiffOptions\depth under
    // [tiffopts]. Enum values are stored as their numbers.
    const QStringList expected = {
        "[tiffopts]",
        "TiffOptions\\useOrigFormat=false",
        "TiffOptions\\format=1",
        "TiffOptions\\useOrigPixelType=false",
        "TiffOptions\\pixelType=1",
        "TiffOptions\\useOrigDepth=false",
        "TiffOptions\\depth=8",
        "TiffOptions\\saveICCProfile=false",
        "TiffOptions\\saveIPTCData=true",
        "TiffOptions\\saveGPSInfo=false",
        "[jpegopts]",
        "JpegOptions\\useOrigPixelType=false",
        "JpegOptions\\pixelType=1",
        "JpegOptions\\compressionQuality=73",
        "JpegOptions\\saveEXIFData=false",
        "JpegOptions\\saveICCProfile=true",
        "JpegOptions\\saveIPTCData=false",
        "JpegOptions\\saveGPSInfo=false",
    };
    for (const QString& e : expected)
        EXPECT_TRUE(lines.contains(e)) << e.toStdString();
    // The loop above accepts the lines in any order; the equal count is what rules out extra keys.
    EXPECT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();

    // Each key under its full name, as every other reader of the store sees it.
    QSettings s(path, QSettings::IniFormat);
    EXPECT_EQ(s.value("tiffopts/TiffOptions/depth").toInt(), 8);
    EXPECT_EQ(s.value("jpegopts/JpegOptions/compressionQuality").toInt(), 73);
    EXPECT_FALSE(s.value("jpegopts/JpegOptions/saveEXIFData").toBool());

    TiffOptions t;
    JpegOptions j;
    t.readSettings(s, kTiffOptionsPrefix);
    j.readSettings(s, kJpegOptionsPrefix);
    EXPECT_EQ(t, unusualTiff());
    EXPECT_EQ(j, unusualJpeg());
}

TEST(SaveOptionSettings, MissingOrUnreadableEntriesGiveDefaults) {
    TestDir dir;
    const QString path = dir.file("calvora.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One value that is no number, one that is empty, and the remaining keys absent apart from
        // useOrigDepth. That valid entry must still be taken, so a bad neighbour does not discard
        // the whole group.
        f.write(
            "[tiffopts]\nTiffOptions\\depth=sixteen\nTiffOptions\\useOrigDepth=false\n"
            "[jpegopts]\nJpegOptions\\compressionQuality=\n");
    }
    QSettings s(path, QSettings::IniFormat);
    // Starting from unusual values shows that readSettings resets a field it cannot read to its
    // default. This is the opposite of the stream form, where a failed read leaves the options as
    // they were.
    TiffOptions t = unusualTiff();
    JpegOptions j = unusualJpeg();
    t.readSettings(s, kTiffOptionsPrefix);
    j.readSettings(s, kJpegOptionsPrefix);
    TiffOptions expectedTiff;
    expectedTiff.useOrigDepth = false;
    EXPECT_EQ(t, expectedTiff);
    EXPECT_EQ(j, JpegOptions());
}

// ---------------------------------------------------------------------------
// Resolution of a save request

namespace {

// A negative argument leaves its field unset; zero cannot play that part because it is a real file
// type and pixel type code. The casts are unchecked on purpose, so a case can pass a code that no
// enumerator has.
JSourceFormat source(int32_t fileType, int32_t pixelType, int32_t depth) {
    JSourceFormat f;
    if (fileType >= 0)
        f.fileType.set(JImageFileType(fileType));
    if (pixelType >= 0)
        f.pixelType.set(JPixelType(pixelType));
    if (depth >= 0)
        f.depth.set(depth);
    return f;
}

constexpr int32_t kUnset = -1;

// The last three numbers are the expected result, kept as plain integers so that they can be
// compared with whatever code resolve produces.
struct TiffCase {
    const char* name;
    JSourceFormat src;
    TiffOptions options;
    int32_t fileType, pixelType, depth;
};

// Starts from the defaults, so a case spells out just the fields it changes. The parameter is a
// plain function pointer, which means the lambdas passed in cannot capture.
TiffOptions tiffWith(void (*edit)(TiffOptions&)) {
    TiffOptions o;
    edit(o);
    return o;
}

}  // namespace

TEST(SaveOptionResolve, TiffCases) {
    // The three source numbers are file type, pixel type and depth. With default options the
    // source's own values are used where a TIFF can hold them: file types 0 to 2 stay, while the
    // JPEG codes 3 and 4 become 2. Unset fields give 2, 0 and 16.
    const std::vector<TiffCase> cases = {
        {"JPEG/Exif source becomes 8-bit TIFF/Exif", source(4, 0, 8), TiffOptions(), 2, 0, 8},
        {"plain JPEG source", source(3, 1, 8), TiffOptions(), 2, 1, 8},
        {"source without format fields", source(kUnset, kUnset, kUnset), TiffOptions(), 2, 0, 16},
        {"TIFF/EP grey 16-bit source kept", source(1, 1, 16), TiffOptions(), 1, 1, 16},
        {"plain TIFF source kept", source(0, 0, 8), TiffOptions(), 0, 0, 8},
        {"chosen format", source(1, 0, 16), tiffWith([](TiffOptions& o) {
             o.useOrigFormat = false;
             o.format = JImageFileType(0);
         }),
         0, 0, 16},
        {"chosen JPEG format is refused", source(0, 0, 16), tiffWith([](TiffOptions& o) {
             o.useOrigFormat = false;
             // The source is type 0 here, so the expected 2 shows that a refused choice falls back
             // to the default format and not to the source's.
             o.format = JImageFileType(4);
         }),
         2, 0, 16},
        {"chosen format out of range", source(0, 0, 16), tiffWith([](TiffOptions& o) {
             o.useOrigFormat = false;
             o.format = JImageFileType(-3);
         }),
         2, 0, 16},
        {"16-bit RGB saved as 8-bit grey", source(2, 0, 16), tiffWith([](TiffOptions& o) {
             o.useOrigPixelType = false;
             o.pixelType = JPixelType(1);
             o.useOrigDepth = false;
             o.depth = 8;
         }),
         2, 1, 8},
        {"8-bit source raised to 16", source(2, 0, 8),
         tiffWith([](TiffOptions& o) { o.useOrigDepth = false; }), 2, 0, 16},
        {"chosen depth other than 16 is 8", source(2, 0, 16), tiffWith([](TiffOptions& o) {
             o.useOrigDepth = false;
             // Depth is not rounded to the nearest: 16 stays 16 and any other tested value, 12 and
             // 32 among them, gives 8.
             o.depth = 12;
         }),
         2, 0, 8},
        {"source depth other than 16 is 8", source(2, 0, 32), TiffOptions(), 2, 0, 8},
        {"chosen pixel type unknown", source(2, 1, 16), tiffWith([](TiffOptions& o) {
             o.useOrigPixelType = false;
             // The source is grey (1), so the expected 0 shows that an unknown choice does not
             // fall back to the source's pixel type.
             o.pixelType = JPixelType(7);
         }),
         2, 0, 16},
        {"source pixel type unknown", source(2, 3, 16), TiffOptions(), 2, 0, 16},
    };
    for (const TiffCase& c : cases) {
        JSaveInfo info;
        // Path and quality belong to the caller; they are filled in beforehand to show that
        // resolving TIFF options leaves them alone.
        info.path = "/keep/me.tif";
        info.quality = 55;
        c.options.resolve(c.src, info);
        EXPECT_EQ(int32_t(info.fileType), c.fileType) << c.name;
        EXPECT_EQ(int32_t(info.pixelType), c.pixelType) << c.name;
        EXPECT_EQ(info.depth, c.depth) << c.name;
        EXPECT_EQ(info.path, "/keep/me.tif") << c.name;
        EXPECT_EQ(info.quality, 55) << c.name;
    }
}

namespace {

// The members before the want fields are input. pixelType counts when useOrigPixelType is false;
// the case without a source pixel type passes 1 there and still expects 0.
struct JpegCase {
    const char* name;
    JSourceFormat src;
    bool useOrigPixelType;
    int32_t pixelType, quality;
    bool saveExif;
    int32_t wantFileType, wantPixelType, wantQuality;
};

}  // namespace

TEST(SaveOptionResolve, JpegCases) {
    // saveExif picks the file type, 4 with the Exif block and 3 without. Quality is clamped to 1
    // to 100, so 0 and -40 give 1 and 250 gives 100.
    const std::vector<JpegCase> cases = {
        {"defaults", source(2, 0, 16), true, 0, 100, true, 4, 0, 100},
        {"without Exif: plain JPEG at the chosen quality", source(4, 0, 8), true, 0, 85, false, 3,
         0, 85},
        {"grey source kept", source(0, 1, 16), true, 0, 100, true, 4, 1, 100},
        {"source without pixel type", source(kUnset, kUnset, kUnset), true, 1, 100, true, 4, 0,
         100},
        {"chosen grey", source(0, 0, 16), false, 1, 100, true, 4, 1, 100},
        {"chosen pixel type unknown", source(0, 1, 16), false, 9, 100, true, 4, 0, 100},
        {"quality 0 raised to 1", source(0, 0, 8), true, 0, 0, true, 4, 0, 1},
        {"negative quality raised to 1", source(0, 0, 8), true, 0, -40, true, 4, 0, 1},
        {"quality above 100 lowered", source(0, 0, 8), true, 0, 250, false, 3, 0, 100},
    };
    for (const JpegCase& c : cases) {
        JpegOptions o;
        o.useOrigPixelType = c.useOrigPixelType;
        o.pixelType = JPixelType(c.pixelType);
        o.compressionQuality = c.quality;
        o.saveEXIFData = c.saveExif;
        JSaveInfo info;
        // Preset to 16 so that the 8 expected below must come from resolve, whatever depth the
        // source has.
        info.depth = 16;
        o.resolve(c.src, info);
        EXPECT_EQ(int32_t(info.fileType), c.wantFileType) << c.name;
        EXPECT_EQ(int32_t(info.pixelType), c.wantPixelType) << c.name;
        EXPECT_EQ(info.quality, c.wantQuality) << c.name;
        EXPECT_EQ(info.depth, 8) << c.name;
    }
}

// Each metadata switch reaches its own flag of the request and no other.
TEST(SaveOptionResolve, MetadataSwitchesReachTheirOwnFlags) {
    struct Flags {
        bool icc, iptc, gps;
    };
    // Turning off one switch at a time exposes crossed wiring: if the ICC switch drove the IPTC
    // flag, the first set would fail. The last set checks them all off together.
    for (const Flags f : {Flags{false, true, true}, Flags{true, false, true},
                          Flags{true, true, false}, Flags{false, false, false}}) {
        TiffOptions t;
        t.saveICCProfile = f.icc;
        t.saveIPTCData = f.iptc;
        t.saveGPSInfo = f.gps;
        JpegOptions j;
        j.saveICCProfile = f.icc;
        j.saveIPTCData = f.iptc;
        j.saveGPSInfo = f.gps;
        JSaveInfo a, b;
        // The options have no XMP switch, so a value the caller has set must come through both
        // resolves unchanged.
        a.saveXMP = b.saveXMP = true;
        t.resolve(source(2, 0, 16), a);
        j.resolve(source(2, 0, 16), b);
        for (const JSaveInfo& info : {a, b}) {
            EXPECT_EQ(info.saveICC, f.icc);
            EXPECT_EQ(info.saveIPTC, f.iptc);
            EXPECT_EQ(info.saveGPS, f.gps);
            EXPECT_TRUE(info.saveXMP);
            EXPECT_FALSE(info.writeImage);
        }
    }
}

// A JPEG keeps its position in the EXIF block: without EXIF data no position
// is written, in XMP neither, whatever the GPS switch holds.
TEST(SaveOptionResolve, JpegWithoutExifWritesNoPosition) {
    for (const bool exif : {true, false})
        for (const bool gps : {true, false}) {
            JpegOptions j;
            j.saveEXIFData = exif;
            j.saveGPSInfo = gps;
            JSaveInfo info;
            j.resolve(source(3, 0, 8), info);
            EXPECT_EQ(info.saveGPS, exif && gps) << "exif " << exif << ", gps " << gps;
            // writesGps must give the same answer as the resolved request, so code that asks the
            // options directly agrees with what is saved.
            EXPECT_EQ(j.writesGps(), exif && gps);
        }
}

// The metadata record keeps its format fields as optionals of code types of
// their own; resolving straight from such a record reads them as codes.
TEST(SaveOptionResolve, ReadsARecordWithItsOwnCodeTypes) {
    // The enumerators must keep the numeric order of JImageFileType and JPixelType, since the
    // values are carried over as numbers: TiffEP is 1 in both, JpegExif is 4.
    enum class FileCode : int32_t { Tiff, TiffEP, TiffExif, Jpeg, JpegExif };
    enum class PixelCode : int32_t { Rgb, Gray };
    struct Record {
        JOptional<int32_t> width;
        JOptional<PixelCode> pixelType;
        JOptional<int32_t> depth;
        JOptional<FileCode> fileType;
    };
    Record r;
    r.pixelType.set(PixelCode::Gray);
    r.fileType.set(FileCode::TiffEP);
    JSaveInfo info;
    TiffOptions().resolve(r, info);
    EXPECT_EQ(info.fileType, JImageFileType::TiffEp);
    EXPECT_EQ(info.pixelType, JPixelType::Grayscale);
    EXPECT_EQ(info.depth, 16);  // unset in the record

    r.fileType.set(FileCode::JpegExif);
    r.depth.set(8);
    // The same info is used again, so the type and depth from the first resolve (TiffEp, 16) have
    // to be overwritten, not merely filled in when empty.
    TiffOptions().resolve(r, info);
    EXPECT_EQ(info.fileType, JImageFileType::TiffExif);
    EXPECT_EQ(info.depth, 8);
}
