// The application object of the GUI programs (kelnoinstall, the tray manager, the updater) and
// the holder of the session state: who is logged in, which machine this is, which group is
// current and where its daemon and the main daemon are. Every page, window and worker thread
// reads the state through the static accessors; the login page, the group selector and the
// installation wizard write it.
//
// The state is process-wide: usable before the object exists and after it is gone. The object
// loads it once, from the preferences and the security folder, when it is built.
//
// Threads: numbers are atomics. A string is published as a new copy; the copy it replaces is
// retired, not freed, so a pointer that a worker thread read stays valid until the object is
// destroyed, which frees every copy (a password wiped first). The getters return the stored
// pointer itself: callers never free it.
#pragma once
#include <QString>

#include <cstdint>

#include "yb_gApplication.h"
#include "yb_list.h"

class yb_gDorv : public yb_gApplication {
    Q_OBJECT
public:
    // argc must outlive the application, as for QApplication.
    yb_gDorv(int& argc, char** argv, const QString& name);
    ~yb_gDorv() override;

    static uint32_t get_userid();
    static int set_userid(uint32_t id);
    // Never null: an empty text is stored first when none is set.
    static char* get_login();
    // NULL changes nothing and gives 0.
    static int set_login(const char* login);
    // Never null: an empty text is stored first when none is set.
    static char* get_password();
    // NULL changes nothing and gives 0.
    static int set_password(const char* password);
    static uint32_t get_hostid();
    // With save, also writes the host id file; 0 when that write fails (the new id stays set).
    static int set_hostid(uint32_t id, bool save);
    static uint32_t get_groupid();
    // The group daemon's address is not reloaded: callers set it with its own setters.
    static int set_groupid(uint32_t id);
    static uint32_t get_grpd_hostid();
    static int set_grpd_hostid(uint32_t id);
    // May be null.
    static char* get_grpd_hostname();
    // NULL clears the name.
    static int set_grpd_hostname(const char* name);
    static uint32_t get_grpd_port();
    static int set_grpd_port(uint32_t port);
    static uint32_t get_daemon_hostid();
    static int set_daemon_hostid(uint32_t id);
    // May be null.
    static char* get_daemon_hostname();
    // NULL clears the name.
    static int set_daemon_hostname(const char* name);
    static uint32_t get_daemon_port();
    static int set_daemon_port(uint32_t port);
    static uint32_t get_navport();
    // -1 until the information zone has set it.
    static int get_nbusers();
    static int set_nbusers(int n);
};

// Record-list orderings for yb_list_sort: ascending by the property's value in byte order
// (the second element's value compared with the first's). An element without the property
// sorts after every element that has it.
int compare_login(PELEM a, PELEM b);
int compare_cpntname(PELEM a, PELEM b);
int compare_cpnt_name(PELEM a, PELEM b);
int compare_pseudo(PELEM a, PELEM b);
