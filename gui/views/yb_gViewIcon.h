// The icon view: one level of a yb_gTreeModel at a time as a wrapping grid of pictures with
// their names. Its zoom tool bar (a slider 1..100 between a zoom-out and a zoom-in button,
// and a "Display file name" check box) goes into the overlay frame that its owner installs;
// the slider scales the base image size between a quarter of it and all of it, and the model
// lays its items out again at the new size while the view is visible. Over each row the mouse
// cursor takes the shape the model answers for YB_ROLE_CURSOR.
//
// Row events as the list view's (VIEWLIST_VC, VIEWLIST_2C, KEY_DELETE) go to the parent; every
// kind-2 GUI event from the view's children (its tool bar, the frame's panels) goes on to the
// parent as a copy with the view as sender, except the zoom-out click, which stops here. The
// context menu is owned by the view. GUI thread only.
#pragma once
#include <QFrame>
#include <QImage>
#include <QItemSelection>
#include <QList>
#include <QListView>
#include <QMenu>
#include <QModelIndex>
#include <QPointer>
#include <QSize>
#include <QSlider>
#include <QString>
#include <QStringList>

#include "yb_gLoadingHost.h"
#include "yb_gSortHost.h"
#include "yb_gViewShared.h"

struct yb_list;
struct yb_elem;
class yb_gTreeModel;
class yb_gProxyModelWD;
class yb_gThreadLoading;
class yb_gCheckBox;
class yb_gLabelButton;

class yb_gViewIcon : public QListView, public yb_gSortHost, public yb_gViewLoadingHost {
    Q_OBJECT
public:
    // image_size is the base size (the size at slider value 100); the model gets a size only
    // once the view is shown.
    yb_gViewIcon(QWidget* parent, const QString& name, const QStringList& propnames,
                 const QStringList& headers, const QSize& image_size);
    ~yb_gViewIcon() override;

    // The zoom rule: the size for slider value v over base (a quarter of base at 0, base at 100).
    static QSize zoom_size(const QSize& base, int v);

    QSize sizeHint() const override;
    using QListView::update;

    // Content. set_model takes nothing over from the model shown until now; false for null.
    bool set_model(yb_gTreeModel* model);
    // Takes the model out of the view, so that its owner may delete it; the operations then
    // answer false or null until set_model.
    void release_model();
    yb_gTreeModel* get_model() const { return tree_model; }
    yb_gProxyModelWD* createModel();
    // Replaces the top level by copies of list; the first row becomes current. The frame
    // shows only for a non-empty list.
    bool update(yb_list* list);
    bool clear();
    bool set_sort_tags(const QStringList& tags, const QList<int>& types);
    bool set_child_list(const QModelIndex& parent, yb_list* list);
    // Then, when nothing is current, the first row becomes current.
    bool insert_child_list(const QModelIndex& parent, int row, yb_list* list);
    bool remove_child_list(const QModelIndex& parent, int first, int last);
    bool remove_index(const QModelIndex& index);
    bool remove_current_index();
    // Removes every selected row once; a failing row does not stop the others.
    bool remove_selected_index();

    // Reading: the model's own elements and lists (never free them) or, for
    // get_selected_list, a new list of copies that the caller frees with yb_list_del.
    yb_elem* get_current_elem();
    QModelIndex get_current_index();
    yb_list* get_root_list();
    yb_list* get_child_list(const QModelIndex& parent);
    yb_list* get_selected_list();
    QModelIndex get_child_index(const QModelIndex& parent, int row, int column);
    QMenu* get_menu();
    QObject* getParentPage();

    // Current row, root and selection. An invalid index means the first row under the root.
    bool set_current_index(const QModelIndex& index);
    // Makes the row holding elem current: searched under the root, then at the top level;
    // nothing changes when no row holds it. True.
    bool set_current_elem(yb_elem* elem);
    bool set_root_index(const QModelIndex& index);
    // Both stop the model's loading before moving; go_up at the top level: false.
    bool go_top();
    bool go_up();
    // Selects every row of the model's top level (whatever the root).
    bool set_selection_all();
    bool set_selection_clear();

    // Zoom: a new base size (applied at the slider's value), and the applied size itself.
    bool set_image_size(int width, int height);
    bool internal_set_image_size(int width, int height);

    bool set_default_message(const QString& text);
    // The menu is the view's from now on (deleted with it); null clears it.
    bool set_menu(QMenu* menu);
    // The overlay frame (owned); it takes the zoom tool bar into its header. A new frame
    // takes the tool bar over and the old one is deleted.
    bool set_maskedFrame(QWidget* frame);
    bool show_maskedFrame(bool show);
    void enable(bool on);

    // For the tests and the probe.
    QWidget* get_maskedFrame() const { return masked_frame; }
    QWidget* get_spacer() const { return scrollbar_spacer; }
    QFrame* get_zoom_toolbar() const { return zoom_toolbar; }
    QSlider* get_zoom_slider() const { return zoom_slider; }
    yb_gCheckBox* get_text_box() const { return pcb_text; }
    yb_gLabelButton* get_zoomin() const { return plb_zoomin; }
    yb_gLabelButton* get_zoomout() const { return plb_zoomout; }
    QSize get_zoomed_image_size() const { return zoomed_image_size; }
    QSize get_base_image_size() const { return base_image_size; }
    int get_hover_row() const { return hover_row; }
    bool get_current_by_program() const { return current_by_program; }
    QMargins margins() const { return viewportMargins(); }

Q_SIGNALS:
    void loadingStart();
    void loadingStop();

protected:
    bool event(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // The first row under the root, or of the top level when the root is invalid.
    QModelIndex first_row() const;

    yb_gProxyModelWD* proxy_model = nullptr;
    QMenu* menu = nullptr;
    bool current_by_program = false;
    yb_gTreeModel* tree_model = nullptr;
    QSize zoomed_image_size;
    QSize base_image_size;
    int hover_row = -1;
    QString default_message;
    QPointer<QWidget> masked_frame;
    QWidget* scrollbar_spacer = nullptr;
    QFrame* zoom_toolbar = nullptr;
    QSlider* zoom_slider = nullptr;
    yb_gCheckBox* pcb_text = nullptr;
    yb_gLabelButton* plb_zoomin = nullptr;
    yb_gLabelButton* plb_zoomout = nullptr;

protected Q_SLOTS:
    void scrollbar_value_changed(int value);
    void selectionChanged(const QItemSelection& select, const QItemSelection& deselect) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void CClicked(const QModelIndex& current);
    void changed(const QModelIndex& current);
    void setCurrentIndex(const QModelIndex& current);
    void updateGeometries() override;

public Q_SLOTS:
    // Sorts the rows under the root: inside a folder only that folder's rows are replaced,
    // at the top level the whole level.
    void sort(int column, Qt::SortOrder order) override;
};
