// The two steps of registering a new device (name, type, manufacturer and model; then the
// connection options) and the confirmation before a device is removed.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include <memory>

#include "DCPage.h"
#include "remove_panel.h"
#include "yb_gBold.h"
#include "yb_gComboBox.h"
#include "yb_gItalic.h"
#include "yb_gLineEdit.h"
#include "yb_gLoading.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gToolButton.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"

namespace {

// The type a new device starts with.
constexpr const char* kPresetType = "2";

}  // namespace

// ---- first step ----------------------------------------------------------------------------

bool DCPage::create_newbase_panel() {
    // The panel is built once, hidden, and then kept; init_newbase_panel refills it at each
    // display. The two buttons have the page as parent, not the panel, because show_panel hands
    // them separately to the selection box's bar.
    pp_newbase = new yb_gPanel(this, QStringLiteral("pp_newbase"), true);
    pp_newbase->hide();
    ptb_nb_save = new yb_gToolButton(this, QStringLiteral("ptb_nb_save"), QString(), tr("Next >"));
    ptb_nb_cancel =
        new yb_gToolButton(this, QStringLiteral("ptb_nb_cancel"), QString(), tr("Cancel"));
    ptb_nb_save->hide();
    ptb_nb_cancel->hide();
    // "Next" sends nothing to the daemon. The fields stay filled behind the second step, which
    // still needs them: init_newoptions_panel reads the chosen model from pco_nb_model.
    ptb_nb_save->on_click(this, [this] {
        if (check_newbase()) display_newoptions_panel();
    });
    ptb_nb_cancel->on_click(this, &DCPage::close_new);

    auto* intro = new yb_gItalic(this, QStringLiteral("intro"),
                                 tr("You're going to create a new device. After selecting the "
                                    "type, if you do not find your own model, then just select "
                                    "'Other' item. "));
    intro->setWordWrap(true);

    ple_nb_name = new yb_gLineEdit(pp_newbase, QStringLiteral("ple_nb_name"), 1);
    pco_nb_type = new yb_gComboBox(pp_newbase, QStringLiteral("pco_nb_type"), nullptr,
                                   {QStringLiteral("TITLE")}, {QString()});
    pco_nb_type->setMinimumSize(200, 0);
    pco_nb_manufacturer = new yb_gComboBox(pp_newbase, QStringLiteral("pco_nb_manufacturer"),
                                           nullptr, {QStringLiteral("NAME")}, {QString()});
    pco_nb_model = new yb_gComboBox(pp_newbase, QStringLiteral("pco_nb_model"), nullptr,
                                    {QStringLiteral("DEVMODEL_NAME")}, {QString()});

    // dcpage_base_grid pairs fields and labels by index alone, so the order must stay name, type,
    // manufacturer, model. A swap would still compile and put a field beside the wrong label.
    QWidget* const fields[4] = {ple_nb_name, pco_nb_type, pco_nb_manufacturer, pco_nb_model};
    QGridLayout* grid = dcpage_base_grid(pp_newbase, fields);

    auto* box = new QVBoxLayout;
    box->setContentsMargins(2, 10, 2, 10);
    box->addWidget(intro, 0);
    box->addSpacing(10);
    box->addLayout(grid, 0);
    // The stretch takes the spare height, which keeps the rows together at the top of the panel.
    box->addStretch(2);
    pp_newbase->add_layout(box);
    return true;
}

// Starts the step afresh at each call. The result of init_newbase_panel is not passed on, so the
// panel is shown, and true returned, even when the preset type is not found.
bool DCPage::display_newbase_panel() {
    set_window_title(tr("My devices"));
    if (!pp_newbase) create_newbase_panel();
    show_panel(pp_newbase, {ptb_nb_cancel, ptb_nb_save});
    ple_nb_name->setFocus();
    init_newbase_panel();
    return true;
}

bool DCPage::init_newbase_panel() {
    update_newbase_panel(false);
    ple_nb_name->clear();
    pco_nb_type->clear();
    pco_nb_manufacturer->clear();
    pco_nb_model->clear();
    // Changes made by the program: reported without the user mark, so the step stays
    // unmodified; the type's report still narrows the manufacturers and models.
    if (type_list) pco_nb_type->update(type_list, nullptr);
    if (manufacturer_list) pco_nb_manufacturer->update(manufacturer_list, nullptr);
    if (model_list) pco_nb_model->update(model_list, nullptr);
    // The row is looked up in the box rather than in type_list, because set_current_elem is given
    // one of the box's own elements. A null also covers a type_list not yet received, since the
    // box was cleared above.
    yb_elem* preset = dcpage_box_row(pco_nb_type, "TYPE", kPresetType);
    if (!preset) {
        YB_LOG_AS("DCPage::init_newbase_panel", 3, "No type %s", kPresetType);
        return false;
    }
    // The type is selected last, once the manufacturer and model boxes hold their full lists,
    // because its change report is what narrows them.
    return pco_nb_type->set_current_elem(preset);
}

