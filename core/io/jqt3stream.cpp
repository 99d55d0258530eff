/*
 * Turns a QDataStream into a checked reader and writer of big-endian fields. The reader throws at
 * the first bad field, testing the stream status around each number and a length against the bytes
 * left before allocating for it. The writer instead lets a failure stay in the stream status, so
 * the caller must call check() after the last write. Both hold the scope object as a member, which
 * ties the switched stream settings to their own lifetime.
 */
#include "core/io/jqt3stream.h"

#include <QIODevice>
#include <algorithm>
#include <limits>

#include "core/jex.h"

// The old settings are copied in the initializer list, before the body overwrites them. Only a
// reference to the stream is kept, so the stream must outlive the scope.
JQt3StreamScope::JQt3StreamScope(QDataStream& s)
    : m_stream(s),
      m_version(s.version()),
      m_order(s.byteOrder()),
      m_precision(s.floatingPointPrecision()) {
    s.setVersion(QDataStream::Qt_3_3);
    s.setByteOrder(QDataStream::BigEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

JQt3StreamScope::~JQt3StreamScope() {
    m_stream.setVersion(m_version);
    m_stream.setByteOrder(m_order);
    m_stream.setFloatingPointPrecision(m_precision);
}

// ---- reading ----

JQt3Reader::JQt3Reader(QDataStream& s, const QString& errorText)
    : m_stream(s), m_scope(s), m_error(errorText) {}

void JQt3Reader::fail() const {
    throw JEx(m_error);
}

void JQt3Reader::checkStatus() const {
    if (m_stream.status() != QDataStream::Ok)
        fail();
}

int32_t JQt3Reader::readInt32() {
    checkStatus();
    qint32 v = 0;
    m_stream >> v;
    // Catches a read that ran short, so v is never returned unless it was really read.
    checkStatus();
    return v;
}

uint32_t JQt3Reader::readUInt32() {
    checkStatus();
    quint32 v = 0;
    m_stream >> v;
    checkStatus();
    return v;
}

float JQt3Reader::readFloat() {
    checkStatus();
    float v = 0.0f;
    m_stream >> v;
    checkStatus();
    return v;
}

int64_t JQt3Reader::remaining() const {
    const QIODevice* d = m_stream.device();
    if (!d)
        return 0;
    return std::max<int64_t>(0, d->bytesAvailable());
}

void JQt3Reader::requireItems(int64_t count, int64_t itemBytes) const {
    if (count < 0 || itemBytes < 0)
        fail();
    // Dividing avoids the overflow that count * itemBytes could cause. With 10 bytes left and
    // 4-byte items, 10 / 4 = 2, so a count of 3 is refused.
    if (itemBytes > 0 && count > remaining() / itemBytes)
        fail();
}

void JQt3Reader::skip(int64_t n) {
    checkStatus();
    requireItems(n, 1);
    // The stream counts raw bytes in int.
    if (n > std::numeric_limits<int>::max())
        fail();
    if (n > 0 && m_stream.skipRawData(int(n)) != n)
        fail();
}

QByteArray JQt3Reader::readRawBytes(int64_t n) {
    requireItems(n, 1);
    if (n > std::numeric_limits<int>::max())
        fail();
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    if (n > 0 && m_stream.readRawData(bytes.data(), int(n)) != n)
        fail();
    return bytes;
}

QByteArray JQt3Reader::readBlock() {
    // There is no null marker for blocks: a count of 0xFFFFFFFF becomes 4294967295 as int64_t and
    // fails the length checks.
    return readRawBytes(readUInt32());
}

QString JQt3Reader::readText() {
    const uint32_t n = readUInt32();
    if (n == kNullText)
        return QString();
    const QByteArray bytes = readRawBytes(n);
    const qsizetype units = qsizetype(n / 2);
    QString text(units, Qt::Uninitialized);
    QChar* out = text.data();
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    // High byte first: the bytes 0x01 0x42 give the unit 0x0142. With a count of 5 the loop makes
    // two units and ignores the fifth byte, which has already been consumed.
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(char16_t((in[2 * i] << 8) | in[2 * i + 1]));
    return text;
}

// ---- writing ----

JQt3Writer::JQt3Writer(QDataStream& s) : m_stream(s), m_scope(s) {}

void JQt3Writer::writeRaw(const char* data, qsizetype n) {
    // writeRawData takes an int; the counts that reach here fit in 32 bits.
    if (n > 0 && m_stream.writeRawData(data, int(n)) != int(n))
        m_stream.setStatus(QDataStream::WriteFailed);
}

void JQt3Writer::writeText(const QString& text) {
    if (text.isNull()) {
        writeUInt32(JQt3Reader::kNullText);
        return;
    }
    const qsizetype units = text.size();
    // The null marker is itself a count, so the longest text is one unit short of it.
    if (units > qsizetype(std::numeric_limits<int32_t>::max() / 2)) {
        // Remembered separately because the device itself reports no error here. The failed status
        // makes the stream ignore the writes that follow.
        m_tooLong = true;
        m_stream.setStatus(QDataStream::WriteFailed);
        return;
    }
    // At most 1073741823 units get here, so the byte count is at most 2147483646 and fits the int
    // in writeRaw.
    QByteArray bytes(units * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = in[i].unicode();
        out[2 * i] = uchar(u >> 8);
        out[2 * i + 1] = uchar(u & 0xFF);
    }
    writeUInt32(uint32_t(bytes.size()));
    writeRaw(bytes.constData(), bytes.size());
}

// readText takes this back as one byte and zero units, giving an empty text that is not null.
void JQt3Writer::writeEmptyCString() {
    writeUInt32(1);
    const char nul = 0;
    writeRaw(&nul, 1);
}

void JQt3Writer::writeBlock(const QByteArray& bytes) {
    if (bytes.size() > qsizetype(std::numeric_limits<int32_t>::max())) {
        m_tooLong = true;
        m_stream.setStatus(QDataStream::WriteFailed);
        return;
    }
    writeUInt32(uint32_t(bytes.size()));
    writeRaw(bytes.constData(), bytes.size());
}

void JQt3Writer::check() const {
    if (m_stream.status() == QDataStream::Ok)
        return;
    const QIODevice* d = m_stream.device();
    QString reason = m_tooLong ? QStringLiteral("text or block too long")
                               : (d ? d->errorString() : QStringLiteral("no device"));
    throw JEx(JTR("Unable to write the data: %1").arg(reason));
}
