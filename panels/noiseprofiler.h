#pragma once
// The "Noise Profiler" tool panel: shows and edits the noise profile of the
// active image (ImageRecord::profile()). An information table of the
// profile's name and annotations, a chart of its noise model per chart patch,
// channel and scale, the noise index, and the commands that load, save,
// annotate, reset and build the profile, by hand with the noise sampler or
// automatically. The panel keeps no profile of its own.
//
// The main window gives it the dialog progress channel (setProgressTarget),
// calls autoLoadProfile right after a newly opened image became active, and
// wires onProfileLoaded() / save() to the noise filter panel.
//
// Threads: GUI thread only. Automatic profiling runs synchronously; its
// progress object lets events through, so slots may run in between.

#include <QString>

#include "view/toolbase.h"

class JNoiseProfile;
class JNoiseSample;
class JNoiseSampler;
class JProfileHeader;
class JStatus;
class QButtonGroup;
class QFrame;
class QLabel;
class QTextEdit;
class QToolButton;

class NoiseProfiler : public ToolBase {
    Q_OBJECT
public:
    explicit NoiseProfiler(QWidget* parent = nullptr);
    ~NoiseProfiler() override;

    // The dialog progress object for automatic profiling; not owned.
    void setProgressTarget(JStatus* status) { m_progressTarget = status; }
    JStatus* progressTarget() const { return m_progressTarget; }

    // Loads a file into the active image's profile; on success writes
    // "profile_dlg/prev_path" and emits onProfileLoaded(). A failure is shown
    // and changes nothing. Returns whether it loaded.
    bool loadProfile(const QString& path);
    // The folder in which the save chooser starts (see "profile_dlg/auto_dir").
    QString makeProfileFolder(QWidget* parent, const JProfileHeader& header);
    // Automatic profiling of the active image: mode 0 the whole image (full
    // search), 1 a photographed chart (quick search).
    void runAutoProfile(int mode);
    // Whether an automatic profiling runs now (in any panel).
    static bool autoProfiling() { return s_autoProfileDepth > 0; }

    // The widgets, for the window's wiring and for tests.
    QToolButton* openButton() const { return m_openButton; }
    QToolButton* saveButton() const { return m_saveButton; }
    QToolButton* editInfoButton() const { return m_editInfoButton; }
    QToolButton* autoLoaderButton() const { return m_autoLoaderButton; }
    QToolButton* chartButton(int channel) const;
    QToolButton* sampleButton() const { return m_sampleButton; }
    QToolButton* resetButton() const { return m_resetButton; }
    QToolButton* autoProfileButton() const { return m_autoProfileButton; }
    QToolButton* quickProfileButton() const { return m_quickProfileButton; }
    QTextEdit* infoView() const { return m_infoView; }
    QFrame* chartFrame() const { return m_chartFrame; }
    QLabel* noiseIndexLabel() const { return m_noiseIndexLabel; }
    JNoiseSampler* sampler() const { return m_sampler; }

    // The chart's geometry: cells on a 16-pixel pitch from 10 pixels below
    // the frame's top, five 2-pixel bars per cell on a 3-pixel pitch.
    static constexpr int kCellPitch = 16;
    static constexpr int kChartTop = 10;

public slots:
    void activate() override;
    void deactivate() override;
    // Keeps the stack button usable while the panel is disabled.
    void setToolEnabled(bool on) override;
    // Saves under the profile's own path at once, or through the save
    // chooser when it has none.
    virtual void save();
    // The auto-loader: the library's best match for the active image, else
    // the profile used last; nothing and no message when neither exists.
    void autoLoadProfile(JStatus* status);
    virtual void refresh();

signals:
    void onProfileLoaded();

protected slots:
    virtual void sampleButton_clicked();
    virtual void resetButton_clicked();
    virtual void editInfoButton_clicked();
    virtual void setAutoLoaderDefaults();
    virtual void openButton_clicked();
    virtual void saveButton_clicked();
    virtual void helpButton_clicked();
    virtual void chartYRBtn_clicked() { updateChart(); }
    virtual void chartCrRBtn_clicked() { updateChart(); }
    virtual void chartCbRBtn_clicked() { updateChart(); }
    virtual void addSample(JNoiseSample& sample);
    virtual void removeSample(int32_t x, int32_t y);
    virtual void updateInfo();
    // Sets the noise index and requests a repaint of the chart, which the
    // frame's paint event draws.
    virtual void updateChart();
    virtual void updateViewport();
    virtual void autoProfileButton_Clicked() { runAutoProfile(0); }
    virtual void quickProfileButton_Clicked() { runAutoProfile(1); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    JNoiseProfile* activeProfile() const;
    // Paints the chart into chartFrame.
    void paintChart();
    int chartChannel() const;
    // Saves to `path` and registers it; false (after a warning) on failure.
    bool saveTo(const QString& path);

    QToolButton* m_openButton;
    QToolButton* m_saveButton;
    QTextEdit* m_infoView;
    QToolButton* m_editInfoButton;
    QToolButton* m_autoLoaderButton;
    QToolButton* m_chartYRBtn;
    QToolButton* m_chartCrRBtn;
    QToolButton* m_chartCbRBtn;
    QFrame* m_chartFrame;
    QLabel* m_noiseIndexLabel;
    QToolButton* m_sampleButton;
    QToolButton* m_resetButton;
    QToolButton* m_autoProfileButton;
    QToolButton* m_quickProfileButton;
    JNoiseSampler* m_sampler;             // owned
    JStatus* m_progressTarget = nullptr;  // not owned
    QButtonGroup* m_channelGroup;

    static int s_autoProfileDepth;
};
