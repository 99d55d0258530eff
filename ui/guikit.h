#pragma once
// Small helpers that every window, panel and dialog uses: tool and header
// buttons with the program's icons, the common boxes (all through the
// Prompts seam, captioned "Calvora"), the folder chooser that remembers its
// folder in the settings, file names next to an image, the combo boxes of
// EXIF choices with a blank first item, and the panel header colour.
//
// GUI thread only.

#include <QColor>
#include <QString>

#include "core/jchoicelist.h"

class QComboBox;
class QPalette;
class QToolButton;
class QWidget;

// A 28 x 28 auto-raised tool button with the named image as its icon, a
// toggle button when asked.
QToolButton* makeToolButton(const QString& imageName, QWidget* parent, bool toggle);
// Small header buttons, 16 x 16 with a 12 x 12 image and 18 x 18 with a
// 16 x 16 image. Their image is muted like a normal icon; the disabled state
// is the toolkit's own.
QToolButton* makeIconButton16(const QString& imageName, QWidget* parent, bool toggle);
QToolButton* makeIconButton18(const QString& imageName, QWidget* parent, bool toggle);

// Halfway between the palette's button and light colours: panel headers.
QColor mixColors(const QPalette& palette);

// The path's folder as written (or "." without one), its name up to the last
// ".", and the new extension: /photos/a.b.tif, nzp -> /photos/a.b.nzp.
QString withExtension(const QString& path, const QString& extension);

// A tool tip that shows the text as it stands. Tips take anything that looks
// like markup for markup, so a path or name from outside goes in escaped.
QString plainToolTip(const QString& text);

// "Yes" (default) or "No" (Escape); true for Yes.
bool askYesNo(QWidget* parent, const QString& text);
// An information box with the one button "Okay".
void showInfoBox(QWidget* parent, const QString& text);
// An error report: a warning box with the one button "OK".
void showWarning(QWidget* parent, const QString& text);

// Asks for a folder, starting at the one stored under settingsKey; with
// nothing stored, or a stored folder that is gone, at the user's pictures
// (chooserStart). A chosen folder is stored under the key and returned;
// cancelling gives "" and leaves the setting.
QString chooseDirectory(QWidget* parent, const QString& caption, const QString& settingsKey);

// Empties the combo box and fills it with the blank text, then every label of
// the list in order; shows at most 15 rows.
void fillChoiceComboWithBlank(QComboBox* combo, const ChoiceList& list, const QString& blank);
// A negative code selects the blank; otherwise the item of the entry with the
// code (the last one when several carry it); an unknown code changes nothing.
void selectChoiceWithBlank(int code, QComboBox* combo, const ChoiceList& list);
// -1 for the blank, no item, or an item past the list; else the entry's code.
int currentChoiceWithBlank(const QComboBox* combo, const ChoiceList& list);
