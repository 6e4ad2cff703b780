// The "My devices" page's requests to the group daemon and the lists they bring back.
#include <QByteArray>

#include <cstdio>
#include <cstring>
#include <memory>

#include "DCPage.h"
#include "page_request.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gLineEdit.h"
#include "yb_gPage.h"
#include "yb_gTra.h"
#include "yb_gViewList.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

using OwnedList = yb_list_ptr;

// A property whose value is a secret: PASSWD, DEVMODEL_PASSWD and any name like a password.
bool secret_name(const char* name) {
    // The match is a case-sensitive substring: "DEVMODEL_PASSWD" is caught through "PASSWD", and a
    // null name counts as not secret.
    return name && (strstr(name, "PASSWD") || strstr(name, "PASSWORD") ||
                    strstr(name, "passwd") || strstr(name, "password"));
}

void mask_props(yb_prop* p) {
    // Walks one chain of properties. Those of a list and those of its elements are separate
    // chains, so the caller passes each of them in turn.
    for (; p; p = p->pnext)
        if (secret_name(p->propnom) && p->propval) {
            // The copy's own value, overwritten in place before it is shown.
            const size_t n = strlen(p->propval);
            // At most three stars replace the value and the terminator follows them, so the write
            // stays inside the value's own buffer: "secret" becomes "***", "ab" becomes "**" and
            // an empty value stays empty.
            memset(p->propval, '*', n < 3 ? n : 3);
            p->propval[n < 3 ? n : 3] = '\0';
        }
}

bool parse_id(const char* text, uint32_t* out) {
    unsigned int v = 0;
    char extra = 0;
    // The extra %c detects trailing characters: "12" converts one item and is accepted, "12x"
    // converts two and is refused, and an empty text converts none. On refusal *out keeps its
    // former value.
    if (!text || sscanf(text, "%u%c", &v, &extra) != 1) return false;
    *out = v;
    return true;
}

}  // namespace

// The masking overwrites values in place, so it is done on a copy: the caller's record still holds
// the real password when it is sent after being logged. If the copy fails, nothing is logged.
void dcpage_log_list(yb_list* list, const char* title, int level) {
    if (!list) return;
    OwnedList copy(yb_list_copylist(list));
    if (!copy) return;
    mask_props(copy->pprop);
    for (yb_elem* e = copy->phead; e; e = e->pnext) mask_props(e->pprop);
    yb_list_display_with_level(copy.get(), title, 0, level);
}

// Common way out for the requests of this page. values and types run in parallel, argc entries
// each, and are null when argc is 0. A null result means that no request was started; the save,
// remove, attach and detach methods turn it into false.
yb_gTra* DCPage::send(const char* trans, int argc, void** values, int* types) {
    // The credentials go only to a group daemon whose certificate the TLS layer can check by
    // its id.
    if (!yb_gDorv::get_grpd_hostid()) {
        YB_LOG_AS("DCPage::send", 3, "Connection error");
        return nullptr;
    }
    return page_group_request(this, "serv_transmaster", trans, 1, argc, values, types);
}

// Each of the three lists is checked by itself, so a call after a partial failure asks again just
// for what is absent. The result is true even when send() gave null; such a list is simply
// requested at the next call.
bool DCPage::load_default_lists() {
    // A list whose request is still unanswered is not asked for twice.
    if (!type_list && !tra_types) tra_types = send("DEV_CATEGORY_LIST", 0, nullptr, nullptr);
    if (!manufacturer_list && !tra_manufacturers)
        tra_manufacturers = send("DEV_MANUFACTURER_LIST", 0, nullptr, nullptr);
    if (!model_list && !tra_models) tra_models = send("DEV_MODEL_LIST", 0, nullptr, nullptr);
    return true;
}

