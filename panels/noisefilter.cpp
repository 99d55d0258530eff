/*
 * Builds the noise filter panel and ties its controls to the filter settings held by the current
 * image. A slider moved on the Standard page ends in updateSettings, which writes the controls
 * into those settings and calls preview; that marks the preview square stale, and showPreview
 * filters a copy of the square's pixels and hands the result to the viewport as an overlay. In the
 * other direction, updateControls and updateChartSliders copy settings into the widgets with
 * m_updating raised, so that the widgets' signals do not write back. m_selected points into the
 * settings' list of colour samples and must be dropped or renewed whenever that list is replaced
 * or the image changes. removeNoise runs the filter with the same settings over the whole image.
 */
#include "panels/noisefilter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>

#include "core/colour/jcolor.h"
#include "core/jex.h"
#include "core/jstatus.h"
#include "core/tiles/jraster.h"
#include "core/tiles/jrasterpyramid.h"
#include "imageio/jimage.h"
#include "noise/jcolorchart.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "panels/colorchartlayout.h"
#include "panels/previewsquare.h"
#include "panels/sliderscale.h"
#include "process/jimagesteps.h"
#include "process/settings/appsettings.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwaitcursor.h"
#include "ui/jwhatsthis.h"
#include "ui/prompts.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jeyedropper.h"
#include "view/jsquaretool.h"
#include "view/jviewport.h"

namespace {

// Gives the scale that converts between a slider's position and the filter value it stands for.
// updateControls uses it in one direction and updateSettings in the other, so both must get the
// same scale for a slider or values would drift on each round trip.
SliderScale scaleOf(NoiseFilter::Slider s) {
    using S = NoiseFilter::Slider;
    switch (s) {
        case S::LumStrength:
            return SliderScale::strength(0);
        case S::ChromaStrength:
            return SliderScale::strength(1);
        case S::LumSmoothness:
        case S::ChromaSmoothness:
            return SliderScale::smoothness();
        case S::LumContrast:
        case S::ChromaContrast:
            return SliderScale::contrast();
        case S::UsmAmount:
            return SliderScale::usmAmount();
        case S::UsmRadius:
            return SliderScale::usmRadius();
        case S::ChartStrength:
            return SliderScale::colorFactor();
    }
    // Reached only for a value with no case above. The switch has no default label, so a compiler
    // can warn when a slider is added to the enum without a scale.
    return SliderScale::colorFactor();
}

int message(QWidget* parent, MessageKind kind, const QString& caption, const QString& text,
            const QStringList& buttons, int escape = -1) {
    MessageRequest r;
    r.parent = parent;
    r.kind = kind;
    r.caption = caption;
    r.text = text;
    r.buttons = buttons;
    r.escapeButton = escape;
    return prompts().message(r);
}

void warn(const QString& text) {
    message(nullptr, MessageKind::Warning, AppSettings::appName(), text, {JTR("OK")});
}

// Widens a rectangle by one pixel on each side, so that a redraw also covers the outline along the
// edge of the square: {10, 10, 20, 20} becomes {9, 9, 21, 21}.
JRect<int32_t> grown(JRect<int32_t> r) {
    return {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}

QFont smallFont(const QWidget* w) {
    QFont f = w->font();
    f.setPointSize(AppContext::fontPointSize());
    return f;
}

}  // namespace

NoiseFilter::NoiseFilter(QWidget* parent) : ToolBase(parent) {
    setTitle("Noise Filter");
    helpButton()->setToolTip(tr("Click for overview"));
    connect(helpButton(), &QToolButton::clicked, this, &NoiseFilter::showHelp);
    JWhatsThis* overview = makeWhatsThis(
        helpButton(), tr("<b>Noise Filter</b><p>Load or create a noise profile with the Noise "
                         "Profiler tool first. Each open image has its own filter settings.</p>"
                         "<p>The preview rectangle shows the filtered image: switch it on with "
                         "the preview button or a left click in the image, and off with a "
                         "Control-, Alt- or right-click or the button. Its size is set in the "
                         "Preferences dialog.</p><p>The Standard page controls luminance and "
                         "chroma noise separately, and sharpening; the Color-specific page raises "
                         "or lowers filtering for chosen colours. The mouse wheel moves the "
                         "slider under the cursor.</p><p>For luminance: first find the strength "
                         "where the noise just disappears, then lower it until a little grain "
                         "comes back, then adjust smoothness and contrast.</p>"
                         "<p><a href=\"noise_filter.htm\">More…</a></p>"
                         "<p>This tool includes patent-pending technology.</p>"));
    connect(overview, &JWhatsThis::onClicked, this, &NoiseFilter::helpLinkClicked);

    // The raster, the pyramid and the mouse tool all take their size from m_square.
    // checkPreviewSize replaces or resizes them together when the setting changes; they must not
    // get out of step.
    m_square = PreviewSquare(previewSizeSetting());
    m_previewRaster = std::make_unique<JRaster>(m_square.size(), m_square.size());
    m_previewPyramid = std::make_unique<JRasterPyramid>(m_square.size(), m_square.size());
    m_squareTool = std::make_unique<JSquareTool>();
    m_squareTool->setSize(m_square.size());
    m_eyeDropper = std::make_unique<JEyeDropper>();
    connect(m_squareTool.get(), &JSquareTool::onSelectSquare, this,
            &NoiseFilter::previewSquareSelected);
    connect(m_squareTool.get(), &JSquareTool::onDeselect, this, &NoiseFilter::previewDeselected);
    connect(m_eyeDropper.get(), &JEyeDropper::sampled, this, &NoiseFilter::eyedropper_Sampled);

    QVBoxLayout* main = toolLayout();

    auto* buttons = new QHBoxLayout;
    auto* openBtn = makeToolButton("folder_wand.png", this, false);
    openBtn->setToolTip(tr("Load settings from file"));
    makeWhatsThis(openBtn, tr("Loads saved filter settings into the current image. Settings "
                              "belong to each image; settings files end in \".nzf\"."));
    connect(openBtn, &QToolButton::clicked, this, &NoiseFilter::open);
    auto* saveBtn = makeToolButton("save_as.png", this, false);
    saveBtn->setToolTip(tr("Save settings to file"));
    makeWhatsThis(saveBtn, tr("Writes the current image's filter settings to disk."));
    connect(saveBtn, &QToolButton::clicked, this, &NoiseFilter::saveAs);
    auto* profileBtn = makeToolButton("save_to_profile.png", this, false);
    profileBtn->setToolTip(tr("Save settings as defaults for current profile"));
    makeWhatsThis(profileBtn, tr("Makes the current settings the defaults embedded in the "
                                 "current noise profile."));
    connect(profileBtn, &QToolButton::clicked, this, &NoiseFilter::saveDefaults);
    m_previewButton = makeToolButton("selection2.png", this, true);
    m_previewButton->setToolTip(tr("Enable/disable preview region"));
    makeWhatsThis(m_previewButton, tr("Switches the preview rectangle on or off. A left click "
                                      "in the image places it; a right click removes it."));
    connect(m_previewButton, &QToolButton::toggled, this, &NoiseFilter::togglePreview);
    auto* resetBtn = makeToolButton("reset2.png", this, false);
    resetBtn->setToolTip(tr("Reset to default settings"));
    makeWhatsThis(resetBtn, tr("Restores the defaults embedded in the active noise profile."));
    connect(resetBtn, &QToolButton::clicked, this, &NoiseFilter::resetAll);
    buttons->addWidget(openBtn);
    buttons->addWidget(saveBtn);
    buttons->addSpacing(8);
    buttons->addWidget(profileBtn);
    buttons->addStretch();
    buttons->addWidget(m_previewButton);
    buttons->addSpacing(8);
    buttons->addWidget(resetBtn);
    main->addSpacing(8);
    main->addLayout(buttons);
    main->addSpacing(8);

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildStandardPage(), tr("Standard"));
    // Applies the stored state of the box just built to the smoothness and contrast rows. It has
    // to follow buildStandardPage, which fills m_advancedWidgets.
    showAdvancedSliders();
    m_tabs->addTab(buildColorPage(), tr("Color-specific"));
    // Connected after both pages are in place: adding the first tab makes it current and emits
    // currentChanged, and pageChanged would then use m_sampleButton, which buildColorPage creates.
    connect(m_tabs, &QTabWidget::currentChanged, this, &NoiseFilter::pageChanged);
    main->addWidget(m_tabs);

