// gui_probe's subcommand of the main program's item models.
//
//   gui_probe model KIND FILE [--userid N] [--hostid N] [--icon W H] [--display-image W H]
//                   [--click PATH]...
//     KIND ac|acs|as|ad|ae|am|dl: the model of the album list, subscriber list, friends'
//     albums, album devices, notification recipients, album files or device list, with the
//     column properties and headers its page gives it and the page's display settings (images
//     off, image 0 x 0, icon 20 x 20, list mode) unless the options say otherwise. FILE is a
//     record-list file: its elements are the rows (for ae the first is the group row and the
//     others its children). --userid and --hostid set the logged-in user and this host first.
//     Each --click sets the check-state role of the row at PATH ("0", "0.2"), in order. Then
//     per cell, rows depth first:
//     CELL\t<path>\t<col>\t<display>\t<deco>\t<tooltip>\t<check>\t<flags hex>\t<WxH>\t<align hex>
//     with - for no value; deco is the compiled-in picture it equals with the size it has
//     (":/images/kelno_user.png@10x10"), else image:WxH. Exit 0, 1 for an unreadable FILE.
#pragma once

class QAbstractItemModel;

int probe_model(int argc, char** argv);
// The CELL lines above of every row of the model, depth first.
void probe_print_cells(const QAbstractItemModel& model);
