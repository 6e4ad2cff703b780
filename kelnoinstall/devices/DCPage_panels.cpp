// The device list and the two modification panels of the "My devices" page.
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "DCPage.h"
#include "yb_gAction.h"
#include "yb_gComboBox.h"
#include "yb_gDorv.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gLoading.h"
#include "yb_gModelDL.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gSelBox.h"
#include "yb_gToolButton.h"
#include "yb_gViewList.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The label is a child of the panel, so Qt destroys it with the panel and the grid functions need
// not keep the pointer.
yb_gLabel* grid_label(QWidget* panel, const QString& text) {
    return new yb_gLabel(panel, QString(), text);
}

}  // namespace

// Used by both the new and the modification panel. The grid comes back without a parent, so the
// caller has to add it to a layout. The texts go through DCPage::tr because a free function has no
// translation context of its own.
QGridLayout* dcpage_base_grid(QWidget* panel, QWidget* const fields[4]) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(40);
    const QString labels[4] = {DCPage::tr("Name:"), DCPage::tr("Type:"),
                               DCPage::tr("Manufacturer:"), DCPage::tr("Model:")};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(grid_label(panel, labels[r]), r, 0);
        grid->addWidget(fields[r], r, 1);
    }
    // Column 2 holds no widget: its stretch absorbs the spare width, so the fields stay close to
    // their labels.
    grid->setColumnStretch(2, 10);
    return grid;
}

// Label r and field r share row r, with column 1 left empty as a gap of 20 pixels. Used by both
// options panels, which must pass their fields in the order of the labels.
QGridLayout* dcpage_options_grid(QWidget* panel, QWidget* const fields[6], QWidget* test,
                                 QWidget* indicator, QWidget* reset) {
    auto* grid = new QGridLayout;
    const QString labels[6] = {DCPage::tr("Login:"), DCPage::tr("Password:"),
                               DCPage::tr("Protocol:"), DCPage::tr("IP:"),
                               DCPage::tr("Port:"), DCPage::tr("Root path:")};
    for (int r = 0; r < 6; ++r) {
        grid->addWidget(grid_label(panel, labels[r]), r, 0);
        grid->addWidget(fields[r], r, 2);
    }
    // These rows are fixed numbers that follow from the label order: row 4 is the port and row 5
    // the root path. Inserting or moving a field means changing them as well.
    grid->addWidget(test, 4, 3);
    grid->addWidget(indicator, 4, 4);
    grid->addWidget(reset, 5, 3);
    grid->setColumnMinimumWidth(1, 20);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 2);
    // A hidden widget takes no room in a Qt layout. The minimum width keeps the column open while
    // the indicator is hidden, so the other columns do not shift when it appears.
    grid->setColumnMinimumWidth(4, 40);
    return grid;
}

// A null value gives null, so callers can pass the result of yb_list_getprop without testing it.
// The comparison is on exact text and the first match wins: with rows "1", "2", "2", the value "2"
// gives the second row. The element belongs to the box and must not be kept beyond its next
// refill.
yb_elem* dcpage_box_row(yb_gComboBox* box, const char* name, const char* value) {
    if (!box || !value) return nullptr;
    for (int i = 0; i < box->count(); ++i) {
        yb_elem* e = box->elem_from_row(i);
        const char* v = e ? yb_list_getprop(e, name) : nullptr;
        if (v && strcmp(v, value) == 0) return e;
    }
    return nullptr;
}

