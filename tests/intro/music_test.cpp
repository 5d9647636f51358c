// The intro's music start-up and shutdown, and MakeCString.
#include <cstring>

#include "intro/main.h"
#include "intro/music.h"
#include "tests/common/kit_fixture.h"
#include "runtime/rtl.h"

namespace testing_pc {
namespace {

// The virtual time of the first logged event that contains `needle`.
double EventTime(const RecordingHost& host, const std::string& needle) {
  // The matches are taken in log order and the first one counts. Its text must begin with the time
  // field, whose four-character label is skipped; strtod then stops at the first character that is
  // not part of the number. Without a match the result is -1, which no real time equals.
  std::vector<std::string> e = host.eventsWith(needle);
  if (e.empty()) return -1;
  return std::strtod(e[0].c_str() + std::strlen("\"t\":"), nullptr);
}

class IntroMusic : public KitTest {
 protected:
  // The copy goes into the current folder under the name the intro opens. copy_file fails if the
  // target exists, so call this once per test.
  void copyModule() { std::filesystem::copy_file(MODULE_PATH, "moduul.s3m"); }
};

TEST_F(IntroMusic, MakeCStringCopiesAndTerminates) {
  struct Case {
    std::string text;
    size_t copied;
  };
  // At most 255 characters are copied: the 300-character text is cut there, while the empty one
  // leaves just the terminator.
  const std::vector<Case> cases = {{"", 0}, {"moduul.s3m", 10}, {std::string(255, 'x'), 255}, {std::string(300, 'y'), 255}};
  for (const Case& c : cases) {
    machine::FarPtr dest, got;
    std::vector<uint8_t> bytes;
    run([&] {
      dest = rtl::GetMem(300);
      // The filler differs from both the text and the terminator, so the test can tell a written
      // zero from an untouched byte. For 255 copied characters, byte 255 must be 0 and byte 256
      // still 0xEE.
      rtl::FillChar(dest, 300, 0xEE);
      got = MakeCString(dest, c.text);
      for (uint16_t i = 0; i < 300; ++i) bytes.push_back(pc::peek(dest, i));
    });
    EXPECT_EQ(got, dest);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(c.copied)), c.text.substr(0, c.copied));
    EXPECT_EQ(bytes[c.copied], 0) << c.text.size() << " characters";
    EXPECT_EQ(bytes[c.copied + 1], 0xEE) << c.text.size() << " characters";
  }
}

