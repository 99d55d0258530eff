// STAND-INS for the ui layer's application context and kit (see viewkit.h).
// Each body is the smallest honest version of the service; when the ui layer
// is in the tree, each becomes a call of the ui layer's own:
//   animateSelections, setAnimateSelections, fontPointSize, showHelp
//     -> the static members of the same names of AppContext (ui/appcontext.h);
//   findImage -> findImage (ui/jicons.h);
//   makeIconButton18, mixColors -> the kit's (ui/guikit.h);
// and calvora_view links calvora_ui.

#include "view/viewkit.h"

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QToolButton>
#include <atomic>

namespace viewkit {

namespace {
std::atomic<bool> g_animateSelections{true};

// A plain glyph standing in for the embedded images: a tick for the check
// marks, a question mark for the help buttons, a framed square otherwise.
QImage drawStandInImage(const QString& name) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (name.startsWith(QLatin1String("check"))) {
        p.setPen(QPen(QColor(0, 128, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
    } else if (name.startsWith(QLatin1String("help"))) {
        p.setBrush(QColor(40, 90, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
    } else {
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.setBrush(QColor(200, 200, 220));
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
    }
    return image;
}
}  // namespace

bool animateSelections() {
    return g_animateSelections.load();
}

void setAnimateSelections(bool on) {
    g_animateSelections.store(on);
}

// The small fonts of the program are 8 points.
int fontPointSize() {
    return 8;
}

void showHelp(const QString&) {}

QImage findImage(const QString& name) {
    if (!name.endsWith(QLatin1String(".png")))
        return {};
    return drawStandInImage(name);
}

QToolButton* makeIconButton18(const QString& imageName, QWidget* parent, bool toggle) {
    auto* button = new QToolButton(parent);
    button->setCheckable(toggle);
    button->setFixedSize(18, 18);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(QPixmap::fromImage(
        findImage(imageName).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))));
    return button;
}

QColor mixColors(const QPalette& palette) {
    const QColor a = palette.color(QPalette::Active, QPalette::Button);
    const QColor b = palette.color(QPalette::Active, QPalette::Light);
    return QColor((a.red() + b.red()) >> 1, (a.green() + b.green()) >> 1,
                  (a.blue() + b.blue()) >> 1);
}

}  // namespace viewkit
