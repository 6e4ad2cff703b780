/*
 * Puts a list, an icon and a tree view over one shared model and one shared selection model, and
 * shows one of them at a time in a stack that also holds the image viewer. current_view names the
 * view in use: update_view changes it and sets the model up for it, and the methods for the
 * current row ask that view. Methods that fill or read rows go straight to the model. Events from
 * the tool bar and the views arrive in event, which handles view changes and moving up, and sends
 * what remains to the parent in the browser's name. A model must exist before update_view or the
 * filling methods are called.
 */
#include "yb_gGenericBrowser.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QSlider>
#include <QStackedLayout>

#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gComboBox.h"
#include "yb_gEvent.h"
#include "yb_gImageViewer.h"
#include "yb_gMaskedFrame.h"
#include "yb_gMaskedPanel.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewShared.h"
#include "yb_gViewTree.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Resource paths. The three view icons serve twice, for the entries of the view menu and for the
// tool button, where update_view puts the icon of the view now shown.
const char* const kHomeIcon = ":/images/toolbar/kelno_home.png";
const char* const kUpIcon = ":/images/toolbar/kelno_up.png";
const char* const kListIcon = ":/images/toolbar/kelno_view_list.png";
const char* const kIconIcon = ":/images/toolbar/kelno_view_icon.png";
const char* const kTreeIcon = ":/images/toolbar/kelno_view_tree.png";

const char* const kViewButtonStyle =
    "QPushButton::menu-indicator { subcontrol-position: right center;subcontrol-origin: "
    "padding;left: -2px; }";
// A ticked row shows the green check mark; an unticked one the desktop style's empty box (a
// picture of a cross read as ticked, and was the "Add" button's icon besides).
const char* const kTreeStyle =
    "yb_gViewTree::indicator:checked, yb_gViewTree::indicator:checked:hover {image: "
    "url(:images/kelno_selection_check.png);} "
    "QTreeView::branch:has-children:!has-siblings:closed,  "
    "QTreeView::branch:closed:has-children:has-siblings { border-image: none; image: "
    "url(:images/treeview/kelno_close.png);}  QTreeView::branch:open:has-children:!has-siblings, "
    "QTreeView::branch:open:has-children:has-siblings  { border-image: none; image: "
    "url(:/images/treeview/kelno_open.png); }";
// The selector is the class name, so this rule and the two like it for the tree and the list must
// follow if a view class is renamed.
const char* const kIconStyle =
    "yb_gViewIcon::indicator {subcontrol-origin: content; subcontrol-position: left bottom;} "
    "yb_gViewIcon::indicator:checked, yb_gViewIcon::indicator:checked:hover {image: "
    "url(:images/kelno_selection_check.png);} ";
const char* const kListStyle =
    "yb_gViewList::indicator:checked, yb_gViewList::indicator:checked:hover {image: "
    "url(:images/kelno_selection_check.png);} ";
const char* const kViewerStyle = "yb_gImageViewer { background-color: white;}";

}  // namespace

