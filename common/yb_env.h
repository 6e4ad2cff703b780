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

const char* getpref(const char* name);
int setpref(const char* name, const char* value);
int unsetpref(const char* name);
int displaypref(void);
int free_env(void);
int yb_env_thread_init(void);
gv_env* yb_env_gv(void);
int yb_env_thread_close(void);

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

int init_pref(const char* appdir, const char* appname, const char* prefname);
int init_myenviron(void);
int load_file_pref(const char* path);
// fd: a handle from nt_fopen.
int yb_getline(char* buf, int size, int fd);
int yb_getallline(char* buf, int size, int fd);
int getwords(const char* line, char* name, int namesize, char* value, int valuesize);
int yb_setline(const char* text, int len, int fd);
