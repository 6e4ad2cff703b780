/*
 * Shows the top-level rows of a yb_gTreeModel in a combo box and reports choices with the element
 * behind the row. A choice in the box arrives through Qt's signals at changed() and activated(),
 * while setCurrentIndex() called by code emits currentIndexChanged2 and ends in changed2(); all of
 * them meet in report(). Changes to the rows run inside quietly(), and update() then selects a row
 * as a separate step. Most methods use treemodel unchecked, so it must stay set from construction
 * to destruction.
 */
#include "yb_gComboBox.h"

#include <memory>

#include "yb_gEvent.h"
#include "yb_gTreeModel.h"
#include "yb_gWidget.h"
#include "yb_handles.h"
#include "yb_log.h"

namespace {
const char kStyle[] =
    "yb_gComboBox {background-color: white; selection-background-color: palette(highlight);} "
    "QAbstractItemView {background: white; selection-background-color: palette(highlight);}";
const char kDisabledStyle[] =
    " QComboBox:disabled { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
    "#CFCFCF, stop: 0.4 white, stop: 0.6 white, stop: 1.0 #CFCFCF); }";
}  // namespace

yb_gComboBox::yb_gComboBox(QWidget* parent, const QString& name, yb_list* list,
                           const QStringList& propnames, const QStringList& headers)
    : QComboBox(parent) {
    YB_LOG_AS("yb_gComboBox::yb_ComboBox", 7, "Entering");
    yb_gWidget_init(this, name);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Installed before the connections below: Qt selects a first row when it gets a model, and
    // that must not be reported.
    set_model(new yb_gTreeModel(this, list, propnames, headers));
    setRootModelIndex(QModelIndex());
    setStyleSheet(QString::fromLatin1(kStyle));
    connect(this, &QComboBox::currentIndexChanged, this, &yb_gComboBox::changed);
    connect(this, &yb_gComboBox::currentIndexChanged2, this, &yb_gComboBox::changed2);
    // This class has a slot of the same name as Qt's activated signal, so both are written with
    // their class.
    connect(this, &QComboBox::activated, this, &yb_gComboBox::activated);
    YB_LOG_AS("yb_gComboBox::yb_ComboBox", 7, "Exiting (%s)", objectName().toUtf8().constData());
}

yb_gComboBox::~yb_gComboBox() {
    YB_LOG_AS("yb_gComboBox::~yb_ComboBox", 7, "Entering");
    // The rows go with the model: nothing is reported while the box is being destroyed.
    disconnect(this, nullptr, this, nullptr);
    delete treemodel;
    treemodel = nullptr;
    YB_LOG_AS("yb_gComboBox::~yb_ComboBox", 7, "Exiting");
}

template <typename F>
void yb_gComboBox::quietly(F&& change) {
    // The empty last step means no currentIndexChanged2 follows, unlike in setCurrentIndex(). A
    // caller that wants the new selection reported must set it afterwards.
    yb_gWidget_set(this, &QComboBox::currentIndexChanged, &yb_gComboBox::changed,
                   std::forward<F>(change), [] {});
}

bool yb_gComboBox::set_model(yb_gTreeModel* model) {
    if (!model) {
        YB_BADEND_AS("yb_gComboBox::set_model", 7);
        return false;
    }
    // The same object is kept under its own type, since model() would return only the Qt base
    // class. Null is refused above because the other methods do not test for it.
    treemodel = model;
    setModel(model);
    return true;
}

bool yb_gComboBox::set_disabled_as_active() {
    // setStyleSheet() replaces the whole sheet, so the colours set by the constructor no longer
    // apply after this call.
    setStyleSheet(QString::fromLatin1(kDisabledStyle));
    return true;
}

void yb_gComboBox::enable(bool on) { setEnabled(on); }

QWidget* yb_gComboBox::getParentPage() {
    return yb_gWidget_host(this, {"yb_gInfoZone", "yb_gGenericBrowser", "yb_gDockWidget", "yb_gPage"});
}

