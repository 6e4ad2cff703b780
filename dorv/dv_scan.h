// File-tree scanner and its plug-ins.
//
// - scan_match_extension: the extension filter ("jpg|jpeg|png", items in lower case).
// - get_main_dir: statistics walk of a tree proposing the folders that hold most files and
//   most bytes; get_dir_content: the sorted content of one folder.
// - The scan walk (yb_tree_add_dir, yb_tree_get_next, scan_directory, add_dir_in_list,
//   scan_file): depth first, one scan element per file (with its MD5) and two per folder
//   (entering when its father lists it, exiting once its own content is listed), linked by
//   16-bit folder numbers (CPNT_INODE, PARENT_INODE) that the walk hands out in discovery order.
// - The plug-ins scan_plugin_file and scan_plugin_picasa drive that walk over a path or over
//   Picasa albums and, given a transaction, stream one intermediate answer per folder (album).
//
// Results are record lists with upper-case property names and text values; sizes are 64-bit.
// Symbolic links are never followed (they are neither files nor folders to the walk). A stop
// flag is an int that another thread sets non-zero; it is read between entries.
#pragma once
#include <cstdint>

#include "yb_list.h"

struct _yb_trans;

// Statistics node of get_main_dir, one per folder holding accepted files.
typedef struct yb_dir {
    yb_dir* brother;      // next son of the same father
    yb_dir* son;          // first son
    yb_dir* father;       // NULL for the root
    char* cpntname;       // the folder's path as walked (owned)
    uint32_t nbfiles;     // accepted files of the whole subtree
    uint32_t lnbfiles;    // accepted files directly in this folder
    uint64_t totalsize;   // bytes of the accepted files of the subtree
    uint64_t ltotalsize;  // bytes of the accepted files directly in this folder
} YBDIR, *PDIR;

// Walk node of a scan, one per folder.
typedef struct yb_tree {
    yb_tree* brother_next;
    yb_tree* brother_prev;
    yb_tree* son;     // first son (the one found last)
    yb_tree* father;  // NULL for the root
    uint16_t inode;   // the folder's number in this walk
    char* dirname;    // the folder that contains it (owned)
    char* filename;   // its own name (owned)
    int status;       // unused by the walk (0)
    int changed;      // unused by the walk (0)
    uint32_t backup_id;
    uint32_t file_id;
    uint32_t dir_id;
} YBTREE, *PTREE;

typedef int (*ptree_cmp_func)(PDIR a, PDIR b);

// 1 when the text after the last '.' of name, lower-cased, is one of the filter's items.
int scan_match_extension(const char* filter, const char* name);

// Main-directory records (DIRNAME, NBFILES, SIZE, and NUMEROUS or VOLUMOUS "1"): first the
// folders that together hold more than percent of the files, then those holding more than
// percent of the bytes. filter may be NULL; sizes 0 mean no limit. NULL on failure or stop.
// One walk at a time per process (calls are serialised).
PLIST get_main_dir(const char* root, const char* filter, uint64_t minsize, uint64_t maxsize,
                   int percent, int* stop);
// Component records of one folder (CPNT_DISP, CPNT_DIR, CPNT_NAME, CPNT_TYPE "D" or "F",
// CPNT_MTIME, CPNT_SIZE), folders first, each group in byte order of the names. The filter
// and the size limits apply to files only. NULL when dir is not a listable folder.
PLIST get_dir_content(const char* dir, const char* filter, uint64_t minsize, uint64_t maxsize);
// Comparator of get_dir_content for yb_list_sort.
int sort_by_type_and_name(PELEM a, PELEM b);

// Statistics walk of one folder below father (NULL: the root); adds the accepted files and
// bytes of its subtree to *nbfiles and *totalsize. 1 when walked (also when it could not be
// listed), 0 on failure or stop.
int treat_dir(const char* dir, const char* filter, uint64_t minsize, uint64_t maxsize,
              uint32_t* nbfiles, uint64_t* totalsize, PDIR father, int* stop);
// -1 when a has fewer files (bytes) than b, else 1.
int cmp_nbfiles(PDIR a, PDIR b);
int cmp_volume(PDIR a, PDIR b);
// Orders the sons of every folder of the tree, largest first (stable).
void main_ptree_sort(PDIR node, ptree_cmp_func cmp);
// Traces the tree at level 7, depth first.
void ptree_display(PDIR node);
// Unlinks the node from its father (or clears the root) and releases it; 1, 0 for NULL.
int ptree_remove_dir(PDIR node);

// New walk node for name in dirname, numbered from *counter (then incremented), made the
// father's first son. NULL when memory runs out.
PTREE yb_tree_add_dir(PTREE father, const char* dirname, const char* name, uint16_t* counter);
// Next node of the depth-first walk (sons before brothers); releases each finished group of
// sons while climbing. NULL at the end; the root itself is left to the caller.
PTREE yb_tree_get_next(PTREE node);
// Appends a folder element: entering (CPNT_TYPE "0", ENTERRING) or exiting (CPNT_TYPE "1",
// EXITING). 1, 0 when no element can be added.
int add_dir_in_list(PLIST list, const char* dirname, const char* name, unsigned father_inode,
                    unsigned inode, int entering);
// Appends the scan element of one regular file (FILENAME, DIRNAME, CHECKSUM above the
// checksum limit, SIZE, MTIME, CPNT_INODE, PARENT_INODE, DEVID, CPNT_TYPE "3"). Options:
// MAXSIZE, MINSIZE, USE_CHECKSUM_LIMIT. 1 when added or left out by a size limit, else 0.
int scan_file(const char* dir, const char* name, PLIST list, unsigned inode, PLIST options);
// Lists one folder of a walk: its files (REGEXP filters them), a son node per sub-folder when
// descend is set, then an entering element per son. A folder holding KELNO.NO adds nothing.
// Always 1.
int scan_directory(PTREE node, const char* dirname, const char* name, PLIST list, unsigned inode,
                   uint16_t* counter, PLIST options, int descend, int* stop);

// ---- Plug-ins --------------------------------------------------------------------------------
// Arguments: transaction (or NULL), component, options (or NULL), stop flag (or NULL), error
// code (set on some failures: 4, 20, 33, 36), message buffer of YB_SCAN_MSG_SIZE bytes.
// The result list (yb_list_del) holds what the transaction has not carried yet.
enum { YB_SCAN_MSG_SIZE = 1024 };

PLIST scan_plugin_file(struct _yb_trans* trans, const char* component, PLIST options, int* stop,
                       int* code, char* message);
PLIST scan_plugin_picasa(struct _yb_trans* trans, const char* component, PLIST options, int* stop,
                         int* code, char* message);
// One node of the Picasa walk: the album set (empty name) gives a son per album, an album its
// photos. 1, 0 on failure.
int scan_picasa_album(PTREE node, const char* dirname, const char* name, PLIST list, unsigned inode,
                      uint16_t* counter, int descend);
