/*
 * Lets the user tick files and folders in a file browser and sends the choice to the page that
 * asked for it. The opener hands over the criteria, the server's lists, the mode and the
 * requester's name, and init_page lists the root folders. Added items leave through save_info and
 * unticked ones through on_untick, both addressed to the requester by name. A second panel edits
 * the criteria; the two panels take turns on screen, and saving the criteria lists the current
 * folder again.
 */
#include "BrowserPage.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cstdio>

#include "RootFolders.h"
#include "file_browser_panel.h"
#include "yb_gAction.h"
#include "yb_gBlockFrame.h"
#include "yb_gButtonBar.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGBfs.h"
#include "yb_gGenericObject.h"
#include "yb_gItalic.h"
#include "yb_gLifeStep.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTreeModel.h"
#include "yb_gViewTree.h"
#include "yb_list.h"
#include "yb_log.h"

BrowserPage::BrowserPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const L = "BrowserPage::BrowserPage";
    YB_LOG_AS(L, 8, "Entering");
    set_window_title(tr("File selection with filesystem browser"));
    set_window_size(600, 693);

    ptb_toolbar = new yb_gToolBar(this, QStringLiteral("ptb_toolbar"));
    // The tool bar's add symbol, as the scan page's: the boxed cross marks a row left out.
    ptb_add = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_add"),
                                 QStringLiteral(":images/toolbar/kelno_add.png"), QString());
    ptb_advanced = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_advanced"),
                                      QStringLiteral(":images/toolbar/kelno_options.png"), tr("Options"));
    ptb_advanced->setToolTip(tr("Fine tune search criterias to modify eligible files"));
    ptb_toolbar->add_tools({ptb_add, ptb_advanced});

    // The order matters: create_options_panel ends in set_backupmode, which writes to ptb_add and
    // pac_select, so the tools and the default panel have to exist by then.
    create_default_panel();
    create_options_panel();

    ptb_toolbar->lay_out_page(this, {pgb_browser, pp_options}, 1);
    setButtons();
    // Comes after both panels, since it connects buttons and actions that they create.
    connect_clicks();
    display_default_panel();
    YB_LOG_AS(L, 8, "Normal end");
}

BrowserPage::~BrowserPage() {
    YB_LOG_AS("BrowserPage::~BrowserPage", 8, "Entering");
}

bool BrowserPage::create_default_panel() {
    static const char* const L = "BrowserPage::create_default_panel";
    YB_LOG_AS(L, 8, "Entering");
    // The text of "pac_select" comes with the mode (set_backupmode).
    const FileBrowserPanel p =
        make_file_browser_panel(this, QString(),
                                tr("There is no file in this foder. You can fine tune research "
                                   "criterias by opening criteria screen."));
    pgb_browser = p.browser;
    pac_select = p.select;
    pac_deselect = p.deselect;
    // The image size and scroll value are set first, so update_view runs on the current view with
    // both in place.
    pgb_browser->set_image_size(200, 160);
    pgb_browser->scrollbar_set_value(20);
    pgb_browser->update_view(pgb_browser->get_current_view());
    return true;
}

