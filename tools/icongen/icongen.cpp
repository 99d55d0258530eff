// icongen: draws the program's toolbar and button images, 24 x 24 pixels each,
// and writes them as PNG files for the ui library's resource collection.
//
// Usage: icongen NAMES_FILE OUT_DIR
//
// NAMES_FILE holds one image name a line; every name must have a drawing here
// and every drawing a name, so a misspelt name fails the build instead of
// giving an empty button. Everything is drawn from paths and gradients, never
// from fonts, so that one Qt version gives the same pixels on every machine.
// Besides the named files it writes "edit_annotations.png", a copy of
// "edit.png" that help texts show under the name "edit_annotations".

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace {

constexpr int kSize = 24;
constexpr qreal kPi = 3.14159265358979323846;

// A fill from a light top to a darker bottom, and the outline around it.
struct Ink {
    QColor top, bottom, line;
};

const Ink kYellow{QColor(0xff, 0xe4, 0x8f), QColor(0xf0, 0xae, 0x26), QColor(0x93, 0x62, 0x0c)};
const Ink kYellowBack{QColor(0xf2, 0xc4, 0x55), QColor(0xc9, 0x8a, 0x16), QColor(0x93, 0x62, 0x0c)};
const Ink kBlue{QColor(0x93, 0xc4, 0xf7), QColor(0x2c, 0x6b, 0xcc), QColor(0x16, 0x3b, 0x7c)};
const Ink kGreen{QColor(0xa2, 0xe3, 0x82), QColor(0x2e, 0x98, 0x39), QColor(0x17, 0x5a, 0x1f)};
const Ink kRed{QColor(0xff, 0xa0, 0x92), QColor(0xd0, 0x2f, 0x29), QColor(0x7c, 0x16, 0x12)};
const Ink kGrey{QColor(0xe6, 0xe6, 0xe6), QColor(0x80, 0x80, 0x80), QColor(0x3a, 0x3a, 0x3a)};
const Ink kSteel{QColor(0xd2, 0xd7, 0xde), QColor(0x6a, 0x74, 0x82), QColor(0x32, 0x38, 0x42)};
const Ink kWhite{QColor(0xff, 0xff, 0xff), QColor(0xe2, 0xe6, 0xec), QColor(0x56, 0x5e, 0x6a)};
const Ink kDark{QColor(0x6a, 0x70, 0x7a), QColor(0x2a, 0x2e, 0x34), QColor(0x10, 0x12, 0x16)};
const Ink kOrange{QColor(0xff, 0xc9, 0x7a), QColor(0xe8, 0x7a, 0x10), QColor(0x85, 0x40, 0x06)};
const Ink kPink{QColor(0xff, 0xc8, 0xd0), QColor(0xe8, 0x84, 0x94), QColor(0x86, 0x38, 0x44)};
const Ink kWood{QColor(0xe8, 0xb0, 0x74), QColor(0xa0, 0x60, 0x28), QColor(0x5a, 0x30, 0x10)};
const Ink kTag{QColor(0xff, 0xf2, 0xc2), QColor(0xf2, 0xcf, 0x78), QColor(0x8a, 0x62, 0x18)};

using Glyph = std::function<void(QPainter&)>;

// ---------------------------------------------------------------- primitives

void fill(QPainter& p, const QPainterPath& path, const Ink& ink, qreal line = 1.0) {
    const QRectF r = path.boundingRect();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, ink.top);
    g.setColorAt(1, ink.bottom);
    p.setBrush(g);
    if (line > 0)
        p.setPen(QPen(ink.line, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
        p.setPen(Qt::NoPen);
    p.drawPath(path);
}

void stroke(QPainter& p, const QPainterPath& path, const QColor& color, qreal width,
            Qt::PenCapStyle cap = Qt::RoundCap) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, cap, Qt::RoundJoin));
    p.drawPath(path);
}

// A thick line with an outline: the outline colour wide, the body narrower.
void band(QPainter& p, const QPainterPath& path, const Ink& ink, qreal width,
          Qt::PenCapStyle cap = Qt::RoundCap) {
    stroke(p, path, ink.line, width + 1.6, cap);
    stroke(p, path, ink.bottom, width, cap);
}

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath poly(std::initializer_list<QPointF> points) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPainterPath circle(const QPointF& c, qreal r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

QPainterPath line(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& pt : points) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    return path;
}

QPainterPath mirrored(const QPainterPath& path) {
    return QTransform(-1, 0, 0, 1, kSize, 0).map(path);
}

// A shaded ball: light from the upper left.
void ball(QPainter& p, const QPointF& c, qreal r, const Ink& ink) {
    QRadialGradient g(c, r, c + QPointF(-r * 0.4, -r * 0.45));
    g.setColorAt(0, ink.top.lighter(115));
    g.setColorAt(0.55, ink.bottom);
    g.setColorAt(1, ink.bottom.darker(130));
    p.setBrush(g);
    p.setPen(QPen(ink.line, 1.0));
    p.drawEllipse(c, r, r);
}

// A filled arrow head whose tip lies `length` ahead of `at` along `dir`.
QPainterPath arrowHead(const QPointF& at, QPointF dir, qreal length, qreal halfWidth) {
    const qreal n = std::hypot(dir.x(), dir.y());
    dir /= n;
    const QPointF normal(-dir.y(), dir.x());
    const QPointF tip = at + dir * length;
    const QPointF back = at - dir * (length * 0.35);
    return poly({tip, back + normal * halfWidth, back - normal * halfWidth});
}

