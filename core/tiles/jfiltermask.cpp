/*
 * Keeps two weight tables as run-length rows and converts byte or float spans to runs and back. A
 * write is clipped by writeTableRow, then updateRow encodes the span, splices it into the old row,
 * merges neighbouring runs and returns a new row. A read is clipped too, finds the run at its
 * first column and expands from there. updateRow works in the scratch rows that init sizes; before
 * init the mask is 0 by 0 and writes are ignored. A row whose values are all 0 is held as null.
 */
#include "core/tiles/jfiltermask.h"

#include <algorithm>
#include <utility>

#include "core/tiles/jproxybitmap.h"

void JFilterMask::init(int32_t width, int32_t rows) {
    width = std::max(width, 0);
    rows = std::max(rows, 0);
    const size_t scratchWords = size_t(width) + 2;
    Table luma(static_cast<size_t>(rows)), chroma(static_cast<size_t>(rows));
    std::vector<uint16_t> span(scratchWords), splice(scratchWords), blank(scratchWords);
    // The allocations are done by here and the swaps do not throw, so a failed init leaves the old
    // tables with their old size.
    m_lumaRows.swap(luma);
    m_chromaRows.swap(chroma);
    m_spanScratch.swap(span);
    m_spliceScratch.swap(splice);
    m_blankScratch.swap(blank);
    m_width = width;
    m_rows = rows;
}

void JFilterMask::release() {
    // Assigning a fresh vector gives the storage back, where clear() would keep the capacity. With
    // the size at 0, later reads give zeros and writes do nothing.
    m_lumaRows = Table();
    m_chromaRows = Table();
    m_spanScratch = std::vector<uint16_t>();
    m_spliceScratch = std::vector<uint16_t>();
    m_blankScratch = std::vector<uint16_t>();
    m_width = 0;
    m_rows = 0;
}

void JFilterMask::clearRows() {
    for (Row& row : m_lumaRows)
        row.reset();
    for (Row& row : m_chromaRows)
        row.reset();
}

bool JFilterMask::isTableEmpty(const Table& table) {
    // Looking for null is enough because updateRow returns null when a row's values are all 0.
    return std::all_of(table.begin(), table.end(), [](const Row& row) { return !row; });
}

bool JFilterMask::isRowSpanBlank(int32_t r, int32_t x0, int32_t x1) const {
    // Needs no clipping: rowOf gives null outside the mask, a negative x0 starts at the first run,
    // and columns past the width meet the terminator.
    return isSpanBlank(lumaRow(r), x0, x1) && isSpanBlank(chromaRow(r), x0, x1);
}

void JFilterMask::decodeLumaRow(int32_t r, int32_t x0, int32_t x1, float* out) const {
    clipDecodeWeights(m_lumaRows, r, x0, x1, out);
}

void JFilterMask::decodeChromaRow(int32_t r, int32_t x0, int32_t x1, float* out) const {
    clipDecodeWeights(m_chromaRows, r, x0, x1, out);
}

void JFilterMask::readRowWeights(int32_t r, int32_t x0, int32_t x1, float* luma,
                                 float* chroma) const {
    decodeLumaRow(r, x0, x1, luma);
    decodeChromaRow(r, x0, x1, chroma);
}

void JFilterMask::readRowBytes(int32_t r, int32_t x0, int32_t x1, uint8_t* luma,
                               uint8_t* chroma) const {
    clipDecodeBytes(m_lumaRows, r, x0, x1, luma);
    clipDecodeBytes(m_chromaRows, r, x0, x1, chroma);
}

void JFilterMask::writeRowBytes(int32_t r, int32_t x0, int32_t x1, const uint8_t* luma,
                                const uint8_t* chroma) {
    writeTableRow(m_lumaRows, r, x0, x1, luma);
    writeTableRow(m_chromaRows, r, x0, x1, chroma);
}

