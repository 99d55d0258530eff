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

// ---- Words a caption writes beside its coordinates ----

// What a spelling of a caption says of the numbers beside it.
enum class CaptionWord : uint8_t {
    None,
    Latitude,     // "latitude", "Breite", "широта", "緯度"
    Longitude,    // "longitude", "Länge", "долгота", "経度"
    Coordinates,  // both at once: "coordinates", "Koordinaten"
    // What joins the two: "and", "und", "и", "та", and a copula glued to
    // the first number that joins the next ("37.5665이고").
    And,
    // A word that stands beside the word for latitude or longitude and
    // makes it the longer form people write: "geographische Breite",
    // "Szerokość geograficzna".
    Qualifier,
    // A word that stands before the word for latitude or longitude in a
    // sentence: "48° 51′ de latitude nord", "di latitudine".
    Preposition,
    // What stands after the word for latitude, longitude or a hemisphere
    // and before its number: a particle or a copula, written glued to the
    // word ("緯度は", "纬度为", "위도는", "위도가", "동경은"), and "about"
    // ("約", "약").
    Particle,
    // A hemisphere: a word, a letter of the language's own, a short form,
    // or a phrase of it with the axis ("nord", "Ö", "n. Br.", "с. ш.",
    // "nördlicher Breite", "北緯"). The letters N, S, E, W and O, which
    // every language writes, the reader of pieces reads itself.
    North,
    South,
    East,
    West,
    // The units spelled out: "52 Grad 31 Minuten", "48 deg 08 min 15 sec".
    Degree,
    Minute,
    Second,
};

// A sign for degrees, minutes or seconds that a script writes instead of
// "°", "'" and "\"" (度 分 秒, 도 분 초).
enum class CaptionSign : uint8_t { None, Degree, Minute, Second };

// The spellings of one language. A spelling with a capital letter is read
// only as it is written ("NB", "K", "Β": a letter in lower case is a word of
// the language, "nb" a note); any other in any case, Turkish's dotless ı
// also as the capital I it is written as ("BATI"), Greek's letters with
// their accent also without it and the final sigma also as a sigma, as
// capitals write them ("ΒΟΡΕΙΟ", "ΠΛΑΤΟΣ"). A language's own letter
// that a colour channel is also written as (Turkish "G" and "B" for south
// and west, Portuguese "L" for east: the green and blue of "R 2.156 G 1.000
// B 1.523", the lightness of "L 52.345") is a hemisphere only after degrees
// written with their sign ("34°36′G 58°22′B"), where no channel stands. A
// spelling of several words is read with one blank or more where it has
// one, and none after a point ("с.ш.", "N.B."). A language that writes a
// word in two ways (an abbreviation, an inflection, a second script) has
// both.
struct LanguageWords {
    const char* language;
    std::array<QStringView, 4> latitude;
    std::array<QStringView, 4> longitude;
    std::array<QStringView, 3> coordinates;
    std::array<QStringView, 3> conjunctions;
    std::array<QStringView, 3> qualifiers;
    std::array<QStringView, 2> prepositions;
    std::array<QStringView, 5> particles;
    std::array<QStringView, 6> north;
    std::array<QStringView, 6> south;
    std::array<QStringView, 6> east;
    std::array<QStringView, 6> west;
    std::array<QStringView, 4>
        degrees;  // the units spelled out, as a number before them inflects them
    std::array<QStringView, 4> minutes;
    std::array<QStringView, 4> seconds;
    std::array<QStringView, 3> signs;  // degree, minute and second, where its script has its own
};

