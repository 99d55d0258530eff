#pragma once
// The main window's two progress channels, through which long operations
// report: the bar channel (a bar and the text in the status bar, for short
// steps such as opening, saving or rotating) and the dialog channel (a
// window-modal progress dialog with Cancel, for filtering and profiling).
// Each has its JStatus, connected to it here. Both count into the busy
// count, which also counts the window's long commands; the idle step waits
// while it is above zero.
//
// GUI thread only: the operations that report run on it, and the bool&
// answers travel through direct connections. Ownership: the bar is a child
// of the status bar, the dialog a child of the window given.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/jstatus.h"

class QProgressBar;
class QProgressDialog;
class QStatusBar;
class QWidget;

class ProgressChannels : public QObject {
    Q_OBJECT
public:
    // Monotonic milliseconds; tests inject their own clock.
    using Clock = std::function<int64_t()>;
    // Milliseconds since this call, on the system's monotonic clock.
    static Clock realClock();

    ProgressChannels(QStatusBar* statusBar, QWidget* dialogParent);
    // An empty clock is realClock().
    ProgressChannels(QStatusBar* statusBar, QWidget* dialogParent, Clock clock);
    ~ProgressChannels() override;

    JStatus& barStatus() { return m_barStatus; }
    JStatus& dialogStatus() { return m_dialogStatus; }
    QProgressBar* progressBar() const { return m_bar; }
    QProgressDialog* progressDialog() const { return m_dialog; }
    // Begins not yet ended and long commands running.
    int busyCount() const { return m_busy; }

    // Counts a long command into the busy count for its lifetime, so that
    // the idle step does not run inside it.
    class Busy {
    public:
        explicit Busy(ProgressChannels& channels) : m_channels(channels) { ++m_channels.m_busy; }
        ~Busy() { m_channels.leave(); }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        ProgressChannels& m_channels;
    };

public slots:
    void barBegin(const QString& text);
    void barSetTotalSteps(int n);
    void barUpdate(int step, bool& cancel);
    void barMessage(const QString& text);
    void barEnd();

    void dialogBegin(const QString& text);
    void dialogSetTotalSteps(int n);
    void dialogUpdate(int step, bool& cancel);
    void dialogQueryCancelled(bool& cancel);
    void dialogMessage(const QString& text);
    void dialogEnd();

private:
    void leave();

    const Clock m_clock;
    QStatusBar* m_statusBar;
    QProgressBar* m_bar = nullptr;
    QProgressDialog* m_dialog = nullptr;
    JStatus m_barStatus;
    JStatus m_dialogStatus;
    int m_busy = 0;
    std::optional<int64_t> m_barShownAt;  // when the bar last showed a step (or began)
    bool m_dialogCounted = false;         // the shown dialog is in the dialog depth
};
