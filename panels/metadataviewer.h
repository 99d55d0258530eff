#pragma once
// A metadata viewer panel: the metadata record of the current image as a
// two-column table (label, value and unit) in a read-only browser. Up to four
// sections, each with its own switch: a summary of camera and exposure, the
// file information, the EXIF and TIFF/EP data, and the IPTC data. The main
// window builds three instances (information, EXIF, IPTC) that differ only in
// their switches and titles.
//
// A field without a value gives no row; a null record gives the one row
// "[No data]". Every label, value and unit is escaped, so texts from the
// file (an IPTC caption, say) show literally and never become mark-up, links
// or image loads. Nothing is cached: each display is built anew from the
// record, which is only read during showMetadata.
//
// Threads: GUI thread only. Ownership: the browser is a child of the panel.

#include "view/toolbase.h"

class JImageMetadata;
class QTextBrowser;

class MetadataViewer : public ToolBase {
    Q_OBJECT
public:
    explicit MetadataViewer(QWidget* parent = nullptr);
    ~MetadataViewer() override;

    // The switches do not redraw; the next showMetadata uses them.
    void setShowSummary(bool on) { m_showSummary = on; }
    void setShowFileInfo(bool on) { m_showFileInfo = on; }
    void setShowExif(bool on) { m_showExif = on; }
    void setShowIptc(bool on) { m_showIptc = on; }
    bool showsSummary() const { return m_showSummary; }
    bool showsFileInfo() const { return m_showFileInfo; }
    bool showsExif() const { return m_showExif; }
    bool showsIptc() const { return m_showIptc; }

    // Rebuilds the whole display from the record; null shows "[No data]".
    virtual void showMetadata(const JImageMetadata* record);

    // Appends one table row in the panel's background colour, or nothing when
    // the value is empty. Each text ends at its first NUL character.
    void appendRow(QString& html, const QString& label, const QString& value,
                   const QString& unit) const;

    QTextBrowser* browser() const { return m_browser; }

public slots:
    // The display shows the current image's record only while the panel is
    // current: deactivate shows "[No data]".
    void deactivate() override;
    void activate() override;

protected:
    // Enabling or disabling shows the current image's record again.
    void changeEvent(QEvent* event) override;

private:
    void appendSummary(QString& html, const JImageMetadata& m) const;
    void appendFileInfo(QString& html, const JImageMetadata& m) const;
    void appendExif(QString& html, const JImageMetadata& m) const;
    void appendIptc(QString& html, const JImageMetadata& m) const;

    QTextBrowser* m_browser = nullptr;
    bool m_showSummary = true;
    bool m_showFileInfo = true;
    bool m_showExif = true;
    bool m_showIptc = true;
};