bool yb_gComboBox::update(yb_list* list, yb_elem* current) {
    static const char* const L = "yb_gComboBox::update";
    YB_LOG_AS(L, 7, "Entering");
    QModelIndex index;
    bool ok = false;
    // The model stores in index where current ended up among the new rows; it stays invalid when
    // no row was built from it.
    quietly([&] { ok = treemodel->update(list, current, &index); });
    if (!ok) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    if (current) {
        // The rows are replaced; a current element that none was built from selects nothing.
        ok = index.isValid() && set_current_index(index);
    } else {
        // Without a wanted element the first row is selected. Either branch goes through
        // setCurrentIndex(), so the new choice is reported with by_user false.
        ok = set_current_elem(nullptr);
    }
    if (!ok) {
        YB_BADEND_AS(L, 7);
        return false;
    }
    updateGeometry();
    YB_LOG_AS(L, 7, "Normal end");
    return true;
}

bool yb_gComboBox::clear() {
    bool ok = false;
    // A null list leaves the model without rows. No selection step follows, so unlike update()
    // this sends no report of a new choice.
    quietly([&] { ok = treemodel->update(nullptr, nullptr, nullptr); });
    if (!ok) {
        YB_BADEND_AS("yb_gComboBox::clear", 7);
        return false;
    }
    updateGeometry();
    return true;
}

bool yb_gComboBox::insert(int row, yb_list* list) {
    YB_LOG_AS("yb_gComboBox::insert", 3, "Entering");
    bool ok = false;
    quietly([&] { ok = treemodel->update(row, list, nullptr, nullptr); });
    return ok;
}

bool yb_gComboBox::insert_elem(int row, yb_elem* elem) {
    YB_LOG_AS("yb_gComboBox::insert_elem", 3, "Entering");
    // A temporary list of one lets insert() do the work. The model builds its rows from copies, so
    // the list can go when this method returns.
    yb_list_ptr one(yb_list_newlist());
    if (!one || !elem || !yb_list_copy_elem(one.get(), elem)) {
        YB_BADEND_AS("yb_gComboBox::insert_elem", 3);
        return false;
    }
    return insert(row, one.get());
}

yb_elem* yb_gComboBox::get_current_elem() {
    return treemodel->elem_from_index(get_current_index());
}

bool yb_gComboBox::set_current_elem(yb_elem* elem) {
    static const char* const L = "yb_gComboBox::set_current_elem";
    YB_LOG_AS(L, 3, "Entering");
    if (!elem) {
        // Null asks for the first row and is not an error; an element that is not found returns
        // false and leaves the choice as it was.
        setCurrentIndex(0);
        return true;
    }
    QModelIndex index = treemodel->index_from_elem(QModelIndex(), elem);
    if (!index.isValid()) {
        YB_LOG_AS(L, 3, "Can't find current elem");
        return false;
    }
    setCurrentIndex(index.row());
    return true;
}

bool yb_gComboBox::set_current_index(const QModelIndex& index) {
    YB_LOG_AS("yb_gComboBox::set_current_index", 3, "Entering");
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !model()) return false;
    setCurrentIndex(index.row());
    return true;
}

QModelIndex yb_gComboBox::get_current_index() {
    const int row = currentIndex();
    // Qt gives -1 when nothing is chosen. The invalid index returned for it makes
    // remove_current_elem() fail without touching the model.
    return row < 0 ? QModelIndex() : treemodel->index(row, 0);
}

yb_list* yb_gComboBox::get_current_list() {
    YB_LOG_AS("yb_gComboBox::get_current_list", 3, "Entering");
    return treemodel->get_child_list(QModelIndex());
}

// The model's own list, not a copy: changing or freeing it would act on the data behind the rows.
yb_list* yb_gComboBox::get_root_list() { return treemodel->prootlist; }

