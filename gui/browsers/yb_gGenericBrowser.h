// The composite browser that pages embed to walk a hierarchy of record elements: a tool bar
// (home, up, a folder combo box and a view menu), three interchangeable item views (tree, icon,
// list) showing one shared model through one shared selection model, an embedded image viewer
// and a detail panel that follows the view shown into its overlay frame.
//
// Events: the browser handles the clicks on its own tool bar (view changes, home and up) and
// drops the current-row reports of the views that are not shown; it leaves VIEWLIST_2C to go on
// up unchanged, and forwards every other GUI event of its children to its parent as a copy with
// itself as the sender.
//
// A base class: subclasses built with create_model false make their own model (parented to the
// browser, so that its sort requests reach sort), store it in model, install it in the three
// views, share the tree view's selection model with the list and icon views, then call
// update_view(pvl_gb) before anything else uses the model.
//
// Rows hold the model's own copies of the elements given; a caller keeps and frees its lists.
// get_current_elem and get_root_list lend the model's own; get_child_list links the model's
// elements into a new list (unlink them before yb_list_del); get_selected_list gives copies.
// GUI thread only.
#pragma once
#include <QHeaderView>
#include <QList>
#include <QModelIndex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "yb_gDisplayTextHost.h"
#include "yb_gSortHost.h"

struct yb_list;
struct yb_elem;
class QItemSelectionModel;
class QMenu;
class QStackedLayout;
class yb_gAction;
class yb_gComboBox;
class yb_gImageViewer;
class yb_gMaskedPanel;
class yb_gToolBar;
class yb_gToolButton;
class yb_gTreeModel;
class yb_gViewIcon;
class yb_gViewList;
class yb_gViewTree;

class yb_gGenericBrowser : public QWidget, public yb_gSortHost, public yb_gDisplayTextHost {
    Q_OBJECT
public:
    yb_gGenericBrowser(QWidget* parent, const QString& name, const QStringList& propnames,
                       const QStringList& headers, bool create_model);
    ~yb_gGenericBrowser() override;

    // The shared model; null before it exists.
    virtual yb_gTreeModel* get_model();

    // The shared model (no rows) in the three views, and the tree view's selection model
    // shared by all three. True.
    bool create_model(const QStringList& propnames, const QStringList& headers);
    QWidget* get_current_view();
    // Shows view (pvi_gb, pvl_gb or pvt_gb), sets the model's display for it (images for the
    // icon view, icons and check boxes for the others) and moves the detail panel into its
    // overlay frame. True.
    bool update_view(QWidget* view);
    // The icon view's thumbnail size; the view shown is set up again. True.
    bool set_image_size(int width, int height);
    bool toolbar_show(bool show);
    // The icon view's zoom slider value.
    void scrollbar_set_value(int value);
    // The busy animation of the view in use only. True.
    bool set_loading(const QString& text);
    bool unset_loading();
    // The text each item view paints while empty. True.
    bool set_default_message(const QString& text);
    void enable(bool on);
    // The context menu of the three views, owned by the browser from then on; false for null,
    // which changes nothing.
    bool set_menu(QMenu* menu);
    QMenu* get_menu();
    // The overlay frames of the icon and list views; the tree view's stays as it is. True.
    bool show_maskedFrame(bool show);
    // The overlay frame of the view in use; null when it has none.
    QWidget* masedFrame();
    // The nearest yb_gDockWidget or yb_gPage, the browser itself included; null when none.
    QWidget* getParentPage();

