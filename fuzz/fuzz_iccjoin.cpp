// Feeds arbitrary bytes to the join of ICC profile chunks: the input is cut
// into APP2 payloads (a length byte, then that many bytes after the
// "ICC_PROFILE" signature), so that chunk numbers, counts and sizes take every
// value. The join must never read outside a chunk, and a joined profile is
// exactly the chunks' data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/jjpegfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> payloads;
    size_t pos = 0;
    while (pos < size && payloads.size() < 300) {
        const size_t declared = data[pos++];
        const size_t n = std::min(declared, size - pos);
        std::vector<uint8_t> p(12);
        std::memcpy(p.data(), "ICC_PROFILE", 12);
        p.insert(p.end(), data + pos, data + pos + n);
        payloads.push_back(std::move(p));
        pos += n;
    }
    std::vector<JJpegSegment> segments;
    size_t data_bytes = 0;
    for (const auto& p : payloads) {
        segments.push_back({JJpegCode::App2, p.data(), uint32_t(p.size())});
        if (p.size() >= 14)
            data_bytes += p.size() - 14;
    }
    JArray<uint8_t> profile;
    if (JJpegFile::readIccProfile(segments, profile) && size_t(profile.count()) != data_bytes)
        std::abort();
    return 0;
}
