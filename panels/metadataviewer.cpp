/*
 * Turns one image's metadata record into an HTML table and shows it in a text browser. Small
 * formatting helpers make a text of each field and give an empty text for a field without a value,
 * which appendRow then drops. Each section method asks Marks whether the file last saved lacks a
 * row's field, has Marks count the row, and passes the answer to appendRow as a stroke. The
 * sections must run before leftOutText, since that sentence is worded from the counts they leave
 * behind. LeftOutMarks holds what the last save of each open image left out, and activate hands
 * the current image's entry to showMetadata.
 */
#include "panels/metadataviewer.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>

#include "core/jchoicelist.h"
#include "core/metadata/jimagemetadata.h"
#include "core/metadata/jiptcrecord.h"
#include "core/metadata/jmetaformat.h"
#include "ui/appcontext.h"
#include "view/imagerecord.h"

namespace {

// The panel is narrow: ASCII tags are cut shorter than in the full listing.
constexpr int32_t kAsciiShown = 24;

// The listing's formatters say "---" for a field without a value; here such
// a field gives the empty text, which drops its row.
template <typename Field, typename Format>
QString ifSet(const Field& field, Format format) {
    // The formatter runs only for a field that is set, so the formatters passed in need no case
    // for a missing value.
    return field.isSet() ? format(field) : QString();
}

// The lambda is there to bind the length limit: ifSet calls its formatter with the field alone,
// while formatText takes two arguments here.
QString asciiText(const JArray<char>& a) {
    return ifSet(a, [](const JArray<char>& t) { return formatText(t, kAsciiShown); });
}

QString commentText(const JArray<uint8_t>& a) {
    return ifSet(a, formatBytesAsText);
}

QString intText(const JOptional<int32_t>& v) {
    return ifSet(v, formatInt);
}

QString unsignedText(const JOptional<uint32_t>& v) {
    return ifSet(v, formatUnsigned);
}

QString floatText(const JOptional<float>& v) {
    return ifSet(v, formatFloat);
}

QString intRangeText(const JArray<int32_t>& a) {
    return ifSet(a, formatIntRange);
}

QString floatRangeText(const JArray<float>& a) {
    return ifSet(a, formatFloatRange);
}

QString intListText(const JArray<int32_t>& a) {
    return ifSet(a, formatIntList);
}

// A template because the arrays shown this way may differ in element type. formatPresence<T> has
// to be spelled with its type, since ifSet cannot deduce it from the bare name of a function
// template.
template <typename T>
QString presenceText(const JArray<T>& a) {
    return ifSet(a, formatPresence<T>);
}

QString pixelTypeText(const JOptional<JPixelType>& v) {
    return ifSet(v, formatPixelType);
}

// An unset type drops the row, but a set one always keeps it: a code outside the range Tiff to
// JpegExif reads "Unspecified" and never reaches formatFileType. The test compares numbers, so it
// relies on those two being the lowest and highest of the known types.
QString fileTypeText(const JOptional<JImageFileType>& v) {
    if (!v.isSet())
        return {};
    const auto code = int32_t(v.value());
    if (code < int32_t(JImageFileType::Tiff) || code > int32_t(JImageFileType::JpegExif))
        return QStringLiteral("Unspecified");
    return formatFileType(v.value());
}

// Longer than a second as a number, else as a fraction of a second rounded
// to the nearest whole denominator: 0.004 -> 1/250, exactly 1 -> 1/1. A time
// that is not positive, not a number, or too short for a denominator shows
// as a number.
QString exposureText(double t) {
    // Written as !(t > 0.0) rather than t <= 0.0 because a NaN fails every comparison: this form
    // catches it together with zero and the negatives.
    if (t > 1.0 || !(t > 0.0))
        return QString::asprintf("%g", t);
    // The added half makes the truncating cast below round to the nearest whole number: 0.3 gives
    // 3.33 + 0.5 = 3.83, shown as 1/3.
    const double denominator = 1.0 / t + 0.5;
    // The limit is 2 to the 31st, the first value an int32_t cannot hold; casting such a double
    // would be undefined behaviour. Times below roughly 4.7e-10 end up here, as do those so small
    // that the division gives infinity.
    if (!(denominator < 2147483648.0))
        return QString::asprintf("%g", t);
    return QStringLiteral("1/%1").arg(int32_t(denominator));
}

// One element is a single time, any other count a range from element 0 to element 1, so a set
// array that does not hold exactly one needs at least two. Elements after the second are ignored.
// {0.004, 0.01} gives "1/250 to 1/100"; the unit is left to the caller.
QString exposureRangeText(const JArray<float>& a) {
    if (!a.isSet())
        return {};
    if (a.count() == 1)
        return exposureText(*a.at(0));
    return exposureText(*a.at(0)) + QStringLiteral(" to ") + exposureText(*a.at(1));
}

// An APEX shutter speed value v as a time of 1 / 2^v seconds, at most 1000.
QString shutterSpeedText(const JOptional<float>& v) {
    if (!v.isSet())
        return {};
    // The floor of 0.001 under the power keeps the time at 1000 or less. A value of 8 gives 1/256,
    // -2 gives 1 / 0.25 = 4, and -10 would give 1024 but is held at 1000 because 2^-10 is below
    // the floor.
    const double t = 1.0 / std::max(0.001, std::pow(2.0, double(v.value())));
    return exposureText(t) + QStringLiteral(" sec");
}

// Unlike the helpers above, this one never returns an empty text. That does no harm because its
// result goes into the unit column, and appendRow decides by the value alone whether a row
// appears.
QString resolutionUnitText(const JOptional<JResolutionUnit>& v) {
    if (v.isSet() && v.value() == JResolutionUnit::Inch)
        return QStringLiteral("pixels/inch");
    if (v.isSet() && v.value() == JResolutionUnit::Centimeter)
        return QStringLiteral("pixels/cm");
    return QStringLiteral("(no unit)");
}

// 1 and 65535 are the Exif codes for sRGB and uncalibrated; any other code shows as its number, so
// 2 reads "2".
QString colorSpaceText(const JOptional<int32_t>& v) {
    if (!v.isSet())
        return {};
    if (v.value() == 1)
        return QStringLiteral("sRGB");
    if (v.value() == 65535)
        return QStringLiteral("Uncalibrated");
    return QString::number(v.value());
}

QString megapixelsText(const JOptional<int32_t>& w, const JOptional<int32_t>& h) {
    if (!w.isSet() || !h.isSet())
        return {};
    // Both factors become doubles before the multiplication, as the product of two large sizes
    // would overflow an int32_t: 50000 by 50000 is already 2.5 billion. 6000 by 4000 shows
    // "24.00".
    return QString::asprintf("%0.2f", double(w.value()) * double(h.value()) / 1000000.0);
}

// An unset field returns before the list is asked, which drops its row. The "---" handed on can
// therefore only matter for a value that is set.
QString choiceText(const JOptional<int32_t>& v, const ChoiceList& list) {
    if (!v.isSet())
        return {};
    return choiceLabel(v.value(), list, QStringLiteral("---"));
}

// A text as the viewer shows it: up to its first NUL, escaped.
QString shown(const QString& text) {
    // indexOf gives -1 when there is no NUL, and the whole text is kept. Each text that comes from
    // a record or a path must pass through here before it joins the HTML, or its angle brackets
    // and ampersands would be read as mark-up.
    const qsizetype nul = text.indexOf(QChar(0));
    return (nul < 0 ? text : text.left(nul)).toHtmlEscaped();
}

}  // namespace

