/*
 * Passes the command line to taskwright_main, whose result becomes the exit status.
 */
#include "taskwright.h"

int main(int argc, char** argv) {
    return taskwright_main(argc, argv);
}