    auto* removeFrame = new QFrame(this);
    auto* removeRow = new QHBoxLayout(removeFrame);
    m_removeButton = makeToolButton("magic-wand.png", removeFrame, false);
    m_removeButton->setAutoRaise(false);
    m_removeButton->setText(tr("Remove noise"));
    m_removeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont bold = m_removeButton->font();
    bold.setWeight(QFont::Bold);
    m_removeButton->setFont(bold);
    m_removeButton->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(m_removeButton->text()) +
                                    40);
    makeWhatsThis(m_removeButton,
                  tr("Applies the settings to the entire image. Compare with the Before-After "
                     "button; Edit->Undo discards the result, and the Fadewand brush undoes or "
                     "fades it locally."));
    connect(m_removeButton, &QToolButton::clicked, this, &NoiseFilter::removeNoise);
    removeRow->addStretch();
    removeRow->addWidget(m_removeButton);
    removeRow->addStretch();
    main->addSpacing(2);
    main->addWidget(removeFrame);
    main->addSpacing(2);

    // Said beside the button it concerns, and only while it holds.
    m_profileNote = new QLabel(this);
    m_profileNote->setObjectName("profile note");
    m_profileNote->setWordWrap(true);
    m_profileNote->setTextFormat(Qt::RichText);
    m_profileNote->setFont(smallFont(this));
    m_profileNote->setFrameShape(QFrame::StyledPanel);
    m_profileNote->setMargin(4);
    // Both texts are escaped because the label is set to rich text; a stray angle bracket or
    // ampersand in a translation would otherwise be read as markup.
    m_profileNote->setText("<b>" + tr("No noise profile").toHtmlEscaped() + "</b><br>" +
                           JImageSteps::noSamplesText(QString()).toHtmlEscaped());
    m_profileNote->hide();
    main->addWidget(m_profileNote);
    main->addStretch();
}

// The viewport holds a plain pointer to the preview pyramid, which this object owns, so the
// overlay has to be taken away before the members are destroyed.
NoiseFilter::~NoiseFilter() {
    dropOverlay();
}

// False with no image, no profile or a profile without samples. Callers use it as the one test of
// whether there is anything to filter with.
bool NoiseFilter::profileHasSamples() const {
    ImageRecord* rec = image();
    return rec && rec->profile() && rec->profile()->sampleCount() > 0;
}

// Shows or hides the note about a missing profile and returns true only when its state changed.
// idle relies on that result to refresh the preview once, when samples appear or go, and not on
// each call.
bool NoiseFilter::updateProfileNote() {
    ImageRecord* rec = image();
    const bool show = rec && rec->image() && !profileHasSamples();
    // isHidden tells whether the note itself was hidden. isVisible would also be false while the
    // whole panel is hidden, and the comparison would then report a change that did not happen.
    if (show == !m_profileNote->isHidden())
        return false;
    m_profileNote->setVisible(show);
    return true;
}

// Detaches the preview pyramid from the viewer that last received it. An overlay that is not this
// panel's pyramid is left alone, as something else has set it since.
void NoiseFilter::dropOverlay() {
    if (m_overlayViewer && m_overlayViewer->viewport()->overlay() == m_previewPyramid.get())
        m_overlayViewer->viewport()->setOverlay(nullptr);
    m_overlayViewer = nullptr;
}

// Adds caption, slider and value label as one grid row and files the slider and label under their
// enum value, where slider() and valueLabel() find them. The widgets are created without a parent;
// they get one when the grid belongs to a page's layout.
void NoiseFilter::addSliderRow(QGridLayout* grid, int row, const QString& caption, Slider s,
                               int labelWidth, bool advanced, const QString& help) {
    auto* label = new QLabel(caption);
    label->setFont(smallFont(this));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(SliderScale::kMinPos, SliderScale::kMaxPos);
    slider->setPageStep(5);
    slider->setValue(0);
    // Without tracking, a drag emits sliderMoved all the way but valueChanged only on release. The
    // label therefore follows the mouse, while the settings change and the square is filtered
    // once, at the end.
    slider->setTracking(false);
    slider->setFocusPolicy(Qt::StrongFocus);
    auto* value = new QLabel("XX");
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setFont(smallFont(this));
    value->setMinimumWidth(labelWidth);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
    // F2 or a What's This click on any part of the row explains it.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(slider),
                       static_cast<QWidget*>(value)})
        makeWhatsThis(w, help);
    m_sliders[size_t(s)] = slider;
    m_labels[size_t(s)] = value;
    if (advanced)
        m_advancedWidgets << label << slider << value;
    // The two sharpening labels show a percentage and a radius, so their drags go through the
    // slider's scale. The other labels show the bare slider position.
    if (s == Slider::UsmAmount) {
        connect(slider, &QSlider::sliderMoved, this, &NoiseFilter::usmAmountSlider_Moved);
    } else if (s == Slider::UsmRadius) {
        connect(slider, &QSlider::sliderMoved, this, &NoiseFilter::usmRadiusSlider_Moved);
    } else {
        connect(slider, &QSlider::sliderMoved, value,
                [value](int pos) { value->setText(QString::number(pos)); });
    }
    // The chart slider edits one colour sample and not the general settings, so buildColorPage
    // connects it to chartSlider_Changed instead.
    if (s != Slider::ChartStrength)
        connect(slider, &QSlider::valueChanged, this, &NoiseFilter::slider_Changed);
}

