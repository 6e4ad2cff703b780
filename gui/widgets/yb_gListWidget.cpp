/*
 * Shows the elements of a record list as icon entries, each holding a plain pointer to its
 * element. The widget owns the list in plist, and the entries are derived from it: changes are
 * made to the list first or the entries are cleared first, then build_entries creates them anew.
 * Since entries point into the list, they have to be gone before their elements are freed. Clicks,
 * activations and changes of the current entry all end in report, which turns the entry back into
 * its element and sends it.
 */
#include "yb_gListWidget.h"

#include <QDebug>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>

#include "yb_gEvent.h"
#include "yb_gWidget.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// Where an entry keeps its element.
constexpr int kElemRole = Qt::UserRole + 1;

}  // namespace

yb_gListWidget::yb_gListWidget(QWidget* parent, const QString& name, QListView::ViewMode mode,
                               QListView::Flow flow, QSize iconSize, yb_list* list)
    : QListWidget(parent), plist(list) {
    YB_LOG_AS("yb_gListWidget::yb_ListWidget", 3, "Entering (width=%d, height=%d)",
              iconSize.width(), iconSize.height());
    yb_gWidget_init(this, name);
    setViewMode(mode);
    setFlow(flow);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setWrapping(true);
    setSpacing(12);
    setIconSize(iconSize);
    // A selected entry looks like any other.
    QPalette pal = palette();
    // Painting the highlight in the base and text colours hides the selection without switching it
    // off; the current entry still works.
    pal.setBrush(QPalette::All, QPalette::Highlight, QBrush(pal.color(QPalette::Base)));
    pal.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(pal.color(QPalette::WindowText)));
    setPalette(pal);
    setAutoFillBackground(true);
    connect(this, &QListWidget::itemClicked, this,
            qOverload<QListWidgetItem*>(&yb_gListWidget::changed));
    // Clicks and activations, such as Enter or a double click depending on the platform, share one
    // slot and one code, LISTWIDGET_IA.
    connect(this, &QListWidget::itemActivated, this,
            qOverload<QListWidgetItem*>(&yb_gListWidget::changed));
    // Despite its name, the slot itemChanged follows the current entry, not Qt's itemChanged
    // signal about edited data.
    connect(this, &QListWidget::currentItemChanged, this, &yb_gListWidget::itemChanged);
    YB_LOG_AS("yb_gListWidget::yb_ListWidget", 3, "Exiting");
}

yb_gListWidget::~yb_gListWidget() {
    yb_gWidgetTrace trace("yb_gListWidget::~yb_ListWidget", 3);
    // The entries go first: removing them reports nothing once the list is gone.
    blockSignals(true);
    // Qualified, because the class's own clear would also empty the list, which is deleted as a
    // whole next.
    QListWidget::clear();
    if (plist) yb_list_del(plist);
    plist = nullptr;
}

void yb_gListWidget::update(yb_list* list, yb_elem* current) {
    yb_gWidgetTrace trace("yb_gListWidget::update", 3);
    if (plist) {
        clear();
        yb_list_del(plist);
        plist = nullptr;
    }
    // The widget owns the new list from here on. The former one has been freed, so element
    // pointers taken from it earlier are no longer valid.
    plist = list;
    if (!list) {
        QListWidget::update();
        return;
    }
    // With a current element from elsewhere the new list is kept, but no entries are built for it.
    if (current && !yb_list_is_member(list, current)) {
        YB_BADEND_AS("yb_gListWidget::update", 1);
        return;
    }
    build_entries();
    set_current(current);
}

bool yb_gListWidget::clear() {
    yb_gWidgetTrace trace("yb_gListWidget::clear", 3);
    if (!plist) return false;
    // Entries first, so that no report names an element already freed.
    QListWidget::clear();
    // Empties the list but keeps plist, so a later insert goes on filling the same list.
    if (!yb_list_raz(plist)) {
        YB_BADEND_AS("yb_gListWidget::clear", 1);
        return false;
    }
    return true;
}

void yb_gListWidget::set_current(yb_elem* elem) {
    yb_gWidgetTrace trace("yb_gListWidget::set_current", 3);
    if (!plist) return;
    int row = 0;
    if (elem) {
        if (!yb_list_is_member(plist, elem)) return;
        row = row_of(elem);
        if (row < 0) return;  // an element without an entry
    }
    // A hidden widget ignores the request, and nothing is remembered for when it is shown. When
    // the row does change, Qt's signal leads to a LISTWIDGET_IC report.
    if (isVisible()) setCurrentRow(row);
}

yb_elem* yb_gListWidget::get_current() {
    yb_gWidgetTrace trace("yb_gListWidget::get_current", 3);
    return plist ? elem_of(currentItem()) : nullptr;
}

yb_list* yb_gListWidget::get_current_list() {
    yb_gWidgetTrace trace("yb_gListWidget::get_current_list", 3);
    // A list is made on first demand and stays the widget's property. Elements that a caller adds
    // to it directly get no entry until the entries are next built.
    if (!plist) plist = yb_list_newlist();
    return plist;
}

