// The metadata listing in an offscreen tree widget: its six sections with their
// row counts, the value shown for each kind of field, and rows appended in
// order. The formatters' own edge cases are tested with them in core/metadata.

#include <gtest/gtest.h>

#include <QTreeWidget>

#include "support/guitest.h"
#include "support/metaarrays.h"
#include "ui/jmetadatalist.h"

namespace {

// Looks for the label among the direct rows of one section and returns the first match. A missing
// row is reported without ending the test, and the empty string returned then usually fails the
// caller's comparison as well.
QString valueOf(QTreeWidgetItem* section, const QString& label) {
    for (int i = 0; i < section->childCount(); ++i)
        if (section->child(i)->text(0) == label)
            return section->child(i)->text(1);
    ADD_FAILURE() << "no row " << label.toStdString() << " in " << section->text(0).toStdString();
    return {};
}

// The values are the positions of the sections in the tree and serve as indexes for topLevelItem,
// so their order must follow the order in which listMetadata adds the sections.
enum Section { Basic, Exif, Iptc, Xmp, Icc, Gps };

}  // namespace

TEST(MetadataList, EmptyRecordHasSixSectionsAndFixedRows) {
    QTreeWidget view;
    JImageMetadata r;
    listMetadata(r, &view);
    listMetadata(r, &view);  // a second listing replaces the first
    struct Want {
        const char* label;
        const char* value;
        int rows;
        bool expanded;
    };
    // The first two sections hold rows even for an empty record and so have no text of their own.
    // The other four have no rows here and show --- beside their title. A field added to the basic
    // or EXIF listing changes the counts 17 and 60, and with them the last indexes 16 and 59 used
    // below.
    const Want want[] = {
        {"Basic file data", "", 17, true},      {"EXIF and Tiff/EP data", "", 60, false},
        {"IPTC data", "---", 0, false},         {"XMP data", "---", 0, false},
        {"ICC color profile", "---", 0, false}, {"GPS data", "---", 0, false},
    };
    // Fatal, because topLevelItem returns null for a missing section and the loop would then read
    // through it.
    ASSERT_EQ(view.topLevelItemCount(), 6);
    for (int i = 0; i < 6; ++i) {
        QTreeWidgetItem* s = view.topLevelItem(i);
        EXPECT_EQ(s->text(0), want[i].label);
        EXPECT_EQ(s->text(1), want[i].value);
        EXPECT_EQ(s->childCount(), want[i].rows) << want[i].label;
        EXPECT_EQ(s->isExpanded(), want[i].expanded) << want[i].label;
    }
    // With sorting on, the widget would reorder rows by their text, and the positions checked
    // below would no longer follow the order of listing.
    EXPECT_FALSE(view.isSortingEnabled());

    QTreeWidgetItem* basic = view.topLevelItem(Basic);
    EXPECT_EQ(basic->child(0)->text(0), "File name");
    EXPECT_EQ(basic->child(16)->text(0), "Copyright");
    EXPECT_EQ(view.topLevelItem(Exif)->child(0)->text(0), "Aperture value");
    EXPECT_EQ(view.topLevelItem(Exif)->child(59)->text(0), "White balance");
    // Unset sizes and codes are shown by their stored value.
    EXPECT_EQ(valueOf(basic, "File name"), r.filePath());
    EXPECT_EQ(valueOf(basic, "Width"), "0 pixels");
    EXPECT_EQ(valueOf(basic, "Channel depth"), "0 bits");
    EXPECT_EQ(valueOf(basic, "File type"), "Tiff");
    EXPECT_EQ(valueOf(basic, "Resolution unit"), "Inch");
    EXPECT_EQ(valueOf(basic, "Pixel type"), "---");
    EXPECT_EQ(valueOf(basic, "Camera maker"), "---");
}