// Draws `glyph` (made for the whole 24 x 24 square) shrunk into `area`, over a
// light halo that keeps it readable on top of another drawing.
void badge(QPainter& p, const QRectF& area, const Glyph& glyph) {
    QImage layer(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(area.topLeft());
        lp.scale(area.width() / kSize, area.height() / kSize);
        glyph(lp);
    }
    QImage halo = layer;
    {
        QPainter hp(&halo);
        hp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        hp.fillRect(halo.rect(), QColor(255, 255, 255, 235));
    }
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                p.drawImage(dx, dy, halo);
    p.drawImage(0, 0, layer);
}

// A bottom-right badge, the usual place for what an action does to a thing.
void cornerBadge(QPainter& p, const Glyph& glyph) {
    badge(p, QRectF(10, 10, 14, 14), glyph);
}

// ---------------------------------------------------------------- marks

QPainterPath questionMarkStroke() {
    QPainterPath path;
    path.moveTo(8.6, 9.4);
    path.cubicTo(8.6, 5.4, 15.4, 5.4, 15.4, 9.0);
    path.cubicTo(15.4, 11.6, 12.0, 11.8, 12.0, 14.6);
    return path;
}

void questionMark(QPainter& p, const QColor& color, qreal width) {
    stroke(p, questionMarkStroke(), color, width);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 18.2), width * 0.72, width * 0.72);
}

void infoMark(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 7.4), 1.7, 1.7);
    p.drawPath(poly({{9.6, 10.4},
                     {13.4, 10.4},
                     {13.4, 16.8},
                     {14.6, 16.8},
                     {14.6, 18.6},
                     {9.4, 18.6},
                     {9.4, 16.8},
                     {10.6, 16.8},
                     {10.6, 12.2},
                     {9.6, 12.2}}));
}

void checkMark(QPainter& p, qreal width) {
    const QPainterPath path = line({{5.5, 12.5}, {10, 17}, {19, 6.5}});
    band(p, path, kGreen, width);
}

void cross(QPainter& p, const Ink& ink, qreal width) {
    const QPainterPath down = line({{6.5, 6.5}, {17.5, 17.5}});
    const QPainterPath up = line({{17.5, 6.5}, {6.5, 17.5}});
    for (const QPainterPath& path : {down, up})
        stroke(p, path, ink.line, width + 1.6);
    for (const QPainterPath& path : {down, up})
        stroke(p, path, ink.bottom, width);
}

void plusMark(QPainter& p, const Ink& ink) {
    const QPainterPath shape = poly({{9.5, 4},
                                     {14.5, 4},
                                     {14.5, 9.5},
                                     {20, 9.5},
                                     {20, 14.5},
                                     {14.5, 14.5},
                                     {14.5, 20},
                                     {9.5, 20},
                                     {9.5, 14.5},
                                     {4, 14.5},
                                     {4, 9.5},
                                     {9.5, 9.5}});
    fill(p, shape, ink, 1.2);
}

void warningTriangle(QPainter& p) {
    fill(p, poly({{12, 2.5}, {22, 20.5}, {2, 20.5}}), kYellow, 1.4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x20, 0x00));
    p.drawPath(poly({{10.8, 8}, {13.2, 8}, {12.7, 14.6}, {11.3, 14.6}}));
    p.drawEllipse(QPointF(12, 17.4), 1.3, 1.3);
}

QPainterPath star4(const QPointF& c, qreal r) {
    const qreal w = r * 0.28;
    return poly({c + QPointF(0, -r), c + QPointF(w, -w), c + QPointF(r, 0), c + QPointF(w, w),
                 c + QPointF(0, r), c + QPointF(-w, w), c + QPointF(-r, 0), c + QPointF(-w, -w)});
}

void playTriangle(QPainter& p) {
    fill(p, poly({{6, 3.5}, {21, 12}, {6, 20.5}}), kGreen, 1.4);
}

// ---------------------------------------------------------------- objects

QPainterPath folderTab() {
    return poly({{2.5, 8}, {2.5, 5.5}, {3.5, 4.5}, {8.5, 4.5}, {10.5, 6.5}, {10.5, 8}});
}

void folderClosed(QPainter& p) {
    fill(p, folderTab(), kYellow);
    fill(p, rounded(QRectF(2.5, 6.5, 19, 13), 1.5), kYellow);
    stroke(p, line({{3.5, 8}, {20.5, 8}}), QColor(255, 255, 255, 170), 1.0, Qt::FlatCap);
}

void folderOpen(QPainter& p) {
    fill(p, folderTab(), kYellowBack);
    fill(p, rounded(QRectF(2.5, 6.5, 19, 13), 1.5), kYellowBack);
    fill(p, poly({{6.5, 3.5}, {18.5, 3.5}, {18.5, 12}, {6.5, 12}}), kWhite);
    for (qreal y : {6.0, 8.5})
        stroke(p, line({{8.5, y}, {16.5, y}}), QColor(0x90, 0x98, 0xa4), 1.0, Qt::FlatCap);
    fill(p, poly({{6.5, 10.5}, {22.5, 10.5}, {19.5, 19.5}, {2.5, 19.5}}), kYellow);
}

