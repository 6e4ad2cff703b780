/*
 * Runs a file browser whose tree, list and icon views share one model and one selection, next to a
 * box of visited folders, an information panel and an image viewer. GUI events enter at event()
 * and go to helpers; opening a folder ends in set_current_folder, which gets its listing from
 * browsing_function, gives the rows to fs_model and moves the root of the views. A selected
 * element goes through mf_display_image into buffer_model, whose signals later bring the loaded
 * picture to the panel. buffer_paths and buffer_indexes are parallel lists, so an entry must enter
 * and leave both together.
 */
#include "yb_gGBfs.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QPalette>
#include <QPixmap>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "yb_gDateTime.h"
#include "yb_gBold.h"
#include "yb_gComboBox.h"
#include "yb_gEvent.h"
#include "yb_gFile.h"
#include "yb_gGenericObject.h"
#include "yb_gImageViewer.h"
#include "yb_gLabel.h"
#include "yb_gToolButton.h"
#include "yb_gMaskedPanel.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewIcon.h"
#include "yb_gViewList.h"
#include "yb_gViewTree.h"
#include "yb_gWidget.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The mark of the next remembered folder, shared by every browser of the process (GUI thread).
int next_folder_mark = 0;

// How the event handler ends a case.
enum End { kFailed, kPassed, kConsumed };

using ListPtr = yb_list_ptr;
using ElemPtr = yb_elem_ptr;

// A decimal property as a signed 64-bit number; 0 when absent or unreadable.
int64_t prop64(yb_elem* elem, const char* name) {
    const char* text = yb_list_getprop(elem, name);
    long long value = 0;
    // sscanf stops at the first character that is no digit, so "2048" and "2048 bytes" both give
    // 2048, while "abc" converts nothing and falls back to 0.
    if (!text || sscanf(text, "%lld", &value) != 1) return 0;
    return value;
}

// The element a row item holds at YB_ROLE_ELEM; null when the value is missing or null.
yb_elem* item_elem(const QStandardItem* item) {
    if (!item) return nullptr;
    const QVariant v = item->data(YB_ROLE_ELEM);
    // The element travels as a bare void* in the variant, so a value of another kind is turned
    // away before the cast.
    if (!v.isValid() || !v.canConvert<void*>()) return nullptr;
    return static_cast<yb_elem*>(v.value<void*>());
}

// The history row's element and its GUI_FOLDER_MARK; false when either cannot be read.
bool history_row(yb_gComboBox* box, int row, yb_elem** elem, int* mark) {
    *elem = item_elem(box->item_from_row(row));
    // A row without an element leaves *elem null and *mark untouched, so callers set their own
    // default for the mark beforehand.
    const char* text = *elem ? yb_list_getprop(*elem, "GUI_FOLDER_MARK") : nullptr;
    return text && sscanf(text, "%d", mark) == 1;
}

// The persistent folder index a history row holds; false when the value is not one.
bool history_index(const QStandardItem* item, QPersistentModelIndex* out) {
    const QVariant v = item ? item->data(YB_ROLE_FOLDER_INDEX) : QVariant();
    // A true result says only that the variant holds an index. The index itself may have become
    // invalid since, when its row left the model, so callers test isValid() as well.
    if (!v.isValid() || !v.canConvert<QPersistentModelIndex>()) return false;
    *out = v.value<QPersistentModelIndex>();
    return true;
}

// The type must not be null, as strcmp reads it at once; callers test the property first. A type
// other than these three, such as "F", counts as no folder.
bool is_folder_type(const char* type) {
    return !strcmp(type, "D") || !strcmp(type, "V") || !strcmp(type, "H");
}

}  // namespace

// ---- Structure ----

yb_gGBfs::yb_gGBfs(QWidget* parent, const QString& name, const QStringList& propnames,
                   const QStringList& headers, browsing_function_t function, bool create_models)
    : yb_gGenericBrowser(parent, name, propnames, headers, false), browsing_function(function) {
    yb_gWidgetTrace trace("yb_gGBfs::yb_gGBfs", 7);
    // The labels are children of masked_panel, which the base constructor must have made by now,
    // so Qt deletes them with the panel.
    image_label = new yb_gLabel(masked_panel, QStringLiteral("pl_label"), QString());
    size_label = new yb_gLabel(masked_panel, QStringLiteral("pl_size"), QString());
    modtime_label = new yb_gLabel(masked_panel, QStringLiteral("pl_modtime"), QString());
    filename_label = new yb_gBold(masked_panel, QStringLiteral("pl_filename"), QString());

    // Equal minimum and maximum sizes fix the label, so the panel does not jump when pictures of
    // different sizes follow one another.
    image_label->setMinimumSize(image_size);
    image_label->setMaximumSize(image_size);
    image_label->setStyleSheet(QStringLiteral(".yb_gLabel { background-color: transparent;}"));

    // Names, sizes and dates come from remote lists: never read as markup.
    for (QLabel* l : {static_cast<QLabel*>(size_label), static_cast<QLabel*>(modtime_label),
                      static_cast<QLabel*>(filename_label)})
        l->setTextFormat(Qt::PlainText);

    filename_label->setMinimumWidth(120);
    filename_label->setMaximumWidth(400);
    // The file name is drawn in the highlight colour of the label's own palette, so it follows the
    // desktop's theme, unlike the fixed blue of the size line.
    QPalette name_palette = filename_label->palette();
    name_palette.setBrush(QPalette::All, QPalette::WindowText,
                          QBrush(name_palette.color(QPalette::Highlight), Qt::SolidPattern));
    filename_label->setPalette(name_palette);

    // The size and date lines are at least 100 pixels wide and as wide as their text: a date
    // with its hour and "am" or "pm" needs more, and was cut.
    size_label->setMinimumWidth(100);
    QPalette size_palette = size_label->palette();
    size_palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::blue, Qt::SolidPattern));
    size_label->setPalette(size_palette);
    QFont small = size_label->font();
    small.setPointSize(8);
    size_label->setFont(small);
    modtime_label->setMinimumWidth(100);
    modtime_label->setFont(small);

    layout_panel();

    buffer_limit = 100;
    buffer_paths = new QStringList();
    buffer_indexes = new QList<QPersistentModelIndex>();

    // Without create_models neither model is built here, which is why later methods test fs_model
    // and buffer_model for null. The flag matters to derived classes: a call made from this
    // constructor runs this class's create_model, even where a derived class overrides it.
    if (create_models) {
        make_buffer_model(QStringLiteral("CPNT_DISP"));
        create_model(propnames, headers);
        // The models must be installed before the first view is shown; the browser starts in the
        // list view.
        update_view(pvl_gb);
    }
}

