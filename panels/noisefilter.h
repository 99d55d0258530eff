#pragma once
// The "Noise Filter" tool panel: edits the filter settings of the image its
// stack shows (every open image has its own), shows them at once on a
// preview square filtered over the image, filters the whole image with
// Remove noise as one undoable step, and reads and writes ".nzf" settings
// files and the noise profile's embedded defaults.
//
// The preview square's rules (size, place, when it is filtered again) are
// PreviewSquare's, the colour chart's geometry ColorChartLayout's; the panel
// applies them to its widgets and the viewport, and filters through
// JImageSteps as Remove noise does.
//
// Slider positions, not values, are what the panel keeps: see SliderScale.
// Sliders do not track: a drag moves only the value label; the settings and
// the preview change when the handle is released.
//
// Progress: Remove noise reports to the dialog channel given by
// setProgressTargets (a channel whose update runs the event loop and answers
// Cancel); without one it reports nowhere and cannot be cancelled.
//
// Threads: GUI thread only; the engine's workers run only inside a filter
// call. Ownership: the panel owns its two mouse tools and the preview
// buffers; the progress channels belong to the caller.

#include <QPointer>
#include <array>
#include <memory>

#include "core/jtypes.h"
#include "panels/previewsquare.h"
#include "view/toolbase.h"

struct JColorSample;
class JEyeDropper;
class JFilterSettings;
class JRaster;
class JRasterPyramid;
class JSquareTool;
class ImageViewer;
class JStatus;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;
class QSlider;
class QTabWidget;
class QToolButton;
struct JLabCoord;
struct SliderScale;

class NoiseFilter : public ToolBase {
    Q_OBJECT
public:
    // The parameter sliders, in the order of the Standard page, then the
    // colour-strength slider of the Color-specific page.
    enum class Slider {
        LumStrength,
        LumSmoothness,
        LumContrast,
        ChromaStrength,
        ChromaSmoothness,
        ChromaContrast,
        UsmAmount,
        UsmRadius,
        ChartStrength,
    };
    static constexpr int kSliders = 9;
    static constexpr int kDefaultPreviewSize = PreviewSquare::kDefaultSize;

    explicit NoiseFilter(QWidget* parent = nullptr);
    ~NoiseFilter() override;

    // The dialog channel (drives a modal progress display with Cancel) and
    // the status-bar channel (gets the elapsed time); either may be null.
    void setProgressTargets(JStatus* dialog, JStatus* statusBar);

    // "denoise/preview_size", or the default when outside 16..1000: the
    // preview filters on the GUI thread, so its size is bounded.
    static int32_t previewSizeSetting();

    // The press handler of the colour chart, in the chart's coordinates.
    void chartClicked(int x, int y);

