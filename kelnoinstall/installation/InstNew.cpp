/*
 * Runs the installation as a chain of daemon requests in which each accepted reply posts the next
 * one: declare or check the host, fetch the certificate, list the groups, fetch their daemon
 * addresses, register the key, create the storages. Control enters at gui_event; on_reply matches
 * a reply with the remembered request pointers and calls its handler. An automatic face and a
 * manual face share this chain, and restart_chain puts its state back for another run. Once it is
 * done, Next tests the default group's daemon and opens the subscription page.
 */
#include "InstNew.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <openssl/crypto.h>

#include "InstIntro.h"
#include "ReplyRow.h"
#include "cert_download.h"
#include "current_group.h"
#include "dv_common.h"
#include "dv_net.h"
#include "grpd_lookup.h"
#include "page_reply.h"
#include "userkey.h"
#include "yb_conn.h"
#include "yb_convert.h"
#include "yb_file.h"
#include "yb_gBackupWPages.h"
#include "yb_gCheckBox.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gFrame.h"
#include "yb_gGenericObject.h"
#include "yb_gIconButton.h"
#include "yb_gImage.h"
#include "yb_gInfoFrame.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gLoading.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gProgressBar.h"
#include "yb_gPushButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gTextBrowser.h"
#include "yb_gThreadRun.h"
#include "yb_gToolBox.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_string.h"
#include "page_paths.h"

namespace {

// check_storage multiplies by these binary units and init_storage divides by them, so 5 GB stands
// for 5 * 1073741824 = 5368709120 bytes in both directions.
constexpr int64_t kGiB = 1073741824, kMiB = 1048576, kKiB = 1024;
// The longest pass phrase: it is held with its terminator in 1024 bytes.
constexpr int kMaxPhrase = 1023;
// The program's version as the declaration sends it.
constexpr const char* kVersion = "1.2.4";

// One picture per step block: index i belongs to step i + 1, in the order of the texts in
// create_oneshot_content.
const char* const kBlockImages[5] = {":/images/kelno_host.png", ":/images/folder_home.png",
                                     ":/images/kelno_group.png", ":/images/file_locked.png",
                                     ":/images/kelno_volume.png"};

// A list-level property, null when the list or the property is missing.
const char* lprop(yb_list* l, const char* name) {
    return l ? yb_list_getlprop(l, name) : nullptr;
}

// Both callers pass key material, so the intermediate C string is wiped before it is freed. A
// failed conversion gives an empty string. The returned copy is the caller's to clear with wipe().
std::string hex_of(const unsigned char* bytes, int len) {
    char* text = yb_convert_block2string(bytes, len);
    std::string s = text ? text : "";
    if (text) OPENSSL_cleanse(text, strlen(text));
    yb_free(text);
    return s;
}

// clear() alone would leave the characters in the buffer. OPENSSL_cleanse overwrites them in a way
// the optimiser does not drop, unlike a plain memset on memory that is not read again.
void wipe(std::string* s) {
    if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
    s->clear();
}

// A list for a request; the request deep-copies it, so it is freed after posting.
struct OwnedList {
    // Null when the allocation fails, so users test l before adding the first property. The
    // destructor then covers their early returns.
    yb_list* l = yb_list_newlist();
    ~OwnedList() { yb_list_del(l); }
};

}  // namespace

// Static, so it outlives a retry: group_getinfo clears it when it asks for a default group, and
// restart_chain does not set it again.
bool InstNew::default_group_flag = true;
// Permits a single lookup of a newer group daemon address; on_nop clears it.
bool InstNew::retry_flag = true;

// Sets up just the two empty faces and their stack. The widgets inside them come later from
// create_default_content, which is why other methods test pointers such as pml_oneshot before
// drawing.
InstNew::InstNew(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("InstNew::InstNew", 8, "Entering");
    // Created without a parent, so the destructor has to delete it.
    dialog = new QFileDialog(nullptr, QString(), QString(), QString());
    pf_oneshot = new yb_gFrame(this, QStringLiteral("pf_oneshot"));
    pp_main = new yb_gPanel(this, QStringLiteral("pp_main"), true);
    psw_stack = new yb_gStackedWidget(this, QStringLiteral("psw_stack"));
    psw_stack->addWidget(pf_oneshot);
    psw_stack->addWidget(pp_main);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(psw_stack);
    setButtons();
    set_window_size(400, 500);
}

// Deletes the two objects that have no Qt parent, dialog and backup, and erases key bytes that an
// interrupted run may have left in pending_key.
InstNew::~InstNew() {
    delete dialog;
    delete backup;
    OPENSSL_cleanse(pending_key, sizeof pending_key);
    wipe(&host_ref);
    storage_pending.clear();
}

// Tells whether the automatic face is on screen. Step drawing and the Back button go by what is
// shown, not by InstIntro::oneshot.
bool InstNew::oneshot_face() const {
    return psw_stack && psw_stack->currentWidget() == pf_oneshot;
}

// ---- the form ----------------------------------------------------------------------------------

int InstNew::create_default_content() {
    if (!pp_main) return 0;
    // ptb_intro doubles as the mark that the form exists: create_expert_content makes it, so
    // opening the page again does not build a second set of widgets.
    if (!ptb_intro) {
        create_oneshot_content();
        create_expert_content();
        prepare_dockwidget();
    }
    return 1;
}

// Builds the automatic face from top to bottom: message and failure reason, progress bar, one row
// per step, and a Retry button that stays hidden until a run fails.
int InstNew::create_oneshot_content() {
    const QString texts[5] = {tr("Machine declared"), tr("Certificate installed"),
                              tr("Retreived list of group"),
                              tr("Personal security information saved"),
                              tr("Storage node creation done")};
    auto* grid = new QGridLayout(pf_oneshot);
    grid->setContentsMargins(2, 20, 2, 0);
    pdf_oneshot = new yb_gInfoFrame(this, QStringLiteral("pdf_oneshot"));
    auto* head = new QVBoxLayout(pdf_oneshot);
    pml_oneshot = new yb_gMultiLabel(this, QStringLiteral("pml_oneshot"),
                                     tr("Installation is running ..."));
    head->addWidget(pml_oneshot);
    pml_reason = new yb_gMultiLabel(this, QStringLiteral("pml_reason"), QString());
    // The reason can be a text sent by the server; plain format shows tags in it as characters
    // instead of rendering them.
    pml_reason->setTextFormat(Qt::PlainText);
    pml_reason->setWordWrap(true);
    pml_reason->hide();
    head->addWidget(pml_reason);
    grid->addWidget(pdf_oneshot, 0, 0);
    ppr_oneshot = new yb_gProgressBar(this, QStringLiteral("ppr_oneshot"), 1, 100);
    grid->addWidget(ppr_oneshot, 1, 0);
    for (int i = 0; i < 5; ++i) {
        // Object names count from 1 like the step numbers, while the arrays count from 0: step n
        // is found at index n - 1 throughout.
        const QString n = QString::number(i + 1);
        pdf_block[i] = new yb_gInfoFrame(this, QStringLiteral("pdf_block_") + n);
        pml_block[i] = new yb_gMultiLabel(this, QStringLiteral("pml_block_") + n, QString());
        pl_block[i] = new yb_gLoading(this, QStringLiteral("pl_block_") + n, QImage());
        auto* row = new QHBoxLayout(pdf_block[i]);
        row->addWidget(pl_block[i], 0);
        row->addSpacing(30);
        row->addWidget(pml_block[i], 10);
        pl_block[i]->set_default_image(
            yb_gImage::reduced_image(QString::fromLatin1(kBlockImages[i]), 30, 30));
        pml_block[i]->setText(texts[i]);
        // A step is drawn active from its start on: none is shown done before it is.
        pdf_block[i]->setEnabled(false);
        // Rows 0 and 1 hold the message and the bar, so the steps take rows 2 to 6 and Retry
        // follows on row 7.
        grid->addWidget(pdf_block[i], i + 2, 0);
    }
    ppb_retry = new yb_gPushButton(this, QStringLiteral("ppb_retry"), tr("Retry"));
    ppb_retry->hide();
    grid->addWidget(ppb_retry, 7, 0, Qt::AlignHCenter);
    grid->setRowStretch(8, 10);
    return 1;
}

