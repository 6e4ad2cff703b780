// gui_probe's subcommands of the backup-index and album models and of the album browser.
//
//   gui_probe dbstatus PATH MODTIME|-
//     One backup-index row for the file PATH (CPNT_TYPE "F", CPNT_DIR and CPNT_NAME from
//     PATH, MODTIME unless "-"); prints STATUS\tunchanged|modified|unavailable|none from the
//     model's status picture.
//   gui_probe albumstate DIR NAME [KEY=VALUE...]
//     One album row (CPNT_TYPE "F", CPNT_DIR = DIR, CPNT_NAME = NAME, plus the pairs): runs the
//     album model's decoration and the album browser's availability and prints
//     STATE\t<CPNT_IMAGE_TAG>\t<status text>\t<percent or ->: the text and percentage of the
//     partial page when it is shown, else the status line and "-". Exit 1 (text and percent
//     "-") when the browser cannot show the row, as for a path that the join refuses.
#pragma once

int probe_dbstatus(int argc, char** argv);
int probe_albumstate(int argc, char** argv);
