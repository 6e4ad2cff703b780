// The album page's sources panel and album packs: the packs a new album collects from the file
// browser, the packs of an existing album read from the group daemon (ALBUM_GETINFO) with the
// album's settings, their removal, the single pack of a Picasa import, the information frame
// copied into the pack list and the saving of an existing album (ALBUM_MODIFY).
//
// A pack's CPNTNAME is a native path on this host ("PICASA:/" and the album name for a Picasa
// album); ALBUMPACK_PATHNAME, the daemon's key of the pack, is its slash form. Both forms only
// collapse runs of '/'. Paths longer than PATH_MAX fail the operation.
#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPixmap>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SMPage.h"
#include "SMPage_trace.h"
#include "dv_published.h"
#include "gui_id.h"
#include "nested_paths.h"
#include "yb_convert.h"
#include "yb_file.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gImage.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gSelBox.h"
#include "yb_gTextEdit.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gViewListFS.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_picasa.h"

namespace {

// path in the form that fix gives it (todosdir: native, tounixdir: slash form); false for a
// path of PATH_MAX bytes or more.
bool path_form(const char* path, void (*fix)(char*), std::string* out) {
    const size_t n = strnlen(path, PATH_MAX);
    if (n >= PATH_MAX) return false;
    std::vector<char> buf(path, path + n + 1);
    fix(buf.data());
    *out = buf.data();
    return true;
}

// A whole decimal text that fits 32 bits.
bool read_u32(const char* text, uint32_t* out) {
    if (!text || !*text) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > UINT32_MAX) return false;
    }
    *out = uint32_t(v);
    return true;
}

std::string host_text() {
    return std::to_string(yb_gDorv::get_hostid());
}

// The list created when missing, emptied otherwise.
bool fresh_list(yb_list** list) {
    return *list ? yb_list_raz(*list) != 0 : (*list = yb_list_newlist()) != nullptr;
}

// The component that a path ends with, as yb_file_get_name gives it; false when it gives none.
bool last_component(const std::string& path, std::string* out) {
    std::vector<char> buf(path.size() + 2);
    if (!yb_file_get_name(path.c_str(), buf.data())) return false;
    *out = buf.data();
    return true;
}

bool parent_folder(const std::string& path, std::string* out) {
    std::vector<char> buf(path.size() + 2);
    if (!yb_file_get_directory(path.c_str(), buf.data())) return false;
    *out = buf.data();
    return true;
}

}  // namespace

bool SMPage::show_album_photo(const char* hex) {
    QImage image;
    if (hex) {
        // A remote text: decoded through the bounded reader.
        if (yb_gImage::photo_from_hex(hex, &image) != yb_gImage::Photo::ok) {
            YB_LOG_AS("SMPage::show_album_photo", 5, "Can't extract an image from the block");
            image = QImage();
        }
    }
    if (image.isNull())
        image = yb_gImage::reduced_image(QImage(QStringLiteral(":/images/kelno_sharing.png")),
                                         photo_size.width(), photo_size.height());
    pl_photo->setPixmap(QPixmap::fromImage(yb_gImage::data_disp_image(image, photo_size, true)));
    return true;
}

// ---- Sources panel -----------------------------------------------------------------------------

bool SMPage::create_ccpnt_panel() {
    SMPAGE_TRACE("create_ccpnt_panel");
    if (!pvl_cpnts && !create_default_panel()) SMPAGE_FAIL("create_ccpnt_panel");
    auto make = [this](yb_gToolButton** button, const char* name, const QString& text) {
        if (*button) return;
        *button = new yb_gToolButton(this, QString::fromLatin1(name), QString(), text);
        (*button)->hide();
    };
    make(&ptb_cc_save, "ptb_cc_save", tr("Next >"));
    make(&ptb_cc_cancel, "ptb_cc_cancel", tr("Cancel"));
    return true;
}

bool SMPage::display_ccpnt_panel() {
    SMPAGE_TRACE("display_ccpnt_panel");
    set_window_title(tr("Album creation wizard"));
    if (!create_ccpnt_panel()) SMPAGE_FAIL("display_ccpnt_panel");
    psb_selbox->show_panel(pvl_cpnts, {ptb_cc_cancel, ptb_cc_save}, true, true);
    if (!init_cpnts_panel()) SMPAGE_FAIL("display_ccpnt_panel");
    set_window_mask(psb_selbox);
    return true;
}

