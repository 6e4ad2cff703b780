// The page "key" of the installation window: restores the user's content key into the local key
// file. Three candidates are tried in order, each proven against the reference text kept with
// the host's record on the main daemon (HOST_GETINFO): the key already in the local file, the
// copy the user let the server keep, and a key derived from a pass phrase typed again. When
// none proves, the user may make a new key for future backups: its reference replaces the
// host's on the main daemon (HOST_MODIFY) and the key takes the key file's place, an older key
// file kept aside.
#pragma once
#include <QByteArray>
#include <QString>

#include "yb_gPage.h"

class yb_gGroupBox;
class yb_gLabel;
class yb_gLineEdit;
class yb_gMultiLabel;
class yb_gPanel;
class yb_gPushButton;
class yb_gTra;
struct yb_list;

// Whether key (len bytes, of which the first 16 are the key) decrypts the hexadecimal reference
// text into a valid key string.
bool reconst_key_proven(const char* ref_hex, const unsigned char* key, int len);

// Traces list under title at level, its ENCRYPTKEY and ENCRYPTREF values replaced by <hidden>.
void reconst_trace_masked(yb_list* list, const char* title, int level);

class ReconstKey : public yb_gPage {
    Q_OBJECT
public:
    ReconstKey(QWidget* parent, const QString& name, int buttons);
    ~ReconstKey() override;

    bool gui_event(QObject* from, int code, QObject* arg) override;
    bool first_init_page();
    bool display_default_content();
    bool create_default_content();
    bool init_page();
    void update_page(bool done);
    bool change_title();
    bool check_local_key(yb_list* list);
    bool check_current_key();
    // Registers a new key made from the pass phrase typed twice in the new-key box.
    bool create_new_key();
    // What gives this machine a key when none is proven, told when Next is pressed without one.
    QString key_road_text() const;

    yb_gTra* ptra_host = nullptr;
    yb_gPanel* pp_main = nullptr;
    yb_gMultiLabel* ptb_intro = nullptr;
    yb_gMultiLabel* ptb_status = nullptr;
    yb_gGroupBox* pgb_status = nullptr;
    yb_gLabel* pl_phrase = nullptr;
    yb_gLabel* pl_key = nullptr;
    yb_gLineEdit* ple_phrase = nullptr;
    yb_gLineEdit* ple_key = nullptr;
    yb_gPushButton* ppb_key = nullptr;
    // The new-key box: shown when no key is proven.
    yb_gGroupBox* pgb_new = nullptr;
    yb_gMultiLabel* ptb_new = nullptr;
    yb_gLineEdit* ple_new = nullptr;
    yb_gLineEdit* ple_newconf = nullptr;
    yb_gPushButton* ppb_new = nullptr;
    // The request that registers a new key's reference, and that key until its answer.
    yb_gTra* ptra_modify = nullptr;
    unsigned char pending_key[16] = {};
    QByteArray pending_ref;
    // The page's copy of the host's ENCRYPTREF; empty until the host information arrived.
    QByteArray reference;
    // Whether a key has been proven (and stored) on this page.
    bool proven = false;
    // Whether the host's record has been asked for and its answer has not come yet.
    bool awaiting_host = false;
    // Whether Next without a proven key has told the user the roads to one (a second Next goes
    // on without a key).
    bool warned = false;

public:
    // For the test drive (waitfor:idle): no answer is awaited.
    Q_INVOKABLE bool is_idle() const { return !awaiting_host && !ptra_modify; }

private:
    bool on_host_row(QObject* arg);
    void show_phrase_row(bool show);
    void show_new_key(bool show);
    bool on_modify_row(QObject* arg);
    void forget_pending();
    // Writes the proven key to the key file; the status text on failure.
    bool save_key(const unsigned char* key, int len);
};
