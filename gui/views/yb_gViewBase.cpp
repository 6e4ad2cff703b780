/*
 * Drives a Qt tree view by record elements and reports current-row changes to the parent. A row
 * made current by the program passes through setCurrentIndex, which raises current_by_program; the
 * selection model's signal then reaches currentChanged, which asks the derived view's hook, reads
 * and clears the flag and sends the report. set_model must come before the content calls and
 * look-ups, which otherwise yield false, null or an invalid index. Painting first offers the busy
 * and empty states to a shared helper, and updateGeometries keeps a band free below the rows for
 * the overlay frame.
 */
#include "yb_gViewBase.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QToolTip>

#include "yb_gEvent.h"
#include "yb_gProxyModelWD.h"
#include "yb_gThreadLoading.h"
#include "yb_gTreeModel.h"
#include "yb_gViewShared.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

// Sets neither a model nor the grid here. The label pointer is stored, not copied, and serves both
// as log name and as translation context, so it must outlive the view; a string literal does.
yb_gViewBase::yb_gViewBase(QWidget* parent, const QString& name, int mode_, const char* label)
    : QTreeView(parent), yb_gViewLoadingHost(this, label, "update_loading_image"), mode(mode_),
      label_(label) {
    YB_LOG_AS(label_, 3, "Entering (mode=%d)", mode_);
    yb_gWidget_init(this, name);
    busy.text = tr_view("Loading...");
    default_message = tr_view("Empty view ...");
}

yb_gViewBase::~yb_gViewBase() {
    yb_gWidgetTrace trace(label_, 3);
    // masked_frame is a QPointer: if the frame has already been destroyed elsewhere it reads null,
    // and the delete does nothing.
    delete masked_frame.data();
    if (owns_menu) delete menu;
    menu = nullptr;
    delete busy.thread;
    busy.thread = nullptr;
}

QString yb_gViewBase::tr_view(const char* text) const {
    return QCoreApplication::translate(label_, text);
}

void yb_gViewBase::apply_common_settings() {
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every row of the models is one line high: the view measures one row, not each of them
    // (End in a folder of 10,000 files would measure them all).
    setUniformRowHeights(true);
    // A column sized to its contents is sized to the rows shown: Qt measures up to 1,000 rows
    // of it at every layout otherwise, a folder of 10,000 files thousands of times per listing.
    header()->setResizeContentsPrecision(0);
    setMinimumSize(200, 150);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    // Only bit 2 is tested, so modes 2 and 3 both lose header and frame while mode 1 keeps them.
    if (mode & 2) {
        header()->hide();
        setFrameShape(QFrame::NoFrame);
    }
}

void yb_gViewBase::build_grid(int horizontal_spacing) {
    scrollbar_spacer = yb_gView_build_grid(this, horizontal_spacing);
}

QSize yb_gViewBase::sizeHint() const { return minimumSize(); }

bool yb_gViewBase::clear() {
    yb_gWidgetTrace trace("yb_gViewBase::clear", 3);
    // An update with three null arguments empties the model. If it fails, the return comes before
    // the frame is hidden, so the overlay stays as it was.
    if (!tree_model || !tree_model->update(nullptr, nullptr, nullptr)) {
        YB_BADEND_AS("clear", 3);
        return false;
    }
    show_maskedFrame(false);
    return true;
}

bool yb_gViewBase::set_model(yb_gTreeModel* model) {
    yb_gWidgetTrace trace("yb_gViewBase::set_model", 7);
    if (!model) {
        YB_BADEND_AS("set_model", 3);
        return false;
    }
    // Stored before Qt takes the model, so a virtual method that Qt calls during setModel already
    // finds the new one. The previous model is not deleted here, and a null argument has left it
    // in place above.
    tree_model = model;
    QTreeView::setModel(model);
    return true;
}

