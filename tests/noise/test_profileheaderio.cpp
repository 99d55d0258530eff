// The stored forms of the profile header: golden bytes of the binary form,
// the readers of the three versions on hand-made fixtures, and the exact
// informative text.

#include <gtest/gtest.h>

#include <QDataStream>
#include <functional>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jprofileheader.h"
#include "support/qt3bytes.h"

using H = JProfileHeader;

namespace {

H fullHeader() {
    H h;
    h.maker.set(QString::fromUtf8("Mäker & \"Co\""));
    h.model.set("Model");
    h.film.set("");  // set, but empty
    h.iso.set(800);
    h.multisampling.set(4);
    h.shutterspeed.set(1.0f / 60.0f);
    h.exposurecomp.set(-0.33f);
    h.megapixels.set(6);
    h.quality.set(2);
    h.sharpness.set(3);
    h.illuminant.set(10);
    h.contrast.set(4);
    h.saturation.set(99);  // not in its table
    h.temperature.set(-12.5f);
    h.colorspace.set("sRGB");
    h.author.set(QString::fromUtf8("\xF0\x9F\x98\x80"));
    h.comment.set("line\nbreak");
    return h;
}

template <typename F>
QByteArray written(F&& f) {
    return streamBytes(f);
}

QByteArray binary(const H& h) {
    return written([&](QDataStream& s) { H::writeBinary(s, h); });
}

// The header text of a header, taken back out of its byte block.
QString xml(const H& h) {
    const QByteArray b = written([&](QDataStream& s) { H::writeXml(s, h); });
    QDataStream s(b);
    quint32 n = 0;
    s >> n;
    EXPECT_EQ(qsizetype(n) + 4, b.size());
    return QString::fromUtf8(b.mid(4));
}

// One entry of the binary form, by hand.
Qt3Bytes& entry(Qt3Bytes& b, int32_t id, int32_t type, int32_t flag) {
    return b.i32(id).i32(type).i32(flag);
}

}  // namespace

// Every field unset: 17 entries, six empty C strings, eleven zero numbers.
TEST(ProfileHeaderIo, EmptyHeaderGoldenBytes) {
    Qt3Bytes b;
    b.i32(17);
    for (int32_t id = 0; id < 17; ++id) {
        const bool text = id == 0 || id == 1 || id == 2 || id == 14 || id == 15 || id == 16;
        const bool real = id == 5 || id == 6 || id == 7 || id == 13;
        entry(b, id, text ? 0 : real ? 2 : 1, 0);
        if (text)
            b.cEmpty();
        else
            b.i32(0);  // integer 0 and float 0.0 have the same bytes
    }
    const QByteArray got = binary(H());
    EXPECT_EQ(got.size(), 282);
    EXPECT_EQ(got.toHex(), b.bytes().toHex());
    // The count, then maker: id 0, type 0, flag 0, the empty C string.
    EXPECT_EQ(got.left(21).toHex(), QByteArray("00000011"
                                               "00000000"
                                               "00000000"
                                               "00000000"
                                               "00000001"
                                               "00"));
}

TEST(ProfileHeaderIo, MegapixelsIsAnIntegerWithTheRealTypeCode) {
    H h;
    h.megapixels.set(6);
    const QByteArray got = binary(h);
    // Entries 0..6: three unset texts (17 bytes) and four numbers (16 bytes).
    const qsizetype at = 4 + 3 * 17 + 4 * 16;
    EXPECT_EQ(got.mid(at, 16).toHex(), QByteArray("00000007000000020000000100000006"));
    QDataStream s(got);
    H back;
    H::readV4(s, back);
    EXPECT_TRUE(back.megapixels.isSet());
    EXPECT_EQ(back.megapixels.value(), 6);
}

TEST(ProfileHeaderIo, BinaryRoundTripKeepsEveryFieldAndFlag) {
    const H full = fullHeader();
    H partial = fullHeader();
    partial.iso.clear();  // keeps 800 but unset
    partial.maker.clear();
    partial.temperature.clear();
    const H none;
    for (const H* src : {&full, static_cast<const H*>(&partial), &none}) {
        const QByteArray bytes = binary(*src);
        QDataStream s(bytes);
        H back;
        back.iso.set(5);  // fields with entries are overwritten, set or not
        H::readV4(s, back);
        EXPECT_TRUE(back.equals(*src));
        EXPECT_EQ(back.film.isSet(), src->film.isSet());
        EXPECT_TRUE(s.atEnd());
    }
}

