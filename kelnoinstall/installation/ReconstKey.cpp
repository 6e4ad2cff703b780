/*
 * Gets this machine its backup key back, or gives it a new one. Opening the page asks the main
 * daemon for the host's record, whose ENCRYPTREF is what candidate keys are measured against:
 * first the key file, then the server's copy, then a key made from the typed pass phrase. A new
 * key reaches the key file only after the daemon has accepted its reference through HOST_MODIFY.
 * The flag proven is the shared result: each successful road sets it, and it decides whether Next
 * passes without a warning.
 */
#include "ReconstKey.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <openssl/crypto.h>

#include <initializer_list>
#include <memory>

#include "ReplyRow.h"
#include "dv_common.h"
#include "main_request.h"
#include "page_reply.h"
#include "userkey.h"
#include "yb_convert.h"
#include "yb_file.h"
#include "yb_gDorv.h"
#include "yb_gEvent.h"
#include "yb_gGroupBox.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gMultiLabel.h"
#include "yb_gPanel.h"
#include "yb_gPushButton.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_trans.h"

namespace {

// Both the size allocated for the key file's content and the limit handed to key_read, so the two
// must stay equal.
constexpr int kKeyFileMax = 1024;

// A buffer of secret bytes from yb_malloc, wiped before it is released.
struct Secret {
    unsigned char* p = nullptr;
    // The number of bytes the destructor wipes, so it must cover everything written to p.
    int len = 0;
    Secret() = default;
    // No copies: two holders of one pointer would wipe and free it twice.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() {
        if (p) {
            OPENSSL_cleanse(p, size_t(len));
            yb_free(p);
        }
    }
};

// Releases a string with yb_free at the end of the scope. A null p is allowed, and callers test
// for it. Unlike Secret it does not wipe, so it serves for paths and references, not for key
// bytes.
struct Text {
    char* p;
    ~Text() {
        if (p) yb_free(p);
    }
};

// Replaces the values of ENCRYPTKEY and ENCRYPTREF in one chain of properties, in place, and
// leaves the other properties as they are. A null chain does nothing.
void mask(yb_prop* props) {
    for (yb_prop* p = props; p; p = p->pnext) {
        if (strcmp(p->propnom, "ENCRYPTKEY") != 0 && strcmp(p->propnom, "ENCRYPTREF") != 0)
            continue;
        // sizeof counts the closing zero: 9 bytes for the 8 visible characters, so the copy below
        // brings its own terminator.
        char* hidden = static_cast<char*>(yb_malloc(sizeof "<hidden>"));
        if (!hidden) continue;
        memcpy(hidden, "<hidden>", sizeof "<hidden>");
        // The wipe has to come before yb_free, or the key's text would stay behind in released
        // memory.
        OPENSSL_cleanse(p->propval, strlen(p->propval));
        yb_free(p->propval);
        p->propval = hidden;
    }
}

}  // namespace

// Tells whether a candidate fits the reference. key_proves is given no length, which is why the
// length is tested first; a null key ends the test at once, and a result other than 1 counts as
// not proven.
bool reconst_key_proven(const char* ref_hex, const unsigned char* key, int len) {
    // A candidate shorter than a key is never read past its end.
    return key && len >= KEY_LEN && key_proves(key, ref_hex) == 1;
}

// Works on a copy because mask overwrites values in place, while check_local_key still reads the
// real ENCRYPTREF and ENCRYPTKEY from the same list after tracing it. The list's own properties
// and those of its elements are both masked. When the copy cannot be made, nothing is traced.
void reconst_trace_masked(yb_list* list, const char* title, int level) {
    if (!list) return;
    yb_list* copy = yb_list_copylist(list);
    if (!copy) return;
    mask(copy->pprop);
    for (yb_elem* e = copy->phead; e; e = e->pnext) mask(e->pprop);
    yb_list_display_with_level(copy, title, 0, level);
    yb_list_del(copy);
}

