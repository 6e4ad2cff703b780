// Pieces that the item views (the tree-based list and tree views, the icon view) share
// whatever their Qt base: the grid that holds the viewport and the scroll-bar spacer, the
// painting of an empty or loading view, the reports of a row to the parent, the selection
// operations over the model's rows and the busy-animation thread. GUI thread only.
#pragma once
#include <QFont>
#include <QImage>
#include <QModelIndex>
#include <QString>

#include "yb_gLoadingHost.h"

class QAbstractItemView;
class QItemSelectionModel;
class QKeyEvent;
class QObject;
class QWidget;
class yb_gThreadLoading;
class yb_gTreeModel;
struct yb_elem;
struct yb_list;

// A grid layout on view: the viewport at (0, 0), a spacer 40 wide in column 1 beside it, row 0
// stretched; row 1 is left for the overlay frame, across both columns. Returns the spacer.
QWidget* yb_gView_build_grid(QAbstractItemView* view, int horizontal_spacing);

// The spacer's width follows the vertical scroll bar (0 while the bar is hidden).
void yb_gView_fit_spacer(QAbstractItemView* view, QWidget* spacer);
// The vertical scroll bar ends above the bottom panel of that height (0: none), which then
// spans the view's whole width: the bar never covers the panel or its buttons.
void yb_gView_fit_scrollbar(QAbstractItemView* view, int bottom);

// The bottom viewport margin that keeps rows out from under frame: its height while it is not
// hidden, else 0.
int yb_gView_frame_margin(const QWidget* frame);

// What a view paints in place of its rows: while loading, the animation frame and its text
// centred (nothing before the first frame); when empty, the message in the application font at
// 10 points of weight inset by the font's ascent. False when the rows are to be painted as usual.
struct yb_gViewPaintState {
    bool loading;
    const QImage& image;
    const QString& text;
    bool empty;
    const QString& message;
    QFont::Weight weight;
};
bool yb_gView_paint_state(QAbstractItemView* view, const yb_gViewPaintState& state);

// Return or Space: doubleClicked(current index); Delete: KEY_DELETE from view to its parent.
// True when the key was one of them (the event is then accepted).
bool yb_gView_key(QAbstractItemView* view, QKeyEvent* event);

// Sends code with the model's element of index (by_user as given) from view to its parent;
// without an element only the trace "Got a NULL elem" under label. True when sent.
bool yb_gView_report(QObject* view, yb_gTreeModel* model, const QModelIndex& index, int code,
                     bool by_user, const char* label);

// A new list of copies of the elements of the selected rows (the caller frees it); invalid
// indexes, rows without an element and failed copies are traced and skipped.
yb_list* yb_gView_selected_list(QItemSelectionModel* selection, yb_gTreeModel* model);

// Removes each selected row once, through persistent indexes so that earlier removals do not
// shift the later rows; a failing row is traced and the others go on.
bool yb_gView_remove_selected(QItemSelectionModel* selection, yb_gTreeModel* model);

// Selects every row of the model's top level.
bool yb_gView_select_top(QItemSelectionModel* selection, yb_gTreeModel* model);

// The row (column 0) holding elem: under root, then at the top level; invalid when none.
QModelIndex yb_gView_elem_row(yb_gTreeModel* model, const QModelIndex& root, yb_elem* elem);

// The busy-animation thread of view (named "threadLoaing", text "Loading" of context), its
// loadingStart() and loadingStop() signals connected to the thread's.
yb_gThreadLoading* yb_gView_loading_thread(QObject* view, const char* context);

// The loading overlay of a view: the animation's thread (made at the first start or stop), whether
// it runs, its latest frame and the text painted under it.
struct yb_gViewLoading {
    yb_gThreadLoading* thread = nullptr;
    QImage image;
    bool on = false;
    QString text;
};
// Starts (on, with text under the frames; null keeps the text) or stops the overlay of view,
// its thread made first when it has none (yb_gView_loading_thread, named from context): the
// view's loadingStart() or loadingStop(), then a repaint. False without a thread.
bool yb_gView_set_loading(QAbstractItemView* view, const char* context, yb_gViewLoading* busy,
                          bool on, const QString* text);
// Keeps image as the overlay's latest frame and repaints; a null image is refused (a bad end
// under label).
void yb_gView_loading_image(QAbstractItemView* view, yb_gViewLoading* busy, const QImage& image,
                            const char* label);

// The loading overlay's calls, once for the tree and the icon views (a QTreeView and a
// QListView, which share no view base): the view takes this role beside its Qt base.
class yb_gViewLoadingHost : public yb_gLoadingHost {
public:
    bool set_loading(const QString& text);
    bool unset_loading();
    // A frame from the animation's thread (the role the thread calls).
    void update_loading_image(const QImage& image) override;
    // For the tests and the probe.
    bool is_loading() const { return busy.on; }
    yb_gThreadLoading* get_thread_loading() const { return busy.thread; }

    yb_gViewLoading busy;

protected:
    // context names the thread and its text; image_label traces a refused frame.
    yb_gViewLoadingHost(QAbstractItemView* view, const char* context, const char* image_label)
        : view_(view), context_(context), image_label_(image_label) {}
    ~yb_gViewLoadingHost() = default;

private:
    QAbstractItemView* view_;
    const char* context_;
    const char* image_label_;
};
