/*
 * Queues image paths and runs them one at a time through JAutoRun, showing progress, counts and a
 * log in a panel. queueFiles only appends; processQueue drains the queue, and runFile gives each
 * file its own JStatus, whose signals drive the label and bar and carry the cancel flag back. The
 * controls write each choice to the settings store, and the policies are read from there for every
 * file, not from the widgets. Events are pumped while a file runs, so clicks, new files and a
 * second processQueue call can arrive in the middle of one; m_processing, m_cancelled and m_queue
 * are what keep that in order.
 */
#include "panels/autoprocessor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "batch/jautorun.h"
#include "core/jstatus.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"

// Both letter cases are listed because matching is case sensitive for folders and single files
// alike: "photo.TIF" is taken, "photo.Tif" is not. queueFiles splits the text at the spaces and
// also prints it whole in the log.
const QString AutoProcessor::kPatterns =
    QStringLiteral("*.tif *.TIF *.tiff *.TIFF *.jpg *.JPG *.jpe *.JPE *.jpeg *.JPEG *.jps *.JPS");

namespace {

// The stored index, or the default when no item carries it.
void selectStored(QComboBox* combo, const char* key, int32_t def) {
    // Settings keep a combo's choice as the position of its item.
    const int32_t stored = settingsStore().readNumEntry(QString::fromLatin1(key), def);
    // With three items a stored 3 or -1 is out of range and def is shown. Setting the index from
    // code does not emit activated, so restoring a choice never runs the slot that would store it
    // or show the overwrite warning.
    combo->setCurrentIndex(stored >= 0 && stored < combo->count() ? stored : def);
}

}  // namespace

AutoProcessor::AutoProcessor(QWidget* parent) : ToolBase(parent) {
    setTitle(tr("Sidekick Mode"));
    helpButton()->setToolTip(tr("Click for overview"));
    connect(helpButton(), &QToolButton::clicked, this, &AutoProcessor::showHelp);
    JWhatsThis* help = makeWhatsThis(
        helpButton(),
        tr("<b>Sidekick Mode</b><p>While the <b>Sidekick Mode</b> tab is active any files sent to "
           "Calvora will be automatically processed and saved without user interaction.</p>"
           "<p>Files can be sent by other programs that start Calvora with them, through the "
           "file-open dialog, or by dragging them onto the Calvora window. A folder sends every "
           "TIFF and JPEG file in it.</p><p>Each file is given a noise profile and filter "
           "settings by the policies below, filtered, and saved; the log lists what was done "
           "with every file.</p>"));
    connect(help, &JWhatsThis::onClicked, this, &AutoProcessor::helpLinkClicked);

    // A fresh policy has no height-for-width flag, so the one the widget already had is carried
    // over before the policy is replaced.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setMinimumSize(220, 350);
    toolLayout()->setContentsMargins(4, 4, 4, 4);
    toolLayout()->setSpacing(4);

    // One point above the application's size. It goes to the group boxes and most controls; the
    // panel's own font() stays unchanged for the counter rows.
    QFont groupFont = font();
    groupFont.setPointSize(AppContext::fontPointSize() + 1);
    buildSettingsGroup(groupFont);
    buildProgressGroup(groupFont);
    // The button exists only once buildProgressGroup has run. It starts disabled because no file
    // is running; from then on setIdle switches it.
    m_stopButton->setEnabled(false);
    // Takes the spare height, so the two groups stay together at the top.
    toolLayout()->addStretch(1);
}

AutoProcessor::~AutoProcessor() = default;

