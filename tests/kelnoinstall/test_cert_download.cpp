// The host certificate download shared by the installation and reconstruction pages: the rows
// land in a temporary file that replaces client.pem only on a closing row with code 0; every
// other end keeps the old certificate byte for byte and leaves no temporary file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cert_download.h"
#include "install_scene.h"
#include "reply_rows.h"
#include "testsupport.h"
#include "yb_gVector.h"
#include "yb_mem.h"

using namespace kt;

namespace {

const std::string kOld = "-----BEGIN OLD-----\nold certificate\n";

std::string pem_path() {
    return install_scene_dir() + "/security/client.pem";
}

// A data row: one binary value of the bytes.
std::unique_ptr<yb_gVector> data_row(const std::string& bytes) {
    void* v[1] = {yb_malloc(bytes.size())};
    memcpy(v[0], bytes.data(), bytes.size());
    int ty[1] = {-static_cast<int>(bytes.size())};
    return std::make_unique<yb_gVector>(1, v, ty, 0);
}

std::unique_ptr<yb_gVector> values(const std::vector<std::string>& spec) {
    return std::unique_ptr<yb_gVector>(reply_row(spec));
}

// Temporary files of a download left in the security folder.
int temp_files() {
    int n = 0;
    if (DIR* d = opendir((install_scene_dir() + "/security").c_str())) {
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, ".client.pem.", 12) == 0) ++n;
        closedir(d);
    }
    return n;
}

class CertDownload : public ::testing::Test {
protected:
    void SetUp() override { write_file(pem_path(), kOld); }
    void TearDown() override {
        cert_download_abort();
        write_file(pem_path(), kOld);
    }
};

TEST_F(CertDownload, ClosingCodeZeroInstallsTheRowsInOrder) {
    EXPECT_EQ(CERT_MORE, cert_download_row(data_row("-----BEGIN CERT").get(), nullptr));
    EXPECT_EQ(1, temp_files());
    EXPECT_EQ(kOld, read_file(pem_path())) << "client.pem untouched while rows arrive";
    EXPECT_EQ(CERT_MORE, cert_download_row(data_row("IFICATE-----\n").get(), nullptr));
    EXPECT_EQ(CERT_INSTALLED, cert_download_row(values({"i4:0", "s:sent"}).get(), nullptr));
    EXPECT_EQ("-----BEGIN CERTIFICATE-----\n", read_file(pem_path()));
    struct stat st {};
    ASSERT_EQ(0, stat(pem_path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(0, temp_files());
}

// Each way a download can end without a certificate, after two data rows.
TEST_F(CertDownload, EveryOtherEndKeepsTheOldCertificate) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<yb_gVector>()> last;
        int want;
    };
    const Case cases[] = {
        {"refusal", [] { return values({"i4:5", "s:No certificate for you"}); }, CERT_REFUSED},
        {"null row", [] { return std::unique_ptr<yb_gVector>(); }, CERT_FAILED},
        {"three values", [] { return values({"i4:0", "i4:1", "s:x"}); }, CERT_FAILED},
        {"closing text first", [] { return values({"s:x", "i4:0"}); }, CERT_FAILED},
        {"text data row", [] { return values({"s:more"}); }, CERT_FAILED},
        {"list data row", [] { return values({"l:A=1"}); }, CERT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CERT_MORE, cert_download_row(data_row("new bytes 1").get(), nullptr));
        ASSERT_EQ(CERT_MORE, cert_download_row(data_row("new bytes 2").get(), nullptr));
        QString text;
        EXPECT_EQ(c.want, cert_download_row(c.last().get(), &text));
        if (c.want == CERT_REFUSED) {
            EXPECT_EQ("No certificate for you", text);
        }
        EXPECT_EQ(kOld, read_file(pem_path()));
        EXPECT_EQ(0, temp_files());
    }
}

TEST_F(CertDownload, ClosingCodeZeroWithoutDataKeepsTheOldCertificate) {
    EXPECT_EQ(CERT_FAILED, cert_download_row(values({"i4:0", "s:sent"}).get(), nullptr));
    EXPECT_EQ(kOld, read_file(pem_path()));
    // A new download after a failed one starts afresh.
    EXPECT_EQ(CERT_MORE, cert_download_row(data_row("fresh").get(), nullptr));
    EXPECT_EQ(CERT_INSTALLED, cert_download_row(values({"i4:0", "s:sent"}).get(), nullptr));
    EXPECT_EQ("fresh", read_file(pem_path()));
}

}  // namespace
