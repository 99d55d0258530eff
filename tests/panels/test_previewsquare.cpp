// The noise filter's preview-square rules on their own: the size setting,
// where a square may lie, which part of it is filtered, and when it is
// filtered again.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "panels/previewsquare.h"

namespace {

using Rect = JRect<int32_t>;

// Gives the corners in the order left, top, right, bottom for failure messages. Right and bottom
// are exclusive, so (0,0,350,350) is 350 pixels wide.
std::string show(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Both bounds are inclusive: 16 and 1000 are used as stored, 15 and 1001 are not. A value outside
// is replaced by 350 and not clamped to the nearer bound, so 5000 gives 350 and not 1000.
TEST(PreviewSquareSize, SettingsOutsideTheBoundsReadAsTheDefault) {
    const struct {
        int32_t stored, used;
    } cases[] = {{350, 350}, {16, 16},  {15, 350},  {1000, 1000}, {1001, 350},
                 {0, 350},   {-1, 350}, {200, 200}, {5000, 350}};
    for (const auto& c : cases)
        EXPECT_EQ(PreviewSquare::sizeFromSetting(c.stored), c.used) << c.stored;
}

// A few pixels either way are the same square; the comparison is symmetric.
TEST(PreviewSquareSize, OnlyChangesAboveThreePixelsCount) {
    const struct {
        int32_t a, b;
        bool differ;
    } cases[] = {{350, 350, false}, {350, 353, false}, {350, 354, true}, {354, 350, true},
                 {350, 347, false}, {350, 346, true},  {16, 1000, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewSquare::sizesDiffer(c.a, c.b), c.differ) << c.a << " " << c.b;
        // The swapped call matters because the rule takes a distance and not a direction: 350 to
        // 346 and 346 to 350 are both four apart and must both count.
        EXPECT_EQ(PreviewSquare::sizesDiffer(c.b, c.a), c.differ) << c.b << " " << c.a;
    }

    PreviewSquare square(350);
    // A new square is due, so the run is started first. Otherwise the check after resize(352)
    // could not tell a square that stayed quiet from one that had been due all along.
    square.filtering();
    // 352 is two away from 350, so resize() reports no change and keeps the old 350 instead of
    // taking over the new number. Small steps are therefore measured from the last accepted size.
    EXPECT_FALSE(square.resize(352));
    EXPECT_EQ(square.size(), 350);
    EXPECT_FALSE(square.isDue()) << "a size that stays does not filter again";
    EXPECT_TRUE(square.resize(200));
    EXPECT_EQ(square.size(), 200);
    EXPECT_TRUE(square.isDue());
    EXPECT_EQ(PreviewSquare::atCorner(200), Rect(0, 0, 200, 200));
}

// Odd corners move one pixel left or up, and the opposite edge moves with them: (3,4,353,354)
// becomes (2,4,352,354), still 350 wide. Odd negative corners such as (-1,-3) are left as they
// are.
TEST(PreviewSquarePlace, CornersBecomeEvenAndKeepTheirSize) {
    const struct {
        Rect in, out;
    } cases[] = {
        {{0, 0, 350, 350}, {0, 0, 350, 350}},     {{1, 1, 351, 351}, {0, 0, 350, 350}},
        {{3, 4, 353, 354}, {2, 4, 352, 354}},     {{100, 21, 450, 371}, {100, 20, 450, 370}},
        {{-1, -3, 349, 347}, {-1, -3, 349, 347}},
    };
    for (const auto& c : cases) {
        const Rect r = PreviewSquare::evenCorner(c.in);
        EXPECT_EQ(r, c.out) << show(c.in) << " -> " << show(r);
        EXPECT_EQ(PreviewSquare::evenCorner(r), r) << "twice is once";
    }
}

// Placing keeps the square inside the area (the image but its last column
// and row, or the part in view), as near its old corner as it can.
TEST(PreviewSquarePlace, SquaresAreKeptInsideTheArea) {
    const Rect image600 = PreviewSquare::imageArea(600, 400);
    ASSERT_EQ(image600, Rect(0, 0, 599, 399));
    // Where the square would pass the far edge, the corner is the limit less the size, rounded
    // down to even. For the corner click that is 599 - 350 = 249, so 248, and 399 - 350 = 49, so
    // 48. A square larger than the area goes to the area's corner and sticks out on the far side.
    // An odd area corner is rounded down too, so a square may begin one pixel before the area: 101
    // becomes 100.
    const struct {
        const char* name;
        Rect square, area;
        int32_t size;
        std::optional<Rect> moved;
    } cases[] = {
        {"inside stays", {100, 20, 450, 370}, image600, 350, std::nullopt},
        {"corner click", {595, 395, 945, 745}, image600, 350, Rect(248, 48, 598, 398)},
        {"left of the image", {-40, 10, 310, 360}, image600, 350, Rect(0, 10, 350, 360)},
        {"image smaller than the square",
         {0, 0, 350, 350},
         PreviewSquare::imageArea(200, 150),
         350,
         std::nullopt},
        {"smaller image, square off its corner",
         {10, 10, 360, 360},
         PreviewSquare::imageArea(200, 150),
         350,
         Rect(0, 0, 350, 350)},
        {"odd area corner made even",
         {0, 0, 350, 350},
         {101, 51, 700, 500},
         350,
         Rect(100, 50, 450, 400)},
        {"right edge of the view",
         {500, 60, 850, 410},
         {101, 51, 700, 500},
         350,
         Rect(350, 60, 700, 410)},
        {"odd limit rounds the corner down",
         {400, 0, 600, 200},
         {0, 0, 599, 399},
         200,
         Rect(398, 0, 598, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Rect> moved = PreviewSquare::keptInside(c.square, c.area, c.size);
        // An empty result means that the square may stay where it is. Both sides must agree before
        // the code below dereferences them.
        ASSERT_EQ(moved.has_value(), c.moved.has_value());
        if (!moved)
            continue;
        EXPECT_EQ(*moved, *c.moved) << show(*moved);
        EXPECT_EQ(moved->left % 2, 0);
        EXPECT_EQ(moved->top % 2, 0);
        EXPECT_EQ(moved->width(), c.size);
        EXPECT_EQ(moved->height(), c.size);
        // Once placed, it stays.
        EXPECT_FALSE(PreviewSquare::keptInside(*moved, c.area, c.size).has_value());
    }
}

// Left and top are raised to 0, right and bottom lowered to the image size less one: in an image
// 600 wide, 650 becomes 599. A square wholly outside gives an empty rectangle at its own corner,
// as (300,300,300,300) for a 200 x 150 image, and not one with right below left.
TEST(PreviewSquarePlace, TheFilteredPartLeavesTheLastColumnAndRowAndIsNeverNegative) {
    const struct {
        Rect square;
        int32_t w, h;
        Rect part;
    } cases[] = {
        {{0, 0, 350, 350}, 200, 150, {0, 0, 199, 149}},
        {{100, 20, 450, 370}, 600, 400, {100, 20, 450, 370}},
        {{248, 48, 598, 398}, 600, 400, {248, 48, 598, 398}},
        {{300, 48, 650, 398}, 600, 400, {300, 48, 599, 398}},
        {{-10, -10, 340, 340}, 600, 400, {0, 0, 340, 340}},
        {{300, 300, 650, 650}, 200, 150, {300, 300, 300, 300}},
    };
    for (const auto& c : cases) {
        const Rect part = PreviewSquare::clipped(c.square, c.w, c.h);
        EXPECT_EQ(part, c.part) << show(c.square) << " -> " << show(part);
        EXPECT_GE(part.width(), 0);
        EXPECT_GE(part.height(), 0);
    }
}

// When the square is filtered: each step of a session and the state after it.
TEST(PreviewSquareState, FilteredOncePerChangeAndDueWhileThereAreNoSamples) {
    enum class Step {
        ShowWithSamples,
        ShowWithoutSamples,
        Filter,  // filtering, then filtered
        Fail,    // filtering, then failed
        Change,
        SwitchOff,
        SwitchOn,
        RemoveNoise,
    };
    using Sh = PreviewSquare::Showing;
    // The rows run in order on a single square, and on, due and runs are the state after the row's
    // step. A row added or moved changes what the later rows must expect.
    const struct {
        Step step;
        std::optional<Sh> showing;  // for the show steps
        bool on, due;
        // Only successful filterings count: the Fail row leaves the number at 2, although
        // filtering() was called.
        int64_t runs;
    } session[] = {
        // A new square is on and due.
        {Step::ShowWithSamples, Sh::On, true, true, 0},
        {Step::Filter, {}, true, false, 1},
        {Step::ShowWithSamples, Sh::On, true, false, 1},
        {Step::Change, {}, true, true, 1},
        {Step::Filter, {}, true, false, 2},
        // Samples cleared: nothing shown, and due for when they come back.
        {Step::ShowWithoutSamples, Sh::WaitingForSamples, true, true, 2},
        {Step::ShowWithSamples, Sh::On, true, true, 2},
        // A failure is said once: not due until the next change.
        {Step::Fail, {}, true, false, 2},
        {Step::ShowWithSamples, Sh::On, true, false, 2},
        {Step::SwitchOff, {}, false, false, 2},
        {Step::ShowWithoutSamples, Sh::Off, false, false, 2},
        {Step::ShowWithSamples, Sh::Off, false, false, 2},
        {Step::Change, {}, false, true, 2},
        {Step::SwitchOn, {}, true, true, 2},
        {Step::Filter, {}, true, false, 3},
        // Remove noise: off, and due over the new pixels.
        {Step::RemoveNoise, {}, false, true, 3},
        {Step::ShowWithSamples, Sh::Off, false, true, 3},
        {Step::SwitchOn, {}, true, true, 3},
        {Step::ShowWithSamples, Sh::On, true, true, 3},
    };
    PreviewSquare square;
    EXPECT_EQ(square.size(), PreviewSquare::kDefaultSize);
    int line = 0;
    for (const auto& s : session) {
        // Numbered from 0, so "step 0" is the first row of the table.
        SCOPED_TRACE("step " + std::to_string(line++));
        std::optional<Sh> showing;
        switch (s.step) {
            case Step::ShowWithSamples:
                showing = square.showing(true);
                break;
            case Step::ShowWithoutSamples:
                showing = square.showing(false);
                break;
            case Step::Filter:
                square.filtering();
                square.filtered();
                break;
            // failed() ends the run without counting it, and the square is not due afterwards.
            // Without that, a filter that keeps failing would be started again each time the
            // square is shown.
            case Step::Fail:
                square.filtering();
                square.failed();
                break;
            case Step::Change:
                square.changed();
                break;
            case Step::SwitchOff:
                square.setOn(false);
                break;
            case Step::SwitchOn:
                square.setOn(true);
                break;
            // imageFiltered() does two things at once: it switches the square off and makes it
            // due. Switching it on again then filters the new pixels and does not show the result
            // of the old ones.
            case Step::RemoveNoise:
                square.imageFiltered();
                break;
        }
        // Steps that show nothing leave this empty, and their rows hold an empty value too, so one
        // comparison serves all the steps.
        EXPECT_EQ(showing, s.showing);
        EXPECT_EQ(square.isOn(), s.on);
        EXPECT_EQ(square.isDue(), s.due);
        EXPECT_EQ(square.runs(), s.runs);
    }
}

}  // namespace
