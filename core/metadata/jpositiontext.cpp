// The judge of texts and bytes: the readings a reader may make of them,
// each judged by the reader of pieces (jpositionpieces.cpp) and the reader
// of names (jpositionkeys.cpp). A text is read as it is and, where it holds
// what readers show in more than one way, in each of those ways: characters
// shown as nothing, digits of other scripts, commas between digits. Bytes
// are read in the encodings a reader may read them in, their zeros each way
// a reader may take them. A place that any reading finds is one.

#include <QChar>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/jreadmeter.h"
#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionkeys.h"
#include "core/metadata/jpositionmarkup.h"
#include "core/metadata/jpositionpieces.h"
#include "core/metadata/jpositiontext.h"

namespace {

using namespace positionjudge;

// ---- What a text holds that readers show in more than one way ----

// Unicode's default-ignorable code points: characters a reader shows as
// nothing (the soft hyphen, the joiners and zero-width spaces, the marks
// and isolates of the writing direction, variation selectors, the Hangul
// fillers, the tag characters of an emoji flag). Text written right to left
// puts them around numbers, and a text pasted from a page brings them
// along.
bool isIgnorable(char32_t c) {
    if (c < 0x10000)
        return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
               (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
               (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
               c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8);
    return (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

// What a decimal digit of any script, or another script's decimal mark, is
// read as in the reading of digits as their values: the ASCII digit of its
// value ("４１", "٤١"), or a point (the Arabic decimal separator, the
// full-width full stop). 0 for any other character.
char16_t asciiDigitOrPoint(char32_t c) {
    if (c == 0x066B || c == 0xFF0E)
        return u'.';
    if (QChar::category(c) != QChar::Number_DecimalDigit)
        return 0;
    return char16_t(u'0' + QChar::digitValue(c));
}

// Every character below this is ASCII, Latin-1's letters and signs or
// Latin's extensions, none of which is ignorable but the soft hyphen nor a
// digit beyond ASCII: most texts are read at ASCII's pace.
constexpr char16_t kFirstOfOtherScripts = 0x034F;

// The code point at i and the code units it takes; a lone surrogate is read
// as it stands.
char32_t codePointAt(QStringView s, qsizetype i, qsizetype& units) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, s[i + 1]);
    }
    units = 1;
    return c.unicode();
}

// What a first look at a text found in it.
struct Survey {
    uint8_t seen = 0;          // the AsciiBits of its ASCII characters, digits of any script
    bool ignorable = false;    // characters a reader shows as nothing
    bool otherDigits = false;  // digits of another script, or its decimal mark
    bool comma = false;        // a comma between digits, maybe a decimal comma
    bool dottedName = false;   // letters on both sides of a point: a key of a tool's listing
    bool exifType = false;     // a value type of Exif's: a row of a tool's listing
    bool markup = false;       // what may begin a tag ("<b", "</", "<!") or a character reference
};

// What a character beyond ASCII is to the first look.
enum class Beyond : uint8_t { Other, Ignorable, Digit };

[[gnu::noinline]] Beyond surveyBeyondAscii(QStringView s, qsizetype& i, Survey& survey) {
    qsizetype units = 1;
    const char32_t c = codePointAt(s, i, units);
    i += units - 1;
    if (isIgnorable(c)) {
        survey.ignorable = true;
        return Beyond::Ignorable;
    }
    const char16_t value = asciiDigitOrPoint(c);
    if (value == 0)
        return Beyond::Other;
    survey.otherDigits = true;
    if (value == u'.')
        return Beyond::Other;
    survey.seen |= kDigitBit;
    return Beyond::Digit;
}

// Whether the comma at i may be a decimal comma that a place needs: after a
// digit and before three (the decimals of a coordinate's number), or beside
// a character beyond ASCII (a digit of another script, or one shown as
// nothing). A shorter fraction ("1,5") reads the same both ways wherever a
// place may hold it: before the sign that ends a coordinate's part
// (CommaReading::Parts takes it there too), or as a part of degrees and
// minutes, whose reading as two numbers gives a place as well.
bool mayBeDecimalCommaAt(QStringView s, qsizetype i) {
    const auto digitOrBeyond = [&](qsizetype k) {
        return k >= 0 && k < s.size() && (isAsciiDigit(s[k]) || !isAscii(s[k]));
    };
    if (!digitOrBeyond(i - 1))
        return false;
    for (qsizetype k = i + 1; k <= i + 3; ++k) {
        if (!digitOrBeyond(k))
            return false;
        if (!isAscii(s[k]))
            return true;
    }
    return true;
}

Survey survey(QStringView s) {
    Survey out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u < 128) {
            out.seen |= kAscii[u];
            if (u == u',' && !out.comma)
                out.comma = mayBeDecimalCommaAt(s, i);
            else if (u == u'.' && !out.dottedName)
                out.dottedName = i > 0 && i + 1 < s.size() && asciiHas(s[i - 1], kLetterBit) &&
                                 asciiHas(s[i + 1], kLetterBit);
            else if (u >= u'A' && u <= u'Z' && !out.exifType && i > 0 && isBlank(s[i - 1]))
                out.exifType = exifTypeWordAt(s, i) > 0;
            else if ((u == u'<' || u == u'&') && !out.markup && i + 1 < s.size())
                out.markup = markupOpensAt(s, i);
        } else if (u >= kFirstOfOtherScripts || u == 0x00AD) {
            surveyBeyondAscii(s, i, out);
        }
    }
    return out;
}

