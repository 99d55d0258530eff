/*
 * Shows the noise profile of the active image as an annotation table, a noise index and a bar
 * chart, and changes it through hand-picked sample rectangles. The panel keeps no profile of its
 * own: each handler fetches it again through image(), so it follows whichever image is active. A
 * change goes to the profile first, then through recompute where samples changed, and only then to
 * the widgets and the viewport. The sampler is handed out as the mouse tool through onSetMouseTool
 * and reports back through addSample and removeSample. The checked state of the sample button
 * decides whether the rectangles are outlined on the image.
 */
#include "panels/noiseprofiler.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/colour/jcolor.h"
#include "dialogs/cvmatchcriteria.h"
#include "dialogs/profileannotationdlg.h"
#include "noise/jcolorchart.h"
#include "noise/jfiltersettings.h"
#include "noise/jnoiseprofile.h"
#include "noise/jnoisesample.h"
#include "process/settings/settingskeys.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "view/imagerecord.h"
#include "view/imageviewer.h"
#include "view/jnoisesampler.h"
#include "view/jviewport.h"

int NoiseProfiler::s_autoProfileDepth = 0;

namespace {

// The macro only marks the text for translation under the context "NoiseProfiler"; the constructor
// looks it up with tr(), which uses the class name as context. The two must stay equal or the
// translation is not found.
const char* const kProfilerOverview = QT_TRANSLATE_NOOP(
    "NoiseProfiler",
    "<b>Noise Profiler</b><p>A noise profile describes how much noise the camera puts into "
    "each colour, brightness and detail scale of an image. Calvora needs a profile before it "
    "can remove noise.</p><p>For robust profiles of your own camera, show the profiling chart "
    "with the open-profiling-chart command (or print it), photograph it slightly out of focus "
    "once per ISO setting, "
    "load the photograph, press <b>Profile chart</b>, annotate the profile with "
    "<img src=\"edit.png\"> and save it.</p><p><b>Profile image</b> searches the whole image "
    "for uniform regions; <b>Profile chart</b> is meant for photographs of the chart.</p>"
    "<p>When an image is opened, Calvora can load a matching profile automatically from its "
    "EXIF data. Use the Noise Filter panel next.</p><p>Each open image has its own profile: "
    "loading or creating one affects only the active image.</p>"
    "<p><a href=\"profiles.htm\">Read more</a></p>");

// Gives the info table the same colour that paintChart puts behind the bars, since both mix it
// from this panel's palette.
QString cellColour(const QWidget* w) {
    // name() pads with zeros: "#0a141e", always a valid colour.
    return mixColors(w->palette()).name();
}

}  // namespace

