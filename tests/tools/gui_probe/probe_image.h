// gui_probe's image subcommands: the image helpers and the thumbnail worker.
//
//   gui_probe image reduce W H MAXW MAXH
//     Reduces a W x H image in memory: SIZE\t<w>\t<h> (0 0 and exit 1 for a null result).
//   gui_probe image reduce-file FILE MAXW MAXH
//     Decodes FILE reduced: SIZE\t<w>\t<h> (0 0 and exit 1 when it cannot be read).
//   gui_probe image disp W H BW BH [--shadow] [--out FILE]
//     The display canvas of a W x H image in a BW x BH box: SIZE\t<side>\t<side> and
//     IMAGE\t<x>\t<y>\t<w>\t<h> (the image's place, 0 0 0 0 when nothing is drawn); with
//     --out the canvas is saved as PNG. Exit 1 for a null canvas or a failed save.
//   gui_probe image make W H FILE
//     Writes a W x H gradient with its size written in it; FILE's suffix picks the format.
//     SIZE\t<w>\t<h>; exit 1 when it cannot be written.
//   gui_probe thumbs SIZE FILE...
//     One thumbnail worker with the box SIZE x SIZE*70/100 serves one request per file:
//     THUMB\t<n>\t<w>\t<h> per thumbnail in arrival order (n: the file's position, from 1),
//     REMOVED\t<n> per request cancelled (after 30 s without an end). Exit 0 when every file
//     got its thumbnail, 1 otherwise.
// Sides are 1 to 20000 pixels (a box side -20000 to 20000, SIZE 0 to 20000).
#pragma once

int probe_image(int argc, char** argv);
// A whole decimal number within [low, high] into *out; false for anything else.
bool probe_int(const char* text, int low, int high, int* out);

// Largest width or height, in pixels, the image and canvas commands accept.
constexpr int kMaxSide = 20000;
int probe_thumbs(int argc, char** argv);
