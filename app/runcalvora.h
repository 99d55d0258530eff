#pragma once
// The program from start to end: the application object, the context, the
// main window with the command-line files, the idle timer and the event loop,
// then the teardown. main() only calls runCalvora; tests give a hook that runs
// once the event loop has started (it may close the window to end the run).
//
// GUI thread only.

#include <QApplication>
#include <functional>

class MainWindow;

// Reports an exception that reaches the event loop ("Unhandled error: %1")
// and lets the program go on.
class CalvoraApplication : public QApplication {
public:
    CalvoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

using StartedHook = std::function<void(MainWindow&)>;

// The exit status: the event loop's, or 1 when the context could not start,
// or 128 + the number of a signal that ended the program (EndingSignals).
// Uses the application object when one exists already (tests), else builds one.
int runCalvora(int argc, char** argv, const StartedHook& started = {});
