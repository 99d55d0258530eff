// The big-endian data-stream form of the profile and settings files: exact
// bytes of every value kind, texts read by hand (null, empty, odd counts),
// checked reads that never hand out values past the end, and counts refused
// before anything is allocated.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <cmath>
#include <functional>

#include "core/io/jqt3stream.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "support/qt3bytes.h"

namespace {

// Handed to each reader here as its error text, so a failed read must throw this very message;
// expectFails compares against it.
const QString kErr = QStringLiteral("bad file");

// Returns the bytes f produces through a writer. check() runs after f, so a stream that failed
// during f throws instead of handing back short output as a result.
template <typename F>
QByteArray written(F&& f) {
    return streamBytes([&](QDataStream& s) {
        JQt3Writer w(s);
        f(w);
        w.check();
    });
}

// Expects the reader's JEx with its own text.
template <typename F>
void expectFails(const QByteArray& data, F&& f) {
    QDataStream s(data);
    JQt3Reader r(s, kErr);
    try {
        f(r);
        // FAIL records the failure and returns, so the helper has to be void. It ends only this
        // call, and a caller's loop goes on to its next case. An exception of another type is not
        // caught here.
        FAIL() << "no exception";
    } catch (const JEx& e) {
        EXPECT_EQ(e.message(), kErr);
    }
}

}  // namespace

TEST(Qt3Stream, WritesExactBytes) {
    // Counts in front of texts are bytes, not characters: "A&" plus one emoji is four UTF-16
    // units, 0041 0026 d83d de00, hence 00000008. A null text is the count ffffffff with nothing
    // after it, which keeps it apart from an empty text, 00000000. The empty C string counts its
    // terminator, so it is 00000001 and one zero byte, while a block has no terminator.
    struct Case {
        const char* what;
        QByteArray expected;
        std::function<void(JQt3Writer&)> write;
    } cases[] = {
        {"int32", QByteArray::fromHex("fffffffe00001238"),
         [](JQt3Writer& w) {
             w.writeInt32(-2);
             w.writeInt32(0x1238);
         }},
        {"float", QByteArray::fromHex("3f800000bf000000"),
         [](JQt3Writer& w) {
             // 1.0 has exponent 127 and gives 3f800000; -0.5 has the sign bit and exponent 126 and
             // gives bf000000.
             w.writeFloat(1.0f);
             w.writeFloat(-0.5f);
         }},
        {"null text", QByteArray::fromHex("ffffffff"),
         [](JQt3Writer& w) { w.writeText(QString()); }},
        {"empty text", QByteArray::fromHex("00000000"),
         [](JQt3Writer& w) { w.writeText(QStringLiteral("")); }},
        {"text", QByteArray::fromHex("0000000800410026d83dde00"),
         [](JQt3Writer& w) { w.writeText(QString::fromUtf8("A&\xF0\x9F\x98\x80")); }},
        {"empty C string", QByteArray::fromHex("0000000100"),
         [](JQt3Writer& w) { w.writeEmptyCString(); }},
        {"block", QByteArray::fromHex("00000003616263"),
         [](JQt3Writer& w) { w.writeBlock("abc"); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.write).toHex(), c.expected.toHex()) << c.what;
}

TEST(Qt3Stream, ScopeOverridesAndRestoresTheStreamSettings) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QDataStream s(&buf);
    // Each setting is the opposite of what the format needs: little-endian order would turn 2.0f
    // into 00000040, and double precision would write eight bytes.
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    s.setVersion(QDataStream::Qt_6_0);
    {
        // The inner block ends the writer's lifetime before the stream's settings are compared.
        JQt3Writer w(s);
        w.writeFloat(2.0f);
        w.check();
    }
    EXPECT_EQ(out.toHex(), QByteArray("40000000"));  // four bytes, big-endian
    EXPECT_EQ(s.byteOrder(), QDataStream::LittleEndian);
    EXPECT_EQ(s.floatingPointPrecision(), QDataStream::DoublePrecision);
    EXPECT_EQ(s.version(), int(QDataStream::Qt_6_0));
}

