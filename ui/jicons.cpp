/*
 * Looks images up in the resources by exact name and turns them into icons, muting pixels on the
 * way. findImage is the one entry to the resources, for icons and rich text alike, and its null
 * image tells each caller to give an empty result.
 */
#include "ui/jicons.h"

#include <QFile>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>

QImage findImage(const QString& name) {
    // Refusing a slash keeps the lookup directly inside the icons folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return QImage();
    // Exact names only: the image reader would also take "folder" for "folder.png".
    const QString path = QStringLiteral(":/icons/") + name;
    return QFile::exists(path) ? QImage(path, "PNG") : QImage();
}

void installImageSource() {
    QTextDocument::setDefaultResourceProvider([](const QUrl& url) -> QVariant {
        // Only a bare relative name is answered; an invalid variant tells the document that this
        // provider has nothing.
        if (!url.isRelative() || url.path().isEmpty())
            return QVariant();
        const QImage image = findImage(url.path());
        return image.isNull() ? QVariant() : QVariant(image);
    });
}

JIconFactory& JIconFactory::instance() {
    static JIconFactory factory;
    return factory;
}

QImage JIconFactory::mute(const QImage& image, Mute mode) const {
    // The loop below reads rows as QRgb, so the 32-bit conversion must come first, for indexed
    // images too.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (mode == Mute::Normal && !m_desaturate)
        return out;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // Pure red (255, 0, 0) has grey 2805 >> 5 = 87; Disabled gives (87, 87, 87), Normal
            // (171, 43, 43).
            const int g = grey(qRed(c), qGreen(c), qBlue(c));
            if (mode == Mute::Disabled)
                row[x] = qRgba(g, g, g, qAlpha(c));
            else
                row[x] = qRgba(halfway(qRed(c), g), halfway(qGreen(c), g), halfway(qBlue(c), g),
                               qAlpha(c));
        }
    }
    return out;
}

QIcon JIconFactory::icon(const QString& name) const {
    const QImage image = findImage(name);
    if (image.isNull())
        return QIcon();
    QIcon icon;
    // The pixels are fixed now: changing the desaturate flag later does not alter icons already
    // made.
    const QPixmap normal = QPixmap::fromImage(mute(image, Mute::Normal));
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(normal, QIcon::Active);
    icon.addPixmap(QPixmap::fromImage(mute(image, Mute::Disabled)), QIcon::Disabled);
    return icon;
}

QIcon JIconFactory::plainIcon(const QString& name) {
    const QImage image = findImage(name);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
