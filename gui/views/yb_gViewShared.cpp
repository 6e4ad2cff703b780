/*
 * Carries the work the item views share: laying out the viewport, painting an empty or loading
 * view, handling keys, reporting rows and acting on the selection. Most functions take the view,
 * model or selection they work on as arguments and keep nothing between calls. The loading overlay
 * does have state, a yb_gViewLoading held by each yb_gViewLoadingHost: starting or stopping it
 * emits the view's signal, which is relayed to the animation thread. Frames come back through
 * update_loading_image(), are stored there and ask for a repaint.
 */
#include "yb_gViewShared.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTextOption>

#include "yb_gEvent.h"
#include "yb_gThreadLoading.h"
#include "yb_gTreeModel.h"
#include "yb_gViewBase.h"
#include "yb_gViewIcon.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

QWidget* yb_gView_build_grid(QAbstractItemView* view, int horizontal_spacing) {
    auto* spacer = new QWidget(view);
    spacer->setFixedWidth(40);
    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(horizontal_spacing);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(view->viewport(), 0, 0);
    // Beside the rows only: a bottom panel takes the whole width, the scroll bar ending above it.
    grid->addWidget(spacer, 0, 1);
    // Row 0 takes the spare height, so a frame placed in row 1 keeps its own height at the bottom.
    grid->setRowStretch(0, 10);
    view->setLayout(grid);
    return spacer;
}

void yb_gView_fit_spacer(QAbstractItemView* view, QWidget* spacer) {
    QScrollBar* bar = view->verticalScrollBar();
    // A visible bar 14 wide gives a spacer of 14; a hidden one gives 0, and the viewport gets the
    // whole width.
    if (spacer) spacer->setFixedWidth(bar && bar->isVisible() ? bar->width() : 0);
}

void yb_gView_fit_scrollbar(QAbstractItemView* view, int bottom) {
    static const char* const kFoot = "_scrollbar_foot";
    // The foot is found again by its object name, so no view needs a member for it. It is made
    // only at the first positive height.
    auto* foot = view->findChild<QWidget*>(QString::fromLatin1(kFoot), Qt::FindChildrenRecursively);
    if (!foot) {
        if (bottom <= 0) return;
        foot = new QWidget;
        foot->setObjectName(QString::fromLatin1(kFoot));
        // The scroll area takes the parentless foot over and places it at the end of the bar,
        // which shortens the bar by the foot's height.
        view->addScrollBarWidget(foot, Qt::AlignBottom);
    }
    // A foot that exists is kept at height 0 and hidden when the panel goes, ready for the next
    // call.
    foot->setFixedHeight(bottom > 0 ? bottom : 0);
    foot->setVisible(bottom > 0);
}

int yb_gView_frame_margin(const QWidget* frame) {
    // The frame's own flag, not isVisible(): right before the view is first shown as well.
    return frame && !frame->isHidden() ? frame->height() : 0;
}

bool yb_gView_paint_state(QAbstractItemView* view, const yb_gViewPaintState& s) {
    QWidget* port = view->viewport();
    const int w = port->width();
    const int h = port->height();
    // Loading is tested before empty, so an empty view that is loading shows the animation and not
    // its message. True is returned even without a frame, which keeps the caller from painting
    // rows.
    if (s.loading) {
        if (s.image.isNull()) {
            YB_LOG_AS("paintEvent", 3, "Got an empty image");
            return true;
        }
        QPainter painter(port);
        const QSize ts = QFontMetrics(view->font()).size(Qt::TextSingleLine, s.text);
        // The 35 is 15 on the left, 5 between frame and text and 15 on the right. A 32 x 32 frame
        // with text 60 x 14 gives W = 127 and H = 51; in a 400 x 300 viewport x1 = 137 and y1 =
        // 125, so the frame is drawn at (152, 134) and the text starts at x = 189 with its
        // baseline at y = 150.
        const int W = s.image.width() + ts.width() + 35;
        const int H = s.image.height() + ts.height() + 5;
        const int x1 = w / 2 - W / 2;
        const int y1 = h / 2 - H / 2;
        painter.drawImage(QPoint(x1 + 15, y1 + (H - s.image.height()) / 2), s.image);
        painter.drawText(QPoint(x1 + 15 + s.image.width() + 5, y1 + H / 2), s.text);
        return true;
    }
    if (!s.empty) return false;
    QPainter painter(port);
    // The application's own face: a family the machine lacks would fall back to a serif one.
    QFont f = QApplication::font();
    f.setPointSize(10);
    f.setWeight(s.weight);
    f.setItalic(false);
    painter.setFont(f);
    const int a = QFontMetrics(f).ascent();
    // With an ascent of 10 in a viewport 200 wide the rectangle starts at 10 and is 181 wide. The
    // default QTextOption wraps a long message at word boundaries.
    painter.drawText(QRectF(a, a, w - 2 * a + 1, h - 2 * a + 1), s.message, QTextOption());
    return true;
}