QPainterPath gearPath(const QPointF& c, qreal outer, qreal inner, int teeth, qreal hole) {
    QPolygonF points;
    const int steps = teeth * 4;
    for (int i = 0; i < steps; ++i) {
        const qreal a = (i + 0.5) * 2 * kPi / steps;
        const qreal r = (i % 4 < 2) ? outer : inner;
        points << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    path.addEllipse(c, hole, hole);
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

void gear(QPainter& p) {
    fill(p, gearPath({12, 12}, 10, 7.2, 8, 3.2), kSteel, 1.2);
}

void gears(QPainter& p) {
    fill(p, gearPath({9, 9}, 7.6, 5.4, 8, 2.3), kSteel, 1.1);
    fill(p, gearPath({16.8, 16.8}, 5.8, 4.1, 7, 1.7), kOrange, 1.1);
}

void disk(QPainter& p, const Ink& ink) {
    fill(p, poly({{3.5, 3.5}, {18, 3.5}, {20.5, 6}, {20.5, 20.5}, {3.5, 20.5}}), ink, 1.1);
    fill(p, rounded(QRectF(7.5, 3.5, 9, 6.5), 0.6), kSteel, 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(ink.line);
    p.drawRect(QRectF(13, 4.6, 2, 4.3));
    fill(p, rounded(QRectF(6.5, 12.5, 11, 8), 1), kWhite, 0.8);
    for (qreal y : {15.0, 17.5})
        stroke(p, line({{8.5, y}, {15.5, y}}), QColor(0xa0, 0xa8, 0xb4), 1.0, Qt::FlatCap);
}

// Lies from the lower left (point) to the upper right (eraser).
void pencil(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    fill(p, poly({{-12, 0}, {-6.5, -2.8}, {-6.5, 2.8}}), kWood, 0.9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x20, 0x24));
    p.drawPath(poly({{-12, 0}, {-9.6, -1.2}, {-9.6, 1.2}}));
    fill(p, QPainterPath(rounded(QRectF(-6.5, -2.8, 12, 5.6), 0.3)), kOrange, 0.9);
    stroke(p, line({{-6.5, 0}, {5.5, 0}}), QColor(255, 255, 255, 110), 1.0, Qt::FlatCap);
    fill(p, rounded(QRectF(5.5, -2.8, 2.4, 5.6), 0.3), kSteel, 0.8);
    fill(p, rounded(QRectF(7.9, -2.8, 3.4, 5.6), 1.2), kPink, 0.9);
    p.restore();
}

// Lies from the lower left (bristles) to the upper right (handle).
void paintbrush(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    fill(p, rounded(QRectF(1.5, -1.7, 11, 3.4), 1.6), kWood, 0.9);
    fill(p, rounded(QRectF(-2.5, -2.4, 4.5, 4.8), 0.5), kSteel, 0.8);
    QPainterPath bristles;
    bristles.moveTo(-2.5, -2.6);
    bristles.cubicTo(-7, -3.2, -9, -1.5, -12, 0.5);
    bristles.cubicTo(-9, 1.5, -7, 3.0, -2.5, 2.6);
    bristles.closeSubpath();
    fill(p, bristles, kBlue, 0.9);
    p.restore();
}

// A card with three descending curves over axes: the noise of the Y, Cr and
// Cb channels across the scales, which is what a noise profile holds.
void chart(QPainter& p) {
    fill(p, rounded(QRectF(2.5, 2.5, 19, 19), 1.6), kWhite, 1.0);
    stroke(p, line({{5.5, 5}, {5.5, 18.5}, {19.5, 18.5}}), QColor(0x40, 0x46, 0x50), 1.2);
    struct Curve {
        qreal y0, y1;
        QColor color;
    };
    const Curve curves[] = {{6.5, 15.5, QColor(0x30, 0x30, 0x34)},
                            {10, 16.5, QColor(0xd8, 0x2a, 0x22)},
                            {13, 17, QColor(0x1e, 0x5c, 0xd0)}};
    for (const Curve& c : curves) {
        QPainterPath path;
        path.moveTo(7, c.y0);
        path.cubicTo(10, c.y0 + (c.y1 - c.y0) * 0.8, 13, c.y1, 18.5, c.y1);
        stroke(p, path, c.color, 1.5);
    }
}

void eye(QPainter& p) {
    QPainterPath almond;
    almond.moveTo(1.5, 12);
    almond.quadTo(12, 1.0, 22.5, 12);
    almond.quadTo(12, 23.0, 1.5, 12);
    fill(p, almond, kWhite, 1.3);
    ball(p, {12, 12}, 4.8, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x12, 0x18));
    p.drawEllipse(QPointF(12, 12), 2.1, 2.1);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13.4, 10.6), 1.0, 1.0);
}

void window(QPainter& p) {
    fill(p, rounded(QRectF(2.5, 3.5, 19, 17), 1.2), kWhite, 1.1);
    QPainterPath bar = rounded(QRectF(2.5, 3.5, 19, 4.5), 1.2);
    bar.addRect(QRectF(2.5, 6, 19, 2));
    bar.setFillRule(Qt::WindingFill);
    fill(p, bar.simplified(), kBlue, 0.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(17.2, 4.8, 2.6, 2));
    stroke(p, rounded(QRectF(2.5, 3.5, 19, 17), 1.2), kBlue.line, 1.1);
}

void splitLine(QPainter& p, bool across) {
    const QColor c(0x2a, 0x4a, 0x80);
    if (across)
        stroke(p, line({{3, 14.2}, {21, 14.2}}), c, 1.4, Qt::FlatCap);
    else
        stroke(p, line({{12, 8}, {12, 20}}), c, 1.4, Qt::FlatCap);
}

