/*
 * Parses a TIFF stream into a tree of directories, picks the one that holds the image, and reads
 * its metadata and strips. The header sets the byte order and gives the root's offset; each table
 * is then read entry by entry, and links found in entries are followed at once, adding children
 * that share one source and its limits. A damaged child or maker note does not stop the parse,
 * while a damaged root throws. Pixel reading depends on validation, which also fills in the strip
 * height and alpha flag that later steps use.
 */
#include "imageio/jtiffifd.h"

#include <algorithm>
#include <vector>

#include "core/io/jbytestream.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jimageadapter.h"
#include "imageio/jtiffpixels.h"

namespace {

// Progress goes by tile rows of the raster, and no block crosses one.
constexpr int32_t kReadBandRows = 128;
// Rows read and handed to the image at once: as many as fit in this many
// bytes, so that they are still in the processor's cache when they are
// converted into the tiles (blocks of 8 MiB measured slower than rows).
constexpr int64_t kReadBlockBytes = int64_t(1) << 20;

// Bytes of a directory table with n entries, without the next-IFD offset.
int64_t tableBytes(int64_t n) {
    // A 2-byte count, then 12 bytes an entry: 3 entries take 38 bytes. The same sum gives the
    // position of entry n, so entry 0 starts 2 bytes in.
    return 2 + 12 * n;
}

// Lower case and trimmed, so the maker comparisons can use plain lower-case prefixes.
QString textField(const JArray<char>& text) {
    return QString::fromLatin1(textOf(text)).toLower().trimmed();
}

}  // namespace

JTiffIFD::JTiffIFD(JTiffSource* source, int32_t depth, int32_t kind, JTiffIFD* parent)
    : JTiffIfdFields(kind, depth),
      parentIfd(parent),
      stream(source ? &source->stream() : nullptr),
      m_source(source) {}

JTiffIFD::~JTiffIFD() = default;

// Value offsets in an ordinary directory count from the start of the data, hence the zero base.
// Maker notes with their own header bypass this method.
void JTiffIFD::read(int64_t offset) {
    baseOffset = 0;
    readTable(offset);
}

void JTiffIFD::readTable(int64_t offset) {
    // The offset is recorded before any entry is read, so a directory that points back to itself
    // or to an ancestor is refused.
    if (!m_source || !m_source->admitDirectory(offset))
        throw JEx(JTR("TIFF directory repeated or too many directories"));
    JByteStream& s = *stream;
    JStreamPositionSaver saver(s);

    if (!m_source->holds(offset, 2))
        throw JEx(JTR("Unexpected end of file"));
    s.seek(offset);
    const int64_t count = s.readUInt16();
    // The whole declared table has to fit before its first entry is read. The largest count,
    // 65535, needs 786422 bytes.
    if (!m_source->holds(offset, tableBytes(count)))
        throw JEx(JTR("Unexpected end of file"));

    JTiffTagReader::beginDirectory(*this);

    std::vector<JTiffLink> links;
    // May be less than the declared count once the tree's allowance runs low. The position of the
    // next-directory pointer below still uses the declared count, since that is where the file
    // puts it.
    const int64_t readable = m_source->takeEntries(count);
    for (int64_t i = 0; i < readable; ++i) {
        const int64_t at = offset + tableBytes(i);
        // Each entry is sought afresh, because reading a value or following a link moves the
        // stream.
        s.seek(at);
        JTiffEntry e;
        e.source = m_source;
        e.tag = s.readUInt16();
        e.type = s.readUInt16();
        e.count = s.readUInt32();
        // Two Shorts make 4 bytes and sit in the entry itself, 8 bytes in; three make 6, so the
        // field holds an offset. An unknown type has size 0, takes the first path and is later
        // treated as absent.
        e.valueOffset = e.byteSize() > 4 ? int64_t(s.readUInt32()) + baseOffset : at + 8;
        links.clear();
        JTiffTagReader::dispatch(*this, e, links);
        // At once, in entry order: a maker note needs this directory's make,
        // which comes from an earlier entry.
        for (const JTiffLink& link : links)
            follow(link);
    }

    // Only the first directory follows its chain, so of a many-page file the
    // first two pages are read. A missing pointer ends the chain.
    const int64_t nextAt = offset + tableBytes(count);
    if (ifdKind != JTiffIfdKind::First || nestingDepth > 5 || !m_source->holds(nextAt, 4))
        return;
    s.seek(nextAt);
    const int64_t next = s.readUInt32();
    if (next == 0 || !m_source->canAdmitDirectory(next))
        return;
    // Attached only after it has been read whole, so a broken second page is dropped and the first
    // stays usable. It is kept outside subIfds, so the image search and the metadata merge here do
    // not visit it.
    auto node = std::make_unique<JTiffIFD>(m_source, nestingDepth + 1, JTiffIfdKind::Image, this);
    try {
        node->read(next);
        nextIfdNode = std::move(node);
    } catch (const JEx&) {
    }
}