// Builds the second model, which serves the information panel alone and is separate from the rows
// of the views. Its single column is the property named by the argument, and its pictures are
// sized to fit image_label.
void yb_gGBfs::make_buffer_model(const QString& column) {
    buffer_model = new yb_gTreeModelFS(this, nullptr, {column}, {tr("name")});
    buffer_model->set_display_image(true);
    buffer_model->set_image_size(image_size.width(), image_size.height(), true);
    buffer_model->set_icon_size(image_size.width(), image_size.height(), true);
    // The loader answers later through these two signals: one redraws the panel when the shown
    // picture arrives, the other forgets a file whose load was cancelled, so that it can be asked
    // for again.
    connect(buffer_model, &yb_gTreeModelThread::update_data_signal, this,
            &yb_gGBfs::mf_update_image);
    connect(buffer_model, &yb_gTreeModelThread::loading_canceled_signal, this,
            &yb_gGBfs::mf_loading_canceled);
}

// Tears down in order: the views release the model, the model goes, then the buffer lists, and
// buffer_model last. Each pointer is set to null after its object is deleted, so code reached
// during the rest of the teardown can test it.
yb_gGBfs::~yb_gGBfs() {
    yb_gWidgetTrace trace("yb_gGBfs::~yb_gGBfs", 7);
    if (fs_model) {
        // The views let go of the model first, so that none paints from it once it is gone.
        pvt_gb->release_model();
        pvl_gb->release_model();
        pvi_gb->release_model();
        delete fs_model;
        fs_model = nullptr;
    }
    model = nullptr;
    // The selection model came from the tree view and is not owned here, so the pointer is dropped
    // without a delete.
    selection_model = nullptr;
    delete buffer_paths;
    buffer_paths = nullptr;
    delete buffer_indexes;
    buffer_indexes = nullptr;
    // Deleting a Qt layout leaves its widgets alone; the labels go later with masked_panel.
    if (masked_panel && masked_panel->layout()) delete masked_panel->layout();
    if (buffer_model) {
        // Its loader reports the open loads cancelled while it goes: nobody listens any more.
        disconnect(buffer_model, nullptr, this, nullptr);
        delete buffer_model;
        buffer_model = nullptr;
    }
}

void yb_gGBfs::layout_panel() {
    // Building the grid with masked_panel as parent also installs it as the panel's layout, which
    // is how the destructor finds it again.
    auto* grid = new QGridLayout(masked_panel);
    grid->setContentsMargins(2, 2, 2, 2);
    auto* box = new QVBoxLayout();
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addSpacing(10);
    box->addWidget(filename_label, 1);
    box->addWidget(size_label, 1);
    box->addWidget(modtime_label, 1);
    // The large stretch below the three text lines takes up the spare height, so they stay
    // together at the top beside the picture.
    box->addStretch(10);
    grid->addWidget(image_label, 0, 0);
    grid->addLayout(box, 0, 1, 1, -1, Qt::AlignLeft);
    grid->setColumnStretch(1, 10);
}

yb_gTreeModel* yb_gGBfs::get_model() {
    return fs_model;
}

int yb_gGBfs::create_model(const QStringList& propnames, const QStringList& headers) {
    yb_gWidgetTrace trace("yb_gGBfs::create_model", 7);
    install_model(new yb_gTreeModelFS(this, nullptr, propnames, headers));
    return 1;
}

// Makes one model and one selection serve the three views, so that a row chosen in one is current
// in the others. It also sets both fs_model and model, which must point to the same object.
void yb_gGBfs::install_model(yb_gTreeModelFS* m) {
    fs_model = m;
    model = fs_model;
    pvt_gb->set_model(fs_model);
    pvl_gb->set_model(fs_model);
    pvi_gb->set_model(fs_model);
    // The selection model is taken after the set_model calls because Qt gives a view a new
    // selection model with each new model, and a view refuses a selection model that belongs to a
    // different model.
    selection_model = pvt_gb->selectionModel();
    pvl_gb->setSelectionModel(selection_model);
    pvi_gb->setSelectionModel(selection_model);
}

// Empties the panel's buffer and leaves the rows of fs_model alone. Loading stops first, then the
// model and both lists are emptied together, so no path stays behind pointing at a removed row.
int yb_gGBfs::clear() {
    yb_gWidgetTrace trace("yb_gGBfs::clear", 7);
    mf_stop_loading();
    if (buffer_model) buffer_model->clear();
    buffer_paths->clear();
    buffer_indexes->clear();
    return 1;
}

// ---- Events ----

