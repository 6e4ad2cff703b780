// The album page's creation and upload chain, started by "Update your album" on the scan panel:
// a new album is created (ALBUM_CREATE), the album's packs are sent (ALBUM_MODIFY) and the
// album read back for the packs' ids (ALBUM_GETINFO); then the upload thread sends each pack's
// file list and the miniature thread a miniature of every image (ALBUM_UPDATE_FILES). The slots
// mark the scan rows as their entries and miniatures arrive. The done panel follows, whose
// "Terminate" activates the album (ALBUM_MODIFY) and may have the group told by e-mail.
//
// The requests' replies and the threads' ends come back through gui_event.
#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QVBoxLayout>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "dv_published.h"
#include "yb_file.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gFile.h"
#include "yb_gGenericObject.h"
#include "yb_gItalic.h"
#include "yb_gPanel.h"
#include "yb_gSMUPThread.h"
#include "yb_gSMUThread.h"
#include "yb_gSelBox.h"
#include "yb_gStandardItem.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gTreeModelFS.h"
#include "yb_gViewListFS.h"
#include "yb_netio.h"

namespace {

// Cells of these two columns carry the row's element under YB_ROLE_ELEM: the pack marks read and
// repaint column 1, the miniature marks column 2. Column 0 is the one made current.
constexpr int kFileSentColumn = 1;
constexpr int kImageSentColumn = 2;

// A whole decimal text that fits 32 bits.
bool parse_id(const char* text, uint32_t* out) {
    // An empty text is refused here, as the loop below would otherwise accept it as 0.
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        // Tested after each digit, so v stays far below the 64-bit limit however long the text is.
        // "4294967295" passes; "4294967296" reaches 429496729 * 10 + 6 at its last digit and is
        // refused.
        if (v > UINT32_MAX) return false;
    }
    *out = uint32_t(v);
    // Written only on success: a caller's initial value survives a refused text.
    return true;
}

// Borrows the element stored in a cell; the model's row keeps it. An invalid index, or a cell
// without a stored pointer, gives null, so callers test the result and not the index.
yb_elem* row_elem(const QModelIndex& index) {
    return index.isValid() ? static_cast<yb_elem*>(index.data(YB_ROLE_ELEM).value<void*>()) : nullptr;
}

// Repaints one cell of a row whose element changed.
void refresh(const QModelIndex& index) {
    // The properties are changed in the element itself, behind the model's back, so the item has
    // to announce the change. An index without a model, or with an item of another class, is
    // passed over silently.
    auto* model = qobject_cast<const QStandardItemModel*>(index.model());
    auto* item = model ? dynamic_cast<yb_gStandardItem*>(model->itemFromIndex(index)) : nullptr;
    if (item) item->emit_data_changed();
}

}  // namespace

// ---- The chain -----------------------------------------------------------------------------

bool SMPage::cpntpack_synchronize() {
    SMPAGE_TRACE("cpntpack_synchronize");
    // Cleared before either way is taken, so that undo_creation can't remove an album on the
    // strength of a flag left by an earlier run.
    created_here_ = false;
    if (!current_elem) {
        YB_LOG_AS("SMPage::cpntpack_synchronize", 5, "Creating a new album");
        return synchronize_create_album();
    }
    uint32_t id = 0;
    // Without a whole decimal ALBUM_ID there is no album to attach the packs to, and nothing is
    // sent. An existing album skips ALBUM_CREATE and goes straight to its packs.
    if (!parse_id(yb_list_getprop(current_elem, "ALBUM_ID"), &id)) SMPAGE_FAIL("cpntpack_synchronize");
    YB_LOG_AS("SMPage::cpntpack_synchronize", 5, "Modifying an album");
    return synchronize_create_cpntpack(id);
}

