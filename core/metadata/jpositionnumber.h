#pragma once
// Numbers as the position judge reads them: a sign, digits, a fraction after
// a point or a decimal comma, and what the number is glued to. A comma
// between digits is read one of two ways, as a text may mean it: as a mark
// that parts two numbers ("48,8.142N": degrees, minutes; "1,2,3"), or as a
// decimal mark ("41,9028", as much of Europe and South America writes it).
// The judge reads a text both ways where it holds such a comma, and a place
// that either reading finds is one.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <cstdint>

namespace positionjudge {

// How a comma between digits is read.
enum class CommaReading : uint8_t {
    // It parts two numbers, but where a degree or minute sign ends the
    // coordinate its digits belong to ("48,1375° N", "8,25'N").
    Parts,
    // It is a decimal mark wherever it can be one: a comma between digits
    // that no comma or point with digits follows (in "1,234,567" and
    // "0,0,64,60" only the last may be one; "48,8.142" is degrees and
    // minutes).
    Decimal,
};

// A number as the coordinate rules read it.
struct Number {
    qsizetype end;         // one past its last character
    qsizetype looked;      // one past the last character its reading looked at
    double value;          // with its sign
    uint64_t integer;      // the integer digits' value (saturating)
    int32_t intDigits;     // integer digits, leading zeros included
    int32_t decimals;      // digits after the point (or the decimal comma)
    int32_t significant;   // the same without trailing zeros
    double fraction;       // the value of the digits after the point
    bool sign;             // written with an ASCII sign
    bool whole;            // no point
    bool commaFraction;    // its fraction follows a decimal comma, not a point
    bool exponent;         // scientific notation: no coordinate
    bool gluedHemisphere;  // a hemisphere letter follows at once ("48.1357N")
    bool word;             // no number after all: glued to a word, or dotted
    bool dotted;           // a dotted run ("12.345.678", "192.168.1.1")
};

// An ASCII digit at i, inside the text.
bool digitAt(QStringView s, qsizetype i);

// Whether a sign may begin a number here: not after a letter, a digit or a
// point, where it joins what stands before ("2026-05", "ISO-3200"), but
// after a link's encoded mark ("%2C-12.4964").
bool signStartsNumber(QStringView s, qsizetype i);

// Whether a number begins at i: a digit, or a sign that may begin one.
bool numberStartsAt(QStringView s, qsizetype i);

// The number that begins at i (a digit, or a sign that signStartsNumber
// allows).
void readNumber(QStringView s, qsizetype i, CommaReading commas, Number& num);
Number numberAt(QStringView s, qsizetype i, CommaReading commas);

// What a decimal pair asks of each of its two numbers.
struct PairPart {
    double value = 0;
    int32_t decimals = 0;
    int32_t significant = 0;
    bool commaFraction = false;  // its fraction follows a decimal comma
};

inline PairPart pairPartOf(const Number& n) {
    return {n.value, n.decimals, n.significant, n.commaFraction};
}

inline bool inLatitudeRange(double v) {
    return v >= -90 && v <= 90;
}
inline bool inLongitudeRange(double v) {
    return v >= -180 && v <= 180;
}

// No land lies within four degrees of both the equator and the prime
// meridian (the nearest, Ghana's Cape Three Points and the island of
// Annobón, lie at 4.7° N and 5.6° E): a pair of numbers both within this
// bound is no place anyone takes a photo from land, and the ordinary values
// written so (colour matrices, white-balance multipliers, exposure
// brackets, ratios, normalised image coordinates) stay.
inline constexpr double kOpenSea = 4;

// Two numbers that may be a latitude and a longitude (either order), each
// with three decimals and one with three that are not trailing zeros: fine
// enough to point at more than a town. Not both within ±kOpenSea.
bool isDecimalPair(const PairPart& a, const PairPart& b);

}  // namespace positionjudge