ReconstKey::ReconstKey(QWidget* parent, const QString& name, int buttons_)
    : yb_gPage(parent, name, buttons_) {
    YB_LOG_AS("ReconstKey::ReconstKey", 8, "Entering");
    pp_main = page_panel(this, 0);
    setButtons();
    YB_LOG_AS("ReconstKey::ReconstKey", 8, "Normal end");
}

// pending_key is a plain array with no holder to wipe it, and the page may be destroyed while
// HOST_MODIFY is still under way.
ReconstKey::~ReconstKey() {
    OPENSSL_cleanse(pending_key, sizeof pending_key);
}

// The content has to be built first, because the two show calls use the widgets without testing
// them. Both ways of typing a pass phrase start hidden; check_local_key shows them when no key is
// found.
bool ReconstKey::first_init_page() {
    YB_LOG_AS("ReconstKey::first_init_page", 8, "Entering");
    if (!display_default_content()) return false;
    show_phrase_row(false);
    show_new_key(false);
    update_page(false);
    return true;
}

bool ReconstKey::display_default_content() {
    return create_default_content();
}

// Builds the form once, with ptb_intro as the mark that it is built. Returns false only when the
// panel is missing.
bool ReconstKey::create_default_content() {
    static const char* const kName = "ReconstKey::create_default_content";
    YB_LOG_AS(kName, 8, "Entering");
    if (!pp_main) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (ptb_intro) return true;
    // Close margins and spacing: with the pass phrase row and the new-key box shown, the page
    // fills the window's 400 x 500 without a scroll bar, in English and French.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(4);
    ptb_intro = page_intro(
        this,
        tr("Kelno tries to retreive the original encryption key used for previous backups. If you "
           "saved a copy of your key on Kelno servers, you get it back here. If not you will be "
           "requested to recreate this key by giving the associated passphrase ") +
            QStringLiteral("<a href=\"%1/en/Kelno/8.Technologie/\">%2</a><p>")
                .arg(tr("https://kelno.example"), tr("(see here for more information)")) +
            tr(". If you do not remember this passphrase, you will not be able to restore old "
               "backups, and you need to generate a new key fo future backups."));
    column->addWidget(ptb_intro);
    pgb_status = new yb_gGroupBox(this, QStringLiteral("pgb_status"), tr("Key status"));
    auto* status = new QVBoxLayout(pgb_status);
    status->setContentsMargins(8, 2, 8, 4);
    ptb_status = new yb_gMultiLabel(this, QStringLiteral("ptb_status"), QString());
    // The status may carry a refusal from the daemon or a file path, which must not be read as
    // markup.
    ptb_status->setTextFormat(Qt::PlainText);
    status->addWidget(ptb_status);
    column->addWidget(pgb_status);

    auto* grid = new QGridLayout;
    pl_phrase = new yb_gLabel(this, QStringLiteral("pl_label"), tr("Passphrase:"));
    // The pass phrase is a password field: never shown, its copies wiped.
    ple_phrase = new yb_gLineEdit(this, QStringLiteral("ple_phrase"), 3);
    ppb_key = new yb_gPushButton(this, QStringLiteral("ppb_key"), tr("Check key"));
    pl_key = new yb_gLabel(this, QStringLiteral("pl_label"), tr("Key value:"));
    ple_key = new yb_gLineEdit(this, QStringLiteral("ple_key"), 0);
    grid->addWidget(pl_phrase, 0, 0);
    grid->addWidget(ple_phrase, 0, 1);
    grid->addWidget(ppb_key, 0, 2);
    grid->addWidget(pl_key, 1, 0);
    grid->addWidget(ple_key, 1, 1);
    column->addLayout(grid);

    // The road to a new key when the original cannot be proven: a pass phrase typed twice.
    pgb_new = new yb_gGroupBox(this, QStringLiteral("pgb_new"), tr("New key"));
    auto* fresh = new QGridLayout(pgb_new);
    fresh->setContentsMargins(8, 2, 8, 4);
    fresh->setVerticalSpacing(4);
    ptb_new = new yb_gMultiLabel(
        this, QStringLiteral("ptb_new"),
        tr("Files backed up with the original key can no longer be restored with a new key."));
    ptb_new->setTextFormat(Qt::PlainText);
    fresh->addWidget(ptb_new, 0, 0, 1, 2);
    fresh->addWidget(new yb_gLabel(this, QString(), tr("New pass phrase:")), 1, 0);
    ple_new = new yb_gLineEdit(this, QStringLiteral("ple_new"), 3);
    fresh->addWidget(ple_new, 1, 1);
    fresh->addWidget(new yb_gLabel(this, QString(), tr("Confirm new pass phrase:")), 2, 0);
    ple_newconf = new yb_gLineEdit(this, QStringLiteral("ple_newconf"), 3);
    fresh->addWidget(ple_newconf, 2, 1);
    // The button under the fields: beside them the box would be wider than the window.
    ppb_new = new yb_gPushButton(this, QStringLiteral("ppb_new"), tr("Create a new key"));
    ppb_new->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fresh->addWidget(ppb_new, 3, 1, Qt::AlignRight);
    fresh->setColumnStretch(1, 1);
    // The box right under the pass phrase row, so that the page fits the window.
    grid->addWidget(pgb_new, 2, 0, 1, 3);
    grid->setVerticalSpacing(4);
    column->addStretch(10);
    pp_main->add_layout(column);
    // The wrapped texts, the boxes that hold them and the panel's content may shrink to their
    // minimum height. Otherwise each reports as its minimum its height at its preferred width,
    // narrower than the window's, and the panel scrolled though the page fitted; now the panel
    // asks the content for its height at the width it really gets, and scrolls only when that
    // is more than the window has.
    for (QWidget* w : std::initializer_list<QWidget*>{pp_main->upframe, ptb_intro, pgb_status,
                                                      ptb_status, pgb_new, ptb_new}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Preferred);
        w->setSizePolicy(policy);
    }
    return true;
}

