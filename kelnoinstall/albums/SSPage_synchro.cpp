// The friends' albums page: the device synchronisation of an album. The synchro panel lists the
// user's devices for one album, a check box per device (ticked: the device receives the album);
// DEV_ALBUM_SYNCHRO_LIST fills it and "Save" sends the changes made with
// DEV_ALBUM_SYNCHRO_MODIFY. Only devices attached to this host can be ticked or unticked (the
// device model's flags), so a device attached elsewhere never enters the change list.
#include "SSPage.h"

#include <QFrame>
#include <QGridLayout>

#include <cstdio>
#include <memory>

#include "dv_common.h"
#include "yb_gDorv.h"
#include "yb_gDrawnFrame.h"
#include "yb_gLabel.h"
#include "yb_gModelAD.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gTreeModel.h"
#include "yb_gViewTree.h"
#include "yb_handles.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

using ListPtr = yb_list_ptr;

// A label whose text is shown as it is (device names and types come from the server).
yb_gLabel* plain_label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new yb_gLabel(parent, QString::fromLatin1(name), text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A new element of list holding a copy of row's properties; null when memory runs out.
yb_elem* copy_into(yb_list* list, yb_elem* row) {
    yb_elem* e = yb_list_addelem(list, nullptr);
    if (!e) return nullptr;
    return yb_list_copy_elem2elem(e, row) ? e : nullptr;
}

}  // namespace

bool SSPage::set_synchro_album(yb_elem* album) {
    if (!album) return false;
    if (synchro_album && synchro_album != album) yb_list_free_elem(synchro_album);
    synchro_album = album;
    synchro_pending = true;
    return true;
}

bool SSPage::synchro() {
    static const char* const kName = "SSPage::synchro";
    // The page's own copy: a reload of the tree frees its rows.
    yb_elem* album = current_copy();
    if (!album) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (synchro_album) yb_list_free_elem(synchro_album);
    synchro_album = album;
    return display_synchro_panel(false);
}

bool SSPage::create_synchro_panel() {
    static const char* const kName = "SSPage::create_synchro_panel";
    YB_LOG_AS(kName, 8, "Entering");
    pp_synchro = new yb_gPanel(this, QStringLiteral("pp_synchro"), false);
    pp_synchro->hide();
    ptb_sy_cancel = new yb_gToolButton(this, QStringLiteral("ptb_sy_cancel"), QString(), tr("Cancel"));
    ptb_sy_save = new yb_gToolButton(this, QStringLiteral("ptb_sy_save"), QString(), tr("Save"));
    ptb_sy_cancel->hide();
    ptb_sy_save->hide();
    ptb_sy_cancel->on_click(this, &SSPage::open_previous_page);
    ptb_sy_save->on_click(this, [this] {
        if (save_synchro_info()) open_previous_page();
    });

    // The chosen device's fields; each caption carries its value's name.
    auto* info = new yb_gDrawnFrame(this, QStringLiteral("pdf_info"));
    auto* info_grid = new QGridLayout(info);
    pl_sy_name = plain_label(info, "pl_sy_name", QString());
    pl_sy_type = plain_label(info, "pl_sy_type", QString());
    pl_sy_host = plain_label(info, "pl_sy_host", QString());
    const struct {
        const char* name;
        QString caption;
        yb_gLabel* value;
    } fields[] = {{"pl_sy_name", tr("Name:"), pl_sy_name},
                  {"pl_sy_type", tr("Type:"), pl_sy_type},
                  {"pl_sy_host", tr("Master machine:"), pl_sy_host}};
    int row = 0;
    for (const auto& f : fields) {
        info_grid->addWidget(new yb_gLabel(info, QString::fromLatin1(f.name), f.caption), row, 0);
        info_grid->addWidget(f.value, row, 1);
        ++row;
    }

    pl_sy_intro = new yb_gMultiLabel(pp_synchro, QStringLiteral("intro"),
                                     tr("To register <a href=\"devices\">a new device or to modify</a> "
                                        "the configuration of an existing device."));
    pl_sy_intro->setWordWrap(true);
    auto* line = new QFrame(pp_synchro);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    const QStringList props{QStringLiteral("HOSTNAME")};
    const QStringList headers{tr("Devices")};
    pvt_sy_devices = new yb_gViewTree(this, QStringLiteral("pvt_sy_devices"), props, headers, 1);
    pvt_sy_devices->set_default_message(
        tr("There is no registered device. You can register a device by following the link "
           "available on the right side on the screen. "));
    auto* model = new yb_gModelAD(pvt_sy_devices, nullptr, props, headers);
    pvt_sy_devices->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);

    auto* grid = new QGridLayout();
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(30);
    grid->addWidget(pvt_sy_devices, 0, 0, -1, 2);
    grid->addWidget(info, 0, 2, 1, 2);
    grid->addWidget(line, 1, 2, 1, 3);
    grid->addWidget(pl_sy_intro, 2, 2, 1, 3);
    grid->setRowStretch(3, 2);
    grid->setColumnStretch(3, 2);
    pp_synchro->add_layout(grid);
    return true;
}