// With with_model false the browser is left without a model, and the derived class has to make one
// in its own constructor and then call update_view. A create_model of the derived class can't be
// reached from here, as that part of the object does not exist yet.
yb_gGenericBrowser::yb_gGenericBrowser(QWidget* parent, const QString& name,
                                       const QStringList& propnames, const QStringList& headers,
                                       bool with_model)
    : QWidget(parent) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::yb_gGenericBrowser", 7);
    yb_gWidget_init(this, name);

    ptb_toolbar = new yb_gToolBar(this, QStringLiteral("ptb_toolbar"));
    ppb_top = new yb_gToolButton(this, QStringLiteral("ppb_top"), QString::fromLatin1(kHomeIcon),
                                 QString());
    ppb_up =
        new yb_gToolButton(this, QStringLiteral("ppb_up"), QString::fromLatin1(kUpIcon), QString());
    // Made without icon or text; both are set further down, and update_view changes the icon
    // later.
    ppb_view = new yb_gToolButton(this, QStringLiteral("ppb_view"), QString(), QString());
    ppb_view->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu at once, so event has nothing to do for a click of this button but
    // take it.
    ppb_view->setPopupMode(QToolButton::InstantPopup);

    auto* view_menu = new QMenu(this);
    // Each entry holds the address of the member that receives its action, so one loop can fill
    // pac_vlm, pac_vim and pac_vtm. QT_TR_NOOP only marks the texts for translation; tr in the
    // loop looks them up when the browser is built.
    const struct {
        yb_gAction** action;
        const char* name;
        const char* text;
        const char* icon;
        const char* tip;
    } entries[] = {
        {&pac_vlm, "pac_vlm", QT_TR_NOOP("List view"), kListIcon, QT_TR_NOOP("Select list view")},
        {&pac_vim, "pac_vim", QT_TR_NOOP("Icon view"), kIconIcon, QT_TR_NOOP("Select icon view")},
        {&pac_vtm, "pac_vtm", QT_TR_NOOP("Tree view"), kTreeIcon, QT_TR_NOOP("Select tree view")},
    };
    for (const auto& e : entries) {
        *e.action = new yb_gAction(this, QString::fromLatin1(e.name), tr(e.text), QIcon());
        (*e.action)->setIcon(QIcon(QString::fromLatin1(e.icon)));
        (*e.action)->setStatusTip(tr(e.tip));
        view_menu->addAction(*e.action);
    }
    ppb_view->setMenu(view_menu);
    ppb_view->setStyleSheet(QString::fromLatin1(kViewButtonStyle));

    // Made empty; nothing in the generic browser fills it. The file browser keeps its folder
    // history here.
    pco_folders = new yb_gComboBox(this, QStringLiteral("pco_folders"), nullptr,
                                   {QStringLiteral("GUI_FOLDER_PATH")}, {QString()});
    pco_folders->setMinimumWidth(200);

    ppb_view->setIcon(QIcon(QString::fromLatin1(kListIcon)));
    ppb_view->setText(tr("Display"));

    ptb_toolbar->addWidget(ppb_top);
    ptb_toolbar->addWidget(ppb_up);
    ptb_toolbar->addSeparator();
    ptb_toolbar->addWidget(pco_folders);
    ptb_toolbar->addSeparator();
    ptb_toolbar->addWidget(ppb_view);
    // An empty label of fixed width, which keeps a gap of 10 pixels after the view button.
    auto* spacer = new QLabel(this);
    spacer->setMinimumWidth(10);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    ptb_toolbar->addWidget(spacer);

    // Set before the views, because the icon view is built with image_size. icon_size serves the
    // list and tree views, through update_view.
    image_size = QSize(100, 80);
    icon_size = QSize(20, 20);

    pvi_gb = new yb_gViewIcon(this, QStringLiteral("pvi_gb"), propnames, headers, image_size);
    pvl_gb = new yb_gViewList(this, QStringLiteral("pvl_gb"), propnames, headers, 1);
    pvt_gb = new yb_gViewTree(this, QStringLiteral("pvt_gb"), propnames, headers, 1);
    // What a double click opens is decided by the page or a derived browser through VIEWLIST_2C;
    // the tree must not expand the row by itself besides.
    pvt_gb->setExpandsOnDoubleClick(false);

    piv_viewer = new yb_gImageViewer(this, QStringLiteral("piv_viewer"), 1);
    piv_viewer->set_image_size(160, 160);
    piv_viewer->setStyleSheet(QString::fromLatin1(kViewerStyle));

    pvt_gb->setStyleSheet(QString::fromLatin1(kTreeStyle));
    pvi_gb->setStyleSheet(QString::fromLatin1(kIconStyle));
    pvl_gb->setStyleSheet(QString::fromLatin1(kListStyle));

    // Pages are chosen by widget, not by number, so their order here carries no meaning.
    stack_layout = new QStackedLayout();
    stack_layout->setSpacing(0);
    stack_layout->setContentsMargins(0, 0, 0, 0);
    stack_layout->addWidget(pvt_gb);
    stack_layout->addWidget(pvi_gb);
    stack_layout->addWidget(pvl_gb);
    stack_layout->addWidget(piv_viewer);
    // current_view and the page in front are set together, here and in update_view. The viewer is
    // a page too, but update_view does not accept it, so bringing it to the front leaves
    // current_view on one of the three views.
    current_view = pvl_gb;
    stack_layout->setCurrentWidget(pvl_gb);

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(ptb_toolbar, 0, 0);
    grid->addLayout(stack_layout, 1, 0);
    setLayout(grid);

    // Each view has a frame of its own, while the information panel exists once; update_view hands
    // the panel to the frame of the view it shows.
    pvt_gb->set_maskedFrame(new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false));
    pvi_gb->set_maskedFrame(new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false));
    pvl_gb->set_maskedFrame(new yb_gMaskedFrame(this, QStringLiteral("maskedFrame"), false));

    // Hidden to begin with, since no frame holds it yet.
    masked_panel = new yb_gMaskedPanel(this, QStringLiteral("maskedPanel"));
    masked_panel->hide();
    // The filter lets the browser see the views' keys before they do, for Shift+Tab in
    // eventFilter.
    for (QWidget* view : {static_cast<QWidget*>(pvt_gb), static_cast<QWidget*>(pvi_gb),
                          static_cast<QWidget*>(pvl_gb)})
        view->installEventFilter(this);

    // update_view uses the model without testing it, so create_model comes first.
    if (with_model) {
        create_model(propnames, headers);
        update_view(pvl_gb);
    }
}

