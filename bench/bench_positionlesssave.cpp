// A TIFF save of a camera photo whose XMP packet (tag 700) is large, with the
// position kept and left out side by side: leaving it out reads and judges
// the packet, which must take time in proportion to its size. The packets:
// one element of 100 000 attributes (1.8 MB), which the parser would read in
// time with the square of their number and is left out whole at once; as
// many attributes spread over elements of 1000 each, the most one element
// may have; and 100 000 ordinary properties written as elements.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "bench/camerafile.h"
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

// Arg 0: the packet; arg 1: 1 keeps the position, 0 leaves it out.
void BM_TiffSaveWithLargePacket(benchmark::State& state) {
    const Packet kind = Packet(state.range(0));
    const bool keepPosition = state.range(1) != 0;
    QTemporaryDir dir;
    JImageMetadata record;
    const QByteArray packet = packetOf(kind);
    record.xmp.assign(reinterpret_cast<const uint8_t*>(packet.constData()), int32_t(packet.size()));
    JSaveInfo info;
    info.path = dir.filePath("out.tif");
    info.fileType = JImageFileType::TiffExif;
    info.depth = 16;
    info.setDefaults(record);
    info.saveICC = info.saveIPTC = true;
    info.saveGPS = keepPosition;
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

}  // namespace
BENCHMARK_MAIN();
