// gui_probe show with the record-list and text widgets, as outside checks drive it: the sets
// combo, textedit, datetime, browser and tooltip and the steps pick, link and leave.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The EVT and URL lines, and the OBJ line of one object, of a gui_probe show run.
struct Shown {
    int status;
    std::vector<std::string> lines;  // EVT and URL lines in order
    // Gives the first OBJ line with the name as a whole field, or an empty string if there is
    // none. The tabs on both sides keep probe_panel from matching probe_panel_ok.
    std::string obj(const std::string& name) const {
        for (const std::string& l : objs)
            if (l.find("\t" + name + "\t") != std::string::npos) return l;
        return "";
    }
    std::vector<std::string> objs;
};

// Sorts the output into events and objects whatever the exit status, so a run that stopped halfway
// can still be examined.
Shown show(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kt::program("gui_probe"), "show"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The offscreen platform lets the program run without a display, and the fixed time zone keeps
    // dates and times from depending on the machine.
    kt::RunResult r = kt::run(argv, {"QT_QPA_PLATFORM=offscreen", "TZ=UTC"});
    Shown s{r.status, {}, {}};
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // URL and EVT lines share one list, so their order relative to each other is checked as
        // well.
        if (line.rfind("EVT\t", 0) == 0 || line.rfind("URL\t", 0) == 0) s.lines.push_back(line);
        if (line.rfind("OBJ\t", 0) == 0) s.objs.push_back(line);
    }
    return s;
}

using V = std::vector<std::string>;

TEST(ShowMore, ComboPick) {
    Shown s = show({"combo", "pick:probe_combo:1"});
    ASSERT_EQ(0, s.status);
    // One pick sends two events, COMBOBOX_IC and then COMBOBOX_IA, with the same record. Entries
    // count from 0, so pick 1 gives b.
    EXPECT_EQ(V({"EVT\tprobe\t2\t14\tCOMBOBOX_IC\tprobe_combo\tv9:1:CPNT_NAME=b",
                 "EVT\tprobe\t2\t36\tCOMBOBOX_IA\tprobe_combo\tv9:1:CPNT_NAME=b"}),
              s.lines);
    EXPECT_EQ(1, show({"combo", "pick:nothing:1"}).status);
    // An entry that does not exist is a failed step, status 1; a position that is no number is a
    // bad argument, status 2.
    EXPECT_EQ(1, show({"combo", "pick:probe_combo:3"}).status);
    EXPECT_EQ(2, show({"combo", "pick:probe_combo:x"}).status);
}

TEST(ShowMore, BrowserLinks) {
    Shown s = show({"browser", "link:probe_browser:0", "link:probe_browser:1", "link:probe_browser:2"});
    ASSERT_EQ(0, s.status);
    // The https link is opened as an address and gives a URL line with no event. The relative link
    // and the mailto link go to the host as events instead.
    EXPECT_EQ(V({"URL\thttps://kelno.example/",
                 "EVT\tprobe\t2\t30\tBROWSER_LC\tprobe_browser\tv5:0:page2",
                 "EVT\tprobe\t2\t30\tBROWSER_LC\tprobe_browser\tv5:0:mailto:x@kelno.example"}),
              s.lines);
    // The text stays: the browser follows no link itself.
    EXPECT_NE(std::string::npos, s.obj("probe_browser").find("\tsite next mail"));
    EXPECT_EQ(1, show({"browser", "link:probe_browser:3"}).status);
    // A label's link goes the same way.
    EXPECT_EQ(V({"EVT\tprobe\t2\t41\tLABEL_LCK\tprobe_label\tv5:0:page:2"}),
              show({"labels", "link:probe_label:0"}).lines);
}

TEST(ShowMore, TextEditDateTimeAndToolTip) {
    Shown t = show({"textedit", "type:probe_text:ab", "focus:probe"});
    ASSERT_EQ(0, t.status);
    // Typing two letters gives a single LINEEDIT_TC, and it carries no text. Moving the focus to
    // the host then ends the edit with LINEEDIT_EF.
    EXPECT_EQ(V({"EVT\tprobe\t2\t15\tLINEEDIT_TC\tprobe_text\tv0:1:",
                 "EVT\tprobe\t2\t16\tLINEEDIT_EF\tprobe_text\tv0:1:"}),
              t.lines);

    Shown d = show({"datetime", "key:probe_when:Up"});
    ASSERT_EQ(1u, d.lines.size());
    // Only the beginning is compared, up to the first two digits of the value, since the test does
    // not set the date itself.
    EXPECT_EQ(0u, d.lines[0].find("EVT\tprobe\t2\t27\tDATETIME_VC\tprobe_when\tv6:1:20"));

    EXPECT_NE(std::string::npos, show({"tooltip"}).obj("probe_tip").find("\t1\t"));
    Shown left = show({"tooltip", "leave:probe_tip"});
    // The tip is still in the tree after the pointer leaves, with its visible flag at 0, and the
    // host hears nothing of it.
    EXPECT_NE(std::string::npos, left.obj("probe_tip").find("\t0\t"));
    EXPECT_TRUE(left.lines.empty());
}

