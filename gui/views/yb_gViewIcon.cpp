/*
 * Shows one level of the record model as a wrapped grid of icons and reports its current-row
 * changes and double clicks to the parent. The root index decides which level is seen;
 * currentChanged moves it when the current row lies in another level. The zoom slider scales
 * base_image_size into zoomed_image_size, which reaches the model only while the view is visible,
 * showEvent delivering what was set before. Events of the child widgets arrive in event and go up
 * in the view's own name. The zoom bar lives inside the overlay frame while there is one and must
 * be taken out before that frame is deleted.
 */
#include "yb_gViewIcon.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QShowEvent>

#include "yb_gApplication.h"
#include "yb_gCheckBox.h"
#include "yb_gConnectRole.h"
#include "yb_gDisplayTextHost.h"
#include "yb_gEvent.h"
#include "yb_gImage.h"
#include "yb_gLabelButton.h"
#include "yb_gMaskedFrame.h"
#include "yb_gProxyModelWD.h"
#include "yb_gThreadLoading.h"
#include "yb_gTreeModel.h"
#include "yb_gViewShared.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

const char kContext[] = "yb_gViewIcon";

QString tr_icon(const char* text) { return QCoreApplication::translate(kContext, text); }

// The path is read as Latin-1, which suits the fixed resource names passed below.
QPixmap zoom_picture(const char* path) {
    return QPixmap::fromImage(yb_gImage::reduced_image(QString::fromLatin1(path), 15, 15));
}

}  // namespace

yb_gViewIcon::yb_gViewIcon(QWidget* parent, const QString& name, const QStringList& propnames,
                           const QStringList& headers, const QSize& image_size)
    : QListView(parent),
      yb_gViewLoadingHost(this, kContext, "yb_gViewIcon::update_loading_image") {
    YB_LOG_AS("yb_gViewIcon", 3, "Entering");
    yb_gWidget_init(this, name);
    busy.text = tr_icon("Loading...");
    default_message = tr_icon("Empty View ...");
    // The model is made here, so the content calls work from construction on, until release_model.
    set_model(new yb_gTreeModel(this, nullptr, propnames, headers));

    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setSpacing(5);
    setAlternatingRowColors(false);
    setResizeMode(QListView::Adjust);
    setWordWrap(false);
    // Lets Qt take one item's size for the rest instead of measuring each; this holds because the
    // model is given a single picture size.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setMinimumSize(200, 150);
    // The model gets a size only once the view is shown.
    base_image_size = image_size;
    // The slider starts at 100, where zoom_size gives back a base whose sides are multiples of 4
    // unchanged, so the first size can be taken over as it is.
    zoomed_image_size = image_size;

    scrollbar_spacer = yb_gView_build_grid(this, 1);

    // Starts as a hidden child of the view. set_maskedFrame moves it into the overlay and shows it
    // there.
    zoom_toolbar = new QFrame(this);
    pcb_text = new yb_gCheckBox(this, QStringLiteral("pcb_text"), tr_icon("Display file name"));
    // Sent up from here as CHECKBOX_CS with this view as sender (see event).
    pcb_text->enable(true);
    QFont small = pcb_text->font();
    small.setPointSize(8);
    pcb_text->setFont(small);
    QPalette pal = pcb_text->palette();
    pal.setColor(QPalette::WindowText, QColor(QStringLiteral("white")));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#eaeaea")));
    pcb_text->setPalette(pal);
    // Only a parent in the display-text role hears the box directly.
    yb_gConnectRole(pcb_text, &QCheckBox::stateChanged, parent,
                    &yb_gDisplayTextHost::scrollbar_displaytext_changed);

    zoom_slider = new QSlider(Qt::Horizontal, this);
    zoom_slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    zoom_slider->setMinimumWidth(100);
    zoom_slider->setMaximumWidth(100);
    zoom_slider->setMinimum(1);
    zoom_slider->setMaximum(100);
    zoom_slider->setPageStep(10);
    zoom_slider->setSingleStep(2);
    // Set before valueChanged is connected further down, so construction does not run a resize.
    zoom_slider->setValue(100);
    zoom_slider->setFont(small);

    plb_zoomout = new yb_gLabelButton(this, QStringLiteral("plb_zoomout"), QString());
    plb_zoomout->setPixmap(zoom_picture(":/images/toolbar/kelno_zoom_out.png"));
    plb_zoomin = new yb_gLabelButton(this, QStringLiteral("plb_zoomin"), QString());
    plb_zoomin->setPixmap(zoom_picture(":/images/toolbar/kelno_zoom_in.png"));

    auto* box = new QHBoxLayout(zoom_toolbar);
    box->setContentsMargins(0, 0, 0, 0);
    // The equal stretches at both ends keep the controls centred whatever the width of the bar.
    box->addStretch(2);
    box->addWidget(pcb_text);
    box->addSpacing(10);
    box->addWidget(plb_zoomout);
    box->addWidget(zoom_slider);
    box->addWidget(plb_zoomin);
    box->addStretch(2);
    zoom_toolbar->hide();

    connect(zoom_slider, &QSlider::valueChanged, this, &yb_gViewIcon::scrollbar_value_changed);
    // Without tracking Qt sends move events only while a button is held, and the cursor shape
    // could not follow the hovered row.
    setMouseTracking(true);
    connect(this, &QAbstractItemView::doubleClicked, this, &yb_gViewIcon::CClicked);
    YB_LOG_AS("yb_gViewIcon", 3, "Exiting");
}