// Builds the manual face. The link targets "server" and "key" in the text are the strings that
// gui_event compares under BROWSER_LC, so both places have to change together.
int InstNew::create_expert_content() {
    ptb_intro = new yb_gTextBrowser(this, QStringLiteral("ptb_intro"), 9, true);
    ptb_intro->set_html(
        tr("To proceed with Kelno installation you just have to select install button. A "
           "default storage node is going to be created for your group(s) with a predermined "
           "location.<br> However, if you want to set a specific location on a different folder "
           "or disk, click ") +
        QStringLiteral("<a href=\"server\">") + tr("here") + QStringLiteral("</a>") +
        tr(" and browse to the right folder.<br>By default a personal encryption key will be "
           "generated and saved. Otherwise, you can use a specific passphrase for key "
           "generation or tune ") +
        QStringLiteral("<a href=\"key\">") + tr("encryption") + QStringLiteral("</a>") +
        tr(" behavior."));
    pp_main->add_widget(ptb_intro, 0, nullptr);
    // The first two labels share the name "decl"; the code tells them apart by their index in
    // pl_steps.
    const char* names[5] = {"decl", "decl", "group", "security", "storage"};
    const QString texts[5] = {tr("1. Machine declared "), tr("2. Certificate installed "),
                              tr("3. Retreived list of group "),
                              tr("4. Personal security information saved"),
                              tr("5. Storage node creation done")};
    for (int i = 0; i < 5; ++i) {
        pl_steps[i] = new yb_gLabel(this, QString::fromLatin1(names[i]), texts[i]);
        pl_steps[i]->enable(false);
        pp_main->add_widget(pl_steps[i], 0, nullptr);
    }
    pp_main->add_widget(new yb_gLabel(this, QString(), QString()), 0, nullptr);
    auto* row = new QHBoxLayout;
    row->addWidget(new yb_gLabel(this, QString(), QString()));
    ppb_start = new yb_gIconButton(this, QStringLiteral("ppb_start"), tr("Start install"),
                                   QIcon(QStringLiteral(":images/kelno_ok.png")), QIcon());
    ppb_start->setAutoRaise(false);
    row->addWidget(ppb_start);
    row->addWidget(new yb_gLabel(this, QString(), QString()));
    pp_main->add_layout(row);
    pp_main->add_widget(new QLabel, 10, nullptr);
    return 1;
}

// Creates the storage, key and help sections in a tool box that stays hidden until
// open_storage_window, open_key_window or a failed check docks it.
int InstNew::prepare_dockwidget() {
    pp_storage = new yb_gPanel(this, QStringLiteral("pp_storage"), true);
    auto* grid = new QGridLayout;
    grid->addWidget(new yb_gLabel(this, QString(), tr("Location:")), 0, 0);
    ple_storage = new yb_gLineEdit(this, QStringLiteral("ple_storage"), 0);
    grid->addWidget(ple_storage, 1, 0, 1, 2);
    ppb_storage = new yb_gPushButton(this, QStringLiteral("ppb_storage"), tr("Browse"));
    grid->addWidget(ppb_storage, 1, 2);
    grid->addWidget(new yb_gLabel(this, QString(), tr("Capacity:")), 2, 0);
    ple_capacity = new yb_gLineEdit(this, QStringLiteral("ple_capacity"), 0);
    // In a Qt input mask 0 is an optional digit, A a required letter, and > turns what follows to
    // upper case. The number therefore has four digits at most, and the blank before the unit is
    // where check_storage splits the text.
    ple_capacity->setInputMask(QStringLiteral("0000 >A>A;"));
    grid->addWidget(ple_capacity, 3, 0);
    grid->addWidget(new yb_gLabel(this, QString(), tr("(ex: 5 GB)")), 3, 1);
    grid->addWidget(new yb_gLabel(this, QString(), QString()), 4, 0);
    grid->setRowStretch(4, 10);
    grid->setColumnStretch(1, 2);
    pp_storage->add_layout(grid);

    pp_key = new yb_gPanel(this, QStringLiteral("pp_key"), true);
    ptb_crypt = new yb_gTextBrowser(this, QStringLiteral("ptb_crypt"), 9, true);
    ptb_crypt->set_html(
        tr("Your data will be encrypted before to be transfered to remote peer. A 'personal' "
           "key is used for the encryption process. Please, enter a pass phrase to generate "
           "your encryption key. <br>A copy of this key can be stored with your Kelno account. "
           "It is used automatically for any restoration. You need to make sure to keep a copy "
           "of this pass phrase in case your machine becomes fully unavailable. For more "
           "information slide to ") +
        QStringLiteral("https://www.kelno.example </p>"));
    pp_key->add_widget(ptb_crypt, 0, nullptr);
    auto* fields = new QVBoxLayout;
    fields->addWidget(new yb_gLabel(this, QString(), tr("Encryption pass phrase:")));
    // Password mode: the pass phrase is never shown on screen.
    ple_crypt = new yb_gLineEdit(this, QStringLiteral("ple_crypt"), 3);
    fields->addWidget(ple_crypt);
    fields->addWidget(new yb_gLabel(this, QString(), tr("Confirm encryption pass phrase:")));
    ple_conf = new yb_gLineEdit(this, QStringLiteral("ple_conf"), 3);
    fields->addWidget(ple_conf);
    pp_key->add_layout(fields);
    ptb_key = new yb_gTextBrowser(this, QStringLiteral("ptb_key"), 2, true);
    ptb_key->set_html(tr("If you don't want to store a copy of your pass phrase with your Dorv "
                         "account, uncheck the box bellow.</p>"));
    pp_key->add_widget(ptb_key, 0, nullptr);
    // Decides in save_key_info whether the key itself goes into the request; its reference is sent
    // either way.
    pcb_key = new yb_gCheckBox(this, QStringLiteral("pcb_key"),
                               tr("If you want to store a copyonto your dorv account"));
    pp_key->add_widget(pcb_key, 0, nullptr);
    pp_key->add_widget(new QLabel, 10, nullptr);

    ptb_help = new yb_gTextBrowser(this, QStringLiteral("ptb_help"), 9, true);
    ptb_help->set_html(tr("The integrated scanning tool starts at the folder set in Root folder "
                          "section. To tune selection filter of files to backup, go to the file "
                          "section."));
    pt_toolbox = new yb_gToolBox(this, QStringLiteral("pt_toolbox"));
    pt_toolbox->addItem(pp_storage, QIcon(), tr("Storage configuration"));
    pt_toolbox->addItem(pp_key, QIcon(), tr("Encryption options"));
    pt_toolbox->addItem(ptb_help, QIcon(), tr("Help"));
    pt_toolbox->hide();
    return 1;
}