void magnifier(QPainter& p, int sign) {
    band(p, line({{15.5, 15.5}, {20.5, 20.5}}), kWood, 3.2);
    QRadialGradient glass(QPointF(10, 10), 7, QPointF(8, 7.5));
    glass.setColorAt(0, QColor(0xf4, 0xfa, 0xff));
    glass.setColorAt(1, QColor(0xb4, 0xd6, 0xf2));
    p.setBrush(glass);
    p.setPen(QPen(kSteel.line, 2.0));
    p.drawEllipse(QPointF(10, 10), 6.6, 6.6);
    if (sign == 0)
        return;
    const QColor mark(0x16, 0x3b, 0x7c);
    stroke(p, line({{6.2, 10}, {13.8, 10}}), mark, 2.6, Qt::FlatCap);
    if (sign > 0)
        stroke(p, line({{10, 6.2}, {10, 13.8}}), mark, 2.6, Qt::FlatCap);
}

QPainterPath straightArrowRight() {
    return poly({{3, 9.2}, {12, 9.2}, {12, 4}, {20.5, 12}, {12, 20}, {12, 14.8}, {3, 14.8}});
}

QPainterPath doubleArrowRight() {
    QPainterPath path = poly({{2.5, 4.5}, {11.5, 12}, {2.5, 19.5}});
    path.addPath(poly({{11, 4.5}, {20, 12}, {11, 19.5}}));
    path.addPath(poly({{20, 4.5}, {22, 4.5}, {22, 19.5}, {20, 19.5}}));
    return path;
}

void navBall(QPainter& p, const Ink& ink, bool left) {
    ball(p, {12, 12}, 9.5, ink);
    QPainterPath arrow = poly({{6.5, 10.4},
                               {11.5, 10.4},
                               {11.5, 6.5},
                               {17.5, 12},
                               {11.5, 17.5},
                               {11.5, 13.6},
                               {6.5, 13.6}});
    if (left)
        arrow = mirrored(arrow);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1.0));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

// A bent arrow that turns back to the left: undo.
void undoArrow(QPainter& p, const Ink& ink) {
    QPainterPath shaft;
    shaft.moveTo(19.5, 19.5);
    shaft.cubicTo(20.5, 11.5, 16, 8.5, 10, 8.8);
    band(p, shaft, ink, 3.0);
    fill(p, arrowHead({10, 8.8}, {-1, 0}, 7, 5.2), ink, 1.0);
}

// An arc of three quarters with its head: turning back to the start.
void circularArrow(QPainter& p, const Ink& ink, qreal startDeg, qreal spanDeg, qreal width) {
    const QRectF box(4.5, 4.5, 15, 15);
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, spanDeg);
    band(p, arc, ink, width, Qt::FlatCap);
    const qreal end = (startDeg + spanDeg) * kPi / 180;
    const QPointF at(12 + 7.5 * std::cos(end), 12 - 7.5 * std::sin(end));
    const qreal sign = spanDeg > 0 ? 1 : -1;
    const QPointF dir(-std::sin(end) * sign, -std::cos(end) * sign);
    fill(p, arrowHead(at, dir, 5.0, 4.6), ink, 1.0);
}

void dashedSquare(QPainter& p, const QRectF& r) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.2));
    p.drawRect(r);
    QPen dash(QColor(0x10, 0x10, 0x10), 1.2, Qt::CustomDashLine, Qt::FlatCap);
    dash.setDashPattern({2.0, 2.0});
    p.setPen(dash);
    p.drawRect(r);
}

void selection(QPainter& p) {
    dashedSquare(p, QRectF(3.5, 3.5, 17, 17));
}

// A dashed square around a grainy patch: a noise sample being taken.
void sampleSelection(QPainter& p) {
    static const int grain[6][6] = {{3, 7, 4, 8, 2, 6}, {6, 2, 8, 3, 7, 4}, {4, 8, 1, 6, 5, 2},
                                    {8, 3, 6, 2, 8, 5}, {2, 6, 5, 7, 3, 8}, {7, 4, 2, 5, 6, 1}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const int v = 0x70 + grain[y][x] * 0x0e;
            p.fillRect(QRectF(6 + x * 2, 6 + y * 2, 2, 2), QColor(v, v, v));
        }
    dashedSquare(p, QRectF(3.5, 3.5, 17, 17));
}

void trashCan(QPainter& p, bool full) {
    if (full) {
        fill(p, poly({{6.5, 8}, {9, 2.5}, {12, 6}, {14.5, 2}, {17.5, 7.5}}), kWhite, 0.9);
        fill(p, poly({{9.5, 7.5}, {11.5, 3.5}, {15, 7.5}}), kRed, 0.8);
    }
    fill(p, poly({{6, 9}, {18, 9}, {16.8, 21.5}, {7.2, 21.5}}), kSteel, 1.1);
    for (qreal x : {9.6, 12.0, 14.4})
        stroke(p, line({{x, 11}, {x, 19.5}}), QColor(0x40, 0x46, 0x50), 1.0);
    if (full) {
        p.save();
        p.translate(12, 7.6);
        p.rotate(-8);
        fill(p, rounded(QRectF(-7.5, -1.3, 15, 2.6), 0.8), kSteel, 1.0);
        p.restore();
    } else {
        fill(p, rounded(QRectF(4.5, 6.3, 15, 2.6), 0.8), kSteel, 1.0);
        fill(p, rounded(QRectF(10, 4.3, 4, 2.2), 0.6), kSteel, 0.9);
    }
}

