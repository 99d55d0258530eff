#pragma once
// Characters as the position judge reads them: what parts numbers, what a
// coordinate's signs and letters are, and what a blank or a letter is. The
// ASCII characters, of which nearly every text is made, are looked up in a
// table; the toolkit's tables are asked for the rest.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <array>
#include <cstdint>

namespace positionjudge {

// What the judge asks of an ASCII character, looked up at once: nearly
// every character of a text is ASCII, and the toolkit's tables are for the
// rest.
enum AsciiBit : uint8_t {
    kDigitBit = 1,
    kLetterBit = 2,
    kNamePunctBit = 4,  // '_', ':', '.', '-': inside names and keys
    kBlankBit = 8,
    kSeparatorBit = 16,  // may part numbers: a blank or , ( ) ; / [ ] { } ~ _ % | -
    kMarkupBit = 32,     // what a key, a tag or ISO 6709 begins with: < : = + -
};

inline constexpr std::array<uint8_t, 128> kAscii = [] {
    std::array<uint8_t, 128> t{};
    for (char c = '0'; c <= '9'; ++c)
        t[size_t(c)] |= kDigitBit;
    for (char c = 'a'; c <= 'z'; ++c)
        t[size_t(c)] |= kLetterBit;
    for (char c = 'A'; c <= 'Z'; ++c)
        t[size_t(c)] |= kLetterBit;
    for (const char c : {'_', ':', '.', '-'})
        t[size_t(c)] |= kNamePunctBit;
    for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'})
        t[size_t(c)] |= kBlankBit | kSeparatorBit;
    for (const char c : {',', '(', ')', ';', '/', '[', ']', '{', '}', '~', '_', '%', '|', '-'})
        t[size_t(c)] |= kSeparatorBit;
    for (const char c : {'<', ':', '=', '+', '-'})
        t[size_t(c)] |= kMarkupBit;
    return t;
}();

inline bool isAscii(QChar c) {
    return c.unicode() < 128;
}

inline bool asciiHas(QChar c, uint8_t bits) {
    return isAscii(c) && (kAscii[c.unicode()] & bits) != 0;
}

inline bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Beyond ASCII, out of the way of the loops over ASCII text.
[[gnu::noinline]] inline bool isSpaceBeyondAscii(QChar c) {
    return c.isSpace();
}
// A letter beyond ASCII, as the judge reads letters. The characters whose
// UTF-8 begins with the byte 0xD7 (U+05C0 to U+05FF) are none: a reader
// that shows UTF-8 as Windows-1252 shows that byte as '×', which parts
// words and numbers, and the judge reads UTF-8 so as to see every place
// that reader sees.
[[gnu::noinline]] inline bool isLetterBeyondAscii(QChar c) {
    return !(c.unicode() >= 0x05C0 && c.unicode() <= 0x05FF) && c.isLetter();
}

// The blanks and letters of Latin-1's upper half, which every Latin-1 text
// is made of, looked up as ASCII is.
inline const std::array<uint8_t, 128> kLatin1Upper = [] {
    std::array<uint8_t, 128> t{};
    for (char16_t c = 128; c < 256; ++c)
        t[c - 128] = uint8_t((isSpaceBeyondAscii(QChar(c)) ? kBlankBit : 0) |
                             (isLetterBeyondAscii(QChar(c)) ? kLetterBit : 0));
    return t;
}();

inline bool isBlank(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return kAscii[u] & kBlankBit;
    return u < 256 ? (kLatin1Upper[u - 128] & kBlankBit) != 0 : isSpaceBeyondAscii(c);
}

inline bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return kAscii[u] & kLetterBit;
    return u < 256 ? (kLatin1Upper[u - 128] & kLetterBit) != 0 : isLetterBeyondAscii(c);
}

inline bool isDegreeSign(QChar c) {
    return c == u'\u00B0' || c == u'\u00BA' || c == u'\u02DA';
}

// "´" is how a keyboard without a prime writes one.
inline bool isMinuteSign(QChar c) {
    return c == u'\'' || c == u'\u2032' || c == u'\u2019' || c == u'\u2018' || c == u'\u00B4';
}

inline bool isSecondSign(QChar c) {
    return c == u'"' || c == u'\u2033' || c == u'\u201D' || c == u'\u201C';
}

// N, S, E, W, and O: east as German and Dutch write it.
inline bool isHemisphereLetter(QChar c) {
    return c == u'N' || c == u'S' || c == u'E' || c == u'W' || c == u'O';
}

inline bool isNorthSouth(char16_t h) {
    return h == u'N' || h == u'S';
}

inline bool isSignChar(QChar c) {
    return c == u'+' || c == u'-' || c == u'\u2212';
}