// On true the page has taken over the list, and the one it held before is deleted. The list passed
// in must therefore not be the one already held. A null list changes nothing.
bool DCPage::take_reference_list(yb_list** member, yb_list* list, const char* title) {
    if (!list) return false;
    dcpage_log_list(list, title, 8);
    if (*member) yb_list_del(*member);
    *member = list;
    // The three replies may come in any order. Whichever completes the set marks the lists as
    // loaded and refreshes the actions; a list that replaces an earlier one later on passes here
    // again.
    if (type_list && manufacturer_list && model_list) {
        lists_loaded = 1;
        update_actions();
    }
    return true;
}

bool DCPage::update_type_list(yb_list* list) {
    return take_reference_list(&type_list, list, "TYPE LIST:");
}

bool DCPage::update_manufacturer_list(yb_list* list) {
    return take_reference_list(&manufacturer_list, list, "MANUFACTURER LIST:");
}

bool DCPage::update_model_list(yb_list* list) {
    return take_reference_list(&model_list, list, "MODEL LIST:");
}

void DCPage::load_dev_list() {
    // The current row is copied before clear() empties the view. update_dev_list uses this copy to
    // find the same device in the new list.
    if (yb_elem* current = pvl_cpnts->get_current_elem()) keep_copy(&currentitem, current);
    pvl_cpnts->clear();
    update_actions();
    pvl_cpnts->set_loading(tr("Loading your devices..."));
    // The pointer itself is kept; update_dev_list deletes the list object when the answer replaces
    // it.
    if (device_list) yb_list_raz(device_list);
    uint32_t user = yb_gDorv::get_userid();
    void* values[1] = {&user};
    int types[1] = {YB_UINT4};
    tra_devlist = send("DEV_LIST_PER_USER", 1, values, types);
    // Without a request no answer will come to end the loading state, so it is ended here.
    if (!tra_devlist) pvl_cpnts->unset_loading();
}

// Once past the null check the page owns the list, even when the result is false: a caller must
// not free it on that account. False can also mean that the view refused the list or that the
// former device is gone.
bool DCPage::update_dev_list(yb_list* list) {
    if (!list) return false;
    dcpage_log_list(list, "dev list", 8);
    if (device_list) yb_list_del(device_list);
    device_list = list;
    if (!pvl_cpnts->update(list, nullptr, nullptr)) return false;
    // Stays invalid when there was no current device or when its copy has no DEVID;
    // set_current_index then receives the invalid index.
    QModelIndex index;
    if (currentitem) {
        const char* id = yb_list_getprop(currentitem, "DEVID");
        if (!id) {
            YB_LOG_AS("DCPage::update_dev_list", 3, "Can't find property DEVID");
        } else {
            // The view's rows linked into a list of its own: emptied before it is freed (the
            // elements are the model's).
            yb_list* rows = pvl_cpnts->get_child_list(QModelIndex());
            // The rows are searched by DEVID and not by pointer, since the reload brought new
            // elements: a copy with DEVID "42" finds the new row "42".
            yb_elem* found = rows ? yb_list_finditem(rows, nullptr, "DEVID", id) : nullptr;
            if (found) index = pvl_cpnts->index_from_elem(QModelIndex(), found);
            if (rows) {
                while (rows->phead) yb_list_removelem(rows, rows->phead);
                yb_list_del(rows);
            }
            // Not there any more: the first row stays current.
            if (!found) {
                // This branch leaves before the common end of the method, so the actions are
                // refreshed here as well.
                update_actions();
                return false;
            }
        }
    }
    const bool ok = pvl_cpnts->set_current_index(index);
    update_actions();
    return ok;
}

