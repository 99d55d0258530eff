#include "imageio/jjpegfile.h"

#include <fcntl.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/io/jsavefile.h"
#include "core/io/jstreamdevice.h"
#include "core/jex.h"
#include "core/jreadmeter.h"
#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "core/tiles/jimageadapter.h"
#include "core/tiles/jpixelrows.h"
#include "imageio/jfieldsleftout.h"
#include "imageio/jsaveoptions.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

constexpr size_t kInputBuffer = 65536;
// The most the library is handed at a time. Its Huffman decoder takes a fast
// path while 512 bytes per block of a unit are at hand, and that path decodes
// a bad code as zero without a word; whether damaged data was noticed then
// depended on where a read happened to end. Below that it checks every code.
constexpr size_t kLibraryWindow = 256;
// Bytes already handed out that the buffer keeps in front of new ones, so
// that the bytes a warning skipped can be looked at (up to this many; of
// older ones only a run of fill bytes is counted).
constexpr size_t kInputHistory = 4096;
constexpr size_t kOutputBuffer = 65536;

}  // namespace

// The library's objects and everything its callbacks reach. The callbacks find
// it through the objects' client_data.
struct JJpegLibrary {
    jpeg_error_mgr errors{};
    // Where a fatal error of the library lands, inside JJpegFile::call.
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    // A failure of our own source or destination, carried across the library
    // (which cannot pass an exception) and thrown when the call returns.
    std::exception_ptr cause;
    // Set by the first fatal error: the library's state is then undefined and
    // only destruction is allowed.
    bool failed = false;
    // The fatal error was a warning of damaged data (the message is the
    // library's text of it).
    bool damaged = false;

    std::unique_ptr<jpeg_decompress_struct> decompress;
    std::unique_ptr<JStreamDevice> input;
    jpeg_source_mgr source{};
    std::vector<uint8_t> inputBuffer;
    // The bytes read from the device and not yet handed to the library.
    // The buffer begins with up to kInputHistory bytes handed out before.
    size_t inputPos = 0;
    size_t inputEnd = 0;
    // How many fill bytes (see isFill) stand in the file right before the
    // buffer's first byte: skipped bytes older than the history are judged by
    // it.
    int64_t fillBeforeBuffer = 0;
    bool startOfFile = true;
    // The comments and APPn markers read, in file order, each as its code's
    // byte, its payload's length (two bytes, big-endian) and its payload:
    // keeping one costs the same however many came before (the library's own
    // list is walked to its end for each), and a few bytes more than the
    // payload. They fill blocks, one after the other, that grow with what is
    // kept: making room never copies what is kept already, nor clears bytes
    // that the read then overwrites, which for a file of hundreds of
    // megabytes of markers cost more than reading them. Released once the
    // record has them.
    struct KeptBlock {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<KeptBlock> keptMarkers;
    // How many bytes the blocks hold in all, how many markers, and how many
    // of these (with how many payload bytes) are ICC or Photoshop markers,
    // which the record keeps as fields of their own: the record's list is
    // sized once, exactly.
    int64_t keptBytes = 0;
    int64_t keptMarkerCount = 0;
    int64_t fieldMarkerCount = 0;
    int64_t fieldMarkerBytes = 0;
    // The file ended and our source made up its end marker.
    bool endMadeUp = false;
    bool headerRead = false;
    // Pixels are being decoded: warnings of damaged data refuse the file from
    // now on. (In the header a missing part ends in an error of its own.)
    bool decoding = false;
    // The file ended before its end marker while rows were still to come, and
    // the library went on with the end marker our source made up. Whether that
    // cost pixels is known once the rows are decoded; from the moment it ends,
    // `message` holds the library's text of the early end.
    bool endedEarly = false;
    // Every row has been handed out; only the end marker is still looked for.
    bool rowsRead = false;

