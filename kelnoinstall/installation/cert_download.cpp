// The host certificate received in rows, installed only when complete.
#include "cert_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ReplyRow.h"
#include "dv_applayout.h"
#include "dv_net.h"
#include "page_reply.h"
#include "yb_gVector.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "ybp_file.h"

namespace {

// The download in progress: its temporary file, open for writing.
struct Download {
    // The value -1 means that no file is open; the first data row is recognised by it.
    int fd = -1;
    std::string temp;
    std::string target;
};
Download g_download;

// Works at any stage: with no file open and no name recorded it only resets the record, so an
// abort without a download changes nothing on disk.
void drop() {
    if (g_download.fd >= 0) close(g_download.fd);
    if (!g_download.temp.empty()) unlink(g_download.temp.c_str());
    g_download = Download();
}

int failed(const char* why) {
    YB_LOG(3, "%s", why);
    drop();
    return CERT_FAILED;
}

// Opens the temporary file beside client.pem at the first data row.
bool open_temp() {
    char* target = dorv_get_hostkey_file();
    if (!target) return false;
    g_download.target = target;
    yb_free(target);
    // The directory is the part before the last slash: "conf/client.pem" gives "conf", a bare name
    // gives ".". The temporary file must lie there because rename cannot cross file systems.
    const size_t slash = g_download.target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : g_download.target.substr(0, slash);
    g_download.temp = dir + "/.client.pem." + std::to_string(getpid());
    YB_LOG(5, "Creating file %s", g_download.temp.c_str());
    // A file left by an earlier run of this pid is never written through.
    unlink(g_download.temp.c_str());
    g_download.fd = open(g_download.temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         dorv_app_shared_mode(g_download.target.c_str()));
    if (g_download.fd >= 0)
        ybp_file_group_bits(g_download.fd, g_download.temp.c_str(),
                            dorv_app_shared_mode(g_download.target.c_str()));
    // With the name cleared, the drop that follows a failed open does not unlink a file this
    // download did not create.
    if (g_download.fd < 0) g_download.temp.clear();
    return g_download.fd >= 0;
}

// A single write may take fewer bytes than asked, so the loop goes on from where the last one
// stopped, and a signal merely repeats the call.
bool write_all(const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(g_download.fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int cert_download_row(const yb_gVector* row, QString* text) {
    if (!row) return failed("Connection error");
    if (row->argc == 1) {
        // A data row: one binary value (type -n for n bytes).
        if (row->types[0] >= 0 || !row->values[0])
            return failed("Bad type of argument returned by CERT_GETINFO transac");
        // The length is the negated type: -1200 announces 1200 bytes.
        const size_t n = static_cast<size_t>(-row->types[0]);
        if (g_download.fd < 0 && !open_temp())
            return failed("Got certificate, failed to open/createcertificate file");
        YB_LOG(5, "Got data block with len %d", static_cast<int>(n));
        if (!write_all(static_cast<const unsigned char*>(row->values[0]), n))
            return failed("Got certificate, failed to write certificate content");
        return CERT_MORE;
    }
    if (row->argc != 2) return failed("Bad number of argument returned by CERT_GETINFO transac");
    if (!is_int4(row, 0) || !is_text(row, 1))
        return failed("Bad type of argument returned by CERT_GETINFO transac");
    if (row_int4(row, 0) != 0) {
        if (text) *text = page_server_text(static_cast<const char*>(row->values[1]));
        drop();
        return CERT_REFUSED;
    }
    // A closing row with code 0 but no data before it must not replace the present certificate.
    if (g_download.fd < 0) return failed("No certificate data before the closing row");
    // Flushed before the rename, so that a crash cannot leave the final name on unwritten data.
    // The close runs even when the flush failed.
    const bool synced = fsync(g_download.fd) == 0;
    const bool closed = close(g_download.fd) == 0;
    // Cleared before the error test, since drop would otherwise close the same descriptor a second
    // time.
    g_download.fd = -1;
    if (!synced || !closed) return failed("Got certificate, failed to write certificate content");
    if (rename(g_download.temp.c_str(), g_download.target.c_str()) != 0)
        return failed("Can't install the certificate");
    YB_LOG(5, "Certificate installed as %s", g_download.target.c_str());
    // Only the record is reset: after the rename the temporary name no longer exists, so there is
    // nothing to unlink.
    g_download = Download();
    return CERT_INSTALLED;
}

void cert_download_abort() {
    drop();
}