QWidget* NoiseFilter::buildStandardPage() {
    auto* page = new QFrame;
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(4, 4, 4, 4);
    box->setSpacing(0);

    auto check = [&](const QString& text, bool on) {
        auto* c = new QCheckBox(text, page);
        c->setFont(smallFont(this));
        c->setChecked(on);
        box->addWidget(c);
        return c;
    };
    m_advancedBox = check(tr("Show advanced controls"),
                          settingsStore().readBoolEntry(SettingsKey::kShowAdvanced, false));
    makeWhatsThis(m_advancedBox, tr("Shows or hides the smoothness and contrast sliders."));
    connect(m_advancedBox, &QCheckBox::clicked, this, &NoiseFilter::showAdvancedSliders);
    m_coarseBox = check(tr("Filter very coarse noise"), false);
    makeWhatsThis(m_coarseBox, tr("Extends filtering to very low noise frequencies. Helps with "
                                  "blotchy chroma noise; takes more time."));
    // Turning this box goes straight to updateSettings; the value belongs to the image's settings
    // and is not kept as an application preference, unlike turbo and halo suppression.
    connect(m_coarseBox, &QCheckBox::clicked, this, &NoiseFilter::updateSettings);
    m_turboBox = check(tr("Turbo mode"), settingsStore().readBoolEntry(SettingsKey::kTurbo, true));
    makeWhatsThis(m_turboBox, tr("Filters about 30% faster; the difference is rarely visible."));
    connect(m_turboBox, &QCheckBox::clicked, this, &NoiseFilter::turboChkbox_Clicked);
    box->addSpacing(3);

    // Adds a shaded heading with its own reset button. The reset argument is the member function
    // which that button calls, so each section restores just its own sliders.
    auto section = [&](const QString& caption, void (NoiseFilter::*reset)()) {
        auto* strip = new QFrame(page);
        strip->setAutoFillBackground(true);
        QPalette pal = strip->palette();
        pal.setColor(QPalette::Window, mixColors(page->palette()));
        strip->setPalette(pal);
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(2, 2, 2, 2);
        auto* title = new QLabel(caption, strip);
        QFont f = title->font();
        f.setWeight(QFont::Bold);
        f.setPointSize(AppContext::fontPointSize() + 1);
        title->setFont(f);
        title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* btn = makeIconButton16("reset2.png", strip, false);
        btn->setToolTip(tr("Reset to default settings"));
        makeWhatsThis(btn, tr("Restores the sliders of this section to their default values."));
        connect(btn, &QToolButton::clicked, this, reset);
        row->addWidget(title);
        row->addWidget(btn);
        row->addSpacing(8);
        box->addWidget(strip);
    };
    auto grid = [&]() {
        auto* g = new QGridLayout;
        g->setContentsMargins(1, 1, 1, 1);
        g->setSpacing(1);
        box->addLayout(g);
        return g;
    };

    const QString smoothnessHelp =
        tr("<b>Smoothness</b> scales the noise profile's noise estimates: higher values treat "
           "more fine detail as noise and smooth it away, lower values keep more of it.");
    section(tr("Luminance"), &NoiseFilter::resetLumSliders);
    QGridLayout* lum = grid();
    addSliderRow(lum, 0, "Strength  ", Slider::LumStrength, 20, false,
                 tr("<b>Strength</b> of the luminance filtering, the main adjustment: too high "
                    "looks artificial, too low leaves the image grainy.<p>First find the "
                    "strength where the noise just disappears, then lower it until a little "
                    "grain comes back, then adjust smoothness and contrast.</p>"));
    addSliderRow(lum, 1, "Smoothness  ", Slider::LumSmoothness, 20, true, smoothnessHelp);
    addSliderRow(lum, 2, "Contrast  ", Slider::LumContrast, 20, true,
                 tr("<b>Contrast</b> raises or lowers the contrast of luminance edges at high, "
                    "medium and low frequencies; the middle position leaves it unchanged."));
    section(tr("Colors"), &NoiseFilter::resetChromaSliders);
    QGridLayout* chroma = grid();
    addSliderRow(chroma, 0, "Strength  ", Slider::ChromaStrength, 20, false,
                 tr("<b>Strength</b> of the colour (chroma) filtering, which removes coloured "
                    "speckles and blotches: too high looks artificial, too low leaves colour "
                    "noise."));
    addSliderRow(chroma, 1, "Smoothness  ", Slider::ChromaSmoothness, 20, true, smoothnessHelp);
    addSliderRow(chroma, 2, "Saturation  ", Slider::ChromaContrast, 20, true,
                 tr("<b>Saturation</b> raises or lowers the contrast of colour edges at high, "
                    "medium and low frequencies; the middle position leaves it unchanged."));
    box->addSpacing(3);
    section(tr("Sharpening"), &NoiseFilter::resetUSMSliders);
    QGridLayout* usm = grid();
    addSliderRow(usm, 0, "Amount  ", Slider::UsmAmount, 30, false,
                 tr("<b>Amount</b>: the strength of the unsharp mask; a modest amount of about "
                    "60% looks naturally sharp."));
    addSliderRow(usm, 1, "Radius  ", Slider::UsmRadius, 30, false,
                 tr("<b>Radius</b> sets the sharpening radius of the unsharp mask."));
    m_halosBox = new QCheckBox(tr("Suppress halos"), page);
    m_halosBox->setFont(smallFont(this));
    m_halosBox->setChecked(settingsStore().readBoolEntry(SettingsKey::kSuppressHalos, true));
    makeWhatsThis(m_halosBox, tr("Keeps sharpening from producing overly bright pixels."));
    // Uses clicked and not toggled. updateControls sets this box for each image, and toggled would
    // then write that image's value over the stored preference; clicked reports the user's action
    // alone.
    connect(m_halosBox, &QCheckBox::clicked, this, &NoiseFilter::usmSuppressHalosChkbox_Clicked);
    usm->addWidget(m_halosBox, 2, 0, 1, 2);

    return page;
}

QWidget* NoiseFilter::buildColorPage() {
    auto* page = new QFrame;
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* box = new QVBoxLayout(page);
    box->addSpacing(10);

    auto* radios = new QHBoxLayout;
    radios->setContentsMargins(8, 8, 8, 8);
    radios->setSpacing(2);
    m_lumRadio = new QRadioButton("Luminance", page);
    m_colorsRadio = new QRadioButton("Colors", page);
    m_lumRadio->setChecked(true);
    auto* group = new QButtonGroup(page);
    group->setExclusive(true);
    group->addButton(m_lumRadio, 0);
    group->addButton(m_colorsRadio, 1);
    for (QRadioButton* r : {m_lumRadio, m_colorsRadio}) {
        // Changing the channel changes no setting. It changes which factor of each sample the bars
        // and the slider show, so both have to be refreshed.
        connect(r, &QRadioButton::clicked, this, &NoiseFilter::updateChart);
        connect(r, &QRadioButton::clicked, this, &NoiseFilter::updateChartSliders);
        makeWhatsThis(r, tr("Chooses whether the colour-selective adjustments apply to "
                            "luminance or to chroma noise."));
        radios->addWidget(r);
    }
    box->addLayout(radios);

    auto* chart = new QFrame(page);
    chart->setMinimumSize(200, 160);
    chart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    chart->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    chart->setLineWidth(0);
    // The chart is a plain frame without a class of its own: its painting and mouse presses reach
    // this panel through eventFilter.
    chart->installEventFilter(this);
    makeWhatsThis(chart, tr("The relative filter strength per colour: a half-height bar is "
                            "neutral. Click a cell to select it, or pick a colour from the "
                            "image with the eyedropper."));
    m_chart = chart;
    box->addWidget(chart);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(4);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    addSliderRow(grid, 0, "Strength  ", Slider::ChartStrength, 20, false,
                 tr("Raises or lowers filtering for the selected colour."));
    // Connected only after addSliderRow has registered the slider, since slider() looks it up
    // there.
    connect(slider(Slider::ChartStrength), &QSlider::valueChanged, this,
            &NoiseFilter::chartSlider_Changed);
    row->addLayout(grid);
    box->addLayout(row);

    auto* btns = new QHBoxLayout;
    btns->addStretch();
    m_sampleButton = makeToolButton("eyedropper.png", page, true);
    m_sampleButton->setToolTip(tr("Sample color from image"));
    makeWhatsThis(m_sampleButton, tr("Lets the mouse pick colours in the image. Several nearby "
                                     "picks may be needed: the filter can be very selective."));
    connect(m_sampleButton, &QToolButton::toggled, this, &NoiseFilter::sampleBtn_Toggled);
    auto* clear = makeToolButton("reset2.png", page, false);
    clear->setToolTip(tr("Clear color samples"));
    makeWhatsThis(clear, tr("Restores the colour-selective settings of the profile."));
    connect(clear, &QToolButton::clicked, this, &NoiseFilter::resetColorSamples);
    btns->addWidget(m_sampleButton);
    btns->addWidget(clear);
    btns->addSpacing(8);
    box->addLayout(btns);
    box->addStretch();
    return page;
}

