/*
 * Builds the window's commands from two constant tables and places them in the menus and the tool
 * bar. The constructor works in a fixed order: the actions first, stored by command, then the
 * menus and the bar, which pick them up by command or as the channel and layout groups. A command
 * thus has one action wherever it appears, so its enabled state, text and check mark agree
 * everywhere. The window is the parent of the actions, groups and menus. No action is connected to
 * its work here.
 */
#include "app/windowactions.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QWhatsThis>
#include <initializer_list>

#include "core/jex.h"
#include "process/settings/appsettings.h"
#include "ui/appcontext.h"
#include "ui/jicons.h"
#include "view/jviewport.h"

namespace {

// One action of the menus and the tool bar. A row without help gets it from
// the panel it raises (the window's tool stack) or has none.
struct CommandRow {
    // Where the action is stored: its numeric value is the position in m_actions, so the table's
    // own order has no say in finding an action.
    Command command;
    const char* text;
    QKeyCombination key;
    const char* icon;
    const char* status;
    const char* help;
};

// Marks a text for the translation tools and yields it unchanged. The tables keep plain literals;
// the translation itself waits until the actions are made, when the translator can be in place.
#define T(text) QT_TRANSLATE_NOOP("Calvora", text)
// Combines to 0, which makeAction takes as having no shortcut.
const QKeyCombination kNoKey = QKeyCombination::fromCombined(0);

// In the order the actions are made; the channel actions come after the
// zoom rows.
const CommandRow kCommands[] = {
    {Command::FileOpen, T("&Open..."), Qt::CTRL | Qt::Key_O, "folder.png", T("Open an image file"),
     T("<b>Open</b> loads a JPEG or uncompressed TIFF file. The dialog starts in the folder of "
       "the last successful open.")},
    {Command::FileOpenChart, T("Open profiling chart"), kNoKey, nullptr,
     T("Open calibration_chart.jpg"),
     T("<b>Open profiling chart</b> loads the calibration target for making noise profiles. "
       "Photograph it slightly out of focus, once for every ISO setting of your camera, then "
       "profile each photograph in the noise profiler (\"Full Auto Profile\"), annotate the "
       "profile and save it.")},
    {Command::FileClose, T("Close"), Qt::CTRL | Qt::Key_W, "folder_closed.png",
     T("Close active image"),
     T("<b>Close</b> closes the active image, asking to save it when it was changed.")},
    {Command::FileSave, T("&Save"), Qt::CTRL | Qt::Key_S, "disk_blue.png", T("Save active image"),
     T("<b>Save</b> overwrites the file of the last save, else the file the image was opened "
       "from. By default the first save of an image asks for a new place (see the "
       "preferences).")},
    {Command::FileSaveAs, T("Save As..."), Qt::SHIFT | Qt::CTRL | Qt::Key_S, "save_as.png",
     T("Save active image to different file"),
     T("<b>Save As</b> asks for a new place. A preference decides whether its dialog starts in "
       "the folder of the last Save As or of the last open.")},
    {Command::FileRevert, T("Revert"), kNoKey, nullptr, T("Reload image from disk"),
     T("<b>Revert</b> reloads the last saved version, replacing the current contents.")},
    {Command::FileLoadUndoBuffer, T("Load undo buffer..."), kNoKey, nullptr,
     T("Load image into undo buffer"),
     T("<b>Load undo buffer</b> loads an image into the undo buffer of the active image, so that "
       "the Fadewand can be used on the results of a batch. Both images must have the same "
       "dimensions.")},
    {Command::FileBatchProcess, T("Batch process..."), kNoKey, "gears.png",
     T("Filter multiple images in a batch"),
     T("<b>Batch process</b> opens the batch dialog, which processes whole folders.")},
    // Its help names the profiles folder: filled in when the action is made.
    {Command::FileInstallProfiles, T("Install noise profiles..."), kNoKey, nullptr,
     T("Copy noise profiles to correct locations"),
     T("<b>Install noise profiles</b> scans a chosen folder and its sub-folders for noise "
       "profiles and copies them into sub-folders named after each profile's annotations, "
       "created when missing. "
       "The profiles are copied to child folders of the NoiseProfiles folder (%1).  ")},
    {Command::FileExit, T("Exit"), Qt::CTRL | Qt::Key_Q, nullptr, T("Quit application"),
     T("<b>Exit</b> closes all images, asking to save changed ones, and ends the program.")},

    {Command::EditUndo, T("Undo"), Qt::CTRL | Qt::Key_Z, "undo.png", T("Undo changes"),
     T("<b>Undo</b> takes back the last major operation on the active image, such as filtering "
       "or a rotation. There is one level of undo per image; brush strokes and checkpoints have "
       "their own commands.")},
    {Command::EditUndoStroke, T("Undo stroke"), kNoKey, nullptr, T("Undo one brush stroke"),
     T("<b>Undo stroke</b> undoes the last brush stroke of the Fadewand. Only the four most "
       "recent strokes can be undone one by one; older strokes are merged into one undo step.")},
    {Command::EditUndoBrush, T("Undo all strokes"), kNoKey, nullptr, T("Undo all brush strokes"),
     T("<b>Undo all strokes</b> undoes all recent brush strokes of the Fadewand.")},
    {Command::EditRedo, T("Redo"), Qt::SHIFT | Qt::CTRL | Qt::Key_Z, "redo.png", T("Redo changes"),
     T("<b>Redo</b> reverses the last Undo.")},
    {Command::EditRedoStroke, T("Redo stroke"), kNoKey, nullptr, T("Redo one brush stroke"),
     T("<b>Redo stroke</b> re-applies one undone brush stroke.")},
    {Command::EditRedoBrush, T("Redo all strokes"), kNoKey, nullptr, T("Redo all brush strokes"),
     T("<b>Redo all strokes</b> reverses all undos of brush strokes.")},
    {Command::EditSaveCheckpoint, T("Save checkpoint"), kNoKey, nullptr, T("Save checkpoint"),
     T("<b>Save checkpoint</b> records a snapshot of the image, one per open image.")},
    {Command::EditRevertCheckpoint, T("Revert to checkpoint"), kNoKey, nullptr,
     T("Revert to checkpoint"),
     T("<b>Revert to checkpoint</b> restores the snapshot that Save checkpoint recorded.")},
    {Command::EditDiscardCheckpoint, T("Discard checkpoint"), kNoKey, nullptr,
     T("Discard checkpoint"),
     T("<b>Discard checkpoint</b> deletes the snapshot, freeing its disk space and memory.")},
    {Command::EditPreferences, T("Preferences..."), kNoKey, nullptr,
     T("Configure application settings"),
     T("<b>Preferences</b> opens the preferences dialog: image cache and scratch folder, saving, "
       "threads, profiles, icons, zoom and preview size.")},
    {Command::ClearSettings, T("Clear settings"), kNoKey, nullptr, T("Clear registry items"),
     T("<b>Clear settings</b> restores most stored preferences to their defaults, after a "
       "question.")},

    {Command::ZoomIn, T("Zoom in"), Qt::CTRL | Qt::Key_Equal, "zoom_in.png",
     T("Increase view magnification"), T("<b>Zoom in</b> increases the magnification.")},
    {Command::ZoomOut, T("Zoom out"), Qt::CTRL | Qt::Key_Minus, "zoom_out.png",
     T("Decrease view magnification"), T("<b>Zoom out</b> decreases the magnification.")},
    {Command::ZoomActual, T("Zoom to actual size"), Qt::CTRL | Qt::ALT | Qt::Key_0, "view.png",
     T("Set view to 100% magnification"),
     T("<b>Zoom to actual size</b> shows the image at 1:1 magnification (\"actual pixels\"): one "
       "image pixel on one screen pixel. A preference applies it when an image is opened.")},
    {Command::ZoomFit, T("Zoom to fit window"), Qt::CTRL | Qt::Key_0, "window_view.png",
     T("Fit view to window"),
     T("<b>Zoom to fit window</b> fits the whole image into the viewing area. A preference "
       "applies it when an image is opened.")},

    {Command::ToolNoiseProfiler, T("Noise profiler"), kNoKey, nullptr, T("Activate noise profiler"),
     nullptr},
    {Command::ToolNoiseFilter, T("Noise filter"), kNoKey, nullptr, T("Activate noise filter"),
     nullptr},
    {Command::ToolUndoBrush, T("Fadewand"), kNoKey, nullptr, T("Activate the Fadewand"), nullptr},
    {Command::ToolAutoProcessor, T("Auto Processor"), kNoKey, nullptr, T("Activate auto processor"),
     nullptr},
    {Command::ToolInfoViewer, T("Info viewer"), kNoKey, nullptr,
     T("Activate file information viewer"), nullptr},
    {Command::ToolEXIFViewer, T("EXIF viewer"), kNoKey, nullptr, T("Activate EXIF viewer"),
     nullptr},
    {Command::ToolIPTCViewer, T("IPTC viewer"), kNoKey, nullptr, T("Activate IPTC viewer"),
     nullptr},
    {Command::ToolRotateLeft90, T("Rotate left 90 degrees"), kNoKey, nullptr,
     T("Rotate image left by 90 degrees"),
     T("<b>Rotate left 90 degrees</b> turns the active image 90 degrees counter-clockwise. "
       "Edit &gt; Undo turns it back.")},
    {Command::ToolRotateRight90, T("Rotate right 90 degrees"), kNoKey, nullptr,
     T("Rotate image right by 90 degrees"),
     T("<b>Rotate right 90 degrees</b> turns the active image 90 degrees clockwise. "
       "Edit &gt; Undo turns it back.")},
    {Command::ToolRotate180, T("Rotate 180 degrees"), kNoKey, nullptr,
     T("Rotate image by 180 degrees"),
     T("<b>Rotate 180 degrees</b> turns the active image upside down. Edit &gt; Undo turns it "
       "back.")},

    {Command::ViewSingle, T("View single window"), kNoKey, "window.png", T("View a single image"),
     T("<b>View single window</b> shows all images in one stack, one at a time; a tab brings an "
       "image to the top.")},
    {Command::ViewSplitH, T("Horizontal split"), kNoKey, "window_split_hor.png",
     T("Split view into two side-by-side panes"),
     T("<b>Horizontal split</b> shows two stacks of images side by side, for comparing images.")},
    {Command::ViewSplitV, T("Vertical split"), kNoKey, "window_split_ver.png",
     T("Split view into two above-and-below panes"),
     T("<b>Vertical split</b> shows two stacks of images, one above the other.")},
    {Command::ViewSplit4, T("Four-way split"), kNoKey, "window_split_4.png",
     T("Split view into four panes"),
     T("<b>Four-way split</b> shows four stacks of images, two above two.")},
    {Command::ViewBeforeAfter, T("Toggle before/after view"), kNoKey, "nav_left_blue.png",
     T("View undo buffer"), nullptr},
    {Command::HelpContents, T("User guide..."), kNoKey, nullptr, T("View documentation"),
     T("<b>User guide</b> opens the detailed documentation in the help viewer.")},
    {Command::AboutBox, T("About Calvora..."), kNoKey, nullptr, T("About Calvora"),
     T("<b>About Calvora</b> shows the program's version.")},
};

// The channel actions in their order, each with the viewer mode it shows:
// making the actions, choosing one and checking the one the viewer shows all
// read this one table.
struct ChannelRow {
    JViewport::DisplayMode mode;
    const char* text;
    const char* icon;
    const char* status;
    const char* help;
};
// A row's position is the channel's index everywhere: in channelMode, in the group's list of
// actions, and so in the menu and the bar. All must stay first, because the first action is the
// one checked at the start. To add a channel, add a row; channelCount follows.
const ChannelRow kChannels[] = {
    {JViewport::DisplayMode::All, T("View all channels"), "bullet_square_rgb.png",
     "View all color channels", T("<b>View all channels</b> shows the image in full colour.")},
    {JViewport::DisplayMode::Y, T("View luminance (Y) channel"), "bullet_square_gray.png",
     "View luminance (Y) channel",
     T("<b>View luminance (Y) channel</b> shows the luminance component as a grey picture. "
       "Images are analysed and filtered in the three YCrCb channels, luminance (Y) and the two "
       "chroma channels.")},
    {JViewport::DisplayMode::Cr, T("View Cr chroma channel"), "bullet_square_cr.png",
     "View red-green chroma (Cr) channel",
     T("<b>View Cr chroma channel</b> shows the red-green chroma component, one of the YCrCb "
       "channels in which images are filtered.")},
    {JViewport::DisplayMode::Cb, T("View Cb chroma channel"), "bullet_square_cb.png",
     "View blue-yellow chroma (Cb) channel",
     T("<b>View Cb chroma channel</b> shows the blue-yellow chroma component, one of the YCrCb "
       "channels in which images are filtered.")},
    {JViewport::DisplayMode::Red, T("View red channel"), "bullet_square_red.png",
     "View red channel", T("<b>View red channel</b> shows the red component.")},
    {JViewport::DisplayMode::Green, T("View green channel"), "bullet_square_green.png",
     "View green channel", T("<b>View green channel</b> shows the green component.")},
    {JViewport::DisplayMode::Blue, T("View blue channel"), "bullet_square_blue.png",
     "View blue channel", T("<b>View blue channel</b> shows the blue component.")},
};
#undef T

// The window owns the action, which lives as long as it does. Optional parts are set only when the
// row has them: a missing icon or help is null, a missing key 0. Without help the What's This text
// stays empty, and for the panel commands ToolPanels::createPanels sets it later.
QAction* makeAction(QMainWindow& window, const CommandRow& row) {
    auto* action = new QAction(JTR(row.text), &window);
    if (row.key.toCombined() != 0)
        action->setShortcut(QKeySequence(row.key));
    if (row.icon)
        action->setIcon(JIconFactory::instance().icon(QString::fromLatin1(row.icon)));
    action->setStatusTip(JTR(row.status));
    if (row.help)
        action->setWhatsThis(JTR(row.help));
    return action;
}

}  // namespace

