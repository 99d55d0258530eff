/*
 * Builds the brush panel and keeps a JUndoBrush in step with its widgets. The widgets hold the
 * settings: a change of a radio or slider runs updateBrush, which copies the whole state into the
 * brush and schedules a repaint, and the pattern view then reads the brush and the warning back
 * through the panel. activate and deactivate decide whether the brush is announced as the mouse
 * tool, from what usability finds in the current document. The stroke buttons are separate from
 * this: their clicks leave as signals, and idle enables them from the document's stroke history.
 */
#include "panels/undobrush.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/tiles/jrasterpyramid.h"
#include "imageio/jimage.h"
#include "ui/appcontext.h"
#include "ui/guikit.h"
#include "ui/jwhatsthis.h"
#include "view/imagerecord.h"
#include "view/jundobrush.h"

namespace {

// At this height the centre row is 75, so a radius up to 74 fits whole; the Radius slider goes to
// 100, and larger brushes are cut off unless the view is taller.
constexpr int kPatternHeight = 150;

// The macro just marks the text for translation; tr() in the constructor looks it up. The context
// given here has to be the class name, because that is the one tr() searches.
const char* const kBrushOverview = QT_TRANSLATE_NOOP(
    "UndoBrush",
    "<b>Fadewand</b><p>The Fadewand allows selective undo or fading of noise reduction.</p>"
    "<p>Paint with the mouse over the areas to touch up. This is useful in hair, fur and other "
    "fine texture that filtering has smoothed too much.</p>"
    "<p>The brush acts on the luminance, on the chroma or on all channels. Luminance usually "
    "gives the best results.</p>"
    "<p>A right-click, Alt-click or Ctrl-click paints in the other mode: Redo in Undo mode and "
    "the other way round.</p>"
    "<p>The brush also works on batch-processed images: open the filtered image, then load the "
    "unfiltered image into the undo buffer with <b>File &gt; Load undo buffer...</b></p>"
    "<p>For help on a single control, click the What's This button of the tool bar and then "
    "the control.</p>"
    "<p>For more, <a href=\"fadewand.htm\">click here</a>.</p>"
    "<p>Fadewand is a trademark of the makers of Calvora.</p>");

// The brush's weight pattern, centred, white where the brush does nothing
// and black where it acts fully, with the panel's warning in red over it.
// Drawn only here, from the brush as it is at the time of painting.
class BrushPatternView : public QWidget {
public:
    BrushPatternView(const UndoBrush* panel, QWidget* parent) : QWidget(parent), m_panel(panel) {
        // Every pixel is painted, so nothing needs erasing first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumHeight(kPatternHeight);
    }

protected:
    // Builds the picture in an image first, white with the kernel's square written over the
    // middle, then draws it in one go with the warning on top.
    void paintEvent(QPaintEvent*) override {
        const int w = width();
        const int h = height();
        const int cx = w / 2;
        const int cy = h / 2;
        const JUndoBrush& brush = *m_panel->brush();
        const int r = brush.radius();
        QImage pattern(w, h, QImage::Format_RGB32);
        pattern.fill(Qt::white);
        // The kernel is cut off where it is larger than the view.
        for (int y = std::max(0, cy - r); y < std::min(h, cy + r + 1); ++y) {
            auto* line = reinterpret_cast<QRgb*>(pattern.scanLine(y));
            for (int x = std::max(0, cx - r); x < std::min(w, cx + r + 1); ++x) {
                // The kernel is indexed by row and column from its top left corner, so the view's
                // centre maps to (r, r). With cx 100 and r 30, x runs from 70 to 130 and the
                // column from 0 to 60.
                const float k = brush.kernelWeight(y - cy + r, x - cx + r);
                // Weight 0 gives 255, weight 1 gives 0, and 0.75 gives 63 (63.75 cut to an
                // integer).
                const int g = int((1.0f - k) * 255.0f);
                line[x] = qRgb(g, g, g);
            }
        }
        QPainter painter(this);
        painter.drawImage(0, 0, pattern);
        // Asked afresh at each paint, so a change of document shows here once something calls
        // update() on the view.
        const QString warning = m_panel->warning();
        if (!warning.isEmpty()) {
            painter.setPen(QColor(255, 0, 0));
            painter.drawText(20, 20, warning);
        }
    }

private:
    // Not owned. It is read while painting, so the panel's brush has to exist by then.
    const UndoBrush* m_panel;
};

// The group makes the radios exclusive. The box is passed as the parent because the layout may not
// be attached to a widget yet, as with the edge row. The panel reads the choice with isChecked,
// not by the id.
QRadioButton* addRadio(const QString& caption, QWidget* box, QButtonGroup* group, int id,
                       QLayout* layout) {
    auto* radio = new QRadioButton(caption, box);
    group->addButton(radio, id);
    layout->addWidget(radio);
    return radio;
}

}  // namespace