void NoiseFilter::setProgressTargets(JStatus* dialog, JStatus* statusBar) {
    m_dialogStatus = dialog;
    m_barStatus = statusBar;
}

int32_t NoiseFilter::previewSizeSetting() {
    return PreviewSquare::sizeFromSetting(
        settingsStore().readNumEntry(SettingsKey::kPreviewSize, PreviewSquare::kDefaultSize));
}

// Returns the current image's own settings, or null when there is no image. Nothing is copied: a
// write through the pointer changes what the next preview and the full run use.
JFilterSettings* NoiseFilter::settings() const {
    ImageRecord* r = image();
    return r ? r->filterSettings() : nullptr;
}

// Index into a colour sample's factor array: 0 for luminance, 1 for both chroma channels together.
int NoiseFilter::channel() const {
    return m_lumRadio->isChecked() ? 0 : 1;
}

bool NoiseFilter::usmDefaultZero() const {
    return settingsStore().readBoolEntry(SettingsKey::kUsmDefaultZero, false);
}

// A changed value makes the slider emit valueChanged, so callers raise m_updating first. The label
// is set here because its own updates hang on sliderMoved, which reports dragging.
void NoiseFilter::setSliderPos(Slider s, int32_t pos) {
    slider(s)->setValue(pos);
    valueLabel(s)->setText(QString::number(pos));
}

// The amount is a factor in which 1.0 means no sharpening, and the label shows the excess over it
// as a percentage: 1.6 gives (1.6 - 1) * 100, shown as 60%.
void NoiseFilter::setAmountLabel(float amount) {
    valueLabel(Slider::UsmAmount)->setText(QString::asprintf("%0.0f%%", (amount - 1.0f) * 100.0f));
}

void NoiseFilter::setRadiusLabel(float radius) {
    valueLabel(Slider::UsmRadius)->setText(QString::asprintf("%0.1f", radius));
}

// ---- controls <-> settings ---------------------------------------------------------

void NoiseFilter::updateControls() {
    JFilterSettings* s = settings();
    if (!s)
        return;
    // Without this guard the first slider set below would trigger updateSettings, which writes
    // every slider. The remaining sliders still hold old positions, so the image's smoothness,
    // contrast and so on would be overwritten before they are read here. It is a counter and not a
    // flag, so that nested updates balance.
    ++m_updating;
    auto set = [&](Slider id, float v) { setSliderPos(id, scaleOf(id).position(v)); };
    set(Slider::LumStrength, s->strength(0));
    set(Slider::LumSmoothness, s->smoothness(0));
    set(Slider::LumContrast, s->contrast(0));
    set(Slider::ChromaStrength, s->strength(1));
    set(Slider::ChromaSmoothness, s->smoothness(1));
    set(Slider::ChromaContrast, s->contrast(1));
    slider(Slider::UsmAmount)->setValue(scaleOf(Slider::UsmAmount).position(s->usmAmount()));
    slider(Slider::UsmRadius)->setValue(scaleOf(Slider::UsmRadius).position(s->usmRadius()));
    setAmountLabel(s->usmAmount());
    setRadiusLabel(s->usmRadius());
    m_halosBox->setChecked(s->suppressHalos());
    m_coarseBox->setChecked(s->filterCoarseNoise());
    // The chart is repainted here, but the chart slider is not refreshed. A caller that has
    // changed the selection or the samples also calls updateChartSliders.
    updateChart();
    --m_updating;
}

// Writes every control of the Standard page into the image's settings, not just the one that
// moved. This is right only while the controls show the current image, which is why activate
// refreshes them unconditionally. Hidden advanced sliders count as well.
void NoiseFilter::updateSettings() {
    JFilterSettings* s = settings();
    if (!s || m_updating > 0)
        return;
    auto val = [&](Slider id) { return scaleOf(id).value(slider(id)->value()); };
    s->setStrength(0, val(Slider::LumStrength));
    s->setSmoothness(0, val(Slider::LumSmoothness));
    s->setContrast(0, val(Slider::LumContrast));
    // One set of colour sliders drives both chroma channels, so channels 1 and 2 receive equal
    // values; updateControls reads back channel 1 alone.
    for (int c : {1, 2}) {
        s->setStrength(c, val(Slider::ChromaStrength));
        s->setSmoothness(c, val(Slider::ChromaSmoothness));
        s->setContrast(c, val(Slider::ChromaContrast));
    }
    s->setUsmAmount(val(Slider::UsmAmount));
    s->setUsmRadius(val(Slider::UsmRadius));
    for (Slider id : {Slider::LumStrength, Slider::LumSmoothness, Slider::LumContrast,
                      Slider::ChromaStrength, Slider::ChromaSmoothness, Slider::ChromaContrast})
        valueLabel(id)->setText(QString::number(slider(id)->value()));
    // The sharpening labels are taken from the settings just stored, so they show the value in
    // effect and not the one last seen during a drag.
    setAmountLabel(s->usmAmount());
    setRadiusLabel(s->usmRadius());
    s->setSuppressHalos(m_halosBox->isChecked());
    s->setFilterCoarseNoise(m_coarseBox->isChecked());
    preview();
}

void NoiseFilter::slider_Changed(int) {
    updateSettings();
}

// Runs during a drag and touches only the label. The setting follows when the slider is released
// and valueChanged arrives.
void NoiseFilter::usmAmountSlider_Moved(int pos) {
    if (image())
        setAmountLabel(scaleOf(Slider::UsmAmount).value(pos));
}

void NoiseFilter::usmRadiusSlider_Moved(int pos) {
    if (image())
        setRadiusLabel(scaleOf(Slider::UsmRadius).value(pos));
}

void NoiseFilter::showAdvancedSliders() {
    const bool on = m_advancedBox->isChecked();
    settingsStore().writeEntry(SettingsKey::kShowAdvanced, on);
    for (QWidget* w : m_advancedWidgets)
        w->setVisible(on);
}

void NoiseFilter::turboChkbox_Clicked() {
    // Turbo mode is not part of the image's settings: computePreview and removeNoiseNow read the
    // box itself. updateSettings is called for the new preview it ends with.
    settingsStore().writeEntry(SettingsKey::kTurbo, m_turboBox->isChecked());
    updateSettings();
}

