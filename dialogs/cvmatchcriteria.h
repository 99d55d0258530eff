#pragma once
// The modal editor of the automatic profile loader's criteria: for 15 header
// fields an override value that replaces the image's own, and for 12 of them
// a policy (soft match, exact match, ignore). Auto fill takes override values
// from an image's metadata, Clear resets everything. The dialog reads and
// writes no settings; its callers store the criteria.
//
// Calling order: construct, run() once, delete.
// Threads: GUI thread only. Owned by its caller (or its Qt parent).

#include <QDialog>
#include <QStringList>
#include <array>

#include "dialogs/headerfieldbinder.h"
#include "noise/jmatchcriteria.h"

class JImageMetadata;
class QComboBox;
class QGridLayout;
class QPushButton;
class QToolButton;

class CVMatchCriteria : public QDialog {
    Q_OBJECT
public:
    explicit CVMatchCriteria(QWidget* parent);

    // True after OK with `criteria` replaced by the edited criteria; false
    // after Cancel or closing, `criteria` untouched. `metadata` may be null
    // and is used only during the run.
    bool run(const JImageMetadata* metadata, JMatchCriteria& criteria);

    // Working criteria to controls and back (the 15 shown fields and the 12
    // policies); public so that tests can drive the form without a run.
    void loadFields();
    void storeFields();
    const JMatchCriteria& criteria() const { return m_criteria; }
    const HeaderFieldBinder& fields() const { return m_fields; }
    // The policy combo box of a field with a policy, else null.
    QComboBox* policyCombo(JProfileHeader::FieldId id) const;
    QToolButton* helpButton() const { return m_helpBtn; }

    // "Soft match", "Exact match", "Ignore": the position is the mode.
    static const QStringList& matchPolicyNames();

protected slots:
    void autoFill();
    void clear();
    void helpBtn_clicked();

private:
    void addRow(QGridLayout* grid, int row, const QString& label, JProfileHeader::FieldId id,
                QWidget* control);
    void setOverviewHelp();

    const JImageMetadata* m_metadata = nullptr;
    JMatchCriteria m_criteria;
    HeaderFieldBinder m_fields;
    QPushButton* m_autoFillBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QToolButton* m_helpBtn = nullptr;
    std::array<QComboBox*, JMatchCriteria::ModeCount> m_policies{};
};