void lightbulb(QPainter& p, bool on) {
    if (on) {
        for (int i = 0; i < 7; ++i) {
            const qreal a = kPi * (1.0 + i / 6.0);
            const QPointF d(std::cos(a), std::sin(a));
            stroke(p, line({QPointF(12, 9) + d * 8.2, QPointF(12, 9) + d * 10.6}),
                   QColor(0xe8, 0x9a, 0x10), 1.4);
        }
    }
    QPainterPath glass;
    glass.moveTo(9.2, 15.5);
    glass.cubicTo(9, 13, 5.5, 12, 5.5, 8.8);
    glass.cubicTo(5.5, 4.8, 8.5, 2.6, 12, 2.6);
    glass.cubicTo(15.5, 2.6, 18.5, 4.8, 18.5, 8.8);
    glass.cubicTo(18.5, 12, 15, 13, 14.8, 15.5);
    glass.closeSubpath();
    const Ink off{QColor(0xff, 0xff, 0xff), QColor(0xd6, 0xda, 0xe0), QColor(0x5a, 0x60, 0x6a)};
    fill(p, glass, on ? kYellow : off, 1.1);
    fill(p, rounded(QRectF(9, 15.5, 6, 4.4), 0.8), kSteel, 0.9);
    stroke(p, line({{9.4, 17.7}, {14.6, 17.7}}), kSteel.line, 0.8, Qt::FlatCap);
    fill(p, rounded(QRectF(10.5, 19.9, 3, 1.8), 0.8), kDark, 0.6);
}

void magicWand(QPainter& p) {
    band(p, line({{4, 20}, {14, 10}}), kDark, 2.6);
    stroke(p, line({{14, 10}, {17, 7}}), kDark.line, 4.2);
    stroke(p, line({{14, 10}, {17, 7}}), Qt::white, 2.6);
    fill(p, star4({18.5, 4.5}, 4.2), kYellow, 0.8);
    fill(p, star4({21, 11.5}, 2.6), kYellow, 0.7);
    fill(p, star4({11, 4}, 2.6), kYellow, 0.7);
}

void lightning(QPainter& p) {
    fill(p, poly({{14, 1.5}, {5, 13.5}, {11, 13.5}, {8.5, 22.5}, {19, 9.5}, {13, 9.5}, {17, 1.5}}),
         kYellow, 1.1);
}

void eyedropper(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    fill(p, poly({{-12, 0}, {-9.5, -1.4}, {-9.5, 1.4}}), kSteel, 0.7);
    QLinearGradient glass(0, -1.8, 0, 1.8);
    glass.setColorAt(0, QColor(0xf0, 0xf8, 0xff));
    glass.setColorAt(1, QColor(0x9c, 0xbc, 0xd8));
    p.setBrush(glass);
    p.setPen(QPen(kSteel.line, 0.8));
    p.drawRect(QRectF(-9.5, -1.8, 10.5, 3.6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2c, 0x6b, 0xcc));
    p.drawRect(QRectF(-9.0, -1.3, 4.5, 2.6));
    fill(p, rounded(QRectF(1, -3.2, 2.4, 6.4), 0.6), kSteel, 0.8);
    fill(p, rounded(QRectF(3.4, -2.6, 8, 5.2), 2.5), kDark, 0.8);
    p.restore();
}

void camera(QPainter& p) {
    fill(p, poly({{7.5, 7.5}, {9.3, 4.5}, {14.7, 4.5}, {16.5, 7.5}}), kDark, 1.0);
    fill(p, rounded(QRectF(2.5, 7.5, 19, 12.5), 1.8), kDark, 1.0);
    fill(p, circle({12, 13.6}, 5.0), kSteel, 0.9);
    ball(p, {12, 13.6}, 3.2, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xf4, 0xc0));
    p.drawRect(QRectF(4.3, 9.0, 3, 1.7));
}

// A label tag on a string: captions and keywords of an image.
void tag(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(-40);
    fill(p, poly({{-10.5, -5.2}, {5.5, -5.2}, {10.8, 0}, {5.5, 5.2}, {-10.5, 5.2}}), kTag, 1.1);
    p.setPen(QPen(kTag.line, 0.9));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(6.2, 0), 1.4, 1.4);
    for (qreal y : {-2.2, 0.4, 3.0})
        stroke(p, line({{-8.5, y}, {y < 2 ? 2.5 : -1.0, y}}), QColor(0x6a, 0x50, 0x20), 1.0,
               Qt::FlatCap);
    p.restore();
}

void card(QPainter& p) {
    fill(p, rounded(QRectF(4.5, 2.5, 15, 19), 1.5), kWhite, 1.1);
}

void photoPortrait(QPainter& p) {
    fill(p, rounded(QRectF(5, 2, 14, 20), 1), kWhite, 1.0);
    const QRectF inner(6.8, 3.8, 10.4, 16.4);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(0xc8, 0xe2, 0xfa));
    sky.setColorAt(1, QColor(0x86, 0xb4, 0xe4));
    p.fillRect(inner, sky);
    p.save();
    p.setClipRect(inner);
    fill(p, circle({12, 19.8}, 5.2), kOrange, 0.9);
    fill(p, circle({12, 10.6}, 3.0), kWood, 0.9);
    p.restore();
}

void photoScenery(QPainter& p) {
    fill(p, rounded(QRectF(2, 5, 20, 14), 1), kWhite, 1.0);
    const QRectF inner(3.8, 6.8, 16.4, 10.4);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(0x70, 0xa8, 0xe8));
    sky.setColorAt(1, QColor(0xd4, 0xea, 0xfc));
    p.fillRect(inner, sky);
    p.save();
    p.setClipRect(inner);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd0, 0x30));
    p.drawEllipse(QPointF(16.5, 9.8), 1.9, 1.9);
    fill(p, poly({{3, 18}, {9, 10.5}, {12.5, 14}, {14.5, 12.5}, {21, 18}}), kGreen, 0.8);
    p.restore();
}