void NoiseFilter::usmSuppressHalosChkbox_Clicked() {
    // Stored twice on purpose of use: as the preference from which the box starts in a new
    // session, and through updateSettings in the current image's settings.
    settingsStore().writeEntry(SettingsKey::kSuppressHalos, m_halosBox->isChecked());
    updateSettings();
}

// ---- resets ------------------------------------------------------------------------

void NoiseFilter::resetAll() {
    ImageRecord* r = image();
    if (!r)
        return;
    JFilterSettings& p = r->profile()->filterSettings();
    JFilterSettings& s = *r->filterSettings();
    m_selected = nullptr;  // the sample list is replaced
    s.assign(p);
    // With this preference the amount becomes 1.0, shown as 0%, whatever the profile says. The
    // profile's own settings in memory are changed too, so a later copy from them starts from the
    // same value.
    if (usmDefaultZero()) {
        p.setUsmAmount(1.0f);
        s.setUsmAmount(1.0f);
    }
    // The settings go to the widgets under the m_updating guard, so no slider signal starts a
    // preview. That is why the preview is asked for explicitly at the end, here and in the section
    // resets.
    updateControls();
    updateChartSliders();
    preview();
}

void NoiseFilter::resetLumSliders() {
    ImageRecord* r = image();
    if (!r)
        return;
    const JFilterSettings& p = r->profile()->filterSettings();
    JFilterSettings& s = *r->filterSettings();
    s.setStrength(0, p.strength(0));
    s.setSmoothness(0, p.smoothness(0));
    s.setContrast(0, p.contrast(0));
    // The settings take the profile's exact values and the sliders are then moved to match.
    // Setting the sliders first would round the values to slider positions.
    updateControls();
    preview();
}

void NoiseFilter::resetChromaSliders() {
    ImageRecord* r = image();
    if (!r)
        return;
    const JFilterSettings& p = r->profile()->filterSettings();
    JFilterSettings& s = *r->filterSettings();
    // Each chroma channel gets its own value from the profile, so the two may differ after a
    // reset. They become equal again at the next updateSettings, which writes one slider value to
    // both.
    for (int c : {1, 2}) {
        s.setStrength(c, p.strength(c));
        s.setSmoothness(c, p.smoothness(c));
        s.setContrast(c, p.contrast(c));
    }
    updateControls();
    preview();
}

void NoiseFilter::resetUSMSliders() {
    ImageRecord* r = image();
    if (!r)
        return;
    const JFilterSettings& p = r->profile()->filterSettings();
    JFilterSettings& s = *r->filterSettings();
    s.setUsmAmount(p.usmAmount());
    s.setUsmRadius(p.usmRadius());
    s.setSuppressHalos(p.suppressHalos());
    // Has no control on this panel and is not written by updateSettings, so it changes here or
    // when whole settings are assigned or loaded.
    s.setUsmFindEdges(p.usmFindEdges());
    if (usmDefaultZero())
        s.setUsmAmount(1.0f);
    updateControls();
    preview();
}

void NoiseFilter::resetColorSamples() {
    ImageRecord* r = image();
    if (!r)
        return;
    r->filterSettings()->assignColorSamples(r->profile()->filterSettings());
    // The replaced list may have held the sample this pointed to. It is cleared before the chart
    // and slider updates below, which read through it.
    m_selected = nullptr;
    preview();
    updateChart();
    updateChartSliders();
}

// ---- colour chart ------------------------------------------------------------------

void NoiseFilter::updateChart() {
    // Only schedules a paint event, which comes back through eventFilter to paintChart. Several
    // calls in a row are merged into one repaint by Qt.
    m_chart->update();
}

void NoiseFilter::changeEvent(QEvent* event) {
    // Disabled cells are drawn in grey by paintChart, so a change of the enabled state needs a
    // repaint.
    if (event->type() == QEvent::EnabledChange)
        updateChart();
    ToolBase::changeEvent(event);
}

bool NoiseFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_chart) {
        if (event->type() == QEvent::Paint) {
            // Qt allows a QPainter on a widget only during that widget's paint event. The filter
            // runs inside it, so drawing on the chart from here is valid.
            paintChart();
        } else if (event->type() == QEvent::MouseButtonPress) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            chartClicked(p.x(), p.y());
        }
        // Lets the chart handle the event itself as well, so the frame still does its own drawing
        // after paintChart.
        return false;
    }
    return ToolBase::eventFilter(watched, event);
}

void NoiseFilter::paintChart() {
    const JColorChart& chart = JColorChart::instance();
    // The layout is worked out from the chart's present size each time. chartClicked builds it the
    // same way, so a click finds the cell that was painted there.
    const ColorChartLayout layout(m_chart->width(), m_chart->height());
    const int c = channel();
    JFilterSettings* s = settings();
    const QColor section = mixColors(palette());

    QPainter p(m_chart);
    p.fillRect(1, 1, m_chart->width() - 2, m_chart->height() - 2, section);
    auto qcolor = [](const JLabCoord& lab) {
        // Converts 16-bit channels to the 8 bits of QColor by keeping the high byte: 65535 becomes
        // 255 and 32768 becomes 128.
        const JPixel16 px = labToPixel(lab);
        return QColor(px.r >> 8, px.g >> 8, px.b >> 8);
    };
    auto fill = [&p](const JRect<int32_t>& r, const QColor& colour) {
        p.fillRect(r.left, r.top, r.width(), r.height(), colour);
    };
    if (s && m_selected) {
        // The sample's own colour fills the first swatch and stays visible only if the sample has
        // no picked points. Otherwise the loop starts at the same swatch and paints the first
        // point over it.
        fill(layout.swatch(0), qcolor(m_selected->color));
        const size_t n =
            std::min<size_t>(m_selected->points.size(), ColorChartLayout::kMaxSwatches);
        for (size_t k = 0; k < n; ++k)
            fill(layout.swatch(int32_t(k)), qcolor(m_selected->points[k]));
    }
    const bool enabled = isEnabled();
    for (int32_t b = 0; b < layout.columns(); ++b) {
        for (int32_t r = 0; r < layout.rows(); ++r) {
            const ColorChartLayout::Cell at{r, b};
            const JLabCoord patch = chart.patch(r, b);
            QColor cell = qcolor(patch);
            if (!enabled) {
                // Integer luma: the weights 11, 16 and 5 add up to 32, which the shift by 5
                // divides out. White stays 255, and pure red gives 11 * 255 = 2805, or 87 after
                // the shift.
                const int g = (11 * cell.red() + 16 * cell.green() + 5 * cell.blue()) >> 5;
                cell = QColor(g, g, g);
            }
            fill(layout.cell(at), section);
            // Without settings every bar is full.
            float factor = 2.0f;
            if (s) {
                // Cells look up the sample nearest to their patch, so neighbouring cells can share
                // one. They then show the same bar, and all of them are framed when that sample is
                // selected.
                const JColorSample* sample = s->nearestColorSample(patch);
                if (sample) {
                    factor = sample->factor[c];
                    if (sample == m_selected) {
                        p.setPen(QPen(QColor(255, 0, 0), 1));
                        p.setBrush(Qt::NoBrush);
                        const JRect<int32_t> f = layout.frame(at);
                        p.drawRect(f.left, f.top, f.width(), f.height());
                    }
                    if (!sample->points.empty())
                        fill(layout.pickedMark(at), QColor(255, 0, 0));
                }
            }
            fill(layout.bar(at, factor), cell);
        }
    }
}