// The properties and headers are parallel lists, given to both the view and its model. A new
// column needs an entry in each of them and a resize mode below.
bool DCPage::create_default_panel() {
    const QStringList props{QStringLiteral("HOSTNAME"), QStringLiteral("ATTACHED_HOSTNAME"),
                            QStringLiteral("TITLE")};
    const QStringList headers{tr("Device"), tr("Attached host"), tr("Type")};
    pvl_cpnts = new yb_gViewList(this, QStringLiteral("pvl_cpnts"), props, headers, 2);
    pvl_cpnts->header()->show();

    // There are two menus, one for a device attached to this machine and one for the others;
    // update_menu picks between them. The modify and remove actions are in both: a QMenu does not
    // own the actions added to it, so one enable call in update_actions changes both menus.
    attach_menu = new QMenu(this);
    pac_modify = new yb_gAction(this, QStringLiteral("pac_modify"), tr("Modify device"), QIcon());
    pac_modify->setStatusTip(tr("Modify device"));
    pac_attach = new yb_gAction(this, QStringLiteral("pac_attach"), tr("Attach to local machine"),
                                QIcon());
    pac_attach->setStatusTip(tr("Attach to the local machine"));
    pac_remove = new yb_gAction(this, QStringLiteral("pac_remove"), tr("Delete device"), QIcon());
    pac_remove->setStatusTip(tr("Delete this device"));
    attach_menu->addAction(pac_modify);
    attach_menu->addAction(pac_attach);
    attach_menu->addAction(pac_remove);
    detach_menu = new QMenu(this);
    pac_detach = new yb_gAction(this, QStringLiteral("pac_detach"),
                                tr("Detach from local machine"), QIcon());
    pac_detach->setStatusTip(tr("Detach from the local machine"));
    detach_menu->addAction(pac_modify);
    detach_menu->addAction(pac_detach);
    detach_menu->addAction(pac_remove);

    pvl_cpnts->set_resize_mode(
        {QHeaderView::Stretch, QHeaderView::Stretch, QHeaderView::Stretch});
    pvl_cpnts->menu_event = true;
    pvl_cpnts->set_default_message(tr("There is no registered device"));
    auto* model = new yb_gModelDL(pvl_cpnts, nullptr, props, headers);
    pvl_cpnts->set_model(model);
    model->set_display_image(false);
    model->set_image_size(0, 0);
    model->set_icon_size(20, 20, false);
    pvl_cpnts->setMinimumHeight(250);
    // The view has just been made and has no current device, so this turns off the actions that
    // need one.
    update_actions();
    return true;
}

// The common way back from the editing panels. It requests the reference lists again but not the
// device list: a caller that has changed the devices asks for that itself, as the removal does.
bool DCPage::display_default_panel() {
    unset_window_mask();
    // Not while the page is being built: the window may open on another page.
    if (built) set_window_title(tr("My devices"));
    if (!pvl_cpnts) create_default_panel();
    // Undoes what show_panel set up: the list is central again, the panel buttons go and the tool
    // bar comes back.
    psb_selbox->set_central_widget(pvl_cpnts);
    psb_selbox->buttonbar_show(false);
    psb_selbox->toolbar_enable(true);
    pvl_cpnts->setFocus();
    load_default_lists();
    return true;
}

// Can be called at any stage of the construction, since each control is tested for null. With the
// lists in and no device current, only "New" is enabled; with a device but no lists, only delete,
// attach and detach are.
void DCPage::update_actions() {
    // A new device needs the reference lists; a change, a removal, an attachment a device.
    const bool lists = lists_loaded != 0;
    const bool device = pvl_cpnts && pvl_cpnts->get_current_elem();
    if (ptb_new) ptb_new->enable(lists);
    if (ptb_modify) ptb_modify->enable(lists && device);
    if (pac_modify) pac_modify->enable(lists && device);
    for (yb_gAction* a : {pac_remove, pac_attach, pac_detach})
        if (a) a->enable(device);
}

// Entry point of a modification. It returns false, with the default panel left as it is, when no
// device is current or the copy fails.
bool DCPage::modify() {
    yb_elem* current = pvl_cpnts ? pvl_cpnts->get_current_elem() : nullptr;
    if (!current) return false;
    // A copy: a reload of the list frees its rows.
    if (!keep_copy(&device_to_modify, current)) return false;
    // Forgets the options accepted for the previous device. Otherwise display_modifyoptions_panel
    // would take this for a second visit and show that device's login, password and address.
    mo_has_accepted = false;
    return display_modifybase_panel();
}

