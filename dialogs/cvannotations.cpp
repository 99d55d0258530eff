/*
 * Builds a two-tab annotation form and moves values between its controls and a working header. The
 * constructor builds the pages, which bind their controls to header fields in m_fields; loading,
 * storing, clearing and auto filling all go through those bindings. setAnnotations() replaces the
 * working header and then shows it. applyToProfile() goes the other way, from controls to working
 * header to profile, and is the one place here that changes a profile.
 */
#include "dialogs/cvannotations.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/metadata/jimagemetadata.h"
#include "dialogs/annotationhelp.h"
#include "dialogs/choicecombo.h"
#include "dialogs/formparts.h"
#include "noise/jnoiseprofile.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"

namespace {

using H = JProfileHeader;

// The grid every page holds: labels in columns 0 and 3, controls in 1 and 4.
struct PageGrid {
    QWidget* page;
    QGridLayout* grid;
};

// Nests a column layout in a row layout, so that the stretch at the end of each pushes the grid to
// the top left and the rows do not spread out when the tab grows.
PageGrid makePage(QWidget* owner) {
    auto* page = new QWidget(owner);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(5, 5, 5, 5);
    outer->addLayout(column);
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    column->addLayout(grid);
    auto* gap = new QWidget(page);
    gap->setMinimumWidth(20);
    // Column 2 holds nothing but this spacer; its 20 pixels part the left label and control pair
    // from the right one.
    grid->addWidget(gap, 0, 2);
    column->addStretch();
    outer->addStretch();
    return {page, grid};
}

QComboBox* choiceCombo(QWidget* page, const ChoiceList& list) {
    auto* c = new QComboBox(page);
    fillChoiceComboWithBlank(c, list, kBlankChoice);
    return c;
}

// `editable` lets the user enter a text that is not in the list; of the controls here, color space
// alone asks for it.
QComboBox* textCombo(QWidget* page, const QStringList& texts, bool editable = false) {
    auto* c = new QComboBox(page);
    c->setEditable(editable);
    fillComboWithBlank(c, texts);
    return c;
}

}  // namespace

CVAnnotations::CVAnnotations(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Comes before the page builders, which read the choice lists while they fill their combos.
    initChoiceLists();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(createBasicPage(), tr("Basic"));
    m_tabs->addTab(createOtherPage(), tr("Other"));
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_clearBtn = makeFormButton(tr("Clear"), this);
    m_clearBtn->setDefault(true);
    connect(m_clearBtn, &QPushButton::clicked, this, &CVAnnotations::clear);
    m_clearBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::ClearButton));

    m_autoFillBtn = makeFormButton(tr("Auto fill"), this);
    // If the form is built inside a dialog, the default role passes from Clear to this button,
    // since a QDialog has one default button at a time.
    m_autoFillBtn->setDefault(true);
    connect(m_autoFillBtn, &QPushButton::clicked, this, &CVAnnotations::autoFill);
    m_autoFillBtn->setWhatsThis(AnnotationHelp::extra(AnnotationHelp::Extra::AutoFillButton));

    m_helpBtn = makeHelpButton(this, tr("Overview of annotations"));
    setOverviewHelp();
    connect(m_helpBtn, &QToolButton::clicked, this, &CVAnnotations::helpBtn_clicked);

    auto* buttons = new QHBoxLayout;
    buttons->addSpacing(10);
    buttons->addWidget(m_clearBtn);
    buttons->addWidget(m_autoFillBtn);
    buttons->addStretch();
    buttons->addWidget(m_helpBtn);

    layout->addWidget(m_tabs);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
}

QWidget* CVAnnotations::createBasicPage() {
    PageGrid p = makePage(this);
    // Puts the label in `column` and the control in the next one: 0 fills columns 0 and 1, 3 fills
    // columns 3 and 4. Both get the same help text, so it does not matter which of them the user
    // asks about.
    auto row = [&](int r, int column, const QString& label, QWidget* control, H::FieldId id) {
        auto* l = new QLabel(label, p.page);
        l->setFont(font());
        p.grid->addWidget(l, r, column);
        p.grid->addWidget(control, r, column + 1);
        const QString help = AnnotationHelp::field(id);
        l->setWhatsThis(help);
        control->setWhatsThis(help);
    };
    auto* maker = new QLineEdit(p.page);
    maker->setMinimumWidth(100);
    auto* model = new QLineEdit(p.page);
    auto* film = new QLineEdit(p.page);
    auto* megapixels = textCombo(p.page, megapixelsChoices());
    auto* iso = textCombo(p.page, isoChoices());
    auto* exposure = choiceCombo(p.page, exposureCompChoices());
    exposure->setMaxVisibleItems(25);
    auto* sharpness = choiceCombo(p.page, levelChoices());
    sharpness->setMinimumWidth(100);
    auto* contrast = choiceCombo(p.page, levelChoices());
    auto* saturation = choiceCombo(p.page, levelChoices());
    auto* quality = choiceCombo(p.page, qualityChoices());

    row(0, 0, tr("Manufacturer "), maker, H::Maker);
    row(1, 0, tr("Model "), model, H::Model);
    row(2, 0, tr("Film"), film, H::Film);
    row(3, 0, tr("Megapixels"), megapixels, H::Megapixels);
    row(4, 0, tr("ISO"), iso, H::Iso);
    row(0, 3, tr("Exposure corr."), exposure, H::ExposureComp);
    row(1, 3, tr("Sharpness"), sharpness, H::Sharpness);
    row(2, 3, tr("Contrast"), contrast, H::Contrast);
    row(3, 3, tr("Saturation"), saturation, H::Saturation);
    row(4, 3, tr("Quality"), quality, H::Quality);

    // Being laid out is not enough: a control that is not bound here would show, but loading,
    // storing, Clear and Auto fill would pass it by.
    m_fields.bind(H::Maker, maker);
    m_fields.bind(H::Model, model);
    m_fields.bind(H::Film, film);
    m_fields.bind(H::Megapixels, megapixels);
    m_fields.bind(H::Iso, iso);
    m_fields.bind(H::ExposureComp, exposure);
    m_fields.bind(H::Sharpness, sharpness);
    m_fields.bind(H::Contrast, contrast);
    m_fields.bind(H::Saturation, saturation);
    m_fields.bind(H::Quality, quality);
    return p.page;
}

