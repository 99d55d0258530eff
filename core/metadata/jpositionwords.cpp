// The caption words of every language, looked up by their length first: a
// text's words are nearly all of another length than most of them, and the
// few of the same length are told apart by their first letter.

#include <vector>

#include "core/metadata/jpositionwords.h"

namespace positionwords {

namespace {

struct Entry {
    QStringView word;
    CaptionWord kind;
};

class CaptionIndex {
public:
    CaptionIndex() {
        for (const LanguageWords& l : kCaptionLanguages) {
            add(l.latitude, CaptionWord::Latitude);
            add(l.longitude, CaptionWord::Longitude);
            add(l.coordinates, CaptionWord::Coordinates);
            add(l.conjunctions, CaptionWord::And);
        }
    }

    CaptionWord find(QStringView word) const {
        if (word.size() >= qsizetype(kLongest))
            return CaptionWord::None;
        // Most words of a text begin with a letter that no caption word of
        // their length begins with, in either case: told before any folding.
        const char16_t raw = word[0].unicode();
        if (!(m_firsts[word.size()] & (uint64_t(1) << (raw & 63))))
            return CaptionWord::None;
        const char16_t first = fold(word[0]);
        for (const Entry& e : m_byLength[size_t(word.size())])
            if (e.word[0].unicode() == first && sameInAnyCase(word, e.word))
                return e.kind;
        return CaptionWord::None;
    }

private:
    static constexpr size_t kLongest = size_t(kLongestCaptionWord) + 1;

    static char16_t fold(QChar c) {
        return c.unicode() < 128 ? asciiLower(c) : c.toLower().unicode();
    }

    static bool sameInAnyCase(QStringView word, QStringView lower) {
        for (qsizetype i = 1; i < word.size(); ++i)
            if (fold(word[i]) != lower[i].unicode())
                return false;
        return true;
    }

    template <size_t N>
    void add(const std::array<QStringView, N>& words, CaptionWord kind) {
        for (const QStringView w : words) {
            if (w.isEmpty() || size_t(w.size()) >= kLongest)
                continue;
            // A word two languages share ("latitude", "и") keeps its first
            // kind, which is the same.
            std::vector<Entry>& same = m_byLength[size_t(w.size())];
            if (std::none_of(same.begin(), same.end(), [&](const Entry& e) { return e.word == w; }))
                same.push_back({w, kind});
            for (const char16_t c : {w[0].unicode(), QChar(w[0]).toUpper().unicode(),
                                     QChar(w[0]).toTitleCase().unicode()})
                m_firsts[size_t(w.size())] |= uint64_t(1) << (c & 63);
        }
    }

    std::array<std::vector<Entry>, kLongest> m_byLength;
    // By length, the first letters of the words of that length in either
    // case, modulo 64, as bits.
    std::array<uint64_t, kLongest> m_firsts{};
};

}  // namespace

CaptionWord captionWordOf(QStringView word) {
    static const CaptionIndex index;
    return word.isEmpty() ? CaptionWord::None : index.find(word);
}

}  // namespace positionwords
