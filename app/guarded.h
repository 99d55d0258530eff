#pragma once
// Runs a user's command and tells the user, through the Prompts seam, of any
// failure that escapes it, so that nothing crosses a slot into the event loop.
// Every warning the main window and its parts show about a failed command
// goes through showFailure.
//
// GUI thread only.

#include <QString>
#include <exception>
#include <functional>
#include <utility>

#include "core/jex.h"

class QWidget;

// How a failed command is reported.
struct Failure {
    Failure() = default;
    explicit Failure(std::function<QString(const QString& reason)> text, QString unknown = {},
                     std::function<void()> first = {})
        : text(std::move(text)), unknown(std::move(unknown)), first(std::move(first)) {}

    // The message, from the reason: a JEx's message or a std::exception's
    // what(). Null: the reason alone.
    std::function<QString(const QString& reason)> text;
    // Shown instead for an exception other than a JEx, when set.
    QString unknown;
    // Runs before the message is shown (give the focus back, end a channel).
    std::function<void()> first;
};

// Shows the warning for a failure; `fromJEx` says where the reason came from.
void showFailure(QWidget* parent, const Failure& failure, const QString& reason, bool fromJEx);

// Runs `command`; true when nothing escaped it, else the failure shown.
template <class F>
bool guarded(QWidget* parent, const Failure& failure, F&& command) {
    try {
        command();
        return true;
    } catch (const JEx& e) {
        showFailure(parent, failure, e.message(), true);
    } catch (const std::exception& e) {
        showFailure(parent, failure, QString::fromLocal8Bit(e.what()), false);
    }
    return false;
}

// Gives the window the focus back after a command and its boxes.
void giveFocus(QWidget* window);

// A failure shown as `prefix` followed by its reason.
Failure withPrefix(const QString& prefix);

// Runs a command that has no failure message of its own: what escapes it is
// shown as "Unhandled error: ..." and the program goes on.
template <class F>
bool unhandled(QWidget* parent, F&& command) {
    return guarded(parent, Failure{[](const QString& reason) {
                       return JTR("Unhandled error: %1").arg(reason);
                   }},
                   std::forward<F>(command));
}
