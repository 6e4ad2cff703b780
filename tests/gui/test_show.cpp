// gui_probe show, driven as outside checks drive it: sets, steps, the tree and event lines,
// escapes, the grab and the exit statuses.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// Runs gui_probe show as a separate process with a set of widgets and a list of steps, and judges
// it by its exit status and the tab-separated lines it prints. show() puts the program and its
// subcommand before the arguments, and lines() picks out the lines with a given beginning. EVT
// lines tell what reached the host, in order, so they are compared as a whole list; OBJ lines
// describe the widget tree with depth, name and visibility. The status is checked before the
// lines, so a run that failed shows its error text first.
kt::RunResult show(std::vector<std::string> args) {
    args.insert(args.begin(), {kt::program("gui_probe"), "show"});
    return kt::run(args);
}

// The lines of out that begin with prefix.
std::vector<std::string> lines(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline runs to the end of the text; at then passes the size and
        // the loop stops.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        // rfind from position 0 can match only at the start of the line, so it works as a
        // starts-with test.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        at = end + 1;
    }
    return found;
}

TEST(Show, ButtonsReportClicksAndKeys) {
    auto r = show({"buttons", "click:probe_ok", "key:probe_ok:Space", "key:probe_ok:Return",
                   "key:probe_ok:Enter", "key:probe_ok:Escape", "key:probe_icon:Space",
                   "click:probe_tool", "press:probe_lb:right", "call:probe_ok:enable:false",
                   "click:probe_ok"});
    ASSERT_EQ(r.status, 0) << r.err;
    // probe_ok reports three times for the click and the four keys. The final click comes after
    // enable:false and adds nothing, or a further probe_ok line would follow that of probe_lb.
    std::vector<std::string> expected(3, "EVT\tprobe\t2\t19\tPUSHBUTTON_CK\tprobe_ok\t-");
    for (const char* b : {"probe_icon", "probe_tool", "probe_lb"})
        expected.push_back(std::string("EVT\tprobe\t2\t19\tPUSHBUTTON_CK\t") + b + "\t-");
    EXPECT_EQ(lines(r.out, "EVT"), expected);
    // The number after OBJ is the depth, 1 for a child of the host. The closing tab keeps longer
    // names that begin with probe_ok from matching.
    const auto objs = lines(r.out, "OBJ\t1\tprobe_ok\t");
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_NE(objs[0].find("\tyb_gPushButton\t"), std::string::npos) << objs[0];
    EXPECT_EQ(lines(r.out, "OBJ").front().rfind("OBJ\t0\tprobe\t", 0), 0u);
}