void ReconstKey::show_phrase_row(bool show) {
    pl_phrase->setVisible(show);
    ple_phrase->setVisible(show);
    ppb_key->setVisible(show);
    // No step reads the key value field: it stays hidden.
    pl_key->hide();
    ple_key->hide();
}

void ReconstKey::show_new_key(bool show) {
    pgb_new->setVisible(show);
}

// Runs at each opening. Next is switched off here and comes back when on_host_row has handled the
// reply.
bool ReconstKey::init_page() {
    YB_LOG_AS("ReconstKey::init_page", 8, "Entering");
    update_page(false);
    uint32_t hostid = yb_gDorv::get_hostid();
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    // Kept so that gui_event can recognise the reply by its sender.
    ptra_host = main_request_post(this, "HOST_GETINFO", 1, values, types);
    awaiting_host = ptra_host != nullptr;
    return true;
}

void ReconstKey::update_page(bool done) {
    nextEnabled(done);
    if (done) setNextFocus();
}

bool ReconstKey::change_title() {
    set_window_title(tr("Reconstructing encryption key "));
    return true;
}

// Writes a key to the local key file and tells the user when that fails, so callers only have to
// return. Nothing here tests the key: callers prove it first.
bool ReconstKey::save_key(const unsigned char* key, int len) {
    Text path{dorv_cryptkey_file()};
    if (!path.p || !key_save(path.p, key, len)) {
        YB_LOG_AS("ReconstKey::save_key", 3, "Failed to save the key file");
        ptb_status->set_text(tr("Can't save given key in local file."));
        return false;
    }
    return true;
}

