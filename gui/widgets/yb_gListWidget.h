// A record list shown as named icons: one entry per element that carries GUI_NAME (the text)
// and GUI_ICON (a resource image, ":..."). Reports a clicked or activated entry as
// LISTWIDGET_IA and a new current entry as LISTWIDGET_IC, with the element (by_user 0).
//
// The widget takes over the list it is given (constructor, update) and frees it when it lets
// it go or is destroyed. Each entry keeps its own element, so an element without GUI_NAME or
// GUI_ICON (which gets no entry) never shifts what later entries report.
#pragma once
#include <QListWidget>
#include <QSize>
#include <QString>

struct yb_list;
struct yb_elem;

class yb_gListWidget : public QListWidget {
    Q_OBJECT
public:
    yb_gListWidget(QWidget* parent, const QString& name, QListView::ViewMode mode,
                   QListView::Flow flow, QSize iconSize, yb_list* list);
    ~yb_gListWidget() override;

    // Frees the list held so far, takes list over and shows it; current (an element of list,
    // or null for the first) becomes current when the widget is visible. A current that is
    // not in list leaves list held and no entries shown.
    void update(yb_list* list, yb_elem* current);
    // Empties the held list and the entries; false without a held list.
    bool clear();
    // Makes elem's entry (the first entry for null) current, only while the widget is visible.
    void set_current(yb_elem* elem);
    // The element of the current entry (the held list's own); null when none.
    yb_elem* get_current();
    // The held list, created empty when there is none; it stays the widget's.
    yb_list* get_current_list();
    // Frees elem (an element of the held list) and its entry; the next element (the previous
    // one for the last) becomes current. False without a held list or for a null elem.
    bool remove(yb_elem* elem);
    // Appends copies of elem, or of every element of list (not the held list); the caller
    // keeps what it passed.
    void insert(yb_elem* elem);
    void insert(yb_list* list);
    // The nearest yb_gPage or yb_gFrame.
    QWidget* getParentPage();

protected Q_SLOTS:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changed(QListWidgetItem* item);
    void itemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void changed(int row);

private:
    void build_entries();
    void rebuild();
    int row_of(yb_elem* elem) const;
    yb_elem* elem_of(QListWidgetItem* item) const;
    void report(int code, QListWidgetItem* item);

    yb_list* plist = nullptr;
};
