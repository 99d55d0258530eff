#pragma once
// The position judge's reader of pieces: a text read once from start to end
// as numbers, marks and words, whose spellings of a place (decimal pairs in
// runs of numbers, degrees with hemispheres, coordinates under their words,
// well-known text, geo URIs) are told within a bounded window of the pieces
// ahead.
//
// Threads: plain functions; any thread.

#include <QStringView>
#include <cstdint>

#include "core/metadata/jpositionnumber.h"

namespace positionjudge {

// Whether the pieces of `text`, its commas between digits read as `commas`
// says, spell a place. `work` gains the characters read and the pieces
// looked at.
[[nodiscard]] bool piecesHoldPosition(QStringView text, CommaReading commas, int64_t& work);

}  // namespace positionjudge
