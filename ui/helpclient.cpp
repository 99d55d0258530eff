#include "ui/helpclient.h"

#include <QRegularExpression>

QUrl helpPageUrl(const QString& page) {
    // One part of a path: no leading dot, so neither "." nor ".." nor a
    // hidden file; the anchor is a plain name.
    static const QRegularExpression valid(QStringLiteral(
        "^[A-Za-z0-9_][A-Za-z0-9_.-]*(/[A-Za-z0-9_][A-Za-z0-9_.-]*)*(#[A-Za-z0-9_.-]+)?$"));
    if (!valid.match(page).hasMatch() || page.contains(QStringLiteral("..")))
        return QUrl();
    return QUrl(QStringLiteral("qthelp://%1/doc/%2").arg(helpNamespace(), page));
}