// Puts 8 pixels of empty space between groups of buttons, as an empty label of fixed width. It
// draws no line, which a separator may do in some styles. The bar is its parent and deletes it.
void addToolBarGap(QToolBar* bar) {
    auto* gap = new QLabel(bar);
    gap->setFixedWidth(8);
    bar->addWidget(gap);
}

// The order matters: createMenus and createToolBar read the stored actions and both groups, which
// only createActions sets. The settings and the icon factory must be usable by then, since
// createActions asks both.
WindowActions::WindowActions(QMainWindow& window) {
    createActions(window);
    createMenus(window);
    createToolBar(window);
}

// Taken from the table at compile time: seven rows now, so valid indexes are 0 to 6.
int WindowActions::channelCount() {
    return int(std::size(kChannels));
}

// The caller keeps index between 0 and channelCount() - 1. Index 2, for example, gives the mode
// Cr.
uint32_t WindowActions::channelMode(int index) {
    return uint32_t(kChannels[index].mode);
}

// Brings the check marks in line with the mode the viewer shows. setChecked emits toggled but not
// triggered, so this does not count as the user choosing a channel. A mode that no row has
// unchecks them all.
void WindowActions::checkChannel(uint32_t mode) const {
    const QList<QAction*> actions = m_channels->actions();
    // Action i came from row i, as createActions adds them in table order. The second bound keeps
    // channelMode inside the table should the group ever get more actions.
    for (int i = 0; i < actions.size() && i < channelCount(); ++i)
        actions[i]->setChecked(channelMode(i) == mode);
}

