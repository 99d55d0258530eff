#pragma once
// Whether the tiles of an image fit in the scratch folder. A document is
// sized for a file only after this check, so that a file declaring a huge
// image (a few hundred bytes can declare gigapixels) is refused at once with
// a clear message instead of filling the disk while it decodes.
//
// Threads: any thread; the figure a test sets is an atomic.

#include <QString>
#include <cstdint>

class JScratchRoom {
public:
    // Bytes free for the scratch file: the figure a test set, else what the
    // process's tile cache measures; -1 when unknown.
    static int64_t freeBytes();
    // Throws JEx "Not enough free space in the scratch folder for a %1 x %2
    // image: needs %3, %4 free" when the free bytes are known and fewer than
    // the tiles of a pyramid of this size take (JRasterPyramid::tileBytesFor).
    static void check(int32_t width, int32_t height);
    // A byte count as the messages show it ("1.5 GiB").
    static QString sizeText(int64_t bytes);

    // For tests: the figure freeBytes answers from now on; -1 measures again.
    static void setFreeBytesForTesting(int64_t bytes);
};