// Picks the face from InstIntro::oneshot. The automatic face starts the chain at once, whereas the
// manual one waits for ppb_start.
int InstNew::display_default_content() {
    if (!create_default_content()) return 0;
    if (!InstIntro::oneshot) {
        psw_stack->setCurrentWidget(pp_main);
        return 1;
    }
    if (backButton) backButton->set_text(tr("Close"));
    // Must be the current widget before declare_host runs, because block_busy draws only while
    // oneshot_face() is true.
    psw_stack->setCurrentWidget(pf_oneshot);
    declare_host();
    return 1;
}

// Runs whenever the page is about to open. On the automatic face the chain is already started when
// the fields are reset, but its later steps run on replies: they then find the default folder and
// an empty pass phrase, for which save_key_info generates one.
int InstNew::init_page() {
    display_default_content();
    for (yb_gLabel* l : pl_steps)
        if (l) l->enable(false);
    update_page(false);
    ple_crypt->clear();
    ple_conf->clear();
    pcb_key->enable(true);
    init_storage();
    use_window_dockwidget_default(true);
    return 1;
}

// Shows the capacity in the largest unit with a nonzero quotient. Integer division drops the rest:
// 5368709120 bytes read "5 GB", and 1610612736 bytes, one and a half units, read "1 GB".
int InstNew::init_storage() {
    const char* app = dorv_app_dir();
    ple_storage->set_text(QString::fromUtf8(app ? app : "") + QStringLiteral("/storage"));
    QString text;
    if (capacity / kGiB)
        text = QStringLiteral("%1 GB").arg(capacity / kGiB);
    else if (capacity / kMiB)
        text = QStringLiteral("%1 MB").arg(capacity / kMiB);
    else if (capacity / kKiB)
        text = QStringLiteral("%1 KB").arg(capacity / kKiB);
    else
        text = QStringLiteral("%1 B").arg(capacity);
    ple_capacity->set_text(text);
    return 1;
}

// Ties the Next button to the state of the installation. finished remembers that state, so that
// on_reply can take Next away again when another reply comes in.
void InstNew::update_page(bool done) {
    finished = done;
    nextEnabled(done);
    if (done && nextButton) set_focus(nextButton);
}

// Reached from the "server" link and from check_limits, which uses it to lead the user to the
// field it refused.
int InstNew::open_storage_window() {
    pt_toolbox->set_current(pp_storage);
    set_window_dockwidget(pt_toolbox, 3);
    set_focus(ple_storage);
    return 1;
}

int InstNew::open_key_window() {
    pt_toolbox->set_current(pp_key);
    set_window_dockwidget(pt_toolbox, 3);
    set_focus(ple_crypt);
    return 1;
}

// Returns 0 and leaves the location field as it was when the dialog is cancelled or nothing is
// selected.
int InstNew::open_dialog() {
    // Qt wants this option set before other dialog properties are changed, as it decides which
    // dialog implementation they apply to.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::ReadOnly, true);
    dialog->setDirectory(ple_storage->text());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return 0;
    ple_storage->set_text(dialog->selectedFiles().first());
    return 1;
}

// Two empty fields compare equal and pass: an empty phrase is valid input and asks save_key_info
// to generate one. On a mismatch the key section is opened with the focus on the confirmation.
int InstNew::check_key() {
    const QByteArray crypt = ple_crypt->text().toUtf8();
    const QByteArray conf = ple_conf->text().toUtf8();
    if (crypt == conf) return 1;
    YB_LOG_AS("InstNew::check_key", 5, "Crypt and conf comparison failure");
    message(tr("Crypt and conf comparaison failure"));
    pt_toolbox->set_current(pp_key);
    set_window_dockwidget(pt_toolbox, 3);
    set_focus(ple_conf);
    return 0;
}

// Turns the capacity text into bytes and stores the result in capacity, which a refusal leaves
// unchanged. "35 GB" splits into "35" and "GB" and gives 35 * 1073741824 = 37580963840.
int InstNew::check_storage() {
    const QStringList parts = ple_capacity->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool number = false;
    // With fewer than two parts nothing is converted and number stays false, so the branch that
    // reads parts[1] is not entered.
    const long long count = parts.size() >= 2 ? parts[0].toLongLong(&number) : 0;
    QString error;
    if (parts.size() < 2 || !number) {
        error = tr("Wrong capacity syntax (ie: 35 GB)");
    } else {
        // Empty parts were skipped in the split, so parts[1] has at least one character. That
        // first letter alone selects the unit.
        const QChar unit = parts[1].at(0);
        const int64_t factor = unit == QLatin1Char('K')   ? kKiB
                               : unit == QLatin1Char('M') ? kMiB
                               : unit == QLatin1Char('G') ? kGiB
                                                          : 0;
        // A factor of 0 stands for an unknown unit and falls through to the error below.
        if (factor) {
            capacity = int64_t(count) * factor;
            return 1;
        }
        error = tr("Wrong volume size unit (GB, MB and KB only)");
    }
    message(error);
    pt_toolbox->set_current(pp_storage);
    set_window_dockwidget(pt_toolbox, 3);
    set_focus(ple_capacity);
    return 0;
}

int InstNew::check_limits() {
    // The limit counts UTF-8 bytes, not characters: 600 letters "é" take 1200 bytes and are
    // refused.
    if (ple_crypt->text().toUtf8().size() > kMaxPhrase) {
        message(tr("The pass phrase is too long (1023 bytes at most)"));
        open_key_window();
        return 0;
    }
    const QString folder = ple_storage->text();
    if (folder.isEmpty() || !folder.startsWith(QLatin1Char('/'))) {
        message(tr("Please provide an absolute storage folder"));
        open_storage_window();
        return 0;
    }
    return 1;
}

// ---- the sequence --------------------------------------------------------------------------------

yb_gTra* InstNew::post_core(const char* trans, int count, void** values, int* types) {
    auto* t = new yb_gTra(this, yb_gDorv::get_daemon_hostid(), yb_gDorv::get_daemon_hostname(),
                          int(yb_gDorv::get_daemon_port()), yb_gDorv::get_login(),
                          yb_gDorv::get_password(), "serv_transcore", trans, 1, count, values,
                          types, 1, 25);
    post(2, this, this, 0, t);
    return t;
}

// Logs a failure and returns false, so that a handler can leave with "return stop(...)"; methods
// returning int turn it into 0. With a null reason only the bad end is logged.
bool InstNew::stop(const char* why) {
    if (why) YB_LOG_AS("InstNew::gui_event", 3, "%s", why);
    YB_BADEND_AS("InstNew::gui_event", 3);
    return false;
}

// The variant of stop for failures the user has to read: the reason is shown at once and also kept
// in chain_reason, from which install_failed fills the automatic face.
bool InstNew::refuse(const QString& reason, const char* why) {
    message(reason);
    chain_reason = reason;
    return stop(why);
}

// Marks step n, from 1 to 5, as under way. busy_step is set on both faces, while the block is
// drawn on the automatic one only.
void InstNew::block_busy(int n) {
    busy_step = n;
    if (!oneshot_face()) return;
    pdf_block[n - 1]->setEnabled(true);
    pl_block[n - 1]->set_loading();
}