// The order matters: the brush comes first because the sliders start from its values, the pattern
// view comes after the controls because its existence lets updateBrush run, and the signals are
// connected last so that setting the initial state triggers nothing.
UndoBrush::UndoBrush(QWidget* parent) : ToolBase(parent) {
    connect(helpButton(), &QToolButton::clicked, this, &UndoBrush::showHelp);
    JWhatsThis* overview = makeWhatsThis(helpButton(), tr(kBrushOverview));
    connect(overview, &JWhatsThis::onClicked, this, &UndoBrush::helpLinkClicked);
    setTitle(tr("Fadewand"));

    m_brush = std::make_unique<JUndoBrush>();
    // Just the radius is set here. The strength stays as JUndoBrush makes it, and the Strength
    // slider starts from that.
    m_brush->setRadius(kDefaultRadius);

    QVBoxLayout* main = toolLayout();
    main->setContentsMargins(1, 1, 1, 1);
    main->setSpacing(4);
    QFont groupFont = font();
    groupFont.setPointSize(AppContext::fontPointSize() + 1);

    // Stroke undo and redo, then Reset.
    struct ButtonDef {
        // The address of the member, so that the loop can both store the new button in it and
        // recognise Reset by it.
        QToolButton** field;
        const char* image;
        const char* tip;
        const char* help;
        // Four entries name signals, so a click is passed straight on as the panel's own request;
        // resetAll is a slot of the panel.
        void (UndoBrush::*slot)();
    };
    const ButtonDef defs[] = {
        {&m_undoAllButton, "navigate_left2b.png", QT_TR_NOOP("Undo all brush strokes"),
         QT_TR_NOOP("Undoes all recorded brush strokes."), &UndoBrush::undoAllRequested},
        {&m_undoStrokeButton, "navigate_leftb.png", QT_TR_NOOP("Undo one brush stroke"),
         QT_TR_NOOP("Undoes the most recent brush stroke. Up to the most recent four strokes can "
                    "be individually undone.  Older strokes are coallesced into a single undo "
                    "operation."),
         &UndoBrush::undoStrokeRequested},
        {&m_redoStrokeButton, "navigate_rightb.png", QT_TR_NOOP("Redo one brush stroke"),
         QT_TR_NOOP("Redoes the brush stroke that was undone last."),
         &UndoBrush::redoStrokeRequested},
        {&m_redoAllButton, "navigate_right2b.png", QT_TR_NOOP("Redo all brush strokes"),
         QT_TR_NOOP("Redoes all brush strokes that were undone."), &UndoBrush::redoAllRequested},
        {&m_resetButton, "reset2.png", QT_TR_NOOP("Reset to default settings"),
         QT_TR_NOOP("Restores the default settings: Undo, Lum, Soft edge, radius 30 and "
                    "strength 75."),
         &UndoBrush::resetAll},
    };
    auto* buttons = new QHBoxLayout;
    for (const ButtonDef& d : defs) {
        QToolButton* b = makeToolButton(QString::fromLatin1(d.image), this, false);
        b->setToolTip(tr(d.tip));
        b->setWhatsThis(tr(d.help));
        connect(b, &QToolButton::clicked, this, d.slot);
        *d.field = b;
        // The stretch goes in before Reset, which sets it apart from the stroke buttons at the
        // other end of the row.
        if (d.field == &m_resetButton)
            buttons->addStretch();
        buttons->addWidget(b);
    }
    buttons->addSpacing(6);
    main->addLayout(buttons);
    // Enabled by the idle turns, once there is a stroke to undo or redo.
    for (QToolButton* b :
         {m_undoAllButton, m_undoStrokeButton, m_redoStrokeButton, m_redoAllButton})
        b->setEnabled(false);

    auto* boxes = new QVBoxLayout;
    boxes->setContentsMargins(4, 4, 4, 4);
    main->addLayout(boxes);

    m_modeBox = new QGroupBox(QStringLiteral("Mode"), this);
    m_modeBox->setFont(groupFont);
    m_modeGroup = new QButtonGroup(m_modeBox);
    auto* modeRow = new QHBoxLayout(m_modeBox);
    m_undoRadio = addRadio(QStringLiteral("Undo"), m_modeBox, m_modeGroup, 0, modeRow);
    m_redoRadio = addRadio(QStringLiteral("Redo"), m_modeBox, m_modeGroup, 1, modeRow);
    const QString modeHelp =
        tr("<b>Undo</b> mode blends the pixels of the unfiltered image into the filtered pixels. "
           "<b>Redo</b> mode restores filtered pixels that earlier strokes undid. A control-, "
           "alt- or right-click paints in the other mode.");
    m_modeBox->setWhatsThis(modeHelp);
    m_undoRadio->setWhatsThis(modeHelp);
    m_redoRadio->setWhatsThis(modeHelp);
    boxes->addWidget(m_modeBox);

    m_channelBox = new QGroupBox(QStringLiteral("Channel"), this);
    m_channelBox->setFont(groupFont);
    m_channelGroup = new QButtonGroup(m_channelBox);
    auto* channelRow = new QHBoxLayout(m_channelBox);
    m_lumRadio = addRadio(QStringLiteral("Lum"), m_channelBox, m_channelGroup, 0, channelRow);
    m_chromaRadio = addRadio(QStringLiteral("Chroma"), m_channelBox, m_channelGroup, 1, channelRow);
    m_allRadio = addRadio(QStringLiteral("All"), m_channelBox, m_channelGroup, 2, channelRow);
    const QString channelHelp =
        tr("Chooses the channels the brush acts on: luminance, chroma or all. Luminance is "
           "recommended: it brings back texture without bringing back the colour speckles of "
           "high-ISO images.");
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one from mixed widget classes.
    for (QWidget* w : {static_cast<QWidget*>(m_channelBox), static_cast<QWidget*>(m_lumRadio),
                       static_cast<QWidget*>(m_chromaRadio), static_cast<QWidget*>(m_allRadio)})
        w->setWhatsThis(channelHelp);
    boxes->addWidget(m_channelBox);

    m_traitsBox = new QGroupBox(QStringLiteral("Brush traits"), this);
    m_traitsBox->setFont(groupFont);
    auto* traits = new QVBoxLayout(m_traitsBox);
    traits->setContentsMargins(12, 12, 12, 12);
    traits->setSpacing(6);
    m_edgeGroup = new QButtonGroup(m_traitsBox);
    auto* edgeRow = new QHBoxLayout;
    m_softRadio = addRadio(QStringLiteral("Soft edge"), m_traitsBox, m_edgeGroup, 0, edgeRow);
    m_hardRadio = addRadio(QStringLiteral("Hard edge"), m_traitsBox, m_edgeGroup, 1, edgeRow);
    const QString edgeHelp =
        tr("A soft edge fades from the centre of the brush outwards; a hard "
           "edge acts with the same intensity everywhere inside the circle.");
    m_softRadio->setWhatsThis(edgeHelp);
    m_hardRadio->setWhatsThis(edgeHelp);
    traits->addLayout(edgeRow);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    // Wide enough for the longest number shown, so the sliders keep their length when a value goes
    // from 99 to 100.
    const int labelWidth = QFontMetrics(groupFont).horizontalAdvance(QStringLiteral("100")) + 4;
    // Fills one grid row and hands the slider and its number label back through the two reference
    // parameters. The "XX" stands until updateBrush writes the value at the end of the
    // constructor.
    auto addSliderRow = [&](int row, const QString& caption, int low, int high, int value,
                            QSlider*& slider, QLabel*& label, const QString& help) {
        auto* name = new QLabel(caption, m_traitsBox);
        name->setFont(groupFont);
        slider = new QSlider(Qt::Horizontal, m_traitsBox);
        // The range has to come before the value: a new QSlider spans 0 to 99 and would clamp a
        // value of 100.
        slider->setRange(low, high);
        slider->setPageStep(10);
        slider->setValue(value);
        slider->setFocusPolicy(Qt::StrongFocus);
        label = new QLabel(QStringLiteral("XX"), m_traitsBox);
        label->setFont(groupFont);
        label->setMinimumWidth(labelWidth);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(slider),
                           static_cast<QWidget*>(label)})
            w->setWhatsThis(help);
        grid->addWidget(name, row, 0);
        grid->addWidget(slider, row, 1);
        grid->addWidget(label, row, 2);
    };
    addSliderRow(0, QStringLiteral("Radius"), 2, 100, m_brush->radius(), m_radiusSlider,
                 m_radiusLabel, tr("Sets the width of the brush, as its radius in image pixels."));
    // The slider works in percent, the brush in fractions: a strength of 0.75 starts the slider at
    // 75, and updateBrush divides by 100 on the way back.
    addSliderRow(1, QStringLiteral("Strength"), 1, 100, int(m_brush->strength() * 100.0f),
                 m_strengthSlider, m_strengthLabel,
                 tr("Sets the degree of blending of each dab of a stroke. A value of 100 "
                    "completely replaces the destination pixel."));
    traits->addLayout(grid);
    boxes->addWidget(m_traitsBox);

    // From here on updateBrush no longer returns early.
    m_patternView = new BrushPatternView(this, this);
    m_patternView->setWhatsThis(
        tr("Shows the blending pattern of the brush: light values blend gradually, dark values "
           "strongly."));
    main->addWidget(m_patternView);
    main->addStretch();

    m_undoRadio->setChecked(true);
    m_lumRadio->setChecked(true);
    m_softRadio->setChecked(true);
    // Toggled rather than clicked: arrow keys and Reset change the radios too.
    for (QButtonGroup* g : {m_modeGroup, m_channelGroup, m_edgeGroup})
        connect(g, &QButtonGroup::idToggled, this, &UndoBrush::updateBrush);
    connect(m_radiusSlider, &QSlider::valueChanged, this, &UndoBrush::updateBrush);
    connect(m_strengthSlider, &QSlider::valueChanged, this, &UndoBrush::updateBrush);
    // Brings the brush and the number labels in line with the widgets, since nothing was connected
    // while they were set.
    updateBrush();
}

