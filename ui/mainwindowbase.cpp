/*
 * Keeps a process-wide pointer to the window built last, cleared only when that same window is
 * destroyed.
 */
#include "ui/mainwindowbase.h"

namespace {
MainWindowBase* g_instance = nullptr;
}

MainWindowBase::MainWindowBase(QWidget* parent) : QMainWindow(parent) {
    g_instance = this;
}

MainWindowBase::~MainWindowBase() {
    if (g_instance == this)
        g_instance = nullptr;
}

MainWindowBase* MainWindowBase::instance() {
    return g_instance;
}
