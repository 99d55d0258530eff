#pragma once
// Helpers of the JPEG tests: test pictures, PNM files for the command-line
// codec, splicing marker segments into a JPEG stream, running the tools that
// give a second opinion, and reading a file through the program's reader.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/jex.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jpixelrows.h"
#include "imageio/jjpegfile.h"
#include "support/errors.h"
#include "support/memimage.h"
#include "support/qtprint.h"

namespace jpegtest {

inline bool haveTool(const char* name) {
    return !QStandardPaths::findExecutable(name).isEmpty();
}

#define JPEGTEST_NEED_TOOL(name)                \
    do {                                        \
        if (!jpegtest::haveTool(name))          \
            GTEST_SKIP() << name << " missing"; \
    } while (0)

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString& program, const QStringList& args,
                       const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted())
        return r;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// What the command-line decoder says about a stream given on its input, one
// warning a line; empty when it has nothing to say.
inline QString djpegWarnings(const QByteArray& jpeg) {
    return QString::fromUtf8(runTool("djpeg", {"-outfile", "/dev/null"}, jpeg).err).trimmed();
}

// A stream below this size keeps the command-line decoder on the Huffman path
// that checks every code, as the program's reader always is (its fast path
// needs 512 bytes per block of a unit at hand, 3 KiB for colour sampled 2x2,
// and its buffer holds 4 KiB), so both meet damaged data alike.
inline constexpr qsizetype kCheckedDecodeSize = 3072;

// A baseline stream without restart markers, with one bit of its coded data
// flipped so that the decoder, having lost its place, gives every pixel
// before the data ends: the command-line decoder then says only that bytes
// were left before the end marker, and `said` holds its words. Flips are
// tried from the start of the scan, where the damage shifts the most rows,
// at most `tries` of them; none makes or touches a 0xFF byte, so the markers
// stay as they were. `bytes` is empty when no flip tried did it.
struct FlippedScan {
    QByteArray bytes;
    QString said;
};

inline FlippedScan flipEndingScanEarly(const QByteArray& jpeg, int32_t tries = 400) {
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    if (sos < 0)
        return {};
    const qsizetype begin = sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
    static const QRegularExpression leftOver(
        "^Corrupt JPEG data: \\d+ extraneous bytes before marker 0xd9$");
    for (qsizetype at = begin; at < jpeg.size() - 2 && tries > 0; ++at) {
        if (uchar(jpeg[at]) == 0xFF || uchar(jpeg[at - 1]) == 0xFF)
            continue;
        for (int32_t bit = 0; bit < 8 && tries > 0; ++bit) {
            QByteArray bytes = jpeg;
            bytes[at] = char(uchar(jpeg[at]) ^ (1u << bit));
            if (uchar(bytes[at]) == 0xFF)
                continue;
            --tries;
            const QString said = djpegWarnings(bytes);
            if (leftOver.match(said).hasMatch())
                return {bytes, said};
        }
    }
    return {};
}

// A picture with smooth ramps, edges and a fixed-seed texture, so that every
// decoder path (smoothing, upsampling, colour conversion) has work to do.
// Pixels are 8-bit values widened by 257, as a JPEG reader gives them.
inline void paintTestPicture(MemImage& img, uint32_t seed = 1) {
    const int32_t w = img.width();
    const int32_t h = img.height();
    uint32_t state = seed * 2654435761u + 1;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int32_t noise = int32_t(state >> 28) - 8;
            const int32_t r = (x * 255) / std::max(1, w - 1);
            const int32_t g = ((x / 8 + y / 8) % 2) ? 200 : 40;
            const int32_t b = (y * 255) / std::max(1, h - 1);
            auto clamp = [](int32_t v) { return uint16_t(std::clamp(v, 0, 255) * 257); };
            img.at(x, y) = JPixel16{clamp(r + noise), clamp(g + noise), clamp(b - noise), 65535};
        }
}

// The picture as a binary PPM (P6), or as a PGM (P5) of the grey values the
// program's grey save writes.
inline QByteArray pnmOf(const MemImage& img, bool grey) {
    QByteArray out = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(img.width()) + " " +
                     QByteArray::number(img.height()) + "\n255\n";
    std::vector<uint8_t> row(size_t(img.width()) * 3);
    for (int32_t y = 0; y < img.height(); ++y) {
        const JPixel16* px = &img.at(0, y);
        if (grey)
            pixelsToGray8(px, row.data(), img.width());
        else
            pixelsToRgb8(px, row.data(), img.width());
        out.append(reinterpret_cast<const char*>(row.data()),
                   qsizetype(img.width()) * (grey ? 1 : 3));
    }
    return out;
}

// A binary PNM with maxval 255, as the codec tools write it.
struct Pnm {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    QByteArray samples;
};

