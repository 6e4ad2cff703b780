// What the list view and the tree view share: a QTreeView over a yb_gTreeModel driven through
// record elements, the GUI events of its rows (VIEWLIST_VC, VIEWLIST_2C, KEY_DELETE, MENU_CK),
// its own painting while empty or loading, the overlay frame in the band below the rows, the
// context menu and the per-column header resize modes.
//
// Every event goes to the view's parent through yb_gWidget_send; its argument (the row's
// element, the model's own, in a kind-9 value) is deleted once the delivery returns.
// VIEWLIST_VC carries by_user 0 for a current row the program set through setCurrentIndex,
// 1 for one the user chose.
//
// The derived views choose through the hooks below how they follow the current row, what
// weight the empty message has and whether they own their menu. GUI thread only.
#pragma once
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QItemSelection>
#include <QList>
#include <QMenu>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include "yb_gLoadingHost.h"
#include "yb_gSortHost.h"
#include "yb_gViewShared.h"

struct yb_list;
struct yb_elem;
class yb_gTreeModel;
class yb_gProxyModelWD;
class yb_gThreadLoading;

class yb_gViewBase : public QTreeView, public yb_gSortHost, public yb_gViewLoadingHost {
    Q_OBJECT
public:
    ~yb_gViewBase() override;

    QSize sizeHint() const override;

    // Content. clear: the model's rows go and the frame is hidden.
    bool clear();
    virtual bool set_model(yb_gTreeModel* model);
    // Takes the model out of the view (Qt's and ours), so that its owner may delete it; the
    // operations then answer false or null until set_model.
    virtual void release_model();
    yb_gTreeModel* get_model() const { return tree_model; }
    bool set_sort_tags(const QStringList& tags, const QList<int>& types);
    yb_gProxyModelWD* createModel();

    // Reading: the model's own elements (never free them) or, for get_selected_list, a new
    // list of copies that the caller frees with yb_list_del.
    yb_elem* get_current_elem();
    QModelIndex get_current_index();
    yb_list* get_child_list(const QModelIndex& parent);
    yb_list* get_root_list();
    yb_list* get_selected_list();
    QModelIndex index_from_elem(const QModelIndex& parent, yb_elem* elem);
    QModelIndex get_child_index(const QModelIndex& parent, int row, int column);
    QMenu* get_menu();
    QObject* getParentPage();

    // Current row and selection. An invalid index means the first row under the root.
    bool set_current_index(const QModelIndex& index);
    bool set_selection_clear();
    // Selects every cell of the model's top level (whatever the root).
    bool set_selection_all();

    bool remove_index(const QModelIndex& index);
    bool remove_current_index();

    // Header resize modes, column 0 first; the last-section stretch goes off only when every
    // column got a mode.
    bool set_resize_mode(const QList<QHeaderView::ResizeMode>& modes);
    bool resize_columns();

    bool set_default_message(const QString& text);
    bool set_menu(QMenu* menu);
    bool display_menu(const QPoint& global_pos);
    // A page's answer to MENU_CK when its menu acts on the current row: the view takes
    // row_menu and pops it up at the cursor when a row is current; with none it keeps no menu
    // and nothing pops up.
    bool display_row_menu(QMenu* row_menu);
    // The overlay frame (owned): a new one replaces and deletes the old one.
    bool set_maskedFrame(QWidget* frame);
    bool show_maskedFrame(bool show);
    void enable(bool on);

    // Pages set it after construction: a right click then sends MENU_CK instead of the menu.
    bool menu_event = false;

    // For the tests and the probe.
    const QString& get_default_message() const { return default_message; }
    QWidget* get_maskedFrame() const { return masked_frame; }
    QWidget* get_spacer() const { return scrollbar_spacer; }
    bool get_current_by_program() const { return current_by_program; }
    QMargins margins() const { return viewportMargins(); }

Q_SIGNALS:
    void loadingStart();
    void loadingStop();

protected:
    yb_gViewBase(QWidget* parent, const QString& name, int mode, const char* label);

    void keyPressEvent(QKeyEvent* event) override;
    // A cell whose text its column cuts short (and that has no tool tip of its own) shows its
    // whole text as a tool tip.
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Hooks of the derived views.
    // Whether a current-row change from previous to current is reported (and may re-root).
    virtual bool reports_change(const QModelIndex& current, const QModelIndex& previous) = 0;
    // The weight of the empty-view message.
    virtual QFont::Weight empty_weight() const = 0;
    // The first row under the root, or under the top level when the root is invalid.
    QModelIndex first_row() const;
    // Whether nothing is shown under the root.
    bool is_empty_view() const;
    // The construction's shared settings: middle elision, extended row selection, rows of
    // one height (the view measures one row), columns sized to their contents measured over
    // the rows shown, minimum size 200 x 150, interactive header sections with the last one stretched, and for the
    // mode bit 2 no header and no frame.
    void apply_common_settings();
    // The construction's common tail: the grid with the viewport and the spacer.
    void build_grid(int horizontal_spacing);
    // The translated text of the view's class.
    QString tr_view(const char* text) const;

    QList<QHeaderView::ResizeMode> resize_modes;
    yb_gProxyModelWD* proxy_model = nullptr;
    yb_gTreeModel* tree_model = nullptr;
    int mode = 0;
    QMenu* menu = nullptr;
    bool current_by_program = false;
    QString default_message;
    QPointer<QWidget> masked_frame;
    QWidget* scrollbar_spacer = nullptr;
    const char* label_;
    bool owns_menu = false;  // the tree view deletes its menu, the list view leaves it

protected Q_SLOTS:
    void selectionChanged(const QItemSelection& select, const QItemSelection& deselect) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void CClicked(const QModelIndex& current);
    void changed(const QModelIndex& current);
    void setCurrentIndex(const QModelIndex& current);
    void updateGeometries() override;

public Q_SLOTS:
    void sort(int column, Qt::SortOrder order) override = 0;
};
