// The connectors' reader of the rendezvous server's peer information: a record list as it
// arrives, read for each of the four lookups. What a successful read returns must pass the
// checks the connection relies on, and the ladder built from it stays within port numbers that
// the attempts check again.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "peerconn.h"
#include "yb_env.h"
#include "yb_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    // The emergency-port update reads and may write conf/ep: in a folder of this process.
    std::string app = fz::scratch();
    std::filesystem::create_directories(app + "/conf");
    std::filesystem::create_directories(app + "/temp");
    set_app_dir(app.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    if (yb_list_from_stream(l, reinterpret_cast<const char*>(data), size)) {
        for (pc_leg leg : {pc_leg::link_initiator, pc_leg::link_server, pc_leg::bridge_first,
                           pc_leg::bridge_second}) {
            pc_peer p;
            if (!peerconn_read_peer(l, leg, 5001, &p)) continue;
            in_addr a;
            for (const std::string* ip : {&p.private_ip, &p.public_ip, &p.my_public_ip})
                FZ_CHECK(ip->size() <= 31 && inet_pton(AF_INET, ip->c_str(), &a) == 1);
            FZ_CHECK(p.private_port >= 1 && p.private_port <= 65535);
            FZ_CHECK(p.public_port >= 1 && p.public_port <= 65535);
            FZ_CHECK(p.emergency >= 0 && p.emergency <= 65535);
            FZ_CHECK(p.hostid != 0);
            for (const pc_attempt& at : peerconn_ladder(leg == pc_leg::link_server, 5001,
                                                        p.private_port, p.emergency))
                FZ_CHECK(at.peer >= -1 && at.peer <= 65535 + 3000 && at.local >= 5001);
        }
    }
    yb_list_del(l);
    return 0;
}
