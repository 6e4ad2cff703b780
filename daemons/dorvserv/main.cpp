/*
 * Passes the arguments on and exits with dorvserv_main's result.
 */
#include "dorvserv.h"

int main(int argc, char** argv) {
    return dorvserv_main(argc, argv);
}