TEST(MetadataList, FieldsShownByTheirKind) {
    JImageMetadata r;
    r.setPath("/photos/a.jpg");
    r.width.set(640);
    r.depth.set(16);
    r.fileType.set(JImageFileType::JpegExif);
    r.pixelType.set(JPixelType::Grayscale);
    r.resolutionUnit.set(JResolutionUnit::Centimeter);
    r.xResolution.set(300.0f);
    r.make = textField("Maker");
    r.isoSpeedRatings = arr<int32_t>({100, 200, 400});
    r.exposureTime = arr<float>({0.5f});
    r.fNumber = arr<float>({2.8f});
    // Larger than 2147483647, the highest signed 32-bit value, so a signed conversion on the way
    // to the text would show a negative number.
    r.imageNumber.set(4000000000u);
    r.cfaPattern = arr<uint8_t>({0, 1, 1, 2});
    r.subjectLocation = arr<int32_t>({10, 20});
    r.timeZoneOffset = arr<int32_t>({-5, 2});
    // This and the next value pin the number format: six significant digits give -0.333333, and a
    // very small value turns to exponent form, 1e-05.
    r.exposureCompensation.set(-1.0f / 3.0f);
    r.shutterSpeedValue.set(1e-5f);
    r.dateTimeOriginal = textField("2024:05:01 10:00:00");
    // The blocks are just sized, not filled with real data, since the listing shows their presence
    // and their size alone.
    r.iptc.resize(120);
    r.iccProfile.resize(3);
    // The GPS record is optional and owned by the metadata. Without it the section shows --- and
    // has no rows; once it exists the section says Present and lists 31 rows, with --- for fields
    // that are not set, such as the longitude.
    r.gps = std::make_unique<JGpsInfo>();
    r.gps->versionId = arr<uint8_t>({2, 2, 0, 0});
    r.gps->latitude = arr<float>({48.0f, 51.0f, 30.5f});
    r.gps->altitudeRef.set(1);
    r.gps->altitude.set(123.5f);
    // A zero that was set must read 0 and not ---, so the listing has to tell a set field from an
    // unset one by more than its value.
    r.gps->differential.set(0);
    r.gps->processingMethod = arr<uint8_t>({'G', 'P', 'S'});
    r.gps->mapDatum = textField("WGS-84");

    QTreeWidget view;
    listMetadata(r, &view);
    struct Row {
        Section section;
        const char* label;
        QString value;
    };
    // Some labels, such as the ISO speed ratings, occur in two sections, so each row names its
    // section. The original date is one field shown under two EXIF labels.
    const Row rows[] = {
        {Basic, "File name", "/photos/a.jpg"},
        {Basic, "Width", "640 pixels"},
        {Basic, "Height", "0 pixels"},
        {Basic, "Channel depth", "16 bits"},
        {Basic, "File type", "JPEG/Exif"},
        {Basic, "Pixel type", "Grayscale"},
        {Basic, "Resolution unit", "Centimeter"},
        {Basic, "X Resolution", "300"},
        {Basic, "Y Resolution", "---"},
        {Basic, "Camera maker", "Maker"},
        {Basic, "ISO speed ratings", "100 to 200"},
        {Exif, "ISO speed ratings", "100 to 200"},
        {Exif, "Exposure time", "1/2"},
        {Exif, "F stop", "2.8"},
        {Exif, "Image number", "4000000000"},
        {Exif, "CFA pattern", "Present (count = 4)"},
        {Exif, "Subject location", "Present (count = 2)"},
        {Exif, "Time zone offset", "[-5 2]"},
        {Exif, "Exposure compensation", "-0.333333"},
        {Exif, "Shutter speed", "1e-05"},
        {Exif, "Date-time of original", "2024:05:01 10:00:00"},
        {Exif, "Original date time", "2024:05:01 10:00:00"},
        {Exif, "User comment", "---"},
        {Exif, "Interlace", "---"},
        {Gps, "Version", "[2 2 0 0]"},
        {Gps, "Latitude", "[48 51 30.5]"},
        {Gps, "Longitude", "---"},
        {Gps, "Altitude ref", "1"},
        {Gps, "Altitude", "123.5"},
        {Gps, "Differential", "0"},
        {Gps, "Processing method", "Present (count = 3)"},
        {Gps, "Map datum", "WGS-84"},
        {Gps, "Speed unit", "---"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(valueOf(view.topLevelItem(row.section), row.label), row.value) << row.label;

    EXPECT_EQ(view.topLevelItem(Iptc)->text(1), "Present (count = 120)");
    EXPECT_EQ(view.topLevelItem(Icc)->text(1), "Present (count = 3)");
    QTreeWidgetItem* gps = view.topLevelItem(Gps);
    EXPECT_EQ(gps->text(1), "Present");
    // Fatal, because the last row is read by its index 30 below.
    ASSERT_EQ(gps->childCount(), 31);
    EXPECT_EQ(gps->child(0)->text(0), "Version");
    EXPECT_EQ(gps->child(30)->text(0), "Differential");
    EXPECT_FALSE(gps->isExpanded());
}

TEST(MetadataList, RowsAppendAfterLastChild) {
    // The item belongs to no tree widget, so the helpers must work on the parent alone. It owns
    // the rows added to it and deletes them when the test ends.
    QTreeWidgetItem parent;
    EXPECT_EQ(lastChildItem(&parent), nullptr);
    QTreeWidgetItem* a = addListRow(&parent, "a", "1");
    QTreeWidgetItem* b = addListRow(&parent, "b", "2");
    EXPECT_EQ(lastChildItem(&parent), b);
    ASSERT_EQ(parent.childCount(), 2);
    EXPECT_EQ(parent.child(0), a);
    EXPECT_EQ(b->text(0), "b");
    EXPECT_EQ(b->text(1), "2");
}

// Widgets need an application object before the first of them is built, so the tests start through
// the shared GUI runner.
int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
