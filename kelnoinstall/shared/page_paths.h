// The paths of the program's pages, "<window>_<window>main_<page>": the names that open_page,
// close_page and nameToObject look up, and that a page gives a browser or scan window as the
// requester of its results. Each path is written here once; a window that names a page
// differently must change it here.
#pragma once

namespace page_path {

// The backup window "backup".
inline constexpr char account[] = "backup_backupmain_account";
inline constexpr char browse[] = "backup_backupmain_browse";
inline constexpr char creation[] = "backup_backupmain_creation";
inline constexpr char device[] = "backup_backupmain_device";
inline constexpr char modification[] = "backup_backupmain_modification";
inline constexpr char newrst[] = "backup_backupmain_newrst";
inline constexpr char restore[] = "backup_backupmain_restore";
inline constexpr char subscription[] = "backup_backupmain_subscription";

// The installation wizard "install".
inline constexpr char inst_group[] = "install_instmain_group";
inline constexpr char inst_intro[] = "install_instmain_intro";
inline constexpr char inst_new[] = "install_instmain_new";
inline constexpr char inst_reconst[] = "install_instmain_reconst";
inline constexpr char inst_wrong[] = "install_instmain_wrong";

// The windows that pages open beside the backup window.
inline constexpr char album_viewer[] = "shareviewer_viewermain_viewer";
inline constexpr char album_file_viewer[] = "vfs_viewermain_mypage";
inline constexpr char backup_file_viewer[] = "vfb_viewermain_mypage";
inline constexpr char scan[] = "scan_scanmain_scan";
inline constexpr char restore_browser[] = "restore_browsermain_browser";

}  // namespace page_path
