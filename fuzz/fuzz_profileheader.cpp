// The header-only read of profile files, which the library runs over every
// file of its folders: it answers true or false and never throws. A header it
// reads writes and reads back to the same bytes. The whole-header readers of
// the three versions throw only JEx.

#include <QByteArray>
#include <QDataStream>
#include <cstdint>

#include "core/io/jsavefile.h"
#include "core/jex.h"
#include "noise/jnoiseprofile.h"

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray binaryOf(const JProfileHeader& h) {
    return streamBytes([&](QDataStream& s) {
        JProfileHeader::writeBinary(s, h);
        JProfileHeader::writeXml(s, h);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    JProfileHeader h;
    h.comment.set("kept");
    const QByteArray before = binaryOf(h);
    QDataStream s(bytes);
    if (JNoiseProfile::readHeader(s, h)) {
        const QByteArray once = binaryOf(h);
        QDataStream back(once);
        JProfileHeader h2;
        JProfileHeader::readV4(back, h2);
        check(binaryOf(h2) == once);
    } else {
        check(binaryOf(h) == before);
    }

    using Reader = void (*)(QDataStream&, JProfileHeader&);
    for (Reader read :
         {&JProfileHeader::readV2, &JProfileHeader::readV3, &JProfileHeader::readV4}) {
        QDataStream direct(bytes);
        JProfileHeader any;
        try {
            read(direct, any);
            binaryOf(any);
        } catch (const JEx&) {
        }
    }
    return 0;
}