yb_gViewIcon::~yb_gViewIcon() {
    yb_gWidgetTrace trace("yb_gViewIcon::~yb_gViewIcon", 3);
    delete masked_frame.data();
    // The view owns its menu: whichever one set_menu stored last is deleted here, so the caller
    // must not delete it too. set_menu itself deletes nothing, and a replaced menu remains the
    // caller's concern.
    delete menu;
    menu = nullptr;
    delete busy.thread;
    busy.thread = nullptr;
}

// Maps the slider value to between a quarter of the base and the whole of it, in integer
// arithmetic. For a side of 128, v = 100 gives 38400 / 400 + 32 = 128, v = 50 gives 19200 / 400 +
// 32 = 80, and v = 1 gives 384 / 400, cut to 0, + 32 = 32. Both divisions cut, so at v = 100 a
// side of 130 becomes 97 + 32 = 129.
QSize yb_gViewIcon::zoom_size(const QSize& base, int v) {
    const QSize s = base * static_cast<qreal>(v);  // rounds each side
    return QSize((3 * s.width()) / 400 + base.width() / 4,
                 (3 * s.height()) / 400 + base.height() / 4);
}

QSize yb_gViewIcon::sizeHint() const { return minimumSize(); }

bool yb_gViewIcon::set_model(yb_gTreeModel* model) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_model", 7);
    if (!model) {
        YB_BADEND_AS("yb_gViewIcon::set_model", 3);
        return false;
    }
    // Stored before Qt takes the model, so calls that Qt makes back into the view during setModel
    // find the new one. The old model is not deleted.
    tree_model = model;
    QAbstractItemView::setModel(model);
    return true;
}

void yb_gViewIcon::release_model() {
    // Qt lets go first and the pointer is cleared after; from then on the calls that need a model
    // answer false, null or an invalid index.
    QAbstractItemView::setModel(nullptr);
    tree_model = nullptr;
}

yb_gProxyModelWD* yb_gViewIcon::createModel() {
    proxy_model = new yb_gProxyModelWD(this, 0);
    proxy_model->setSourceModel(tree_model);
    return proxy_model;
}

// Replaces the whole content, then makes the first row current; a null or empty list hides the
// overlay frame. The list stays the caller's: sort frees its copy right after this call. The name
// hides QWidget::update, which is why repaints in this class are written QListView::update.
bool yb_gViewIcon::update(yb_list* list) {
    yb_gWidgetTrace trace("yb_gViewIcon::update", 3);
    if (!tree_model || !tree_model->update(list, nullptr, nullptr)) {
        YB_BADEND_AS("yb_gViewIcon::update", 3);
        return false;
    }
    show_maskedFrame(list && list->phead);
    return set_current_index(QModelIndex());
}

