/*
 * Lets the user edit a set of match criteria in a modal table, where a row holds a field's label,
 * its policy if it has one, and an override value. run() copies the caller's criteria into
 * m_criteria, shows them, and copies them back only when the dialog is accepted. Override controls
 * are reached through the bindings in m_fields, policy combos through m_policies, which is indexed
 * like the modes array. Clear and Auto fill work on m_criteria, so Cancel also drops what they
 * did.
 */
#include "dialogs/cvmatchcriteria.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/metadata/jimagemetadata.h"
#include "dialogs/choicecombo.h"
#include "dialogs/formparts.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

using H = JProfileHeader;

}  // namespace

// The order is part of the data: loadFields() and storeFields() use the combo index as the stored
// mode, so 0 is soft match, 1 exact match and 2 ignore. The list is filled on the first call and
// then kept, so the names stay in the language that was active at that time.
const QStringList& CVMatchCriteria::matchPolicyNames() {
    static QStringList names;
    if (names.isEmpty())
        names << tr("Soft match") << tr("Exact match") << tr("Ignore");
    return names;
}

CVMatchCriteria::CVMatchCriteria(QWidget* parent) : QDialog(parent) {
    setModal(true);
    matchPolicyNames();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);

    m_clearBtn = makeFormButton(tr("Clear"), this);
    m_autoFillBtn = makeFormButton(tr("Auto fill"), this);
    m_okBtn = makeFormButton(tr("&OK"), this);
    m_cancelBtn = makeFormButton(tr("&Cancel"), this);
    // Each takes the default role from the one before: OK keeps it.
    m_clearBtn->setDefault(true);
    m_autoFillBtn->setDefault(true);
    m_okBtn->setDefault(true);
    connect(m_clearBtn, &QPushButton::clicked, this, &CVMatchCriteria::clear);
    connect(m_autoFillBtn, &QPushButton::clicked, this, &CVMatchCriteria::autoFill);
    // accept and reject set the dialog result that run() tests; no values are moved here.
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    m_helpBtn = makeHelpButton(this, tr("Overview of annotations"));
    connect(m_helpBtn, &QToolButton::clicked, this, &CVMatchCriteria::helpBtn_clicked);
    setOverviewHelp();

    auto* buttons = new QHBoxLayout;
    buttons->addSpacing(5);
    buttons->addWidget(m_helpBtn);
    buttons->addStretch();
    buttons->addWidget(m_clearBtn);
    buttons->addWidget(m_autoFillBtn);
    buttons->addStretch();
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    buttons->addStretch();

    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    auto* legendPlus = new QLabel(
        tr("(+) Unless overridden, item will be filled with corresponding image EXIF data (if "
           "present)."),
        this);
    auto* legendMinus = new QLabel(tr("(-) Item will be empty unless overridden."), this);

    auto* table = new QHBoxLayout;
    table->addLayout(grid);
    table->addStretch();
    layout->addLayout(table);
    layout->addSpacing(10);
    layout->addWidget(legendPlus);
    layout->addWidget(legendMinus);
    layout->addSpacing(15);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    QFont titleFont = font();
    titleFont.setWeight(QFont::Bold);
    const QStringList titles = {tr("Item"), tr("Policy"), tr("Override")};
    // The titles take grid row 0, which is why the field rows below count from 1.
    for (int column = 0; column < 3; ++column) {
        auto* title = new QLabel(titles[column], this);
        title->setFont(titleFont);
        grid->addWidget(title, 0, column, Qt::AlignHCenter);
    }

    // With `rows` left at 0 the combo keeps the visible row count it has after filling.
    auto choiceCombo = [this](const ChoiceList& list, int rows = 0) {
        auto* c = new QComboBox(this);
        fillChoiceComboWithBlank(c, list, kBlankChoice);
        if (rows > 0)
            c->setMaxVisibleItems(rows);
        return c;
    };
    auto textCombo = [this](const QStringList& texts, bool editable) {
        auto* c = new QComboBox(this);
        c->setEditable(editable);
        fillComboWithBlank(c, texts);
        return c;
    };
    auto* maker = new QLineEdit(this);
    maker->setMinimumWidth(100);
    auto* sharpness = choiceCombo(levelChoices());
    sharpness->setMinimumWidth(100);

    // The + or - that starts a label refers to the two legend lines under the table, so it must be
    // kept in translations. Author and Comment, the other two header fields, have no row.
    addRow(grid, 1, tr("+Manufacturer "), H::Maker, maker);
    addRow(grid, 2, tr("+Model "), H::Model, new QLineEdit(this));
    addRow(grid, 3, tr("-Film"), H::Film, new QLineEdit(this));
    addRow(grid, 4, tr("+Megapixels"), H::Megapixels, textCombo(megapixelsChoices(), false));
    addRow(grid, 5, tr("+ISO"), H::Iso, textCombo(isoChoices(), false));
    addRow(grid, 6, tr("+Exposure correction"), H::ExposureComp,
           choiceCombo(exposureCompChoices(), 25));
    addRow(grid, 7, tr("+Sharpness"), H::Sharpness, sharpness);
    addRow(grid, 8, tr("+Contrast"), H::Contrast, choiceCombo(levelChoices()));
    addRow(grid, 9, tr("+Saturation"), H::Saturation, choiceCombo(levelChoices()));
    addRow(grid, 10, tr("+Exposure"), H::ShutterSpeed, choiceCombo(shutterSpeedChoices(), 25));
    addRow(grid, 11, tr("+Illumination"), H::Illuminant, choiceCombo(illuminantChoices(), 25));
    addRow(grid, 12, tr("-Quality"), H::Quality, choiceCombo(qualityChoices()));
    addRow(grid, 13, tr("-Multisampling"), H::Multisampling, choiceCombo(multisamplingChoices()));
    addRow(grid, 14, tr("-Temperature"), H::Temperature, choiceCombo(temperatureChoices(), 25));
    addRow(grid, 15, tr("-Color space"), H::ColorSpace, textCombo(colorSpaceChoices(), true));
}