bool DCPage::create_modifybase_panel() {
    pp_modifybase = new yb_gPanel(this, QStringLiteral("pp_modifybase"), true);
    pp_modifybase->hide();
    ptb_mb_save = new yb_gToolButton(this, QStringLiteral("ptb_mb_save"), QString(), tr("Save"));
    ptb_mb_cancel =
        new yb_gToolButton(this, QStringLiteral("ptb_mb_cancel"), QString(), tr("Cancel"));
    ptb_mb_save->hide();
    ptb_mb_cancel->hide();
    ple_mb_name = new yb_gLineEdit(pp_modifybase, QStringLiteral("ple_mb_name"), 1);
    pco_mb_type = new yb_gComboBox(pp_modifybase, QStringLiteral("pco_mb_type"), nullptr,
                                   {QStringLiteral("TITLE")}, {QString()});
    pco_mb_manufacturer = new yb_gComboBox(pp_modifybase, QStringLiteral("pco_mb_manufacturer"),
                                           nullptr, {QStringLiteral("NAME")}, {QString()});
    pco_mb_model = new yb_gComboBox(pp_modifybase, QStringLiteral("pco_mb_model"), nullptr,
                                    {QStringLiteral("DEVMODEL_NAME")}, {QString()});
    // The type of an existing device is shown but cannot be changed by the user;
    // init_modifybase_panel selects it from the device.
    pco_mb_type->setEnabled(false);
    pco_mb_type->setMinimumSize(200, 0);
    ppb_mb_test = new yb_gPushButton(pp_modifybase, QStringLiteral("ppb_mb_test"), tr("More options"));
    // The panel is left only when save_modification_start succeeds; after a failure the user still
    // has the fields as typed.
    ptb_mb_save->on_click(this, [this] {
        if (save_modification_start()) display_default_panel();
    });
    ptb_mb_cancel->on_click(this, &DCPage::close_modify);
    ppb_mb_test->on_click(this, &DCPage::display_modifyoptions_panel);

    QWidget* const fields[4] = {ple_mb_name, pco_mb_type, pco_mb_manufacturer, pco_mb_model};
    QGridLayout* grid = dcpage_base_grid(pp_modifybase, fields);
    // The shared grid fills rows 0 to 3, so "More options" goes in row 4, under the model box.
    grid->addWidget(ppb_mb_test, 4, 1);
    grid->setColumnStretch(3, 2);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(2, 10, 2, 10);
    box->addLayout(grid, 0);
    box->addStretch(2);
    pp_modifybase->add_layout(box);
    return true;
}

