#pragma once
// The batch dialog: the user adds folders to the batch engine's list, sets
// each folder's input, output and filtering options, sees what a run will do
// with every file of the selected folder, saves and reopens the list as a
// batch file, and runs it with two progress bars, a log, Cancel and Hide.
//
// The folder entries belong to the engine (JBatch::instance()), which
// outlives the dialog: row i of the folder list is entry i, looked up again
// on every call, and the dialog keeps no copy.
//
// Calling order: the main window's batch command calls executeNew(), which
// builds a dialog, runs it and deletes it, so that no old dialog stays
// connected to the engine. execute() waits in a local event loop rather than
// exec(), because exec() ends as soon as the dialog is hidden, and Hide must
// leave the run going.
//
// Re-entry: a run and every scan process events while they work. Scans and
// file-view rebuilds let no user input through; a run's progress slots let
// it through (Cancel, Hide, the tabs) with everything else disabled. While
// either is under way the editing slots return at once, so that nothing
// deletes the entry being scanned or run.
//
// Threads: GUI thread only. Owned by its caller (or its Qt parent).

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

#include "core/jstatus.h"

class JBatchDirInfo;
struct JBatchFileInfo;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QToolButton;

// A folder path shortened to `budget` characters: its first 3, "...", and
// its last budget - 3. A path that fits is kept.
QString elidePath(const QString& path, int budget);

class BatchDlg : public QDialog {
    Q_OBJECT
public:
    BatchDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
             Qt::WindowFlags flags = {});
    ~BatchDlg() override;

    // The main window's batch command: a new dialog named "batch dlg", run
    // application-modal, deleted on return. Never throws.
    static void executeNew(QWidget* parent);
    // The dialog executeNew() is running, else null; the main window shows it
    // again when the user restores the main window during a hidden run.
    static BatchDlg* current();

    // True while JBatch::run is under way inside executeBtn_clicked().
    bool isRunning() const { return m_running; }

    // A text of the file view and the colour it is shown in (invalid: the
    // view's own).
    struct ViewText {
        QString text;
        QColor colour;
    };
    // The texts a record's block shows after "Profile: ", "Filter: " and
    // "Action: ".
    static ViewText profileText(const JBatchDirInfo& dir, const JBatchFileInfo& file);
    static ViewText filterText(const JBatchDirInfo& dir);
    static ViewText actionText(const JBatchFileInfo& file);
    // How many warnings a record adds to the summary.
    static int warnings(const JBatchDirInfo& dir, const JBatchFileInfo& file);

    QTabWidget* mainTabs;
    QWidget* settingsPage;
    QWidget* logPage;
    QListWidget* dirListBox;
    QTextEdit* fileView;
    QPushButton* addBtn;
    QPushButton* removeBtn;
    QLabel* statusLbl;
    QTabWidget* optionTabs;
    QWidget* TabPage;
    QWidget* tab;
    QWidget* tab_2;
    QGroupBox* groupBox8;
    QGroupBox* groupBox1;
    QGroupBox* groupBox2_3;
    QGroupBox* groupBox2;
    QGroupBox* groupBox2_2;
    QCheckBox* includeChildrenChkBox;
    QCheckBox* includeJPEGChkBox;
    QCheckBox* includeTIFFChkBox;
    QCheckBox* excludeSuffixChkBox;
    QComboBox* destCombo;
    QLineEdit* dstDirEdit;
    QPushButton* destDirBtn;
    QLabel* formatLbl;
    QComboBox* formatCombo;
    QPushButton* formatOptionsBtn;
    QLabel* suffixLbl;
    QLineEdit* suffixEdit;
    QPushButton* suffixBtn;
    QCheckBox* overwriteChkBox;
    QComboBox* profileCombo;
    QLineEdit* profileEdit;
    QPushButton* profileBtn;
    QComboBox* filterCombo;
    QLineEdit* filterEdit;
    QPushButton* filterBtn;
    QCheckBox* turboChkBox;
    QLabel* messageLbl1;
    QProgressBar* progressBar1;
    QLabel* messageLbl2;
    QProgressBar* progressBar2;
    QPushButton* cancelBtn;
    QPushButton* hideBtn;
    QTextEdit* logText;
    QPushButton* openBtn;
    QPushButton* saveBtn;
    QPushButton* refreshBtn;
    QCheckBox* backgroundChkBox;
    QPushButton* executeBtn;
    QPushButton* doneBtn;
    QPushButton* helpBtn;
    QToolButton* whatsThisBtn;

