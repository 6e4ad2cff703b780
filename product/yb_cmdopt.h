// Options common to every program: -v/--version prints the version banner, -h/-u and
// --help/--usage print the program's usage lines, and a least argument count is enforced.
//
// The banner and the usage text come from the product layer (dv_common of product/): a
// program that calls init_cmdopt links kelno_product as well.
#pragma once

// argc counts the program name; minimum is the least acceptable argc. 1 when the program
// goes on; 0 when it printed the version or the usage, or when arguments are missing (the
// usage is then printed too). The option parser is left reset, so the program can parse
// the same command line again with getopt.
int init_cmdopt(int argc, char** argv, int minimum);