// Closes a failed run: Next is locked, and Start and Retry become usable again. A busy_step of 0
// means that no step was under way, so no block has to be cleared.
void InstNew::install_failed() {
    YB_LOG_AS("InstNew::install_failed", 5, "The installation stopped");
    update_page(false);
    if (ppb_start) ppb_start->enable(true);
    if (!pml_oneshot) return;
    // The step under way is the one that failed: it is no longer drawn as active.
    if (busy_step >= 1 && busy_step <= 5) {
        pl_block[busy_step - 1]->unset_loading();
        pdf_block[busy_step - 1]->setEnabled(false);
    }
    busy_step = 0;
    pml_oneshot->setText(tr("Installation failed"));
    // A step that failed without a word of its own (a malformed answer) is an internal error.
    pml_reason->set_text(chain_reason.isEmpty() ? tr("Internal error") : chain_reason);
    pml_reason->show();
    ppb_retry->show();
    ppb_retry->setEnabled(true);
}

// Reached from storage_create when there is no group to serve, and from on_storage after the last
// good reply.
void InstNew::install_finished() {
    if (pml_oneshot) pml_oneshot->setText(tr("Installation is finished"));
    if (pml_reason) pml_reason->hide();
    if (ppb_retry) ppb_retry->hide();
}

// Completes step n and moves the display on to the next one. The bar gains 20 per step, so step 3
// sets it to 60 and step 5 to 100. On the manual face the method ends after the label, with
// busy_step at 0.
void InstNew::step_done(int n, bool label) {
    busy_step = 0;
    if (label && pl_steps[n - 1]) pl_steps[n - 1]->enable(true);
    if (!oneshot_face()) return;
    pdf_block[n - 1]->setEnabled(true);
    pl_block[n - 1]->unset_loading();
    ppr_oneshot->setval(n * 20);
    if (n < 5) block_busy(n + 1);
}

// Start and Retry both come here. The typed fields and capacity are kept, so a retry runs with the
// same settings, and declare_host sees whether the machine was registered by the run before.
void InstNew::restart_chain() {
    // A new run: no step is done yet, and a reply of a former run is not this run's.
    ptra_declare = ptra_cert = ptra_groupcreate = ptra_grouplist = ptra_grpd = ptra_modify = nullptr;
    ptra_getinfo = nullptr;
    storage_pending.clear();
    storage_failed = false;
    chain_reason.clear();
    for (yb_gLabel* l : pl_steps)
        if (l) l->enable(false);
    if (pml_oneshot) {
        pml_oneshot->setText(tr("Installation is running ..."));
        pml_reason->hide();
        ppb_retry->hide();
        ppr_oneshot->setval(0);
        for (int i = 0; i < 5; ++i) {
            pl_block[i]->unset_loading();
            pdf_block[i]->setEnabled(false);
        }
    }
    declare_host();
}

// First step of the chain. A nonzero host id means that the machine was declared before, so the id
// is checked through validate_host; zero sends a new declaration describing the machine.
int InstNew::declare_host() {
    OwnedList info;
    if (!info.l) return stop("Can't allocate a list") ? 1 : 0;
    const uint32_t hostid = yb_gDorv::get_hostid();
    if (hostid) {
        YB_LOG_AS("InstNew::declare_host", 5, "Machine already declared with hostid %u", hostid);
        validate_host();
        message(tr("Machine already declared"));
        block_busy(1);
        return 1;
    }
    block_busy(1);
    // The zeroed buffer and the size less one keep the name terminated even if gethostname has to
    // cut it, a case in which POSIX does not promise a terminator. A failure or an empty name
    // falls back to the login.
    char name[1024] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        snprintf(name, sizeof name, "%s", yb_gDorv::get_login());
    char num[16];
    yb_list_addlprop(info.l, "HOSTNAME", name);
    snprintf(num, sizeof num, "%u", yb_gDorv::get_userid());
    yb_list_addlprop(info.l, "USERID", num);
    // The mask keeps the lowest byte, so the number sent lies between 0 and 255; the host type
    // below is treated alike.
    snprintf(num, sizeof num, "%u", unsigned(dorv_get_osid() & 0xff));
    yb_list_addlprop(info.l, "OSID", num);
    snprintf(num, sizeof num, "%u", unsigned(dorv_get_hosttype() & 0xff));
    yb_list_addlprop(info.l, "HOSTTYPE", num);
    yb_list_addlprop(info.l, "AVAILABILITY", "1");
    yb_list_addlprop(info.l, "IPADDRESS", "0.0.0.0");
    yb_list_addlprop(info.l, "VERSION", kVersion);
    yb_list_display_with_level(info.l, "Info list", 0, 5);
    void* values[1] = {info.l};
    int types[1] = {YB_LIST};
    ptra_declare = post_core("CORE_HOST_DECLARE", 1, values, types);
    return 1;
}

// Asks for the record of the stored host id, so that on_getinfo can compare its owner with the
// logged-in user before the chain goes on.
int InstNew::validate_host() {
    uint32_t hostid = yb_gDorv::get_hostid();
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    ptra_getinfo = post_core("HOST_GETINFO", 1, values, types);
    return 1;
}

int InstNew::certificate_getinfo() {
    uint32_t hostid = yb_gDorv::get_hostid();
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    // A retry can come while an earlier download is unfinished. That one is dropped before the new
    // request is posted, so the rows of two runs do not mix.
    cert_download_abort();
    ptra_cert = post_core("CORE_CERT_GETINFO", 1, values, types);
    return 1;
}

// Posted after the certificate and once more after on_group_create, so a newly created group is
// read back in the same way as existing ones.
int InstNew::group_list() {
    ptra_grouplist = post_core("CORE_GROUP_LIST", 0, nullptr, nullptr);
    return 1;
}

// Takes the list that on_group_list has just stored. An empty one leads round a loop:
// group_create_default, on_group_create, group_list, and back here with the new group in the list.
int InstNew::group_getinfo(yb_list* list) {
    if (!list) return stop("No group list") ? 1 : 0;
    if (!list->phead && default_group_flag) {
        YB_LOG_AS("InstNew::group_getinfo", 5, "There is no group => create default one");
        // Cleared before the request so that the loop is taken once. A second empty list goes on
        // to the daemon query instead of creating a group again.
        default_group_flag = false;
        group_create_default();
        return 1;
    }
    void* values[1] = {list};
    int types[1] = {YB_LIST};
    ptra_grpd = post_core("CORE_GRPDAEMON_GETINFO", 1, values, types);
    return 1;
}

int InstNew::group_create_default() {
    OwnedList info;
    if (!info.l) return 0;
    char num[16];
    // The QByteArray made by toUtf8() is a temporary that lives until the end of the full
    // expression, so constData() stays valid for the whole call.
    yb_list_addlprop(info.l, "NAME", (tr("Group of ") + window_pseudo()).toUtf8().constData());
    snprintf(num, sizeof num, "%u", yb_gDorv::get_userid());
    yb_list_addlprop(info.l, "ADMINID", num);
    yb_list_addlprop(info.l, "PROFILE", "2");
    yb_list_addlprop(info.l, "PRIVACY", "1");
    yb_list_addlprop(info.l, "EMAIL", "1");
    yb_list_addlprop(info.l, "SUBSCRIPTION", "1");
    yb_list_addlprop(info.l, "COMMENT",
                     tr("Default group created by the installation program").toUtf8().constData());
    void* values[1] = {info.l};
    int types[1] = {YB_LIST};
    ptra_groupcreate = post_core("GROUP_CREATE", 1, values, types);
    return 1;
}

