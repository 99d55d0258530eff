#pragma once
// The "Sidekick Mode" tool panel: while it is the raised panel of its tool
// stack, every path the main window would open is queued here instead
// (queueFiles), and the main window's idle step drains the queue
// (processQueue): each file is handed to a JAutoRun (batch/jautorun.h), which
// loads it, gives it a noise profile and filter settings by the three stored
// policies, filters it and saves it under a derived name, or over the input
// when the user chose "Overwrite existing file" (by a complete file only),
// unattended. Every step leaves a line in the log, which the View Log...
// button shows; a failed file becomes log lines, is named in the progress
// display until the next file begins, and processing goes on with the next
// one. The files saved without some of their data (JImageSteps::leftOutLines)
// are counted in a line under the log's buttons, which says that the log
// names them: since the panel was made, as Completed counts, since files
// come one at a time as they are shot and each run of the queue may be one
// file; Clear Log empties the log and leaves the counts, as it leaves View
// Log's mark. The panel keeps the queue, the counters, the progress display
// and the log.
//
// Progress: each file gets its own progress object, whose signals reach the
// slots begin .. queryCancelled; setMessage and update run the event loop,
// so the window stays responsive, more files can be queued and Cancel
// Processing is reachable while a file runs. processQueue does not re-enter.
//
// The panel keeps itself and its tool-stack button enabled whatever the
// stack asks (setToolEnabled), so that Cancel Processing stays usable with no
// image open and while the main window's actions are disabled.
//
// Threads: GUI thread only; the filter's workers run only inside one filter
// call. Ownership: the Qt parent chain owns the controls; the queue and the
// log belong to the panel and are never written to a file.

#include <QString>
#include <QStringList>

#include "batch/jautorun.h"
#include "view/toolbase.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QWidget;

class AutoProcessor : public ToolBase {
    Q_OBJECT
public:
    // The log keeps at most this many lines when a file starts, trimming the
    // oldest kLogTrim at once.
    static constexpr int kLogLimit = 10000;
    static constexpr int kLogTrim = 1000;
    // The accepted names, as the folder listing's filter; a single path is
    // accepted when it ends with one of them less "*." (case-sensitive).
    static const QString kPatterns;

    explicit AutoProcessor(QWidget* parent = nullptr);
    ~AutoProcessor() override;

    // Whether opened paths go to the queue instead of a viewer.
    bool isActive() const { return m_active; }
    // Queues a file, or the image files of a folder (not its sub-folders), at
    // any time, also while a file is processed. Logs what was queued, or why
    // nothing was.
    void queueFiles(const QString& path);
    // Processes queued files until the queue is empty, also those queued
    // meanwhile; returns at once when already processing. Never throws: each
    // file's failure becomes a log line, and the idle state and the main
    // window's actions come back on every way out.
    void processQueue();
    // The output path for an input by "autoproc/output_policy" and
    // "autoproc/suffix", or a null string (logged) when the file is skipped
    // (JAutoRun::outputFileName).
    QString outputFileName(const QString& path);

    bool isProcessing() const { return m_processing; }
    const QStringList& queue() const { return m_queue; }
    // One entry per log line, each ending in a line feed.
    const QStringList& logLines() const { return m_logLines; }
    // Appends one line (a line feed is part of it).
    void appendLog(const QString& line) { m_logLines << line; }

