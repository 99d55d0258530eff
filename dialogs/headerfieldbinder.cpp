/*
 * Moves the values of a profile header to and from the controls bound to them. Binding records a
 * field id with its control, and for a combo also its original entry texts. Loading and storing
 * walk these records; the field decides by its rule whether a combo works with text, a number, a
 * code or a table row, while line and text edits work with text alone. Auto fill and clearing
 * change the header and then load it, so the form follows. Combos must be filled before they are
 * bound.
 */
#include "dialogs/headerfieldbinder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "dialogs/choicecombo.h"
#include "ui/guikit.h"

namespace {

using FieldId = JProfileHeader::FieldId;

// How a field's value becomes a control's state and back.
enum class Rule {
    Text,           // free text: line edit, text edit or the colour-space combo
    Number,         // megapixels, ISO: the decimal number as an entry's text
    Multisampling,  // the number followed by "X"
    Code,           // the entry of the field's code in its choice table
    Row,            // the entry of the value's row in its table
};

Rule ruleOf(FieldId id) {
    // The rule matters for combos only. Fields not named here, the colour space among them, are
    // treated as text.
    switch (id) {
        case JProfileHeader::Megapixels:
        case JProfileHeader::Iso:
            return Rule::Number;
        case JProfileHeader::Multisampling:
            return Rule::Multisampling;
        case JProfileHeader::Quality:
        case JProfileHeader::Sharpness:
        case JProfileHeader::Contrast:
        case JProfileHeader::Saturation:
        case JProfileHeader::Illuminant:
            return Rule::Code;
        case JProfileHeader::ShutterSpeed:
        case JProfileHeader::ExposureComp:
        case JProfileHeader::Temperature:
            return Rule::Row;
        default:
            return Rule::Text;
    }
}

// The choice table of a Code or Row field.
const ChoiceList& choicesOf(FieldId id) {
    switch (id) {
        case JProfileHeader::Quality:
            return qualityChoices();
        case JProfileHeader::Illuminant:
            return illuminantChoices();
        case JProfileHeader::ShutterSpeed:
            return shutterSpeedChoices();
        case JProfileHeader::ExposureComp:
            return exposureCompChoices();
        case JProfileHeader::Temperature:
            return temperatureChoices();
        default:
            // Sharpness, contrast and saturation share this one table of levels.
            return levelChoices();
    }
}

int rowOf(FieldId id, float value) {
    // Called for Row fields only, so the default stands for temperature; a new Row field needs its
    // own case here, in valueOfRow() and in choicesOf().
    switch (id) {
        case JProfileHeader::ShutterSpeed:
            return JProfileHeader::shutterSpeedIndex(value);
        case JProfileHeader::ExposureComp:
            return JProfileHeader::exposureCompIndex(value);
        default:
            return JProfileHeader::temperatureIndex(value);
    }
}

float valueOfRow(FieldId id, int row) {
    switch (id) {
        case JProfileHeader::ShutterSpeed:
            return JProfileHeader::shutterSpeedFromIndex(row);
        case JProfileHeader::ExposureComp:
            return JProfileHeader::exposureCompFromIndex(row);
        default:
            return JProfileHeader::temperatureFromIndex(row);
    }
}

// The entry index of a code (the blank is entry 0), or -1 when no entry
// carries it.
int entryOfCode(int code, const ChoiceList& list) {
    // Entry 0 is the blank, so the choice at list position 2 is entry 3. When a code occurs twice
    // the first one wins.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == code)
            return int(i) + 1;
    return -1;
}

// What an unset text field shows: author and comment are simply empty.
QString unsetText(FieldId id) {
    return id == JProfileHeader::Author || id == JProfileHeader::Comment ? QString() : kBlankChoice;
}

// The trimmed text, or nothing when it stands for an unset field.
bool meaningfulText(const QString& raw, QString& text) {
    text = raw.trimmed();
    return !text.isEmpty() && text != kBlankChoice;
}

// A text is shown by the entry that carries it; a non-editable list without
// one renames its current entry, an editable one shows it in its edit field.
void showText(QComboBox* combo, const QString& text) {
    // Case counts in this search, so a text differing only in case is not taken for an existing
    // entry.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else if (combo->isEditable()) {
        combo->setEditText(text);
    } else if (combo->currentIndex() >= 0) {
        // Renaming keeps the list's length and the current position; restore() gives the entry its
        // own text back on the next load.
        combo->setItemText(combo->currentIndex(), text);
    }
}