void sliders(QPainter& p) {
    fill(p, rounded(QRectF(2.5, 3.5, 19, 17), 1.5), kWhite, 1.1);
    struct Row {
        qreal y, knob;
        const Ink* ink;
    };
    const Row rows[] = {{7.5, 15, &kRed}, {12, 8.5, &kGreen}, {16.5, 13, &kBlue}};
    for (const Row& r : rows) {
        stroke(p, line({{5.5, r.y}, {18.5, r.y}}), QColor(0x60, 0x66, 0x70), 1.2, Qt::FlatCap);
        fill(p, rounded(QRectF(r.knob - 1.8, r.y - 2.4, 3.6, 4.8), 0.8), *r.ink, 0.9);
    }
}

void cube(QPainter& p) {
    const Ink topInk{QColor(0xc4, 0xe0, 0xff), QColor(0x90, 0xc0, 0xf4), kBlue.line};
    const Ink leftInk{QColor(0x5a, 0x94, 0xe4), QColor(0x3a, 0x74, 0xd0), kBlue.line};
    const Ink rightInk{QColor(0x2a, 0x5a, 0xb0), QColor(0x1c, 0x44, 0x90), kBlue.line};
    fill(p, poly({{12, 3}, {21, 7.5}, {12, 12}, {3, 7.5}}), topInk, 1.0);
    fill(p, poly({{3, 7.5}, {12, 12}, {12, 21.5}, {3, 17}}), leftInk, 1.0);
    fill(p, poly({{21, 7.5}, {12, 12}, {12, 21.5}, {21, 17}}), rightInk, 1.0);
}

void arrowCursor(QPainter& p) {
    const QPainterPath arrow =
        poly({{3, 2}, {3, 18}, {7, 14.2}, {9.8, 20.5}, {12.4, 19.4}, {9.7, 13.2}, {15, 13.2}});
    p.setPen(QPen(Qt::white, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x10, 0x10, 0x10));
    p.drawPath(arrow);
}

// Square bullets: a rounded square with a gloss line, filled by `paint`.
void squareBullet(QPainter& p, const std::function<void(QPainter&, const QRectF&)>& paint,
                  const QColor& outline) {
    const QRectF r(4.5, 4.5, 15, 15);
    const QPainterPath shape = rounded(r, 2.6);
    p.save();
    p.setClipPath(shape);
    paint(p, r);
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 120));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2), gloss);
    p.restore();
    stroke(p, shape, outline, 1.0);
}

Glyph solidBullet(const Ink& ink) {
    return [ink](QPainter& p) {
        squareBullet(
            p,
            [&](QPainter& q, const QRectF& r) {
                QLinearGradient g(r.topLeft(), r.bottomLeft());
                g.setColorAt(0, ink.top);
                g.setColorAt(1, ink.bottom);
                q.fillRect(r, g);
            },
            ink.line);
    };
}

// Two colours split along the diagonal: the two ends of a colour-difference axis.
Glyph splitBullet(const QColor& a, const QColor& b) {
    return [a, b](QPainter& p) {
        squareBullet(
            p,
            [&](QPainter& q, const QRectF& r) {
                q.setPen(Qt::NoPen);
                q.setBrush(a);
                q.drawPath(poly({r.topLeft(), r.topRight(), r.bottomLeft()}));
                q.setBrush(b);
                q.drawPath(poly({r.topRight(), r.bottomRight(), r.bottomLeft()}));
            },
            QColor(0x30, 0x30, 0x30));
    };
}

void rgbBullet(QPainter& p) {
    squareBullet(
        p,
        [](QPainter& q, const QRectF& r) {
            const QColor bands[] = {QColor(0xe0, 0x28, 0x20), QColor(0x28, 0xb0, 0x30),
                                    QColor(0x24, 0x5c, 0xe0)};
            for (int i = 0; i < 3; ++i)
                q.fillRect(
                    QRectF(r.left() + i * r.width() / 3, r.top(), r.width() / 3 + 0.01, r.height()),
                    bands[i]);
        },
        QColor(0x30, 0x30, 0x30));
}

// ---------------------------------------------------------------- the table

Glyph withFolder(bool open, const Glyph& mark) {
    return [open, mark](QPainter& p) {
        if (open)
            folderOpen(p);
        else
            folderClosed(p);
        cornerBadge(p, mark);
    };
}

Glyph on(const Glyph& base, const Glyph& mark) {
    return [base, mark](QPainter& p) {
        base(p);
        cornerBadge(p, mark);
    };
}

Glyph shrunkWith(const Glyph& base, const Glyph& mark) {
    return [base, mark](QPainter& p) {
        badge(p, QRectF(0, 0, 19, 19), base);
        cornerBadge(p, mark);
    };
}

Glyph inBall(const Ink& ink, const std::function<void(QPainter&)>& mark) {
    return [ink, mark](QPainter& p) {
        ball(p, {12, 12}, 10, ink);
        mark(p);
    };
}

