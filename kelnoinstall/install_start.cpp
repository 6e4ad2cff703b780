/*
 * Sets up the interface's translations and provides two signal handlers, one ending the process
 * and one reloading its settings. The translators are returned to the caller, who must keep them
 * alive while Qt uses them. The handlers work on the preferences, environment and log level
 * instead.
 */
#include "install_start.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cstdlib>

#include "dv_common.h"
#include "yb_env.h"
#include "yb_gDateTime.h"
#include "yb_log.h"
#include "yb_xerror.h"

// The usage lines of -h and -u: the program takes no argument of its own.
const char* usage[] = {"usage: kelnoinstall [-v|-h|-u]", ""};

std::array<std::unique_ptr<QTranslator>, 3> ginstall_translators(const QString& locale) {
    static const char* const kPrefixes[] = {"ginstall_", "gui_", "qt_"};
    std::array<std::unique_ptr<QTranslator>, 3> out;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = std::make_unique<QTranslator>();
        const QString file = QString::fromLatin1(kPrefixes[i]) + locale;
        const bool loaded = out[i]->load(file, QStringLiteral(":/translations/"));
        if (!loaded) YB_LOG_AS("main", 5, "No translation %s", file.toUtf8().constData());
        // Dates and numbers speak the language of the program's own texts.
        if (i == 0) yb_gDateTime::set_interface_locale(locale, loaded);
        // Qt searches the translator installed last first, so "qt_" is asked before "gui_" and
        // "ginstall_".
        QCoreApplication::installTranslator(out[i].get());
    }
    return out;
}

void myhandler(int sig) {
    YB_LOG_AS("myhandler", 1, "Signal  trapped id:%d\n\n", sig);
    free_env();
    free_xerror();
    exit(0);
}

void myHUPhandler(int) {
    if (!init_pref(dorv_app_dir(), "dorv", nullptr)) YB_LOG_AS("myHUPhandler", 3, "Failed to load pref File");
    // The log level is not read when the environment fails.
    if (!init_myenviron() || !init_loglevel("INSTALL")) {
        YB_BADEND_AS("myHUPhandler", 1);
        return;
    }
    displaypref();
}
