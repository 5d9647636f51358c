// The advert's entry: the host (window or headless, per the command line)
// builds the virtual PC and runs the main procedure on it.
#include "bbsad/main.h"
#include "host/host.h"

int main(int argc, char** argv) {
  return host::hostMain(argc, argv, {.name = "bbsad", .main = BbsadMain});
}