// Builds the widgets in dependency order: the table loop creates the icon buttons, the rows then
// place them, the signals are connected, and refresh() comes last because it uses the info view,
// the index label, the chart frame and the sample button without null tests.
NoiseProfiler::NoiseProfiler(QWidget* parent) : ToolBase(parent) {
    setTitle(QStringLiteral("Noise Profiler"));
    connect(helpButton(), &QToolButton::clicked, this, &NoiseProfiler::helpButton_clicked);
    JWhatsThis* overview = makeWhatsThis(this, tr(kProfilerOverview));
    // The overview text ends in a link; a click on it arrives here as a signal and goes to
    // helpLinkClicked.
    connect(overview, &JWhatsThis::onClicked, this, &NoiseProfiler::helpLinkClicked);

    // setSizePolicy replaces the whole policy, so the height-for-width flag is copied from the old
    // one first.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setMinimumSize(220, 350);

    // One row per icon button. The address of the member pointer serves twice: the loop stores the
    // new button through it and recognises the open button by it. A null help text selects the
    // shared channel help.
    struct ButtonDef {
        QToolButton** field;
        const char* image;
        bool toggle;
        const char* label;
        const char* help;
    };
    // Without a settings store the folder stays empty, and the help text of the open button then
    // simply names no folder.
    const AppSettings* store = appSettings();
    const QString profilesFolder = store ? store->profilesFolder() : QString();
    const ButtonDef defs[] = {
        {&m_openButton, "folder_profile.png", false, QT_TR_NOOP("Load a noise profile"),
         QT_TR_NOOP("Loads a saved noise profile. Profiles have the extension '.nzp' and "
                    "normally lie in the noise profiles folder %1.")},
        {&m_saveButton, "save_as.png", false, QT_TR_NOOP("Save current noise profile"),
         QT_TR_NOOP("Saves the profile for reuse. Annotate it first. Automatic folder naming "
                    "by maker and model can be enabled in the preferences and should be when "
                    "the auto-loader is used.")},
        {&m_editInfoButton, "edit.png", false, QT_TR_NOOP("Edit profile annotations"),
         QT_TR_NOOP("Opens the Profile Annotations dialog. The auto-loader matches the "
                    "annotations against the EXIF data of opened images.")},
        {&m_autoLoaderButton, "preferences.png", false,
         QT_TR_NOOP("Set auto-loader match criteria"),
         QT_TR_NOOP("Opens the Auto Loader Match Criteria dialog.")},
        {&m_chartYRBtn, "bullet_square_gray.png", true,
         QT_TR_NOOP("View luminance channel profile"), nullptr},
        {&m_chartCrRBtn, "bullet_square_cr.png", true, QT_TR_NOOP("View Cr channel profile"),
         nullptr},
        {&m_chartCbRBtn, "bullet_square_cb.png", true, QT_TR_NOOP("View Cb channel profile"),
         nullptr},
        {&m_sampleButton, "selection2.png", true, QT_TR_NOOP("Toggle manual profiling tool"),
         QT_TR_NOOP("Drag rectangles over uniform, detail-free regions of the image. "
                    "Control-click, alt-click or right-click inside a selection removes it. "
                    "Cover shadows, mid-tones and highlights.")},
        {&m_resetButton, "reset2.png", false, QT_TR_NOOP("Reset selections"),
         QT_TR_NOOP("Clears the current selection and profile.")},
    };
    const QString channelHelp =
        tr("Chooses the channel the chart shows: luminance (Y) or one of the colour "
           "channels (Cr, Cb).");
    // Fills the button members that the layout rows, the channel group and the connections below
    // rely on. The table's strings are only marked for translation, so tr() is applied here.
    for (const ButtonDef& d : defs) {
        QToolButton* b = makeToolButton(QString::fromLatin1(d.image), this, d.toggle);
        b->setText(tr(d.label));
        b->setToolTip(tr(d.label));
        QString help = d.help ? tr(d.help) : channelHelp;
        // Only this text holds a %1 marker; QString::arg on a text without one prints a warning at
        // run time.
        if (d.field == &m_openButton)
            help = help.arg(profilesFolder);
        b->setWhatsThis(help);
        *d.field = b;
    }
    auto textButton = [this](const QString& text, const QString& help) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(text);
        b->setWhatsThis(help);
        // The minimum width follows the translated caption plus 20 pixels, so a longer translation
        // widens the button instead of being cut off.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + 20);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    m_autoProfileButton =
        textButton(tr("Profile image"),
                   tr("Scans the whole image for uniform, detail-free patches and profiles "
                      "them. Images without such patches cannot be profiled automatically."));
    m_quickProfileButton =
        textButton(tr("Profile chart"), tr("Profiles a photographed calibration chart; recommended "
                                           "with charts."));

    QFont small = font();
    small.setPointSize(AppContext::fontPointSize());

    QVBoxLayout* layout = toolLayout();
    layout->addSpacing(8);
    auto* row1 = new QHBoxLayout;
    row1->setObjectName("row1");
    row1->setSpacing(6);
    row1->addWidget(m_openButton);
    row1->addWidget(m_saveButton);
    row1->addWidget(m_editInfoButton);
    row1->addSpacerItem(new QSpacerItem(15, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row1->addWidget(m_autoLoaderButton);
    layout->addLayout(row1);
    layout->addSpacing(8);

    m_infoView = new QTextEdit(this);
    m_infoView->setObjectName("infoView");
    m_infoView->setFont(small);
    m_infoView->setMinimumSize(200, 130);
    m_infoView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_infoView->setFrameShape(QFrame::StyledPanel);
    m_infoView->setFrameShadow(QFrame::Plain);
    m_infoView->setLineWidth(0);
    m_infoView->setReadOnly(true);
    m_infoView->setFocusPolicy(Qt::NoFocus);
    m_infoView->setWhatsThis(
        tr("Annotation data of the loaded profile; edit it with the "
           "<img src=\"edit.png\"> button."));
    layout->addWidget(m_infoView);
    layout->addSpacing(6);

    auto* indexRow = new QHBoxLayout;
    indexRow->addSpacing(15);
    m_noiseIndexLabel = new QLabel(QStringLiteral("Noise Index: 0"), this);
    m_noiseIndexLabel->setFont(small);
    m_noiseIndexLabel->setWhatsThis(
        tr("The noise index is the total noise of a profile: lower means less noise. "
           "Compare camera models with caution."));
    indexRow->addWidget(m_noiseIndexLabel);
    layout->addLayout(indexRow);

    m_chartFrame = new QFrame(this);
    m_chartFrame->setObjectName("chartFrame");
    m_chartFrame->setMinimumSize(200, 110);
    m_chartFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_chartFrame->setFrameShape(QFrame::StyledPanel);
    m_chartFrame->setFrameShadow(QFrame::Plain);
    m_chartFrame->setLineWidth(0);
    // Lets eventFilter draw the chart on a plain QFrame, with no subclass needed for the paint
    // event.
    m_chartFrame->installEventFilter(this);
    m_chartFrame->setWhatsThis(
        tr("The chart shows the profile's noise for each patch of the colour chart: five "
           "bars per patch, fine detail on the left, coarse on the right. Red dots mark "
           "measured values; the red outline marks the patch of the latest sample."));
    layout->addWidget(m_chartFrame);
    layout->addSpacing(2);

    auto* row3 = new QHBoxLayout;
    row3->setObjectName("row3");
    row3->setSpacing(6);
    row3->addSpacing(12);
    row3->addWidget(m_chartYRBtn);
    row3->addWidget(m_chartCrRBtn);
    row3->addWidget(m_chartCbRBtn);
    row3->addStretch();
    row3->addWidget(m_sampleButton);
    row3->addWidget(m_resetButton);
    row3->addSpacing(12);
    layout->addLayout(row3);
    layout->addSpacing(2);

    auto* row4 = new QHBoxLayout;
    row4->addStretch();
    row4->addWidget(m_autoProfileButton);
    row4->addStretch();
    row4->addWidget(m_quickProfileButton);
    row4->addStretch();
    layout->addLayout(row4);
    layout->addStretch();

    // The exclusive group keeps one channel button down at a time, which lets chartChannel read
    // the channel straight from the checked states.
    m_channelGroup = new QButtonGroup(this);
    m_channelGroup->setObjectName("channel_group");
    m_channelGroup->setExclusive(true);
    m_channelGroup->addButton(m_chartYRBtn);
    m_channelGroup->addButton(m_chartCrRBtn);
    m_channelGroup->addButton(m_chartCbRBtn);
    m_chartYRBtn->setChecked(true);

    // The handlers hang on clicked, which setChecked does not emit. Code that changes a button's
    // state itself must therefore also do what the handler would have done.
    connect(m_openButton, &QToolButton::clicked, this, &NoiseProfiler::openButton_clicked);
    connect(m_saveButton, &QToolButton::clicked, this, &NoiseProfiler::saveButton_clicked);
    connect(m_editInfoButton, &QToolButton::clicked, this, &NoiseProfiler::editInfoButton_clicked);
    connect(m_autoLoaderButton, &QToolButton::clicked, this, &NoiseProfiler::setAutoLoaderDefaults);
    connect(m_chartYRBtn, &QToolButton::clicked, this, &NoiseProfiler::chartYRBtn_clicked);
    connect(m_chartCrRBtn, &QToolButton::clicked, this, &NoiseProfiler::chartCrRBtn_clicked);
    connect(m_chartCbRBtn, &QToolButton::clicked, this, &NoiseProfiler::chartCbRBtn_clicked);
    connect(m_sampleButton, &QToolButton::clicked, this, &NoiseProfiler::sampleButton_clicked);
    connect(m_resetButton, &QToolButton::clicked, this, &NoiseProfiler::resetButton_clicked);
    connect(m_autoProfileButton, &QToolButton::clicked, this,
            &NoiseProfiler::autoProfileButton_Clicked);
    connect(m_quickProfileButton, &QToolButton::clicked, this,
            &NoiseProfiler::quickProfileButton_Clicked);

    // Created without a parent, so the destructor has to delete it.
    m_sampler = new JNoiseSampler;
    connect(m_sampler, &JNoiseSampler::addSampleEvent, this, &NoiseProfiler::addSample);
    connect(m_sampler, &JNoiseSampler::removeSampleEvent, this, &NoiseProfiler::removeSample);
    refresh();
}

// Other objects received this pointer through onSetMouseTool; one that keeps it must let go of it
// before the panel is destroyed.
NoiseProfiler::~NoiseProfiler() {
    delete m_sampler;
}

// Maps 0 to Y, 1 to Cr and 2 to Cb, the inverse of chartChannel; any other number falls back to Y.
QToolButton* NoiseProfiler::chartButton(int channel) const {
    switch (channel) {
        case 1:
            return m_chartCrRBtn;
        case 2:
            return m_chartCbRBtn;
        default:
            return m_chartYRBtn;
    }
}

// Null when no image is active, which callers test for. Code that already holds a record uses its
// profile() without a test, so a record is expected to have one.
JNoiseProfile* NoiseProfiler::activeProfile() const {
    ImageRecord* record = image();
    return record ? record->profile() : nullptr;
}

// Brings table, chart and outlines in line with the current profile. It may be called with no
// image: the table then shows an empty header under the name "---" and the viewport step returns
// early.
void NoiseProfiler::refresh() {
    updateInfo();
    updateChart();
    updateViewport();
}

void NoiseProfiler::activate() {
    refresh();
    // setChecked does not run sampleButton_clicked, so the mouse tool has to be announced
    // separately on the next line.
    m_sampleButton->setChecked(false);
    emit onSetMouseTool(m_sampleButton->isChecked() ? m_sampler : nullptr);
}

// Clears the outlines directly instead of through updateViewport, which would draw them again
// while the sample button is still down.
void NoiseProfiler::deactivate() {
    if (ImageRecord* record = image(); record && record->viewer()) {
        JViewport* v = record->viewer()->viewport();
        v->clearOutlines();
        v->redraw();
    }
    m_sampleButton->setChecked(false);
    emit onSetMouseTool(nullptr);
}

// Enabling or disabling the panel never disables the button that belongs to it; button() may be
// null. The change of state reaches changeEvent, which refreshes the contents.
void NoiseProfiler::setToolEnabled(bool on) {
    setEnabled(on);
    if (button())
        button()->setEnabled(true);
}

// The chart draws its patches grey while the panel is disabled, so a change of state needs a
// repaint. Qt also sends this event when a parent widget is disabled.
void NoiseProfiler::changeEvent(QEvent* event) {
    ToolBase::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

// Picks up whatever changed in the profile or the active image while the panel was hidden.
void NoiseProfiler::showEvent(QShowEvent* event) {
    ToolBase::showEvent(event);
    refresh();
}

bool NoiseProfiler::eventFilter(QObject* object, QEvent* event) {
    if (object == m_chartFrame && event->type() == QEvent::Paint) {
        paintChart();
        // Returning true stops the frame's own paintEvent, so everything visible inside the frame
        // must come from paintChart.
        return true;
    }
    return ToolBase::eventFilter(object, event);
}

void NoiseProfiler::helpButton_clicked() {
    showWhatsThis(this);
}

// Rebuilds the whole table from a copy of the header. With no profile the copy stays as
// constructed, and a profile without a name is shown as "---".
void NoiseProfiler::updateInfo() {
    const JNoiseProfile* p = activeProfile();
    const QString c = cellColour(this);
    JProfileHeader h;
    if (p)
        h.assign(p->header());
    const QString name = p && !p->name().isEmpty() ? p->name() : QStringLiteral("---");
    const std::pair<const char*, QString> rows[] = {
        {"Name", name},
        {"Maker", h.makerText()},
        {"Model", h.modelText()},
        {"Film", h.filmText()},
        {"Megapixels", h.megapixelsText()},
        {"ISO", h.isoText()},
        {"Sharpness", h.sharpnessText()},
        {"Quality", h.qualityText()},
        {"Multisampling", h.multisamplingText()},
        {"Exposure", h.shutterSpeedText()},
        {"Illuminant", h.illuminantText()},
        {"Contrast", h.contrastText()},
        {"Saturation", h.saturationText()},
        {"Temperature", h.temperatureText()},
        {"Color space", h.colorSpaceText()},
        {"Author", h.authorText()},
        {"Comments", h.commentText()},
    };
    QString text = QStringLiteral(
        "<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
        "<body style=\"font-size:8pt;font-family:MS Shell Dlg\">\n"
        "<table border=0 cellspacing=1 width=100%>");
    // The three-argument form of arg replaces all markers in one pass, so a comment that itself
    // contains "%1" is shown as typed and not filled in again.
    for (const auto& [label, value] : rows) {
        // Annotations come from files: escaped, so that a "<" in a comment
        // shows as typed instead of breaking the table.
        text += QStringLiteral("<tr><td bgcolor=%1>%2</td><td bgcolor=%1>%3</td>")
                    .arg(c, QString::fromLatin1(label), value.toHtmlEscaped());
    }
    text += QStringLiteral("</table></body></html>");
    m_infoView->setHtml(text);
}

// Returns 0 for Y, 1 for Cr and 2 for Cb, the channel numbers that maxNoise and noiseCurve are
// called with.
int NoiseProfiler::chartChannel() const {
    int ch = 0;
    if (m_chartCrRBtn->isChecked())
        ch = 1;
    if (m_chartCbRBtn->isChecked())
        ch = 2;
    return ch;
}

void NoiseProfiler::updateChart() {
    // The label follows the profile at once; the bars come with the next paint.
    if (const JNoiseProfile* p = activeProfile()) {
        float lum = 0, chroma = 0;
        p->noiseTotals(&lum, &chroma);
        // The totals are shown in thousandths: 0.012 lum and 0.030 chroma read "42 (12 lum, 30
        // chroma)". Each number is rounded by itself, so the sum can be off by one: 0.0104 twice
        // reads 21 (10 lum, 10 chroma). The text is a printf format, so a translation must keep
        // its three %f conversions in this order.
        m_noiseIndexLabel->setText(QString::asprintf(
            tr("Noise index:  %0.0f (%0.0f lum, %0.0f chroma)").toUtf8().constData(),
            double(lum + chroma) * 1000.0, double(lum) * 1000.0, double(chroma) * 1000.0));
    }
    // Only schedules a paint event; eventFilter catches it and calls paintChart.
    m_chartFrame->update();
}

// Draws one cell for each chart patch, with a bar for each of five curves of the chosen channel.
// It reads the profile afresh and changes nothing, so it can run at any paint event, with or
// without a profile.
void NoiseProfiler::paintChart() {
    const JColorChart& chart = JNoiseProfile::colorChart();
    const int columns = chart.columns();
    const int rows = chart.rows();
    // Centres the grid in the frame; the start turns negative when the frame is narrower than the
    // grid, and the outer columns are then clipped.
    const int x0 = (m_chartFrame->width() - kCellPitch * columns) / 2;
    const int ch = chartChannel();
    const JNoiseProfile* p = activeProfile();
    // The tiny margins keep the scale from having zero height. For a profile whose maximum is 0,
    // top is 1e-8 and bottom is -1e-8, so a value of 0 gives 0.5 instead of a division by zero.
    // For a maximum of 0.02 the bottom is 0, and a value of 0.01 gives about 0.5.
    const float top = p ? p->maxNoise(ch) + 1e-8f : 1.0f;
    const float bottom = std::min(top - 2e-8f, 0.0f);
    const QColor c = mixColors(palette());
    const bool enabled = isEnabled();

    QPainter painter(m_chartFrame);
    // Leaves the outermost pixel of the frame unpainted on every side.
    painter.fillRect(1, 1, m_chartFrame->width() - 2, m_chartFrame->height() - 2, c);

    // The patch nearest to the newest sample, or -1 for none. It is looked up in the first curve
    // and compared below with indices from other curves, so an index must mean the same patch in
    // all of them.
    int latest = -1;
    if (p && p->sampleCount() > 0) {
        const JLabCoord& lab = p->sample(p->sampleCount() - 1).lab;
        latest = p->noiseCurve(0, 0).nearestIndex(lab.L, lab.a, lab.b);
    }
    for (int j = 0; j < columns; ++j) {
        for (int i = 0; i < rows; ++i) {
            const int x = x0 + kCellPitch * j;
            const int y = kChartTop + kCellPitch * i;
            const JLabCoord lab = chart.patch(i, j);
            const JPixel16 px = labToPixel(lab);
            // Reduces 16 bits per channel to the 8 that QColor takes: 65535 becomes 255.
            int r = px.r >> 8, g = px.g >> 8, b = px.b >> 8;
            if (!enabled) {
                // The weights add up to 32, which the shift divides out again, so white stays 255
                // while pure red (255, 0, 0) becomes 87.
                const int grey = (11 * r + 16 * g + 5 * b) >> 5;
                r = g = b = grey;
            }
            const QColor patch(r, g, b);
            painter.fillRect(x, y, 15, 15, c);
            for (int k = 0; k < 5; ++k) {
                // Bars without a value stand at middle height: with no profile at all, or when a
                // curve has no point to offer, each is 7 pixels high.
                float f = 0.5f;
                bool measured = false, outline = false;
                if (p) {
                    const JPointInterpolator& curve = p->noiseCurve(ch, k);
                    // A negative index means no point was found; the curve must not be read with
                    // it.
                    const int n = curve.nearestIndex(lab.L, lab.a, lab.b);
                    if (n >= 0) {
                        f = (curve.point(n).value - bottom) / (top - bottom);
                        measured = curve.isFilled(n);
                        outline = latest >= 0 && n == latest;
                    }
                }
                // Even a value at the bottom of the scale keeps a bar of 2 pixels, so the patch
                // colour remains visible; a value at half scale gives int(7.5), which is 7. The
                // lower limit of 0 guards against values far below the scale.
                const int barHeight = std::max(0, int(f * 11.0f + 2.0f));
                // Bars are 2 pixels wide at a step of 3 and grow upwards from the lower edge, so
                // the fifth covers x + 12 and x + 13 and fits the 15-pixel cell.
                painter.fillRect(x + 3 * k, y + 15 - barHeight, 2, barHeight, patch);
                if (outline) {
                    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the scale. The
                    // rectangle starts one pixel outside the cell to frame it.
                    painter.setPen(QPen(QColor(255, 0, 0), 0));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(x - 1, y - 1, 16, 15);
                }
                // The dot overlaps the last row of the bar and the row below it, and is drawn last
                // so that neither bar nor outline hides it.
                if (measured)
                    painter.fillRect(x + 3 * k, y + 14, 2, 2, QColor(255, 0, 0));
            }
        }
    }
}

// Rebuilds the outlines from nothing instead of adjusting them, so rectangles of removed samples
// disappear. With the sample button up, the clearing is all that remains.
void NoiseProfiler::updateViewport() {
    ImageRecord* record = image();
    if (!record || !record->viewer())
        return;
    JViewport* v = record->viewer()->viewport();
    const JNoiseProfile* p = record->profile();
    v->clearOutlines();
    v->setOutlineColor(QColor(255, 255, 0));
    if (m_sampleButton->isChecked()) {
        v->setShowBefore(false);
        for (int32_t i = 0; i < p->sampleCount(); ++i)
            v->addOutlineRect(p->sample(i).rect);
    }
    v->redraw();
}

// The button has already changed state when clicked arrives, so unchecked here means the user has
// just switched sampling off.
void NoiseProfiler::sampleButton_clicked() {
    if (!m_sampleButton->isChecked()) {
        emit onSetMouseTool(nullptr);
        updateViewport();
        return;
    }
    if (JNoiseProfile* p = activeProfile()) {
        float lum = 0, chroma = 0;
        p->noiseTotals(&lum, &chroma);
        int picked = 0;
        for (int32_t i = 0; i < p->sampleCount(); ++i)
            if (!p->sample(i).rect.isEmpty())
                ++picked;
        // Asks only when the profile has noise values but no sample with a real rectangle, so the
        // values do not come from regions picked in this image. Totals of 0.01 and 0.02 with only
        // empty rectangles lead to the question. Answering no keeps the values, and new samples
        // are added to them; sampling starts either way.
        if (picked == 0 && lum + chroma > 1e-5f &&
            askYesNo(this, tr("Clear current profile values?")))
            resetButton_clicked();
    }
    emit onSetMouseTool(m_sampler);
    updateViewport();
}

// Recomputing must come before updateChart, which reads the totals at once for the index label.
// Adding a sample leaves the existing outlines valid, so just the new rectangle is added instead
// of a full refresh. Without a viewer the profile still changes and only the drawing is skipped.
void NoiseProfiler::addSample(JNoiseSample& sample) {
    ImageRecord* record = image();
    if (!record)
        return;
    JNoiseProfile* p = record->profile();
    p->appendSample(sample);
    p->recompute();
    updateChart();
    if (record->viewer()) {
        JViewport* v = record->viewer()->viewport();
        v->addOutlineRect(sample.rect);
        v->drawOutlines();
    }
}

// Needs the full refresh, unlike addSample: an outline has to vanish, and updateViewport does that
// by rebuilding the list from the samples that are left.
void NoiseProfiler::removeSample(int32_t x, int32_t y) {
    JNoiseProfile* p = activeProfile();
    if (!p)
        return;
    p->removeSamplesAt(x, y);
    p->recompute();
    refresh();
}

// Empties the profile without asking; the question in sampleButton_clicked comes before its call.
// The path is emptied too, so the cleared profile no longer points to a file.
void NoiseProfiler::resetButton_clicked() {
    if (JNoiseProfile* p = activeProfile()) {
        p->clear();
        p->setPath(QString());
        const AppSettings* store = appSettings();
        // The settings key counts as off when it has no entry, and without a settings store the
        // amount is not touched here.
        if (store && store->readBoolEntry(SettingsKey::kUsmDefaultZero, false))
            p->filterSettings().setUsmAmount(1.0f);
    }
    refresh();
}

// The dialog works on a copy of the header, and the copy is stored only when run returns true, so
// a dismissed dialog leaves the profile as it was. The inner block destroys the dialog before the
// table is rebuilt.
void NoiseProfiler::editInfoButton_clicked() {
    ImageRecord* record = image();
    if (!record)
        return;
    JProfileHeader h;
    h.assign(record->profile()->header());
    {
        ProfileAnnotationDlg dialog(this, false);
        if (dialog.run(h, record->metadata()))
            record->profile()->setHeader(h);
    }
    updateInfo();
}

// Works without an open image too: the dialog then gets null in place of metadata. The criteria
// are written to the settings only when run returns true.
void NoiseProfiler::setAutoLoaderDefaults() {
    AppSettings* store = appSettings();
    if (!store)
        return;
    ImageRecord* record = image();
    CVMatchCriteria dialog(this);
    if (dialog.run(record ? record->metadata() : nullptr, store->matchCriteria()))
        store->matchCriteria().save(*store);
}