void JFilterMask::writeTableRow(Table& table, int32_t r, int32_t x0, int32_t x1,
                                const uint8_t* bytes) {
    if (x1 < x0 || x1 < 0 || x0 >= m_width || r < 0 || r >= m_rows)
        return;
    // bytes[0] belongs to column x0, so clipping on the left must move the source pointer too:
    // with x0 = -3, lo is 0 and reading starts at bytes + 3.
    const int32_t lo = std::max(0, x0);
    const int32_t hi = std::min(x1, m_width - 1);
    // The old row goes only once its replacement is built, so a failed
    // allocation leaves the table as it was.
    Row fresh = updateRow(bytes + (int64_t(lo) - x0), lo, hi, table[size_t(r)].get());
    table[size_t(r)] = std::move(fresh);
}

void JFilterMask::clipDecodeBytes(const Table& table, int32_t r, int32_t x0, int32_t x1,
                                  uint8_t* out) const {
    if (x1 < x0)
        return;
    const int64_t n = int64_t(x1) - x0 + 1;
    if (x1 < 0 || x0 >= m_width || r < 0 || r >= m_rows) {
        std::fill(out, out + n, uint8_t(0));
        return;
    }
    const int32_t lo = std::max(0, x0);
    const int32_t hi = std::min(x1, m_width - 1);
    // Zeroes the outputs beside the mask; the decode fills the rest. For width 100, x0 = -2 and x1
    // = 101, n is 104: out[0..1] and out[102..103] become 0 and columns 0..99 land in out[2..101].
    std::fill(out, out + (lo - int64_t(x0)), uint8_t(0));
    std::fill(out + (int64_t(hi) - x0 + 1), out + n, uint8_t(0));
    decodeRunsToBytes(table[size_t(r)].get(), lo, hi, out + (lo - int64_t(x0)));
}

void JFilterMask::clipDecodeWeights(const Table& table, int32_t r, int32_t x0, int32_t x1,
                                    float* out) const {
    if (x1 < x0)
        return;
    const int64_t n = int64_t(x1) - x0 + 1;
    if (x1 < 0 || x0 >= m_width || r < 0 || r >= m_rows) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const int32_t lo = std::max(0, x0);
    const int32_t hi = std::min(x1, m_width - 1);
    std::fill(out, out + (lo - int64_t(x0)), 0.0f);
    std::fill(out + (int64_t(hi) - x0 + 1), out + n, 0.0f);
    decodeRunsToWeights(table[size_t(r)].get(), lo, hi, out + (lo - int64_t(x0)));
}

// The run that covers column x (or the terminator) and, in `start`, its first
// column.
const uint16_t* JFilterMask::findRun(const uint16_t* row, int32_t x, int32_t& start) {
    int32_t pos = 0;
    // The <= passes over a run that ends just before x: for runs of 10 and 5 columns and x = 10,
    // the second run is returned with start 10. The row must not be null.
    while (*row != 0 && pos + runLength(*row) <= x) {
        pos += runLength(*row);
        ++row;
    }
    start = pos;
    return row;
}

bool JFilterMask::isSpanBlank(const uint16_t* row, int32_t x0, int32_t x1) {
    if (!row || x1 < x0)
        return true;
    int32_t start = 0;
    for (const uint16_t* run = findRun(row, x0, start); *run != 0 && start <= x1; ++run) {
        if (runValue(*run) != 0)
            return false;
        start += runLength(*run);
    }
    return true;
}

namespace {
// Expands runs from column x0 on into n outputs; a row that ends early leaves
// zeros behind it.
template <typename T, typename Convert>
void expandRuns(const uint16_t* run, int32_t runStart, int32_t x0, int64_t n, T* out,
                Convert convert) {
    int64_t done = 0;
    int64_t skip = x0 - runStart;  // the first run begins before x0
    for (; *run != 0 && done < n; ++run) {
        // findRun returns a run that extends past x0, so length minus skip is at least 1. A run of
        // 20 columns starting at 10, read from x0 = 15, has skip 5 and gives up to 15 outputs.
        const int64_t len = std::min<int64_t>(JFilterMask::runLength(*run) - skip, n - done);
        skip = 0;
        std::fill(out + done, out + done + len, convert(JFilterMask::runValue(*run)));
        done += len;
    }
    std::fill(out + done, out + n, T(0));
}
}  // namespace