// Each control gets its stored value as it is made. Widgets are added to the column in the order
// they are created, which is the order on screen.
void AutoProcessor::buildSettingsGroup(const QFont& groupFont) {
    m_settingsGroup = new QGroupBox(tr("Settings"), this);
    m_settingsGroup->setObjectName(QStringLiteral("_settings_group"));
    m_settingsGroup->setFont(groupFont);
    auto* column = new QVBoxLayout(m_settingsGroup);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    m_autostartChkbox = new QCheckBox(tr("Start Calvora in Sidekick Mode"), m_settingsGroup);
    m_autostartChkbox->setObjectName(QStringLiteral("_autostart_auto_processor_chkbox"));
    m_autostartChkbox->setFont(groupFont);
    m_autostartChkbox->setChecked(
        settingsStore().readBoolEntry(QString::fromLatin1(SettingsKey::kAutoStart), false));
    // Connected after the stored state is set: toggled also fires for changes made from code, so
    // the other order would write the setting back while it is being loaded.
    connect(m_autostartChkbox, &QCheckBox::toggled, this,
            &AutoProcessor::autostartAutoProcessorChkbox_Toggled);
    makeWhatsThis(m_autostartChkbox,
                  tr("<p>If <b>Start Calvora in Sidekick Mode</b> is checked Calvora will start on "
                     "this tab and be ready to process files next time Calvora is restarted.</p>"));
    column->addWidget(m_autostartChkbox);

    // Makes one policy combo and appends it to the column. The captures are references to locals,
    // so the lambda must not outlive this function. Items are stored by position: reordering or
    // inserting texts would change what an already stored number means, and the positions must
    // agree with the policy values.
    auto combo = [&](const char* name, const QStringList& items, const char* key, int32_t def,
                     void (AutoProcessor::*slot)(int), const QString& help) {
        auto* c = new QComboBox(m_settingsGroup);
        c->setObjectName(QString::fromLatin1(name));
        c->setFont(groupFont);
        c->setEditable(false);
        c->addItems(items);
        selectStored(c, key, def);
        // activated fires only for a choice by the user, also when the same item is chosen again.
        connect(c, &QComboBox::activated, this, slot);
        makeWhatsThis(c, help);
        column->addWidget(c);
        return c;
    };
    m_profilePolicyCombo = combo(
        "_profile_policy_combo",
        {tr("Use current noise profile"), tr("Choose profile based on EXIF"),
         tr("Use automatic profiler")},
        SettingsKey::kAutoProfilePolicy, int32_t(JAutoPolicies::kDefaultProfile),
        &AutoProcessor::profilePolicyCombo_Activated,
        tr("<p>The <b>profile policy</b> determines how a profile is selected for each processed "
           "image.</p><p><b>Use current noise profile</b> uses the profile of the image open in "
           "Calvora. <b>Choose profile based on EXIF</b> picks the best profile of the profile "
           "library for the camera data of each image. <b>Use automatic profiler</b> builds a "
           "new profile from each image.</p><p>The automatic profiler is always used when no "
           "profile is found.</p>"));
    m_filterPolicyCombo = combo(
        "_filter_policy_combo",
        {tr("Use current filter settings"), tr("Use profile filter settings")},
        SettingsKey::kAutoFilterPolicy, int32_t(JAutoPolicies::kDefaultFilter),
        &AutoProcessor::filterPolicyCombo_Activated,
        tr("<p>The <b>filter policy</b> determines which settings are used for each processed "
           "image.</p><p><b>Use current filter settings</b> uses the settings of the image open "
           "in Calvora. <b>Use profile filter settings</b> uses the settings stored in the noise "
           "profile.</p><p>The default filter settings are used when the profile holds none or "
           "no current settings are available.</p>"));
    // The position of "Overwrite existing file" must equal JAutoOutputPolicy::Overwrite, since the
    // suffix row and the warning compare the combo's index with that value.
    m_outputPolicyCombo = combo(
        "_output_policy_combo", {tr("Create new file"), tr("Overwrite existing file")},
        SettingsKey::kAutoOutputPolicy, int32_t(JAutoPolicies::kDefaultOutput),
        &AutoProcessor::outputPolicyCombo_Activated,
        tr("<p>The <b>output policy</b> determines if the filtered results are written to a new "
           "file or to the existing file.</p><p>It is recommended never to overwrite source "
           "files. Use <b>Overwrite existing file</b> only when working on copies.</p>"));

    // Label and edit share one parent widget, so a single setEnabled call switches both.
    m_suffixRow = new QWidget(m_settingsGroup);
    auto* row = new QHBoxLayout(m_suffixRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_suffixLabel = new QLabel(tr("Output suffix: "), m_suffixRow);
    m_suffixLabel->setObjectName(QStringLiteral("_suffix_label"));
    m_suffixLabel->setFont(groupFont);
    m_suffixEdit = new QLineEdit(m_suffixRow);
    m_suffixEdit->setObjectName(QStringLiteral("_suffix_edit"));
    m_suffixEdit->setFont(groupFont);
    m_suffixEdit->setText(settingsStore().readEntry(QString::fromLatin1(SettingsKey::kAutoSuffix),
                                                    JAutoPolicies::defaultSuffix()));
    // Connected after setText for the same reason as the check box: textChanged fires for changes
    // from code too.
    connect(m_suffixEdit, &QLineEdit::textChanged, this, &AutoProcessor::suffixEdit_TextChanged);
    const QString suffixHelp =
        tr("<p>If <b>Output suffix</b> is enabled the filtered results are saved to new files "
           "named the same as the input files but with the given suffix.</p><p>With the suffix "
           "\"_filtered\", photo.tif is saved as photo_filtered.tif.</p>");
    makeWhatsThis(m_suffixLabel, suffixHelp);
    makeWhatsThis(m_suffixEdit, suffixHelp);
    row->addWidget(m_suffixLabel);
    row->addWidget(m_suffixEdit, 1);
    column->addWidget(m_suffixRow);
    // Sets the starting state from the restored policy, because no activated signal comes for it.
    // outputPolicyCombo_Activated applies the same rule for later choices, so the two must be
    // changed together.
    m_suffixRow->setEnabled(m_outputPolicyCombo->currentIndex() !=
                            int(JAutoOutputPolicy::Overwrite));

    toolLayout()->addWidget(m_settingsGroup);
}

// Turns one of the kit's tool buttons into a text button whose tool tip repeats its text.
QToolButton* AutoProcessor::makeTextButton(const QString& text, QWidget* parent,
                                           const QFont& font) {
    QToolButton* button = makeToolButton(QString(), parent, false);
    button->setFont(font);
    button->setText(text);
    button->setToolTip(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(false);
    // The kit's buttons are square; these carry their text.
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    // Measured with the font passed in, so the button cannot be squeezed below its text: a text
    // 100 pixels wide gives a minimum width of 120.
    button->setMinimumWidth(QFontMetrics(font).horizontalAdvance(text) + 20);
    return button;
}

// Builds the label, bar, counters, buttons and notice from top to bottom. It only creates them;
// the values shown later come from the JStatus slots, processQueue and cancelProcessing.
void AutoProcessor::buildProgressGroup(const QFont& groupFont) {
    m_progressGroup = new QGroupBox(tr("Progress"), this);
    m_progressGroup->setObjectName(QStringLiteral("_progress_group"));
    m_progressGroup->setFont(groupFont);
    auto* column = new QVBoxLayout(m_progressGroup);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);

    m_progressLabel = new QLabel(tr("Waiting for new files to process..."), m_progressGroup);
    m_progressLabel->setObjectName(QStringLiteral("_progress_label"));
    m_progressLabel->setFont(groupFont);
    // A long step text (a profile's name) wraps instead of widening the
    // panel; two lines are kept so that the controls below stay put.
    m_progressLabel->setWordWrap(true);
    // Ignored makes the layout disregard the label's width hint, which is what lets a long text
    // wrap within the present width.
    m_progressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_progressLabel->setMinimumHeight(2 * QFontMetrics(groupFont).lineSpacing());
    m_progressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    makeWhatsThis(m_progressLabel,
                  tr("<p>The status of the file currently being processed is displayed here.</p>"));
    column->addWidget(m_progressLabel);

    m_progressBar = new QProgressBar(m_progressGroup);
    m_progressBar->setObjectName(QStringLiteral("_progress_bar"));
    m_progressBar->setFont(groupFont);
    // The range is Qt's default of 0 to 100 until a running file calls setTotalSteps.
    m_progressBar->setValue(0);
    makeWhatsThis(m_progressBar, tr("<p>The progress of the current processing step of the file "
                                    "currently being processed is displayed here.</p>"));
    column->addWidget(m_progressBar);

    // The two rows of counters keep the panel's own font.
    const QString remainingHelp =
        tr("<p><b>Remaining:</b> The number of files that have not yet been completely "
           "processed.</p>");
    const QString completedHelp =
        tr("<p><b>Completed:</b>The number of files that have been automatically processed "
           "since Calvora was started.</p>");
    auto* labels = new QWidget(m_progressGroup);
    // Children inherit the group box's larger font, so each counter row is given the panel's font
    // and hands it on to its own children.
    labels->setFont(font());
    auto* labelRow = new QHBoxLayout(labels);
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_remainingLabel = new QLabel(tr("Remaining:"), labels);
    m_remainingLabel->setObjectName(QStringLiteral("_remaining_label"));
    m_completedLabel = new QLabel(tr("Completed:"), labels);
    m_completedLabel->setObjectName(QStringLiteral("_completed_label"));
    makeWhatsThis(m_remainingLabel, remainingHelp);
    makeWhatsThis(m_completedLabel, completedHelp);
    labelRow->addWidget(m_remainingLabel);
    labelRow->addWidget(m_completedLabel);
    column->addWidget(labels);

    auto* displays = new QWidget(m_progressGroup);
    displays->setFont(font());
    auto* displayRow = new QHBoxLayout(displays);
    displayRow->setContentsMargins(0, 0, 0, 0);
    // Appends one counter to the row. The calls must follow the order of the labels above,
    // remaining first, or the numbers would stand under the wrong captions.
    auto lcd = [&](const char* name, const QString& help) {
        auto* d = new QLCDNumber(displays);
        d->setObjectName(QString::fromLatin1(name));
        d->setFrameShadow(QFrame::Raised);
        d->setSegmentStyle(QLCDNumber::Filled);
        d->setMinimumHeight(40);
        d->display(0);
        makeWhatsThis(d, help);
        displayRow->addWidget(d);
        return d;
    };
    m_remainingLcd = lcd("_remaining_lcd", remainingHelp);
    m_completedLcd = lcd("_completed_lcd", completedHelp);
    column->addWidget(displays);

    auto* stopRow = new QHBoxLayout;
    m_stopButton = makeTextButton(tr("Cancel Processing"), m_progressGroup, groupFont);
    connect(m_stopButton, &QToolButton::clicked, this, &AutoProcessor::stopButton_Clicked);
    makeWhatsThis(m_stopButton,
                  tr("<p><b>Cancel Processing</b>, cancels processing of current image and "
                     "removes all files from the list of files remaining to be processed without "
                     "first processing them.</p>"));
    stopRow->addWidget(m_stopButton);
    column->addLayout(stopRow);

    auto* logRow = new QHBoxLayout;
    m_viewLogButton = makeTextButton(tr("View Log..."), m_progressGroup, groupFont);
    connect(m_viewLogButton, &QToolButton::clicked, this, &AutoProcessor::viewLogButton_Clicked);
    makeWhatsThis(m_viewLogButton,
                  tr("<p><b>View Log</b> displays a detailed log of the files that have been "
                     "processed since Calvora was started.</p>"));
    m_clearLogButton = makeTextButton(tr("Clear Log"), m_progressGroup, groupFont);
    connect(m_clearLogButton, &QToolButton::clicked, this, &AutoProcessor::clearLogButton_Clicked);
    makeWhatsThis(m_clearLogButton,
                  tr("<p><b>Clear Log</b> clears the detailed log of the files that have been "
                     "processed since Calvora was started.</p>"));
    logRow->addWidget(m_viewLogButton);
    logRow->addWidget(m_clearLogButton);
    column->addLayout(logRow);

    // Under the log's buttons, so that nothing above moves when it shows:
    // the log names the files and what they lost; the panel only says that
    // there are some, which a user who never opens the log would not learn.
    m_leftOutLabel = new QLabel(m_progressGroup);
    m_leftOutLabel->setObjectName(QStringLiteral("_left_out_label"));
    m_leftOutLabel->setWordWrap(true);
    m_leftOutLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_leftOutLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // An explicit hide keeps the label out of sight when the panel itself is shown.
    // showSavedWithLess makes it visible once the count is above 0.
    m_leftOutLabel->hide();
    makeWhatsThis(m_leftOutLabel,
                  tr("<p>How many files were saved without some of their data since Calvora "
                     "was started. With <b>Save GPS data</b> "
                     "off, or as JPEG without EXIF, a save leaves out the location, every field "
                     "that reads as one, and XMP data that cannot be checked for one. <b>View "
                     "Log...</b> names each file and what it lost.</p>"));
    column->addWidget(m_leftOutLabel);

    toolLayout()->addWidget(m_progressGroup);
}

// ---- the tool stack's calls -------------------------------------------------------

void AutoProcessor::activate() {
    // Only the flag changes; queued files start when processQueue is called.
    m_active = true;
}

void AutoProcessor::deactivate() {
    // A file in progress and the queue behind it are left alone: processQueue does not look at
    // this flag.
    m_active = false;
}

void AutoProcessor::setToolEnabled(bool) {
    // The argument is ignored, so the panel cannot be disabled through this call. What must be
    // locked during a run is switched by setIdle instead.
    ToolBase::setToolEnabled(true);
}

// ---- the queue --------------------------------------------------------------------

void AutoProcessor::queueFiles(const QString& path) {
    // Collected first and queued together at the end, so a path that yields nothing leaves the
    // queue and the counter untouched.
    QStringList found;
    const QFileInfo info(path);
    if (info.isDir()) {
        const QDir dir(path);
        // Only files directly in the folder are taken, not those in sub-folders, and hidden ones
        // are left out. The sort ignores case and sets the processing order: B.tif, a.tif and
        // c.TIF are queued as a, B, c.
        const QStringList names = dir.entryList(kPatterns.split(' ', Qt::SkipEmptyParts),
                                                QDir::Files | QDir::Readable | QDir::CaseSensitive,
                                                QDir::Name | QDir::IgnoreCase);
        // cleanPath drops a trailing slash except for the root. "/photos/" becomes "/photos" and
        // gets its slash back below, while "/" already ends in one and must not become "//".
        QString folder = QDir::cleanPath(path);
        if (!folder.endsWith('/'))
            folder += '/';
        for (const QString& name : names)
            found << folder + name;
    } else {
        // A single path is judged by its ending alone; whether the file exists or can be read is
        // not tested here.
        for (const QString& pattern : kPatterns.split(' ', Qt::SkipEmptyParts))
            if (path.endsWith(pattern.mid(2), Qt::CaseSensitive)) {
                found << path;
                break;
            }
    }
    // Reached for an unsuitable file and also for a folder without a matching file.
    if (found.isEmpty()) {
        appendLog(tr("No valid image types: %1\n").arg(path));
        appendLog(tr("Must be one of: %1\n").arg(kPatterns));
        return;
    }
    // Appended behind what is waiting, so files sent during a run are picked up by the loop
    // already going. Duplicates are kept: a path sent twice is processed twice.
    m_queue << found;
    showRemaining();
    for (const QString& queued : found)
        appendLog(tr("Queued: %1\n").arg(queued));
}

void AutoProcessor::showRemaining() {
    // The running file has left the queue but is not finished, so it is added back. With three
    // files queued, the first one running gives 2 + 1 = 3, and the count drops to 2 when it ends.
    m_remainingLcd->display(int(m_queue.size()) + (m_fileRunning ? 1 : 0));
}

void AutoProcessor::processQueue() {
    // A call made from an event pumped during a run returns here. Without this test it would start
    // a second file inside the first; the outer loop takes the new entries instead.
    if (m_processing || m_queue.isEmpty())
        return;
    m_processing = true;
    // Whatever leaves the loop, the panel and the main window become usable.
    const auto restore = qScopeGuard([this] {
        // Both flags are cleared before setIdle emits idleChanged, so a receiver that calls
        // processQueue straight away is not turned back.
        m_fileRunning = false;
        m_processing = false;
        setIdle(true);
    });
    while (!m_queue.isEmpty()) {
        // Called for every file, so idleChanged(false) is emitted repeatedly during one run and
        // receivers must accept that.
        setIdle(false);
        // Drops the oldest lines. This happens between files, so the log may pass the limit while
        // one file is being processed.
        if (m_logLines.size() > kLogLimit)
            m_logLines.remove(0, kLogTrim);
        // Taken out as a copy before the run, because cancelProcessing may empty the queue and
        // queueFiles may extend it while the file is processed.
        const QString path = m_queue.takeFirst();
        m_fileRunning = true;
        // Reset for each file: a cancel stops the file running at that moment, and the emptied
        // queue stops the rest. Files queued after a cancel therefore run normally.
        m_cancelled = false;
        const FileResult result = runFile(path);
        // Cleared before showRemaining below, or the finished file would still be counted.
        m_fileRunning = false;
        // Tested apart from the outcome, since it is a separate part of the result.
        if (result.savedWithLess) {
            setLogAttention(true);
            showSavedWithLess(m_savedWithLess + 1);
        }
        // An outcome that is neither Completed nor Failed changes no counter and marks nothing in
        // the log button.
        if (result.outcome == JAutoRun::Outcome::Completed) {
            ++m_completed;
            m_completedLcd->display(m_completed);
        } else if (result.outcome == JAutoRun::Outcome::Failed) {
            setLogAttention(true);
            // Shown only after runFile has returned, so the waiting text set by end cannot cover
            // it. It stays until something else writes to the label.
            showFailure(path, result.reason);
        }
        // A cancel has shown 0 already and emptied the queue.
        showRemaining();
    }
}

AutoProcessor::FileResult AutoProcessor::runFile(const QString& path) {
    // Declared before run, which holds a pointer to it, so it is destroyed after it. The
    // connections below end with it, and each file starts with a fresh set.
    JStatus status;
    connect(&status, &JStatus::onBegin, this, &AutoProcessor::begin);
    connect(&status, &JStatus::onSetTotalSteps, this, &AutoProcessor::setTotalSteps);
    // The slot answers through its bool reference, so it must run before the emit returns; a
    // queued call could not hand the answer back. The same holds for onQueryCancelled below.
    connect(&status, &JStatus::onUpdate, this, &AutoProcessor::update, Qt::DirectConnection);
    connect(&status, &JStatus::onMessage, this, &AutoProcessor::setMessage);
    connect(&status, &JStatus::onEnd, this, &AutoProcessor::end);
    connect(&status, &JStatus::onQueryCancelled, this, &AutoProcessor::queryCancelled,
            Qt::DirectConnection);
    // The open image's profile and settings are asked for when a policy takes
    // them; its record makes them on first use.
    JAutoRun::Current current;
    // image() is asked at each call instead of being captured, so the record is the one open at
    // that moment. With no open image the answer is null.
    current.profile = [this]() -> const JNoiseProfile* {
        ImageRecord* record = image();
        return record ? record->profile() : nullptr;
    };
    current.settings = [this]() -> const JFilterSettings* {
        ImageRecord* record = image();
        return record ? record->filterSettings() : nullptr;
    };
    // The policies are read again for each file. The settings group is disabled during a run, so
    // the user cannot change them there between two files of a queue.
    JAutoRun run(JAutoPolicies::read(settingsStore()), settingsStore(), &status, logSink(),
                 std::move(current));
    const JAutoRun::Outcome outcome = run.run(path);
    // Copied out of run, which ends with this function.
    return {outcome, run.reason(), run.savedWithLess()};
}

void AutoProcessor::showFailure(const QString& path, const QString& reason) {
    const QString name = QFileInfo(path).fileName();
    // Both values go in through one arg call. Chained calls would let a "%2" inside a file name be
    // replaced by the reason. For a.tif with the reason "disk full" the label reads "Failed:
    // a.tif" with "disk full" below it.
    m_progressLabel->setText(reason.isEmpty() ? tr("Failed: %1").arg(name)
                                              : tr("Failed: %1\n%2").arg(name, reason));
}

void AutoProcessor::showSavedWithLess(int count) {
    // The argument is the new total, not an increment: processQueue passes the old total plus 1.
    m_savedWithLess = count;
    m_leftOutLabel->setText(count == 1
                                ? tr("1 file was saved without some of its data. The log says "
                                     "which and why.")
                                : tr("%1 files were saved without some of their data. The log "
                                     "says which and why.")
                                      .arg(count));
    // A total of 0 hides the label again.
    m_leftOutLabel->setVisible(count > 0);
}

JAutoRun::LogSink AutoProcessor::logSink() {
    // The sink keeps a pointer to the panel, so whatever holds it must not outlive the panel.
    return [this](const QString& line) { appendLog(line); };
}

QString AutoProcessor::outputFileName(const QString& path) {
    // A temporary JAutoRun gives the name, so it follows the same policies and suffix as a real
    // run. It has no status and no current image, and run is not called on it.
    return JAutoRun(JAutoPolicies::read(settingsStore()), settingsStore(), nullptr, logSink())
        .outputFileName(path);
}

// ---- cancel and state ---------------------------------------------------------------

void AutoProcessor::cancelProcessing() {
    // This only raises a flag. The running file learns of it the next time it reports a step or
    // asks whether it was cancelled, so it may still be active when this function returns.
    m_cancelled = true;
    m_queue.clear();
    // Written directly: showRemaining would give 1 while the cancelled file is still winding down.
    m_remainingLcd->display(0);
    m_progressLabel->setText(tr("Waiting for new files to process..."));
    m_progressBar->setValue(0);
}

void AutoProcessor::setIdle(bool idle) {
    // The settings are locked exactly while the cancel button is usable. Starting, finishing and
    // leaving the loop by an exception all come through here.
    m_settingsGroup->setEnabled(idle);
    m_stopButton->setEnabled(!idle);
    emit idleChanged(idle);
}

void AutoProcessor::setLogAttention(bool on) {
    // Starts from the button's present font, so only the weight changes.
    QFont f = m_viewLogButton->font();
    f.setWeight(on ? QFont::Bold : QFont::Normal);
    m_viewLogButton->setFont(f);
}

// ---- progress -----------------------------------------------------------------------

void AutoProcessor::begin(const QString& text) {
    m_progressLabel->setText(text);
    // The bar restarts for each step; its maximum stays that of the previous step until
    // setTotalSteps is called.
    m_progressBar->setValue(0);
}

void AutoProcessor::setTotalSteps(int n) {
    // A negative count becomes 0, as a maximum below the minimum would pull the minimum down as
    // well. With both at 0 Qt shows a busy indicator instead of a percentage.
    m_progressBar->setMaximum(std::max(n, 0));
}

void AutoProcessor::setMessage(const QString& text) {
    m_progressLabel->setText(text);
    // Lets the new text be painted and clicks be handled. Any slot may run in here, including
    // queueFiles, processQueue and cancelProcessing, so callers must expect the queue and the
    // cancel flag to have changed afterwards.
    QCoreApplication::processEvents();
}

void AutoProcessor::update(int step, bool& cancel) {
    m_progressBar->setValue(step);
    // Only ever set to true, so a cancel already requested by someone else is kept. The flag is
    // read before events are pumped, so a click handled in this call is reported at the next step
    // or query.
    if (m_cancelled)
        cancel = true;
    QCoreApplication::processEvents();
}

void AutoProcessor::end() {
    m_progressLabel->setText(tr("Waiting for new files to process..."));
    m_progressBar->setValue(0);
}

void AutoProcessor::queryCancelled(bool& result) {
    // Gives the plain state in either direction and pumps no events, so it cannot itself let a new
    // click in.
    result = m_cancelled;
}

// ---- controls ---------------------------------------------------------------------

void AutoProcessor::showHelp() {
    showWhatsThis(helpButton());
}

void AutoProcessor::autostartAutoProcessorChkbox_Toggled(bool on) {
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kAutoStart), on);
}

