/*
 * Builds the TIFF and JPEG option forms in code and moves an options record into their controls
 * and back. Each constructor creates the controls in focus order, lays them out, sets the texts,
 * sizes the window, connects the signals and ends with init() for the help. editOptions() passes
 * its load and store steps to runOptionsDialog(), which decides from the saved preference whether
 * the form appears and writes back only after OK. Where a record has a flag for keeping the
 * original's value, that flag outranks the explicit value beside it. The JPEG form also keeps the
 * loaded GPS choice in a member, because its GPS box shows a combined result.
 */
#include "dialogs/saveoptionsdlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogs/formparts.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"

namespace {

// A titled group whose title is bold and whose controls are not.
QGroupBox* makeGroup(QWidget* parent, const char* name) {
    auto* g = new QGroupBox(parent);
    g->setObjectName(QString::fromLatin1(name));
    // A group box draws its title in its own font, so the bold goes on the box. Qt passes that
    // font on to child widgets, which is why addToGroup() has to undo it.
    QFont bold = g->font();
    bold.setBold(true);
    g->setFont(bold);
    // Constructing the layout with the group as parent installs it as the group's layout. stack()
    // and the JPEG constructor cast it back to QVBoxLayout, so another layout type here would
    // break both.
    new QVBoxLayout(g);
    return g;
}

// Creates a control as a child of the group but does not place it; stack() does that later. The
// parent matters for radio buttons: Qt makes those with the same parent exclude each other, so
// each group holds one independent choice.
template <class Control>
Control* addToGroup(QGroupBox* group, const char* name) {
    auto* c = new Control(group);
    c->setObjectName(QString::fromLatin1(name));
    // The font read here is the bold one inherited from the group. Changing only the weight keeps
    // its family and size, and the explicit setting stops the group's bold from applying again.
    QFont normal = c->font();
    normal.setBold(false);
    c->setFont(normal);
    return c;
}

// Puts a group's controls into its layout from top to bottom.
void stack(QGroupBox* group, std::initializer_list<QWidget*> controls) {
    // Valid only for groups from makeGroup(), which installs exactly this layout type; the static
    // cast checks nothing.
    auto* layout = static_cast<QVBoxLayout*>(group->layout());
    for (QWidget* c : controls)
        layout->addWidget(c);
    // The stretch takes up spare height, so the controls stay together at the top when the group
    // beside them in the grid is taller.
    layout->addStretch();
}

// The button starts without text; languageChange() supplies it, so the caption is set in one
// place.
QPushButton* makeButton(QWidget* parent, const char* name) {
    QPushButton* b = makeFormButton(QString(), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The row of both forms: spacer, OK (the default), Cancel, spacer; init()
// adds the What's This button at its end.
QHBoxLayout* makeButtonRow(QPushButton* ok, QPushButton* cancel, QSpacerItem*& spacer1,
                           QSpacerItem*& spacer2) {
    // The row is created without a parent. The caller must add it to the dialog's grid, which then
    // takes ownership of it and adopts the buttons' placement.
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("buttonLayout"));
    row->setSpacing(6);
    // Two equal expanding spacers share the free width and so centre OK and Cancel. The row owns
    // both items; the references only hand the caller pointers to them, which it must not delete.
    spacer1 = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    spacer2 = new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addItem(spacer1);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addItem(spacer2);
    // Enter then activates OK when no other button takes the key.
    ok->setDefault(true);
    return row;
}

// Enlarges the requested size where the contents need more: 515 by 338 with a hint of 540 by 300
// gives 540 by 338. The hint depends on the layout and the captions, so call this after both are
// in place.
void sizeAtLeast(QDialog* dialog, int width, int height) {
    const QSize hint = dialog->minimumSizeHint();
    dialog->resize(std::max(width, hint.width()), std::max(height, hint.height()));
}

// Pixel type, the same in both records.
void loadPixelType(bool useOrig, JPixelType pixelType, QRadioButton* same, QRadioButton* gray,
                   QRadioButton* rgb) {
    // The flag is tested first, so pixelType has no effect while useOrig is set. Any value other
    // than Grayscale selects RGB. Checking one button clears its siblings, so nothing has to be
    // unchecked here.
    if (useOrig)
        same->setChecked(true);
    else if (pixelType == JPixelType::Grayscale)
        gray->setChecked(true);
    else
        rgb->setChecked(true);
}

// Needs no RGB button, since RGB is what remains when gray is not checked. With "same" checked the
// result is useOrig true and Rgb: a record loaded as true and Grayscale comes back as true and
// Rgb, which loads to the same button.
void storePixelType(bool& useOrig, JPixelType& pixelType, const QRadioButton* same,
                    const QRadioButton* gray) {
    useOrig = same->isChecked();
    pixelType = gray->isChecked() ? JPixelType::Grayscale : JPixelType::Rgb;
}

// What both editOptions do around their own load and store.
template <class Load, class Store>
bool runOptionsDialog(QDialog& dialog, QCheckBox* showAgain, const char* key, bool forceShow,
                      Load load, Store store) {
    // A missing entry counts as true, so the dialog appears until the user switches it off.
    const bool shown = appSettings()->readBoolEntry(key, true);
    // True means "go ahead with the options", not "the user pressed OK". Neither load nor store
    // runs on this path, so the record is not touched.
    if (!shown && !forceShow)
        return true;
    // Reloading on each shown run overwrites whatever a cancelled run left in the controls, which
    // lets one dialog object be reused.
    load();
    showAgain->setChecked(shown);
    // A forced run hides the box but still sets it from the preference. The write after OK
    // therefore puts the same value back: with the preference false, a forced run accepted by the
    // user leaves it false.
    showAgain->setVisible(!forceShow);
    // Returning here skips both the store and the preference, so clearing the box and then
    // pressing Cancel does not switch the dialog off.
    if (prompts().runDialog(dialog) != QDialog::Accepted)
        return false;
    store();
    appSettings()->writeEntry(key, showAgain->isChecked());
    return true;
}

// A free function has no tr() of its own, so the caller names the translation context. It must be
// the dialog's class name for the texts to be looked up with that dialog's other strings.
QString showAgainHelp(const char* context) {
    return QCoreApplication::translate(context,
                                       "If you clear the <b>Show again</b> checkbox, then the "
                                       "dialog will not be displayed when you use the Save As "
                                       "command. ") +
           QCoreApplication::translate(
               context, "You can also change this setting in the Preferences dialog. ");
}

}  // namespace

// ---------------------------------------------------------------- TIFF

TiffOptionsDlg::TiffOptionsDlg(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    // Without a name from the caller the class name serves as object name.
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("TiffOptionsDlg"));
    setModal(modal);
    setSizeGripEnabled(false);
    TiffOptionsDlgLayout = new QGridLayout(this);
    TiffOptionsDlgLayout->setObjectName(QStringLiteral("TiffOptionsDlgLayout"));
    TiffOptionsDlgLayout->setContentsMargins(11, 11, 11, 11);
    TiffOptionsDlgLayout->setSpacing(6);