bool DCPage::create_modifyoptions_panel() {
    pp_modifyoptions = new yb_gPanel(this, QStringLiteral("pp_modifyoptions"), true);
    pp_modifyoptions->hide();
    ptb_mo_save = new yb_gToolButton(this, QStringLiteral("ptb_mo_save"), QString(), tr("Accept"));
    ptb_mo_cancel =
        new yb_gToolButton(this, QStringLiteral("ptb_mo_cancel"), QString(), tr("Cancel"));
    ptb_mo_save->hide();
    ptb_mo_cancel->hide();
    ple_mo_login = new yb_gLineEdit(pp_modifyoptions, QStringLiteral("ple_mo_login"), 1);
    // A password field: never shown in clear.
    ple_mo_passwd = new yb_gLineEdit(pp_modifyoptions, QStringLiteral("ple_mo_passwd"), 3);
    ple_mo_ip = new yb_gLineEdit(pp_modifyoptions, QStringLiteral("ple_mo_ip"), 1);
    ple_mo_port = new yb_gLineEdit(pp_modifyoptions, QStringLiteral("ple_mo_port"), 1);
    ple_mo_path = new yb_gLineEdit(pp_modifyoptions, QStringLiteral("ple_mo_path"), 1);
    pco_mo_protocol = new yb_gComboBox(pp_modifyoptions, QStringLiteral("pco_mo_protocol"),
                                       nullptr, {QStringLiteral("TITLE")}, {QString()});
    pco_mo_protocol->setMinimumSize(200, 0);
    ppb_mo_test =
        new yb_gPushButton(pp_modifyoptions, QStringLiteral("ppb_mo_test"), tr("Test connection"));
    ppb_mo_reset =
        new yb_gPushButton(pp_modifyoptions, QStringLiteral("ppb_mo_reset"), tr("Reset to default"));
    plo_mo_running = new yb_gLoading(
        this, QStringLiteral("plo_mo_running"),
        QImage(QStringLiteral(":images/loading_1.png"))
            .scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    plo_mo_running->hide();
    // Both buttons leave through leave_modify_options, and the argument tells whether the values
    // are kept or put back.
    ptb_mo_save->on_click(this, [this] { leave_modify_options(true); });
    ptb_mo_cancel->on_click(this, [this] { leave_modify_options(false); });
    // The running test is stopped before the fields change, since it concerns the values about to
    // be replaced. The modified mark is not set here because set_default_values sets it for this
    // panel.
    ppb_mo_reset->on_click(this, [this] {
        test_device_stop(modifyoptions_thread);
        set_default_values(ppb_mo_reset);
    });
    ppb_mo_test->on_click(this, [this] { toggle_device_test(ppb_mo_test, modifyoptions_thread); });

    // The same order as the labels of dcpage_options_grid: login, password, protocol, IP, port,
    // root path.
    QWidget* const fields[6] = {ple_mo_login, ple_mo_passwd, pco_mo_protocol,
                                ple_mo_ip,    ple_mo_port,   ple_mo_path};
    QGridLayout* grid =
        dcpage_options_grid(pp_modifyoptions, fields, ppb_mo_test, plo_mo_running, ppb_mo_reset);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(2, 10, 2, 10);
    box->addLayout(grid, 0);
    box->addStretch(2);
    pp_modifyoptions->add_layout(box);
    return true;
}

// The mask put up here stays until display_default_panel removes it, so a way out of an editing
// panel has to end there.
void DCPage::show_panel(yb_gPanel* panel, std::initializer_list<QWidget*> panel_buttons) {
    psb_selbox->show_panel(panel, panel_buttons);
    set_window_mask(psb_selbox);
}

// The panel is shown first and filled afterwards. The result of init_modifybase_panel is not
// passed on, so true does not mean that the device's values were found.
bool DCPage::display_modifybase_panel() {
    set_window_title(tr("My devices"));
    if (!pp_modifybase) create_modifybase_panel();
    show_panel(pp_modifybase, {ptb_mb_cancel, ptb_mb_save});
    ple_mb_name->setFocus();
    init_modifybase_panel();
    return true;
}

bool DCPage::display_modifyoptions_panel() {
    set_window_title(tr("My devices"));
    if (!pp_modifyoptions) create_modifyoptions_panel();
    show_panel(pp_modifyoptions, {ptb_mo_cancel, ptb_mo_save});
    ppb_mo_test->setFocus();
    if (mo_has_accepted) {
        // A second visit of this modification: the values accepted the first time.
        update_modifyoptions_panel(false);
        // Read again because the model may have been changed in the first panel since the last
        // visit, and "Reset to default" takes its values from current_model.
        current_model = pco_mb_model->get_current_elem();
        write_options(mo_accepted);
    } else {
        init_modifyoptions_panel();
    }
    // Taken after the fill on both paths, so that "Cancel" puts back what the user saw on entering
    // the panel, not blank fields.
    mo_entry = read_options();
    return true;
}

// Only the name and the type are filled here. The manufacturer and model boxes are just emptied,
// their contents depending on the type selected at the end.
bool DCPage::init_modifybase_panel() {
    if (!device_to_modify) return false;
    options_visited = 0;
    update_modifybase_panel(false);
    ple_mb_name->clear();
    pco_mb_type->clear();
    pco_mb_manufacturer->clear();
    pco_mb_model->clear();
    if (type_list) pco_mb_type->update(type_list, nullptr);
    const char* name = yb_list_getprop(device_to_modify, "HOSTNAME");
    if (!name) return false;
    ple_mb_name->set_text(name);
    // A device without a TYPE, or with one that is not in the box, gives null and ends the fill
    // with the name already shown.
    yb_elem* type = dcpage_box_row(pco_mb_type, "TYPE", yb_list_getprop(device_to_modify, "TYPE"));
    if (!type) return false;
    return pco_mb_type->set_current_elem(type);
}

DCPage::Options DCPage::read_options() const {
    Options o;
    o.login = ple_mo_login->text();
    o.passwd = ple_mo_passwd->text();
    o.ip = ple_mo_ip->text();
    o.port = ple_mo_port->text();
    o.path = ple_mo_path->text();
    // The protocol is kept as its id and not as a pointer to the row, which would not outlive a
    // refill of the box. With no current row the id is an empty string.
    yb_elem* proto = pco_mo_protocol->get_current_elem();
    const char* id = proto ? yb_list_getprop(proto, "PROTOCOLID") : nullptr;
    o.protocol = id ? QString::fromUtf8(id) : QString();
    return o;
}

void DCPage::write_options(const Options& o) {
    ple_mo_login->set_text(o.login);
    ple_mo_passwd->set_text(o.passwd);
    ple_mo_ip->set_text(o.ip);
    ple_mo_port->set_text(o.port);
    ple_mo_path->set_text(o.path);
    // The byte array needs a name of its own because constData points into it and must stay valid
    // during the search. An id that no row has leaves the box on its current row.
    const QByteArray id = o.protocol.toUtf8();
    if (yb_elem* row = dcpage_box_row(pco_mo_protocol, "PROTOCOLID", id.constData()))
        pco_mo_protocol->set_current_elem(row);
}

void DCPage::clear_options(Options* o) {
    // clear alone would let go of the text without overwriting it, and one of these strings is a
    // password. fill keeps the length, so eight characters become eight spaces before the string
    // is emptied.
    for (QString* s : {&o->login, &o->passwd, &o->ip, &o->port, &o->path, &o->protocol}) {
        s->fill(QLatin1Char(' '));
        s->clear();
    }
}

// Used until options have been accepted in this modification. The fields are emptied first, so a
// failure further down does not leave the values of another device on screen.
bool DCPage::init_modifyoptions_panel() {
    update_modifyoptions_panel(false);
    current_model = nullptr;
    clear_options(&mo_entry);
    ple_mo_login->clear();
    ple_mo_passwd->clear();
    pco_mo_protocol->clear();
    ple_mo_ip->clear();
    ple_mo_port->clear();
    ple_mo_path->clear();
    plo_mo_running->set_default_image(QImage());
    plo_mo_running->hide();
    // The defaults come from the model chosen in the first panel. Without one the fill ends here,
    // with blank fields and an empty protocol box.
    current_model = pco_mb_model->get_current_elem();
    if (!current_model) return false;
    yb_list* protocols = yb_list_newlist();
    yb_elem* ftp = protocols ? yb_list_addelem(protocols, nullptr) : nullptr;
    bool filled = ftp && yb_list_addprop(ftp, "TITLE", "FTP") &&
                  yb_list_addprop(ftp, "PROTOCOLID", "1") &&
                  pco_mo_protocol->update(protocols, nullptr);
    // Freed before the result is tested, so success and failure both release the list. From here
    // on the protocol is looked up through the box's rows, not through this list.
    if (protocols) yb_list_del(protocols);
    if (!filled) return false;
    if (!device_to_modify) return false;
    // The device's own value, else the model's default.
    auto value = [this](const char* prop, const char* model_prop) -> const char* {
        // Only a missing property falls back to the model. With LOGIN "admin" and DEVMODEL_LOGIN
        // "root" the field shows admin; without LOGIN it shows root; a LOGIN that is present but
        // empty stays empty.
        const char* v = yb_list_getprop(device_to_modify, prop);
        return v ? v : yb_list_getprop(current_model, model_prop);
    };
    ple_mo_login->set_text(value("LOGIN", "DEVMODEL_LOGIN"));
    ple_mo_passwd->set_text(value("PASSWD", "DEVMODEL_PASSWD"));
    const char* protocol = value("PROTOCOL", "DEVMODEL_PROTOCOL");
    // When neither the device nor the model names a protocol, the box keeps the row it has.
    // Otherwise the id must equal that of the one row added above.
    if (protocol) {
        yb_elem* row = dcpage_box_row(pco_mo_protocol, "PROTOCOLID", protocol);
        if (!row) return false;
        pco_mo_protocol->set_current_elem(row);
    }
    ple_mo_ip->set_text(value("IP", "DEVMODEL_IP"));
    ple_mo_port->set_text(value("PORT", "DEVMODEL_PORT"));
    ple_mo_path->set_text(value("ROOT_PATH", "DEVMODEL_ROOT_PATH"));
    return true;
}

// Flag and button change together: "Save" is off after init_modifybase_panel and comes on with a
// reported change.
bool DCPage::update_modifybase_panel(bool modified) {
    modifybase_modified = modified;
    if (ptb_mb_save) ptb_mb_save->enable(modified);
    return true;
}

// Does the same for "Accept", which also starts disabled on a second visit, because the values
// shown then are already accepted.
bool DCPage::update_modifyoptions_panel(bool modified) {
    modifyoptions_modified = modified;
    if (ptb_mo_save) ptb_mo_save->enable(modified);
    return true;
}

bool DCPage::update_menu() {
    yb_elem* current = pvl_cpnts ? pvl_cpnts->get_current_elem() : nullptr;
    if (!current) {
        pvl_cpnts->set_menu(nullptr);
        return false;
    }
    // The detach menu needs an id that is present, reads as a number, is not 0 and equals this
    // machine's. On host 12, "12" gives the detach menu, while "7", "0" or no id gives the attach
    // menu. The test for 0 keeps an unattached device out even if the local id were 0.
    const char* attached = yb_list_getprop(current, "ATTACHED_HOSTID");
    unsigned int host = 0;
    const bool here = attached && sscanf(attached, "%u", &host) == 1 && host != 0 &&
                      host == yb_gDorv::get_hostid();
    // A device attached nowhere can be attached here.
    pvl_cpnts->set_menu(here ? detach_menu : attach_menu);
    return true;
}

// Serves both options panels, the button telling which one to write; any other button changes
// nothing and returns true. It needs current_model, set when the panel was filled.
bool DCPage::set_default_values(QObject* button) {
    if (!current_model) return false;
    // The test for a null button matters because a reset button is null until its panel is
    // created, and two null pointers would compare equal.
    const bool mine = button && button == ppb_mo_reset;
    const bool theirs = button && button == ppb_no_reset;
    if (!mine && !theirs) return true;
    // Parallel to the property names below, index by index. The protocol is left out because it is
    // a box and is set separately at the end.
    yb_gLineEdit* const fields[5] = {
        mine ? ple_mo_login : ple_no_login, mine ? ple_mo_passwd : ple_no_passwd,
        mine ? ple_mo_ip : ple_no_ip, mine ? ple_mo_port : ple_no_port,
        mine ? ple_mo_path : ple_no_path};
    const char* const defaults[5] = {"DEVMODEL_LOGIN", "DEVMODEL_PASSWD", "DEVMODEL_IP",
                                     "DEVMODEL_PORT", "DEVMODEL_ROOT_PATH"};
    // A default the model does not define leaves its field as it is, so a reset keeps a typed IP
    // when the model has no DEVMODEL_IP.
    for (int i = 0; i < 5; ++i)
        if (const char* v = yb_list_getprop(current_model, defaults[i]); v && fields[i])
            fields[i]->set_text(v);
    // Enables "Accept" after a reset. The new-device step is marked by its own click handler, so
    // that its first fill, which also comes through here, stays unmodified.
    if (mine) update_modifyoptions_panel(true);
    yb_gComboBox* box = mine ? pco_mo_protocol : pco_no_protocol;
    // A model without DEVMODEL_PROTOCOL passes null, finds no row and leaves the selection
    // unchanged.
    if (yb_elem* row =
            dcpage_box_row(box, "PROTOCOLID", yb_list_getprop(current_model, "DEVMODEL_PROTOCOL")))
        box->set_current_elem(row);
    return true;
}