// Puts the key into pending_key and registers its reference with the host. The key file is not
// written here but in on_modify, after the server has accepted, so a refused request leaves the
// present file as it was.
int InstNew::save_key_info() {
    static const char* const kName = "InstNew::save_key_info";
    char* path = dorv_cryptkey_file();
    if (!path) return stop("No key file path") ? 1 : 0;
    unsigned char local[1024] = {};
    // A missing or short file gives a count below KEY_LEN, which leads to the branch that makes a
    // new key.
    const int got = key_read(path, local, sizeof local);
    yb_free(path);
    std::string ref;
    // A key already in place that proves against the host's reference stays: earlier backups
    // made with it remain readable. Its reference is sent again.
    if (got >= KEY_LEN && !host_ref.empty() && key_proves(local, host_ref.c_str())) {
        YB_LOG_AS(kName, 5, "The local key proves against the host's reference: kept");
        // host_ref is filled by on_getinfo, so this branch needs a machine whose record carried a
        // reference. The phrase fields are not read in this case.
        memcpy(pending_key, local, KEY_LEN);
        ref = host_ref;
    } else {
        // An empty field means that the user chose no phrase. A generated string, turned into
        // text, takes its place, and the derivation below is the same for both.
        std::string phrase = ple_crypt->text().toUtf8().toStdString();
        if (phrase.empty()) {
            YB_LOG_AS(kName, 5, "Using default passphrase ");
            int slen = 0;
            unsigned char* str = key_generate_string(&slen);
            if (!str) return stop("Can't make a key string") ? 1 : 0;
            phrase = hex_of(str, slen);
            OPENSSL_cleanse(str, size_t(slen));
            yb_free(str);
        }
        // A fixed marker is logged in place of the phrase, which must not reach the log.
        YB_LOG_AS(kName, 5, "Phrase is '%s'", "<hidden>");
        unsigned char* key = key_generate(phrase.c_str(), nullptr);
        // Wiped before the result is tested, so the phrase is gone on the failing path too.
        wipe(&phrase);
        if (!key) return stop("Can't derive the key") ? 1 : 0;
        memcpy(pending_key, key, KEY_LEN);
        OPENSSL_cleanse(key, KEY_LEN);
        yb_free(key);
        // The reference is what key_proves tests a local key against on a later run.
        char* hex = key_reference_hex(pending_key);
        if (!hex) return stop("Can't make the key's reference") ? 1 : 0;
        ref = hex;
        yb_free(hex);
    }
    OPENSSL_cleanse(local, sizeof local);
    // Tells on_modify that pending_key really holds a key; without the flag it does not write the
    // key file.
    key_pending = true;
    OwnedList info;
    if (!info.l) return stop("Can't allocate a list") ? 1 : 0;
    yb_list_addlprop(info.l, "ENCRYPTREF", ref.c_str());
    std::string keyhex;
    // With the box unticked the request carries the reference alone, without the key.
    if (pcb_key->isChecked()) {
        keyhex = hex_of(pending_key, KEY_LEN);
        yb_list_addlprop(info.l, "ENCRYPTKEY", keyhex.c_str());
    }
    YB_LOG_AS(kName, 5, "Got readable key: '%s'", keyhex.empty() ? "" : "<hidden>");
    uint32_t hostid = yb_gDorv::get_hostid();
    void* values[2] = {&hostid, info.l};
    int types[2] = {YB_UINT4, YB_LIST};
    ptra_modify = post_core("HOST_MODIFY", 2, values, types);
    wipe(&keyhex);
    // The request holds its own copy: the page's copy of the key is wiped with the list.
    for (yb_prop* p = info.l->pprop; p; p = p->pnext)
        if (p->propval) OPENSSL_cleanse(p->propval, strlen(p->propval));
    return 1;
}

// Last step: posts one STORAGE_CREATE per group, with the same folder and capacity for each.
// on_storage then waits until the replies to all of them are in.
int InstNew::storage_create() {
    static const char* const kName = "InstNew::storage_create";
    yb_list* groups = dorv_get_groupid_list();
    if (!groups) return stop("Can't read the group list") ? 1 : 0;
    // Without a group there is no storage to wait for, so no reply would ever complete the step.
    // The installation is closed as done right here, with the bar at 100.
    if (!groups->phead) {
        yb_list_del(groups);
        if (oneshot_face()) {
            pdf_block[4]->setEnabled(true);
            pl_block[4]->unset_loading();
            ppr_oneshot->setval(100);
        }
        message(tr("No storage group created"));
        update_page(true);
        install_finished();
        return 1;
    }
    QByteArray path = ple_storage->text().toUtf8();
    tounixdir(path.data());
    // tounixdir works on the raw buffer in place. Truncating at the terminator brings the
    // QByteArray's own length back in line with the text.
    path.truncate(int(strlen(path.constData())));
    for (PELEM e = groups->phead; e; e = e->pnext) {
        const char* gid = yb_list_getprop(e, "GROUPID");
        if (!gid) {
            // groups is a plain pointer without a guard, so this early return has to free it as
            // the normal path does.
            yb_list_del(groups);
            return stop("A group without GROUPID") ? 1 : 0;
        }
        YB_LOG_AS(kName, 5, "Processing for groupid=%s", gid);
        OwnedList info;
        if (!info.l) break;
        char num[32];
        yb_list_addlprop(info.l, "GROUPID", gid);
        yb_list_addlprop(info.l, "DESCRIPTION", "Created by the installation wizard");
        snprintf(num, sizeof num, "%u", yb_gDorv::get_hostid());
        yb_list_addlprop(info.l, "HOSTID", num);
        // int64_t is long on some platforms and long long on others; the cast makes the argument
        // match %lld on both.
        snprintf(num, sizeof num, "%lld", static_cast<long long>(capacity));
        yb_list_addlprop(info.l, "TOTALSPACE", num);
        yb_list_addlprop(info.l, "FSTYPEID", "2");
        const char* gname = yb_list_getprop(e, "GROUP_NAME");
        const QString name = gname ? QStringLiteral("%1 '%2'").arg(tr("default for group"),
                                                                   QString::fromUtf8(gname))
                                   : tr("default for the group");
        // NAME and PATH are cut to at most 1023 bytes, counted after the conversion to UTF-8.
        yb_list_addlprop(info.l, "NAME", name.toUtf8().left(kMaxPhrase).constData());
        yb_list_addlprop(info.l, "PATH", path.left(kMaxPhrase).constData());
        yb_list_display_with_level(info.l, "STORAGE_LIST:", 0, 5);
        void* values[1] = {info.l};
        int types[1] = {YB_LIST};
        // Three groups give three entries here. on_reply takes one out for each answer, and an
        // empty list means that the last answer has come.
        storage_pending.append(post_core("STORAGE_CREATE", 1, values, types));
    }
    yb_list_del(groups);
    // Holds the closing message of the storages, which on_storage shows once at the very end
    // instead of once per group.
    completion.clear();
    storage_failed = false;
    return 1;
}

// ---- replies -------------------------------------------------------------------------------------