bool yb_gGBfs::event(QEvent* e) {
    static const char* const L = "yb_gGBfs::event";
    if (e->type() != YB_GEVENT_TYPE) return yb_gGenericBrowser::event(e);
    auto* ev = static_cast<yb_gEvent*>(e);
    YB_LOG_AS(L, 3, "Entering");
    YB_LOG_AS(L, 5, "yb_gEvent is (%s)", yb_gEvent::name(ev->code).toUtf8().constData());
    if (ev->kind != YB_GEVENT_GUI) return yb_gGenericBrowser::event(e);

    QObject* from = ev->sender;
    // Runs a paging method if the event comes from this browser's own viewer. The method's result
    // is dropped: paging past the last image still consumes the event.
    auto viewer_step = [&](int (yb_gGBfs::*step)()) {
        if (from != piv_viewer) return kFailed;
        (this->*step)();
        return kConsumed;
    };
    End end = kPassed;
    switch (ev->code) {
        case COMBOBOX_IC:
            end = from == pco_folders ? kConsumed : kFailed;
            break;
        case PUSHBUTTON_CK:
            if (from == ppb_up) {
                end = static_cast<End>(go_up());
            } else {
                // The top button ends as kFailed like the other buttons, so the generic browser
                // still receives its click after the root folders are shown.
                if (from == ppb_top) display_root_folders();
                end = kFailed;
            }
            break;
        case VIEWLIST_2C:
            end = static_cast<End>(open_current());
            break;
        case VIEWLIST_VC:
            // The views share a selection, so one move may be reported by more than one of them.
            // Only the view in use updates the panel; reports from the others are consumed.
            if (from == current_view) {
                auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
                mf_display_image(arg ? arg->elem : nullptr);
                end = kPassed;
            } else {
                end = kConsumed;
            }
            break;
        case COMBOBOX_IA:
            end = static_cast<End>(jump_to_folder(e));
            break;
        case PANEL_CLOSE:
            end = from == piv_viewer ? static_cast<End>(close_viewer()) : kFailed;
            break;
        case IMAGEVIEWER_RCK:
            end = viewer_step(&yb_gGBfs::viewer_next_image);
            break;
        case IMAGEVIEWER_LCK:
            end = viewer_step(&yb_gGBfs::viewer_prev_image);
            break;
        case IMAGEVIEWER_FCK:
            end = viewer_step(&yb_gGBfs::viewer_first_image);
            break;
        case IMAGEVIEWER_ECK:
            end = viewer_step(&yb_gGBfs::viewer_last_image);
            break;
        default:
            break;
    }
    if (end == kConsumed) {
        ev->accept();
        return true;
    }
    YB_LOG_AS(L, 3, end == kPassed ? "Normal end" : "Bad end");
    return yb_gGenericBrowser::event(e);
}

// The three helpers below answer an End (kFailed, kPassed or kConsumed) as their int.

int yb_gGBfs::go_up() {
    static const char* const L = "yb_gGBfs::event";
    QModelIndex current = get_current_index();
    // In a folder without rows the list and icon views keep the row they were opened from as
    // their current one: that is no row of the folder shown.
    const QAbstractItemView* rooted =
        current_view == pvl_gb   ? static_cast<QAbstractItemView*>(pvl_gb)
        : current_view == pvi_gb ? static_cast<QAbstractItemView*>(pvi_gb)
                                 : nullptr;
    // Example: an empty folder e is opened from its parent p. The current row is still e, whose
    // parent is p, but the view's root is e. The two differ, so the stale row is dropped and the
    // climb starts from e; otherwise it would start from p and skip a level.
    if (rooted && current.isValid() && current.parent() != rooted->rootIndex())
        current = QModelIndex();
    // Without a current row of its own, the folder shown is the view's root: the browser goes
    // up from it all the same, so that the folder box follows the views.
    const QModelIndex shown = current.isValid() ? current.parent()
                              : rooted          ? rooted->rootIndex()
                                                : QModelIndex();
    // At the top level the rows have no parent, so there is nothing above to go to.
    if (!shown.isValid()) {
        YB_LOG_AS(L, 3, "Can't get default index");
        return kFailed;
    }
    // Kept as a persistent index because it is used again after set_current_folder or
    // display_root_folders has run.
    const QPersistentModelIndex left(shown);
    const QModelIndex destination = shown.parent();
    if (!destination.isValid()) {
        display_root_folders();
        set_current_index(left);
        return kPassed;
    }
    yb_elem* elem = fs_model->elem_from_index(destination);
    if (!elem) {
        YB_LOG_AS(L, 3, "Can't get PELEM from index");
        return kFailed;
    }
    const char* type = yb_list_getprop(elem, "CPNT_TYPE");
    if (!type) {
        YB_LOG_AS(L, 3, "Can't get CPNT_TYPE property");
        return kFailed;
    }
    if (!is_folder_type(type)) return kFailed;
    // No load is needed, since the rows of a parent are already in the model when its child is
    // shown. The move is still remembered in the folder box.
    set_current_folder(destination, elem, 0, 1);
    set_current_index(left);
    return kConsumed;
}

// A folder is loaded afresh and remembered; a file of type "F" goes to display_image. Another type
// does nothing. The answer is kPassed in these cases, whatever the called method returned, so the
// generic browser also sees the event.
int yb_gGBfs::open_current() {
    static const char* const L = "yb_gGBfs::event";
    const QModelIndex current = get_current_index();
    if (!current.isValid()) {
        YB_LOG_AS(L, 3, "Can't get default index");
        return kFailed;
    }
    yb_elem* elem = fs_model ? fs_model->elem_from_index(current) : nullptr;
    if (!elem) {
        YB_LOG_AS(L, 3, "Can't get PELEM from index");
        return kFailed;
    }
    const char* type = yb_list_getprop(elem, "CPNT_TYPE");
    if (!type) {
        YB_LOG_AS(L, 3, "Can't get CPNT_TYPE property");
        return kFailed;
    }
    if (is_folder_type(type))
        set_current_folder(current, elem, 1, 1);
    else if (!strcmp(type, "F"))
        display_image(elem);
    return kPassed;
}

