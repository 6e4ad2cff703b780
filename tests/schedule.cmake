# How ctest schedules the real-process scenes: tables that kelno_pytest reads as it adds each
# scene (included before the layers' tests): their cost, their weight, the normal build only.
#
# Cost: ctest starts the costliest tests first, so that a long scene does not begin last and
# keep the run going alone at its end. It learns each test's time in
# Testing/Temporary/CTestCostData.txt, which a fresh clone does not have: the scenes that take
# ten seconds or more get a cost here, their time in seconds on a loaded eight-core machine
# (normal build, then sanitizer build). The measured times replace these once a run has
# written them. In the normal build, the scenes that mostly wait (on a NAT's or a server's
# bound, on a slow link) get less than their time, spread out, so that they start among the
# scenes that compute rather than all together at the start: on two cores, four of them at
# once left half of the processor idle.
set(kelno_scene_costs
    daemons_test_road_cut_netns                32  190
    daemons_test_road_faults                   85  170
    daemons_test_road_crash                   150    0
    daemons_test_road_fault_sweep             300    0
    daemons_test_road_migrate_faults           32    0
    daemons_test_road_parallel                 90  170
    daemons_test_road_slot_wait                45   90
    daemons_test_road_syscall_faults           45    0
    daemons_test_road_low_limit                40    0
    daemons_test_taskwright_accept             24   48
    daemons_test_xfer_large                    97  160
    daemons_test_ladder_netns_upnp             55  120
    daemons_test_ladder_netns_carrier          45  100
    daemons_test_nattest_netns                 18   70
    daemons_test_peer_reach                    19   75
    daemons_test_xfer_receipt                  14   57
    kelnoinstall_test_restore_page             45  131
    support_test_demo                          49  126
    kelnoinstall_test_login_net                32  125
    kelnoinstall_test_devices_page             57  118
    daemons_test_taskwright_nat                45   87
    kelnoinstall_test_reconst_net              25   84
    kelnoupdater_test_updater                  38  180
    kelnoinstall_test_newrst_page              24   80
    kelnoinstall_test_windows_net              52   79
    kelnoinstall_test_backup_page              36   74
    kelnoinstall_test_backup_running           13   40
    daemons_test_linkwright_ladder             80   95
    kelnoinstall_test_devices_new              26   66
    daemons_test_restore_slow_link             27   66
    daemons_test_road_slow_file                22    0
    daemons_test_road_tree                    130    0
    kelnoinstall_test_install_net              23   62
    kelnoinstall_test_group_net                24   56
    kelnoinstall_test_sspage_probe             15   54
    kelnoinstall_test_sspage_synchro           14   50
    standin_test_users                          8   49
    standin_test_servers                       10   48
    kelnoinstall_test_scan_probe               14   48
    daemons_test_vaultwright                   26   47
    kelnoinstall_test_bar_zone_net             20   44
    daemons_test_taskwright_start              23   44
    daemons_test_bridgewright                  23   41
    standin_test_restore_start                  8   39
    standin_test_install                        8   39
    standin_test_backup                         7   39
    daemons_test_linkwright_dispatch           17   39
    standin_test_albums                         6   38
    daemons_test_taskwright_tasks              19   38
    kelnoinstall_test_restore_road             15   37
    daemons_test_taskwright_profile            20   37
    standin_test_album_rights                   6   36
    net_test_nat_crossing                      33   35
    kelnoinstall_test_restore_browser          60  150
    standin_test_devices_synchro                6   34
    kelnoinstall_test_album_page_probe         12   33
    kelnoinstall_test_album_roads              10   32
    daemons_test_ladder_netns                  55  120
    daemons_test_road_migrate                  19   31
    daemons_test_road_copy                     22   31
    daemons_test_linkwright_backup             18   31
    daemons_test_ladder_netns_relay            40   90
    standin_test_album_subscribe                6   30
    daemons_test_vault_copy                    17   30
    daemons_test_bkp_exec                       7   30
    standin_test_devices                        5   28
    gui_test_image_probe                       10   27
    daemons_test_drive                          9   27
    kelnoinstall_test_svpage_probe              7   26
    daemons_test_road_relay                    15   25
    daemons_test_road_relay_strangers          12   20
    daemons_test_road_unmet                   100  190
    daemons_test_road_backup                   14   25
    daemons_test_road_retention                58   90
    daemons_test_road_lost_blocks             130  240
    daemons_test_road_retention_restore        30   60
    daemons_test_road_my_backup                22   40
    daemons_test_road_check_scope              30   55
    daemons_test_road_fault                    13   24
    standin_test_groups                         4   22
    standin_test_album_files                    5   21
    kelnotraymon_test_traymon                  14   21
    gui_test_viewer_probe                      11   19
    daemons_test_xfer_checked                  16   17
    daemons_test_worker_frame                  10   14
    daemons_test_vaultwright_links             15   35
    daemons_test_worker_peer_idle              65   90
    net_test_upnp                              23   23
)
# Weight: how many of ctest's processors a scene holds while it runs (PROCESSORS; one when not
# named). On two cores `make check` runs four tests at a time: a heavy scene (3) then runs
# beside light tests only, never beside another heavy or a timing scene, and the light tests fill
# the one place left. Heavy: the road's scenes, whose hosts' connectors, workers and stand-ins
# keep the processor busy together (the crash table's lanes, several tasks side by side, trees of
# thousands of blocks, a 4 GiB file read whole for its MD5). Timing (2): the ladders and the
# scenes in network namespaces, which mostly wait but whose attempts run on the programs' own
# short bounds (a 10 s open, a candidate's 5 s step): two of them may share two cores, not one
# of them and a heavy scene. The crash table (4), eight scenes side by side, has two cores to
# itself. The fault sweep's day share (its one call, every point) is heavy. The road scenes that only wait on a speed limit are timing scenes.
# On a larger machine ctest runs as many tests as cores: the weights then let heavy scenes run
# side by side with a core each and more. A weight above ctest's -j counts as the whole of it.
set(kelno_scene_weights
    daemons_test_road_album                     3
    daemons_test_road_backup                    3
    daemons_test_road_cert_ended                3
    daemons_test_road_check_scope               3
    daemons_test_road_copy                      3
    daemons_test_road_crash                     4
    daemons_test_road_cut_netns                 3
    daemons_test_road_fault                     3
    daemons_test_road_fault_sweep               3
    daemons_test_road_faults                    3
    daemons_test_road_lost_blocks               3
    daemons_test_road_migrate                   3
    daemons_test_road_migrate_faults            3
    daemons_test_road_my_backup                 3
    daemons_test_road_parallel                  3
    daemons_test_road_receive                   3
    daemons_test_road_relay                     3
    daemons_test_road_relay_strangers           3
    daemons_test_road_retention                 3
    daemons_test_road_slot_wait                 3
    daemons_test_road_syscall_faults            3
    daemons_test_road_tree                      3
    daemons_test_road_unmet                     3
    daemons_test_xfer_large                     3
    daemons_test_road_low_limit                 2
    daemons_test_road_slow_file                 2
    daemons_test_linkwright_ladder              2
    daemons_test_ladder_netns                   2
    daemons_test_ladder_netns_carrier           2
    daemons_test_ladder_netns_relay             2
    daemons_test_ladder_netns_upnp              2
    daemons_test_nattest_netns                  2
    daemons_test_restore_slow_link              2
    net_test_nat_crossing                       2
    net_test_upnp_netns                         2
    net_test_upnp_miniupnpd                     2
    # Its storage stands paused while a page opens: the filewright waits its 30 s for the
    # storage's answer meanwhile.
    kelnoinstall_test_backup_running            2
)