void LeftOutMarks::saved(const JImage* image, const QString& path, const JSaveReport& report) {
    // The entry goes only when all three conditions hold. A save without the location is therefore
    // remembered even if it found nothing to remove, and a save with the location is remembered as
    // soon as a field or an XMP part was left out. The image pointer serves as a key and is never
    // dereferenced here.
    if (!report.withoutLocation && report.fields.empty() && report.xmpLeftOut.empty())
        m_images.erase(image);
    else
        m_images[image] =
            LeftOutOfFile{path, report.fields, report.written, !report.xmpLeftOut.empty()};
}

// The pointer leads into the map. Entries of other images may come and go without moving it, but
// it dangles once this image's entry is erased, and a later save of the same image overwrites what
// it points to.
const LeftOutOfFile* LeftOutMarks::find(const JImage* image) const {
    const auto it = m_images.find(image);
    return it == m_images.end() ? nullptr : &it->second;
}

// Why a row is not in the file last saved.
enum class MetadataViewer::Why : uint8_t {
    Location,    // its field reads as a location
    NoExif,      // the file holds no Exif data: a JPEG without it, a Plain TIFF
    NotWritten,  // a new Exif block or TIFF file is written without it
    NoIptc,      // the options left the IPTC data out
    NoIcc,       // the options left the ICC profile out
};

