// The page's frame, its life cycle and its event routing; the panels are in DCPage_panels.cpp
// and the requests in DCPage_requests.cpp.
#include "DCPage.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>

#include <iterator>
#include <memory>

#include "ReplyRow.h"
#include "page_head.h"
#include "page_reply.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gComboBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gImage.h"
#include "yb_gInfoZone.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gListButton.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gServiceBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"
#include "page_paths.h"
#include "gui_states.h"

// Builds the page from the top down: the head (service bar and information zone), then the device
// panel with its selection box and two tool buttons, then the default panel. The order matters,
// since the tool buttons are put into psb_selbox and lay_out_head() needs the two head widgets and
// the finished pp_device.
DCPage::DCPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const kName = "DCPage::DCPage";
    YB_LOG_AS(kName, 8, "Entering");
    // The group cannot be changed from this page.
    page_head(this, &psb_info, &piz_info, {tr("My web account"), tr("My devices"), 2, true});

    pp_device = new yb_gPanel(this, QStringLiteral("pp_device"), false);
    pp_device->setStyleSheet(QStringLiteral("yb_gPanel {background-color: transparent;}"));
    psb_selbox = new yb_gSelBox(pp_device, QStringLiteral("psb_selbox"));
    ptb_new = new yb_gToolButton(this, QStringLiteral("ptb_new"),
                                 QStringLiteral(":images/devices/device.png"), tr("New device"));
    ptb_modify = new yb_gToolButton(this, QStringLiteral("ptb_modify"),
                                    QStringLiteral(":images/devices/modify.png"),
                                    tr("Modify device"));
    psb_selbox->toolbar_add_widget(ptb_new);
    psb_selbox->toolbar_add_widget(ptb_modify);
    ptb_new->on_click(this, &DCPage::display_newbase_panel);
    ptb_modify->on_click(this, &DCPage::modify);

    // The logo, faded into the page's background.
    auto* logo = new yb_gLabel(pp_device, QStringLiteral("pl_image"), QString());
    // The logo is blended towards the window colour of the current palette as it is now; a later
    // palette change does not redraw it.
    QColor background = palette().color(QPalette::Current, QPalette::Window);
    const QImage image = yb_gImage::reduced_image(QStringLiteral(":images/kelno_logo.png"), 300, 300);
    logo->setPixmap(QPixmap::fromImage(yb_gImage::opacity(image, 200, background)));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(psb_selbox, 0);
    // This stretch and the one below the logo have the same weight, so the spare height is split
    // evenly and the logo stays in the middle.
    body->addStretch(10);
    body->addWidget(logo, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    body->addStretch(10);
    pp_device->add_layout(body);

    lay_out_head(psb_info, piz_info, pp_device);
    setButtons();

    create_default_panel();
    display_default_panel();
    // Set last, when the head, the device panel and the default panel all exist.
    built = true;
    YB_LOG_AS(kName, 8, "Normal end");
}

DCPage::~DCPage() {
    YB_LOG_AS("DCPage::~DCPage", 8, "Entering");
    // The connection tests end before any widget of the page goes.
    if (newoptions_thread) test_device_stop(newoptions_thread);
    if (modifyoptions_thread) test_device_stop(modifyoptions_thread);
    release_focus();
    release_menus(pvl_cpnts, {&attach_menu, &detach_menu});
    // The box is a child of pp_device. Deleting it by hand takes it out of its parent's children,
    // so Qt does not delete it a second time when the panel goes.
    delete psb_selbox;
    psb_selbox = nullptr;
    release_lists({&type_list, &manufacturer_list, &model_list, &device_list},
                  {&currentitem, &device_to_modify, &device_to_remove});
    YB_LOG_AS("DCPage::~DCPage", 8, "Normal end");
}

void DCPage::first_init_page() {
    YB_LOG_AS("DCPage::first_init_page", 8, "Entering");
}

// Starts the page afresh: the old device list is freed and replaced by an empty one before the new
// load, so no device from an earlier display is left in it.
bool DCPage::init_page() {
    YB_LOG_AS("DCPage::init_page", 8, "Entering");
    if (device_list) yb_list_del(device_list);
    device_list = yb_list_newlist();
    load_dev_list();
    display_default_panel();
    piz_info->reset();
    // This checks the account tab. The click returns to gui_event() as a service event with
    // SERVICE_ACCOUNT, for which no page is opened, so the page does not leave itself here.
    psb_info->select_service(SERVICE_ACCOUNT);
    return true;
}