// Completes new_album_list in place with the state and the owner, then posts it with the group's
// id. A true result means only that the request was posted; its reply is awaited under
// pending_create.
bool SMPage::synchronize_create_album() {
    SMPAGE_TRACE("synchronize_create_album");
    if (!new_album_list) SMPAGE_FAIL("synchronize_create_album");
    // Created inactive: "Terminate" activates it.
    const std::string user = std::to_string(yb_gDorv::get_userid());
    if (!yb_list_modlprop(new_album_list, "ALBUM_ACTIVE", "2") ||
        !yb_list_modlprop(new_album_list, "ALBUM_USERID", user.c_str()))
        SMPAGE_FAIL("synchronize_create_album");
    yb_list_display_with_level(new_album_list, "CREATE ALBUM:", 0, 5);
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, new_album_list};
    int types[2] = {YB_UINT4, YB_LIST};
    if (!post_group_request("ALBUM_CREATE", 2, values, types, &pending_create))
        SMPAGE_FAIL("synchronize_create_album");
    return true;
}

// Stamps every pack with the album's id, gives this host's packs their slash form, then posts the
// whole list in one ALBUM_MODIFY. The list is edited in place: a failure midway leaves the earlier
// packs changed and posts nothing.
bool SMPage::synchronize_create_cpntpack(uint32_t id) {
    SMPAGE_TRACE("synchronize_create_cpntpack");
    if (!cpntpack_lst) SMPAGE_FAIL("synchronize_create_cpntpack");
    YB_LOG_AS("SMPage::synchronize_create_cpntpack", 5, "Entering %u", id);
    // Kept before anything can fail: the read-back, the removal and the activation all take the
    // album from this field.
    album_id = id;
    const std::string id_text = std::to_string(id);
    const uint32_t here = yb_gDorv::get_hostid();
    for (yb_elem* p = cpntpack_lst->phead; p; p = p->pnext) {
        uint32_t host = 0;
        // A pack without a readable host id stops the whole chain, since it can't be told whether
        // its path is a local one.
        if (!yb_list_modprop(p, "ALBUMPACK_ALBUMID", id_text.c_str()) ||
            !parse_id(yb_list_getprop(p, "ALBUMPACK_HOSTID"), &host))
            SMPAGE_FAIL("synchronize_create_cpntpack");
        // Another host's pack keeps the path its host gave.
        if (host != here) continue;
        const char* name = yb_list_getprop(p, "CPNTNAME");
        // A missing name is given the length PATH_MAX, so the single test below refuses both it
        // and a name that is too long. The longest name accepted has PATH_MAX - 1 characters.
        const size_t n = name ? strnlen(name, PATH_MAX) : PATH_MAX;
        if (n >= PATH_MAX) SMPAGE_FAIL("synchronize_create_cpntpack");
        // The conversion writes in place, so it works on a private copy; n + 1 takes the
        // terminating zero along.
        std::vector<char> slash(name, name + n + 1);
        tounixdir(slash.data());
        if (!yb_list_modprop(p, "CPNTNAME", slash.data()) || !yb_list_modprop(p, "ALBUMPACK_PATHNAME", slash.data()))
            SMPAGE_FAIL("synchronize_create_cpntpack");
    }
    uint32_t group = yb_gDorv::get_groupid(), user = yb_gDorv::get_userid();
    void* values[4] = {&group, &album_id, &user, cpntpack_lst};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_LIST};
    if (!post_group_request("ALBUM_MODIFY", 4, values, types, &pending_pack))
        SMPAGE_FAIL("synchronize_create_cpntpack");
    return true;
}

// Does something only while created_here_ is set, and clears it first, so a second call does
// nothing and an album that existed before is left alone.
void SMPage::undo_creation() {
    if (!created_here_) return;
    created_here_ = false;
    YB_LOG_AS("SMPage::undo_creation", 5, "Removing the half-made album %u", album_id);
    uint32_t group = yb_gDorv::get_groupid();
    uint32_t id = album_id;
    // Nothing of a half-made album is published, whether or not the daemon removes it.
    dv_published_set(group, id, {});
    void* values[2] = {&group, &id};
    int types[2] = {YB_UINT4, YB_UINT4};
    // A request that can't be posted is only logged: the page forgets the album either way, and
    // album_id goes back to 0.
    if (!post_group_request("ALBUM_REMOVE", 2, values, types, &pending_undo))
        YB_LOG_AS("SMPage::undo_creation", 3, "Can't ask for the removal of album %u", id);
    album_id = 0;
}