// The rows of one display that the file last saved lacks, and how many of
// them were shown for each reason.
class MetadataViewer::Marks {
public:
    // Keeps the pointer without copying, so the entry must outlive this object. Null means that no
    // row is marked.
    explicit Marks(const LeftOutOfFile* leftOut) : m_leftOut(leftOut) {}

    // The record's field of this name (as JIMAGEMETADATA_FIELDS names it):
    // none while the file holds it.
    [[nodiscard]] std::optional<Why> field(const char* name) const {
        // The order of the tests below decides which reason wins. The location is asked first, so
        // a field listed there gets that reason whatever the written fields say; only then does a
        // field the file holds count as unmarked.
        if (!m_leftOut)
            return std::nullopt;
        const QString field = QString::fromLatin1(name);
        const auto& tiff = m_leftOut->fields.tiff;
        if (std::any_of(tiff.begin(), tiff.end(),
                        [&](const JTiffFieldLeftOut& f) { return f.field == field; }))
            return Why::Location;
        if (m_leftOut->written.holds(field))
            return std::nullopt;
        // The ICC profile has a save option of its own, so it must be told apart before the file
        // type is used to explain the remaining fields.
        if (field == QLatin1String("iccProfile"))
            return Why::NoIcc;
        // For these two types a missing field is put down to the Exif data being absent as a
        // whole; for any other type the file has such data, but this value was not written into
        // it. leftOutText looks at the type again to word the first case differently for a TIFF.
        const JImageFileType type = m_leftOut->written.fileType;
        return type == JImageFileType::Jpeg || type == JImageFileType::Tiff ? Why::NoExif
                                                                            : Why::NotWritten;
    }
    // An IPTC dataset of record 2: the one value a single row shows, which
    // is the last of its number, or the `occurrence`th of a repeated one.
    [[nodiscard]] std::optional<Why> dataset(uint8_t number, int32_t occurrence = -1) const {
        // With the default occurrence of -1 the row matches only an entry flagged as the last of
        // its number; otherwise the zero-based position must agree. With occurrence 2, say, only
        // the third keyword's row is marked, and its neighbours stay plain.
        if (!m_leftOut)
            return std::nullopt;
        const auto& iptc = m_leftOut->fields.iptc;
        if (std::any_of(iptc.begin(), iptc.end(), [&](const JIptcLeftOut& d) {
                return d.record == 2 && d.number == number &&
                       (occurrence < 0 ? d.last : d.occurrence == occurrence);
            }))
            return Why::Location;
        // Asked after the single datasets, so a value removed as a location keeps that reason even
        // when the file has no IPTC data at all.
        if (!m_leftOut->written.holds(QStringLiteral("iptc")))
            return Why::NoIptc;
        return std::nullopt;
    }
    // A row was added (a value that is not empty) with this mark.
    void shown(std::optional<Why> why, const QString& value) {
        // Empty values are skipped because appendRow drops their rows. Counting them would make
        // the sentence above the table speak of rows nobody can see.
        if (why && !value.isEmpty())
            ++m_shown[size_t(*why)];
    }
    [[nodiscard]] int32_t shownCount() const {
        return std::accumulate(m_shown.begin(), m_shown.end(), 0);
    }
    [[nodiscard]] int32_t shownCount(Why why) const { return m_shown[size_t(why)]; }
    [[nodiscard]] const LeftOutOfFile* leftOut() const { return m_leftOut; }

private:
    // The size follows from the last enumerator: NoIcc is 4, which gives 5 counters. A new reason
    // must go before NoIcc, or this line must name the new last one, since the counters are
    // indexed by the enumerator's value.
    static constexpr size_t kReasons = size_t(Why::NoIcc) + 1;
    const LeftOutOfFile* m_leftOut;
    std::array<int32_t, kReasons> m_shown{};  // by Why
};

MetadataViewer::MetadataViewer(QWidget* parent) : ToolBase(parent) {
    titleLabel()->setText(QStringLiteral("Metadata viewer"));
    helpButton()->hide();

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("text"));
    QFont f = m_browser->font();
    // The size is read once, at construction; nothing in this class applies a later change of it.
    f.setPointSize(AppContext::fontPointSize());
    m_browser->setFont(f);
    m_browser->setMinimumSize(200, 30);
    m_browser->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    m_browser->setLineWidth(0);
    m_browser->setReadOnly(true);
    // The texts come from files: nothing in them is followed.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    toolLayout()->addWidget(m_browser);

    // Asked only after the browser has joined the layout. 276 pixels is the least starting size
    // either way, and a larger hint wins.
    const QSize hint = minimumSizeHint();
    resize(std::max(276, hint.width()), std::max(276, hint.height()));
    // showMetadata is virtual, but a call from the constructor reaches this class's version, not
    // an override in a derived class. The browser must already exist.
    showMetadata(nullptr);
}