// Undoes the renaming done by showText() and selects the blank. An empty combo gets index -1, no
// selection.
void restore(QComboBox* combo, const QStringList& ownTexts) {
    for (int i = 0; i < combo->count() && i < ownTexts.size(); ++i)
        if (combo->itemText(i) != ownTexts[i])
            combo->setItemText(i, ownTexts[i]);
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

// Selects an entry index, or the blank when no entry has that index.
void selectEntry(QComboBox* combo, int index) {
    combo->setCurrentIndex(index > 0 && index < combo->count() ? index : 0);
}

}  // namespace

void HeaderFieldBinder::bind(FieldId id, QLineEdit* edit) {
    Binding b{id, nullptr, nullptr, nullptr, {}};
    b.line = edit;
    m_bindings.push_back(b);
}

void HeaderFieldBinder::bind(FieldId id, QPlainTextEdit* edit) {
    Binding b{id, nullptr, nullptr, nullptr, {}};
    b.text = edit;
    m_bindings.push_back(b);
}

void HeaderFieldBinder::bind(FieldId id, QComboBox* combo) {
    Binding b{id, nullptr, nullptr, nullptr, {}};
    b.combo = combo;
    // The texts are copied now; entries changed later are set back to these by the next load.
    for (int i = 0; i < combo->count(); ++i)
        b.ownTexts << combo->itemText(i);
    // Otherwise Enter in the edit field would add the typed text as a further entry, which the
    // copied texts do not cover.
    if (combo->isEditable())
        combo->setInsertPolicy(QComboBox::NoInsert);
    m_bindings.push_back(b);
}

const HeaderFieldBinder::Binding* HeaderFieldBinder::find(FieldId id) const {
    // With a field bound twice, the lookups find the first binding, while load() and store()
    // handle both, and the one stored last has the final say.
    for (const Binding& b : m_bindings)
        if (b.id == id)
            return &b;
    return nullptr;
}

QWidget* HeaderFieldBinder::control(FieldId id) const {
    const Binding* b = find(id);
    if (!b)
        return nullptr;
    if (b->line)
        return b->line;
    if (b->text)
        return b->text;
    return b->combo;
}

QLineEdit* HeaderFieldBinder::lineEdit(FieldId id) const {
    const Binding* b = find(id);
    return b ? b->line : nullptr;
}

QComboBox* HeaderFieldBinder::combo(FieldId id) const {
    const Binding* b = find(id);
    return b ? b->combo : nullptr;
}

QPlainTextEdit* HeaderFieldBinder::textEdit(FieldId id) const {
    const Binding* b = find(id);
    return b ? b->text : nullptr;
}

void HeaderFieldBinder::load(const JProfileHeader& header) {
    for (const Binding& b : m_bindings)
        loadOne(b, header);
}

void HeaderFieldBinder::store(JProfileHeader& header) const {
    for (const Binding& b : m_bindings)
        storeOne(b, header);
}

