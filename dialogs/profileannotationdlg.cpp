/*
 * Builds and runs a modal form for editing the annotation fields of a noise profile header; a
 * second mode edits the default values for the automatic profile loader. The constructor creates
 * the widgets and binds each input control to a header field through m_fields, which then does the
 * loading, storing, filling and clearing. A run goes from the caller's header to the working
 * header m_header, on to the controls, and back the same way after acceptance. The form must
 * therefore be built before run is called, and the caller's header changes only when the dialog is
 * accepted.
 */
#include "dialogs/profileannotationdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/metadata/jimagemetadata.h"
#include "dialogs/annotationhelp.h"
#include "dialogs/choicecombo.h"
#include "dialogs/formparts.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

using H = JProfileHeader;

}  // namespace

// buildForm must come first because it creates the auto-load checkbox, and does so in defaults
// mode only. From then on a non-null m_autoLoadChk stands for that mode, both here and in run. The
// setting is read with true as its fallback.
ProfileAnnotationDlg::ProfileAnnotationDlg(QWidget* parent, bool defaultsMode) : QDialog(parent) {
    setObjectName(QStringLiteral("annoation_dlg"));
    setModal(true);
    buildForm(defaultsMode);
    if (m_autoLoadChk)
        m_autoLoadChk->setChecked(
            appSettings()->readBoolEntry(SettingsKey::kProfileAutoLoad, true));
}