namespace {

// The elements of source whose property name equals value, copied into a new list.
OwnedList filtered(yb_list* source, const char* name, unsigned int value) {
    // The result owns copies, so source stays whole and can be filtered again for another value.
    // An empty list means that nothing matched; a null one means that memory ran out.
    OwnedList out(yb_list_newlist());
    if (!out) return out;
    char text[16];
    // The comparison is made on text: 7 is printed as "7" and would not match a property "07". The
    // buffer holds the ten digits of 4294967295 and the terminator.
    snprintf(text, sizeof text, "%u", value);
    for (yb_elem* e = source->phead; e; e = e->pnext) {
        const char* v = yb_list_getprop(e, name);
        // One failed copy gives up the whole result, so a partial list is never shown as if it
        // were complete.
        if (v && strcmp(v, text) == 0 && !yb_list_copy_elem(out.get(), e)) return OwnedList();
    }
    return out;
}

}  // namespace

// Fills the box with the manufacturers of one device type. For any box but pco_mb_manufacturer
// that is all; for that one the manufacturer of the edited device is selected too, and false can
// then mean that the box is filled but nothing was selected.
bool DCPage::update_manufacturer_field(yb_gComboBox* box, unsigned short type) {
    if (!box || !manufacturer_list) return false;
    OwnedList makers = filtered(manufacturer_list, "TYPEID", type);
    if (!makers) return false;
    dcpage_log_list(makers.get(), "MANUFACTURER LIST", 8);
    box->update(makers.get(), nullptr);
    if (box != pco_mb_manufacturer) return true;
    // The manufacturer of the device being modified, through its model.
    const char* model_id = device_to_modify ? yb_list_getprop(device_to_modify, "MODELID") : nullptr;
    yb_elem* model =
        model_id && model_list ? yb_list_finditem(model_list, nullptr, "DEVMODEL_ID", model_id)
                               : nullptr;
    // The device names its model, not its manufacturer, hence the detour: MODELID "12" leads to
    // the model with DEVMODEL_ID "12", and that model's DEVMODEL_MANUFACTURERID, say "3", is the
    // value looked for in the box.
    yb_elem* row = model ? dcpage_box_row(box, "MANUFACTURER",
                                    yb_list_getprop(model, "DEVMODEL_MANUFACTURERID"))
                         : nullptr;
    return row && box->set_current_elem(row);
}

// Same scheme as update_manufacturer_field, one level down: the box receives the models of one
// manufacturer, and pco_mb_model also gets the edited device's model selected.
bool DCPage::update_model_field(yb_gComboBox* box, unsigned short manufacturer) {
    if (!box || !model_list) return false;
    OwnedList models = filtered(model_list, "DEVMODEL_MANUFACTURERID", manufacturer);
    if (!models) return false;
    box->update(models.get(), nullptr);
    if (box != pco_mb_model) return true;
    const char* model_id = device_to_modify ? yb_list_getprop(device_to_modify, "MODELID") : nullptr;
    // The device carries its model's id itself, so the box is searched directly. A model of
    // another manufacturer was filtered out above and has no row here.
    yb_elem* row = dcpage_box_row(box, "DEVMODEL_ID", model_id);
    return row && box->set_current_elem(row);
}

// First half of a removal: nothing is sent yet. The panel is opened, and remove_start works later
// from the copy kept here.
bool DCPage::remove() {
    yb_elem* current = pvl_cpnts->get_current_elem();
    if (!current) return false;
    // A copy: the list may be reloaded before "Delete" is pressed.
    if (!keep_copy(&device_to_remove, current)) return false;
    display_remove_panel();
    return true;
}

// Second half of a removal. It reads the copy and not the view, so a selection changed in the
// meantime does not change which device is removed. A DEVID that is not a plain number stops it
// before anything is sent.
bool DCPage::remove_start() {
    uint32_t id = 0;
    if (!device_to_remove || !parse_id(yb_list_getprop(device_to_remove, "DEVID"), &id)) {
        if (device_to_remove) yb_list_displayelem_with_level(device_to_remove, 0, 8);
        return false;
    }
    void* values[1] = {&id};
    int types[1] = {YB_UINT4};
    tra_remove = send("DEV_REMOVE", 1, values, types);
    return tra_remove != nullptr;
}