// Relies on album_id, so it must come after synchronize_create_cpntpack has stored it.
bool SMPage::synchronize_before_create_sfentries() {
    SMPAGE_TRACE("synchronize_before_create_sfentries");
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, &album_id};
    int types[2] = {YB_UINT4, YB_UINT4};
    if (!post_group_request("ALBUM_GETINFO", 2, values, types, &pending_entries))
        SMPAGE_FAIL("synchronize_before_create_sfentries");
    return true;
}

bool SMPage::synchronize_create_sfentries(yb_list* info) {
    SMPAGE_TRACE("synchronize_create_sfentries");
    // One upload thread at a time: while upload_thread is set, a new start is refused.
    if (!info || !sfentry_lst || upload_thread) SMPAGE_FAIL("synchronize_create_sfentries");
    scan_rows = nullptr;
    upload_thread = new yb_gSMUThread(this, QString());
    // Both lists are handed over before the start. If either is refused, the thread is deleted
    // unstarted and the pointer cleared, or the test above would refuse each later attempt.
    if (!upload_thread->set_getinfolist(info) || !upload_thread->set_flatfile_list(sfentry_lst)) {
        delete upload_thread;
        upload_thread = nullptr;
        SMPAGE_FAIL("synchronize_create_sfentries");
    }
    upload_thread->start();
    return true;
}

// Starts the miniature thread, then walks the scan rows and queues one imageToSend for each valid
// image. A false result can come before the thread exists or after it has started;
// miniature_walk_failed_ is set only in the second case.
bool SMPage::synchronize_update_sfentries(yb_list* info) {
    SMPAGE_TRACE("synchronize_update_sfentries");
    static const char* const kWhere = "SMPage::synchronize_update_sfentries";
    if (!info || !sfentry_lst || miniature_thread) SMPAGE_FAIL("synchronize_update_sfentries");
    miniature_thread = new yb_gSMUPThread(this, QStringLiteral("SMUPTHREAD"), 100);
    if (!miniature_thread->set_getinfolist(info)) {
        delete miniature_thread;
        miniature_thread = nullptr;
        SMPAGE_FAIL("synchronize_update_sfentries");
    }
    miniature_thread->start();
    // Connected before the walk: an image emitted earlier would reach nobody, and without the
    // second connection the thread would not hear that the queue is complete.
    connect(this, &SMPage::imageToSend, miniature_thread, &yb_gSMUPThread::imageToSend);
    connect(this, &SMPage::noMoreImage, miniature_thread, &yb_gSMUPThread::noMoreImage);
    release_miniature_rows();
    miniature_walk_failed_ = false;

    // Every way out tells the thread that the queue is complete, so that it ends.
    struct NoMore {
        SMPage* page;
        ~NoMore() { Q_EMIT page->noMoreImage(); }
    } no_more{this};

    // With the box unticked this is a success with no image queued; no_more still tells the thread
    // to end.
    if (!pcb_cs_miniature || !pcb_cs_miniature->isChecked()) return true;
    miniature_count = 0;
    yb_gTreeModelFS* model = pvl_scan ? pvl_scan->get_fs_model() : nullptr;
    // The thread is already running here, so it is not deleted: the images queued so far stay
    // queued, and no_more closes the queue on the way out.
    auto fail = [this]() {
        miniature_walk_failed_ = true;
        YB_BADEND_AS("SMPage::synchronize_update_sfentries", 3);
        return false;
    };
    if (!model) return fail();
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, kImageSentColumn);
        if (!model->itemFromIndex(cell)) return fail();
        const QModelIndex first = cell.sibling(r, 0);
        // Rows that are no valid image are neither sent nor counted: of 10 rows with 7 valid
        // images, miniature_count ends at 7.
        if (!pvl_scan->is_a_valid_image(first)) continue;
        QVariant payload;
        // A picture the row already holds is sent as it is; otherwise the payload is the file's
        // path. The receiver tells the two apart by the variant's type.
        const QVariant thumbnail = first.data(YB_ROLE_IMAGE);
        if (thumbnail.typeId() == QMetaType::QImage) {
            payload = thumbnail;
        } else {
            yb_elem* elem = row_elem(cell);
            if (!elem) {
                YB_LOG_AS(kWhere, 3, "Can't get pelem from index");
                return fail();
            }
            const char* type = yb_list_getprop(elem, "CPNT_TYPE");
            const char* name = yb_list_getprop(elem, "CPNT_NAME");
            const char* dir = yb_list_getprop(elem, "CPNT_DIR");
            // These lines only log the first property missing; the test below does the refusing.
            if (!type) YB_LOG_AS(kWhere, 3, "Can't get property CPNT_TYPE from pelem");
            else if (!name) YB_LOG_AS(kWhere, 3, "Can't get CPNT_NAME property");
            else if (!dir) YB_LOG_AS(kWhere, 3, "Can't get CPNT_DIR property");
            char path[YB_CPNT_PATH_MAX];
            // The order matters: strcmp and join_cpnt are reached only once their texts are known
            // to be there. A type other than "F" or a path that can't be joined ends the walk.
            if (!type || strcmp(type, "F") != 0 || !name || !dir || !yb_gFile::join_cpnt(dir, name, path))
                return fail();
            payload = QString::fromUtf8(path);
        }
        ++miniature_count;
        // The page keeps the index until no signal of the thread can hand it back.
        miniature_rows_->push_back(std::make_unique<QPersistentModelIndex>(cell));
        // The thread gets the address of the index, not a copy. Each index has its own heap
        // object, so the address holds while the container grows, and image_sent can recognise it
        // later.
        Q_EMIT imageToSend(miniature_rows_->back().get(), payload);
    }
    return true;
}