bool SMPage::init_cpnts_panel() {
    SMPAGE_TRACE("init_cpnts_panel");
    update_ccpnt_panel(false);
    if (!fresh_list(&cpntpack_lst)) SMPAGE_FAIL("init_cpnts_panel");
    pvl_cpnts->clear();
    ptb_new->setEnabled(true);
    ptb_righs->setEnabled(false);
    ptb_notify->setEnabled(false);
    ptb_synchronize->setEnabled(false);
    const char* name = new_album_list ? yb_list_getlprop(new_album_list, "ALBUM_NAME") : nullptr;
    if (!name) SMPAGE_FAIL("init_cpnts_panel");
    set_window_title(tr("Album creation wizard : '") + QString::fromUtf8(name) + QLatin1Char('\''));
    return true;
}

// ---- Packs -------------------------------------------------------------------------------------

listed_paths_t SMPage::packs_listed() const {
    listed_paths_t listed;
    for (yb_elem* p = cpntpack_lst ? cpntpack_lst->phead : nullptr; p; p = p->pnext) {
        const char* name = yb_list_getprop(p, "CPNTNAME");
        const char* host = yb_list_getprop(p, "ALBUMPACK_HOSTID");
        const char* removed = yb_list_getprop(p, "REMOVE");
        if (name && host && name[0] == '/' && !(removed && !strcmp(removed, "1")))
            listed.emplace(name, host);
    }
    return listed;
}

bool SMPage::add_cpntpack(yb_list* components, bool mark_modified) {
    SMPAGE_TRACE("add_cpntpack");
    if (!components || !cpntpack_lst) SMPAGE_FAIL("add_cpntpack");
    yb_list_display_with_level(components, "Cpntpacks:", 0, 7);
    const std::string here = host_text();
    yb_elem* previous = nullptr;  // the last pack this call added
    listed_paths_t listed = packs_listed();
    for (yb_elem* e = components->phead; e;) {
        const char* name = yb_list_getprop(e, "CPNTNAME");
        std::string joined;
        if (!name) {
            const char* dir = yb_list_getprop(e, "CPNT_DIR");
            const char* file = yb_list_getprop(e, "CPNT_NAME");
            if (!dir || !file) {
                // Left in the list (shown, sorted last) but not a pack.
                e = e->pnext;
                continue;
            }
            std::vector<char> buf(PATH_MAX);
            if (!yb_file_get_fullname(dir, file, buf.data(), buf.size()) ||
                !path_form(buf.data(), todosdir, &joined) || !yb_list_modprop(e, "CPNTNAME", joined.c_str()) ||
                !yb_list_modprop(e, "CPNT_DISP", joined.c_str()))
                SMPAGE_FAIL("add_cpntpack");
            name = yb_list_getprop(e, "CPNTNAME");
        }
        // A pack of the same host already on that path (one the user removed does not count:
        // it goes at the next save, the new one takes its place). The same path on another
        // host is another source.
        const char* own_host = yb_list_getprop(e, "ALBUMPACK_HOSTID");
        const std::string host_of_e = own_host ? own_host : here;
        bool known = false;
        for (yb_elem* p = yb_list_finditem(cpntpack_lst, nullptr, "CPNTNAME", name); p && !known;
             p = yb_list_finditem(cpntpack_lst, p, "CPNTNAME", name)) {
            const char* host = yb_list_getprop(p, "ALBUMPACK_HOSTID");
            const char* removed = yb_list_getprop(p, "REMOVE");
            known = host && host_of_e == host && !(removed && !strcmp(removed, "1"));
        }
        if (known) {
            YB_LOG_AS("SMPage::add_cpntpack", 5, "Component %s already selected", name);
            e = yb_list_delelem(components, e);
            continue;
        }
        // The user never adds a folder and a pack under it both (their photos would count
        // twice): the second one is refused. The daemon's packs of an album saved before stay
        // as they are (its scan lists each photo once). Picasa albums are not folders.
        const std::string other = mark_modified && name[0] == '/'
                                      ? nested_with(listed, name, host_of_e)
                                      : std::string();
        if (!other.empty()) {
            YB_LOG_AS("SMPage::add_cpntpack", 5, "Component %s nests with %s", name, other.c_str());
            const QString p = QString::fromUtf8(name), o = QString::fromUtf8(other.c_str());
            message(other.size() < strlen(name)
                        ? tr("%1 is already in the album with the folder %2").arg(p, o)
                        : tr("%1 is already in the album: remove it first to add the folder %2")
                              .arg(o, p),
                    10);
            e = yb_list_delelem(components, e);
            continue;
        }
        if (!yb_list_getprop(e, "CPNT_DISP") && !yb_list_modprop(e, "CPNT_DISP", name)) SMPAGE_FAIL("add_cpntpack");
        if (!yb_list_getprop(e, "ALBUMPACK_HOSTID") && !yb_list_modprop(e, "ALBUMPACK_HOSTID", here.c_str()))
            SMPAGE_FAIL("add_cpntpack");
        if (!yb_list_modprop(e, "GUI_ID", gui_id_next_text().c_str())) SMPAGE_FAIL("add_cpntpack");
        yb_elem* pack = yb_list_addelem2(cpntpack_lst, previous);
        if (!pack || !yb_list_copy_elem2elem(pack, e)) SMPAGE_FAIL("add_cpntpack");
        previous = pack;
        if (name[0] == '/') listed.emplace(name, host_of_e);
        e = e->pnext;
    }
    if (components->phead) {
        if (mark_modified) {
            if (!current_elem) {
                if (!ccpnt_modified_) update_ccpnt_panel(true);
            } else {
                sources_added_ = true;
                update_default_panel2(true);
            }
        }
        yb_list_sort(components, compare_cpntname);
        pvl_cpnts->insert_list(0, components, nullptr, nullptr);
    }
    return true;
}