// Forgets the four requests without destroying them. A reply that still arrives from one of them
// matches no entry in on_reply(), which frees its row and changes nothing on the page. Called when
// the current group has changed.
bool DCPage::cancel_all() {
    tra_devlist = nullptr;
    tra_remove = nullptr;
    tra_attach = nullptr;
    tra_detach = nullptr;
    return true;
}

// Replaces the element in *member with the page's own copy of elem; a null elem just clears it.
// The old element is freed first, so elem must not be the one that *member holds. After a failure
// *member is null and the result is false, so the earlier element is lost in that case too.
bool DCPage::keep_copy(yb_elem** member, yb_elem* elem) {
    if (*member) yb_list_free_elem(*member);
    *member = nullptr;
    if (!elem) return true;
    yb_elem* copy = yb_list_newelem();
    if (!copy) {
        YB_LOG_AS("DCPage::keep_copy", 1, "Memory error");
        return false;
    }
    if (!yb_list_copy_elem2elem(copy, elem)) {
        YB_LOG_AS("DCPage::keep_copy", 1, "Copy to currentitem failed");
        yb_list_free_elem(copy);
        return false;
    }
    *member = copy;
    return true;
}

// ---- events --------------------------------------------------------------------------------

namespace {

// The reply kinds in the order in which a reply is matched to its request.
enum ReplyKind { TYPES, MAKERS, MODELS, DEVLIST, CREATE, REMOVE, ATTACH, DETACH, MODIFY };

}  // namespace

// Shows the text for a request that the server refused and gives the value that on_reply()
// returns. A refused creation or removal, or a refused list, counts as handled (true); a refused
// attachment, detachment or modification gives false. The panel on display is left as it is, so
// the user's entries stay.
bool DCPage::on_refusal(int kind, const QString& refusal) {
    switch (kind) {
        case CREATE:
            message(tr("The creation of the device failed"));
            return true;
        case REMOVE:
            message(tr("The removal of the device failed"));
            return true;
        case ATTACH:
            message(tr("Attachment failed"));
            return false;
        case DETACH:
            message(tr("Device detach failed"));
            return false;
        case MODIFY:
            message(tr("The modification of the device failed"));
            return false;
        default:
            // A list's refusal: the server's own text.
            message(refusal);
            return true;
    }
}

// Finds which pending request the reply belongs to, checks it, then either hands a list to its
// update method or, after a change to a device, reloads the devices and goes back to the default
// panel. The result is false for an unknown sender, a connection error or a malformed reply.
bool DCPage::on_reply(QObject* from, QObject* arg) {
    static const char* const kName = "DCPage::gui_event";
    // The row belongs to the page on every path.
    std::unique_ptr<yb_gVector> row(page_reply_row(arg));
    // The rows must stay in the order of ReplyKind, because the index of the matching row becomes
    // the kind: tra_devlist is at index 3, which is DEVLIST. A new request needs an entry at the
    // same place in both.
    const struct {
        yb_gTra* tra;
        const char* name;
    } kinds[] = {{tra_types, "DEV_CATEGORY_LIST"}, {tra_manufacturers, "DEV_MANUFACTURER_LIST"},
                 {tra_models, "DEV_MODEL_LIST"},   {tra_devlist, "DEV_LIST_PER_USER"},
                 {tra_create, "DEV_CREATE"},       {tra_remove, "DEV_REMOVE"},
                 {tra_attach, "DEV_ATTACH"},       {tra_detach, "DEV_DETACH"},
                 {tra_modify, "DEV_MODIFY"}};
    int kind = -1;
    // The test on from matters: requests that are not running are null here, and a null sender
    // would match the first of them.
    for (int i = 0; from && kind < 0 && i < int(std::size(kinds)); ++i)
        if (from == kinds[i].tra) kind = i;
    if (kind < 0) return false;
    // A reference list's request is answered: a later display may ask for it again.
    if (kind == TYPES) tra_types = nullptr;
    if (kind == MAKERS) tra_manufacturers = nullptr;
    if (kind == MODELS) tra_models = nullptr;
    // The list kinds are 0 to 3, so DEV_LIST_PER_USER counts as a list and DEV_CREATE, at 4, does
    // not. A new list kind has to stand before CREATE.
    const bool is_list = kind <= DEVLIST;
    // Done before the reply is checked, so the loading state also ends when the request failed or
    // was refused.
    if (is_list && pvl_cpnts) pvl_cpnts->unset_loading();
    QString refusal;
    switch (page_reply_check(arg, kinds[kind].name, kName, is_list ? YB_LIST : 0, &refusal)) {
        case PAGE_REPLY_NULL:
            message(tr("Connection error"));
            return false;
        case PAGE_REPLY_BAD:
            return false;
        case PAGE_REPLY_REFUSED:
            return on_refusal(kind, refusal);
        default:
            break;
    }
    if (is_list) {
        // The list now belongs to the page: taken out of the row before it goes.
        auto* list = static_cast<yb_list*>(row->values[1]);
        row->values[1] = nullptr;
        switch (kind) {
            case TYPES:
                update_type_list(list);
                break;
            case MAKERS:
                update_manufacturer_list(list);
                break;
            case MODELS:
                update_model_list(list);
                break;
            default:
                update_dev_list(list);
                break;
        }
        return true;
    }
    // Attaching, detaching and modifying succeed without a text of their own; what the user sees
    // is the reloaded list.
    if (kind == CREATE) message(tr("You have correctly create the device"));
    if (kind == REMOVE) message(tr("You have correctly removed the device"));
    load_dev_list();
    display_default_panel();
    return true;
}

