// The metadata viewer panel: the value texts of its rows, field by field; the
// rows of a null record, of a record without EXIF or IPTC data and of an IPTC
// block; texts from the file shown literally, never as mark-up; the rows in
// the panel's colour; and a real JPEG whose EXIF and IPTC exiftool wrote.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <limits>

#include "core/jstatus.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jimagefile.h"
#include "panels/metadataviewer.h"
#include "support/guitest.h"
#include "support/metaarrays.h"
#include "support/qtprint.h"
#include "support/tempdir.h"
#include "view/imagerecord.h"
#include "view/toolstack.h"
#include "view/viewtest.h"

namespace {

// Picks which sections of the viewer a test looks at; makeViewer turns it into switches. Failure
// messages print it through int(), so 0 is Info, 1 is Exif and 2 is Iptc, and a reordering of the
// names changes what those numbers tell.
enum class Kind { Info, Exif, Iptc };

// A viewer with the switches the main window gives that kind.
std::unique_ptr<MetadataViewer> makeViewer(Kind kind) {
    auto v = std::make_unique<MetadataViewer>();
    // All four switches are set for every kind, so that no test rests on the viewer's defaults.
    // Info is the one kind with two sections, the summary and the file information; Exif and Iptc
    // turn on one each.
    v->setShowSummary(kind == Kind::Info);
    v->setShowFileInfo(kind == Kind::Info);
    v->setShowExif(kind == Kind::Exif);
    v->setShowIptc(kind == Kind::Iptc);
    return v;
}

// One table row as plain text, read back after the document has parsed the HTML. Escaped
// characters are therefore characters again, and a test compares with the text a user sees.
struct Row {
    QString label, value;
};

// Selects from the first to the last cursor position of the cell and returns the selected text
// without its formatting. An empty cell gives an empty string, as both positions are then the
// same.
QString cellText(QTextTable* table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    // KeepAnchor leaves the anchor at the start of the cell while the position moves to its end. A
    // plain move would take the anchor along and select nothing.
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// The rows as the browser's document holds them (values without the space
// before the unit, or the trailing one of a row without unit).
std::vector<Row> rowsOf(const MetadataViewer& v) {
    std::vector<Row> rows;
    // Only tables directly under the root frame are visited; one nested in another frame would be
    // passed over. With several tables their rows are joined in document order, so an index into
    // the result counts across sections.
    for (QTextFrame* frame : v.browser()->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r)
                rows.push_back({cellText(table, r, 0), cellText(table, r, 1).trimmed()});
    return rows;
}

// Whether a cell's text is struck through, all of it.
bool struckThrough(const QTextTableCell& cell) {
    // Stays false until some visible text has been seen, so an empty cell counts as not struck
    // through, although nothing in it speaks against it.
    bool any = false;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it)
        for (QTextBlock::iterator f = it.currentBlock().begin(); !f.atEnd(); ++f) {
            // A fragment of nothing but spaces is ignored either way. Without this a plain space
            // next to a struck value would make the whole cell count as not struck.
            if (f.fragment().text().trimmed().isEmpty())
                continue;
            // One visible fragment without the strike settles it: a cell of which only a part is
            // struck does not pass.
            if (!f.fragment().charFormat().fontStrikeOut())
                return false;
            any = true;
        }
    return any;
}

// The rows whose label and value are both struck through, as "label: value".
QStringList struckRowsOf(const MetadataViewer& v) {
    QStringList rows;
    for (QTextFrame* frame : v.browser()->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r) {
                const bool label = struckThrough(table->cellAt(r, 0));
                const bool value = struckThrough(table->cellAt(r, 1));
                // The check does not stop the walk: a row struck in one cell only is reported as a
                // failure, left out of the result, and the rows after it are still collected. A
                // struck label beside an empty value fails here too, as struckThrough is false for
                // the empty cell.
                EXPECT_EQ(label, value) << "row " << r << " struck in one cell only";
                if (label && value)
                    rows << cellText(table, r, 0) + ": " + cellText(table, r, 1).trimmed();
            }
    return rows;
}

// The text above the table, where the viewer says why rows are struck.
QString textAboveTheTable(const MetadataViewer& v) {
    // Used when the document has no table at all: the whole text is then returned, so a test that
    // expects nothing above the table also notices stray text in a document without one.
    const QString all = v.browser()->toPlainText();
    QTextCursor c(v.browser()->document());
    for (QTextFrame* frame : v.browser()->document()->rootFrame()->childFrames())
        if (qobject_cast<QTextTable*>(frame)) {
            // The first position of a frame lies inside it, so one less is the place just before
            // the table. The cursor began at 0, and keeping its anchor there selects all that
            // comes before the first table.
            c.setPosition(frame->firstPosition() - 1, QTextCursor::KeepAnchor);
            return c.selectedText().trimmed();
        }
    return all.trimmed();
}

// Collects the value of each row with exactly this label, in row order, so a repeated field such
// as Keyword gives several entries. No such row gives an empty list, which differs from a row with
// an empty value: that gives a list with one empty string.
QStringList valuesOf(const MetadataViewer& v, const QString& label) {
    QStringList values;
    for (const Row& r : rowsOf(v))
        if (r.label == label)
            values << r.value;
    return values;
}

// One IPTC record-2 dataset.
QByteArray dataset(uint8_t number, const QByteArray& data) {
    // The header is five bytes: the marker 0x1C, the record 2, the dataset number and the size
    // with its high byte first. dataset(25, "sea") gives 1C 02 19 00 03 and then the three
    // letters. The data must stay below 32768 bytes, since IPTC reads a set top bit of the size as
    // an extended length.
    QByteArray b;
    b.append(char(0x1C)).append(char(2)).append(char(number));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

}  // namespace

class MetadataViewerTest : public GuiTest {};

// ---- value texts ----------------------------------------------------------------------

struct FieldCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique within the table; GoogleTest refuses other names.
    const char* name;
    // Fills a record that was just created; all that it does not set stays unset, which is what
    // the cases without a unit or a height depend on.
    std::function<void(JImageMetadata&)> set;
    Kind kind;
    // Compared in full, case included. The same field can have another label in another kind of
    // viewer: the ISO values are under "ISO" in Info and "ISO speed ratings" in Exif.
    QString label;
    QString want;  // empty: no row with that label
};

