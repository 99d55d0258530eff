#pragma once
// Where the main window opens: its stored position and size, fitted into the
// main screen's free area when they lie far outside it (after the user
// agrees), and the numbers written back when it closes.
//
// The plan is a plain function of plain values (any thread); reading and
// writing the settings is for the GUI thread.

#include <QRect>
#include <cstdint>

class AppSettings;

// The numbers as stored; a width or height of zero or less means none.
// 64-bit, because the stored numbers may be anything.
struct StoredGeometry {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = -1;
    int64_t height = -1;
};

struct GeometryPlan {
    enum class Kind {
        Keep,         // nothing stored, small screen: the window keeps its size
        DefaultSize,  // nothing stored: 900 x 700
        Place,        // the stored geometry, or the fitted one
    };
    Kind kind = Kind::Keep;
    // More than 200 pixels outside the area: the user is asked whether to
    // fit it (yes: `fitted`, no: `stored`).
    bool farOutside = false;
    QRect stored;
    QRect fitted;
};

GeometryPlan planGeometry(const StoredGeometry& stored, const QRect& available);

StoredGeometry readGeometry(const AppSettings& settings);
void writeGeometry(AppSettings& settings, const QRect& geometry);