    // For the main window's wiring and for tests.
    QSlider* slider(Slider s) const { return m_sliders[size_t(s)]; }
    QLabel* valueLabel(Slider s) const { return m_labels[size_t(s)]; }
    QCheckBox* advancedBox() const { return m_advancedBox; }
    QCheckBox* coarseBox() const { return m_coarseBox; }
    QCheckBox* turboBox() const { return m_turboBox; }
    QCheckBox* halosBox() const { return m_halosBox; }
    QToolButton* previewButton() const { return m_previewButton; }
    QToolButton* sampleButton() const { return m_sampleButton; }
    QToolButton* removeButton() const { return m_removeButton; }
    // Shown while the shown image's profile has no samples: why the preview
    // and Remove noise filter nothing, and how to get a profile.
    QLabel* profileNote() const { return m_profileNote; }
    QTabWidget* pages() const { return m_tabs; }
    QRadioButton* colorsButton() const { return m_colorsRadio; }
    QWidget* chart() const { return m_chart; }
    JSquareTool* squareTool() const { return m_squareTool.get(); }
    JEyeDropper* eyeDropper() const { return m_eyeDropper.get(); }
    JColorSample* selectedSample() const { return m_selected; }
    JRasterPyramid* previewPyramid() const { return m_previewPyramid.get(); }
    int32_t previewSize() const { return m_square.size(); }
    bool previewOn() const { return m_square.isOn(); }
    // How often the preview square was filtered.
    int64_t previewRuns() const { return m_square.runs(); }
    // The advanced rows' widgets: label, slider and value label of four rows.
    QList<QWidget*> advancedWidgets() const { return m_advancedWidgets; }

signals:
    // The image's settings became its profile's defaults: save the profile.
    void onSaveDefaults();

public slots:
    void deactivate() override;
    void activate() override;
    void idle() override;
    void profileLoaded();
    void preview();

protected slots:
    void previewSquareSelected(const JRect<int32_t>& square);
    void togglePreview(bool on);
    void updateControls();
    void updateSettings();
    void showAdvancedSliders();
    void turboChkbox_Clicked();
    void previewDeselected();
    void resetAll();
    void resetLumSliders();
    void resetChromaSliders();
    void resetUSMSliders();
    void resetColorSamples();
    void saveAs();
    void open();
    void saveDefaults();
    void removeNoise();
    void updateChart();
    void slider_Changed(int);
    void usmAmountSlider_Moved(int pos);
    void usmRadiusSlider_Moved(int pos);
    void usmSuppressHalosChkbox_Clicked();
    void chartSlider_Changed(int);
    void updateChartSliders();
    void sampleBtn_Toggled(bool on);
    void eyedropper_Sampled(const JLabCoord& colour);
    void pageChanged(int index);
    void showHelp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enabling or disabling repaints only the chart (its cells turn grey).
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildStandardPage();
    QWidget* buildColorPage();
    // A row of label, slider and value label, each with the What's This `help`.
    void addSliderRow(class QGridLayout* grid, int row, const QString& caption, Slider s,
                      int labelWidth, bool advanced, const QString& help);

    JFilterSettings* settings() const;
    int channel() const;
    void setSliderPos(Slider s, int32_t pos);
    void setAmountLabel(float amount);
    void setRadiusLabel(float radius);
    bool usmDefaultZero() const;
    void clearSelection();
    void paintChart();

    void checkPreviewSize();
    // Stores the square with an even corner in the shown image's settings.
    void setPreviewRect(const JRect<int32_t>& r);
    void keepPreviewInside(bool visibleOnly);
    void computePreview();
    void showPreview();
    void showAfterImage();
    void removeNoiseNow();
    bool profileHasSamples() const;
    // Shows or hides the profile note for the shown image; whether it changed.
    bool updateProfileNote();

    JStatus* m_dialogStatus = nullptr;  // not owned
    JStatus* m_barStatus = nullptr;     // not owned
    std::unique_ptr<JSquareTool> m_squareTool;
    std::unique_ptr<JEyeDropper> m_eyeDropper;
    std::unique_ptr<JRaster> m_previewRaster;
    std::unique_ptr<JRasterPyramid> m_previewPyramid;
    // The viewer whose viewport was last given the preview pyramid as its
    // overlay: it must not keep drawing a pyramid that is remade or gone.
    QPointer<ImageViewer> m_overlayViewer;
    void dropOverlay();

    std::array<QSlider*, kSliders> m_sliders{};
    std::array<QLabel*, kSliders> m_labels{};
    QList<QWidget*> m_advancedWidgets;
    QCheckBox* m_advancedBox = nullptr;
    QCheckBox* m_coarseBox = nullptr;
    QCheckBox* m_turboBox = nullptr;
    QCheckBox* m_halosBox = nullptr;
    QToolButton* m_previewButton = nullptr;
    QToolButton* m_sampleButton = nullptr;
    QToolButton* m_removeButton = nullptr;
    QLabel* m_profileNote = nullptr;
    QTabWidget* m_tabs = nullptr;
    QRadioButton* m_lumRadio = nullptr;
    QRadioButton* m_colorsRadio = nullptr;
    QWidget* m_chart = nullptr;

    // In the shown image's settings; null for none. Cleared whenever the
    // sample list may change or another image may be shown.
    JColorSample* m_selected = nullptr;
    // The preview square's size, whether it is on and due, and how often it
    // was filtered.
    PreviewSquare m_square;
    // While raised, the handlers that copy controls into settings do nothing.
    int m_updating = 0;
};
