// Feeds arbitrary bytes to the Photoshop image-resource scan as the joined
// payloads of APP13 markers; whatever the sizes and name lengths say, the scan
// stays inside the bytes and an IPTC block it finds is a part of them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "imageio/jjpegfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    JArray<uint8_t> iptc;
    if (JJpegFile::findIptcResource(data, int64_t(size), iptc)) {
        if (size_t(iptc.count()) > size)
            std::abort();
        volatile uint32_t sum = 0;
        for (int32_t i = 0; i < iptc.count(); ++i)
            sum = sum + *iptc.at(i);
        (void)sum;
    }
    return 0;
}
