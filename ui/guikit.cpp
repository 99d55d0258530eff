/*
 * Builds small widgets and boxes to one pattern, so that callers pass only an image name, a text
 * or a settings key. Button images come through the icon factory, and the size-specific header
 * buttons share one builder. The three boxes differ only in the kind and button texts they give to
 * message, which hands a filled request to the Prompts seam. The choice combo functions depend on
 * one layout: item 0 is the blank and list entry i sits at item i + 1, so they must be used with
 * the same list.
 */
#include "ui/guikit.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QToolButton>
#include <algorithm>

#include "process/settings/appsettings.h"
#include "ui/chooserstart.h"
#include "ui/jicons.h"
#include "ui/prompts.h"

namespace {

const QString kCaption = QStringLiteral("Calvora");

QToolButton* makeHeaderButton(const QString& imageName, QWidget* parent, bool toggle,
                              int buttonSize, int imageSize) {
    auto* button = new QToolButton(parent);
    button->setCheckable(toggle);
    button->setFixedSize(buttonSize, buttonSize);
    button->setAutoRaise(true);
    const QImage image = findImage(imageName);
    if (!image.isNull()) {
        // Scaled before muting, so only the few pixels that are shown get muted. The aspect ratio
        // is ignored: an image that is not square is stretched to fill the square.
        const QImage small =
            image.scaled(imageSize, imageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        button->setIcon(QIcon(
            QPixmap::fromImage(JIconFactory::instance().mute(small, JIconFactory::Mute::Normal))));
        button->setIconSize(QSize(imageSize, imageSize));
    }
    return button;
}

int message(QWidget* parent, MessageKind kind, const QString& text, const QStringList& buttons) {
    MessageRequest request;
    request.parent = parent;
    request.kind = kind;
    request.caption = kCaption;
    request.text = text;
    request.buttons = buttons;
    return prompts().message(request);
}

}  // namespace

QToolButton* makeToolButton(const QString& imageName, QWidget* parent, bool toggle) {
    auto* button = new QToolButton(parent);
    // Without a name the button keeps its size but gets no icon, so a caller can set its own.
    if (!imageName.isEmpty()) {
        button->setIcon(JIconFactory::instance().icon(imageName));
        button->setIconSize(QSize(24, 24));
    }
    button->setCheckable(toggle);
    button->setFixedSize(28, 28);
    button->setAutoRaise(true);
    return button;
}

QToolButton* makeIconButton16(const QString& imageName, QWidget* parent, bool toggle) {
    return makeHeaderButton(imageName, parent, toggle, 16, 12);
}

QToolButton* makeIconButton18(const QString& imageName, QWidget* parent, bool toggle) {
    return makeHeaderButton(imageName, parent, toggle, 18, 16);
}

QColor mixColors(const QPalette& palette) {
    const QColor a = palette.color(QPalette::Button);
    const QColor b = palette.color(QPalette::Light);
    // Each sum is at most 510, so int holds it, and the shift rounds down: 240 and 255 give 247.
    // Alpha is not carried over; the result is opaque.
    return QColor((a.red() + b.red()) >> 1, (a.green() + b.green()) >> 1,
                  (a.blue() + b.blue()) >> 1);
}

QString withExtension(const QString& path, const QString& extension) {
    const QFileInfo info(path);
    return QDir(info.path()).filePath(info.completeBaseName() + QLatin1Char('.') + extension);
}

// The paragraph tag makes the tip rich text, so the escaped characters show as themselves. An
// empty text stays empty, because a tag around nothing would no longer count as an empty tip.
QString plainToolTip(const QString& text) {
    // Kept white space as well: two blanks in a folder name stay two.
    return text.isEmpty() ? text
                          : QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
                                QStringLiteral("</p>");
}

bool askYesNo(QWidget* parent, const QString& text) {
    // The answer is a position in the button list, so "Yes" must stay first; any other result
    // counts as no.
    return message(parent, MessageKind::Question, text,
                   {QStringLiteral("Yes"), QStringLiteral("No")}) == 0;
}

void showInfoBox(QWidget* parent, const QString& text) {
    message(parent, MessageKind::Information, text, {QStringLiteral("Okay")});
}

void showWarning(QWidget* parent, const QString& text) {
    message(parent, MessageKind::Warning, text, {QStringLiteral("OK")});
}

QString chooseDirectory(QWidget* parent, const QString& caption, const QString& settingsKey) {
    AppSettings* settings = appSettings();
    FileRequest request;
    request.parent = parent;
    request.caption = caption;
    // Nothing chosen yet: the user's pictures rather than the root of the
    // disk; a chosen folder that is gone likewise.
    const QString stored = settings && settings->contains(settingsKey)
                               ? settings->readEntry(settingsKey, QStringLiteral("/"))
                               : QString();
    request.start = chooserStart(stored, ChooserKind::Open);
    request.objectName = QStringLiteral("dir dlg");
    const QString folder = prompts().existingFolder(request);
    // Returning before the write keeps the remembered folder when the user cancels.
    if (folder.isEmpty())
        return QStringLiteral("");
    // Without settings the choice is still returned, just not remembered.
    if (settings)
        settings->writeEntry(settingsKey, folder);
    return folder;
}

void fillChoiceComboWithBlank(QComboBox* combo, const ChoiceList& list, const QString& blank) {
    combo->clear();
    combo->addItem(blank);
    for (const auto& entry : list)
        combo->addItem(entry.second);
    // The extra one is the blank: 3 entries show 4 rows, while 20 entries stop at 15 and scroll.
    combo->setMaxVisibleItems(std::min(int(list.size()) + 1, 15));
}

void selectChoiceWithBlank(int code, QComboBox* combo, const ChoiceList& list) {
    if (code < 0) {
        combo->setCurrentIndex(0);
        return;
    }
    // Stays -1 when no entry matches, which leaves the current selection alone.
    int item = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == code)
            item = int(i) + 1;
    if (item >= 0)
        combo->setCurrentIndex(item);
}

int currentChoiceWithBlank(const QComboBox* combo, const ChoiceList& list) {
    const int item = combo->currentIndex();
    // Item 0 is the blank and -1 means no selection; the upper test keeps item - 1 inside the list
    // if the combo holds more items than it.
    if (item <= 0 || item > int(list.size()))
        return -1;
    return list[size_t(item - 1)].first;
}