public slots:
    virtual void updateDirList();
    virtual void rescanCurrentDir();
    virtual void updateDirPage(bool rebuildView);
    virtual void init();
    virtual void includeChildrenChkBox_clicked();
    virtual void removeBtn_clicked();
    virtual void openBtn_clicked();
    virtual void saveBtn_clicked();
    virtual void executeBtn_clicked();
    virtual void doneBtn_clicked();
    virtual void helpBtn_clicked();
    virtual void destDirBtn_clicked();
    virtual void includeJPEGChkBox_clicked();
    virtual void includeTIFFChkBox_clicked();
    virtual void destCombo_changed(int index);
    // Shows the dialog application-modal and returns when it is closed; the
    // dialog depth counts it meanwhile. Never throws.
    virtual void execute();
    virtual void formatCombo_changed(int index);
    virtual void formatOptionsBtn_clicked();
    virtual void overwriteChkBox_clicked();
    virtual void suffixBtn_clicked();
    virtual void profileCombo_changed(int index);
    virtual void profileBtn_clicked();
    virtual void filterCombo_changed(int index);
    virtual void filterBtn_clicked();
    virtual void updateControlStates();
    virtual void dirListBox_currentChanged(int row);
    virtual void excludeSuffixChkBox_clicked();
    virtual void turboChkBox_clicked();
    virtual void refreshBtn_clicked();
    virtual void helpLinkClicked(const QString& href);
    virtual void cancelBtn_clicked();
    virtual void hideBtn_clicked();
    virtual void begin1(const QString& text);
    virtual void setTotalSteps1(int n);
    virtual void setTotalSteps2(int n);
    virtual void setMessage1(const QString& text);
    virtual void setMessage2(const QString& text);
    virtual void update1(int step, bool& cancel);
    virtual void update2(int step, bool& cancel);
    virtual void end1();
    virtual void end2();
    virtual void addBtn_clicked();
    virtual void begin2(const QString& text);
    virtual void updateFile(JBatchDirInfo* dir, JBatchFileInfo* file);
    virtual void queryCancelled(bool& cancel);

protected:
    // Escape and closing the window do nothing during a run or a scan.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

protected slots:
    virtual void languageChange();
    void log(const QString& text);

private:
    class Busy;
    class RunLock;

    void buildForm();
    void buildOptionPages();
    void buildLogPage();
    void connectSignals();
    void setHelpTexts();
    void setFonts();

    // The entry of the current row, or null.
    JBatchDirInfo* currentDir() const;
    // Sets one flag of the current entry from its box and scans the entry again.
    void setDirOption(bool JBatchDirInfo::*option, const QCheckBox* box);
    // True while a scan or a run is under way: editing slots then return.
    bool locked() const { return m_busy > 0 || m_running; }
    // Clears the file view and rescans the entry.
    void scan(JBatchDirInfo* dir);
    // Every entry rescanned in order, then the list rebuilt.
    void rescanAll();
    // Runs an editing slot's body: nothing while locked, every exception
    // reported instead of reaching the event loop.
    template <class Body>
    void edit(Body&& body);
    void reportFailure(const QString& text);
    // Lets pending events through, user input included when asked.
    void pump(bool userInput);

    JStatus m_batchStatus;
    JStatus m_fileStatus;
    int m_reentry = 0;  // while above 0, updateDirPage returns at once
    int m_busy = 0;     // scans and view rebuilds under way
    bool m_running = false;
    bool m_cancel = false;  // the user confirmed Cancel; cleared only by Execute

    static QPointer<BatchDlg> s_current;
};
