// The advert from entry to exit on a headless machine: what each frame
// shows (the text's grey, the figure's slot, the page) against the loop's
// rules, the closing animation after Esc, the exit line, the tune's register
// stream against the reference player, and the ways out through Ctrl-C and
// Ctrl-Break.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbsad/data/image.h"
#include "bbsad/data/screens.h"
#include "bbsad/data/tune.h"
#include "bbsad/main.h"
#include "bbsad/player/player.h"
#include "common/program_test.h"
#include "machine/opl2.h"
#include "tests/common/scratch_dir.h"
#include "tools/tunerender/reference_player.h"

namespace {

using machine::Frame;
using machine::ns_t;
using tuneref::RegWrite;

constexpr int kSlotWidth = 23;

// The slot whose enlargement a frame shows at (150, 20), or -1. Slot 2 is
// the same picture as slot 0 and reads as 0.
int SlotShown(const Frame& f) {
  for (int k = 0; k < 12; ++k) {
    bool same = true;
    for (int r = 0; r < 22 && same; ++r)
      for (int cell = 0; cell < 22 && same; ++cell) {
        int src = cell <= 10 ? cell : cell - 1;
        same = f.pixels[(20 + 7 * r + 3) * 320 + 150 + 7 * cell + 3] == LogoStrip[r * 320 + kSlotWidth * k + src];
      }
    if (same) return k;
  }
  return -1;
}

// Which text-page pixels are lit, as a hash.
uint64_t TextHash(const Frame& f) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 32; y < 160; ++y)
    for (int x = 0; x < 144; ++x) h = (h ^ (f.pixels[y * 320 + x] == 7)) * 1099511628211ull;
  return h;
}

// One pass of the show loop as the frame it waited for shows it: the
// text's DAC entry, the slot on screen, the page the loop is at, the pixels
// of the text.
struct Shown {
  uint8_t grey;
  int slot;
  uint16_t page_offset;
  uint64_t text;
};

// Takes the frames at which the show loop waits for the retrace. A pass
// that a busy tick of the player makes longer than a frame lets one retrace
// go by mid-drawing; that frame belongs to no pass and is left out (the
// loop's counters have not moved since the pass's own frame).
class AdvertHost : public testing_pc::RecordingHost {
 public:
  void frame(const Frame& f) override {
    RecordingHost::frame(f);
    if (f.mode != machine::VideoMode::Graphics320x200) {
      if (!show.empty()) text_frames_after_show++;
      return;
    }
    bool palette_loaded = f.dac[0] == 10 && f.dac[1] == 40 && f.dac[2] == 10;
    if (!palette_loaded && show.empty()) return;
    int state = frameCount << 16 | logoOffset;
    if (!show.empty() && state == last_state) {
      ++frames_between_passes;
      return;
    }
    last_state = state;
    // The program now waits for this retrace in pass show.size().
    for (const auto& [pass, scan] : presses) {
      if (pass != int(show.size())) continue;
      if (scan & 0x80) {
        keyboard->release(scan & 0x7F, false);
      } else {
        keyboard->press(scan, false);
      }
    }
    show.push_back({f.dac[21], SlotShown(f), pageOffset, TextHash(f)});
  }
  machine::Keyboard* keyboard = nullptr;
  std::vector<std::pair<int, uint8_t>> presses;  // (pass, make code; | 0x80 releases)
  std::vector<Shown> show;
  int last_state = -1;
  int frames_between_passes = 0;
  int text_frames_after_show = 0;
};

struct Timed {
  ns_t at;
  RegWrite w;
};

// A run of the whole program with keys pressed (and held) when the show
// loop waits for the retraces of given passes. A run that does not end
// within a minute of virtual time is stopped.
struct AdvertRun {
  AdvertHost host;
  machine::MachineConfig config;
  std::unique_ptr<machine::Machine> m;
  std::vector<Timed> writes;
  int exit_code = -1;

