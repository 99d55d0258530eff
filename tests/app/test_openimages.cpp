// The open-image list on its own: ownership, lookup, the source and copy
// marks, and the numbering of duplicate names.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "app/openimages.h"
#include "core/metadata/jimagemetadata.h"
#include "imageio/jimage.h"
#include "support/guitest.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"

namespace {

class OpenImagesTest : public GuiTest {
protected:
    // The base class prepares the GUI first, then the settings are preset, and only then is the
    // application context created, so that it starts with them.
    void SetUp() override {
        GuiTest::SetUp();
        presetQuickStart();
        ASSERT_TRUE(AppContext::create());
    }
    void TearDown() override {
        // The records are deleted here, while the GUI environment still stands. Left to the
        // member's destructor, they would go only after the base class had taken it down.
        images.clear();
        GuiTest::TearDown();
    }
    // A record of a small image shown under `shown`, read from `source`.
    ImageRecord& open(const QString& source, const QString& shown) {
        auto image = std::make_unique<JImage>(8, 6);
        // The path is set before the image moves into the record; after that the local pointer is
        // null. The returned reference stays valid until the record is removed or the list
        // cleared.
        image->metadata().setPath(shown);
        auto record = std::make_unique<ImageRecord>();
        record->setImage(std::move(image));
        return images.add(std::move(record), source, shown);
    }
    // Takes the shown name from displayName(), so opening "/p/a.tif" a second time yields
    // "/p/a_2.tif" while the source stays "/p/a.tif".
    ImageRecord& open(const QString& path) { return open(path, images.displayName(path)); }

    OpenImages images;
};

TEST_F(OpenImagesTest, FindsRecordsByImageAndKeepsOpeningOrder) {
    ImageRecord& a = open("/p/a.tif");
    ImageRecord& b = open("/p/b.tif");
    EXPECT_EQ(images.find(a.image()), &a);
    EXPECT_EQ(images.find(b.image()), &b);
    EXPECT_EQ(images.find(nullptr), nullptr);
    JImage stranger(4, 4);
    EXPECT_EQ(images.find(&stranger), nullptr);
    EXPECT_EQ(images.records(), (std::vector<ImageRecord*>{&a, &b}));
    EXPECT_EQ(images.first(), &a);
    EXPECT_EQ(images.size(), 2u);
}

TEST_F(OpenImagesTest, RemovingHandsTheRecordBackAndKeepsTheRest) {
    ImageRecord& a = open("/p/a.tif");
    ImageRecord& b = open("/p/b.tif");
    ImageRecord& c = open("/p/c.tif");
    JImage* bImage = b.image();
    // The list gives up ownership, but taken keeps the record alive. That makes it valid to go on
    // passing &b below, where an unlisted record yields an empty path and null.
    std::unique_ptr<ImageRecord> taken = images.remove(&b);
    ASSERT_EQ(taken.get(), &b);
    EXPECT_EQ(taken->image(), bImage) << "the record lives on with the caller";
    EXPECT_EQ(images.records(), (std::vector<ImageRecord*>{&a, &c}));
    EXPECT_EQ(images.find(bImage), nullptr);
    EXPECT_EQ(images.sourcePath(&b), QString());
    EXPECT_EQ(images.remove(&b), nullptr) << "a record not in the list";
    EXPECT_EQ(images.remove(nullptr), nullptr);
    EXPECT_EQ(images.sourcePath(&c), "/p/c.tif") << "the entries stay with their records";
}

TEST_F(OpenImagesTest, ClearingDeletesTheRecordsAndTheirViewers) {
    ImageRecord& a = open("/p/a.tif");
    QWidget host;
    // The host widget is the viewer's parent and outlives every check, so a QPointer that turns
    // null shows that the record deleted the viewer, not the parent.
    QPointer<ImageViewer> viewer = new ImageViewer(a.image(), &host);
    a.setViewer(viewer);
    ImageRecord& b = open("/p/b.tif");
    QPointer<ImageViewer> other = new ImageViewer(b.image(), &host);
    b.setViewer(other);

    // remove() hands over the only owner and reset() destroys it at once, so b must not be used
    // after this line.
    images.remove(&b).reset();
    EXPECT_TRUE(other.isNull()) << "a removed record dies with its handle";
    EXPECT_FALSE(viewer.isNull());
    images.clear();
    EXPECT_TRUE(viewer.isNull());
    EXPECT_TRUE(images.empty());
    EXPECT_EQ(images.first(), nullptr);
}

TEST_F(OpenImagesTest, ACopyIsMarkedUntilItIsSaved) {
    ImageRecord& a = open("/p/a.tif");
    ImageRecord& copy = open("/p/a.tif");
    EXPECT_EQ(copy.image()->metadata().filePath(), "/p/a_2.tif");
    EXPECT_FALSE(images.isRenamed(&a));
    EXPECT_TRUE(images.isRenamed(&copy));
    EXPECT_EQ(images.sourcePath(&copy), "/p/a.tif") << "Revert of the copy reads the original";

    // Saving moves the source to the new path as well as ending the mark, so a later Revert reads
    // the saved file. The other record keeps its own source.
    images.markSaved(copy.image(), "/q/a_2.tif");
    EXPECT_FALSE(images.isRenamed(&copy));
    EXPECT_EQ(images.sourcePath(&copy), "/q/a_2.tif");
    EXPECT_EQ(images.sourcePath(&a), "/p/a.tif");
}

// The names open, the path opened, the name it is shown under.
struct NameCase {
    std::vector<QString> shown;
    QString path;
    QString expected;
};

TEST_F(OpenImagesTest, DuplicateNamesTakeTheFirstFreeNumber) {
    // Whole paths are compared, so the same name in another folder or with another extension is no
    // duplicate. The number goes before the last dot, as in "a.b_2.tif", or at the end if there is
    // none.
    const NameCase cases[] = {
        {{}, "/p/a.tif", "/p/a.tif"},
        {{"/p/a.tif"}, "/p/a.tif", "/p/a_2.tif"},
        {{"/p/a.tif", "/p/a_2.tif"}, "/p/a.tif", "/p/a_3.tif"},
        // A number given up by a closed copy is used again.
        {{"/p/a.tif", "/p/a_3.tif"}, "/p/a.tif", "/p/a_2.tif"},
        {{"/q/a.tif"}, "/p/a.tif", "/p/a.tif"},
        {{"/p/a.tif"}, "/p/a.jpg", "/p/a.jpg"},
        {{"/p/a"}, "/p/a", "/p/a_2"},
        {{"/p/a.b.tif"}, "/p/a.b.tif", "/p/a.b_2.tif"},
    };
    for (const NameCase& c : cases) {
        images.clear();
        // Both names are given, which bypasses displayName(). That is how a gap such as "a_3"
        // without "a_2" can be set up.
        for (const QString& s : c.shown)
            open(s, s);
        EXPECT_EQ(images.displayName(c.path), c.expected)
            << c.path.toStdString() << " beside " << c.shown.size() << " open";
    }
}

}  // namespace

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