void yb_gViewBase::release_model() {
    // Through the tree view, so that its header lets go of the model too before the view takes
    // an empty selection model.
    QTreeView::setModel(nullptr);
    tree_model = nullptr;
}

bool yb_gViewBase::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    yb_gWidgetTrace trace("yb_gViewBase::set_sort_tags", 9);
    return tree_model && tree_model->set_sort_tags(tags, types);
}

// The proxy is put on top of tree_model and returned, but the view itself goes on showing
// tree_model. Call it after set_model, since the source is read once, here.
yb_gProxyModelWD* yb_gViewBase::createModel() {
    proxy_model = new yb_gProxyModelWD(this, 17);
    proxy_model->setSourceModel(tree_model);
    return proxy_model;
}

yb_elem* yb_gViewBase::get_current_elem() {
    const QModelIndex cur = currentIndex();
    if (!tree_model || !cur.isValid()) return nullptr;
    return tree_model->elem_from_index(cur);
}

QModelIndex yb_gViewBase::get_current_index() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) YB_BADEND_AS("get_current_index", 3);
    return cur;
}

yb_list* yb_gViewBase::get_child_list(const QModelIndex& parent) {
    return tree_model ? tree_model->get_child_list(parent) : nullptr;
}

yb_list* yb_gViewBase::get_root_list() {
    if (!tree_model || !tree_model->prootlist) {
        YB_BADEND_AS("get_root_list", 3);
        return nullptr;
    }
    return tree_model->prootlist;
}

yb_list* yb_gViewBase::get_selected_list() {
    return yb_gView_selected_list(selectionModel(), tree_model);
}

QModelIndex yb_gViewBase::index_from_elem(const QModelIndex& parent, yb_elem* elem) {
    return tree_model ? tree_model->index_from_elem(parent, elem) : QModelIndex();
}

QModelIndex yb_gViewBase::get_child_index(const QModelIndex& parent, int row, int column) {
    return tree_model ? tree_model->get_child_index(parent, row, column) : QModelIndex();
}

QMenu* yb_gViewBase::get_menu() { return menu; }

QObject* yb_gViewBase::getParentPage() {
    return yb_gWidget_host(this, {"yb_gPage", "yb_gGenericBrowser", "yb_gDockWidget"});
}

// The shared test for emptiness and the default target of set_current_index. Without a model the
// result is invalid, so such a view counts as empty.
QModelIndex yb_gViewBase::first_row() const {
    if (!tree_model) return QModelIndex();
    // An invalid root gives the top level's row 0 (the invisible root item's first child).
    return tree_model->index(0, 0, rootIndex());
}

bool yb_gViewBase::is_empty_view() const { return !first_row().isValid(); }

bool yb_gViewBase::set_current_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gViewBase::set_current_index", 3);
    if (index.isValid()) {
        setCurrentIndex(index);
        return true;
    }
    // With no row under the root nothing becomes current, yet the answer is still true: callers
    // can't learn from it whether a row was set.
    const QModelIndex first = first_row();
    if (first.isValid()) setCurrentIndex(first);
    return true;
}

bool yb_gViewBase::set_selection_clear() {
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return false;
    // Qt's clear drops the current index along with the selection. The currentChanged that follows
    // carries an invalid index and returns at once, so nothing is reported to the parent.
    sel->clear();
    return true;
}

bool yb_gViewBase::set_selection_all() {
    return yb_gView_select_top(selectionModel(), tree_model);
}

bool yb_gViewBase::remove_index(const QModelIndex& index) {
    return tree_model && tree_model->remove_index(index);
}

bool yb_gViewBase::remove_current_index() {
    const QModelIndex cur = currentIndex();
    if (!tree_model || !cur.isValid()) return false;
    return tree_model->remove_index(cur);
}

bool yb_gViewBase::set_resize_mode(const QList<QHeaderView::ResizeMode>& modes) {
    yb_gWidgetTrace trace("yb_gViewBase::set_resize_mode", 7);
    // The modes are kept, so resize_columns can be called again to apply them once the model has
    // its columns.
    resize_modes = modes;
    resize_columns();
    return true;
}