bool InstNew::on_declare(yb_gVector* row) {
    pl_block[0]->unset_loading();
    if (!row) return refuse(tr("Connection error"), "Connection error");
    if (row->argc != 2 && row->argc != 3)
        return stop("Bad number of argument returned by CORE_HOST_DECLARE transac");
    const char* bad = "Bad type of argument returned by CORE_HOST_DECLARE transac";
    if (!is_int4(row, 0)) return stop(bad);
    if (row_int4(row, 0) == 0) {
        if (row->argc != 3 || !is_uint4(row, 1) || !is_text(row, 2)) return stop(bad);
        const uint32_t hostid = *static_cast<uint32_t*>(row->values[1]);
        YB_LOG_AS("InstNew::gui_event", 5, "Got hostid %u", hostid);
        yb_conn_set_hostid(hostid);
        // The id has to be in place before the chain goes on, because certificate_getinfo and the
        // later requests read it back through get_hostid(). A later run that finds it takes the
        // validate_host path.
        if (!yb_gDorv::set_hostid(hostid, true)) {
            return refuse(tr("Failed to update local hostid file"));
        }
        message(tr("You're server has been registered"));
        step_done(1);
        certificate_getinfo();
        return true;
    }
    if (row->argc == 2 && is_text(row, 1))
        return refuse(page_server_text(static_cast<const char*>(row->values[1])));
    if (row->argc == 3 && is_int4(row, 1) && is_text(row, 2))
        return refuse(page_server_text(static_cast<const char*>(row->values[2])));
    return stop(bad);
}

// Second way into the chain, for a machine that already has an id. It goes on if the record
// belongs to the logged-in user, keeps the key reference for save_key_info and joins the normal
// order at the certificate.
bool InstNew::on_getinfo(yb_gVector* row) {
    if (!row) return refuse(tr("Connection error"), "Connection error");
    if (row->argc != 2 && row->argc != 3)
        return stop("Bad number of argument returned by HOST_GETINFO transac");
    // A success carries the host's record, a refusal a text; other shapes are malformed.
    const bool ok_shape = is_int4(row, 0) && ((row_int4(row, 0) == 0 && row->argc == 3 &&
                                               is_list(row, 1) && is_text(row, 2)) ||
                                              (row_int4(row, 0) != 0 && is_text(row, row->argc - 1) &&
                                               (row->argc == 2 || is_int4(row, 1))));
    if (!ok_shape) return stop("Bad type of argument returned by HOST_GETINFO transac");
    if (row_int4(row, 0) != 0) {
        return refuse(tr("Wrong host id in hostid file"));
    }
    const uint32_t hostid = yb_gDorv::get_hostid();
    YB_LOG_AS("InstNew::gui_event", 5, "Got host info for hostid %u", hostid);
    auto* record = static_cast<yb_list*>(row->values[1]);
    unsigned int userid = 0;
    const char* uid = lprop(record, "USERID");
    // sscanf has to report one conversion, so a missing or non-numeric USERID counts as malformed
    // and is not taken for user 0.
    if (!uid || sscanf(uid, "%u", &userid) != 1) return stop("No USERID in the host's record");
    if (userid != yb_gDorv::get_userid()) {
        YB_LOG_AS("InstNew::gui_event", 5, "Hostid %u linked to an other userid", hostid);
        return refuse(tr("Wrong host id in hostid file"));
    }
    const char* ref = lprop(record, "ENCRYPTREF");
    // Cleared first, so that a record without ENCRYPTREF does not leave an earlier reference
    // behind for save_key_info to test the local key against.
    wipe(&host_ref);
    if (ref) host_ref = ref;
    message(tr("You're server is already registered"));
    step_done(1);
    certificate_getinfo();
    return true;
}

// One request is answered by several rows, so this method runs once per row. The chain advances on
// CERT_INSTALLED alone.
bool InstNew::on_cert(yb_gVector* row) {
    if (row && row->argc == 1) YB_LOG_AS("InstNew::gui_event", 5, "Got certificate for hostid %u",
                                         yb_gDorv::get_hostid());
    QString text;
    switch (cert_download_row(row, &text)) {
        case CERT_MORE:
            // ptra_cert stays set, so the next row of the same request finds its way back here.
            message(tr("Downloading security certificate...waiting"));
            return true;
        case CERT_INSTALLED:
            message(tr("Security certificate has been installed"));
            step_done(2);
            group_list();
            return true;
        case CERT_REFUSED:
            // A machine without its certificate cannot work: the installation stops there
            // (the old client.pem, if any, stays) and Retry asks again.
            return refuse(text.isEmpty() ? tr("Internal error") : text);
        default:
            return refuse(row ? tr("Internal error") : tr("Connection error"));
    }
}

bool InstNew::on_group_create(yb_gVector* row) {
    if (!row) return refuse(tr("Connection error"), "Connection error");
    if (row->argc != 2 && row->argc != 3)
        return stop("Bad number of argument returned by GROUP_CREATE transac");
    const char* bad = "Bad type of argument returned by GROUP_CREATE transac";
    if (!is_int4(row, 0)) return stop(bad);
    if (row_int4(row, 0) == 0) {
        // The list is asked for again instead of using this reply, so the new group passes through
        // on_group_list and is stored like the others.
        group_list();
        return true;
    }
    // The text is the last value in both shapes: index 1 of two values or index 2 of three.
    if (!is_text(row, row->argc - 1)) return stop(bad);
    return refuse(page_server_text(static_cast<const char*>(row->values[row->argc - 1])));
}

bool InstNew::on_group_list(yb_gVector* row) {
    QString refusal;
    // Success with a list, refusal with a text: anything else is malformed.
    QObject* holder = row;
    // For a list reply the shape test and the refusal text come from page_reply_check; the extra
    // test below covers the middle value of a refusal with three values.
    switch (page_reply_check(holder, "GROUP_LIST", "InstNew::gui_event", YB_LIST, &refusal)) {
        case PAGE_REPLY_OK:
            break;
        case PAGE_REPLY_REFUSED:
            if (row->argc == 3 && !is_int4(row, 1))
                return stop("Bad type of argument returned by GROUP_LIST transac");
            return refuse(refusal);
        default:
            return stop(nullptr);
    }
    YB_LOG_AS("InstNew::gui_event", 5, "Got group list for hostid %u", yb_gDorv::get_hostid());
    auto* list = static_cast<yb_list*>(row->values[1]);
    // Later steps read the groups through dorv_get_groupid_list, not from this reply, which is
    // destroyed when gui_event returns. They have to be stored before the chain goes on.
    if (!dorv_set_groupid(list)) return stop("Failed to update groupid file");
    message(tr("Group list available"));
    group_getinfo(list);
    return true;
}

// Saves one daemon record per group, which load_default_group reads for the default group when
// Next is pressed, and then completes step 3.
bool InstNew::on_grpd(yb_gVector* row) {
    if (!row) return refuse(tr("Connection error"), "Connection error");
    if (row->argc != 2 && row->argc != 3)
        return stop("Bad number of argument returned by GRPDAEMON_GETINFO transac");
    const char* bad = "Bad type of argument returned by GRDAEMON_GETINFO transac";
    if (!is_int4(row, 0)) return stop(bad);
    if (row_int4(row, 0) != 0) {
        if (!is_text(row, row->argc - 1)) return stop(bad);
        return refuse(page_server_text(static_cast<const char*>(row->values[row->argc - 1])));
    }
    if (!is_list(row, 1)) return stop(bad);
    YB_LOG_AS("InstNew::gui_event", 5, "Got group info for hostid %u", yb_gDorv::get_hostid());
    auto* list = static_cast<yb_list*>(row->values[1]);
    for (PELEM e = list->phead; e; e = e->pnext) {
        const char* gid = yb_list_getprop(e, "GROUPID");
        unsigned int g = 0;
        // An entry without a readable GROUPID is passed over, since there is no number to store it
        // under. A failed write, in contrast, ends the chain.
        if (!gid || sscanf(gid, "%u", &g) != 1) continue;
        if (!dorv_set_grpd(g, e)) {
            YB_LOG_AS("InstNew::gui_event", 3, "Failed to update groupid.%u file", g);
            return stop(nullptr);
        }
    }
    message(tr("Connexion parameters saved"));
    step_done(3);
    save_key_info();
    return true;
}

