// The stored forms of a noise profile: the ".nzp" stream of the three
// versions, whole files, memory blocks, the header-only read of the library
// scan and the importer of the old little-endian format.

#include <fcntl.h>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "core/colour/jcolor.h"
#include "core/io/jbytestream.h"
#include "core/io/jqt3stream.h"
#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jnoiseprofile.h"

namespace {

QString corruptText() {
    return JTR("Invalid version or corrupted noise profile");
}

bool finiteSample(const JNoiseSample& s) {
    if (!std::isfinite(s.lab.L) || !std::isfinite(s.lab.a) || !std::isfinite(s.lab.b))
        return false;
    for (const auto& channel : s.noise)
        for (float v : channel)
            if (!std::isfinite(v))
                return false;
    return true;
}

// Skips the informative header text, which readers never interpret.
void skipHeaderText(JQt3Reader& r) {
    r.skip(r.readUInt32());
}

// ---- the old format ----

constexpr int32_t kV1Magic = 0xCA149A;
constexpr int32_t kV1Cells = 512;
constexpr int32_t kV1MaxLevels = 5;

[[noreturn]] void failV1() {
    throw JEx("Not a valid Version 1 profile");
}

// Cell i of the 8 x 8 x 8 grid over Y, Cr, Cb, at the centre of its eighth
// of each range.
JNoiseSample v1Cell(int32_t i) {
    JNoiseSample s;
    s.meanY = float((i >> 6) & 7) * 0.125f + 0.0625f;
    s.meanCr = float((i >> 3) & 7) * 0.125f + 0.0625f;
    s.meanCb = float(i & 7) * 0.125f + 0.0625f;
    JPixel16 p;
    yCrCbToPixel(p, s.meanY, s.meanCr, s.meanCb);
    pixelToLab(s.lab, p);
    labToRgb(s.lab, s.meanR, s.meanG, s.meanB);
    return s;
}

// The cell nearest to a colour; the lowest index wins a tie; -1 when no
// distance is below 1e38 (a colour that is not a number).
int32_t nearestV1Cell(const std::vector<JNoiseSample>& cells, float y, float cr, float cb) {
    float best = 1e38f;
    int32_t index = -1;
    for (int32_t i = 0; i < int32_t(cells.size()); ++i) {
        const float dy = cells[size_t(i)].meanY - y, dr = cells[size_t(i)].meanCr - cr,
                    db = cells[size_t(i)].meanCb - cb;
        const float d = dy * dy + dr * dr + db * db;
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void readV1Channel(JByteStream& in, int64_t size, int32_t c, std::vector<JNoiseSample>& cells) {
    if (in.readInt32() != kV1Magic)
        failV1();
    const float refY = in.readFloat();
    const float refCr = in.readFloat();
    const float refCb = in.readFloat();
    const int32_t n = in.readInt32();
    if (n < 1 || n > kV1MaxLevels)
        failV1();
    float levels[kV1MaxLevels];
    for (int32_t k = 0; k < n; ++k)
        levels[k] = in.readFloat();
    // Levels the file lacks are half the last one it has.
    for (int32_t k = n; k < kV1MaxLevels; ++k)
        levels[k] = levels[n - 1] * 0.5f;
    const int32_t pairs = in.readInt32();
    if (pairs < 0 || int64_t(pairs) * 8 > size - in.tell())
        failV1();
    in.seek(in.tell() + int64_t(pairs) * 8);
    for (JNoiseSample& cell : cells)
        cell.noise[c][0] = in.readFloat();

    const int32_t ref = nearestV1Cell(cells, refY, refCr, refCb);
    if (ref < 0)
        failV1();
    const float d = cells[size_t(ref)].noise[c][0];
    // The map is relative to the reference cell; without noise there it
    // scales nothing.
    if (d == 0.0f || !std::isfinite(d))
        failV1();
    for (JNoiseSample& cell : cells) {
        const float r = cell.noise[c][0] / d;
        for (int32_t k = 0; k < kV1MaxLevels; ++k) {
            cell.noise[c][k] = r * levels[k];
            if (!std::isfinite(cell.noise[c][k]))
                failV1();
        }
    }
}

}  // namespace

void JNoiseProfile::write(QDataStream& s) const {
    JQt3Writer w(s);
    w.writeInt32(kTagV4);
    w.writeInt32(kFormatNumber);
    w.check();
    JProfileHeader::writeXml(s, m_header);
    JProfileHeader::writeBinary(s, m_header);
    w.writeInt32(int32_t(m_samples.size()));
    for (const JNoiseSample& smp : m_samples)
        smp.write(s);
    w.check();
    m_settings->write(s);
}

void JNoiseProfile::read(QDataStream& s) {
    // Everything goes into locals first: a damaged file leaves the profile
    // (header, samples, settings and model) exactly as it was.
    JQt3Reader r(s, corruptText());
    const int32_t tag = r.readInt32();
    if (tag != kTagV2 && tag != kTagV3 && tag != kTagV4)
        r.fail();
    r.readInt32();  // format number
    if (tag != kTagV2)
        skipHeaderText(r);
    JProfileHeader header;
    if (tag == kTagV2)
        JProfileHeader::readV2(s, header);
    else if (tag == kTagV3)
        JProfileHeader::readV3(s, header);
    else
        JProfileHeader::readV4(s, header);

    const uint32_t count = r.readUInt32();
    r.requireItems(count, JNoiseSample::kStreamBytes);
    std::vector<JNoiseSample> samples;
    samples.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        JNoiseSample smp;
        smp.read(s);
        if (s.status() != QDataStream::Ok || !finiteSample(smp))
            r.fail();
        samples.push_back(smp);
    }

    JFilterSettings settings;
    settings.assign(*m_settings);
    settings.read(s);

    m_header.assign(header);
    m_samples = std::move(samples);
    m_settings->assign(settings);
    recompute();
}

void JNoiseProfile::load(const QString& fileName) {
    QFile file;
    try {
        openRegularFile(file, fileName);
    } catch (const JNotRegularFile&) {
        throw;
    } catch (const JEx&) {
        throw JEx(corruptText());
    }
    QDataStream s(&file);
    read(s);
    setPath(fileName);
}

void JNoiseProfile::save(const QString& fileName) {
    saveStreamAtomically(fileName, [this](QDataStream& s) { write(s); });
    setPath(fileName);
}

void JNoiseProfile::loadFromBytes(const char* data, int32_t length) {
    if (length < 0 || (!data && length > 0))
        throw JEx(corruptText());
    QDataStream s(QByteArray::fromRawData(data, length));
    read(s);
}

QByteArray JNoiseProfile::saveToBytes() const {
    const QByteArray bytes = streamBytes([this](QDataStream& s) { write(s); });
    if (bytes.size() > std::numeric_limits<int32_t>::max())
        throw JEx(JTR("Unable to write the data: %1").arg(QStringLiteral("profile too large")));
    return bytes;
}

bool JNoiseProfile::readHeader(const QString& fileName, JProfileHeader& header) {
    QFile file;
    try {
        openRegularFile(file, fileName);
    } catch (const JEx&) {
        return false;  // a pipe or device among the profiles is no profile either
    }
    QDataStream s(&file);
    return readHeader(s, header);
}

bool JNoiseProfile::readHeader(QDataStream& s, JProfileHeader& header) {
    try {
        JQt3Reader r(s, corruptText());
        const int32_t tag = r.readInt32();
        if (tag != kTagV3 && tag != kTagV4)
            return false;
        r.readInt32();  // format number
        skipHeaderText(r);
        JProfileHeader h = header;
        if (tag == kTagV3)
            JProfileHeader::readV3(s, h);
        else
            JProfileHeader::readV4(s, h);
        header.assign(h);
        return true;
    } catch (const JEx&) {
        return false;
    }
}

void JNoiseProfile::importV1(const QString& fileName) {
    JFileStream in;
    in.open(fileName, O_RDONLY);
    readV1(in, QFileInfo(fileName).size());
}

void JNoiseProfile::importV1FromBytes(const char* data, int32_t length) {
    if (length < 0 || (!data && length > 0))
        failV1();
    JMemDevice device(data, length);
    JByteStream in(&device);
    readV1(in, length);
}

void JNoiseProfile::readV1(JByteStream& in, int64_t size) {
    in.setByteOrder(1);  // little-endian
    std::vector<JNoiseSample> cells;
    cells.reserve(kV1Cells);
    for (int32_t i = 0; i < kV1Cells; ++i)
        cells.push_back(v1Cell(i));
    for (int32_t c = 0; c < kChannels; ++c)
        readV1Channel(in, size, c, cells);

    m_header.assign(JProfileHeader());
    clear();
    m_samples = std::move(cells);
    recompute();
}