// Goes back to a folder chosen in the history. The folder is neither loaded nor remembered again:
// its rows are still in the model as long as its persistent index is valid, and it already has an
// entry.
int yb_gGBfs::jump_to_folder(QEvent* e) {
    static const char* const L = "yb_gGBfs::event";
    auto* ev = static_cast<yb_gEvent*>(e);
    auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
    // The browser moves the folder box itself in folder_path_add and display_root_folders. The
    // by_user test keeps such moves from opening a folder a second time.
    if (!arg || !arg->by_user || ev->sender != pco_folders) return kFailed;
    yb_elem* elem = pco_folders->get_current_elem();
    if (!elem) {
        YB_LOG_AS(L, 3, "Can't get PELEM from combox");
        return kFailed;
    }
    QStandardItem* item = pco_folders->item_from_elem(elem);
    if (!item) {
        YB_LOG_AS(L, 3, "Can't get item from PELEM");
        return kFailed;
    }
    // Row 0 is the "Root folders" entry. It holds no folder index, so it has to be handled before
    // history_index is asked.
    if (item->row() == 0) {
        display_root_folders();
        return kPassed;
    }
    QPersistentModelIndex folder;
    if (!history_index(item, &folder)) return kFailed;
    if (!folder.isValid() || !set_current_folder(folder, elem, 0, 0)) {
        YB_LOG_AS(L, 7, "Can't get pelem from index");
        return kFailed;
    }
    YB_LOG_AS(L, 7, "Succeed to set the folder path");
    return kConsumed;
}

int yb_gGBfs::close_viewer() {
    piv_viewer->setVisible(false);
    // display_image put the viewer on top of the stack; this brings back the view that was in use,
    // and the focus goes with it so that the keyboard works there again.
    update_view(current_view);
    if (current_view) current_view->setFocus(Qt::OtherFocusReason);
    return kConsumed;
}

// ---- Root folders and the history ----

int yb_gGBfs::set_root_folders(yb_list* list, yb_elem* target) {
    static const char* const L = "yb_gGBfs::set_root_folders";
    yb_gWidgetTrace trace(L, 7);
    if (list) yb_list_display_with_level(list, "ROOT FOLDERS:", 0, 8);
    ElemPtr root(yb_list_newelem());
    QModelIndex out;
    bool ok = root && model && pco_folders->clear();
    if (ok) {
        yb_list_modprop(root.get(), "GUI_FOLDER_PATH", tr("Root folders").toUtf8().constData());
        yb_list_modprop(root.get(), "GUI_FOLDER_MARK", "0");
        ok = pco_folders->insert_elem(0, root.get());
    }
    if (ok) {
        pco_folders->updateGeometry();
        ok = yb_gGenericBrowser::update(list, target, &out);
    }
    if (ok) {
        if (target)
            set_current_index(out);
        else if (!get_current_index().isValid())
            ok = set_current_index(QModelIndex());
    }
    if (!ok) YB_BADEND_AS(L, 3);
    return ok ? 1 : 0;
}

// Adds roots at the given row and keeps the visited folders. The "Root folders" entry is made only
// when the box is empty, so repeated calls do not add it twice. Unlike set_root_folders, a target
// whose row was not found counts as a failure.
int yb_gGBfs::insert_root_folders(int row, yb_list* list, yb_elem* target) {
    static const char* const L = "yb_gGBfs::insert_root_folders";
    yb_gWidgetTrace trace(L, 7);
    ElemPtr root(yb_list_newelem());
    QModelIndex out;
    bool ok = root && model;
    if (ok && pco_folders->count() < 1) {
        ok = pco_folders->clear();
        if (ok) {
            yb_list_modprop(root.get(), "GUI_FOLDER_PATH", tr("Root folders").toUtf8().constData());
            yb_list_modprop(root.get(), "GUI_FOLDER_MARK", "0");
            ok = pco_folders->insert_elem(0, root.get());
        }
        if (ok) pco_folders->updateGeometry();
    }
    if (ok) ok = yb_gGenericBrowser::update(row, list, target, &out);
    if (ok) {
        if (target)
            ok = out.isValid() && set_current_index(out);
        else if (!get_current_index().isValid())
            ok = set_current_index(QModelIndex());
    }
    if (!ok) YB_BADEND_AS(L, 3);
    return ok ? 1 : 0;
}

int yb_gGBfs::display_root_folders() {
    static const char* const L = "yb_gGBfs::display_root_folders";
    yb_gWidgetTrace trace(L, 7);
    // The search runs from the top, so the root entry at row 0 is met before a remembered folder
    // that may also carry mark 0. An unreadable row met earlier ends the call with the views
    // unchanged; an empty box just skips the loop.
    for (int row = 0; row < pco_folders->count(); ++row) {
        yb_elem* elem = nullptr;
        int mark = -1;
        if (!history_row(pco_folders, row, &elem, &mark)) {
            YB_BADEND_AS(L, 3);
            return 0;
        }
        if (mark == 0) {
            YB_LOG_AS(L, 9, "Got the Main folder");
            pco_folders->set_current_elem(elem);
            break;
        }
    }
    // An invalid index is Qt's way to name the top level. The tree view needs no change, since it
    // shows the whole hierarchy from its top.
    if (pvl_gb) pvl_gb->set_root_index(QModelIndex());
    if (pvi_gb) pvi_gb->set_root_index(QModelIndex());
    return 1;
}