MetadataViewer::~MetadataViewer() = default;

// Marks are looked up only when there is both a current image and a marks object; without either
// the table shows unstruck. An image that has no metadata record leads to the "[No data]" display
// like no image at all.
void MetadataViewer::activate() {
    const ImageRecord* record = image();
    showMetadata(record ? record->metadata() : nullptr,
                 record && m_marks ? m_marks->find(record->image()) : nullptr);
}

void MetadataViewer::deactivate() {
    showMetadata(nullptr);
}

void MetadataViewer::changeEvent(QEvent* event) {
    ToolBase::changeEvent(event);
    // Runs for enabling and disabling alike. The row colour is written into the HTML from the
    // palette's current state, so the old table would keep the colour of the former state. The
    // null test covers an event that arrives before the constructor has made the browser.
    if (event->type() == QEvent::EnabledChange && m_browser)
        activate();
}

void MetadataViewer::showMetadata(const JImageMetadata* record, const LeftOutOfFile* leftOut) {
    m_browser->clear();
    QString rows;
    // Without a record the marks are dropped too, so no count can build up and the sentence about
    // the saved file stays away.
    Marks marks(record ? leftOut : nullptr);
    if (!record) {
        // The value is a blank, not an empty text, because appendRow would drop the row otherwise.
        appendRow(rows, tr("[No data]"), QStringLiteral(" "), QString());
    } else {
        // Each section appends to the same row text and counts into the same marks, so the calls
        // set the order on screen and the totals cover all sections that are switched on.
        if (m_showSummary)
            appendSummary(rows, *record, marks);
        if (m_showFileInfo)
            appendFileInfo(rows, *record, marks);
        if (m_showExif)
            appendExif(rows, *record, marks);
        if (m_showIptc)
            appendIptc(rows, *record, marks);
    }
    // Said only where a marked row shows: a viewer whose rows are all in the
    // file has nothing to explain.
    QString html;
    // Has to follow the sections, as the counts are complete only now. A count above zero also
    // proves that the left-out entry is not null, which leftOutText relies on.
    if (marks.shownCount() > 0)
        html += QStringLiteral("<p>") + leftOutText(marks) + QStringLiteral("</p>");
    html += QStringLiteral("<table width=100% border=0 cellspacing=1 cellpadding=2>") + rows +
            QStringLiteral("</table>");
    m_browser->setHtml(html);
    // Done after setHtml, so that the new content starts at its top left corner instead of where
    // the previous image was scrolled to.
    m_browser->horizontalScrollBar()->setValue(0);
    m_browser->verticalScrollBar()->setValue(0);
}

// Call only when at least one marked row was shown: the method dereferences the left-out entry and
// needs at least one reason to name. The total counts rows, not fields, so a field that both the
// summary and the EXIF section show counts twice.
QString MetadataViewer::leftOutText(const Marks& marks) const {
    const int32_t total = marks.shownCount();
    const bool one = total == 1;
    // A reason that all the rows share is said of them; beside others, of
    // how many it is.
    QStringList reasons;
    // Adds nothing for a reason without rows, and the order of the calls below is the order in the
    // sentence. With 3 marked rows, 2 of them locations and 1 the ICC profile, n is 2 against a
    // total of 3, so the first part reads "2 read as a location"; with all 3 being locations it
    // reads "each reads as a location".
    auto reason = [&](Why why, const QString& alone, const QString& oneOfSeveral,
                      const QString& severalOfSeveral) {
        const int32_t n = marks.shownCount(why);
        if (n == 0)
            return;
        if (n == total)
            reasons << alone;
        else
            reasons << (n == 1 ? oneOfSeveral : severalOfSeveral.arg(n));
    };
    reason(Why::Location, one ? tr("it reads as a location") : tr("each reads as a location"),
           tr("1 reads as a location"), tr("%1 read as a location"));
    reason(Why::NotWritten,
           one ? tr("it is not among the values Calvora writes into new EXIF data")
               : tr("they are not among the values Calvora writes into new EXIF data"),
           tr("1 is not among the values Calvora writes into new EXIF data"),
           tr("%1 are not among the values Calvora writes into new EXIF data"));
    // Options the user chose hold for every row they took.
    const QString noExif = marks.leftOut()->written.fileType == JImageFileType::Tiff
                               ? tr("a Plain TIFF file holds no EXIF data")
                               : tr("<b>Save EXIF data</b> was off");
    reason(Why::NoExif, noExif, noExif, noExif);
    const QString noIptc = tr("<b>Save IPTC data</b> was off");
    reason(Why::NoIptc, noIptc, noIptc, noIptc);
    const QString noIcc = tr("<b>Save ICC profile</b> was off");
    reason(Why::NoIcc, noIcc, noIcc, noIcc);
    // A single reason stands as it is; of several, all but the last are joined by commas and the
    // last follows "and". Three give "a, b and c".
    const QString listed =
        reasons.size() < 2
            ? reasons.join(QString())
            : tr("%1 and %2")
                  .arg(reasons.mid(0, reasons.size() - 1).join(tr(", ")), reasons.last());
    // The name and the reasons go in by one arg() call, so that a name
    // holding "%2" stays as it is.
    const QString file = shown(QFileInfo(marks.leftOut()->path).fileName());
    // Only the file name was escaped. The reasons carry bold tags of their own and must go in as
    // they are, so no text from a file may ever be put into them.
    return (one ? tr("The <s>struck-through</s> row is not in %1: Calvora left it out when "
                     "saving that file, as %2.")
                : tr("The <s>struck-through</s> rows are not in %1: Calvora left them out when "
                     "saving that file, as %2."))
        .arg(file, listed);
}

