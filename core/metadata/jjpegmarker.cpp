/*
 * Keeps the payload of a JPEG segment either in a buffer the marker owns or as a pointer into
 * bytes held elsewhere, told apart by a flag. Copies allocate a buffer, while moves carry pointer
 * and flag over unchanged. The list appends payloads to one byte vector, and when that vector
 * grows, the markers pointing into it are shifted along. A marker changed through a handle may own
 * its bytes, so the list checks the flag before adjusting a pointer.
 */
#include "core/metadata/jjpegmarker.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

// A list's marker costs these bytes beside its payload; the reader's memory
// tests count on it.
static_assert(sizeof(JJpegMarker) <= 16);

JJpegMarker::JJpegMarker(const uint8_t* data, uint32_t length, uint16_t code) {
    assign(data, length, code);
}

JJpegMarker::JJpegMarker(const JJpegMarker& other) {
    assign(other.data(), other.length(), other.marker());
}

JJpegMarker::JJpegMarker(JJpegMarker&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_length(std::exchange(other.m_length, 0)),
      m_marker(std::exchange(other.m_marker, 0)),
      m_owned(std::exchange(other.m_owned, false)) {}

JJpegMarker& JJpegMarker::operator=(const JJpegMarker& other) {
    if (&other != this)
        assign(other.data(), other.length(), other.marker());
    return *this;
}

// The self test has to come first, since release() would free the very bytes about to be taken
// over.
JJpegMarker& JJpegMarker::operator=(JJpegMarker&& other) noexcept {
    if (&other != this) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_marker = std::exchange(other.m_marker, 0);
        m_owned = std::exchange(other.m_owned, false);
    }
    return *this;
}

JJpegMarker::~JJpegMarker() {
    release();
}

void JJpegMarker::release() noexcept {
    if (m_owned)
        delete[] m_data;
    m_data = nullptr;
    m_owned = false;
}

JJpegMarker JJpegMarker::borrowing(const JJpegMarker& other) noexcept {
    return JJpegMarker(other.data(), other.length(), other.marker(), false);
}

void JJpegMarker::assign(const uint8_t* data, uint32_t length, uint16_t code) {
    if (!data)
        length = 0;
    uint8_t* fresh = nullptr;
    if (length > 0) {
        // If this allocation throws, the marker still holds its old payload, because nothing has
        // been changed yet.
        fresh = new uint8_t[length];
        std::memcpy(fresh, data, length);
    }
    release();
    m_data = fresh;
    m_owned = fresh != nullptr;
    m_length = length;
    m_marker = code;
}

bool JJpegMarker::operator==(const JJpegMarker& other) const {
    return m_marker == other.m_marker && m_length == other.m_length &&
           std::equal(data(), data() + m_length, other.data());
}

namespace {

// Whether `p` points at one of the `n` bytes from `begin`.
bool pointsInto(const uint8_t* p, const uint8_t* begin, size_t n) {
    const std::less<const uint8_t*> before;
    return begin && !before(p, begin) && before(p, begin + n);
}

}  // namespace

JJpegMarkerList::JJpegMarkerList(const JJpegMarkerList& other) {
    size_t bytes = 0;
    for (const JJpegMarker& m : other.m_markers)
        bytes += m.length();
    reserve(other.size(), bytes);
    for (const JJpegMarker& m : other.m_markers)
        push_back(m);
}

JJpegMarkerList& JJpegMarkerList::operator=(const JJpegMarkerList& other) {
    if (&other != this) {
        JJpegMarkerList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void JJpegMarkerList::reserve(size_t markers, size_t bytes) {
    // Growing this vector relocates the markers through their noexcept move constructor, so
    // pointers into the store survive. Their copy constructor would give each one a heap buffer of
    // its own.
    m_markers.reserve(m_markers.size() + markers);
    if (m_bytes.capacity() - m_bytes.size() >= bytes)
        return;
    const uint8_t* const before = m_bytes.data();
    const size_t held = m_bytes.size();
    m_bytes.reserve(held + bytes);
    const uint8_t* const after = m_bytes.data();
    if (after == before)
        return;
    // A payload that began 5 bytes into the old buffer begins 5 bytes into the new one. Markers
    // that own their bytes stay as they are.
    for (JJpegMarker& m : m_markers)
        if (!m.m_owned && pointsInto(m.m_data, before, held))
            m.m_data = after + (m.m_data - before);
}

void JJpegMarkerList::clear() {
    m_markers = {};
    m_bytes = {};
}

const uint8_t* JJpegMarkerList::store(const uint8_t* data, uint32_t length) {
    if (!data || length == 0)
        return nullptr;
    // The bytes may be a marker's of this very list, which growing moves.
    const bool own = pointsInto(data, m_bytes.data(), m_bytes.size());
    const size_t offset = own ? size_t(data - m_bytes.data()) : 0;
    // Asking for at least the present capacity again keeps many small appends from moving the
    // store each time: a full store of 8 bytes that gets 1 more reserves 16. Growth goes through
    // reserve() because that also corrects the markers' pointers.
    if (m_bytes.capacity() - m_bytes.size() < length)
        reserve(0, std::max<size_t>(length, m_bytes.capacity()));
    if (own)
        data = m_bytes.data() + offset;
    const size_t at = m_bytes.size();
    m_bytes.insert(m_bytes.end(), data, data + length);
    return m_bytes.data() + at;
}

void JJpegMarkerList::append(uint16_t code, const uint8_t* data, uint32_t length) {
    if (!data)
        length = 0;
    const uint8_t* const kept = store(data, length);
    m_markers.push_back(JJpegMarker(kept, length, code, false));
}

// The old payload's bytes stay in the store. The index is not checked and must be below size().
void JJpegMarkerList::replace(size_t index, const JJpegMarker& marker) {
    const uint8_t* const kept = store(marker.data(), marker.length());
    m_markers[index] = JJpegMarker(kept, marker.length(), marker.marker(), false);
}

// The list must not be empty. After replace() the last marker's bytes need not end the store: with
// payloads of 3 and 2 bytes, replacing the first by 4 bytes makes a store of 9 in which the last
// marker ends at 5, so popping it shortens nothing.
void JJpegMarkerList::pop_back() {
    const JJpegMarker& last = m_markers.back();
    // The store's last bytes are freed with the marker that held them.
    if (!last.m_owned && last.length() > 0 &&
        last.m_data + last.length() == m_bytes.data() + m_bytes.size())
        m_bytes.resize(m_bytes.size() - last.length());
    m_markers.pop_back();
}

bool JJpegMarkerList::operator==(const JJpegMarkerList& other) const {
    return m_markers == other.m_markers;
}
