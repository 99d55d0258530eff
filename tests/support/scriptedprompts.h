#pragma once
// A Prompts implementation for tests: it records every question and answers
// from queues that the test fills beforehand. A question nobody expected
// fails the test and gets the cancelling answer, so a test never hangs on a
// box.

#include <gtest/gtest.h>

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

#include "ui/prompts.h"

class ScriptedPrompts : public Prompts {
public:
    struct Question {
        QString kind;  // "information", "question", "warning", "critical", "open", "save",
                       // "folder", "text", "textbox", "plaintext", "dialog", "preferences"
        QString caption;
        QString text;
        QStringList buttons;
        QWidget* parent = nullptr;
    };
    std::vector<Question> asked;

    std::deque<int> messageAnswers;      // index of the button pressed
    std::deque<FileAnswer> fileAnswers;  // open and save choosers
    std::deque<QString> folderAnswers;   // a null string cancels
    std::deque<QString> textAnswers;     // a null string cancels
    std::deque<std::function<int(QDialog&)>> dialogAnswers;
    std::deque<std::function<bool(QWidget*, const JImageMetadata*)>> preferencesAnswers;

    // The texts asked, in order.
    QStringList texts() const {
        QStringList t;
        for (const Question& q : asked)
            t << q.text;
        return t;
    }
    // Whether every queued answer was used.
    bool allAnswered() const {
        return messageAnswers.empty() && fileAnswers.empty() && folderAnswers.empty() &&
               textAnswers.empty() && dialogAnswers.empty() && preferencesAnswers.empty();
    }

    int message(const MessageRequest& r) override {
        static const char* const kinds[] = {"information", "question", "warning", "critical"};
        asked.push_back({kinds[int(r.kind)], r.caption, r.text, r.buttons, r.parent});
        const int escape = r.escapeButton >= 0 ? r.escapeButton : int(r.buttons.size()) - 1;
        return take(messageAnswers, escape, r.text);
    }
    FileAnswer openFiles(const FileRequest& r, bool) override {
        asked.push_back({"open", r.caption, r.start, {}, r.parent});
        return take(fileAnswers, FileAnswer{}, r.caption);
    }
    FileAnswer saveFile(const FileRequest& r) override {
        asked.push_back({"save", r.caption, r.start, {}, r.parent});
        return take(fileAnswers, FileAnswer{}, r.caption);
    }
    QString existingFolder(const FileRequest& r) override {
        asked.push_back({"folder", r.caption, r.start, {}, r.parent});
        return take(folderAnswers, QString(), r.caption);
    }
    QString getText(QWidget* parent, const QString& prompt, const QString&) override {
        asked.push_back({"text", QString(), prompt, {}, parent});
        return take(textAnswers, QString(), prompt);
    }
    void showText(QWidget* parent, const QString& text, bool) override {
        asked.push_back({"textbox", QString(), text, {}, parent});
    }
    void showPlainText(QWidget* parent, const QString& text, bool) override {
        asked.push_back({"plaintext", QString(), text, {}, parent});
    }
    int runDialog(QDialog& dialog) override {
        asked.push_back(
            {"dialog", dialog.windowTitle(), dialog.objectName(), {}, dialog.parentWidget()});
        auto answer = take(dialogAnswers, std::function<int(QDialog&)>(), dialog.objectName());
        return answer ? answer(dialog) : int(QDialog::Rejected);
    }
    bool editPreferences(QWidget* parent, const JImageMetadata* metadata) override {
        asked.push_back({"preferences", QString(), QString(), {}, parent});
        auto answer = take(preferencesAnswers,
                           std::function<bool(QWidget*, const JImageMetadata*)>(), "preferences");
        return answer ? answer(parent, metadata) : false;
    }

private:
    template <typename T>
    T take(std::deque<T>& queue, T fallback, const QString& what) {
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected prompt: " << what.toStdString();
            return fallback;
        }
        T answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
};