void JFilterMask::decodeRunsToBytes(const uint16_t* row, int32_t x0, int32_t x1, uint8_t* out) {
    const int64_t n = int64_t(x1) - x0 + 1;
    if (!row) {
        std::fill(out, out + n, uint8_t(0));
        return;
    }
    int32_t start = 0;
    const uint16_t* run = findRun(row, x0, start);
    expandRuns(run, start, x0, n, out, [](int32_t v) { return valueToByte(v); });
}

void JFilterMask::decodeRunsToWeights(const uint16_t* row, int32_t x0, int32_t x1, float* out) {
    const int64_t n = int64_t(x1) - x0 + 1;
    if (!row) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    int32_t start = 0;
    const uint16_t* run = findRun(row, x0, start);
    expandRuns(run, start, x0, n, out, [](int32_t v) { return float(valueToByte(v)) / 255.0f; });
}

// Runs of n bytes, each at most kMaxRun long, then the terminator. Returns the
// word count including the terminator.
int32_t JFilterMask::encodeSpan(const uint8_t* bytes, int32_t n, uint16_t* out) {
    int32_t words = 0;
    int32_t i = 0;
    while (i < n) {
        // Comparing after the shift joins bytes that differ just in their low two bits: 4, 5, 7, 8
        // become a run of three with value 1 and a run of one with value 2. 2000 equal bytes split
        // into 1023 and 977.
        const int32_t value = bytes[i] >> 2;
        int32_t length = 0;
        while (i < n && (bytes[i] >> 2) == value && length < kMaxRun) {
            ++length;
            ++i;
        }
        out[words++] = makeRun(value, length);
    }
    out[words++] = 0;
    return words;
}

int32_t JFilterMask::makeBlankRow(uint16_t* out) const {
    int32_t words = 0;
    // A blank row still needs real runs for spliceRuns to cut. Width 2500 gives lengths 1023, 1023
    // and 454; with a length of at least 1 these words differ from the terminator although their
    // value is 0.
    for (int32_t left = m_width; left > 0; left -= kMaxRun)
        out[words++] = makeRun(0, std::min(left, kMaxRun));
    out[words++] = 0;
    return words;
}

// The old row with columns x0 .. x0 + span length - 1 replaced by the span's
// runs; the old runs cut by either edge keep their outside parts. Returns the
// word count including the terminator.
int32_t JFilterMask::spliceRuns(const uint16_t* old, const uint16_t* span, int32_t x0,
                                uint16_t* out) {
    int32_t words = 0;
    int32_t pos = 0;  // first column of *old
    // Take one old run of 10 columns, x0 = 3 and a span of 4: this loop copies nothing, the left
    // part keeps 3 columns, end becomes 7 and the right part keeps 0 + 10 - 7 = 3, so the row
    // still adds up to 10.
    while (*old != 0 && pos + runLength(*old) <= x0) {
        pos += runLength(*old);
        out[words++] = *old++;
    }
    if (*old != 0 && pos < x0)
        out[words++] = makeRun(runValue(*old), x0 - pos);

    int32_t end = x0;
    for (; *span != 0; ++span) {
        end += runLength(*span);
        out[words++] = *span;
    }

    // pos still marks the start of the run cut at x0, so a run that crosses both edges of the span
    // is measured from its true beginning. If pos equals end afterwards, the next old run is
    // copied whole.
    while (*old != 0 && pos + runLength(*old) <= end)
        pos += runLength(*old++);
    if (*old != 0 && pos < end) {
        out[words++] = makeRun(runValue(*old), pos + runLength(*old) - end);
        ++old;
    }
    while (*old != 0)
        out[words++] = *old++;
    out[words++] = 0;
    return words;
}

