#pragma once
// Two blend weights per pixel, one for luminance and one for chrominance, that
// let the filter withhold noise removal pixel by pixel: weight 1 keeps the
// unfiltered value, 0 the filtered one. Weights are kept as 6-bit values in
// run-length rows; a row without any weight is not stored at all, so the filter
// passes it through untouched.
//
// Run word (16 bits): bits 15-10 the value 0..63, bits 9-0 the run length
// 1..1023. A row is runs adding up to the width, then the word 0.
//
// Threads: the tests, decodes and readRow* calls only read the tables and may
// run concurrently (the filter workers read different rows at once).
// writeRowBytes, copyFromProxy, init, clearRows and release change the tables
// and share the scratch rows, so they must not overlap with each other or with
// any read.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/jtypes.h"

class JProxyBitmap;

class JFilterMask {
public:
    static constexpr int32_t kMaxRun = 1023;

    static constexpr int32_t runValue(uint16_t word) { return word >> 10; }
    static constexpr int32_t runLength(uint16_t word) { return word & 0x3ff; }
    static constexpr uint16_t makeRun(int32_t value, int32_t length) {
        return uint16_t((value << 10) | length);
    }
    // What a stored value reads back as: 63 gives 255, 32 gives 130.
    static constexpr uint8_t valueToByte(int32_t value) {
        return uint8_t((value << 2) | (value >> 4));
    }

    JFilterMask() = default;
    virtual ~JFilterMask() = default;
    JFilterMask(const JFilterMask&) = delete;
    JFilterMask& operator=(const JFilterMask&) = delete;

    // Sizes the mask to rows of `width` pixels and `rows` rows, all empty.
    // Builds the new tables before dropping the old ones.
    void init(int32_t width, int32_t rows);
    // Frees everything; the mask is 0 by 0 afterwards.
    void release();
    // Empties every row; size and scratch rows stay.
    void clearRows();

    int32_t width() const { return m_width; }
    int32_t rows() const { return m_rows; }

    bool isEmpty() const { return isLumaEmpty() && isChromaEmpty(); }
    bool isLumaEmpty() const { return isTableEmpty(m_lumaRows); }
    bool isChromaEmpty() const { return isTableEmpty(m_chromaRows); }
    // Rows outside the mask count as empty.
    bool isRowEmpty(int32_t r) const { return isLumaRowEmpty(r) && isChromaRowEmpty(r); }
    bool isLumaRowEmpty(int32_t r) const { return lumaRow(r) == nullptr; }
    bool isChromaRowEmpty(int32_t r) const { return chromaRow(r) == nullptr; }
    // True when columns x0..x1 of row r have weight 0 in both tables.
    bool isRowSpanBlank(int32_t r, int32_t x0, int32_t x1) const;

    // Weights of columns x0..x1 (inclusive) of row r; columns or rows outside
    // the mask read as 0. `out` holds x1 - x0 + 1 values.
    void decodeLumaRow(int32_t r, int32_t x0, int32_t x1, float* out) const;
    void decodeChromaRow(int32_t r, int32_t x0, int32_t x1, float* out) const;
    void readRowWeights(int32_t r, int32_t x0, int32_t x1, float* luma, float* chroma) const;
    // The same as bytes 0..255.
    void readRowBytes(int32_t r, int32_t x0, int32_t x1, uint8_t* luma, uint8_t* chroma) const;
    // Paints bytes for columns x0..x1 of row r into both tables; the parts
    // outside the mask are ignored. A byte b is kept as the value b >> 2.
    void writeRowBytes(int32_t r, int32_t x0, int32_t x1, const uint8_t* luma,
                       const uint8_t* chroma);

    // Transfers of rectangle `rect` of a proxy bitmap (right and bottom
    // exclusive), mask position = proxy position + offset. Luminance weights
    // travel in the proxy's G plane, chrominance weights in its R plane; B and
    // the display plane are left alone. The rectangle is clipped to the proxy;
    // mask pixels outside the mask read as 0 and take no writes.
    void copyToProxy(const JPoint& offset, const JRect<int32_t>& rect, JProxyBitmap& target) const;
    // Changes the tables, like writeRowBytes.
    void copyFromProxy(const JPoint& offset, const JRect<int32_t>& rect,
                       const JProxyBitmap& source);

    // The stored run rows, null for an empty row or a row outside the mask.
    const uint16_t* lumaRow(int32_t r) const { return rowOf(m_lumaRows, r); }
    const uint16_t* chromaRow(int32_t r) const { return rowOf(m_chromaRows, r); }

private:
    using Row = std::unique_ptr<uint16_t[]>;
    using Table = std::vector<Row>;

    // Operations on raw run rows.
    static const uint16_t* findRun(const uint16_t* row, int32_t x, int32_t& start);
    static bool isSpanBlank(const uint16_t* row, int32_t x0, int32_t x1);
    static void decodeRunsToBytes(const uint16_t* row, int32_t x0, int32_t x1, uint8_t* out);
    static void decodeRunsToWeights(const uint16_t* row, int32_t x0, int32_t x1, float* out);
    static int32_t encodeSpan(const uint8_t* bytes, int32_t n, uint16_t* out);
    static int32_t spliceRuns(const uint16_t* old, const uint16_t* span, int32_t x0, uint16_t* out);
    int32_t makeBlankRow(uint16_t* out) const;
    Row updateRow(const uint8_t* bytes, int32_t x0, int32_t x1, const uint16_t* old);

    // Clip the span to the mask and decode the inside; zeros outside.
    void clipDecodeBytes(const Table& table, int32_t r, int32_t x0, int32_t x1, uint8_t* out) const;
    void clipDecodeWeights(const Table& table, int32_t r, int32_t x0, int32_t x1, float* out) const;
    void writeTableRow(Table& table, int32_t r, int32_t x0, int32_t x1, const uint8_t* bytes);
    // The mask row and the columns lo..hi of it that a proxy span of n pixels
    // from mask column x0 meets inside the mask; false when it meets none.
    bool maskSpan(int64_t row, int64_t x0, int64_t n, int32_t& lo, int32_t& hi) const;

    const uint16_t* rowOf(const Table& table, int32_t r) const {
        return (r >= 0 && r < m_rows) ? table[size_t(r)].get() : nullptr;
    }
    static bool isTableEmpty(const Table& table);

    Table m_lumaRows;
    Table m_chromaRows;
    int32_t m_width = 0;
    int32_t m_rows = 0;
    // width + 2 words each: a row has at most width runs plus its terminator.
    std::vector<uint16_t> m_spanScratch;
    std::vector<uint16_t> m_spliceScratch;
    std::vector<uint16_t> m_blankScratch;
};
