#pragma once
// The few services of the application context's widget side and of the GUI
// kit that the views, mouse tools and tool panels call, gathered in one place.
// (The settings store itself is AppSettings of the process layer.)
//
// STAND-INS: these services live in the ui layer, which is not part of this
// tree yet. Until it is, the bodies in viewkit.cpp are minimal private
// versions; once it is, each body forwards to the ui layer's function of the
// same meaning and this header stays as it is, so the swap touches
// viewkit.cpp alone.
//
// Threads: GUI thread only.

#include <QColor>
#include <QImage>
#include <QString>

class QPalette;
class QToolButton;
class QWidget;

namespace viewkit {

// The process-wide "animate selections" flag (setting "misc/animate_selections",
// default true), read when the context starts and set by the preferences.
bool animateSelections();
void setAnimateSelections(bool on);

// The point size of the application font, from which panel headers derive theirs.
int fontPointSize();

// Opens a page of the user guide, named relative to the program's help folder.
void showHelp(const QString& page);

// An image of the embedded collection by name ("check2.png"); null when unknown.
QImage findImage(const QString& name);

// An 18 x 18 auto-raise header button with the named image, muted and
// unscaled by the icon processing.
QToolButton* makeIconButton18(const QString& imageName, QWidget* parent, bool toggle);

// Per channel the average of the palette's button and light colours: the
// background of panel headers.
QColor mixColors(const QPalette& palette);

}  // namespace viewkit