bool yb_gViewBase::resize_columns() {
    yb_gWidgetTrace trace("yb_gViewBase::resize_columns", 7);
    QHeaderView* head = header();
    if (!head) {
        YB_BADEND_AS("resize_columns", 3);
        return false;
    }
    const int n = tree_model ? tree_model->columnCount() : 0;
    for (int c = 0; c < n; ++c) {
        // Running out of modes leaves before the stretch is switched off. With 3 columns and 2
        // modes, columns 0 and 1 are set and c = 2 returns, so the last section still fills the
        // width; with 3 modes the loop ends and the stretch goes.
        if (c >= resize_modes.size()) return true;
        const QHeaderView::ResizeMode m = resize_modes.at(c);
        switch (m) {
            case QHeaderView::Interactive: YB_LOG_AS("resize_columns", 7, "Interactive : %d", c); break;
            case QHeaderView::Stretch: YB_LOG_AS("resize_columns", 7, "Stretch : %d", c); break;
            case QHeaderView::ResizeToContents:
                YB_LOG_AS("resize_columns", 7, "ResizeToContents : %d", c);
                break;
            default: YB_LOG_AS("resize_columns", 7, " Type is %d", c); break;
        }
        head->setSectionResizeMode(c, m);
    }
    if (n > 0) head->setStretchLastSection(false);
    return true;
}

bool yb_gViewBase::set_default_message(const QString& text) {
    default_message = text;
    return true;
}

bool yb_gViewBase::set_menu(QMenu* m) {
    menu = m;
    return true;
}

bool yb_gViewBase::display_menu(const QPoint& global_pos) {
    // exec runs its own event loop and returns only once the menu has closed.
    if (menu) menu->exec(global_pos);
    return true;
}

bool yb_gViewBase::display_row_menu(QMenu* row_menu) {
    set_menu(get_current_elem() ? row_menu : nullptr);
    return display_menu(QCursor::pos());
}

bool yb_gViewBase::set_maskedFrame(QWidget* frame) {
    yb_gWidgetTrace trace("yb_gViewBase::set_maskedFrame", 7);
    // The frame goes into the grid that build_grid lays, so build_grid has to run first. Without a
    // grid the frame is not taken over, although the answer is still true.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) {
        YB_BADEND_AS("set_maskedFrame", 3);
        return true;
    }
    // Passing the frame already held must not reach the delete, which would destroy the very
    // widget about to be added. A null frame only removes the old one.
    if (frame != masked_frame.data()) {
        delete masked_frame.data();
        masked_frame = frame;
        if (frame) {
            grid->addWidget(frame, 1, 0, 1, 2);
            frame->raise();
        }
    }
    updateGeometry();
    QTreeView::update();
    return true;
}

bool yb_gViewBase::show_maskedFrame(bool show) {
    if (masked_frame) masked_frame->setVisible(show);
    updateGeometry();
    QTreeView::update();
    return true;
}

void yb_gViewBase::enable(bool on) { setEnabled(on); }

bool yb_gViewBase::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // Qt's own handling keeps the places with no cell and the cells that bring their own tool tip.
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
        return QTreeView::viewportEvent(event);
    const QString text = index.data(Qt::DisplayRole).toString();
    QStyleOptionViewItem option;
    // The option is filled with the view's font, style and elision settings, so that the delegate
    // measures the text as it would be drawn.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // What the cell would need whole, against what its column gives it.
    if (text.isEmpty() ||
        itemDelegateForIndex(index)->sizeHint(option, index).width() <= option.rect.width())
        return QTreeView::viewportEvent(event);
    // Given the cell's rectangle, Qt takes the tip away when the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), text, viewport(), option.rect);
    event->accept();
    return true;
}

