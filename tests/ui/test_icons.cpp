// The embedded images and the icons made from them: every name of the
// collection loads in its format, unknown names give nothing, the images
// that windows use are told apart at a glance, the grey and muted states
// follow their formulas, and rich texts show images by name.

#include <gtest/gtest.h>

#include <QIcon>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>

#include "support/guitest.h"
#include "ui/guikit.h"
#include "ui/jicons.h"

namespace {

// The collection, one entry for each image name. EveryNameLoadsInItsFormat asserts the length too,
// so an image added here needs that number raised, and an entry lost by accident fails the test.
const char* const kAllNames[] = {
    "gears_run.png",
    "about.png",
    "bullet_square_blue.png",
    "bullet_square_cb.png",
    "bullet_square_cr.png",
    "bullet_square_gray.png",
    "bullet_square_green.png",
    "bullet_square_rgb.png",
    "bullet_square_red.png",
    "bullet_ball_blue.png",
    "bullet_ball_green.png",
    "bullet_ball_red.png",
    "check.png",
    "check2.png",
    "delete.png",
    "disk_blue.png",
    "disk_blue_bw.png",
    "disks.png",
    "edit.png",
    "eyedropper.png",
    "flash.png",
    "folder.png",
    "folder_out.png",
    "folder_into.png",
    "folder_closed.png",
    "folder_cubes.png",
    "folder_flash.png",
    "folder_gear.png",
    "folder_preferences.png",
    "folder_profile.png",
    "folder_profile2.png",
    "folder_profile3.png",
    "folder_wand.png",
    "garbage.png",
    "garbage_empty.png",
    "gear.png",
    "gear_add.png",
    "gear_warning.png",
    "gears.png",
    "help.png",
    "help2.png",
    "help3.png",
    "information.png",
    "information2.png",
    "info_exif.png",
    "info_iptc.png",
    "lightbulb.png",
    "lightbulb_on.png",
    "magic-wand.png",
    "nav_left_blue.png",
    "nav_left_green.png",
    "nav_left_red.png",
    "nav_right_blue.png",
    "nav_right_green.png",
    "nav_right_red.png",
    "navigate_left.png",
    "navigate_left2.png",
    "navigate_right.png",
    "navigate_right2.png",
    "navigate_leftb.png",
    "navigate_left2b.png",
    "navigate_rightb.png",
    "navigate_right2b.png",
    "photo_portrait.png",
    "photo_scenery.png",
    "preferences.png",
    "profile.png",
    "recycle.png",
    "redo.png",
    "reset.png",
    "reset2.png",
    "refresh.png",
    "save_as.png",
    "save_to_profile.png",
    "selection.png",
    "selection2.png",
    "selection_delete.png",
    "selection_delete2.png",
    "selection_recycle.png",
    "undo.png",
    "undo_brush.png",
    "view.png",
    "window.png",
    "window_gear.png",
    "window_split_hor.png",
    "window_split_ver.png",
    "window_split_4.png",
    "window_view.png",
    "whats_this_small.png",
    "zoom_in.png",
    "zoom_out.png",
};

// The images that windows, panels and dialogs show: each must be its own picture.
const char* const kUsedNames[] = {
    "bullet_square_blue.png",
    "bullet_square_cb.png",
    "bullet_square_cr.png",
    "bullet_square_gray.png",
    "bullet_square_green.png",
    "bullet_square_red.png",
    "bullet_square_rgb.png",
    "check2.png",
    "disk_blue.png",
    "edit.png",
    "eyedropper.png",
    "flash.png",
    "folder.png",
    "folder_closed.png",
    "folder_profile.png",
    "folder_wand.png",
    "gears.png",
    "gears_run.png",
    "help3.png",
    "info_exif.png",
    "info_iptc.png",
    "information.png",
    "magic-wand.png",
    "nav_left_blue.png",
    "navigate_left2b.png",
    "navigate_leftb.png",
    "navigate_right2b.png",
    "navigate_rightb.png",
    "preferences.png",
    "profile.png",
    "redo.png",
    "reset2.png",
    "save_as.png",
    "save_to_profile.png",
    "selection2.png",
    "undo.png",
    "undo_brush.png",
    "view.png",
    "window.png",
    "window_split_4.png",
    "window_split_hor.png",
    "window_split_ver.png",
    "window_view.png",
    "zoom_in.png",
    "zoom_out.png",
};

// Pixels whose colour or opacity differ clearly between two images.
int clearlyDifferentPixels(const QImage& a, const QImage& b) {
    // Both images become unpremultiplied 32-bit pixels, so the channels compare directly whatever
    // format they came in. The loop takes its bounds from the first image, so the second must be
    // at least as large. A null first image gives 0, which the caller's minimum rejects.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // The sum over four channels runs from 0 to 1020. A shift of 32 in red, green and blue
            // adds up to 96 and is not counted, a shift of 33 gives 99 and is. Opaque black
            // against clear black gives 255 from alpha alone.
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                          std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
            if (d > 96)
                ++n;
        }
    return n;
}