bool yb_gViewIcon::clear() {
    yb_gWidgetTrace trace("yb_gViewIcon::clear", 3);
    if (!tree_model || !tree_model->update(nullptr, nullptr, nullptr)) {
        YB_BADEND_AS("yb_gViewIcon::clear", 3);
        return false;
    }
    show_maskedFrame(false);
    return true;
}

bool yb_gViewIcon::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_sort_tags", 9);
    return tree_model && tree_model->set_sort_tags(tags, types);
}

bool yb_gViewIcon::set_child_list(const QModelIndex& parent, yb_list* list) {
    return tree_model && tree_model->set_child_list(parent, list);
}

bool yb_gViewIcon::insert_child_list(const QModelIndex& parent, int row, yb_list* list) {
    if (!tree_model || !tree_model->insert_child_list(parent, row, list)) return false;
    // Rows that arrive in a view without a current row give it one, the first under the root; an
    // existing current row is left alone.
    if (!currentIndex().isValid()) return set_current_index(QModelIndex());
    return true;
}

bool yb_gViewIcon::remove_child_list(const QModelIndex& parent, int first, int last) {
    return tree_model && tree_model->remove_child_list(parent, first, last);
}

bool yb_gViewIcon::remove_index(const QModelIndex& index) {
    return tree_model && tree_model->remove_index(index);
}

bool yb_gViewIcon::remove_current_index() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return false;
    return remove_index(cur);
}

bool yb_gViewIcon::remove_selected_index() {
    return yb_gView_remove_selected(selectionModel(), tree_model);
}

yb_elem* yb_gViewIcon::get_current_elem() {
    const QModelIndex cur = currentIndex();
    if (!tree_model || !cur.isValid()) return nullptr;
    return tree_model->elem_from_index(cur);
}

QModelIndex yb_gViewIcon::get_current_index() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) YB_BADEND_AS("yb_gViewIcon::get_current_index", 3);
    return cur;
}

yb_list* yb_gViewIcon::get_root_list() {
    if (!tree_model || !tree_model->prootlist) {
        YB_BADEND_AS("yb_gViewIcon::get_root_list", 3);
        return nullptr;
    }
    return tree_model->prootlist;
}

yb_list* yb_gViewIcon::get_child_list(const QModelIndex& parent) {
    return tree_model ? tree_model->get_child_list(parent) : nullptr;
}

// Hands out a new list of copies, not the model's elements: the caller frees it with yb_list_del.
yb_list* yb_gViewIcon::get_selected_list() {
    return yb_gView_selected_list(selectionModel(), tree_model);
}

QModelIndex yb_gViewIcon::get_child_index(const QModelIndex& parent, int row, int column) {
    const QModelIndex i = tree_model ? tree_model->get_child_index(parent, row, column)
                                     : QModelIndex();
    if (!i.isValid()) YB_BADEND_AS("yb_gViewIcon::get_child_index", 3);
    return i;
}

QMenu* yb_gViewIcon::get_menu() {
    if (!menu) YB_BADEND_AS("yb_gViewIcon::get_menu", 7);
    return menu;
}

QObject* yb_gViewIcon::getParentPage() {
    return yb_gWidget_host(this, {"yb_gPage", "yb_gGenericBrowser", "yb_gDockWidget"});
}

QModelIndex yb_gViewIcon::first_row() const {
    // An invalid root gives the top level's row 0 (the invisible root item's first child).
    return tree_model ? tree_model->index(0, 0, rootIndex()) : QModelIndex();
}

bool yb_gViewIcon::set_current_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_current_index", 3);
    // An invalid index stands for the first row under the root. If there is none either, nothing
    // changes and the answer is still true.
    const QModelIndex target = index.isValid() ? index : first_row();
    if (target.isValid()) setCurrentIndex(target);
    return true;
}