// Takes things apart in the order of who still refers to what: menu, model, panel, then the views.
// A derived class that has deleted its own model leaves model null, and that step is skipped.
yb_gGenericBrowser::~yb_gGenericBrowser() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::~yb_gGenericBrowser", 7);
    // The menu given to set_menu belongs to the browser from then on and is deleted here.
    if (menu) {
        // The tree and icon views delete the menu they hold: they must hold none now.
        pvl_gb->set_menu(nullptr);
        pvi_gb->set_menu(nullptr);
        pvt_gb->set_menu(nullptr);
        delete menu;
        menu = nullptr;
    }
    if (model) {
        // The views let go of the model before it goes, so that none of them paints or
        // answers from a deleted model in between.
        pvt_gb->release_model();
        pvl_gb->release_model();
        pvi_gb->release_model();
        delete model;
        model = nullptr;
    }
    selection_model = nullptr;
    // The panel goes before the views. If it still sat in a view's frame when that view was
    // deleted, Qt would delete it along with the frame and masked_panel would point to nothing.
    if (masked_panel) {
        masked_panel->hide();
        masked_panel->setParent(this);
        delete masked_panel;
        masked_panel = nullptr;
    }
    delete pvt_gb;
    pvt_gb = nullptr;
    delete pvl_gb;
    pvl_gb = nullptr;
    delete pvi_gb;
    pvi_gb = nullptr;
    current_view = nullptr;
}

yb_gTreeModel* yb_gGenericBrowser::get_model() {
    return model;
}

// Meant for a browser that has no model yet: one already held would be replaced without being
// released or deleted.
bool yb_gGenericBrowser::create_model(const QStringList& propnames, const QStringList& headers) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::create_model", 7);
    model = new yb_gTreeModel(this, nullptr, propnames, headers);
    pvt_gb->set_model(model);
    pvl_gb->set_model(model);
    pvi_gb->set_model(model);
    // Sharing the tree view's selection model makes a selection in one view hold in the others, so
    // it survives a change of view. It comes after the set_model calls because a Qt view accepts a
    // selection model only for the model it shows.
    selection_model = pvt_gb->selectionModel();
    pvl_gb->setSelectionModel(selection_model);
    pvi_gb->setSelectionModel(selection_model);
    return true;
}

QWidget* yb_gGenericBrowser::get_current_view() {
    return current_view;
}

// Null for a widget that is not one of the three views, the image viewer included.
QWidget* yb_gGenericBrowser::frame_of(QWidget* view) const {
    if (view == pvl_gb) return pvl_gb->get_maskedFrame();
    if (view == pvt_gb) return pvt_gb->get_maskedFrame();
    if (view == pvi_gb) return pvi_gb->get_maskedFrame();
    return nullptr;
}