// Keeps the flag and the "Next" button in step: init_newbase_panel passes false, so the button
// starts disabled and needs a reported change to come on.
bool DCPage::update_newbase_panel(bool modified) {
    newbase_modified = modified;
    if (ptb_nb_save) ptb_nb_save->enable(modified);
    return true;
}

// Only the name is tested here. A missing model is first noticed by init_newoptions_panel, which
// logs it.
bool DCPage::check_newbase() {
    // Any text passes, blanks included.
    if (ple_nb_name && !ple_nb_name->text().isEmpty()) return true;
    message(tr("Please enter a name for this new device"));
    if (ple_nb_name) ple_nb_name->setFocus();
    return false;
}

// ---- second step ---------------------------------------------------------------------------

bool DCPage::create_newoptions_panel() {
    pp_newoptions = new yb_gPanel(this, QStringLiteral("pp_newoptions"), true);
    pp_newoptions->hide();
    ptb_no_back = new yb_gToolButton(this, QStringLiteral("ptb_no_back"), QString(), tr("< Back"));
    ptb_no_save = new yb_gToolButton(this, QStringLiteral("ptb_no_save"), QString(), tr("Save"));
    ptb_no_cancel =
        new yb_gToolButton(this, QStringLiteral("ptb_no_cancel"), QString(), tr("Cancel"));
    ptb_no_back->hide();
    ptb_no_save->hide();
    ptb_no_cancel->hide();

    ple_no_login = new yb_gLineEdit(pp_newoptions, QStringLiteral("ple_no_login"), 1);
    // A password field: never shown in clear.
    ple_no_passwd = new yb_gLineEdit(pp_newoptions, QStringLiteral("ple_no_passwd"), 3);
    ple_no_ip = new yb_gLineEdit(pp_newoptions, QStringLiteral("ple_no_ip"), 1);
    ple_no_port = new yb_gLineEdit(pp_newoptions, QStringLiteral("ple_no_port"), 1);
    ple_no_path = new yb_gLineEdit(pp_newoptions, QStringLiteral("ple_no_path"), 1);
    pco_no_protocol = new yb_gComboBox(pp_newoptions, QStringLiteral("pco_no_protocol"), nullptr,
                                       {QStringLiteral("TITLE")}, {QString()});
    pco_no_protocol->setMinimumSize(200, 0);
    ppb_no_test =
        new yb_gPushButton(pp_newoptions, QStringLiteral("ppb_no_test"), tr("Test connection"));
    ppb_no_reset =
        new yb_gPushButton(pp_newoptions, QStringLiteral("ppb_no_reset"), tr("Reset to default"));
    running = new yb_gLoading(this, QStringLiteral("running"),
                              QImage(QStringLiteral(":images/loading_1.png"))
                                  .scaled(15, 15, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    running->hide();
    // Goes back through the selection box instead of display_newbase_panel, whose
    // init_newbase_panel would clear the name and the choices already made.
    ptb_no_back->on_click(this, [this] { psb_selbox->set_previous_widget(); });
    ptb_no_save->on_click(this, [this] {
        if (check_newoptions()) save_start();
    });
    ptb_no_cancel->on_click(this, &DCPage::close_new);
    // The step is marked as modified here because set_default_values does that only for the
    // modification panel.
    ppb_no_reset->on_click(this, [this] {
        update_newoptions_panel(true);
        set_default_values(ppb_no_reset);
    });
    // The thread member is read at the time of the click, so the same button starts a test when
    // none is running and stops the one that is.
    ppb_no_test->on_click(this, [this] { toggle_device_test(ppb_no_test, newoptions_thread); });

    // The order must match the labels of dcpage_options_grid: the protocol box comes third
    // although it is created after the line edits.
    QWidget* const fields[6] = {ple_no_login, ple_no_passwd, pco_no_protocol,
                                ple_no_ip,    ple_no_port,   ple_no_path};
    QGridLayout* grid =
        dcpage_options_grid(pp_newoptions, fields, ppb_no_test, running, ppb_no_reset);
    auto* box = new QVBoxLayout;
    box->setContentsMargins(2, 10, 2, 10);
    box->addLayout(grid, 0);
    box->addStretch(2);
    pp_newoptions->add_layout(box);
    return true;
}

// Each display resets the step, so coming here again through "Next" replaces options typed earlier
// with the defaults of the model now chosen.
bool DCPage::display_newoptions_panel() {
    set_window_title(tr("My devices"));
    if (!pp_newoptions) create_newoptions_panel();
    show_panel(pp_newoptions, {ptb_no_back, ptb_no_cancel, ptb_no_save});
    ppb_no_test->setFocus();
    init_newoptions_panel();
    return true;
}

// current_model is dropped first: if the fill fails below, it stays null and set_default_values
// refuses to run, instead of using the element of an earlier visit.
bool DCPage::init_newoptions_panel() {
    static const char* const kName = "DCPage::init_newoptions_panel";
    current_model = nullptr;
    update_newoptions_panel(false);
    ple_no_login->clear();
    ple_no_passwd->clear();
    pco_no_protocol->clear();
    ple_no_ip->clear();
    ple_no_port->clear();
    ple_no_path->clear();
    running->set_default_image(QImage());
    running->hide();

    // The box gets a single row, FTP. The list is held by a smart pointer, so the early returns
    // below release it too.
    yb_list_ptr protocols(yb_list_newlist());
    yb_elem* ftp = protocols ? yb_list_addelem(protocols.get(), nullptr) : nullptr;
    // The chain stops at the first failure, so the box is not given a row that lacks one of its
    // properties. The id is compared as text later: a DEVMODEL_PROTOCOL of "1" selects this row,
    // "01" would not.
    const bool filled = ftp && yb_list_addprop(ftp, "TITLE", "FTP") &&
                        yb_list_addprop(ftp, "PROTOCOLID", "1") &&
                        pco_no_protocol->update(protocols.get(), nullptr);
    if (!filled) {
        YB_LOG_AS(kName, 3, "Can't fill the protocol box");
        return false;
    }
    // The element belongs to the first step's model box. It must not be used after that box is
    // cleared or refilled, which is why it is fetched again at each visit.
    current_model = pco_nb_model ? pco_nb_model->get_current_elem() : nullptr;
    if (!current_model) {
        YB_LOG_AS(kName, 3, "No model chosen");
        return false;
    }
    // No click is involved: the reset button is passed only to tell set_default_values which
    // panel's fields to write.
    set_default_values(ppb_no_reset);
    return true;
}

bool DCPage::update_newoptions_panel(bool modified) {
    // "Save" stays enabled whatever the step holds.
    newoptions_modified = modified;
    return true;
}

bool DCPage::check_newoptions() {
    return true;
}

// ---- removal -------------------------------------------------------------------------------

bool DCPage::create_remove_panel() {
    // The sentence is given in two halves around the name label, so a device called nas1 reads:
    // You're going to remove this device 'nas1'. The name itself is filled in by
    // display_remove_panel.
    const RemovePanel p =
        make_remove_panel(this, tr("Delete"), tr("Cancel"), QStringLiteral(":/images/kelno_cancel.png"),
                          tr("You're going to remove this device '"),
                          QStringLiteral("pl_rd_devname"), tr("'."));
    pp_remove = p.panel;
    ptb_r_save = p.save;
    ptb_r_cancel = p.cancel;
    pl_rd_devname = p.name;
    // A failed remove_start leaves the confirmation on screen. After a success the device list is
    // requested explicitly, because display_default_panel reloads only the reference lists.
    ptb_r_save->on_click(this, [this] {
        if (!remove_start()) return;
        load_dev_list();
        display_default_panel();
    });
    ptb_r_cancel->on_click(this, &DCPage::display_default_panel);
    return true;
}

// The caller must have set device_to_remove beforehand; without it nothing is shown.
bool DCPage::display_remove_panel() {
    if (!device_to_remove) {
        YB_LOG_AS("DCPage::display_remove_panel", 3, "No device to remove");
        return false;
    }
    const char* name = yb_list_getprop(device_to_remove, "HOSTNAME");
    if (name)
        set_window_title(tr("Remove the device '") + QString::fromUtf8(name) +
                         QLatin1Char('\''));
    // The panel must exist before the name is written: pl_rd_devname is null until
    // create_remove_panel has run.
    if (!pp_remove) create_remove_panel();
    if (name) pl_rd_devname->set_text_pchar(name);
    show_panel(pp_remove, {ptb_r_cancel, ptb_r_save});
    return true;
}
