// Smoke tests of the blurs that the filter offers but does not use.

#include <gtest/gtest.h>

#include <cmath>

#include "core/jex.h"
#include "noise/jincrrasterarith.h"
#include "noise/jincrrasterblur.h"
#include "noise/jincrrasterflexblur.h"
#include "support/funcraster.h"

namespace {
// Runs the optional blurs over a flat raster, which must stay flat, and over pseudo-random grain
// between 0.45 and 0.55. The grain is a fixed hash of x and y, so a test can compute a source
// pixel again instead of storing it. Rasters are chained by pointer and readAll draws the result
// from the last one, after which the source must hold no rows.
float grain(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h = (h ^ (h >> 15)) * 2246822519u;
    return 0.5f + 0.1f * (float((h ^ (h >> 13)) & 0xffff) / 65535.0f - 0.5f);
}
}  // namespace

// Every type keeps a flat source flat, gives finite values on grain, and as the
// decomposition's blur still lets the bands add up to the source.
TEST(FlexBlur, EveryTypeSmoothsAndDecomposes) {
    for (int32_t type = 1; type <= 10; ++type) {
        FuncRaster flat(23, 9, [](int32_t, int32_t) { return 0.3125f; });
        JIncrRaster_FlexBlur blur(&flat, 2, type);
        EXPECT_EQ(flat.margin(), 12);
        for (float v : readAll(&blur))
            ASSERT_NEAR(v, 0.3125f, 1e-5f) << "type " << type;

        FuncRaster src(31, 17, grain);
        // The blur type is shared by the whole class, so it goes back to 0 right after the build;
        // otherwise later decompositions would inherit it.
        JIncrRaster::setBlurType(type);
        JIncrRaster* bands[3] = {};
        JIncrRaster* blurs[3] = {};
        buildBandDecomposition(&src, 3, bands, blurs);
        JIncrRaster::setBlurType(0);
        // Only the last blur is added: the three bands already contain what the earlier blurs took
        // out.
        JIncrRaster* parts[] = {bands[0], bands[1], bands[2], blurs[2]};
        JIncrRaster_Sum sum{std::span<JIncrRaster* const>(parts)};
        const std::vector<float> out = readAll(&sum);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 31; ++x)
                ASSERT_NEAR(out[size_t(y * 31 + x)], grain(x, y), 1e-5f) << "type " << type;
        const std::vector<float> smooth = readAll(blurs[0]);
        for (float v : smooth)
            ASSERT_TRUE(std::isfinite(v)) << "type " << type;
        for (int32_t i = 0; i < 3; ++i) {
            // The caller owns the bands and blurs that the build returned.
            delete bands[i];
            delete blurs[i];
        }
        EXPECT_EQ(src.rowsHeld(), 0);
    }
    FuncRaster src(4, 4, grain);
    // Type 11 is one past the last valid type.
    EXPECT_THROW(JIncrRaster_FlexBlur(&src, 1, 11), JEx);
    EXPECT_THROW(JIncrRaster_FlexBlur(&src, 0, 1), JEx);
}

// A flat patch stays flat; grain loses most of its spread.
TEST(FlexBlur3, PatchSimilarityMeanSmoothsGrain) {
    FuncRaster flat(12, 8, [](int32_t, int32_t) { return 0.75f; });
    JIncrRaster_FlexBlur3 same(&flat, 0, 1, 2);
    EXPECT_EQ(flat.margin(), 8);
    for (float v : readAll(&same))
        ASSERT_NEAR(v, 0.75f, 1e-6f);

    FuncRaster src(40, 30, grain);
    JIncrRaster_FlexBlur3 blur(&src, 0, 1, 3);
    const std::vector<float> out = readAll(&blur);
    double before = 0.0, after = 0.0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // Spread is the sum of squared distances from 0.5, the middle of the grain's range.
            before += std::pow(grain(x, y) - 0.5, 2);
            after += std::pow(out[size_t(y * 40 + x)] - 0.5, 2);
        }
    EXPECT_LT(after, 0.5 * before);
    EXPECT_EQ(src.rowsHeld(), 0);
    EXPECT_THROW(JIncrRaster_FlexBlur3(&src, 0, -1, 2), JEx);
}
