// The spellings of every language, looked up by their first word's length
// first: a text's words are nearly all of another length than most of them,
// and the few of the same length are told apart by their first letter. A
// phrase ("n. Br.", "nördlicher Breite") is found by its first word and read
// on from there, no further than its own length and a few blanks.

#include <vector>

#include "core/metadata/jpositionchars.h"
#include "core/metadata/jpositionwords.h"

namespace positionwords {

namespace {

// What a spelling of several words has after its first word, and what the
// whole says.
struct Phrase {
    QStringView rest;  // from the character after the first word: ". br.", " breite"
    CaptionWord kind;
};

// A first word of the table, with what it says alone and the phrases it
// begins.
struct Entry {
    QStringView word;
    bool exact = false;  // read only as written
    CaptionWord kind = CaptionWord::None;
    std::vector<Phrase> phrases;
};

bool isPhraseMark(QChar c) {
    return c == u' ' || c == u'.';
}

char16_t fold(QChar c) {
    return c.unicode() < 128 ? asciiLower(c) : c.toLower().unicode();
}

// A Greek letter in lower case without its accent, and the final sigma as
// a sigma: capitals are written without accents ("ΒΟΡΕΙΟ"), and a capital
// sigma is a sigma in lower case wherever it stands ("ΠΛΑΤΟΣ").
char16_t greekBase(char16_t c) {
    switch (c) {
        case u'\u03AC':
            return u'\u03B1';  // ά
        case u'\u03AD':
            return u'\u03B5';  // έ
        case u'\u03AE':
            return u'\u03B7';  // ή
        case u'\u03AF':
        case u'\u03CA':
        case u'\u0390':
            return u'\u03B9';  // ί ϊ ΐ
        case u'\u03CC':
            return u'\u03BF';  // ό
        case u'\u03CD':
        case u'\u03CB':
        case u'\u03B0':
            return u'\u03C5';  // ύ ϋ ΰ
        case u'\u03CE':
            return u'\u03C9';  // ώ
        case u'\u03C2':
            return u'\u03C3';  // ς
        default:
            return c;
    }
}

bool isGreek(char16_t c) {
    return c >= 0x0370 && c <= 0x03FF;
}

// Whether a letter of a text is the table's letter `lower` in any case.
// Turkish writes its dotless ı as the capital I ("BATI"), whose lower case
// is the dotted i everywhere else, and its dotted i as the capital İ
// ("ENLEMİ"), which the toolkit's simple folding leaves as it is; Greek
// capitals drop the accents.
bool sameLetter(QChar c, char16_t lower) {
    const char16_t folded = fold(c);
    return folded == lower || (lower == u'\u0131' && c == u'I') ||
           (lower == u'i' && c == u'\u0130') ||
           (isGreek(lower) && greekBase(folded) == greekBase(lower));
}

bool isWordLetter(QChar c) {
    return positionjudge::isLetter(c) && !positionjudge::isDegreeSign(c);
}

class CaptionIndex {
public:
    CaptionIndex() {
        forEachColumn([this](const QStringView* spellings, size_t count, CaptionWord kind) {
            for (size_t k = 0; k < count; ++k)
                add(spellings[k], kind);
        });
        for (const LanguageWords& l : kCaptionLanguages)
            for (size_t k = 0; k < l.signs.size(); ++k)
                if (!l.signs[k].isEmpty())
                    addSign(l.signs[k][0].unicode(), CaptionSign(k + 1));
        // Each length's words by their first letter, so that a word is
        // looked for among those that begin as it does.
        for (std::vector<Entry>& same : m_byLength)
            std::stable_sort(same.begin(), same.end(), [](const Entry& a, const Entry& b) {
                return a.word[0].unicode() < b.word[0].unicode();
            });
    }

    // The first words that `word` is, in any case or as written.
    template <typename Visit>
    void find(QStringView word, Visit visit) const {
        if (word.isEmpty() || word.size() >= qsizetype(kLongest))
            return;
        // Most words of a text begin, or go on, with a letter that no word
        // of the table of their length begins or goes on with, in either
        // case: told before any folding.
        const size_t length = size_t(word.size());
        const char16_t raw = word[0].unicode();
        if (!m_firsts[length].has(raw) || (length > 1 && !m_seconds[length].has(word[1].unicode())))
            return;
        // A word in any case begins with the folded letter; one read as
        // written with the letter as it is.
        const char16_t first = fold(word[0]);
        for (const char16_t head : {first, raw}) {
            const std::vector<Entry>& same = m_byLength[length];
            auto e = std::lower_bound(
                same.begin(), same.end(), head,
                [](const Entry& a, char16_t c) { return a.word[0].unicode() < c; });
            for (; e != same.end() && e->word[0].unicode() == head; ++e)
                if (e->exact ? head == raw && sameAsWritten(word, e->word)
                             : head == first && sameInAnyCase(word, e->word))
                    visit(*e);
            if (raw == first)
                break;
        }
    }

    CaptionSign sign(QChar c) const {
        for (const auto& [sign, kind] : m_signs)
            if (sign == c.unicode())
                return kind;
        return CaptionSign::None;
    }

private:
    static constexpr size_t kLongest = size_t(kLongestCaptionWord) + 1;

    static bool sameAsWritten(QStringView word, QStringView written) {
        for (qsizetype i = 1; i < word.size(); ++i)
            if (word[i] != written[i])
                return false;
        return true;
    }

    static bool sameInAnyCase(QStringView word, QStringView lower) {
        for (qsizetype i = 1; i < word.size(); ++i)
            if (!sameLetter(word[i], lower[i].unicode()))
                return false;
        return true;
    }