bool SMPage::cpntpack_remove() {
    SMPAGE_TRACE("cpntpack_remove");
    if (!cpntpack_lst) SMPAGE_FAIL("cpntpack_remove");
    yb_list* selected = pvl_cpnts->get_selected_list();
    if (!selected) SMPAGE_FAIL("cpntpack_remove");
    struct Free {
        yb_list* l;
        ~Free() { yb_list_del(l); }
    } guard{selected};
    if (!selected->phead) SMPAGE_FAIL("cpntpack_remove");
    for (yb_elem* row = selected->phead; row; row = row->pnext) {
        const char* id = yb_list_getprop(row, "GUI_ID");
        yb_elem* pack = id ? yb_list_finditem(cpntpack_lst, nullptr, "GUI_ID", id) : nullptr;
        if (!pack) SMPAGE_FAIL("cpntpack_remove");
        if (!yb_list_getprop(pack, "ALBUMPACK_ID")) {
            yb_list_delelem(cpntpack_lst, pack);
        } else if (!yb_list_modprop(pack, "REMOVE", "1")) {
            SMPAGE_FAIL("cpntpack_remove");
        }
    }
    if (!pvl_cpnts->remove_selected_index()) SMPAGE_FAIL("cpntpack_remove");
    return true;
}

bool SMPage::cpntpack_show() {
    SMPAGE_TRACE("cpntpack_show");
    if (!open_viewer(pvl_cpnts)) SMPAGE_FAIL("cpntpack_show");
    return true;
}

// ---- Loading an existing album -----------------------------------------------------------------

bool SMPage::load_cpntpack_list() {
    SMPAGE_TRACE("load_cpntpack_list");
    if (!current_elem) return true;
    uint32_t album = 0;
    if (!read_u32(yb_list_getprop(current_elem, "ALBUM_ID"), &album)) SMPAGE_FAIL("load_cpntpack_list");
    pvl_cpnts->clear();
    pvl_cpnts->set_loading(tr("Loading..."));
    uint32_t group = yb_gDorv::get_groupid();
    void* values[2] = {&group, &album};
    int types[2] = {YB_UINT4, YB_UINT4};
    if (!post_group_request("ALBUM_GETINFO", 2, values, types, &pending_content))
        SMPAGE_FAIL("load_cpntpack_list");
    return true;
}

bool SMPage::record_published(yb_list* packs, uint32_t album) {
    if (!packs) return false;
    const uint32_t here = yb_gDorv::get_hostid();
    std::vector<std::string> folders;
    for (yb_elem* p = packs->phead; p; p = p->pnext) {
        uint32_t host = 0;
        const char* pathname = yb_list_getprop(p, "ALBUMPACK_PATHNAME");
        const char* removed = yb_list_getprop(p, "REMOVE");
        std::string local;
        // Another host's pack, a Picasa album or a path too long is no folder of this host.
        if (!read_u32(yb_list_getprop(p, "ALBUMPACK_HOSTID"), &host) || host != here || !pathname ||
            (removed && !strcmp(removed, "1")) || !path_form(pathname, todosdir, &local) || local[0] != '/')
            continue;
        folders.push_back(local);
    }
    std::vector<std::string> refused;
    if (!dv_published_set(yb_gDorv::get_groupid(), album, folders, &refused)) {
        YB_LOG_AS("SMPage::record_published", 1, "Can't record the published folders of album %u", album);
        return false;
    }
    // The album's other folders are shared; this one would share the host's keys and system.
    if (!refused.empty())
        message(tr("The folder %1 is not shared: it holds Kelno's own folder (its keys and settings)")
                    .arg(QString::fromStdString(refused.front())));
    return true;
}