TEST(Show, ChecksListsStacksAndToolBar) {
    auto r = show({"checks", "click:probe_r1", "click:probe_r2", "call:probe_r1:enable:true",
                   "call:probe_gb:enable:false", "call:probe_cb:enable:true"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Clicking r1 checks it. Clicking r2 first unchecks r1, then checks r2. The call on r1
    // unchecks r2, then checks r1. The number before the last colon is 0 for a change made
    // directly by a call and 1 for the others, including the unchecking of r2 that the call brings
    // about.
    EXPECT_EQ(lines(r.out, "EVT"), (std::vector<std::string>{
                                       "EVT\tprobe\t2\t25\tRADIO_CS\tprobe_r1\tv2:1:true",
                                       "EVT\tprobe\t2\t25\tRADIO_CS\tprobe_r1\tv2:1:false",
                                       "EVT\tprobe\t2\t25\tRADIO_CS\tprobe_r2\tv2:1:true",
                                       "EVT\tprobe\t2\t25\tRADIO_CS\tprobe_r2\tv2:1:false",
                                       "EVT\tprobe\t2\t25\tRADIO_CS\tprobe_r1\tv2:0:true",
                                       "EVT\tprobe\t2\t22\tGROUPBOX_CK\tprobe_gb\tv2:0:false",
                                       "EVT\tprobe\t2\t13\tCHECKBOX_CS\tprobe_cb\tv2:0:true",
                                   }));

    r = show({"list", "key:probe_lw:Down", "call:probe_lw:set_current:2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string icon = "GUI_ICON=:/images/kelno_file.png";
    // Down from the start selects the first entry, one. set_current counts from 0, so 2 selects
    // three.
    EXPECT_EQ(lines(r.out, "EVT"),
              (std::vector<std::string>{
                  "EVT\tprobe\t2\t31\tLISTWIDGET_IC\tprobe_lw\tv9:0:GUI_NAME=one;" + icon,
                  "EVT\tprobe\t2\t31\tLISTWIDGET_IC\tprobe_lw\tv9:0:GUI_NAME=three;" + icon,
              }));

    r = show(
        {"stacks", "key:probe_nav_iconsListWidget:Down", "key:probe_nav_iconsListWidget:Down"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto shown = lines(r.out, "OBJ\t3\tprobe_pages_pagesStacked_page1\t");
    ASSERT_EQ(shown.size(), 1u) << r.out;
    // The 1 before the text is the visible flag: page 1 has to be the page on show, not merely
    // present in the tree.
    EXPECT_NE(shown[0].find("\t1\tPage 1"), std::string::npos) << shown[0];

    r = show({"toolbar", "call:probe_tb_act:trigger", "call:probe_tb:clear"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out, "EVT"),
              (std::vector<std::string>{"EVT\tprobe\t2\t20\tACTION_CK\tprobe_tb_act\t-"}));
    for (const char* b : {"OBJ\t2\tprobe_tb_b1\t", "OBJ\t2\tprobe_tb_b2\t"}) {
        const auto l = lines(r.out, b);
        ASSERT_EQ(l.size(), 1u) << b;
        EXPECT_NE(l[0].find("\t0\t"), std::string::npos) << l[0];  // hidden, still there
    }
}

TEST(Show, TextsEscapeEventsFromTheHostAndGrab) {
    // The grab is written into this directory and read back at the end, so dir has to outlive the
    // run.
    kt::TempDir dir;
    const std::string png = dir.path() + "/grab.png";
    auto r =
        show({"labels", "--grab", png, "call:probe_label:set_text:a\tb\\c\nd",
              "send:probe_bold:10001", "post:probe:10002", "post:probe_bold:10003", "wait:10"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string label = lines(r.out, "OBJ\t1\tprobe_label\t").at(0);
    // The text is the last field of the line, so the tail is compared. The tab and the newline
    // come out as two characters each and the backslash is doubled, which keeps one object on one
    // line and its fields apart.
    const std::string escaped = "\ta\\tb\\\\c\\nd";
    EXPECT_EQ(label.substr(label.size() - escaped.size()), escaped) << label;
    // Sent: up from the bold label to the host; posted: to its receiver alone.
    EXPECT_EQ(lines(r.out, "EVT"), (std::vector<std::string>{
                                       "EVT\tprobe\t2\t10001\tUnknown GUI event name\tprobe\t-",
                                       "EVT\tprobe\t2\t10002\tUnknown GUI event name\tprobe\t-",
                                   }));
    QImage shot(QString::fromStdString(png));
    EXPECT_EQ(shot.size(), QSize(480, 360));
}

TEST(Show, ExitStatuses) {
    // Status 2 is for arguments that cannot be read: an unknown set, step, key or mouse button, a
    // missing part, a number that is malformed or too large. Status 1 is for a well-formed step
    // that cannot be carried out, because no such object exists or it does not support the call.
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"nosuchset"}, 2},
        {{"labels", "frob:probe"}, 2},
        {{"labels", "click"}, 2},
        {{"buttons", "key:probe_ok:Insert"}, 2},
        {{"buttons", "press:probe_ok:fourth"}, 2},
        {{"buttons", "wait:99999999"}, 2},
        {{"buttons", "send:probe_ok:x"}, 2},
        {{"buttons", "--grab"}, 2},
        {{"buttons", "click:probe_none"}, 1},
        {{"buttons", "call:probe_ok:set_current:1"}, 1},
        {{"buttons", "call:probe_ok:fly"}, 1},
        {{"frames", "focus:probe_frame"}, 0},
    };
    for (const auto& c : cases) {
        auto r = show(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    }
}

}  // namespace