// ---- Readings of a text ----

// How a reading takes the characters a reader shows as nothing.
enum class Ignorables { AsWritten, LeftOut, Blanks };
// How a reading takes the digits of other scripts.
enum class Digits { AsWritten, AsValues };

// A text read one way, written into a buffer that every reading of the text
// reuses.
using Wide = std::u16string;

// `s` may be the buffer's own text, read in place: no reading is longer
// than the text, and nothing is written ahead of what was read.
QStringView readAs(QStringView s, Ignorables ignorables, Digits digits, Wide& out) {
    if (s.utf16() != out.data())
        out.resize(size_t(s.size()));
    char16_t* at = out.data();
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s[i].unicode();
        if (u < kFirstOfOtherScripts && u != 0x00AD) {
            *at++ = u;
            ++i;
            continue;
        }
        qsizetype units = 1;
        const char32_t c = codePointAt(s, i, units);
        if (ignorables != Ignorables::AsWritten && isIgnorable(c)) {
            if (ignorables == Ignorables::Blanks)
                *at++ = u' ';
        } else if (const char16_t value = digits == Digits::AsValues ? asciiDigitOrPoint(c) : 0) {
            *at++ = value;
        } else {
            for (qsizetype k = 0; k < units; ++k)
                *at++ = s[i + k].unicode();
        }
        i += units;
    }
    return QStringView(out.data(), qsizetype(at - out.data()));
}

// Whether one reading of a text gives a place: its pieces, with commas
// between digits read both ways where it has one, and its names.
bool readingHoldsPosition(QStringView text, const Survey& survey, int64_t& work) {
    // Every spelling of a place needs a digit, or a tag's '<'; the names
    // need a '<', or a digit with a key's ':' or '=', a sign, or a row of a
    // tool's listing ("Exif.GPSInfo.GPSLatitude", "GPSLatitude Rational").
    if (survey.seen & kDigitBit) {
        if (piecesHoldPosition(text, CommaReading::Parts, work))
            return true;
        if (survey.comma && piecesHoldPosition(text, CommaReading::Decimal, work))
            return true;
    }
    const bool listing = (survey.dottedName || survey.exifType) && (survey.seen & kDigitBit);
    return ((survey.seen & kMarkupBit) || listing) && keysHoldPosition(text, work);
}

// The readings of a text with mark-up as a viewer shows it ("<b>48.1375</b>,
// <i>11.5750</i>", "48.1375&#44; 11.5750"), the digits of other scripts read
// as their values and what a viewer shows as nothing left out and, where
// the text has any, read as a blank ("<i>9.8765</i>\u200Fm").
// One copy of the text at a time, as the bytes' decoded text may be held
// beside it.
bool shownHoldsPosition(QStringView text, const Survey& found, int64_t& work) {
    Wide copy;
    for (const Ignorables ignorables : {Ignorables::LeftOut, Ignorables::Blanks}) {
        if (ignorables == Ignorables::Blanks && !found.ignorable)
            break;
        const QStringView reading =
            readAs(shownAsMarkup(text, copy, work), ignorables, Digits::AsValues, copy);
        work += 2 * reading.size();
        if (readingHoldsPosition(reading, survey(reading), work))
            return true;
    }
    return false;
}