bool SMPage::update_cpntpack_list(yb_list* album) {
    SMPAGE_TRACE("update_cpntpack_list");
    if (!album || !current_elem) SMPAGE_FAIL("update_cpntpack_list");
    // The daemon's packs of the album: what this host publishes of it from now on.
    uint32_t album_number = 0;
    if (read_u32(yb_list_getprop(current_elem, "ALBUM_ID"), &album_number)) record_published(album, album_number);
    pvl_cpnts->unset_loading();
    yb_list_display_with_level(album, "UPDATE_CPNTPACK_LIST", 0, 7);
    if (!fresh_list(&cpntpack_lst)) SMPAGE_FAIL("update_cpntpack_list");

    // The information frame, set by the program (no change events). Server texts: the fields
    // are plain-text widgets.
    const char* name = yb_list_getlprop(album, "ALBUM_NAME");
    if (!name) SMPAGE_FAIL("update_cpntpack_list");
    ple_name->set_text(name);
    ple_comment->clear();
    const char* comment = yb_list_getlprop(album, "ALBUM_COMMENT");
    if (comment && *comment) ple_comment->set_text(comment);
    const struct {
        const char* prop;
        yb_gCheckBox* box;
    } flags[] = {{"ALBUM_ACTIVE", pcb_active}, {"ALBUM_AUTOSYNC", pcb_autosync}, {"ALBUM_AGROUP", pcb_group}};
    for (const auto& f : flags) {
        const char* v = yb_list_getlprop(album, f.prop);
        if (!v || (strcmp(v, "1") != 0 && strcmp(v, "2") != 0)) SMPAGE_FAIL("update_cpntpack_list");
        f.box->enable(v[0] == '1');
    }
    const bool collaborative = !strcmp(yb_list_getlprop(album, "ALBUM_AGROUP"), "1");
    show_album_photo(yb_list_getlprop(album, "PHOTO"));

    const uint32_t here = yb_gDorv::get_hostid();
    for (yb_elem* e = album->phead; e; e = e->pnext) {
        uint32_t host = 0;
        const char* pathname = yb_list_getprop(e, "ALBUMPACK_PATHNAME");
        std::string local;
        if (!read_u32(yb_list_getprop(e, "ALBUMPACK_HOSTID"), &host) || !pathname ||
            !path_form(pathname, todosdir, &local))
            SMPAGE_FAIL("update_cpntpack_list");
        const bool other_host = host != here;
        std::string shown = local;
        if (owner_ && other_host) {
            std::string last;
            if (!last_component(local, &last)) continue;
            const char* user = yb_list_getprop(e, "USERNAME");
            const char* hostname = yb_list_getprop(e, "HOSTNAME");
            const std::string label = collaborative && user ? user
                                      : hostname            ? hostname
                                                            : "-- not this host --";
            shown = "[" + label + "] " + last;
        }
        std::string dir, file;
        if (!parent_folder(local, &dir) || !last_component(local, &file)) SMPAGE_FAIL("update_cpntpack_list");
        // Only this host's packs are looked up here: another host's path says nothing of ours.
        const char* type = "U";
        bool picasa = false;
        struct stat st {};
        if (!other_host && NTstat(local.c_str(), &st, 1) == 0) {
            type = S_ISDIR(st.st_mode) ? "D" : "F";
        } else if (yb_file_get_plugintype(local.c_str()) == YB_PLUGIN_PICASA) {
            picasa = true;
            if (!other_host && picasa_album_exist(file.c_str())) type = "PLUGIN_PICASA";
        }
        bool ok = yb_list_modprop(e, "CPNTNAME", shown.c_str()) && yb_list_modprop(e, "CPNT_DIR", dir.c_str()) &&
                  yb_list_modprop(e, "CPNT_NAME", file.c_str()) && yb_list_modprop(e, "CPNT_TYPE", type);
        if (ok && picasa && !(owner_ && other_host)) {
            const QString disp = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(file.c_str()), tr("Picasa album"));
            ok = yb_list_modprop(e, "CPNT_DISP", disp.toUtf8().constData());
        }
        if (!ok) SMPAGE_FAIL("update_cpntpack_list");
    }
    if (!add_cpntpack(album, false)) SMPAGE_FAIL("update_cpntpack_list");
    if (synchronize_mode_) display_cscan_panel();
    return true;
}

