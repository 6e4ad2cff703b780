// The keyboard click shared by the button wrappers.
#pragma once
#include <QAbstractButton>
#include <QKeyEvent>

// Space and Return click the button at once, on the press (each auto-repeat is one more
// click); every other key, keypad Enter included, is left to the parent.
inline void yb_gButton_key(QAbstractButton* button, QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        Q_EMIT button->clicked(false);
        event->accept();
    } else {
        event->ignore();
    }
}
