// A flat button with its icon above its text and, optionally, a second image shown while the
// pointer is over it. Reports clicks as yb_gPushButton does, or runs a slot of its own
// (on_click).
#pragma once
#include <QIcon>
#include <QString>
#include <QToolButton>

#include "yb_gOwnSlot.h"

class yb_gIconButton : public QToolButton, public yb_gOwnSlot {
    Q_OBJECT
public:
    // Without icon the button has no icon at all, activeIcon notwithstanding.
    yb_gIconButton(QWidget* parent, const QString& name, const QString& text, const QIcon& icon,
                   const QIcon& activeIcon);

    void enable(bool on);
    void set_text(const QString& text);
    void set_text_pchar(const char* text);  // UTF-8; null is the empty text
    // The nearest yb_gPage, yb_gDockWidget or yb_gGenericBrowser.
    QWidget* getParentPage();

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    void bclicked();
};
