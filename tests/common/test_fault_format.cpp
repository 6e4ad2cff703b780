// The fault seam's one format, as its three readers (the file layer's hook, the socket table's
// arming and the preloaded library) get it from the one parser.
#include <gtest/gtest.h>

#include <cerrno>

#include "yb_fault_format.h"

TEST(FaultFormat, ReadsEachPartAndRefusesWhatItDoesNotKnow) {
    const struct {
        const char* text;
        bool with_program;
        yb_fault_layer layer;
        int n, err;
        const char* where;
        const char* program;
    } cases[] = {
        {"write:2:ENOSPC:/a/b:vaultwright", true, YB_FAULT_FILE, 2, ENOSPC, "/a/b",
         "vaultwright"},
        // Without a program part (the older variables), the rest is the folder, colons and all.
        {"write:1:short:/a:b", false, YB_FAULT_FILE, 1, 0, "/a:b", ""},
        {"send:3:ECONNRESET::filewright", true, YB_FAULT_SOCKET, 3, ECONNRESET, "",
         "filewright"},
        {"accept:1:EMFILE", true, YB_FAULT_SOCKET, 1, EMFILE, "", ""},
        {"read:1:EIO:big.raw", true, YB_FAULT_PRELOAD, 1, EIO, "big.raw", ""},
        {"open:0:EMFILE:x", true, YB_FAULT_PRELOAD, 0, EMFILE, "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        yb_fault_case fault;
        ASSERT_TRUE(yb_fault_parse(c.text, c.with_program, &fault));
        EXPECT_EQ(fault.layer, c.layer);
        EXPECT_EQ(yb_fault_layer_of_text(c.text), c.layer);
        EXPECT_EQ(fault.n, c.n);
        EXPECT_EQ(fault.err, c.err);
        EXPECT_EQ(fault.where, c.where);
        EXPECT_EQ(fault.program, c.program);
    }
    for (const char* bad : {"accept4:1:EIO", "read:1:EBOGUS:x", "read:-1:EIO:x", "read:1x:EIO:x",
                            "read::EIO:x", "read", ""}) {
        yb_fault_case fault;
        EXPECT_FALSE(yb_fault_parse(bad, true, &fault)) << bad;
    }
    // The call's name is the whole part before the first colon.
    EXPECT_EQ(yb_fault_layer_of_text("sendmsg:1:EIO"), YB_FAULT_SOCKET);
    EXPECT_EQ(yb_fault_layer_of_text("sen:1:EIO"), YB_FAULT_UNKNOWN);
    EXPECT_EQ(yb_fault_layer_of_text("readx:1:EIO"), YB_FAULT_UNKNOWN);
}