    // Created in the keyboard focus order.
    channelDepthGroup = makeGroup(this, "channelDepthGroup");
    rbtn16Bit = addToGroup<QRadioButton>(channelDepthGroup, "rbtn16Bit");
    rbtn8Bit = addToGroup<QRadioButton>(channelDepthGroup, "rbtn8Bit");
    rbtnSameDepth = addToGroup<QRadioButton>(channelDepthGroup, "rbtnSameDepth");
    metadataGroup = makeGroup(this, "metadataGroup");
    chkICCProfile = addToGroup<QCheckBox>(metadataGroup, "chkICCProfile");
    chkGPS = addToGroup<QCheckBox>(metadataGroup, "chkGPS");
    chkIPTC = addToGroup<QCheckBox>(metadataGroup, "chkIPTC");
    pixelTypeGroup = makeGroup(this, "pixelTypeGroup");
    rbtnGrayscale = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnGrayscale");
    rbtnRGB = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnRGB");
    rbtnSamePixel = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnSamePixel");
    fileFormatGroup = makeGroup(this, "fileFormatGroup");
    rbtnTiffEP = addToGroup<QRadioButton>(fileFormatGroup, "rbtnTiffEP");
    rbtnTiffExif = addToGroup<QRadioButton>(fileFormatGroup, "rbtnTiffExif");
    rbtnSameFormat = addToGroup<QRadioButton>(fileFormatGroup, "rbtnSameFormat");
    rbtnTiff = addToGroup<QRadioButton>(fileFormatGroup, "rbtnTiff");
    buttonOk = makeButton(this, "buttonOk");
    buttonCancel = makeButton(this, "buttonCancel");
    // A direct child of the dialog, outside any bold group, so it needs no font correction.
    chkShowAgain = new QCheckBox(this);
    chkShowAgain->setObjectName(QStringLiteral("chkShowAgain"));