// The languages photographers write captions in, a row each. "long" is
// English's longitude only where no other word stands beside it (the
// judge's tokens see it alone); "Lat." and "Long." end with a point that
// the judge reads past, as do the units' short forms ("Min.", "Sek."). A
// hemisphere that names its axis too ("noorderbreedte", "nördlicher
// Breite", "北緯") is a hemisphere: its axis is the hemisphere's. Where a
// hemisphere's word and the word for its axis are each in the table, the
// judge reads them side by side in either order ("north latitude",
// "latitude nord", "βόρειο πλάτος"), and no phrase of the two is needed.
inline constexpr std::array<LanguageWords, 17> kCaptionLanguages = {{
    {"English",
     {u"latitude", u"lat"},
     {u"longitude", u"lon", u"lng", u"long"},
     {u"coordinates", u"coords", u"coordinate"},
     {u"and"},
     {u"geographic", u"geographical"},
     {},
     {},
     {u"north"},
     {u"south"},
     {u"east"},
     {u"west"},
     {u"degrees", u"degree", u"deg"},
     {u"minutes", u"minute", u"min"},
     {u"seconds", u"second", u"sec"},
     {}},
    {"German",
     {u"breite", u"breitengrad"},
     {u"länge", u"längengrad", u"laenge"},
     {u"koordinaten"},
     {u"und"},
     {u"geographische", u"geographischer", u"geografische"},
     {},
     {},
     {u"nord", u"nördlicher breite", u"nördliche breite", u"n. br.", u"nördl. br.",
      u"nördl. breite"},
     {u"süd", u"südlicher breite", u"südliche breite", u"s. br.", u"südl. br.", u"südl. breite"},
     {u"ost", u"östlicher länge", u"östliche länge", u"ö. l.", u"östl. l.", u"östl. länge"},
     {u"westlicher länge", u"westliche länge", u"w. l.", u"westl. l.", u"westl. länge"},
     {u"grad"},
     {u"minuten", u"minute", u"min"},
     {u"sekunden", u"sekunde", u"sek"},
     {}},
    {"French",
     {u"latitude"},
     {u"longitude"},
     {u"coordonnées", u"coordonnees"},
     {u"et"},
     {u"géographique"},
     {u"de"},
     {},
     {u"nord"},
     {u"sud"},
     {u"est"},
     {u"ouest"},
     {u"degrés", u"degré"},
     {u"minutes"},
     {u"secondes", u"seconde"},
     {}},
    {"Spanish",
     {u"latitud"},
     {u"longitud"},
     {u"coordenadas"},
     {u"y"},
     {u"geográfica"},
     {u"de"},
     {},
     {u"norte"},
     {u"sur"},
     {u"este"},
     {u"oeste"},
     {u"grados", u"grado"},
     {u"minutos", u"minuto"},
     {u"segundos", u"segundo"},
     {}},
    {"Italian",
     {u"latitudine"},
     {u"longitudine"},
     {u"coordinate"},
     {u"e"},
     {u"geografica"},
     {u"di"},
     {},
     {u"nord"},
     {u"sud"},
     {u"est"},
     {u"ovest"},
     {u"gradi", u"grado"},
     {u"minuti", u"primi", u"minuto", u"primo"},
     {u"secondi", u"secondo"},
     {}},
    {"Portuguese",
     {u"latitude"},
     {u"longitude"},
     {u"coordenadas"},
     {u"e"},
     {u"geográfica"},
     {u"de"},
     {},
     {u"norte"},
     {u"sul"},
     {u"leste", u"L"},
     {u"oeste"},
     {u"graus", u"grau"},
     {u"minutos", u"minuto"},
     {u"segundos", u"segundo"},
     {}},
    {"Dutch",
     {u"breedtegraad", u"breedte"},
     {u"lengtegraad", u"lengte"},
     {u"coördinaten", u"coordinaten"},
     {u"en"},
     {u"geografische"},
     {},
     {},
     {u"noord", u"noorderbreedte", u"NB", u"N. B."},
     {u"zuid", u"zuiderbreedte", u"ZB", u"Z. B."},
     {u"oost", u"oosterlengte", u"OL", u"O. L."},
     {u"westerlengte", u"WL"},  // "W.L." is German's "w. l.", read in any case
     {u"graden", u"graad"},
     {u"minuten", u"minuut"},
     {u"seconden", u"seconde"},
     {}},
    {"Swedish",
     {u"latitud", u"bredd", u"breddgrad"},
     {u"longitud", u"längd", u"längdgrad"},
     {u"koordinater"},
     {u"och"},
     {u"geografisk"},
     {},
     {},
     {u"norr", u"nordlig bredd", u"nordlig latitud", u"n. br."},
     {u"syd", u"söder", u"sydlig bredd", u"sydlig latitud", u"s. br."},
     {u"öst", u"öster", u"östlig längd", u"östlig longitud", u"ö. l.", u"Ö"},
     {u"väst", u"väster", u"västlig längd", u"västlig longitud", u"v. l.", u"V"},
     {u"grader", u"grad"},
     {u"minuter", u"minut"},
     {u"sekunder", u"sekund"},
     {}},
    {"Polish",
     {u"szerokość"},
     {u"długość"},
     {u"współrzędne"},
     {u"i"},
     {u"geograficzna"},
     {},
     {},
     {u"północ", u"szerokości północnej", u"szerokości geograficznej północnej", u"szer. płn.",
      u"płn."},
     {u"południe", u"szerokości południowej", u"szerokości geograficznej południowej",
      u"szer. płd.", u"płd."},
     {u"wschód", u"długości wschodniej", u"długości geograficznej wschodniej", u"dł. wsch.",
      u"wsch."},
     {u"zachód", u"długości zachodniej", u"długości geograficznej zachodniej", u"dł. zach.",
      u"zach."},
     {u"stopni", u"stopnie", u"stopień"},
     {u"minut", u"minuty", u"minuta"},
     {u"sekund", u"sekundy", u"sekunda"},
     {}},
    {"Czech",
     {u"šířka"},
     {u"délka"},
     {u"souřadnice"},
     {u"a"},
     {u"zeměpisná"},
     {},
     {},
     {u"sever", u"severní šířky", u"severní zeměpisné šířky", u"s. š."},
     {u"jih", u"jižní šířky", u"jižní zeměpisné šířky", u"j. š."},
     {u"východ", u"východní délky", u"východní zeměpisné délky", u"v. d."},
     {u"západ", u"západní délky", u"západní zeměpisné délky", u"z. d."},
     {u"stupňů", u"stupně", u"stupeň"},
     {u"minut", u"minuty", u"minuta"},
     {u"sekund", u"sekundy", u"sekunda"},
     {}},
    {"Turkish",
     {u"enlem", u"enlemi"},
     {u"boylam", u"boylamı"},
     {u"koordinatlar"},
     {u"ve"},
     {u"coğrafi"},
     {},
     {},
     {u"kuzey", u"K"},
     {u"güney", u"G"},
     {u"doğu", u"D"},
     {u"batı", u"B"},
     {u"derece"},
     {u"dakika"},
     {u"saniye"},
     {}},
    {"Russian",
     {u"широта"},
     {u"долгота"},
     {u"координаты"},
     {u"и"},
     {u"географическая"},
     {},
     {},
     {u"север", u"северной широты", u"северная широта", u"северной географической широты", u"с. ш.",
      u"сев. ш."},
     {u"юг", u"южной широты", u"южная широта", u"южной географической широты", u"ю. ш.", u"юж. ш."},
     {u"восток", u"восточной долготы", u"восточная долгота", u"восточной географической долготы",
      u"в. д.", u"вост. д."},
     {u"запад", u"западной долготы", u"западная долгота", u"западной географической долготы",
      u"з. д.", u"зап. д."},
     {u"градусов", u"градуса", u"градус"},
     {u"минут", u"минуты", u"минута"},
     {u"секунд", u"секунды", u"секунда"},
     {}},
    {"Ukrainian",
     {u"широта"},
     {u"довгота"},
     {u"координати"},
     {u"і", u"та"},
     {u"географічна"},
     {},
     {},
     {u"північ", u"північної широти", u"пн. ш.", u"півн. ш."},
     {u"південь", u"південної широти", u"пд. ш.", u"півд. ш."},
     {u"схід", u"східної довготи", u"сх. д."},
     {u"захід", u"західної довготи", u"зх. д.", u"зах. д."},
     {u"градусів", u"градуси", u"градус"},
     {u"хвилин", u"хвилини", u"хвилина"},
     {u"секунд", u"секунди", u"секунда"},
     {}},
    {"Greek",
     {u"πλάτος"},
     {u"μήκος"},
     {u"συντεταγμένες"},
     {u"και"},
     {u"γεωγραφικό"},
     {},
     {},
     {u"βόρειο", u"βόρειου πλάτους", u"Β", u"Β. Π."},
     {u"νότιο", u"νότιου πλάτους", u"Ν", u"Ν. Π."},
     {u"ανατολικό", u"ανατολικού μήκους", u"Α", u"Α. Μ."},
     {u"δυτικό", u"δυτικού μήκους", u"Δ", u"Δ. Μ."},
     {u"μοίρες", u"μοίρα"},
     {u"λεπτά", u"λεπτό"},
     {u"δευτερόλεπτα", u"δευτερόλεπτο"},
     {}},
    {"Japanese",
     {u"緯度"},
     {u"経度"},
     {u"座標"},
     {},
     {},
     {},
     {u"は", u"が", u"約"},
     {u"北緯"},
     {u"南緯"},
     {u"東経"},
     {u"西経"},
     {},
     {},
     {},
     {u"度", u"分", u"秒"}},
    {"Chinese",
     {u"纬度", u"緯度"},
     {u"经度", u"經度"},
     {u"坐标", u"座標"},
     {u"和"},
     {},
     {},
     {u"为", u"是", u"约", u"約"},
     {u"北纬", u"北緯"},
     {u"南纬", u"南緯"},
     {u"东经", u"東經"},
     {u"西经", u"西經"},
     {},
     {},
     {},
     {u"度", u"分", u"秒"}},
    {"Korean",
     {u"위도"},
     {u"경도"},
     {u"좌표"},
     {u"및", u"이고", u"이며"},  // "and", and the copula "is … and" glued to a number
     {},
     {},
     {u"는", u"은", u"가", u"이", u"약"},
     {u"북위"},
     {u"남위"},
     {u"동경"},
     {u"서경"},
     {},
     {},
     {},
     {u"도", u"분", u"초"}},
}};