// Since rows are plain HTML appended to a string, the caller wraps them in the table. The colour
// is fixed at this moment; a later palette change shows only after a rebuild.
void MetadataViewer::appendRow(QString& html, const QString& label, const QString& value,
                               const QString& unit, bool leftOut) const {
    // Tests the text as given, before it is cut and escaped, so a single blank counts as a value
    // and keeps its row.
    if (value.isEmpty())
        return;
    html += QStringLiteral("<tr bgcolor=") + palette().color(QPalette::Window).name() +
            QStringLiteral("><td>");
    if (!leftOut) {
        html += shown(label) + QStringLiteral("</td><td>") + shown(value) + QLatin1Char(' ') +
                shown(unit) + QStringLiteral("</td></tr>");
        return;
    }
    // The stroke runs through the texts only, not the blank after a value
    // without a unit.
    const QString shownUnit = shown(unit);
    html += QStringLiteral("<s>") + shown(label) + QStringLiteral("</s></td><td><s>") +
            shown(value) + (shownUnit.isEmpty() ? QString() : QLatin1Char(' ') + shownUnit) +
            QStringLiteral("</s></td></tr>");
}

void MetadataViewer::appendSummary(QString& html, const JImageMetadata& m, Marks& marks) const {
    // A row of the record's field `name`, which a save may leave out of the
    // file; a row without one shows what every file holds.
    auto row = [&](const QString& label, const QString& value, const QString& unit,
                   const char* name) {
        // One lookup feeds both the count and the stroke, so the number in the sentence cannot
        // differ from the number of struck rows. The same pairing is kept in the other sections.
        const std::optional<Why> why = marks.field(name);
        marks.shown(why, value);
        appendRow(html, label, value, unit, why.has_value());
    };
    // Calls appendRow directly, past the lambda, so the file name is neither looked up nor struck.
    appendRow(html, tr("Name"), m.fileName(), {});
    // The last argument must spell the record's field exactly: it is compared as text with the
    // names the writers report, and the compiler does not check it against the member shown.
    row(tr("Camera maker"), asciiText(m.make), {}, "make");
    row(tr("Camera model"), asciiText(m.model), {}, "model");
    row(tr("ISO"), intRangeText(m.isoSpeedRatings), {}, "isoSpeedRatings");
    row(tr("Exposure time"), exposureRangeText(m.exposureTime), tr("sec"), "exposureTime");
    row(tr("Sharpness"), choiceText(m.sharpness, sharpnessChoices()), {}, "sharpness");
}

