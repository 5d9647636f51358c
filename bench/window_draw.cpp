// The window's own drawing, apart from the display and the wall clock: a
// whole windowed run of the program (host::hostMain with its command line)
// on a wall clock that moves only when the host sleeps, so every display
// refresh of the run (60 a second of virtual time) is drawn, and nothing
// else takes time. With SDL's dummy video driver (a window surface in
// memory) and no sound device, the process's work beyond the same run
// with --headless is the window's: what bench/window_share.sh measures
// under Xvfb, less the display's traffic and the sleeps. Instruction
// counts under callgrind are exact, so two builds compare without noise:
//
//   cd DIR_WITH_moduul.s3m && valgrind --tool=callgrind BUILD/bench/window_draw_intro --keys 0.5:enter
//
// Prints the processor seconds of the process on the standard error.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "host/wall_clock.h"
#include PROGRAM_HEADER

namespace {

class JumpingClock : public host::WallClock {
 public:
  int64_t nowNs() override { return now_ns_; }
  void sleepUntilNs(int64_t at_ns) override {
    if (at_ns > now_ns_) now_ns_ = at_ns;
  }

 private:
  int64_t now_ns_ = 1'000'000'000'000;
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // The window in memory and no sound device, unless the caller says else.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "none", 0);
  JumpingClock clock;
  const host::Program program{
      .name = PROGRAM_NAME, .main = PROGRAM_MAIN, .until_esc = PROGRAM_UNTIL_ESC, .data_file = PROGRAM_DATA};
  const int code = host::hostMain(argc, argv, program, clock);
  std::fprintf(stderr, "%s: %.3f processor seconds\n", PROGRAM_NAME, cpuSeconds());
  return code;
}
