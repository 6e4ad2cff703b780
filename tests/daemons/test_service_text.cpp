// The error text of the service layer: the system's message with the code, or nothing when the
// buffer cannot hold it with room to spare.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "yb_service.h"

TEST(ServiceErrorText, FittingBufferHoldsMessageAndCode) {
    char buf[256];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(dorvsvc_GetLastErrorText(ENOENT, buf, sizeof buf), buf);
    EXPECT_EQ(std::string(buf), std::string(strerror(ENOENT)) + " (0x2)");
    dorvsvc_GetLastErrorText(EACCES, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), std::string(strerror(EACCES)) + " (0xd)");
}

TEST(ServiceErrorText, BufferWithoutFourteenSpareIsEmpty) {
    const size_t len = strlen(strerror(ENOENT));
    // Exactly the message and 14 more fits; one less does not.
    std::string exact(len + 14, 'x');
    dorvsvc_GetLastErrorText(ENOENT, exact.data(), exact.size());
    EXPECT_STREQ(exact.c_str(), (std::string(strerror(ENOENT)) + " (0x2)").c_str());
    std::string small(len + 13, 'x');
    dorvsvc_GetLastErrorText(ENOENT, small.data(), small.size());
    EXPECT_STREQ(small.c_str(), "");
    char tiny[1] = {'x'};
    dorvsvc_GetLastErrorText(ENOENT, tiny, sizeof tiny);
    EXPECT_EQ(tiny[0], '\0');
}