// Defined here, where JUndoBrush is a complete type, as the unique_ptr needs to delete it.
UndoBrush::~UndoBrush() = default;

// Tests from the outside in, and the first obstacle found is the answer.
UndoBrush::Usability UndoBrush::usability() const {
    const ImageRecord* record = image();
    const JImage* document = record ? record->image() : nullptr;
    if (!document)
        return Usability::NoImage;
    // The test for a null before image has to precede the dereference below.
    if (!document->canUndo() || !document->alternate())
        return Usability::NothingToUndo;
    const JRasterPyramid& before = *document->alternate();
    const JRasterPyramid& current = *document->pyramid();
    // Both sides must match: a before image of 3000 x 2000 against a current one rotated to 2000 x
    // 3000 is OtherSize, although the pixel count is equal.
    if (before.width() != current.width() || before.height() != current.height())
        return Usability::OtherSize;
    return Usability::Usable;
}

QString UndoBrush::warning() const {
    switch (usability()) {
        case Usability::NothingToUndo:
            return tr("Nothing to undo");
        case Usability::OtherSize:
            return tr("Undo buffer has different size");
        case Usability::NoImage:
        case Usability::Usable:
            break;
    }
    return {};
}

// Judges the document at the moment of the call, so it has to run again when the document or its
// before image changes; idle does not repeat the check.
void UndoBrush::activate() {
    if (!image() || !image()->image()) {
        deactivate();
        return;
    }
    if (usability() == Usability::Usable) {
        setSettingsEnabled(true);
        // The panel keeps ownership, and the receiver gets a plain pointer. Later setting changes
        // reach it through the same object without another signal; a null pointer takes the tool
        // back.
        emit onSetMouseTool(m_brush.get());
        updateBrush();
    } else {
        emit onSetMouseTool(nullptr);
        // Disabled on their own, these stay disabled while the stack enables
        // the panel every idle step, until an activation finds the brush usable.
        setSettingsEnabled(false);
        m_patternView->update();
    }
}