    // These lists fix the order on screen, which is separate from the focus order set by creation:
    // 8 bits stands above 16 bits here, though the 16-bit button was created first.
    stack(fileFormatGroup, {rbtnTiffExif, rbtnTiffEP, rbtnTiff, rbtnSameFormat});
    stack(metadataGroup, {chkIPTC, chkGPS, chkICCProfile});
    stack(pixelTypeGroup, {rbtnRGB, rbtnGrayscale, rbtnSamePixel});
    stack(channelDepthGroup, {rbtn8Bit, rbtn16Bit, rbtnSameDepth});

    TiffOptionsDlgLayout->addWidget(fileFormatGroup, 0, 0);
    TiffOptionsDlgLayout->addWidget(metadataGroup, 0, 1);
    TiffOptionsDlgLayout->addWidget(pixelTypeGroup, 1, 0);
    TiffOptionsDlgLayout->addWidget(channelDepthGroup, 1, 1);
    TiffOptionsDlgLayout->addWidget(chkShowAgain, 2, 0);
    buttonLayout = makeButtonRow(buttonOk, buttonCancel, spacer1, spacer2);
    // Spans both grid columns so that the buttons are centred under the whole form and not under
    // the left column.
    TiffOptionsDlgLayout->addLayout(buttonLayout, 3, 0, 1, 2);

    // Must come before sizeAtLeast(), whose hint depends on the captions. Called from a
    // constructor, this virtual method and init() below run in this class's version, even when a
    // derived class overrides them.
    languageChange();
    sizeAtLeast(this, 515, 338);
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it appends to buttonLayout and sets help on the groups and controls, all
    // of which must exist by then.
    init();
}

// Only sets texts on existing widgets, so it can be repeated. The What's This texts are not
// renewed here; they are set in init().
void TiffOptionsDlg::languageChange() {
    setWindowTitle(tr("TIFF options"));
    fileFormatGroup->setTitle(tr("File format"));
    rbtnTiffExif->setText(tr("TIFF/Exif"));
    rbtnTiffEP->setText(tr("TIFF/EP"));
    rbtnTiff->setText(tr("Plain TIFF"));
    rbtnSameFormat->setText(tr("Same TIFF flavor as original"));
    metadataGroup->setTitle(tr("Additional metadata"));
    chkIPTC->setText(tr("Save IPTC data"));
    chkGPS->setText(tr("Save GPS data"));
    chkICCProfile->setText(tr("Save ICC profile"));
    pixelTypeGroup->setTitle(tr("Pixel type"));
    rbtnRGB->setText(tr("RGB"));
    rbtnGrayscale->setText(tr("Grayscale"));
    rbtnSamePixel->setText(tr("Same as image"));
    channelDepthGroup->setTitle(tr("Channel depth"));
    rbtn8Bit->setText(tr("8 bits"));
    rbtn16Bit->setText(tr("16 bits"));
    rbtnSameDepth->setText(tr("Same as image"));
    chkShowAgain->setText(tr("Show next time"));
    buttonOk->setText(tr("&OK"));
    // setText() turns the ampersand into an Alt shortcut, and the empty sequence removes it again.
    // The order matters: setting the text afterwards would bring the shortcut back.
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setText(tr("&Cancel"));
    buttonCancel->setShortcut(QKeySequence());
}