JFilterMask::Row JFilterMask::updateRow(const uint8_t* bytes, int32_t x0, int32_t x1,
                                        const uint16_t* old) {
    encodeSpan(bytes, x1 - x0 + 1, m_spanScratch.data());
    if (!old) {
        makeBlankRow(m_blankScratch.data());
        old = m_blankScratch.data();
    }
    uint16_t* spliced = m_spliceScratch.data();
    const int32_t n = spliceRuns(old, m_spanScratch.data(), x0, spliced);
    // n counts the terminator, hence n - 1. Bytes below 4 are stored as 0, so painting 3 over a
    // whole row empties it as well.
    if (std::all_of(spliced, spliced + n - 1, [](uint16_t w) { return runValue(w) == 0; }))
        return nullptr;

    // Merge neighbours of one value in place while the merged run still fits.
    int32_t words = 0;
    // words never passes i, so writing in place cannot overwrite a run that is still to be read.
    // Runs of 1000 and 100 with the same value stay apart, because 1100 would spill into the value
    // bits.
    for (int32_t i = 0; i < n - 1; ++i) {
        const uint16_t run = spliced[i];
        if (words > 0 && runValue(spliced[words - 1]) == runValue(run) &&
            runLength(spliced[words - 1]) + runLength(run) <= kMaxRun) {
            const uint16_t prev = spliced[words - 1];
            spliced[words - 1] = makeRun(runValue(prev), runLength(prev) + runLength(run));
        } else {
            spliced[words++] = run;
        }
    }
    spliced[words++] = 0;

    Row row(new uint16_t[size_t(words)]);
    std::copy(spliced, spliced + words, row.get());
    return row;
}

bool JFilterMask::maskSpan(int64_t row, int64_t x0, int64_t n, int32_t& lo, int32_t& hi) const {
    // 64-bit: an offset added to a proxy position may leave the 32-bit range.
    if (row < 0 || row >= m_rows)
        return false;
    // With width 10, x0 = -5 and n = 20, the span -5..14 becomes lo = 0 and hi = 9. lo and hi are
    // set only when the result is true.
    const int64_t first = std::max<int64_t>(x0, 0);
    const int64_t last = std::min<int64_t>(x0 + n - 1, int64_t(m_width) - 1);
    if (first > last)
        return false;
    lo = int32_t(first);
    hi = int32_t(last);
    return true;
}

namespace {
// The rectangle clipped to the proxy's pixels.
JRect<int32_t> clipToProxy(const JRect<int32_t>& rect, const JProxyBitmap& proxy) {
    JRect<int32_t> r = rect;
    r.intersect(JRect<int32_t>(0, 0, proxy.width(), proxy.height()));
    return r;
}
}  // namespace

void JFilterMask::copyToProxy(const JPoint& offset, const JRect<int32_t>& rect,
                              JProxyBitmap& target) const {
    const JRect<int32_t> r = clipToProxy(rect, target);
    if (r.isEmpty() || target.isNull())
        return;
    const int64_t n = r.width();
    const int64_t x0 = int64_t(offset.x) + r.left;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* luma = target.green() + target.offset(r.left, y);
        uint8_t* chroma = target.red() + target.offset(r.left, y);
        // Zeroed first because maskSpan may reject the row or shorten it, and readRowBytes then
        // writes just the columns lo..hi.
        std::fill(luma, luma + n, uint8_t(0));
        std::fill(chroma, chroma + n, uint8_t(0));
        int32_t lo = 0, hi = 0;
        if (maskSpan(int64_t(offset.y) + y, x0, n, lo, hi))
            readRowBytes(int32_t(int64_t(offset.y) + y), lo, hi, luma + (lo - x0),
                         chroma + (lo - x0));
    }
}

void JFilterMask::copyFromProxy(const JPoint& offset, const JRect<int32_t>& rect,
                                const JProxyBitmap& source) {
    const JRect<int32_t> r = clipToProxy(rect, source);
    if (r.isEmpty() || source.isNull())
        return;
    const int64_t x0 = int64_t(offset.x) + r.left;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        int32_t lo = 0, hi = 0;
        // A row beside the mask is skipped without ending the loop: with a negative offset.y,
        // later rows can still fall inside.
        if (!maskSpan(int64_t(offset.y) + y, x0, r.width(), lo, hi))
            continue;
        const int64_t at = source.offset(r.left, y) + (lo - x0);
        writeRowBytes(int32_t(int64_t(offset.y) + y), lo, hi, source.green() + at,
                      source.red() + at);
    }
}