TEST_F(IntroMusic, EscInTheSetupScreenEndsWithTheMessage) {
  // With the module in place, the early end can come only from the Esc key and not from a missing
  // file.
  copyModule();
  type({kEsc});
  EXPECT_EQ(run([] {
              StartSoundKit();
              rtl::WriteLn("-=[bLORVENsQUAD]=-");
              rtl::WriteLn("Loading plorkkaa...");
              StartMusic();
              rtl::WriteLn("not reached");
            }),
            0);
  EXPECT_EQ(videoMode(), 3);
  EXPECT_EQ(row(0), "ajjajjajaiajiaji.");
  // The two lines written before StartMusic must be gone too, and "not reached" would show here if
  // StartMusic returned.
  for (int r = 1; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
  EXPECT_EQ(attrAt(0, 0), 0x07);
  EXPECT_EQ(attrAt(24, 79), 0x07);
  EXPECT_FALSE(exists("MIDAS.CFG"));
  EXPECT_TRUE(host.eventsWith("moduul.s3m").empty());
  EXPECT_FALSE(pc().sound_card.outputRunning());
  EXPECT_EQ(sink.peak(0, seconds()), 0);  // the stream, silent for the run's length
}

TEST_F(IntroMusic, OneEnterPlaysTheModuleUntilStopMusic) {
  copyModule();
  type({kEnter});
  // Interrupt 8 is the PC's timer interrupt. Its vector is noted before the run and compared at
  // the end, to show that the music put it back.
  const machine::FarPtr bios_timer = pc().vector(8);
  std::string loading_row;
  std::string file_name;
  // Each flag starts as the opposite of what is expected, so one that is never assigned fails its
  // check.
  bool playing_before = true, playing_during = false, playing_after = true;
  double stop_s = 0;
  EXPECT_EQ(run([&] {
              StartSoundKit();
              playing_before = MusicPlaying();
              StartMusic();
              playing_during = MusicPlaying();
              loading_row = row(0);
              // The name lies in the machine's memory as a zero-terminated string and is collected
              // byte by byte up to the zero.
              for (uint16_t i = 0; pc::peek(ModuleFileName, i); ++i) file_name += char(pc::peek(ModuleFileName, i));
              rtl::Delay(1500);
              stop_s = seconds();
              StopMusic();
              playing_after = MusicPlaying();
              // This wait gives the output a stretch after the stop in which silence can be
              // measured.
              rtl::Delay(300);
            }),
            0);
  EXPECT_FALSE(playing_before);
  EXPECT_TRUE(playing_during);
  EXPECT_FALSE(playing_after);
  EXPECT_EQ(loading_row, "Loading...");
  EXPECT_EQ(file_name, "moduul.s3m");
  EXPECT_TRUE(exists("MIDAS.CFG"));
  // Written, then read back, before the kit opened.
  EXPECT_LT(EventTime(host, "settings-saved"), EventTime(host, "settings-loaded"));
  // Both events may carry the same virtual time, so equality passes.
  EXPECT_LE(EventTime(host, "settings-loaded"), EventTime(host, "\"open\""));
  EXPECT_EQ(host.eventsWith("\"decoder-message\"").size(), 0u);
  const double play_s = EventTime(host, "song-playing");
  // A missing event gives -1, which would make the time ranges below meaningless, so the test ends
  // here.
  ASSERT_GT(play_s, 0);
  EXPECT_EQ(sink.format.rate_hz, 44100u);
  EXPECT_EQ(sink.format.bits, 16);
  EXPECT_EQ(sink.format.channels, 2);
  EXPECT_EQ(sink.peak(0, play_s), 0);
  EXPECT_GT(sink.peak(play_s, stop_s), 1000);
  // stop_s was read just before StopMusic, hence the millisecond of slack.
  EXPECT_EQ(sink.peak(stop_s + 0.001, seconds()), 0);
  EXPECT_EQ(pc().vector(8), bios_timer);
}

TEST_F(IntroMusic, MissingModuleEndsWithTheErrorLineAfterTheSettingsAreWritten) {
  // The module is deliberately not copied. Enter still accepts the setup, so the settings file
  // must exist although loading then fails.
  type({kEnter});
  EXPECT_EQ(run([] {
              StartSoundKit();
              StartMusic();
              rtl::WriteLn("not reached");
            }),
            0);
  EXPECT_TRUE(exists("MIDAS.CFG"));
  EXPECT_EQ(videoMode(), 3);
  // rfind with position 0 tests for a prefix, so the row may go on after the file name.
  EXPECT_EQ(row(0).rfind("MIDAS Error: cannot open moduul.s3m", 0), 0u) << row(0);
  EXPECT_EQ(row(1), "");
}

TEST_F(IntroMusic, UnwritableFolderEndsWithTheErrorLineBeforeLoading) {
  copyModule();
  std::filesystem::create_directory("MIDAS.CFG");  // the name cannot be written
  // The file inside keeps the folder from being empty, so a plain remove cannot clear it out of
  // the way.
  writeFile("MIDAS.CFG/keep", "x");
  type({kEnter});
  EXPECT_EQ(run([] {
              StartSoundKit();
              StartMusic();
            }),
            0);
  EXPECT_EQ(row(0).rfind("MIDAS Error: cannot replace MIDAS.CFG", 0), 0u) << row(0);
  EXPECT_TRUE(host.eventsWith("song-loaded").empty());
}

// The whole intro with one Enter and then Esc held: the module sounds from
// scene A until StopMusic, and the closing lines follow.
TEST_F(IntroMusic, WholeIntroWithEscHeld) {
  copyModule();
  type({kEnter});
  // Scan code 1 is Esc. It goes down at 1.5 s of virtual time and is not released, so it stays
  // held through the scenes.
  pc().clock.schedule(machine::ns_t(1.5e9), [this](machine::ns_t) { pc().keyboard.press(0x01, false); });
  // Whenever text mode is set, the top row is marked right after the clear:
  // the closing lines then show what they wrote over the marks.
  host.on_log = [this](const std::string& e) {
    if (e.find("\"event\":\"mode\",\"mode\":3") == std::string::npos) return;
    // Each text cell is a character byte followed by an attribute byte, so the step of 2 changes
    // only characters. Later, row 0 must hold 41 printed characters and 39 remaining marks, 80 in
    // all.
    for (uint32_t col = 0; col < 80; ++col) pc().memory.setRaw(0xB8000 + col * 2, 'x');
  };
  EXPECT_EQ(run([] { IntroMain(); }), 0);
  const double play_s = EventTime(host, "song-playing");
  const double stop_s = EventTime(host, "song-stopped");
  // Mode 19 is 13h, the graphics mode; its first setting marks where scene A begins.
  const double scene_a_s = EventTime(host, "\"mode\":19");
  ASSERT_GT(play_s, 0);
  ASSERT_GT(stop_s, scene_a_s);
  EXPECT_LT(play_s, scene_a_s);
  EXPECT_GT(sink.peak(scene_a_s, stop_s), 1000);
  EXPECT_EQ(sink.peak(stop_s + 0.001, seconds()), 0);
  // The first line ends with a blank, printed.
  EXPECT_EQ(row(0), "Siin\x84p\x84 se. Koodi suks, grafiikka rulez. " + std::string(39, 'x'));
  // The screen holds DOS code page bytes: 0x8E is the capital and 0x84 the small a with two dots.
  EXPECT_EQ(row(1), "OLE MEID\x8EN ASMI KOODERI!!!");
  EXPECT_EQ(row(2), "Zubreltonix jyll\x84\x84...");
}

}  // namespace
}  // namespace testing_pc
