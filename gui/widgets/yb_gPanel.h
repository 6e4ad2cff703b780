// The scrollable content area of the pages: a scroll area holding one vertical column that the
// page fills with add_widget and add_layout, over the tiled panel background, with or without a
// frame line. GUI events of the widgets inside travel on through the panel to the page.
//
// Tree: the panel, its viewport, subframe (named after the panel's parent) laid out by
// sublayout, upframe inside it (named after the panel) whose layout is the content column.
#pragma once
#include <QLayout>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QVBoxLayout>

class yb_gFrame;

class yb_gPanel : public QScrollArea {
    Q_OBJECT
public:
    yb_gPanel(QWidget* parent, const QString& name, bool framed);
    ~yb_gPanel() override;

    // Inserts widget into the column just below after (at the end for a null after; at the top
    // for an after that is no item of the column), horizontally centred, or across the column's
    // width when its height depends on its width.
    void add_widget(QWidget* widget, int stretch, QWidget* after);
    // Appends layout to the column.
    void add_layout(QLayout* layout);
    // Empties the column, deleting its widgets and layouts (not the widgets a layout arranged).
    void remove_all();
    // Sends PANEL_CLOSE (false, by_user 1) to the parent; closes nothing itself. True.
    bool close();
    QWidget* getParentPage();

    // The content's natural width, a scroll area's height; the minimum is the same.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    yb_gFrame* subframe = nullptr;
    yb_gFrame* upframe = nullptr;
    QVBoxLayout* sublayout = nullptr;

protected:
    // GUI events are answered true without being accepted, so they go on to the parent.
    bool event(QEvent* event) override;

    QVBoxLayout* column() const;
};