// Calls visit(spellings, count, word) for each column of words of each
// language of the table, with what the column's words say: the one list of
// the columns.
template <typename Visit>
constexpr void forEachColumn(Visit visit) {
    for (const LanguageWords& l : kCaptionLanguages) {
        visit(l.latitude.data(), l.latitude.size(), CaptionWord::Latitude);
        visit(l.longitude.data(), l.longitude.size(), CaptionWord::Longitude);
        visit(l.coordinates.data(), l.coordinates.size(), CaptionWord::Coordinates);
        visit(l.conjunctions.data(), l.conjunctions.size(), CaptionWord::And);
        visit(l.qualifiers.data(), l.qualifiers.size(), CaptionWord::Qualifier);
        visit(l.prepositions.data(), l.prepositions.size(), CaptionWord::Preposition);
        visit(l.particles.data(), l.particles.size(), CaptionWord::Particle);
        visit(l.north.data(), l.north.size(), CaptionWord::North);
        visit(l.south.data(), l.south.size(), CaptionWord::South);
        visit(l.east.data(), l.east.size(), CaptionWord::East);
        visit(l.west.data(), l.west.size(), CaptionWord::West);
        visit(l.degrees.data(), l.degrees.size(), CaptionWord::Degree);
        visit(l.minutes.data(), l.minutes.size(), CaptionWord::Minute);
        visit(l.seconds.data(), l.seconds.size(), CaptionWord::Second);
    }
}

