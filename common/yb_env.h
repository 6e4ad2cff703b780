// Per-thread preferences (preference files under conf, then the environment) and the
// process-wide names that other modules build paths from.
#pragma once
#include <cstddef>

enum { YB_PREF_MAGIC = 84758 };

struct yb_pref {
    int magic;
    char* name;
    char* value;
    yb_pref* next;
};

struct gv_env {
    yb_pref* first;
    char* pref_file;
    char* app_dir;
    char* app_name;
    char* user_file;
};

// Preferences of the calling thread. getpref returns the first entry of that name in list
// order (the empty text for an entry without value), not a copy: it stays valid until that
// entry is removed. setpref puts each new entry right after the list's first one, so a later
// preference hides an earlier one except the thread's very first, which is always found first.
// Trace lines mask secrets as yb_log_shown_value does (names holding PASS, KEY, TOKEN ...).
const char* getpref(const char* name);
int setpref(const char* name, const char* value);
int unsetpref(const char* name);
int displaypref(void);
int free_env(void);
int yb_env_thread_init(void);
gv_env* yb_env_gv(void);
int yb_env_thread_close(void);

// Process-wide names are set once, by their first setter; the thread_ variants set the calling
// thread's copy. get_app_dir is the process's directory, the other getters the thread's.
int set_app_dir(const char* dir);
int set_thread_app_dir(const char* dir);
const char* get_app_dir(void);
int set_app_name(const char* name);
int set_thread_app_name(const char* name);
const char* get_app_name(void);
int set_pref_file(const char* prefname);
int set_thread_pref_file(const char* prefname);
const char* get_pref_file(void);
int set_user_file(void);
int set_thread_user_file(void);
const char* get_user_file(void);

// Start-up: the thread's preference file (conf/PREFNAME.conf, or LOGNAME.conf in the working
// directory without a name; conf/APPNAME.conf when that cannot be loaded), then conf/user.conf.
// Missing files are reported and skipped. A new thread loads the process's preference file only.
int init_pref(const char* appdir, const char* appname, const char* prefname);
int init_myenviron(void);
int load_file_pref(const char* path);
// Line readers over a handle from nt_fopen: the next non-empty line without leading blanks
// (yb_getline also drops '#' comments); its length, or -1 at the end of the file or for a line
// that does not fit size bytes with its zero.
int yb_getline(char* buf, int size, int fd);
int yb_getallline(char* buf, int size, int fd);

// The same lines as yb_getline / yb_getallline for a caller that reads a file through to its
// end: the descriptor (the caller's) is read a block at a time, and what the reader has read
// ahead is not given back to it.
class yb_linereader {
public:
    static constexpr size_t kBlock = 8192;
    explicit yb_linereader(int fd, size_t block = kBlock);
    yb_linereader(const yb_linereader&) = delete;
    yb_linereader& operator=(const yb_linereader&) = delete;
    int getline(char* buf, int size);
    int getallline(char* buf, int size);
    // The next byte, or -1 at the end of the file or on a read error.
    int next_byte();
    // Bytes read from the descriptor and not yet used.
    size_t unread() const { return len_ - pos_; }

private:
    int fd_;
    size_t block_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool end_ = false;
    char data_[kBlock];
};
// Splits "name value", "name=value" or quoted forms; 1, or 0 for a syntax error or a text that
// does not fit. Both buffers are always zero-terminated; after an error in the value, name holds
// the whole name and value what was read of the value; after an error in the name, name is empty.
int getwords(const char* line, char* name, int namesize, char* value, int valuesize);
int yb_setline(const char* text, int len, int fd);