bool SSPage::display_synchro_panel(bool from_albums) {
    synchro_from_albums = from_albums;
    if (!pp_synchro) create_synchro_panel();
    if (const char* name = synchro_album ? yb_list_getprop(synchro_album, "ALBUM_NAME") : nullptr)
        set_window_title(tr("Synchronizing album '") + QString::fromUtf8(name) + QStringLiteral("'"));
    show_panel(pp_synchro, ptb_sy_cancel, ptb_sy_save);
    set_window_mask(psb_selbox);
    init_synchro_panel();
    return true;
}

bool SSPage::init_synchro_panel() {
    load_devices_list();
    return true;
}

bool SSPage::load_devices_list() {
    static const char* const kName = "SSPage::load_devices_list";
    uint32_t album = 0;
    if (!pvt_sy_devices || !synchro_album ||
        !read_id(yb_list_getprop(synchro_album, "ALBUM_ID"), &album)) {
        // The tree keeps what it showed.
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (device_list) yb_list_raz(device_list);
    pvt_sy_devices->clear();
    pvt_sy_devices->set_loading(tr("Loading devices list"));
    uint32_t group = yb_gDorv::get_groupid();
    uint32_t user = yb_gDorv::get_userid();
    void* values[3] = {&group, &user, &album};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    tra_synchro_list = post_request("DEV_ALBUM_SYNCHRO_LIST", 1, 3, values, types);
    return true;
}

bool SSPage::update_devices_list(yb_list* list) {
    static const char* const kName = "SSPage::update_devices_list";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    yb_list_display_with_level(list, "devices list", 0, 8);
    if (device_list) yb_list_del(device_list);
    device_list = list;
    if (!pvt_sy_devices || !pvt_sy_devices->update(list)) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    return true;
}

bool SSPage::update_device_info(yb_elem* device) {
    if (!device || !pl_sy_name) return false;
    const std::pair<const char*, yb_gLabel*> fields[] = {
        {"HOSTNAME", pl_sy_name}, {"TITLE", pl_sy_type}, {"ATTACHED_HOSTNAME", pl_sy_host}};
    // A property the row lacks leaves the field as it was.
    for (const auto& [prop, label] : fields)
        if (const char* value = yb_list_getprop(device, prop)) label->setText(QString::fromUtf8(value));
    return true;
}

bool SSPage::save_synchro_info() {
    static const char* const kName = "SSPage::save_synchro_info";
    uint32_t album = 0;
    ListPtr changes(yb_list_newlist());
    yb_gTreeModel* model = pvt_sy_devices ? pvt_sy_devices->get_model() : nullptr;
    if (!synchro_album || !read_id(yb_list_getprop(synchro_album, "ALBUM_ID"), &album) ||
        !changes || !model) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    char album_text[16];
    snprintf(album_text, sizeof album_text, "%u", album);
    // The top-level rows in order: a row whose state differs from what was received adds an
    // element (a copy of the row with what to do).
    const QModelIndex root;
    for (int r = 0; r < model->rowCount(root); ++r) {
        const QModelIndex index = pvt_sy_devices->get_child_index(root, r, 0);
        yb_elem* row = pvt_sy_devices->elem_from_index(index);
        if (!row) {
            YB_BADEND_AS(kName, 3);
            return false;
        }
        const bool paired = yb_list_getprop(row, "DEV_SYNCHRO_ID") != nullptr;
        const int state = pvt_sy_devices->get_index_state(index);
        if (state == Qt::Checked) {
            if (paired) continue;
            const char* host = yb_list_getprop(row, "HOSTID");
            yb_elem* e = host ? copy_into(changes.get(), row) : nullptr;
            if (!e || !yb_list_addprop(e, "DEV_SYNCHRO_REFID", album_text) ||
                !yb_list_addprop(e, "DEV_SYNCHRO_HOSTID", host)) {
                YB_BADEND_AS(kName, 1);
                return false;
            }
        } else if (state == Qt::Unchecked) {
            if (!paired) continue;
            yb_elem* e = copy_into(changes.get(), row);
            if (!e || !yb_list_addprop(e, "REMOVE", "1")) {
                YB_BADEND_AS(kName, 1);
                return false;
            }
        } else {
            // A state that cannot be read (the partial one) fails the whole save.
            YB_LOG_AS(kName, 3, "Row %d in state %d", r, state);
            return false;
        }
    }
    const char* dir = dorv_app_dir();
    if (!yb_list_addlprop(changes.get(), "KELNODIR", dir)) {
        YB_BADEND_AS(kName, 1);
        return false;
    }
    yb_list_display_with_level(changes.get(), "save synchro ", 0, 8);
    if (!yb_list_addlprop(changes.get(), "KELNO_DIR", dir)) {
        YB_BADEND_AS(kName, 1);
        return false;
    }
    uint32_t user = yb_gDorv::get_userid();
    void* values[3] = {&user, &album, changes.get()};
    int types[3] = {YB_UINT4, YB_UINT4, YB_LIST};
    // The request copies its arguments: the list is freed here.
    tra_synchro_modify = post_request("DEV_ALBUM_SYNCHRO_MODIFY", 1, 3, values, types);
    return true;
}
