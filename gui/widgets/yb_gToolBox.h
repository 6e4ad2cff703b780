// A tool box (pages under clickable tabs in the window colour), switched by page widget.
#pragma once
#include <QString>
#include <QToolBox>

class yb_gToolBox : public QToolBox {
    Q_OBJECT
public:
    yb_gToolBox(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());

    void enable(bool on);
    // Shows page (the first page for null); false, with nothing changed, for a widget that is
    // not one of its pages.
    bool set_current(QWidget* page);
    QWidget* get_current();
    // The nearest yb_gDockWidget or yb_gPage.
    QWidget* getParentPage();
};
