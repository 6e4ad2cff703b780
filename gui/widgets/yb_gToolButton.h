// A tool button with an icon from a resource path. Reports clicks as yb_gPushButton does,
// through the virtual bclicked that subclasses may replace, or runs a slot of its own (on_click).
#pragma once
#include <QString>
#include <QToolButton>

#include "yb_gOwnSlot.h"

class yb_gToolButton : public QToolButton, public yb_gOwnSlot {
    Q_OBJECT
public:
    yb_gToolButton(QWidget* parent, const QString& name, const QString& iconPath,
                   const QString& text);

    void enable(bool on);
    void set_text(const QString& text);
    void set_text_pchar(const char* text);  // UTF-8; null is the empty text
    // The nearest yb_gPage, yb_gGenericBrowser, yb_gDockWidget, yb_gPanelClose or
    // yb_gServiceBar.
    QWidget* getParentPage();

public Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    virtual void bclicked();
};