void MetadataViewer::appendFileInfo(QString& html, const JImageMetadata& m, Marks& marks) const {
    auto row = [&](const QString& label, const QString& value, const QString& unit,
                   const char* name) {
        const std::optional<Why> why = marks.field(name);
        marks.shown(why, value);
        appendRow(html, label, value, unit, why.has_value());
    };
    appendRow(html, tr("File type"), fileTypeText(m.fileType), {});
    // The row appears only when a source is set; any source other than Jpeg reads "Tiff/Raw".
    if (m.jpegSource.isSet())
        appendRow(html, tr("Quality"),
                  m.jpegSource.value() == JJpegSource::Jpeg ? QStringLiteral("JPEG")
                                                            : QStringLiteral("Tiff/Raw"),
                  {});
    // Size, pixel type and depth go past the marking lambda, as they are not values a save can
    // leave out.
    appendRow(html, tr("Width"), intText(m.width), tr("pixels"));
    appendRow(html, tr("Height"), intText(m.height), tr("pixels"));
    appendRow(html, tr("Megapixels"), megapixelsText(m.width, m.height), {});
    // One unit serves both resolutions. It is never empty, but a resolution without a value still
    // gives no row.
    const QString unit = resolutionUnitText(m.resolutionUnit);
    row(tr("X resolution"), floatText(m.xResolution), unit, "xResolution");
    row(tr("Y resolution"), floatText(m.yResolution), unit, "yResolution");
    appendRow(html, tr("Pixel type"), pixelTypeText(m.pixelType), {});
    appendRow(html, tr("Channel depth"), intText(m.depth), tr("bits"));
    row(tr("ICC Color profile"), presenceText(m.iccProfile), {}, "iccProfile");
    row(tr("Date modified"), asciiText(m.dateTime), {}, "dateTime");
    row(tr("Software"), asciiText(m.software), {}, "software");
    row(tr("Description"), asciiText(m.imageDescription), {}, "imageDescription");
    row(tr("Artist"), asciiText(m.artist), {}, "artist");
    row(tr("Copyright"), asciiText(m.copyright), {}, "copyright");
}

