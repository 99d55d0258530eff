/*
 * Turns the stored window numbers into a plan for opening the window, and writes its rectangle
 * back to the same settings keys. Reading supplies defaults for missing entries, and planning then
 * works in 64-bit arithmetic, narrowing to int only when a rectangle is built.
 */
#include "app/windowgeometry.h"

#include <algorithm>
#include <limits>

#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"

namespace {

// A rectangle of stored numbers: QRect keeps its far edges, not its size, so
// the size is held to what leaves those edges inside an int.
QRect rectOf(int64_t x, int64_t y, int64_t w, int64_t h) {
    constexpr int64_t kMax = std::numeric_limits<int>::max();
    x = std::clamp(x, -kMax, kMax);
    y = std::clamp(y, -kMax, kMax);
    // Only a positive x uses up room before the far edge; a negative one leaves the full int range
    // for the width.
    w = std::clamp<int64_t>(w, 0, kMax - std::max<int64_t>(x, 0));
    h = std::clamp<int64_t>(h, 0, kMax - std::max<int64_t>(y, 0));
    return QRect(int(x), int(y), int(w), int(h));
}

}  // namespace

GeometryPlan planGeometry(const StoredGeometry& s, const QRect& available) {
    GeometryPlan plan;
    int64_t x = s.x, y = s.y, w = s.width, h = s.height;
    // One missing dimension is enough to ignore the stored position too.
    if (!(h > 0 && w > 0)) {
        if (available.width() > 900 && available.height() > 600)
            plan.kind = GeometryPlan::Kind::DefaultSize;
        return plan;
    }
    plan.kind = GeometryPlan::Kind::Place;
    const int64_t l = available.left(), t = available.top(), r = available.right(),
                  b = available.bottom();
    plan.farOutside = x < l - 200 || x + w > r + 200 || y < t - 200 || y + h > b + 200;
    // Taken before the shifts below, so it keeps the position the user may choose to retain.
    plan.stored = rectOf(x, y, w, h);
    if (x < l - 200)
        x = l;
    // With r = 1919, a window at x = 3000 and 1000 wide moves to x = 919.
    if (x + w > r + 200)
        x = std::max<int64_t>(0, r - w);
    if (y < t - 200)
        y = t;
    if (y + h > b + 100)
        y = std::max<int64_t>(0, b - h);
    // A window within the tolerance is not moved but trimmed: x = 1000, w = 1000, r = 1919 gives
    // 919. The floor of 1 keeps the rectangle from being empty.
    w = std::max<int64_t>(1, std::min(w, r - x));
    h = std::max<int64_t>(1, std::min(h, b - y));
    plan.fitted = rectOf(x, y, w, h);
    return plan;
}

StoredGeometry readGeometry(const AppSettings& settings) {
    StoredGeometry g;
    // A default of -1 makes planGeometry treat an absent size as nothing stored.
    g.height = settings.readNumEntry(QString::fromLatin1(SettingsKey::kWindowHeight), -1);
    g.width = settings.readNumEntry(QString::fromLatin1(SettingsKey::kWindowWidth), -1);
    g.x = settings.readNumEntry(QString::fromLatin1(SettingsKey::kWindowX), 0);
    g.y = settings.readNumEntry(QString::fromLatin1(SettingsKey::kWindowY), 0);
    return g;
}

void writeGeometry(AppSettings& settings, const QRect& g) {
    settings.writeEntry(QString::fromLatin1(SettingsKey::kWindowHeight), int32_t(g.height()));
    settings.writeEntry(QString::fromLatin1(SettingsKey::kWindowWidth), int32_t(g.width()));
    settings.writeEntry(QString::fromLatin1(SettingsKey::kWindowX), int32_t(g.x()));
    settings.writeEntry(QString::fromLatin1(SettingsKey::kWindowY), int32_t(g.y()));
}