void SMPage::release_miniature_rows() {
    // Signals of a stopped thread may still be queued for the page: the indexes go after them.
    if (miniature_rows_ && !miniature_rows_->empty()) {
        // The old indexes move into a shared pointer held by the queued call, which runs after the
        // events already posted to the page. As they live until then, no new index can take an
        // address that a late signal still carries.
        std::shared_ptr<MiniatureRows> old = std::move(miniature_rows_);
        QMetaObject::invokeMethod(this, [old]() { old->clear(); }, Qt::QueuedConnection);
    }
    miniature_rows_ = std::make_shared<MiniatureRows>();
}

// Compares addresses without reading through the pointer, so an index from an earlier run can be
// tested and is refused, being absent from the current container.
bool SMPage::known_miniature_row(QPersistentModelIndex* index) const {
    if (!index || !miniature_rows_) return false;
    for (const auto& row : *miniature_rows_)
        if (row.get() == index) return true;
    return false;
}

// ---- Upload slots ----------------------------------------------------------------------------

namespace {

// The pack path a thread hands over (a text value the receiver owns).
std::string take_pack_path(ybgobj* value) {
    // Ownership is taken before the type is looked at, so the object is freed whatever it is. A
    // wrong type or a null text gives an empty path, which mark_pack_rows refuses.
    std::unique_ptr<ybgobj> owned(value);
    auto* object = qobject_cast<yb_gGenericObject*>(owned.get());
    return object && object->text ? std::string(object->text) : std::string();
}

}  // namespace

