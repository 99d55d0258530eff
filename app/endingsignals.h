#pragma once
// SIGTERM, SIGHUP and SIGINT (logging out, closing the terminal, kill,
// Ctrl+C) end the program the way Exit does, without asking anything: every
// modal box closes, the event loop ends and the normal shut-down runs, which
// deletes the scratch file. Unsaved edits are lost; no file on disk changes.
//
// The handler only writes the signal's number into a socket pair, one of the
// few things a handler may safely do; a notifier on the GUI thread reads it
// and ends the loops. A further signal while the first is being handled (a
// shut-down that hangs) removes the scratch file from inside the handler and
// ends the process at once. A signal ignored when the program started (as
// nohup leaves SIGHUP) stays ignored.
//
// GUI thread only; one object at a time, made after the application object.
// Its destructor puts the previous actions back.

#include <QObject>
#include <QString>
#include <csignal>

class QSocketNotifier;

class EndingSignals : public QObject {
    Q_OBJECT
public:
    EndingSignals();
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal that is ending the program; 0 while none came.
    int received() const { return m_received; }
    // The exit status for it: 128 + its number, as shells report a signal.
    int exitStatus() const { return 128 + m_received; }
    // The scratch file that a further signal removes; empty for none.
    void setScratchFile(const QString& path);

signals:
    // Once, on the GUI thread, just before the loops are told to end.
    void ending();

private:
    void readSignal();

    int m_received = 0;
    QSocketNotifier* m_notifier = nullptr;  // child of this object
    struct sigaction m_previous[3] = {};
};
