// A transaction request that a page builds and posts to its main page's dispatcher: the
// target, the credentials, the transaction with its typed arguments and the option flags.
// Its QObject parent is the requesting page.
//
// Option flags: 0x01 connect with options 0x88 (TLS without a host key), else 0x04 with
// options 8 (TLS), else 0; 0x08 the constructor copies every argument by its type code;
// 0x10 the request owns the arguments, released after the last reply row and (what is left)
// when it is destroyed. Pages use 25 (0x01 | 0x08 | 0x10) and last 1.
#pragma once
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum {
    YB_GTRA_CONN_088 = 0x01,
    YB_GTRA_CONN_SSL = 0x04,
    YB_GTRA_DEEP_COPY = 0x08,
    YB_GTRA_OWNS_ARGS = 0x10,
    // Arguments a request carries at most, and values a reply row holds at most.
    YB_GTRA_MAX_ARGS = 12,
};

class yb_gTra : public QObject {
    Q_OBJECT
public:
    // Note the order: user and password come before the service. The texts are copied (a
    // null text stays null). A request with more than 12 arguments, or one whose copy of an
    // argument failed under 0x08, is invalid: it keeps the arguments stored so far (argc
    // counts them) and posting it gives one null reply row without sending anything.
    yb_gTra(QObject* parent, uint32_t hostid, const char* host, int port, const char* user,
            const char* passwd, const char* service, const char* trans_name, int trans_version,
            int argc, void** values, int* types, int last, uint8_t flags);
    ~yb_gTra() override;

    // Releases the argument values by type (codes 0 to 18; binary values are never released
    // here) and forgets them, so nothing is released twice. Stops with false at a YB_BLOB.
    bool trans_free_args();

    // The connection options that the flags ask for: 0x88, 8 or 0.
    static int connection_options(uint8_t flags);

    // A copy of everything the network call needs, owned by the copy: the worker thread runs
    // it without touching the request, which the page may destroy meanwhile.
    struct Call {
        bool valid = false;
        uint32_t hostid = 0;
        std::optional<std::string> host, service, user, passwd, trans_name;
        int port = 0;
        int trans_version = 0;
        int options = 0;
        int argc = 0;
        void* values[YB_GTRA_MAX_ARGS] = {};
        int types[YB_GTRA_MAX_ARGS] = {};
        int last = 0;
        Call() = default;
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        ~Call();
    };
    // Never null; not valid when the request is not or when a value cannot be copied.
    std::unique_ptr<Call> call() const;

    uint32_t hostid;
    char* host = nullptr;
    int port;
    char* service = nullptr;
    char* user = nullptr;
    char* passwd = nullptr;
    char* trans_name = nullptr;
    int trans_version;
    int argc = 0;
    QList<void*> values;
    QList<int> types;
    int last;
    uint8_t flags;
    bool valid = true;
};
