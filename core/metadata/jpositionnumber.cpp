// Reading one number forward from its first character: its digits, what
// may follow them in the order it may (a fraction, an exponent, a word it is
// glued to), and no character before it but the one or two that say whether
// a sign or a comma joins it to what stands before.

#include "core/metadata/jpositionnumber.h"

#include <algorithm>
#include <cmath>

#include "core/metadata/jpositionchars.h"

namespace positionjudge {

namespace {

constexpr int32_t kCountCap = 1 << 20;  // counts of digits past this read as this

// The fraction's digits in [from, to).
void readFraction(QStringView s, qsizetype from, qsizetype to, Number& num) {
    double scale = 0.1;
    for (qsizetype k = from; k < to; ++k) {
        const int32_t d = s[k].unicode() - u'0';
        num.decimals += num.decimals < kCountCap;
        if (d != 0)
            num.significant = num.decimals;
        if (scale > 1e-18) {
            num.fraction += d * scale;
            scale /= 10;
        }
    }
}

qsizetype digitsEnd(QStringView s, qsizetype i) {
    while (i < s.size() && isAsciiDigit(s[i]))
        ++i;
    return i;
}

// Whether a decimal comma's fraction ends at `end` where commas part
// numbers: a degree, minute or second sign follows its digits, and no
// number after that sign, since a part with a fraction is the last of a
// coordinate ("48,1375° N", "8,25'N", "10,0\" N"). Before "48°8'" the comma
// parts two numbers, as in a log's "12:00:00,48°8'15\"N". `looked` is
// moved past what was looked at.
bool fractionEndsAt(QStringView s, qsizetype end, qsizetype& looked) {
    const qsizetype n = s.size();
    if (end >= n || !(isDegreeSign(s[end]) || isMinuteSign(s[end]) || isSecondSign(s[end])))
        return false;
    qsizetype k = end + 1;
    while (k < n && isBlank(s[k]))
        ++k;
    looked = std::max(looked, k);
    return !digitAt(s, k);
}

// Whether the comma after integer digits, whose fraction's digits end at
// `end`, is a decimal mark where it may be one: no point with digits
// follows them ("48,8.142": degrees and minutes), nor a comma with digits
// that are not a number with a point of its own (in "1,234,567" and
// "0,0,64,60" only the last comma may be one; in "12,4964,520.3" the first
// is), and its digits are not three zeros. A comma before the number may
// part it from the number before: "12:00:00,41,9028".
bool isDecimalComma(QStringView s, qsizetype end, qsizetype& looked) {
    const qsizetype n = s.size();
    looked = std::max(looked, end + 2);
    // Three zeros after the comma are a count's thousands ("150,000",
    // "1,000"), which is what they write far more often than a coordinate
    // on a whole degree.
    if (end >= 4 && s[end - 4] == u',' && s[end - 3] == u'0' && s[end - 2] == u'0' &&
        s[end - 1] == u'0')
        return false;
    if (end + 1 >= n || !isAsciiDigit(s[end + 1]))
        return true;
    if (s[end] == u'.')
        return false;
    if (s[end] != u',')
        return true;
    const qsizetype next = digitsEnd(s, end + 1);
    looked = std::max(looked, next + 2);
    return next + 1 < n && s[next] == u'.' && isAsciiDigit(s[next + 1]);
}

}  // namespace

bool digitAt(QStringView s, qsizetype i) {
    return i < s.size() && isAsciiDigit(s[i]);
}

bool signStartsNumber(QStringView s, qsizetype i) {
    if (!isSignChar(s[i]) || !digitAt(s, i + 1))
        return false;
    if (i == 0)
        return true;
    // Beyond ASCII, what a reader that shows UTF-8 as Windows-1252 shows
    // before the sign may be a letter or a number.
    const QChar before = s[i - 1];
    if (!isAscii(before) || before == u'.')
        return false;
    if (!asciiHas(before, kLetterBit | kDigitBit))
        return true;
    return i >= 3 && encodedSeparatorAt(s, i - 3).length == 3;
}

bool numberStartsAt(QStringView s, qsizetype i) {
    return i < s.size() && (isAsciiDigit(s[i]) || signStartsNumber(s, i));
}

void readNumber(QStringView s, qsizetype i, CommaReading commas, Number& num) {
    const qsizetype n = s.size();
    num = Number{};
    // The minus sign beyond ASCII is no sign to a reader that shows UTF-8 as
    // Windows-1252: it makes the number negative, but not signed.
    const bool signChar = isSignChar(s[i]);
    num.sign = signChar && isAscii(s[i]);
    const bool negative = signChar && s[i] != u'+';
    i += signChar;
    // Nineteen digits always fit; a longer number is no coordinate, and
    // saturates.
    for (; i < n && isAsciiDigit(s[i]); ++i) {
        const uint64_t d = s[i].unicode() - u'0';
        num.integer = num.intDigits < 19 ? num.integer * 10 + d : UINT64_MAX;
        num.intDigits += num.intDigits < kCountCap;
    }
    // What may follow the digits, in the order it may: a fraction, an
    // exponent, and a word the number is glued to. Most numbers end at a
    // blank or a mark, where none of it stands.
    const char16_t next = i < n ? s[i].unicode() : 0;
    qsizetype looked = i;
    if ((next == u'.' || next == u',') && i + 1 < n && isAsciiDigit(s[i + 1])) {
        const qsizetype end = digitsEnd(s, i + 1);
        looked = end;
        // In the decimal reading, a comma with fewer digits after it than a
        // coordinate's three is a decimal mark only where the other reading
        // takes it as one too, before a sign: otherwise it parts the numbers
        // of a curve's point ("0,0 25.125,20.375 … 100,100").
        const bool fraction =
            next == u'.' || (commas == CommaReading::Parts
                                 ? fractionEndsAt(s, end, looked)
                                 : isDecimalComma(s, end, looked) &&
                                       (end - i - 1 >= 3 || fractionEndsAt(s, end, looked)));
        if (fraction) {
            readFraction(s, i + 1, end, num);
            num.commaFraction = next == u',';
            i = end;
        }
    }
    if (i + 1 < n && (s[i] == u'e' || s[i] == u'E') &&
        (isAsciiDigit(s[i + 1]) || (isSignChar(s[i + 1]) && digitAt(s, i + 2)))) {
        i = digitsEnd(s, i + (isAsciiDigit(s[i + 1]) ? 1 : 2));
        num.exponent = true;
    }
    // Dotted runs (versions, addresses) and numbers glued to a word of
    // ASCII letters ("57th", "3200mm") are no coordinates; a lone hemisphere
    // letter after the number ("48.1357N") is read apart. A letter beyond
    // ASCII never glues: a reader that shows its bytes as Windows-1252 parts
    // it from the number.
    // "deg" glued to degrees is their sign, as a metadata tool prints it
    // ("48deg 8' 15\"").
    if (i < n && asciiHas(s[i], kLetterBit | kNamePunctBit) && degreeWordAt(s, i) == 0) {
        const bool dotted = s[i] == u'.' && digitAt(s, i + 1);
        num.gluedHemisphere =
            isHemisphereLetter(s[i]) && (i + 1 >= n || !asciiHas(s[i + 1], kLetterBit));
        num.dotted = dotted;
        if (dotted || (asciiHas(s[i], kLetterBit) && !num.gluedHemisphere)) {
            while (i < n && (asciiHas(s[i], kLetterBit | kDigitBit) || s[i] == u'.'))
                ++i;
            num.word = true;
        }
    }
    num.end = i;
    num.looked = std::max(looked, i) + 1;
    num.whole = num.decimals == 0;
    const double whole = num.intDigits > 18 ? 1e300 : double(num.integer);
    num.value = negative ? -(whole + num.fraction) : whole + num.fraction;
}

Number numberAt(QStringView s, qsizetype i, CommaReading commas) {
    Number num;
    readNumber(s, i, commas, num);
    return num;
}

bool isDecimalPair(const PairPart& a, const PairPart& b) {
    if (a.decimals < 3 || b.decimals < 3 || std::max(a.significant, b.significant) < 3)
        return false;
    const bool ranged = (inLatitudeRange(a.value) && inLongitudeRange(b.value)) ||
                        (inLongitudeRange(a.value) && inLatitudeRange(b.value));
    const bool openSea = std::abs(a.value) <= kOpenSea && std::abs(b.value) <= kOpenSea;
    return ranged && !openSea;
}

}  // namespace positionjudge
