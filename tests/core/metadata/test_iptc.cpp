// IPTC-IIM parsing: the walk over datasets and where it must stop, the fields
// that record-2 datasets fill, the character sets, and a block written by a
// real tool (when exiftool and ImageMagick are installed).

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/metadata/jiptcrecord.h"
#include "support/smallstack.h"
#include "support/tempdir.h"

namespace {

// One dataset with a standard 16-bit length field.
QByteArray ds(uint8_t record, uint8_t number, const QByteArray& data) {
    QByteArray b;
    b.append(char(0x1C)).append(char(record)).append(char(number));
    // The mask keeps bit 15 of the length clear, because a set bit 15 marks an extended length. So
    // this form carries at most 32767 bytes: 300 bytes give 0x01 0x2C, while longer data would be
    // written whole behind a length that has lost its high bits.
    b.append(char((data.size() >> 8) & 0x7F)).append(char(data.size() & 0xFF));
    return b + data;
}

// A dataset header with a raw length field and the octets that follow it.
QByteArray header(uint8_t record, uint8_t number, uint16_t field, const QByteArray& octets = {}) {
    QByteArray b;
    b.append(char(0x1C)).append(char(record)).append(char(number));
    // The field goes out exactly as given, so a case can claim more bytes than follow, or set bit
    // 15 and choose its own count of length octets.
    b.append(char(field >> 8)).append(char(field & 0xFF));
    return b + octets;
}

// Takes numbers rather than a string literal, since a QByteArray made from a plain literal stops
// at the first zero byte.
QByteArray bytes(std::initializer_list<uint8_t> v) {
    QByteArray b;
    for (uint8_t c : v)
        b.append(char(c));
    return b;
}

JIptcRecord parse(const QByteArray& block) {
    JArray<unsigned char> a(reinterpret_cast<const unsigned char*>(block.constData()),
                            int32_t(block.size()));
    // A fresh record for each call, so whatever comes back was put there by this one parse.
    JIptcRecord r;
    parseIptc(r, a);
    return r;
}

struct IptcCase {
    const char* name;
    QByteArray block;
    // Applied to a default record. A field the function leaves alone is therefore expected to stay
    // at its default, which is how a case says that a dataset must not be read.
    std::function<void(JIptcRecord&)> expect;  // sets the fields the parse must give
};

// Dataset 1:90 names the coded character set, and ESC % G is the ISO 2022 sequence for UTF-8. It
// has to stand before the texts it applies to, as in the cases below.
const QByteArray kUtf8Declared = ds(1, 90, bytes({0x1B, '%', 'G'}));

std::vector<IptcCase> iptcCases() {
    // The cases that end the walk put a good dataset first, and some put another one after the bad
    // one. The expected record keeps the first and lacks the later: with a count of zero length
    // octets, 2:5 "a" is read but 2:10 "5" is not. A length of 0xFFFFFFFF is -1 as a signed 32-bit
    // number, so it must be refused before it is added to a position.
    return {
        {"Empty", {}, [](JIptcRecord&) {}},
        {"FirstByteNotTagMarker", QByteArray("\x1d") + ds(2, 5, "x"), [](JIptcRecord&) {}},
        {"LastSingleWinsListsKeepOrder",
         ds(2, 25, "alpha") + ds(2, 25, "beta") + ds(2, 5, "one") + ds(2, 5, "two"),
         [](JIptcRecord& r) {
             // A repeated dataset appends to a list field, but replaces the value of a single one:
             // "two" overwrites "one".
             r.keywords = QStringList{"alpha", "beta"};
             r.objectName = "two";
         }},
        {"OtherRecordsSkipped",
         ds(1, 90, "\x1b%B") + ds(1, 0, bytes({0, 4})) + ds(2, 80, "Ann") + ds(8, 10, "pixels") +
             ds(2, 120, "Caption") + ds(9, 10, "tail"),
         [](JIptcRecord& r) {
             // Records 1, 8 and 9 are stepped over by their length. The caption stands behind a
             // record 8 dataset, so a walk that stopped at the first foreign record would miss it.
             r.byline = QStringList{"Ann"};
             r.caption = "Caption";
         }},
        {"OverrunningDatasetEndsWalk", ds(2, 90, "Paris") + header(2, 95, 10) + "short",
         [](JIptcRecord& r) { r.city = "Paris"; }},
        {"FewerThanFiveTrailingBytesIgnored", ds(2, 101, "France") + bytes({0x1C, 2, 5, 0}),
         [](JIptcRecord& r) { r.countryName = "France"; }},
        {"DatasetEndingExactlyAtEndTaken", ds(2, 100, "FRA") + ds(2, 105, "Headline"),
         [](JIptcRecord& r) {
             // The block is 8 + 13 = 21 bytes and the headline ends on the last of them. A bounds
             // check that is off by one would drop it.
             r.countryCode = "FRA";
             r.headline = "Headline";
         }},
        {"ZeroLengthGivesEmptyTexts",
         ds(2, 25, "") + ds(2, 25, "k") + ds(2, 110, "x") + ds(2, 110, ""),
         [](JIptcRecord& r) {
             // A length of zero is still a dataset: it adds an empty keyword to the list, and the
             // second 2:110 replaces "x" with an empty text.
             r.keywords = QStringList{"", "k"};
             r.credit = "";
         }},
        {"ExtendedLengthFourOctets",
         header(2, 115, 0x8004, bytes({0, 0, 0, 3})) + "src" + ds(2, 116, "(c)"),
         [](JIptcRecord& r) {
             // In 0x8004 the top bit says extended and the low 15 bits say that four length octets
             // follow. Those are read high byte first, 00 00 00 03, giving 3 bytes of text. The
             // dataset after it is found only if the walk skips 5 + 4 + 3 bytes.
             r.source = "src";
             r.copyrightNotice = "(c)";
         }},
        {"ExtendedLengthZeroOctetsEndsWalk", ds(2, 5, "a") + header(2, 7, 0x8000) + ds(2, 10, "5"),
         [](JIptcRecord& r) { r.objectName = "a"; }},
        {"ExtendedLengthFiveOctetsEndsWalk",
         ds(2, 5, "a") + header(2, 7, 0x8005, bytes({0, 0, 0, 0, 1})) + "x" + ds(2, 10, "5"),
         [](JIptcRecord& r) { r.objectName = "a"; }},
        {"ExtendedLengthAllOnesEndsWalk",
         ds(2, 15, "cat") + header(2, 120, 0x8004, bytes({0xFF, 0xFF, 0xFF, 0xFF})) + "caption",
         [](JIptcRecord& r) { r.category = "cat"; }},
        {"ExtendedLengthOctetsPastEndEndWalk",
         ds(2, 15, "cat") + header(2, 120, 0x8004, bytes({0, 0})),
         [](JIptcRecord& r) { r.category = "cat"; }},
        {"UnlistedRecord2DatasetIgnored", ds(2, 92, "district") + ds(2, 90, "Lyon"),
         [](JIptcRecord& r) { r.city = "Lyon"; }},
        {"BytesDecodeAsLatin1", ds(2, 5, bytes({0x41, 0xE9, 0xFF})),
         [](JIptcRecord& r) { r.objectName = QString(QChar(0x41)) + QChar(0xE9) + QChar(0xFF); }},
        {"ZeroBytesStayInText", ds(2, 5, bytes({'a', 0, 'b'})),
         [](JIptcRecord& r) { r.objectName = QString::fromLatin1("a\0b", 3); }},
        {"Utf8DeclaredDecodesUtf8", kUtf8Declared + ds(2, 90, "K\xc3\xb6ln"),
         [](JIptcRecord& r) { r.city = QString::fromUtf8("Köln"); }},
        {"Utf8DeclaredButInvalidFallsBackToLatin1", kUtf8Declared + ds(2, 90, "K\xf6ln"),
         [](JIptcRecord& r) { r.city = QString::fromLatin1("K\xf6ln"); }},
        {"Utf8DeclaredButCutSequenceFallsBackToLatin1", kUtf8Declared + ds(2, 90, "K\xc3"),
         [](JIptcRecord& r) { r.city = QString::fromLatin1("K\xc3"); }},
        {"OtherCharsetKeepsLatin1", ds(1, 90, "\x1b%B") + ds(2, 90, "K\xc3\xb6ln"),
         [](JIptcRecord& r) { r.city = QString::fromLatin1("K\xc3\xb6ln"); }},
        {"EveryListedDataset",
         ds(2, 0, bytes({0, 4})) + ds(2, 5, "a") + ds(2, 7, "b") + ds(2, 10, "c") + ds(2, 15, "d") +
             ds(2, 20, "e") + ds(2, 22, "f") + ds(2, 25, "g") + ds(2, 30, "h") + ds(2, 35, "i") +
             ds(2, 40, "j") + ds(2, 55, "k") + ds(2, 60, "l") + ds(2, 65, "m") + ds(2, 70, "n") +
             ds(2, 80, "o") + ds(2, 85, "p") + ds(2, 90, "q") + ds(2, 95, "r") + ds(2, 100, "s") +
             ds(2, 101, "t") + ds(2, 103, "u") + ds(2, 105, "v") + ds(2, 110, "w") +
             ds(2, 115, "x") + ds(2, 116, "y") + ds(2, 118, "z") + ds(2, 120, "A") +
             ds(2, 122, "B"),
         [](JIptcRecord& r) {
             // The version stays as its two raw bytes. The explicit length is needed because the
             // first byte is zero and would otherwise end the string. Each dataset in this case
             // has its own value, so two fields that were swapped would show.
             r.recordVersion = QString::fromLatin1("\0\4", 2);
             r.objectName = "a";
             r.editStatus = "b";
             r.urgency = "c";
             r.category = "d";
             r.supplementalCategories = QStringList{"e"};
             r.fixtureId = "f";
             r.keywords = QStringList{"g"};
             r.releaseDate = "h";
             r.releaseTime = "i";
             r.specialInstructions = "j";
             r.dateCreated = "k";
             r.timeCreated = "l";
             r.originatingProgram = "m";
             r.programVersion = "n";
             r.byline = QStringList{"o"};
             r.bylineTitle = QStringList{"p"};
             r.city = "q";
             r.provinceState = "r";
             r.countryCode = "s";
             r.countryName = "t";
             r.transmissionReference = "u";
             r.headline = "v";
             r.credit = "w";
             r.source = "x";
             r.copyrightNotice = "y";
             r.contact = QStringList{"z"};
             r.caption = "A";
             r.writerEditor = QStringList{"B"};
         }},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// IptcCase. Without it a failure would print the case as raw object bytes.
void PrintTo(const IptcCase& c, std::ostream* os) {
    *os << c.name;
}

class IptcParse : public ::testing::TestWithParam<IptcCase> {};

}  // namespace

TEST_P(IptcParse, GivesExpectedRecord) {
    const IptcCase& c = GetParam();
    JIptcRecord want;
    c.expect(want);
    EXPECT_EQ(parse(c.block), want);
}

// The case name becomes the last part of the test name, as in
// Blocks/IptcParse.GivesExpectedRecord/Empty. GoogleTest therefore needs each name to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, IptcParse, ::testing::ValuesIn(iptcCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Iptc, ParseReplacesEarlierContents) {
    JIptcRecord r;
    r.keywords = QStringList{"stale"};
    r.caption = "stale";
    // The block has a keyword but no caption, which checks two things: the old list is replaced
    // and not appended to, and a field the block does not mention is emptied.
    const QByteArray block = ds(2, 25, "fresh");
    JArray<unsigned char> a(reinterpret_cast<const unsigned char*>(block.constData()),
                            int32_t(block.size()));
    parseIptc(r, a);
    EXPECT_EQ(r.keywords, QStringList{"fresh"});
    EXPECT_TRUE(r.caption.isEmpty());
    // An array that was never filled counts as an empty block, and also clears the record.
    parseIptc(r, JArray<unsigned char>());
    EXPECT_EQ(r, JIptcRecord());
}

TEST(Iptc, DecodeTextIsLatin1) {
    const unsigned char b[] = {0x41, 0xE9, 0xFF, 0x00};
    // Latin-1 maps each byte to the code point of the same number. The length argument decides the
    // size, so the zero byte at the end becomes a fourth character.
    const QString s = decodeIptcText(b, 4);
    ASSERT_EQ(s.size(), 4);
    EXPECT_EQ(s[0].unicode(), 0x41);
    EXPECT_EQ(s[1].unicode(), 0xE9);
    EXPECT_EQ(s[2].unicode(), 0xFF);
    EXPECT_EQ(s[3].unicode(), 0x00);
    EXPECT_TRUE(decodeIptcText(nullptr, 0).isEmpty());
}

// A block written by exiftool into a real JPEG, in both character sets, read
// back from the file by exiftool itself.
TEST(Iptc, BlockWrittenByExiftool) {
    const QString exiftool = QStandardPaths::findExecutable("exiftool");
    const QString convert = QStandardPaths::findExecutable("convert");
    if (exiftool.isEmpty() || convert.isEmpty())
        GTEST_SKIP() << "exiftool or convert missing";
    TestDir dir;
    const QString jpeg = dir.file("iptc.jpg");

    // The checks in here are EXPECT because the lambda returns a value, and an ASSERT can only be
    // used where the function returns void. A program that fails is reported, and its output so
    // far is still returned.
    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    };
    struct Charset {
        QStringList setArgs;
    };
    // The first entry has the texts stored as Latin-1. The second stores UTF-8 and also writes the
    // coded character set, without which the parser would read the two bytes of "ö" as two
    // characters.
    const Charset charsets[] = {{{"-charset", "iptc=Latin"}},
                                {{"-charset", "iptc=UTF8", "-CodedCharacterSet=UTF8"}}};
    for (const Charset& cs : charsets) {
        // The image is written anew for each character set, so keywords of the first round cannot
        // add to those of the second.
        run(convert, {"-size", "4x4", "xc:gray", jpeg});
        QStringList args = cs.setArgs;
        args << "-q"
             << "-overwrite_original"
             << "-Keywords=alpha" << QString::fromUtf8("-Keywords=Zürich") << "-ObjectName=one"
             << QString::fromUtf8("-City=Köln") << "-By-line=Ann"
             << "-By-line=Bob"
             << "-Caption-Abstract=A caption" << jpeg;
        run(exiftool, args);
        // With -b exiftool gives the raw bytes of the block, which is what the parser takes.
        const QByteArray block = run(exiftool, {"-b", "-IPTC", jpeg});
        ASSERT_FALSE(block.isEmpty());
        const JIptcRecord r = parse(block);
        EXPECT_EQ(r.keywords, (QStringList{"alpha", QString::fromUtf8("Zürich")}));
        EXPECT_EQ(r.objectName, "one");
        EXPECT_EQ(r.city, QString::fromUtf8("Köln"));
        EXPECT_EQ(r.byline, (QStringList{"Ann", "Bob"}));
        EXPECT_EQ(r.caption, "A caption");
    }
}