bool judgeText(QStringView text, int64_t& work) {
    // Most texts are told apart by one look at their characters.
    const Survey found = survey(text);
    work += text.size();
    if (!found.ignorable && !found.otherDigits)
        return readingHoldsPosition(text, found, work) ||
               (found.markup && shownHoldsPosition(text, found, work));
    // Each reading a reader may show, one after another in one copy: the
    // characters shown as nothing read as not there ("48.13\u200B75") and
    // as a blank ("N48.10205\u200EE11.5076"), digits of other scripts as
    // they are and as their values.
    Wide copy;
    for (const Ignorables ignorables :
         {found.ignorable ? Ignorables::LeftOut : Ignorables::AsWritten, Ignorables::Blanks}) {
        if (ignorables == Ignorables::Blanks && !found.ignorable)
            break;
        for (const Digits digits : {Digits::AsWritten, Digits::AsValues}) {
            if (digits == Digits::AsValues && !found.otherDigits)
                break;
            const QStringView reading = readAs(text, ignorables, digits, copy);
            work += text.size();
            if (readingHoldsPosition(reading, found, work))
                return true;
        }
    }
    return found.markup && shownHoldsPosition(text, found, work);
}

// ---- Bytes ----

// Windows-1252's characters for the bytes 0x80 to 0x9F, where Latin-1 has
// control characters: the quotes, dashes and signs a Windows program
// writes ("41°54’10”N"). The five bytes it leaves undefined are read as
// Latin-1 reads them.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t windows1252(uint8_t b) {
    return b >= 0x80 && b < 0xA0 ? kWindows1252[b - 0x80] : char16_t(b);
}