void NoiseFilter::chartClicked(int x, int y) {
    JFilterSettings* s = settings();
    if (!s)
        return;
    const ColorChartLayout layout(m_chart->width(), m_chart->height());
    const ColorChartLayout::Cell at = layout.cellAt(x, y);
    // The click selects the sample nearest to the patch, the same lookup paintChart makes, so the
    // framed cells include the one clicked.
    m_selected = s->nearestColorSample(JColorChart::instance().patch(at.row, at.column));
    preview();
    updateChart();
    updateChartSliders();
}

void NoiseFilter::updateChartSliders() {
    // Moving the slider to show a selection must not count as an edit: chartSlider_Changed would
    // otherwise write the slider's rounded value back into the sample.
    ++m_updating;
    if (image() && m_selected) {
        setSliderPos(Slider::ChartStrength,
                     scaleOf(Slider::ChartStrength).position(m_selected->factor[channel()]));
    } else {
        // With nothing selected the slider rests at the neutral factor 1.0, and the blank label
        // tells it apart from a selected sample that happens to be neutral.
        slider(Slider::ChartStrength)->setValue(scaleOf(Slider::ChartStrength).position(1.0f));
        valueLabel(Slider::ChartStrength)->setText(" ");
    }
    --m_updating;
}

void NoiseFilter::chartSlider_Changed(int) {
    if (m_updating > 0)
        return;
    QSlider* sl = slider(Slider::ChartStrength);
    if (image() && m_selected) {
        valueLabel(Slider::ChartStrength)->setText(QString::number(sl->value()));
        // Writes directly into the sample held by the image's settings, for the channel chosen by
        // the radio buttons. No further store step is needed before the preview.
        m_selected->factor[channel()] = scaleOf(Slider::ChartStrength).value(sl->value());
        preview();
        updateChart();
    } else {
        // A drag has put a number into the label through sliderMoved. With no sample selected it
        // stands for nothing, so it is blanked on release.
        valueLabel(Slider::ChartStrength)->setText(" ");
    }
}

// The eyedropper and the square tool take turns as the mouse tool. The panel keeps ownership of
// both and passes plain pointers.
void NoiseFilter::sampleBtn_Toggled(bool on) {
    if (on)
        emit onSetMouseTool(m_eyeDropper.get());
    else
        emit onSetMouseTool(m_squareTool.get());
}

void NoiseFilter::eyedropper_Sampled(const JLabCoord& colour) {
    JFilterSettings* s = settings();
    if (!s)
        return;
    // The sample that received the point becomes the selection, replacing the earlier pointer, so
    // the strength slider acts on the picked colour at once.
    m_selected = s->addColorPoint(colour);
    preview();
    updateChart();
    updateChartSliders();
}

void NoiseFilter::clearSelection() {
    m_selected = nullptr;
    // If the eyedropper was active, this emits toggled and sampleBtn_Toggled installs the square
    // tool. If it was already off, no signal comes, so callers that need a certain tool must set
    // it afterwards.
    m_sampleButton->setChecked(false);
    updateChartSliders();
    updateChart();
}

void NoiseFilter::pageChanged(int) {
    clearSelection();
}

void NoiseFilter::showHelp() {
    showWhatsThis(helpButton());
}

// ---- preview square ----------------------------------------------------------------

namespace {
// Null when there is no image or the image has no viewer, which lets callers make one check before
// drawing.
JViewport* viewportOf(ImageRecord* r) {
    ImageViewer* v = r ? r->viewer() : nullptr;
    return v ? v->viewport() : nullptr;
}
}  // namespace

// Brings the square in line with the size in the preferences. The buffers are shared by all
// images, but each image stores its own rectangle, so an image may still carry an old size after
// the buffers have been replaced; the two are checked separately.
void NoiseFilter::checkPreviewSize() {
    const int32_t wanted = previewSizeSetting();
    if (m_square.resize(wanted)) {
        dropOverlay();  // before the pyramid it draws goes
        m_previewRaster = std::make_unique<JRaster>(wanted, wanted);
        m_previewPyramid = std::make_unique<JRasterPyramid>(wanted, wanted);
        m_squareTool->setSize(wanted);
    }
    JFilterSettings* s = settings();
    if (s && PreviewSquare::sizesDiffer(s->previewRect().width(), wanted)) {
        const JRect<int32_t> r = PreviewSquare::atCorner(wanted);
        // Stored before the next call, because previewSquareSelected comes back into this
        // function. The nested check has to find the new width already in place, or the two would
        // call each other without end.
        setPreviewRect(r);
        previewSquareSelected(r);
    }
}

void NoiseFilter::setPreviewRect(const JRect<int32_t>& r) {
    // The rectangle is kept in the image's settings, so each image remembers its own square. It is
    // adjusted by evenCorner on the way in, so code that needs the real position reads it back
    // from the settings.
    if (JFilterSettings* s = settings())
        s->previewRect() = PreviewSquare::evenCorner(r);
}

// Moves the square back when it has left the permitted area: the whole image, or with visibleOnly
// the part now seen in the viewport. Does nothing while the square is off, so togglePreview
// switches it on first.
void NoiseFilter::keepPreviewInside(bool visibleOnly) {
    ImageRecord* rec = image();
    if (!m_square.isOn() || !rec || !rec->image())
        return;
    checkPreviewSize();
    JViewport* vp = viewportOf(rec);
    JRect<int32_t> a = PreviewSquare::imageArea(rec->image()->width(), rec->image()->height());
    if (visibleOnly && vp && vp->widget()) {
        const QWidget* w = vp->widget();
        a = vp->viewToImageRect({-1, -1, w->width() + 1, w->height() + 1});
    }
    const std::optional<JRect<int32_t>> moved =
        PreviewSquare::keptInside(settings()->previewRect(), a, m_square.size());
    if (!moved)
        return;
    // The outline and overlay are removed and the view redrawn while the old place is still the
    // stored one, so that no trace of the square remains there.
    if (vp) {
        vp->clearOutlines();
        vp->setOverlay(nullptr);
        vp->redraw();
    }
    setPreviewRect(*moved);
    // Leads through showPreview back into this function. The nesting ends because the rectangle
    // has just been moved into the area, so the inner call finds nothing to move.
    preview();
}

// Places the square and switches the preview on. It serves clicks with the square tool, activate,
// and checkPreviewSize after a change of size.
void NoiseFilter::previewSquareSelected(const JRect<int32_t>& square) {
    const JRect<int32_t> chosen = square;  // the caller's may be the stored one
    checkPreviewSize();
    m_square.setOn(true);
    {
        // The square is drawn below, at its new place: through the button's
        // signal it would be filtered once more at the old one.
        const QSignalBlocker quiet(m_previewButton);
        m_previewButton->setChecked(true);
    }
    ImageRecord* rec = image();
    if (!rec)
        return;
    if (JViewport* vp = viewportOf(rec)) {
        // The overlay shows a filtered result, so the viewport has to leave the Before view.
        vp->setShowBefore(false);
        vp->clearOutlines();
        vp->setOverlay(nullptr);
        vp->redraw();
    }
    setPreviewRect(chosen);
    m_square.changed();
    showPreview();
}