bool yb_gView_key(QAbstractItemView* view, QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Space:
            // Emitting the mouse's own signal lets the keyboard run whatever is connected to a
            // double click. The index is invalid when the view has no current row, so slots must
            // allow for that.
            Q_EMIT view->doubleClicked(view->currentIndex());
            break;
        case Qt::Key_Delete:
            yb_gWidget_send(view, KEY_DELETE);
            break;
        default:
            // The event is left untouched here, so the caller can still hand the key to its Qt
            // base class.
            return false;
    }
    event->accept();
    return true;
}

bool yb_gView_report(QObject* view, yb_gTreeModel* model, const QModelIndex& index, int code,
                     bool by_user, const char* label) {
    yb_elem* elem = model ? model->elem_from_index(index) : nullptr;
    if (!elem) {
        YB_LOG_AS(label, 3, "Got a NULL elem");
        return false;
    }
    yb_gWidget_send(view, code, yb_gWidget_arg(elem, by_user));
    return true;
}

yb_list* yb_gView_selected_list(QItemSelectionModel* sel, yb_gTreeModel* model) {
    YB_LOG_AS("get_selected_list", 6, "Entering");
    if (!sel || !model) return nullptr;
    const QModelIndexList indexes = sel->selectedIndexes();
    // From here on the result is a list, empty when nothing is selected; null means a missing
    // argument or a list that could not be made.
    yb_list* out = yb_list_newlist();
    if (!out) return nullptr;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid()) {
            YB_LOG_AS("get_selected_list", 3, "Got an invalid index");
            continue;
        }
        // Rows are selected whole: one copy per row.
        if (index.column() != 0) continue;
        yb_elem* elem = model->elem_from_index(index);
        if (!elem) {
            YB_LOG_AS("get_selected_list", 3, "Got an invalid PELEM");
            continue;
        }
        if (!yb_list_copy_elem(out, elem))
            YB_LOG_AS("get_selected_list", 3, "Failed to copy an elem to returned PLIST");
    }
    return out;
}

bool yb_gView_remove_selected(QItemSelectionModel* sel, yb_gTreeModel* model) {
    YB_LOG_AS("remove_selected_index", 6, "Entering");
    if (!sel || !model) return false;
    // Persistent positions follow the rows that move up as earlier ones go.
    QList<QPersistentModelIndex> rows;
    // selectedRows(0) gives one index per fully selected row. They are copied before the first
    // removal because removing rows changes the selection itself. With rows 2 and 5 selected, the
    // second entry points to row 4 once row 2 is gone.
    for (const QModelIndex& index : sel->selectedRows(0)) rows.append(index);
    for (const QPersistentModelIndex& row : rows) {
        // An entry turns invalid when its row went away with an earlier one, for example a child
        // whose parent was selected too.
        if (!row.isValid()) {
            YB_LOG_AS("remove_selected_index", 3, "Got an invalid index");
            continue;
        }
        if (!model->remove_index(row))
            YB_LOG_AS("remove_selected_index", 3, "Failed to remove selected index");
    }
    return true;
}