// Writes the UTF-8 sequence at i and steps past it; false, with nothing
// written, where it is none (a stray or missing continuation byte, an
// overlong form, a surrogate, past U+10FFFF).
bool decodeUtf8At(const uint8_t* b, qsizetype n, qsizetype& i, char16_t*& at) {
    const uint8_t lead = b[i];
    if (lead < 0x80) {
        *at++ = char16_t(lead);
        ++i;
        return true;
    }
    int32_t length = 0;
    char32_t cp = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (i + length > n)
        return false;
    for (int32_t k = 1; k < length; ++k) {
        const uint8_t c = b[i + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp >= 0x10000) {
        *at++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
        *at++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        *at++ = char16_t(cp);
    }
    i += length;
    return true;
}

// How 8-bit bytes are read: as UTF-8 when they all are and else as
// Windows-1252, as a reader that decides for the whole field shows them; or
// as UTF-8 wherever a sequence is valid and as Windows-1252 byte by byte
// elsewhere, as a reader shows a UTF-8 caption into which another program
// wrote one letter of its own ("Caf\xE9 48\xC2\xB0...").
enum class Narrow { Utf8ElseWindows1252, Utf8WhereValid };

// What a zero byte is read as: a character of its own that parts nothing
// from a number, a blank between the strings a field holds (TIFF's ASCII
// fields hold several, parted by zeros), or nothing, as a reader that joins
// them shows it.
enum class Zeros { Kept, Blanks, LeftOut };

// Where the joined strings meet: a number's fraction cut by a zero runs on
// ("48.13", zero, "75"), but a whole number ends at its string's end, so
// that "ISO 3200", zero, "0, 0, 22.125" keeps its curve's first 0.
class Joins {
public:
    // The character just written.
    void wrote(char16_t c) {
        const bool digit = c >= u'0' && c <= u'9';
        if (digit && !m_digit)
            m_fraction = m_point;
        m_point = m_digit && c == u'.';
        m_digit = digit;
    }

    // Whether the zeros before `next` part a whole number from a digit.
    bool partsBefore(const uint8_t* b, qsizetype n, qsizetype next) const {
        return m_digit && !m_fraction && next < n && b[next] >= '0' && b[next] <= '9';
    }

private:
    bool m_digit = false;     // the last character is a digit
    bool m_point = false;     // the last character is a point after a digit
    bool m_fraction = false;  // the digits that end the text follow a point
};

// A zero that stands in every other byte, as the high bytes of wide text of
// Latin letters do ("G\0a\0t\0e\0"): left out of every 8-bit reading,
// where it would part each character from the next. A field may hold such
// text beside 8-bit text, which the wide readings do not read.
bool isWideHighByte(const uint8_t* b, qsizetype n, qsizetype i) {
    return (i >= 2 && b[i - 2] == 0 && b[i - 1] != 0) ||
           (i + 2 < n && b[i + 1] != 0 && b[i + 2] == 0);
}

// What a decoding found beside the text.
struct Decoded {
    bool utf8 = true;       // the bytes were UTF-8 throughout
    bool someUtf8 = false;  // not, but a sequence of UTF-8 beyond ASCII stands among them
};

// The bytes read so into `text`. No text is longer in UTF-16 code units than
// in bytes.
Decoded decodeNarrow(QByteArrayView bytes, Narrow narrow, Zeros zeros, Wide& text) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype n = bytes.size();
    const bool joined = zeros == Zeros::LeftOut;
    text.resize(size_t(n));
    Decoded found;
    for (const bool utf8 : {true, false}) {
        char16_t* at = text.data();
        Joins joins;
        bool valid = true;
        for (qsizetype i = 0; i < n;) {
            if (b[i] == 0) {
                qsizetype end = i;
                while (end < n && b[end] == 0)
                    ++end;
                if (end == i + 1 && isWideHighByte(b, n, i)) {
                    i = end;
                    continue;
                }
                if (!joined) {
                    const char16_t shown = zeros == Zeros::Blanks ? u' ' : u'\0';
                    for (; i < end; ++i)
                        *at++ = shown;
                } else if (joins.partsBefore(b, n, end)) {
                    *at++ = u' ';
                    joins.wrote(u' ');
                }
                i = end;
                continue;
            }
            if (b[i] < 0x80 && !joined) {
                // Most bytes are ASCII, which every reading reads alike.
                *at++ = char16_t(b[i++]);
                continue;
            }
            char16_t* const was = at;
            if (!utf8 || !decodeUtf8At(b, n, i, at)) {
                valid = valid && !utf8;
                if (utf8 && narrow == Narrow::Utf8ElseWindows1252)
                    break;
                if (!utf8 && !found.someUtf8 && b[i] >= 0xC2) {
                    char16_t scratch[2];
                    char16_t* into = scratch;
                    qsizetype from = i;
                    found.someUtf8 = decodeUtf8At(b, n, from, into);
                }
                *at++ = windows1252(b[i++]);
            }
            if (joined)
                for (const char16_t* c = was; c < at; ++c)
                    joins.wrote(*c);
        }
        if (valid || narrow == Narrow::Utf8WhereValid || !utf8) {
            text.resize(size_t(at - text.data()));
            found.utf8 = valid && utf8;
            found.someUtf8 = found.someUtf8 || (narrow == Narrow::Utf8WhereValid && !found.utf8);
            return found;
        }
    }
    return {false, found.someUtf8};
}

// Wide text, whole code units only.
void decodeWide(QByteArrayView bytes, bool bigEndian, Wide& text) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    text.resize(size_t(units));
    for (qsizetype k = 0; k < units; ++k) {
        const char16_t first = b[2 * k], second = b[2 * k + 1];
        text[size_t(k)] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
}

// Wide text of four bytes a character (UTF-32, either way round), whole
// units only; false, with what was read before it, at a unit that is no
// character. `looked` gains the bytes looked at.
bool decodeWide32(QByteArrayView bytes, bool bigEndian, Wide& text, int64_t& looked) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const qsizetype units = bytes.size() / 4;
    text.resize(size_t(2 * units));
    char16_t* at = text.data();
    for (qsizetype k = 0; k < units; ++k) {
        const uint8_t* u = b + 4 * k;
        const char32_t c =
            bigEndian ? char32_t(u[0]) << 24 | char32_t(u[1]) << 16 | char32_t(u[2]) << 8 | u[3]
                      : char32_t(u[3]) << 24 | char32_t(u[2]) << 16 | char32_t(u[1]) << 8 | u[0];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            text.resize(size_t(at - text.data()));
            looked += 4 * (k + 1);
            return false;
        }
        if (c >= 0x10000) {
            *at++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *at++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *at++ = char16_t(c);
        }
    }
    text.resize(size_t(at - text.data()));
    return true;
}

}  // namespace