// The longest word of the table, a phrase's words each counted alone: a
// run of letters longer than this is none of them, whatever it holds.
inline constexpr qsizetype kLongestCaptionWord = [] {
    qsizetype longest = 0;
    forEachColumn([&](const QStringView* spellings, size_t count, CaptionWord) {
        for (size_t k = 0; k < count; ++k) {
            // Read through its code units: a QChar is no constant.
            const char16_t* c = spellings[k].utf16();
            qsizetype run = 0;
            for (qsizetype i = 0; i < spellings[k].size(); ++i) {
                run = c[i] == u' ' || c[i] == u'.' ? 0 : run + 1;
                longest = std::max(longest, run);
            }
        }
    });
    return longest;
}();

// The longest word of the table in a script written without blanks between
// words (its letters from the CJK radicals on): a run of such letters is
// looked at for one no further back from its end.
inline constexpr char16_t kFirstUnspacedLetter = 0x2E80;
inline constexpr qsizetype kLongestUnspacedWord = [] {
    qsizetype longest = 0;
    forEachColumn([&](const QStringView* spellings, size_t count, CaptionWord) {
        for (size_t k = 0; k < count; ++k)
            if (spellings[k].size() > 0 && spellings[k].utf16()[0] >= kFirstUnspacedLetter)
                longest = std::max(longest, spellings[k].size());
    });
    return longest;
}();

// The most blanks read between the words of a phrase, and between the word
// for latitude or longitude and the word that makes it a longer form.
inline constexpr qsizetype kMostBlanksInAPhrase = 3;

// A first look at a word, in a few instructions, that tells most words of a
// text from those of the table: a word that begins with an ASCII letter is
// one of them only if the table has a word of its first two letters (in
// any case), or a word of its one letter, or a phrase that begins with it
// and goes on with the character after it; a word that begins beyond ASCII
// only if the table has a word that begins with its letter in either case
// (the cases of Latin, Greek and Cyrillic letters told alike here, every
// other letter as it is).
class CaptionFilter {
public:
    constexpr CaptionFilter() {
        forEachColumn([this](const QStringView* spellings, size_t count, CaptionWord) {
            for (size_t k = 0; k < count; ++k)
                add(spellings[k].utf16(), spellings[k].size());
        });
    }

