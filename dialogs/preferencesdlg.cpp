#include "dialogs/preferencesdlg.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/jutil.h"
#include "process/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/prompts.h"

namespace {

// The scratch folder in use, the default of the folder setting.
QString scratchInUse() {
    const AppContext* context = AppContext::instance();
    return context ? context->scratchDir() : QDir::tempPath();
}

// The slider counts steps of 16 MB, from 32 MB to the machine's memory (at
// most 1488 MB).
int sliderMaximum() {
    return int(std::min<int64_t>(93, (systemMemoryMB() + 1) / 16));
}

int defaultMBytes() {
    return int(std::min<int64_t>(1024, systemMemoryMB() * 8 / 10));
}

// A folder label keeps to its width: long paths lose their middle, and the
// tool tip shows them whole.
void setFolderText(QLabel* label, const QString& text) {
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->maximumWidth()));
}

void notice(QWidget* parent, const QString& text) {
    MessageRequest request;
    request.parent = parent;
    request.kind = MessageKind::Information;
    request.text = text;
    request.buttons = {QStringLiteral("OK")};
    prompts().message(request);
}

}  // namespace

PreferencesDlg::PreferencesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Preferences"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto* page = new QWidget(tabs);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(10, 10, 10, 10);
    auto* group = new QGroupBox(tr("Image cache settings"), page);
    auto* groupLayout = new QVBoxLayout(group);
    auto* memRow = new QHBoxLayout;
    memRow->addWidget(new QLabel(tr("RAM usage"), group));
    memSlider = new QSlider(Qt::Horizontal, group);
    memSlider->setRange(2, std::max(2, sliderMaximum()));
    memRow->addWidget(memSlider);
    memLabel = new QLabel(tr("N megabytes"), group);
    memLabel->setMinimumWidth(
        memLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 mbytes")));
    memRow->addWidget(memLabel);
    memRow->addStretch();
    groupLayout->addLayout(memRow);
    auto* scratchRow = new QHBoxLayout;
    tmpfileLabel = new QLabel(tr("Scratch file folder"), group);
    tmpfileLabel->setMaximumWidth(300);
    scratchRow->addWidget(tmpfileLabel);
    tmpfileBtn = new QPushButton(tr("Change..."), group);
    scratchRow->addWidget(tmpfileBtn);
    scratchRow->addStretch();
    groupLayout->addLayout(scratchRow);
    groupLayout->addStretch();
    pageLayout->addWidget(group);
    pageLayout->addStretch();
    tabs->addTab(page, QStringLiteral("Image cache"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* okay = new QPushButton(tr("&OK"), this);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    okay->setShortcut(QKeySequence());
    cancel->setShortcut(QKeySequence());
    okay->setDefault(true);
    okay->setAutoDefault(true);
    cancel->setAutoDefault(true);
    buttons->addWidget(okay);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(okay, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(memSlider, &QSlider::valueChanged, this, &PreferencesDlg::memSlider_valueChanged);
    connect(tmpfileBtn, &QPushButton::clicked, this, &PreferencesDlg::tmpfileBtn_clicked);
    resize(minimumSizeHint().expandedTo(QSize(550, 320)));
}

bool PreferencesDlg::run(const JImageMetadata* metadata) {
    imageMetadata = metadata;
    AppSettings& s = *appSettings();
    setFolderText(
        tmpfileLabel,
        tr("Scratch file folder:  %1").arg(s.readEntry(SettingsKey::kScratchDir, scratchInUse())));
    const int stored = s.readNumEntry(SettingsKey::kCacheMBytes, defaultMBytes());
    // A negative size reads as a huge unsigned one, so the slider stands at
    // its top, as it does for any size beyond the machine's memory.
    memSlider->setValue(
        int(std::min<uint32_t>(uint32_t(stored) >> 4, uint32_t(memSlider->maximum()))));
    memSlider_valueChanged(memSlider->value());

    if (prompts().runDialog(*this) != QDialog::Accepted)
        return false;

    const int chosen = 16 * memSlider->value();
    if (chosen != stored) {
        s.writeEntry(SettingsKey::kCacheMBytes, chosen);
        // During start-up the retry uses the new size at once.
        if (!AppContext::initializing())
            notice(this, tr("Changes will take place next time you start Calvora"));
    }
    return true;
}

bool PreferencesDlg::edit(QWidget* parent, const JImageMetadata* metadata) {
    PreferencesDlg dialog(parent);
    return dialog.run(metadata);
}

void PreferencesDlg::memSlider_valueChanged(int value) {
    memLabel->setText(QString::number(16 * value) + QStringLiteral(" mbytes"));
}

void PreferencesDlg::tmpfileBtn_clicked() {
    AppSettings& s = *appSettings();
    FileRequest request;
    request.parent = this;
    request.caption = QStringLiteral("Choose a directory for the scratch file");
    request.start = s.readEntry(SettingsKey::kScratchDir, scratchInUse()) + QLatin1Char('/');
    request.objectName = QStringLiteral("get existing directory");
    const QString folder = prompts().existingFolder(request);
    if (folder.isNull())
        return;
    s.writeEntry(SettingsKey::kScratchDir, folder);
    setFolderText(tmpfileLabel, tr("Scratch file folder: %1").arg(folder));
    if (!AppContext::initializing())
        notice(this, tr("You must restart Calvora for the change to take effect"));
}
