// What the workers' transaction harnesses share: a serving session on a loopback listener whose
// handlers are the worker's (registered by the harness), the values of one request row, short
// texts taken from the fuzz bytes, the reading of an answer, MD5 in hexadecimal, and the driving
// of a worker whose peer session leads to a fake peer that answers from the input's second half.
#pragma once
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"
#include "yb_digest.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_worker.h"

namespace fz {

// Takes one connection on listener and serves its transactions, every wait bounded to 5 s.
inline void serve_worker(int listener, int port) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    PSESS s = yb_session_open_passive(0, fd, port, 5, 0);
    if (!s) return;
    char service[YB_SESS_SERVICE_BUFSZ] = {};
    if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s))
        yb_trans_wait_bounded(
            s, 1, [](const char*, const char*) { return 1; }, 5, 5);
    if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(s);
    yb_free(s);
}

// Values of one row, released with the holder: the vectors hold the arrays, the owner (made
// after them, so gone before them) the values.
struct Row {
    std::vector<void*> v;
    std::vector<int> t;
    yb_trans_args owned;
    void add(void* value, int type) {
        v.push_back(value);
        t.push_back(type);
        owned.count = n();
        owned.values = v.data();
        owned.types = t.data();
    }
    int n() const { return static_cast<int>(v.size()); }
    // A value of each kind the harnesses send, made in the library's memory.
    void i4(int32_t value) { add(copy(value), YB_INT4); }
    void u4(uint32_t value) { add(copy(value), YB_UINT4); }
    void u8(uint64_t value) { add(copy(value), YB_UINT8); }
    void text(const std::string& value) { add(yb_mem_copy(value.c_str()), YB_PCHAR); }

private:
    template <class T>
    static T* copy(T value) {
        auto* p = static_cast<T*>(yb_malloc(sizeof(T)));
        *p = value;
        return p;
    }
};

// A binary value of up to max - 1 bytes of the input (the empty binary value for none) added
// to row.
inline void add_binary(Input& in, Row* row, size_t max) {
    const size_t len = in.byte() % max;
    if (!len) {
        row->add(nullptr, YB_BIN_EMPTY);
        return;
    }
    auto* b = static_cast<uint8_t*>(yb_malloc(len));
    for (size_t i = 0; i < len; ++i) b[i] = in.byte();
    row->add(b, -static_cast<int>(len));
}

// A text of up to max bytes (zero bytes replaced).
inline std::string text(Input& in, size_t max) {
    size_t len = in.byte() % (max + 1);
    std::string s;
    for (size_t i = 0; i < len && in.n; ++i) {
        char c = static_cast<char>(in.byte());
        s += c ? c : '0';
    }
    return s;
}

// The identity of the worker a harness serves: group 26 in the mode given (0: two sessions
// handed over), and the connection ids of its sessions.
inline void worker_ids(int mode) {
    yb_worker_set_ids(26, mode);
    init_conn(31, 41);
}

// Checks that the top of the scratch application folder holds nothing but the entries named.
inline void check_only_entries(std::initializer_list<std::string_view> names) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch(), ec)) {
        const std::string name = entry.path().filename().string();
        FZ_CHECK(std::find(names.begin(), names.end(), name) != names.end());
    }
}

// Registers the handler that the worker's table gives the transaction desc (a harness that
// serves some of a worker's transactions, beside fake peers of its own).
template <size_t N>
void serve_from(const yb_worker_trans (&table)[N], const yb_trans_desc& desc) {
    const yb_worker_trans* e = yb_worker_find(table, N, desc.name, desc.version);
    if (!e || !yb_trans_add(desc.name, desc.version, e->handler)) abort();
}

// The descriptions of the transactions of workers' tables, in the tables' order.
inline std::vector<const yb_trans_desc*> descs(
    std::initializer_list<std::pair<const yb_worker_trans*, size_t>> tables) {
    std::vector<const yb_trans_desc*> out;
    for (const auto& [table, size] : tables)
        for (size_t i = 0; i < size; ++i) out.push_back(table[i].desc);
    return out;
}

// One of them, chosen by the next input byte.
inline const yb_trans_desc* pick(const std::vector<const yb_trans_desc*>& all, Input& in) {
    return all[in.byte() % all.size()];
}

// Ends a client session without the closing exchange (the serving side may be gone).
inline void drop_client(PSESS s) {
    if (!s) return;
    if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(s);
    yb_free(s);
}

// One fuzz input against the worker's handlers: a session to the serving thread, the service
// started, then up to four requests made by request(session, input) while it answers true.
template <class Request>
void drive_worker(int listener, int port, const char* service, Input& in, Request request) {
    std::thread server(serve_worker, listener, port);
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", port, "alice", "unused", 0);
    if (s && yb_session_start_service(s, service)) {
        for (int i = 0; i < 4 && in.n && request(s, in); ++i) {
        }
    }
    drop_client(s);
    server.join();
}

// The MD5 of data in lower-case hexadecimal ("" when it cannot be computed).
inline std::string md5_hex(const std::string& data) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!digest_block(data.data(), static_cast<int>(data.size()), sum, &len, "md5")) return "";
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[sum[i] >> 4];
        s += hex[sum[i] & 15];
    }
    return s;
}

// Reads the rows of an answer until its last one, at most max_rows; the binary values are
// appended to *data when given. Whether the answer ended within the rows read.
inline bool read_answer(PTRANS t, int max_rows, std::string* data = nullptr) {
    for (int row = 0; row < max_rows; ++row) {
        void* v[16] = {};
        int ty[16] = {};
        yb_trans_args got{0, v, ty};
        int last = 0;
        if (!yb_trans_read(t, &got.count, v, ty, 16, &last)) return false;
        if (data)
            for (int i = 0; i < got.count; ++i)
                if (ty[i] < 0) data->append(static_cast<char*>(v[i]), static_cast<size_t>(-ty[i]));
        if (last) return true;
    }
    return false;
}

// The bytes a fake peer answers from, taken by its serving thread only; 0 once spent.
struct PeerBytes {
    std::string bytes;
    size_t at = 0;
    uint8_t byte() { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; }
};

// One fuzz input against a worker whose peer session (ppeer_sess) leads to a fake peer served
// on peer_listener: the input's first half drives the requests (drive_worker), its second half
// is the fake peer's (peer, whose handlers the harness registered).
template <class Request>
void drive_with_peer(int listener, int port, int peer_listener, int peer_port, PeerBytes& peer,
                     const uint8_t* data, size_t size, Request request) {
    const size_t half = size / 2;
    peer.bytes.assign(reinterpret_cast<const char*>(data) + half, size - half);
    peer.at = 0;
    Input in{data, half};
    std::thread server(serve_worker, peer_listener, peer_port);
    ppeer_sess = yb_session_open(0, 0, nullptr, "127.0.0.1", peer_port, "bob", "unused", 0);
    if (!ppeer_sess) abort();  // the peer's thread would wait for it forever
    drive_worker(listener, port, "serv_fs", in, request);
    drop_client(ppeer_sess);
    ppeer_sess = nullptr;
    server.join();
}

}  // namespace fz
