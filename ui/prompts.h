#pragma once
// The one seam through which the program asks the user anything modal:
// message and question boxes, the open, save and folder choosers, the
// one-line text prompt, the text viewer, any dialog run modally, and the
// preferences dialog. QtPrompts shows the real dialogs; tests install a
// scripted implementation that records what was asked and answers from a
// queue, so that no test ever waits for a click.
//
// GUI thread only. prompts() is the installed implementation, else the
// process's QtPrompts; installPrompts does not take ownership.

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;
class JImageMetadata;

enum class MessageKind { Information, Question, Warning, Critical };

// A message or question box. Buttons are given by their texts, left to right.
// The text is plain: it is shown as it stands, whatever file names it holds.
struct MessageRequest {
    QWidget* parent = nullptr;
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
    QStringList buttons;
    int defaultButton = 0;  // Enter
    int escapeButton = -1;  // Escape and closing the box; -1 means the last button
};

// A file or folder chooser.
struct FileRequest {
    QWidget* parent = nullptr;
    QString caption;
    QString start;           // folder, or file to propose
    QString filters;         // ";;" between filters; empty for every file
    QString selectedFilter;  // the filter to show first
    QString objectName;
    bool confirmOverwrite = true;  // save chooser: ask before replacing a file
};

// What a file chooser gave: no paths when cancelled.
struct FileAnswer {
    QStringList paths;
    QString selectedFilter;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // The index of the pressed button; the escape button when the box was closed.
    virtual int message(const MessageRequest& request) = 0;
    virtual FileAnswer openFiles(const FileRequest& request, bool multiple) = 0;
    virtual FileAnswer saveFile(const FileRequest& request) = 0;
    // The chosen folder, or a null string when cancelled.
    virtual QString existingFolder(const FileRequest& request) = 0;
    // The edited text after OK (empty but not null when the line was empty),
    // a null string after Cancel.
    virtual QString getText(QWidget* parent, const QString& prompt, const QString& text) = 0;
    virtual void showText(QWidget* parent, const QString& text, bool scrollToEnd) = 0;
    // The same viewer for text that is never markup (a log of file names).
    // The default hands showText the text escaped.
    virtual void showPlainText(QWidget* parent, const QString& text, bool scrollToEnd);
    // Runs a dialog modally and gives its result (QDialog::Accepted or Rejected).
    virtual int runDialog(QDialog& dialog) = 0;
    // The preferences dialog for the active image's record (may be null):
    // true after OK, false after Cancel.
    virtual bool editPreferences(QWidget* parent, const JImageMetadata* metadata) = 0;
};

// The real dialogs. Every modal run counts in the application context's
// dialog depth while it lasts, so that held keys of the main window never act
// behind a box. Choosers are the toolkit's own (not the desktop's), so that
// they look and behave alike everywhere.
class QtPrompts : public Prompts {
public:
    // The preferences dialog lives in a layer above this one; the program
    // hands it in at start-up. Without it editPreferences answers Cancel.
    using PreferencesEditor = std::function<bool(QWidget*, const JImageMetadata*)>;
    static void setPreferencesEditor(PreferencesEditor editor);

    int message(const MessageRequest& request) override;
    FileAnswer openFiles(const FileRequest& request, bool multiple) override;
    FileAnswer saveFile(const FileRequest& request) override;
    QString existingFolder(const FileRequest& request) override;
    QString getText(QWidget* parent, const QString& prompt, const QString& text) override;
    void showText(QWidget* parent, const QString& text, bool scrollToEnd) override;
    void showPlainText(QWidget* parent, const QString& text, bool scrollToEnd) override;
    int runDialog(QDialog& dialog) override;
    bool editPreferences(QWidget* parent, const JImageMetadata* metadata) override;
};

Prompts& prompts();
// Installs an implementation; null goes back to QtPrompts.
void installPrompts(Prompts* implementation);

// Installs an implementation for the lifetime of the guard, then puts the
// previous one back.
class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts* implementation);
    ~ScopedPrompts();
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    Prompts* m_previous;
};