    // Whether the letters `word` may be a word of the table, or begin one
    // of its phrases when `after` follows them.
    [[gnu::always_inline]] constexpr bool mayBe(QStringView word, char16_t after) const {
        const char16_t first = word.utf16()[0];
        if (first >= 128)
            return has(m_otherFirsts, otherBit(first));
        if (word.size() == 1)
            return has(m_singles, first) || (after == u'.' && has(m_beforePoint, first)) ||
                   (after == u' ' && has(m_beforeBlank, first));
        const char16_t second = word.utf16()[1];
        if (second >= 128)
            return has(m_beforeOther, lower(first));
        return has(m_pairs, pairBit(lower(first), lower(second)));
    }

private:
    using Bits =
        std::array<uint64_t, 128>;  // 8192 bits, of which a pair of ASCII letters takes one

    static constexpr char16_t lower(char16_t c) {
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    static constexpr char16_t upper(char16_t c) {
        return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    }
    static constexpr size_t pairBit(char16_t a, char16_t b) { return size_t(a) * 64 + (b & 63); }
    // A letter beyond ASCII with the cases of the scripts the table writes
    // in both cases made one: Latin-1's and Latin Extended-A's letters,
    // Greek's and Cyrillic's.
    static constexpr size_t otherBit(char16_t c) {
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c = char16_t(c + 0x20);
        else if (c >= 0x100 && c <= 0x17F)
            c = char16_t(c | 1);
        else if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
            c = char16_t(c + 0x20);
        else if (c >= 0x400 && c <= 0x40F)
            c = char16_t(c + 0x50);
        return c & 8191;
    }
    static constexpr bool has(const Bits& bits, size_t bit) {
        return (bits[bit / 64] >> (bit % 64)) & 1;
    }
    static constexpr void set(Bits& bits, size_t bit) {
        bits[bit / 64] |= uint64_t(1) << (bit % 64);
    }

    // Read through its code units: a QChar, or a QStringView copied, is no
    // constant.
    constexpr void add(const char16_t* c, qsizetype n) {
        qsizetype head = 0;
        while (head < n && c[head] != u' ' && c[head] != u'.')
            ++head;
        if (head == 0)
            return;
        if (c[0] >= 128) {
            set(m_otherFirsts, otherBit(c[0]));
            return;
        }
        bool exact = false;
        for (qsizetype i = 0; i < head; ++i)
            exact = exact || (c[i] >= u'A' && c[i] <= u'Z');
        // The letter as written, and in the other case for a word read in
        // any case.
        const auto forms = [&](char16_t letter, auto use) {
            use(letter);
            if (!exact)
                use(upper(letter));
        };
        if (head == 1) {
            Bits& bits = head == n ? m_singles : c[1] == u'.' ? m_beforePoint : m_beforeBlank;
            forms(c[0], [&](char16_t f) { set(bits, f); });
        } else if (c[1] >= 128) {
            set(m_beforeOther, lower(c[0]));
        } else {
            set(m_pairs, pairBit(lower(c[0]), lower(c[1])));
        }
    }

    Bits m_singles{};      // ASCII letters that are a word alone
    Bits m_beforePoint{};  // that begin a phrase with a point after them ("n. Br.")
    Bits m_beforeBlank{};  // that begin a phrase with a blank after them
    Bits m_beforeOther{};  // that begin a word whose second letter is beyond ASCII ("płn.")
    Bits m_pairs{};        // the first two letters of a word, in lower case
    Bits m_otherFirsts{};  // the first letters beyond ASCII, their cases one
};

inline constexpr CaptionFilter kCaptionFilter;

// A spelling of the table that a text holds from a word on.
struct CaptionSpelling {
    CaptionWord word = CaptionWord::None;
    qsizetype end = 0;     // one past its last character
    qsizetype looked = 0;  // one past the last character its reading looked at
};

// Whether `word`, a whole run of letters, is a word of the table or the
// first word of one of its phrases.
[[nodiscard]] bool isCaptionWord(QStringView word);

// The longest spelling of the table that begins with the run of letters
// s[start, wordEnd): the word alone, or a phrase that begins with it and
// goes on after it ("n. Br.", "nördlicher Breite", "с.ш."). None when it
// is no word of the table.
[[nodiscard]] CaptionSpelling captionSpellingAt(QStringView s, qsizetype start, qsizetype wordEnd);

// What a word says, in any language of the table (the word alone, no
// phrase).
[[nodiscard]] CaptionWord captionWordOf(QStringView word);

// The sign of degrees, minutes or seconds that the character is in a
// script of the table.
[[nodiscard]] CaptionSign captionSignOf(QChar c);

}  // namespace positionwords
