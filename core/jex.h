#pragma once
// The one exception type of the program. Core, engine and file layers throw it
// with a user-facing text; the action that the user started catches it and
// shows the text.

#include <QString>
#include <stdexcept>

class JEx : public std::runtime_error {
public:
    // The message is kept as UTF-8 so that a path in any script survives.
    explicit JEx(const QString& msg) : std::runtime_error(msg.toUtf8().toStdString()) {}
    explicit JEx(const char* msg) : std::runtime_error(msg) {}

    // The text back as a QString, for message boxes and logs.
    QString message() const { return QString::fromUtf8(what()); }
};

// Translation hook for texts of the core layers. No translator is installed in
// these layers; the GUI installs one on the application object.
#include <QCoreApplication>
#define JTR(text) QCoreApplication::translate("Calvora", text)
