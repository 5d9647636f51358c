// The intro: its main sequence, run on the virtual PC by whichever host
// this executable or page module has (host/programs/main.cpp natively,
// host/web/page_host.cpp in the page).
#include "host/host.h"
#include "intro/main.h"
#include "soundkit/soundkit.h"

const host::Program& host::thisProgram() {
  // Its data file is the module StartMusic loads (intro/music.cpp); its
  // library, the sound kit's, is told by --version; its files as
  // intro/music.cpp names them, and the sound kit's temporary.
  static const Program program{.name = "intro",
                               .main = IntroMain,
                               .data_file = "moduul.s3m",
                               .libraries = soundkit::LibraryVersion,
                               .files = {{"moduul.s3m", "module"},
                                         {"MIDAS.CFG", "sound settings"},
                                         {"MIDAS.CFG.$$$", "sound settings' temporary"}}};
  return program;
}