void AutoProcessor::profilePolicyCombo_Activated(int index) {
    // The item's position is stored as it is, which is why the order of the texts matters.
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kAutoProfilePolicy),
                               int32_t(index));
}

void AutoProcessor::filterPolicyCombo_Activated(int index) {
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kAutoFilterPolicy), int32_t(index));
}

void AutoProcessor::outputPolicyCombo_Activated(int index) {
    // The warning only informs: whatever the user does with it, the choice is stored below. It
    // appears again when the same item is chosen again.
    if (index == int(JAutoOutputPolicy::Overwrite))
        showWarning(this, tr("This will overwrite existing files with filtered results\nand should "
                             "never be used when working with original files."));
    m_suffixRow->setEnabled(index != int(JAutoOutputPolicy::Overwrite));
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kAutoOutputPolicy), int32_t(index));
}

void AutoProcessor::suffixEdit_TextChanged(const QString& text) {
    // Stored at every change of the text, an empty one included, so no separate apply step is
    // needed.
    settingsStore().writeEntry(QString::fromLatin1(SettingsKey::kAutoSuffix), text);
}

void AutoProcessor::stopButton_Clicked() {
    // The click arrives while a running file pumps events, so that file does not go on from there
    // until the question is answered. Answering no leaves the queue as it was.
    if (askYesNo(this, tr("Cancel processing?")))
        cancelProcessing();
}

void AutoProcessor::viewLogButton_Clicked() {
    // Opening the log counts as having seen it, so the bold marking set by a failure or an
    // incomplete save is removed.
    setLogAttention(false);
    if (m_logLines.isEmpty())
        prompts().showPlainText(this, QStringLiteral("[No entries in log]"), false);
    else
        prompts().showPlainText(this, m_logLines.join(QString()), true);
}

void AutoProcessor::clearLogButton_Clicked() {
    // Only the text goes; the completed count and the notice about files saved with less are kept.
    m_logLines.clear();
}
