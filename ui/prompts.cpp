/*
 * Routes modal questions to the installed implementation or, when there is none, to the real
 * dialogs. A dialog built here is filled from the request, run through one helper that counts it
 * as open, and its outcome turned into a plain value; cancelling becomes an empty answer or the
 * escape button's index. The boxes' static entry points take the same route, so an installed
 * implementation receives those calls too.
 */
#include "ui/prompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include "ui/chooserstart.h"
#include "ui/dialogdepth.h"
#include "ui/inputbox.h"
#include "ui/textbox.h"

namespace {

Prompts* g_installed = nullptr;
QtPrompts::PreferencesEditor g_preferencesEditor;

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information:
            return QMessageBox::Information;
        case MessageKind::Question:
            return QMessageBox::Question;
        case MessageKind::Warning:
            return QMessageBox::Warning;
        case MessageKind::Critical:
            return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The guard spans the whole nested event loop of exec(), so anything that runs during it already
// sees the raised depth.
int runModal(QDialog& dialog) {
    DialogDepthGuard depth;
    return dialog.exec();
}

// The caller owns the result, even when the request has a parent; the callers here hold it in a
// unique_ptr, which deletes it before that parent could.
QFileDialog* makeChooser(const FileRequest& request, QFileDialog::AcceptMode mode) {
    // The callers choose their fallbacks; this catches any start left that
    // names no folder, which the chooser would show as a file name.
    const QString start = chooserStart(
        request.start, mode == QFileDialog::AcceptSave ? ChooserKind::Save : ChooserKind::Open);
    auto* chooser = new QFileDialog(request.parent, request.caption, start, request.filters);
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    chooser->setAcceptMode(mode);
    chooser->setObjectName(request.objectName);
    if (!request.selectedFilter.isEmpty())
        chooser->selectNameFilter(request.selectedFilter);
    return chooser;
}

FileAnswer runChooser(QFileDialog& chooser) {
    FileAnswer answer;
    // After a cancel both fields stay empty, so callers test the paths instead of a separate flag.
    if (runModal(chooser) == QDialog::Accepted) {
        answer.paths = chooser.selectedFiles();
        answer.selectedFilter = chooser.selectedNameFilter();
    }
    return answer;
}

}  // namespace

void QtPrompts::setPreferencesEditor(PreferencesEditor editor) {
    g_preferencesEditor = std::move(editor);
}

int QtPrompts::message(const MessageRequest& request) {
    QMessageBox box(iconOf(request.kind), request.caption, request.text, QMessageBox::NoButton,
                    request.parent);
    // Messages carry file names, metadata and error texts from outside; left
    // to guess, the box would take a name such as "<h1>x" for markup.
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> buttons;
    // All buttons share one role because the answer is the position in this list, which must
    // therefore keep the order of the request's texts.
    for (const QString& text : request.buttons)
        buttons << box.addButton(text, QMessageBox::AcceptRole);
    if (buttons.isEmpty())
        buttons << box.addButton(QMessageBox::Ok);
    // An index outside the list falls back to the last button: with three buttons, -1 and 5 both
    // give 2, while 0 stays 0. The list holds at least the Ok button by now, so the result is a
    // valid index.
    const int escape = request.escapeButton >= 0 && request.escapeButton < buttons.size()
                           ? request.escapeButton
                           : int(buttons.size()) - 1;
    if (request.defaultButton >= 0 && request.defaultButton < buttons.size())
        box.setDefaultButton(buttons[request.defaultButton]);
    box.setEscapeButton(buttons[escape]);
    runModal(box);
    // A null or unlisted clicked button gives -1 here, which the next line turns into the escape
    // index.
    const int pressed = int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    return pressed >= 0 ? pressed : escape;
}

FileAnswer QtPrompts::openFiles(const FileRequest& request, bool multiple) {
    std::unique_ptr<QFileDialog> chooser(makeChooser(request, QFileDialog::AcceptOpen));
    chooser->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return runChooser(*chooser);
}

FileAnswer QtPrompts::saveFile(const FileRequest& request) {
    std::unique_ptr<QFileDialog> chooser(makeChooser(request, QFileDialog::AcceptSave));
    chooser->setFileMode(QFileDialog::AnyFile);
    // The option is phrased the other way round from the request's field, hence the negation.
    chooser->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    return runChooser(*chooser);
}

QString QtPrompts::existingFolder(const FileRequest& request) {
    std::unique_ptr<QFileDialog> chooser(makeChooser(request, QFileDialog::AcceptOpen));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    const FileAnswer answer = runChooser(*chooser);
    return answer.paths.isEmpty() ? QString() : answer.paths.first();
}

QString QtPrompts::getText(QWidget* parent, const QString& prompt, const QString& text) {
    InputBox box(parent, prompt, text);
    // Cancel must give a null string, as callers can tell it from an empty line only by isNull().
    if (runModal(box) != QDialog::Accepted)
        return QString();
    return box.text();
}

void QtPrompts::showText(QWidget* parent, const QString& text, bool scrollToEnd) {
    TextBox box(parent, text, scrollToEnd);
    runModal(box);
}

void QtPrompts::showPlainText(QWidget* parent, const QString& text, bool scrollToEnd) {
    TextBox box(parent, text, scrollToEnd, Qt::PlainText);
    runModal(box);
}

int QtPrompts::runDialog(QDialog& dialog) {
    return runModal(dialog);
}

bool QtPrompts::editPreferences(QWidget* parent, const JImageMetadata* metadata) {
    // An empty std::function would throw when called, so a missing editor counts as Cancel.
    return g_preferencesEditor ? g_preferencesEditor(parent, metadata) : false;
}

// The boxes' own entry points live with the seam, so that the boxes know
// nothing of it.
QString InputBox::getText(QWidget* parent, const QString& prompt, const QString& text) {
    return prompts().getText(parent, prompt, text);
}

void TextBox::showText(const QString& text, QWidget* parent, bool scrollToEnd) {
    prompts().showText(parent, text, scrollToEnd);
}

// Serves implementations that write only showText: escaping turns "<" into "&lt;", so the
// rich-text path shows the characters themselves, with spaces and line breaks kept.
void Prompts::showPlainText(QWidget* parent, const QString& text, bool scrollToEnd) {
    showText(parent, Qt::convertFromPlainText(text, Qt::WhiteSpacePre), scrollToEnd);
}

Prompts& prompts() {
    // Built on the first call and kept until the process ends, so the returned reference outlives
    // any installed implementation.
    static QtPrompts real;
    return g_installed ? *g_installed : real;
}

void installPrompts(Prompts* implementation) {
    g_installed = implementation;
}

// The previous pointer is saved before it is overwritten, so nested guards must end in reverse
// order; a null argument brings back the real dialogs for the guard's lifetime.
ScopedPrompts::ScopedPrompts(Prompts* implementation) : m_previous(g_installed) {
    g_installed = implementation;
}

ScopedPrompts::~ScopedPrompts() {
    g_installed = m_previous;
}