// An image as an icon shows it: through a pixmap, whose premultiplied
// pixels round the see-through edges a little.
QImage asShown(const QImage& image) {
    // The expected image has to take the same trip as the icon's, or translucent pixels would
    // differ by rounding: in premultiplied storage a red of 171 at alpha 40 is kept as 27 and
    // comes back as 172.
    return QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The picture an icon hands out for a mode. The pixel ratio is fixed at 1.0, so a side of 24 asks
// for 24 real pixels on a high-resolution screen too.
QImage stateOf(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(side, side), 1.0, mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

QImage onePixel(QRgb argb) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, argb);
    return image;
}

// The icon factory is one shared instance, so a desaturate flag set by one test would change the
// icons of the next. TearDown resets it even when an ASSERT has ended the test early.
class Icons : public GuiTest {
protected:
    void TearDown() override {
        JIconFactory::instance().setDesaturate(false);
        GuiTest::TearDown();
    }
};

}  // namespace

TEST_F(Icons, EveryNameLoadsInItsFormat) {
    ASSERT_EQ(std::size(kAllNames), 91u);
    for (const char* name : kAllNames) {
        const QImage image = findImage(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.size(), QSize(24, 24)) << name;
        // The palette image has no alpha channel, so the corner check of the other branch cannot
        // apply to it. QByteArray makes this a comparison of text; two plain char pointers would
        // be compared by address.
        if (QByteArray(name) == "disk_blue_bw.png") {
            EXPECT_EQ(image.format(), QImage::Format_Indexed8);
            EXPECT_EQ(image.colorCount(), 256);
            EXPECT_FALSE(image.hasAlphaChannel());
        } else {
            EXPECT_EQ(image.format(), QImage::Format_ARGB32) << name;
            // Icons sit on toolbars of any colour: their corners are see-through.
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
        }
    }
}

TEST_F(Icons, UnknownNamesGiveNothing) {
    // Near misses on the real folder.png. The entry "../icons/folder.png" would lead back to an
    // existing image if it were joined to the :/icons/ prefix, so it shows that names are not
    // followed as paths.
    for (const char* name :
         {"", "folder", "Folder.png", "no_such.png", "../icons/folder.png", "/folder.png"}) {
        EXPECT_TRUE(findImage(name).isNull()) << name;
        EXPECT_TRUE(JIconFactory::instance().icon(name).isNull()) << name;
    }
}

TEST_F(Icons, ImagesInUseAreToldApart) {
    ASSERT_EQ(std::size(kUsedNames), 45u);
    // Each pair is compared once: 45 names give 45 * 44 / 2 = 990 pairs. Twelve pixels are about 2
    // percent of a 24 by 24 image.
    for (size_t i = 0; i < std::size(kUsedNames); ++i)
        for (size_t j = i + 1; j < std::size(kUsedNames); ++j)
            EXPECT_GE(clearlyDifferentPixels(findImage(kUsedNames[i]), findImage(kUsedNames[j])),
                      12)
                << kUsedNames[i] << " and " << kUsedNames[j];
}

TEST_F(Icons, GreyAndMutedPixels) {
    // The grey matches Qt's qGray, (11 * red + 16 * green + 5 * blue) / 32 in whole numbers: pure
    // red gives 2805 / 32 = 87, pure blue 1275 / 32 = 39. The muted colour is the mean of each
    // channel and that grey, rounded down: for red (255 + 87) / 2 = 171 and (0 + 87) / 2 = 43.
    // Alpha passes through unchanged, as the row with alpha 40 shows.
    struct Case {
        QRgb in;
        QRgb grey;   // disabled
        QRgb muted;  // normal, desaturating
    } cases[] = {
        {qRgba(255, 0, 0, 255), qRgba(87, 87, 87, 255), qRgba(171, 43, 43, 255)},
        {qRgba(255, 0, 0, 40), qRgba(87, 87, 87, 40), qRgba(171, 43, 43, 40)},
        {qRgba(0, 0, 255, 255), qRgba(39, 39, 39, 255), qRgba(19, 19, 147, 255)},
        {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255)},
        {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
    };
    JIconFactory& factory = JIconFactory::instance();
    for (const Case& c : cases) {
        const QImage in = onePixel(c.in);
        // Both modes run under both settings of the flag: the disabled grey must be the same each
        // time, while the normal mode returns the input untouched once the flag is off.
        factory.setDesaturate(true);
        EXPECT_EQ(factory.mute(in, JIconFactory::Mute::Disabled).pixel(0, 0), c.grey)
            << std::hex << c.in;
        EXPECT_EQ(factory.mute(in, JIconFactory::Mute::Normal).pixel(0, 0), c.muted)
            << std::hex << c.in;
        factory.setDesaturate(false);
        EXPECT_EQ(factory.mute(in, JIconFactory::Mute::Disabled).pixel(0, 0), c.grey)
            << std::hex << c.in;
        EXPECT_EQ(factory.mute(in, JIconFactory::Mute::Normal).pixel(0, 0), c.in)
            << std::hex << c.in;
    }
}

