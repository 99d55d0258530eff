// The texts of the metadata listing's value formatters: cut texts,
// unprintable characters and text encodings, numbers, ranges, lists,
// fractions, and codes out of range.

#include <gtest/gtest.h>

#include <cstring>

#include "core/metadata/jmetaformat.h"
#include "support/metaarrays.h"

TEST(MetaFormat, TextFormatting) {
    const QByteArray forty(40, 'x');
    struct Case {
        const char* what;
        JArray<char> field;
        QString want;
    };
    // An unset field shows "---", while a set field without text shows nothing. Text is cut after
    // 32 and marked with three dots, so exactly 32 stays whole. In the last case 31 letters are
    // followed by a two-byte character in bytes 32 and 33: the cut would split it, so the whole
    // character is dropped. The control character literal is in two pieces because "\x01c" would
    // be read as one escape.
    Case cases[] = {
        {"empty array", JArray<char>(), "---"},
        {"only the zero byte", textField(""), ""},
        {"40 characters", textField(forty), QString(32, 'x') + "..."},
        {"exactly 32 characters", textField(QByteArray(32, 'y')), QString(32, 'y')},
        {"control characters",
         textField("a\tb\x01"
                   "c"),
         "a b c"},
        {"inner zero byte", textField(QByteArray("ab\0cd", 5)), "ab cd"},
        {"no terminating zero", textField("ABC", false), "ABC"},
        {"UTF-8", textField("Z\xc3\xbcrich"), QString::fromUtf8("Zürich")},
        {"Latin-1", textField("K\xf6ln"), QString::fromLatin1("K\xf6ln")},
        {"cut inside a UTF-8 character", textField(QByteArray(31, 'a') + "\xc3\xbc" + "bbb"),
         QString(31, 'a') + "..."},
    };
    for (Case& c : cases)
        EXPECT_EQ(formatText(c.field), c.want) << c.what;
    // 32 characters and the three dots.
    EXPECT_EQ(formatText(textField(forty)).size(), 35);
    // The narrow viewers' shorter cut.
    EXPECT_EQ(formatText(textField(QByteArray(25, 'z')), 24), QString(24, 'z') + "...");
    EXPECT_EQ(formatText(textField(QByteArray(24, 'z')), 24), QString(24, 'z'));

    JArray<uint8_t> comment;
    comment.resize(40);
    // The eight-byte prefix counts towards the limit of 32, which leaves room for 24 of the 32
    // letters. Unlike formatText, which turns an inner zero byte into a blank, this formatter
    // keeps the zeros.
    std::memcpy(comment.data(), "ASCII\0\0\0", 8);
    std::memset(comment.data() + 8, 'c', 32);
    const QString shown = formatBytesAsText(comment);
    EXPECT_EQ(shown, QString::fromLatin1("ASCII\0\0\0", 8) + QString(24, 'c') + "...");
    EXPECT_EQ(formatBytesAsText(JArray<uint8_t>()), "---");
    EXPECT_EQ(formatBytesAsText(arr<uint8_t>({'h', 'i'})), "hi");
}

TEST(MetaFormat, NumberFormatting) {
    struct Case {
        QString got, want;
    };
    // 4294967295 would come out as -1 if it passed through a signed 32-bit number. Floats show six
    // significant digits, so 1234567 becomes 1.23457e+06. A range shows its first two values at
    // most: the 9 in the float range is left out. Fractions are approximations: 289/92 is 3.1413,
    // about 0.0003 below the value given, and 0.3 gives 3/10 although no float holds 0.3 exactly.
    const Case cases[] = {
        {formatInt(JOptional<int32_t>(-7)), "-7"},
        {formatInt(JOptional<int32_t>()), "---"},
        {formatUnsigned(JOptional<uint32_t>(4294967295u)), "4294967295"},
        {formatByte(JOptional<uint8_t>(255)), "255"},
        {formatFloat(JOptional<float>(2.5f)), "2.5"},
        {formatFloat(JOptional<float>(72.0f)), "72"},
        {formatFloat(JOptional<float>(0.0001f)), "0.0001"},
        {formatFloat(JOptional<float>(1234567.0f)), "1.23457e+06"},
        {formatFloat(JOptional<float>()), "---"},
        {formatIntRange(arr<int32_t>({100})), "100"},
        {formatIntRange(JArray<int32_t>()), "---"},
        {formatFloatRange(arr<float>({1.5f, 2.0f, 9.0f})), "1.5 to 2"},
        {formatRationalRange(arr<float>({0.008f})), "1/125"},
        {formatRationalRange(arr<float>({0.3f, -0.25f})), "3/10 to -1/4"},
        {formatRationalRange(arr<float>({3.14159265f})), "289/92"},
        {formatRationalRange(arr<float>({0.0f})), "0/1"},
        {formatRational(JOptional<float>(0.5f)), "1/2"},
        {formatRational(JOptional<float>()), "---"},
        {formatIntList(arr<int32_t>({-5, 2})), "[-5 2]"},
        {formatIntList(JArray<int32_t>()), "---"},
        {formatByteList(arr<uint8_t>({2, 2, 0, 0})), "[2 2 0 0]"},
        {formatFloatList(arr<float>({1.5f})), "[1.5]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(MetaFormat, CodeFormatting) {
    struct Case {
        QString got, want;
    };
    // Each formatter has its own answer for a code it has no name for. File types fall back to
    // "---", resolution units to "Unspecified" and compressions to "None". An unset pixel type
    // gives "---", but a set one with code 3 gives "Grayscale", so the two are not the same case.
    const Case cases[] = {
        {formatFileType(JImageFileType::Tiff), "Tiff"},
        {formatFileType(JImageFileType::TiffEp), "Tiff/EP"},
        {formatFileType(JImageFileType::TiffExif), "Tiff/Exif"},
        {formatFileType(JImageFileType::Jpeg), "JPEG"},
        {formatFileType(JImageFileType::JpegExif), "JPEG/Exif"},
        {formatFileType(JImageFileType(7)), "---"},
        {formatFileType(JImageFileType(-1)), "---"},
        {formatResolutionUnit(JResolutionUnit::Inch), "Inch"},
        {formatResolutionUnit(JResolutionUnit::Centimeter), "Centimeter"},
        {formatResolutionUnit(JResolutionUnit(5)), "Unspecified"},
        {formatPixelType(JOptional<JPixelType>(JPixelType::Rgb)), "RGB"},
        {formatPixelType(JOptional<JPixelType>(JPixelType(3))), "Grayscale"},
        {formatPixelType(JOptional<JPixelType>()), "---"},
        {formatCompression(JCompression::Jpeg), "JPEG"},
        {formatCompression(JCompression(0)), "None"},
        {formatCompression(JCompression(9)), "None"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}