void CVMatchCriteria::addRow(QGridLayout* grid, int row, const QString& label, H::FieldId id,
                             QWidget* control) {
    QFont labelFont = font();
    labelFont.setWeight(QFont::Normal);
    auto* l = new QLabel(label, this);
    l->setFont(labelFont);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row, 2);
    // `control` must be a line edit or a combo box; another widget type would fail both casts and
    // be bound as null. An editable combo is still a QComboBox and takes the second branch.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        m_fields.bind(id, edit);
    else
        m_fields.bind(id, qobject_cast<QComboBox*>(control));
    // A negative index marks a field without a policy: its row keeps the label and override, and
    // the middle column stays empty.
    const int mode = JMatchCriteria::modeIndex(id);
    if (mode < 0)
        return;
    auto* policy = new QComboBox(this);
    fillCombo(policy, matchPolicyNames());
    policy->setMaxVisibleItems(3);
    grid->addWidget(policy, row, 1);
    // loadFields() and storeFields() use each slot without a null test, so the table needs a row
    // for every mode index.
    m_policies[size_t(mode)] = policy;
}

// Returns null for a field that has no policy, so callers must test the result.
QComboBox* CVMatchCriteria::policyCombo(H::FieldId id) const {
    const int mode = JMatchCriteria::modeIndex(id);
    return mode < 0 ? nullptr : m_policies[size_t(mode)];
}

