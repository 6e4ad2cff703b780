// `standin admin --db FILE batch`: many admin commands in one process, one a line on standard
// input with its words separated by tabs. A scene of many rows is set up without starting the
// program once for each. Each command writes what it writes alone; a command that reads a
// password reads the next line. The first command that fails ends the batch with its status.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "standin.h"

int standin_admin_batch(const std::string& db) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::vector<std::string> words{"admin", "--db", db};
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            words.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (const int status = standin_admin(int(words.size()), argv.data()); status != 0)
            return status;
        fflush(stdout);
    }
    return 0;
}
