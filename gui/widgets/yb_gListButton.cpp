/*
 * Keeps a menu of actions in step with copies of the elements they stand for. myupdate drops the
 * old entries and calls add for each element of the list; add copies the element and appends
 * action and copy at the same index. A pick comes back to event as ACTION_CK, is matched to its
 * copy by that index, reported to the receiver and only then shown by fill. fills_ tells event
 * whether the copies were replaced during the report.
 */
#include "yb_gListButton.h"

#include <QIcon>
#include <QPixmap>

#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_log.h"

namespace {

// Element pictures come from the compiled-in images only; a file path is not read.
QPixmap picture(const char* path) {
    // A path such as ":/img/a.png" is loaded; "/tmp/a.png" or an empty path is logged and gives a
    // null pixmap. The callers check for a null path.
    if (path[0] == ':') return QPixmap(QString::fromUtf8(path));
    YB_LOG_AS("yb_gListButton::picture", 1, "Icon not in the resources: %s", path);
    return QPixmap();
}

}  // namespace

yb_gListButton::yb_gListButton(QWidget* parent, const QString& name, yb_list* list,
                               const QString& textProp_)
    : yb_gToolButton(parent, name, QString(), QString()), textProp(textProp_) {
    yb_gWidgetTrace trace("yb_gListButton::yb_gListButton", 7);
    setCursor(Qt::PointingHandCursor);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setStyleSheet(QStringLiteral(
        "yb_gListButton {margin-right: 10px; border : 0px solid white; background-color: "
        "transparent;} yb_gListButton::menu-indicator { subcontrol-position: bottom right "
        ";subcontrol-origin: padding; right: -10px; bottom: 5px}; "));
    if (list) myupdate(list, nullptr);
}

yb_gListButton::~yb_gListButton() {
    yb_gWidgetTrace trace("yb_gListButton::~yb_gListButton", 7);
    current_ = nullptr;
    setMenu(nullptr);
    // myclear still uses menu_, so the menu is deleted after it.
    myclear();
    delete menu_;
}

bool yb_gListButton::add(yb_elem* elem) {
    static const char* const L = "yb_gListButton::add";
    if (!menu_) {
        menu_ = new QMenu(this);
        setMenu(menu_);
    }
    const char* text = elem ? yb_list_getprop(elem, textProp.toUtf8().constData()) : nullptr;
    // A null element ends here too, so the code below can use elem freely.
    if (!text) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    auto* action = new yb_gAction(this, QStringLiteral("action"), QString::fromUtf8(text), QIcon());
    if (const char* tip = yb_list_getprop(elem, "CPNT_STATUSTIP"))
        action->setStatusTip(QString::fromUtf8(tip));
    if (const char* icon = yb_list_getprop(elem, "CPNT_ICON")) action->setIcon(QIcon(picture(icon)));
    yb_elem* copy = yb_list_newelem();
    // The copy is completed before anything is appended: a failure leaves actions_, elems_ and the
    // menu's entries as they were.
    if (!copy || !yb_list_copy_elem2elem(copy, elem)) {
        if (copy) yb_list_free_elem(copy);
        delete action;
        YB_BADEND_AS(L, 7);
        return false;
    }
    // Both lists grow together and are cleared together. event relies on this: the action at index
    // 2 belongs to the element at index 2.
    actions_.append(action);
    elems_.append(copy);
    menu_->addAction(action);
    return true;
}

bool yb_gListButton::fill(yb_elem* elem) {
    yb_gWidgetTrace trace("yb_gListButton::fill", 7);
    // Only the pointer is kept. An element that is not one of the button's copies must outlive its
    // time as the current one, because myclear forgets only its own.
    current_ = elem;
    if (!elem) {
        set_text_pchar("");
        setIcon(QIcon(QPixmap()));
        return true;
    }
    if (const char* text = yb_list_getprop(elem, textProp.toUtf8().constData())) set_text_pchar(text);
    if (const char* icon = yb_list_getprop(elem, "CPNT_ICON")) setIcon(QIcon(picture(icon)));
    return true;
}

