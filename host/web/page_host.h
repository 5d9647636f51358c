// The page's host: the virtual PC in a browser (or in node), built with
// emscripten. The page's worker (host/web/worker.js) or the node runner
// calls pcweb_run() once; the run is the native hosts' own (host/run.h),
// with the page as its front-end, or headless for the test mode. What this
// host keeps is only what a browser needs: the worker's loop and clock, and
// the picture and sound handed over to the page.
//
// Paced (the page): the machine runs the program on its own C++ stack and
// gives control back to the browser in sync() through emscripten_sleep
// (ASYNCIFY), so the page never stalls. Virtual time follows the page's
// clock (host/pacer.h: a sleep once a frame until the wall clock reaches
// the frame's time), keys come from the page between frames (host/keys.h),
// the newest picture goes to the page when it asks for one (at most one a
// display refresh), the sound goes to the page's audio worklet, and the
// page may pause the run. A --seek runs unpaced to its moment, then paces.
//
// Unpaced (--headless, the test mode, and node): the NAME-unpaced modules,
// built without ASYNCIFY; the same frame hash lines as --frame-hashes, the
// stream's bytes hashed, the text screen.
//
// The exported C functions (the whole surface the JavaScript side uses):
//   int pcweb_run(const uint8_t* args, int args_bytes, int want_hashes,
//                 int want_samples)
//       args: the host's command-line options, each followed by a NUL byte
//       ("--keys\0" "0.5:enter\0"), read and refused as the native hosts
//       read them; runs the program and returns the host's exit code (the
//       program's own; 0 when --until ended it; 2 options the native host
//       refuses, or one the page does not have; 3 a wait for a key the
//       script does not give; 4 a fault of the PC)
//   const char* pcweb_result()   the run's outcome as one JSON object
// and what they call on the JavaScript side is Module.pcweb (set by the
// worker or the node runner before pcweb_run): frame, takeCredit, audioOn,
// audio, nextKey, clock, paused, seekEnd (page_host.cpp says each).
#pragma once
#include <cstdint>

extern "C" {
int pcweb_run(const uint8_t* args, int args_bytes, int want_hashes, int want_samples);
const char* pcweb_result();
}
