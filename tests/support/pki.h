// Test PKI made at test time with the `openssl` command: a certificate authority, host
// certificates whose common name is the decimal host id, and a second, unrelated authority.
// Header-only so that any test program can use it without a library of its own.
//
// Keys come from the build's key pool (test-keys/ beside bin/, made once by the build) while it
// lasts, each key at most once per process; without it they are generated.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport.h"

namespace kt {

class Pki {
public:
    // Makes both authorities under dir (which must exist).
    explicit Pki(const std::string& dir) : dir_(dir) {
        make_ca("ca", "Kelno Test CA");
        make_ca("otherca", "Unrelated Test CA");
        openssl({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
                 dir_ + "/dhparam.pem"});
    }

    // Fills APPDIR/security as an installed host: client.pem (certificate chain then private
    // key, common name cn), ca_list.pem (the test CA) and dhparam.pem. With other_ca the host
    // certificate is signed by the unrelated authority. Returns the security folder.
    std::string install_host(const std::string& appdir, const std::string& cn,
                             bool other_ca = false) const {
        std::string sec = appdir + "/security";
        mkdir(appdir.c_str(), 0700);
        mkdir(sec.c_str(), 0700);
        std::string base = dir_ + "/host-" + cn + (other_ca ? "-other" : "");
        issue(other_ca ? "otherca" : "ca", cn, base);
        write_file(sec + "/client.pem", read_file(base + ".crt") + read_file(base + ".key"));
        write_file(sec + "/ca_list.pem", read_file(dir_ + "/ca.crt"));
        write_file(sec + "/dhparam.pem", read_file(dir_ + "/dhparam.pem"));
        for (const char* f : {"/client.pem", "/ca_list.pem", "/dhparam.pem"})
            chmod((sec + f).c_str(), 0600);
        return sec;
    }

    std::string ca_cert() const { return dir_ + "/ca.crt"; }
    const std::string& dir() const { return dir_; }

private:
    void openssl(std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/bin/openssl");
        RunResult r = run(args);
        if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
    }

    // The next unused key of the pool, or "" when there is none left.
    static std::string pool_key() {
        static std::atomic<int> next{0};
        const char* bin = getenv("KELNO_BIN");
        if (!bin) return "";
        char name[32];
        snprintf(name, sizeof name, "/key-%02d.pem", next++);
        std::string path = std::string(bin) + "/../test-keys" + name;
        return access(path.c_str(), R_OK) == 0 ? path : "";
    }

    // The openssl arguments that give base.key: a copy of a pool key, else a new key.
    static std::vector<std::string> key_args(const std::string& base) {
        std::string pooled = pool_key();
        if (pooled.empty()) return {"-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key"};
        write_file(base + ".key", read_file(pooled));
        chmod((base + ".key").c_str(), 0600);
        return {"-key", base + ".key"};
    }

    void make_ca(const std::string& name, const std::string& cn) const {
        std::string base = dir_ + "/" + name;
        std::vector<std::string> args{"req", "-x509"};
        for (auto& a : key_args(base)) args.push_back(a);
        args.insert(args.end(), {"-out", base + ".crt", "-days", "2", "-subj", "/CN=" + cn, "-addext",
                                 "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"});
        openssl(args);
    }

    void issue(const std::string& ca, const std::string& cn, const std::string& base) const {
        std::string ext = base + ".ext";
        write_file(ext,
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth,clientAuth\n");
        std::vector<std::string> args{"req", "-new"};
        for (auto& a : key_args(base)) args.push_back(a);
        args.insert(args.end(), {"-out", base + ".csr", "-subj", "/CN=" + cn});
        openssl(args);
        openssl({"x509", "-req", "-in", base + ".csr", "-CA", dir_ + "/" + ca + ".crt", "-CAkey",
                 dir_ + "/" + ca + ".key", "-CAcreateserial", "-out", base + ".crt", "-days", "2",
                 "-extfile", ext});
    }

    std::string dir_;
};

}  // namespace kt
