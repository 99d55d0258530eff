/*
 * Drives the batch dialog: the user edits folder records held by JBatch::instance(), sees what
 * will happen to each file, and starts the run. A control's slot goes through edit(), changes the
 * record of the selected row and rescans it; the engine reports files back through updateFile(),
 * and updateDirPage() copies the record into the controls and counts warnings. List rows and
 * engine indices must stay in step, because currentDir() turns one into the other. During a run
 * the engine calls the status slots directly, and these let events through so that the window
 * repaints and Cancel works. m_running, m_busy, m_reentry and m_cancel hold the state that these
 * nested calls share.
 */
#include "dialogs/batchdlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>

#include "batch/jbatch.h"
#include "core/jex.h"
#include "dialogs/formparts.h"
#include "dialogs/saveoptionsdlg.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/chooserstart.h"
#include "ui/dialogdepth.h"
#include "ui/guikit.h"
#include "ui/jicons.h"
#include "ui/jwaitcursor.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

// Texts of the file view, filled by init() in the user's language.
QString g_profileLabel, g_filterLabel, g_actionLabel;
// An invalid QColor() means the view's normal colour; updateFile() tests isValid() to choose
// between gathering text and inserting it coloured. The red entries stand for the conditions that
// warnings() counts, so a new red text usually needs a matching test there.
BatchDlg::ViewText g_matchFailed, g_matched, g_noProfile, g_userSpecified, g_autoProfile,
    g_defaultSettings, g_noSettings, g_skip, g_overwrite, g_create, g_noDestination;
// File blocks shown since the program started; events get through after
// every fourth, so long folders fill quickly and the window still repaints.
int g_blocks = 0;

// Red marks something that warnings() counts. Violet marks an overwrite, which the user has
// allowed and which adds no warning.
const QColor kRed(0xff, 0x00, 0x00);
const QColor kViolet(0x7f, 0x00, 0xff);

// Longest a progress slot lets events through per call.
constexpr int kPumpMs = 3000;

// The absolute folder that holds a path: "/a/b/run.nzb" gives "/a/b". It works on the text of the
// path, so the file need not exist yet, as when a new batch file is saved.
QString folderPart(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// Appends a paragraph of plain text, so that a file name such as "a<b>&c"
// shows as it is.
void appendParagraph(QTextEdit* edit, const QString& text) {
    // A cursor of its own, so that the position and selection the user has in the widget are not
    // used for the insertion.
    QTextCursor c(edit->document());
    c.movePosition(QTextCursor::End);
    // An empty document already has one block; inserting another first would leave a blank line at
    // the top.
    if (!edit->document()->isEmpty())
        c.insertBlock();
    // The explicit empty format keeps the new text from taking over the format of the text before
    // it.
    c.insertText(text, QTextCharFormat());
}

// Returns the widget with its own type, so that creating, naming and storing it fit in one
// expression.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Made without a text; languageChange() gives the button its text and tool tip.
QPushButton* button(QWidget* parent, const char* name) {
    return named(makeFormButton(QString(), parent), name);
}

// A group box placed at a fixed rectangle of its page, its controls in a
// grid inside a box aligned to the top.
QGridLayout* groupGrid(QGroupBox* group, bool vertical, const char* gridName) {
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(0);
    // The casts give both branches one type: pointers to the two layout classes do not convert to
    // each other, and the conditional operator needs a common type.
    QBoxLayout* box = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout)
                               : static_cast<QBoxLayout*>(new QHBoxLayout);
    box->setAlignment(Qt::AlignTop);
    // The inner layouts are created without a parent; addLayout() hands them to the outer one,
    // which owns them from then on.
    column->addLayout(box);
    auto* grid = new QGridLayout;
    grid->setObjectName(QString::fromLatin1(gridName));
    grid->setSpacing(2);
    box->addLayout(grid);
    return grid;
}

}  // namespace

// A QPointer turns null by itself when the dialog is destroyed, so current() cannot hand out a
// dangling pointer.
QPointer<BatchDlg> BatchDlg::s_current;

// Keeps the start and the end of a long path, where it differs most from others. With a budget of
// 20, a path of 40 characters becomes its first 3, three dots and its last 17. The max() matters
// for a budget below 3: QString::right() returns the entire string for a negative count, but
// nothing for 0.
QString elidePath(const QString& path, int budget) {
    if (path.size() <= budget)
        return path;
    return path.left(3) + QStringLiteral("...") + path.right(std::max(0, budget - 3));
}

// Counts a scan or view rebuild for its lifetime.
class BatchDlg::Busy {
public:
    // A count and not a flag, so that the end of an inner scope does not clear the mark of an
    // outer one. Being tied to the scope, it is also given back when a scan throws.
    explicit Busy(BatchDlg* d) : m_d(d) { ++m_d->m_busy; }
    ~Busy() { --m_d->m_busy; }
    // A copy would lower the count a second time when it is destroyed.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    BatchDlg* m_d;
};

// A run's locked controls, given back on every way out.
class BatchDlg::RunLock {
public:
    // m_running is set before any control is touched, because updateControlStates() does nothing
    // while it is true and so cannot enable a control behind the lock. Disabling settingsPage also
    // disables the lists, buttons and option tabs inside it.
    explicit RunLock(BatchDlg* d) : m_d(d) {
        m_d->m_running = true;
        for (QWidget* w : controls())
            w->setEnabled(false);
        m_d->cancelBtn->setEnabled(true);
    }
    // Enables the listed controls whatever their state was before the run. The caller must
    // therefore call updateDirPage() or updateControlStates() afterwards, which disables again
    // what needs a selected folder. Children of settingsPage that were disabled on their own stay
    // disabled.
    ~RunLock() {
        m_d->cancelBtn->setEnabled(false);
        for (QWidget* w : controls())
            w->setEnabled(true);
        m_d->m_running = false;
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    // One list for locking and unlocking, so the two cannot drift apart. The Cancel button is left
    // out because it is switched the opposite way, and Hide because it stays usable during a run.
    std::array<QWidget*, 8> controls() const {
        return {m_d->settingsPage,     m_d->saveBtn,    m_d->openBtn, m_d->refreshBtn,
                m_d->backgroundChkBox, m_d->executeBtn, m_d->doneBtn, m_d->helpBtn};
    }
    BatchDlg* m_d;
};

// ---------------------------------------------------------------- form

BatchDlg::BatchDlg(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("BatchDlg"));
    setModal(modal);
    // The order counts: languageChange() needs the widgets, and the size hint below needs their
    // texts. Signals are connected after the combo boxes are filled, and init() comes last because
    // it works on the finished form.
    buildForm();
    languageChange();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(750, 500);
    setMaximumSize(1200, 1200);
    // The hint can only enlarge the start size: a hint of 820 by 480 gives 820 by 504. The maximum
    // set above still caps the result at 1200 each way.
    const QSize hint = minimumSizeHint();
    resize(std::max(750, hint.width()), std::max(504, hint.height()));
    connectSignals();
    init();
}

BatchDlg::~BatchDlg() = default;

