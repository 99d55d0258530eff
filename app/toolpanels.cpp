/*
 * Builds the tool panels, puts them into the first of two stacks and connects their signals to
 * each other and to the window's edit commands. The constructor needs only the central widget;
 * createPanels then fills the members that the accessors return, so those are null until it has
 * run. Later calls go to both stacks, as a panel can sit in either. layoutFor moves panels between
 * them, and m_split remembers the last arrangement so that only a crossing of the height limit
 * moves anything.
 */
#include "app/toolpanels.h"

#include <QToolButton>

#include "app/windowactions.h"
#include "core/jex.h"
#include "panels/autoprocessor.h"
#include "panels/metadataviewer.h"
#include "panels/noisefilter.h"
#include "panels/noiseprofiler.h"
#include "panels/undobrush.h"
#include "ui/jwhatsthis.h"
#include "ui/mainwindowbase.h"
#include "view/imagerecord.h"
#include "view/toolstack.h"

ToolPanels::ToolPanels(QWidget* central) {
    m_stack1 = new ToolStack(central);
    m_stack2 = new ToolStack(central);
    m_stack2->hide();
    for (ToolStack* stack : {m_stack1, m_stack2})
        stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

// Run it once, with the actions already made: add writes to actions[command] at once, and a second
// run would make a second set of panels.
void ToolPanels::createPanels(MainWindowBase& window, const WindowActions& actions) {
    // Gives the panel its button in the first stack, and the help text to
    // the button and to the action that raises it.
    auto add = [&](ToolBase* panel, const char* icon, Command command, const QString& help) {
        QToolButton* button = m_stack1->addTool(panel, QString::fromLatin1(icon));
        makeWhatsThis(button, help);
        actions[command]->setWhatsThis(help);
    };

    m_noiseProfiler = new NoiseProfiler(&window);
    add(m_noiseProfiler, "profile.png", Command::ToolNoiseProfiler,
        JTR("This button activates the <b>Noise Profiler</b> tool. It measures the noise levels "
            "of an image and opens or creates the noise profile that is used before removing "
            "noise. Automatic profile loading for images with EXIF data is enabled in the "
            "preferences."));

    m_noiseFilter = new NoiseFilter(&window);
    add(m_noiseFilter, "magic-wand.png", Command::ToolNoiseFilter,
        JTR("This button activates the <b>Noise Filter</b> tool. Use it after a noise profile "
            "has been loaded or created."));
    // Wired both ways: a profile the profiler loads goes to the filter, and the filter's request
    // to save defaults ends in the profiler's save. Qt drops a connection when either panel is
    // destroyed.
    QObject::connect(m_noiseProfiler, &NoiseProfiler::onProfileLoaded, m_noiseFilter,
                     &NoiseFilter::profileLoaded);
    QObject::connect(m_noiseFilter, &NoiseFilter::onSaveDefaults, m_noiseProfiler,
                     &NoiseProfiler::save);

    m_undoBrush = new UndoBrush(&window);
    add(m_undoBrush, "undo_brush.png", Command::ToolUndoBrush,
        JTR("This button activates the <b>Fadewand</b>. Paint with it over areas where the noise "
            "reduction is to be undone or faded, typically fine texture. It also works on "
            "batch-processed images once their unfiltered file has been loaded as undo "
            "buffer."));
    QObject::connect(m_undoBrush, &UndoBrush::undoAllRequested, &window,
                     &MainWindowBase::editUndoBrush);
    QObject::connect(m_undoBrush, &UndoBrush::undoStrokeRequested, &window,
                     &MainWindowBase::editUndoStroke);
    QObject::connect(m_undoBrush, &UndoBrush::redoStrokeRequested, &window,
                     &MainWindowBase::editRedoStroke);
    QObject::connect(m_undoBrush, &UndoBrush::redoAllRequested, &window,
                     &MainWindowBase::editRedoBrush);

    m_autoProcessor = new AutoProcessor(&window);
    QObject::connect(m_autoProcessor, &AutoProcessor::idleChanged, &window,
                     &MainWindowBase::setActionsEnabled);
    add(m_autoProcessor, "gears_run.png", Command::ToolAutoProcessor,
        JTR("While the <b>Auto Processor</b> is active, every image sent to the program (from "
            "another application, by drag and drop or through the open dialog) is processed "
            "unattended with the current settings."));

    struct Viewer {
        // Points at the member to fill, so that the loop can set m_infoViewer and its two siblings
        // through the table.
        MetadataViewer** panel;
        QString title;
        const char* icon;
        Command command;
        QString help;
        // The sections to show: the info viewer has the first two, the others one each.
        bool summary, fileInfo, exif, iptc;
    };
    const Viewer viewers[] = {
        {&m_infoViewer, JTR("Info viewer"), "information.png", Command::ToolInfoViewer,
         JTR("The <b>Info viewer</b> shows summary information about the current image."), true,
         true, false, false},
        {&m_exifViewer, JTR("EXIF viewer"), "info_exif.png", Command::ToolEXIFViewer,
         JTR("The <b>EXIF viewer</b> shows exposure and other data when present."), false, false,
         true, false},
        {&m_iptcViewer, JTR("IPTC viewer"), "info_iptc.png", Command::ToolIPTCViewer,
         JTR("The <b>IPTC viewer</b> shows captions and other IPTC information."), false, false,
         false, true},
    };
    for (const Viewer& v : viewers) {
        auto* panel = new MetadataViewer(&window);
        *v.panel = panel;
        panel->setTitle(v.title);
        panel->setShowSummary(v.summary);
        panel->setShowFileInfo(v.fileInfo);
        panel->setShowExif(v.exif);
        panel->setShowIptc(v.iptc);
        panel->showMetadata(nullptr);
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        add(panel, v.icon, v.command, v.help);
        makeWhatsThis(panel, v.help);
    }
    m_stack1->raiseTool(m_noiseProfiler);
}

void ToolPanels::raise(ToolBase* tool) const {
    // A stack that does not hold the panel ignores it.
    m_stack1->raiseTool(tool);
    m_stack2->raiseTool(tool);
}

bool ToolPanels::isShown(const ToolBase* tool) const {
    return m_stack1->currentTool() == tool || m_stack2->currentTool() == tool;
}

void ToolPanels::idle(bool enabled) const {
    m_stack1->idle(enabled);
    m_stack2->idle(enabled);
}

// Call it after createPanels: new panels go to the first stack only, so an earlier switch to tall
// would set m_split and leave the viewers behind.
void ToolPanels::layoutFor(int windowHeight) {
    // 700 itself still counts as short: 700 gives false, 701 true. Going from 720 to 900 changes
    // nothing, while 720 to 680 moves the viewers back.
    const bool tall = windowHeight > 700;
    if (tall == m_split)
        return;
    m_split = tall;
    if (tall) {
        // The 4 matches the four panels that createPanels adds ahead of the viewers, at positions
        // 0 to 3. A panel added before the viewers would need another number here.
        m_stack1->moveToolsFrom(*m_stack2, 4);
        m_stack2->show();
    } else {
        m_stack1->moveToolsBack(*m_stack2);
        m_stack2->hide();
    }
}