// Makes view the one in use and sets the model up for it: pictures at image_size without tick
// boxes for the icon view, small icons with tick boxes, if checkable asks for them, for the list
// and the tree. Calling it with current_view applies changed settings again, as set_image_size
// does. A widget that is not one of the three is logged and switches nothing, yet the answer is
// still true.
bool yb_gGenericBrowser::update_view(QWidget* view) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::update_view", 7);
    const char* icon = nullptr;
    if (view == pvi_gb) {
        current_view = pvi_gb;
        model->set_display_image(true);
        pvi_gb->set_image_size(image_size.width(), image_size.height());
        // The icon view shows no tick boxes whatever checkable says; the other branch puts the
        // browser's setting back.
        model->checkable = 0;
        icon = kIconIcon;
    } else if (view == pvl_gb || view == pvt_gb) {
        current_view = view;
        // The model is shared, so what the icon view had set has to be undone here: pictures off,
        // picture size zero, then the small icon size.
        model->set_display_image(false);
        model->set_image_size(0, 0);
        model->set_icon_size(icon_size.width(), icon_size.height(), false);
        model->checkable = checkable;
        icon = view == pvl_gb ? kListIcon : kTreeIcon;
    } else {
        YB_LOG_AS("yb_gGenericBrowser::update_view", 3, "Not one of the browser's views");
    }
    // icon doubles as the sign that view was recognised. It is set for the three item views alone,
    // which is why the static_cast below holds.
    if (icon) {
        stack_layout->setCurrentWidget(view);
        ppb_view->setIcon(QIcon(QString::fromLatin1(icon)));
        selection_model = static_cast<QAbstractItemView*>(view)->selectionModel();
        // Moves the one panel to the frame of the view now shown. qobject_cast gives null for a
        // null frame, so a view without one is passed over.
        if (auto* frame = qobject_cast<yb_gMaskedFrame*>(frame_of(view)))
            frame->set_panel(masked_panel);
    }
    // Makes the views lay their rows out again with the new sizes and tick boxes.
    model->emit_layout_changed();
    return true;
}

// The size is kept even when the list or tree is shown; update_view then applies the small icon
// size as before, and the new picture size is used at the next change to the icon view.
bool yb_gGenericBrowser::set_image_size(int width, int height) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_image_size", 7);
    image_size = QSize(width, height);
    update_view(current_view);
    repaint();
    updateGeometry();
    return true;
}

bool yb_gGenericBrowser::toolbar_show(bool show) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::toolbar_show", 7);
    ptb_toolbar->setVisible(show);
    return true;
}

// The slider belongs to the icon view and is moved whichever view is shown; nothing happens while
// the icon view has none.
void yb_gGenericBrowser::scrollbar_set_value(int value) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::scrollbar_set_value", 7);
    if (QSlider* slider = pvi_gb->get_zoom_slider()) slider->setValue(value);
}

void yb_gGenericBrowser::scrollbar_displaytext_changed(int state) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::scrollbar_displaytext_changed", 7);
    if (!model) {
        YB_BADEND_AS("yb_gGenericBrowser::scrollbar_displaytext_changed", 7);
        return;
    }
    // Only a full tick counts as on; a partly checked state hides the texts like an empty box.
    model->set_display_text(state == Qt::Checked);
    update_view(current_view);
    repaint();
    updateGeometry();
}

// Only the shown view gets the text. unset_loading looks at current_view again when it runs, so
// the pair has to be called with the same view shown.
bool yb_gGenericBrowser::set_loading(const QString& text) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_loading", 9);
    if (current_view == pvl_gb)
        pvl_gb->set_loading(text);
    else if (current_view == pvt_gb)
        pvt_gb->set_loading(text);
    else if (current_view == pvi_gb)
        pvi_gb->set_loading(text);
    return true;
}

bool yb_gGenericBrowser::unset_loading() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::unset_loading", 9);
    if (current_view == pvl_gb)
        pvl_gb->unset_loading();
    else if (current_view == pvt_gb)
        pvt_gb->unset_loading();
    else if (current_view == pvi_gb)
        pvi_gb->unset_loading();
    return true;
}

// Unlike the loading text this goes to all three views, so it is in place after a change of view.
bool yb_gGenericBrowser::set_default_message(const QString& text) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_default_message", 7);
    pvt_gb->set_default_message(text);
    pvl_gb->set_default_message(text);
    pvi_gb->set_default_message(text);
    return true;
}

void yb_gGenericBrowser::enable(bool on) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::enable", 7);
    setEnabled(on);
}

// The three views get the same menu, and the browser keeps it to delete it in its destructor. Null
// is refused, so a menu can't be taken away through this call.
bool yb_gGenericBrowser::set_menu(QMenu* m) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_menu", 7);
    if (!m) {
        YB_BADEND_AS("yb_gGenericBrowser::set_menu", 7);
        return false;
    }
    menu = m;
    pvl_gb->set_menu(m);
    pvi_gb->set_menu(m);
    pvt_gb->set_menu(m);
    return true;
}