void SMPage::mark_pack_rows(const std::string& path, bool sent) {
    const char* const kWhere = sent ? "SMPage::albumpack_sent" : "SMPage::albumpack_not_sent";
    yb_gTreeModel* model = pvl_scan ? pvl_scan->get_model() : nullptr;
    // An empty path or a view without rows counts as a failure, whereas a path that matches no row
    // below just ends quietly.
    if (!sfentry_lst || path.empty() || !model || model->rowCount() == 0) {
        YB_BADEND_AS(kWhere, 3);
        return;
    }
    // The rows are read from the view each time: its elements live only as long as its rows.
    // One pass marks them; the view hears one change over the rows marked and, when sent, makes
    // the last of them current once (a current row set per row makes the view measure its
    // column over every row each time).
    int first = -1, last = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex cell = model->index(r, kFileSentColumn);
        yb_elem* elem = row_elem(cell);
        const char* pack = elem ? yb_list_getprop(elem, "ALBUMPACK_PATHNAME") : nullptr;
        // The comparison is exact, character for character; several rows may belong to one pack,
        // so the loop doesn't stop at the first match.
        if (!pack || path != pack) continue;
        yb_list_modprop(elem, "FILE_SENT", sent ? "1" : "0");
        if (first < 0) first = r;
        last = r;
    }
    if (first < 0) return;
    // With matches at rows 3, 4 and 7, first is 3 and last is 7: one signal covers rows 3 to 7,
    // the unchanged 5 and 6 included, and row 7 becomes current if the pack was sent.
    Q_EMIT model->dataChanged(model->index(first, kFileSentColumn), model->index(last, kFileSentColumn),
                              {Qt::DisplayRole});
    if (sent) pvl_scan->set_current_index(model->index(last, 0));
}

void SMPage::albumpack_sent(ybgobj* pathname) {
    SMPAGE_TRACE("albumpack_sent");
    mark_pack_rows(take_pack_path(pathname), true);
}

void SMPage::albumpack_not_sent(ybgobj* pathname) {
    SMPAGE_TRACE("albumpack_not_sent");
    mark_pack_rows(take_pack_path(pathname), false);
}

void SMPage::image_sent(QPersistentModelIndex* index, int sent) {
    SMPAGE_TRACE("image_sent");
    // The address is checked before it is read through. If the row has gone from the model
    // meanwhile, the persistent index is invalid, row_elem gives null and the signal ends as a
    // failure.
    yb_elem* elem = known_miniature_row(index) ? row_elem(*index) : nullptr;
    if (!elem) {
        YB_BADEND_AS("SMPage::image_sent", 3);
        return;
    }
    yb_list_modprop(elem, "IMAGE_SENT", "1");
    refresh(*index);
    // The row is already marked and repainted by now: a missing name costs only the move of the
    // current row, the progress and the message.
    const char* name = yb_list_getprop(elem, "CPNT_NAME");
    if (!name) {
        YB_LOG_AS("SMPage::image_sent", 3, "Can't get CPNT_NAME property");
        return;
    }
    if (pvl_scan) pvl_scan->set_current_index(index->sibling(index->row(), 0));
    display_progress(0, miniature_count, sent);
    message(tr("Sent photo miniature for ") + QString::fromUtf8(name));
}

void SMPage::image_not_sent(QPersistentModelIndex* index) {
    SMPAGE_TRACE("image_not_sent");
    yb_elem* elem = known_miniature_row(index) ? row_elem(*index) : nullptr;
    if (!elem) {
        YB_BADEND_AS("SMPage::image_not_sent", 3);
        return;
    }
    // Only the mark changes: the current row and the progress stay where they were.
    yb_list_modprop(elem, "IMAGE_SENT", "0");
    refresh(*index);
}

// ---- Done panel ------------------------------------------------------------------------------

