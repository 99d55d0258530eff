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
// After a save without the location (LeftOutMarks), the rows the saved file
// does not hold are struck through, below a line that names the file and
// says why Calvora left them out: the fields that read as a location, the
// Exif data of a JPEG saved without it or of a Plain TIFF, the values a new
// Exif block or TIFF file is written without, and the IPTC data or ICC
// profile the save's options left out. Which fields the file holds, the
// writers tell (JFieldsWritten); a row that shows no field of the record
// (the name, the size, the pixel type) is never struck.
//
// Threads: GUI thread only. Ownership: the browser is a child of the panel.

#include <QString>
#include <map>

#include "imageio/jimagefile.h"
#include "view/toolbase.h"

class JImage;
class JImageMetadata;
class QTextBrowser;

// What the last save of an open image, a save without the location, left
// out of the file it wrote: the whole fields that read as a location and
// which of the record's fields the file holds at all, which the viewers
// mark, and whether an XMP packet went whole, which they do not show.
struct LeftOutOfFile {
    QString path;  // the file written
    JFieldsLeftOut fields;
    JFieldsWritten written;
    bool packets = false;
};

// The open images whose last save left the location out, or told of
// something it left out. The image keeps it in memory (a later save with
// the location may still write it); the viewers mark the rows the file
// lacks, and the next save of the image knows that this file lacks the
// location. A save sets or clears its image's entry; the owner forgets an
// image that closes or is read anew from its file.
//
// GUI thread only. Ownership: the main window owns it; the viewers keep a
// pointer, the file commands a reference.
class LeftOutMarks {
public:
    // After `image` was saved to `path` with what the report says went; a
    // save that kept the location and left nothing out clears the image's
    // entry.
    void saved(const JImage* image, const QString& path, const JSaveReport& report);
    void forget(const JImage* image) { m_images.erase(image); }
    // Null when the last save of `image` left nothing out.
    const LeftOutOfFile* find(const JImage* image) const;

private:
    std::map<const JImage*, LeftOutOfFile> m_images;
};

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

    // Where the current image's marks are found; null marks nothing.
    void setLeftOutMarks(const LeftOutMarks* marks) { m_marks = marks; }

    // Rebuilds the whole display from the record; null shows "[No data]".
    // The rows that `leftOut` says the saved file lacks are marked.
    virtual void showMetadata(const JImageMetadata* record, const LeftOutOfFile* leftOut = nullptr);

    // Appends one table row in the panel's background colour, or nothing when
    // the value is empty; struck through when the row's field is not in the
    // file last saved. Each text ends at its first NUL character.
    void appendRow(QString& html, const QString& label, const QString& value, const QString& unit,
                   bool leftOut = false) const;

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
    // Why a row is not in the file last saved.
    enum class Why : uint8_t;
    // Which of the rows being built are marked, and how many were.
    class Marks;
    // The line above the table that names the file and says why its marked
    // rows are not in it; empty while none is shown.
    QString leftOutText(const Marks& marks) const;
    void appendSummary(QString& html, const JImageMetadata& m, Marks& marks) const;
    void appendFileInfo(QString& html, const JImageMetadata& m, Marks& marks) const;
    void appendExif(QString& html, const JImageMetadata& m, Marks& marks) const;
    void appendIptc(QString& html, const JImageMetadata& m, Marks& marks) const;

    QTextBrowser* m_browser = nullptr;
    const LeftOutMarks* m_marks = nullptr;  // not owned
    bool m_showSummary = true;
    bool m_showFileInfo = true;
    bool m_showExif = true;
    bool m_showIptc = true;
};