// Returns null when the directory is refused or broken; the parent goes on with its next entry. A
// child that fails after being admitted stays recorded, so a later link to the same offset is not
// tried again.
JTiffIFD* JTiffIFD::readChild(int32_t kind, int64_t offset) {
    if (!m_source || !m_source->canAdmitDirectory(offset))
        return nullptr;
    auto child = std::make_unique<JTiffIFD>(m_source, nestingDepth + 1, kind, this);
    try {
        child->read(offset);
    } catch (const JEx&) {
        return nullptr;
    }
    subIfds.push_back(std::move(child));
    // The vector holds owning pointers, so this address stays valid when more children are added.
    return subIfds.back().get();
}

void JTiffIFD::follow(const JTiffLink& link) {
    if (link.makerNote)
        readMakerNote(link.offset);
    else
        readChild(link.kind, link.offset);
}

// The maker decides where the note's directory starts: at the note itself for Canon, 6 bytes on
// for Pentax and Casio, and for Nikon depending on its first bytes. Notes of other makers are
// skipped.
void JTiffIFD::readMakerNote(int64_t at) {
    QString make, model;
    makeAndModel(make, model);
    if (make.startsWith("canon")) {
        readChild(JTiffIfdKind::Canon, at);
    } else if (make.startsWith("nikon")) {
        char head[5] = {};
        bool embedded = false;
        if (m_source->holds(at, 5)) {
            JStreamPositionSaver saver(*stream);
            try {
                stream->seek(at);
                stream->readBytes(head, 5);
                embedded = QString::fromLatin1(head, 5).toLower() == "nikon";
            } catch (const JEx&) {
                return;
            }
        }
        // Without the name in front, the note is a plain directory whose offsets count from the
        // start of the data. With it, a small TIFF header follows 10 bytes in.
        if (!embedded) {
            readChild(JTiffIfdKind::Nikon, at);
        } else if (m_source->admitDirectory(at + 10)) {
            // The header counts as a directory of its own, so that many notes
            // naming one header cannot add directories without bound. The
            // directory stays in the tree with whatever its structure gave.
            auto child =
                std::make_unique<JTiffIFD>(m_source, nestingDepth + 1, JTiffIfdKind::Nikon, this);
            child->readMakerNoteWithHeader(at + 10);
            subIfds.push_back(std::move(child));
        }
    } else if (make.startsWith("pentax")) {
        readChild(JTiffIfdKind::Pentax, at + 6);
    } else if (make.startsWith("casio")) {
        readChild(JTiffIfdKind::Casio, at + 6);
    }
}

// Reads a note that carries its own byte order and offsets relative to its header. With the header
// at 1000 and a directory offset of 8, the table is read at 1008, and a value offset of 200 means
// 1200.
void JTiffIFD::readMakerNoteWithHeader(int64_t start) {
    JByteStream& s = *stream;
    const int32_t order = s.byteOrder();
    JStreamPositionSaver saver(s);
    try {
        baseOffset = start;
        if (!m_source->holds(start, 8))
            throw JEx(JTR("Unexpected end of file"));
        s.seek(start);
        const uint8_t a = s.readUInt8();
        const uint8_t b = s.readUInt8();
        if (a == 'I' && b == 'I')
            s.setByteOrder(1);
        else if (a == 'M' && b == 'M')
            s.setByteOrder(0);
        else
            throw JEx(JTR("Invalid byte order specifier in MakerNote"));
        if (s.readUInt16() != 42)
            throw JEx(JTR("Invalid header in MakerNote"));
        const int64_t ifd = s.readUInt32();
        // Not read(), which would set the base offset back to zero.
        readTable(start + ifd);
    } catch (const JEx&) {
    }
    // Reached after success and after a JEx alike. The enclosing directory's remaining entries are
    // in the outer byte order, so leaving the note's order in place would garble them.
    s.setByteOrder(order);
}