void TiffOptionsDlg::init() {
    // Appended after the second spacer, so it sits at the right edge while OK and Cancel stay in
    // the middle. Each call of init() would append another button.
    buttonLayout->addWidget(makeWhatsThisButton(this));
    setWhatsThis(
        tr("The <b>Tiff options</b> dialog determines bit depths, pixel formats, and "
           "other parameters for saving TIFF images. "));
    fileFormatGroup->setWhatsThis(
        tr("The <b>File format</b> options control what flavor of TIFF file is used to save "
           "the file. ") +
        tr("Over the years TIFF has evolved into several variants. "));
    rbtnSameFormat->setWhatsThis(
        tr("Choose <b>Same file format</b> to save using the original "
           "image Tiff format variant. "));
    rbtnTiffExif->setWhatsThis(
        tr("The <b>Tiff/EXIF</b> format includes EXIF metadata with the standard Tiff "
           "fields. ") +
        tr("It is the recommended choice for images that already carry EXIF data. ") +
        tr("EXIF data can hold the exposure, the camera settings, the date and time and much "
           "more. "));
    rbtnTiff->setWhatsThis(tr("The <b>Plain Tiff</b> format excludes most metadata like EXIF. "));
    rbtnTiffEP->setWhatsThis(
        tr("The <b>Tiff/EP</b> format is an extension of Plain Tiff that includes "
           "EXIF-compatible data as well as non-EXIF fields. ") +
        tr("Tiff/EXIF is the more popular of the two. "));
    pixelTypeGroup->setWhatsThis(
        tr("The <b>Pixel type</b> options determine how pixels are "
           "represented in the saved file. "));
    rbtnSamePixel->setWhatsThis(
        tr("Choose <b>Same pixel type</b> to save using the original "
           "image pixel type. "));
    rbtnGrayscale->setWhatsThis(
        tr("The <b>Grayscale</b> option saves the file as a single-channel, monochrome "
           "image. ") +
        tr("RGB values are converted to gray with a standard luminance formula. "));
    rbtnRGB->setWhatsThis(tr("The <b>RGB</b> option saves the file as a full-color RGB image. "));
    channelDepthGroup->setWhatsThis(
        tr("<b>Channel depth</b> is the number of bits used to represent each color component "
           "of a pixel. ") +
        tr("More bits give finer shades, at the cost of larger files. "));
    rbtnSameDepth->setWhatsThis(
        tr("Choose <b>Same channel depth</b> to save using the original "
           "image bit depth."));
    rbtn8Bit->setWhatsThis(
        tr("The <b>8-bit channel depth</b> option saves files using 8 bits per color "
           "channel. ") +
        tr("That is 24 bits per pixel for RGB images and 8 for grayscale. ") +
        tr("Files are smaller but keep less detail in shadows and highlights. ") +
        tr("Subtle tonal variations may suffer. ") +
        tr("It is fine for final printing or display. ") +
        tr("Before further editing, 16 bits is preferred. "));
    // The paragraph tag opened in this string is closed in the last one of the chain, so the first
    // and last pieces must keep their places. Each sentence is a separate string for translation.
    rbtn16Bit->setWhatsThis(
        tr("<p>The <b>16-bit channel depth</b> option saves files using 16 bits per color "
           "channel. ") +
        tr("That is 48 bits per pixel for RGB images and 16 for grayscale. ") +
        tr("Files are larger and keep the detail in shadows, highlights and smooth "
           "gradations. ") +
        tr("It is recommended when the image will be edited further.</p> "));
    metadataGroup->setWhatsThis(
        tr("<b>Metadata</b> includes annotations that can describe exposure information, camera "
           "settings, captioning information, and other data that might be relevant to an "
           "image. "));
    chkIPTC->setWhatsThis(
        tr("Enable the <b>Save IPTC data</b> option to record captions and "
           "other IPTC data from the original image. "));
    chkICCProfile->setWhatsThis(
        tr("Enable the <b>Save ICC profile</b> option to save the ICC color profile from the "
           "original image. ") +
        tr("A color profile lets other programs show and print the colors as intended. "));
    chkShowAgain->setWhatsThis(showAgainHelp("TiffOptionsDlg"));
}

// Each choice tests its "same as original" flag first and ends in a default branch: a format other
// than Tiff or TiffEp selects TIFF/Exif.
void TiffOptionsDlg::loadFields(const TiffOptions& o) {
    if (o.useOrigFormat)
        rbtnSameFormat->setChecked(true);
    else if (o.format == JImageFileType::Tiff)
        rbtnTiff->setChecked(true);
    else if (o.format == JImageFileType::TiffEp)
        rbtnTiffEP->setChecked(true);
    else
        rbtnTiffExif->setChecked(true);
    loadPixelType(o.useOrigPixelType, o.pixelType, rbtnSamePixel, rbtnGrayscale, rbtnRGB);
    // Any explicit depth other than 8 selects 16 bits. A record with useOrigDepth false and depth
    // 12 would thus show 16 bits and be stored as 16 after OK.
    if (o.useOrigDepth)
        rbtnSameDepth->setChecked(true);
    else if (o.depth == 8)
        rbtn8Bit->setChecked(true);
    else
        rbtn16Bit->setChecked(true);
    chkIPTC->setChecked(o.saveIPTCData);
    chkICCProfile->setChecked(o.saveICCProfile);
    chkGPS->setChecked(o.saveGPSInfo);
    // Disabling stops the user, not the code: setChecked() above still works, so the box displays
    // the record's value without letting it be edited.
    chkGPS->setEnabled(false);
}

