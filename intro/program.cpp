// The intro's entry: the host (window or headless, per the command line)
// builds the virtual PC and runs the main sequence on it. Its data file is
// the module StartMusic loads (intro/music.cpp): the host finds it beside
// the executable or in the installed data folder. Its library, the sound
// kit's, is told by --version.
#include "host/host.h"
#include "intro/main.h"
#include "soundkit/soundkit.h"

int main(int argc, char** argv) {
  return host::hostMain(argc, argv, {.name = "intro", .main = IntroMain, .data_file = "moduul.s3m",
                                     .libraries = soundkit::LibraryVersion});
}
