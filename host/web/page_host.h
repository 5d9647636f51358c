// The page's host: the virtual PC in a browser (or in node), built with
// emscripten. The page's worker (host/web/worker.js) or the node runner
// calls pcweb_run() once; the machine runs the program on its own C++ stack
// and gives control back to the browser in sync() through emscripten_sleep
// (ASYNCIFY), so the page never stalls. The NAME-unpaced modules, built
// without ASYNCIFY, run the test mode only.
//
// Paced (the page): virtual time follows the page's clock as the window's
// host paces it (a sleep once a frame until the wall clock reaches the
// frame's time; more than 100 ms behind, it starts again from there), keys
// come from the page between frames, the newest picture goes to the page
// when it asks for one (at most one a display refresh), and the sound goes
// to the page's audio worklet once the page has started it.
//
// Unpaced (the test mode, and node): as fast as the processor allows, keys
// from a script in the host's --keys syntax, the same frame hash lines as
// --frame-hashes, the stream's bytes hashed, the text screen; the program
// is stopped where it waits for a key the script does not give, as headless.
//
// The exported C functions (the whole surface the JavaScript side uses):
//   int pcweb_run(int paced, const char* keys, const char* until,
//                 int want_hashes, int want_samples)
//       runs the program to its end and returns the host's exit code (the
//       program's own; 0 when until (seconds, "" for none) ended it; 2 a
//       key script or an until the host's --keys and --until refuse; 3 a
//       wait for a key the script does not give; 4 a fault of the PC)
//   const char* pcweb_result()   the run's outcome as one JSON object
#pragma once
#include "host/host.h"

namespace host::web {

// The program this module was built with (host/web/program_*.cpp); called
// by pcweb_run.
const Program& pageProgram();

}  // namespace host::web