    void add(QStringView spelling, CaptionWord kind) {
        if (spelling.isEmpty())
            return;
        qsizetype head = 0;
        while (head < spelling.size() && !isPhraseMark(spelling[head]))
            ++head;
        const QStringView word = spelling.first(head);
        // No word is longer than the bound, which the table gives; one
        // that were would be none.
        if (word.size() >= qsizetype(kLongest))
            return;
        const bool exact =
            std::any_of(word.begin(), word.end(), [](QChar c) { return c.isUpper(); });
        Entry& e = entry(word, exact);
        // A spelling two languages share ("latitude", "nord") keeps its
        // first kind, which is the same.
        if (head == spelling.size()) {
            if (e.kind == CaptionWord::None)
                e.kind = kind;
        } else {
            e.phrases.push_back({spelling.sliced(head), kind});
        }
    }

    Entry& entry(QStringView word, bool exact) {
        std::vector<Entry>& same = m_byLength[size_t(word.size())];
        for (Entry& e : same)
            if (e.word == word && e.exact == exact)
                return e;
        for (qsizetype at = 0; at < std::min<qsizetype>(2, word.size()); ++at) {
            const QChar c = word[at];
            Letters& letters = (at == 0 ? m_firsts : m_seconds)[size_t(word.size())];
            for (const char16_t form :
                 {c.unicode(), exact ? c.unicode() : c.toUpper().unicode(),
                  exact ? c.unicode() : c.toTitleCase().unicode(),
                  exact ? c.unicode() : QChar(greekBase(c.unicode())).toUpper().unicode()})
                letters.add(form);
        }
        same.push_back({word, exact, CaptionWord::None, {}});
        return same.back();
    }

    void addSign(char16_t c, CaptionSign kind) {
        if (std::none_of(m_signs.begin(), m_signs.end(),
                         [&](const auto& known) { return known.first == c; }))
            m_signs.emplace_back(c, kind);
    }

    std::array<std::vector<Entry>, kLongest> m_byLength;
    // Letters as bits, many letters to a bit: which letters may stand in a
    // place of a word. A letter's bit mixes its high bits into its low
    // ones, so that the letters of other scripts (Cyrillic's U+04xx) do not
    // share the bits of ASCII's.
    struct Letters {
        std::array<uint64_t, 2> bits{};
        static size_t bitOf(char16_t c) { return size_t((c ^ (c >> 7)) & 127); }
        void add(char16_t c) { bits[bitOf(c) >> 6] |= uint64_t(1) << (bitOf(c) & 63); }
        bool has(char16_t c) const { return bits[bitOf(c) >> 6] >> (bitOf(c) & 63) & 1; }
    };
    // By length, the first and the second letters of the words of that
    // length in either case.
    std::array<Letters, kLongest> m_firsts{};
    std::array<Letters, kLongest> m_seconds{};
    std::vector<std::pair<char16_t, CaptionSign>> m_signs;
};

const CaptionIndex& index() {
    static const CaptionIndex captions;
    return captions;
}

// One past the rest of a phrase where it stands in `s` from `i`, or -1 where
// it does not: its letters in any case (as written when `exact`), one blank
// or more for a blank (none after a point), its points, and no letter after
// its last one. `looked` is moved past what was looked at.
qsizetype restEnd(QStringView s, qsizetype i, QStringView rest, bool exact, qsizetype& looked) {
    const qsizetype n = s.size();
    for (qsizetype r = 0; r < rest.size(); ++r) {
        if (rest[r] == u' ') {
            const qsizetype from = i;
            while (i < n && i - from <= kMostBlanksInAPhrase && positionjudge::isBlank(s[i]))
                ++i;
            looked = std::max(looked, i + 1);
            const bool afterPoint = r > 0 && rest[r - 1] == u'.';
            if (i - from > kMostBlanksInAPhrase || (i == from && !afterPoint))
                return -1;
            continue;
        }
        looked = std::max(looked, i + 1);
        if (i >= n || (exact ? s[i] != rest[r] : !sameLetter(s[i], rest[r].unicode())))
            return -1;
        ++i;
    }
    if (!isPhraseMark(rest.back())) {
        looked = std::max(looked, i + 1);
        if (i < n && isWordLetter(s[i]))
            return -1;
    }
    return i;
}

}  // namespace

bool isCaptionWord(QStringView word) {
    bool found = false;
    index().find(word, [&](const Entry&) { found = true; });
    return found;
}

CaptionSpelling captionSpellingAt(QStringView s, qsizetype start, qsizetype wordEnd) {
    CaptionSpelling best{CaptionWord::None, wordEnd, wordEnd};
    qsizetype looked = wordEnd;
    index().find(s.sliced(start, wordEnd - start), [&](const Entry& e) {
        if (best.word == CaptionWord::None && best.end == wordEnd)
            best.word = e.kind;
        for (const Phrase& p : e.phrases) {
            const qsizetype end = restEnd(s, wordEnd, p.rest, e.exact, looked);
            if (end > best.end)
                best = {p.kind, end, 0};
        }
    });
    best.looked = looked;
    return best;
}

CaptionWord captionWordOf(QStringView word) {
    CaptionWord kind = CaptionWord::None;
    index().find(word, [&](const Entry& e) {
        if (kind == CaptionWord::None)
            kind = e.kind;
    });
    return kind;
}

CaptionSign captionSignOf(QChar c) {
    return index().sign(c);
}

}  // namespace positionwords