// Creates the widgets and layouts without visible texts. languageChange() addresses the tabs by
// number, so the settings page must be added before the log page to be tab 0.
void BatchDlg::buildForm() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(1, 1, 1, 1);
    top->setSpacing(0);
    mainTabs = named(new QTabWidget(this), "mainTabs");
    top->addWidget(mainTabs);

    settingsPage = named(new QWidget(mainTabs), "settingsPage");
    auto* pageLayout = new QVBoxLayout(settingsPage);
    pageLayout->setContentsMargins(1, 1, 1, 1);
    pageLayout->setSpacing(1);

    auto* layout26 = new QHBoxLayout;
    layout26->setSpacing(6);
    dirListBox = named(new QListWidget(settingsPage), "dirListBox");
    QSizePolicy listPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listPolicy.setVerticalStretch(1);
    dirListBox->setSizePolicy(listPolicy);
    dirListBox->setMinimumHeight(200);
    fileView = named(new QTextEdit(settingsPage), "fileView");
    QSizePolicy viewPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    viewPolicy.setVerticalStretch(2);
    fileView->setSizePolicy(viewPolicy);
    // Without wrapping, each part of a file's block stays on its own line however long the paths
    // are; the view scrolls sideways instead.
    fileView->setLineWrapMode(QTextEdit::NoWrap);
    fileView->setReadOnly(true);
    // A view rebuilt at every change: nothing to undo, and no undo record
    // per inserted text.
    fileView->setUndoRedoEnabled(false);
    layout26->addWidget(dirListBox);
    layout26->addWidget(fileView);
    pageLayout->addLayout(layout26);

    auto* layout24 = new QHBoxLayout;
    layout24->setSpacing(6);
    addBtn = button(settingsPage, "addBtn");
    removeBtn = button(settingsPage, "removeBtn");
    statusLbl = named(new QLabel(settingsPage), "statusLbl");
    statusLbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout24->addWidget(addBtn);
    layout24->addWidget(removeBtn);
    layout24->addItem(new QSpacerItem(130, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layout24->addWidget(statusLbl);
    pageLayout->addLayout(layout24);

    optionTabs = named(new QTabWidget(settingsPage), "optionTabs");
    optionTabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    optionTabs->setMinimumSize(700, 160);
    pageLayout->addWidget(optionTabs);
    buildOptionPages();
    mainTabs->addTab(settingsPage, QString());

    buildLogPage();

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    openBtn = button(this, "openBtn");
    saveBtn = button(this, "saveBtn");
    refreshBtn = button(this, "refreshBtn");
    backgroundChkBox = named(new QCheckBox(this), "backgroundChkBox");
    executeBtn = button(this, "executeBtn");
    doneBtn = button(this, "doneBtn");
    helpBtn = button(this, "helpBtn");
    bottom->addWidget(openBtn);
    bottom->addWidget(saveBtn);
    bottom->addWidget(refreshBtn);
    bottom->addItem(new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* layout29 = new QVBoxLayout;
    layout29->setContentsMargins(0, 0, 0, 0);
    layout29->setSpacing(0);
    layout29->addWidget(backgroundChkBox);
    bottom->addLayout(layout29);
    bottom->addWidget(executeBtn);
    bottom->addWidget(doneBtn);
    bottom->addWidget(helpBtn);
    for (QPushButton* b : {openBtn, saveBtn, refreshBtn, executeBtn, doneBtn, helpBtn})
        b->setMinimumHeight(32);
    whatsThisBtn = makeWhatsThisButton(this);
    whatsThisBtn->setObjectName(QStringLiteral("whatsThisBtn"));
    bottom->addWidget(whatsThisBtn);
    bottom->addSpacing(20);
    top->addLayout(bottom);
}

// Adds the input, output and filtering pages in this order; languageChange() titles them by the
// indices 0, 1 and 2.
void BatchDlg::buildOptionPages() {
    TabPage = named(new QWidget(optionTabs), "TabPage");
    groupBox8 = named(new QGroupBox(TabPage), "groupBox8");
    groupBox8->setGeometry(20, 10, 340, 110);
    includeChildrenChkBox = named(new QCheckBox(groupBox8), "includeChildrenChkBox");
    includeChildrenChkBox->setGeometry(10, 18, 320, 21);
    includeJPEGChkBox = named(new QCheckBox(groupBox8), "includeJPEGChkBox");
    includeJPEGChkBox->setGeometry(10, 42, 300, 21);
    // The boxes checked here show this state only until a folder is selected: updateDirPage() then
    // sets them from the folder's record.
    includeJPEGChkBox->setChecked(true);
    includeTIFFChkBox = named(new QCheckBox(groupBox8), "includeTIFFChkBox");
    includeTIFFChkBox->setGeometry(10, 60, 310, 20);
    includeTIFFChkBox->setChecked(true);
    excludeSuffixChkBox = named(new QCheckBox(groupBox8), "excludeSuffixChkBox");
    excludeSuffixChkBox->setGeometry(10, 84, 310, 20);
    excludeSuffixChkBox->setChecked(true);
    optionTabs->addTab(TabPage, QString());

    tab = named(new QWidget(optionTabs), "tab");
    groupBox1 = named(new QGroupBox(tab), "groupBox1");
    // The page itself has no layout, so its groups are placed by hand. This one spans x from 10 to
    // 374 and its neighbour starts at 380; widening one means moving the other.
    groupBox1->setGeometry(10, 10, 364, 86);
    QGridLayout* layout18 = groupGrid(groupBox1, false, "layout18");
    destCombo = named(new QComboBox(groupBox1), "destCombo");
    dstDirEdit = named(new QLineEdit(groupBox1), "dstDirEdit");
    // Read-only because the value is changed through the button beside it, whose slot checks the
    // input and rescans the folder. Typing here would change the display but not the record.
    dstDirEdit->setReadOnly(true);
    destDirBtn = button(groupBox1, "destDirBtn");
    layout18->addWidget(destCombo, 0, 0);
    layout18->addWidget(dstDirEdit, 1, 0);
    layout18->addWidget(destDirBtn, 1, 1);

    groupBox2_3 = named(new QGroupBox(tab), "groupBox2_3");
    groupBox2_3->setGeometry(380, 10, 330, 112);
    QGridLayout* layout19 = groupGrid(groupBox2_3, false, "layout19");
    formatLbl = named(new QLabel(groupBox2_3), "formatLbl");
    formatCombo = named(new QComboBox(groupBox2_3), "formatCombo");
    formatOptionsBtn = button(groupBox2_3, "formatOptionsBtn");
    suffixLbl = named(new QLabel(groupBox2_3), "suffixLbl");
    suffixEdit = named(new QLineEdit(groupBox2_3), "suffixEdit");
    suffixEdit->setReadOnly(true);
    suffixBtn = button(groupBox2_3, "suffixBtn");
    overwriteChkBox = named(new QCheckBox(groupBox2_3), "overwriteChkBox");
    layout19->addWidget(formatLbl, 0, 0);
    layout19->addWidget(formatCombo, 0, 1);
    layout19->addWidget(formatOptionsBtn, 0, 2);
    layout19->addWidget(suffixLbl, 1, 0);
    layout19->addWidget(suffixEdit, 1, 1);
    layout19->addWidget(suffixBtn, 1, 2);
    layout19->addWidget(overwriteChkBox, 2, 0, 1, 2);
    optionTabs->addTab(tab, QString());

    tab_2 = named(new QWidget(optionTabs), "tab_2");
    groupBox2 = named(new QGroupBox(tab_2), "groupBox2");
    groupBox2->setGeometry(10, 10, 365, 86);
    QGridLayout* layout20 = groupGrid(groupBox2, false, "layout20");
    profileCombo = named(new QComboBox(groupBox2), "profileCombo");
    profileEdit = named(new QLineEdit(groupBox2), "profileEdit");
    profileEdit->setReadOnly(true);
    profileBtn = button(groupBox2, "profileBtn");
    layout20->addWidget(profileCombo, 0, 0);
    layout20->addWidget(profileEdit, 1, 0);
    layout20->addWidget(profileBtn, 1, 1);

    groupBox2_2 = named(new QGroupBox(tab_2), "groupBox2_2");
    groupBox2_2->setGeometry(380, 10, 330, 105);
    QGridLayout* layout11 = groupGrid(groupBox2_2, true, "layout11");
    filterCombo = named(new QComboBox(groupBox2_2), "filterCombo");
    filterEdit = named(new QLineEdit(groupBox2_2), "filterEdit");
    filterEdit->setReadOnly(true);
    filterBtn = button(groupBox2_2, "filterBtn");
    turboChkBox = named(new QCheckBox(groupBox2_2), "turboChkBox");
    turboChkBox->setChecked(true);
    layout11->addWidget(filterCombo, 0, 0);
    layout11->addWidget(filterEdit, 1, 0);
    layout11->addWidget(filterBtn, 1, 1);
    layout11->addWidget(turboChkBox, 2, 0, 1, 2);
    optionTabs->addTab(tab_2, QString());
}

// Builds two pairs of label and bar, the first for the whole batch and the second for the file in
// work, with the log text beside them. The expanding spacers above and below keep the pairs in the
// middle of the column.
void BatchDlg::buildLogPage() {
    logPage = named(new QWidget(mainTabs), "logPage");
    auto* logPageLayout = new QVBoxLayout(logPage);
    logPageLayout->setContentsMargins(11, 11, 11, 11);
    logPageLayout->setSpacing(6);
    auto* layout15 = new QHBoxLayout;
    layout15->setSpacing(6);
    auto* layout14 = new QVBoxLayout;
    layout14->setSpacing(6);
    messageLbl1 = named(new QLabel(logPage), "messageLbl1");
    progressBar1 = named(new QProgressBar(logPage), "progressBar1");
    messageLbl2 = named(new QLabel(logPage), "messageLbl2");
    progressBar2 = named(new QProgressBar(logPage), "progressBar2");
    for (QWidget* w :
         std::initializer_list<QWidget*>{messageLbl1, progressBar1, messageLbl2, progressBar2}) {
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        w->setMinimumWidth(220);
    }
    for (QProgressBar* bar : {progressBar1, progressBar2}) {
        // The same idle state that resetBar() restores when a stage ends.
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    cancelBtn = named(new QPushButton(logPage), "cancelBtn");
    hideBtn = named(new QPushButton(logPage), "hideBtn");
    layout14->addItem(new QSpacerItem(20, 70, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout14->addWidget(messageLbl1);
    layout14->addWidget(progressBar1);
    layout14->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed));
    layout14->addWidget(messageLbl2);
    layout14->addWidget(progressBar2);
    layout14->addItem(new QSpacerItem(20, 31, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* layout13 = new QHBoxLayout;
    layout13->setSpacing(6);
    layout13->addWidget(cancelBtn);
    layout13->addWidget(hideBtn);
    layout14->addLayout(layout13);
    layout14->addItem(new QSpacerItem(20, 50, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout15->addLayout(layout14);
    logText = named(new QTextEdit(logPage), "logText");
    logText->setReadOnly(true);
    logText->setUndoRedoEnabled(false);
    layout15->addWidget(logText);
    logPageLayout->addLayout(layout15);
    mainTabs->addTab(logPage, QString());
}

// Sets the texts that stand on the form itself. The What's This texts, the words used in the file
// view and the icon that replaces the Help text are set later by init().
void BatchDlg::languageChange() {
    setWindowTitle(tr("Batch process"));
    mainTabs->setTabText(0, tr("Settings"));
    mainTabs->setTabText(1, tr("Log"));
    optionTabs->setTabText(0, tr("Input options"));
    optionTabs->setTabText(1, tr("Output options"));
    optionTabs->setTabText(2, tr("Filtering options"));
    groupBox8->setTitle(tr("Selection options"));
    groupBox1->setTitle(tr("Destination"));
    groupBox2_3->setTitle(tr("Format and naming"));
    groupBox2->setTitle(tr("Noise profiles"));
    groupBox2_2->setTitle(tr("FIlter settings"));

    // Buttons and check boxes share QAbstractButton, so one branch serves both. Edits, lists and
    // combo boxes match neither branch and get only the tool tip, which is why they are passed an
    // empty text.
    const auto set = [](QWidget* w, const QString& text, const QString& tip) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        w->setToolTip(tip);
    };
    set(includeChildrenChkBox, tr("Include child directories"),
        tr("Include images in immediate child directories"));
    set(includeJPEGChkBox, tr("Include JPEG images"), tr("Include JPEG images "));
    set(includeTIFFChkBox, tr("Include TIFF images"), tr("Include TIFF images"));
    set(excludeSuffixChkBox, tr("Exclude files with output suffix"),
        tr("Skip files that appear to be filtered"));
    set(destCombo, QString(), tr("Select output directory"));
    set(dstDirEdit, QString(), tr("Name of specified directory or child folder"));
    set(destDirBtn, tr("Change..."), tr("Edit output directory name"));
    set(formatLbl, tr("Format"), QString());
    set(formatCombo, QString(), tr("Select output file format"));
    set(formatOptionsBtn, tr("Options..."), tr("Set format-specific options"));
    set(suffixLbl, tr("Suffix"), QString());
    set(suffixEdit, QString(), tr("Name suffix for filtered images"));
    set(suffixBtn, tr("Change..."), tr("Edit suffix"));
    set(overwriteChkBox, tr("Allow overwrite of existing files"),
        tr("Whether a filtered image can overwrite an existing file with the same name"));
    set(profileCombo, QString(), tr("Choose a profile selection strategy"));
    set(profileEdit, QString(), tr("Default noise profile"));
    set(profileBtn, tr("Change..."), tr("Select a profile"));
    set(filterCombo, QString(), tr("Select a filtering policy"));
    set(filterEdit, QString(), tr("Default filter settings file"));
    set(filterBtn, tr("Change..."), tr("Select a filter settings file"));
    set(turboChkBox, tr("Turbo mode"), tr("Enable turbo filtering mode"));
    set(dirListBox, QString(), tr("Directories to be included in the batch"));
    set(fileView, QString(), tr("Images in currently selected directory"));
    set(addBtn, tr("Add directory..."), tr("Add a directory of images to the batch"));
    set(removeBtn, tr("Remove"), tr("Remove selected directory from the batch"));
    set(cancelBtn, tr("Cancel"), QString());
    set(hideBtn, tr("Hide"), QString());
    set(logText, QString(), tr("Trace of execution results"));
    set(openBtn, tr("Open..."), tr("Load batch options from a file"));
    set(saveBtn, tr("Save..."), tr("Save the current batch options to a file"));
    set(refreshBtn, tr("Refresh"), tr("Refresh file lists for all directories"));
    set(backgroundChkBox, tr("Background priority"), tr("Execute at low priority"));
    set(executeBtn, tr("Execute"), tr("Process the batch"));
    set(doneBtn, tr("Done"), tr("Dismiss the dialog"));
    set(helpBtn, tr("Help"), tr("Click for overview"));

    // An item's position is its meaning: the slots turn the index into a policy or a format, so
    // items must not be reordered on their own. Refilling also puts each box back on its first
    // item; updateDirPage() selects the right one from the record.
    destCombo->clear();
    destCombo->addItems({tr("Same directory as original"), tr("Child of original directory"),
                         tr("Specified directory")});
    formatCombo->clear();
    formatCombo->addItems({tr("TIFF"), tr("JPEG")});
    profileCombo->clear();
    profileCombo->addItems({tr("Select profile based on EXIF"), tr("Create profile from image"),
                            tr("Use specified profile")});
    filterCombo->clear();
    filterCombo->addItems({tr("Use defaults"), tr("Use specified settings file ")});
}

// The lambdas drop the checked argument of clicked(). Check boxes are wired by clicked() and not
// toggled(), so that setChecked() in updateDirPage() does not start a slot and with it another
// scan.
void BatchDlg::connectSignals() {
    connect(removeBtn, &QPushButton::clicked, this, [this] { removeBtn_clicked(); });
    connect(openBtn, &QPushButton::clicked, this, [this] { openBtn_clicked(); });
    connect(executeBtn, &QPushButton::clicked, this, [this] { executeBtn_clicked(); });
    connect(doneBtn, &QPushButton::clicked, this, [this] { doneBtn_clicked(); });
    connect(helpBtn, &QPushButton::clicked, this, [this] { helpBtn_clicked(); });
    connect(includeChildrenChkBox, &QCheckBox::clicked, this,
            [this] { includeChildrenChkBox_clicked(); });
    connect(includeJPEGChkBox, &QCheckBox::clicked, this, [this] { includeJPEGChkBox_clicked(); });
    connect(includeTIFFChkBox, &QCheckBox::clicked, this, [this] { includeTIFFChkBox_clicked(); });
    // activated() is sent only for a choice by the user. With currentIndexChanged(), showing
    // another folder's record would look like an edit and rescan the folder.
    connect(destCombo, &QComboBox::activated, this, &BatchDlg::destCombo_changed);
    connect(destDirBtn, &QPushButton::clicked, this, [this] { destDirBtn_clicked(); });
    connect(formatCombo, &QComboBox::activated, this, &BatchDlg::formatCombo_changed);
    connect(formatOptionsBtn, &QPushButton::clicked, this, [this] { formatOptionsBtn_clicked(); });
    connect(overwriteChkBox, &QCheckBox::clicked, this, [this] { overwriteChkBox_clicked(); });
    connect(suffixBtn, &QPushButton::clicked, this, [this] { suffixBtn_clicked(); });
    connect(profileCombo, &QComboBox::activated, this, &BatchDlg::profileCombo_changed);
    connect(profileBtn, &QPushButton::clicked, this, [this] { profileBtn_clicked(); });
    connect(filterCombo, &QComboBox::activated, this, &BatchDlg::filterCombo_changed);
    connect(filterBtn, &QPushButton::clicked, this, [this] { filterBtn_clicked(); });
    connect(addBtn, &QPushButton::clicked, this, [this] { addBtn_clicked(); });
    // This signal also comes when the program changes the row; updateDirList() holds it off with
    // m_reentry.
    connect(dirListBox, &QListWidget::currentRowChanged, this,
            &BatchDlg::dirListBox_currentChanged);
    connect(saveBtn, &QPushButton::clicked, this, [this] { saveBtn_clicked(); });
    connect(excludeSuffixChkBox, &QCheckBox::clicked, this,
            [this] { excludeSuffixChkBox_clicked(); });
    connect(turboChkBox, &QCheckBox::clicked, this, [this] { turboChkBox_clicked(); });
    connect(refreshBtn, &QPushButton::clicked, this, [this] { refreshBtn_clicked(); });
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelBtn_clicked(); });
    connect(hideBtn, &QPushButton::clicked, this, [this] { hideBtn_clicked(); });
}

// Connects the engine, sets fonts and help, and fills the view's texts. It must run before the
// first updateFile(), which reads those texts.
void BatchDlg::init() {
    m_reentry = 0;
    dirListBox->clear();
    statusLbl->clear();
    messageLbl1->clear();
    messageLbl2->clear();

    // The connection is direct, so the slot finishes before the engine goes on and the record
    // pointers it is given are still good. It also means the signal has to come from the GUI
    // thread, since the slot changes widgets.
    connect(JBatch::instance(), &JBatch::onUpdateFile, this, &BatchDlg::updateFile,
            Qt::DirectConnection);
    // Connects one status object to one set of display slots given as member pointers. Both
    // objects share log() and queryCancelled(), so a confirmed Cancel reaches the batch level and
    // the file level alike.
    const auto wire = [this](JStatus* s, void (BatchDlg::*begin)(const QString&),
                             void (BatchDlg::*total)(int), void (BatchDlg::*update)(int, bool&),
                             void (BatchDlg::*message)(const QString&), void (BatchDlg::*end)()) {
        connect(s, &JStatus::onBegin, this, begin, Qt::DirectConnection);
        connect(s, &JStatus::onSetTotalSteps, this, total, Qt::DirectConnection);
        // A direct connection is essential here: the slot writes its answer into the bool
        // reference, and the sender reads it as soon as the signal returns.
        connect(s, &JStatus::onUpdate, this, update, Qt::DirectConnection);
        connect(s, &JStatus::onMessage, this, message, Qt::DirectConnection);
        connect(s, &JStatus::onEnd, this, end, Qt::DirectConnection);
        connect(s, &JStatus::onLog, this, &BatchDlg::log, Qt::DirectConnection);
        connect(s, &JStatus::onQueryCancelled, this, &BatchDlg::queryCancelled,
                Qt::DirectConnection);
    };
    wire(&m_batchStatus, &BatchDlg::begin1, &BatchDlg::setTotalSteps1, &BatchDlg::update1,
         &BatchDlg::setMessage1, &BatchDlg::end1);
    wire(&m_fileStatus, &BatchDlg::begin2, &BatchDlg::setTotalSteps2, &BatchDlg::update2,
         &BatchDlg::setMessage2, &BatchDlg::end2);

    setFonts();
    helpBtn->setIcon(JIconFactory::instance().icon(QStringLiteral("help3.png")));
    // languageChange() has given the button a text; it is taken away here so that only the icon
    // shows. This has to stay after that call.
    helpBtn->setText(QString());
    helpBtn->setMaximumWidth(32);
    whatsThisBtn->setMinimumWidth(32);
    setHelpTexts();
    // There is nothing to cancel outside a run; RunLock enables the button while one is going on.
    cancelBtn->setEnabled(false);

    g_profileLabel = tr("Profile: ");
    g_filterLabel = tr("Filter: ");
    g_actionLabel = tr("Action: ");
    g_matchFailed = {tr("Match failed"), kRed};
    // The space at the end is wanted: profileText() puts the profile's name straight after it.
    g_matched = {tr("Matched "), QColor()};
    g_noProfile = {tr("No profile specified"), kRed};
    g_userSpecified = {tr("User specified"), QColor()};
    g_autoProfile = {tr("Auto profile"), QColor()};
    g_defaultSettings = {tr("Default settings"), QColor()};
    g_noSettings = {tr("No settings file specified"), kRed};
    g_skip = {tr("Skip (name conflict)"), kRed};
    g_overwrite = {tr("Overwrite"), kViolet};
    g_create = {tr("Create"), QColor()};
    g_noDestination = {tr("No destination folder specified"), kRed};
    // The list is still empty, so this disables Remove, Save, Execute, the priority box and the
    // option tabs until a folder is there.
    updateControlStates();
}

void BatchDlg::setFonts() {
    // The forms' small font everywhere but on the group titles, the bars and
    // the run's two buttons, which keep the program's own.
    const QFont small = smallFont(this);
    const QFont normal = QApplication::font();
    for (QWidget* w : std::initializer_list<QWidget*>{mainTabs, optionTabs, settingsPage})
        w->setFont(small);
    // findChildren() goes through all levels, so this also reaches the controls inside the tab
    // pages. The exceptions must be set after it.
    for (QWidget* w : findChildren<QWidget*>())
        w->setFont(small);
    for (QWidget* w :
         std::initializer_list<QWidget*>{groupBox8, groupBox1, groupBox2_3, groupBox2, groupBox2_2,
                                         progressBar1, progressBar2, cancelBtn, hideBtn})
        w->setFont(normal);
    // A font set on a group box passes down to its children where they have not set a font
    // attribute themselves. Setting the small font on them again keeps the larger one to the
    // titles.
    for (QWidget* w :
         std::initializer_list<QWidget*>{groupBox8, groupBox1, groupBox2_3, groupBox2, groupBox2_2})
        for (QWidget* c : w->findChildren<QWidget*>())
            c->setFont(small);
    // The groups stand in pages without a layout, so nothing else adapts them to the new fonts.
    // They grow where needed but do not shrink: 364 by 86 with a hint of 350 by 95 becomes 364 by
    // 95.
    for (QWidget* w : std::initializer_list<QWidget*>{groupBox8, groupBox1, groupBox2_3, groupBox2,
                                                      groupBox2_2, optionTabs, mainTabs})
        w->resize(w->sizeHint().expandedTo(w->size()));
}

// These texts describe behaviour that is coded in the slots and the engine. A change to a policy,
// to what triggers a scan or to the Hide button needs the matching text changed as well.
void BatchDlg::setHelpTexts() {
    // Relies on makeWhatsThisButton() giving the button a default action; the help of the button
    // itself is attached to that action.
    QAction* whatsThis = whatsThisBtn->defaultAction();
    const QString whatsThisTip =
        tr("\"What's This?\" help. Click the button, then click an item. Or press F2 while "
           "hovering over an item.");
    whatsThis->setText(whatsThisTip);
    whatsThis->setToolTip(whatsThisTip);
    whatsThis->setWhatsThis(tr("This button provides <b>What's this?</b> help.") +
                            tr(" Click the button, then click an item in the dialog, or hover "
                               "over an item and press F2: a description of the item is "
                               "shown."));
    JWhatsThis* overview = makeWhatsThis(
        helpBtn,
        tr("<p>The <b>Batch processor</b> dialog applies noise reduction automatically to "
           "multiple images.") +
            tr(" Add folders with the <b>Add Directory</b> button; each folder has its own "
               "settings on the tabbed pages below the lists.") +
            tr(" The file list shows each file of the selected folder with the profile and "
               "filter settings it will get and any errors.</p>") +
            tr("<p><b>Execute</b> processes all folders; the <b>Background</b> box runs the "
               "batch at lower priority.</p>") +
            tr("<p>The Fadewand can be used on batch-processed images: open the filtered image "
               "and load the unfiltered one with 'File->Load undo buffer'.</p>") +
            tr("<p>The What's This button explains each item of the dialog.</p>") +
            tr("<p>For more information about batch processing, <a href=batch.htm>click "
               "here</a>. </p>"));
    // The overview ends with a link. Clicking it passes the bare page name, here "batch.htm", to
    // helpLinkClicked(), which opens the help viewer.
    connect(overview, &JWhatsThis::onClicked, this, &BatchDlg::helpLinkClicked);

    dirListBox->setWhatsThis(
        tr("The <b>directory list</b> shows all the folders that will be processed in the "
           "batch.") +
        tr(" Add folders with the \"Add directory\" button. Each folder has its own policies; "
           "click one to see its files and settings."));
    fileView->setWhatsThis(
        tr("The <b>File View</b> area lists the files to be processed for the currently "
           "selected directory.") +
        tr(" For each file it shows whether it will be overwritten, created or skipped, and "
           "the profile and filter settings used. It is updated on every change of a setting "
           "or of the selection."));
    addBtn->setWhatsThis(tr("Use the <b>Add Directory</b> button to add a directory of images "
                            "to the current batch.") +
                         tr(" Each directory has its own policies."));
    removeBtn->setWhatsThis(
        tr("Click the <b>Remove</b> button to remove a directory from the current batch."));
    includeChildrenChkBox->setWhatsThis(
        tr("Check the <b>Include children</b> box to include the immediate child folders of "
           "the currently selected directory."));
    includeJPEGChkBox->setWhatsThis(
        tr("Check the <b>Include JPEGs</b> box to add all JPEG "
           "images in the currently selected directory."));
    includeTIFFChkBox->setWhatsThis(
        tr("Check the <b>Include TIFF</b> box to add all TIFF "
           "images in the currently selected directory."));
    excludeSuffixChkBox->setWhatsThis(
        tr("If the <b>Exclude output suffix</b> box is checked, then any files containing the "
           "Output Suffix (see the Output options page) will be skipped.") +
        tr(" This is useful after an interrupted batch, or when a folder is used again, to "
           "process only the images not yet filtered."));
    suffixEdit->setWhatsThis(
        tr("The <b>Output Suffix</b> is appended to each input file name to create a name for "
           "the corresponding output file.") +
        tr(" For example, with the suffix '_filtered', the file 'foo.jpg' and TIFF output, the "
           "result is 'foo_filtered.tif'."));
    formatCombo->setWhatsThis(tr("Use the <b>Output Format</b> drop-down list to select the "
                                 "output file format for the currently selected directory.") +
                              tr(" Set the format's options with the 'Options' button."));
    overwriteChkBox->setWhatsThis(
        tr("If the <b>Overwrite Existing</b> checkbox is checked, then an output file is "
           "allowed to replace an existing file with the same name.") +
        tr(" When it is not checked, such files are skipped. The file list highlights name "
           "conflicts."));
    formatOptionsBtn->setWhatsThis(
        tr("Click the <b>Save Options</b> button to set options for the selected file format."));
    suffixBtn->setWhatsThis(tr("Click the <b>Change suffix</b> button to edit the output suffix."));
    dstDirEdit->setWhatsThis(
        tr("The <b>Destination directory</b> field displays the name of "
           "the output directory."));
    destCombo->setWhatsThis(
        tr("<p>The <b>Destination directory</b> option list determines where filtered images "
           "will be saved.</p>") +
        tr("<p><b>Same directory as original</b>: the folder of the input image.</p>") +
        tr("<p><b>Child of original directory</b>: a child folder of the input image's folder, "
           "named in the edit box.</p>") +
        tr("<p><b>Specified directory</b>: the folder named in the edit box.</p>"));
    destDirBtn->setWhatsThis(
        tr("Click the <b>Change directory</b> button to change the "
           "specified destination directory."));
    profileCombo->setWhatsThis(
        tr("<p>The <b>Noise Profiles</b> drop-down controls how noise profiles are selected "
           "for each image.") +
        tr(" The policy applies to all images of the folder.</p>") +
        tr("<p><b>Select profile based on EXIF</b>: the best existing profile for the image's "
           "camera data.</p>") +
        tr("<p><b>Create profile from image</b>: a profile made from the image by the Quick "
           "Auto Profile function.</p>") +
        tr("<p><b>Use specified profile</b>: the profile named in the edit field.</p>"));
    profileBtn->setWhatsThis(
        tr("Click the <b>Change profile</b> button to specify a noise profile."));
    profileEdit->setWhatsThis(
        tr("The <b>Specified profile</b> field displays the designated noise profile when you "
           "have chosen 'Use specified profile' for the profiling policy"));
    turboChkBox->setWhatsThis(
        tr("The <b>Turbo</b> checkbox accelerates filtering by approximately 30%.") +
        tr(" The difference in quality is mostly negligible."));
    filterCombo->setWhatsThis(
        tr("<p>The <b>Filter</b> drop-down determines what filter settings are used for noise "
           "removal.") +
        tr(" The policy applies to the whole folder.</p>") +
        tr("<p><b>Use defaults</b> takes the settings embedded in the profile; <b>Use "
           "specified settings file</b> the file named in the edit field.</p>"));
    filterEdit->setWhatsThis(
        tr("The <b>Filter file</b> edit field indicates the filter to "
           "apply for the 'Use specified settings file' mode."));
    filterBtn->setWhatsThis(
        tr("Click the <b>Change filter file</b> button to change the "
           "specified filter settings file."));
    logText->setWhatsThis(
        tr("The <b>Log page</b> shows the progress of a batch and records any errors.") +
        tr(" It shows whether the whole batch ran successfully."));
    openBtn->setWhatsThis(
        tr("Click the <b>Open button</b> to load a previously saved batch configuration.") +
        tr(" All folders are scanned again. Batch files have the extension '.nzb'."));
    saveBtn->setWhatsThis(tr("Click the <b>Save button</b> to write the current batch settings "
                             "to your hard disk.") +
                          tr(" All folders are recorded with their settings."));
    refreshBtn->setWhatsThis(tr("The <b>Refresh</b> function scans all directories in the batch "
                                "and updates their file lists.") +
                             tr(" Use it when the contents of folders changed while the dialog "
                                "is open."));
    backgroundChkBox->setWhatsThis(
        tr("Check the <b>Background</b> check box to run the batch at low priority.") +
        tr(" Other applications then get higher priority; the batch may take longer."));
    executeBtn->setWhatsThis(
        tr("Click the <b>Execute</b> button to process the current batch.") +
        tr(" All folders are processed with a progress display, from which the main window "
           "and the dialog can be hidden."));
    // The promise about the settings holds because the folder records live in the engine's single
    // instance and not in the dialog. Each new dialog reads them again through updateDirList().
    doneBtn->setWhatsThis(
        tr("When you are finished with the batch processor, click the <b>Done</b> button to "
           "dismiss it and return to the main window.") +
        tr(" The current settings will be retained until you exit Calvora. ") +
        tr("The Save button writes them to disk."));
    const QString status = tr("The <b>status area</b> shows the progress of the batch</p>");
    for (QWidget* w :
         std::initializer_list<QWidget*>{messageLbl1, progressBar1, messageLbl2, progressBar2})
        w->setWhatsThis(status);
    // The return promised here is made by executeBtn_clicked(), which restores the main window and
    // shows the dialog once the run is over.
    hideBtn->setWhatsThis(
        tr("The <b>Hide button</b> hides the main window and batch dialog.") +
        tr(" Restore them through the taskbar or dock; they come back by themselves when the "
           "batch ends."));
    cancelBtn->setWhatsThis(
        tr("The <b>Cancel btn</b> allows you to terminate the batch immediately."));
}

// ---------------------------------------------------------------- running the dialog

void BatchDlg::executeNew(QWidget* parent) {
    // The dialog lives only for this call. It has a parent, but deleting it through the unique_ptr
    // first takes it off the parent's list of children, so it is not deleted twice.
    try {
        auto dialog = std::make_unique<BatchDlg>(parent, "batch dlg", true);
        // Set before execute(), so that current() finds the dialog while its event loop is
        // running.
        s_current = dialog.get();
        dialog->execute();
    } catch (...) {
        // A dialog that cannot be built leaves nothing behind; the main
        // window goes on.
    }
    s_current = nullptr;
}

BatchDlg* BatchDlg::current() {
    return s_current.data();
}

// Shows the dialog and returns when it is finished. The list is filled first, from the records
// left by an earlier dialog or a loaded batch file.
void BatchDlg::execute() {
    DialogDepthGuard depth;
    try {
        updateDirList();
        setWindowModality(Qt::ApplicationModal);
        // A loop of its own that ends on finished(). QDialog::exec() would also return when the
        // dialog is hidden, and hideBtn_clicked() hides it in the middle of a run.
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        show();
        loop.exec(QEventLoop::DialogExec);
        hide();
    } catch (...) {
        hide();
    }
}

// Escape and Done both arrive here. Leaving while locked would let executeNew() destroy the dialog
// although a scan or run further down the call stack still uses it.
void BatchDlg::reject() {
    if (locked())
        return;
    QDialog::reject();
}

// The event has to be ignored explicitly, because an event left accepted lets the window close.
void BatchDlg::closeEvent(QCloseEvent* event) {
    if (locked()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// execute() does not look at a result code, so Done can take the same way out as Escape and share
// its check.
void BatchDlg::doneBtn_clicked() {
    reject();
}

void BatchDlg::helpBtn_clicked() {
    showWhatsThis(helpBtn);
}

void BatchDlg::helpLinkClicked(const QString& href) {
    AppContext::showHelp(href);
}

// ---------------------------------------------------------------- the list and the page

template <class Body>
void BatchDlg::edit(Body&& body) {
    // The frame around the slots that change records or start a scan. It drops the request while
    // the dialog is locked, and it turns exceptions into a message, because none may travel
    // through Qt's event loop. A return inside the body leaves only the body. As a template it is
    // defined ahead of its first use here.
    if (locked())
        return;
    try {
        body();
    } catch (const JEx& e) {
        reportFailure(e.message());
    } catch (const std::exception& e) {
        reportFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        reportFailure(tr("Reason unknown"));
    }
}

void BatchDlg::reportFailure(const QString& text) {
    // This is called from catch blocks. A message box that itself fails must not send a second
    // exception out of the slot.
    try {
        showWarning(this, text);
    } catch (...) {
    }
}

// Handles waiting events for at most kPumpMs. Without user input, clicks and keys stay queued for
// later, so filling the view cannot be interrupted by another edit. The run's slots do admit them;
// otherwise Cancel and Hide would have no effect until the end.
void BatchDlg::pump(bool userInput) {
    QCoreApplication::processEvents(
        userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, kPumpMs);
}

// The list row is used directly as the engine's index. Returns null when no row is selected, which
// the callers have to check. Ask again after events have been let through instead of keeping the
// pointer.
JBatchDirInfo* BatchDlg::currentDir() const {
    const int row = dirListBox->currentRow();
    return row < 0 ? nullptr : JBatch::instance()->dir(row);
}

// Empties the view first, since updateFile() only appends. Files of a folder that is not selected
// are dropped there, so after scanning such a folder the view stays empty and has to be rebuilt.
void BatchDlg::scan(JBatchDirInfo* dir) {
    Busy busy(this);
    fileView->clear();
    JBatch::instance()->refreshFiles(dir);
}

// Rebuilds the rows in engine order and selects the last one. With three folders that is row 2;
// with none it is -1, which means no selection and makes updateDirPage() clear the page.
void BatchDlg::updateDirList() {
    {
        JWaitCursor wait;
        dirListBox->clear();
        // Before the first show() the list may not have its real width yet. Activating the layout
        // assigns it, and the next step measures it.
        if (layout())
            layout()->activate();
        // Reckons 8 pixels for a character: a list 400 pixels wide gives a budget of 50. The tool
        // tip carries the full path.
        const int budget = dirListBox->width() / 8;
        JBatch* engine = JBatch::instance();
        for (int i = 0; i < engine->dirCount(); ++i) {
            const QString path = engine->dir(i)->path;
            auto* item = new QListWidgetItem(elidePath(path, budget));
            item->setToolTip(plainToolTip(path));
            dirListBox->addItem(item);
        }
        // Selecting a row fires dirListBox_currentChanged(). The raised count makes
        // updateDirPage() return at once, so the view is built only once, by the call below.
        ++m_reentry;
        dirListBox->setCurrentRow(dirListBox->count() - 1);
        --m_reentry;
    }
    updateDirPage(true);
    updateControlStates();
}

void BatchDlg::rescanCurrentDir() {
    {
        JWaitCursor wait;
        if (JBatchDirInfo* dir = currentDir())
            scan(dir);
    }
    // The scan has already filled the view file by file. A rebuild would do the work twice; only
    // the controls and the totals need renewing.
    updateDirPage(false);
}

// Copies the selected folder's record into the controls and renews the totals; it does not change
// the record. Pass true when the view does not yet show this folder's files, and false right after
// a scan of it.
void BatchDlg::updateDirPage(bool rebuildView) {
    if (m_reentry > 0)
        return;
    const JBatchDirInfo* dir = currentDir();
    if (!dir) {
        fileView->clear();
        statusLbl->clear();
        updateControlStates();
        return;
    }
    includeChildrenChkBox->setChecked(dir->includeChildren);
    includeJPEGChkBox->setChecked(dir->includeJPEG);
    includeTIFFChkBox->setChecked(dir->includeTIFF);
    excludeSuffixChkBox->setChecked(dir->excludeSuffix);
    switch (dir->destination) {
        case JBatchDestination::SourceFolder:
            destCombo->setCurrentIndex(0);
            dstDirEdit->clear();
            break;
        case JBatchDestination::ChildFolder:
            destCombo->setCurrentIndex(1);
            dstDirEdit->setText(dir->childDirName);
            break;
        case JBatchDestination::SpecifiedFolder:
            destCombo->setCurrentIndex(2);
            dstDirEdit->setText(dir->specifiedDir);
            break;
    }
    const bool hasDestination = dir->destination != JBatchDestination::SourceFolder;
    // The name field and its button have a meaning only for a child folder or a specified folder.
    // destDirBtn_clicked() counts on this: it takes anything but the child choice as a specified
    // folder.
    dstDirEdit->setEnabled(hasDestination);
    destDirBtn->setEnabled(hasDestination);
    if (dir->format == QLatin1String(JBatchDirInfo::kTiff))
        formatCombo->setCurrentIndex(0);
    else if (dir->format == QLatin1String(JBatchDirInfo::kJpeg))
        formatCombo->setCurrentIndex(1);
    suffixEdit->setText(dir->suffix);
    overwriteChkBox->setChecked(dir->overwrite);
    switch (dir->profilePolicy) {
        case JBatchProfilePolicy::ExifMatch:
        case JBatchProfilePolicy::AutoProfile:
            // The enumerator's value serves as the item's index, and profileCombo_changed()
            // converts it back. The enumerators and the items must keep the same order.
            profileCombo->setCurrentIndex(int(dir->profilePolicy));
            profileEdit->clear();
            break;
        case JBatchProfilePolicy::SpecifiedFile:
            profileCombo->setCurrentIndex(2);
            profileEdit->setText(dir->profileFile);
            break;
    }
    const bool specifiedProfile = dir->profilePolicy == JBatchProfilePolicy::SpecifiedFile;
    profileEdit->setEnabled(specifiedProfile);
    profileBtn->setEnabled(specifiedProfile);
    filterCombo->setCurrentIndex(dir->useDefaultFilter ? 0 : 1);
    // Unlike the profile's field, this one keeps showing the file name while the defaults are in
    // use; it is only greyed, and the record keeps the name.
    filterEdit->setText(dir->filterFile);
    filterEdit->setEnabled(!dir->useDefaultFilter);
    filterBtn->setEnabled(!dir->useDefaultFilter);
    turboChkBox->setChecked(dir->turbo);

    if (rebuildView) {
        Busy busy(this);
        fileView->clear();
        // One edit of the document: it is laid out once, at the end.
        QTextCursor whole(fileView->document());
        // Edit blocks belong to the document and not to the cursor, so the insertions that
        // updateFile() makes with its own cursor fall inside this one.
        whole.beginEditBlock();
        // The loop goes by index and reads the size anew at each turn, because updateFile() lets
        // events through in between. Clearing the view may do so as well, hence the fresh lookup.
        JBatchDirInfo* entry = currentDir();
        for (size_t i = 0; entry && i < entry->files.size(); ++i)
            updateFile(entry, &entry->files[i]);
        whole.endEditBlock();
    }

    int total = 0;
    // The total and the warnings cover all folders of the batch; only the second number is about
    // the selected one. A single file can add more than one warning.
    int warned = 0;
    JBatch* engine = JBatch::instance();
    for (int i = 0; i < engine->dirCount(); ++i) {
        const JBatchDirInfo* d = engine->dir(i);
        total += int(d->files.size());
        for (const JBatchFileInfo& f : d->files)
            warned += warnings(*d, f);
    }
    // Looked up again because filling the view has let events through.
    dir = currentDir();
    const int selected = dir ? int(dir->files.size()) : 0;
    QString summary = tr("%1 files total; ").arg(total) + tr("%1 files selected; ").arg(selected);
    if (warned > 0)
        summary += QStringLiteral("<font color=\"#ff0000\">") + tr("%1 warnings").arg(warned) +
                   QStringLiteral("</font>");
    else
        summary += tr("0 warnings ");
    statusLbl->setText(summary);
    updateControlStates();
}

// RunLock is in charge of these controls during a run, so nothing is changed then. Otherwise they
// follow the selection; Open and Refresh are not among them and stay available with an empty list.
void BatchDlg::updateControlStates() {
    if (m_running)
        return;
    const bool current = dirListBox->currentRow() >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{removeBtn, optionTabs, executeBtn, saveBtn,
                                                      backgroundChkBox})
        w->setEnabled(current);
}

// Counts problems and not files. A file that is skipped for a name conflict and also found no EXIF
// match gives 2, if its output path is set and the folder uses default filter settings.
int BatchDlg::warnings(const JBatchDirInfo& dir, const JBatchFileInfo& file) {
    int n = 0;
    if (file.skip)
        ++n;
    if (file.profilePath.isEmpty() && file.profileSource == JBatchProfilePolicy::ExifMatch)
        ++n;
    if (file.profilePath.isEmpty() && dir.profilePolicy == JBatchProfilePolicy::SpecifiedFile)
        ++n;
    if (file.filterFile.isEmpty() && !dir.useDefaultFilter)
        ++n;
    // A run fails such a record: nothing says where its output goes.
    if (file.outputPath.isEmpty())
        ++n;
    return n;
}

// Goes by the source recorded for the file and not by the folder's policy, so the view tells where
// this file's profile really comes from.
BatchDlg::ViewText BatchDlg::profileText(const JBatchDirInfo& dir, const JBatchFileInfo& file) {
    switch (file.profileSource) {
        case JBatchProfilePolicy::ExifMatch:
            if (file.profilePath.isEmpty())
                return g_matchFailed;
            // Only the last extension is cut off: "cam.iso400.nzp" is shown as "Matched
            // cam.iso400".
            return {g_matched.text + QFileInfo(file.profilePath).completeBaseName(), QColor()};
        case JBatchProfilePolicy::AutoProfile:
            return g_autoProfile;
        case JBatchProfilePolicy::SpecifiedFile:
            return dir.profileFile.isEmpty() ? g_noProfile : g_userSpecified;
    }
    return {};
}

// Depends on the folder alone, so all files of a folder show the same filter line.
BatchDlg::ViewText BatchDlg::filterText(const JBatchDirInfo& dir) {
    if (dir.useDefaultFilter)
        return g_defaultSettings;
    return dir.filterFile.isEmpty() ? g_noSettings : g_userSpecified;
}

// A skip is tested first. The output file of a skipped image may well exist, and it would
// otherwise be announced as an overwrite.
BatchDlg::ViewText BatchDlg::actionText(const JBatchFileInfo& file) {
    if (file.skip)
        return g_skip;
    return file.outputExists ? g_overwrite : g_create;
}

// Appends one file's block to the view. It is called by the engine during scans and by
// updateDirPage() for a rebuild. Files of other folders are ignored, which matters when a run or a
// refresh goes through the whole batch.
void BatchDlg::updateFile(JBatchDirInfo* dir, JBatchFileInfo* file) {
    if (!dir || !file || dir != currentDir())
        return;
    // Built as plain text with its colours, so that no path or name is ever
    // read as markup.
    QTextCursor c(fileView->document());
    c.movePosition(QTextCursor::End);
    if (!fileView->document()->isEmpty())
        c.insertBlock();
    // Plain runs are gathered and inserted at once: most blocks are one
    // insertion.
    const QTextCharFormat plain;
    QString run;
    run.reserve(1024);
    // Coloured text forces the gathered plain text out first, so the order is kept. A file that is
    // newly created without warnings takes one insertion; an overwritten one takes three: the text
    // up to the action, the violet word, and the closing line of dashes.
    const auto put = [&](const ViewText& t) {
        if (!t.colour.isValid()) {
            run += t.text;
            return;
        }
        c.insertText(run, plain);
        run.clear();
        QTextCharFormat coloured;
        coloured.setForeground(t.colour);
        c.insertText(t.text, coloured);
    };
    // A line separator breaks the line without starting a paragraph, so a file remains a single
    // block of the document.
    const QChar lineBreak(QChar::LineSeparator);
    const QLatin1String indent("    ");
    run += file->inputPath + QLatin1String(" --> ");
    put(file->outputPath.isEmpty() ? g_noDestination : ViewText{file->outputPath, QColor()});
    run += lineBreak + indent + g_profileLabel;
    put(profileText(*dir, *file));
    run += lineBreak + indent + g_filterLabel;
    put(filterText(*dir));
    run += lineBreak + indent + g_actionLabel;
    put(actionText(*file));
    run += lineBreak + QString(53, QLatin1Char('-'));
    c.insertText(run, plain);
    // Appending leaves the view's own cursor where it is, so it needs moving
    // only when the user has put it elsewhere.
    if (fileView->textCursor().position() != 0)
        fileView->moveCursor(QTextCursor::Start);

    // The old value is tested, so events get through after blocks 1, 5, 9 and so on. User input is
    // held back, because the caller is still walking through the files.
    if (g_blocks++ % 4 == 0)
        pump(false);
}

// The row argument is not needed: updateDirPage() asks the list itself. The view is rebuilt
// because it still shows the folder selected before.
void BatchDlg::dirListBox_currentChanged(int) {
    edit([this] { updateDirPage(true); });
}

// ---------------------------------------------------------------- option slots

// A box that changes which files a folder yields or where they go: the folder
// is scanned again so that the view shows what will happen.
void BatchDlg::setDirOption(bool JBatchDirInfo::*option, const QCheckBox* box) {
    // The member pointer names the flag to set, so one function serves the five boxes that need a
    // rescan. clicked() comes after the box has switched, so isChecked() is already the new state.
    edit([this, option, box] {
        if (JBatchDirInfo* dir = currentDir()) {
            dir->*option = box->isChecked();
            rescanCurrentDir();
        }
    });
}

void BatchDlg::includeChildrenChkBox_clicked() {
    setDirOption(&JBatchDirInfo::includeChildren, includeChildrenChkBox);
}

void BatchDlg::includeJPEGChkBox_clicked() {
    setDirOption(&JBatchDirInfo::includeJPEG, includeJPEGChkBox);
}

void BatchDlg::includeTIFFChkBox_clicked() {
    setDirOption(&JBatchDirInfo::includeTIFF, includeTIFFChkBox);
}

void BatchDlg::excludeSuffixChkBox_clicked() {
    setDirOption(&JBatchDirInfo::excludeSuffix, excludeSuffixChkBox);
}

void BatchDlg::overwriteChkBox_clicked() {
    setDirOption(&JBatchDirInfo::overwrite, overwriteChkBox);
}

// No rescan here: turbo mode changes neither the files found nor anything the view shows.
void BatchDlg::turboChkBox_clicked() {
    edit([this] {
        if (JBatchDirInfo* dir = currentDir())
            dir->turbo = turboChkBox->isChecked();
    });
}

void BatchDlg::destCombo_changed(int index) {
    edit([this, index] {
        JBatchDirInfo* dir = currentDir();
        if (!dir || index < 0 || index > 2)
            return;
        // The index becomes the enumerator directly, so the values must follow the items: 0 the
        // source folder, 1 a child folder, 2 a specified folder. The range check above keeps other
        // numbers out of the record.
        dir->destination = JBatchDestination(index);
        rescanCurrentDir();
    });
}

void BatchDlg::formatCombo_changed(int index) {
    edit([this, index] {
        JBatchDirInfo* dir = currentDir();
        if (!dir || index < 0 || index > 1)
            return;
        dir->format = QString::fromLatin1(index == 0 ? JBatchDirInfo::kTiff : JBatchDirInfo::kJpeg);
        rescanCurrentDir();
    });
}

void BatchDlg::profileCombo_changed(int index) {
    edit([this, index] {
        JBatchDirInfo* dir = currentDir();
        if (!dir || index < 0 || index > 2)
            return;
        // Choosing the specified profile before a file is named is allowed. The rescan then shows
        // the red "No profile specified" until profileBtn_clicked() supplies one.
        dir->profilePolicy = JBatchProfilePolicy(index);
        rescanCurrentDir();
    });
}

void BatchDlg::filterCombo_changed(int index) {
    edit([this, index] {
        JBatchDirInfo* dir = currentDir();
        if (!dir || index < 0 || index > 1)
            return;
        dir->useDefaultFilter = index == 0;
        rescanCurrentDir();
    });
}

void BatchDlg::destDirBtn_clicked() {
    edit([this] {
        JBatchDirInfo* dir = currentDir();
        if (!dir)
            return;
        // The combo box can stand for the record here, since both are changed together. The button
        // is disabled for the first choice, so the other branch means a specified folder.
        if (destCombo->currentIndex() == 1) {
            const QString name =
                prompts().getText(this, tr("Specify child directory name"), dir->childDirName);
            if (name.isEmpty())
                return;
            // The same names a batch file may not carry.
            if (name.contains(QLatin1Char('/'))) {
                showInfoBox(this, tr("A child folder name cannot contain \"/\"."));
                return;
            }
            // "." would name the source folder itself and ".." its parent, so neither leads to a
            // child folder.
            if (name == QLatin1String(".") || name == QLatin1String("..")) {
                showInfoBox(this, tr("\"%1\" cannot name a child folder.").arg(name));
                return;
            }
            dir->childDirName = name;
        } else {
            const QString folder =
                chooseDirectory(this, tr("Select destination directory"),
                                QString::fromLatin1(SettingsKey::kBatchPrevDstDir));
            if (folder.isEmpty())
                return;
            dir->specifiedDir = folder;
        }
        rescanCurrentDir();
    });
}

void BatchDlg::suffixBtn_clicked() {
    edit([this] {
        JBatchDirInfo* dir = currentDir();
        if (!dir)
            return;
        const QString suffix =
            prompts().getText(this, tr("Enter suffix for file names"), dir->suffix);
        // Only a null answer counts as cancelled. An empty one is taken as a wish for no suffix,
        // unlike the child folder's name above, where empty input changes nothing.
        if (suffix.isNull())
            return;
        if (suffix.contains(QLatin1Char('/'))) {
            showInfoBox(this, tr("A suffix cannot contain \"/\"."));
            return;
        }
        dir->suffix = suffix;
        rescanCurrentDir();
    });
}

namespace {

// An open chooser for one file kind whose folder is remembered under `key`.
QString chooseFile(QWidget* parent, const QString& caption, const QString& filter,
                   const char* objectName, const char* key, const QString& defaultFolder) {
    // The settings object may be null. The chooser then starts in the default folder and nothing
    // is remembered.
    AppSettings* settings = appSettings();
    FileRequest request;
    request.parent = parent;
    request.caption = caption;
    request.filters = filter;
    request.objectName = QString::fromLatin1(objectName);
    request.start = chooserStart(settings ? settings->readEntry(key, defaultFolder) : defaultFolder,
                                 ChooserKind::Open);
    const FileAnswer answer = prompts().openFiles(request, false);
    // An empty result tells the caller that nothing was chosen; the remembered folder stays as it
    // was.
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return QString();
    const QString path = answer.paths.first();
    if (settings)
        settings->writeEntry(key, folderPart(path));
    return path;
}

}  // namespace

void BatchDlg::profileBtn_clicked() {
    edit([this] {
        JBatchDirInfo* dir = currentDir();
        if (!dir)
            return;
        const AppSettings* s = appSettings();
        const QString path = chooseFile(
            this, tr("Select a noise profile"), tr("Noise profiles (*.nzp)"), "batch profile dlg",
            SettingsKey::kProfileDir, s ? s->profilesFolder() : QString());
        if (path.isEmpty())
            return;
        dir->profileFile = path;
        rescanCurrentDir();
    });
}

void BatchDlg::filterBtn_clicked() {
    edit([this] {
        JBatchDirInfo* dir = currentDir();
        if (!dir)
            return;
        const AppSettings* s = appSettings();
        const QString path = chooseFile(
            this, tr("Select a filter settings file"), tr("Filter settings (*.nzf)"),
            "batch filter dlg", SettingsKey::kFilterDir, s ? s->filterSettingsDir() : QString());
        if (path.isEmpty())
            return;
        dir->filterFile = path;
        rescanCurrentDir();
    });
}

void BatchDlg::formatOptionsBtn_clicked() {
    edit([this] {
        JBatchDirInfo* dir = currentDir();
        if (!dir)
            return;
        // The dialogs work on the record's own options. Nothing is rescanned, because these
        // options change neither file names nor anything in the view, and so their result does not
        // matter. A format that is neither of the two opens no dialog.
        if (dir->format == QLatin1String(JBatchDirInfo::kJpeg)) {
            JpegOptionsDlg options(this, "jpeg options prefs", true);
            (void)options.editOptions(dir->jpegOptions, true);
        } else if (dir->format == QLatin1String(JBatchDirInfo::kTiff)) {
            TiffOptionsDlg options(this, "tiff options prefs", true);
            (void)options.editOptions(dir->tiffOptions, true);
        }
    });
}

// ---------------------------------------------------------------- folder list

void BatchDlg::addBtn_clicked() {
    edit([this] {
        const QString folder = chooseDirectory(this, tr("Select directory to process"),
                                               QString::fromLatin1(SettingsKey::kBatchPrevSrcDir));
        if (folder.isEmpty())
            return;
        const JBatchDirInfo defaults;
        const JBatchDirInfo* current = currentDir();
        // The new folder starts from the settings of the selected one, so similar folders need
        // setting up only once. The plain defaults serve when the list is empty.
        JBatchDirInfo* added = JBatch::instance()->addDir(folder, current ? *current : defaults);
        {
            JWaitCursor wait;
            // Scanned before it has a row: the page built by updateDirList() reads the file list
            // and has to find it filled. The new folder is not the selected one yet, so
            // updateFile() shows nothing of it in the meantime.
            scan(added);
        }
        updateDirList();
    });
}

void BatchDlg::removeBtn_clicked() {
    edit([this] {
        const int row = dirListBox->currentRow();
        if (row < 0)
            return;
        // The row is the engine's index as well. The list is rebuilt right after, so that the rows
        // below the removed one match their records again.
        JBatch::instance()->removeDir(row);
        updateDirList();
    });
}

// Used after a batch file is opened, when the engine may hold other folders than the list shows.
// The list is rebuilt last, since its page counts the files that the scans have found.
void BatchDlg::rescanAll() {
    {
        JWaitCursor wait;
        JBatch* engine = JBatch::instance();
        for (int i = 0; i < engine->dirCount(); ++i)
            scan(engine->dir(i));
    }
    updateDirList();
}

void BatchDlg::refreshBtn_clicked() {
    edit([this] {
        {
            JWaitCursor wait;
            JBatch* engine = JBatch::instance();
            for (int i = 0; i < engine->dirCount(); ++i)
                scan(engine->dir(i));
        }
        // Unlike rescanAll() this keeps the rows, and with them the user's selection. The view
        // needs a full rebuild: with the second of three folders selected, scanning the third has
        // emptied it again.
        updateDirPage(true);
    });
}

// ---------------------------------------------------------------- batch files

void BatchDlg::openBtn_clicked() {
    edit([this] {
        const AppSettings* s = appSettings();
        const QString path =
            chooseFile(this, tr("Select a batch settings file"), tr("Batch settings files (*.nzb)"),
                       "open batch dlg", SettingsKey::kBatchSettingsDir,
                       s ? s->batchSettingsDir() : QString());
        if (path.isEmpty())
            return;
        // Caught here and not in edit(), for a message that names the failed action and so that
        // the rescan below still takes place. The list then shows whatever the engine holds after
        // the failure.
        try {
            JBatch::instance()->load(path);
        } catch (const JEx& e) {
            showInfoBox(this, tr("Couldn't open batch file:\n%1").arg(e.message()));
        } catch (...) {
            showInfoBox(this, tr("Couldn't open batch file:\nUnknown reason"));
        }
        rescanAll();
    });
}

void BatchDlg::saveBtn_clicked() {
    edit([this] {
        AppSettings* s = appSettings();
        const QString fallback = s ? s->batchSettingsDir() : QString();
        FileRequest request;
        request.parent = this;
        request.caption = tr("Specify file for batch settings");
        request.filters = tr("Batch settings files (*.nzb)");
        request.objectName = QStringLiteral("save batch dlg");
        // A folder to save in; one that is gone would be proposed as a file name.
        request.start =
            chooserStart(s ? s->readEntry(SettingsKey::kBatchSettingsDir, fallback) : fallback,
                         ChooserKind::Open);
        request.confirmOverwrite = false;
        const FileAnswer answer = prompts().saveFile(request);
        if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
            return;
        QString path = answer.paths.first();
        if (s)
            s->writeEntry(SettingsKey::kBatchSettingsDir, folderPart(path));
        const QString name = QFileInfo(path).fileName();
        // The extension is looked for in the file name alone, so a dot in a folder's name does not
        // count. "run" becomes "run.nzb", "run.v2" becomes "run.v2.nzb", and "run.NZB" stays as it
        // is.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || name.mid(dot + 1).toLower() != QLatin1String("nzb"))
            path += QStringLiteral(".nzb");
        try {
            JBatch::instance()->save(path);
        } catch (const JEx& e) {
            showInfoBox(this, tr("Couldn't save batch file:\n%1").arg(e.message()));
        } catch (...) {
            showInfoBox(this, tr("Couldn't save batch file:\nUnknown reason"));
        }
    });
}

// ---------------------------------------------------------------- the run

void BatchDlg::executeBtn_clicked() {
    if (locked())
        return;
    try {
        logText->clear();
        mainTabs->setCurrentWidget(logPage);
        const bool lowPriority = backgroundChkBox->isChecked();
        QWidget* parent = parentWidget();
        // Noted before the run, because the Hide button may minimise the main window in the
        // meantime.
        const QRect parentGeometry = parent ? parent->geometry() : QRect();
        const AppSettings* s = appSettings();
        const int threads = s ? s->readNumEntry(SettingsKey::kNumThreads, 1) : 1;
        {
            // The block ends the lock before the page is updated below. While m_running is true,
            // updateControlStates() would leave the controls as they are.
            RunLock lock(this);
            // Clears a Cancel confirmed in an earlier run; left set, it would stop this run at its
            // first step.
            m_cancel = false;
            try {
                JBatch::instance()->run(threads, lowPriority, &m_batchStatus, &m_fileStatus);
            } catch (const JEx& e) {
                log(tr("*** Error while running batch: %1").arg(e.message()));
            } catch (const std::exception& e) {
                log(tr("*** Error while running batch: %1").arg(QString::fromLocal8Bit(e.what())));
            } catch (...) {
                log(tr("*** Error while running batch: %1").arg(tr("Reason unknown")));
            }
        }
        // The run rescanned every folder into the view; show each file once.
        updateDirPage(true);
        if (parent) {
            // Brings back a window minimised by hideBtn_clicked(). The geometry is set after
            // showNormal(), so that it applies to the normal state.
            parent->showNormal();
            parent->setGeometry(parentGeometry);
            parent->activateWindow();
            parent->raise();
        }
        show();
    } catch (...) {
        reportFailure(tr("The batch could not be run."));
    }
}

// Arrives from within one of the status slots, so the engine's call waits while the question is
// open. A Yes only sets a flag; update1(), update2() and queryCancelled() carry it to the engine.
void BatchDlg::cancelBtn_clicked() {
    try {
        MessageRequest request;
        request.parent = this;
        request.kind = MessageKind::Question;
        request.caption = QStringLiteral("Calvora");
        request.text = tr("Cancel batch process?");
        request.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
        // The numbers are positions in the button list: Enter answers Yes, Escape answers No, and
        // only answer 0 cancels.
        request.defaultButton = 0;
        request.escapeButton = 1;
        if (prompts().message(request) == 0)
            m_cancel = true;
    } catch (...) {
        // Without an answer the run goes on.
    }
}

// The main window is minimised and not hidden, so the user can still reach it. Hiding the dialog
// does not finish it; the loop in execute() goes on, and with it the run.
void BatchDlg::hideBtn_clicked() {
    if (QWidget* parent = parentWidget())
        parent->showMinimized();
    hide();
}

// A new batch also empties the second pair, which may still show a file of the run before.
// begin2() touches only its own pair.
void BatchDlg::begin1(const QString& text) {
    messageLbl1->setText(text);
    progressBar1->setValue(0);
    messageLbl2->clear();
    progressBar2->setValue(0);
}

void BatchDlg::begin2(const QString& text) {
    messageLbl2->setText(text);
    progressBar2->setValue(0);
}

namespace {

// A bar's range; none at all would show the busy animation.
void setSteps(QProgressBar* bar, int n) {
    // QProgressBar shows its busy animation for a range of 0 to 0. A batch without files therefore
    // gets 0 to 1 and stands still at 0.
    bar->setRange(0, std::max(1, n));
}

void resetBar(QProgressBar* bar) {
    bar->setRange(0, 100);
    bar->setValue(0);
}

}  // namespace

void BatchDlg::setTotalSteps1(int n) {
    setSteps(progressBar1, n);
}

void BatchDlg::setTotalSteps2(int n) {
    setSteps(progressBar2, n);
}

// Lets events through, so that the new text is painted before the engine goes on with work that
// may take long.
void BatchDlg::setMessage1(const QString& text) {
    messageLbl1->setText(text);
    pump(true);
}

void BatchDlg::setMessage2(const QString& text) {
    messageLbl2->setText(text);
    pump(true);
}

void BatchDlg::update1(int step, bool& cancel) {
    // QProgressBar ignores a value outside its range, which would leave the bar at its old place.
    // Clamped, step 12 of 10 shows a full bar.
    progressBar1->setValue(std::clamp(step, progressBar1->minimum(), progressBar1->maximum()));
    pump(true);
    // After the events: a Cancel confirmed just now stops this step already.
    if (m_cancel)
        cancel = true;
}

// The step within one file. It reads the same flag as update1(), so a Cancel can take effect in
// the middle of a file and not only between two.
void BatchDlg::update2(int step, bool& cancel) {
    progressBar2->setValue(std::clamp(step, progressBar2->minimum(), progressBar2->maximum()));
    pump(true);
    // After the events: a Cancel confirmed just now stops this step already.
    if (m_cancel)
        cancel = true;
}

void BatchDlg::end1() {
    messageLbl1->clear();
    resetBar(progressBar1);
}

// Returns the file's pair to idle; the batch's bar keeps its progress.
void BatchDlg::end2() {
    messageLbl2->clear();
    resetBar(progressBar2);
}

// Answers at once without letting events through, so it is cheap to ask often. It overwrites the
// argument either way, whereas the update slots only ever set it to true.
void BatchDlg::queryCancelled(bool& cancel) {
    cancel = m_cancel;
}

// Serves both status objects and the error branches of executeBtn_clicked(). It lets no events
// through, so a new line becomes visible at the next status call that does.
void BatchDlg::log(const QString& text) {
    appendParagraph(logText, text);
}