void NoiseFilter::previewDeselected() {
    // Called directly because setChecked emits toggled only on a real change. If the button was
    // already up, the square would otherwise stay as it was.
    togglePreview(false);
    m_previewButton->setChecked(false);
}

void NoiseFilter::togglePreview(bool on) {
    // The state is recorded even with no image or a hidden panel; only the drawing is skipped
    // then.
    m_square.setOn(on);
    ImageRecord* rec = image();
    if (!rec || !isVisible())
        return;
    if (on) {
        // When switched on, the square is brought into the visible part of the image. It might
        // otherwise appear at a stored place scrolled out of view.
        keepPreviewInside(true);
        JViewport* vp = viewportOf(rec);
        if (vp && vp->showingBefore())
            showAfterImage();
    }
    showPreview();
}

// To be called after anything that alters the filter result. It marks the square as out of date
// before showing it, whereas showPreview by itself draws again and filters only if the square is
// due.
void NoiseFilter::preview() {
    m_square.changed();
    showPreview();
}

void NoiseFilter::showPreview() {
    ImageRecord* rec = image();
    if (!rec || !rec->image() || !isVisible())
        return;
    updateProfileNote();
    // Runs from signal handlers, and Qt does not support exceptions passing through its event
    // loop. Failures therefore end here: the square is marked as failed and the user is told.
    try {
        checkPreviewSize();
        JViewport* vp = viewportOf(rec);
        // Taken before keepPreviewInside can move the square, so that both the old and the new
        // place can be redrawn at the end.
        const JRect<int32_t> before = settings()->previewRect();
        if (vp)
            vp->clearOutlines();
        if (m_square.showing(profileHasSamples()) != PreviewSquare::Showing::On) {
            // Off, or nothing to show but the image itself: the note says
            // why, and the square is filtered as soon as the profile has
            // samples.
            if (vp) {
                vp->setOutlinesVisible(false);
                vp->setOverlay(nullptr);
                vp->redraw();
            }
            return;
        }
        keepPreviewInside(false);
        if (m_square.isDue())
            computePreview();
        // Read again, since the calls above may have moved the square.
        const JRect<int32_t> r = settings()->previewRect();
        // The pyramid holds just the square's pixels, counted from its own corner. The origin
        // tells the viewport where in the image they belong.
        m_previewPyramid->setOrigin(JPoint(r.left, r.top));
        if (!vp)
            return;
        vp->clearOutlines();
        vp->setOutlinesVisible(true);
        vp->addOutlineRect(
            PreviewSquare::clipped(r, rec->image()->width(), rec->image()->height()));
        vp->setOutlineColor(QColor(0, 255, 0));
        vp->setOverlay(m_previewPyramid.get());
        // Remembered so that dropOverlay can find the viewport holding the pyramid, even after
        // another image has become current.
        m_overlayViewer = rec->viewer();
        vp->setShowBefore(false);
        vp->redrawRect(grown(vp->imageToViewRect(before)));
        if (!(r == before))
            vp->redrawRect(grown(vp->imageToViewRect(r)));
    } catch (const JEx& e) {
        m_square.failed();
        warn(e.message());
    } catch (const std::exception& e) {
        m_square.failed();
        warn(QString::fromUtf8(e.what()));
    }
}

// Filters the square into m_previewPyramid without touching the image. It draws nothing itself;
// showPreview calls it when the square is due and then sets the overlay.
void NoiseFilter::computePreview() {
    ImageRecord* rec = image();
    if (!rec || !rec->image() || !isVisible())
        return;
    keepPreviewInside(false);
    JImage& img = *rec->image();
    JFilterSettings& s = *rec->filterSettings();
    const JRect<int32_t> c = PreviewSquare::clipped(s.previewRect(), img.width(), img.height());
    // Marks the start of a run; filtered() below marks its success. If the filter throws,
    // filtered() is not reached and showPreview records the failure instead.
    m_square.filtering();
    if (c.isEmpty() || !profileHasSamples())
        return;
    // Works on a copy, so the image's own pixels stay as they are. Coordinates count from the
    // copy's corner from here on, which is why the region passed to the filter starts at 0, 0.
    m_previewRaster->copyRect(*img.baseRaster(), c);
    // The clipped region can be smaller than the square: in an image 100 pixels wide, a square of
    // 200 leaves a copy at most 100 wide. The pyramid takes the copy's size and not the nominal
    // one.
    m_previewPyramid->resize(m_previewRaster->width(), m_previewRaster->height());
    // Gives the overlay as many levels as the image's own pyramid, so that it has a counterpart
    // for each level of the image.
    m_previewPyramid->ensureLevels(img.pyramid()->levelCount());
    // As Remove noise runs, so that the square shows its result; progress
    // goes nowhere, the square is small enough to filter at once.
    JFilterRun run;
    run.workers = settingsStore().readNumEntry(SettingsKey::kNumThreads, 1);
    run.turbo = m_turboBox->isChecked();
    run.lowPriority = false;
    run.updateLevels = true;
    run.progressIntervalMs = 0;
    (void)JImageSteps::filterRegion(*m_previewRaster, JRect<int32_t>(0, 0, c.width(), c.height()),
                                    *m_previewPyramid, *rec->profile(), s, run, nullptr);
    m_square.filtered();
}

void NoiseFilter::showAfterImage() {
    ImageRecord* rec = image();
    JViewport* vp = viewportOf(rec);
    if (!vp || !isVisible())
        return;
    vp->setShowBefore(false);
    vp->redraw();
    showPreview();
}

// ---- activation --------------------------------------------------------------------

void NoiseFilter::activate() {
    updateProfileNote();
    checkPreviewSize();
    // The selected sample belongs to the settings of whichever image was current before, so the
    // pointer must not be carried over.
    clearSelection();
    // Set explicitly, because clearSelection installs the square tool only if the eyedropper
    // button was down.
    emit onSetMouseTool(m_squareTool.get());
    m_square.changed();
    // Always, so that the controls never show another image's values that
    // the next slider move would write into this one.
    updateControls();
    // The button's state outlasts a change of image. If it is down, the square appears at the
    // place stored in this image's settings.
    if (JFilterSettings* s = settings(); s && m_previewButton->isChecked())
        previewSquareSelected(s->previewRect());
}

void NoiseFilter::deactivate() {
    // Has to come before the null tool below. Releasing the eyedropper button installs the square
    // tool, which would otherwise remain active after the panel is left.
    clearSelection();
    emit onSetMouseTool(nullptr);
    ImageRecord* rec = image();
    if (JViewport* vp = viewportOf(rec)) {
        // The square disappears from the view, but the button and the on state are kept, so that
        // activate can bring it back.
        vp->setOverlay(nullptr);
        vp->clearOutlines();
        vp->redrawRect(grown(vp->imageToViewRect(rec->filterSettings()->previewRect())));
    }
}

void NoiseFilter::idle() {
    ImageRecord* rec = image();
    if (!rec || !rec->image() || !isVisible())
        return;
    // The square is left alone while the user is dragging a scrollbar; the checks resume once it
    // is released.
    if (rec->viewer() && rec->viewer()->isScrollbarPressed())
        return;
    try {
        // For a square that is on, this also picks up a new preview size from the preferences,
        // since keepPreviewInside begins with that check.
        keepPreviewInside(false);
    } catch (const std::exception& e) {
        warn(QString::fromUtf8(e.what()));
    }
    JViewport* vp = viewportOf(rec);
    // The Before view and the filtered square exclude each other. Here the square gives way,
    // whereas placing a square leaves the Before view. Marking it as changed makes it filter
    // afresh when it is next switched on.
    if (vp && vp->showingBefore()) {
        togglePreview(false);
        m_previewButton->setChecked(false);
        m_square.changed();
    }
    // Samples taken or cleared elsewhere change what the square can show.
    if (updateProfileNote() && m_square.isOn() && m_previewButton->isChecked())
        preview();
}

