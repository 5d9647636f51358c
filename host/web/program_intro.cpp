// The intro's module for the page: its main sequence on the page's host.
#include "host/web/page_host.h"
#include "intro/main.h"

const host::Program& host::web::pageProgram() {
  static const Program program{.name = "intro", .main = IntroMain};
  return program;
}