void HeaderFieldBinder::loadOne(const Binding& b, const JProfileHeader& h) const {
    if (b.line || b.text) {
        const JOptional<QString>* field = h.textField(b.id);
        // A field without text storage in the header shows the same as an unset one.
        const QString text = field && field->isSet() ? field->value() : unsetText(b.id);
        if (b.line)
            b.line->setText(text);
        if (b.text)
            b.text->setPlainText(text);
        return;
    }
    QComboBox* combo = b.combo;
    // Restoring comes first: an unset field or an unknown code then simply leaves the blank
    // showing, and a renamed entry is gone before the search for the new text.
    restore(combo, b.ownTexts);
    switch (ruleOf(b.id)) {
        case Rule::Text: {
            const JOptional<QString>* field = h.textField(b.id);
            if (field && field->isSet())
                showText(combo, field->value());
            break;
        }
        case Rule::Number:
        case Rule::Multisampling: {
            const JOptional<int32_t>* field = h.integerField(b.id);
            if (field && field->isSet()) {
                QString text = QString::number(field->value());
                // A multisampling of 4 shows as "4X", the form storeOne() expects.
                if (ruleOf(b.id) == Rule::Multisampling)
                    text += QLatin1Char('X');
                showText(combo, text);
            }
            break;
        }
        case Rule::Code: {
            const JOptional<int32_t>* field = h.integerField(b.id);
            if (field && field->isSet())
                selectEntry(combo, entryOfCode(field->value(), choicesOf(b.id)));
            break;
        }
        case Rule::Row: {
            const JOptional<float>* field = h.realField(b.id);
            // The value is turned into its table row, and the row number then serves as the code
            // looked up in the choices.
            if (field && field->isSet())
                selectEntry(combo, entryOfCode(rowOf(b.id, field->value()), choicesOf(b.id)));
            break;
        }
    }
}

void HeaderFieldBinder::storeOne(const Binding& b, JProfileHeader& h) const {
    QString raw;
    if (b.line)
        raw = b.line->text();
    else if (b.text)
        raw = b.text->toPlainText();
    else
        raw = b.combo->currentText();

    // Line and text edits always store as text; should the header have no text field for the id,
    // nothing is stored.
    const Rule rule = b.combo ? ruleOf(b.id) : Rule::Text;
    switch (rule) {
        case Rule::Text: {
            JOptional<QString>* field = h.textField(b.id);
            QString text;
            if (!field)
                return;
            if (meaningfulText(raw, text))
                field->set(text);
            else
                field->reset();
            return;
        }
        case Rule::Number:
        case Rule::Multisampling: {
            JOptional<int32_t>* field = h.integerField(b.id);
            QString text;
            if (!field)
                return;
            if (!meaningfulText(raw, text)) {
                field->reset();
            } else if (rule == Rule::Number) {
                field->set(text.toInt(nullptr, 10));  // not a number: 0
            } else if (text.endsWith(QLatin1Char('X'))) {
                // "4X" becomes "4" and stores 4; a text without a capital X at its end, such as
                // "4" or "4x", takes the other branch and leaves the field unset.
                text.chop(1);
                field->set(text.toInt(nullptr, 10));
            } else {
                field->reset();
            }
            return;
        }
        case Rule::Code: {
            JOptional<int32_t>* field = h.integerField(b.id);
            const int code = currentChoiceWithBlank(b.combo, choicesOf(b.id));
            if (code < 0)
                field->reset();
            else
                field->set(code);
            return;
        }
        case Rule::Row: {
            JOptional<float>* field = h.realField(b.id);
            const int row = currentChoiceWithBlank(b.combo, choicesOf(b.id));
            if (row < 0)
                field->reset();
            else
                field->set(valueOfRow(b.id, row));
            return;
        }
    }
}

void HeaderFieldBinder::autoFill(JProfileHeader& header, const JImageMetadata* metadata) {
    if (!metadata)
        return;
    // The form is stored first because load() rewrites each bound control: edits not yet in the
    // header would be lost otherwise, and the fill builds on them.
    store(header);
    header.fillFromMetadata(*metadata);
    load(header);
}

void HeaderFieldBinder::clear(JProfileHeader& header) {
    // Goes through the header rather than the controls, so fields without a bound control are
    // unset too.
    header.assign(JProfileHeader());
    load(header);
}
