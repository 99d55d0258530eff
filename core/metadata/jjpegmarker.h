#pragma once
// One JPEG marker segment (a comment or an APPn segment) kept from a file that
// was read, so that it can be written back when the image is saved as JPEG.
// A plain value: copying a marker copies its bytes. One thread at a time.

#include <cstdint>
#include <memory>

class JJpegMarker {
public:
    JJpegMarker() = default;
    // Copies `length` bytes from `data`; a null `data` gives an empty payload.
    JJpegMarker(const uint8_t* data, uint32_t length, uint16_t code);
    JJpegMarker(const JJpegMarker& other);
    JJpegMarker& operator=(const JJpegMarker& other);

    // Replaces the payload by a copy of `length` bytes and sets the code. The new
    // buffer is filled before the old one is released, so `data` may point into
    // this marker's own payload.
    void assign(const uint8_t* data, uint32_t length, uint16_t code);

    // 0xFE for a comment, 0xE0 to 0xEF for APP0 to APP15.
    uint16_t marker() const { return m_marker; }
    // The payload without the marker and length bytes; null when empty.
    const uint8_t* data() const { return m_data.get(); }
    uint32_t length() const { return m_length; }

    bool operator==(const JJpegMarker& other) const;

private:
    uint16_t m_marker = 0;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_length = 0;
};