// Makes a folder the root of the list and icon views and expands it in the tree. With load, its
// rows are first replaced by a new listing; with remember, it gets an entry in the history. Going
// up uses 0 and 1, opening uses 1 and 1, and a jump from the history uses 0 and 0. The element
// supplies the path and the index the place in the model, so both must describe the same folder.
int yb_gGBfs::set_current_folder(const QModelIndex& index, yb_elem* elem, int load, int remember) {
    static const char* const L = "yb_gGBfs::set_current_folder";
    yb_gWidgetTrace trace(L, 7);
    if (!elem) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    yb_list_displayelem(elem, 0);
    if (!browsing_function) {
        YB_LOG_AS(L, 3, "Browsing function is NULL");
        YB_BADEND_AS(L, 3);
        return 0;
    }
    char path[YB_CPNT_PATH_MAX];
    if (!cpnt_path(elem, path, L)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    // The folder's own row stays while its children are replaced; a persistent copy follows it
    // whatever the caller's index refers to.
    const QPersistentModelIndex folder(index);
    if (remember) {
        // The history gets a copy of the element with its full path added, so the row's own
        // element does not receive the GUI_ properties.
        ElemPtr entry(yb_list_newelem());
        if (entry && yb_list_copy_elem2elem(entry.get(), elem) &&
            yb_list_modprop(entry.get(), "GUI_FOLDER_PATH", path))
            folder_path_add(folder, entry.get());
    }
    if (load) {
        ListPtr content(browsing_function(path));
        if (!content) {
            YB_LOG_AS(L, 3, "Can't get folder content");
            YB_BADEND_AS(L, 3);
            return 0;
        }
        // A folder of 10,000 files is one line here, not one per file and property.
        YB_LOG_AS(L, 5, "'%s' lists %d entries", path, yb_list_count(content.get()));
        // The translated texts are made once and held for the whole loop: the pointers picked
        // inside it point into these arrays, which must outlive each yb_list_modprop call.
        const QByteArray folder_text = tr("File folder").toUtf8();
        const QByteArray volume_text = tr("Volume").toUtf8();
        const QByteArray host_text = tr("Host").toUtf8();
        const QByteArray file_text = (QStringLiteral(" ") + tr("File")).toUtf8();
        for (yb_elem* e = content->phead; e; e = e->pnext) {
            const char* type = yb_list_getprop(e, "CPNT_TYPE");
            if (type) {
                const char* text = !strcmp(type, "D")   ? folder_text.constData()
                                   : !strcmp(type, "V") ? volume_text.constData()
                                   : !strcmp(type, "H") ? host_text.constData()
                                                        : file_text.constData();
                yb_list_modprop(e, "TYPE_STR", text);
                // Folders skip the size text. An element without a type gets no TYPE_STR but still
                // has its size written.
                if (is_folder_type(type)) continue;
            }
            if (yb_list_getprop(e, "CPNT_SIZE"))
                yb_list_modprop(e, "SIZE_STR",
                                yb_gFile::size2string(prop64(e, "CPNT_SIZE")).toUtf8().constData());
        }
        // The listing's own elements become the rows: 10,000 files are not copied again.
        if (!fs_model->take_child_list(folder, content.get())) {
            YB_LOG_AS(L, 3, "Can't update subfolder");
            YB_BADEND_AS(L, 3);
            return 0;
        }
        // Replacing the rows invalidates the persistent indexes of folders below this one, so
        // history entries that pointed at them are removed now, before one can be chosen.
        if (!folder_path_clean()) YB_LOG_AS(L, 3, "Failed to check invalid entries");
    }
    if (pvl_gb) pvl_gb->set_root_index(folder);
    if (pvi_gb) pvi_gb->set_root_index(folder);
    if (pvt_gb) pvt_gb->setExpanded(folder, true);
    return 1;
}

// Inserts the element just below the root entry, then finds it again by its mark to attach the
// folder's index and make it current. The mark is needed because the same folder may be in the
// history several times with equal paths.
int yb_gGBfs::folder_path_add(const QModelIndex& folder, yb_elem* elem) {
    static const char* const L = "yb_gGBfs::folder_path_add";
    yb_gWidgetTrace trace(L, 7);
    if (!elem) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    const int mark = next_folder_mark++;
    YB_LOG_AS(L, 9, "Working on mark '%d'", mark);
    char text[16];
    snprintf(text, sizeof text, "%d", mark);
    yb_list_modprop(elem, "GUI_FOLDER_MARK", text);
    if (!pco_folders->insert_elem(1, elem)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    // The search starts at row 1 since the root entry at row 0 has mark 0, the same as the first
    // folder remembered in the process.
    for (int row = 1; row < pco_folders->count(); ++row) {
        yb_elem* entry = nullptr;
        int found = -1;
        if (!history_row(pco_folders, row, &entry, &found)) break;
        if (found != mark) continue;
        YB_LOG_AS(L, 9, "Got the mark");
        // The index is stored in persistent form, so it follows the row when others are inserted
        // or removed and turns invalid when its own row goes.
        pco_folders->item_from_row(row)->setData(QVariant::fromValue(QPersistentModelIndex(folder)),
                                                 YB_ROLE_FOLDER_INDEX);
        pco_folders->set_current_elem(entry);
        return 1;
    }
    YB_BADEND_AS(L, 3);
    return 0;
}

// Removes entries whose folder has left the model and trims the box to ten rows: the root entry
// and nine folders. It runs after a load or a sort, so moves without a load can make the box
// longer for a while.
int yb_gGBfs::folder_path_clean() {
    static const char* const L = "yb_gGBfs::folder_path_clean";
    yb_gWidgetTrace trace(L, 7);
    int row = 1;
    while (row < pco_folders->count()) {
        QStandardItem* item = pco_folders->item_from_row(row);
        QPersistentModelIndex folder;
        if (!history_index(item, &folder)) {
            YB_BADEND_AS(L, 3);
            return 0;
        }
        bool drop = row >= 10;
        if (!drop && !folder.isValid()) {
            YB_LOG_AS(L, 7, "QPersistentModelItem is no more valid, remove combo item");
            drop = true;
        }
        // The row number advances only when an entry is kept, as a removal shifts the next entry
        // into the same row. With 12 valid rows, 1 to 9 are kept and row 10 is removed twice,
        // which leaves 10.
        if (!drop) {
            ++row;
        } else if (!pco_folders->remove_index(item->index())) {
            YB_BADEND_AS(L, 3);
            return 0;
        }
    }
    return 1;
}

// Removes the root entry too. insert_root_folders puts it back when it finds the box empty.
int yb_gGBfs::folder_path_clear() {
    yb_gWidgetTrace trace("yb_gGBfs::folder_path_clear", 7);
    pco_folders->clear();
    return 1;
}

// Finds the row of a folder, loading the levels above it as needed. Without a parent it builds an
// element for the directory part and calls itself on that: for "c" in /x/b it first looks for "b"
// in /x, and so on upwards until a directory part is empty. Loading a level goes through
// set_current_folder, so the views move and the history grows on the way.
QModelIndex yb_gGBfs::index_from_cpnt(QModelIndex parent, yb_elem* cpnt) {
    static const char* const L = "yb_gGBfs::index_from_cpnt";
    yb_gWidgetTrace trace(L, 7);
    const char* name = cpnt ? yb_list_getprop(cpnt, "CPNT_NAME") : nullptr;
    const char* dir = cpnt ? yb_list_getprop(cpnt, "CPNT_DIR") : nullptr;
    const char* type = cpnt ? yb_list_getprop(cpnt, "CPNT_TYPE") : nullptr;
    if (!name || !dir || !type || !fs_model) {
        YB_BADEND_AS(L, 3);
        return QModelIndex();
    }
    if (!parent.isValid()) {
        YB_LOG_AS(L, 6, "Looking for parent index (cpnt_dir='%s', cpnt_name='%s')", dir, name);
        if (!*dir) {
            YB_LOG_AS(L, 6, "we reached root filesystem");
        } else {
            // The folder climbs one component per level; a folder path that is its own
            // directory part (a relative name) would climb for ever, so it ends here.
            const size_t n = strlen(dir) + 2;
            std::unique_ptr<char[]> up(new char[n]), last(new char[n]);
            if (!yb_file_get_directory(dir, up.get()) || !strcmp(up.get(), dir) ||
                !yb_file_get_name(dir, last.get())) {
                YB_BADEND_AS(L, 3);
                return QModelIndex();
            }
            if (!last[0]) strcpy(last.get(), "/");
            ElemPtr level(yb_list_newelem());
            if (!level) {
                YB_BADEND_AS(L, 3);
                return QModelIndex();
            }
            yb_list_modprop(level.get(), "CPNT_TYPE", "D");
            yb_list_modprop(level.get(), "CPNT_DIR", up.get());
            yb_list_modprop(level.get(), "CPNT_NAME", last.get());
            parent = index_from_cpnt(QModelIndex(), level.get());
            if (!parent.isValid()) {
                YB_BADEND_AS(L, 3);
                return QModelIndex();
            }
        }
    }
    // A file gives the index of the folder that contains it, not a row of its own. With an empty
    // directory part that index is invalid.
    if (!strcmp(type, "F")) return parent;
    if (!is_folder_type(type)) {
        YB_LOG_AS(L, 3, "Unhandled type '%s'", type);
        YB_BADEND_AS(L, 3);
        return QModelIndex();
    }
    QModelIndex row = index_from_elem_property(parent, "CPNT_NAME", name);
    if (!row.isValid()) {
        // Not loaded yet: the parent folder is opened, then searched again.
        const QPersistentModelIndex above(parent);
        // A missing top row cannot be loaded here, as the top level has no element to list; such a
        // search fails.
        yb_elem* pelem = parent.isValid() ? fs_model->elem_from_index(parent) : nullptr;
        if (!pelem || !set_current_folder(parent, pelem, 1, 1)) {
            YB_BADEND_AS(L, 3);
            return QModelIndex();
        }
        // The second search uses the persistent copy, since the model has changed while the folder
        // was loaded.
        row = index_from_elem_property(above, "CPNT_NAME", name);
    }
    if (!row.isValid() || !fs_model->elem_from_index(row)) {
        YB_BADEND_AS(L, 3);
        return QModelIndex();
    }
    return row;
}

void yb_gGBfs::sort(int column, Qt::SortOrder order) {
    static const char* const L = "yb_gGBfs::sort";
    yb_gWidgetTrace trace(L, 7);
    // The tree view sorts nothing; the list and icon views have the rows under their root
    // replaced by the generic browser, which leaves the history to clean.
    if (current_view != pvl_gb && current_view != pvi_gb) return;
    if (!fs_model) {
        YB_BADEND_AS(L, 3);
        return;
    }
    yb_gGenericBrowser::sort(column, order);
    if (!folder_path_clean()) YB_LOG_AS(L, 3, "Failed to check invalid entries");
}

// ---- Opening files and paging ----

int yb_gGBfs::cpnt_path(yb_elem* elem, char* out, const char* label) {
    const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
    if (!name) {
        YB_LOG_AS(label, 3, "Can't get CPNT_NAME property");
        return 0;
    }
    const char* dir = yb_list_getprop(elem, "CPNT_DIR");
    if (!dir) {
        YB_LOG_AS(label, 3, "Can't get CPNT_DIR property");
        return 0;
    }
    return yb_gFile::join_cpnt(dir, name, out);
}

// Shows an image in the viewer, or hands another file to the desktop. The result 0 means that no
// path could be built or the image format is not supported.
int yb_gGBfs::display_image(yb_elem* elem) {
    static const char* const L = "yb_gGBfs::display_image";
    yb_gWidgetTrace trace(L, 8);
    char path[YB_CPNT_PATH_MAX];
    if (!cpnt_path(elem, path, L)) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    // A path that is not a file, for example one deleted since the folder was listed, does nothing
    // and is no error; the refusal of an executable file below also answers 1.
    if (!yb_file_is_file(path)) return 1;
    const QString file = QString::fromUtf8(path);
    if (!yb_gFile::is_image(file)) {
        YB_LOG_AS(L, 8, "It is not an image");
        // Names come from remote lists: only a plain file that cannot run is handed to the
        // desktop's application.
        const QFileInfo info(file);
        if (info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)) {
            YB_LOG_AS(L, 3, "Refused to open '%s'", path);
            return 1;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        return 1;
    }
    if (!fs_model || !fs_model->supported_format(QFileInfo(file).suffix())) {
        YB_BADEND_AS(L, 3);
        return 0;
    }
    stack_layout->setCurrentWidget(piv_viewer);
    piv_viewer->display_image(elem, QImage());
    return 1;
}

// Walks the siblings of the current row for an image whose file exists. With images in rows 0, 2
// and 5 and the current row 3, step -1 gives row 2, or row 0 with farthest; step 1 gives row 5
// either way. *failed is set when an image row has no usable element, which ends the search,
// whereas a file that is gone is passed over.
QModelIndex yb_gGBfs::page_to(int step, bool farthest, bool* failed) {
    static const char* const L = "yb_gGBfs::viewer_image";
    *failed = false;
    const QModelIndex current = get_current_index();
    // With farthest, the current row is the answer when nothing lies beyond it, so "first" on the
    // first image shows it again. Without farthest the result is then invalid, and page reports
    // failure.
    QModelIndex candidate = farthest ? current : QModelIndex();
    const int rows = fs_model ? fs_model->rowCount(current.parent()) : 0;
    for (int r = current.row() + step; r >= 0 && r < rows; r += step) {
        const QModelIndex row = current.sibling(r, current.column());
        if (!is_a_valid_image(row)) continue;
        const QVariant v = get_index_value(row, 1);
        yb_elem* elem = v.isValid() ? static_cast<yb_elem*>(v.value<void*>()) : nullptr;
        char path[YB_CPNT_PATH_MAX];
        const char* name = elem ? yb_list_getprop(elem, "CPNT_NAME") : nullptr;
        const char* dir = elem ? yb_list_getprop(elem, "CPNT_DIR") : nullptr;
        if (!elem || !name || !dir) {
            if (elem)
                YB_LOG_AS(L, 3,
                          !name ? "Can't get CPNT_NAME property" : "Can't get CPNT_DIR property");
            *failed = true;
            return QModelIndex();
        }
        if (!yb_gFile::join_cpnt(dir, name, path) || !yb_file_is_file(path)) continue;
        if (!farthest) return row;
        candidate = row;
    }
    return candidate;
}

// Having no current row is no error and changes nothing. The image is displayed before the row
// becomes current, so a failed display leaves the selection where it was.
int yb_gGBfs::page(int step, bool farthest, const char* label) {
    yb_gWidgetTrace trace(label, 5);
    if (!get_current_index().isValid()) return 1;
    bool failed = false;
    const QModelIndex row = page_to(step, farthest, &failed);
    if (failed) return 0;
    const QVariant v = get_index_value(row, 1);
    yb_elem* elem = v.isValid() ? static_cast<yb_elem*>(v.value<void*>()) : nullptr;
    if (!row.isValid() || !elem || !display_image(elem) || !set_current_index(row)) {
        YB_BADEND_AS(label, 5);
        return 0;
    }
    return 1;
}

int yb_gGBfs::viewer_first_image() {
    return page(-1, true, "yb_gGBfs::viewer_first_image");
}

int yb_gGBfs::viewer_prev_image() {
    return page(-1, false, "yb_gGBfs::viewer_prev_image");
}

int yb_gGBfs::viewer_next_image() {
    return page(1, false, "yb_gGBfs::viewer_next_image");
}

int yb_gGBfs::viewer_last_image() {
    return page(1, true, "yb_gGBfs::viewer_last_image");
}

int yb_gGBfs::is_a_valid_image(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gGBfs::is_a_valid_image", 8);
    return fs_model && fs_model->is_a_valid_image(index) ? 1 : 0;
}

int yb_gGBfs::force_loading_image(const QModelIndex& index) {
    yb_gWidgetTrace trace("yb_gGBfs::force_loading_image", 8);
    return fs_model && fs_model->force_loading_image(index) ? 1 : 0;
}

int yb_gGBfs::rotate_image(int angle) {
    static const char* const L = "yb_gGBfs::rotate_image";
    YB_LOG_AS(L, 5, "Entering: angle=%d", angle);
    piv_viewer->rotate_image(angle);
    return 1;
}

// ---- Stopping and clearing ----

int yb_gGBfs::stop_loading() {
    static const char* const L = "yb_gGBfs::stop_loading";
    yb_gWidgetTrace trace(L, 5);
    if (!fs_model) {
        YB_BADEND_AS(L, 5);
        return 0;
    }
    fs_model->stop_loading();
    piv_viewer->stop_loading();
    mf_stop_loading();
    return 1;
}

int yb_gGBfs::mf_stop_loading() {
    static const char* const L = "yb_gGBfs::mf_stop_loading";
    yb_gWidgetTrace trace(L, 5);
    if (!buffer_model) {
        YB_BADEND_AS(L, 5);
        return 0;
    }
    buffer_model->stop_loading();
    return 1;
}

int yb_gGBfs::clear_buffer(int with_models, int with_viewer) {
    static const char* const L = "yb_gGBfs::clear_buffer";
    yb_gWidgetTrace trace(L, 5);
    // Loading stops before anything is emptied. The chain ends at the first failure, so the viewer
    // is cleared only when the earlier steps succeeded.
    bool ok = fs_model && fs_model->stop_loading() && mf_stop_loading();
    if (ok && with_models) ok = fs_model->update(nullptr, nullptr, nullptr) && clear();
    if (ok && with_viewer) ok = piv_viewer->clear();
    if (!ok) YB_BADEND_AS(L, 5);
    return ok ? 1 : 0;
}

// ---- The information panel and its buffer ----

int yb_gGBfs::mf_display_image(yb_elem* elem) {
    static const char* const L = "yb_gGBfs::mf_display_image";
    yb_gWidgetTrace trace(L, 7);
    if (elem) yb_list_displayelem(elem, 0);
    char path[YB_CPNT_PATH_MAX];
    if (!cpnt_path(elem, path, L)) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    const QString file = QString::fromUtf8(path);
    if (!buffer_paths->contains(file)) {
        YB_LOG_AS(L, 7, "New image to load '%s'", path);
        // The buffer model is given a copy in a list of one element, so the caller's element stays
        // in its own list.
        ListPtr one(yb_list_newlist());
        yb_elem* copy = one ? yb_list_addelem(one.get(), nullptr) : nullptr;
        QModelIndex row;
        if (!copy || !yb_list_copy_elem2elem(copy, elem) || !buffer_model ||
            !buffer_model->update(0, one.get(), copy, &row) || !row.isValid() ||
            !mf_insert_item(QPersistentModelIndex(row), file)) {
            YB_BADEND_AS(L, 7);
            return 0;
        }
    }
    const int at = buffer_paths->indexOf(file);
    if (at < 0 || at >= buffer_indexes->size()) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    // current_image is set before the panel is drawn, because mf_real_display_image reads it and
    // mf_update_image compares later loads with it.
    current_image = buffer_indexes->at(at);
    return mf_real_display_image();
}

// Adds a path and its index at the end of both lists, dropping the oldest entry when there are too
// many. The order is that of insertion: showing a buffered file again does not make it younger.
int yb_gGBfs::mf_insert_item(const QPersistentModelIndex& index, const QString& path) {
    static const char* const L = "yb_gGBfs::mf_insert_item";
    yb_gWidgetTrace trace(L, 7);
    if (!index.isValid()) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    // The test comes before the append, so with a limit of 100 the lists grow to 101 entries and
    // stay there: at 101, one leaves and one enters.
    if (buffer_paths->size() > buffer_limit && !buffer_indexes->isEmpty()) {
        YB_LOG_AS(L, 7, "Buffer exceed, freeing some space");
        const QPersistentModelIndex oldest = buffer_indexes->takeFirst();
        const QString old_path = buffer_paths->takeFirst();
        YB_LOG_AS(L, 7, "removing : '%s'", old_path.toUtf8().constData());
        // The entry has left both lists before its row is removed, so the lists never hold the
        // index that this removal invalidates.
        if (oldest.isValid() && buffer_model) buffer_model->remove_index(oldest);
    }
    buffer_paths->append(path);
    buffer_indexes->append(index);
    return 1;
}

// Fills the panel from the row at current_image. It may run twice for one file: at once with the
// texts and whatever picture the model has, then again through mf_update_image when the loaded
// picture arrives.
int yb_gGBfs::mf_real_display_image() {
    static const char* const L = "yb_gGBfs::mf_real_display_image";
    yb_gWidgetTrace trace(L, 7);
    if (!buffer_model || !current_image.isValid() || !buffer_model->itemFromIndex(current_image)) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    yb_elem* elem = buffer_model->elem_from_index(current_image);
    if (!elem) {
        YB_LOG_AS(L, 7, "Can't get pelem from index");
        YB_BADEND_AS(L, 7);
        return 0;
    }
    const char* disp = yb_list_getprop(elem, "CPNT_DISP");
    if (!disp) {
        YB_BADEND_AS(L, 7);
        return 0;
    }
    filename_label->setText(QString::fromUtf8(disp));

    const int64_t size = prop64(elem, "CPNT_SIZE");
    // A size of 0, which prop64 also gives for a missing property, hides the line instead of
    // showing zero. The date below follows the same rule.
    if (size != 0) size_label->setText(yb_gFile::size2string(size));
    size_label->setVisible(size != 0);

    const int64_t mtime = prop64(elem, "CPNT_MTIME");
    if (mtime != 0) {
        // The property counts seconds since 1970 in UTC; the conversion gives the user's local
        // time.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(mtime, Qt::UTC).toLocalTime();
        modtime_label->setText(yb_gDateTime::interface_date(when));
    }
    modtime_label->setVisible(mtime != 0);

    const QVariant picture = buffer_model->data(current_image, Qt::DecorationRole);
    if (picture.canConvert<QImage>()) {
        const QImage image = picture.value<QImage>();
        if (!image.isNull()) image_label->setPixmap(QPixmap::fromImage(image));
    }
    return 1;
}

void yb_gGBfs::mf_update_image(QPersistentModelIndex* index, QImage) {
    yb_gWidgetTrace trace("yb_gGBfs::mf_update_image", 7);
    // Pictures also arrive for files the user has already moved away from. Those stay in
    // buffer_model for later, and the panel is redrawn only for the row it shows.
    if (index && index->isValid() && current_image.isValid() && *index == current_image)
        mf_real_display_image();
}

// Forgets a file whose load was cancelled. Otherwise mf_display_image would find its path in the
// buffer and not ask for the picture again.
void yb_gGBfs::mf_loading_canceled(QPersistentModelIndex* index) {
    static const char* const L = "yb_gGBfs::mf_loading_canceled";
    yb_gWidgetTrace trace(L, 7);
    if (!index || !index->isValid() || !buffer_model || !buffer_paths) return;
    char path[YB_CPNT_PATH_MAX];
    if (!cpnt_path(buffer_model->elem_from_index(*index), path, L)) return;
    const int at = buffer_paths->indexOf(QString::fromUtf8(path));
    if (at < 0) {
        YB_LOG_AS(L, 7, "Did not find file %s in the buffer", path);
        return;
    }
    YB_LOG_AS(L, 7, "Found file %s to remove in the buffer", path);
    buffer_paths->removeAt(at);
    // Removes the same position from the second list, so that each remaining path still has its
    // own index beside it.
    if (at < buffer_indexes->size()) buffer_indexes->removeAt(at);
}
