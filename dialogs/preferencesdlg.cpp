/*
 * Shows the stored preferences on five tab pages and writes them back after OK. The constructor
 * builds the pages, then the help texts and connections that rely on their widgets; a run fills
 * the controls from the settings, opens the dialog modally and stores the choices on acceptance.
 * Some values are remembered as read, to detect changes. The folder and file-format buttons write
 * their settings at once, whereas match criteria are edited in a working copy that is stored with
 * the rest. The settings object must exist before the dialog is constructed.
 */
#include "dialogs/preferencesdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/jcpuinfo.h"
#include "core/jutil.h"
#include "core/metadata/jimagemetadata.h"
#include "dialogs/cvmatchcriteria.h"
#include "dialogs/formparts.h"
#include "dialogs/saveoptionsdlg.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

// The cache slider counts 16-megabyte steps.
constexpr int64_t kCacheStepMB = 16;
// In megabytes the slider runs from 32 to at most 1488, as 2 and 93 steps of 16.
constexpr int kCacheMinSteps = 2;
constexpr int kCacheMaxSteps = 93;

int cacheMaxSteps(int64_t memoryMB) {
    // The added megabyte lets a size one short of a full step count as full: 1023 gives 64 steps,
    // not 63. 8192 would give 512 steps and is capped at 93, while 16 gives 1 and is raised to 2,
    // so the upper end never falls below the lower one.
    const int64_t steps = std::min<int64_t>(kCacheMaxSteps, (memoryMB + 1) / kCacheStepMB);
    return int(std::max<int64_t>(kCacheMinSteps, steps));
}

// The cache size proposed while none is stored: 80 % of the machine, at
// most 1024 megabytes.
int64_t defaultCacheMB(int64_t memoryMB) {
    // Multiplying before dividing keeps the precision of whole numbers: 512 gives 4096 / 10 = 409.
    // From 1280 megabytes on the cap of 1024 holds.
    return std::min<int64_t>(1024, memoryMB * 8 / 10);
}

// A stored size as slider steps: a negative size counts as huge, as the
// unsigned shift it replaces made it.
int cacheSteps(int64_t megabytes, int maxSteps) {
    if (megabytes < 0)
        return maxSteps;
    // The division drops the remainder, so 1000 megabytes become 62 steps, which read back as 992.
    // std::clamp needs its lower bound not above the upper one, which cacheMaxSteps() ensures.
    return int(std::clamp<int64_t>(megabytes / kCacheStepMB, kCacheMinSteps, maxSteps));
}

// The scratch folder in use: the default of its setting.
QString scratchInUse() {
    const AppContext* context = AppContext::instance();
    // Without an application context the system's temporary folder stands in.
    return context ? context->scratchDir() : QDir::tempPath();
}

// An information box without caption and with the one button "OK".
void notice(QWidget* parent, const QString& text) {
    MessageRequest request;
    request.parent = parent;
    request.kind = MessageKind::Information;
    request.text = text;
    request.buttons = {QStringLiteral("OK")};
    // The answer is not used: with a single button there is nothing to decide.
    prompts().message(request);
}

// A folder label keeps its width: a long path is shortened in the middle and
// shown whole in the tool tip.
void setFolderText(QLabel* label, const QString& text) {
    // The label's maximum width sets the cut, not its present width, which is not settled before
    // the dialog is laid out; a label passed here needs its maximum set first. Plain text format
    // keeps characters such as "<" in a folder name from being read as markup.
    label->setToolTip(plainToolTip(text));
    label->setTextFormat(Qt::PlainText);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->maximumWidth()));
}

QToolButton* makePageHelpButton(QWidget* page, const QString& tip) {
    QToolButton* b = makeHelpButton(page, tip);
    b->setFixedSize(32, 32);
    return b;
}

QVBoxLayout* pageLayout(QWidget* page) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(10, 10, 10, 10);
    return l;
}

// Translated at each call, so it follows the translator installed when the dialog is built; the
// context is the dialog's class, like its other texts.
QString closingSentence() {
    return PreferencesDlg::tr(
        "<p>Click on the What's This button and then click on an item in "
        "the page for a description of the item.");
}

}  // namespace

