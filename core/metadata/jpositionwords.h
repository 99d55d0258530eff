#pragma once
// Words of the position judge's vocabulary, which is lower-case ASCII,
// compared with the words of a text in any case: lengths first, since most
// words of a text are none of them, and without the toolkit's folding of
// all of Unicode, which no word of the vocabulary needs.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <algorithm>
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
// that shows UTF-8 as Latin-1 shows that byte as '×', which parts words and
// numbers, and the judge reads UTF-8 so as to see every place that reader
// sees.
inline bool isLetterBeyondAscii(QChar c) {
    return !(c.unicode() >= 0x05C0 && c.unicode() <= 0x05FF) && c.isLetter();
}

}  // namespace positionwords
