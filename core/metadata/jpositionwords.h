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

}  // namespace positionwords
