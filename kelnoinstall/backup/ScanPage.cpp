/*
 * Drives the scan page from its widgets, the daemon's replies and the end of the worker thread.
 * The first opening posts FILETYPE_LIST_ALL; its reply is stored and leads to
 * EXTTYPE_PER_CATEGORYID, whose reply starts a scan. The two request pointers identify the awaited
 * replies and, with scan_thread, tell whether the page is idle. The options panel is filled from
 * the stored choices each time it opens, and Save writes them back to the page, its criteria and
 * the process-wide listing filter. Cancel therefore only has to switch panels.
 */
#include "ScanPage.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "ListingFilter.h"
#include "file_browser_panel.h"
#include "page_reply.h"
#include "page_request.h"
#include "yb_gLifeStep.h"
#include "yb_gAction.h"
#include "yb_gBlockFrame.h"
#include "yb_gBold.h"
#include "yb_gButtonBar.h"
#include "yb_gCheckBox.h"
#include "yb_gEvent.h"
#include "yb_gGBfs.h"
#include "yb_gGenericObject.h"
#include "yb_gItalic.h"
#include "yb_gLineEdit.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gThreadRun.h"
#include "yb_gToolBar.h"
#include "yb_gToolButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "page_paths.h"

namespace {

constexpr const char* kRequester = page_path::browse;

}  // namespace

// The order matters: the tool bar and both panels must exist before lay_out_page and
// connect_clicks, which use their pointers, and display_default_panel comes last to leave the
// browser visible and the options hidden.
ScanPage::ScanPage(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    static const char* const L = "ScanPage::ScanPage";
    YB_LOG_AS(L, 8, "Entering");
    set_window_title(tr("Automatic scanning tool"));
    set_window_size(550, 670);

    const QByteArray home = QDir::toNativeSeparators(QDir::homePath()).toUtf8();
    // The bound counts UTF-8 bytes, not characters, so an accented letter takes two or more. A
    // longer home folder leaves search_path_ empty and the page still opens.
    if (size_t(home.size()) <= kPathMax)
        search_path_ = home.toStdString();
    else
        YB_LOG_AS(L, 3, "Home folder path too long: no search path");
    // Has no parent, so Qt does not delete it along with the page's children; each
    // open_rootpath_dialog call uses this same dialog again.
    dialog_ = new QFileDialog(nullptr, QString(), QString(), QString());

    ptb_toolbar = new yb_gToolBar(this, QStringLiteral("ptb_toolbar"));
    ptb_add = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_add"),
                                 QStringLiteral(":images/toolbar/kelno_add.png"), tr("Add"));
    ptb_add->setToolTip(tr("Add selected items in list below to your backups<br>"));
    ptb_scan = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_scan"),
                                  QStringLiteral(":images/kelno_scan.png"), tr("Start scan"));
    ptb_scan->setToolTip(tr("Start or stop the analysis of your system to detect eligible files "
                            "and(or) folders<br>"));
    ptb_advanced = new yb_gToolButton(ptb_toolbar, QStringLiteral("ptb_advanced"),
                                      QStringLiteral(":images/toolbar/kelno_options.png"), tr("Options"));
    ptb_advanced->setToolTip(tr("Fine tune search criterias applied to the automatic scanning<br>"));
    ptb_toolbar->add_tools({ptb_add, ptb_scan, ptb_advanced});

    create_default_panel();
    create_options_panel();

    ptb_toolbar->lay_out_page(this, {pgb_browser, pp_options});
    setButtons();
    connect_clicks();
    display_default_panel();
    YB_LOG_AS(L, 8, "Normal end");
}