namespace {

bool set_text_prop(yb_list* rec, const char* name, const QString& text) {
    // An empty text counts as success and adds no property, so the record lacks the name
    // altogether. save_modification_start has to send emptied options and therefore does not use
    // this function for them.
    if (text.isEmpty()) return true;
    const QByteArray utf8 = text.toUtf8();
    return yb_list_addlprop(rec, name, utf8.constData()) != 0;
}

}  // namespace

// The first three properties of a device record and its type: HOSTNAME, MODELID,
// ATTACHED_HOSTID (attached_to; none when null) and TYPEID. False without a type.
static bool base_record(yb_list* rec, yb_gLineEdit* name, yb_elem* model, yb_gComboBox* types,
                        const char* attached_to) {
    // An empty name or a model without DEVMODEL_ID just leaves its property out.
    set_text_prop(rec, "HOSTNAME", name->text());
    if (const char* id = yb_list_getprop(model, "DEVMODEL_ID")) yb_list_addlprop(rec, "MODELID", id);
    if (attached_to) yb_list_addlprop(rec, "ATTACHED_HOSTID", attached_to);
    yb_elem* type = types->get_current_elem();
    const char* type_id = type ? yb_list_getprop(type, "TYPE") : nullptr;
    // The record may already hold other properties at this point; both callers drop it on false.
    if (!type_id) return false;
    yb_list_addlprop(rec, "TYPEID", type_id);
    return true;
}

// Builds the record of a new device from the panels and sends it with the user's id. current_model
// must have been chosen before, as it supplies both the MODELID and the defaults to compare with.
bool DCPage::save_start() {
    // The new-device panels are not built yet.
    if (!current_model || !ple_nb_name || !pco_nb_type || !pco_no_protocol) return false;
    OwnedList rec(yb_list_newlist());
    // A new device is attached to this machine.
    char host[16];
    snprintf(host, sizeof host, "%u", yb_gDorv::get_hostid());
    if (!rec || !base_record(rec.get(), ple_nb_name, current_model, pco_nb_type, host)) return false;
    const struct {
        yb_gLineEdit* field;
        const char* prop;
        const char* model_prop;
    } options[] = {{ple_no_login, "LOGIN", "DEVMODEL_LOGIN"},
                   {ple_no_passwd, "PASSWD", "DEVMODEL_PASSWD"},
                   {ple_no_ip, "IP", "DEVMODEL_IP"},
                   {ple_no_port, "PORT", "DEVMODEL_PORT"},
                   {ple_no_path, "ROOT_PATH", "DEVMODEL_ROOT_PATH"}};
    // Only the values that differ from the model's defaults.
    for (const auto& o : options) {
        const QString text = o.field->text();
        const char* def = yb_list_getprop(current_model, o.model_prop);
        // With a model default of "21", a field showing "21" adds nothing while "2121" adds PORT.
        // An empty field adds nothing either, so clearing a field has the same effect as keeping
        // the default.
        if (!text.isEmpty() && (!def || text != QString::fromUtf8(def)))
            set_text_prop(rec.get(), o.prop, text);
    }
    yb_elem* proto = pco_no_protocol->get_current_elem();
    if (!proto) return false;
    const char* id = yb_list_getprop(proto, "PROTOCOLID");
    const char* def = yb_list_getprop(current_model, "DEVMODEL_PROTOCOL");
    // The protocol follows the same rule as the text options: it is sent when it differs from the
    // model's or when the model names none.
    if (id && (!def || strcmp(id, def) != 0)) yb_list_addlprop(rec.get(), "PROTOCOL", id);
    dcpage_log_list(rec.get(), "CREATE DEVICE:", 5);
    uint32_t user = yb_gDorv::get_userid();
    // The order matters: the address of the user's id goes with YB_UINT4, the record itself with
    // YB_LIST.
    void* values[2] = {&user, rec.get()};
    int types[2] = {YB_UINT4, YB_LIST};
    tra_create = send("DEV_CREATE", 2, values, types);
    return tra_create != nullptr;
}