void WindowActions::createActions(QMainWindow& window) {
    for (const CommandRow& row : kCommands) {
        // The channels are made when the loop reaches this row, between the zoom and the tool
        // commands. It is the only place that sets m_channels, so this row must stay in the table,
        // and once: a second one would make a second group.
        if (row.command == Command::ToolNoiseProfiler) {
            m_channels = new QActionGroup(&window);
            m_channels->setExclusive(true);
            for (const ChannelRow& c : kChannels) {
                auto* a = new QAction(JTR(c.text), &window);
                a->setIcon(JIconFactory::instance().icon(QString::fromLatin1(c.icon)));
                a->setStatusTip(QString::fromLatin1(c.status));
                a->setCheckable(true);
                a->setWhatsThis(JTR(c.help));
                m_channels->addAction(a);
            }
            // An exclusive group starts with nothing checked; the first row is All, the
            // full-colour view.
            m_channels->actions().first()->setChecked(true);
        }
        m_actions[size_t(row.command)] = makeAction(window, row);
    }
    // The help text still holds %1. It is replaced in the translated text, so a translation must
    // keep the placeholder as well. The folder is read once, at this moment.
    QAction* install = (*this)[Command::FileInstallProfiles];
    install->setWhatsThis(install->whatsThis().arg(appSettings()->profilesFolder()));

    // The four layouts exclude one another like the channels. The order of the list below is also
    // their order in the View menu and on the bar, as both take the group's actions whole.
    m_layouts = new QActionGroup(&window);
    m_layouts->setExclusive(true);
    for (Command c :
         {Command::ViewSingle, Command::ViewSplitH, Command::ViewSplitV, Command::ViewSplit4}) {
        (*this)[c]->setCheckable(true);
        m_layouts->addAction((*this)[c]);
    }
    (*this)[Command::ViewSingle]->setChecked(true);
    (*this)[Command::ViewBeforeAfter]->setCheckable(true);
}

