/*
 * Forks a child that shows one error box while the parent waits for it to end. A display is judged
 * by environment variables alone, without trying to connect.
 */
#include "yb_gRefusal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>
#include <cstdlib>

bool yb_gHasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = getenv(name);
        // A variable set to an empty text counts as unset.
        if (value && *value) return true;
    }
    return false;
}

void yb_gShowRefusal(int argc, char** argv, const char* program, const char* text,
                     const std::function<void()>& on_shown) {
    if (!yb_gHasDisplay() || !text) return;
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(program), QString::fromUtf8(text),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("refusal"));
        box.button(QMessageBox::Ok)->setObjectName(QStringLiteral("refusal_ok"));
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (on_shown) on_shown();
        box.exec();
        // _exit skips the stdio flush and the exit handlers inherited from the parent, so output
        // is flushed by hand first.
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    // A signal can interrupt the wait, which then starts again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}
