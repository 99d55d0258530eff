#pragma once
// The message of the JEx a piece of code throws, for tests of refusals.

#include <QString>
#include <utility>

#include "core/jex.h"

// The message of the JEx that f throws, or an empty text when it returns.
template <typename F>
QString errorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const JEx& e) {
        return e.message();
    }
    return {};
}
