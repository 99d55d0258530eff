#include "core/metadata/jjpegmarker.h"

#include <algorithm>
#include <cstring>

JJpegMarker::JJpegMarker(const uint8_t* data, uint32_t length, uint16_t code) {
    assign(data, length, code);
}

JJpegMarker::JJpegMarker(const JJpegMarker& other) {
    assign(other.data(), other.length(), other.marker());
}

JJpegMarker& JJpegMarker::operator=(const JJpegMarker& other) {
    if (&other != this)
        assign(other.data(), other.length(), other.marker());
    return *this;
}

void JJpegMarker::assign(const uint8_t* data, uint32_t length, uint16_t code) {
    if (!data)
        length = 0;
    std::unique_ptr<uint8_t[]> fresh;
    if (length > 0) {
        fresh.reset(new uint8_t[length]);
        std::memcpy(fresh.get(), data, length);
    }
    m_data = std::move(fresh);
    m_length = length;
    m_marker = code;
}

bool JJpegMarker::operator==(const JJpegMarker& other) const {
    return m_marker == other.m_marker && m_length == other.m_length &&
           std::equal(data(), data() + m_length, other.data());
}