QMenu* yb_gGenericBrowser::get_menu() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_menu", 7);
    return menu;
}

// Reaches the icon and the list view; the tree view's frame stays as it is.
bool yb_gGenericBrowser::show_maskedFrame(bool show) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::show_maskedFrame", 7);
    if (pvi_gb->get_maskedFrame()) pvi_gb->show_maskedFrame(show);
    if (pvl_gb->get_maskedFrame()) pvl_gb->show_maskedFrame(show);
    return true;
}

QWidget* yb_gGenericBrowser::masedFrame() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::masedFrame", 7);
    return frame_of(current_view);
}

QWidget* yb_gGenericBrowser::getParentPage() {
    YB_LOG_AS("yb_gGenericBrowser::getParentPage", 7, "Entering");
    return yb_gWidget_host(this, {"yb_gDockWidget", "yb_gPage"});
}

// Sorts by replacing rows rather than moving them: the model hands out a sorted copy of the rows
// under the view's root, and that copy is written back in their place. The tree view has no single
// root level to sort here, so the call does nothing for it.
void yb_gGenericBrowser::sort(int column, Qt::SortOrder order) {
    static const char* const L = "yb_gGenericBrowser::sort";
    yb_gWidgetTrace trace(L, 7);
    QModelIndex root;
    if (current_view == pvl_gb)
        root = pvl_gb->rootIndex();
    else if (current_view == pvi_gb)
        root = pvi_gb->rootIndex();
    else
        return;
    if (!model) {
        YB_BADEND_AS(L, 3);
        return;
    }
    yb_list* copy = model->do_sort(root, column, order);
    if (!copy) {
        YB_BADEND_AS(L, 3);
        return;
    }
    // An invalid root means the view is at the top level, where update replaces the whole list;
    // otherwise the children of the opened folder are replaced.
    const bool ok =
        root.isValid() ? model->set_child_list(root, copy) : model->update(copy, nullptr, nullptr);
    // The copy remains the browser's after either call and is freed here, also when writing it
    // back failed.
    yb_list_del(copy);
    if (!ok) YB_BADEND_AS(L, 3);
}

// Three outcomes: handled here and accepted, left to go on up untouched (the double click), or
// sent to the parent as a copy with the browser as sender. A case that ends in break falls to the
// last one, and so do events of another kind than YB_GEVENT_GUI.
bool yb_gGenericBrowser::event(QEvent* e) {
    if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS("yb_gGenericBrowser::event", 7, "yb_gEvent is (%s)",
              yb_gEvent::name(ev->code).toUtf8().constData());
    if (ev->kind == YB_GEVENT_GUI) {
        QObject* from = ev->sender;
        switch (ev->code) {
            case ACTION_CK: {
                QWidget* view = from == pac_vim   ? static_cast<QWidget*>(pvi_gb)
                                : from == pac_vlm ? static_cast<QWidget*>(pvl_gb)
                                : from == pac_vtm ? static_cast<QWidget*>(pvt_gb)
                                                  : nullptr;
                // An action other than the three view actions is not the browser's own and goes on
                // to the parent.
                if (!view) break;
                update_view(view);
                ev->accept();
                return true;
            }
            case PUSHBUTTON_CK:
                // The list and icon views show one folder at a time and can move to its parent or
                // the top. The tree shows the levels together, so with it the click is taken
                // without effect.
                if (from == ppb_up || from == ppb_top) {
                    const bool up = from == ppb_up;
                    if (current_view == pvl_gb)
                        up ? pvl_gb->go_up() : pvl_gb->go_top();
                    else if (current_view == pvi_gb)
                        up ? pvi_gb->go_up() : pvi_gb->go_top();
                } else if (from != ppb_view) {
                    // Any other button's click goes on to the parent.
                    break;
                }
                ev->accept();
                return true;
            case VIEWLIST_2C:
                // The page (or a subclass) decides what a double click opens; the event goes
                // on up with the view as its sender.
                ev->ignore();
                return false;
            case VIEWLIST_VC:
                // Only the shown view may report this. From the others it is taken and dropped;
                // from the shown one it goes on to the parent.
                if (from != current_view) {
                    ev->accept();
                    return true;
                }
                break;
            default:
                break;
        }
    }
    // The copy shares the argument, which stays its sender's to delete.
    yb_gEvent copy(*ev);
    // The parent must see the browser, not the view or button inside it, as the source.
    copy.sender = this;
    // Cleared so that the copy starts undecided, whatever state the original had.
    copy.setAccepted(false);
    yb_gApplication::sendEvent(parent(), &copy);
    // The original is accepted whatever the parent did with its copy, so Qt does not carry it up a
    // second time with the inner sender.
    ev->accept();
    return true;
}