inline std::optional<Pnm> parsePnm(const QByteArray& bytes) {
    Pnm p;
    int32_t field = 0;
    int64_t values[3] = {0, 0, 0};
    qsizetype i = 2;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6'))
        return std::nullopt;
    p.channels = bytes[1] == '6' ? 3 : 1;
    while (field < 3 && i < bytes.size()) {
        while (i < bytes.size() && std::isspace(uchar(bytes[i])))
            ++i;
        int64_t v = 0;
        while (i < bytes.size() && std::isdigit(uchar(bytes[i])))
            v = v * 10 + (bytes[i++] - '0');
        values[field++] = v;
    }
    ++i;  // the one whitespace byte after maxval
    p.width = int32_t(values[0]);
    p.height = int32_t(values[1]);
    if (values[2] != 255 || bytes.size() - i != qsizetype(p.width) * p.height * p.channels)
        return std::nullopt;
    p.samples = bytes.mid(i);
    return p;
}

// One marker segment to splice into a stream.
struct Segment {
    uint16_t code = 0;
    QByteArray payload;
};

// The stream with the segments placed right after its start-of-image marker;
// with dropApps, the APPn and comment segments it had there are removed first.
inline QByteArray spliceSegments(const QByteArray& jpeg, const std::vector<Segment>& segments,
                                 bool dropApps = false) {
    QByteArray head("\xFF\xD8", 2);
    for (const Segment& s : segments) {
        const int32_t len = int32_t(s.payload.size()) + 2;
        head.append(char(0xFF)).append(char(s.code));
        head.append(char(len >> 8)).append(char(len & 0xFF));
        head.append(s.payload);
    }
    qsizetype pos = 2;
    if (dropApps) {
        while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF &&
               ((uchar(jpeg[pos + 1]) >= 0xE0 && uchar(jpeg[pos + 1]) <= 0xEF) ||
                uchar(jpeg[pos + 1]) == 0xFE)) {
            const int32_t len = uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]);
            pos += 2 + len;
        }
    }
    return head + jpeg.mid(pos);
}

// A JFIF APP0 payload with the given density unit and densities.
inline QByteArray jfifPayload(uint8_t unit, uint16_t x, uint16_t y) {
    QByteArray p("JFIF\0\x01\x01", 7);
    p.append(char(unit));
    p.append(char(x >> 8)).append(char(x & 0xFF));
    p.append(char(y >> 8)).append(char(y & 0xFF));
    p.append(char(0)).append(char(0));
    return p;
}

// The marker segments before the frame, as the command-line decoder lists them
// in its verbose trace: (code, payload length); the library's JFIF marker is
// listed with length 14.
inline std::vector<std::pair<int32_t, int32_t>> markerTrace(const QString& path) {
    const ToolRun r = runTool("djpeg", {"-v", "-v", "-outfile", "/dev/null", path});
    std::vector<std::pair<int32_t, int32_t>> markers;
    for (const QByteArray& line : r.err.split('\n')) {
        if (line.startsWith("Start Of Frame") || line.startsWith("Define Quantization"))
            break;
        if (line.startsWith("JFIF APP0 marker"))
            markers.push_back({0xE0, 14});
        else if (line.startsWith("Adobe APP14 marker"))
            markers.push_back({0xEE, 12});
        else if (line.startsWith("Unknown APP0 marker (not JFIF), length "))
            markers.push_back({0xE0, line.mid(39).toInt()});
        else if (line.startsWith("Unknown APP14 marker (not Adobe), length "))
            markers.push_back({0xEE, line.mid(41).toInt()});
        else if (line.startsWith("Miscellaneous marker 0x")) {
            const QList<QByteArray> parts = line.mid(23).split(',');
            const int32_t code = parts[0].toInt(nullptr, 16);
            const int32_t length = parts.size() > 1 ? parts[1].trimmed().mid(7).toInt() : -1;
            markers.push_back({code, length});
        } else if (line.startsWith("Comment, length ")) {
            markers.push_back({0xFE, line.mid(16).chopped(1).toInt()});
        }
    }
    return markers;
}

// Reads a whole file through the program's reader into memory.
struct Loaded {
    std::optional<MemImage> image;
    JImageMetadata record;
    int32_t targetCalls = 0;
};

inline void loadJpeg(const QString& path, Loaded& out, JStatus* status = nullptr) {
    readJpegImage(
        path, out.record,
        [&out](int32_t w, int32_t h) -> JImageAdapter& {
            ++out.targetCalls;
            out.image.emplace(w, h);
            return *out.image;
        },
        status);
}

// The values of the asked tags (each named with its group) as the metadata
// tool prints them, by tag name; "-" for a tag the file does not have.
inline QMap<QString, QString> toolTags(const QString& path, const QStringList& tags) {
    const ToolRun r =
        runTool("exiftool", QStringList{"-n", "-G1", "-s", "-f"} + tags + QStringList{path});
    QMap<QString, QString> out;
    for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
        const qsizetype group = line.indexOf(']');
        const qsizetype colon = line.indexOf(" : ");
        if (group >= 0 && colon > group)
            out[line.mid(group + 1, colon - group - 1).trimmed()] = line.mid(colon + 3);
    }
    return out;
}

// The payload of the file's first marker that the test accepts; empty when
// there is none.
template <class Test>
QByteArray markerPayload(const QString& path, Test&& accept) {
    Loaded back;
    loadJpeg(path, back);
    for (const auto& m : back.record.jpegMarkers)
        if (accept(m->marker(), m->length(), m->data()))
            return QByteArray(reinterpret_cast<const char*>(m->data()), qsizetype(m->length()));
    return {};
}

}  // namespace jpegtest