bool yb_gViewIcon::set_current_elem(yb_elem* elem) {
    // The look-up is given the current root. An element without a row there leaves the current row
    // as it was, and the answer is true all the same.
    const QModelIndex index = yb_gView_elem_row(tree_model, rootIndex(), elem);
    if (index.isValid()) setCurrentIndex(index);
    return true;
}

bool yb_gViewIcon::set_root_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_root_index", 7);
    // The root has to move first, because first_row looks under rootIndex. An empty folder then
    // hides the overlay and gets no current row.
    setRootIndex(index);
    const QModelIndex first = first_row();
    if (!first.isValid()) {
        show_maskedFrame(false);
        return true;
    }
    show_maskedFrame(true);
    return set_current_index(first);
}

bool yb_gViewIcon::go_top() {
    // The loads still queued belong to the level being left, so they are withdrawn before the view
    // moves.
    if (tree_model) tree_model->stop_loading();
    setRootIndex(QModelIndex());
    return true;
}

bool yb_gViewIcon::go_up() {
    const QModelIndex root = rootIndex();
    // At the top level there is nowhere to go, hence false. From a folder of the top level
    // root.parent() is invalid, which Qt reads as the top level itself.
    if (!root.isValid()) return false;
    if (tree_model) tree_model->stop_loading();
    setRootIndex(root.parent());
    return true;
}

bool yb_gViewIcon::set_selection_all() {
    return yb_gView_select_top(selectionModel(), tree_model);
}

bool yb_gViewIcon::set_selection_clear() {
    QItemSelectionModel* sel = selectionModel();
    if (!sel) return false;
    sel->clear();
    return true;
}

bool yb_gViewIcon::set_image_size(int width, int height) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_image_size", 7);
    // The size given is the one for full zoom; what is shown follows the slider. A base of 64 x 48
    // with the slider at 50 becomes 24 + 16 = 40 by 18 + 12 = 30.
    base_image_size = QSize(width, height);
    const QSize z = zoom_size(base_image_size, zoom_slider->value());
    return internal_set_image_size(z.width(), z.height());
}

bool yb_gViewIcon::internal_set_image_size(int width, int height) {
    yb_gWidgetTrace trace("yb_gViewIcon::internal_set_image_size", 7);
    zoomed_image_size = QSize(width, height);
    // While hidden only the size is remembered, and showEvent calls again with it. While visible
    // both sizes reach the model before the layout signal, so that the new layout is worked out
    // from the new values.
    if (isVisible() && tree_model) {
        tree_model->set_image_size(width, height);
        tree_model->set_icon_size(width, height, true);
        QListView::update();
        updateGeometry();
        tree_model->emit_layout_changed();
    }
    return true;
}

void yb_gViewIcon::scrollbar_value_changed(int value) {
    yb_gWidgetTrace trace("yb_gViewIcon::scrollbar_value_changed", 7);
    // Computed from the base each time, not from the last zoomed size, so the cut fractions don't
    // add up as the slider moves back and forth.
    const QSize z = zoom_size(base_image_size, value);
    internal_set_image_size(z.width(), z.height());
}

bool yb_gViewIcon::set_default_message(const QString& text) {
    default_message = text;
    return true;
}

bool yb_gViewIcon::set_menu(QMenu* m) {
    menu = m;
    return true;
}

bool yb_gViewIcon::set_maskedFrame(QWidget* frame) {
    yb_gWidgetTrace trace("yb_gViewIcon::set_maskedFrame", 7);
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) {
        YB_BADEND_AS("yb_gViewIcon::set_maskedFrame", 3);
        return true;
    }
    // The frame already held must not go on to the delete below, which would destroy the widget
    // about to be added again.
    if (frame == masked_frame.data()) return true;
    if (masked_frame) {
        // The tool bar comes back out first: it would go with the old frame.
        if (auto* old = qobject_cast<yb_gMaskedFrame*>(masked_frame.data()))
            old->unset_toolbar(zoom_toolbar);
        zoom_toolbar->hide();
        // Back under the view, the bar survives the delete below. With a null frame it stays
        // there, hidden, until another frame comes.
        zoom_toolbar->setParent(this);
        delete masked_frame.data();
    }
    masked_frame = frame;
    if (frame) {
        grid->addWidget(frame, 1, 0, 1, 2);
        frame->raise();
        // Only a yb_gMaskedFrame has a place for the zoom bar.
        if (auto* f = qobject_cast<yb_gMaskedFrame*>(frame)) f->set_toolbar(zoom_toolbar);
        zoom_toolbar->show();
    }
    updateGeometry();
    QListView::update();
    return true;
}