// Sends the edited device's id with a new record. Unlike a creation, the options are not compared
// with the model's defaults: they go all together or not at all.
bool DCPage::save_modification_start() {
    static const char* const kName = "DCPage::save_modification_start";
    uint32_t id = 0;
    if (!device_to_modify || !parse_id(yb_list_getprop(device_to_modify, "DEVID"), &id))
        return false;
    YB_LOG_AS(kName, 5, "Modifying device %u", id);
    // The model comes from the box of the modification panel and replaces any earlier
    // current_model, even if a later step fails.
    current_model = pco_mb_model ? pco_mb_model->get_current_elem() : nullptr;
    if (!current_model) return false;
    OwnedList rec(yb_list_newlist());
    // The device stays attached where it is (attaching and detaching are their own actions).
    const char* attached = yb_list_getprop(device_to_modify, "ATTACHED_HOSTID");
    if (!rec || !base_record(rec.get(), ple_mb_name, current_model, pco_mb_type, attached))
        return false;
    // When the options panel was not visited the record names no option at all, so its fields are
    // not mistaken for values the user entered.
    if (options_visited == 1) {
        const struct {
            yb_gLineEdit* field;
            const char* prop;
        } options[] = {{ple_mo_login, "LOGIN"}, {ple_mo_passwd, "PASSWD"}, {ple_mo_ip, "IP"},
                       {ple_mo_port, "PORT"},   {ple_mo_path, "ROOT_PATH"}};
        // Every option goes, an emptied one as empty: the device's value is cleared.
        for (const auto& o : options) {
            // Added directly because set_text_prop would skip an empty text: an emptied address
            // must travel as an empty IP property.
            const QByteArray utf8 = o.field->text().toUtf8();
            if (!yb_list_addlprop(rec.get(), o.prop, utf8.constData())) return false;
        }
        yb_elem* proto = pco_mo_protocol->get_current_elem();
        if (!proto) return false;
        if (const char* p = yb_list_getprop(proto, "PROTOCOLID"))
            yb_list_addlprop(rec.get(), "PROTOCOL", p);
    }
    dcpage_log_list(rec.get(), "MODIFY DEVICE:", 5);
    void* values[2] = {&id, rec.get()};
    int types[2] = {YB_UINT4, YB_LIST};
    tra_modify = send("DEV_MODIFY", 2, values, types);
    return tra_modify != nullptr;
}

namespace {

// The DEVID of the view's current device: 1 found, 0 none current, -1 without a DEVID.
int current_devid(yb_gViewList* view, uint32_t* id) {
    // A null view is treated like a view without a current row.
    yb_elem* current = view ? view->get_current_elem() : nullptr;
    if (!current) return 0;
    return parse_id(yb_list_getprop(current, "DEVID"), id) ? 1 : -1;
}

}  // namespace

bool DCPage::attach() {
    uint32_t id = 0;
    const int found = current_devid(pvl_cpnts, &id);
    // With no current device there is nothing to do and the result is true (0); an unreadable
    // DEVID gives false (-1). Neither case sends a request.
    if (found <= 0) return found == 0;
    void* values[1] = {&id};
    int types[1] = {YB_UINT4};
    tra_attach = send("DEV_ATTACH", 1, values, types);
    return tra_attach != nullptr;
}

// Counterpart of attach() with the same results. Its transaction has a member of its own, so
// tra_attach is left as it was.
bool DCPage::detach() {
    uint32_t id = 0;
    const int found = current_devid(pvl_cpnts, &id);
    if (found <= 0) return found == 0;
    void* values[1] = {&id};
    int types[1] = {YB_UINT4};
    tra_detach = send("DEV_DETACH", 1, values, types);
    return tra_detach != nullptr;
}
