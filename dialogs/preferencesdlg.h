#pragma once
// The program-wide preferences on five pages: image cache and scratch
// folder, File Save behaviour with the TIFF and JPEG options, worker threads,
// profile naming, filing and automatic loading (with the loader's match
// criteria and the profiles folder), and appearance, zoom and preview.
//
// run() reads every preference from the settings store and writes them back
// only on OK. Stored at once instead, and so kept after Cancel: a newly
// chosen scratch or profiles folder and options set through "Set
// options...". The match criteria are edited on a copy and written on OK.
//
// Calling order: construct, run() once, delete. Opened by the preferences
// command and by start-up when the scratch file cannot be opened.
// Threads: GUI thread only. Owned by its caller (or its Qt parent).

#include <QDialog>
#include <cstdint>

#include "noise/jmatchcriteria.h"

class JImageMetadata;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;

class PreferencesDlg : public QDialog {
    Q_OBJECT
public:
    PreferencesDlg(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                   Qt::WindowFlags flags = {});

    // The machine the cache slider and the thread default are sized for;
    // by default the memory and processor count of this one.
    void setMachine(int64_t memoryMB, int32_t processors);

    // Loads the settings, runs the dialog and writes back on OK. 1 after OK,
    // 0 after Cancel or closing. `metadata` (null without an open image) is
    // what "Set match criteria..." offers to Auto fill.
    virtual int run(const JImageMetadata* metadata);

    // The preferences editor of the Prompts seam (the preferences command and
    // the start-up retry): builds a dialog, runs it, true after OK.
    static bool edit(QWidget* parent, const JImageMetadata* metadata);

    // The widgets tests and screenshots drive.
    QTabWidget* pages() const { return m_tabs; }
    QSlider* memSlider;
    QLabel* memLabel;
    QLabel* tmpfileLabel;
    QPushButton* tmpfileBtn;
    QCheckBox* invokeSaveAsChkBox;
    QCheckBox* rememberDirChkBox;
    QLineEdit* saveSuffixEdit;
    QCheckBox* showTiffChkBox;
    QCheckBox* showJpegChkBox;
    QRadioButton* oneThreadRBtn;
    QRadioButton* twoThreadsRBtn;
    QRadioButton* fourThreadsRBtn;
    QRadioButton* eightThreadsRBtn;
    QCheckBox* autoNameChkBox;
    QCheckBox* autoDirChkBox;
    QCheckBox* autoLoadChkBox;
    QPushButton* matchCriteriaBtn;
    QLabel* profilesFolderLabel;
    QPushButton* profilesFolderBtn;
    QCheckBox* mutedIconsChkBox;
    QCheckBox* animateChkBox;
    QRadioButton* fitWindowRBtn;
    QRadioButton* actualPixelsRBtn;
    QRadioButton* preview350RBtn;
    QRadioButton* preview250RBtn;
    QRadioButton* preview175RBtn;
    QPushButton* tiffOptionsBtn;
    QPushButton* jpegOptionsBtn;
    QToolButton* imageCacheHelpBtn;
    QToolButton* fileSaveHelpBtn;
    QToolButton* profileHelpBtn;
    QToolButton* multiprocHelpBtn;
    QToolButton* otherHelpBtn;
    QCheckBox* usmZeroChkBox;

public slots:
    virtual void memSlider_valueChanged(int value);
    virtual void tmpfileBtn_clicked();
    virtual void profilesFolderBtn_clicked();

protected slots:
    void setTiffOptions();
    void setJpegOptions();
    void imageCacheHelpClicked();
    void fileSaveHelpClicked();
    void multiprocHelpClicked();
    void profileHelpClicked();
    void otherHelpClicked();
    void matchCriteriaBtn_clicked();

private:
    QWidget* createImageCachePage();
    QWidget* createFileSavePage();
    QWidget* createMultiprocessingPage();
    QWidget* createProfilesPage();
    QWidget* createOtherPage();
    void setHelpTexts();
    // The two folder pickers: ask, store at once, relabel, tell about restart.
    void pickFolder(const char* key, const QString& current, const char* objectName,
                    const QString& caption, const QString& labelText, QLabel* label);
    // Runs a slot's work; a failure is reported instead of leaving the slot.
    template <class Work>
    void guarded(Work work);

    JMatchCriteria editCriteria;
    const JImageMetadata* imageMetadata = nullptr;
    int64_t m_memoryMB;
    int32_t m_processors;
    QTabWidget* m_tabs = nullptr;
    QButtonGroup* threadsGroup = nullptr;
    QButtonGroup* zoomGroup = nullptr;
    QButtonGroup* previewGroup = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
