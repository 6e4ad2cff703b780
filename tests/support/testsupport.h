// Helpers shared by the GoogleTest suites: temporary folders, files, child programs.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kt {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the object dies, when
// the process exits (a folder kept on purpose for the whole process) or when it is stopped by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
// Makes path and its missing parents; a failure fails the calling test.
void mkdirs(const std::string& path);

// Folder of the built programs (build/bin), from KELNO_BIN.
std::string bin_dir();
// Path of a built program.
std::string program(const std::string& name);

struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv (no shell) with extra environment entries "NAME=value" and waits for it.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A child program started in the background; killed (SIGKILL) and reaped when destroyed.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    int pid() const { return pid_; }
    // Waits for the child to end; its exit code or 128 + signal.
    int wait();
    // Reads its standard output until it prints a line (without the line feed); "" at end.
    std::string read_line();

private:
    int pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

// What run_unprivileged does with the mode of the tree's root before it runs fn as another
// user: kOpen makes it 0755 (a temporary folder is its maker's alone), kAsIs leaves the mode
// the test gave it, where the way through the root is part of what the test looks at.
enum class TreeRoot { kOpen, kAsIs };

// Runs fn where folders with mode 000 cannot be listed: as the unprivileged user 65534 (its
// own group, no other) in a forked child when the tests run as root (root reads any folder),
// directly otherwise. tree_root is the root of the folders fn works in. fn's text comes back
// through a pipe; "child failed" when the child could not run it.
std::string run_unprivileged(const std::string& tree_root, const std::function<std::string()>& fn,
                             TreeRoot root = TreeRoot::kOpen);

// The command line of a benchmark: -h or --help prints "usage: NAME PARTS" and what (the
// figures it prints) on standard output and gives 0. Without parts the benchmark takes no
// argument; with parts ("[a|b|c]") it takes at most one of those words. Anything else prints the
// usage on standard error and gives 2; -1 means: run the benchmark.
int bench_args(int argc, char** argv, const char* what, const char* parts = "");

// A TCP port on 127.0.0.1 held while the object lives by a bound socket that never listens:
// connections to it are refused, and no other program (another test under ctest -j) can take
// it in the meantime. port 0 lets the system pick it; a port that any socket has bound (another
// hold too) is refused. A shared hold then sets SO_REUSEADDR and SO_REUSEPORT, so that the code
// under test can bind the port itself with SO_REUSEADDR (as the connection layer's local ports
// and the simultaneous open do); the system still hands the port to nobody else.
class HeldPort {
public:
    explicit HeldPort(int port = 0, bool shared = false);
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool held() const { return fd_ >= 0; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The port of a server's "ready PORT" line (a server started on port 0 names the port the
// system picked); -1 for any other line.
int ready_port(const std::string& line);

// Entries of /proc/PID/FOLDER ("fd": open descriptors, "task": threads); -1 when the process
// is gone.
int proc_entries(int pid, const std::string& folder);

}  // namespace kt
