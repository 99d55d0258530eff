/*
 * Supplies the help texts for profile annotations: one per annotation field, one per extra
 * control, and the longer introductions to the dialog and the widget. Each public function picks
 * its text from its arguments alone and builds it from translated pieces joined in reading order,
 * as HTML-like rich text. Nothing is cached and no state is shared, so the functions can be called
 * in any order, and each call looks the translations up afresh. Several texts repeat or refer to
 * facts stated in others, so a changed fact has to be followed through all of them.
 */
#include "dialogs/annotationhelp.h"

#include <QCoreApplication>

namespace {

// These are free functions with no class to supply a translation context, so the context is given
// by hand. Qt finds a translation by this context together with the exact source text: changing
// the context, or even one space in a literal, loses the existing translation, and the lookup then
// returns the source text itself.
QString tr(const char* text) {
    return QCoreApplication::translate("ProfileAnnotationDlg", text);
}

// Shared by both branches of dialogOverview so that the sentence is translated once. The trailing
// space is needed because the caller joins the next sentence directly to it.
QString whatsThisSentence() {
    return tr("Click the What's This button and then a field for a description of that field. ");
}

}  // namespace

namespace AnnotationHelp {

// Returns the text for one field, ready to show. Adjacent literals inside one tr call are merged
// by the compiler into a single translation key, while + joins separately translated pieces.
// Maker, for example, has six literals but three tr calls, so three lookups. Spaces between
// sentences must therefore sit inside the literals, as + adds none.
QString field(JProfileHeader::FieldId id, bool defaultsMode) {
    switch (id) {
        // The second piece opens a paragraph that the third one closes, so the two must stay
        // together and in this order.
        case JProfileHeader::Maker:
            return tr("<p>The <b>Manufacturer</b> field indicates the company that produced the "
                      "camera or scanner.</p> ") +
                   tr("<p>Where possible, fill it with <b>Auto fill</b> from the EXIF data of the "
                      "current image. ") +
                   tr("A name typed differently from the one the camera records keeps the "
                      "automatic profile loader from finding the profile.</p>");
        // The second paragraph relies on the reason given in the Maker text, so that explanation
        // cannot be removed there without being written out here.
        case JProfileHeader::Model:
            return tr("<p>The <b>Model</b> field indicates the specific type of camera or "
                      "scanner.</p> ") +
                   tr("<p>Where possible, fill it with <b>Auto fill</b>, for the same reason as "
                      "the Manufacturer.</p>") +
                   tr("<p>Some makers give several cameras one and the same model name. ") +
                   tr("Profiles for those cameras then share one maker and model folder of the "
                      "profile library, and conflicting profiles must be moved out of it for the "
                      "automatic loader to work.</p>");
        case JProfileHeader::Film:
            return tr(
                "<p>The <b>Film</b> field should indicate the type of film used if the "
                "noise profile is for a film scanner.</p> ");
        // The one field whose text depends on defaultsMode; for the others the flag has no effect.
        // With true, the user reads when to choose "---" and when the uncropped size.
        // dialogOverview(true) sends readers here for crops and reduced images, so that advice has
        // to stay in this branch.
        case JProfileHeader::Megapixels:
            if (defaultsMode)
                return tr("<p>The <b>Megapixels</b> field indicates the number of pixels in an "
                          "image.</p>") +
                       tr("<p>Set it to \"---\" for full-resolution or reduced-resolution images, "
                          "and to the uncropped size for cropped images. ") +
                       tr("Downsampling lowers the noise level and cropping does not, so the "
                          "auto-loader should choose differently for a crop than for a "
                          "downsampled image. ") +
                       tr("Working with uncropped images is recommended, with separate profiles "
                          "for downsampled images.</p>");
            // Reached only when defaultsMode is false, as the branch above returns.
            return tr("<p>The <b>Megapixels</b> field indicates the number of pixels in an "
                      "image. ") +
                   tr("Select the closest number from the list.</p> ") +
                   tr("<p>This field is required for use with the automatic profile loader. </p>");
        case JProfileHeader::Iso:
            return tr("<p>The <b>ISO</b> field denotes the sensitivity of the camera or film. "
                      "</p>") +
                   tr("<p>This is a required field for the automatic profile loader. </p>");
        // This text states where the value is read from, so it must be revised whenever another
        // source is supported.
        case JProfileHeader::ExposureComp:
            return tr("<p>The <b>Exposure correction</b> field indicates the amount of "
                      "post-capture (out-of-camera) exposure adjustment, in stops.</p>") +
                   tr("<p>Its effect on noise resembles raising or lowering the ISO "
                      "sensitivity. ") +
                   tr("So far the value is only read from the XMP data of one raw "
                      "converter.</p>");
        case JProfileHeader::Sharpness:
            return tr("<p>The <b>Sharpness</b> field indicates the amount of in-camera "
                      "sharpening.</p>") +
                   tr("<p>Sharpening amplifies noise unevenly and makes it harder to remove. ") +
                   tr("Avoid strong sharpening before noise reduction.</p>");
        case JProfileHeader::Contrast:
            return tr("<p>The <b>Contrast</b> field indicates the in-camera contrast setting. ");
        case JProfileHeader::Saturation:
            return tr(
                "<p>The <b>Saturation</b> field indicates the in-camera saturation "
                "setting. ");
        case JProfileHeader::Quality:
            return tr("<p>The <b>Quality</b> field denotes the degree of JPEG compression. ") +
                   tr("RAW/Tiff implies no compression.");
        case JProfileHeader::Illuminant:
            return tr(
                "<p>The <b>Illumination</b> field indicates the type of lighting used for "
                "the profiled image.</p>");
        // Ties this field to Film: the text says that the auto-loader ignores it while Film is
        // empty, so it has to follow any change to that matching rule.
        case JProfileHeader::Multisampling:
            return tr("<p>The <b>Multisampling</b> field indicates how many sampling passes were "
                      "used for a film scan. ") +
                   tr("Multisampling reduces noise, above all in the shadows of slide film; "
                      "where the scanner offers it, it is recommended in addition to noise "
                      "removal with this program. ") +
                   tr("The auto-loader considers this field only when the Film field is not "
                      "empty.</p>");
        case JProfileHeader::Temperature:
            return tr("<p>The <b>Temperature</b> field denotes the approximate ambient "
                      "temperature when the profiled image was shot.</p>") +
                   tr("<p>Some cameras exhibit higher noise levels at warmer temperatures.</p> ");
        // The bold names are the ones the user reads and can differ from the enumerators:
        // ShutterSpeed appears as Exposure, while ExposureComp appears as Exposure correction.
        case JProfileHeader::ShutterSpeed:
            return tr("<p>The <b>Exposure</b> field designates the shutter speed.</p>") +
                   tr("<p>Within normal exposure times, about 1/1000 s to 1 s, the shutter speed "
                      "has little effect on the noise of most cameras.</p>");
        case JProfileHeader::ColorSpace:
            return tr(
                "<p>The <b>Color space</b> field indicates what particular RGB gamut was "
                "used for the profiled image.</p>");
        case JProfileHeader::Author:
            return tr(
                "<p>The <b>Author</b> field records the name of the person or "
                "organization that created the profile. ");
        case JProfileHeader::Comment:
            return tr("<p>The <b>Comments</b> field can be used to add explanatory remarks.");
        // An id without a case yields a null QString, for which isEmpty() is true. Because of this
        // default, a compiler's usual switch warning stays silent about a newly added field, which
        // then simply has no help.
        default:
            return {};
    }
}

// Covers the controls that are not annotation fields. Unlike field, the switch has no default, so
// a compiler that checks enum switches can report an enumerator left without a case.
QString extra(Extra which) {
    switch (which) {
        case Extra::ClearButton:
            return tr("<p>The <b>Clear</b> button resets all fields to empty values.</p>");
        case Extra::AutoFillButton:
            return tr("<p>The <b>Auto Fill</b> button attempts to initialize fields using EXIF "
                      "data from the current image. ") +
                   tr("It does not clear the fields it cannot fill, so press Clear first to "
                      "avoid stray values.</p>");
        case Extra::OkayButton:
            return tr(
                "<p>The <b>Okay</b> button updates the annotations in the current profile "
                "and dismisses the dialog.</p>");
        case Extra::CancelButton:
            return tr(
                "<p>The <b>Cancel</b> button dismisses the dialog without updating the "
                "current profile. </p>");
        // The four required fields named here are also named in dialogOverview(false) and
        // widgetOverview, and the Megapixels and ISO texts call their own fields required. Change
        // them together.
        case Extra::AutoLoadBox:
            return tr("<p>The <b>Enable auto-loader</b> option activates or deactivates the "
                      "automatic profile loader. ") +
                   tr("The auto-loader matches the EXIF data of an opened image against the "
                      "annotations of the profiles. ") +
                   tr("Manufacturer, Model, Megapixels and ISO are required for a profile to be "
                      "considered and weigh most; the other fields are optional and weigh "
                      "less. ") +
                   tr("Profiles that closely match your usual shooting conditions make its "
                      "choice easier.</p>");
    }
    // Reached only by a value that matches no case; the caller then gets a null string.
    return {};
}

// Chooses between two complete introductions. Both place the shared What's This sentence just
// before the closing link, whose piece also ends the paragraph opened by the first one. The link
// targets are bare file names, so whatever displays the text has to resolve them to the help
// pages.
QString dialogOverview(bool defaultsMode) {
    if (defaultsMode)
        return tr("<p>The <b>Auto-loader defaults</b> dialog allows you to tune the behavior of "
                  "the automatic profile loader. ") +
               tr("These defaults matter mostly for images without EXIF data, such as film "
                  "scans with a common film type or ISO, or to choose among several profiles "
                  "for one camera, for instance profiles for different temperatures. ") +
               tr("For crops and reduced-size images, see the help of the Megapixels field. ") +
               whatsThisSentence() +
               tr("For more information about the auto-loader, <a href=auto_loader.htm>click "
                  "here</a>.</p>");
    return tr("<p>The <b>Profile annotations</b> dialog allows you to describe the particular "
              "camera settings and shooting conditions under which a profile was created. ") +
           tr("Annotations help you to organize your profiles. ") +
           tr("Fill in at least Manufacturer, Model, ISO and Megapixels: they are the minimum "
              "the automatic profile loader needs. ") +
           tr("Using <b>Auto fill</b> is recommended. ") +
           tr("You do not need a profile for every combination of settings: ISO and megapixels "
              "influence noise most, sharpness, contrast and saturation much less. ") +
           whatsThisSentence() +
           tr("For more information about annotations and profiles, "
              "<a href=profile_annotations.htm>click here</a>.</p>");
}

// A self-contained summary that takes no mode and carries no link. It words its own What's This
// hint instead of using whatsThisSentence, so a change to that sentence does not reach this text.
QString widgetOverview() {
    return tr("<html><p><b>Annotations</b> record the camera settings and other conditions for "
              "which a particular noise profile is intended. ") +
           tr("They let the automatic profile loader find the best profile for an image by "
              "matching them against the image's EXIF data.</p>") +
           tr("<p>The <b>Clear</b> button resets all fields to undefined; the <b>Auto Fill</b> "
              "button fills fields from the EXIF data of the current image.</p>") +
           tr("<p>Manufacturer and Model are mandatory for the auto loader and are best filled "
              "by Auto Fill. ") +
           tr("The most important annotations are Manufacturer, Model, Megapixels and ISO; "
              "in-camera sharpening, contrast and saturation, long shutter speeds and extreme "
              "temperatures have a smaller influence.</p>") +
           tr("<p>Profiles need not cover every combination: one profile per ISO setting, shot "
              "with normal settings in daylight at a normal shutter speed, usually "
              "suffices.</p>") +
           tr("<p>The Profiles page of the Preferences dialog changes how annotations are "
              "weighted. ") +
           tr("The What's This button explains each field, and the User Guide has more.</p>");
}

}  // namespace AnnotationHelp