// Moves the key from the member into a local copy before looking at the reply, so pending_key is
// erased whatever the answer is. Each way out of the method wipes the local copy as well.
bool InstNew::on_modify(yb_gVector* row) {
    const bool had_key = key_pending;
    key_pending = false;
    unsigned char key[KEY_LEN];
    memcpy(key, pending_key, KEY_LEN);
    OPENSSL_cleanse(pending_key, sizeof pending_key);
    // Wipes the local key before reporting. The user reads the fixed text, while why goes to the
    // log alone and may be null.
    auto fail = [&](const char* why) {
        OPENSSL_cleanse(key, sizeof key);
        update_page(false);
        return refuse(tr("Failed to save encryption key"), why);
    };
    if (!row) {
        OPENSSL_cleanse(key, sizeof key);
        return refuse(tr("Connection error"), "Connection error");
    }
    if (row->argc != 2) return fail("Bad number of argument returned by USER_MODIFY transac");
    if (!is_int4(row, 0) || !is_text(row, 1))
        return fail("Bad type of argument returned by USER_MODIFY transac");
    // The server's text is shown for success and refusal alike; after a refusal, fail() follows
    // with its own message, which becomes the chain's reason.
    message(page_server_text(static_cast<const char*>(row->values[1])));
    if (row_int4(row, 0) != 0) return fail(nullptr);
    // Registered: the key replaces the key file; another key in its place is kept aside.
    char* path = dorv_cryptkey_file();
    // Evaluated from left to right: without a path or a prepared key the file is not touched, and
    // the step fails.
    const bool saved = path && had_key && key_replace(path, key);
    yb_free(path);
    OPENSSL_cleanse(key, sizeof key);
    if (!saved) return fail("Can't write the key file");
    step_done(4);
    storage_create();
    return true;
}

// Called once per storage request. on_reply has already removed the request from storage_pending,
// so an empty list here means that this was the last answer.
bool InstNew::on_storage(yb_gVector* row) {
    // Any failure of one storage request keeps the sequence from finishing, whatever the
    // other requests answer later.
    const bool storage_failed_before = storage_failed;
    // Assumed failed from the start and put back near the end, so an early return counts as a
    // failure without having to say so.
    storage_failed = true;
    if (!row) {
        YB_LOG_AS("InstNew::gui_event", 1, "Connection error");
        return refuse(tr("Connection error"));
    }
    const char* bad = "Bad type of argument returned by STORAGE_CREATE transac";
    if (row->argc == 2) {
        if (!is_int4(row, 0) || !is_text(row, 1)) return stop(bad);
        if (row_int4(row, 0) != 0)
            return refuse(page_server_text(static_cast<const char*>(row->values[1])));
        completion = tr("Storage node created");
    } else if (row->argc == 3) {
        if (!is_int4(row, 0) || !is_int4(row, 1) || !is_text(row, 2)) return stop(bad);
        const QString said = page_server_text(static_cast<const char*>(row->values[2]));
        // With three values, only 101 in the second place lets the sequence go on; another number
        // ends it as failed with the server's text.
        if (row_int4(row, 1) != 101) return refuse(said);
        message(said);
        YB_LOG_AS("InstNew::gui_event", 5, "Storage creation failed");
        completion.clear();
    } else {
        return stop("Bad number of argument returned by STORAGE_CREATE transac");
    }
    storage_failed = storage_failed_before;
    // With three groups the first two good replies leave here, as entries are still pending. The
    // third finds the list empty and finishes the installation, unless an earlier one had failed.
    if (!storage_pending.isEmpty() || storage_failed) return true;
    if (!completion.isEmpty()) message(completion);
    if (pl_steps[4]) pl_steps[4]->enable(true);
    step_done(5);
    update_page(true);
    install_finished();
    return true;
}

// ---- the hand-over -----------------------------------------------------------------------------

int InstNew::load_default_group() {
    static const char* const kName = "InstNew::load_default_group";
    yb_list* groups = dorv_get_groupid_list();
    if (!groups || !groups->phead) {
        yb_list_del(groups);
        return 0;
    }
    PELEM def = yb_list_finditem(groups, nullptr, "DEFAULT", nullptr);
    unsigned int gid = 0;
    const char* gtext = def ? yb_list_getprop(def, "GROUPID") : nullptr;
    if (def) yb_list_displayelem_with_level(def, 0, 5);
    // gtext points into an element of groups, so the number is read before the list is freed.
    const bool has_gid = gtext && sscanf(gtext, "%u", &gid) == 1;
    yb_list_del(groups);
    if (!has_gid) return 0;
    current_group_set(gid);
    PELEM grpd = dorv_get_grpd(gid);
    if (!grpd) {
        YB_LOG_AS(kName, 1, "could not get GRPADEMON information");
        return 0;
    }
    const char* host = yb_list_getprop(grpd, "GRPDAEMON_HOSTNAME");
    const char* id = yb_list_getprop(grpd, "GRPDAEMON_HOSTID");
    const char* port = yb_list_getprop(grpd, "GRPDAEMON_PORT");
    unsigned int n = 0;
    int result = 0;
    // Each else-if condition first stores the value tested before it, by way of the comma
    // operator, and then tests the next one. The first value that is missing or unreadable is
    // reset to null or 0, and result stays 0.
    if (!host) {
        YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTNAME");
        yb_gDorv::set_grpd_hostname(nullptr);
    } else if (yb_gDorv::set_grpd_hostname(host), !id || sscanf(id, "%u", &n) != 1) {
        YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_HOSTID");
        yb_gDorv::set_grpd_hostid(0);
    } else if (yb_gDorv::set_grpd_hostid(n), !port || sscanf(port, "%u", &n) != 1) {
        YB_LOG_AS(kName, 1, "Failed to load GRPDAEMON_PORT");
        yb_gDorv::set_grpd_port(0);
    } else {
        yb_gDorv::set_grpd_port(n);
        result = 1;
    }
    // host, id and port point into this element, so it is freed after their last use.
    yb_list_free_elem(grpd);
    if (result) test_group_connection();
    return result;
}

// Goes to the group's daemon, not to the main one that post_core addresses, so the request is
// built here. The address in yb_gDorv must be set beforehand; the answer goes to on_nop.
int InstNew::test_group_connection() {
    ptra_nop = new yb_gTra(this, yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                           int(yb_gDorv::get_grpd_port()), yb_gDorv::get_login(),
                           yb_gDorv::get_password(), "serv_transmaster", "HOST_NOP", 1, 0, nullptr,
                           nullptr, 1, 25);
    post(2, this, this, 0, ptra_nop);
    return 1;
}