bool yb_gViewIcon::show_maskedFrame(bool show) {
    if (masked_frame) masked_frame->setVisible(show);
    updateGeometry();
    QListView::update();
    return true;
}

void yb_gViewIcon::enable(bool on) { setEnabled(on); }

bool yb_gViewIcon::event(QEvent* event) {
    // Qt's events take the usual way. Of the program's own, only the GUI kind is handled; the
    // others are marked ignored and answered false.
    if (event->type() != YB_GEVENT_TYPE) return QListView::event(event);
    auto* e = static_cast<yb_gEvent*>(event);
    YB_LOG_AS("yb_gViewIcon::event", 5, "yb_gEvent is (%s)", e->event_name.toUtf8().constData());
    if (e->kind != YB_GEVENT_GUI) {
        e->ignore();
        return false;
    }
    if (e->code == PUSHBUTTON_CK && e->sender == plb_zoomout) {
        // The slider holds the value within 1 to 100: zooming out from 5 asks for -5 and gets 1. A
        // changed value emits valueChanged, which does the resizing; at the limit nothing is
        // emitted. The click ends here and the parent does not hear of it.
        zoom_slider->setValue(zoom_slider->value() - zoom_slider->pageStep());
        e->accept();
        return true;
    }
    // The zoom-in click still goes up, like every event of the children.
    if (e->code == PUSHBUTTON_CK && e->sender == plb_zoomin)
        zoom_slider->setValue(zoom_slider->value() + zoom_slider->pageStep());
    yb_gEvent copy(*e);
    // The parent sees this view as the sender, not the button or box inside it. The copy may live
    // on the stack because sendEvent returns only after delivery; whatever the parent answers, the
    // original is accepted.
    copy.sender = this;
    yb_gApplication::sendEvent(parent(), &copy);
    e->accept();
    return true;
}

void yb_gViewIcon::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        // The model is asked only when the mouse comes onto another row.
        if (index.row() != hover_row && tree_model) {
            hover_row = index.row();
            const QVariant shape = tree_model->data(index, YB_ROLE_CURSOR);
            // A null answer gives 0, which is Qt's arrow cursor.
            setCursor(static_cast<Qt::CursorShape>(shape.isNull() ? 0 : shape.toInt()));
        }
    } else if (hover_row >= 0) {
        setCursor(Qt::ArrowCursor);
        // Forgetting the row makes the model be asked again when the mouse returns to it, and the
        // test above keeps the cursor from being reset at each move over empty ground.
        hover_row = -1;
    }
    QListView::mouseMoveEvent(event);
}

void yb_gViewIcon::keyPressEvent(QKeyEvent* event) {
    yb_gWidgetTrace trace("yb_gViewIcon::keyPressEvent", 7);
    if (!yb_gView_key(this, event)) QAbstractItemView::keyPressEvent(event);
}

void yb_gViewIcon::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid()) set_current_index(QModelIndex());
    event->accept();
}

void yb_gViewIcon::paintEvent(QPaintEvent* event) {
    const yb_gViewPaintState state{busy.on, busy.image, busy.text,
                                   !first_row().isValid(), default_message, QFont::Light};
    if (!yb_gView_paint_state(this, state)) QListView::paintEvent(event);
}

void yb_gViewIcon::contextMenuEvent(QContextMenuEvent* event) {
    if (!menu) {
        // Ignoring the event lets Qt offer the right click to the parent widget.
        event->ignore();
        return;
    }
    menu->exec(event->globalPos());
    event->accept();
}

void yb_gViewIcon::showEvent(QShowEvent* event) {
    // A size set while hidden reaches the model now.
    internal_set_image_size(zoomed_image_size.width(), zoomed_image_size.height());
    event->ignore();
}