bool yb_gView_select_top(QItemSelectionModel* sel, yb_gTreeModel* model) {
    if (!sel || !model) return false;
    const int rows = model->rowCount();
    const int cols = model->columnCount();
    // For 3 rows and 2 columns the range runs from (0, 0) to (2, 1). Select adds to the present
    // selection without clearing it; an empty model is left alone and still gives true.
    if (rows > 0 && cols > 0)
        sel->select(QItemSelection(model->index(0, 0), model->index(rows - 1, cols - 1)),
                    QItemSelectionModel::Select);
    return true;
}

QModelIndex yb_gView_elem_row(yb_gTreeModel* model, const QModelIndex& root, yb_elem* elem) {
    if (!model || !elem) return QModelIndex();
    QModelIndex index = model->index_from_elem(root, elem);
    // The second search is worth making only for a valid root: with an invalid one the first
    // search already covered the top level.
    if (!index.isValid() && root.isValid()) index = model->index_from_elem(QModelIndex(), elem);
    return index;
}

namespace {

// The view's loadingStart() and loadingStop() relayed to the thread's signals of the same names.
template <typename View>
void link_loading(View* view, yb_gThreadLoading* thread) {
    // Signal is connected to signal. This is a template because the two view classes each have
    // their own loadingStart() and loadingStop(), with no common base that declares them.
    QObject::connect(view, &View::loadingStart, thread, &yb_gThreadLoading::loadingStart);
    QObject::connect(view, &View::loadingStop, thread, &yb_gThreadLoading::loadingStop);
}

}  // namespace

yb_gThreadLoading* yb_gView_loading_thread(QObject* view, const char* context) {
    auto* thread = new yb_gThreadLoading(view, QStringLiteral("threadLoaing"),
                                         QCoreApplication::translate(context, "Loading"));
    // The casts pick the class whose signals exist. A view of neither class still gets a thread,
    // but nothing starts or stops it through these signals.
    if (auto* list = qobject_cast<yb_gViewBase*>(view))
        link_loading(list, thread);
    else if (auto* icons = qobject_cast<yb_gViewIcon*>(view))
        link_loading(icons, thread);
    return thread;
}

namespace {

template <typename View>
void emit_loading(View* view, bool on) {
    if (on)
        Q_EMIT view->loadingStart();
    else
        Q_EMIT view->loadingStop();
}

}  // namespace

bool yb_gView_set_loading(QAbstractItemView* view, const char* context, yb_gViewLoading* busy,
                          bool on, const QString* text) {
    // Made on demand, even when the first call is a stop; later calls reuse the same thread.
    if (!busy->thread) busy->thread = yb_gView_loading_thread(view, context);
    if (!busy->thread) return false;
    if (text) busy->text = *text;
    // Set before the signal is emitted, so a slot that runs directly already sees the new state.
    busy->on = on;
    if (auto* list = qobject_cast<yb_gViewBase*>(view))
        emit_loading(list, on);
    else if (auto* icons = qobject_cast<yb_gViewIcon*>(view))
        emit_loading(icons, on);
    // Needed for a stop as well: the last frame stays on screen until the rows are painted over
    // it.
    view->viewport()->update();
    return true;
}

void yb_gView_loading_image(QAbstractItemView* view, yb_gViewLoading* busy, const QImage& image,
                            const char* label) {
    // The previous frame stays in place, so a bad one does not blank the overlay.
    if (image.isNull()) {
        YB_BADEND_AS(label, 3);
        return;
    }
    busy->image = image;
    view->viewport()->update();
}

bool yb_gViewLoadingHost::set_loading(const QString& text) {
    return yb_gView_set_loading(view_, context_, &busy, true, &text);
}

bool yb_gViewLoadingHost::unset_loading() {
    return yb_gView_set_loading(view_, context_, &busy, false, nullptr);
}

void yb_gViewLoadingHost::update_loading_image(const QImage& image) {
    yb_gView_loading_image(view_, &busy, image, image_label_);
}