void NoiseFilter::profileLoaded() {
    // Replaces the current image's filter settings, colour samples included, with the defaults of
    // the new profile.
    resetAll();
}

// ---- Remove noise ------------------------------------------------------------------

void NoiseFilter::removeNoise() {
    // Catches what the run throws, including the refusal of a profile without samples, so that
    // nothing passes into Qt's event loop from this slot.
    try {
        removeNoiseNow();
    } catch (const JEx& e) {
        warn(e.message());
    } catch (const std::exception& e) {
        warn(QString::fromUtf8(e.what()));
    }
}

void NoiseFilter::removeNoiseNow() {
    ImageRecord* rec = image();
    if (!rec || !rec->image() || !isVisible())
        return;
    // Refused before anything on screen changes; the filter step would
    // refuse it all the same.
    updateProfileNote();
    JImageSteps::requireSamples(*rec->profile(), rec->image()->metadata().fileName());
    JViewport* vp = viewportOf(rec);
    if (vp)
        vp->setOutlinesVisible(false);
    JFilterRun run;
    // The worker count and turbo mode are read just as in computePreview. Keep the two in step, or
    // the square will no longer predict the result.
    run.workers = settingsStore().readNumEntry(SettingsKey::kNumThreads, 1);
    run.turbo = m_turboBox->isChecked();
    run.lowPriority = false;
    run.updateLevels = true;

    QElapsedTimer timer;
    timer.start();
    bool done = false;
    {
        // The engine ends the progress display on every way out.
        JWaitCursor wait;
        done = JImageSteps::filter(*rec->image(), *rec->profile(), *rec->filterSettings(), run,
                                   m_dialogStatus);
    }
    if (m_barStatus) {
        m_barStatus->message(
            QString("Elapsed time: %1 seconds").arg(double(timer.elapsed()) / 1000.0, 0, 'g', 6));
    }
    if (done) {
        m_square.imageFiltered();
        // Either branch runs togglePreview(false) once: through the toggled signal if the button
        // was down, directly if it was already up.
        if (m_previewButton->isChecked())
            m_previewButton->setChecked(false);
        else
            togglePreview(false);
    } else {
        message(nullptr, MessageKind::Information, AppSettings::appName(),
                JTR("Noise removal cancelled"), {JTR("OK")});
    }
    // Runs after a cancelled run too. The outlines were hidden before filtering, and a square that
    // is still on gets its outline back through showPreview.
    showAfterImage();
}

// ---- files -------------------------------------------------------------------------

void NoiseFilter::saveAs() {
    JFilterSettings* s = settings();
    if (!s)
        return;
    const QString folder = settingsStore().readEntry(SettingsKey::kFilterDir,
                                                     AppSettings::instance()->filterSettingsDir());
    FileRequest req;
    req.parent = this;
    req.caption = tr("Save filter settings");
    req.start = folder + "/my_settings.nzf";
    req.filters = tr("Filter settings (*.nzf)");
    req.objectName = "save settings dialog";
    req.confirmOverwrite = false;  // asked below, about the name actually written
    const FileAnswer answer = prompts().saveFile(req);
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return;
    // The extension is settled before the existence check, so the question about overwriting
    // concerns the file that will really be written.
    const QString name = withExtension(answer.paths.first(), "nzf");
    const QFileInfo info(name);
    if (info.exists()) {
        MessageRequest ask;
        ask.parent = this;
        ask.kind = MessageKind::Warning;
        ask.caption = tr("Overwrite settings?");
        ask.text = tr("Settings file %1 exists. Overwrite?").arg(info.completeBaseName());
        ask.buttons = {tr("&Yes"), tr("&No")};
        ask.defaultButton = 0;
        ask.escapeButton = 1;
        // The answer is the index of the button: 0 is Yes, and Escape counts as 1, No. Anything
        // but Yes leaves the file alone.
        if (prompts().message(ask) != 0)
            return;
    }
    // The folder is remembered before the save is tried, so the next dialog opens there even if
    // writing fails.
    settingsStore().writeEntry(SettingsKey::kFilterDir, info.absolutePath());
    try {
        s->save(name);
    } catch (const JEx& e) {
        warn(JTR("Unable to save filter settings.\n%1").arg(e.message()));
    }
}

void NoiseFilter::open() {
    JFilterSettings* s = settings();
    if (!s)
        return;
    FileRequest req;
    req.parent = this;
    req.caption = "Load filter settings";
    req.start = settingsStore().readEntry(SettingsKey::kFilterDir,
                                          AppSettings::instance()->filterSettingsDir());
    req.filters = tr("Filter settings (*.nzf)");
    req.objectName = "filter open file dialog";
    const FileAnswer answer = prompts().openFiles(req, false);
    if (answer.paths.isEmpty() || answer.paths.first().isEmpty())
        return;
    const QString name = answer.paths.first();
    settingsStore().writeEntry(SettingsKey::kFilterDir, QFileInfo(name).absolutePath());
    m_selected = nullptr;  // a load replaces the sample list
    try {
        // Read into a copy first, so that a file that fails half-way leaves
        // the image's settings as they were.
        JFilterSettings loaded;
        // The copy starts from the current settings, so whatever the load does not set keeps the
        // image's present value.
        loaded.assign(*s);
        loaded.load(name);
        // Reached only when the whole file was read; an exception from the load skips it.
        s->assign(loaded);
        if (usmDefaultZero())
            s->setUsmAmount(1.0f);
    } catch (const JEx& e) {
        warn(JTR("Unable to load filter settings.\n%1").arg(e.message()));
    } catch (const std::exception& e) {
        warn(JTR("Unable to load filter settings.\n%1").arg(QString::fromUtf8(e.what())));
    }
    // Runs after a failed load as well. The settings are then unchanged, but the selection has
    // been cleared and the chart slider must show that.
    updateControls();
    updateChartSliders();
}

void NoiseFilter::saveDefaults() {
    ImageRecord* rec = image();
    if (!rec)
        return;
    JNoiseProfile* profile = rec->profile();
    // The question is asked only for a profile that has a path. One without a path takes the new
    // defaults straight away.
    if (!profile->path().isEmpty()) {
        const QString name = QFileInfo(profile->path()).completeBaseName();
        MessageRequest ask;
        ask.parent = this;
        ask.kind = MessageKind::Question;
        ask.caption = AppSettings::appName();
        ask.text = tr("Overwrite filter settings for profile %1?").arg(name);
        ask.buttons = {"Yes", "No"};
        ask.defaultButton = 0;
        ask.escapeButton = 1;
        if (prompts().message(ask) != 0)
            return;
    }
    // Changes the profile in memory, which the reset functions read from now on. Whatever else has
    // to happen with the new defaults is left to the receiver of the signal.
    profile->filterSettings().assign(*rec->filterSettings());
    emit onSaveDefaults();
}
