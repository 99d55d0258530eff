#pragma once
// The "Fadewand" tool panel: owns the Fadewand brush (JUndoBrush), gives the
// user its mode, channels, edge, radius and strength, draws its weight
// pattern, and offers the stroke undo and redo buttons, which run the main
// window's commands.
//
// The panel hands its brush to the image view only while it is current and
// the active document has a before image of its own size; otherwise it
// withdraws the mouse tool, disables its settings and says why in red over
// the pattern. The settings live in the widgets for the program's run and
// are not stored.
//
// Threads: GUI thread only. Ownership: the panel owns the brush; widgets
// belong to the panel.

#include <memory>

#include "view/toolbase.h"

class JUndoBrush;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QToolButton;

class UndoBrush : public ToolBase {
    Q_OBJECT
public:
    static constexpr int kDefaultRadius = 30;
    static constexpr int kDefaultStrength = 75;

    explicit UndoBrush(QWidget* parent = nullptr);
    ~UndoBrush() override;

    // Whether the active document lets the brush work on it.
    enum class Usability {
        NoImage,
        NothingToUndo,  // no before image
        OtherSize,      // the before image's width or height differs
        Usable,
    };
    Usability usability() const;
    // The red warning over the pattern: empty with no image or a usable one.
    QString warning() const;

    // For tests.
    JUndoBrush* brush() const { return m_brush.get(); }
    QGroupBox* modeGroup() const { return m_modeBox; }
    QGroupBox* channelGroup() const { return m_channelBox; }
    QGroupBox* traitsBox() const { return m_traitsBox; }
    QToolButton* resetButton() const { return m_resetButton; }
    QToolButton* undoAllButton() const { return m_undoAllButton; }
    QToolButton* undoStrokeButton() const { return m_undoStrokeButton; }
    QToolButton* redoStrokeButton() const { return m_redoStrokeButton; }
    QToolButton* redoAllButton() const { return m_redoAllButton; }
    QRadioButton* undoRadio() const { return m_undoRadio; }
    QRadioButton* redoRadio() const { return m_redoRadio; }
    QRadioButton* lumRadio() const { return m_lumRadio; }
    QRadioButton* chromaRadio() const { return m_chromaRadio; }
    QRadioButton* allRadio() const { return m_allRadio; }
    QRadioButton* softRadio() const { return m_softRadio; }
    QRadioButton* hardRadio() const { return m_hardRadio; }
    QSlider* radiusSlider() const { return m_radiusSlider; }
    QSlider* strengthSlider() const { return m_strengthSlider; }
    QLabel* radiusLabel() const { return m_radiusLabel; }
    QLabel* strengthLabel() const { return m_strengthLabel; }
    QWidget* patternView() const { return m_patternView; }

signals:
    // The stroke buttons' requests; the main window connects them to its
    // brush commands, which catch their own failures. Without a main window
    // nothing listens and the buttons do nothing.
    void undoAllRequested();
    void undoStrokeRequested();
    void redoStrokeRequested();
    void redoAllRequested();

public slots:
    void deactivate() override;
    void activate() override;
    // Enables the stroke buttons by what the document can undo and redo.
    void idle() override;

protected slots:
    // Copies the widgets into the brush and repaints the pattern.
    void updateBrush();
    void showHelp();
    void resetAll();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setSettingsEnabled(bool on);

    std::unique_ptr<JUndoBrush> m_brush;
    QGroupBox* m_modeBox = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QGroupBox* m_channelBox = nullptr;
    QButtonGroup* m_channelGroup = nullptr;
    QGroupBox* m_traitsBox = nullptr;
    QButtonGroup* m_edgeGroup = nullptr;
    QToolButton* m_resetButton = nullptr;
    QRadioButton* m_lumRadio = nullptr;
    QRadioButton* m_chromaRadio = nullptr;
    QRadioButton* m_allRadio = nullptr;
    QRadioButton* m_undoRadio = nullptr;
    QRadioButton* m_redoRadio = nullptr;
    QRadioButton* m_softRadio = nullptr;
    QRadioButton* m_hardRadio = nullptr;
    QSlider* m_radiusSlider = nullptr;
    QLabel* m_radiusLabel = nullptr;
    QSlider* m_strengthSlider = nullptr;
    QLabel* m_strengthLabel = nullptr;
    QToolButton* m_undoAllButton = nullptr;
    QToolButton* m_undoStrokeButton = nullptr;
    QToolButton* m_redoStrokeButton = nullptr;
    QToolButton* m_redoAllButton = nullptr;
    QWidget* m_patternView = nullptr;
};