# Scenes that run in the normal build only (label normal_build_only; disabled in the sanitizer
# build). The sanitizer build is there to find memory and undefined-behaviour faults in our
# code: it runs every GoogleTest program and every fuzz replay, and each program and worker
# still runs under it in the scenes named beside. BUILD.md lists these with their reasons.
set(kelno_normal_build_only
    # 64 MiB over a 10 Mbit/s link: a minute of waiting; the same restore through vaultwright
    # and filewright runs in daemons_test_rst_exec and kelnoinstall_test_restore_road.
    daemons_test_restore_slow_link
    # A backup whose 10 MiB file crosses a 2 Mbit/s limit: 40 s of waiting on the worker; the
    # same road runs in daemons_test_road_backup and the driver's wait on a busy or stopped
    # worker in standin_test_task.
    daemons_test_road_slow_file
    # A tree of some 2,400 files on the road: two minutes of about 4,900 blocks, each a
    # transaction and a block file; the same road runs in daemons_test_road_backup, a link and
    # an unreadable file answered by filewright in daemons_test_bkp_exec and the skipped link's
    # answer in the task in standin_test_task.
    daemons_test_road_tree
    # A sparse file over 4 GiB that the workers read whole for its MD5; the resumed receive runs in
    # daemons_test_xfer_receive and daemons_test_xfer_checked.
    daemons_test_xfer_large
    # About 95 s of waiting for the initiator's attempt 4 behind a gateway where another host
    # holds the task's port; asking for further ports and deleting no mapping that is not this
    # host's also run in daemons_test_linkwright_ladder (its test gateway refuses a loopback
    # client).
    daemons_test_ladder_netns_upnp
    # About 50 s of waiting: three 10 s opens on private addresses that cannot answer and one
    # 10 s try toward the shared public address before the relay; the same-address branch also
    # runs in daemons_test_ladder_netns (two hosts of one home), the relay task in
    # daemons_test_ladder_netns_relay.
    daemons_test_ladder_netns_carrier
    # The whole demo repeats roads that the scenes of each program cover; so does the README's
    # own-folder road, which tests the script's counts and second run.
    support_test_demo
    support_test_demo_road
    # The benchmarks' command line: the sanitizer build does not build the benchmarks.
    support_test_bench_cli
    # Faults in the middle of a backup on the road, each followed by a backup and a restore
    # (a few minutes, the cut waiting out the no-progress deadline): the workers' paths under
    # them run under the sanitizers in daemons_test_vaultwright (kill -9 mid-block),
    # daemons_test_road_fault (the connector killed) and daemons_test_vaultwright_diskfull (a
    # full disk).
    daemons_test_road_faults
    daemons_test_road_cut_netns
    # Each program of the road killed at each phase of a task (eight lanes side by side, a few
    # minutes of waiting on phases and slow blocks): the connectors' and the stand-in's road
    # after a killed connector runs under the sanitizers in daemons_test_road_unmet, the
    # workers' paths in daemons_test_vaultwright.
    daemons_test_road_crash
    # Migrations that fail part-way (a destination on a small tmpfs that fills, the source's
    # worker killed mid-way), each run again to its end: the workers' copy, removal and
    # full-disk paths run under the sanitizers in daemons_test_vault_copy,
    # daemons_test_vaultwright and daemons_test_vaultwright_diskfull, the stand-in is a test tool.
    daemons_test_road_migrate_faults
    # System-call faults injected into the workers on the road (a preloaded library that the
    # sanitizers' runtime refuses to follow), each followed by a backup: the workers' answers
    # to the same faults through the file layer's hook run under the sanitizers in
    # daemons_test_vaultwright_diskfull and daemons_test_rst_exec_faults.
    daemons_test_road_syscall_faults
    # The day's share of the fault sweep: every point of one system call in the road's
    # workers, each a backup and a restore with the fault and the next two without (its read
    # and open through the preloaded library, which the sanitizers' runtime refuses); the
    # workers' answers to the same faults run under the sanitizers in
    # daemons_test_vaultwright_diskfull and daemons_test_rst_exec_faults.
    daemons_test_road_fault_sweep
    # A backup at 16 kbit/s: more than a minute of waiting on the limit; the packets a limit
    # paces are checked under the sanitizers in net_test_conn, the same road runs in
    # daemons_test_road_backup.
    daemons_test_road_low_limit
    # The login road of the real program runs in the windows, installation, group,
    # reconstruction and password scenes; the login page's cases in kelnoinstall_test_login*.
    kelnoinstall_test_login_net
    # The stand-in's own services, each also driven by the scene of the page or worker that
    # uses it (users: every login; install: install_net; backup: backup_page; restore_start:
    # newrst_page and restore_road; restore_index: restore_browser; albums, album_*: the album
    # page scenes; devices: devices_page and devices_new; devices_synchro: sspage_synchro;
    # groups: group_net and bar_zone_net). The stand-in is a test tool: the sanitizer build
    # runs the normal build's (see KELNO_STANDIN_ELSEWHERE).
    standin_test_users standin_test_install standin_test_backup standin_test_restore_start
    standin_test_restore_index standin_test_albums standin_test_album_create
    standin_test_album_files standin_test_album_rights standin_test_album_subscribe
    standin_test_devices standin_test_devices_synchro standin_test_groups
    # The login road of the real program into the installation and backup windows: it runs
    # under the sanitizers in kelnoinstall_test_install_net (introduction to completion, a
    # re-run on a declared machine), kelnoinstall_test_group_net and
    # kelnoinstall_test_reconst_net; each window's pages in their own scenes.
    kelnoinstall_test_windows_net
    # The stand-in servers' transactions and refusals and the rendezvous pairing: the clients
    # there are yb_probe's, whose transaction code every worker scene runs under the
    # sanitizers; what these scenes test is the stand-in.
    standin_test_servers standin_test_pairing)

# GoogleTest programs whose cases need a process each (they change process-wide state: signal
# handlers, timers, the child list, preferences read once): each case is its own ctest entry.
# Every other program runs all its cases in one process.
set(kelno_gtest_isolated
    common_test_process
    common_test_sig
    standin_test_standin_files
    standin_test_task
    daemons_test_bkstream
    kelnotraymon_test_traymon_window
)