TEST_F(Icons, IconStatesFollowTheDesaturateFlag) {
    const QImage image = findImage("nav_left_red.png");
    JIconFactory& factory = JIconFactory::instance();
    // One grey serves both rounds of the loop, because the disabled state does not depend on the
    // flag.
    const QImage grey = factory.mute(image, JIconFactory::Mute::Disabled);
    for (bool desaturate : {false, true}) {
        factory.setDesaturate(desaturate);
        const QImage normal = desaturate ? factory.mute(image, JIconFactory::Mute::Normal) : image;
        // The icon is fetched anew after the flag is set, so the test says nothing about icons
        // handed out before a change.
        const QIcon icon = factory.icon("nav_left_red.png");
        EXPECT_EQ(stateOf(icon, 24, QIcon::Normal), asShown(normal)) << desaturate;
        EXPECT_EQ(stateOf(icon, 24, QIcon::Active), asShown(normal)) << desaturate;
        // Given no disabled pixmap, QIcon would have the style derive one, so equality here also
        // shows that the factory supplies its own.
        EXPECT_EQ(stateOf(icon, 24, QIcon::Disabled), asShown(grey)) << desaturate;
        // The tab bar's mark keeps its colours whatever the flag says.
        EXPECT_EQ(stateOf(JIconFactory::plainIcon("check2.png"), 24),
                  asShown(findImage("check2.png")));
    }
}

TEST_F(Icons, ButtonsCarryTheirImages) {
    // With the flag on, the expected header images below really go through the muting formula.
    JIconFactory::instance().setDesaturate(true);
    QWidget parent;
    QToolButton* tool = makeToolButton("zoom_in.png", &parent, true);
    EXPECT_EQ(tool->parentWidget(), &parent);
    EXPECT_EQ(tool->minimumSize(), QSize(28, 28));
    EXPECT_EQ(tool->maximumSize(), QSize(28, 28));
    EXPECT_TRUE(tool->isCheckable());
    EXPECT_TRUE(tool->autoRaise());
    EXPECT_FALSE(tool->icon().isNull());
    EXPECT_FALSE(makeToolButton("zoom_in.png", &parent, false)->isCheckable());
    EXPECT_TRUE(makeToolButton("", &parent, false)->icon().isNull());

    struct Case {
        QToolButton* button;
        // Sides in pixels of the square button and of the image within it: 12 inside 16, and 16
        // inside 18.
        int side, image;
    } cases[] = {{makeIconButton16("reset2.png", &parent, false), 16, 12},
                 {makeIconButton18("reset2.png", &parent, true), 18, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->maximumSize(), QSize(c.side, c.side));
        EXPECT_EQ(c.button->iconSize(), QSize(c.image, c.image));
        // The header image is the scaled picture, muted like a normal icon.
        const QImage want = JIconFactory::instance().mute(
            findImage("reset2.png")
                .scaled(c.image, c.image, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            JIconFactory::Mute::Normal);
        // The expected image is scaled first and muted second. Both steps round to whole numbers,
        // so the reverse order could differ slightly in some pixels and break this exact
        // comparison.
        EXPECT_EQ(stateOf(c.button->icon(), c.image), asShown(want));
    }
}

TEST_F(Icons, RichTextShowsImagesByName) {
    installImageSource();
    QTextDocument doc;
    doc.setHtml("<p>Edit with <img src=\"edit_annotations\"> or open <img src=\"folder.png\"></p>");
    const QVariant edit = doc.resource(QTextDocument::ImageResource, QUrl("edit_annotations"));
    // Guards the comparison below: a failed lookup would convert to a null image, and two null
    // images compare equal.
    ASSERT_TRUE(edit.canConvert<QImage>());
    EXPECT_EQ(edit.value<QImage>(), findImage("edit.png"));
    EXPECT_EQ(QImage(":/icons/edit_annotations"), findImage("edit.png"));
    EXPECT_EQ(doc.resource(QTextDocument::ImageResource, QUrl("folder.png")).value<QImage>(),
              findImage("folder.png"));
    EXPECT_FALSE(doc.resource(QTextDocument::ImageResource, QUrl("no_such.png")).isValid());
}

int main(int argc, char** argv) {
    return runGuiTests(argc, argv);
}
