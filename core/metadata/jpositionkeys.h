#pragma once
// The position judge's reader of names: a text read from start to end for
// the names in it and what is given to them: a tag named as a position, a
// key given a value written as a coordinate or a geometry, and ISO 6709.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <cstdint>

namespace positionjudge {

// Whether the names of `text` and their values spell a place. `work` gains
// the characters read.
[[nodiscard]] bool keysHoldPosition(QStringView text, int64_t& work);

}  // namespace positionjudge
