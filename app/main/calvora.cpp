/*
 * Starts the program by handing the command line to runCalvora.
 */
#include "app/runcalvora.h"

int main(int argc, char** argv) {
    return runCalvora(argc, argv);
}
