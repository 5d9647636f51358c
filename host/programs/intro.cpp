// The intro: its main sequence, run on the virtual PC by whichever host
// this executable or page module has (host/programs/main.cpp natively,
// host/web/page_host.cpp in the page).
#include "host/host.h"
#include "intro/main.h"

const host::Program& host::thisProgram() {
  static const Program program{.name = "intro", .main = IntroMain};
  return program;
}