// Ends the creation of a device from either of its two panels, base or options. The connection
// test is stopped first, since it belongs to the options being left.
bool DCPage::close_new() {
    test_device_stop(newoptions_thread);
    return display_default_panel();
}

bool DCPage::close_modify() {
    test_device_stop(modifyoptions_thread);
    return display_default_panel();
}

// Goes back from the options panel to the base panel of a modification. Either way the running
// test stops and options_visited is set; accept decides whether the fields are kept as the
// accepted options or restored from mo_entry.
void DCPage::leave_modify_options(bool accept) {
    test_device_stop(modifyoptions_thread);
    options_visited = 1;
    if (accept) {
        // A later "More options" of this modification shows what was accepted.
        mo_accepted = read_options();
        mo_has_accepted = true;
        // The base panel is told of a change exactly as on_field() does after a user's edit,
        // because accepted options are part of the modification too.
        update_modifybase_panel(true);
    } else {
        // The edits are dropped: the fields go back to what they showed on entry.
        write_options(mo_entry);
    }
    psb_selbox->set_previous_widget();
}

// One button both starts and stops the test: a non-null thread means that a test is running.
void DCPage::toggle_device_test(yb_gPushButton* button, yb_gDCThread* thread) {
    if (thread)
        test_device_stop(thread);
    else
        test_device_start(button);
}

namespace {

// A decimal number from 0 to 65535, nothing else.
bool short_number(const char* text, unsigned short* out) {
    if (!text || !*text) return false;
    unsigned long v = 0;
    // The digit limit is checked along with each character, so v cannot overflow: "65535" gives
    // 65535, "70000" is read and then refused by the range test, and "000012" is refused at its
    // sixth character although its value is small.
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 5) return false;
        v = v * 10 + unsigned(*p - '0');
    }
    if (v > 65535) return false;
    *out = static_cast<unsigned short>(v);
    return true;
}

}  // namespace

// Handles a change in a box or a text field in two steps: the panel that owns the field is marked
// as modified, then a type or manufacturer box refills the box that depends on it. The second step
// does not look at by_user, so a choice made by the program refills the dependent box as well.
bool DCPage::on_field(QObject* from, int code, QObject* arg) {
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    const bool user = value && value->by_user;
    const bool combo = code == COMBOBOX_IC;
    // Each row ties a panel's modified flag and update method to its fields. Unused places in
    // combos and edits are null, as are fields of panels that have not been built, and the loop
    // skips them.
    const struct {
        bool* flag;
        bool (DCPage::*update)(bool);
        QObject* combos[3];
        QObject* edits[5];
    } panels[] = {
        {&newbase_modified,
         &DCPage::update_newbase_panel,
         {pco_nb_type, pco_nb_manufacturer, pco_nb_model},
         {ple_nb_name}},
        {&newoptions_modified,
         &DCPage::update_newoptions_panel,
         {pco_no_protocol},
         {ple_no_login, ple_no_passwd, ple_no_ip, ple_no_port, ple_no_path}},
        {&modifybase_modified,
         &DCPage::update_modifybase_panel,
         {pco_mb_type, pco_mb_manufacturer, pco_mb_model},
         {ple_mb_name}},
        {&modifyoptions_modified,
         &DCPage::update_modifyoptions_panel,
         {pco_mo_protocol},
         {ple_mo_login, ple_mo_passwd, ple_mo_ip, ple_mo_port, ple_mo_path}},
    };
    for (const auto& p : panels) {
        bool mine = false;
        for (QObject* o : p.combos) mine = mine || (combo && o && o == from);
        for (QObject* o : p.edits) mine = mine || (!combo && o && o == from);
        // A value set by the program does not count as an edit. Once the flag is true, further
        // edits no longer call the update method.
        if (mine && user && !*p.flag) (this->*p.update)(true);
    }
    if (!combo) return true;
    // A type drives its manufacturer box, a manufacturer its model box.
    const struct {
        QObject* box;
        const char* prop;
        yb_gComboBox* target;
        bool manufacturers;
    } cascade[] = {{pco_nb_type, "TYPE", pco_nb_manufacturer, true},
                   {pco_nb_manufacturer, "MANUFACTURER", pco_nb_model, false},
                   {pco_mb_type, "TYPE", pco_mb_manufacturer, true},
                   {pco_mb_manufacturer, "MANUFACTURER", pco_mb_model, false}};
    for (const auto& c : cascade) {
        // A box that does not exist is passed over, so a null sender cannot match it.
        if (!c.box || from != c.box) continue;
        // The row's element is needed to read the id from, so an event without one ends here and
        // the dependent box keeps its content.
        if (!value || value->kind != 9 || !value->elem) return false;
        unsigned short id = 0;
        if (!short_number(yb_list_getprop(value->elem, c.prop), &id)) {
            YB_LOG_AS("DCPage::gui_event", 3, "No valid %s in the row", c.prop);
            return false;
        }
        // For example, a row with TYPE "12" chosen in pco_nb_type calls
        // update_manufacturer_field() for pco_nb_manufacturer with 12. A manufacturer's row goes
        // to update_model_field() in the same way.
        return c.manufacturers ? update_manufacturer_field(c.target, id)
                               : update_model_field(c.target, id);
    }
    return true;
}