class MetadataFieldTest : public MetadataViewerTest,
                          public ::testing::WithParamInterface<FieldCase> {};

// Runs once for each FieldCase: its setter fills a fresh record, a viewer of its kind shows it,
// and the rows with its label are read back from the document. The check thus covers the
// formatting, the escaping and the choice of section together.
TEST_P(MetadataFieldTest, RowShowsTheValue) {
    const FieldCase& c = GetParam();
    JImageMetadata record;
    c.set(record);
    auto viewer = makeViewer(c.kind);
    viewer->showMetadata(&record);
    const QStringList values = valuesOf(*viewer, c.label);
    // An empty want asks for no row at all; a row with an empty value would fail. Otherwise the
    // list must hold exactly one entry, so a field shown twice fails as well as a wrong text.
    if (c.want.isEmpty())
        EXPECT_TRUE(values.isEmpty()) << values.join("|").toStdString();
    else
        EXPECT_EQ(values, QStringList{c.want});
}

// For the exposure case that is not a number. It compares unequal to everything, itself included,
// so range checks in a formatter can let it through; the row has to read "nan sec".
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Times up to a second read as a fraction: 1 / 0.004 is 250, hence "1/250 sec". Zero, negative and
// NaN have no usable denominator, and that of 1e-12 exceeds 32 bits, so these show the plain
// number. The shutter value is an exponent: 8 gives 1/2^8 = 1/256, -5 gives 2^5 = 32, and -12
// would give 4096 but is capped at 1000. Texts keep 24 characters; a 25th is replaced by "...".
INSTANTIATE_TEST_SUITE_P(
    Formatters, MetadataFieldTest,
    ::
        testing::
            Values(
                FieldCase{"Exposure1_250", [](auto& m) { m.exposureTime = arr({0.004f}); },
                          Kind::Exif, "Exposure time", "1/250 sec"},
                FieldCase{"ExposureLong", [](auto& m) { m.exposureTime = arr({2.5f}); }, Kind::Exif,
                          "Exposure time", "2.5 sec"},
                FieldCase{"ExposureOneSecond", [](auto& m) { m.exposureTime = arr({1.0f}); },
                          Kind::Exif, "Exposure time", "1/1 sec"},
                FieldCase{"ExposureRange",
                          [](auto& m) {
                              // 1 / 0.01 is 100 and 1 / 0.02 is 50, the two ends of the range. The
                              // third value has no part in the wanted text, which shows that only
                              // the first two count.
                              m.exposureTime = arr({0.01f, 0.02f, 9.0f});
                          },
                          Kind::Exif, "Exposure time", "1/100 to 1/50 sec"},
                FieldCase{"ExposureZero", [](auto& m) { m.exposureTime = arr({0.0f}); }, Kind::Exif,
                          "Exposure time", "0 sec"},
                FieldCase{"ExposureNegative", [](auto& m) { m.exposureTime = arr({-0.5f}); },
                          Kind::Exif, "Exposure time", "-0.5 sec"},
                FieldCase{"ExposureNaN", [](auto& m) { m.exposureTime = arr({kNan}); }, Kind::Exif,
                          "Exposure time", "nan sec"},
                FieldCase{"ExposureTooShortForADenominator",
                          [](auto& m) { m.exposureTime = arr({1e-12f}); }, Kind::Exif,
                          "Exposure time", "1e-12 sec"},
                FieldCase{"SummaryExposure", [](auto& m) { m.exposureTime = arr({0.004f}); },
                          Kind::Info, "Exposure time", "1/250 sec"},
                FieldCase{"Shutter8", [](auto& m) { m.shutterSpeedValue.set(8.0f); }, Kind::Exif,
                          "Shutter speed", "1/256 sec"},
                FieldCase{"ShutterMinus5", [](auto& m) { m.shutterSpeedValue.set(-5.0f); },
                          Kind::Exif, "Shutter speed", "32 sec"},
                FieldCase{"ShutterCappedAt1000s", [](auto& m) { m.shutterSpeedValue.set(-12.0f); },
                          Kind::Exif, "Shutter speed", "1000 sec"},
                FieldCase{"Megapixels",
                          [](auto& m) {
                              // 3008 by 2000 is 6,016,000 pixels, or 6.016 million, shown as 6.02.
                              // The next case leaves the height unset and wants no row.
                              m.width.set(3008);
                              m.height.set(2000);
                          },
                          Kind::Info, "Megapixels", "6.02"},
                FieldCase{"NoMegapixelsWithoutHeight", [](auto& m) { m.width.set(3008); },
                          Kind::Info, "Megapixels", ""},
                FieldCase{"WidthInPixels", [](auto& m) { m.width.set(640); }, Kind::Info, "Width",
                          "640 pixels"},
                FieldCase{"DepthInBits", [](auto& m) { m.depth.set(16); }, Kind::Info,
                          "Channel depth", "16 bits"},
                FieldCase{"ResolutionWithoutUnit", [](auto& m) { m.xResolution.set(72.0f); },
                          Kind::Info, "X resolution", "72 (no unit)"},
                FieldCase{"ResolutionPerInch",
                          [](auto& m) {
                              m.yResolution.set(300.0f);
                              // The unit is a field of its own and comes from here. The case
                              // before sets only the resolution and gets "(no unit)" after the
                              // number.
                              m.resolutionUnit.set(JResolutionUnit::Inch);
                          },
                          Kind::Info, "Y resolution", "300 pixels/inch"},
                FieldCase{"ResolutionPerCm",
                          [](auto& m) {
                              // A value with a fraction, to show that it is not rounded to whole
                              // pixels; 28.5 is exact as a float, so no stray digits can appear.
                              m.xResolution.set(28.5f);
                              m.resolutionUnit.set(JResolutionUnit::Centimeter);
                          },
                          Kind::Info, "X resolution", "28.5 pixels/cm"},
                FieldCase{"ColorSpaceSrgb", [](auto& m) { m.colorSpace.set(1); }, Kind::Exif,
                          "Exif color space", "sRGB"},
                FieldCase{"ColorSpaceUncalibrated", [](auto& m) { m.colorSpace.set(65535); },
                          Kind::Exif, "Exif color space", "Uncalibrated"},
                FieldCase{"ColorSpaceOther", [](auto& m) { m.colorSpace.set(2); }, Kind::Exif,
                          "Exif color space", "2"},
                FieldCase{"LightSourceUnknownCode", [](auto& m) { m.lightSource.set(16); },
                          Kind::Exif, "Light source", "---"},
                FieldCase{
                    "LightSourceKnown", [](auto& m) { m.lightSource.set(1); }, Kind::Exif,
                    "Light source", "Daylight"},
                FieldCase{
                    "LightSourceUnset", [](auto& m) { m.flash.set(1); }, Kind::Exif, "Light source",
                    ""},
                FieldCase{
                    "SharpnessInSummary",
                    [](auto& m) { m.sharpness.set(2); }, Kind::Info, "Sharpness", "Hard"},
                FieldCase{
                    "QualityTiff", [](auto& m) { m.jpegSource.set(JJpegSource::Tiff); }, Kind::Info,
                    "Quality", "Tiff/Raw"},
                FieldCase{
                    "QualityJpeg", [](auto& m) { m.jpegSource.set(JJpegSource::Jpeg); }, Kind::Info,
                    "Quality", "JPEG"},
                FieldCase{
                    "FileType",
                    [](auto& m) { m.fileType.set(JImageFileType::JpegExif); }, Kind::Info,
                    "File type",
                    "JPEG/Exif"},
                FieldCase{
                    "FileTypeOutOfRange",
                    [](auto& m) { m.fileType.set(JImageFileType(9)); }, Kind::Info, "File type",
                    "Unspecified"},
                FieldCase{
                    "AsciiWithItsZero", [](auto& m) { m.make = textField("Canon"); }, Kind::Info,
                    "Camera maker", "Canon"},
                FieldCase{
                    "Ascii24Whole",
                    [](auto& m) { m.model = textField("abcdefghijklmnopqrstuvwx"); }, Kind::Info,
                    "Camera model", "abcdefghijklmnopqrstuvwx"},
                FieldCase{
                    "Ascii25Cut",
                    [](auto& m) { m.model = textField("abcdefghijklmnopqrstuvwxy"); }, Kind::Info,
                    "Camera model", "abcdefghijklmnopqrstuvwx..."},
                FieldCase{
                    "AsciiTabAndLineFeed",
                    [](auto& m) { m.artist = textField("a\tb\nc"); }, Kind::Info, "Artist",
                    "a b c"},
                FieldCase{
                    "AsciiOnlyItsZero",
                    [](auto& m) { m.software = textField(""); }, Kind::Info, "Software", ""},
                FieldCase{
                    "IsoRange",
                    [](auto& m) {
                        // Two ratings are joined as a range. A single one stands alone, as the
                        // "ISO: 200" row in a later test shows.
                        m.isoSpeedRatings = arr({100, 200});
                    },
                    Kind::Info, "ISO", "100 to 200"},
                FieldCase{"TimeZoneOne", [](auto& m) { m.timeZoneOffset = arr({-5}); }, Kind::Exif,
                          "Time zone offset", "[-5]"},
                FieldCase{"TimeZoneTwo", [](auto& m) { m.timeZoneOffset = arr({-5, -4}); },
                          Kind::Exif, "Time zone offset", "[-5 -4]"},
                FieldCase{
                    "CommentEndsAtItsFirstZero",
                    [](auto& m) { m.userComment = arrayOf(QByteArray("ASCII\0\0\0hello", 13)); },
                    Kind::Exif, "User comment", "ASCII"},
                FieldCase{"IccPresence", [](auto& m) { m.iccProfile = arrayOf("abc"); }, Kind::Info,
                          "ICC Color profile", "Present (count = 3)"},
                FieldCase{"FloatG", [](auto& m) { m.fNumber = arr({2.8f}); }, Kind::Exif, "F stop",
                          "2.8"},
                FieldCase{"ImageNumber", [](auto& m) { m.imageNumber.set(4000000000u); },
                          Kind::Exif, "Image number", "4000000000"},
                FieldCase{"MarkupInATagIsText", [](auto& m) { m.make = textField("<b>A&B</b>"); },
                          Kind::Info, "Camera maker", "<b>A&B</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sections ---------------------------------------------------------------------------

TEST_F(MetadataViewerTest, NullRecordGivesOneNoDataRowInEveryInstance) {
    for (Kind kind : {Kind::Info, Kind::Exif, Kind::Iptc}) {
        auto viewer = makeViewer(kind);
        JImageMetadata record;
        // A real record is shown first, so the null one has to clear its rows. If the old ones
        // stayed, the count below would not be 1.
        record.make = textField("Canon");
        viewer->showMetadata(&record);
        viewer->showMetadata(nullptr);
        const std::vector<Row> rows = rowsOf(*viewer);
        // Fatal on purpose, since the lines after it read rows[0], which does not exist in an
        // empty result.
        ASSERT_EQ(rows.size(), 1u) << int(kind);
        EXPECT_EQ(rows[0].label, "[No data]");
        EXPECT_EQ(rows[0].value, "");
        // isHidden tells whether the button itself was hidden. isVisible would be false in any
        // case here, as the viewer is never shown on screen.
        EXPECT_TRUE(viewer->helpButton()->isHidden());
        EXPECT_EQ(viewer->title(), "Metadata viewer");
        EXPECT_EQ(viewer->browser()->objectName(), "text");
    }
}

TEST_F(MetadataViewerTest, RecordWithoutExifOrIptcGivesEmptyTables) {
    JImageMetadata record;
    // Both fields set here belong to the Info viewer, so the record is not empty and yet has
    // nothing for the other two kinds.
    record.width.set(10);
    record.make = textField("Canon");  // a summary field, not an EXIF one
    for (Kind kind : {Kind::Exif, Kind::Iptc}) {
        auto viewer = makeViewer(kind);
        viewer->showMetadata(&record);
        EXPECT_TRUE(rowsOf(*viewer).empty()) << int(kind);
        // Goes beyond the rows: no heading or notice may stand outside a table either.
        EXPECT_TRUE(viewer->browser()->toPlainText().trimmed().isEmpty());
    }
    // The info viewer shows the summary, then the file section.
    auto info = makeViewer(Kind::Info);
    info->showMetadata(&record);
    const std::vector<Row> rows = rowsOf(*info);
    // Name has a row though the test sets no name, hence three rows for two fields set. The check
    // is fatal because the next lines index up to 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Name");
    EXPECT_EQ(rows[1].label, "Camera maker");
    EXPECT_EQ(rows[2].label, "Width");
}

TEST_F(MetadataViewerTest, IptcRowsInBlockOrderAndTextsShownLiterally) {
    JImageMetadata record;
    // Six datasets: keywords (25) at four places, one of them empty, a caption (120) between them
    // and a city (90) before the last keyword. The mixed order separates the viewer's order of
    // fields from the block's, and the markup in the caption tests the escaping.
    record.iptc =
        arrayOf(dataset(25, "sea") + dataset(120, "<b>x</b> <img src=\"a.png\">") +
                dataset(25, "") + dataset(25, "sky") + dataset(90, "Paris") + dataset(25, "sand"));
    auto viewer = makeViewer(Kind::Iptc);
    viewer->showMetadata(&record);
    // Datasets with the same number keep their order in the block, and the empty one gives no row:
    // four keywords in, three out.
    EXPECT_EQ(valuesOf(*viewer, "Keyword"), (QStringList{"sea", "sky", "sand"}));
    EXPECT_EQ(valuesOf(*viewer, "City"), QStringList{"Paris"});
    EXPECT_EQ(valuesOf(*viewer, "Caption"), QStringList{"<b>x</b> <img src=\"a.png\">"});
    // The plain text of the parsed document still has the tags, which is so only if they were
    // escaped before the browser parsed them.
    EXPECT_TRUE(viewer->browser()->toPlainText().contains("<b>x</b>"));
    // Nothing became mark-up: no bold text, no image.
    const QString html = viewer->browser()->toHtml();
    EXPECT_FALSE(html.contains("font-weight:700")) << html.toStdString();
    // toHtml writes a literal angle bracket as an entity, so the caption's own text cannot match;
    // only a real image would.
    EXPECT_FALSE(html.contains("<img")) << html.toStdString();
    // The rows follow the viewer's order of fields, not the block's.
    const std::vector<Row> rows = rowsOf(*viewer);
    // Three keywords, one city and one caption. The city stands at index 3 and the caption at 4,
    // though the caption comes second in the block.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Keyword");
    EXPECT_EQ(rows[3].label, "City");
    EXPECT_EQ(rows[4].label, "Caption");
}

TEST_F(MetadataViewerTest, RowsHaveThePanelsBackgroundColour) {
    auto viewer = makeViewer(Kind::Info);
    QPalette p = viewer->palette();
    // 10, 20, 30 is 0a141e in hexadecimal, the bgcolor wanted below. A colour this unusual is also
    // easy to tell from the other pixels in the picture taken later.
    p.setColor(QPalette::Window, QColor(10, 20, 30));
    // Set before showMetadata, because the colour is written into the HTML of each row when that
    // is built.
    viewer->setPalette(p);
    JImageMetadata record;
    record.make = textField("Canon");
    viewer->showMetadata(&record);
    QString html;
    // appendRow adds to the string it is given, which is why the test clears it between the calls
    // whose full text it compares.
    viewer->appendRow(html, "L", "V", "U");
    EXPECT_EQ(html, "<tr bgcolor=#0a141e><td>L</td><td>V U</td></tr>");
    html.clear();
    // An empty value adds no row, even with a unit; a lone "U" would otherwise look like a value.
    viewer->appendRow(html, "L", "", "U");
    EXPECT_TRUE(html.isEmpty());
    // The explicit length 3 keeps the zero inside the string; without it fromLatin1 would stop
    // there itself and the test would prove nothing. Label and value end at their zero, and the
    // unit is escaped like the other texts.
    viewer->appendRow(html, QString::fromLatin1("a\0b", 3), QString::fromLatin1("c\0d", 3), "<u>");
    EXPECT_EQ(html, "<tr bgcolor=#0a141e><td>a</td><td>c &lt;u&gt;</td></tr>");

    // The shown rows carry that colour.
    viewer->resize(300, 300);
    viewer->show();
    // Lets the pending show and layout events run, so that the browser has its final size before
    // it is drawn.
    QApplication::processEvents();
    // In this format each pixel reads back as opaque, as qRgb builds it, so the two can be
    // compared directly.
    const QImage shot = viewer->browser()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int banded = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            banded += shot.pixel(x, y) == qRgb(10, 20, 30);
    // More than a few stray pixels: a band of 50 by 10 would only just reach 500. The exact number
    // depends on font and style, so only a lower bound is checked.
    EXPECT_GT(banded, 500);
}

// ---- what the last save left out ---------------------------------------------------------

// The rows of the fields a save left out because they read as a location are
// struck through, label and value, and only those: Exif and TIFF fields by
// the record's field, IPTC datasets by number, a repeated one by which of
// them, a single one only when the one left out is the one shown (the last).
// A line above the table names the file, escaped, and says why, in the
// viewers that show a struck row only. Without marks nothing is struck.
TEST_F(MetadataViewerTest, StrikesTheRowsTheLastSaveLeftOut) {
    JImageMetadata record;
    record.make = textField("Tarncam");
    record.model = textField("T100");
    // This field and the model are in no list of marks, so their rows must stay plain beside the
    // struck ones.
    record.artist = textField("Ann");
    record.imageDescription = textField("Gate, 48.1375, 11.5750");
    record.userComment = arrayOf("Gate, 48.1375, 11.5750");
    record.imageUniqueId = textField("A1");
    // Counted from 0 within their number, the keywords are sea, geo and sky, so the geo one is 1.
    // There are two cities, and the viewer shows the last, Munich; the caption is alone.
    record.iptc = arrayOf(dataset(25, "sea") + dataset(25, "geo:lat=48.137500") +
                          dataset(25, "sky") + dataset(120, "Gate, 48.1375, 11.5750") +
                          dataset(90, "Lat 48.1375 Lon 11.5750") + dataset(90, "Munich"));
    LeftOutOfFile leftOut;
    // The name holds a tag and an ampersand to test its escaping in the sentence above the table.
    // Only the file name may appear there, not the directories.
    leftOut.path = "/photos/out/<b>IMG_1&co_filtered.jpg";
    // The maker is listed although "Tarncam" is no location: marking follows this list and does
    // not judge the values again. The user comment is an Exif field but stands in the same list.
    leftOut.fields.tiff = {{270, "imageDescription"}, {271, "make"}, {37510, "userComment"}};
    // Each entry has the record, the dataset number, the place among those of that number and
    // whether it was the last of them. Keyword 1 and city 0 have others after them, hence false.
    // The keyword is struck by its place; the city is not, as the row shows the later one.
    leftOut.fields.iptc = {{2, 25, 1, false}, {2, 120, 0, true}, {2, 90, 0, false}};
    const QString plural =
        "The struck-through rows are not in <b>IMG_1&co_filtered.jpg: Calvora left them out when "
        "saving that file, as each reads as a location.";
    const QString singular =
        "The struck-through row is not in <b>IMG_1&co_filtered.jpg: Calvora left it out when "
        "saving that file, as it reads as a location.";
    // The wording follows the number of rows struck in that viewer, not the number of fields left
    // out: Exif strikes one row and uses the singular, though three fields are listed.
    struct Case {
        Kind kind;
        QStringList struck;
        QString above;
    };
    const Case cases[] = {
        {Kind::Info, {"Camera maker: Tarncam", "Description: Gate, 48.1375, 11.5750"}, plural},
        {Kind::Exif, {"User comment: Gate, 48.1375, 11.5750"}, singular},
        // The first city went, the one shown stayed.
        {Kind::Iptc, {"Keyword: geo:lat=48.137500", "Caption: Gate, 48.1375, 11.5750"}, plural},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto viewer = makeViewer(c.kind);
        viewer->showMetadata(&record, &leftOut);
        EXPECT_EQ(struckRowsOf(*viewer), c.struck);
        EXPECT_EQ(textAboveTheTable(*viewer), c.above);
        EXPECT_FALSE(viewer->browser()->toHtml().contains("<b>IMG_1")) << "the name is escaped";
        // Every row is still there, the record being whole.
        EXPECT_EQ(valuesOf(*viewer, c.kind == Kind::Iptc ? "Keyword" : "Camera maker").size(),
                  c.kind == Kind::Iptc ? 3 : (c.kind == Kind::Info ? 1 : 0));
        // The same viewer without marks: the strikes and the sentence of the call before must both
        // go, so neither may be kept from one display to the next.
        viewer->showMetadata(&record);
        EXPECT_TRUE(struckRowsOf(*viewer).isEmpty());
        EXPECT_EQ(textAboveTheTable(*viewer), QString());
    }
    // A viewer none of whose rows was left out says nothing.
    LeftOutOfFile iptcOnly;
    iptcOnly.path = "/photos/a.jpg";
    // Neither a caption nor a JPEG comment has a row in the Info or Exif viewer. These marks are
    // therefore not empty and still concern nothing that is shown.
    iptcOnly.fields.iptc = {{2, 120, 0, true}};
    iptcOnly.fields.jpegComments = 2;
    for (Kind kind : {Kind::Info, Kind::Exif}) {
        auto viewer = makeViewer(kind);
        viewer->showMetadata(&record, &iptcOnly);
        EXPECT_TRUE(struckRowsOf(*viewer).isEmpty()) << int(kind);
        EXPECT_EQ(textAboveTheTable(*viewer), QString()) << int(kind);
    }
    // Nor does a null record.
    auto viewer = makeViewer(Kind::Info);
    // The marks are full here, so it is the lack of a record that keeps the sentence away.
    viewer->showMetadata(nullptr, &leftOut);
    EXPECT_EQ(textAboveTheTable(*viewer), QString());
}

// Every row the saved file lacks is struck, for each reason the line above
// says: its field read as a location, the file holds no Exif data (a JPEG
// saved without it, a Plain TIFF), a new Exif block or TIFF file is written
// without it, or the options left the IPTC data or the ICC profile out. A
// reason that all rows share is said of them, several each with its count.
// Rows of what every file holds (the name, the size, the pixel type) are
// never struck, nor is one the file holds.
TEST_F(MetadataViewerTest, StrikesEveryRowTheSavedFileLacks) {
    JImageMetadata record;
    record.width.set(640);
    record.height.set(480);
    record.fileType.set(JImageFileType::Jpeg);
    record.pixelType.set(JPixelType::Rgb);
    record.make = textField("Tarncam");
    record.isoSpeedRatings = arr({200});
    record.exposureTime = arr({0.004f});
    record.sharpness.set(1);
    record.xResolution.set(300.0f);
    record.resolutionUnit.set(JResolutionUnit::Inch);
    record.iccProfile = arrayOf("icc");
    record.dateTime = textField("2024:06:12 18:30:45");
    record.imageDescription = textField("Gate, 48.1375, 11.5750");
    record.imageUniqueId = textField("A1");
    record.spectralSensitivity = textField("S");
    record.timeZoneOffset = arr({-5});
    record.subSecTime = textField("42");
    record.compressedBitsPerPixel.set(4.0f);
    record.userComment = arrayOf("Gate, 48.1375, 11.5750");
    record.iptc = arrayOf(dataset(25, "sea") + dataset(120, "Gate, 48.1375, 11.5750"));

    // Names of record fields that a file with a new Exif block holds. The bits per pixel, the
    // sub-seconds, the time zone, the description and the user comment are not in it, so their
    // rows are struck. Width, height and the two types are missing as well, but every file has
    // those.
    const QStringList written = {"make",      "isoSpeedRatings", "exposureTime",
                                 "sharpness", "xResolution",     "resolutionUnit",
                                 "dateTime",  "imageUniqueId",   "spectralSensitivity",
                                 "iptc",      "iccProfile"};
    // Wraps the list in an optional, the form in which JFieldsWritten is given it. An empty list
    // would still be a filled optional, which says that nothing was written and not that nothing
    // is known.
    auto names = [](const QStringList& list) {
        return std::optional<std::vector<QString>>(std::vector<QString>(list.begin(), list.end()));
    };
    // The common start of the sentence for several rows; each case adds its reason. oneRow is the
    // same for a single row, so a wrong choice between the two fails the comparison.
    const QString file =
        "The struck-through rows are not in out.jpg: Calvora left them out when "
        "saving that file, as ";
    const QString oneRow =
        "The struck-through row is not in out.jpg: Calvora left it out when "
        "saving that file, as ";
    struct Case {
        const char* name;
        Kind kind;
        JImageFileType type;
        QStringList written;
        bool locationFields;  // the description and user comment, the caption
        QStringList struck;
        QString above;
    };
    // What a JPEG saved without Exif still holds in these cases: the resolution, the IPTC block
    // and the profile. So the resolution row is never among the struck ones.
    const QStringList jfif = {"xResolution", "resolutionUnit", "iptc", "iccProfile"};
    // In "a new block, EXIF" four rows are struck: the user comment is marked as a location and
    // the other three are merely absent from written, hence "1 reads as a location and 3 are not".
    // Without the location marks all four share one reason and no counts appear. In the last case
    // IPTC is absent too, but has no row in Info, so only the profile and the description are told
    // of.
    const Case cases[] = {
        {"JPEG without EXIF, info",
         Kind::Info,
         JImageFileType::Jpeg,
         jfif,
         false,
         {"Camera maker: Tarncam", "ISO: 200", "Exposure time: 1/250 sec", "Sharpness: Soft",
          "Date modified: 2024:06:12 18:30:45", "Description: Gate, 48.1375, 11.5750"},
         file + "Save EXIF data was off."},
        {"JPEG without EXIF, EXIF",
         Kind::Exif,
         JImageFileType::Jpeg,
         jfif,
         false,
         {"Compressed bits per pixel: 4", "Exposure time: 1/250 sec", "Image unique ID: A1",
          "ISO speed ratings: 200", "Sharpness: Soft", "Spectral sensitivity: S",
          "Subseconds modified time: 42", "Time zone offset: [-5]",
          "User comment: Gate, 48.1375, 11.5750"},
         file + "Save EXIF data was off."},
        {"JPEG without EXIF, IPTC kept", Kind::Iptc, JImageFileType::Jpeg, jfif, false, {}, ""},
        {"a new block, EXIF",
         Kind::Exif,
         JImageFileType::TiffExif,
         written,
         true,
         {"Compressed bits per pixel: 4", "Subseconds modified time: 42", "Time zone offset: [-5]",
          "User comment: Gate, 48.1375, 11.5750"},
         file + "1 reads as a location and 3 are not among the values Calvora writes into new EXIF "
                "data."},
        {"a new block, info",
         Kind::Info,
         JImageFileType::JpegExif,
         written,
         true,
         {"Description: Gate, 48.1375, 11.5750"},
         oneRow + "it reads as a location."},
        {"a new block without the location fields",
         Kind::Exif,
         JImageFileType::JpegExif,
         written,
         false,
         {"Compressed bits per pixel: 4", "Subseconds modified time: 42", "Time zone offset: [-5]",
          "User comment: Gate, 48.1375, 11.5750"},
         file + "they are not among the values Calvora writes into new EXIF data."},
        {"plain TIFF",
         Kind::Exif,
         JImageFileType::Tiff,
         {"make", "xResolution", "dateTime", "iptc", "iccProfile"},
         false,
         {"Compressed bits per pixel: 4", "Exposure time: 1/250 sec", "Image unique ID: A1",
          "ISO speed ratings: 200", "Sharpness: Soft", "Spectral sensitivity: S",
          "Subseconds modified time: 42", "Time zone offset: [-5]",
          "User comment: Gate, 48.1375, 11.5750"},
         file + "a Plain TIFF file holds no EXIF data."},
        {"without IPTC",
         Kind::Iptc,
         JImageFileType::TiffExif,
         {"make"},
         false,
         {"Keyword: sea", "Caption: Gate, 48.1375, 11.5750"},
         file + "Save IPTC data was off."},
        {"caption and the profile",
         Kind::Iptc,
         JImageFileType::TiffExif,
         written,
         true,
         {"Caption: Gate, 48.1375, 11.5750"},
         oneRow + "it reads as a location."},
        {"without the profile, a location too",
         Kind::Info,
         JImageFileType::TiffExif,
         {"make", "isoSpeedRatings", "exposureTime", "sharpness", "xResolution", "dateTime"},
         true,
         {"ICC Color profile: Present (count = 3)", "Description: Gate, 48.1375, 11.5750"},
         file + "1 reads as a location and Save ICC profile was off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeftOutOfFile leftOut;
        leftOut.path = "/photos/out.jpg";
        leftOut.written = JFieldsWritten{c.type, names(c.written)};
        // Marks the fields as left out for their location. When false they can still be missing
        // from written, and the row is then struck for the reason of the file type or the options
        // instead.
        if (c.locationFields) {
            leftOut.fields.tiff = {{270, "imageDescription"}, {37510, "userComment"}};
            leftOut.fields.iptc = {{2, 120, 0, true}};
        }
        auto viewer = makeViewer(c.kind);
        viewer->showMetadata(&record, &leftOut);
        EXPECT_EQ(struckRowsOf(*viewer), c.struck);
        // In the case that strikes nothing the wanted text is empty, so the sentence must be
        // absent and not merely lack a reason.
        EXPECT_EQ(textAboveTheTable(*viewer), c.above);
    }
}

// A save keeps its image's marks until the next save that keeps the
// location and leaves nothing out, or until the image is forgotten; an XMP
// packet left out whole keeps an entry too, with no field to mark, and so
// does a save without the location that left no field out, for the rows its
// file lacks all the same.
TEST(LeftOutMarks, KeptUntilASaveLeavesNothingOut) {
    LeftOutMarks marks;
    // No image lies at these addresses; they serve as two distinct keys. The test holds only as
    // long as LeftOutMarks compares the pointers and never reads through them.
    JImage* a = reinterpret_cast<JImage*>(0x10);
    JImage* b = reinterpret_cast<JImage*>(0x20);
    JSaveReport description;
    description.fields.tiff = {{270, "imageDescription"}};
    marks.saved(a, "/p/a.jpg", description);
    marks.saved(b, "/p/b.jpg", JSaveReport{{JXmpLeftOut::NestedTooDeep}});
    // Fatal, because the lines below read through the pointer that find returns, and that is null
    // for an image without an entry.
    ASSERT_NE(marks.find(a), nullptr);
    EXPECT_EQ(marks.find(a)->path, "/p/a.jpg");
    EXPECT_EQ(marks.find(a)->fields, description.fields);
    EXPECT_FALSE(marks.find(a)->packets);
    ASSERT_NE(marks.find(b), nullptr);
    EXPECT_TRUE(marks.find(b)->fields.empty());
    // This is all that tells the entry for b from an empty one: a packet was left out, but there
    // is no field to strike.
    EXPECT_TRUE(marks.find(b)->packets);
    // An empty report for the same image removes the earlier entry instead of leaving the old path
    // and fields in place.
    marks.saved(a, "/p/a2.jpg", JSaveReport{});
    EXPECT_EQ(marks.find(a), nullptr);
    marks.forget(b);
    EXPECT_EQ(marks.find(b), nullptr);

    JSaveReport withoutExif;
    // This flag alone keeps the entry: no field is listed and no packet was left out. The rows
    // that the file lacks can then still be found through written.
    withoutExif.withoutLocation = true;
    withoutExif.written = JFieldsWritten{JImageFileType::Jpeg, std::vector<QString>{"iptc"}};
    marks.saved(a, "/p/a3.jpg", withoutExif);
    ASSERT_NE(marks.find(a), nullptr);
    EXPECT_EQ(marks.find(a)->written, withoutExif.written);
    EXPECT_TRUE(marks.find(a)->fields.empty());
    JSaveReport withTheLocation;
    // The same list of written fields as before, with withoutLocation left unset. The entry goes,
    // so the list by itself is no reason to keep one.
    withTheLocation.written = withoutExif.written;
    marks.saved(a, "/p/a4.jpg", withTheLocation);
    EXPECT_EQ(marks.find(a), nullptr);
}

// ---- in a tool stack -------------------------------------------------------------------

class MetadataViewerStackTest : public viewtest::ViewTest {};

TEST_F(MetadataViewerStackTest, ShowsTheCurrentImageOnlyWhileCurrent) {
    QWidget window;
    auto* stack = new ToolStack(&window);
    // The stack is given a plain pointer, so the unique_ptr gives the viewer up here; the test
    // deletes it itself at the end.
    auto* viewer = makeViewer(Kind::Info).release();
    stack->addTool(viewer, "information.png");
    window.show();
    // Makes the viewer the current tool, a condition for the image activated below to be shown in
    // it.
    stack->raiseTool(viewer);
    EXPECT_EQ(rowsOf(*viewer)[0].label, "[No data]");

    ImageRecord record;
    record.setImage(std::make_unique<JImage>(30, 20));
    record.metadata()->make = textField("Canon");
    stack->activateImage(&record);
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Canon"});
    // A later change shows at the next display only, such as an enabling.
    record.metadata()->make = textField("Nikon");
    // The document holds finished text, not a link to the record, so a changed field does not
    // reach it by itself.
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Canon"});
    // Ends the idle state, which makes the viewer read the record again; no new activation of the
    // image is needed.
    stack->idle(false);
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Nikon"});

    stack->activateImage(nullptr);
    EXPECT_EQ(rowsOf(*viewer)[0].label, "[No data]");
    // Deleted before the locals go. The record is destroyed first, being declared last, and the
    // window after it, so the viewer never outlives the record it was showing. A deleted widget
    // also leaves its parent, so nothing deletes it again.
    delete viewer;
}

// In a stack, the viewer marks the current image's rows from the marks it
// was given, and another image's not.
TEST_F(MetadataViewerStackTest, MarksTheCurrentImagesRowsFromItsMarks) {
    QWidget window;
    auto* stack = new ToolStack(&window);
    auto* viewer = makeViewer(Kind::Info).release();
    LeftOutMarks marks;
    // The viewer gets a pointer to the marks and not a copy of their present state: the save is
    // recorded only further down and still takes effect.
    viewer->setLeftOutMarks(&marks);
    stack->addTool(viewer, "information.png");
    window.show();
    stack->raiseTool(viewer);
    ImageRecord saved, other;
    // Both images have the same description, so only the marks can make the difference between
    // their rows.
    for (ImageRecord* r : {&saved, &other}) {
        r->setImage(std::make_unique<JImage>(30, 20));
        r->metadata()->imageDescription = textField("Gate, 48.1375, 11.5750");
    }
    JSaveReport report;
    report.fields.tiff = {{270, "imageDescription"}};
    // The key is the image itself and not the ImageRecord around it. The entry is made before the
    // activation, which is when the rows are built.
    marks.saved(saved.image(), "/p/saved.jpg", report);
    stack->activateImage(&saved);
    EXPECT_EQ(struckRowsOf(*viewer), QStringList{"Description: Gate, 48.1375, 11.5750"});
    stack->activateImage(&other);
    EXPECT_TRUE(struckRowsOf(*viewer).isEmpty());
    delete viewer;
}

// ---- a real file ------------------------------------------------------------------------

TEST_F(MetadataViewerStackTest, CameraJpegWithExifAndIptcFromExiftool) {
    const QString exiftool = "/usr/bin/exiftool";
    const QString source = "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg";
    // Without the tool or the sample picture the test is skipped and not failed, since neither is
    // part of this project.
    if (!QFile::exists(exiftool) || !QFile::exists(source))
        GTEST_SKIP() << "needs exiftool and python3-skimage";
    TestDir dir;
    const QString path = dir.file("camera.jpg");
    // Works on a copy, because exiftool is told to overwrite the file it is given.
    ASSERT_TRUE(QFile::copy(source, path));
    QProcess p;
    // The arguments go to the program as a list without a shell between, so the spaces, "<", ">"
    // and "&" arrive as they stand. Each repeated keyword argument adds one more dataset.
    p.start(exiftool,
            {"-q", "-overwrite_original", "-Make=Calvora Test Camera", "-Model=TC-1",
             "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=800", "-ShutterSpeedValue=1/250",
             "-ColorSpace=sRGB", "-LightSource=Daylight", "-DateTimeOriginal=2024:05:06 07:08:09",
             "-IPTC:Caption-Abstract=<b>Launch</b> & lift-off", "-IPTC:Keywords=rocket",
             "-IPTC:Keywords=space", "-IPTC:Keywords=night", "-IPTC:City=Kourou", path});
    // Waits at most 30 seconds. The result is also false when the program could not be started, so
    // the exit code is looked at only after it has really ended.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // A one-pixel image to read into; the size checks below hold only once the file has replaced
    // its contents.
    JImage image(1, 1);
    JStatus status;
    readImageFile(path, image, JLoadMode::Open, &status);
    // A reference into the image, not a copy. The image is declared before the viewers and so
    // outlives them.
    const JImageMetadata& record = image.metadata();
    auto info = makeViewer(Kind::Info);
    auto exif = makeViewer(Kind::Exif);
    auto iptc = makeViewer(Kind::Iptc);
    for (MetadataViewer* v : {info.get(), exif.get(), iptc.get()})
        v->showMetadata(&record);
    EXPECT_EQ(valuesOf(*info, "Name"), QStringList{"camera.jpg"});
    EXPECT_EQ(valuesOf(*info, "Camera maker"), QStringList{"Calvora Test Camera"});
    EXPECT_EQ(valuesOf(*info, "Width"), QStringList{"640 pixels"});
    EXPECT_EQ(valuesOf(*info, "Megapixels"), QStringList{"0.27"});
    // Only the presence of the row is checked, as the count in its text depends on the profile in
    // the installed picture.
    EXPECT_EQ(valuesOf(*info, "ICC Color profile").size(), 1);
    // The time was written as a fraction, passed through the file and the record's float, and must
    // come out as the same fraction.
    EXPECT_EQ(valuesOf(*exif, "Exposure time"), QStringList{"1/250 sec"});
    EXPECT_EQ(valuesOf(*exif, "F stop"), QStringList{"5.6"});
    EXPECT_EQ(valuesOf(*exif, "ISO speed ratings"), QStringList{"800"});
    EXPECT_EQ(valuesOf(*exif, "Exif color space"), QStringList{"sRGB"});
    EXPECT_EQ(valuesOf(*exif, "Light source"), QStringList{"Daylight"});
    EXPECT_EQ(valuesOf(*exif, "Date-time created"), QStringList{"2024:05:06 07:08:09"});
    // Three separate datasets, in the order in which they were given to exiftool.
    EXPECT_EQ(valuesOf(*iptc, "Keyword"), (QStringList{"rocket", "space", "night"}));
    EXPECT_EQ(valuesOf(*iptc, "City"), QStringList{"Kourou"});
    EXPECT_EQ(valuesOf(*iptc, "Caption"), QStringList{"<b>Launch</b> & lift-off"});
}

// An entry point of its own, so that the tests are started through runGuiTests, whose result
// becomes the exit code of the program.
int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
