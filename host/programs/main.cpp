// The native entry of both programs: the host (window or headless, per the
// command line) builds the virtual PC and runs the program on it.
#include "host/host.h"

int main(int argc, char** argv) { return host::hostMain(argc, argv, host::thisProgram()); }