// A save without the position leaves out the datasets that give a place,
// read as Latin-1 or UTF-8, and keeps every other one byte for byte in its
// order; what follows a dataset that does not fit goes too.
TEST(Iptc, WithoutPositionLeavesOutOnlyTheDatasetsThatGiveAPlace) {
    // These datasets come close to a position without being one: a word starting with "geo", two
    // plain decimals, and numbers followed by a compass letter. All of them must survive.
    const QByteArray keep = kUtf8Declared + ds(2, 25, "geotagged") + ds(2, 25, "1.4 2.8") +
                            ds(2, 25, "Hall 4, 12 S") + ds(2, 90, "M\xC3\xBCnchen") +
                            ds(2, 118, "Suite 400, 12 W 57th Street");
    // The first 8 bytes of keep are the character set dataset, a header of 5 and 3 of data, so
    // cutting there puts a position between two whole datasets. If that dataset changes size, the
    // 8 must follow. A lone 0xB0, the Latin-1 degree sign, is not valid UTF-8, so that notice is
    // found only when read as Latin-1. The last header claims 40 bytes but has 3.
    const QByteArray block = ds(2, 25, "geo:lat=48.137500") + keep.left(8) +
                             ds(2, 25, "geo:lon=11.575000") + keep.mid(8) +
                             ds(2, 120, "Marienplatz, 48.1375, 11.5750") +
                             ds(2, 116,
                                "Taken at 48\xB0"
                                "8.142'N 11\xB0"
                                "14.808'E") +
                             header(2, 5, 40, "cut");
    const JArray<unsigned char> in(reinterpret_cast<const unsigned char*>(block.constData()),
                                   int32_t(block.size()));
    const JArray<unsigned char> out = iptcWithoutPosition(in);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out.data()), out.count()), keep);

    const QByteArray onlyPosition = ds(2, 25, "geo:lat=48.137500");
    // When nothing is left the result is an unset array, so a caller can tell that there is no
    // block to write.
    EXPECT_FALSE(iptcWithoutPosition(JArray<unsigned char>(reinterpret_cast<const unsigned char*>(
                                                               onlyPosition.constData()),
                                                           int32_t(onlyPosition.size())))
                     .isSet());
}