// What parts numbers the way a blank or a comma does. A link writes the
// comma, the blank, the semicolon, the slash and the tilde encoded ("%2C"),
// and a form's query a blank as a plus; a table
// parts its cells with a vertical bar, and a sentence with a dash that has
// a blank on either side ("41.9028 – 12.4964"); Arabic writes its own
// comma.
enum SeparatorBit : uint8_t {
    kBlank = 1,
    kComma = 2,
    kOpenParen = 4,
    kOtherMark = 8,
    // A dash between blanks, a vertical bar, a slash, a semicolon or a
    // middle dot ("北緯35度39分31秒・東経139度44分44秒"): it parts two numbers
    // or two coordinates, but stands inside no coordinate,
    // between a hemisphere's letter and its degrees or between degrees and
    // minutes ("12:00:00 - N 48.1375" is no 12° 0' 0" N, and in "11°14.808'E
    // 01/06/2026" the date is no 1° 6' E).
    kBreak = 16,
};

struct SeparatorChar {
    uint8_t bit = 0;  // none: no separator
    qsizetype length = 0;
};

inline bool isDash(QChar c) {
    return c == u'-' || c == u'\u2013' || c == u'\u2014';
}

// The encoded mark of a link at i ("%2C"); none elsewhere. A link encodes
// the "~" that a map's link parts its coordinates with ("%7E"), as it may
// any mark.
inline SeparatorChar encodedSeparatorAt(QStringView s, qsizetype i) {
    if (s[i] != u'%' || i + 2 >= s.size())
        return {};
    const char16_t a = s[i + 1].unicode();
    const char16_t b = s[i + 2].toUpper().unicode();
    if (a == u'2' && b == u'C')
        return {kComma, 3};
    if (a == u'2' && b == u'0')
        return {kBlank, 3};
    if ((a == u'3' && b == u'B') || (a == u'2' && b == u'F'))
        return {kBreak, 3};
    if (a == u'7' && b == u'E')
        return {kOtherMark, 3};
    return {};
}

[[gnu::noinline]] inline SeparatorChar separatorBeyondAscii(QStringView s, qsizetype i) {
    switch (s[i].unicode()) {
        case u'\uFF0C':  // full-width comma
        case u'\u3001':  // ideographic comma
        case u'\u060C':  // Arabic comma
            return {kComma, 1};
        case u'\uFF1B':  // full-width semicolon
        case u'\uFF0F':  // full-width slash
        case u'\u30FB':  // the middle dot of Japanese text, and its half-width form
        case u'\uFF65':
        case u'\u00B7':  // the middle dot
            return {kBreak, 1};
        default:
            return isBlank(s[i]) ? SeparatorChar{kBlank, 1} : SeparatorChar{};
    }
}

inline SeparatorChar separatorAt(QStringView s, qsizetype i) {
    const QChar c = s[i];
    if (!isAscii(c)) {
        if (isDash(c) && i > 0 && i + 1 < s.size() && isBlank(s[i - 1]) && isBlank(s[i + 1]))
            return {kBreak, 1};
        return separatorBeyondAscii(s, i);
    }
    if (!(kAscii[c.unicode()] & kSeparatorBit))
        return {};
    if (kAscii[c.unicode()] & kBlankBit)
        return {kBlank, 1};
    switch (c.unicode()) {
        case u',':
            return {kComma, 1};
        case u'-':
            // Only a dash between blanks; elsewhere a sign or a hyphen.
            if (i > 0 && i + 1 < s.size() && isBlank(s[i - 1]) && isBlank(s[i + 1]))
                return {kBreak, 1};
            return {};
        case u'|':
        case u'/':
        case u';':
            return {kBreak, 1};
        case u'(':
            return {kOpenParen, 1};
        case u'%':
            return encodedSeparatorAt(s, i);
        default:  // ) [ ] { } ~ _
            return {kOtherMark, 1};
    }
}

// The length of "deg", the degree sign as metadata tools print it ("48 deg
// 8' 15.00\"", "48deg 8' 15\""), where it stands at i as a word of its
// own; 0 where it does not.
inline qsizetype degreeWordAt(QStringView s, qsizetype i) {
    if (i + 3 > s.size() || (s[i] != u'd' && s[i] != u'D') ||
        (s[i + 1] != u'e' && s[i + 1] != u'E') || (s[i + 2] != u'g' && s[i + 2] != u'G'))
        return 0;
    return i + 3 < s.size() && asciiHas(s[i + 3], kLetterBit) ? 0 : 3;
}

// The length of a value type of Exif's that a coordinate is written in,
// where it stands at i as a word of its own, as a listing prints it after a
// tag's name ("GPSLatitude Rational 3", a drone's "Latitude Double 1"); 0
// where none does.
inline qsizetype exifTypeWordAt(QStringView s, qsizetype i) {
    static constexpr std::array<QStringView, 3> kTypes = {u"Rational", u"Float", u"Double"};
    if (i > 0 && asciiHas(s[i - 1], kLetterBit))
        return 0;
    for (const QStringView type : kTypes) {
        const qsizetype end = i + type.size();
        if (end <= s.size() && s.sliced(i, type.size()) == type &&
            (end == s.size() || !asciiHas(s[end], kLetterBit)))
            return type.size();
    }
    return 0;
}

// What ends a line: what stands after it is the next line's.
inline bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' ||
           c == u'\u2028' || c == u'\u2029';
}

// A colon, also the full-width one of East Asian text.
inline bool isColon(QChar c) {
    return c == u':' || c == u'\uFF1A';
}

}  // namespace positionjudge
