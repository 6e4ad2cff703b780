// Picasa album reader: finds the photo application's album database of the local user, lists
// its albums and the photos of one album. Read only: nothing here ever writes to the database.
//
// Settings: one process-wide record list (created on first use, never released) whose list
// properties are PICASA_USER, PICASA_HOME_USER (the user's home folder), the folders Desktop,
// Documents, My Pictures, My Video and My Music below it, and PICASA_HOME (the database folder:
// the preference PICASA_HOME, else AppData/Local/Google/Picasa2Albums below the home folder).
// A settings text "NAME=VALUE;NAME=VALUE" carries them from one process to another.
//
// Album index: a second process-wide list that every album listing appends to (never emptied);
// a name is looked up as its first element. The module is not guarded: one thread at a time.
#pragma once

struct yb_list;

// Builds the settings once; 1 when they exist (now or before), 0 when they cannot be built.
int picasa_set_root_path(void);
// PICASA_HOME of the settings (owned by them), NULL without settings.
const char* picasa_get_root_path(void);
// Applies each NAME=VALUE pair of the text to the settings, creating them when absent.
void picasa_set_param(const char* param);
// New text "PICASA_HOME=%s;PICASA_USER=%s;PICASA_HOME_USER=%s" (caller frees with yb_free);
// NULL when one of the three is missing.
char* picasa_get_param(void);

// New list (yb_list_del) of the album elements of every album file one folder below
// PICASA_HOME: FILENAME, DIRNAME, DESCRIPTION, NB_PHOTO. NULL on failure.
yb_list* picasa_get_album(void);
// Appends the album elements of the regular files of dir; 0 when it cannot be listed.
int picasa_treat_album_dir(const char* dir, yb_list* list);
// Appends the album element of one album file (and copies it into the album index); 1/0.
int picasa_get_album_info(const char* path, yb_list* list);
// Album file of the first index element named name (owned by the index); NULL when unknown.
// Lists the albums again when the name is not in the index (yet).
const char* picasa_get_album_path(const char* name);
// Appends FILENAME and FILESIZE of every existing photo of the album; 1/0.
int picasa_get_album_file(const char* name, yb_list* list);
// 1 when picasa_get_album_path finds the album, else 0.
int picasa_album_exist(const char* name);