void yb_gGenericBrowser::focusInEvent(QFocusEvent* e) {
    YB_LOG_AS("yb_gGenericBrowser::focusInEvent", 3, "Entering");
    // Tab (or any other way in) goes to the shown view; Shift+Tab, which reaches the browser
    // from the stop after it, goes on to the stop before it, as Tab came in.
    if (e->reason() == Qt::BacktabFocusReason) {
        // Accepted only if another stop was found to move to.
        e->setAccepted(focusNextPrevChild(false));
        return;
    }
    // The page in front may be the viewer, so the stack is asked here and not current_view.
    if (QWidget* shown = stack_layout->currentWidget()) shown->setFocus(Qt::OtherFocusReason);
    e->accept();
}

bool yb_gGenericBrowser::eventFilter(QObject* watched, QEvent* event) {
    // Shift+Tab on the shown view leaves the browser the way Tab came into it: its tool bar,
    // which Tab never reaches from before the browser, is not a stop on the way back either.
    if (event->type() == QEvent::KeyPress && watched == stack_layout->currentWidget() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab) {
        // Giving the browser the focus with this reason runs focusInEvent, which moves on to the
        // stop before the browser. Returning true then keeps the key from the view, which would
        // otherwise move the focus once more.
        setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Filling and reading the shared model ----

bool yb_gGenericBrowser::clear() {
    static const char* const L = "yb_gGenericBrowser::clear";
    yb_gWidgetTrace trace(L, 3);
    // A null list empties the model. If that fails the viewer is left uncleared, as the test stops
    // at the first failure.
    if (!model->update(nullptr, nullptr, nullptr) || !piv_viewer->clear()) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

bool yb_gGenericBrowser::update(yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gGenericBrowser::update";
    yb_gWidgetTrace trace(L, 7);
    // A list without a first element counts as empty, just like a null one, and hides the frames.
    const bool rows = list && list->phead;
    YB_LOG_AS(L, 7, rows ? "Show maskedFrame" : "Hide maskedFrame");
    show_maskedFrame(rows);
    if (!model->update(list, target, out)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

bool yb_gGenericBrowser::update(int row, yb_list* list, yb_elem* target, QModelIndex* out) {
    static const char* const L = "yb_gGenericBrowser::update";
    yb_gWidgetTrace trace(L, 3);
    if (!model->update(row, list, target, out)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    // Asked of the model after the change, unlike in the other update: here list is only part of
    // the rows, so an empty list does not mean that the browser is empty.
    show_maskedFrame(model->index(0, 0).isValid());
    return true;
}

bool yb_gGenericBrowser::set_child_list(const QModelIndex& parent, yb_list* list) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_child_list", 3);
    return model->set_child_list(parent, list);
}

// Gives list to the current row through set_child_list, not through insert_child_list, which takes
// a position.
bool yb_gGenericBrowser::insert_child(yb_list* list) {
    static const char* const L = "yb_gGenericBrowser::insert_child";
    yb_gWidgetTrace trace(L, 3);
    // A null list leaves current invalid on purpose, so that a missing list and a missing current
    // row fail through the same test.
    const QModelIndex current = list ? get_current_index() : QModelIndex();
    if (!current.isValid()) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return model->set_child_list(current, list);
}

bool yb_gGenericBrowser::insert_child_list(const QModelIndex& parent, int row, yb_list* list) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::insert_child_list", 3);
    return model->insert_child_list(parent, row, list);
}

bool yb_gGenericBrowser::remove_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::remove_index", 3);
    return model->remove_index(index);
}

bool yb_gGenericBrowser::remove_child_list(const QModelIndex& parent, int first, int last) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::remove_child_list", 3);
    return model->remove_child_list(parent, first, last);
}

bool yb_gGenericBrowser::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_sort_tags", 9);
    model->set_sort_tags(tags, types);
    return true;
}

// The modes concern columns; the icon view is not given any.
bool yb_gGenericBrowser::set_resize_mode(const QList<QHeaderView::ResizeMode>& modes) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_resize_mode", 7);
    pvl_gb->set_resize_mode(modes);
    pvt_gb->set_resize_mode(modes);
    return true;
}

