// Pieces of kelnoinstall's start-up that its tests share: the translators, and the two signal
// handlers that the program defines but installs for no signal.
#pragma once
#include <QString>

#include <array>
#include <memory>

class QTranslator;

// The translators of the prefixes "ginstall_", "gui_" and "qt_" for the locale name (for
// instance fr_FR, which falls back to the _fr files) from ":/translations/", each installed in
// the application whether its file was found or not; the default locale becomes the interface's
// (yb_gDateTime::set_interface_locale). Remove them before they are freed.
std::array<std::unique_ptr<QTranslator>, 3> ginstall_translators(const QString& locale);

// Logs the signal, frees the thread's preferences and the error table, ends the process with 0.
void myhandler(int sig);
// Reloads the preferences, the environment and the log level, and logs the preferences.
void myHUPhandler(int sig);