// Reads the buttons back with the same defaults as loadFields(). While a "same" button is checked,
// the explicit value beside it falls to its default, TiffExif for the format and 16 for the depth,
// and the flag makes loading ignore it.
void TiffOptionsDlg::storeFields(TiffOptions& o) const {
    o.useOrigFormat = rbtnSameFormat->isChecked();
    o.format = rbtnTiff->isChecked()     ? JImageFileType::Tiff
               : rbtnTiffEP->isChecked() ? JImageFileType::TiffEp
                                         : JImageFileType::TiffExif;
    storePixelType(o.useOrigPixelType, o.pixelType, rbtnSamePixel, rbtnGrayscale);
    o.useOrigDepth = rbtnSameDepth->isChecked();
    o.depth = rbtn8Bit->isChecked() ? 8 : 16;
    o.saveIPTCData = chkIPTC->isChecked();
    o.saveICCProfile = chkICCProfile->isChecked();
    // The box is read although it is disabled. It still holds what loadFields() put there, so the
    // record's GPS choice passes through unchanged.
    o.saveGPSInfo = chkGPS->isChecked();
}

// Supplies the shared flow with this form's controls, preference key and field mapping. The
// lambdas may capture by reference because they are called, if at all, before this method returns.
bool TiffOptionsDlg::editOptions(TiffOptions& options, bool forceShow) {
    return runOptionsDialog(
        *this, chkShowAgain, SettingsKey::kTiffShowAgain, forceShow, [&] { loadFields(options); },
        [&] { storeFields(options); });
}

// ---------------------------------------------------------------- JPEG

JpegOptionsDlg::JpegOptionsDlg(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags) {
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("JpegOptionsDlg"));
    setModal(modal);
    setSizeGripEnabled(false);
    JpegOptionsDlgLayout = new QGridLayout(this);
    JpegOptionsDlgLayout->setObjectName(QStringLiteral("JpegOptionsDlgLayout"));
    JpegOptionsDlgLayout->setContentsMargins(11, 11, 11, 11);
    JpegOptionsDlgLayout->setSpacing(6);

    // Created in the keyboard focus order.
    metadataGroup = makeGroup(this, "metadataGroup");
    chkExif = addToGroup<QCheckBox>(metadataGroup, "chkExif");
    chkIPTC = addToGroup<QCheckBox>(metadataGroup, "chkIPTC");
    chkGPS = addToGroup<QCheckBox>(metadataGroup, "chkGPS");
    chkICCProfile = addToGroup<QCheckBox>(metadataGroup, "chkICCProfile");
    pixelTypeGroup = makeGroup(this, "pixelTypeGroup");
    rbtnGrayscale = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnGrayscale");
    rbtnRGB = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnRGB");
    rbtnSamePixel = addToGroup<QRadioButton>(pixelTypeGroup, "rbtnSamePixel");
    qualityGroup = makeGroup(this, "qualityGroup");
    compressLbl = addToGroup<QLabel>(qualityGroup, "compressLbl");
    // The middle label shows the current quality; the two after it are captions for the low and
    // high ends of the slider, aligned to the outer edges.
    compressLbl->setAlignment(Qt::AlignCenter);
    textLabel1_2 = addToGroup<QLabel>(qualityGroup, "textLabel1_2");
    textLabel1_2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textLabel1 = addToGroup<QLabel>(qualityGroup, "textLabel1");
    textLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    compressSlider = addToGroup<QSlider>(qualityGroup, "compressSlider");
    compressSlider->setOrientation(Qt::Horizontal);
    // The range is also the limit for the record: QSlider clamps what setValue() is given, so a
    // quality of 30 becomes 50.
    compressSlider->setRange(50, 100);
    compressSlider->setTickPosition(QSlider::NoTicks);
    chkShowAgain = new QCheckBox(this);
    chkShowAgain->setObjectName(QStringLiteral("chkShowAgain"));
    buttonOk = makeButton(this, "buttonOk");
    buttonCancel = makeButton(this, "buttonCancel");

    stack(pixelTypeGroup, {rbtnRGB, rbtnGrayscale, rbtnSamePixel});
    stack(metadataGroup, {chkExif, chkIPTC, chkGPS, chkICCProfile});
    // The slider across the top, its three labels in one row under it.
    auto* quality = static_cast<QVBoxLayout*>(qualityGroup->layout());
    // Filled by hand and not with stack(), because the labels form a nested row. The stretch at
    // the end does the same work as the one in stack().
    quality->addWidget(compressSlider);
    auto* labels = new QHBoxLayout;
    // Equal stretch factors give each label a third of the width, which keeps the number centred
    // as it changes between two and three digits.
    labels->addWidget(textLabel1_2, 1);
    labels->addWidget(compressLbl, 1);
    labels->addWidget(textLabel1, 1);
    quality->addLayout(labels);
    quality->addStretch();

    JpegOptionsDlgLayout->addWidget(pixelTypeGroup, 0, 0);
    JpegOptionsDlgLayout->addWidget(metadataGroup, 0, 1);
    JpegOptionsDlgLayout->addWidget(qualityGroup, 1, 0);
    JpegOptionsDlgLayout->addWidget(chkShowAgain, 2, 0);
    buttonLayout = makeButtonRow(buttonOk, buttonCancel, spacer1, spacer2);
    JpegOptionsDlgLayout->addLayout(buttonLayout, 3, 0, 1, 2);

    languageChange();
    sizeAtLeast(this, 519, 339);
    connect(buttonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Keeps the number in step with the slider while it is dragged.
    connect(compressSlider, &QSlider::valueChanged, this,
            &JpegOptionsDlg::compressSlider_valueChanged);
    // toggled fires for changes made by code as well as by the user, so loadFields() can also
    // trigger showGps(). The slot takes no argument and reads the box itself.
    connect(chkExif, &QCheckBox::toggled, this, &JpegOptionsDlg::showGps);
    init();
}

