#pragma once
// JPEG marker segments (comments and APPn segments) kept from a file that was
// read, so that they can be written back when the image is saved as JPEG.
//
// JJpegMarker is one segment. Made on its own it owns its bytes, and copying
// any marker copies them. Two kinds of marker read bytes kept elsewhere: the
// markers of a JJpegMarkerList, which point into the list's one byte store,
// and a borrowing() marker, which points at another marker's payload. A file
// may carry millions of one-byte comments, and a heap block for each, with the
// allocator's own header and rounding, cost several times the bytes.
//
// JJpegMarkerList keeps markers in file order: the payloads end to end in one
// store, and a marker of 16 bytes for each. Its elements are used like
// pointers to markers: list[i]->length(), *list[i], list[i].get(), and
// list[i] = std::make_unique<JJpegMarker>(...) to replace one.
//
// Threads: plain values without a lock; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

class JJpegMarker {
public:
    JJpegMarker() = default;
    // Copies `length` bytes from `data`; a null `data` gives an empty payload.
    JJpegMarker(const uint8_t* data, uint32_t length, uint16_t code);
    // An owning copy, whatever kind `other` is.
    JJpegMarker(const JJpegMarker& other);
    // Takes over what `other` holds, its own bytes or its place in other bytes,
    // and leaves it empty.
    JJpegMarker(JJpegMarker&& other) noexcept;
    JJpegMarker& operator=(const JJpegMarker& other);
    JJpegMarker& operator=(JJpegMarker&& other) noexcept;
    ~JJpegMarker();

    // A marker that reads the payload of `other` where it lies, without a copy:
    // valid while `other` keeps its bytes (a list's marker: while its list is
    // neither changed nor gone).
    [[nodiscard]] static JJpegMarker borrowing(const JJpegMarker& other) noexcept;

    // Replaces the payload by a copy of `length` bytes and sets the code; the
    // marker owns its bytes from then on. The new buffer is filled before the
    // old one is released, so `data` may point into this marker's own payload.
    void assign(const uint8_t* data, uint32_t length, uint16_t code);

    // 0xFE for a comment, 0xE0 to 0xEF for APP0 to APP15.
    uint16_t marker() const { return m_marker; }
    // The payload without the marker and length bytes; null when empty.
    const uint8_t* data() const { return m_length > 0 ? m_data : nullptr; }
    uint32_t length() const { return m_length; }

    bool operator==(const JJpegMarker& other) const;

private:
    friend class JJpegMarkerList;
    // Takes `data` as it is: new[] bytes it then owns, or bytes kept elsewhere.
    JJpegMarker(const uint8_t* data, uint32_t length, uint16_t code, bool owned) noexcept
        : m_data(data), m_length(length), m_marker(code), m_owned(owned) {}
    void release() noexcept;

    const uint8_t* m_data = nullptr;  // new[] when owned
    uint32_t m_length = 0;
    uint16_t m_marker = 0;
    bool m_owned = false;
};

class JJpegMarkerList {
public:
    // One marker of the list, used as a pointer to it: it finds the marker by
    // its place, so it holds while the list lives and has that place. M is
    // JJpegMarker or const JJpegMarker.
    template <class M, class List>
    class Handle {
    public:
        M* get() const { return &m_list->m_markers[m_index]; }
        M* operator->() const { return get(); }
        M& operator*() const { return *get(); }
        explicit operator bool() const { return true; }
        // Not a pointer's assignment: a handle always stands for its marker.
        Handle& operator=(const Handle&) = delete;
        Handle(const Handle&) = default;
        // Replaces the marker by a copy of `*marker` (a null pointer: an empty
        // marker of code 0, which no save writes).
        Handle& operator=(std::unique_ptr<JJpegMarker> marker) requires(!std::is_const_v<M>) {
            m_list->replace(m_index, marker ? *marker : JJpegMarker());
            return *this;
        }

    private:
        friend class JJpegMarkerList;
        template <class, class>
        friend class Iterator;
        Handle(List* list, size_t index) : m_list(list), m_index(index) {}
        List* m_list;
        size_t m_index;
    };
    using Ref = Handle<JJpegMarker, JJpegMarkerList>;
    using ConstRef = Handle<const JJpegMarker, const JJpegMarkerList>;

    // Walks the list, handing out a Handle for each marker (its own, so that
    // a reference to it holds until the next step).
    template <class H, class List>
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = H;
        using difference_type = std::ptrdiff_t;
        using pointer = const H*;
        using reference = const H&;

        Iterator(const Iterator& other) = default;
        Iterator& operator=(const Iterator& other) {
            m_handle.m_list = other.m_handle.m_list;
            m_handle.m_index = other.m_handle.m_index;
            return *this;
        }

        const H& operator*() const { return m_handle; }
        const H* operator->() const { return &m_handle; }
        Iterator& operator++() {
            ++m_handle.m_index;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const {
            return m_handle.m_index == other.m_handle.m_index;
        }

    private:
        friend class JJpegMarkerList;
        Iterator(List* list, size_t index) : m_handle(list, index) {}
        H m_handle;
    };
    using iterator = Iterator<Ref, JJpegMarkerList>;
    using const_iterator = Iterator<ConstRef, const JJpegMarkerList>;

    JJpegMarkerList() = default;
    // A copy holds its own store, exactly as large as the payloads.
    JJpegMarkerList(const JJpegMarkerList& other);
    JJpegMarkerList(JJpegMarkerList&& other) noexcept = default;
    JJpegMarkerList& operator=(const JJpegMarkerList& other);
    JJpegMarkerList& operator=(JJpegMarkerList&& other) noexcept = default;

    size_t size() const { return m_markers.size(); }
    bool empty() const { return m_markers.empty(); }
    // Room for `markers` more markers of `bytes` more payload bytes in all, so
    // that a list filled to a known size is never grown nor left with room.
    void reserve(size_t markers, size_t bytes = 0);
    // Empty, its memory handed back.
    void clear();

    // Adds a copy of `length` bytes at `data` (null: an empty payload).
    void append(uint16_t code, const uint8_t* data, uint32_t length);
    void push_back(const JJpegMarker& marker) {
        append(marker.marker(), marker.data(), marker.length());
    }
    // Adds a copy of `*marker`; a null pointer adds nothing.
    void push_back(const std::unique_ptr<JJpegMarker>& marker) {
        if (marker)
            push_back(*marker);
    }
    void pop_back();

    Ref operator[](size_t i) { return Ref(this, i); }
    ConstRef operator[](size_t i) const { return ConstRef(this, i); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The same markers in the same order, byte for byte.
    bool operator==(const JJpegMarkerList& other) const;

private:
    // Copies `length` bytes to the end of the store and answers where they
    // went; markers that point into the store follow it when it moves.
    const uint8_t* store(const uint8_t* data, uint32_t length);
    void replace(size_t index, const JJpegMarker& marker);

    std::vector<uint8_t> m_bytes;
    std::vector<JJpegMarker> m_markers;
};