// The browser and its two actions come from the shared panel builder. connect_clicks gives the
// actions their meaning on this page: pac_select adds the rows to the backups and pac_deselect
// opens the options.
bool ScanPage::create_default_panel() {
    YB_LOG_AS("ScanPage::create_default_panel", 8, "Entering");
    const FileBrowserPanel p =
        make_file_browser_panel(this, tr("Add to your backups"),
                                tr("There is no file in this foder. You can fine tune research "
                                   "criterias by opening options screen."));
    pgb_browser = p.browser;
    pac_select = p.select;
    pac_deselect = p.deselect;
    pac_select->setStatusTip(tr("Add select items to your backups"));
    pgb_browser->update_view(pgb_browser->get_current_view());
    return true;
}

// Builds the panel hidden and leaves the path, sizes and root radios for init_options_panel to
// fill. It must finish before connect_clicks, which uses ppb_browse and the Cancel and Save
// buttons made here.
bool ScanPage::create_options_panel() {
    YB_LOG_AS("ScanPage::create_options_panel", 8, "Entering");
    pp_options = new yb_gPanel(this, QStringLiteral("pp_options"), true);
    pp_options->hide();

    ptb_criteria = new yb_gItalic(
        this, QStringLiteral("ptb_criteria"),
        tr("The integrated scanning tool starts the search process at the folder specified "
           "below. To fine tune selection filter of files to backup, see 'filer zone' below.If "
           "you want to apply these criterias to the automatic backup then check the box titled "
           "'Use file selection criteria as default backup options'."));
    ptb_criteria->setWordWrap(true);
    ptb_criteria->setMinimumSize(3, 10);

    auto* path = new yb_gBlockFrame(this, QStringLiteral("pgb_path"));
    auto* pgrid = new QGridLayout(path);
    pgrid->addWidget(new yb_gBold(path, QString(), tr("Select your searching folder :")), 0, 0, 1, 2);
    prb_all = new yb_gRadioButton(this, QStringLiteral("prb_all"), tr("entire machine"));
    prb_users = new yb_gRadioButton(this, QStringLiteral("prb_users"), tr("all users accounts"));
    prb_cur = new yb_gRadioButton(this, QStringLiteral("prb_cur"), tr("only my account"));
    prb_path = new yb_gRadioButton(this, QStringLiteral("prb_path"), tr("scan folder"));
    ple_path = new yb_gLineEdit(this, QStringLiteral("ple_path"), 1);
    ppb_browse = new yb_gPushButton(this, QStringLiteral("ppb_browse"), tr("Browse..."));
    pgrid->addWidget(prb_all, 1, 0, 1, 2);
    pgrid->addWidget(prb_users, 2, 0, 1, 2);
    pgrid->addWidget(prb_cur, 3, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(prb_path);
    row->addWidget(ple_path, 1);
    row->addWidget(ppb_browse);
    // Adding the row to the grid makes path the parent of prb_path too, as it is for the other
    // three radios; Qt groups exclusive radio buttons by their parent.
    pgrid->addLayout(row, 4, 0, 1, 2);

    intro = new yb_gItalic(
        this, QStringLiteral("intro"),
        tr("You specify files size limits to prevent very small files or big files to be backed "
           "up (allowed units are <b>KB</b>, <b>MB</b> and <b>GB</b>). To select an unlimited "
           "maximum file size you set the value '0 KB' (zero) into the maximum size edition "
           "field below."));
    intro->setWordWrap(true);

    auto* filter = new yb_gBlockFrame(this, QStringLiteral("pgb_filter"));
    auto* types = new QGridLayout;
    criteria.make_type_boxes(this, filter, types, &pcb_video, &pcb_audio, &pcb_image);
    auto* sizes = new QGridLayout;
    criteria.make_size_fields(this, filter, sizes, &ple_max, &ple_min);
    auto* frow = new QHBoxLayout(filter);
    frow->addStretch(1);
    frow->addLayout(types);
    frow->addStretch(1);
    frow->addLayout(sizes);
    frow->addStretch(1);

    pcb_use = new yb_gCheckBox(this, QStringLiteral("pcb_use"),
                               tr("Use file selection criteria as default backup options"));
    // Ticked from the start, so save_info asks for the criteria to go with the rows unless the
    // user unticks it.
    pcb_use->setChecked(true);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(10, 10, 10, 10);
    content->setSpacing(3);
    content->addWidget(ptb_criteria);
    content->addSpacing(15);
    content->addWidget(path);
    content->addSpacing(10);
    content->addWidget(intro);
    content->addSpacing(5);
    content->addWidget(filter);
    content->addWidget(pcb_use);
    content->addStretch(1);
    pp_options->add_layout(content);

    pbb_o_toolbar = new yb_gButtonBar(this, QStringLiteral("pbb_o_toolbar"));
    ptb_o_cancel = new yb_gToolButton(pbb_o_toolbar, QStringLiteral("ptb_o_cancel"), QString(), tr("Cancel"));
    ptb_o_save = new yb_gToolButton(pbb_o_toolbar, QStringLiteral("ptb_o_save"), QString(), tr("Save"));
    for (yb_gToolButton* b : {ptb_o_cancel, ptb_o_save}) b->setAutoRaise(false);
    pbb_o_toolbar->add_spacer();
    pbb_o_toolbar->add_widget(ptb_o_cancel);
    pbb_o_toolbar->add_widget(ptb_o_save);
    pbb_o_toolbar->setIconSize(QSize(14, 14));
    pbb_o_toolbar->setStyleSheet(QStringLiteral(
        "yb_gButtonBar { border-top: 1px outset grey; border-left: 0px outset grey; border-right: "
        "0px outset grey; border-bottom: 0px outset grey; background-color: grey;}"));
    // The index is capped by the number of items present: a layout of one item gets the bar at
    // index 1, one of five items at index 2.
    pp_options->sublayout->insertWidget(std::min(2, int(pp_options->sublayout->count())), pbb_o_toolbar);

    // Comes last because the five widgets must exist. bind takes the audio box before the video
    // box, while make_type_boxes above returns video first; the boxes share one type, so the
    // compiler would not notice a swap.
    criteria.bind(this, ple_max, ple_min, pcb_audio, pcb_video, pcb_image);
    return true;
}

bool ScanPage::set_criteria(yb_elem* record) {
    return criteria.set_criteria(record);
}

bool ScanPage::update_filetype_info() {
    return criteria.update_filetype_info();
}

bool ScanPage::extensions_from_filter(char* buf, size_t size) {
    return criteria.extensions_from_filter(buf, size);
}

bool ScanPage::init_page() {
    YB_LOG_AS("ScanPage::init_page", 8, "Entering");
    YB_LOG_AS("ScanPage::init_page", 8, "Normal end");
    return true;
}

bool ScanPage::first_init_page() {
    YB_LOG_AS("ScanPage::first_init_page", 8, "Entering");
    setCloseFocus();
    // Both request pointers are null before the first request as well as after the last reply;
    // this flag lets is_idle tell the two apart.
    first_init_done_ = true;
    filetype_request_ = post_request("FILETYPE_LIST_ALL", 0, nullptr, nullptr);
    return true;
}

// The returned pointer is the key to the reply: reply_event compares it with the sender, so the
// caller has to keep it.
yb_gTra* ScanPage::post_request(const char* trans, int argc, void** values, int* types) {
    return page_group_request(this, "serv_transmaster", trans, 1, argc, values, types);
}

bool ScanPage::update_filetype_list(yb_list* list) {
    static const char* const L = "ScanPage::update_filetype_list";
    YB_LOG_AS(L, 8, "Entering");
    if (!list) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    // The page owns the list it holds, so the old one is freed before its pointer is overwritten.
    if (criteria.filetype_list) yb_list_del(criteria.filetype_list);
    criteria.filetype_list = list;
    update_filetype_info();
    // Sent as a one-byte integer, so only the low eight bits count: 259 goes out as 3.
    uint8_t category = uint8_t(criteria.category & 0xff);
    void* values[1] = {&category};
    int types[1] = {YB_UINT1};
    extension_request_ = post_request("EXTTYPE_PER_CATEGORYID", 1, values, types);
    return true;
}

// Last link of the opening chain: with both lists in place the scan can start, and its result is
// this method's result.
bool ScanPage::update_extension_list(yb_list* list) {
    static const char* const L = "ScanPage::update_extension_list";
    YB_LOG_AS(L, 8, "Entering");
    if (!list) {
        YB_BADEND_AS(L, 3);
        return false;
    }
    if (criteria.extension_list) yb_list_del(criteria.extension_list);
    criteria.extension_list = list;
    return start_scan();
}

// Takes the reply of a pending list request through three stages: match the sender, check the row,
// hand over the list. True means that the reply was dealt with, which includes a refusal shown to
// the user; a failure of the update that follows is not passed on. The traces carry the name of
// gui_event, its caller.
bool ScanPage::reply_event(QObject* from, QObject* arg) {
    static const char* const L = "ScanPage::gui_event";
    // The page deletes every reply row once handled.
    std::unique_ptr<yb_gVector> row(page_reply_row(arg));
    // The null test is needed because a request pointer is null when nothing is pending, and a
    // null sender would then match it.
    const bool filetypes = from && from == filetype_request_;
    if (!filetypes && !(from && from == extension_request_)) return false;
    // Cleared before the row is checked, so that a lost connection or a bad row does not leave the
    // page waiting for ever.
    if (filetypes)
        filetype_request_ = nullptr;
    else
        extension_request_ = nullptr;
    const char* trans = filetypes ? "FILETYPE_LIST_ALL" : "EXTTYPE";
    QString refusal;
    int check = page_reply_check(row.get(), trans, L, YB_LIST, &refusal);
    // A refusal is a code and its text; one that carries a list is of no known shape.
    if (check == PAGE_REPLY_REFUSED && row->argc != 2) {
        YB_LOG_AS(L, 3, "Bad type of argument returned by %s transac", trans);
        check = PAGE_REPLY_BAD;
    }
    switch (check) {
        case PAGE_REPLY_NULL:
            YB_LOG_AS(L, 1, "Connection error");
            message(tr("Connection error"), 5);
            return false;
        case PAGE_REPLY_BAD:
            return false;
        case PAGE_REPLY_REFUSED:
            message(refusal, 5);
            return true;
        default:
            break;
    }
    // The row gives up its list to the page.
    auto* list = static_cast<yb_list*>(row->values[1]);
    // The list now belongs to the page; left in the slot, it would still be reachable through the
    // row, which is deleted on return.
    row->values[1] = nullptr;
    if (filetypes)
        update_filetype_list(list);
    else
        update_extension_list(list);
    return true;
}

// The chain shows no idle gap to the GUI thread: the handler that clears one request pointer also
// posts the next request or starts the scan before it returns.
bool ScanPage::is_idle() const {
    return first_init_done_ && !filetype_request_ && !extension_request_ && !scan_thread;
}

// With a null elem the selected rows are sent, otherwise just that one row.
bool ScanPage::save_info(yb_elem* elem) {
    return criteria.send_result(this, pgb_browser, elem, pcb_use && pcb_use->isChecked(), kRequester);
}

bool ScanPage::display_options_panel() {
    if (!pp_options) create_options_panel();
    if (pgb_browser) pgb_browser->hide();
    pp_options->show();
    ptb_toolbar->enable(false);
    // Refills the fields from the stored values at each opening, which discards edits left behind
    // by Cancel.
    init_options_panel();
    set_window_mask(pp_options);
    return true;
}

// The way back from the options for Cancel, the panel's own close and a successful Save. It undoes
// each step of display_options_panel: panel visibility, tool bar and window mask.
bool ScanPage::display_default_panel() {
    if (!pgb_browser) create_default_panel();
    if (pp_options) pp_options->hide();
    pgb_browser->show();
    ptb_toolbar->enable(true);
    unset_window_mask();
    return true;
}

bool ScanPage::init_options_panel() {
    criteria.init_options_panel();
    ple_path->set_text(QString::fromUtf8(search_path_.c_str()));
    // A stored choice of 2 selects prb_users; a value other than the first three falls to
    // prb_path.
    yb_gRadioButton* radio = root_choice_ == ROOT_MACHINE ? prb_all
                             : root_choice_ == ROOT_USERS ? prb_users
                             : root_choice_ == ROOT_HOME  ? prb_cur
                                                          : prb_path;
    radio->enable(true);
    // The radios report RADIO_CS, posted; the fields follow the choice at once as well.
    radio_event(radio);
    update_filetype_info();
    return true;
}

// The path field and its button follow whichever radio is checked when the event arrives (the
// events of an exclusive group come in either order).
bool ScanPage::radio_event(QObject*) {
    const bool on = prb_path->isChecked();
    ple_path->setEnabled(on);
    ppb_browse->setEnabled(on);
    return true;
}

bool ScanPage::open_rootpath_dialog() {
    static const char* const L = "ScanPage::open_rootpath_dialog";
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setFileMode(QFileDialog::Directory);
    dialog_->setOption(QFileDialog::ShowDirsOnly, true);
    dialog_->setOption(QFileDialog::ReadOnly, true);
    // Starts from the text now in the field, which may not be saved yet. The chosen folder also
    // goes to the field alone, and search_path_ changes when the field is stored.
    dialog_->setDirectory(ple_path->text());
    if (dialog_->exec() != QDialog::Accepted) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    const QStringList chosen = dialog_->selectedFiles();
    if (!chosen.isEmpty()) ple_path->set_text(chosen.first());
    return true;
}

// The path field into the search path: false for an empty field or one over the bound.
static bool path_from_field(yb_gLineEdit* field, std::string* out) {
    const QByteArray text = field->text().toUtf8();
    // A failure leaves *out untouched, so the previous search path survives an empty or overlong
    // field.
    if (text.isEmpty() || size_t(text.size()) > ScanPage::kPathMax) return false;
    *out = text.toStdString();
    return true;
}

// Saves step by step, not all or nothing: each value is stored before the next is read. If the
// maximum reads as 500 and the minimum cannot be read, the new maximum stays in both criteria and
// the listing filter, while the old minimum and extensions remain. Keep each criteria value and
// its filter setter together so that the two agree.
bool ScanPage::save_criteria_info() {
    static const char* const L = "ScanPage::save_criteria_info";
    YB_LOG_AS(L, 8, "Entering");
    const std::pair<yb_gRadioButton*, int> radios[] = {
        {prb_all, ROOT_MACHINE}, {prb_users, ROOT_USERS}, {prb_cur, ROOT_HOME}, {prb_path, ROOT_PATH}};
    // 0 can stand for "none checked" because the Root values start at 1.
    int choice = 0;
    for (const auto& [radio, value] : radios)
        if (!choice && radio->isChecked()) choice = value;
    if (!choice) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    // The choice stays stored whatever fails next.
    root_choice_ = choice;
    // The field is read just for a chosen folder; with the other roots its text is ignored and
    // search_path_ keeps its value.
    if (choice == ROOT_PATH && !path_from_field(ple_path, &search_path_)) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    int64_t size = 0;
    if (!criteria.read_size(ple_max, &size)) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    criteria.max_size = size;
    listing_filter::set_max_file_size(size);
    if (!criteria.read_size(ple_min, &size)) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    criteria.min_size = size;
    listing_filter::set_min_file_size(size);
    // 1023 bytes and the terminating zero, the same limit that set_search_extension checks.
    char buf[listing_filter::kExtensionMax + 1];
    // The boxes are read first; the extension text is built only if that succeeds.
    if (!criteria.filter_from_boxes() || !extensions_from_filter(buf, sizeof buf)) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    listing_filter::set_search_extension(buf);
    YB_LOG_AS(L, 8, "Normal end");
    return true;
}

// Unlike save_criteria_info, this needs a valid path field whichever radio is checked, and it
// leaves root_choice_ alone.
bool ScanPage::update_criteria_info() {
    static const char* const L = "ScanPage::update_criteria_info";
    if (!path_from_field(ple_path, &search_path_) || !criteria.update_criteria_info()) {
        YB_BADEND_AS(L, 5);
        return false;
    }
    return true;
}

bool ScanPage::size_field_event(QObject* from) {
    int64_t size = 0;
    // Lets other fields such as ple_path pass, and guarantees that the cast below gets one of the
    // two size fields.
    if (from != ple_max && from != ple_min) return true;
    // Only checked: the value is stored by Save.
    return criteria.read_size(static_cast<yb_gLineEdit*>(from), &size);
}

void ScanPage::connect_clicks() {
    // A lambda because save_info has a default argument, which a member pointer would not supply;
    // the call without a row sends the selected ones.
    ptb_add->on_click(this, [this] { save_info(); });
    // The state is read at the moment of the click, so one button both starts and stops.
    ptb_scan->on_click(this, [this] { scanning() ? stop_scan() : start_scan(); });
    ptb_advanced->on_click(this, &ScanPage::display_options_panel);
    ppb_browse->on_click(this, &ScanPage::open_rootpath_dialog);
    ptb_o_cancel->on_click(this, &ScanPage::display_default_panel);
    ptb_o_save->on_click(this, [this] {
        // A failed save skips display_default_panel, so the options stay open with the user's
        // input for correction.
        if (!save_criteria_info() || !display_default_panel()) YB_BADEND_AS("ScanPage::gui_event", 3);
    });
    pac_select->on_click(this, [this] { save_info(); });
    pac_deselect->on_click(this, &ScanPage::display_options_panel);
}

// Offers each event to three handlers in turn: the page's life-cycle steps, then a ticked browser
// row, then the switch. The first two return at once when they take the event, so a code they
// claim does not reach its case below.
bool ScanPage::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const L = "ScanPage::gui_event";
    // Null when arg is of another type, hence the test before its element is used.
    auto* value = qobject_cast<yb_gGenericObject*>(arg);
    bool ok = true;
    if (yb_gLife_own_steps(this, code, &ok)) return ok;
    // Ticking a row hands over that row alone, without waiting for the Add button.
    if (yb_elem* row = ticked_row(pgb_browser, from, code, arg)) {
        save_info(row);
        return true;
    }
    switch (code) {
        case PAGE_REPLY:
            return reply_event(from, arg);
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            pgb_browser->clear_buffer(1, 1);
            // This only asks the scan to stop; the window is hidden without waiting, and the end
            // of the worker arrives later as THREAD_ET.
            if (scanning()) stop_scan();
            hide_window();
            break;
        case LINEEDIT_EF:
            ok = size_field_event(from);
            break;
        case PUSHBUTTON_CK:
        case ACTION_CK:
            // The page's buttons and actions run their own slots (connect_clicks).
            YB_BADEND_AS(L, 3);
            return false;
        case VIEWLIST_2C:
            if (value && value->elem) yb_list_displayelem_with_level(value->elem, 0, 5);
            break;
        case RADIO_CS:
            radio_event(from);
            break;
        case THREAD_ET:
            thread_end(from);
            break;
        case PANEL_CLOSE:
            // Other panels may send the same code; just the options panel leads back to the
            // browser.
            if (from == pp_options) display_default_panel();
            break;
        default:
            break;
    }
    // Within the switch only LINEEDIT_EF writes ok, so this trace reports a size field that could
    // not be read.
    if (!ok) YB_BADEND_AS(L, 3);
    return ok;
}
