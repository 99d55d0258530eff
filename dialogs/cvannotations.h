#pragma once
// An embeddable editor of a noise profile's annotations: all 17 header
// fields on two tab pages, with Clear, Auto fill (from the current image's
// metadata) and an overview help button. It keeps a working copy of the
// header and writes it into a profile only when something changed.
//
// A host calls setMetadata() and setAnnotations() when its image or profile
// changes, and applyToProfile() when it wants the edits kept.
//
// Threads: GUI thread only. Owned by its Qt parent.

#include <QWidget>

#include "dialogs/headerfieldbinder.h"
#include "noise/jprofileheader.h"

class JImageMetadata;
class JNoiseProfile;
class QPushButton;
class QTabWidget;
class QToolButton;

class CVAnnotations : public QWidget {
    Q_OBJECT
public:
    explicit CVAnnotations(QWidget* parent);

    // Copies `annotations` into the working header and shows it.
    void setAnnotations(const JProfileHeader& annotations);
    // The record Auto fill reads; not owned, must outlive its use. Null turns
    // Auto fill off.
    void setMetadata(const JImageMetadata* metadata) { m_metadata = metadata; }
    // Reads the controls; when the result differs from the profile's header,
    // gives it to the profile and returns true, else leaves the profile alone.
    bool applyToProfile(JNoiseProfile* profile);

    // Working header to controls and back; public so that a host (and tests)
    // can move values without the buttons.
    void loadFields();
    void storeFields();
    const JProfileHeader& annotations() const { return m_header; }
    const HeaderFieldBinder& fields() const { return m_fields; }
    QTabWidget* tabs() const { return m_tabs; }
    QToolButton* helpButton() const { return m_helpBtn; }

protected slots:
    void autoFill();
    void clear();
    void helpBtn_clicked();

private:
    QWidget* createBasicPage();
    QWidget* createOtherPage();
    void setOverviewHelp();

    const JImageMetadata* m_metadata = nullptr;
    JProfileHeader m_header;
    HeaderFieldBinder m_fields;
    QPushButton* m_autoFillBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QToolButton* m_helpBtn = nullptr;
    QTabWidget* m_tabs = nullptr;
};