// Tries the candidates that need nothing from the user; the first one proven ends the search and
// enables Next. A null list or a record without ENCRYPTREF returns false before a candidate is
// tried, as there is nothing to measure it against.
bool ReconstKey::check_local_key(yb_list* list) {
    static const char* const kName = "ReconstKey::check_local_key";
    if (!list) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    reconst_trace_masked(list, "KEY:", 5);
    const char* ref = yb_list_getlprop(list, "ENCRYPTREF");
    if (!ref) {
        YB_LOG_AS(kName, 3, "No ENCRYPTREF in the host's record");
        return false;
    }
    // Kept in a member because check_current_key and key_road_text need it at later events.
    reference = QByteArray(ref);

    // Candidate 1: the local key file.
    {
        // A missing, unreadable or unproven file is no error: the search goes on to the server's
        // copy. The block ends the life of both holders, so the file's bytes are wiped before that
        // copy is decoded.
        Text path{dorv_cryptkey_file()};
        Secret local;
        if (path.p && yb_file_exist(path.p)) {
            local.p = static_cast<unsigned char*>(yb_malloc(kKeyFileMax));
            if (local.p) {
                // Set before the read, so that the whole buffer is wiped whatever key_read
                // returns. If it returns 20, the proof is given 20 bytes and the destructor still
                // wipes 1024.
                local.len = kKeyFileMax;
                const int n = key_read(path.p, local.p, kKeyFileMax);
                if (n > 0 && reconst_key_proven(reference.constData(), local.p, n)) {
                    message(tr("Local key is valid"));
                    ptb_status->set_text(
                        tr("Local key does exist and does correspond to the original."));
                    proven = true;
                    update_page(true);
                    return true;
                }
            }
        }
    }
    // Candidate 2: the copy kept by the server.
    const char* saved = yb_list_getlprop(list, "ENCRYPTKEY");
    if (saved && *saved) {
        // The log gets a fixed word in place of the saved key.
        YB_LOG_AS(kName, 5, "Got a saved key '%s'", "<hidden>");
        Secret escrow;
        escrow.p = yb_convert_string2block(saved, &escrow.len);
        if (escrow.p && reconst_key_proven(reference.constData(), escrow.p, escrow.len)) {
            // The key must be in the key file before proven is set, since proven lets Next pass
            // without a warning.
            if (!save_key(escrow.p, escrow.len)) return false;
            message(tr("Saved key is valid"));
            ptb_status->set_text(tr("Saved key does correspond to the original."));
            proven = true;
            update_page(true);
            return true;
        }
    }
    // Neither candidate fitted, so the user has to act: the pass phrase row and the new-key box
    // appear together.
    show_phrase_row(true);
    show_new_key(true);
    ptb_status->set_text(
        tr("Local key does not exist or does not correspond to the original. Please insert the "
           "passphrase then press the 'check' button"));
    return false;
}

// Makes a key from the typed pass phrase and keeps it only if it fits the host's reference. With
// no reference or an empty field it returns false at once. A wrong pass phrase changes only the
// status text, so the user can try again.
bool ReconstKey::check_current_key() {
    static const char* const kName = "ReconstKey::check_current_key";
    YB_LOG_AS(kName, 8, "Entering");
    if (reference.isEmpty() || ple_phrase->text().isEmpty()) return false;
    QByteArray phrase = ple_phrase->text().toUtf8();
    Secret key;
    key.p = key_generate(phrase.constData(), &key.len);
    // Wiped as soon as the key is made, ahead of all the returns below.
    OPENSSL_cleanse(phrase.data(), size_t(phrase.size()));
    if (!key.p) {
        YB_BADEND_AS(kName, 3);
        return false;
    }
    if (!reconst_key_proven(reference.constData(), key.p, key.len)) {
        ptb_status->set_text(
            tr("Current key does not correspond to the original. Please insert the correct "
               "passphrase then press the 'check' button"));
        return false;
    }
    // The proof has shown key.len to be at least KEY_LEN, so this does not read past the buffer.
    if (!save_key(key.p, KEY_LEN)) return false;
    ptb_status->set_text(tr("Current key does correspond to the original."));
    // The box has no more use: create_new_key refuses once proven is set.
    show_new_key(false);
    proven = true;
    update_page(true);
    return true;
}

QString ReconstKey::key_road_text() const {
    // What a new key costs is said in the new-key box, shown with this text.
    const QString fresh = tr("create a new key below.");
    // Without the account's reference no key can be proven: only a new one is left.
    if (reference.isEmpty()) return tr("To back up from this machine, %1").arg(fresh);
    Text path{dorv_cryptkey_file()};
    // The fixed path is only for display, when the real one cannot be had.
    const QString file = path.p ? QString::fromUtf8(path.p) : QStringLiteral("security/client_key.pem");
    // The two-argument arg fills both marks in one pass, so a path that itself contains "%2" is
    // shown as it is; with chained calls the second text would land inside the path.
    return tr("To back up from this machine, type the pass phrase of its original key above and "
              "press the 'check' button; or put the original key file at %1 and start the "
              "installation again; or %2")
        .arg(file, fresh);
}