bool CVMatchCriteria::run(const JImageMetadata* metadata, JMatchCriteria& criteria) {
    m_criteria.header.assign(criteria.header);
    m_criteria.modes = criteria.modes;
    m_metadata = metadata;
    loadFields();
    const int result = prompts().runDialog(*this);
    // The metadata is borrowed for this one run. It is dropped before the result is tested, so
    // that a cancelled run leaves no pointer behind either.
    m_metadata = nullptr;
    if (result != QDialog::Accepted)
        return false;
    // The controls are read only after OK; on Cancel the function has already returned with
    // `criteria` as it was.
    storeFields();
    criteria.header.assign(m_criteria.header);
    criteria.modes = m_criteria.modes;
    return true;
}

void CVMatchCriteria::loadFields() {
    m_fields.load(m_criteria.header);
    // A mode outside the three policies shows as soft match, its default, and
    // is stored back as such.
    for (size_t i = 0; i < m_policies.size(); ++i) {
        // A mode of 3 or -1 selects entry 0, while 2 selects Ignore.
        const int mode = m_criteria.modes[i];
        m_policies[i]->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : 0);
    }
}

void CVMatchCriteria::storeFields() {
    m_fields.store(m_criteria.header);
    for (size_t i = 0; i < m_policies.size(); ++i) {
        const int current = m_policies[i]->currentIndex();
        // A combo without a selection reports index -1; the mode then keeps its earlier value.
        if (current >= 0 && current <= 2)
            m_criteria.modes[i] = current;
    }
}

void CVMatchCriteria::autoFill() {
    if (!m_metadata)
        return;
    // Saves overrides and policies from the controls first. Otherwise the metadata would be filled
    // into the header as last loaded or stored, and loadFields() would then overwrite the user's
    // newer edits with it.
    storeFields();
    m_criteria.header.fillFromMetadata(*m_metadata);
    loadFields();
}

// Resets policies as well as overrides, since both live in m_criteria. m_metadata is left alone,
// so Auto fill still works afterwards.
void CVMatchCriteria::clear() {
    m_criteria = JMatchCriteria();
    loadFields();
}

void CVMatchCriteria::helpBtn_clicked() {
    showWhatsThis(m_helpBtn);
}

void CVMatchCriteria::setOverviewHelp() {
    // The text is joined from pieces that are translated one by one. The blanks between sentences
    // are inside the pieces, and a paragraph opened in one may be closed in a later one, so
    // neither the order nor the tags can be changed in one piece alone.
    const QString text =
        tr("<html><p>The <b>Auto-load match criteria</b> dialog controls the behavior of the "
           "automatic profile loader.  ") +
        tr("The default settings usually work well, ") +
        tr("but overriding the profile selection helps in some situations.</p>") +
        tr("<p>The fields correspond to the annotations of noise profiles. ") +
        tr("Each field has a <b>Policy</b> and an <b>Override</b> value.</p>") +
        tr("<p>The Policy decides whether and how an annotation takes part in matching. ") +
        tr("<b>Ignore</b> leaves the field out. ") +
        tr("<b>Soft match</b>, the default, weights the field by how close it is to the image "
           "value; ") +
        tr("some fields, such as ISO, weigh much more than others, such as the shutter "
           "speed. ") +
        tr("<b>Exact match</b> makes the whole match fail unless the annotation equals the "
           "image data.</p>") +
        tr("<p>An Override value, if set, replaces the value of the image; ") +
        tr("'---' leaves the image value unchanged. ") +
        tr("For example, to restrict matching to RAW or to JPEG profiles, ") +
        tr("set the Quality policy to 'Exact match' with the wanted quality as the "
           "override.</p>") +
        tr("<p>A note on cropped images: ") +
        tr("an image smaller than the Megapixels annotation of a profile is taken for a "
           "downsampled image, ") +
        tr("which has less noise, ") + tr("so the loader may pick a profile of a lower ISO. ") +
        tr("For crops, set the Megapixels policy to 'Ignore', ") +
        tr("or its override to the uncropped size.</p>") +
        tr("<p>See the User Guide for more information about the auto loader and "
           "annotations</p>");
    makeWhatsThis(m_helpBtn, text);
}