// Builds the criteria panel hidden, with its own bar for Cancel and Save. The two explanatory
// texts start out empty, because their wording depends on the mode and is filled in by
// set_backupmode at the end.
bool BrowserPage::create_options_panel() {
    static const char* const L = "BrowserPage::create_options_panel";
    YB_LOG_AS(L, 8, "Entering");
    pp_options = new yb_gPanel(this, QStringLiteral("pp_options"), true);
    pp_options->hide();

    ptb_criteria = new yb_gItalic(this, QStringLiteral("ptb_criteria"), QString());
    ptb_criteria->setWordWrap(true);
    ptb_criteria->setMinimumSize(30, 10);

    auto* files = new yb_gBlockFrame(this, QStringLiteral("pgb_file"));
    auto* fgrid = new QGridLayout(files);
    fgrid->setSpacing(2);
    criteria.make_type_boxes(this, files, fgrid, &pcb_video, &pcb_audio, &pcb_image);
    fgrid->setRowStretch(4, 10);

    pl_intro2 = new yb_gItalic(this, QStringLiteral("pl_intro2"), QString());
    pl_intro2->setWordWrap(true);

    auto* sizes = new yb_gBlockFrame(this, QStringLiteral("pgb_filter"));
    auto* sgrid = new QGridLayout(sizes);
    // QT_TR_NOOP only marks the label for translators; make_size_fields receives the untranslated
    // text.
    criteria.make_size_fields(this, sizes, sgrid, &ple_max, &ple_min,
                              QT_TR_NOOP("Mininum size:"));
    sgrid->setRowStretch(3, 2);
    sgrid->setColumnStretch(4, 2);

    pcb_use = new yb_gCheckBox(this, QStringLiteral("pcb_use"),
                               tr("Use file selection criteria as default backup options"));
    pcb_use->setChecked(true);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(15);
    content->addWidget(ptb_criteria);
    content->addWidget(files);
    content->addWidget(pl_intro2);
    content->addWidget(sizes);
    content->addWidget(pcb_use);
    content->addStretch(10);
    pp_options->add_layout(content);

    pbb_o_toolbar = new yb_gButtonBar(this, QStringLiteral("pbb_o_toolbar"));
    ptb_o_cancel = new yb_gToolButton(pbb_o_toolbar, QStringLiteral("ptb_o_cancel"), QString(), tr("Cancel"));
    ptb_o_save = new yb_gToolButton(pbb_o_toolbar, QStringLiteral("ptb_o_save"), QString(), tr("Save"));
    pbb_o_toolbar->add_spacer();
    pbb_o_toolbar->add_widget(ptb_o_cancel);
    pbb_o_toolbar->add_widget(ptb_o_save);
    pbb_o_toolbar->setIconSize(QSize(14, 14));
    pbb_o_toolbar->setStyleSheet(QStringLiteral(
        "yb_gButtonBar { border-top: 1px outset gray; border-left: 0px outset gray; border-right: "
        "0px outset gray; border-bottom: 0px outset gray; background-color: gray;}"));
    // The bar goes into the panel's sublayout and not into content, so the margins and spacing
    // chosen for the fields do not apply to it.
    pp_options->sublayout->addWidget(pbb_o_toolbar);

    // bind needs the boxes and size fields created above, and set_backupmode needs pcb_use and the
    // two texts, so these calls come last.
    criteria.bind(this, ple_max, ple_min, pcb_audio, pcb_video, pcb_image);
    set_backupmode(true);
    return true;
}

bool BrowserPage::set_criteria(yb_elem* elem) {
    return criteria.set_criteria(elem);
}

bool BrowserPage::set_filetype_list(yb_list* list) {
    return criteria.set_filetype_list(list);
}

bool BrowserPage::set_extension_list(yb_list* list) {
    return criteria.set_extension_list(list);
}

// Switches the wording between backup and album. The options panel's widgets are tested for null,
// so the call does not depend on that panel; ptb_add and pac_select are used directly and must
// exist.
bool BrowserPage::set_backupmode(bool backup) {
    YB_LOG_AS("BrowserPage::set_backupmode", 5, "Entering (%d)", backup ? 1 : 0);
    backup_mode = backup;
    if (pcb_use) {
        // Album mode clears the box as well as hiding it, so save_info then passes false for it.
        // Backup mode ticks it again even if the user had cleared it, which happens each time
        // BWBrowsePage opens the browser.
        pcb_use->setChecked(backup);
        pcb_use->setVisible(backup);
    }
    const QString add = backup ? tr("Add to your backups") : tr("Add to your album");
    const QString tip = backup ? tr("Add selected items to your backups") : tr("Add selected items to your album");
    ptb_add->set_text(add);
    ptb_add->setToolTip(tip);
    pac_select->setText(add);
    pac_select->setStatusTip(tip);
    if (ptb_criteria)
        ptb_criteria->setText(
            backup ? tr("In this screen, you modify filter criterias used to browse your folders "
                        "and files. Only eligible files are displayed while you are using the "
                        "browser tool. If you want to apply these criterias to the automatic "
                        "backup then check the box titled 'Use file selection criteria as "
                        "default backup options'.")
                   : tr("In this screen, you modify filter criterias used to browse your folders "
                        "and files. Only eligible files are displayed while you are using the "
                        "browser tool. "));
    if (pl_intro2)
        pl_intro2->setText(
            backup ? tr("You specify files size limits to prevent very small files or big files "
                        "to be backed up (allowed units are <b>KB</b>, <b>MB</b> and <b>GB</b>). "
                        "To select an unlimited maximum file size you set the value '0 KB' "
                        "(zero) into the maximum size edition field below.")
                   : tr("You specify files size limits to prevent very small files or big files "
                        "to shared (allowed units are <b>KB</b>, <b>MB</b> and <b>GB</b>). To "
                        "select an unlimited maximum file size you set the value '0 KB' (zero) "
                        "into the maximum size edition field below."));
    return true;
}

