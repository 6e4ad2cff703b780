// Common command-line options, in real processes: yb_probe cmdopt runs init_cmdopt over
// ("yb_probe", ARG...) with its log on standard error, prints "ret N", the option parser's
// state, then what a second getopt pass over the same command line sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The expected texts are compared character for character, so a change of wording, spacing or line
// ends in the banner fails these tests.
const std::string kBanner =
    "--------------------------------------------------\n"
    "Thank you for using dorv\n"
    "Dorv version: 1.2-4\n";
const std::string kUsage =
    "usage: yb_probe COMMAND ARGS...\n"
    "  yb_probe with no arguments lists the commands\n";
// With glibc, an optind of 0 makes the next getopt call initialise itself afresh, which a second
// pass over the same arguments relies on.
const std::string kReset = "optind 0 opterr 0 optopt 0\n";

// The minimum stays a string because it is passed on as an argument and also appears verbatim in
// the expected log line.
kt::RunResult cmdopt(const std::string& minimum, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kt::program("yb_probe"), "cmdopt", minimum};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt::run(argv);
}

struct Case {
    const char* label;
    const char* minimum;
    std::vector<std::string> args;
    std::string printed;  // what init_cmdopt prints before the probe's "ret" line
    // 0 when a version or usage option was answered or arguments are too few, 1 otherwise; unknown
    // options also give 1.
    int ret;
    bool too_few;  // the count line is logged
};

TEST(Cmdopt, OptionsAndMinimum) {
    // An answered option wins over the count: "-v" with a minimum of 5 prints the banner alone and
    // logs no shortage.
    const Case cases[] = {
        {"-v", "0", {"-v"}, kBanner, 0, false},
        {"--version", "0", {"--version"}, kBanner, 0, false},
        {"-v with too few arguments", "5", {"-v"}, kBanner, 0, false},
        {"-h", "0", {"-h"}, kUsage, 0, false},
        {"-u", "0", {"-u"}, kUsage, 0, false},
        {"--help", "0", {"--help"}, kUsage, 0, false},
        {"--usage with too few arguments", "9", {"--usage"}, kUsage, 0, false},
        {"-v and -h", "0", {"-vh"}, kBanner + kUsage, 0, false},
        {"too few arguments", "3", {"a"}, kUsage, 0, true},
        {"exactly the minimum", "2", {"a"}, "", 1, false},
        {"unknown short option", "0", {"-x"}, "", 1, false},
        {"unknown long option", "0", {"--verbose"}, "", 1, false},
        {"option after a non-option", "0", {"file", "-v"}, kBanner, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = cmdopt(c.minimum, c.args);
        ASSERT_EQ(0, r.status) << r.err;
        std::string head = c.printed + "ret " + std::to_string(c.ret) + "\n" + kReset;
        // Only the start is compared, since the second getopt pass prints its own lines after it.
        EXPECT_EQ(head, r.out.substr(0, head.size()));
        // The count includes the program name: {"a"} with minimum 3 logs "got (2) need (3)", and
        // with minimum 2 it is just enough.
        bool logged = r.err.find("Not enough parameters in the command line got (" +
                                 std::to_string(c.args.size() + 1) + ") need (" + c.minimum +
                                 ")") != std::string::npos;
        EXPECT_EQ(c.too_few, logged) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("return ret= " + std::to_string(c.ret))) << r.err;
    }
}

TEST(Cmdopt, LogsTheCommandAndLeavesGetoptReset) {
    // The options stand between plain arguments, so a parse that left them permuted would show up
    // as a changed order in the second pass.
    auto r = cmdopt("1", {"a", "-x", "b", "-v"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("The command is 'yb_probe a -x b -v'")) << r.err;
    // The program's own parse starts over from the first argument, in the original order.
    EXPECT_EQ(kBanner + "ret 0\n" + kReset +
                  "again arg a\n"
                  "again option x\n"
                  "again arg b\n"
                  "again option v\n",
              r.out);
}

TEST(Cmdopt, LongCommandLineIsCutInTheLog) {
    std::string big(3000, 'z');
    auto r = cmdopt("0", {big});
    ASSERT_EQ(0, r.status) << r.err;
    // The cut concerns the log alone: the program still gets all 3000 characters.
    EXPECT_EQ("ret 1\n" + kReset + "again arg " + big + "\n", r.out);
    auto at = r.err.find("The command is 'yb_probe ");
    ASSERT_NE(std::string::npos, at) << r.err;
    auto end = r.err.find('\n', at);
    std::string line = r.err.substr(at, end - at);
    EXPECT_LT(line.size(), 2100u);
    // The dots come before the closing quote, so a cut command still ends like a whole one.
    EXPECT_NE(std::string::npos, line.find("zzz...'"));
}

}  // namespace
