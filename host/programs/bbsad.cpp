// The advert: its main procedure, run on the virtual PC by whichever host
// this executable or page module has (host/programs/main.cpp natively,
// host/web/page_host.cpp in the page). Its show runs until Esc.
#include "bbsad/main.h"
#include "host/host.h"

const host::Program& host::thisProgram() {
  static const Program program{.name = "bbsad", .main = BbsadMain, .until_esc = true};
  return program;
}
