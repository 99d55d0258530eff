// TIFF saves of a camera photo with one large metadata block, the position
// kept and left out side by side: leaving it out reads and judges the block,
// which must take time in proportion to its size.
//
// First an XMP packet (tag 700) of 100 000 properties: one element of 100 000
// attributes (1.8 MB), which the parser would read in time with the square of
// their number and is left out whole at once; as many attributes spread over
// elements of 1000 each, the most one element may have; and 100 000 ordinary
// properties written as elements.
//
// Then one field of 3 MB and 10 MB holding a text shaped against the judge
// (runs after a keyword, after '<', zero bytes, text that is not UTF-8,
// reference systems inside a name), each
// in the field where a file carries it. The left-out saves are the ones that
// used to take minutes already at 1 MB, or to overflow the stack; to run only
// some cases: bench_positionlesssave --benchmark_filter='Field.*/MB:3/'
// Then an XMP packet of elements nested one in the other, as deep as the
// size allows, which once cost some 35 bytes of memory per byte of packet.
// Last XMP packets of a great many small tokens, for each of which the
// cleaner once kept a record of 40 bytes or more: comments (alone and
// between blanks, so that no two cuts touch), processing instructions, text
// beside empty elements, CDATA sections, start tags that lose an attribute
// and elements cut.
// A table at the end sets each left-out save beside the kept one: the ratio
// of their processor times, to hold within 3 at 10 MB, and the peak resident
// memory above the kept save's as a multiple of the field's size, to hold
// within 6.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "bench/camerafile.h"
#include "bench/cdatapacket.h"
#include "bench/procmemory.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jsaveoptions.h"
#include "imageio/jtiffwriter.h"

