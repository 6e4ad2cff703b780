/*
 * Shows and edits the host's service profile, driven by the events that reach gui_event. PAGE_INIT
 * fills the two combo boxes, PAGE_BEFORE_OPENED sets the defaults and loads the profile over them,
 * a user's change marks the page modified, and Apply writes the file. The boxes must be filled
 * before init_page runs, since it selects rows by their NAME. The modified flag is the shared
 * state: it decides whether Apply writes and whether Cancel reverts the choices or hides the
 * window.
 */
#include "GMSelectionPage.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "dv_common.h"
#include "dv_state_file.h"
#include "yb_file.h"
#include "yb_gCheckBox.h"
#include "yb_gComboBox.h"
#include "yb_gEvent.h"
#include "yb_gGenericObject.h"
#include "yb_gLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gTextBrowser.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"

namespace {

using List = yb_list_ptr;
using Text = yb_text_ptr;

// A list of count elements whose NAME is "1" to count.
List numbers(int count) {
    List list(yb_list_newlist());
    yb_elem* last = nullptr;
    for (int n = 1; list && n <= count; ++n) {
        last = yb_list_addelem(list.get(), last);
        // A failure gives a null list rather than a shorter one, so a box is never offered a
        // cut-off range.
        if (!last || !yb_list_addprop(last, "NAME", std::to_string(n).c_str())) return nullptr;
    }
    return list;
}

// Selects the box's first row whose NAME is value (any NAME for a null value); false when none.
bool select_name(yb_gComboBox* box, const char* value) {
    for (int row = 0; row < box->count(); ++row) {
        yb_elem* e = box->elem_from_row(row);
        const char* name = e ? yb_list_getprop(e, "NAME") : nullptr;
        // The comparison is on text, not on numbers. With rows 1 to 8, "3" selects the third row,
        // a null value the first, and "9" or "03" none, which makes load_info fail.
        if (name && (!value || strcmp(name, value) == 0)) return box->set_current_elem(e);
    }
    return false;
}

// A service switch of the profile: off only for a value that reads as the number 0.
bool service_on(const char* value) {
    // n starts at 1, so a missing, empty or non-numeric value leaves the service on. Only the
    // leading number counts: "0", "00" and "0 x" mean off, "2" and "no" mean on.
    short n = 1;
    return !(value && sscanf(value, "%hd", &n) == 1 && n == 0);
}

const char* current_name(yb_gComboBox* box) {
    yb_elem* e = box->get_current_elem();
    return e ? yb_list_getprop(e, "NAME") : nullptr;
}

// Tells a user's change from one made by the program, so that the settings made in init_page and
// load_info do not mark the page modified.
bool user_change(QObject* arg) {
    auto* v = qobject_cast<yb_gGenericObject*>(arg);
    return v && v->by_user;
}

}  // namespace