// Climbs to the nearest directory that names a make, as a maker note usually hangs below the Exif
// directory while the make is in the root. The model is taken from that same directory, so the two
// belong together.
void JTiffIFD::makeAndModel(QString& make, QString& model) const {
    const JTiffIFD* d = this;
    while (d && textLength(d->ifdMetadata.make) == 0)
        d = d->parentIfd;
    if (!d)
        d = this;
    make = textField(d->ifdMetadata.make);
    model = textField(d->ifdMetadata.model);
}

// Bit 0 of the subfile type marks a reduced-resolution copy: 0 and 2 count as full images, 1 and 3
// as reduced. A missing type counts as full.
bool JTiffIFD::isFullImage() const {
    return stripOffsets.count() > 0 &&
           (ifdKind == JTiffIfdKind::First || ifdKind == JTiffIfdKind::Image) &&
           (!newSubfileType.isSet() || (newSubfileType.value() & 1) == 0);
}

bool JTiffIFD::isReducedImage() const {
    return stripOffsets.count() > 0 &&
           (ifdKind == JTiffIfdKind::First || ifdKind == JTiffIfdKind::Image) &&
           newSubfileType.isSet() && (newSubfileType.value() & 1) != 0;
}

// Looks at this directory, then its direct children, for a full image before settling for a
// reduced one. It falls back to this directory, so the result is never null, and validation then
// reports what is lacking.
const JTiffIFD* JTiffIFD::findImageIfd() const {
    std::vector<const JTiffIFD*> candidates{this};
    for (const auto& sub : subIfds)
        candidates.push_back(sub.get());
    for (const JTiffIFD* d : candidates)
        if (d->isFullImage())
            return d;
    for (const JTiffIFD* d : candidates)
        if (d->isReducedImage())
            return d;
    return this;
}

JTiffIFD* JTiffIFD::findImageIfd() {
    return const_cast<JTiffIFD*>(std::as_const(*this).findImageIfd());
}

const JTiffIFD* JTiffIFD::findExifIfd() const {
    if (ifdKind == JTiffIfdKind::Exif)
        return this;
    for (const auto& sub : subIfds)
        if (sub->ifdKind == JTiffIfdKind::Exif)
            return sub.get();
    return nullptr;
}

// Children of an Image directory are left out, but its own fields are merged.
void JTiffIFD::mergeTree(JImageMetadata& target) const {
    target.merge(ifdMetadata);
    if (ifdKind == JTiffIfdKind::Image)
        return;
    for (const auto& sub : subIfds)
        sub->mergeTree(target);
}

// Merges the Exif directory, then the image's, then the whole tree, and only afterwards fills
// defaults, so a default cannot stand in for a value found in the file.
void JTiffIFD::readMetadata(JImageMetadata& record) const {
    record.reset();
    if (const JTiffIFD* exif = findExifIfd())
        exif->mergeTree(record);
    const JTiffIFD* image = findImageIfd();
    image->mergeTree(record);
    // The file type is the first one found in the root's own tree order.
    record.fileType.clear();
    mergeTree(record);

    if (!record.fileType.isSet())
        record.fileType.set(JImageFileType::Tiff);
    if (!record.depth.isSet())
        record.depth.set(8);
    if (!record.resolutionUnit.isSet())
        record.resolutionUnit.set(JResolutionUnit::Inch);
    // With only a vertical value of 300, both become 300; with neither, both become 72. The
    // horizontal one has to be settled first, because the next step copies it.
    if (!record.xResolution.isSet())
        record.xResolution.set(record.yResolution.valueOr(72.0f));
    if (!record.yResolution.isSet())
        record.yResolution.set(record.xResolution.value());

    // The size is the image's: an EXIF directory may carry other values, and
    // the record must describe the pixels that were loaded.
    if (image->ifdMetadata.width.isSet())
        record.width = image->ifdMetadata.width;
    if (image->ifdMetadata.height.isSet())
        record.height = image->ifdMetadata.height;
}