// This is the model's own list, not a copy, so the caller must not free it. It is unlike the list
// of get_chosen_list, which is new.
yb_list* yb_gGenericBrowser::get_root_list() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_root_list", 3);
    return model->prootlist;
}

yb_list* yb_gGenericBrowser::get_child_list(const QModelIndex& parent) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_child_list", 3);
    return model->get_child_list(parent);
}

QModelIndex yb_gGenericBrowser::get_child_index(const QModelIndex& parent, int row, int column) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_child_index", 3);
    return model->get_child_index(parent, row, column);
}

QModelIndex yb_gGenericBrowser::index_from_elem_property(const QModelIndex& parent,
                                                         const char* name, const char* value) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::index_from_elem_property", 3);
    return model->index_from_elem_property(parent, name, value);
}

// n counts from Qt::UserRole, so n = 0 reads that role itself and n = 3 the third one after it. An
// index of another model, or an invalid one, answers an empty QVariant instead of reaching an
// unrelated item.
QVariant yb_gGenericBrowser::get_index_value(const QModelIndex& index, int n) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_index_value", 3);
    if (!index.isValid() || index.model() != model) return QVariant();
    const QStandardItem* item = model->itemFromIndex(index);
    return item ? item->data(Qt::UserRole + n) : QVariant();
}

// ---- The current row, answered by the view in use ----

QModelIndex yb_gGenericBrowser::get_current_index() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_current_index", 3);
    if (current_view == pvl_gb) return pvl_gb->get_current_index();
    if (current_view == pvt_gb) return pvt_gb->get_current_index();
    if (current_view == pvi_gb) return pvi_gb->get_current_index();
    return QModelIndex();
}

bool yb_gGenericBrowser::set_current_index(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_current_index", 3);
    if (current_view == pvl_gb)
        pvl_gb->set_current_index(index);
    else if (current_view == pvt_gb)
        pvt_gb->set_current_index(index);
    else if (current_view == pvi_gb)
        pvi_gb->set_current_index(index);
    return true;
}

yb_elem* yb_gGenericBrowser::get_current_elem() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_current_elem", 3);
    const QModelIndex current = get_current_index();
    return current.isValid() ? model->elem_from_index(current) : nullptr;
}

bool yb_gGenericBrowser::set_current_elem(yb_elem* elem) {
    yb_gWidgetTrace trace("yb_gGenericBrowser::set_current_elem", 3);
    if (current_view == pvl_gb) {
        // The element is looked for among the rows of the folder the list view has open. If it is
        // not there, the view falls back on its own set_current.
        const QModelIndex row = yb_gView_elem_row(model, pvl_gb->rootIndex(), elem);
        if (row.isValid())
            pvl_gb->set_current_index(row);
        else
            pvl_gb->set_current(true);
    } else if (current_view == pvt_gb) {
        pvt_gb->set_current_elem(elem);
    } else if (current_view == pvi_gb) {
        pvi_gb->set_current_elem(elem);
    }
    return true;
}