void JpegOptionsDlg::languageChange() {
    setWindowTitle(tr("JPEG options"));
    pixelTypeGroup->setTitle(tr("Pixel type"));
    rbtnRGB->setText(tr("RGB"));
    rbtnGrayscale->setText(tr("Grayscale"));
    rbtnSamePixel->setText(tr("Same as image"));
    metadataGroup->setTitle(tr("Metadata"));
    chkExif->setText(tr("Save EXIF data"));
    chkIPTC->setText(tr("Save IPTC data"));
    chkGPS->setText(tr("Save GPS data"));
    chkICCProfile->setText(tr("Save ICC profile"));
    qualityGroup->setTitle(tr("Quality"));
    textLabel1_2->setText(tr("Small size"));
    // A starting text only; loadFields() and any slider movement replace it with the real value.
    compressLbl->setText(tr("100"));
    textLabel1->setText(tr("High quality"));
    chkShowAgain->setText(tr("Show next time"));
    buttonOk->setText(tr("&OK"));
    buttonOk->setShortcut(QKeySequence());
    buttonCancel->setText(tr("&Cancel"));
    buttonCancel->setShortcut(QKeySequence());
}

void JpegOptionsDlg::init() {
    buttonLayout->addWidget(makeWhatsThisButton(this));
    setWhatsThis(
        tr("The <b>Jpeg options</b> dialog controls pixel formats, compression, and "
           "metadata when JPEG files are saved. "));
    // Texts shared with the TIFF dialog are looked up in its translation context, so one
    // translation serves both. The lookup goes by the whole text: line splits may differ, but the
    // joined wording must match the TIFF dialog's exactly.
    pixelTypeGroup->setWhatsThis(
        TiffOptionsDlg::tr("The <b>Pixel type</b> options determine how pixels are represented "
                           "in the saved file. "));
    rbtnSamePixel->setWhatsThis(TiffOptionsDlg::tr(
        "Choose <b>Same pixel type</b> to save using the original image pixel type. "));
    rbtnGrayscale->setWhatsThis(
        TiffOptionsDlg::tr("The <b>Grayscale</b> option saves the file as a single-channel, "
                           "monochrome image. ") +
        TiffOptionsDlg::tr("RGB values are converted to gray with a standard luminance "
                           "formula. "));
    rbtnRGB->setWhatsThis(
        TiffOptionsDlg::tr("The <b>RGB</b> option saves the file as a full-color RGB image. "));
    metadataGroup->setWhatsThis(TiffOptionsDlg::tr(
        "<b>Metadata</b> includes annotations that can describe exposure information, camera "
        "settings, captioning information, and other data that might be relevant to an "
        "image. "));
    chkExif->setWhatsThis(
        tr("Enable the <b>Save EXIF data</b> option to record EXIF metadata from the original "
           "image. ") +
        tr("EXIF data can hold the exposure, the camera settings, the date and time and much "
           "more. "));
    chkIPTC->setWhatsThis(
        TiffOptionsDlg::tr("Enable the <b>Save IPTC data</b> option to record "
                           "captions and other IPTC data from the original "
                           "image. "));
    chkICCProfile->setWhatsThis(
        TiffOptionsDlg::tr("Enable the <b>Save ICC profile</b> option to save the ICC color "
                           "profile from the original image. ") +
        TiffOptionsDlg::tr("A color profile lets other programs show and print the colors as "
                           "intended. "));
    // Built once and given to the number, the slider and the group, so all three show the same
    // explanation.
    const QString quality =
        tr("The <b>Quality</b> slider controls the amount of compression applied to the "
           "image. ") +
        tr("JPEG compression is lossy: it discards information. ") +
        tr("A high setting (100) keeps the most information but gives a larger file. ") +
        tr("Lower settings give smaller files, with degraded detail and visible block "
           "artifacts. ");
    compressLbl->setWhatsThis(quality);
    compressSlider->setWhatsThis(quality);
    qualityGroup->setWhatsThis(quality);
    // Passes this class's name, so the shared sentences are translated in the JPEG dialog's
    // context.
    chkShowAgain->setWhatsThis(showAgainHelp("JpegOptionsDlg"));
}

