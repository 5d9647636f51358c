// The intro's entry: the host (window or headless, per the command line)
// builds the virtual PC and runs the main sequence on it.
#include "host/host.h"
#include "intro/main.h"

int main(int argc, char** argv) {
  return host::hostMain(argc, argv, {.name = "intro", .main = IntroMain});
}
