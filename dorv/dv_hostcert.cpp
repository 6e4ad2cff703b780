/*
 * Reads the validity dates from the host's certificate, classifies them against a clock value and
 * turns the result into a line for the user. The reader returns a plain value holding the state
 * and the end date, and the text is built from that value alone, without opening the file again.
 */
#include "dv_hostcert.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>

#include "dv_net.h"
#include "yb_handles.h"
#include "ybp_file.h"

dorv_hostcert dorv_hostcert_read(time_t now) {
    dorv_hostcert out;
    yb_text_ptr path(dorv_get_hostkey_file());
    const int fd = path ? ybp_file_open_checked_path(path.get(), O_RDONLY, 0,
                                                     static_cast<unsigned>(-1),
                                                     static_cast<unsigned>(-1), 0)
                        : -1;
    FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
    // After a successful fdopen the stream owns the descriptor and fclose closes it; only a failed
    // fdopen leaves it to be closed here.
    if (!f && fd >= 0) close(fd);
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) fclose(f);
    if (!cert) return out;
    if (now < 0) now = time(nullptr);
    struct tm end {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &end) == 1) out.not_after = timegm(&end);
    // X509_cmp_time gives -1 for equal times too, so a certificate ending exactly at now has
    // ended, and one starting exactly at now is valid.
    if (X509_cmp_time(X509_get0_notAfter(cert), &now) < 0)
        out.state = DORV_HOSTCERT_ENDED;
    else if (X509_cmp_time(X509_get0_notBefore(cert), &now) > 0)
        out.state = DORV_HOSTCERT_EARLY;
    else
        out.state = DORV_HOSTCERT_VALID;
    X509_free(cert);
    return out;
}

std::string dorv_hostcert_text(const dorv_hostcert& cert) {
    if (cert.state == DORV_HOSTCERT_EARLY)
        return "The host's certificate is not valid yet: this host's clock is behind";
    if (cert.state != DORV_HOSTCERT_ENDED) return std::string();
    // The question mark stays in the text when the end date could not be converted.
    char when[40] = "?";
    struct tm end {};
    if (cert.not_after && gmtime_r(&cert.not_after, &end))
        strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &end);
    return std::string("The host's certificate ended on ") + when +
           ": the servers refuse it; run the Kelno installation again on this host to get a "
           "new one";
}
