// Feeds arbitrary bytes to the XMP packet edits as a packet read from a file.
// The edits never fail; a packet cleaned of its location holds none: cleaning
// it again changes nothing.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "imageio/jxmppacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    const QByteArray packet =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)mayHoldXmp(packet);
    (void)xmpForSave(packet, true, true);
    const std::optional<QByteArray> cleaned = xmpForSave(packet, false, true);
    // Zero bytes in a cleaned packet can make it read as wide text the second
    // time, which need not decode; those were checked for a location already.
    if (cleaned && !cleaned->contains('\0')) {
        const std::optional<QByteArray> again = xmpWithoutGps(*cleaned);
        if (!again || *again != *cleaned)
            std::abort();
    }
    return 0;
}