bool yb_gListWidget::remove(yb_elem* elem) {
    yb_gWidgetTrace trace("yb_gListWidget::remove", 3);
    if (!plist || !elem || !yb_list_is_member(plist, elem)) return false;
    // Chosen while elem is still linked: of A, B, C, removing B makes C current, and removing C
    // makes B current. For the only element it is null.
    yb_elem* next = elem->pnext ? elem->pnext : elem->pprev;
    // The entries go before the element they may name.
    QListWidget::clear();
    yb_list_delelem(plist, elem);
    build_entries();
    set_current(next);
    return true;
}

void yb_gListWidget::insert(yb_elem* elem) {
    yb_gWidgetTrace trace("yb_gListWidget::insert", 3);
    yb_list* list = elem ? get_current_list() : nullptr;
    if (!list) return;
    yb_elem* copy = yb_list_addelem(list, nullptr);
    if (!copy || !yb_list_copy_elem2elem(copy, elem)) {
        YB_BADEND_AS("yb_gListWidget::insert", 1);
        return;
    }
    // Unlike update and remove, this does not call set_current after building the entries.
    rebuild();
}

void yb_gListWidget::insert(yb_list* list) {
    yb_gWidgetTrace trace("yb_gListWidget::insert", 3);
    if (!list) return;
    yb_list* held = get_current_list();
    // Inserting the held list into itself would append to the list being walked, and the loop
    // would not reach an end.
    if (!held || held == list) return;
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        yb_elem* copy = yb_list_addelem(held, nullptr);
        if (!copy || !yb_list_copy_elem2elem(copy, e)) {
            YB_BADEND_AS("yb_gListWidget::insert", 1);
            return;
        }
    }
    rebuild();
}

QWidget* yb_gListWidget::getParentPage() {
    yb_gWidgetTrace trace("yb_gListWidget::getParentPage", 3);
    return yb_gWidget_host(this, {"yb_gPage", "yb_gFrame"});
}

void yb_gListWidget::build_entries() {
    for (yb_elem* e = plist ? plist->phead : nullptr; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "GUI_NAME");
        const char* icon = yb_list_getprop(e, "GUI_ICON");
        // Skipped elements make rows differ from list positions: if B in A, B, C has no icon, C is
        // third in the list but in row 1. Use row_of to find a row.
        if (!name || !icon) continue;
        const QString text = QString::fromUtf8(name);
        auto* item = new QListWidgetItem();
        // Icons come from the compiled-in images only; a file path is not read.
        if (icon[0] == ':')
            item->setIcon(QIcon(QString::fromUtf8(icon)));
        else
            YB_LOG_AS("yb_gListWidget::build_entries", 1, "Icon not in the resources: %s", icon);
        item->setText(text);
        item->setToolTip(text);
        item->setTextAlignment(Qt::Alignment(0x4d));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The address is stored as a number and the entry does not own the element; elem_of turns
        // it back.
        item->setData(kElemRole, QVariant::fromValue(reinterpret_cast<quintptr>(e)));
        insertItem(count(), item);
    }
}

void yb_gListWidget::rebuild() {
    QListWidget::clear();
    build_entries();
}

int yb_gListWidget::row_of(yb_elem* elem) const {
    for (int i = 0; i < count(); ++i)
        if (elem_of(item(i)) == elem) return i;
    return -1;
}

yb_elem* yb_gListWidget::elem_of(QListWidgetItem* it) const {
    if (!it) return nullptr;
    // An entry without this data yields 0 and thus a null element, which report refuses.
    return reinterpret_cast<yb_elem*>(it->data(kElemRole).value<quintptr>());
}

void yb_gListWidget::report(int code, QListWidgetItem* item) {
    yb_elem* elem = plist ? elem_of(item) : nullptr;
    // Also reached with a null item, as when no entry is current any more or a row is out of
    // range; nothing is sent then.
    if (!elem) {
        YB_BADEND_AS("yb_gListWidget::changed", 1);
        return;
    }
    // The list widget leaves the marker at 0, user clicks included.
    yb_gWidget_send(this, code, yb_gWidget_arg(elem, false));
}

void yb_gListWidget::keyPressEvent(QKeyEvent* event) {
    yb_gWidgetTrace trace("yb_gListWidget::keyPressEvent", 3);
    // The Delete key is only traced; removing an element takes a call to remove.
    if (event->key() == Qt::Key_Delete && yb_gWidget_gui_trace())
        qDebug("yb_gListWidget::KEYDELETE");
    QListWidget::keyPressEvent(event);
}

void yb_gListWidget::focusInEvent(QFocusEvent* event) {
    yb_gWidgetTrace trace("yb_gListWidget::focusInEvent", 3);
    // The base handler is left out on purpose of the current entry: Qt's would make an entry
    // current on focus when there is none, and that would be reported as LISTWIDGET_IC.
    event->ignore();
}

void yb_gListWidget::changed(QListWidgetItem* item) {
    yb_gWidgetTrace trace("yb_gListWidget::changed", 3);
    report(LISTWIDGET_IA, item);
}

void yb_gListWidget::itemChanged(QListWidgetItem* current, QListWidgetItem*) {
    yb_gWidgetTrace trace("yb_gListWidget::itemChanged", 3);
    report(LISTWIDGET_IC, current);
}

void yb_gListWidget::changed(int row) {
    YB_LOG_AS("yb_gListWidget::changed", 3, "Entering %d", row);
    report(LISTWIDGET_IA, item(row));
}
