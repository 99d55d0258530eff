#pragma once
// A metadata viewer panel (information, EXIF or IPTC, chosen by which
// sections it shows). Its controls are not built yet: the panel says so and
// only keeps the section switches and the metadata it is told to show.
//
// GUI thread only.

#include "view/toolbase.h"

class JImageMetadata;

class MetadataViewer : public ToolBase {
    Q_OBJECT
public:
    explicit MetadataViewer(QWidget* parent = nullptr);

    void setShowSummary(bool on) { m_showSummary = on; }
    void setShowFileInfo(bool on) { m_showFileInfo = on; }
    void setShowExif(bool on) { m_showExif = on; }
    void setShowIptc(bool on) { m_showIptc = on; }
    bool showsSummary() const { return m_showSummary; }
    bool showsFileInfo() const { return m_showFileInfo; }
    bool showsExif() const { return m_showExif; }
    bool showsIptc() const { return m_showIptc; }
    // The metadata to show; null shows none. Not owned.
    void showMetadata(const JImageMetadata* metadata) { m_metadata = metadata; }

public slots:
    void activate() override {}
    void deactivate() override {}

private:
    bool m_showSummary = true;
    bool m_showFileInfo = true;
    bool m_showExif = true;
    bool m_showIptc = true;
    const JImageMetadata* m_metadata = nullptr;
};
