// What the main program's tests that set a stand-in's scene share: `standin admin` and its
// output cut into lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

// `standin admin --db DB args...` (the password, when given, on standard input): its output.
inline std::string standin_admin(const std::string& db, const std::vector<std::string>& args,
                                 const std::string& password = "") {
    std::string cmd = "'" + kt::program("standin") + "' admin --db '" + db + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    if (!password.empty()) cmd = "printf '%s\\n' '" + password + "' | " + cmd;
    kt::RunResult r = kt::run({"/bin/sh", "-c", cmd});
    EXPECT_EQ(0, r.status) << cmd << ": " << r.err;
    return r.out;
}

// `standin admin --db DB batch` with the commands, one process for them all: their output.
inline std::string standin_admin_batch(const std::string& db,
                                       const std::vector<std::vector<std::string>>& commands) {
    std::string script;
    for (const std::vector<std::string>& c : commands) {
        for (size_t i = 0; i < c.size(); ++i) script += (i ? "\t" : "") + c[i];
        script += "\n";
    }
    const std::string file = db + ".batch";
    kt::write_file(file, script);
    const std::string cmd =
        "'" + kt::program("standin") + "' admin --db '" + db + "' batch < '" + file + "'";
    kt::RunResult r = kt::run({"/bin/sh", "-c", cmd});
    EXPECT_EQ(0, r.status) << cmd << ": " << r.err;
    return r.out;
}

inline std::vector<std::string> standin_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}
