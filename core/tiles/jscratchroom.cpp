/*
 * Compares the scratch space that all levels of an image could take with what is free, and throws
 * when it does not fit.
 */
#include "core/tiles/jscratchroom.h"

#include <QLocale>
#include <atomic>

#include "core/jex.h"
#include "core/tiles/jrasterpyramid.h"
#include "core/tiles/jtilecache.h"

namespace {

// Any negative value means no override, so 0 still works as a full disk.
std::atomic<int64_t> g_freeBytesForTesting{-1};

}  // namespace

int64_t JScratchRoom::freeBytes() {
    const int64_t set = g_freeBytesForTesting.load();
    return set >= 0 ? set : g_tileCache.scratchFreeBytes();
}

void JScratchRoom::check(int32_t width, int32_t height) {
    const int64_t free = freeBytes();
    // An unknown figure lets the image through.
    if (free < 0)
        return;
    // For 1000 x 1000, the levels take 64 + 16 + 4 tiles.
    const int64_t needed = JRasterPyramid::tileBytesFor(width, height);
    if (needed > free)
        throw JEx(JTR("Not enough free space in the scratch folder for a %1 x %2 image: needs %3, "
                      "%4 free")
                      .arg(width)
                      .arg(height)
                      .arg(sizeText(needed), sizeText(free)));
}

QString JScratchRoom::sizeText(int64_t bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

void JScratchRoom::setFreeBytesForTesting(int64_t bytes) {
    g_freeBytesForTesting.store(bytes < 0 ? -1 : bytes);
}