// save_info and on_untick address their results to this name. Null is refused and leaves the
// former requester in place.
bool BrowserPage::set_requester(const char* name) {
    YB_LOG_AS("BrowserPage::set_requester", 5, "Entering (%s)", name ? name : "null");
    if (!name) {
        YB_BADEND_AS("BrowserPage::set_requester", 5);
        return false;
    }
    requester = name;
    return true;
}

// Gives the model the paths that are already in the requester's list; on_untick later asks the
// same model which listed folder holds a row. Returns false when there is no browser or model.
bool BrowserPage::set_listed(const QStringList& paths) {
    yb_gTreeModel* model = pgb_browser ? pgb_browser->get_model() : nullptr;
    return model && model->set_listed_paths(paths);
}

// Decides what an untick means. A row held by a listed folder cannot leave on its own; another row
// is reported to the requester in backup mode, while in album mode nothing is sent.
bool BrowserPage::on_untick(yb_elem* elem) {
    yb_gTreeModel* model = pgb_browser ? pgb_browser->get_model() : nullptr;
    if (!model || !elem) return false;
    // With the folder "/photos" listed, an untick of "/photos/a.jpg" finds "/photos" as holder:
    // the user is told to untick that folder and the call returns false. An empty holder lets the
    // untick go ahead.
    const QString holder = model->listed_by(elem);
    if (!holder.isEmpty()) {
        // Still ticked: it is in the list through that folder.
        message(tr("This item is backed up with the folder %1: untick that folder to leave it "
                   "out")
                    .arg(holder),
                10);
        return false;
    }
    if (!backup_mode) return true;
    // The model keeps its element and a copy travels. UNTICKED is set on the list itself, and it
    // makes BWBrowsePage::update_browser_info remove the component where it would otherwise add
    // it.
    yb_list* list = yb_list_newlist();
    if (!list || !yb_list_copy_elem(list, elem) || !yb_list_addlprop(list, "UNTICKED", "1")) {
        if (list) yb_list_del(list);
        return false;
    }
    // From here on the list belongs to value, so this function no longer frees it, not even when
    // the requester is not found.
    auto* value = new yb_gGenericObject(list);
    value->owns_list = true;
    if (!hand_to(requester.c_str(), USER, value))
        YB_LOG_AS("BrowserPage::on_untick", 5, "Requester not found: the untick is lost");
    return true;
}

// criteria sets up the fields again at each opening. Cancel goes straight to display_default_panel
// without updating the criteria, so values typed before a Cancel are not kept.
bool BrowserPage::display_options_panel() {
    if (!pp_options) create_options_panel();
    pgb_browser->hide();
    pp_options->show();
    // The tool bar is off while the criteria are being edited; display_default_panel turns it on
    // again.
    ptb_toolbar->enable(false);
    criteria.init_options_panel();
    set_window_mask(pp_options);
    return true;
}

// Reverses display_options_panel. The constructor ends with this call, so the page starts on the
// browser.
bool BrowserPage::display_default_panel() {
    if (!pgb_browser) create_default_panel();
    if (pp_options) pp_options->hide();
    pgb_browser->show();
    ptb_toolbar->enable(true);
    unset_window_mask();
    set_focus(pgb_browser);
    return true;
}

bool BrowserPage::init_default_panel() {
    static const char* const L = "BrowserPage::init_default_panel";
    YB_LOG_AS(L, 5, "Entering");
    // The list of roots stays this function's own and is freed after set_root_folders, whatever
    // the result.
    yb_list* list = make_root_folders("BrowserPage");
    const bool ok = list && pgb_browser->set_root_folders(list, nullptr);
    if (list) yb_list_del(list);
    if (!ok) {
        // The qualified name calls the base class's clear directly and bypasses an override in a
        // derived class. Without roots the browser is left empty and disabled.
        pgb_browser->yb_gGenericBrowser::clear();
        pgb_browser->enable(false);
        YB_BADEND_AS(L, 5);
        return false;
    }
    pgb_browser->enable(true);
    set_focus(pgb_browser);
    return true;
}

bool BrowserPage::init_page() {
    // Both steps run before their results are combined, so missing roots do not keep the option
    // fields from being set up.
    const bool roots = init_default_panel();
    const bool options = criteria.init_options_panel();
    return roots && options;
}