// Lays out label and control pairs in a grid, with the note and the button row below. The mode
// changes the title, help texts, note and Megapixels label, adds the checkbox and hides the author
// and comment fields. Widgets hang under the dialog through container, so Qt deletes them with it.
void ProfileAnnotationDlg::buildForm(bool defaultsMode) {
    setWindowTitle(defaultsMode ? tr("Set auto-loader default values")
                                : tr("Edit noise profile properties"));
    // The form sits in one container with a 10-pixel margin all round.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    // The dialog stays at its layout's size hint: the user can't resize it, and it takes less room
    // when fields are hidden in defaults mode.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* container = new QWidget(this);
    outer->addWidget(container);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    // An empty widget holds column 2 open by at least 20 pixels, separating the pairs in columns 0
    // and 1 from those in columns 3 and 4.
    auto* gap = new QWidget(container);
    gap->setMinimumWidth(20);
    grid->addWidget(gap, 0, 2);
    const QFont labelFont = smallFont(this);

    auto addLabel = [&](const QString& text, int row, int column, const QString& help) {
        auto* l = new QLabel(text, container);
        l->setFont(labelFont);
        l->setWhatsThis(help);
        grid->addWidget(l, row, column);
        return l;
    };
    // Puts the label at the given column and the control one to its right, with the same help text
    // on both. A label at column 3 thus has its control in column 4. The label is returned so that
    // the caller can hide it together with its control.
    auto addField = [&](H::FieldId id, const QString& label, int row, int column, QWidget* control,
                        int rowSpan = 1) {
        const QString help = AnnotationHelp::field(id, defaultsMode);
        QLabel* l = addLabel(label, row, column, help);
        control->setWhatsThis(help);
        grid->addWidget(control, row, column + 1, rowSpan, 1);
        return l;
    };
    auto choiceCombo = [&](const ChoiceList& list) {
        auto* c = new QComboBox(container);
        fillChoiceComboWithBlank(c, list, kBlankChoice);
        return c;
    };
    // Fills the list from plain strings rather than a ChoiceList. An editable one, here the color
    // space, also accepts text that isn't in the list.
    auto textCombo = [&](const QStringList& texts, bool editable) {
        auto* c = new QComboBox(container);
        c->setEditable(editable);
        fillAnnotationCombo(c, texts);
        c->setMaxVisibleItems(15);
        return c;
    };

    auto* maker = new QLineEdit(container);
    maker->setMinimumWidth(200);
    auto* model = new QLineEdit(container);
    model->setMinimumWidth(200);
    auto* film = new QLineEdit(container);
    auto* megapixels = textCombo(megapixelsChoices(), false);
    auto* iso = textCombo(isoChoices(), false);
    auto* sharpness = choiceCombo(levelChoices());
    auto* contrast = choiceCombo(levelChoices());
    auto* saturation = choiceCombo(levelChoices());
    auto* quality = choiceCombo(qualityChoices());
    auto* illuminant = choiceCombo(illuminantChoices());
    auto* multisampling = choiceCombo(multisamplingChoices());
    auto* temperature = choiceCombo(temperatureChoices());
    auto* shutter = choiceCombo(shutterSpeedChoices());
    auto* colorspace = textCombo(colorSpaceChoices(), true);
    auto* author = new QLineEdit(container);
    author->setMinimumWidth(200);
    auto* comment = new QPlainTextEdit(container);

    addField(H::Maker, tr(" Manufacturer "), 0, 0, maker);
    addField(H::Model, tr(" Model "), 1, 0, model);
    addField(H::Film, tr(" Film"), 2, 0, film);
    addField(H::Megapixels, defaultsMode ? tr("*Megapixels") : tr(" Megapixels"), 3, 0, megapixels);
    addField(H::Iso, tr(" ISO"), 4, 0, iso);
    addField(H::Sharpness, tr(" Sharpness"), 5, 0, sharpness);
    addField(H::Contrast, tr(" Contrast"), 6, 0, contrast);
    addField(H::Saturation, tr(" Saturation"), 7, 0, saturation);
    addField(H::Quality, tr(" Quality"), 8, 0, quality);
    addField(H::Illuminant, tr(" Illumination"), 9, 0, illuminant);
    addField(H::Multisampling, tr(" Multisampling"), 10, 0, multisampling);
    addField(H::Temperature, tr(" Temperature"), 11, 0, temperature);
    addField(H::ShutterSpeed, tr(" Exposure"), 12, 0, shutter);
    addField(H::ColorSpace, tr(" Color space"), 13, 0, colorspace);
    QLabel* authorLabel = addField(H::Author, tr(" Author"), 0, 3, author);
    // The comment box starts at row 2 and spans 13 rows, so it ends at row 14, one below the color
    // space row.
    QLabel* commentLabel = addField(H::Comment, tr(" Comments"), 2, 3, comment, 13);

    // The fill functions chose 15 rows or fewer; these lists show up to 15.
    for (QComboBox* c : {illuminant, temperature, shutter})
        c->setMaxVisibleItems(15);
    // These limits affect only the height of the popup; longer lists scroll, so no choice is lost.
    for (QComboBox* c : {sharpness, contrast, saturation})
        c->setMaxVisibleItems(6);
    quality->setMaxVisibleItems(5);
    multisampling->setMaxVisibleItems(7);

    // Row 14 gets a blank label as a spacer and the checkbox goes below it, across both left
    // columns. Author and comment are hidden rather than left out, so the binding code below is
    // the same in both modes.
    if (defaultsMode) {
        const QString help = AnnotationHelp::extra(AnnotationHelp::Extra::AutoLoadBox);
        addLabel(QStringLiteral(" "), 14, 0, help);
        m_autoLoadChk = new QCheckBox(tr("Enable auto profile loader"), container);
        m_autoLoadChk->setWhatsThis(help);
        grid->addWidget(m_autoLoadChk, 15, 0, 1, 2);
        for (QWidget* w : {static_cast<QWidget*>(authorLabel), static_cast<QWidget*>(author),
                           static_cast<QWidget*>(commentLabel), static_cast<QWidget*>(comment)})
            w->hide();
    }

    // Each id must be paired with the control that addField placed under the same id, or a value
    // would appear beside the wrong label. A new field needs both calls.
    m_fields.bind(H::Maker, maker);
    m_fields.bind(H::Model, model);
    m_fields.bind(H::Film, film);
    m_fields.bind(H::Megapixels, megapixels);
    m_fields.bind(H::Iso, iso);
    m_fields.bind(H::Sharpness, sharpness);
    m_fields.bind(H::Contrast, contrast);
    m_fields.bind(H::Saturation, saturation);
    m_fields.bind(H::Quality, quality);
    m_fields.bind(H::Illuminant, illuminant);
    m_fields.bind(H::Multisampling, multisampling);
    m_fields.bind(H::Temperature, temperature);
    m_fields.bind(H::ShutterSpeed, shutter);
    m_fields.bind(H::ColorSpace, colorspace);
    m_fields.bind(H::Author, author);
    m_fields.bind(H::Comment, comment);

    auto* note = new QLabel(container);
    note->setFont(labelFont);
    // The note's line breaks and leading spaces are HTML, so the format is set explicitly instead
    // of being detected from the text.
    note->setTextFormat(Qt::RichText);
    if (defaultsMode)
        note->setText(
            tr("&nbsp;Nonempty values will be used by the automatic profile loader when<br>") +
            tr("&nbsp;corresponding values are not present in the image EXIF data.<br>") +
            tr("*Set Megapixels to \"---\" if you are using reduced-size images.<br>") +
            tr("&nbsp;Set it to the uncropped image size if you are using crops."));
    else
        note->setText(
            tr("Data in this form will be saved with the profile.  Make, Model, and ISO are<br>") +
            tr("the minimum fields needed to work with the automatic profile loader.<br>"));

    m_clearBtn = makeFormButton(tr("Clear"), container);
    m_autoFillBtn = makeFormButton(tr("Auto fill"), container);
    m_okBtn = makeFormButton(tr("Okay"), container);
    m_cancelBtn = makeFormButton(tr("Cancel"), container);
    // Each takes the default role from the one before: Okay keeps it.
    m_clearBtn->setDefault(true);
    m_autoFillBtn->setDefault(true);
    m_okBtn->setDefault(true);
    m_clearBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::ClearButton));
    m_autoFillBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::AutoFillButton));
    m_okBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::OkayButton));
    m_cancelBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::CancelButton));
    connect(m_clearBtn, &QPushButton::clicked, this, &ProfileAnnotationDlg::clear);
    connect(m_autoFillBtn, &QPushButton::clicked, this, &ProfileAnnotationDlg::autoFill);
    // Okay and Cancel only end the modal loop with a result; run does the storing once the loop
    // has returned.
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    m_helpBtn = makeHelpButton(container, QStringLiteral("Click for overview"));
    m_helpBtn->setMaximumWidth(32);
    JWhatsThis* overview = makeWhatsThis(m_helpBtn, AnnotationHelp::dialogOverview(defaultsMode));
    // Links clicked inside the overview popup arrive at helpLinkClicked, while the button itself
    // opens the popup.
    connect(overview, &JWhatsThis::onClicked, this, &ProfileAnnotationDlg::helpLinkClicked);
    connect(m_helpBtn, &QToolButton::clicked, this, &ProfileAnnotationDlg::helpBtnClicked);
    QToolButton* whatsThis = makeWhatsThisButton(container);
    whatsThis->setFixedWidth(32);

    // The stretches on both sides keep the four action buttons together in the middle and push the
    // two help buttons to the right edge.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_clearBtn);
    buttons->addWidget(m_autoFillBtn);
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    buttons->addStretch();
    buttons->addWidget(m_helpBtn);
    buttons->addSpacing(10);
    buttons->addWidget(whatsThis);
    buttons->addSpacing(10);

    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(note);
    layout->addSpacing(10);
    layout->addStretch();
    layout->addLayout(buttons);
}

