// The advert's module for the page: its main procedure on the page's host.
#include "bbsad/main.h"
#include "host/web/page_host.h"

const host::Program& host::web::pageProgram() {
  static const Program program{.name = "bbsad", .main = BbsadMain};
  return program;
}
