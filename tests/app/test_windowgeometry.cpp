// Where the window opens from its stored numbers, and how far one wheel
// step zooms: plain functions, tested with tables.

#include <gtest/gtest.h>

#include <QRect>
#include <cmath>
#include <limits>

#include "app/viewinput.h"
#include "app/windowgeometry.h"

namespace {

// QRect's right and bottom lie one below left + width and top + height, and the fitted rectangles
// below are reckoned from these: 1919 - 1300 = 619 wide, 1919 - 800 = 1119 from the left, 1079 -
// 600 = 479 from the top.
const QRect kScreen(0, 0, 1920, 1080);  // right 1919, bottom 1079

TEST(WindowGeometry, NothingStoredGivesTheDefaultSizeOnALargeScreen) {
    struct Case {
        StoredGeometry stored;
        QRect available;
        GeometryPlan::Kind kind;
    };
    // A width of 0 or a height of -3 counts as nothing stored, even with a position beside it.
    // Without a usable size, a small or empty screen area gives Keep in place of the default size.
    const Case cases[] = {
        {{}, kScreen, GeometryPlan::Kind::DefaultSize},
        {{}, QRect(0, 0, 900, 700), GeometryPlan::Kind::Keep},
        {{}, QRect(0, 0, 1000, 600), GeometryPlan::Kind::Keep},
        {{}, QRect(), GeometryPlan::Kind::Keep},
        {{10, 10, 0, 500}, kScreen, GeometryPlan::Kind::DefaultSize},
        {{10, 10, 500, -3}, kScreen, GeometryPlan::Kind::DefaultSize},
    };
    for (const Case& c : cases)
        EXPECT_EQ(planGeometry(c.stored, c.available).kind, c.kind)
            << c.stored.width << "x" << c.stored.height;
}

TEST(WindowGeometry, FarOutsideIsAskedAndFittedInside) {
    struct Case {
        const char* name;
        StoredGeometry stored;
        bool farOutside;
        QRect fitted;
    };
    // Position plus size at this value does not fit a 32-bit int, so the last row fails if the fit
    // is reckoned in one and wraps.
    const int64_t huge = std::numeric_limits<int32_t>::max();
    // A window a little past the right edge keeps its corner and loses width, while one far to the
    // right keeps its width and is moved. Past the bottom edge the window moves up with its height
    // kept: 600 + 600 is over 1079, so the top becomes 479.
    const Case cases[] = {
        {"inside", {100, 50, 800, 600}, false, QRect(100, 50, 800, 600)},
        {"a little past the right edge", {1300, 50, 800, 600}, false, QRect(1300, 50, 619, 600)},
        {"far left", {-500, 50, 800, 600}, true, QRect(0, 50, 800, 600)},
        {"far right", {3000, 50, 800, 600}, true, QRect(1119, 50, 800, 600)},
        {"far up", {100, -400, 800, 600}, true, QRect(100, 0, 800, 600)},
        {"below by more than 100", {100, 600, 800, 600}, false, QRect(100, 479, 800, 600)},
        {"wider than the screen", {0, 0, 2500, 600}, true, QRect(0, 0, 1919, 600)},
        {"the largest numbers", {huge, huge, huge, huge}, true, QRect(0, 0, 1919, 1079)},
    };
    for (const Case& c : cases) {
        const GeometryPlan plan = planGeometry(c.stored, kScreen);
        // Lying far outside does not change the kind: it is only a flag, given together with both
        // the stored and the fitted rectangle.
        EXPECT_EQ(plan.kind, GeometryPlan::Kind::Place) << c.name;
        EXPECT_EQ(plan.farOutside, c.farOutside) << c.name;
        EXPECT_EQ(plan.fitted, c.fitted) << c.name;
        // The largest numbers keep their corner; a size reaching past the
        // largest int would wrap.
        const bool largest = c.stored.x == huge;
        // With a size of 0 the right edge is 2147483646, which an int still holds. The other rows
        // must come back as stored, not as fitted.
        EXPECT_EQ(plan.stored, largest ? QRect(int(huge), int(huge), 0, 0)
                                       : QRect(int(c.stored.x), int(c.stored.y),
                                               int(c.stored.width), int(c.stored.height)))
            << c.name;
    }
}

TEST(WheelZoom, StepsBySquareRootOfTwoAndSnapsToRoundZooms) {
    struct Case {
        float zoom;
        int delta;
        int64_t width, height;
        std::optional<float> expected;
    };
    const float r2 = float(M_SQRT2);
    // No value means the zoom stays. Zooming out is bounded by the image's shorter side on screen:
    // 0.25 / 1.41421 is 0.17678, which leaves 88 of 500 pixels and is refused, but 106 of 600 and
    // is allowed. Swapping width and height checks both sides.
    const Case cases[] = {
        {1.0f, 120, 1000, 800, r2},
        {r2, 120, 1000, 800, 2.0f},  // 2.0 exactly, not 2.0000002
        {r2, -120, 1000, 800, 1.0f},
        {0.5f, -120, 1000, 800, float(0.5 * M_SQRT1_2)},
        {float(0.5 * M_SQRT1_2), -120, 1000, 800, 0.25f},
        {0.8f, 120, 1000, 800, 1.0f},  // 1.13 snaps to 100 %
        {1.0f, 0, 1000, 800, std::nullopt},
        {16.0f, 120, 1000, 800, std::nullopt},
        {0.25f, -120, 500, 800, std::nullopt},  // 88 pixels wide
        {0.25f, -120, 800, 500, std::nullopt},
        {0.25f, -120, 600, 600, float(0.25 * M_SQRT1_2)},
    };
    for (const Case& c : cases) {
        const std::optional<float> got = wheelZoomStep(c.zoom, c.delta, c.width, c.height);
        // A mismatch must end the test here, since the comparison below reads the expected value
        // whenever a zoom came back.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.zoom << " " << c.delta;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.expected) << c.zoom << " " << c.delta;
        }
    }
}

}  // namespace