GMSelectionPage::GMSelectionPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    pp_main = new yb_gPanel(this, QStringLiteral("pp_main"), true);
    ptb_crypt = new yb_gTextBrowser(pp_main, QStringLiteral("ptb_crypt"), 4, true);
    pla_asc = new yb_gLabel(this, QStringLiteral("pla_asc"), tr("Parallelism:"));
    pla_ars = new yb_gLabel(this, QStringLiteral("pla_ars"), tr("Parallelism:"));
    pcb_asc = new yb_gCheckBox(this, QStringLiteral("pcb_asc"), tr("Accept server connection"));
    pcb_arc = new yb_gCheckBox(this, QStringLiteral("pcb_arc"), tr("Accept relayed sessions"));
    const QStringList props{QStringLiteral("NAME")};
    const QStringList headers{QString()};
    pco_asc = new yb_gComboBox(this, QStringLiteral("pco_asc"), nullptr, props, headers);
    pco_ars = new yb_gComboBox(this, QStringLiteral("pco_ars"), nullptr, props, headers);
    pla_failed = new yb_gLabel(this, QStringLiteral("pla_failed"),
                               tr("Failed to save the configuration"));
    pla_failed->setStyleSheet(QStringLiteral("color: red;"));
    pla_failed->hide();

    ptb_crypt->set_html(
        tr("Welcome to Kelno control center !<br><br> If you want <a href=\"%1\">more "
           "information </a> or you want to access your <a href=\"%2\">account</a> on Kelno "
           "online system</p>")
            .arg(tr("https://kelno.example/"), tr("https://kelno.example/account")));

    auto* box = new QVBoxLayout(this);
    box->addWidget(pp_main);
    pp_main->add_widget(ptb_crypt, 0, nullptr);

    // The server side takes columns 0 to 2, the relay side 4 to 6, and the line between them spans
    // both rows of column 3. That column gets the spare width, and the failure text runs across
    // all seven columns of row 2.
    auto* grid = new QGridLayout();
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(pcb_asc, 0, 0, 1, 3);
    grid->addWidget(line, 0, 3, 2, 1);
    grid->addWidget(pcb_arc, 0, 4, 1, 3);
    grid->addWidget(pla_asc, 1, 0);
    grid->addWidget(pco_asc, 1, 1);
    grid->addWidget(pla_ars, 1, 4);
    grid->addWidget(pco_ars, 1, 5);
    grid->addWidget(pla_failed, 2, 0, 1, 7);
    grid->setColumnStretch(3, 10);
    pp_main->add_layout(grid);

    setButtons();
    // Nothing is modified yet, so the button would only hide the window; update_page changes the
    // word with the state.
    if (cancelButton) cancelButton->set_text(tr("Exit"));
}

GMSelectionPage::~GMSelectionPage() = default;

bool GMSelectionPage::gui_event(QObject* from, int code, QObject* arg) {
    switch (code) {
        case PAGE_INIT:
            first_init_page();
            break;
        case PAGE_BEFORE_OPENED:
            init_page();
            break;
        case PAGE_BT_APPLY:
            // A failed write keeps the choices pending and says so.
            if (save_info()) {
                pla_failed->hide();
                update_page(false);
            } else {
                pla_failed->show();
            }
            break;
        case WINDOW_CLOSE:
            // The title bar's button, the window manager's close and Escape: the window hides
            // (the program stays in the tray) and unsaved choices are dropped.
            if (modified) {
                init_page();
                update_page(false);
            }
            hide_window();
            break;
        case PAGE_BT_CANCEL:
            // With choices pending, Cancel only brings the saved profile back and returns false,
            // leaving the window open. Pressed again with nothing pending, it hides the window.
            if (modified) {
                init_page();
                update_page(false);
                return false;
            }
            hide_window();
            break;
        case CHECKBOX_CS: {
            // The label and combo box below follow the check box whoever changed it, but only a
            // user's change marks the page modified.
            if (user_change(arg) && !modified) update_page(true);
            auto* v = qobject_cast<yb_gGenericObject*>(arg);
            const bool on = v && v->boolValue;
            if (from == pcb_asc) {
                pla_asc->enable(on);
                pco_asc->enable(on);
            } else if (from == pcb_arc) {
                pla_ars->enable(on);
                pco_ars->enable(on);
            }
            break;
        }
        case COMBOBOX_IC:
            if (user_change(arg) && !modified) update_page(true);
            break;
        default:
            break;
    }
    return true;
}

void GMSelectionPage::first_init_page() {
    List eight = numbers(8);
    List four = numbers(4);
    // Both lists are built before either box is touched, so a failure leaves the two boxes as they
    // were.
    if (!eight || !four) {
        YB_BADEND(1);
        return;
    }
    pco_asc->update(eight.get(), nullptr);
    pco_ars->update(four.get(), nullptr);
}

