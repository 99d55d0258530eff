// What every graphical benchmark does before it builds a widget: run on the
// offscreen platform unless a display was asked for, and keep HOME (and with
// it the settings file) in a private folder, so that the user's settings
// neither steer a measurement nor receive anything from it.
#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace benchgui {

inline void offscreenUnlessSet() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline void useHome(const QString& dir) {
    qputenv("HOME", QFile::encodeName(dir));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/.config"));
}

// A fixture of widgets built on first use and released by main() while the
// application object still exists: a function-local static would be
// destroyed after it, too late for widgets, and would leave its temporary
// folder behind.
template <class Fixture>
std::unique_ptr<Fixture>& fixtureSlot() {
    static std::unique_ptr<Fixture> f;
    return f;
}

template <class Fixture>
Fixture& fixture() {
    std::unique_ptr<Fixture>& f = fixtureSlot<Fixture>();
    if (!f)
        f = std::make_unique<Fixture>();
    return *f;
}

template <class Fixture>
void releaseFixture() {
    fixtureSlot<Fixture>().reset();
}

}  // namespace benchgui