TEST(Qt3Stream, ReadsBackWhatItWrites) {
    const QString bmp = QString::fromUtf8("Ünïcode \xE2\x82\xAC");
    // The emoji lies outside the 16-bit range and takes a surrogate pair, so this text is three
    // units and six bytes.
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80x");
    const QByteArray data = written([&](JQt3Writer& w) {
        w.writeInt32(INT32_MIN);
        w.writeUInt32(0xFFFFFFFEu);
        w.writeFloat(-0.0f);
        w.writeFloat(3.25e-20f);
        w.writeText(bmp);
        w.writeText(astral);
        w.writeText(QString());
        w.writeText(QStringLiteral(""));
        // The length is explicit because the data starts with a zero byte, where a plain C string
        // would end.
        w.writeBlock(QByteArray("\0\1\2", 3));
    });
    // The bytes carry no mark of a value's kind, so the reads must follow the order of the writes
    // exactly.
    QDataStream s(data);
    JQt3Reader r(s, kErr);
    EXPECT_EQ(r.readInt32(), INT32_MIN);
    EXPECT_EQ(r.readUInt32(), 0xFFFFFFFEu);
    const float z = r.readFloat();
    // -0.0f equals 0.0f, so only the sign bit shows that it survived.
    EXPECT_TRUE(z == 0.0f && std::signbit(z));
    EXPECT_EQ(r.readFloat(), 3.25e-20f);
    EXPECT_EQ(r.readText(), bmp);
    EXPECT_EQ(r.readText(), astral);
    EXPECT_TRUE(r.readText().isNull());
    // A null and an empty QString compare equal, so the two states are checked separately.
    const QString empty = r.readText();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(r.readBlock(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(r.remaining(), 0);
}

// The empty-text forms must not shift what follows: an empty text, the
// one-byte empty C string, and an odd count whose last byte is dropped.
TEST(Qt3Stream, EmptyAndOddTextsKeepLaterFieldsInPlace) {
    // The numbers 7, 8 and 9 are markers after each text. The count 3 covers 00 41 78: one unit,
    // "A", and a spare byte. Were 78 left unread, the next integer would be 78000000 instead of 9.
    const QByteArray data = Qt3Bytes()
                                .i32(0)
                                .i32(7)
                                .cEmpty()
                                .i32(8)
                                .i32(3)
                                .raw(QByteArray::fromHex("004178"))
                                .i32(9)
                                .bytes();
    QDataStream s(data);
    JQt3Reader r(s, kErr);
    EXPECT_EQ(r.readText(), QString());
    EXPECT_EQ(r.readInt32(), 7);
    EXPECT_EQ(r.readText(), QString());
    EXPECT_EQ(r.readInt32(), 8);
    EXPECT_EQ(r.readText(), QStringLiteral("A"));
    EXPECT_EQ(r.readInt32(), 9);
}

TEST(Qt3Stream, ShortAndOversizedReadsThrowTheOwnersMessage) {
    struct Case {
        const char* what;
        QByteArray data;
        std::function<void(JQt3Reader&)> read;
    } cases[] = {
        {"empty int", QByteArray(), [](JQt3Reader& r) { r.readInt32(); }},
        {"short int", QByteArray::fromHex("000000"), [](JQt3Reader& r) { r.readInt32(); }},
        {"short float", QByteArray::fromHex("3f80"), [](JQt3Reader& r) { r.readFloat(); }},
        {"text past end", Qt3Bytes().i32(6).raw("ab"), [](JQt3Reader& r) { r.readText(); }},
        {"huge text", Qt3Bytes().i32(0xFFFFFFF0ll), [](JQt3Reader& r) { r.readText(); }},
        {"huge block", Qt3Bytes().i32(0x7FFFFFFF).raw("x"), [](JQt3Reader& r) { r.readBlock(); }},
        {"skip past end", QByteArray("abc"), [](JQt3Reader& r) { r.skip(4); }},
        {"items", QByteArray(11, 'x'), [](JQt3Reader& r) { r.requireItems(3, 4); }},
        {"negative items", QByteArray(8, 'x'), [](JQt3Reader& r) { r.requireItems(-1, 4); }},
        {"read after a failure", QByteArray::fromHex("0000000100"),
         [](JQt3Reader& r) {
             // Five bytes hold one float and one spare byte, so the second read throws. That
             // exception is swallowed here, leaving the later read to throw the one expectFails
             // sees.
             try {
                 r.readFloat();
                 r.readFloat();
             } catch (const JEx&) {
             }
             r.readUInt32();  // the stream has failed; nothing more is read
         }},
    };
    for (const Case& c : cases) {
        // Names the case in failures, which are otherwise reported at the helper's own lines.
        SCOPED_TRACE(c.what);
        expectFails(c.data, c.read);
    }
}

TEST(Qt3Stream, ItemCountsFitExactly) {
    const QByteArray data(12, 'x');
    QDataStream s(data);
    JQt3Reader r(s, kErr);
    // Three items of four bytes need exactly the 12 there are; the failing case above has 11.
    EXPECT_NO_THROW(r.requireItems(3, 4));
    EXPECT_NO_THROW(r.requireItems(0, 72));
    // Items of size zero need no bytes, so even a large count passes.
    EXPECT_NO_THROW(r.requireItems(1000000, 0));
}

TEST(Qt3Stream, FailedWriteIsReported) {
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::ReadOnly);  // writes go nowhere
    QDataStream s(&buf);
    JQt3Writer w(s);
    // Stands outside EXPECT_THROW: the failed write itself stays silent, and check() reports it.
    w.writeInt32(1);
    EXPECT_THROW(w.check(), JEx);
}