std::map<QString, Glyph> glyphs() {
    const Glyph help3 = inBall(kBlue, [](QPainter& p) { questionMark(p, Qt::white, 2.6); });
    const Glyph info = inBall(kBlue, [](QPainter& p) { infoMark(p, Qt::white); });
    const Glyph diskBlue = [](QPainter& p) { disk(p, kBlue); };
    const Glyph profile = chart;
    const Glyph arrowOut = [](QPainter& p) {
        fill(p, poly({{9, 21}, {9, 12}, {4, 12}, {12, 3}, {20, 12}, {15, 12}, {15, 21}}), kGreen,
             1.2);
    };
    const Glyph arrowIn = [](QPainter& p) {
        fill(p, poly({{9, 3}, {9, 12}, {4, 12}, {12, 21}, {20, 12}, {15, 12}, {15, 3}}), kBlue,
             1.2);
    };
    const Glyph redX = [](QPainter& p) { cross(p, kRed, 3.4); };
    const Glyph greenPlus = [](QPainter& p) { plusMark(p, kGreen); };
    const Glyph resetArrow = [](QPainter& p) { circularArrow(p, kGreen, 120, 270, 2.6); };

    auto straight = [](const Ink& ink, bool left) -> Glyph {
        return [ink, left](QPainter& p) {
            const QPainterPath a = straightArrowRight();
            fill(p, left ? mirrored(a) : a, ink, 1.2);
        };
    };
    auto twice = [](const Ink& ink, bool left) -> Glyph {
        return [ink, left](QPainter& p) {
            const QPainterPath a = doubleArrowRight();
            fill(p, left ? mirrored(a) : a, ink, 1.1);
        };
    };

    std::map<QString, Glyph> g;
    g["gears_run.png"] = shrunkWith(gears, playTriangle);
    g["about.png"] = [](QPainter& p) {
        card(p);
        p.save();
        p.translate(12, 12.6);
        p.scale(0.8, 0.8);
        p.translate(-12, -12);
        infoMark(p, kBlue.bottom);
        p.restore();
    };
    g["bullet_square_blue.png"] = solidBullet(kBlue);
    g["bullet_square_cb.png"] = splitBullet(QColor(0x24, 0x5c, 0xe0), QColor(0xf0, 0xd0, 0x20));
    g["bullet_square_cr.png"] = splitBullet(QColor(0xe0, 0x28, 0x40), QColor(0x20, 0xb8, 0xa8));
    g["bullet_square_gray.png"] = solidBullet(kGrey);
    g["bullet_square_green.png"] = solidBullet(kGreen);
    g["bullet_square_rgb.png"] = rgbBullet;
    g["bullet_square_red.png"] = solidBullet(kRed);
    g["bullet_ball_blue.png"] = [](QPainter& p) { ball(p, {12, 12}, 7.5, kBlue); };
    g["bullet_ball_green.png"] = [](QPainter& p) { ball(p, {12, 12}, 7.5, kGreen); };
    g["bullet_ball_red.png"] = [](QPainter& p) { ball(p, {12, 12}, 7.5, kRed); };
    g["check.png"] = [](QPainter& p) {
        ball(p, {12, 12}, 10, kWhite);
        checkMark(p, 2.4);
    };
    g["check2.png"] = [](QPainter& p) { checkMark(p, 3.4); };
    g["delete.png"] = redX;
    g["disk_blue.png"] = diskBlue;
    g["disk_blue_bw.png"] = diskBlue;  // made grey and indexed when written
    g["disks.png"] = [](QPainter& p) {
        badge(p, QRectF(0, 0, 17, 17), [](QPainter& q) { disk(q, kBlue); });
        badge(p, QRectF(7, 7, 17, 17), [](QPainter& q) { disk(q, kBlue); });
    };
    g["edit.png"] = pencil;
    g["eyedropper.png"] = eyedropper;
    g["flash.png"] = lightning;
    g["folder.png"] = folderOpen;
    g["folder_out.png"] = withFolder(false, arrowOut);
    g["folder_into.png"] = withFolder(false, arrowIn);
    g["folder_closed.png"] = folderClosed;
    g["folder_cubes.png"] = withFolder(false, cube);
    g["folder_flash.png"] = withFolder(false, lightning);
    g["folder_gear.png"] = withFolder(false, gear);
    g["folder_preferences.png"] = withFolder(false, sliders);
    g["folder_profile.png"] = withFolder(true, profile);
    g["folder_profile2.png"] = withFolder(false, profile);
    g["folder_profile3.png"] = withFolder(true, shrunkWith(profile, greenPlus));
    g["folder_wand.png"] = withFolder(false, magicWand);
    g["garbage.png"] = [](QPainter& p) { trashCan(p, true); };
    g["garbage_empty.png"] = [](QPainter& p) { trashCan(p, false); };
    g["gear.png"] = gear;
    g["gear_add.png"] = on(gear, greenPlus);
    g["gear_warning.png"] = on(gear, warningTriangle);
    g["gears.png"] = gears;
    g["help.png"] = [](QPainter& p) {
        p.save();
        p.translate(12, 12);
        p.scale(1.3, 1.3);
        p.translate(-12, -12.5);
        questionMark(p, kBlue.line, 2.6);
        p.restore();
    };
    g["help2.png"] = inBall(kGreen, [](QPainter& p) { questionMark(p, Qt::white, 2.6); });
    g["help3.png"] = help3;
    g["information.png"] = info;
    g["information2.png"] = [](QPainter& p) {
        QPainterPath bubble = rounded(QRectF(2.5, 2.5, 19, 15), 4);
        bubble.addPolygon(QPolygonF({QPointF(6, 16), QPointF(5, 22), QPointF(11.5, 16)}));
        fill(p, bubble.simplified(), kWhite, 1.1);
        p.save();
        p.translate(12, 10);
        p.scale(0.75, 0.75);
        p.translate(-12, -12.6);
        infoMark(p, kBlue.bottom);
        p.restore();
    };
    g["info_exif.png"] = camera;
    g["info_iptc.png"] = tag;
    g["lightbulb.png"] = [](QPainter& p) { lightbulb(p, false); };
    g["lightbulb_on.png"] = [](QPainter& p) { lightbulb(p, true); };
    g["magic-wand.png"] = magicWand;
    g["nav_left_blue.png"] = [](QPainter& p) { navBall(p, kBlue, true); };
    g["nav_left_green.png"] = [](QPainter& p) { navBall(p, kGreen, true); };
    g["nav_left_red.png"] = [](QPainter& p) { navBall(p, kRed, true); };
    g["nav_right_blue.png"] = [](QPainter& p) { navBall(p, kBlue, false); };
    g["nav_right_green.png"] = [](QPainter& p) { navBall(p, kGreen, false); };
    g["nav_right_red.png"] = [](QPainter& p) { navBall(p, kRed, false); };
    g["navigate_left.png"] = straight(kGreen, true);
    g["navigate_left2.png"] = twice(kGreen, true);
    g["navigate_right.png"] = straight(kGreen, false);
    g["navigate_right2.png"] = twice(kGreen, false);
    g["navigate_leftb.png"] = straight(kBlue, true);
    g["navigate_left2b.png"] = twice(kBlue, true);
    g["navigate_rightb.png"] = straight(kBlue, false);
    g["navigate_right2b.png"] = twice(kBlue, false);
    g["photo_portrait.png"] = photoPortrait;
    g["photo_scenery.png"] = photoScenery;
    g["preferences.png"] = sliders;
    g["profile.png"] = profile;
    g["recycle.png"] = [](QPainter& p) {
        for (int i = 0; i < 3; ++i)
            circularArrow(p, kGreen, 100 + i * 120, 80, 2.4);
    };
    g["redo.png"] = [](QPainter& p) {
        p.save();
        p.setTransform(QTransform(-1, 0, 0, 1, kSize, 0));
        undoArrow(p, kBlue);
        p.restore();
    };
    g["reset.png"] = resetArrow;
    g["reset2.png"] = [](QPainter& p) { circularArrow(p, kBlue, 60, 280, 3.0); };
    g["refresh.png"] = [](QPainter& p) {
        circularArrow(p, kGreen, 20, 130, 2.4);
        circularArrow(p, kGreen, 200, 130, 2.4);
    };
    g["save_as.png"] = on(diskBlue, pencil);
    g["save_to_profile.png"] = shrunkWith(profile, diskBlue);
    g["selection.png"] = selection;
    g["selection2.png"] = sampleSelection;
    g["selection_delete.png"] = on(selection, redX);
    g["selection_delete2.png"] = on(sampleSelection, redX);
    g["selection_recycle.png"] = on(selection, resetArrow);
    g["undo.png"] = [](QPainter& p) { undoArrow(p, kBlue); };
    g["undo_brush.png"] = [](QPainter& p) {
        paintbrush(p);
        badge(p, QRectF(10, 0, 14, 14), [](QPainter& q) { undoArrow(q, kOrange); });
    };
    g["view.png"] = eye;
    g["window.png"] = window;
    g["window_gear.png"] = on(window, gear);
    g["window_split_hor.png"] = [](QPainter& p) {
        window(p);
        splitLine(p, true);
    };
    g["window_split_ver.png"] = [](QPainter& p) {
        window(p);
        splitLine(p, false);
    };
    g["window_split_4.png"] = [](QPainter& p) {
        window(p);
        splitLine(p, true);
        splitLine(p, false);
    };
    g["window_view.png"] = on(window, eye);
    g["whats_this_small.png"] = [](QPainter& p) {
        arrowCursor(p);
        badge(p, QRectF(10, 6, 14, 14), [](QPainter& q) { questionMark(q, kBlue.line, 3.0); });
    };
    g["zoom_in.png"] = [](QPainter& p) { magnifier(p, 1); };
    g["zoom_out.png"] = [](QPainter& p) { magnifier(p, -1); };
    return g;
}