// The single entry for the page's events. Life-cycle codes are tried first, and the rest are
// routed by code and then by sender. Many members compared with from are null until their panel is
// built, which is why a null sender is excluded before the comparisons.
bool DCPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "DCPage::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    bool answer = true;
    // When yb_gLife_step() returns true the event is finished, and answer holds the result to pass
    // on. The closing step stops both connection tests before the application closes, so neither
    // is still running by then.
    if (yb_gLife_step(code, &answer, [this] { first_init_page(); },
                      [this] { return init_page(); },
                      [this] {
                          test_device_stop(newoptions_thread);
                          test_device_stop(modifyoptions_thread);
                          close_application();
                      }))
        return answer;
    switch (code) {
        case PAGE_REPLY:
            return on_reply(from, arg);
        // This page's own tab is the second, "My devices", so the sister tab leads to the account
        // page.
        case YB_GINFOZONE_SISTER:
            open_page(page_path::account, nullptr, 1);
            return true;
        case YB_GINFOZONE_GROUP_CHANGED:
            return cancel_all();
        case YB_GSERVICEBAR_SERVICE: {
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            // An argument of another kind, or none, gives 0 and opens nothing. SERVICE_ACCOUNT
            // opens nothing either, because this page already belongs to that service.
            const int service = value && value->kind == 1 ? value->intValue : 0;
            if (service == SERVICE_BACKUP) open_page(page_path::browse, nullptr, 1);
            if (service == SERVICE_SHARING) open_page(page_path::subscription, nullptr, 1);
            return true;
        }
        case PUSHBUTTON_CK:
            // The page's buttons run their own slots (connected where each panel is built).
            return false;
        case ACTION_CK:
            if (!from) return false;
            if (from == pac_remove) remove();
            else if (from == pac_attach) attach();
            else if (from == pac_detach) detach();
            else if (from == pac_modify) modify();
            else return false;
            return true;
        // On the device list this does the same as the "Modify device" button; from any other
        // sender it is ignored.
        case VIEWLIST_2C:
            return from && from == pvl_cpnts ? modify() : true;
        case VIEWLIST_VC:
            // The device in view changed: what can be done with it follows.
            if (from && from == pvl_cpnts) update_actions();
            return true;
        case MENU_CK:
            if (!from || from != pvl_cpnts) return true;
            // The menu's entries are brought up to date before it is shown at the mouse pointer;
            // if that fails, no menu appears.
            if (!update_menu()) return false;
            return pvl_cpnts->display_menu(QCursor::pos());
        case PANEL_CLOSE:
            // Closing the options panel ends the whole creation or modification, just as closing
            // its base panel does; it does not lead back to the base panel.
            if (from && (from == pp_newbase || from == pp_newoptions)) return close_new();
            if (from && (from == pp_modifybase || from == pp_modifyoptions)) return close_modify();
            return true;
        case COMBOBOX_IC:
        case LINEEDIT_TC:
        case LINEEDIT_EF:
            return on_field(from, code, arg);
        case THREAD_ET:
            // The end of a connection test; any other sender is ignored.
            test_device_end(from);
            return true;
        default:
            return true;
    }
}
