#pragma once
// The modal editor of a noise profile's annotations (16 header fields; the
// exposure correction passes through untouched), with Auto fill from the
// current image, Clear, and What's This help. In auto-loader defaults mode
// the same fields are the loader's default values, Author and Comments are
// hidden, and a check box edits "profile_dlg/auto_load".
//
// Calling order: construct, run() once, delete.
// Threads: GUI thread only. Owned by its caller (or its Qt parent).

#include <QDialog>

#include "dialogs/headerfieldbinder.h"
#include "noise/jprofileheader.h"

class JImageMetadata;
class QCheckBox;
class QPushButton;
class QToolButton;

class ProfileAnnotationDlg : public QDialog {
    Q_OBJECT
public:
    ProfileAnnotationDlg(QWidget* parent, bool defaultsMode);

    // Shows `annotations`; true after Okay with `annotations` replaced by the
    // edited values (and, in defaults mode, the check box stored), false
    // after Cancel with nothing changed. `metadata` may be null; it is used
    // only during the run.
    virtual bool run(JProfileHeader& annotations, const JImageMetadata* metadata);

    // Working header to controls and back; public so that tests can drive
    // the form without a modal run.
    void loadFields();
    void storeFields();
    const JProfileHeader& annotations() const { return m_header; }
    const HeaderFieldBinder& fields() const { return m_fields; }
    bool defaultsMode() const { return m_autoLoadChk != nullptr; }
    QCheckBox* autoLoadBox() const { return m_autoLoadChk; }
    QToolButton* helpButton() const { return m_helpBtn; }
    QPushButton* autoFillButton() const { return m_autoFillBtn; }
    QPushButton* clearButton() const { return m_clearBtn; }

protected slots:
    void autoFill();
    void clear();
    void helpBtnClicked();
    void helpLinkClicked(const QString& link);

private:
    void buildForm(bool defaultsMode);

    const JImageMetadata* m_metadata = nullptr;
    JProfileHeader m_header;
    HeaderFieldBinder m_fields;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_autoFillBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QToolButton* m_helpBtn = nullptr;
    QCheckBox* m_autoLoadChk = nullptr;  // null in annotation mode
};
