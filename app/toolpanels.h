#pragma once
// The main window's tool panels (noise profiler, noise filter, Fadewand,
// automatic processing and the three metadata viewers) in their two tool
// stacks: the second stack takes the metadata viewers while the window is
// taller than 700 pixels. The panels are wired to each other and to the
// window's commands here.
//
// GUI thread only. Ownership: the panels and stacks are Qt children of the
// window; this object keeps pointers to them.

class AutoProcessor;
class MainWindowBase;
class MetadataViewer;
class NoiseFilter;
class NoiseProfiler;
class ToolBase;
class ToolStack;
class UndoBrush;
class QWidget;
class WindowActions;

class ToolPanels {
public:
    // Makes the two stacks in `central`, the second one hidden.
    explicit ToolPanels(QWidget* central);
    // Makes every panel as a child of `window`, each with its button in the
    // first stack and its help on that button and on the action that raises
    // it, and raises the noise profiler. The window connects the stacks
    // first: raising a panel hands its mouse tool to the window.
    void createPanels(MainWindowBase& window, const WindowActions& actions);
    ToolPanels(const ToolPanels&) = delete;
    ToolPanels& operator=(const ToolPanels&) = delete;

    ToolStack* stack(int index) const { return index == 0 ? m_stack1 : m_stack2; }
    NoiseProfiler* noiseProfiler() const { return m_noiseProfiler; }
    NoiseFilter* noiseFilter() const { return m_noiseFilter; }
    UndoBrush* undoBrush() const { return m_undoBrush; }
    AutoProcessor* autoProcessor() const { return m_autoProcessor; }
    MetadataViewer* infoViewer() const { return m_infoViewer; }
    MetadataViewer* exifViewer() const { return m_exifViewer; }
    MetadataViewer* iptcViewer() const { return m_iptcViewer; }

    // Raises the panel in whichever stack holds it.
    void raise(ToolBase* tool) const;
    // Whether either stack shows the panel.
    bool isShown(const ToolBase* tool) const;
    // The idle step: the panels may act on the active image when `enabled`.
    void idle(bool enabled) const;
    // Moves the metadata viewers to the second stack for a tall window and
    // back for a short one.
    void layoutFor(int windowHeight);
    bool split() const { return m_split; }

private:
    ToolStack* m_stack1 = nullptr;
    ToolStack* m_stack2 = nullptr;
    NoiseProfiler* m_noiseProfiler = nullptr;
    NoiseFilter* m_noiseFilter = nullptr;
    UndoBrush* m_undoBrush = nullptr;
    AutoProcessor* m_autoProcessor = nullptr;
    MetadataViewer* m_infoViewer = nullptr;
    MetadataViewer* m_exifViewer = nullptr;
    MetadataViewer* m_iptcViewer = nullptr;
    bool m_split = false;  // the metadata viewers are in the second stack
};