namespace {

QByteArray outputOf(const QByteArray& block) {
    const JArray<unsigned char> out = iptcWithoutPosition(JArray<unsigned char>(
        reinterpret_cast<const unsigned char*>(block.constData()), int32_t(block.size())));
    // Copies the bytes, since the array they come from ends with this function.
    return QByteArray(reinterpret_cast<const char*>(out.data()), out.count());
}

// One dataset with an extended length of four octets, as a long caption has.
QByteArray extended(uint8_t record, uint8_t number, const QByteArray& data) {
    // The octets go high byte first. A megabyte, 1048576, is written as 00 10 00 00; ds() could
    // not hold it in its 15 bits.
    const uint32_t n = uint32_t(data.size());
    return header(record, number, 0x8004,
                  bytes({uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)})) +
           data;
}

}  // namespace

// A position after a long run in a dataset goes like any other: after
// blanks that make a backtracking matcher give up on the key that follows,
// and after blanks inside a bracket that one reads slowly.
TEST(Iptc, WithoutPositionFindsAPositionAfterALongRun) {
    const QByteArray keep = ds(2, 25, "boats") + ds(2, 90, "Munich");
    // The caption and the headline must both go, and the datasets around them must stay. The
    // headline has a little over 16384 bytes, which still fits the 15-bit length of ds().
    const QByteArray block =
        ds(2, 25, "boats") +
        ds(2, 120, "Note:" + QByteArray(2000, ' ') + "x lat=48.10205 lon=11.5076") +
        ds(2, 105,
           "<" + QByteArray(16384, ' ') + "1 <exif:GPSLatitude>48,8.25</exif:GPSLatitude>") +
        ds(2, 90, "Munich");
    EXPECT_EQ(outputOf(block), keep);
}

