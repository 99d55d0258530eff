#pragma once
// Words of the position judge's vocabulary, compared with the words of a
// text in any case: lengths first, since most words of a text are none of
// them. The vocabulary of names is lower-case ASCII and is compared without
// the toolkit's folding of all of Unicode, which none of its words needs;
// the words of captions in other languages fold each letter on its own.
//
// Threads: plain functions and constant tables; any thread.

#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace positionwords {

inline char16_t asciiLower(QChar c) {
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

// Whether `word` is `lower` in any case.
inline bool is(QStringView word, QStringView lower) {
    if (word.size() != lower.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (asciiLower(word[i]) != lower[i].unicode())
            return false;
    return true;
}

inline bool isAnyOf(QStringView word, std::initializer_list<QStringView> lower) {
    return std::any_of(lower.begin(), lower.end(), [&](QStringView w) { return is(word, w); });
}

inline bool endsWith(QStringView word, QStringView lower) {
    return word.size() >= lower.size() && is(word.last(lower.size()), lower);
}

// A letter beyond ASCII, as the judge reads letters. The characters whose
// UTF-8 begins with the byte 0xD7 (U+05C0 to U+05FF) are none: a reader
// that shows UTF-8 as Windows-1252 shows that byte as '×', which parts
// words and numbers, and the judge reads UTF-8 so as to see every place
// that reader sees.
inline bool isLetterBeyondAscii(QChar c) {
    return !(c.unicode() >= 0x05C0 && c.unicode() <= 0x05FF) && c.isLetter();
}

// ---- Words a caption writes beside its coordinates ----

// What a word of a caption says of the numbers after it.
enum class CaptionWord : uint8_t {
    None,
    Latitude,     // "latitude", "Breite", "широта", "緯度"
    Longitude,    // "longitude", "Länge", "долгота", "経度"
    Coordinates,  // both at once: "coordinates", "Koordinaten"
    And,          // what joins the two: "and", "und", "и"
};

// The words of one language, lower-case. A language that writes a word in
// two ways (an abbreviation, a second script) has both.
struct LanguageWords {
    const char* language;
    std::array<QStringView, 4> latitude;
    std::array<QStringView, 4> longitude;
    std::array<QStringView, 3> coordinates;
    std::array<QStringView, 2> conjunctions;
};

// The languages photographers write captions in, a row each. "long" is
// English's longitude only where no other word stands beside it (the
// judge's tokens see it alone); "Lat." and "Long." end with a point that
// the judge reads past.
inline constexpr std::array<LanguageWords, 17> kCaptionLanguages = {{
    {"English",
     {u"latitude", u"lat"},
     {u"longitude", u"lon", u"lng", u"long"},
     {u"coordinates", u"coords", u"coordinate"},
     {u"and"}},
    {"German",
     {u"breite", u"breitengrad"},
     {u"länge", u"längengrad", u"laenge"},
     {u"koordinaten"},
     {u"und"}},
    {"French", {u"latitude"}, {u"longitude"}, {u"coordonnées", u"coordonnees"}, {u"et"}},
    {"Spanish", {u"latitud"}, {u"longitud"}, {u"coordenadas"}, {u"y"}},
    {"Italian", {u"latitudine"}, {u"longitudine"}, {u"coordinate"}, {u"e"}},
    {"Portuguese", {u"latitude"}, {u"longitude"}, {u"coordenadas"}, {u"e"}},
    {"Dutch",
     {u"breedtegraad", u"breedte", u"noorderbreedte"},
     {u"lengtegraad", u"lengte", u"oosterlengte"},
     {u"coördinaten", u"coordinaten"},
     {u"en"}},
    {"Swedish", {u"latitud"}, {u"longitud"}, {u"koordinater"}, {u"och"}},
    {"Polish", {u"szerokość"}, {u"długość"}, {u"współrzędne"}, {u"i"}},
    {"Czech", {u"šířka"}, {u"délka"}, {u"souřadnice"}, {u"a"}},
    {"Turkish", {u"enlem"}, {u"boylam"}, {u"koordinatlar"}, {u"ve"}},
    {"Russian", {u"широта"}, {u"долгота"}, {u"координаты"}, {u"и"}},
    {"Ukrainian", {u"широта"}, {u"довгота"}, {u"координати"}, {u"і"}},
    {"Greek", {u"πλάτος"}, {u"μήκος"}, {u"συντεταγμένες"}, {u"και"}},
    {"Japanese", {u"緯度"}, {u"経度"}, {u"座標"}, {}},
    {"Chinese", {u"纬度", u"緯度"}, {u"经度", u"經度"}, {u"坐标", u"座標"}, {u"和"}},
    {"Korean", {u"위도"}, {u"경도"}, {u"좌표"}, {u"및"}},
}};

// No word of the table is longer: a run of letters longer than this is none
// of them, whatever it holds.
inline constexpr qsizetype kLongestCaptionWord = 15;

// What a word of a caption says, in any language of the table, in any case
// (letters beyond ASCII folded one by one).
[[nodiscard]] CaptionWord captionWordOf(QStringView word);

}  // namespace positionwords
