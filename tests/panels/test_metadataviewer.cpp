// The metadata viewer panel: the value texts of its rows, field by field; the
// rows of a null record, of a record without EXIF or IPTC data and of an IPTC
// block; texts from the file shown literally, never as mark-up; the rows in
// the panel's colour; and a real JPEG whose EXIF and IPTC exiftool wrote.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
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
#include "support/tempdir.h"
#include "view/imagerecord.h"
#include "view/toolstack.h"
#include "view/viewtest.h"

namespace {

enum class Kind { Info, Exif, Iptc };

// A viewer with the switches the main window gives that kind.
std::unique_ptr<MetadataViewer> makeViewer(Kind kind) {
    auto v = std::make_unique<MetadataViewer>();
    v->setShowSummary(kind == Kind::Info);
    v->setShowFileInfo(kind == Kind::Info);
    v->setShowExif(kind == Kind::Exif);
    v->setShowIptc(kind == Kind::Iptc);
    return v;
}

struct Row {
    QString label, value;
};

QString cellText(QTextTable* table, int row, int column) {
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// The rows as the browser's document holds them (values without the space
// before the unit, or the trailing one of a row without unit).
std::vector<Row> rowsOf(const MetadataViewer& v) {
    std::vector<Row> rows;
    for (QTextFrame* frame : v.browser()->document()->rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r)
                rows.push_back({cellText(table, r, 0), cellText(table, r, 1).trimmed()});
    return rows;
}

QStringList valuesOf(const MetadataViewer& v, const QString& label) {
    QStringList values;
    for (const Row& r : rowsOf(v))
        if (r.label == label)
            values << r.value;
    return values;
}

// One IPTC record-2 dataset.
QByteArray dataset(uint8_t number, const QByteArray& data) {
    QByteArray b;
    b.append(char(0x1C)).append(char(2)).append(char(number));
    b.append(char(data.size() >> 8)).append(char(data.size() & 0xFF));
    return b + data;
}

}  // namespace

class MetadataViewerTest : public GuiTest {};

// ---- value texts ----------------------------------------------------------------------

struct FieldCase {
    const char* name;
    std::function<void(JImageMetadata&)> set;
    Kind kind;
    QString label;
    QString want;  // empty: no row with that label
};

class MetadataFieldTest : public MetadataViewerTest,
                          public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MetadataFieldTest, RowShowsTheValue) {
    const FieldCase& c = GetParam();
    JImageMetadata record;
    c.set(record);
    auto viewer = makeViewer(c.kind);
    viewer->showMetadata(&record);
    const QStringList values = valuesOf(*viewer, c.label);
    if (c.want.isEmpty())
        EXPECT_TRUE(values.isEmpty()) << values.join("|").toStdString();
    else
        EXPECT_EQ(values, QStringList{c.want});
}

const float kNan = std::numeric_limits<float>::quiet_NaN();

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
                              m.resolutionUnit.set(JResolutionUnit::Inch);
                          },
                          Kind::Info, "Y resolution", "300 pixels/inch"},
                FieldCase{"ResolutionPerCm",
                          [](auto& m) {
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
        record.make = textField("Canon");
        viewer->showMetadata(&record);
        viewer->showMetadata(nullptr);
        const std::vector<Row> rows = rowsOf(*viewer);
        ASSERT_EQ(rows.size(), 1u) << int(kind);
        EXPECT_EQ(rows[0].label, "[No data]");
        EXPECT_EQ(rows[0].value, "");
        EXPECT_TRUE(viewer->helpButton()->isHidden());
        EXPECT_EQ(viewer->title(), "Metadata viewer");
        EXPECT_EQ(viewer->browser()->objectName(), "text");
    }
}

TEST_F(MetadataViewerTest, RecordWithoutExifOrIptcGivesEmptyTables) {
    JImageMetadata record;
    record.width.set(10);
    record.make = textField("Canon");  // a summary field, not an EXIF one
    for (Kind kind : {Kind::Exif, Kind::Iptc}) {
        auto viewer = makeViewer(kind);
        viewer->showMetadata(&record);
        EXPECT_TRUE(rowsOf(*viewer).empty()) << int(kind);
        EXPECT_TRUE(viewer->browser()->toPlainText().trimmed().isEmpty());
    }
    // The info viewer shows the summary, then the file section.
    auto info = makeViewer(Kind::Info);
    info->showMetadata(&record);
    const std::vector<Row> rows = rowsOf(*info);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Name");
    EXPECT_EQ(rows[1].label, "Camera maker");
    EXPECT_EQ(rows[2].label, "Width");
}

TEST_F(MetadataViewerTest, IptcRowsInBlockOrderAndTextsShownLiterally) {
    JImageMetadata record;
    record.iptc =
        arrayOf(dataset(25, "sea") + dataset(120, "<b>x</b> <img src=\"a.png\">") +
                dataset(25, "") + dataset(25, "sky") + dataset(90, "Paris") + dataset(25, "sand"));
    auto viewer = makeViewer(Kind::Iptc);
    viewer->showMetadata(&record);
    EXPECT_EQ(valuesOf(*viewer, "Keyword"), (QStringList{"sea", "sky", "sand"}));
    EXPECT_EQ(valuesOf(*viewer, "City"), QStringList{"Paris"});
    EXPECT_EQ(valuesOf(*viewer, "Caption"), QStringList{"<b>x</b> <img src=\"a.png\">"});
    EXPECT_TRUE(viewer->browser()->toPlainText().contains("<b>x</b>"));
    // Nothing became mark-up: no bold text, no image.
    const QString html = viewer->browser()->toHtml();
    EXPECT_FALSE(html.contains("font-weight:700")) << html.toStdString();
    EXPECT_FALSE(html.contains("<img")) << html.toStdString();
    // The rows follow the viewer's order of fields, not the block's.
    const std::vector<Row> rows = rowsOf(*viewer);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Keyword");
    EXPECT_EQ(rows[3].label, "City");
    EXPECT_EQ(rows[4].label, "Caption");
}