// A caption of a megabyte of zero bytes holds no position and stays; one
// whose zeros a pair follows goes. Judged on a small stack, in a child that
// an overflow ends without ending the other tests.
TEST(Iptc, WithoutPositionJudgesALongCaptionOfZeroBytes) {
    const QByteArray zeros(qsizetype(1) << 20, '\0');
    const QByteArray keep = ds(2, 25, "boats") + extended(2, 120, zeros) + ds(2, 90, "Munich");
    // The same run of zeros appears twice, alone in the caption and followed by a pair in the
    // headline. Only the headline may go, so neither keeping nor dropping every long dataset
    // passes.
    const QByteArray block = ds(2, 25, "boats") + extended(2, 120, zeros) +
                             extended(2, 105, zeros + "48.1375, 11.5750") + ds(2, 90, "Munich");
    // The body runs in a child process, so the parent never sees its value of out. The comparison
    // is made in the child and reported through the exit code, 0 only if the run finished and the
    // bytes match. The printed line is there for the failure message.
    EXPECT_EXIT(
        {
            QByteArray out;
            const bool ran = smallstack::run([&] { out = outputOf(block); });
            std::fprintf(stderr, "ran %d, %lld bytes out of %lld, as expected %d\n", ran,
                         static_cast<long long>(out.size()), static_cast<long long>(block.size()),
                         out == keep);
            std::_Exit(ran && out == keep ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