bool SMPage::create_cdone_panel() {
    SMPAGE_TRACE("create_cdone_panel");
    pp_cdone = new yb_gPanel(this, QStringLiteral("pp_cdone"), true);
    pp_cdone->hide();
    ptb_cd_done = new yb_gToolButton(this, QStringLiteral("ptb_cd_done"), QString(), tr("Terminate"));
    ptb_cd_done->hide();
    // This text is provisional: init_cdone_panel replaces it with one that names the album and
    // tells a creation from a modification.
    pl_cd_intro = new yb_gItalic(pp_cdone, QStringLiteral("pl_cd_intro"),
                                 tr("You have created a new album. By default, album access is granted to all group "
                                    "members which is normally behavior you expect. However, to fine tune rights "
                                    "access, use 'Modify right access' option."));
    pl_cd_intro->setWordWrap(true);
    // The album's name comes from the user or the daemon: shown as it is.
    pl_cd_intro->setTextFormat(Qt::PlainText);
    pcb_cd_sendemail = new yb_gCheckBox(pp_cdone, QStringLiteral("pcb_cd_sendemail"),
                                        tr("Inform by email authorized friends"));
    pcb_cd_sendemail->enable(true);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(pl_cd_intro, 0);
    column->addStretch(10);
    column->addWidget(pcb_cd_sendemail, 1);
    pp_cdone->add_layout(column);
    return true;
}

bool SMPage::display_cdone_panel() {
    SMPAGE_TRACE("display_cdone_panel");
    // Built at the first display and reused afterwards, so whatever depends on the album is set
    // again by init_cdone_panel, which needs these widgets and therefore runs last.
    if (!pp_cdone) create_cdone_panel();
    psb_selbox->set_central_widget(pp_cdone);
    psb_selbox->buttonbar_clear();
    psb_selbox->buttonbar_add_spacer();
    psb_selbox->buttonbar_add_widget(ptb_cd_done, true);
    psb_selbox->buttonbar_show(true);
    psb_selbox->toolbar_enable(true);
    set_window_mask(psb_selbox);
    return init_cdone_panel();
}

bool SMPage::init_cdone_panel() {
    SMPAGE_TRACE("init_cdone_panel");
    update_cdone_panel(false);
    ptb_new->setEnabled(false);
    ptb_notify->setEnabled(false);
    ptb_synchronize->setEnabled(false);
    ptb_righs->setEnabled(true);
    // The same test as in cpntpack_synchronize: no current element means the album was created in
    // this run, and its name comes from the list that was posted, not from a row.
    const bool created = !current_elem;
    const char* name = created ? (new_album_list ? yb_list_getlprop(new_album_list, "ALBUM_NAME") : nullptr)
                               : yb_list_getprop(current_elem, "ALBUM_NAME");
    if (!name) SMPAGE_FAIL("init_cdone_panel");
    const QString album = QString::fromUtf8(name);
    if (created)
        pl_cd_intro->setText(tr("You have created album '") + album +
                             tr("'. By default, album access is granted to all group members which is normally "
                                "behavior you expect. However, to fine tune rights access, use 'Modify right "
                                "access' option."));
    else
        pl_cd_intro->setText(tr("You have modified album '") + album + QStringLiteral("'"));
    // The e-mail box is enabled for a new album only.
    pcb_cd_sendemail->enable(created);
    return true;
}

bool SMPage::activate_album() {
    SMPAGE_TRACE("activate_album");
    // A new album follows the name panel's box, an existing one the information frame's.
    yb_gCheckBox* active = current_elem ? pcb_active : pcb_cn_active;
    // An unticked box gives false without a failure trace: the album is simply left as it is. A
    // caller can't take false alone as an error.
    if (!active || !active->isChecked()) return false;
    yb_list* activation = yb_list_newlist();
    bool ok = activation && yb_list_modlprop(activation, "ALBUM_ACTIVE", "1");
    if (ok && pcb_cd_sendemail && pcb_cd_sendemail->isChecked())
        ok = yb_list_modlprop(activation, "NOTIFY_GROUP", "1");
    uint32_t group = yb_gDorv::get_groupid(), user = yb_gDorv::get_userid();
    void* values[4] = {&group, &album_id, &user, activation};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_LIST};
    // Each step runs only if the ones before it succeeded, and the list is deleted below in one
    // place, whether the request was posted or not.
    ok = ok && post_group_request("ALBUM_MODIFY", 4, values, types, &pending_activate);
    if (activation) yb_list_del(activation);
    if (!ok) SMPAGE_FAIL("activate_album");
    return true;
}