// Called by the slider's signal and directly by loadFields(), which needs it when the value set
// equals the current one and no signal is sent.
void JpegOptionsDlg::compressSlider_valueChanged(int value) {
    compressLbl->setText(QString::number(value));
}

void JpegOptionsDlg::loadFields(const JpegOptions& o) {
    loadPixelType(o.useOrigPixelType, o.pixelType, rbtnSamePixel, rbtnGrayscale, rbtnRGB);
    // The slider keeps the quality within its range; the label then shows the
    // slider's value, also when the slider did not move.
    compressSlider->setValue(o.compressionQuality);
    compressSlider_valueChanged(compressSlider->value());
    // If this changes the box, showGps() runs at once with the GPS choice of the previous load.
    // The explicit call below, after m_saveGps is set, replaces that interim result.
    chkExif->setChecked(o.saveEXIFData);
    chkIPTC->setChecked(o.saveIPTCData);
    chkICCProfile->setChecked(o.saveICCProfile);
    m_saveGps = o.saveGPSInfo;
    // Needed even without a change to the EXIF box, since then no signal arrives and the GPS box
    // would still show the previous record.
    showGps();
    chkGPS->setEnabled(false);
}

// Fills a temporary record with the two inputs and lets writesGps() decide, so the rule stays in
// JpegOptions and is not repeated here. Only the box changes; m_saveGps keeps the loaded choice
// however often EXIF is toggled.
void JpegOptionsDlg::showGps() {
    JpegOptions shown;
    shown.saveGPSInfo = m_saveGps;
    shown.saveEXIFData = chkExif->isChecked();
    chkGPS->setChecked(shown.writesGps());
}

void JpegOptionsDlg::storeFields(JpegOptions& o) const {
    storePixelType(o.useOrigPixelType, o.pixelType, rbtnSamePixel, rbtnGrayscale);
    // Already clamped by the slider: a record that came in with 30 leaves with 50 after OK, even
    // if the user did not touch the slider.
    o.compressionQuality = compressSlider->value();
    o.saveEXIFData = chkExif->isChecked();
    o.saveIPTCData = chkIPTC->isChecked();
    o.saveICCProfile = chkICCProfile->isChecked();
    // Taken from the member and not from the box, unlike in the TIFF form. The box shows the
    // choice combined with the EXIF setting, and storing that would overwrite the user's GPS
    // choice.
    o.saveGPSInfo = m_saveGps;
}

// Works as in the TIFF form but with its own preference key, so switching off one dialog leaves
// the other one showing.
bool JpegOptionsDlg::editOptions(JpegOptions& options, bool forceShow) {
    return runOptionsDialog(
        *this, chkShowAgain, SettingsKey::kJpegShowAgain, forceShow, [&] { loadFields(options); },
        [&] { storeFields(options); });
}