QImage render(const Glyph& glyph) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The one 8-bit image: grey levels of the drawing on a light ground, no
// transparency, and a table of 256 greys with a faint cool cast (a table of
// pure greys would be written as a grey-scale file, not an indexed one).
QImage greyIndexed(const QImage& argb) {
    constexpr int kGround = 0xf0;
    QImage out(argb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i - i / 16, i - i / 16, i);
    out.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* row = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            const int g = qGray(in[x]);
            row[x] = uchar((g * a + kGround * (255 - a) + 127) / 255);
        }
    }
    return out;
}

bool isBlank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icongen NAMES_FILE OUT_DIR\n");
        return 2;
    }
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "icongen: cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList names;
    for (const QByteArray& raw : list.readAll().split('\n'))
        if (!raw.trimmed().isEmpty())
            names << QString::fromUtf8(raw.trimmed());

    const std::map<QString, Glyph> table = glyphs();
    std::set<QString> unused;
    for (const auto& entry : table)
        unused.insert(entry.first);
    int failures = 0;
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    for (const QString& name : names) {
        const auto it = table.find(name);
        if (it == table.end()) {
            std::fprintf(stderr, "icongen: no drawing for %s\n", qPrintable(name));
            ++failures;
            continue;
        }
        unused.erase(name);
        QImage image = render(it->second);
        if (isBlank(image)) {
            std::fprintf(stderr, "icongen: %s came out empty\n", qPrintable(name));
            ++failures;
        }
        if (name == "disk_blue_bw.png")
            image = greyIndexed(image);
        QStringList files{outDir + "/" + name};
        if (name == "edit.png")
            files << outDir + "/edit_annotations.png";
        for (const QString& file : files)
            if (!image.save(file, "PNG")) {
                std::fprintf(stderr, "icongen: cannot write %s\n", qPrintable(file));
                ++failures;
            }
    }
    for (const QString& name : unused) {
        std::fprintf(stderr, "icongen: %s is drawn but not listed\n", qPrintable(name));
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