void MetadataViewer::appendExif(QString& html, const JImageMetadata& m, Marks& marks) const {
    // Enumerations other than the four choice lists and the colour space show
    // as their plain numbers. Each row names the record's field it shows, as
    // the writers name what they left out and what they wrote.
    auto row = [&](const char* label, const QString& value, const char* field,
                   const QString& unit = {}) {
        const std::optional<Why> why = marks.field(field);
        marks.shown(why, value);
        // The labels below are only tagged by QT_TR_NOOP for the translation tools; the
        // translation itself is looked up here, at each display.
        appendRow(html, tr(label), value, unit, why.has_value());
    };
    row(QT_TR_NOOP("Aperture value"), floatText(m.apertureValue), "apertureValue");
    // Two fields share this label, one holding a number and the other a text. Each row appears
    // only if its own field is set.
    row(QT_TR_NOOP("Battery level"), floatText(m.batteryLevel), "batteryLevel");
    row(QT_TR_NOOP("Battery level"), asciiText(m.batteryLevelText), "batteryLevelText");
    row(QT_TR_NOOP("Brightness"), floatRangeText(m.brightnessValue), "brightnessValue");
    row(QT_TR_NOOP("CFA pattern"), presenceText(m.cfaPattern), "cfaPattern");
    row(QT_TR_NOOP("Exif color space"), colorSpaceText(m.colorSpace), "colorSpace");
    row(QT_TR_NOOP("Compressed bits per pixel"), floatText(m.compressedBitsPerPixel),
        "compressedBitsPerPixel");
    row(QT_TR_NOOP("Contrast"), choiceText(m.contrast, contrastChoices()), "contrast");
    row(QT_TR_NOOP("Custom rendered"), intText(m.customRendered), "customRendered");
    row(QT_TR_NOOP("Date-time created"), asciiText(m.dateTimeOriginal), "dateTimeOriginal");
    row(QT_TR_NOOP("Date-time digitized"), asciiText(m.dateTimeDigitized), "dateTimeDigitized");
    row(QT_TR_NOOP("Device settings descr"), presenceText(m.deviceSettingDescription),
        "deviceSettingDescription");
    row(QT_TR_NOOP("Digital zoom ratio"), floatText(m.digitalZoomRatio), "digitalZoomRatio");
    row(QT_TR_NOOP("Exposure bias"), floatRangeText(m.exposureBiasValue), "exposureBiasValue");
    row(QT_TR_NOOP("Exposure index"), floatRangeText(m.exposureIndex), "exposureIndex");
    row(QT_TR_NOOP("Exposure mode"), intText(m.exposureMode), "exposureMode");
    row(QT_TR_NOOP("Exposure program"), intText(m.exposureProgram), "exposureProgram");
    row(QT_TR_NOOP("Exposure time"), exposureRangeText(m.exposureTime), "exposureTime",
        QStringLiteral("sec"));
    row(QT_TR_NOOP("F stop"), floatRangeText(m.fNumber), "fNumber");
    row(QT_TR_NOOP("File source"), presenceText(m.fileSource), "fileSource");
    row(QT_TR_NOOP("Flash"), intText(m.flash), "flash");
    row(QT_TR_NOOP("Flash energy"), floatRangeText(m.flashEnergy), "flashEnergy");
    row(QT_TR_NOOP("Focal length"), floatRangeText(m.focalLength), "focalLength");
    row(QT_TR_NOOP("Focal length in 35mm"), intText(m.focalLengthIn35mmFilm),
        "focalLengthIn35mmFilm");
    row(QT_TR_NOOP("Focal plane X resolution"), floatText(m.focalPlaneXResolution),
        "focalPlaneXResolution");
    row(QT_TR_NOOP("Focal plane Y resolution"), floatText(m.focalPlaneYResolution),
        "focalPlaneYResolution");
    row(QT_TR_NOOP("Focal plane unit"), intText(m.focalPlaneResolutionUnit),
        "focalPlaneResolutionUnit");
    row(QT_TR_NOOP("Gain control"), floatText(m.gainControl), "gainControl");
    row(QT_TR_NOOP("Image history"), asciiText(m.imageHistory), "imageHistory");
    row(QT_TR_NOOP("Image number"), unsignedText(m.imageNumber), "imageNumber");
    row(QT_TR_NOOP("Image unique ID"), asciiText(m.imageUniqueId), "imageUniqueId");
    row(QT_TR_NOOP("Interlace"), intText(m.interlace), "interlace");
    row(QT_TR_NOOP("ISO speed ratings"), intRangeText(m.isoSpeedRatings), "isoSpeedRatings");
    row(QT_TR_NOOP("Light source"), choiceText(m.lightSource, lightSourceChoices()), "lightSource");
    row(QT_TR_NOOP("Max aperture"), floatText(m.maxApertureValue), "maxApertureValue");
    row(QT_TR_NOOP("Metering mode"), intText(m.meteringMode), "meteringMode");
    row(QT_TR_NOOP("Optoelectric conversion"), presenceText(m.oecf), "oecf");
    row(QT_TR_NOOP("Orientation"), intText(m.orientation), "orientation");
    row(QT_TR_NOOP("Related sound file"), asciiText(m.relatedSoundFile), "relatedSoundFile");
    row(QT_TR_NOOP("Saturation"), choiceText(m.saturation, saturationChoices()), "saturation");
    row(QT_TR_NOOP("Scene type"), intText(m.sceneType), "sceneType");
    row(QT_TR_NOOP("Scene capture type"), intText(m.sceneCaptureType), "sceneCaptureType");
    row(QT_TR_NOOP("Security classification"), asciiText(m.securityClassification),
        "securityClassification");
    row(QT_TR_NOOP("Self timer mode"), intText(m.selfTimerMode), "selfTimerMode");
    row(QT_TR_NOOP("Sensing method"), intText(m.sensingMethod), "sensingMethod");
    row(QT_TR_NOOP("Sharpness"), choiceText(m.sharpness, sharpnessChoices()), "sharpness");
    // The unit is already part of this text, so none is passed. The stored value is converted to a
    // time first, while the aperture values go to the formatter as stored.
    row(QT_TR_NOOP("Shutter speed"), shutterSpeedText(m.shutterSpeedValue), "shutterSpeedValue");
    row(QT_TR_NOOP("Spatial frequency response"), presenceText(m.spatialFrequencyResponse),
        "spatialFrequencyResponse");
    row(QT_TR_NOOP("Spectral sensitivity"), asciiText(m.spectralSensitivity),
        "spectralSensitivity");
    row(QT_TR_NOOP("Subject distance"), floatRangeText(m.subjectDistance), "subjectDistance");
    row(QT_TR_NOOP("Subject distance range"), intText(m.subjectDistanceRange),
        "subjectDistanceRange");
    row(QT_TR_NOOP("Subject location"), presenceText(m.subjectLocation), "subjectLocation");
    row(QT_TR_NOOP("Subseconds modified time"), asciiText(m.subSecTime), "subSecTime");
    row(QT_TR_NOOP("Subseconds original time"), asciiText(m.subSecTimeOriginal),
        "subSecTimeOriginal");
    row(QT_TR_NOOP("Subseconds digitized time"), asciiText(m.subSecTimeDigitized),
        "subSecTimeDigitized");
    row(QT_TR_NOOP("Time zone offset"), intListText(m.timeZoneOffset), "timeZoneOffset");
    row(QT_TR_NOOP("User comment"), commentText(m.userComment), "userComment");
    row(QT_TR_NOOP("White balance"), intText(m.whiteBalance), "whiteBalance");
}