    // The controls, for tests.
    QCheckBox* autostartCheckBox() const { return m_autostartChkbox; }
    QComboBox* profilePolicyCombo() const { return m_profilePolicyCombo; }
    QComboBox* filterPolicyCombo() const { return m_filterPolicyCombo; }
    QComboBox* outputPolicyCombo() const { return m_outputPolicyCombo; }
    QWidget* suffixRow() const { return m_suffixRow; }
    QLineEdit* suffixEdit() const { return m_suffixEdit; }
    QGroupBox* settingsGroup() const { return m_settingsGroup; }
    QLabel* progressLabel() const { return m_progressLabel; }
    // Hidden while no file was saved without some of its data since the
    // panel was made.
    QLabel* leftOutLabel() const { return m_leftOutLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLCDNumber* remainingDisplay() const { return m_remainingLcd; }
    QLCDNumber* completedDisplay() const { return m_completedLcd; }
    QToolButton* cancelButton() const { return m_stopButton; }
    QToolButton* viewLogButton() const { return m_viewLogButton; }
    QToolButton* clearLogButton() const { return m_clearLogButton; }

public slots:
    void activate() override;
    void deactivate() override;
    void idle() override {}
    // Ignores `on`: the panel and its button stay enabled.
    void setToolEnabled(bool on) override;

    // Asks the running file to stop and empties the queue. Only processQueue
    // withdraws the request, before the next file it takes.
    void cancelProcessing();

    // The progress object's receivers.
    void begin(const QString& text);
    void setTotalSteps(int n);
    void setMessage(const QString& text);
    void update(int step, bool& cancel);
    void end();
    void queryCancelled(bool& result);

protected slots:
    void showHelp();
    void autostartAutoProcessorChkbox_Toggled(bool on);
    void profilePolicyCombo_Activated(int index);
    void filterPolicyCombo_Activated(int index);
    void outputPolicyCombo_Activated(int index);
    void suffixEdit_TextChanged(const QString& text);
    void stopButton_Clicked();
    void viewLogButton_Clicked();
    void clearLogButton_Clicked();

signals:
    // A run of the queue starts (false) or ends (true) on every way out; the
    // main window disables its actions while a run is on.
    void idleChanged(bool idle);

private:
    // One file through a JAutoRun with the stored policies, its progress
    // object connected to the slots begin .. queryCancelled. Never throws.
    // How one file ended, and why when it did not complete.
    struct FileResult {
        JAutoRun::Outcome outcome;
        QString reason;
        bool savedWithLess = false;  // JAutoRun::savedWithLess
    };
    FileResult runFile(const QString& path);
    // The tab's own account of a failed file, until the next file begins:
    // the log is a button away, and a user who chose to overwrite files
    // must see at once that one was not.
    void showFailure(const QString& path, const QString& reason);
    // The count of files saved without some of their data; 0 hides the
    // line.
    void showSavedWithLess(int count);
    // Lines for the log.
    JAutoRun::LogSink logSink();
    void setIdle(bool idle);
    void setLogAttention(bool on);
    // Files not yet completely processed: the queue and the file in progress.
    void showRemaining();
    void buildSettingsGroup(const QFont& groupFont);
    void buildProgressGroup(const QFont& groupFont);
    QToolButton* makeTextButton(const QString& text, QWidget* parent, const QFont& font);

    bool m_active = false;
    bool m_cancelled = false;   // the cancel request
    bool m_processing = false;  // processQueue is draining
    bool m_fileRunning = false;
    int m_completed = 0;
    int m_savedWithLess = 0;  // since the panel was made
    QStringList m_logLines;
    QStringList m_queue;

    QGroupBox* m_settingsGroup = nullptr;
    QCheckBox* m_autostartChkbox = nullptr;
    QComboBox* m_profilePolicyCombo = nullptr;
    QComboBox* m_filterPolicyCombo = nullptr;
    QComboBox* m_outputPolicyCombo = nullptr;
    QWidget* m_suffixRow = nullptr;
    QLabel* m_suffixLabel = nullptr;
    QLineEdit* m_suffixEdit = nullptr;
    QGroupBox* m_progressGroup = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_leftOutLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_remainingLabel = nullptr;
    QLabel* m_completedLabel = nullptr;
    QLCDNumber* m_remainingLcd = nullptr;
    QLCDNumber* m_completedLcd = nullptr;
    QToolButton* m_stopButton = nullptr;
    QToolButton* m_viewLogButton = nullptr;
    QToolButton* m_clearLogButton = nullptr;
};