// Drops the key and reference that wait for HOST_MODIFY. It is called when the request cannot be
// posted and on each outcome of its reply, so the key stays in memory no longer than needed. The
// fill comes before clear because clear alone does not overwrite the bytes.
void ReconstKey::forget_pending() {
    OPENSSL_cleanse(pending_key, sizeof pending_key);
    pending_ref.fill('\0');
    pending_ref.clear();
}

// First half of making a new key: checks the pass phrases, makes the key and posts its reference,
// not the key itself. on_modify_row does the rest when the reply comes. The key file is not
// touched here, so a refused request leaves an existing key in place. True means that the request
// is under way.
bool ReconstKey::create_new_key() {
    static const char* const kName = "ReconstKey::create_new_key";
    YB_LOG_AS(kName, 8, "Entering");
    // One request at a time: a second one would overwrite pending_key before the first reply has
    // used it.
    if (ptra_modify || proven) return false;
    QByteArray phrase = ple_new->text().toUtf8();
    QByteArray conf = ple_newconf->text().toUtf8();
    // Compared before conf is wiped but reported after the empty test: two empty fields are equal
    // and get the request to type a pass phrase, while "abc" against an empty confirmation gets
    // the message that they differ.
    const bool same = phrase == conf;
    OPENSSL_cleanse(conf.data(), size_t(conf.size()));
    // Wipes the pass phrase on each refusal, so the early returns need no wipe of their own. After
    // the wipe further down it only overwrites zeros again.
    auto refuse = [&](const QString& why) {
        OPENSSL_cleanse(phrase.data(), size_t(phrase.size()));
        ptb_status->set_text(why);
        return false;
    };
    if (phrase.isEmpty()) return refuse(tr("Type the pass phrase of the new key in both fields."));
    if (!same) return refuse(tr("The two pass phrases differ."));
    // Not used further in this method: it is asked for so that no reference is registered when the
    // key would have no place to go. on_modify_row fetches the path again.
    Text path{dorv_cryptkey_file()};
    if (!path.p) return refuse(tr("Can't save given key in local file."));
    Secret key;
    key.p = key_generate(phrase.constData(), &key.len);
    OPENSSL_cleanse(phrase.data(), size_t(phrase.size()));
    // A null key gives a null reference, so the one test below covers both failures.
    Text ref{key.p ? key_reference_hex(key.p) : nullptr};
    if (!ref.p) {
        YB_BADEND_AS(kName, 3);
        return refuse(tr("The new key could not be made."));
    }
    // The local key is wiped on return, so the copy in the member is what lasts until the reply.
    memcpy(pending_key, key.p, KEY_LEN);
    pending_ref = QByteArray(ref.p);
    yb_list* info = yb_list_newlist();
    if (!info) {
        forget_pending();
        return refuse(tr("The new key could not be made."));
    }
    yb_list_addlprop(info, "ENCRYPTREF", ref.p);
    uint32_t hostid = yb_gDorv::get_hostid();
    void* values[2] = {&hostid, info};
    int types[2] = {YB_UINT4, YB_LIST};
    ptra_modify = main_request_post(this, "HOST_MODIFY", 2, values, types);
    yb_list_del(info);
    if (!ptra_modify) {
        forget_pending();
        return refuse(tr("Connection error"));
    }
    // Stays off until on_modify_row handles the reply, whatever its outcome.
    ppb_new->setEnabled(false);
    ptb_status->set_text(tr("Registering the new key..."));
    return true;
}