QWidget* CVAnnotations::createOtherPage() {
    PageGrid p = makePage(this);
    auto row = [&](int r, int column, const QString& label, QWidget* control, H::FieldId id,
                   int rowSpan = 1) {
        auto* l = new QLabel(label, p.page);
        l->setFont(font());
        p.grid->addWidget(l, r, column);
        p.grid->addWidget(control, r, column + 1, rowSpan, 1);
        const QString help = AnnotationHelp::field(id);
        l->setWhatsThis(help);
        control->setWhatsThis(help);
    };
    auto* illuminant = choiceCombo(p.page, illuminantChoices());
    illuminant->setMaximumWidth(110);
    illuminant->setMaxVisibleItems(25);
    auto* multisampling = choiceCombo(p.page, multisamplingChoices());
    auto* temperature = choiceCombo(p.page, temperatureChoices());
    temperature->setMaxVisibleItems(25);
    auto* shutter = choiceCombo(p.page, shutterSpeedChoices());
    shutter->setMaxVisibleItems(25);
    auto* colorspace = textCombo(p.page, colorSpaceChoices(), true);
    auto* author = new QLineEdit(p.page);
    auto* comment = new QPlainTextEdit(p.page);
    // Two rows high, so that its rows keep the height of the others.
    comment->setMaximumHeight(2 * shutter->sizeHint().height() + p.grid->spacing());

    row(0, 0, tr("Illumination"), illuminant, H::Illuminant);
    row(1, 0, tr("Multisampling"), multisampling, H::Multisampling);
    row(2, 0, tr("Temperature"), temperature, H::Temperature);
    row(3, 0, tr("Exposure"), shutter, H::ShutterSpeed);
    row(4, 0, tr("Color space"), colorspace, H::ColorSpace);
    row(0, 3, tr("Author"), author, H::Author);
    // Starts at row 2 and spans two rows, so it ends at row 3 beside Exposure; row 1 of the right
    // half stays empty.
    row(2, 3, tr("Comments"), comment, H::Comment, 2);

    // These seven and the ten of the basic page make up the 17 header fields.
    m_fields.bind(H::Illuminant, illuminant);
    m_fields.bind(H::Multisampling, multisampling);
    m_fields.bind(H::Temperature, temperature);
    m_fields.bind(H::ShutterSpeed, shutter);
    m_fields.bind(H::ColorSpace, colorspace);
    m_fields.bind(H::Author, author);
    m_fields.bind(H::Comment, comment);
    return p.page;
}

void CVAnnotations::setOverviewHelp() {
    makeWhatsThis(m_helpBtn, AnnotationHelp::widgetOverview());
}

// Replaces whatever the controls held, so a host that wants pending edits calls applyToProfile()
// first.
void CVAnnotations::setAnnotations(const JProfileHeader& annotations) {
    m_header.assign(annotations);
    loadFields();
}

// `profile` must not be null: its header is read even when nothing changed.
bool CVAnnotations::applyToProfile(JNoiseProfile* profile) {
    // Brings the edits into the working header first; without this the comparison would miss what
    // the user changed since the last load or store.
    storeFields();
    if (m_header.equals(profile->header()))
        return false;
    profile->setHeader(m_header);
    return true;
}

void CVAnnotations::loadFields() {
    m_fields.load(m_header);
}

void CVAnnotations::storeFields() {
    m_fields.store(m_header);
}

// Changes the working header and the controls alone; a profile gets the result at the next
// applyToProfile().
void CVAnnotations::autoFill() {
    m_fields.autoFill(m_header, m_metadata);
}

void CVAnnotations::clear() {
    m_fields.clear(m_header);
}

void CVAnnotations::helpBtn_clicked() {
    showWhatsThis(m_helpBtn);
}