bool textHoldsPosition(QStringView text) {
    int64_t work = 0;
    const bool holds = judgeText(text, work);
    JReadMeter::add(work);
    return holds;
}

bool bytesHoldPosition(QByteArrayView bytes) {
    // Exif's comments begin with eight bytes naming their character code;
    // the text after them is read on its own, so that its first word does
    // not run into the code's name.
    static const std::array<QByteArrayView, 4> codes = {
        QByteArrayView("ASCII\0\0\0", 8), QByteArrayView("UNICODE\0", 8),
        QByteArrayView("JIS\0\0\0\0\0", 8), QByteArrayView("\0\0\0\0\0\0\0\0", 8)};
    // A comment that says it is Unicode is wide text, zeros or none (text
    // of ideographs and full-width signs has none).
    const bool unicode = bytes.size() > 8 && bytes.startsWith(codes[1]);
    if (bytes.size() > 8 && std::any_of(codes.begin(), codes.end(),
                                        [&](QByteArrayView c) { return bytes.startsWith(c); }))
        bytes = bytes.sliced(8);
    // The zeros that end a field (an ASCII field's terminator) part nothing:
    // read without them, the text needs none of the readings of zeros.
    QByteArrayView body = bytes;
    while (!body.isEmpty() && body.back() == '\0')
        body.chop(1);
    // Every spelling of a place needs a digit or a '<': in 8-bit readings an
    // ASCII one, or a digit of another script in bytes beyond ASCII; in wide
    // readings, which only bytes with zeros are given, any bytes may be one.
    // Most texts are plain ASCII: one look at each byte tells them apart.
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const bool zero =
        !body.isEmpty() && std::memchr(body.data(), 0, size_t(body.size())) != nullptr;
    const bool wide = zero || unicode;
    bool any = wide;
    for (qsizetype i = 0; i < bytes.size() && !any; ++i)
        any = (b[i] >= '0' && b[i] <= '9') || b[i] == '<' || b[i] >= 0x80;
    JReadMeter::add(bytes.size());
    if (!zero)
        bytes = body;
    if (!any)
        return false;
    // Wide text of Latin letters has a zero in every other byte: the wide
    // readings read it, and 8-bit readings of it, its zeros read one way or
    // another, would only part every character. Wide text with other
    // characters is read in 8-bit readings too, so that 8-bit text beside
    // it (a field of both) is read.
    std::array<bool, 2> allZero = {zero, zero};
    for (qsizetype i = 0; i < bytes.size() && (allZero[0] || allZero[1]); ++i)
        allZero[size_t(i % 2)] = allZero[size_t(i % 2)] && b[i] == 0;
    const bool wideOnly = allZero[0] || allZero[1];
    // Each reading a reader may show, one after another into one buffer.
    Wide text;
    int64_t work = 0;
    const auto judged = [&] {
        work += 2 * bytes.size();
        return judgeText(QStringView(text.data(), qsizetype(text.size())), work);
    };
    bool holds = false;
    bool utf8 = true;
    bool someUtf8 = false;
    for (const Narrow narrow : {Narrow::Utf8ElseWindows1252, Narrow::Utf8WhereValid}) {
        // UTF-8 where valid is the first reading again when the bytes are
        // all UTF-8, or hold no UTF-8 beyond ASCII (Windows-1252 text).
        if (holds || wideOnly || (narrow == Narrow::Utf8WhereValid && (utf8 || !someUtf8)))
            break;
        for (const Zeros zeros : {Zeros::Kept, Zeros::Blanks, Zeros::LeftOut}) {
            if (zeros != Zeros::Kept && !zero)
                continue;
            const Decoded d = decodeNarrow(bytes, narrow, zeros, text);
            utf8 = d.utf8 && utf8;
            someUtf8 = someUtf8 || d.someUtf8;
            if ((holds = judged()))
                break;
        }
    }
    for (const bool bigEndian : {false, true}) {
        if (holds || !wide)
            break;
        decodeWide(bytes, bigEndian, text);
        holds = judged();
    }
    // Text of four bytes a character, which has three zeros beside each
    // ASCII character: read as UTF-32 where every unit is a character.
    for (const bool bigEndian : {false, true}) {
        if (holds || !zero || bytes.size() < 8)
            break;
        if (decodeWide32(bytes, bigEndian, text, work))
            holds = judged();
    }
    JReadMeter::add(work);
    return holds;
}