void yb_gViewIcon::selectionChanged(const QItemSelection& select, const QItemSelection& deselect) {
    QListView::selectionChanged(select, deselect);
    YB_LOG_AS("yb_gViewIcon::selectionChanged", 9, "Selection changed");
}

void yb_gViewIcon::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (!current.isValid() || !tree_model) return;
    const QModelIndex parent = current.parent();
    // Comes before the row comparison, so the root follows the current row even when both rows
    // have the same number.
    if (parent != rootIndex()) {
        // A row of another level: the view moves there, dropping the pending thumbnails.
        tree_model->stop_loading();
        setRootIndex(parent);
    }
    // Only a change of row number goes further: moving from column 0 to column 1 of row 3 sends
    // nothing.
    if (previous.isValid() && previous.row() == current.row()) return;
    if (yb_gWidget_gui_trace())
        qDebug("yb_gViewIcon::currentChanged, row  is (%d)", current.row());
    scrollTo(current, QAbstractItemView::EnsureVisible);
    const bool by_program = current_by_program;
    if (!tree_model->elem_from_index(current)) {
        YB_LOG_AS("yb_gViewIcon::currentChanged", 3, "Got a NULL elem");
        return;
    }
    // The flag is cleared before the synchronous delivery, so a receiver that sets a current row
    // from its handler raises it afresh for that row.
    current_by_program = false;
    yb_gView_report(this, tree_model, current, VIEWLIST_VC, !by_program,
                    "yb_gViewIcon::currentChanged");
}

void yb_gViewIcon::CClicked(const QModelIndex& current) {
    yb_gView_report(this, tree_model, current, VIEWLIST_2C, true, "yb_gViewIcon::doubleClicked");
}

void yb_gViewIcon::changed(const QModelIndex& current) {
    if (!current.isValid()) return;
    yb_gView_report(this, tree_model, current, VIEWLIST_VC, true, "yb_gViewIcon::changed");
}

void yb_gViewIcon::setCurrentIndex(const QModelIndex& current) {
    // Raised before the selection model is called, because currentChanged runs within that call
    // and reads it. Qt's keyboard and mouse handling goes to the selection model directly, so the
    // user's moves leave the flag alone.
    current_by_program = true;
    // A row the program makes current is highlighted, not selected: only the user's own choice
    // counts as one (an action on the selection takes nothing the user did not pick).
    if (QItemSelectionModel* sel = selectionModel())
        sel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void yb_gViewIcon::updateGeometries() {
    yb_gView_fit_spacer(this, scrollbar_spacer);
    QListView::updateGeometries();
    // There is no header to make room for, so only the bottom margin is set; the same value goes
    // to the scroll bar below, so that both follow the height of the overlay.
    setViewportMargins(0, 0, 0, yb_gView_frame_margin(masked_frame));
    yb_gView_fit_scrollbar(this, yb_gView_frame_margin(masked_frame));
}

void yb_gViewIcon::sort(int column, Qt::SortOrder order) {
    yb_gWidgetTrace trace("yb_gViewIcon::sort", 7);
    if (!tree_model) return;
    const QModelIndex root = rootIndex();
    // do_sort hands back a sorted list that belongs to this method. A null result leaves the view
    // as it is.
    yb_list* copy = tree_model->do_sort(root, column, order);
    if (!copy) {
        YB_BADEND_AS("yb_gViewIcon::sort", 3);
        return;
    }
    if (root.isValid()) {
        // Only the folder's own rows are rebuilt: the rest of the tree and the root stay.
        if (tree_model->set_child_list(root, copy)) {
            // The overlay follows whether the sorted folder has rows, and the first row becomes
            // current again, so a sort does not keep the user's place.
            show_maskedFrame(copy->phead != nullptr);
            set_current_index(QModelIndex());
        }
    } else {
        update(copy);
    }
    // Both branches end here. The free has to come last, since the folder branch still reads
    // copy->phead after the model has used the list.
    yb_list_del(copy);
}
