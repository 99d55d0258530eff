#pragma once
// Reading and writing the binary form of the profile and filter settings
// files over a QDataStream: big-endian, 32-bit integers, 4-byte IEEE floats,
// texts as a byte count and UTF-16 units (a null text is the count
// 0xFFFFFFFF), byte blocks as a length and the bytes.
//
// Texts are read and written here by hand rather than through the stream's
// own QString operators: the files store an unset text field as an empty
// 8-bit C string, the count 1 and one zero byte, where every other text has
// an even count of UTF-16 bytes. Those operators misread that odd count, after
// which every later field of the file comes out wrong.
//
// The reader never hands out a value read past the end of the data: a short
// read throws JEx with the text the owner of the file format chose. Counts and
// lengths from the file are checked against the bytes left on the device
// before anything is allocated, so the stream must sit on a random-access
// device (a file or a buffer); on a sequential device only the bytes already
// buffered count as left.
//
// Both classes switch the stream to this form for their lifetime and restore
// its previous settings afterwards, so they nest: a file reader may hand the
// same stream to the reader of an embedded block.
//
// Threads: a reader or writer and its stream belong to one thread at a time.

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <cstdint>

// Sets the byte order, float precision and version of a stream for one scope.
class JQt3StreamScope {
public:
    explicit JQt3StreamScope(QDataStream& s);
    ~JQt3StreamScope();
    JQt3StreamScope(const JQt3StreamScope&) = delete;
    JQt3StreamScope& operator=(const JQt3StreamScope&) = delete;

private:
    QDataStream& m_stream;
    const int m_version;
    const QDataStream::ByteOrder m_order;
    const QDataStream::FloatingPointPrecision m_precision;
};

class JQt3Reader {
public:
    // The count that marks a null text.
    static constexpr uint32_t kNullText = 0xFFFFFFFFu;

    // errorText is the message of every JEx this reader throws. A stream that
    // has already failed throws at the first read.
    JQt3Reader(QDataStream& s, const QString& errorText);

    int32_t readInt32();
    uint32_t readUInt32();
    float readFloat();
    // A null text for the null count. All n bytes of a count n are consumed
    // and n / 2 units (rounded down) form the text, so the one-byte empty
    // 8-bit string reads as an empty text.
    QString readText();
    QByteArray readBlock();
    void skip(int64_t n);

    // Bytes left on the device; 0 when the stream has none.
    int64_t remaining() const;
    // Throws unless `count` items of at least `itemBytes` bytes each fit in
    // the remaining bytes. Negative counts are refused too.
    void requireItems(int64_t count, int64_t itemBytes) const;
    // Throws the reader's JEx.
    [[noreturn]] void fail() const;

    QDataStream& stream() { return m_stream; }

private:
    void checkStatus() const;
    QByteArray readRawBytes(int64_t n);

    QDataStream& m_stream;
    JQt3StreamScope m_scope;
    QString m_error;
};

class JQt3Writer {
public:
    // Writes never throw one by one; check() reports the first failure.
    explicit JQt3Writer(QDataStream& s);

    void writeInt32(int32_t v) { m_stream << qint32(v); }
    void writeUInt32(uint32_t v) { m_stream << quint32(v); }
    void writeFloat(float v) { m_stream << v; }
    // A null text as the null count, any other (an empty one included) as
    // its byte count and big-endian UTF-16 units.
    void writeText(const QString& text);
    // The count 1 and one zero byte: an empty text as a C string with its
    // terminating NUL, the form unset text fields take.
    void writeEmptyCString();
    void writeBlock(const QByteArray& bytes);

    // Throws JEx "Unable to write the data: %1" when any write so far failed
    // (a full device, a closed one, a block too long for the format).
    void check() const;

    QDataStream& stream() { return m_stream; }

private:
    void writeRaw(const char* data, qsizetype n);

    QDataStream& m_stream;
    JQt3StreamScope m_scope;
    bool m_tooLong = false;  // a text or block beyond the 32-bit count
};