    // Filling. clear: no rows, then the viewer's buffer emptied; the frames stay as they are.
    bool clear();
    // Replaces the rows by copies of list; the frames show for a non-empty list, hide
    // otherwise (set before the model is touched). *out: the row of target, one of list's own.
    bool update(yb_list* list, yb_elem* target, QModelIndex* out);
    // Inserts copies as top-level rows from row (a negative row appends); the frames then show
    // when the model has a row.
    bool update(int row, yb_list* list, yb_elem* target, QModelIndex* out);
    bool set_child_list(const QModelIndex& parent, yb_list* list);
    // The children of the current row become copies of list; false for a null list or without
    // current row.
    bool insert_child(yb_list* list);
    // Element i of list becomes child row row + i of parent.
    bool insert_child_list(const QModelIndex& parent, int row, yb_list* list);
    bool remove_index(const QModelIndex& index);
    bool remove_child_list(const QModelIndex& parent, int first, int last);
    bool set_sort_tags(const QStringList& tags, const QList<int>& types);
    // Header resize modes of the list view, then of the tree view. True.
    bool set_resize_mode(const QList<QHeaderView::ResizeMode>& modes);

    // Reading.
    yb_list* get_root_list();
    yb_list* get_child_list(const QModelIndex& parent);
    QModelIndex get_child_index(const QModelIndex& parent, int row, int column);
    QModelIndex index_from_elem_property(const QModelIndex& parent, const char* name,
                                         const char* value);
    // The item's data at role Qt::UserRole + n; null for an invalid index, an index of another
    // model or no such value.
    QVariant get_index_value(const QModelIndex& index, int n);

    // The current row of the view in use (also while the image viewer is in front).
    QModelIndex get_current_index();
    // An invalid index makes the first row under the view's root current. True.
    bool set_current_index(const QModelIndex& index);
    yb_elem* get_current_elem();
    // The row holding elem (one of the model's own elements), searched under the view's root
    // and then at the top level, becomes current. When no row holds it, the list view makes
    // its top-level row 0 current and the tree and icon views change nothing. True.
    bool set_current_elem(yb_elem* elem);
    bool remove_current_index();
    // The parent of the current row; invalid for a top-level row or without current row.
    QModelIndex get_parent_index();

    // Selection, shared by the three views; each answers false (null) without selection model.
    bool set_selection_clear();
    // Adds every cell of the top level to the selection; what was selected stays.
    bool set_selection_all();
    // Removes each selected row once, through persistent indexes; true whatever single row
    // failed.
    bool remove_selected_index();
    // A new list of copies of the selected rows' elements, one per row.
    yb_list* get_selected_list();
    // What an "Add" button takes: copies of the rows whose box the user ticked or, when none
    // is ticked, of the selected rows; a row opened or highlighted besides ticked ones is not
    // taken. A row whose path lies under another one taken is left out (its folder holds it),
    // and so is a second row of the same path. Null without model or selection model.
    yb_list* get_chosen_list();

    yb_gToolBar* ptb_toolbar = nullptr;
    yb_gToolButton* ppb_top = nullptr;
    yb_gToolButton* ppb_up = nullptr;
    yb_gToolButton* ppb_view = nullptr;
    yb_gAction* pac_vim = nullptr;
    yb_gAction* pac_vlm = nullptr;
    yb_gAction* pac_vtm = nullptr;
    yb_gComboBox* pco_folders = nullptr;
    QSize image_size;
    QSize icon_size;
    QStackedLayout* stack_layout = nullptr;
    yb_gViewIcon* pvi_gb = nullptr;
    yb_gViewList* pvl_gb = nullptr;
    yb_gViewTree* pvt_gb = nullptr;
    yb_gImageViewer* piv_viewer = nullptr;
    yb_gTreeModel* model = nullptr;
    QItemSelectionModel* selection_model = nullptr;
    QWidget* current_view = nullptr;
    QMenu* menu = nullptr;
    int checkable = 0;
    yb_gMaskedPanel* masked_panel = nullptr;

public Q_SLOTS:
    // Sorts the rows under the root of the list or icon view in use (inside a folder only that
    // folder's rows, at the top level all rows); nothing for the tree view.
    void sort(int column, Qt::SortOrder order) override;

protected:
    bool event(QEvent* event) override;
    // The focus goes to the widget the stack shows.
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

protected Q_SLOTS:
    // From the icon view's "Display file name" check box: names under the icons only for
    // Qt::Checked (2).
    void scrollbar_displaytext_changed(int state) override;

private:
    // The masked frame installed in view (one of the three), null when none.
    QWidget* frame_of(QWidget* view) const;
};
