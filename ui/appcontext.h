#pragma once
// The application context of the graphical program: the settings store with
// its folders and criteria (AppSettings) plus what lives from start-up to exit
// around it: the scratch file and tile cache (asking for another folder when
// they cannot start), the help client with the help viewer it may have
// started, the profile library's folder, the count of open modal dialogs and
// the animated-selections flag.
//
// GUI thread only. create() before the main window is built, destroy() after
// it is gone; in between appSettings() is this context.

#include <QString>
#include <memory>

#include "process/settings/appsettings.h"
#include "ui/dialogdepth.h"

class HelpClient;

class AppContext : public AppSettings {
public:
    explicit AppContext(const Places& places = Places::ofProcess());
    // Shuts the tile cache down (which deletes the scratch file), then the
    // help client (which ends the help viewer), then the store.
    ~AppContext() override;

    // Builds the context, then starts the scratch file and the tile cache.
    // While they cannot start it says why and lets the user choose another
    // scratch folder in the preferences; Cancel there undoes everything and
    // gives false (the program then ends with status 1). Then sets the
    // profile library's folder and the animation flag. The match criteria are
    // loaded first, so that the preferences see the stored ones.
    [[nodiscard]] static bool create();
    // Ends the context; nothing when there is none.
    static void destroy() { AppSettings::destroy(); }
    // The context when it is the graphical program's, else null.
    static AppContext* instance();

    // The folder of the help collection: the application folder + "/doc".
    QString docDir() const;
    // The scratch folder in use: "scratch/scratch_dir", else the system's
    // temporary folder, as start-up found it; "/" before that.
    const QString& scratchDir() const { return m_scratchDir; }
    // The scratch file in use; empty before it has started.
    const QString& scratchFile() const { return m_scratchFile; }

    // Shows a page of the user guide ("index.htm", "noise_filter.htm#preview")
    // in the help viewer. A name that is no page name (helpPageUrl) is
    // refused with a warning; when the viewer cannot show it, a box says why
    // (for one, that the viewer is not installed and which package brings
    // it). Nothing without a context.
    static void showHelp(const QString& page);
    // Replaces the help client (the viewer of a running one ends); tests
    // install a recording one. The context starts with an AssistantClient on
    // docDir() + "/calvora.qhc".
    void setHelpClient(std::unique_ptr<HelpClient> client);

    // Says once per run, in a warning box over parent, that settings cannot
    // be saved and in which file, as soon as a write has failed; the program
    // goes on with the values in memory. While a modal dialog is open it
    // waits, so that a failure of the dialog's own writes shows after it
    // closes. Nothing without a context. Called from the idle timer.
    static void tellIfSettingsUnsaved(QWidget* parent);

    // Counts the modal dialogs that are open: false just before a modal run,
    // true just after it. The main window's held keys act only while none is
    // open. Counted for the process, so boxes shown without a context count too.
    static void adjustDialogDepth(bool closing) { DialogDepth::adjust(closing); }
    static bool noDialogOpen() { return DialogDepth::depth() == 0; }
    static int dialogDepth() { return DialogDepth::depth(); }

    // True while create() sets up the scratch file; the preferences dialog
    // leaves out its restart notices meanwhile.
    static bool initializing() { return s_initializing; }

    // Point size of the small fonts (value labels, zoom indicator, viewer
    // texts; tool titles use one more).
    static int fontPointSize() { return 8; }

    // Whether selection outlines march; one flag for every view.
    static bool animateSelections() { return s_animateSelections; }
    static void setAnimateSelections(bool animate) { s_animateSelections = animate; }

private:
    // The start-up after construction; false when the user gave up.
    bool init();
    // One attempt to start the tile cache with what the settings say now:
    // the text to show when it fails, else an empty string.
    QString startTileCache();
    QString scratchDirFromSettings() const;

    QString m_scratchDir = QStringLiteral("/");
    QString m_scratchFile;
    std::unique_ptr<HelpClient> m_help;

    static bool s_initializing;
    static bool s_animateSelections;
};