    std::unique_ptr<jpeg_compress_struct> compress;
    std::unique_ptr<JSaveFile> output;  // discarded unless committed
    jpeg_destination_mgr destination{};
    std::vector<uint8_t> outputBuffer;
};

namespace {

JJpegLibrary& libraryOf(j_common_ptr c) {
    return *static_cast<JJpegLibrary*>(c->client_data);
}
JJpegLibrary& libraryOf(j_decompress_ptr d) {
    return *static_cast<JJpegLibrary*>(d->client_data);
}
JJpegLibrary& libraryOf(j_compress_ptr c) {
    return *static_cast<JJpegLibrary*>(c->client_data);
}

// A fatal error: keep the library's text and leave for the jump point. The
// object is not destroyed here; its owner's close() does that, once.
void errorExit(j_common_ptr c) {
    JJpegLibrary& lib = libraryOf(c);
    (*c->err->format_message)(c, lib.message);
    std::longjmp(lib.jump, 1);
}

// Warnings (corrupt data the library can step over) are not printed: the
// program has no console to show them.
void outputMessage(j_common_ptr) {}

// Warnings that mean the pixels are not the file's: the coded data ends early,
// or had to be skipped or guessed. The library would go on and fill the rest
// with grey or shifted blocks, and a later save would write the damage as a
// good photo. (An early end of the file is judged apart: see emitMessage.)
bool isDamageWarning(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

// What encoders and cameras write between coded data and the next marker:
// zero bytes and 0xFF bytes. The library counts a 0xFF byte as skipped only
// with a zero after it; before a marker it belongs to the marker.
bool isFill(uint8_t b) {
    return b == 0x00 || b == 0xFF;
}

// The length of the run of fill bytes that ends at `end`, given the length of
// the run that ends at `begin`.
int64_t fillRunEndingAt(const uint8_t* begin, const uint8_t* end, int64_t runBefore) {
    const uint8_t* p = end;
    while (p > begin && isFill(p[-1]))
        --p;
    return p == begin ? runBefore + (end - begin) : end - p;
}

// Whether the `count` bytes the library skipped before its read position `p`
// are all fill. The position is right after them or at the marker's 0xFF
// bytes (skipped bytes never end in 0xFF). Those the buffer still holds are
// looked at; older ones must lie in the run of fill before the buffer, or
// nothing shows that they carry no coded data.
bool skippedOnlyFill(const JJpegLibrary& lib, int64_t count, const uint8_t* p) {
    const uint8_t* const start = lib.inputBuffer.data();
    if (count <= 0 || p < start || p > start + lib.inputEnd)
        return false;
    while (p > start && p[-1] == 0xFF)
        --p;
    const int64_t held = std::min<int64_t>(count, p - start);
    return std::all_of(p - held, p, isFill) && count - held <= lib.fillBeforeBuffer;
}

// Extraneous bytes before a marker. Among the header's segments they are
// harmless, and camera files carry them. After coded data, before a restart
// marker, the next scan or the end marker alike, they are what the decoder
// did not use: it lost its place in damaged data and finished early, and
// every row after the damage is shifted. Only fill is let through there.
// Bytes before the end marker that our source made up are judged with the
// early end of the file (refuseCostlyEarlyEnd).
bool isDamagedTail(const JJpegLibrary& lib, j_common_ptr c) {
    if (c->err->msg_code != JWRN_EXTRANEOUS_DATA || !c->is_decompressor)
        return false;
    if (c->err->msg_parm.i[1] == JPEG_EOI && lib.endMadeUp)
        return false;
    return !skippedOnlyFill(lib, c->err->msg_parm.i[0],
                            reinterpret_cast<j_decompress_ptr>(c)->src->next_input_byte);
}

// Counts warnings as the library's own handler does; once pixels are decoded,
// a warning of damaged data becomes a fatal error with the library's text.
// An early end of the file is no damage by itself: a file that lacks only its
// end marker holds every pixel, and the Huffman decoders warn as soon as they
// need a bit past the data. What no warning shows, readPixels checks.
void emitMessage(j_common_ptr c, int level) {
    if (level >= 0)
        return;  // trace messages
    c->err->num_warnings++;
    JJpegLibrary& lib = libraryOf(c);
    const int code = c->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        if (!lib.rowsRead && !lib.endedEarly) {
            lib.endedEarly = true;
            (*c->err->format_message)(c, lib.message);
        }
        return;
    }
    if (!lib.decoding || (!isDamageWarning(code) && !isDamagedTail(lib, c)))
        return;
    // Met where the file ended, the made-up end marker is no marker of the
    // file's: the early end is the damage to name.
    const bool metTheEnd = code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC;
    if (!(lib.endedEarly && metTheEnd))
        (*c->err->format_message)(c, lib.message);
    lib.damaged = true;
    std::longjmp(lib.jump, 1);
}

// Whether an early end of the file cost pixels that no warning reported: the
// arithmetic decoder reads the made-up end as zero data without a word, and
// a scan that never came leaves a component unscanned or, in a progressive
// file, coefficients short of full precision. Asks the library's state of
// the image, which is there until the decompression finishes.
bool earlyEndCostPixels(const jpeg_decompress_struct& d) {
    if (d.arith_code)
        return true;
    for (int c = 0; c < d.num_components; ++c) {
        if (!d.comp_info[c].quant_table)
            return true;
        if (d.progressive_mode &&
            std::any_of(d.coef_bits[c], d.coef_bits[c] + DCTSIZE2, [](int al) { return al != 0; }))
            return true;
    }
    return false;
}

// The jump point of every call into the library. It and the frames up to the
// library hold no object with a destructor, so a fatal error's jump skips
// nothing that C++ would have to clean up.
bool callGuarded(JJpegLibrary* lib, void (*fn)(void*), void* arg) {
    if (setjmp(lib->jump) != 0)
        return false;
    fn(arg);
    return true;
}

void initSource(j_decompress_ptr d) {
    libraryOf(d).startOfFile = true;
}

// As the library's own file source: an empty file is an error, a file that
// ends early gets an end-of-image marker and a warning. The bytes go to the
// library a window at a time, however the device delivers them.
boolean fillInputBuffer(j_decompress_ptr d) {
    JJpegLibrary& lib = libraryOf(d);
    if (lib.inputPos == lib.inputEnd) {
        const size_t keep = std::min(kInputHistory, lib.inputEnd);
        uint8_t* const buffer = lib.inputBuffer.data();
        const size_t dropped = lib.inputEnd - keep;
        lib.fillBeforeBuffer = fillRunEndingAt(buffer, buffer + dropped, lib.fillBeforeBuffer);
        std::memmove(buffer, buffer + dropped, keep);
        lib.inputPos = lib.inputEnd = keep;
        int64_t n = 0;
        bool failed = false;
        try {
            n = lib.input->read(buffer + keep, int64_t(kInputBuffer));
        } catch (...) {
            lib.cause = std::current_exception();
            failed = true;
        }
        if (failed)
            ERREXIT(d, JERR_FILE_READ);
        if (n <= 0) {
            if (lib.startOfFile)
                ERREXIT(d, JERR_INPUT_EMPTY);
            WARNMS(d, JWRN_JPEG_EOF);
            buffer[keep] = 0xFF;
            buffer[keep + 1] = JPEG_EOI;
            n = 2;
            lib.endMadeUp = true;
        }
        lib.inputEnd = keep + size_t(n);
    }
    const size_t window = std::min(kLibraryWindow, lib.inputEnd - lib.inputPos);
    d->src->next_input_byte = lib.inputBuffer.data() + lib.inputPos;
    d->src->bytes_in_buffer = window;
    lib.inputPos += window;
    lib.startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr d, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* src = d->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        fillInputBuffer(d);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

// Copies the next `n` bytes of the file through the source, as the library's
// own marker reading takes them (made-up end markers included at the end of
// the file). Our source never suspends, so a suspension would be a fault.
void readSourceBytes(j_decompress_ptr d, uint8_t* out, int64_t n) {
    jpeg_source_mgr* src = d->src;
    while (n > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(d))
            ERREXIT(d, JERR_CANT_SUSPEND);
        const size_t take = size_t(std::min<int64_t>(n, int64_t(src->bytes_in_buffer)));
        std::memcpy(out, src->next_input_byte, take);
        src->next_input_byte += take;
        src->bytes_in_buffer -= take;
        out += take;
        n -= int64_t(take);
    }
}

// Bytes in keptMarkers in front of each payload.
constexpr int64_t kKeptMarkerHead = 3;
// The first block of kept markers, which holds the largest marker; a later
// one is an eighth of what is kept by then, if that is more, so that a few
// dozen blocks hold a file's markers and the last one's room is a small part
// of them.
constexpr size_t kFirstKeptBlock = 65536;
static_assert(kFirstKeptBlock >= size_t(kKeptMarkerHead) + kJpegMaxPayload);

// Adds a kept marker of `length` bytes and answers where its payload is to
// be read to; null when memory ran out. No exception may cross the library,
// so the caller answers the failure.
uint8_t* addKeptMarker(JJpegLibrary& lib, int code, int64_t length) noexcept {
    try {
        const size_t need = size_t(kKeptMarkerHead + length);
        if (lib.keptMarkers.empty() ||
            lib.keptMarkers.back().size - lib.keptMarkers.back().used < need) {
            const size_t size = std::max({need, kFirstKeptBlock, size_t(lib.keptBytes / 8)});
            lib.keptMarkers.push_back({std::unique_ptr<uint8_t[]>(new uint8_t[size]), size, 0});
        }
        JJpegLibrary::KeptBlock& block = lib.keptMarkers.back();
        uint8_t* const head = block.bytes.get() + block.used;
        block.used += need;
        lib.keptBytes += int64_t(need);
        head[0] = uint8_t(code);
        head[1] = uint8_t(length >> 8);
        head[2] = uint8_t(length);
        ++lib.keptMarkerCount;
        return head + kKeptMarkerHead;
    } catch (...) {
        return nullptr;
    }
}

// What the library learns from a JFIF APP0 or an Adobe APP14 marker, set as its
// own marker reading sets it: the densities decide the resolution, and both
// markers the colour space the library guesses.
void examineSegment(j_decompress_ptr d, int code, const uint8_t* p, int64_t length) {
    if (code == JJpegCode::App0 && length >= 14 && std::memcmp(p, "JFIF", 5) == 0) {
        d->saw_JFIF_marker = TRUE;
        d->JFIF_major_version = p[5];
        d->JFIF_minor_version = p[6];
        d->density_unit = p[7];
        d->X_density = UINT16(p[8] << 8 | p[9]);
        d->Y_density = UINT16(p[10] << 8 | p[11]);
        if (d->JFIF_major_version != 1)
            WARNMS2(d, JWRN_JFIF_MAJOR, d->JFIF_major_version, d->JFIF_minor_version);
    } else if (code == JJpegCode::App14 && length >= 12 && std::memcmp(p, "Adobe", 5) == 0) {
        d->saw_Adobe_marker = TRUE;
        d->Adobe_transform = p[11];
    }
}

// The processor of every comment and APPn marker: keeps the whole payload in
// constant time per marker. A length field below 2 is stepped over as the
// library steps over it (reading goes on after the field, nothing is kept),
// and a marker cut short by the end of the file reads the made-up end markers,
// as the library's saving does.
boolean keepMarker(j_decompress_ptr d) {
    JJpegLibrary& lib = libraryOf(d);
    const int code = d->unread_marker;
    uint8_t field[2];
    readSourceBytes(d, field, 2);
    const int64_t length = int64_t(field[0] << 8 | field[1]) - 2;
    JReadMeter::add(2);
    if (length < 0)
        return TRUE;
    uint8_t* const payload = addKeptMarker(lib, code, length);
    if (!payload)
        ERREXIT1(d, JERR_OUT_OF_MEMORY, 4);  // as the library's own allocation says it
    readSourceBytes(d, payload, length);
    JReadMeter::add(length + 1);
    examineSegment(d, code, payload, length);
    if (isIccMarker(uint16_t(code), uint32_t(length), payload) ||
        isPhotoshopMarker(uint16_t(code), uint32_t(length), payload)) {
        ++lib.fieldMarkerCount;
        lib.fieldMarkerBytes += length;
    }
    return TRUE;
}

void writeOutput(j_compress_ptr c, size_t n) {
    JJpegLibrary& lib = libraryOf(c);
    bool failed = false;
    try {
        lib.output->write(lib.outputBuffer.data(), int64_t(n));
    } catch (...) {
        lib.cause = std::current_exception();
        failed = true;
    }
    if (failed)
        ERREXIT(c, JERR_FILE_WRITE);
}

void initDestination(j_compress_ptr c) {
    JJpegLibrary& lib = libraryOf(c);
    c->dest->next_output_byte = lib.outputBuffer.data();
    c->dest->free_in_buffer = lib.outputBuffer.size();
}

boolean emptyOutputBuffer(j_compress_ptr c) {
    JJpegLibrary& lib = libraryOf(c);
    writeOutput(c, lib.outputBuffer.size());
    c->dest->next_output_byte = lib.outputBuffer.data();
    c->dest->free_in_buffer = lib.outputBuffer.size();
    return TRUE;
}

void termDestination(j_compress_ptr c) {
    JJpegLibrary& lib = libraryOf(c);
    writeOutput(c, lib.outputBuffer.size() - c->dest->free_in_buffer);
}

// One marker segment, the same bytes as jpeg_write_marker writes: the library
// writes the head, and the payload goes into our destination a buffer's worth
// at a time, where the library would take a call for each byte (most of a
// save's time when the markers are hundreds of megabytes). The library writes
// a marker's bytes straight to the destination, a full buffer emptied at
// once, so nothing of its own stands between.
void writeMarker(j_compress_ptr c, const JJpegMarker& m) {
    jpeg_write_m_header(c, m.marker(), m.length());
    jpeg_destination_mgr* const dest = c->dest;
    const uint8_t* p = m.data();
    size_t left = m.length();
    while (left > 0) {
        const size_t n = std::min(left, dest->free_in_buffer);
        std::memcpy(dest->next_output_byte, p, n);
        dest->next_output_byte += n;
        dest->free_in_buffer -= n;
        p += n;
        left -= n;
        if (dest->free_in_buffer == 0)
            emptyOutputBuffer(c);
    }
}

std::unique_ptr<JJpegLibrary> newLibrary() {
    auto lib = std::make_unique<JJpegLibrary>();
    jpeg_std_error(&lib->errors);
    lib->errors.error_exit = errorExit;
    lib->errors.output_message = outputMessage;
    lib->errors.emit_message = emitMessage;
    return lib;
}

// A JFIF density: the resolution truncated to a whole number of the 16-bit
// field; values that give no density (below 1, not a number) become 72.
UINT16 jfifDensity(float value) {
    if (!(value >= 1.0f))
        return 72;
    if (value >= 65535.0f)
        return 65535;
    return UINT16(value);
}

}  // namespace

JJpegFile::JJpegFile() = default;

JJpegFile::~JJpegFile() {
    close();
}

template <class F>
void JJpegFile::call(F&& f) {
    if (!m_lib)
        throw JEx(JTR("Internal error: no JPEG file is open"));
    if (m_lib->failed)
        throw JEx(JTR("Internal error: the JPEG file failed before"));
    using Fn = std::remove_reference_t<F>;
    void* arg = const_cast<void*>(static_cast<const void*>(&f));
    if (!callGuarded(
            m_lib.get(), [](void* p) { (*static_cast<Fn*>(p))(); }, arg))
        raise();
}

void JJpegFile::raise() {
    m_lib->failed = true;
    if (m_lib->cause)
        std::rethrow_exception(std::exchange(m_lib->cause, nullptr));
    if (m_lib->damaged)
        throw JEx(JTR("Damaged JPEG file: %1").arg(QString::fromLatin1(m_lib->message)));
    throw JEx(QString::fromLatin1(m_lib->message));
}

void JJpegFile::close() {
    if (!m_lib)
        return;
    // Destroying is allowed after a fatal error and never fails itself.
    if (m_lib->decompress)
        jpeg_destroy_decompress(m_lib->decompress.get());
    if (m_lib->compress)
        jpeg_destroy_compress(m_lib->compress.get());
    m_lib.reset();
}

void JJpegFile::openRead(const QString& path) {
    close();
    auto device = std::make_unique<JFileDevice>();
    try {
        device->open(path, O_RDONLY);
    } catch (const JNotRegularFile&) {
        throw;  // says what the path is instead
    } catch (const JEx&) {
        throw JEx(JTR("Unable to open file %1").arg(path));
    }
    openRead(std::move(device));
}

void JJpegFile::openRead(std::unique_ptr<JStreamDevice> device) {
    close();
    m_lib = newLibrary();
    m_lib->input = std::move(device);
    m_lib->inputBuffer.resize(kInputHistory + kInputBuffer);
    createDecompress();
}

void JJpegFile::createDecompress() {
    JJpegLibrary& lib = *m_lib;
    lib.decompress = std::make_unique<jpeg_decompress_struct>();
    jpeg_decompress_struct* d = lib.decompress.get();
    d->err = &lib.errors;
    d->client_data = &lib;
    call([d] { jpeg_create_decompress(d); });
    lib.source.init_source = initSource;
    lib.source.fill_input_buffer = fillInputBuffer;
    lib.source.skip_input_data = skipInputData;
    lib.source.resync_to_restart = jpeg_resync_to_restart;
    lib.source.term_source = termSource;
    d->src = &lib.source;
}

void JJpegFile::readHeader(JImageMetadata& record) {
    if (!m_lib || !m_lib->decompress)
        throw JEx(JTR("Internal error: no JPEG file is open"));
    jpeg_decompress_struct* d = m_lib->decompress.get();
    call([d] {
        jpeg_set_marker_processor(d, JPEG_COM, keepMarker);
        for (int i = 0; i < 16; ++i)
            jpeg_set_marker_processor(d, JPEG_APP0 + i, keepMarker);
        jpeg_read_header(d, TRUE);
    });
    m_lib->headerRead = true;

    record.reset();
    const int64_t listed = m_lib->keptMarkerCount - m_lib->fieldMarkerCount;
    record.jpegMarkers.reserve(size_t(listed),
                               size_t(m_lib->keptBytes - m_lib->keptMarkerCount * kKeptMarkerHead -
                                      m_lib->fieldMarkerBytes));
    std::vector<JJpegSegment> icc;
    std::vector<JJpegSegment> photoshop;
    for (const JJpegLibrary::KeptBlock& block : m_lib->keptMarkers) {
        const uint8_t* const kept = block.bytes.get();
        for (size_t at = 0; at + size_t(kKeptMarkerHead) <= block.used;) {
            JReadMeter::add(1);
            const uint8_t* const head = kept + at;
            const uint32_t length = uint32_t(head[1] << 8 | head[2]);
            at += kKeptMarkerHead + length;
            const JJpegSegment segment{head[0], head + kKeptMarkerHead, length};
            if (isIccMarker(segment.code, segment.length, segment.data)) {
                icc.push_back(segment);
            } else if (isPhotoshopMarker(segment.code, segment.length, segment.data)) {
                photoshop.push_back(segment);
            } else {
                if (isExifMarker(segment.code, segment.length, segment.data))
                    parseExifMarker(segment.data, segment.length, record);
                record.jpegMarkers.append(segment.code, segment.data, segment.length);
            }
        }
    }
    if (!icc.empty())
        readIccProfile(icc, record.iccProfile);
    if (!photoshop.empty())
        readIptc(photoshop, record.iptc);
    std::vector<JJpegLibrary::KeptBlock>().swap(m_lib->keptMarkers);
    m_lib->keptBytes = 0;

    record.width.set(int32_t(d->image_width));
    record.height.set(int32_t(d->image_height));

    // The JFIF densities give the resolution that the Exif block did not. A
    // density of zero describes nothing and counts as no JFIF resolution.
    const bool jfif =
        (d->density_unit == 1 || d->density_unit == 2) && d->X_density > 0 && d->Y_density > 0;
    if (!record.xResolution.isSet())
        record.xResolution.set(jfif ? float(d->X_density) : 72.0f);
    if (!record.yResolution.isSet())
        record.yResolution.set(jfif ? float(d->Y_density) : 72.0f);
    if (!record.resolutionUnit.isSet()) {
        if (jfif) {
            record.resolutionUnit.set(d->density_unit == 2 ? JResolutionUnit::Centimeter
                                                           : JResolutionUnit::Inch);
        } else {
            record.xResolution.set(72.0f);
            record.yResolution.set(72.0f);
            record.resolutionUnit.set(JResolutionUnit::Inch);
        }
    }

    record.depth.set(8);
    if (!record.fileType.isSet())
        record.fileType.set(JImageFileType::Jpeg);
    record.compression.set(JCompression::Jpeg);
    record.quality.set(100);
    record.pixelType.set(d->out_color_space == JCS_GRAYSCALE ? JPixelType::Grayscale
                                                             : JPixelType::Rgb);
}

int32_t JJpegFile::width() const {
    return m_lib && m_lib->headerRead ? int32_t(m_lib->decompress->image_width) : 0;
}

int32_t JJpegFile::height() const {
    return m_lib && m_lib->headerRead ? int32_t(m_lib->decompress->image_height) : 0;
}

void JJpegFile::checkLoadable() const {
    if (!m_lib || !m_lib->headerRead)
        throw JEx(JTR("Internal error: the JPEG header has not been read"));
    const jpeg_decompress_struct* d = m_lib->decompress.get();
    if (d->out_color_space != JCS_GRAYSCALE && d->out_color_space != JCS_RGB)
        throw JEx(JTR("JPEG file does not contain RGB or grayscale data"));
    const int64_t w = d->image_width;
    const int64_t h = d->image_height;
    // The document is sized from what the header says, so the reader checks it
    // against what the format can hold, whatever the library accepts.
    if (w > kJpegMaxReadSide || h > kJpegMaxReadSide)
        throw JEx(JTR("Image too large: %1 x %2 pixels").arg(w).arg(h));
}

void JJpegFile::readPixels(JImageAdapter& out, JStatus* status) {
    checkLoadable();
    if (!status)
        status = JStatus::silent();
    jpeg_decompress_struct* d = m_lib->decompress.get();
    const int32_t w = width();
    const int32_t h = height();
    if (out.width() != w || out.height() != h)
        throw JEx(JTR("Internal error: image size does not match the file"));

    m_lib->decoding = true;
    call([d] { jpeg_start_decompress(d); });
    // A file of several scans is read whole by now.
    refuseCostlyEarlyEnd();
    const int32_t components = d->output_components;
    if ((components != 1 && components != 3) || int64_t(d->output_width) != w ||
        int64_t(d->output_height) != h)
        throw JEx(JTR("JPEG file does not contain RGB or grayscale data"));

    std::vector<uint8_t> bytes(size_t(w) * size_t(components));
    std::vector<JPixel16> pixels(static_cast<size_t>(w));
    status->begin(JTR("Loading..."), h);
    const JStatusGuard ending(status);
    for (int32_t y = 0; y < h; ++y) {
        if (y % 128 == 0)
            status->update(y);
        JSAMPROW row = bytes.data();
        JDIMENSION got = 0;
        call([d, &row, &got] { got = jpeg_read_scanlines(d, &row, 1); });
        if (got != 1)
            throw JEx(JTR("Internal error: the JPEG decoder gave no row"));
        if (components == 1)
            gray8ToPixels(bytes.data(), pixels.data(), w);
        else
            rgb8ToPixels(bytes.data(), pixels.data(), w);
        out.writeRow(y, 0, w - 1, pixels.data());
        out.rowDone(y, 0, w - 1);
    }
    m_lib->rowsRead = true;
    refuseCostlyEarlyEnd();
    call([d] { jpeg_finish_decompress(d); });
}

void JJpegFile::refuseCostlyEarlyEnd() {
    if (!m_lib->endedEarly || !earlyEndCostPixels(*m_lib->decompress))
        return;
    m_lib->damaged = true;
    raise();
}

void JJpegFile::readInfo(const QString& path, JImageMetadata& record) {
    openRead(path);
    readHeader(record);
    close();
}

void JJpegFile::openWrite(const QString& path, JSaveRules rules) {
    close();
    m_lib = newLibrary();
    JJpegLibrary& lib = *m_lib;
    lib.output = std::make_unique<JSaveFile>(path, rules);
    lib.outputBuffer.resize(kOutputBuffer);
    lib.compress = std::make_unique<jpeg_compress_struct>();
    jpeg_compress_struct* c = lib.compress.get();
    c->err = &lib.errors;
    c->client_data = &lib;
    call([c] { jpeg_create_compress(c); });
    lib.destination.init_destination = initDestination;
    lib.destination.empty_output_buffer = emptyOutputBuffer;
    lib.destination.term_destination = termDestination;
    c->dest = &lib.destination;
}

void JJpegFile::writeImage(JImageAdapter& image, const JImageMetadata& record,
                           const JSaveInfo& info, const std::vector<JJpegMarker>& markers,
                           JStatus* status) {
    if (!m_lib || !m_lib->compress)
        throw JEx(JTR("Internal error: no JPEG file is open"));
    if (!status)
        status = JStatus::silent();
    jpeg_compress_struct* c = m_lib->compress.get();
    const int32_t w = image.width();
    const int32_t h = image.height();
    if (w <= 0 || h <= 0 || w > kJpegMaxSide || h > kJpegMaxSide)
        throw JEx(JTR("Image too large for a JPEG file: %1 x %2 pixels").arg(w).arg(h));
    const bool grey = info.pixelType == JPixelType::Grayscale;
    const int32_t components = grey ? 1 : 3;

    c->image_width = JDIMENSION(w);
    c->image_height = JDIMENSION(h);
    c->input_components = components;
    c->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    const int quality = info.quality;
    call([c, quality] {
        jpeg_set_defaults(c);
        jpeg_set_quality(c, quality, TRUE);
    });
    const float x = record.xResolution.valueOr(record.yResolution.valueOr(72.0f));
    const float y = record.yResolution.valueOr(record.xResolution.valueOr(72.0f));
    c->X_density = jfifDensity(x);
    c->Y_density = jfifDensity(y);
    c->density_unit =
        record.resolutionUnit.valueOr(JResolutionUnit::Inch) == JResolutionUnit::Centimeter ? 2 : 1;
    // The Exif marker of a JPEG/Exif file takes the JFIF marker's place.
    c->write_JFIF_header = info.fileType == JImageFileType::JpegExif ? FALSE : TRUE;
    // The JFIF marker holds the resolution of a file without an Exif block.
    if (c->write_JFIF_header) {
        JFieldsLeftOutLog::noteWritten(JMETADATA_FIELD_NAME(xResolution));
        JFieldsLeftOutLog::noteWritten(JMETADATA_FIELD_NAME(yResolution));
        JFieldsLeftOutLog::noteWritten(JMETADATA_FIELD_NAME(resolutionUnit));
    }

    call([c] { jpeg_start_compress(c, TRUE); });
    for (const JJpegMarker& m : markers)
        call([c, &m] { writeMarker(c, m); });

    std::vector<JPixel16> pixels(static_cast<size_t>(w));
    std::vector<uint8_t> bytes(size_t(w) * size_t(components));
    status->begin(JTR("Saving as JPEG..."), h);
    const JStatusGuard ending(status);
    for (int32_t row = 0; row < h; ++row) {
        if (row % 128 == 0 && !status->update(row))
            throw JEx(JTR("Saving cancelled"));
        image.readRow(row, 0, w - 1, pixels.data());
        if (grey)
            pixelsToGray8(pixels.data(), bytes.data(), w);
        else
            pixelsToRgb8(pixels.data(), bytes.data(), w);
        JSAMPROW line = bytes.data();
        call([c, &line] { jpeg_write_scanlines(c, &line, 1); });
    }
    call([c] { jpeg_finish_compress(c); });
}

void JJpegFile::commit() {
    if (!m_lib || !m_lib->output)
        throw JEx(JTR("Internal error: no JPEG file is open"));
    m_lib->output->commit();
}

void readJpegImage(const QString& path, JImageMetadata& record, const JImageTarget& target,
                   JStatus* status) {
    JJpegFile file;
    file.openRead(path);
    JImageMetadata header;
    file.readHeader(header);
    file.checkLoadable();
    JImageAdapter& out = target(file.width(), file.height());
    file.readPixels(out, status);
    file.close();
    header.setPath(path);
    header.jpegSource.set(JJpegSource::Jpeg);
    // The markers move over rather than being copied: a file of many markers
    // is then held once, not twice, at the end of its load.
    JJpegMarkerList markers = std::move(header.jpegMarkers);
    record.assign(header);
    record.jpegMarkers = std::move(markers);
}

void writeJpegFile(JImageMetadata& record, JImageAdapter& image, const JSaveInfo& info,
                   JStatus* status, bool pixelsRotated) {
    if (info.fileType != JImageFileType::Jpeg && info.fileType != JImageFileType::JpegExif)
        throw JEx(JTR("Internal error: Invalid file format"));
    if (info.pixelType != JPixelType::Rgb && info.pixelType != JPixelType::Grayscale)
        throw JEx(JTR("Unsupported pixel format"));
    JJpegSaveFacts facts;
    facts.width = image.width();
    facts.height = image.height();
    facts.pixelsRotated = pixelsRotated;
    if (facts.width <= 0 || facts.height <= 0)
        throw JEx(JTR("Image width not specified or invalid"));
    if (facts.width > kJpegMaxSide || facts.height > kJpegMaxSide)
        throw JEx(JTR("Image too large for a JPEG file: %1 x %2 pixels")
                      .arg(facts.width)
                      .arg(facts.height));

    // Every marker is made, and its size checked, before the file is touched.
    JJpegExifMarker exif;
    if (info.fileType == JImageFileType::JpegExif)
        exif = exifMarkerFor(record, info, facts);
    const std::vector<JJpegMarker> markers = JJpegFile::writeMarkers(
        record, info, exif.marker ? &*exif.marker : nullptr, facts.pixelsRotated);

    JJpegFile file;
    file.openWrite(info.path, info.rules);
    file.writeImage(image, record, info, markers, status);
    file.commit();
    file.close();
    if (!exif.dateTime.isEmpty()) {
        setText(record.dateTime, exif.dateTime);
        record.savedDateTime = exif.dateTime;
    }
}
