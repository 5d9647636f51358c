// The intro: its main sequence, run on the virtual PC by whichever host
// this executable or page module has (host/programs/main.cpp natively,
// host/web/page_host.cpp in the page).
#include "host/host.h"
#include "intro/main.h"

const host::Program& host::thisProgram() {
  // Its files as intro/music.cpp names them, and the sound kit's temporary.
  static const Program program{.name = "intro",
                               .main = IntroMain,
                               .files = {{"moduul.s3m", "module"},
                                         {"MIDAS.CFG", "sound settings"},
                                         {"MIDAS.CFG.$$$", "sound settings' temporary"}}};
  return program;
}