TEST_F(MetadataViewerTest, RowsHaveThePanelsBackgroundColour) {
    auto viewer = makeViewer(Kind::Info);
    QPalette p = viewer->palette();
    p.setColor(QPalette::Window, QColor(10, 20, 30));
    viewer->setPalette(p);
    JImageMetadata record;
    record.make = textField("Canon");
    viewer->showMetadata(&record);
    QString html;
    viewer->appendRow(html, "L", "V", "U");
    EXPECT_EQ(html, "<tr bgcolor=#0a141e><td>L</td><td>V U</td></tr>");
    html.clear();
    viewer->appendRow(html, "L", "", "U");
    EXPECT_TRUE(html.isEmpty());
    viewer->appendRow(html, QString::fromLatin1("a\0b", 3), QString::fromLatin1("c\0d", 3), "<u>");
    EXPECT_EQ(html, "<tr bgcolor=#0a141e><td>a</td><td>c &lt;u&gt;</td></tr>");

    // The shown rows carry that colour.
    viewer->resize(300, 300);
    viewer->show();
    QApplication::processEvents();
    const QImage shot = viewer->browser()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int banded = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            banded += shot.pixel(x, y) == qRgb(10, 20, 30);
    EXPECT_GT(banded, 500);
}

// ---- in a tool stack -------------------------------------------------------------------

class MetadataViewerStackTest : public viewtest::ViewTest {};

TEST_F(MetadataViewerStackTest, ShowsTheCurrentImageOnlyWhileCurrent) {
    QWidget window;
    auto* stack = new ToolStack(&window);
    auto* viewer = makeViewer(Kind::Info).release();
    stack->addTool(viewer, "information.png");
    window.show();
    stack->raiseTool(viewer);
    EXPECT_EQ(rowsOf(*viewer)[0].label, "[No data]");

    ImageRecord record;
    record.setImage(std::make_unique<JImage>(30, 20));
    record.metadata()->make = textField("Canon");
    stack->activateImage(&record);
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Canon"});
    // A later change shows at the next display only, such as an enabling.
    record.metadata()->make = textField("Nikon");
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Canon"});
    stack->idle(false);
    EXPECT_EQ(valuesOf(*viewer, "Camera maker"), QStringList{"Nikon"});

    stack->activateImage(nullptr);
    EXPECT_EQ(rowsOf(*viewer)[0].label, "[No data]");
    delete viewer;
}

// ---- a real file ------------------------------------------------------------------------

TEST_F(MetadataViewerStackTest, CameraJpegWithExifAndIptcFromExiftool) {
    const QString exiftool = "/usr/bin/exiftool";
    const QString source = "/usr/lib/python3/dist-packages/skimage/data/rocket.jpg";
    if (!QFile::exists(exiftool) || !QFile::exists(source))
        GTEST_SKIP() << "needs exiftool and python3-skimage";
    TestDir dir;
    const QString path = dir.file("camera.jpg");
    ASSERT_TRUE(QFile::copy(source, path));
    QProcess p;
    p.start(exiftool,
            {"-q", "-overwrite_original", "-Make=Calvora Test Camera", "-Model=TC-1",
             "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=800", "-ShutterSpeedValue=1/250",
             "-ColorSpace=sRGB", "-LightSource=Daylight", "-DateTimeOriginal=2024:05:06 07:08:09",
             "-IPTC:Caption-Abstract=<b>Launch</b> & lift-off", "-IPTC:Keywords=rocket",
             "-IPTC:Keywords=space", "-IPTC:Keywords=night", "-IPTC:City=Kourou", path});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    JImage image(1, 1);
    JStatus status;
    readImageFile(path, image, JLoadMode::Open, &status);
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
    EXPECT_EQ(valuesOf(*info, "ICC Color profile").size(), 1);
    EXPECT_EQ(valuesOf(*exif, "Exposure time"), QStringList{"1/250 sec"});
    EXPECT_EQ(valuesOf(*exif, "F stop"), QStringList{"5.6"});
    EXPECT_EQ(valuesOf(*exif, "ISO speed ratings"), QStringList{"800"});
    EXPECT_EQ(valuesOf(*exif, "Exif color space"), QStringList{"sRGB"});
    EXPECT_EQ(valuesOf(*exif, "Light source"), QStringList{"Daylight"});
    EXPECT_EQ(valuesOf(*exif, "Date-time created"), QStringList{"2024:05:06 07:08:09"});
    EXPECT_EQ(valuesOf(*iptc, "Keyword"), (QStringList{"rocket", "space", "night"}));
    EXPECT_EQ(valuesOf(*iptc, "City"), QStringList{"Kourou"});
    EXPECT_EQ(valuesOf(*iptc, "Caption"), QStringList{"<b>Launch</b> & lift-off"});
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