bool yb_gListButton::myclear() {
    yb_gWidgetTrace trace("yb_gListButton::myclear", 7);
    if (menu_) {
        for (QAction* a : menu_->actions()) menu_->removeAction(a);
        menu_->clear();
    }
    // An entry may be the one whose trigger is running (a receiver refilling the button during
    // its pick): the actions go once control is back in the event loop.
    for (QAction* a : actions_) a->deleteLater();
    actions_.clear();
    for (yb_elem* e : elems_) {
        if (e == current_) current_ = nullptr;
        yb_list_free_elem(e);
    }
    elems_.clear();
    ++fills_;
    return true;
}

bool yb_gListButton::myupdate(yb_list* list, yb_elem* current) {
    yb_gWidgetTrace trace("yb_gListButton::myupdate", 7);
    if (!list) return false;
    // For an empty list this stays null, the loop does not run, and the result is true with no
    // entries left. A current that is not in the list leaves the face as it was.
    if (!current) current = list->phead;
    myclear();
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        if (!add(e)) return false;
        // The face shows the button's own copy: the caller frees its list.
        if (e == current) fill(elems_.back());
    }
    return true;
}

yb_elem* yb_gListButton::get_current_elem() { return current_; }

QAction* yb_gListButton::get_action(int index) {
    if (index < 0 || index >= actions_.count()) {
        YB_BADEND_AS("yb_gListButton::get_action", 7);
        return nullptr;
    }
    return actions_[index];
}

bool yb_gListButton::set_default_action(QAction* action) {
    if (!action || !actions_.contains(action)) {
        YB_BADEND_AS("yb_gListButton::set_default_action", 7);
        return false;
    }
    setDefaultAction(action);
    // Triggering sends the pick along the same way as a click in the menu, so it is reported and
    // shown by event.
    action->activate(QAction::Trigger);
    return true;
}

bool yb_gListButton::event(QEvent* event) {
    static const char* const L = "yb_gListButton::event";
    if (event->type() != YB_GEVENT_TYPE) return yb_gToolButton::event(event);
    auto* e = static_cast<yb_gEvent*>(event);
    YB_LOG_AS(L, 7, "yb_gEvent is (%s)", e->event_name.toUtf8().constData());
    if (e->kind == YB_GEVENT_GUI && e->code == ACTION_CK) {
        if (!qobject_cast<yb_gAction*>(e->sender)) {
            e->ignore();
            YB_BADEND_AS(L, 7);
            return false;
        }
        // The action of some other widget gives -1 here and falls through to the forwarding below.
        const qsizetype at = actions_.indexOf(static_cast<QAction*>(e->sender));
        if (at >= 0) {
            yb_elem* copy = elems_.value(at);
            if (!copy) {
                e->ignore();
                return false;
            }
            // Suppose fills_ is 3 and the receiver calls myupdate: myclear makes it 4, the values
            // differ, and the freed copy is not touched. During the report get_current_elem still
            // answers with the previous element.
            const unsigned filling = fills_;
            yb_gWidget_send(this, PUSHBUTTON_CK, yb_gWidget_arg(copy, true));
            // A receiver may have refilled the button meanwhile, freeing the copy (whose
            // address a new copy may even reuse): show it only when no myclear ran.
            if (fills_ == filling) fill(copy);
            e->accept();
            return true;
        }
    }
    // The parent gets an event object of its own, so whether it accepts or ignores that one does
    // not alter e, which is accepted in either case.
    yb_gEvent copy(*e);
    yb_gApplication::sendEvent(parent(), &copy);
    e->accept();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

void yb_gListButton::bclicked() {
    yb_gWidgetTrace trace("yb_gListButton::bclicked", 7);
}