// Memory size and processor count are detected here and may be replaced through setMachine()
// before the run.
PreferencesDlg::PreferencesDlg(QWidget* parent, const char*, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      m_memoryMB(systemMemoryMB()),
      m_processors(JCpuInfo::instance().processorCount()) {
    // Named so whatever the caller passes.
    setObjectName(QStringLiteral("Preferences"));
    setModal(modal);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    // The pages come first: each creates member widgets that the help texts and connections below
    // dereference.
    m_tabs->addTab(createImageCachePage(), QStringLiteral("Image cache"));
    m_tabs->addTab(createFileSavePage(), tr("File Save behavior"));
    m_tabs->addTab(createMultiprocessingPage(), tr("Multiprocessing"));
    m_tabs->addTab(createProfilesPage(), tr("Profiles"));
    m_tabs->addTab(createOtherPage(), tr("Other"));

    m_okBtn = makeFormButton(tr("&OK"), this);
    // The form buttons are all auto-default, so this one is named explicitly as the button that
    // Enter presses while no other button has the focus.
    m_okBtn->setDefault(true);
    m_cancelBtn = makeFormButton(tr("&Cancel"), this);
    QToolButton* whatsThis = makeWhatsThisButton(this);
    whatsThis->setMinimumWidth(32);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    buttons->addStretch();
    buttons->addWidget(whatsThis);
    buttons->addSpacing(10);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    layout->addSpacing(5);

    // Needs both the form buttons and all pages, since it also looks up some widgets by object
    // name.
    setHelpTexts();
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before run() sets the slider, so the label follows the range and value set there.
    connect(memSlider, &QSlider::valueChanged, this, &PreferencesDlg::memSlider_valueChanged);
    connect(tmpfileBtn, &QPushButton::clicked, this, &PreferencesDlg::tmpfileBtn_clicked);
    connect(profilesFolderBtn, &QPushButton::clicked, this,
            &PreferencesDlg::profilesFolderBtn_clicked);
    connect(tiffOptionsBtn, &QPushButton::clicked, this, &PreferencesDlg::setTiffOptions);
    connect(jpegOptionsBtn, &QPushButton::clicked, this, &PreferencesDlg::setJpegOptions);
    connect(matchCriteriaBtn, &QPushButton::clicked, this,
            &PreferencesDlg::matchCriteriaBtn_clicked);
    connect(imageCacheHelpBtn, &QToolButton::clicked, this, &PreferencesDlg::imageCacheHelpClicked);
    connect(fileSaveHelpBtn, &QToolButton::clicked, this, &PreferencesDlg::fileSaveHelpClicked);
    connect(multiprocHelpBtn, &QToolButton::clicked, this, &PreferencesDlg::multiprocHelpClicked);
    connect(profileHelpBtn, &QToolButton::clicked, this, &PreferencesDlg::profileHelpClicked);
    connect(otherHelpBtn, &QToolButton::clicked, this, &PreferencesDlg::otherHelpClicked);

    // Asked for only now that the layout is complete; the dialog opens at 550 by 320, or larger
    // where the content needs it.
    const QSize hint = minimumSizeHint();
    resize(std::max(550, hint.width()), std::max(320, hint.height()));
}

QWidget* PreferencesDlg::createImageCachePage() {
    auto* page = new QWidget(m_tabs);
    QVBoxLayout* layout = pageLayout(page);
    auto* group = new QGroupBox(tr("Image cache settings"), page);
    auto* inside = new QVBoxLayout(group);
    auto* memRow = new QHBoxLayout;
    auto* ramLabel = new QLabel(QStringLiteral("RAM usage"), group);
    // The label is no member; setHelpTexts() finds it by this name, so the two must stay in step.
    ramLabel->setObjectName(QStringLiteral("ramLabel"));
    // The members set in the page builders are plain pointers; the widgets belong to the widget
    // tree and are deleted with the dialog.
    memSlider = new QSlider(Qt::Horizontal, group);
    memLabel = new QLabel(tr("N megabytes"), group);
    // Room for four digits keeps the slider from changing length while it is dragged; the largest
    // value is 1488.
    memLabel->setMinimumWidth(memLabel->fontMetrics().horizontalAdvance("0000 mbytes") + 4);
    memRow->addWidget(ramLabel);
    memRow->addWidget(memSlider, 1);
    memRow->addWidget(memLabel);
    memRow->addStretch();
    auto* folderRow = new QHBoxLayout;
    tmpfileLabel = new QLabel(tr("Scratch file folder"), group);
    // setFolderText() shortens the path to this width.
    tmpfileLabel->setMaximumWidth(300);
    tmpfileBtn = new QPushButton(tr("Change..."), group);
    folderRow->addWidget(tmpfileLabel);
    folderRow->addWidget(tmpfileBtn);
    folderRow->addStretch();
    inside->addLayout(memRow);
    inside->addLayout(folderRow);
    inside->addStretch();
    group->setMinimumSize(450, 120);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();
    imageCacheHelpBtn =
        makePageHelpButton(page, QStringLiteral("Click for an overview of the this page"));
    layout->addWidget(imageCacheHelpBtn, 0, Qt::AlignLeft);
    return page;
}

QWidget* PreferencesDlg::createFileSavePage() {
    auto* page = new QWidget(m_tabs);
    QVBoxLayout* layout = pageLayout(page);
    auto* group = new QGroupBox(tr("File save options"), page);
    auto* inside = new QVBoxLayout(group);
    invokeSaveAsChkBox = new QCheckBox(tr("Invoke Save As on first save"), group);
    rememberDirChkBox = new QCheckBox(tr("Remember directory for Save As"), group);
    auto* suffixRow = new QHBoxLayout;
    auto* suffixLabel = new QLabel(QStringLiteral("Default suffix for Save As"), group);
    // Looked up by setHelpTexts(), like the RAM label.
    suffixLabel->setObjectName(QStringLiteral("suffixLabel"));
    // Only a first text: run() replaces it with the stored suffix or "_filtered".
    saveSuffixEdit = new QLineEdit(tr("_out"), group);
    saveSuffixEdit->setMinimumWidth(200);
    suffixRow->addWidget(suffixLabel);
    suffixRow->addWidget(saveSuffixEdit);
    suffixRow->addStretch();
    auto* tiffRow = new QHBoxLayout;
    showTiffChkBox = new QCheckBox(tr("Show TIFF options dialog on Save As"), group);
    tiffOptionsBtn = new QPushButton(tr("Set options..."), group);
    tiffRow->addWidget(showTiffChkBox);
    tiffRow->addWidget(tiffOptionsBtn);
    tiffRow->addStretch();
    auto* jpegRow = new QHBoxLayout;
    showJpegChkBox = new QCheckBox(tr("Show JPEG options dialog on Save As"), group);
    jpegOptionsBtn = new QPushButton(tr("Set options..."), group);
    jpegRow->addWidget(showJpegChkBox);
    jpegRow->addWidget(jpegOptionsBtn);
    jpegRow->addStretch();
    inside->addWidget(invokeSaveAsChkBox);
    inside->addWidget(rememberDirChkBox);
    inside->addLayout(suffixRow);
    inside->addLayout(tiffRow);
    inside->addLayout(jpegRow);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();
    fileSaveHelpBtn = makePageHelpButton(page, QStringLiteral("Click for overview"));
    layout->addWidget(fileSaveHelpBtn, 0, Qt::AlignLeft);
    return page;
}

QWidget* PreferencesDlg::createMultiprocessingPage() {
    auto* page = new QWidget(m_tabs);
    QVBoxLayout* layout = pageLayout(page);
    layout->addSpacing(30);
    auto* group = new QGroupBox(QStringLiteral("Number of work threads"), page);
    auto* inside = new QVBoxLayout(group);
    oneThreadRBtn = new QRadioButton(tr("One (best for single CPU)"), group);
    twoThreadsRBtn = new QRadioButton(tr("Two"), group);
    fourThreadsRBtn =
        new QRadioButton(tr("Four (best for hyperthreaded or dual-CPU computer)"), group);
    eightThreadsRBtn = new QRadioButton(tr("Eight"), group);
    // The group makes the four buttons exclude each other; it belongs to the dialog, while the
    // buttons belong to the box. run() asks the buttons themselves, so the group's ids play no
    // part.
    threadsGroup = new QButtonGroup(this);
    threadsGroup->setExclusive(true);
    for (QRadioButton* b : {oneThreadRBtn, twoThreadsRBtn, fourThreadsRBtn, eightThreadsRBtn}) {
        threadsGroup->addButton(b);
        inside->addWidget(b);
    }
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();
    multiprocHelpBtn = makePageHelpButton(page, QStringLiteral("Click for overview"));
    layout->addWidget(multiprocHelpBtn, 0, Qt::AlignLeft);
    return page;
}

QWidget* PreferencesDlg::createProfilesPage() {
    auto* page = new QWidget(m_tabs);
    QVBoxLayout* layout = pageLayout(page);
    auto* group = new QGroupBox(tr("Profile automation settings"), page);
    auto* inside = new QVBoxLayout(group);
    autoNameChkBox = new QCheckBox(tr("When saving, propose name based on annotations"), group);
    autoDirChkBox =
        new QCheckBox(tr("When saving, create folders automatically (Recommended)"), group);
    autoLoadChkBox = new QCheckBox(tr("Auto-load matching profile when image opened"), group);
    auto* criteriaRow = new QHBoxLayout;
    matchCriteriaBtn = new QPushButton(tr("Set match criteria..."), group);
    criteriaRow->addSpacing(20);
    criteriaRow->addWidget(matchCriteriaBtn);
    criteriaRow->addStretch();
    auto* folderRow = new QHBoxLayout;
    profilesFolderLabel = new QLabel(tr("Noise Profiles folder"), group);
    // This maximum is the width setFolderText() shortens to, as for the scratch folder.
    profilesFolderLabel->setMaximumWidth(300);
    profilesFolderBtn = new QPushButton(tr("Change..."), group);
    folderRow->addWidget(profilesFolderLabel);
    folderRow->addStretch();
    folderRow->addWidget(profilesFolderBtn);
    inside->addWidget(autoNameChkBox);
    inside->addWidget(autoDirChkBox);
    inside->addWidget(autoLoadChkBox);
    inside->addLayout(criteriaRow);
    inside->addLayout(folderRow);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();
    profileHelpBtn = makePageHelpButton(page, QStringLiteral("Click for overview"));
    layout->addWidget(profileHelpBtn, 0, Qt::AlignLeft);
    return page;
}

QWidget* PreferencesDlg::createOtherPage() {
    auto* page = new QWidget(m_tabs);
    QVBoxLayout* layout = pageLayout(page);
    auto* appearance = new QGroupBox(tr("Appearance options"), page);
    auto* inside = new QVBoxLayout(appearance);
    inside->setContentsMargins(6, 6, 6, 6);
    inside->setSpacing(0);
    mutedIconsChkBox =
        new QCheckBox(tr("Use muted colors for icons in user interface"), appearance);
    animateChkBox = new QCheckBox(tr("Animate selections"), appearance);
    inside->addStretch();
    inside->addWidget(mutedIconsChkBox);
    inside->addWidget(animateChkBox);
    inside->addStretch();

    auto* zoomBox = new QGroupBox(tr("Zoom on load"), page);
    auto* zoomInside = new QVBoxLayout(zoomBox);
    fitWindowRBtn = new QRadioButton(tr("Fit image to window"), zoomBox);
    actualPixelsRBtn = new QRadioButton(tr("Zoom to actual pixels"), zoomBox);
    // A button group is exclusive unless told otherwise, so just one of the two stays checked.
    zoomGroup = new QButtonGroup(this);
    for (QRadioButton* b : {fitWindowRBtn, actualPixelsRBtn}) {
        zoomGroup->addButton(b);
        zoomInside->addWidget(b);
    }
    auto* previewBox = new QGroupBox(tr("Filter preview size"), page);
    // Named for setHelpTexts(), which gives its help text to the whole box instead of the single
    // buttons.
    previewBox->setObjectName(QStringLiteral("previewBox"));
    auto* previewInside = new QVBoxLayout(previewBox);
    preview350RBtn = new QRadioButton(tr("350x350 pixels"), previewBox);
    preview250RBtn = new QRadioButton(tr("250x250 pixels"), previewBox);
    preview175RBtn = new QRadioButton(tr("175x175 pixels"), previewBox);
    previewGroup = new QButtonGroup(this);
    for (QRadioButton* b : {preview350RBtn, preview250RBtn, preview175RBtn}) {
        previewGroup->addButton(b);
        previewInside->addWidget(b);
    }
    auto* groups = new QHBoxLayout;
    groups->addWidget(zoomBox);
    groups->addWidget(previewBox);
    groups->addStretch();
    usmZeroChkBox = new QCheckBox(tr("Set default sharpening to zero"), page);

    layout->addWidget(appearance);
    layout->addLayout(groups);
    layout->addWidget(usmZeroChkBox);
    layout->addStretch();
    otherHelpBtn = makePageHelpButton(page, QStringLiteral("Click for overview"));
    layout->addWidget(otherHelpBtn, 0, Qt::AlignLeft);
    return page;
}

void PreferencesDlg::setMachine(int64_t memoryMB, int32_t processors) {
    // Replaces what the constructor detected. It takes effect only when called before run(), which
    // derives the slider's range, the proposed cache size and the proposed thread count from these
    // two.
    m_memoryMB = memoryMB;
    m_processors = processors;
}

bool PreferencesDlg::edit(QWidget* parent, const JImageMetadata* metadata) {
    // A fresh dialog serves a single run, so nothing of an earlier edit carries over except
    // through the settings.
    PreferencesDlg dialog(parent, "preferences dialog", true);
    // run() gives 1 after OK and 0 after any other closing.
    return dialog.run(metadata) == 1;
}

int PreferencesDlg::run(const JImageMetadata* metadata) {
    // Borrowed for the match criteria dialog, which may be opened during the run; null is allowed.
    // The record must stay alive until the run ends.
    imageMetadata = metadata;
    AppSettings& store = *appSettings();

    setFolderText(tmpfileLabel,
                  tr("Scratch file folder:  %1")
                      .arg(store.readEntry(SettingsKey::kScratchDir, scratchInUse())));
    // The second argument of each read is the value shown while the setting has no entry.
    saveSuffixEdit->setText(store.readEntry(SettingsKey::kSaveSuffix, QStringLiteral("_filtered")));
    rememberDirChkBox->setChecked(store.readBoolEntry(SettingsKey::kRememberSaveDir, true));
    // This box is kept under the key named for asking about overwriting; the code after OK writes
    // it back under the same key.
    invokeSaveAsChkBox->setChecked(store.readBoolEntry(SettingsKey::kAskOverwrite, true));
    showTiffChkBox->setChecked(store.readBoolEntry(SettingsKey::kTiffShowAgain, true));
    showJpegChkBox->setChecked(store.readBoolEntry(SettingsKey::kJpegShowAgain, true));

    const int maxSteps = cacheMaxSteps(m_memoryMB);
    // The range goes first, because a slider forces any value into the range it has at that
    // moment. With 4096 megabytes of memory the range is 2 to 93, and the proposed 1024 becomes
    // step 64.
    memSlider->setRange(kCacheMinSteps, maxSteps);
    const int64_t cacheRead =
        store.readNumEntry(SettingsKey::kCacheMBytes, int32_t(defaultCacheMB(m_memoryMB)));
    memSlider->setValue(cacheSteps(cacheRead, maxSteps));
    // valueChanged is not sent when the slider already stands at the value, so the label is
    // written directly as well.
    memSlider_valueChanged(memSlider->value());

    // One processor proposes 1 thread, two propose 4 and four propose 8. The choice ends up on One
    // for every number that has no button of its own.
    const int threadDefault = m_processors == 1 ? 1 : 2 * m_processors;
    switch (store.readNumEntry(SettingsKey::kNumThreads, threadDefault)) {
        case 2:
            twoThreadsRBtn->setChecked(true);
            break;
        case 4:
            fourThreadsRBtn->setChecked(true);
            break;
        case 8:
            eightThreadsRBtn->setChecked(true);
            break;
        default:
            oneThreadRBtn->setChecked(true);
    }

    (store.readBoolEntry(SettingsKey::kZoomActual, false) ? actualPixelsRBtn : fitWindowRBtn)
        ->setChecked(true);
    // Kept for the comparison after OK. A size other than 175 or 250 shows as 350.
    const int previewRead = store.readNumEntry(SettingsKey::kPreviewSize, 350);
    (previewRead == 175   ? preview175RBtn
     : previewRead == 250 ? preview250RBtn
                          : preview350RBtn)
        ->setChecked(true);

    autoNameChkBox->setChecked(store.readBoolEntry(SettingsKey::kProfileAutoName, true));
    autoDirChkBox->setChecked(store.readBoolEntry(SettingsKey::kProfileAutoDir, true));
    autoLoadChkBox->setChecked(store.readBoolEntry(SettingsKey::kProfileAutoLoad, true));
    // The path is made absolute and cleaned for display only: "a/../b" shows as b below the
    // current folder. The stored entry keeps its form.
    setFolderText(profilesFolderLabel,
                  tr("Noise profiles folder:  %1")
                      .arg(QDir::cleanPath(QDir(store.readEntry(SettingsKey::kProfilesFolder,
                                                                store.profilesFolder()))
                                               .absolutePath())));

    // Both are kept as read so that the code after OK can tell a change from an untouched box.
    const bool mutedRead = store.readBoolEntry(SettingsKey::kDesaturateIcons, true);
    const bool animateRead = store.readBoolEntry(SettingsKey::kAnimateSelections, true);
    mutedIconsChkBox->setChecked(mutedRead);
    animateChkBox->setChecked(animateRead);
    usmZeroChkBox->setChecked(store.readBoolEntry(SettingsKey::kUsmDefaultZero, false));

    // The match criteria dialog works on this copy. Cancelling here leaves the criteria of the
    // settings as they were, even after OK in that dialog.
    editCriteria.header.assign(store.matchCriteria().header);
    editCriteria.modes = store.matchCriteria().modes;

    // Nothing read above has been written so far, so leaving here drops the choices made in the
    // controls. Folders and file-format options are outside this rule: their handlers have already
    // stored them.
    if (prompts().runDialog(*this) != QDialog::Accepted)
        return 0;

    // Collects the changes that wait for the next start, so that a single notice at the end covers
    // both.
    bool restart = false;
    store.writeEntry(SettingsKey::kSaveSuffix, saveSuffixEdit->text());
    store.writeEntry(SettingsKey::kRememberSaveDir, rememberDirChkBox->isChecked());
    store.writeEntry(SettingsKey::kAskOverwrite, invokeSaveAsChkBox->isChecked());
    store.writeEntry(SettingsKey::kTiffShowAgain, showTiffChkBox->isChecked());
    store.writeEntry(SettingsKey::kJpegShowAgain, showJpegChkBox->isChecked());
    // Tested in turn with 1 as the remainder, the mirror of the switch above.
    store.writeEntry(SettingsKey::kNumThreads, twoThreadsRBtn->isChecked()     ? 2
                                               : fourThreadsRBtn->isChecked()  ? 4
                                               : eightThreadsRBtn->isChecked() ? 8
                                                                               : 1);
    const int64_t cacheChosen = kCacheStepMB * memSlider->value();
    // Compared in megabytes with the size read at the start, both in 64 bits. The value written is
    // at most 1488 and so fits the 32-bit entry.
    if (cacheChosen != cacheRead) {
        store.writeEntry(SettingsKey::kCacheMBytes, int32_t(cacheChosen));
        restart = true;
    }
    store.writeEntry(SettingsKey::kProfileAutoName, autoNameChkBox->isChecked());
    store.writeEntry(SettingsKey::kProfileAutoDir, autoDirChkBox->isChecked());
    store.writeEntry(SettingsKey::kProfileAutoLoad, autoLoadChkBox->isChecked());
    // Only a changed box is written, and the change asks for a restart.
    if (mutedIconsChkBox->isChecked() != mutedRead) {
        store.writeEntry(SettingsKey::kDesaturateIcons, mutedIconsChkBox->isChecked());
        restart = true;
    }
    // Written on a change only; the line after it runs in either case.
    if (animateChkBox->isChecked() != animateRead)
        store.writeEntry(SettingsKey::kAnimateSelections, animateChkBox->isChecked());
    // Hands the choice to the running program, which is why a change of this box does not count
    // towards the restart notice.
    AppContext::setAnimateSelections(animateChkBox->isChecked());
    store.writeEntry(SettingsKey::kZoomActual, actualPixelsRBtn->isChecked());
    const int previewChosen = preview175RBtn->isChecked()   ? 175
                              : preview250RBtn->isChecked() ? 250
                                                            : 350;
    // An absent entry reads as 350, so accepting that default writes nothing. A stored 300 shows
    // as 350 and is then written as 350.
    if (previewChosen != previewRead)
        store.writeEntry(SettingsKey::kPreviewSize, previewChosen);
    store.writeEntry(SettingsKey::kUsmDefaultZero, usmZeroChkBox->isChecked());
    // The criteria held by the settings object are updated as well as its stored entries: save()
    // writes the working copy, while these two lines change what matchCriteria() returns from now
    // on.
    store.matchCriteria().header.assign(editCriteria.header);
    store.matchCriteria().modes = editCriteria.modes;
    editCriteria.save(store);
    // The start-up retry reads everything again at once, and the main window
    // is yet to be built: nothing waits for a restart then.
    if (restart && !AppContext::initializing())
        notice(this, tr("Changes will take place next time you start Calvora"));
    return 1;
}

void PreferencesDlg::memSlider_valueChanged(int value) {
    // The slider's value is in steps, so 64 shows as "1024 mbytes".
    memLabel->setText(QString::number(kCacheStepMB * value) + QStringLiteral(" mbytes"));
}

// Runs the body of a slot and turns a standard exception into a warning box, because Qt does not
// support exceptions passing through its event loop. A return inside the passed function ends only
// that function.
template <class Work>
void PreferencesDlg::guarded(Work work) {
    try {
        work();
    } catch (const std::exception& e) {
        try {
            // The exception's text is read as UTF-8. The inner try covers the warning box itself
            // failing, for instance for lack of memory.
            showWarning(this, QString::fromUtf8(e.what()));
        } catch (...) {
            // Nothing is left to report through; the dialog stays usable.
        }
    }
}

// Shared by the two folder buttons. The choice is stored at once, so it stays even if the
// preferences are then cancelled; the text with its %1 rewrites the label to match.
void PreferencesDlg::pickFolder(const char* key, const QString& current, const char* objectName,
                                const QString& caption, const QString& labelText, QLabel* label) {
    guarded([&] {
        AppSettings& store = *appSettings();
        FileRequest request;
        request.parent = this;
        request.caption = caption;
        // The search starts at the stored folder, or at the passed one while nothing is stored,
        // the same order run() uses for the label.
        request.start = store.readEntry(key, current) + QLatin1Char('/');
        request.objectName = QString::fromLatin1(objectName);
        const QString chosen = prompts().existingFolder(request);
        // An empty answer means the user cancelled: setting and label stay as they are.
        if (chosen.isEmpty())
            return;
        store.writeEntry(key, chosen);
        setFolderText(label, labelText.arg(chosen));
        // During start-up the notice is left out, as in run().
        if (!AppContext::initializing())
            notice(this, tr("You must restart Calvora for the change to take effect"));
    });
}

void PreferencesDlg::tmpfileBtn_clicked() {
    pickFolder(SettingsKey::kScratchDir, scratchInUse(), "get existing directory",
               QStringLiteral("Choose a directory for the scratch file"),
               tr("Scratch file folder: %1"), tmpfileLabel);
}

void PreferencesDlg::profilesFolderBtn_clicked() {
    pickFolder(SettingsKey::kProfilesFolder, appSettings()->profilesFolder(), "get existing folder",
               QStringLiteral("Choose a noise profiles folder"), tr("Noise profiles folder: %1"),
               profilesFolderLabel);
}

void PreferencesDlg::setTiffOptions() {
    guarded([&] {
        TiffOptions options;
        // The options come fresh from the settings on each click and go back only after OK,
        // independent of how the preferences themselves are closed.
        options.readSettings(*appSettings(), kTiffOptionsPrefix);
        TiffOptionsDlg dlg(this, "tiff options prefs", true);
        if (dlg.editOptions(options, true))
            options.writeSettings(*appSettings(), kTiffOptionsPrefix);
    });
}

void PreferencesDlg::setJpegOptions() {
    guarded([&] {
        JpegOptions options;
        // The same cycle as for TIFF, under the JPEG prefix.
        options.readSettings(*appSettings(), kJpegOptionsPrefix);
        JpegOptionsDlg dlg(this, "jpeg options prefs", true);
        if (dlg.editOptions(options, true))
            options.writeSettings(*appSettings(), kJpegOptionsPrefix);
    });
}

void PreferencesDlg::matchCriteriaBtn_clicked() {
    guarded([&] {
        // Auto fill then fills what an empty record supplies: megapixels 0.
        const JImageMetadata empty;
        // The empty record above must outlive this dialog, which uses it during its run.
        CVMatchCriteria dlg(this);
        // The result needs no check: the criteria change only after OK there. They remain in the
        // working copy until run() stores them.
        dlg.run(imageMetadata ? imageMetadata : &empty, editCriteria);
    });
}

void PreferencesDlg::imageCacheHelpClicked() {
    // Pops up the overview that setHelpTexts() attached to the button; the other four help buttons
    // work alike.
    showWhatsThis(imageCacheHelpBtn);
}
void PreferencesDlg::fileSaveHelpClicked() {
    showWhatsThis(fileSaveHelpBtn);
}
void PreferencesDlg::multiprocHelpClicked() {
    showWhatsThis(multiprocHelpBtn);
}
void PreferencesDlg::profileHelpClicked() {
    showWhatsThis(profileHelpBtn);
}
void PreferencesDlg::otherHelpClicked() {
    showWhatsThis(otherHelpBtn);
}

// Runs once, from the constructor. Widgets that are members are reached directly, the others by
// object name through findChild(), whose result is used at once, so the names must match those
// given in the page builders.
void PreferencesDlg::setHelpTexts() {
    // Set on the dialog itself, this text answers for each spot without a help text of its own.
    setWhatsThis(
        tr("The <b>Preferences dialog</b> allows you to customize various aspects of the "
           "behavior of Calvora."));
    m_okBtn->setWhatsThis(
        tr("Click the <b>OK button</b> to commit your changes and dismiss the dialog."));
    m_cancelBtn->setWhatsThis(
        tr("The <b>Cancel button</b> dismisses the dialog without saving changes."));

    // One text serves the label, the slider and the size display, so that the whole row answers
    // alike.
    const QString ram =
        tr("The <b>RAM Usage</b> slider controls how much system memory is made available to the "
           "image cache. ") +
        tr("More memory is better, but leave enough for the operating system and other "
           "applications. ") +
        tr("Allow about 20 bytes per pixel for the image as read, the filtered image and "
           "auxiliary buffers: 120 megabytes for a 6-megapixel image.");
    // The casts give the list one element type, which the braces need to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(findChild<QLabel*>("ramLabel")),
                       static_cast<QWidget*>(memSlider), static_cast<QWidget*>(memLabel)})
        w->setWhatsThis(ram);
    const QString scratch =
        tr("The <b>Scratch file location</b> should be set to a fast, internal hard disk with "
           "plenty of free space. ") +
        tr("A few gigabytes should be free: image data that does not fit in memory is swapped "
           "to the scratch file.");
    tmpfileLabel->setWhatsThis(scratch);
    tmpfileBtn->setWhatsThis(scratch);
    // This is the text that a click on the help button pops up, so it describes the page and not
    // the button.
    makeWhatsThis(
        imageCacheHelpBtn,
        tr("<p>The <b>Image cache</b> optimizes the utilization of memory for images. ") +
            tr("Parts of images that are not needed at the moment are swapped to disk, so that "
               "several images, or very large ones, can be open in modest memory. ") +
            tr("It works better than the virtual memory of the system, and best with plenty of "
               "memory.</p>") +
            closingSentence());

    invokeSaveAsChkBox->setWhatsThis(
        tr("If you enable <b>Invoke Save As on first save</b>, then the File Save command will "
           "invoke File Save As the first time an image is saved. ") +
        tr("It guards against overwriting the image you opened."));
    rememberDirChkBox->setWhatsThis(
        tr("The <b>Remember directory for Save As</b> option controls the initial directory when "
           "the Save As dialog is displayed. ") +
        tr("When it is on, Save As starts in the folder of the last successful Save As; when it "
           "is off, Save As follows File Open. ") +
        tr("The first suits saving all results in one place, the second saving them beside the "
           "originals."));
    const QString suffix =
        tr("The <b>default suffix</b> is appended to the current file name when you invoke the "
           "Save As command. ") +
        tr("You can accept the proposed name or change it. ") +
        tr("With the suffix \"_filtered\", \"beach.tif\" is proposed as "
           "\"beach_filtered.tif\". ") +
        tr("A name that already ends with the suffix gets no second one.");
    // The caption is found by the name set in createFileSavePage().
    findChild<QLabel*>("suffixLabel")->setWhatsThis(suffix);
    saveSuffixEdit->setWhatsThis(suffix);
    showTiffChkBox->setWhatsThis(
        tr("The <b>Show TIFF options on Save As</b> preference controls whether the Save As "
           "command displays the TIFF options dialog each time you save a TIFF file. ") +
        tr("Clear it if you always use the same TIFF settings."));
    tiffOptionsBtn->setWhatsThis(
        tr("The <b>TIFF options dialog</b> allows you to set options for saving TIFF files. ") +
        tr("With the show option on, the dialog also appears at each Save As of a TIFF file."));
    showJpegChkBox->setWhatsThis(
        tr("The <b>Show JPEG options on Save As</b> preference controls whether the Save As "
           "command displays the JPEG options dialog each time you save a JPEG file. ") +
        tr("Clear it if you always use the same JPEG settings."));
    jpegOptionsBtn->setWhatsThis(
        tr("The <b>JPEG options dialog</b> allows you to set options for saving JPEG files. ") +
        tr("With the show option on, the dialog also appears at each Save As of a JPEG file."));
    makeWhatsThis(fileSaveHelpBtn,
                  tr("The <b>File Save preferences</b> page allows you to customize the "
                     "behavior of the File Save and File Save As commands.") +
                      closingSentence());

    oneThreadRBtn->setWhatsThis(
        tr("Select <b>one worker thread</b> if your computer has a single CPU."));
    twoThreadsRBtn->setWhatsThis(tr("Select <b>two worker threads</b>."));
    fourThreadsRBtn->setWhatsThis(
        tr("Select <b>four worker threads</b> if your computer has two CPUs or a hyperthreaded "
           "CPU") +
        tr("; in tests four threads did better than two."));
    eightThreadsRBtn->setWhatsThis(tr("Select <b>eight worker threads</b> for filtering"));
    makeWhatsThis(
        multiprocHelpBtn,
        tr("<p>The <b>Multiprocessing preferences</b> page allows you to enable or disable "
           "support for multiple processors. ") +
            tr("More threads shorten processing on hyperthreaded or multi-processor "
               "computers. ") +
            tr("A thread is a unit of execution that the system distributes over the "
               "processors. ") +
            tr("The best number may take some experimenting; four suits a dual-processor "
               "machine.</p>") +
            closingSentence());

    autoNameChkBox->setWhatsThis(
        tr("<p>If you enable the <b>propose name based on annotations</b> option, then a file "
           "name will be generated automatically when you save a noise profile. ") +
        tr("The name is built from short forms of the annotations and can be long; it helps to "
           "tell profiles of one camera apart. ") +
        tr("The automatic profile loader does not need it: it reads the annotations and ignores "
           "file names.</p>"));
    autoDirChkBox->setWhatsThis(
        tr("<p>The <b>automatic folder naming</b> option creates folders for noise profiles "
           "based on the Manufacturer, Model, and film annotations, if present. ") +
        tr("It is recommended: the automatic profile loader expects folders named this "
           "way.</p>"));
    autoLoadChkBox->setWhatsThis(
        tr("<p>If you enable the <b>automatic profile loader</b>, then Calvora will attempt to "
           "find a matching noise profile when you open an image. ") +
        tr("The EXIF data of the image is compared with the annotations of the profiles: "
           "Manufacturer, Model and ISO must match exactly, Sharpness, Contrast and Saturation "
           "need not. ") +
        tr("Without a match the last loaded profile is used, and the title bar tells whether "
           "the match succeeded. ") +
        tr("A matched profile is loaded and the Noise Filter tool activated.</p>"));
    const QString folder =
        tr("The <b>noise profiles folder</b> determines where the autoloader will search for "
           "profiles. ") +
        tr("By default it is the NoiseProfiles folder below your home folder.");
    profilesFolderLabel->setWhatsThis(folder);
    profilesFolderBtn->setWhatsThis(folder);
    // The folder is filled in while the dialog is constructed, so a folder chosen later does not
    // appear in this text while the same dialog lives. The call of arg() binds to the one string
    // before it; the other parts may hold percent signs untouched.
    makeWhatsThis(
        profileHelpBtn,
        tr("<p>The <b>Profile preferences</b> page contains options for naming and auto-loading "
           "noise profiles.</p>") +
            tr("<p>The automatic profile loader matches the EXIF data of an opened image against "
               "the annotations of the profiles. ") +
            tr("Profiles are filed in folders by Manufacturer and Model, for example "
               "\"NoiseProfiles/Canon/CanonEOS10D/\". ") +
            tr("NoiseProfiles is the root profile directory, and it is located in %1.</p>")
                .arg(appSettings()->profilesFolder()) +
            tr("<p>Automatic folder naming creates such folders; the loader ignores file "
               "names. ") +
            tr("Profiles from elsewhere are filed by the Install Noise Profiles command of the "
               "File menu.</p>") +
            closingSentence());

    mutedIconsChkBox->setWhatsThis(
        tr("If you select <b>use muted colors</b>, then icons in the user interface will be "
           "desaturated. ") +
        tr("It makes the interface less distracting."));
    animateChkBox->setWhatsThis(
        tr("The <b>Animate selections</b> option enables or disables the \"marching ants\" "
           "effect for selection rectangles."));
    fitWindowRBtn->setWhatsThis(
        tr("If <b>Fit image to window</b> is selected and you open an image, the image will be "
           "automatically zoomed to fit within the current viewing window."));
    actualPixelsRBtn->setWhatsThis(
        tr("If <b>Zoom to actual pixels</b> is selected, an image will be displayed at 1:1 "
           "magnification when it is opened."));
    const QString preview =
        tr("The <b>Filter preview size</b> selectors determine the size of the preview "
           "rectangle used by the Noise Filter tool. ") +
        tr("A smaller size may respond faster on a slow computer.");
    // A name lookup again, since the box is local to createOtherPage().
    findChild<QGroupBox*>("previewBox")->setWhatsThis(preview);
    usmZeroChkBox->setWhatsThis(
        tr("When checked, the <b>USM zero default</b> option causes the sharpening amount to be "
           "reset to zero") +
        tr(" when a profile or filter settings are loaded or reset."));
    makeWhatsThis(otherHelpBtn,
                  tr("The <b>Miscellaneous preferences</b> page customizes the appearance "
                     "of the user interface and default zooming behavior.") +
                      closingSentence());
}