bool GMSelectionPage::init_page() {
    modified = false;
    // Apply is switched off here but the Cancel button keeps its word, so gui_event calls
    // update_page(false) after this method when it drops pending choices.
    applyEnabled(false);
    pla_failed->hide();
    pcb_asc->enable(true);
    pco_asc->enable(true);
    select_name(pco_asc, "1");
    pcb_arc->enable(true);
    pco_ars->enable(true);
    select_name(pco_ars, "1");

    // The profile is read each time, so that a Cancel shows what it holds.
    Text path(dorv_kelnopref_file());
    if (!path) {
        YB_BADEND(1);
        return false;
    }
    // A missing profile is no error: the defaults set above stand.
    if (!yb_file_is_file(path.get())) return true;
    List list(yb_list_newlist());
    if (!list || !yb_list_read(path.get(), list.get()) || !load_info(list.get())) {
        YB_LOG(3, "Can't load %s", path.get());
        YB_BADEND(3);
        return false;
    }
    return true;
}

bool GMSelectionPage::load_info(yb_list* list) {
    pcb_asc->enable(service_on(yb_list_getlprop(list, "PROVIDE_BKP")));
    // The widgets are set as the list is read, so a refusal here leaves the relay side at its
    // defaults, and one at RELAY_PARALLELISM comes after the server side has been set.
    if (!select_name(pco_asc, yb_list_getlprop(list, "SERVER_PARALLELISM"))) {
        YB_BADEND(3);
        return false;
    }
    pcb_arc->enable(service_on(yb_list_getlprop(list, "RELAY")));
    if (!select_name(pco_ars, yb_list_getlprop(list, "RELAY_PARALLELISM"))) {
        YB_BADEND(3);
        return false;
    }
    return true;
}

bool GMSelectionPage::save_info() {
    // Nothing pending counts as success, so gui_event then clears an old failure message.
    if (!modified) return true;
    List list(yb_list_newlist());
    // The lock is not held yet: the choices are gathered first, so that the task daemon is kept
    // waiting for the write alone.
    dorv_locked_file pref(dorv_kelnopref_file, dorv_kelnopref_lockfile, dorv_locked_file::later);
    if (!list || !pref.named()) {
        YB_BADEND(1);
        return false;
    }
    const char* server = pcb_asc->is_enabled() ? "1" : "0";
    const char* relay = pcb_arc->is_enabled() ? "1" : "0";
    const char* server_n = current_name(pco_asc);
    const char* relay_n = current_name(pco_ars);
    if (!server_n || !relay_n) {
        YB_BADEND(1);
        return false;
    }
    // One check box drives four properties with the same value; load_info reads back PROVIDE_BKP
    // alone for all of them.
    for (const char* name : {"PROVIDE_BKP", "PROVIDE_CPY", "PROVIDE_MIG", "PROVIDE_RST"})
        yb_list_addlprop(list.get(), name, server);
    yb_list_addlprop(list.get(), "RELAY", relay);
    yb_list_addlprop(list.get(), "SERVER_PARALLELISM", server_n);
    yb_list_addlprop(list.get(), "RELAY_PARALLELISM", relay_n);
    yb_list_display_with_level(list.get(), "kelno.pref info", 0, 5);

    // The task daemon reads the profile under this lock; the file is replaced whole.
    if (!pref.take()) {
        YB_LOG(1, "Can't lock %s", pref.lock_name());
        YB_BADEND(1);
        return false;
    }
    // A host set up without a conf folder gets one.
    const char* path = pref.path();
    // The folder is the part before the last slash: "/x/conf/kelno.pref" gives "/x/conf". The path
    // must therefore hold a slash.
    const std::string dir(path, strrchr(path, '/') - path);
    const bool written =
        yb_create_path(dir.c_str(), 0755) && yb_list_write_replace(path, list.get(), 0644) != 0;
    // Released before the result is looked at, so that the lock is free again after a failed write
    // too.
    pref.release();
    if (!written) {
        YB_BADEND(1);
        return false;
    }
    return true;
}

// Keeps the flag, the Apply button and the Cancel button's word together. The word matches what
// PAGE_BT_CANCEL does in each state: revert when on, hide when off.
void GMSelectionPage::update_page(bool on) {
    modified = on;
    applyEnabled(on);
    if (cancelButton) cancelButton->set_text(on ? tr("Cancel") : tr("Exit"));
}