void UndoBrush::deactivate() {
    emit onSetMouseTool(nullptr);
    // Mainly for its repaint, so that the warning matches the document there is now.
    updateBrush();
}

// Looks at the recorded strokes and not at usability, so strokes can be undone even while the
// brush settings are disabled. Without a document both answers are false.
void UndoBrush::idle() {
    const ImageRecord* record = image();
    const JImage* document = record ? record->image() : nullptr;
    const bool undo = document && document->canUndoStroke();
    const bool redo = document && document->canRedoStroke();
    m_undoAllButton->setEnabled(undo);
    m_undoStrokeButton->setEnabled(undo);
    m_redoStrokeButton->setEnabled(redo);
    m_redoAllButton->setEnabled(redo);
}

// Disabling a group box disables the radios and sliders inside it, so the boxes are enough. The
// stroke buttons are left out because idle sets them.
void UndoBrush::setSettingsEnabled(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(m_resetButton), static_cast<QWidget*>(m_modeBox),
                       static_cast<QWidget*>(m_channelBox), static_cast<QWidget*>(m_traitsBox)})
        w->setEnabled(on);
}

// Copies one way, from widgets to brush, and always the full state, so callers need not say what
// changed.
void UndoBrush::updateBrush() {
    if (!m_patternView)  // still being built
        return;
    m_brush->setRadius(m_radiusSlider->value());
    m_radiusLabel->setText(QString::number(m_radiusSlider->value()));
    m_brush->setStrength(float(m_strengthSlider->value()) / 100.0f);
    m_strengthLabel->setText(QString::number(m_strengthSlider->value()));
    m_brush->setRedoMode(m_undoRadio->isChecked() ? JUndoBrush::Undo : JUndoBrush::Redo);
    m_brush->setSoftEdge(m_softRadio->isChecked());
    // All is the remaining case, so it also applies if no channel radio is checked.
    const int channel = m_lumRadio->isChecked()      ? JUndoBrush::Luminance
                        : m_chromaRadio->isChecked() ? JUndoBrush::Chroma
                                                     : JUndoBrush::AllChannels;
    m_brush->setChannel(channel);
    // Schedules a paint instead of painting at once, so several calls in a row end in one paint
    // with the final settings.
    m_patternView->update();
}

void UndoBrush::resetAll() {
    m_undoRadio->setChecked(true);
    m_lumRadio->setChecked(true);
    m_softRadio->setChecked(true);
    m_radiusSlider->setValue(kDefaultRadius);
    m_strengthSlider->setValue(kDefaultStrength);
    // A widget already at its default sends no signal, so this call makes sure the brush is
    // updated even when nothing moved.
    updateBrush();
}

void UndoBrush::showHelp() {
    showWhatsThis(helpButton());
}

void UndoBrush::showEvent(QShowEvent* event) {
    ToolBase::showEvent(event);
    updateBrush();
}

// Repaints when the panel is enabled or disabled. An event that comes before the pattern view
// exists stops at the guard in updateBrush.
void UndoBrush::changeEvent(QEvent* event) {
    ToolBase::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        updateBrush();
}
