#pragma once
// The one place where the fields of a profile header meet the controls that
// edit them, for every editor of annotations and match overrides. An editor
// creates and fills its controls, binds each to its field, and then moves
// values with load() and store(). The rules:
//
// - Texts are trimmed on storing; an empty text or "---" makes a field unset.
//   Maker, model and film show "---" when unset, author and comment nothing.
// - Megapixels and ISO show their number, multisampling its number and "X",
//   the colour space its name. A text missing from a non-editable list
//   renames the current entry (the blank after each load's reset), so values
//   such as ISO 64 survive; the editable colour-space list shows it in its
//   edit field.
// - Levels, quality and illuminant select the entry of their code; shutter
//   speed, exposure compensation and temperature the entry of their table
//   row, and store that row's value back.
// - A code or row no entry carries shows "---" and stores unset.
// - Every load first gives each list back its own texts and selects the
//   blank, so nothing of an earlier load reaches the next one.
//
// Threads: GUI thread only. The binder owns no control: they belong to the
// editor's widget tree and must outlive the binder's use.

#include <QStringList>
#include <vector>

#include "noise/jprofileheader.h"

class JImageMetadata;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

class HeaderFieldBinder {
public:
    using FieldId = JProfileHeader::FieldId;

    // Maker, model, film, author.
    void bind(FieldId id, QLineEdit* edit);
    // Comment.
    void bind(FieldId id, QPlainTextEdit* edit);
    // Any combo field. The combo already holds its entries, the blank first;
    // they are the texts every load restores.
    void bind(FieldId id, QComboBox* combo);

    // Shows every bound field of `header`.
    void load(const JProfileHeader& header);
    // Reads every bound field into `header`; unbound fields stay as they are.
    void store(JProfileHeader& header) const;
    // Auto fill: what the form shows, completed from the image's camera data,
    // into `header` and back on the form. Without a record nothing changes.
    void autoFill(JProfileHeader& header, const JImageMetadata* metadata);
    // Clear: every field of `header` unset, and the form showing that.
    void clear(JProfileHeader& header);

    bool isBound(FieldId id) const { return find(id) != nullptr; }
    // The control of a field, or null when the field is not bound (or bound
    // to another kind of control).
    QWidget* control(FieldId id) const;
    QLineEdit* lineEdit(FieldId id) const;
    QComboBox* combo(FieldId id) const;
    QPlainTextEdit* textEdit(FieldId id) const;

private:
    struct Binding {
        FieldId id;
        QLineEdit* line = nullptr;
        QPlainTextEdit* text = nullptr;
        QComboBox* combo = nullptr;
        QStringList ownTexts;  // the combo's entries as bound
    };

    const Binding* find(FieldId id) const;
    void loadOne(const Binding& b, const JProfileHeader& h) const;
    void storeOne(const Binding& b, JProfileHeader& h) const;

    std::vector<Binding> m_bindings;
};