void yb_gViewBase::keyPressEvent(QKeyEvent* event) {
    yb_gWidgetTrace trace("yb_gViewBase::keyPressEvent", 7);
    if (!yb_gView_key(this, event)) QTreeView::keyPressEvent(event);
}

void yb_gViewBase::focusInEvent(QFocusEvent* event) {
    // Tabbing into a view without a current row makes the first row current, so the keyboard has a
    // place to start from. This goes through setCurrentIndex and therefore counts as the program's
    // choice.
    if (!currentIndex().isValid()) set_current_index(QModelIndex());
    event->accept();
}

void yb_gViewBase::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_event)
        yb_gWidget_send(this, MENU_CK);
    else
        display_menu(event->globalPos());
    event->accept();
}

void yb_gViewBase::paintEvent(QPaintEvent* event) {
    const yb_gViewPaintState state{busy.on, busy.image, busy.text,
                                   is_empty_view(), default_message, empty_weight()};
    // The helper answers whether it has painted the viewport itself; Qt draws the rows only when
    // it has not.
    if (!yb_gView_paint_state(this, state)) QTreeView::paintEvent(event);
}

void yb_gViewBase::selectionChanged(const QItemSelection& select, const QItemSelection& deselect) {
    yb_gWidgetTrace trace("yb_gViewBase::selectionChanged", 9);
    QTreeView::selectionChanged(select, deselect);
}

void yb_gViewBase::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (!current.isValid() || !tree_model) return;
    // The hook runs before the element look-up and the report, so a derived view can do its own
    // work on the change even when it answers false.
    if (!reports_change(current, previous)) return;
    if (yb_gWidget_gui_trace())
        qDebug("%s::currentChanged, row  is (%d)", label_, current.row());
    scrollTo(current, QAbstractItemView::EnsureVisible);
    if (!tree_model->elem_from_index(current)) {
        YB_LOG_AS("currentChanged", 3, "Got a NULL elem");
        return;
    }
    // Copied and cleared before the report. The delivery is synchronous, so a receiver that sets
    // another current row from its handler raises the flag afresh for that row's own report.
    const bool by_program = current_by_program;
    current_by_program = false;
    yb_gView_report(this, tree_model, current, VIEWLIST_VC, !by_program, "currentChanged");
}

void yb_gViewBase::CClicked(const QModelIndex& current) {
    yb_gView_report(this, tree_model, current, VIEWLIST_2C, true, "CClicked");
}

// Sends the same code as currentChanged but with by_user fixed at 1, without consulting the hook
// or touching current_by_program.
void yb_gViewBase::changed(const QModelIndex& current) {
    if (!current.isValid()) return;
    yb_gView_report(this, tree_model, current, VIEWLIST_VC, true, "changed");
}

void yb_gViewBase::setCurrentIndex(const QModelIndex& current) {
    // Raised before the selection model is called, because currentChanged runs inside that call.
    // This slot hides Qt's non-virtual one of the same name; a call through a Qt base-class
    // pointer would miss it and the change would pass for the user's.
    current_by_program = true;
    // A row the program makes current is highlighted, not selected: only the user's own choice
    // counts as one (an action on the selection takes nothing the user did not pick).
    if (QItemSelectionModel* sel = selectionModel())
        sel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void yb_gViewBase::updateGeometries() {
    yb_gView_fit_spacer(this, scrollbar_spacer);
    QTreeView::updateGeometries();
    QHeaderView* head = header();
    const int top = head && !head->isHidden() ? head->sizeHint().height() : 0;
    // Must follow Qt's pass, which sets the viewport margins for the header alone and would wipe
    // out the bottom band. With a visible header 24 pixels high and a frame margin of 30, the
    // margins become 0, 24, 0, 30; a hidden header gives a top of 0.
    setViewportMargins(0, top, 0, yb_gView_frame_margin(masked_frame));
    yb_gView_fit_scrollbar(this, yb_gView_frame_margin(masked_frame));
}
