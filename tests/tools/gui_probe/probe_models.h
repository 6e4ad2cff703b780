// gui_probe's subcommands of the file helpers and of the file-system model.
//
//   gui_probe size2string N...
//     SIZE\t<n>\t<text> per byte count.
//   gui_probe filetype PATH...
//     TYPE\t<path>\t<code> per path (4 image, 3 video, 2 audio, 1 other).
//   gui_probe canvas IW IH PW PH [--badge BW BH] [--shadow] [--out FILE]
//     The thumbnail canvas of the file-system model with the image size IW x IH, for a
//     PW x PH picture (and a BW x BH badge): CANVAS\t<side>, PICTURE\t<x>\t<y>\t<w>\t<h> and
//     BADGE\t<x>\t<y> or BADGE\tnone; --out saves the canvas as PNG. Exit 1 for a null canvas.
//   gui_probe fsmodel DIR [--icon-mode] [--size W H]
//     DIR's entries (sorted by name) as the rows of a file-system model showing thumbnails
//     (100 x 80 unless --size); asks every row's decoration and runs the loop until no row is
//     pending (30 s at most), asking again as thumbnails arrive. Then per row
//     ROW\t<name>\t<IMAGE_SIZE or ->\t<decoration WxH>\t<cursor or ->\t<pending 0|1>.
//     Exit 0, or 1 when rows were still pending at the deadline.
#pragma once

int probe_size2string(int argc, char** argv);
int probe_filetype(int argc, char** argv);
int probe_canvas(int argc, char** argv);
int probe_fsmodel(int argc, char** argv);