TEST(ShowMore, ListButtonAndPanel) {
    Shown l = show({"listbutton", "pick:probe_listbutton:2", "pick:probe_listbutton:3"});
    // The second pick fails, but the event of the first and the tree are still printed, so both
    // can be checked below.
    EXPECT_EQ(1, l.status);  // no fourth entry
    EXPECT_EQ(V({"EVT\tprobe\t2\t19\tPUSHBUTTON_CK\tprobe_listbutton\tv9:1:CPNT_NAME=c"}), l.lines);
    EXPECT_NE(std::string::npos, l.obj("probe_listbutton").find("\tc"));

    // The second click relies on the panel staying open: the close button reports to the host and
    // does not take the panel away.
    Shown p = show({"panel", "click:probe_panel__int_close", "click:probe_panel_ok"});
    ASSERT_EQ(0, p.status);
    EXPECT_EQ(V({"EVT\tprobe\t2\t40\tPANEL_CLOSE\tprobe_panel\tv2:1:false",
                 "EVT\tprobe\t2\t19\tPUSHBUTTON_CK\tprobe_panel__int_close\t-",
                 "EVT\tprobe\t2\t19\tPUSHBUTTON_CK\tprobe_panel_ok\t-"}),
              p.lines);
    EXPECT_NE("", p.obj("probe_panel__int_upframe"));
    EXPECT_NE("", p.obj("probe__int_subframe"));
}

TEST(ShowMore, SelectionBox) {
    // Looks for the visible flag 1 in the object's line. An object that is not there gives an
    // empty line and so counts as not shown.
    auto shows = [](const Shown& s, const char* name) {
        return s.obj(name).find("\t1\t") != std::string::npos;
    };
    // Starting from a, putting in b and then c saves a and b, so one step back shows b.
    Shown s = show({"selbox", "central:probe_selbox:probe_selbox_b",
                    "central:probe_selbox:probe_selbox_c", "back:probe_selbox"});
    ASSERT_EQ(0, s.status);
    EXPECT_TRUE(shows(s, "probe_selbox_b"));
    EXPECT_FALSE(shows(s, "probe_selbox_a"));
    EXPECT_FALSE(shows(s, "probe_selbox_c"));
    // Both names are found because the box's first button bar is kept with its level while a later
    // one is in use.
    EXPECT_NE("", s.obj("probe_selbox_internal_buttonbar"));
    EXPECT_NE("", s.obj("_widget_base_internal_buttonbar"));
    // The first back has nothing saved and the last has nothing left. Neither counts as a failed
    // step: the status stays 0 and a is on show.
    Shown back = show({"selbox", "back:probe_selbox", "central:probe_selbox:probe_selbox_c",
                       "back:probe_selbox", "back:probe_selbox"});
    ASSERT_EQ(0, back.status);
    EXPECT_TRUE(shows(back, "probe_selbox_a"));
    EXPECT_EQ(1, show({"selbox", "central:probe_selbox:nothing"}).status);
    EXPECT_TRUE(s.lines.empty());
}

TEST(ShowMore, MaskedFrame) {
    // The arrow is clicked three times, an odd number, so the panel ends up masked. Its own button
    // is clicked after the second, when the panel is back in its starting state.
    Shown s = show({"masked", "click:probe_masked_bt", "click:probe_masked_bt",
                    "click:probe_masked_panel_lb", "click:probe_masked_bt"});
    ASSERT_EQ(0, s.status);
    // The arrow's clicks reach nobody; the panel's button reaches the host as a copy.
    EXPECT_EQ(V({"EVT\tprobe\t2\t19\tPUSHBUTTON_CK\tprobe_masked_panel_lb\t-"}), s.lines);
    EXPECT_NE(std::string::npos, s.obj("probe_masked_panel").find("\t0\t"));  // masked at the end
}

}  // namespace