yb_elem* yb_gComboBox::elem_from_row(int row) {
    return treemodel->elem_from_row(QModelIndex(), row, 0);
}

QStandardItem* yb_gComboBox::item_from_row(int row) {
    return treemodel->item_from_row(QModelIndex(), row, 0);
}

QStandardItem* yb_gComboBox::item_from_elem(yb_elem* elem) {
    static const char* const L = "yb_gComboBox::item_from_elem";
    if (!elem) return nullptr;
    QModelIndex index = treemodel->index_from_elem(QModelIndex(), elem);
    if (!index.isValid()) {
        YB_LOG_AS(L, 3, "Could not retreive a valid QModelIndex from given elem");
        yb_list_displayelem(elem, 0);
        return nullptr;
    }
    QStandardItem* item = treemodel->itemFromIndex(index);
    if (!item) {
        YB_LOG_AS(L, 3, "Could not retreive QStandardItem from given elem");
        yb_list_displayelem(elem, 0);
    }
    // Still null when the index had no item, so callers must test the result in every case.
    return item;
}

bool yb_gComboBox::remove_index(const QModelIndex& index) {
    YB_LOG_AS("yb_gComboBox::remove_index", 3, "Entering");
    bool ok = false;
    // When the current row is removed Qt picks another one. No currentIndexChanged2 follows, so
    // the caller has to ask get_current_elem() for the new choice.
    quietly([&] { ok = treemodel->remove_index(index); });
    return ok;
}

bool yb_gComboBox::remove_current_elem() {
    QModelIndex index = get_current_index();
    return index.isValid() && remove_index(index);
}

bool yb_gComboBox::remove_current_index() { return remove_current_elem(); }

bool yb_gComboBox::set_sort_tags(const QStringList& tags, const QList<int>& types) {
    return treemodel->set_sort_tags(tags, types);
}

void yb_gComboBox::sort(int column, Qt::SortOrder order) {
    YB_LOG_AS("yb_gComboBox::sort", 7, "Entering");
    yb_list* sorted = treemodel->do_sort(QModelIndex(), column, order);
    if (!sorted) {
        YB_BADEND_AS("yb_gComboBox::sort", 7);
        return;
    }
    // The sorted list is separate and belongs to this method, so it is freed only after update()
    // has built the rows from it. Passing null as current selects the first row: the earlier
    // choice does not survive a sort.
    update(sorted, nullptr);
    yb_list_del(sorted);
}

// Hides QComboBox::setCurrentIndex(), which is not virtual. A call through a QComboBox pointer
// therefore goes to Qt's version, and its change is reported by changed() as the user's. The
// signal emitted here carries the requested row, not one read back from the box.
void yb_gComboBox::setCurrentIndex(int index) {
    yb_gWidget_set(
        this, &QComboBox::currentIndexChanged, &yb_gComboBox::changed,
        [&] { QComboBox::setCurrentIndex(index); }, [&] { Q_EMIT currentIndexChanged2(index); });
}

// Qt emits activated even when the user picks the row already shown. Going from row 0 to row 2
// thus gives both COMBOBOX_IC and COMBOBOX_IA, and picking row 2 again gives only COMBOBOX_IA.
void yb_gComboBox::activated(int row) { report(COMBOBOX_IA, row, true); }
void yb_gComboBox::changed(int row) { tochanged(row, true); }
void yb_gComboBox::changed2(int row) { tochanged(row, false); }
void yb_gComboBox::tochanged(int row, bool user) { report(COMBOBOX_IC, row, user); }

void yb_gComboBox::report(int code, int row, bool user) {
    yb_elem* elem = treemodel->elem_from_index(treemodel->index(row, 0));
    // A row without an element is traced and nothing is sent, so the receiver never gets a null
    // element from here.
    if (!elem) {
        YB_BADEND_AS("yb_gComboBox::tochanged", 7);
        return;
    }
    yb_gWidget_send(this, code, yb_gWidget_arg(elem, user));
}
