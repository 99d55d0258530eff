#pragma once
// STAND-INS for what the dialogs use of the application context's widget
// side, the GUI kit and the prompt seam, all being built in the shell layer.
// The settings store, the profiles folder and the match criteria are already
// the real ones (process/appsettings.h). Everything else the dialogs reach
// outside their own folder goes through this one header, so that switching
// to the shell's services is one step: delete this header and its source and
// point the names at ui/.
//
// Threads: GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>

class QDialog;
class QIcon;
class QWidget;

namespace seam {

// What the application context holds that the dialogs read or change.
struct AppContext {
    QString scratchDir;             // the scratch folder in use
    bool initializing = false;      // set while start-up retries its scratch file
    bool animateSelections = true;  // marching-ants selection outlines
};
AppContext& context();
// The machine's memory in megabytes.
uint32_t systemMemoryMB();

// The count of open modal dialogs: false opens one, true closes one.
void adjustDialogDepth(bool closing);
int dialogDepth();

// Every modal interaction of the dialogs.
class Prompts {
public:
    virtual ~Prompts() = default;
    // Runs the dialog modally and returns its result code.
    virtual int execDialog(QDialog& dialog) = 0;
    virtual void showInfo(QWidget* parent, const QString& caption, const QString& text) = 0;
    // An existing folder, or "" when the user cancelled.
    virtual QString chooseDirectory(QWidget* parent, const QString& caption,
                                    const QString& start) = 0;
};
Prompts& prompts();
void setPrompts(Prompts* p);  // tests; null returns to the real boxes

// Runs a dialog through prompts() with the open-dialog count one higher for
// the run, lowered again on every way out.
int runDialog(QDialog& dialog);

// Images of the embedded collection by name ("help3.png").
QIcon icon(const QString& name);
// The point size of the small fonts of forms.
int fontPointSize();
// Opens a page of the help documentation.
void showHelp(const QString& page);

// A widget's What's This help; clicked links reach onClicked.
class JWhatsThis : public QObject {
    Q_OBJECT
public:
    explicit JWhatsThis(QWidget* widget);

signals:
    void onClicked(const QString& link);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
JWhatsThis* makeWhatsThis(QWidget* widget, const QString& richText);
// Pops up a widget's What's This text at once; nothing for null.
void showWhatsThis(QWidget* widget);

}  // namespace seam