// Makes the six menus. They are children of the window, as addMenu on the menu bar takes no
// ownership. Only File and Tools are kept in members, for use after this method; the others are
// reached through the bar.
void WindowActions::createMenus(QMainWindow& window) {
    // A command, a group's actions, or a separator (null).
    auto fill = [&](const QString& title, std::initializer_list<QObject*> entries) {
        QMenu* menu = new QMenu(title, &window);
        for (QObject* e : entries) {
            // Null has to be tested first: qobject_cast returns null for it as well, and it would
            // then be added as an action. What is neither null nor a group is cast without a test,
            // so only actions may be passed otherwise.
            if (!e)
                menu->addSeparator();
            else if (auto* group = qobject_cast<QActionGroup*>(e))
                menu->addActions(group->actions());
            else
                menu->addAction(static_cast<QAction*>(e));
        }
        return menu;
    };
    using C = Command;
    const auto& a = *this;
    m_fileMenu =
        fill(JTR("&File"),
             {a[C::FileOpen], a[C::FileClose], a[C::FileSave], a[C::FileSaveAs], nullptr,
              a[C::FileRevert], a[C::FileLoadUndoBuffer], a[C::FileOpenChart], nullptr,
              a[C::FileBatchProcess], nullptr, a[C::FileInstallProfiles], nullptr, a[C::FileExit]});
    QMenu* edit =
        fill(JTR("&Edit"),
             {a[C::EditUndoStroke], a[C::EditUndoBrush], a[C::EditUndo], nullptr,
              a[C::EditRedoStroke], a[C::EditRedoBrush], a[C::EditRedo], nullptr,
              a[C::EditSaveCheckpoint], a[C::EditDiscardCheckpoint], a[C::EditRevertCheckpoint],
              nullptr, a[C::EditPreferences], nullptr, a[C::ClearSettings]});
    m_toolsMenu = fill(JTR("&Tools"),
                       {a[C::ToolNoiseProfiler], a[C::ToolNoiseFilter], nullptr,
                        a[C::ToolUndoBrush], nullptr, a[C::ToolAutoProcessor], nullptr,
                        a[C::ToolInfoViewer], a[C::ToolEXIFViewer], a[C::ToolIPTCViewer], nullptr,
                        a[C::ToolRotateLeft90], a[C::ToolRotateRight90], a[C::ToolRotate180]});
    // These two entries are the very actions of the File menu, not copies, so disabling one greys
    // it in both places.
    QMenu* profiles =
        fill(JTR("&Profiles"), {a[C::FileOpenChart], nullptr, a[C::FileInstallProfiles]});
    // Groups are spread out into their actions here. With four zoom commands, four layouts and
    // seven channels the menu gets 4 + 1 + 4 + 1 + 7 = 17 entries, the ones being separators. A
    // new channel row appears here by itself.
    QMenu* view = fill(JTR("&View"), {a[C::ZoomIn], a[C::ZoomOut], a[C::ZoomActual], a[C::ZoomFit],
                                      nullptr, m_layouts, nullptr, m_channels});
    QMenu* help = fill(JTR("&Help"), {a[C::HelpContents], nullptr, a[C::AboutBox]});
    for (QMenu* m : {m_fileMenu, edit, m_toolsMenu, profiles, view})
        window.menuBar()->addMenu(m);
    window.menuBar()->addSeparator();
    window.menuBar()->addMenu(help);
}