// Applies changed criteria to what is on screen by listing the current folder anew; the Save
// button of the options panel calls it.
bool BrowserPage::list_again() {
    // The folder the list and icon views show, or in the tree the folder of the current row.
    QModelIndex folder;
    // A Qt item view has the folder it shows as its root index. In the tree, rows of several
    // folders can be visible at once, so there the parent of the current row replaces it.
    if (auto* view = qobject_cast<QAbstractItemView*>(pgb_browser->get_current_view()))
        folder = view->rootIndex();
    if (pgb_browser->get_current_view() == pgb_browser->pvt_gb)
        folder = pgb_browser->get_current_index().parent();
    // The top level holds the roots alone: nothing the criteria rule.
    yb_elem* elem = folder.isValid() ? pgb_browser->get_model()->elem_from_index(folder) : nullptr;
    // No element means the top level, where there is nothing to list again, and that counts as
    // success.
    return !elem || pgb_browser->set_current_folder(folder, elem, 1, 0);
}

// Two routes lead here. The add button and the select action pass no element and send what is
// chosen in the browser; a tick passes its own row.
bool BrowserPage::save_info(yb_elem* elem) {
    // Nothing chosen adds nothing (an empty choice would stand for the whole machine).
    if (!elem) {
        // The chosen list is fetched only to see whether it holds something and is freed at once.
        yb_list* chosen = pgb_browser ? pgb_browser->get_chosen_list() : nullptr;
        const bool none = !chosen || !chosen->phead;
        if (chosen) yb_list_del(chosen);
        if (none) {
            message(tr("Nothing is selected: choose the files and folders to add first"));
            return false;
        }
    }
    // The flag says whether the criteria are to become the default backup options. When a result
    // comes without them, BWBrowsePage::update_browser_info keeps its own.
    return criteria.send_result(this, pgb_browser, elem, pcb_use && pcb_use->isChecked(),
                                requester.c_str());
}

void BrowserPage::connect_clicks() {
    ptb_add->on_click(this, [this] { save_info(); });
    ptb_advanced->on_click(this, &BrowserPage::display_options_panel);
    ptb_o_cancel->on_click(this, &BrowserPage::display_default_panel);
    // The steps are chained: if the criteria cannot be updated, the options panel stays open and
    // nothing is listed. Otherwise the browser comes back first and is then listed with the new
    // criteria.
    ptb_o_save->on_click(this, [this] {
        if (!criteria.update_criteria_info() || !display_default_panel() || !list_again())
            YB_BADEND_AS("BrowserPage::gui_event", 3);
    });
    pac_select->on_click(this, [this] { save_info(); });
    pac_deselect->on_click(this, &BrowserPage::display_options_panel);
}

// Events are tried in a fixed order: the page's start and close, then a ticked row, then the
// switch. The first two return at once when they apply.
bool BrowserPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const L = "BrowserPage::gui_event";
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    bool ok = true;
    bool handled = false;
    if (yb_gLife_step(code, &ok, [] { YB_LOG_AS(L, 5, "PAGE_INIT"); }, [this] { init_page(); },
                      [this] {
                          pgb_browser->clear_buffer(false, true);
                          close_window();
                      }))
        return ok;
    // A tick adds its row immediately, without the add button. The event counts as handled
    // whatever save_info returns.
    if (yb_elem* row = ticked_row(pgb_browser, from, code, arg)) {
        save_info(row);
        return true;
    }
    switch (code) {
        // criteria judges edits of its boxes and size fields, and its answer becomes the result of
        // the event.
        case CHECKBOX_CS:
        case LINEEDIT_EF:
            ok = criteria.editing_event(from, code, arg, &handled);
            break;
        case VIEWLIST_2C:
            if (value && value->elem) yb_list_displayelem_with_level(value->elem, 0, 5);
            break;
        case PANEL_CLOSE:
            if (from == pp_options) display_default_panel();
            break;
        // An untick has an effect only if it comes from this page's browser and carries an
        // element; otherwise it is accepted and ignored.
        case VIEW_IU:
            if (from == pgb_browser && value && value->elem) on_untick(value->elem);
            break;
        default:
            // A click the page does not name is refused: its own buttons and actions run
            // their slots (connect_clicks).
            ok = code != PUSHBUTTON_CK && code != ACTION_CK;
            break;
    }
    if (!ok) YB_BADEND_AS(L, 3);
    return ok;
}