// Second half of making a new key. The request's pointer is cleared and the button enabled before
// the reply is judged, so that each failure below allows another try. Returns true only when the
// key is registered and also saved.
bool ReconstKey::on_modify_row(QObject* arg) {
    static const char* const kName = "ReconstKey::gui_event";
    ptra_modify = nullptr;
    ppb_new->setEnabled(true);
    QString refusal;
    switch (page_reply_check(arg, "HOST_MODIFY", kName, 0, &refusal)) {
        case PAGE_REPLY_OK:
            break;
        case PAGE_REPLY_REFUSED:
            forget_pending();
            ptb_status->set_text(tr("The new key could not be registered: %1").arg(refusal));
            return false;
        default:
            forget_pending();
            ptb_status->set_text(tr("The new key could not be registered: %1")
                                     .arg(tr("Connection error")));
            return false;
    }
    // The main daemon now holds the new key's reference: the key takes the key file's place
    // (an older key file is kept aside, never destroyed).
    Text path{dorv_cryptkey_file()};
    // Has to run before forget_pending, which zeroes pending_key. A failure is dealt with only
    // after the reference is taken over, because the daemon's record has changed either way and
    // later checks must be measured against it.
    const bool saved = path.p && key_replace(path.p, pending_key);
    // The two byte arrays share their data until one is written; the fill in forget_pending
    // detaches pending_ref first, so reference keeps its value.
    reference = pending_ref;
    forget_pending();
    if (!saved) {
        YB_LOG_AS(kName, 3, "Failed to save the new key file");
        ptb_status->set_text(tr("Can't save given key in local file."));
        return false;
    }
    // The fields still hold the pass phrase. They are emptied only now, so that after a failure
    // the user can press the button again without retyping it.
    ple_new->clear();
    ple_newconf->clear();
    show_phrase_row(false);
    show_new_key(false);
    message(tr("New key created"));
    ptb_status->set_text(tr("A new key has been created for this machine. The files backed up "
                            "with the original key can no longer be restored."));
    proven = true;
    update_page(true);
    return true;
}

bool ReconstKey::on_host_row(QObject* arg) {
    static const char* const kName = "ReconstKey::gui_event";
    awaiting_host = false;
    yb_list* list = main_reply_list(this, arg, "HOST_GETINFO", kName);
    if (!list) return false;
    YB_LOG_AS(kName, 5, "Got host info for hostid %u", yb_gDorv::get_hostid());
    reconst_trace_masked(list, "HOST_GETINFO:", 5);
    check_local_key(list);
    // Next is enabled even when no key was proven: the result of check_local_key is not used, and
    // gui_event gives its warning when Next is pressed.
    update_page(true);
    return true;
}

bool ReconstKey::gui_event(QObject* from, int code, QObject* arg) {
    static const char* const kName = "ReconstKey::gui_event";
    YB_LOG_AS(kName, 8, "Entering (%d)", code);
    switch (code) {
        case PAGE_REPLY: {
            // Holds the row until the chosen handler has returned and frees it on each way out of
            // this case.
            std::unique_ptr<yb_gVector> row(page_reply_row(arg));
            // The test for a null sender matters: ptra_modify is null while no request is under
            // way, and a null sender would then match it.
            if (from && from == ptra_modify) return on_modify_row(arg);
            if (!from || from != ptra_host) return false;
            return on_host_row(arg);
        }
        case PAGE_INIT:
            return first_init_page();
        case PAGE_BEFORE_OPENED:
            return init_page();
        case PAGE_OPENED:
            return change_title();
        case PAGE_BT_CLOSE:
        case WINDOW_CLOSE:
            close_application();
            return true;
        case PUSHBUTTON_CK:
            if (from == ppb_new) {
                create_new_key();
                return true;
            }
            if (from != ppb_key) return false;
            check_current_key();
            return true;
        case PAGE_BT_NEXT:
            // The first Next without a key stays on the page and tells what going on without
            // one means and what gives this machine a key (the new-key box among them); a
            // second Next goes on without a key.
            if (!proven && !warned) {
                warned = true;
                message(
                    tr("No encryption key restored: this machine cannot back up until its "
                       "key is restored"));
                show_new_key(true);
                ptb_status->set_text(key_road_text());
                return false;
            }
            return true;
        default:
            return true;
    }
}