// Lays out the bar from left to right: file commands, zoom with its indicator and the before/after
// button, channels, layouts, help. Widgets and actions are placed by the order of these calls, so
// moving a block moves its buttons.
void WindowActions::createToolBar(QMainWindow& window) {
    using C = Command;
    const auto& a = *this;
    QToolBar* bar = window.addToolBar(JTR("Calvora toolbar"));
    // QMainWindow finds a tool bar by this name when it saves and restores its state. It is
    // therefore not translated, unlike the title above it: a changed name would lose the stored
    // position.
    bar->setObjectName(QStringLiteral("Calvora toolbar"));
    bar->addActions({a[C::FileOpen], a[C::FileClose], a[C::FileSave], a[C::FileSaveAs]});
    addToolBarGap(bar);
    bar->addActions({a[C::ZoomIn], a[C::ZoomOut], a[C::ZoomActual], a[C::ZoomFit]});
    // Blank until a zoom is known; kept in a member so that its text can be set later.
    m_zoomLabel = new QLabel(QStringLiteral("  "), bar);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    // Texts narrower than 50 pixels leave the width alone, so that the buttons to the right do not
    // shift as the zoom changes.
    m_zoomLabel->setMinimumWidth(50);
    QFont font = m_zoomLabel->font();
    font.setPointSize(AppContext::fontPointSize());
    m_zoomLabel->setFont(font);
    m_zoomLabel->setWhatsThis(
        JTR("The <b>Zoom indicator</b> displays the current view magnification amount. "));
    bar->addWidget(m_zoomLabel);
    // A button of its own and no action: holding needs to know both press and release, and a
    // QAction has no signals for these.
    m_beforeAfterButton = new QToolButton(bar);
    m_beforeAfterButton->setObjectName(QStringLiteral("before after btn"));
    m_beforeAfterButton->setIcon(
        JIconFactory::instance().icon(QStringLiteral("nav_left_blue.png")));
    m_beforeAfterButton->setToolTip(JTR("Press and hold to view previous image state"));
    // With auto-repeat a held button would send released and pressed again and again, and the view
    // would flicker between the two states.
    m_beforeAfterButton->setAutoRepeat(false);
    m_beforeAfterButton->setWhatsThis(
        JTR("While held down, the <b>before/after</b> button shows the image as it was before "
            "the last operation; released, the current state. Holding the B key does the same."));
    bar->addWidget(m_beforeAfterButton);
    addToolBarGap(bar);
    bar->addActions(m_channels->actions());
    addToolBarGap(bar);
    bar->addActions(m_layouts->actions());
    addToolBarGap(bar);
    // Qt's own action: it starts the mode in which the next click shows an item's help. The texts
    // below replace those it comes with.
    QAction* whatsThis = QWhatsThis::createAction(&window);
    bar->addAction(whatsThis);
    whatsThis->setToolTip(
        JTR("\"What's this?\" help.  Click the button, then click an item.  Or hover over an "
            "item and press F2."));
    whatsThis->setWhatsThis(
        JTR("Click this button, then click an item of the window to read what it does. Or hover "
            "over an item and press F2."));
}
