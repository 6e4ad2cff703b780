// A host key file of the real format (a self-signed certificate, then its key) whose
// certificate is valid from `begin` to `end` seconds from now, for the tests of what a program
// says of the host's certificate dates. Header-only.
#pragma once
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "testsupport.h"

namespace kt {

// Writes it at path; returns its end as the windows and logs write it ("YYYY-MM-DD HH:MM UTC").
inline std::string write_dated_host_key(const std::string& path, long begin, long end) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("4242"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    time_t now = time(nullptr);
    X509_time_adj_ex(X509_getm_notBefore(cert), 0, begin, &now);
    X509_time_adj_ex(X509_getm_notAfter(cert), 0, end, &now);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, cert);
    PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long len = BIO_get_mem_data(out, &data);
    write_file(path, std::string(data, static_cast<size_t>(len)));
    BIO_free(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    const time_t at = now + end;
    struct tm tm {};
    gmtime_r(&at, &tm);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

}  // namespace kt