  explicit AdvertRun(std::vector<std::pair<int, uint8_t>> presses) {
    m = std::make_unique<machine::Machine>(config, &host);
    host.keyboard = &m->keyboard;
    host.presses = std::move(presses);
    m->opl2().setWriteObserver([this](ns_t at, uint8_t reg, uint8_t v) { writes.push_back({at, {reg, v}}); });
    m->clock.schedule(60 * machine::kNsPerSecond, [this](ns_t) { m->forceStop("the test's time limit"); });
    try {
      exit_code = runtime::runProgram(*m, BbsadMain);
    } catch (const machine::HostStop& stop) {
      ADD_FAILURE() << "the program did not end: " << stop.reason;
    }
  }
  explicit AdvertRun(int esc_at_pass) : AdvertRun(std::vector<std::pair<int, uint8_t>>{{esc_at_pass, 0x01}}) {}
  std::string textRow(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(m->memory.raw(0xB8000 + 160 * row + 2 * c));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

// The loop's rules read again: the slot each pass draws, show and closing,
// when Esc is seen at the end of pass n.
std::vector<int> SlotsDrawn(int n) {
  std::vector<int> slots;
  int frame_count = 0, logo = 0, cycles = 0;
  for (int i = 0; i <= n; ++i) {
    slots.push_back(logo / kSlotWidth);
    if (++frame_count == 20) {
      frame_count = 0;
      logo += kSlotWidth;
      if (logo == 92) {
        logo = 0;
        if (++cycles == 2) cycles = 0;
      }
    }
  }
  if (frame_count >= 15) frame_count = 14;
  do {
    slots.push_back(logo / kSlotWidth);
    if (++frame_count == 15) {
      frame_count = 0;
      logo += kSlotWidth;
    }
  } while (logo != 276);
  return slots;
}

// The text's grey in pass i of the show.
int GreyOfPass(int i) { return i < 160 ? std::min(23 + i, 59) : std::min(24 + i % 160, 59); }

void ExpectShowAndClosing(const AdvertRun& run, int n) {
  std::vector<int> drawn = SlotsDrawn(n);
  const std::vector<Shown>& show = run.host.show;
  // The frame of pass k shows what pass k - 1 drew; the last pass's drawing
  // gives way to text mode at once.
  ASSERT_EQ(show.size(), drawn.size()) << "Esc seen in pass " << n;
  for (size_t k = 1; k < show.size(); ++k) {
    int expected = drawn[k - 1] == 2 ? 0 : drawn[k - 1];
    ASSERT_EQ(show[k].slot, expected) << "frame of pass " << k << ", Esc seen in pass " << n;
  }
  for (size_t k = 0; k < show.size(); ++k) {
    int grey = int(k) <= n ? GreyOfPass(int(k)) : 59;
    ASSERT_EQ(show[k].grey, grey) << "pass " << k;
  }
  EXPECT_GE(run.host.text_frames_after_show, 1);
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Advert, EscPressedAndReleasedBetweenTwoTestsIsNotSeen) {
  // The loop reads the controller's last byte once a pass: Esc released
  // before it, or followed by another key, is missed.
  AdvertRun run({{10, 0x01}, {10, 0x81}, {20, 0x01}, {20, 0x39}, {20, 0x81}, {40, 0x01}});
  ExpectShowAndClosing(run, 40);
}

TEST(Advert, EscOnTheFirstFrame) {
  AdvertRun run(0);
  ExpectShowAndClosing(run, 0);
  // Slot 0 stays 14 more passes, then slots 1-11 for 15 passes each.
  EXPECT_EQ(run.host.show.size(), 1u + 14 + 11 * 15);
  // The exit line on the first text row, the cursor right after it.
  std::string line(reinterpret_cast<const char*>(ExitLine), ExitLineSize - 1);
  EXPECT_EQ(run.textRow(0), line);
  EXPECT_EQ(run.textRow(1), "");
  EXPECT_EQ(run.m->memory.raw(0x450), line.size());  // column
  EXPECT_EQ(run.m->memory.raw(0x451), 0);            // row
}

TEST(Advert, EscLateInAWalkFrameAndOnALaterPage) {
  // Seen while frameCount is 18: the slot is shown once more, then the next.
  AdvertRun late(17);
  ExpectShowAndClosing(late, 17);
  // Mid-way through the second page, on walk slot 3.
  AdvertRun page(230);
  ExpectShowAndClosing(page, 230);
  EXPECT_EQ(page.host.show[200].page_offset, 321);
}

TEST(Advert, SevenPagesThenTheFirstAgainAndOtherKeysDoNothing) {
  // Enter held from pass 5 changes nothing; Esc ends the show on the first
  // page's second round.
  AdvertRun run({{5, 0x1C}, {7 * 160 + 30, 0x01}});
  ExpectShowAndClosing(run, 7 * 160 + 30);
  const auto& show = run.host.show;
  for (int p = 0; p < 7; ++p) EXPECT_EQ(show[160 * p + 50].page_offset, 321 * p) << "page " << p + 1;
  EXPECT_EQ(show[7 * 160 + 20].page_offset, 0);
  // The frames show the pages' texts: page 1's again after page 7.
  EXPECT_EQ(show[7 * 160 + 20].text, show[20].text);
  EXPECT_NE(show[160 + 20].text, show[20].text);
  EXPECT_NE(show[6 * 160 + 20].text, show[5 * 160 + 20].text);
}

TEST(Advert, TheTunesRegisterStreamIsThePlayersRules) {
  AdvertRun run(300);
  ASSERT_EQ(run.exit_code, 0);
  tuneref::ReferencePlayer ref(TuneImage + TuneOffset);
  std::vector<std::vector<RegWrite>> ticks;
  std::vector<RegWrite> expected = ref.start();
  size_t start_writes = expected.size();
  std::vector<RegWrite> stop = ref.stop();
  ASSERT_GT(run.writes.size(), start_writes + stop.size());
  size_t body = run.writes.size() - stop.size();
  std::vector<size_t> tick_first_write;
  while (expected.size() < body) {
    std::vector<RegWrite> t = ref.tick();
    if (!t.empty()) tick_first_write.push_back(expected.size());
    ticks.push_back(t);
    expected.insert(expected.end(), t.begin(), t.end());
  }
  expected.insert(expected.end(), stop.begin(), stop.end());
  ASSERT_EQ(expected.size(), run.writes.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(run.writes[i].w, expected[i]) << "write " << i;
  // Each tick's writes come on its tick: 14.28 ms after the previous one,
  // later when the tick had to wait for the end of a DOS or BIOS call (the
  // player reloads the timer in the tick, so its period counts from there).
  // The tune goes on through the closing animation and the exit line, and
  // StopTune comes last.
  const double period_ns = 17039 / 1193182.0 * 1e9;
  size_t previous_tick = 0, k = 0;
  ns_t previous_at = 0;
  for (size_t t = 0; t < ticks.size(); ++t) {
    if (ticks[t].empty()) continue;
    ns_t at = run.writes[tick_first_write[k++]].at;
    if (k > 1) {
      double per_tick = double(at - previous_at) / double(t - previous_tick);
      ASSERT_GT(per_tick, period_ns - 0.1e6) << "tick " << t;
      ASSERT_LT(per_tick, period_ns + 8e6) << "tick " << t;
    }
    previous_tick = t, previous_at = at;
  }
  // Over the run the ticks keep the tune's rate, 70.03 a second (the
  // mode switch at the start and the reload's few microseconds a tick add
  // up to a couple of ticks).
  EXPECT_NEAR(double(previous_at - run.writes[start_writes].at) / period_ns, double(previous_tick), 3);
  EXPECT_GT(previous_tick, 400u);
}

TEST(Advert, CtrlCAndCtrlBreakStopTheTuneOnTheWayOut) {
  for (uint8_t key : {uint8_t(0x2E), uint8_t(0x46)}) {  // C, Scroll Lock
    SCOPED_TRACE(key == 0x2E ? "Ctrl-C" : "Ctrl-Break");
    AdvertRun run({{100, 0x1D}, {100, key}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(run.host.show.size(), 110u);  // ended in the show
    EXPECT_EQ(run.m->vector(8), (machine::FarPtr{0xF000, 0xFEA5}));
    EXPECT_EQ(run.m->pit.divisor(), 65536u);
    for (int c = 0; c < 9; ++c) {
      EXPECT_EQ(run.m->opl2().reg(uint8_t(0x43 + OperatorOffsets[c])), 0xFF);
      EXPECT_EQ(run.m->opl2().reg(uint8_t(0xB0 + c)) & 0x20, 0);
    }
  }
}

// --- the drawing routines ---------------------------------------------------

class AdvertDrawing : public testing_pc::ProgramTest {};

TEST_F(AdvertDrawing, DrawLogoEnlargesSevenTimesWithTheMiddleColumnTwice) {
  run([] {
    LoadImage();
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    DrawLogo(3 * kSlotWidth);
  });
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int expected = 0;
      if (x >= 150 && x < 304 && y >= 20 && y < 174) {
        int cell = (x - 150) / 7, src = cell <= 10 ? cell : cell - 1;
        expected = LogoStrip[((y - 20) / 7) * 320 + 3 * kSlotWidth + src];
      }
      ASSERT_EQ(video(uint16_t(y * 320 + x)), expected) << x << "," << y;
    }
}

TEST_F(AdvertDrawing, PrintPageFillsTextRowsFourToNineteenLeftOfTheFigure) {
  uint8_t row = 0, col = 0;
  run([&] {
    LoadImage();
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    pc::pokew(0xA000, 0, 0x0909);  // marks outside the page
    pc::poke(0xA000, 160 * 320 + 10, 9);
    PrintPage(6 * 321);
    row = pc::peek(0x40, 0x51);
    col = pc::peek(0x40, 0x50);
  });
  EXPECT_EQ(row, 20);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(video(0), 9);
  EXPECT_EQ(video(160 * 320 + 10), 9);
  int lit = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (video(uint16_t(y * 320 + x)) == 7) {
        ++lit;
        ASSERT_TRUE(x < 144 && y >= 32 && y < 160) << x << "," << y;
      }
  EXPECT_GT(lit, 200);  // the block picture of page 7
}

TEST_F(AdvertDrawing, PaletteAndGrey) {
  std::array<uint8_t, 48> dac{};
  run([&] {
    LoadImage();
    LoadLogoPalette();
    SetTextGrey(33);
    pc::out(0x3C7, 0);
    for (auto& v : dac) v = pc::in(0x3C9);
  });
  for (int i = 0; i < 48; ++i) EXPECT_EQ(dac[i], i / 3 == 7 ? 33 : LogoPalette[i]) << "byte " << i;
}

// --- the program as shipped -------------------------------------------------

TEST(AdvertProgram, HeadlessRunWithTextAndOplCapture) {
  namespace fs = std::filesystem;
  testing_pc::ScratchDir scratch;
  fs::path text = scratch / "text.txt", dro = scratch / "run.dro";
  std::string cmd = std::string("'") + BBSAD_PATH + "' --headless --keys 1.5:esc --text '" + text.string() +
                    "' --opl '" + dro.string() + "' > /dev/null";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream t(text);
  std::string first;
  std::getline(t, first);
  EXPECT_EQ(first, std::string(reinterpret_cast<const char*>(ExitLine), ExitLineSize - 1));
  std::ifstream d(dro, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x1Au);
  EXPECT_EQ(bytes.substr(0, 8), "DBRAWOPL");
  uint32_t pairs = uint8_t(bytes[0x0C]) | uint8_t(bytes[0x0D]) << 8 | uint8_t(bytes[0x0E]) << 16;
  EXPECT_GT(pairs, 200u);
  // A wrong option is a one-line refusal.
  status = std::system((std::string("'") + BBSAD_PATH + "' --headless --opl 2> /dev/null").c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
