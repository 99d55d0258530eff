#pragma once
// The main window's actions, menus and tool bar, built from one table of
// commands (text, shortcut, icon, status tip and help), and the table of
// channel actions (all, Y, Cr, Cb, red, green, blue) with
// the viewer mode each shows.
//
// GUI thread only. Ownership: the actions, menus and tool-bar widgets are Qt
// children of the window; this object only keeps pointers to them.

#include <array>
#include <cstdint>

#include "app/windowcommands.h"

class QMainWindow;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

// An empty label, 8 pixels wide, between groups of a tool bar.
void addToolBarGap(QToolBar* bar);

class WindowActions {
public:
    // Makes every action as a child of `window`, then its menu bar and tool
    // bar. The window connects the actions to its commands.
    explicit WindowActions(QMainWindow& window);
    WindowActions(const WindowActions&) = delete;
    WindowActions& operator=(const WindowActions&) = delete;

    QAction* operator[](Command command) const { return m_actions[size_t(command)]; }
    // The seven channel actions, exclusive, in table order.
    QActionGroup* channels() const { return m_channels; }
    // The four view layouts (single, horizontal, vertical, four-way), exclusive.
    QActionGroup* layouts() const { return m_layouts; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QToolButton* beforeAfterButton() const { return m_beforeAfterButton; }

    // How many channel actions there are, and the viewer mode
    // (JViewport::DisplayMode's value) that the one at `index` shows.
    static int channelCount();
    static uint32_t channelMode(int index);
    // Checks the channel action that shows `mode`, unchecking the others.
    void checkChannel(uint32_t mode) const;

private:
    void createActions(QMainWindow& window);
    void createMenus(QMainWindow& window);
    void createToolBar(QMainWindow& window);

    std::array<QAction*, kCommandCount> m_actions{};
    QActionGroup* m_channels = nullptr;
    QActionGroup* m_layouts = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QToolButton* m_beforeAfterButton = nullptr;
};