// The row is the one the shown view holds as current; ticks and selection play no part.
bool yb_gGenericBrowser::remove_current_index() {
    static const char* const L = "yb_gGenericBrowser::remove_current_index";
    yb_gWidgetTrace trace(L, 3);
    const QModelIndex current = get_current_index();
    if (!current.isValid() || !model->remove_index(current)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

// An invalid answer has two meanings: there is no current row, or the current row is at the top
// level. A caller that needs to tell them apart has to ask get_current_index.
QModelIndex yb_gGenericBrowser::get_parent_index() {
    yb_gWidgetTrace trace("yb_gGenericBrowser::get_parent_index", 3);
    const QModelIndex current = get_current_index();
    return current.isValid() ? current.parent() : QModelIndex();
}

// ---- The shared selection ----

bool yb_gGenericBrowser::set_selection_clear() {
    static const char* const L = "yb_gGenericBrowser::set_selection_clear";
    yb_gWidgetTrace trace(L, 3);
    if (!selection_model) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    // In Qt, clear drops the current index as well as the selection, unlike clearSelection. As the
    // model is shared, this holds for all three views.
    selection_model->clear();
    return true;
}

bool yb_gGenericBrowser::set_selection_all() {
    static const char* const L = "yb_gGenericBrowser::set_selection_all";
    yb_gWidgetTrace trace(L, 3);
    // Select only: a row selected before, a child row included, stays selected.
    if (!yb_gView_select_top(selection_model, model)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

// Works on the shared selection, so rows selected in a view shown earlier are removed too.
bool yb_gGenericBrowser::remove_selected_index() {
    static const char* const L = "yb_gGenericBrowser::remove_selected_index";
    yb_gWidgetTrace trace(L, 3);
    if (!yb_gView_remove_selected(selection_model, model)) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    return true;
}

// Returns a new list of copies, which the caller frees; an empty list, not null, when nothing is
// chosen. For the chosen paths "/a/b/c", "/a" and "/a/b" it holds the single element of "/a".
yb_list* yb_gGenericBrowser::get_chosen_list() {
    static const char* const L = "yb_gGenericBrowser::get_chosen_list";
    yb_gWidgetTrace trace(L, 3);
    if (!model || !selection_model) {
        YB_BADEND_AS(L, 3);
        return nullptr;
    }
    QModelIndexList rows = model->ticked_rows();
    // Ticks come before the selection: if at least one row is ticked, the selected rows are not
    // looked at.
    if (rows.isEmpty()) rows = selection_model->selectedRows(0);
    // The outermost of nested paths stands for the others: a row is left out when its path or
    // one of its folders is the path of another row taken (found by walking up its folders, so
    // that a selection of many rows costs their number times their depth).
    QSet<QString> paths;
    for (const QModelIndex& row : rows)
        if (yb_elem* e = model->elem_from_index(row)) paths.insert(yb_gTreeModel::row_path(e));
    // A row without a path neither holds another row nor is held by one.
    paths.remove(QString());
    // paths knows the chosen rows from the start, so a child listed before its folder is still
    // left out. taken grows with the loop, so that of several rows with the same path the first is
    // kept.
    QSet<QString> taken;
    yb_list* out = yb_list_newlist();
    if (!out) {
        YB_BADEND_AS(L, 3);
        return nullptr;
    }
    for (const QModelIndex& row : rows) {
        yb_elem* e = model->elem_from_index(row);
        if (!e) continue;
        const QString path = yb_gTreeModel::row_path(e);
        bool held = !path.isEmpty() && taken.contains(path);
        // Climbs one folder at a time until one is found among the chosen. From "/a/b/c" it tries
        // "/a/b", then "/a", then "/". Cutting at the slash keeps "/ab" from counting as inside
        // "/a". The size test ends the climb at "/", which would otherwise be cut to itself
        // forever.
        for (QString up = path; !held && up.size() > 1;) {
            const qsizetype cut = up.lastIndexOf(QLatin1Char('/'));
            // A path without a leading slash ends here: "a/b" is cut to "a", which has no slash
            // left.
            if (cut < 0) break;
            // A slash at position 0 is kept, so that "/a" becomes "/" and not an empty text.
            up.truncate(cut > 0 ? cut : 1);
            held = paths.contains(up);
        }
        if (held) {
            YB_LOG_AS(L, 5, "%s is held by another row taken", path.toUtf8().constData());
            continue;
        }
        if (!path.isEmpty()) taken.insert(path);
        // A failed copy costs that one row; the rest of the list is still returned.
        if (!yb_list_copy_elem(out, e)) YB_LOG_AS(L, 3, "Failed to copy an elem to returned PLIST");
    }
    return out;
}

yb_list* yb_gGenericBrowser::get_selected_list() {
    static const char* const L = "yb_gGenericBrowser::get_selected_list";
    yb_gWidgetTrace trace(L, 3);
    yb_list* out = yb_gView_selected_list(selection_model, model);
    // Null is logged and passed on, so the caller has to test for it.
    if (!out) YB_BADEND_AS(L, 3);
    return out;
}