// Besides checking, this sets hasAlpha and rowsPerStrip, which the code after it relies on.
// Running it again changes nothing further, so the repeated calls on the way to the pixels are
// harmless.
void JTiffIFD::validateImage() {
    const JImageMetadata& m = ifdMetadata;
    if (!m.width.isSet() || m.width.value() <= 0)
        throw JEx(JTR("Image width not specified or invalid"));
    if (!m.height.isSet() || m.height.value() <= 0)
        throw JEx(JTR("Image height not specified or invalid"));
    if (bitsPerSample.count() == 0)
        throw JEx(JTR("Channel depth not specified"));
    const int32_t bits = *bitsPerSample.at(0);
    for (int32_t i = 1; i < bitsPerSample.count(); ++i)
        if (*bitsPerSample.at(i) != bits)
            throw JEx(JTR("Inconsistent channel depths"));
    if (bits != 8 && bits != 16)
        throw JEx(JTR("Unsupported bit depth"));
    // Signed integer and floating-point samples would read as wrong colours.
    for (int32_t i = 0; i < sampleFormat.count(); ++i)
        if (*sampleFormat.at(i) != 1)
            throw JEx(JTR("Unsupported sample format"));
    if (!photometric.isSet())
        throw JEx(JTR("Pixel format not specified"));
    if (!samplesPerPixel.isSet())
        throw JEx(JTR("Number of color channels not specified"));
    // Value 1 is TIFF's associated alpha. Four-sample RGB passes the check below only with this
    // flag.
    if (extraSamples.isSet() && extraSamples.value() == 1)
        hasAlpha = true;
    const int32_t pm = photometric.value();
    const int32_t spp = samplesPerPixel.value();
    if (pm != 0 && pm != 1 && pm != 2)
        throw JEx(JTR("Unsupported pixel format"));
    if (pm != 2 && spp != 1)
        throw JEx(JTR("Unsupported monochrome pixel format"));
    if (pm == 2 && spp != 3 && !(spp == 4 && hasAlpha))
        throw JEx(JTR("Unsupported RGB pixel format"));
    // A missing tag passes, as TIFF's default is 1, uncompressed.
    if (compression.isSet() && compression.value() > 1)
        throw JEx(JTR("Compression not supported"));
    // Value 1 means the samples of a pixel lie together, which the row size and the row conversion
    // depend on.
    if (planarConfiguration.isSet() && planarConfiguration.value() != 1)
        throw JEx(JTR("Unsupported configuration of pixel planes"));
    if (hasTiles)
        throw JEx(JTR("Tiling not supported"));
    if (stripOffsets.count() == 0)
        throw JEx(JTR("No image data in file"));

    const int64_t width = m.width.value();
    const int64_t height = m.height.value();
    if (width > JTiffLimits::kMaxSide || height > JTiffLimits::kMaxSide ||
        width * height > JTiffLimits::kMaxPixels)
        throw JEx(JTR("Image too large: %1 x %2 pixels").arg(width).arg(height));

    // Without a usable RowsPerStrip the strips share the rows evenly, the last
    // one taking what is left.
    const int64_t strips = stripOffsets.count();
    // For 100 rows in 3 strips this gives 34, so the strips hold 34, 34 and 32. Rounding up keeps
    // the result at least 1, and later code divides by it.
    if (!rowsPerStrip.isSet() || rowsPerStrip.value() == 0)
        rowsPerStrip.set(uint32_t((height + strips - 1) / strips));

    // Every row a strip holds must be inside the file, so that a truncated file
    // is refused before anything is sized for it.
    const JTiffRowFormat format{spp, bits, pm == 0};
    const int64_t rowBytes = format.rowBytes(width);
    const int64_t rps = rowsPerStrip.value();
    // Stops at the first strip that starts below the image, so surplus strips are not checked.
    // With 100 rows and 40 a strip, the sizes are 40, 40 and 20. The 64-bit product matters
    // because RowsPerStrip may be 4294967295, meaning one strip for everything.
    for (int64_t s = 0; s < strips && s * rps < height; ++s) {
        const int64_t rows = std::min(rps, height - s * rps);
        if (!m_source || !m_source->holds(*stripOffsets.at(int32_t(s)), rows * rowBytes))
            throw JEx(JTR("Unexpected end of file"));
    }
}