// gui_event has answered the Next click with false by the time a test fails, so the change of page
// has to be requested here.
void InstNew::to_group_page() {
    if (nextPage) Q_EMIT updatePage(nextPage);
}

// Decides what follows the connection test. Success opens the subscription page in the backup
// window, the first connection error starts a lookup of a newer address, and a malformed or
// refused answer leads to the group page.
bool InstNew::on_nop(yb_gVector* row) {
    if (!row) {
        YB_LOG_AS("InstNew::gui_event", 3, "Connection error");
        message(tr("Connection error"));
        if (retry_flag) {
            // Cleared before the lookup: if the test repeated by on_lookup_done fails too, the
            // group page is shown instead of a further lookup.
            retry_flag = false;
            message(tr("Retreiving newer connection values...wait"));
            // The main daemon is asked on a thread of its own; Next waits meanwhile.
            nextEnabled(false);
            lookup = grpd_lookup_start(this, yb_gDorv::get_groupid(), yb_gDorv::get_login(),
                                       yb_gDorv::get_password());
            if (!lookup) {
                // No thread was started, so no THREAD_ET will come to unlock Next; it is done
                // here.
                nextEnabled(true);
                return stop("A lookup is already running");
            }
            return true;
        }
        message(tr("Connection error"));
        to_group_page();
        return stop(nullptr);
    }
    if (row->argc != 2) {
        YB_LOG_AS("InstNew::gui_event", 3, "Bad number of argument returned by HOST_NOP transac");
        message(tr("Internal error"));
        to_group_page();
        return stop(nullptr);
    }
    if (!is_int4(row, 0) || !is_text(row, 1)) {
        YB_LOG_AS("InstNew::gui_event", 3, "Bad type of argument returned by HOST_NOP transac");
        message(tr("Internal error"));
        to_group_page();
        return stop(nullptr);
    }
    if (row_int4(row, 0) != 0) {
        message(page_server_text(static_cast<const char*>(row->values[1])));
        to_group_page();
        return stop(nullptr);
    }
    message(tr("Group connection established"));
    // Built at the first success and reused afterwards. It has no parent, so the destructor frees
    // it.
    if (!backup) backup = new yb_gBackupWPages(nullptr, QString::fromLatin1(page_window::backup), false);
    backup->set_window_pseudo(window_pseudo());
    hide_window();
    open_page(page_path::subscription, nullptr, 1);
    return true;
}

// Takes over the lookup's result, unlocks Next whatever the outcome, and repeats the connection
// test with the new address.
bool InstNew::on_lookup_done() {
    PELEM e = grpd_lookup_take();
    // This runs inside an event sent by the lookup object itself, so it is released later from the
    // event loop and not deleted under its own call.
    if (lookup) lookup->deleteLater();
    lookup = nullptr;
    nextEnabled(true);
    if (!e) {
        message(tr("Connection error"));
        return stop(nullptr);
    }
    const char* id = yb_list_getprop(e, "GRPDAEMON_HOSTID");
    const char* port = yb_list_getprop(e, "GRPDAEMON_PORT");
    const char* host = yb_list_getprop(e, "GRPDAEMON_HOSTNAME");
    unsigned int hid = 0, p = 0;
    // All three values must be readable before one of them is set, so an incomplete answer leaves
    // the previous address whole.
    const bool ok = id && port && host && sscanf(id, "%u", &hid) == 1 && sscanf(port, "%u", &p) == 1;
    if (ok) {
        // The fresh address is used, not cached.
        yb_gDorv::set_grpd_hostid(hid);
        yb_gDorv::set_grpd_port(p);
        yb_gDorv::set_grpd_hostname(host);
    }
    yb_list_free_elem(e);
    if (!ok) return stop("Incomplete group daemon address");
    test_group_connection();
    return true;
}

// ---- events --------------------------------------------------------------------------------------

bool InstNew::on_reply(QObject* from, yb_gVector* row) {
    if (finished) update_page(false);
    // Has to come before the comparisons: request pointers that are not in use are null, so a null
    // sender would match one of them.
    if (!from) return stop("A reply without its request");
    if (from == ptra_nop) return on_nop(row);
    // The installation chain: a step that fails ends it as failed.
    bool chain = true, ok = false;
    if (from == ptra_declare) {
        ok = on_declare(row);
    } else if (from == ptra_cert) {
        ok = on_cert(row);
    } else if (from == ptra_groupcreate) {
        ok = on_group_create(row);
    } else if (from == ptra_grouplist) {
        ok = on_group_list(row);
    } else if (from == ptra_grpd) {
        ok = on_grpd(row);
    } else if (from == ptra_modify) {
        ok = on_modify(row);
    } else if (from == ptra_getinfo) {
        ok = on_getinfo(row);
    } else {
        chain = false;
        for (int i = 0; i < storage_pending.size() && !chain; ++i) {
            if (storage_pending[i] != from) continue;
            // Removed before on_storage is called, because that method reads the list to learn
            // whether more answers are due. chain then ends the loop, so the shifted indexes do no
            // harm.
            storage_pending.removeAt(i);
            chain = true;
            ok = on_storage(row);
        }
    }
    // Late replies of a run that restart_chain has dropped end up here. They are logged and do not
    // mark the present run as failed.
    if (!chain) return stop("A reply to an unknown request");
    if (!ok) install_failed();
    return ok;
}

// Entry point for the page's events. For Back and Next, false is returned where the page has dealt
// with the click itself.
bool InstNew::gui_event(QObject* from, int code, QObject* arg) {
    YB_LOG_AS("InstNew::gui_event", 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // The reply row belongs to the page, whatever it answers.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            return on_reply(from, row.get());
        }
        case THREAD_ET:
            if (from && from == lookup) return on_lookup_done();
            return true;
        case PAGE_BEFORE_OPENED:
            init_page();
            return true;
        case PAGE_BT_BACK:
            // On the automatic face display_default_content has relabelled this button "Close", so
            // it closes the windows instead of going back.
            if (oneshot_face()) {
                QApplication::closeAllWindows();
                return false;
            }
            return true;
        case PAGE_BT_NEXT:
            unset_window_dockwidget();
            // False while a connection test is under way, since its answer decides which page
            // follows. True when no test could be started, which leaves the click to its usual
            // course.
            return load_default_group() ? false : true;
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        case PUSHBUTTON_CK:
            if (from == ppb_storage) {
                if (!open_dialog()) return stop("No folder chosen");
                return true;
            }
            if (from == ppb_start) {
                // The checks stop at the first failure, so the user is shown one problem at a
                // time, with its panel open. check_storage also sets the capacity that
                // storage_create sends.
                if (check_key() && check_storage() && check_limits()) {
                    // Locked so that a second click cannot start a run beside this one;
                    // install_failed unlocks it.
                    ppb_start->enable(false);
                    restart_chain();
                }
            }
            if (from == ppb_retry) {
                // Same lock for Retry, which install_failed shows and enables again if the new run
                // fails.
                ppb_retry->setEnabled(false);
                restart_chain();
            }
            return true;
        case BROWSER_LC: {
            // The cast gives null for a missing argument or one of another type, and the event is
            // then ignored.
            auto* value = qobject_cast<yb_gGenericObject*>(arg);
            if (from != ptb_intro || !value) return true;
            const QString link = value->string;
            if (link == QLatin1String("server")) open_storage_window();
            if (link == QLatin1String("key")) open_key_window();
            return true;
        }
        default:
            return true;
    }
}