TEST(ProfileHeaderIo, ReadsHandMadeV4Headers) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::function<void(const H&)> check;
    };
    Qt3Bytes extra, noValue, three, repeated, cleared, negative;
    entry(extra.i32(3), 40, 1, 1).i32(12345);
    entry(extra, 3, 1, 1).i32(400);
    entry(extra, -1, 0, 1).text("skipped");
    entry(noValue.i32(2), 40, 7, 1);
    entry(noValue, 16, 0, 1).text("after");
    entry(three.i32(3), 0, 0, 1).text("Canon");
    entry(three, 3, 1, 1).i32(400);
    entry(three, 13, 2, 1).f32(21.5f);
    entry(repeated.i32(2), 8, 1, 1).i32(1);
    entry(repeated, 8, 1, 1).i32(3);
    entry(cleared.i32(1), 3, 1, 0).i32(777);
    negative.i32(-5).i32(0xDEAD);  // no entries; what follows is not read
    const Case cases[] = {
        {"unknown id with an integer", extra,
         [](const H& h) {
             EXPECT_EQ(h.iso.value(), 400);
             EXPECT_TRUE(h.iso.isSet());
         }},
        {"unknown id with a code of no value", noValue,
         [](const H& h) { EXPECT_EQ(h.comment.value(), QStringLiteral("after")); }},
        {"three entries", three,
         [](const H& h) {
             EXPECT_EQ(h.maker.value(), QStringLiteral("Canon"));
             EXPECT_EQ(h.temperature.value(), 21.5f);
             H expected;
             expected.maker.set("Canon");
             expected.iso.set(400);
             expected.temperature.set(21.5f);
             EXPECT_TRUE(h.equals(expected));
         }},
        {"a later entry wins", repeated, [](const H& h) { EXPECT_EQ(h.quality.value(), 3); }},
        {"a zero flag clears", cleared,
         [](const H& h) {
             EXPECT_FALSE(h.iso.isSet());
             EXPECT_NE(h.iso.value(), 777);  // the dropped value is not kept
         }},
        {"negative count", negative, [](const H& h) { EXPECT_TRUE(h.equals(H())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDataStream s(c.bytes);
        H h;
        ASSERT_NO_THROW(H::readV4(s, h));
        c.check(h);
        if (c.bytes != negative.bytes()) {
            EXPECT_TRUE(s.atEnd());
        }
    }
}

// Truncations and impossible counts end in the profile's message instead of
// values read past the end or a long loop.
TEST(ProfileHeaderIo, DamagedHeadersThrow) {
    const QByteArray full = binary(fullHeader());
    std::vector<QByteArray> damaged;
    for (qsizetype n : {0, 3, 4, 20, 100, int(full.size()) - 1})
        damaged.push_back(full.left(n));
    damaged.push_back(Qt3Bytes().i32(0x7FFFFFFF).i32(0).i32(1).i32(1));
    Qt3Bytes hugeText;
    entry(hugeText.i32(1), 0, 0, 1).i32(0x7FFFFFF0);
    damaged.push_back(hugeText);
    for (const QByteArray& d : damaged) {
        QDataStream s(d);
        H h;
        try {
            H::readV4(s, h);
            ADD_FAILURE() << "read " << d.size() << " bytes";
        } catch (const JEx& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid version or corrupted noise profile"));
        }
    }
}

TEST(ProfileHeaderIo, ReadsVersion3Header) {
    Qt3Bytes b;
    b.i32(1).text("Maker").i32(0).text("old model").i32(1).text("");  // maker, model, film
    b.i32(1).i32(200).i32(0).i32(2);                                  // iso, multisampling
    b.i32(1).f32(0.5f);                                               // shutterspeed
    b.i32(1).i32(8).i32(0).i32(1).i32(1).i32(5).i32(1).i32(4);        // megapixels .. illuminant
    b.i32(0).i32(2).i32(1).i32(1);                                    // contrast, saturation
    b.i32(0).f32(30.0f);                                              // temperature
    b.i32(1).text("sRGB").i32(1).cEmpty().i32(0).nullText();          // colorspace .. comment
    b.i32(42);
    QDataStream s(b.bytes());
    H h;
    H::readV3(s, h);
    H expected;
    expected.maker.set("Maker");
    expected.film.set("");
    expected.iso.set(200);
    expected.shutterspeed.set(0.5f);
    expected.megapixels.set(8);
    expected.sharpness.set(5);
    expected.illuminant.set(4);
    expected.saturation.set(1);
    expected.colorspace.set("sRGB");
    expected.author.set("");
    expected.exposurecomp.set(0.0f);
    EXPECT_TRUE(h.equals(expected));
    EXPECT_TRUE(h.film.isSet());
    qint32 next = 0;
    s >> next;
    EXPECT_EQ(next, 42);
}

TEST(ProfileHeaderIo, ReadsVersion2Header) {
    Qt3Bytes b;
    b.text("Maker").text("Model").text("");  // maker, model, film
    b.i32(100).i32(1).i32(-77).i32(5);       // iso, multisampling, dropped, megapixels
    b.i32(3).i32(2).i32(1).i32(3).i32(4);    // quality .. saturation
    b.text("Adobe RGB").text("me").text("dropped").text("note");
    QDataStream s(b.bytes());
    H h;
    H::readV2(s, h);
    H expected;
    expected.maker.set("Maker");
    expected.model.set("Model");
    expected.film.set("");
    expected.iso.set(100);
    expected.multisampling.set(1);
    expected.megapixels.set(5);
    expected.quality.set(3);
    expected.sharpness.set(2);
    expected.illuminant.set(1);
    expected.contrast.set(3);
    expected.saturation.set(4);
    expected.colorspace.set("Adobe RGB");
    expected.author.set("me");
    expected.comment.set("note");
    expected.exposurecomp.set(0.0f);
    EXPECT_TRUE(h.equals(expected));
    EXPECT_FALSE(h.shutterspeed.isSet());
    EXPECT_FALSE(h.temperature.isSet());
    EXPECT_TRUE(s.atEnd());
}

TEST(ProfileHeaderIo, HeaderTextExample) {
    H h;
    h.maker.set("Canon");
    h.iso.set(400);
    h.quality.set(2);
    EXPECT_EQ(xml(h), QStringLiteral("\n\n<!-- Automatically generated. DO NOT EDIT. -->\n"
                                     "<profilehdr version=\"2.0\">\n"
                                     "  <maker>Canon</maker>\n"
                                     "  <iso>400</iso>\n"
                                     "  <quality>JPEG Fine</quality>\n"
                                     "\n</profilehdr>\n"));
}

TEST(ProfileHeaderIo, HeaderTextValues) {
    struct Case {
        const char* what;
        std::function<void(H&)> set;
        QString element;
    } cases[] = {
        {"escaped text", [](H& h) { h.maker.set("A&B \"x\" <'y'>"); },
         "  <maker>A&amp;B &quot;x&quot; &lt;&apos;y&apos;&gt;</maker>\n"},
        {"short time", [](H& h) { h.shutterspeed.set(0.004f); },
         "  <shutterspeed>0.004</shutterspeed>\n"},
        {"1/60 s", [](H& h) { h.shutterspeed.set(1.0f / 60.0f); },
         "  <shutterspeed>0.0166667</shutterspeed>\n"},
        {"whole number", [](H& h) { h.temperature.set(1200.0f); },
         "  <temperature>1200</temperature>\n"},
        {"exponent", [](H& h) { h.exposurecomp.set(1.5e-7f); },
         "  <exposurecomp>1.5e-07</exposurecomp>\n"},
        {"megapixels", [](H& h) { h.megapixels.set(12); }, "  <megapixels>12</megapixels>\n"},
        {"level of its own field", [](H& h) { h.contrast.set(5); },
         "  <contrast>Highest</contrast>\n"},
        {"unknown level", [](H& h) { h.sharpness.set(9); }, "  <sharpness>?\?\?</sharpness>\n"},
        {"unknown quality", [](H& h) { h.quality.set(0); }, "  <quality>?\?\?</quality>\n"},
    };
    const QString head = QStringLiteral(
        "\n\n<!-- Automatically generated. DO NOT EDIT. -->\n<profilehdr version=\"2.0\">\n");
    const QString tail = QStringLiteral("\n</profilehdr>\n");
    for (const Case& c : cases) {
        H h;
        c.set(h);
        EXPECT_EQ(xml(h), head + c.element + tail) << c.what;
    }
}

TEST(ProfileHeaderIo, CommentEndsWithoutItsOwnLineFeed) {
    H h;
    h.comment.set("hi");
    EXPECT_TRUE(xml(h).endsWith(QStringLiteral("  <comment>hi</comment>\n</profilehdr>\n")));
    // The binary form keeps texts unescaped.
    h.maker.set("a&\"b\"");
    QDataStream s(binary(h));
    H back;
    H::readV4(s, back);
    EXPECT_EQ(back.maker.value(), QStringLiteral("a&\"b\""));
}

TEST(ProfileHeaderIo, HeaderTextBlockCountsUtf8Bytes) {
    H h;
    h.author.set(QString::fromUtf8("Jürgen \xE2\x82\xAC"));
    const QByteArray b = written([&](QDataStream& s) { H::writeXml(s, h); });
    const QByteArray utf8 = H::xmlText(h).toUtf8();
    EXPECT_GT(utf8.size(), H::xmlText(h).size());
    EXPECT_EQ(b, Qt3Bytes().block(utf8).bytes());
}