void JTiffIFD::readImage(JImageAdapter& out, JStatus* status) {
    validateImage();
    const int32_t width = ifdMetadata.width.value();
    const int32_t height = ifdMetadata.height.value();
    if (out.width() != width || out.height() != height)
        throw JEx(JTR("Internal error: image size does not match the file"));
    if (!status)
        status = JStatus::silent();

    const JTiffRowFormat format{samplesPerPixel.value(), *bitsPerSample.at(0),
                                photometric.value() == 0};
    const int64_t rowBytes = format.rowBytes(width);
    const int64_t samplesPerRow = int64_t(width) * format.samples;
    const int64_t rps = rowsPerStrip.value();
    const int64_t strips = stripOffsets.count();

    // A block of rows comes in with one read per strip it touches, and goes
    // into the image with one lock of its tiles, converted straight into them.
    const int32_t blockRows = int32_t(
        std::clamp<int64_t>(kReadBlockBytes / std::max<int64_t>(rowBytes, 1), 1, kReadBandRows));
    // Held as 16-bit units so deep samples are aligned; 8-bit rows use the same memory as bytes.
    // Adding 1 before halving makes room for an odd byte total.
    std::vector<uint16_t> block(size_t((rowBytes * blockRows + 1) / 2));
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(block.data());
    JByteStream& s = *stream;
    // Converts columns x0 to x1, both included, of image row y; first is the image row at the
    // start of the block. Rows that no strip covers get a constant pixel instead of buffer
    // contents.
    auto fill = [&](int32_t y, int32_t first, int32_t x0, int32_t x1, JPixel16* dst) {
        const int32_t n = x1 - x0 + 1;
        if (y / rps >= strips) {
            std::fill(dst, dst + n, JPixel16{0, 0, 0, 65535});
        } else if (format.bits == 8) {
            convertTiffRow8(bytes + (y - first) * rowBytes + int64_t(x0) * format.samples, format,
                            n, dst);
        } else {
            convertTiffRow16(
                block.data() + (y - first) * samplesPerRow + int64_t(x0) * format.samples, format,
                n, dst);
        }
    };

    status->begin(JTR("Loading..."), height);
    JStatusGuard ending(status);
    for (int32_t band = 0; band < height; band += kReadBandRows) {
        status->update(band);
        const int32_t bandEnd = int32_t(std::min<int64_t>(height, int64_t(band) + kReadBandRows));
        for (int32_t y0 = band; y0 < bandEnd; y0 += blockRows) {
            // The last row of the block, included. Cutting it at the band's end keeps a write
            // within one tile row.
            const int32_t y1 = std::min(bandEnd, y0 + blockRows) - 1;
            // Consecutive rows of one strip lie one after the other.
            for (int32_t y = y0; y <= y1;) {
                const int64_t strip = y / rps;
                // The rest of the block keeps old data, which fill does not use for rows past the
                // last strip.
                if (strip >= strips)
                    break;
                // With 10 rows a strip and y at 25, the strip is 2, the run ends at row 29 at the
                // latest, and reading starts 5 rows into the strip.
                const int32_t runEnd = int32_t(std::min<int64_t>(y1, (strip + 1) * rps - 1));
                const int64_t rows = int64_t(runEnd) - y + 1;
                s.seek(int64_t(*stripOffsets.at(int32_t(strip))) + (y % rps) * rowBytes);
                // The 8-bit read counts bytes, the 16-bit one samples.
                if (format.bits == 8)
                    s.readBytes(bytes + (y - y0) * rowBytes, rows * rowBytes);
                else
                    s.readUInt16Array(block.data() + (y - y0) * samplesPerRow,
                                      rows * samplesPerRow);
                y = runEnd + 1;
            }
            out.writeRows(y0, y1, 0, width - 1,
                          [&](int32_t y, int32_t x0, int32_t x1, JPixel16* dst) {
                              fill(y, y0, x0, x1, dst);
                          });
            // Rows are reported only once the whole block has been written, in ascending order.
            for (int32_t y = y0; y <= y1; ++y)
                out.rowDone(y, 0, width - 1);
        }
    }
}

std::unique_ptr<JTiffIFD> readTiffHeader(JByteStream& stream, int64_t size) {
    auto source = std::make_unique<JTiffSource>(stream, size);
    stream.seek(0);
    const uint8_t a = stream.readUInt8();
    const uint8_t b = stream.readUInt8();
    // The byte order has to be set before the 42 and the offset are read, as both are multi-byte
    // values.
    if (a == 'I' && b == 'I')
        stream.setByteOrder(1);
    else if (a == 'M' && b == 'M')
        stream.setByteOrder(0);
    else
        throw JEx(JTR("Invalid TIFF byte order specifier"));
    if (stream.readUInt16() != 42)
        throw JEx(JTR("Invalid TIFF header"));
    const int64_t first = stream.readUInt32();

    auto root = std::make_unique<JTiffIFD>(source.get(), 1, JTiffIfdKind::First, nullptr);
    // The root owns the source that every directory points to by plain pointer, so children must
    // not outlive the root. The stream is only referenced and stays the caller's.
    root->m_ownedSource = std::move(source);
    // A failure here reaches the caller, unlike one in a child: without a root there is nothing to
    // return.
    root->read(first);
    return root;
}