namespace {

constexpr int32_t kWidth = 1500;
constexpr int32_t kHeight = 1000;
constexpr int32_t kProperties = 100000;

enum class Packet { OneElement, ElementsOfAThousand, Elements };

const char* nameOf(Packet p) {
    switch (p) {
        case Packet::OneElement:
            return "one element of 100000 attributes";
        case Packet::ElementsOfAThousand:
            return "100 elements of 1000 attributes";
        case Packet::Elements:
            return "100000 elements";
    }
    return "";
}

QByteArray packetOf(Packet p) {
    QByteArray x =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" "
        "exif:GPSLatitude=\"48,8.142N\" exif:GPSLongitude=\"11,14.808E\"";
    for (int32_t i = 0; i < kProperties; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (p == Packet::Elements) {
            if (i == 0)
                x += ">";
            x += "<my:p" + n + ">" + n + "</my:p" + n + ">";
            continue;
        }
        if (p == Packet::ElementsOfAThousand && i % 1000 == 0 && i > 0)
            x += "/><rdf:Description rdf:about=\"\"";
        x += " my:a" + n + "=\"" + n + "\"";
    }
    x += p == Packet::Elements ? "</rdf:Description>" : "/>";
    return x + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// A 16-bit TIFF/Exif save of the record, with its IPTC and ICC data, the
// position kept or left out.
JSaveInfo tiffSave(const JImageMetadata& record, const QString& path, bool keepPosition) {
    JSaveInfo info;
    info.path = path;
    info.fileType = JImageFileType::TiffExif;
    info.depth = 16;
    info.setDefaults(record);
    info.saveICC = info.saveIPTC = true;
    info.saveGPS = keepPosition;
    return info;
}

// Arg 0: the packet; arg 1: 1 keeps the position, 0 leaves it out.
void BM_TiffSaveWithLargePacket(benchmark::State& state) {
    const Packet kind = Packet(state.range(0));
    const bool keepPosition = state.range(1) != 0;
    QTemporaryDir dir;
    JImageMetadata record;
    const QByteArray packet = packetOf(kind);
    record.xmp.assign(reinterpret_cast<const uint8_t*>(packet.constData()), int32_t(packet.size()));
    const JSaveInfo info = tiffSave(record, dir.filePath("out.tif"), keepPosition);
    benchfile::SceneRows rows(kWidth, kHeight, 5);
    for (auto _ : state)
        writeTiffFile(record, rows, info, nullptr);
    state.SetLabel(QByteArray(nameOf(kind)) + ", " + QByteArray::number(packet.size() / 1000) +
                   " kB, position " + (keepPosition ? "kept" : "left out"));
}
BENCHMARK(BM_TiffSaveWithLargePacket)
    ->ArgsProduct({{int64_t(Packet::OneElement), int64_t(Packet::ElementsOfAThousand),
                    int64_t(Packet::Elements)},
                   {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// ---- One large field ----

// Xmp holds the text in a CDATA section; XmpElements holds it as the
// description's elements.
enum class Field { Description, UserComment, IptcCaption, Xmp, XmpElements };

// Whole units of `unit` up to n bytes.
QByteArray repeated(const QByteArray& unit, int64_t n) {
    QByteArray out;
    out.reserve(n);
    while (out.size() + unit.size() <= n)
        out += unit;
    return out;
}

QByteArray after(const QByteArray& head, const QByteArray& unit, int64_t n) {
    return head + repeated(unit, n - head.size());
}

// Text of a comment in UTF-16LE behind its code, one byte short of a whole
// last character, as a damaged file has it.
QByteArray oddUtf16Comment(int64_t n) {
    QByteArray unit;
    for (const char c : QByteArray("Frame 1234 of 5678, "))
        unit += QByteArray(1, c) + QByteArray(1, '\0');
    return QByteArray("UNICODE\0", 8) + repeated(unit, n - 9) + "7";
}

// Elements nested one in the other, as many as fit in n bytes.
QByteArray nestedElements(int64_t n) {
    const QByteArray open = "<p:a>";
    const QByteArray close = "</p:a>";
    const int64_t depth = n / (open.size() + close.size());
    return open.repeated(depth) + close.repeated(depth);
}

struct Shape {
    const char* name;
    Field field;
    QByteArray (*text)(int64_t n);
};

const Shape kShapes[] = {
    {"zero bytes, IPTC caption", Field::IptcCaption, [](int64_t n) { return QByteArray(n, 0); }},
    {"zero bytes, user comment", Field::UserComment, [](int64_t n) { return QByteArray(n, 0); }},
    {"POINT( then digits", Field::Description,
     [](int64_t n) { return after("POINT(", "0123456789", n); }},
    {"POINT then blanks", Field::Description, [](int64_t n) { return after("POINT", " ", n); }},
    {"< then blanks", Field::Description, [](int64_t n) { return after("<", " ", n); }},
    {"< then blanks, XMP CDATA", Field::Xmp, [](int64_t n) { return after("<", " ", n); }},
    {"< then blanks, IPTC caption", Field::IptcCaption,
     [](int64_t n) { return after("<", " ", n); }},
    {"Note: blanks, then a pair", Field::Description,
     [](int64_t n) {
         const QByteArray pair = "x lat=48.10205 lon=11.5076";
         return after("Note:", " ", n - pair.size()) + pair;
     }},
    {"1, repeated", Field::Description, [](int64_t n) { return repeated("1,", n); }},
    // A reference system inside a name, where every '-' may begin an ISO
    // 6709 position whose reference system runs to the name's end.
    {"reference systems in a name", Field::Description,
     [](int64_t n) { return repeated(":-48-011CRS", n); }},
    {"degrees-minutes-seconds, UTF-8", Field::Description,
     [](int64_t n) { return repeated("48\302\2608'8\"N ", n); }},
    // The octal escapes are Latin-1's sharp s, u umlaut and copyright sign:
    // single bytes above 0x7F, which make the text invalid as UTF-8.
    {"Latin-1 words and digits", Field::Description,
     [](int64_t n) { return repeated("Stra\337e 12, M\374nchen \251 2019, Gr\374\337e 48 ", n); }},
    {"odd-length UTF-16, user comment", Field::UserComment, oddUtf16Comment},
    {"digits, XMP CDATA", Field::Xmp, [](int64_t n) { return repeated("0123456789", n); }},
    {"nested elements, XMP", Field::XmpElements, nestedElements},
    // Every comment and instruction is cut, every text beside elements and
    // CDATA section is a piece of its element's text.
    {"comments, XMP", Field::XmpElements, [](int64_t n) { return repeated("<!---->", n); }},
    {"comments and blanks, XMP", Field::XmpElements,
     [](int64_t n) { return repeated("<!----> ", n); }},
    {"instructions, XMP", Field::XmpElements, [](int64_t n) { return repeated("<?p?>", n); }},
    {"text beside empty elements, XMP", Field::XmpElements,
     [](int64_t n) { return repeated("x<b/>", n); }},
    {"CDATA sections, XMP", Field::XmpElements,
     [](int64_t n) { return repeated("<![CDATA[x]]>", n); }},
    {"attributes that go, XMP", Field::XmpElements,
     [](int64_t n) { return repeated("<b geo:lat=\"1\"/>", n); }},
    {"elements cut, XMP", Field::XmpElements, [](int64_t n) { return repeated("<geo:lat/>", n); }},
};

// The text put in its field as a file read gives it; returns the bytes the
// field holds.
int64_t putField(JImageMetadata& record, Field field, const QByteArray& text) {
    auto bytes = [](const QByteArray& b) {
        return JArray<uint8_t>(reinterpret_cast<const uint8_t*>(b.constData()), int32_t(b.size()));
    };
    switch (field) {
        case Field::Description: {
            // ASCII fields keep their terminating zero.
            record.imageDescription.assign(text.constData(), int32_t(text.size() + 1));
            return text.size() + 1;
        }
        case Field::UserComment:
            record.userComment = bytes(text);
            return text.size();
        case Field::IptcCaption: {
            // Dataset 2:120 with an extended length: 0x8004, then 4 octets.
            QByteArray block("\x1C\x02\x78\x80\x04", 5);
            for (int shift = 24; shift >= 0; shift -= 8)
                block += char(uint8_t(text.size() >> shift));
            record.iptc = bytes(block + text);
            return block.size() + text.size();
        }
        case Field::Xmp: {
            const QByteArray packet = benchxmp::packetAround(text);
            record.xmp = bytes(packet);
            return packet.size();
        }
        case Field::XmpElements: {
            const QByteArray packet =
                "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
                "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                "rdf:about=\"\" xmlns:p=\"http://example.com/p/\">" +
                text + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
            record.xmp = bytes(packet);
            return packet.size();
        }
    }
    return 0;
}

struct SaveFigures {
    double seconds = 0;     // a save's, on the clock
    double cpuSeconds = 0;  // the process's processor time for a save
    int64_t peakKiB = 0;
    int64_t fieldBytes = 0;
};
// By shape, megabytes and whether the position was kept: the last run of
// each, the one the report shows.
std::map<std::tuple<int64_t, int64_t, bool>, SaveFigures> g_saves;

// Arg 0: the shape; arg 1: the text's size in MB; arg 2: 1 keeps the
// position, 0 leaves it out.
void BM_TiffSaveWithLargeField(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    const int64_t megabytes = state.range(1);
    const bool keepPosition = state.range(2) != 0;
    QTemporaryDir dir;
    JImageMetadata record;
    const int64_t fieldBytes = putField(record, shape.field, shape.text(megabytes * 1000000));
    const JSaveInfo info = tiffSave(record, dir.filePath("out.tif"), keepPosition);
    benchfile::SceneRows rows(kWidth, kHeight, 5);
    // Memory an earlier case freed goes back first, so that each peak is
    // this case's own.
    malloc_trim(0);
    benchmem::resetPeak();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
        writeTiffFile(record, rows, info, nullptr);
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const int64_t peakKiB = benchmem::statusKiB("VmHWM");
    state.counters["peak_MB"] = double(peakKiB) / 1024;
    state.SetLabel(QByteArray(shape.name) + ", " + QByteArray::number(megabytes) +
                   " MB, position " + (keepPosition ? "kept" : "left out"));
    const double saves = double(state.iterations());
    g_saves[{state.range(0), megabytes, keepPosition}] = {took.count() / saves, cpuSeconds / saves,
                                                          peakKiB, fieldBytes};
}
// Each field kept and then left out, one beside the other.
BENCHMARK(BM_TiffSaveWithLargeField)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int64_t shape = 0; shape < int64_t(std::size(kShapes)); ++shape)
            for (const int64_t megabytes : {3, 10})
                for (const int64_t kept : {1, 0})
                    b->Args({shape, megabytes, kept});
    })
    ->ArgNames({"shape", "MB", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// A figure with its decimals, or "-" for a case the filter left out.
std::string fixed(std::optional<double> v, int decimals) {
    if (!v)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *v);
    return text;
}

// Each left-out save beside the kept one of the same field. Both write the
// same image and flush it to the disk, whose time varies with the machine's
// other work; the judge's cost is processor time, which the check reads.
void printSaveTable() {
    std::set<std::pair<int64_t, int64_t>> fields;
    for (const auto& [key, figures] : g_saves)
        fields.insert({std::get<0>(key), std::get<1>(key)});
    if (fields.empty())
        return;
    std::printf(
        "\nOne large field, position kept and left out. At 3 MB and at 10 MB the left-out save\n"
        "must take at most 3 times the kept one's processor time (cpu ratio), and its peak\n"
        "resident memory exceed the kept one's by at most 6 times the field (extra/field).\n"
        "%-32s %3s %9s %9s %6s %9s %8s %8s %11s  %s\n",
        "field", "MB", "kept ms", "left ms", "ratio", "cpu ratio", "kept MB", "left MB",
        "extra/field", "bounds");
    for (const auto& [shape, megabytes] : fields) {
        std::optional<SaveFigures> kept, left;
        if (const auto it = g_saves.find({shape, megabytes, true}); it != g_saves.end())
            kept = it->second;
        if (const auto it = g_saves.find({shape, megabytes, false}); it != g_saves.end())
            left = it->second;
        auto ms = [](const std::optional<SaveFigures>& f) {
            return f ? std::optional(f->seconds * 1e3) : std::nullopt;
        };
        auto mb = [](const std::optional<SaveFigures>& f) {
            return f ? std::optional(double(f->peakKiB) / 1024) : std::nullopt;
        };
        std::optional<double> ratio, cpuRatio, extra;
        std::string verdict;
        if (kept && left) {
            ratio = left->seconds / kept->seconds;
            cpuRatio = left->cpuSeconds / kept->cpuSeconds;
            extra = double(left->peakKiB - kept->peakKiB) * 1024 / double(left->fieldBytes);
            verdict = *cpuRatio <= 3 && *extra <= 6 ? "ok" : "OVER";
        }
        std::printf("%-32s %3lld %9s %9s %6s %9s %8s %8s %11s  %s\n", kShapes[shape].name,
                    (long long)megabytes, fixed(ms(kept), 1).c_str(), fixed(ms(left), 1).c_str(),
                    fixed(ratio, 2).c_str(), fixed(cpuRatio, 2).c_str(), fixed(mb(kept), 1).c_str(),
                    fixed(mb(left), 1).c_str(), fixed(extra, 2).c_str(), verdict.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Every block from 128 kB up is mapped fresh and given back when freed,
    // at each size, as in a save that reads a text once. Left to itself, the
    // allocator raises that bound after a large block is freed, and a case's
    // time would depend on the cases before it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSaveTable();
    return 0;
}