void MetadataViewer::appendIptc(QString& html, const JImageMetadata& m, Marks& marks) const {
    JIptcRecord iptc;
    // The record keeps the IPTC data as one raw block, so it is parsed again for each display into
    // a local that lives only as long as this call.
    parseIptc(iptc, m.iptc);
    // Each row knows its dataset, as a save that leaves one out names it.
    auto shownRow = [&](const char* label, const QString& value, std::optional<Why> why) {
        marks.shown(why, value);
        appendRow(html, tr(label), value, {}, why.has_value());
    };
    auto row = [&](const char* label, const QString& value, uint8_t dataset) {
        // No occurrence is given, so the mark depends on whether the last dataset of this number
        // was left out.
        shownRow(label, value, marks.dataset(dataset));
    };
    // One row per entry, each dropped on its own when empty.
    auto rows = [&](const char* label, const QStringList& values, uint8_t dataset) {
        // The index doubles as the occurrence number in the writer's report. The list must
        // therefore keep every repeat in its place, empty ones included; skipping one before this
        // point would move the marks to the wrong rows.
        for (qsizetype i = 0; i < values.size(); ++i)
            shownRow(label, values[i], marks.dataset(dataset, int32_t(i)));
    };
    row(QT_TR_NOOP("Object name"), iptc.objectName, kIptcDataset.objectName);
    row(QT_TR_NOOP("Edit status"), iptc.editStatus, kIptcDataset.editStatus);
    row(QT_TR_NOOP("Urgency"), iptc.urgency, kIptcDataset.urgency);
    row(QT_TR_NOOP("Category"), iptc.category, kIptcDataset.category);
    rows(QT_TR_NOOP("Supp. cateogry"), iptc.supplementalCategories,
         kIptcDataset.supplementalCategories);
    row(QT_TR_NOOP("Fixture ID"), iptc.fixtureId, kIptcDataset.fixtureId);
    rows(QT_TR_NOOP("Keyword"), iptc.keywords, kIptcDataset.keywords);
    row(QT_TR_NOOP("Release date"), iptc.releaseDate, kIptcDataset.releaseDate);
    row(QT_TR_NOOP("ReleaseTime"), iptc.releaseTime, kIptcDataset.releaseTime);
    row(QT_TR_NOOP("Special instrs"), iptc.specialInstructions, kIptcDataset.specialInstructions);
    row(QT_TR_NOOP("Date created"), iptc.dateCreated, kIptcDataset.dateCreated);
    row(QT_TR_NOOP("Time created"), iptc.timeCreated, kIptcDataset.timeCreated);
    row(QT_TR_NOOP("Originating program"), iptc.originatingProgram,
        kIptcDataset.originatingProgram);
    row(QT_TR_NOOP("Program version"), iptc.programVersion, kIptcDataset.programVersion);
    rows(QT_TR_NOOP("Byline"), iptc.byline, kIptcDataset.byline);
    rows(QT_TR_NOOP("Byline title"), iptc.bylineTitle, kIptcDataset.bylineTitle);
    row(QT_TR_NOOP("City"), iptc.city, kIptcDataset.city);
    row(QT_TR_NOOP("Province/state"), iptc.provinceState, kIptcDataset.provinceState);
    row(QT_TR_NOOP("Country code"), iptc.countryCode, kIptcDataset.countryCode);
    row(QT_TR_NOOP("Country name"), iptc.countryName, kIptcDataset.countryName);
    row(QT_TR_NOOP("Orig. transmission ref"), iptc.transmissionReference,
        kIptcDataset.transmissionReference);
    row(QT_TR_NOOP("Headline"), iptc.headline, kIptcDataset.headline);
    row(QT_TR_NOOP("Credit"), iptc.credit, kIptcDataset.credit);
    row(QT_TR_NOOP("Source"), iptc.source, kIptcDataset.source);
    row(QT_TR_NOOP("Copyright"), iptc.copyrightNotice, kIptcDataset.copyrightNotice);
    rows(QT_TR_NOOP("Contact"), iptc.contact, kIptcDataset.contact);
    row(QT_TR_NOOP("Caption"), iptc.caption, kIptcDataset.caption);
    rows(QT_TR_NOOP("Writer/editor"), iptc.writerEditor, kIptcDataset.writerEditor);
}