// Edits through m_header and returns true only on acceptance. On any other result annotations and
// the auto-load setting are left as they were, even after Clear or Auto fill.
bool ProfileAnnotationDlg::run(JProfileHeader& annotations, const JImageMetadata* metadata) {
    m_header.assign(annotations);
    m_metadata = metadata;
    loadFields();
    const int result = prompts().runDialog(*this);
    // The metadata belongs to the caller, so the pointer is dropped as soon as the loop ends,
    // before either return.
    m_metadata = nullptr;
    if (result != QDialog::Accepted)
        return false;
    // The controls must be read into m_header first; otherwise annotations would miss what the
    // user typed.
    storeFields();
    annotations.assign(m_header);
    // Without the checkbox, when editing a profile, the stored setting isn't touched.
    if (m_autoLoadChk)
        appSettings()->writeEntry(SettingsKey::kProfileAutoLoad, m_autoLoadChk->isChecked());
    return true;
}

void ProfileAnnotationDlg::loadFields() {
    m_fields.load(m_header);
}

void ProfileAnnotationDlg::storeFields() {
    m_fields.store(m_header);
}

// Works from the image record given to run, passed on without a null check here. The result
// reaches the caller only through Okay.
void ProfileAnnotationDlg::autoFill() {
    m_fields.autoFill(m_header, m_metadata);
}

// Acts on the form and its working header, so Cancel still leaves the caller's values intact.
void ProfileAnnotationDlg::clear() {
    m_fields.clear(m_header);
}

// Shows the overview text that buildForm attached to this button.
void ProfileAnnotationDlg::helpBtnClicked() {
    showWhatsThis(m_helpBtn);
}

void ProfileAnnotationDlg::helpLinkClicked(const QString& link) {
    AppContext::showHelp(link);
}
