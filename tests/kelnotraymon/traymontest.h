// Helpers of the tray window and page tests: one application folder for the whole test program
// (the application folder is fixed for a process at its first use), the event loop run until a
// condition holds (the GUI tests' helper), and the user's clicks.
#pragma once
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>

#include "../gui/guitest.h"
#include "testsupport.h"

namespace tt {

// The test program's application folder, named by KELNODIR before anything reads it.
inline const kt::TempDir& app() {
    static kt::TempDir* dir = [] {
        auto* d = new kt::TempDir;
        setenv("KELNODIR", d->path().c_str(), 1);
        kt::mkdirs(d->path() + "/conf");
        kt::mkdirs(d->path() + "/temp");
        return d;
    }();
    return *dir;
}

using gt::settle;
using gt::wait_until;

// A left click where the user clicks: a check box on its indicator, other widgets in the middle.
inline void click(QWidget* w) {
    if (qobject_cast<QCheckBox*>(w))
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
    else
        QTest::mouseClick(w, Qt::LeftButton);
    settle();
}

// The user opens the box's list and picks the entry of that row with the keyboard.
inline void pick(QComboBox* box, int row) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    view->setCurrentIndex(box->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    settle();
}

}  // namespace tt
