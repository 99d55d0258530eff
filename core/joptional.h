#pragma once
// Field types of the profile header, the matching criteria and the metadata
// record: a value with a set flag, and a counted owned array.

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <typename T>
class JOptional {
public:
    JOptional() = default;
    explicit JOptional(const T& v) : m_value(v), m_isSet(true) {}

    bool isSet() const { return m_isSet; }
    JOptional& set(const T& v) {
        m_value = v;
        m_isSet = true;
        return *this;
    }
    // Keeps the value; only the flag goes.
    JOptional& clear() {
        m_isSet = false;
        return *this;
    }
    JOptional& reset() {
        m_value = T{};
        m_isSet = false;
        return *this;
    }
    const T& value() const { return m_value; }
    T valueOr(const T& d) const { return m_isSet ? m_value : d; }

    // Two unset values are equal whatever they store.
    bool operator==(const JOptional& o) const {
        if (!m_isSet && !o.m_isSet)
            return true;
        if (m_isSet != o.m_isSet)
            return false;
        return m_value == o.m_value;
    }
    bool operator!=(const JOptional& o) const { return !(*this == o); }

    // First source wins: takes the other's value only while this has none.
    void merge(const JOptional& o) {
        if (!m_isSet && o.m_isSet)
            *this = o;
    }

private:
    T m_value{};
    bool m_isSet = false;
};

// A counted array that owns its elements. Copies are explicit (assign), so a
// large blob is never duplicated by accident.
template <typename T>
class JArray {
public:
    JArray() = default;
    JArray(const T* src, int32_t n) { assign(src, n); }
    JArray(const JArray&) = delete;
    JArray& operator=(const JArray&) = delete;
    JArray(JArray&& o) noexcept : m_data(std::move(o.m_data)), m_count(o.m_count) { o.m_count = 0; }
    JArray& operator=(JArray&& o) noexcept {
        m_data = std::move(o.m_data);
        m_count = o.m_count;
        o.m_count = 0;
        return *this;
    }

    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    int32_t count() const { return m_count; }
    T* at(int32_t i) { return m_data.get() + i; }
    const T* at(int32_t i) const { return m_data.get() + i; }
    bool isSet() const { return m_count != 0; }

    // Replaces the contents by a copy of n elements; allocates before releasing.
    void assign(const T* src, int32_t n) {
        if (n <= 0 || !src) {
            clear();
            return;
        }
        std::unique_ptr<T[]> fresh(new T[size_t(n)]);
        std::copy(src, src + n, fresh.get());
        m_data = std::move(fresh);
        m_count = n;
    }
    void assign(const JArray& o) {
        if (&o != this)
            assign(o.data(), o.count());
    }
    // n zero-initialised elements.
    void resize(int32_t n) {
        if (n <= 0) {
            clear();
            return;
        }
        std::unique_ptr<T[]> fresh(new T[size_t(n)]());
        m_data = std::move(fresh);
        m_count = n;
    }
    void clear() {
        m_data.reset();
        m_count = 0;
    }
    bool operator==(const JArray& o) const {
        return m_count == o.m_count && std::equal(data(), data() + m_count, o.data());
    }
    // First source wins: copies the other's elements only while this is empty.
    void merge(const JArray& o) {
        if (!isSet() && o.isSet())
            assign(o);
    }

private:
    std::unique_ptr<T[]> m_data;
    int32_t m_count = 0;
};