// ---- Import --------------------------------------------------------------------------------------

bool SMPage::fill_ccpnt_panel() {
    SMPAGE_TRACE("fill_ccpnt_panel");
    yb_elem* row = pvl_albums ? pvl_albums->get_current_elem() : nullptr;
    const char* name = row ? yb_list_getprop(row, "DIRNAME") : nullptr;
    if (!name) SMPAGE_FAIL("fill_ccpnt_panel");
    // Picasa (1) is the only application albums are imported from.
    if (import_softid != 1) SMPAGE_FAIL("fill_ccpnt_panel");
    const std::string source = std::string("PICASA:/") + name;
    YB_LOG_AS("SMPage::fill_ccpnt_panel", 5, "Album name is %s", source.c_str());
    if (!fresh_list(&cpntpack_lst)) SMPAGE_FAIL("fill_ccpnt_panel");
    char* param = picasa_get_param();
    if (!param) SMPAGE_FAIL("fill_ccpnt_panel");
    yb_elem* pack = yb_list_addelem(cpntpack_lst, nullptr);
    const bool ok = pack && yb_list_addprop(pack, "CPNTNAME", source.c_str()) &&
                    yb_list_addprop(pack, "ALBUMPACK_HOSTID", host_text().c_str()) &&
                    yb_list_addprop(pack, "ALBUMPACK_PARAM", param);
    yb_free(param);
    if (!ok) SMPAGE_FAIL("fill_ccpnt_panel");
    return true;
}

// ---- Saving ------------------------------------------------------------------------------------

bool SMPage::save_ccpnt_info() {
    SMPAGE_TRACE("save_ccpnt_info");
    if (!cpntpack_lst) SMPAGE_FAIL("save_ccpnt_info");
    // A new album: the name panel wrote its record already.
    if (!current_elem) return true;
    if (!check_album()) SMPAGE_FAIL("save_ccpnt_info");
    return true;
}

bool SMPage::check_album() {
    SMPAGE_TRACE("check_album");
    if (!cpntpack_lst) SMPAGE_FAIL("check_album");
    // The album picture, when one was chosen: fitted into 100 x 70, as JPEG in hexadecimal.
    auto picture = [this]() {
        if (!album_photo) return true;
        const QImage photo = yb_gImage::reduced_image(QString::fromUtf8(album_photo), 100, 70);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        if (photo.isNull() || !buffer.open(QIODevice::WriteOnly) || !photo.save(&buffer, "JPG")) return true;
        char* hex = yb_convert_block2string(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            int(bytes.size()));
        const bool ok = hex && yb_list_modlprop(cpntpack_lst, "ALBUM_PHOTO", hex);
        if (hex) yb_free(hex);
        return ok;
    };
    const AlbumFields fields{ple_name, ple_comment, comment_changed_, pcb_active, pcb_autosync, pcb_group};
    if (!write_album_fields(cpntpack_lst, fields, picture)) SMPAGE_FAIL("check_album");
    return true;
}

bool SMPage::save_album() {
    SMPAGE_TRACE("save_album");
    if (!current_elem || !cpntpack_lst) SMPAGE_FAIL("save_album");
    uint32_t album = 0;
    const char* album_text = yb_list_getprop(current_elem, "ALBUM_ID");
    if (!read_u32(album_text, &album)) SMPAGE_FAIL("save_album");
    if (!check_album()) SMPAGE_FAIL("save_album");
    for (yb_elem* p = cpntpack_lst->phead; p; p = p->pnext) {
        if (yb_list_getprop(p, "ALBUMPACK_ID")) continue;
        const char* name = yb_list_getprop(p, "CPNTNAME");
        std::string pathname;
        if (!name || !path_form(name, tounixdir, &pathname) || !yb_list_getprop(p, "ALBUMPACK_HOSTID") ||
            !yb_list_modprop(p, "ALBUMPACK_ALBUMID", album_text) ||
            !yb_list_modprop(p, "ALBUMPACK_PATHNAME", pathname.c_str()))
            SMPAGE_FAIL("save_album");
    }
    uint32_t group = yb_gDorv::get_groupid(), user = yb_gDorv::get_userid();
    void* values[4] = {&group, &album, &user, cpntpack_lst};
    int types[4] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_LIST};
    if (!post_group_request("ALBUM_MODIFY", 4, values, types, &pending_save)) SMPAGE_FAIL("save_album");
    return true;
}
