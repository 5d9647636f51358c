// The sound kit on a fresh machine: the set-up screen, MIDAS.CFG, loading
// and playing modules, the timer, and the way out on every failure.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "tests/common/kit_fixture.h"
#include "runtime/rtl.h"
#include "soundkit/soundkit.h"

namespace testing_pc {
namespace {

// A parameterised case's name: its description with every other character
// turned into '_'.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest takes letters, digits and underscores in a case name, so "port not a card's"
  // becomes port_not_a_card_s. Names must also differ within a suite: two descriptions that differ
  // just in punctuation would collide.
  std::string n = info.param.what;
  // The cast to uint8_t matters because isalnum is undefined for negative values, which a plain
  // char above 127 can be.
  for (char& c : n)
    if (!std::isalnum(uint8_t(c))) c = '_';
  return n;
}

using namespace soundkit;

constexpr const char* kCard = "Sound Blaster 16";

// The name in machine memory, zero-terminated, as a program passes it.
machine::FarPtr NameInMemory(const std::string& name) {
  // One byte more than the name, for the zero that the loop's last pass (i equal to the size)
  // writes. "moduul.s3m" has 10 characters and takes 11 bytes. Nothing here frees the block, so it
  // stays on the machine's heap for the rest of the run.
  machine::FarPtr p = rtl::GetMem(uint16_t(name.size() + 1));
  for (size_t i = 0; i <= name.size(); ++i) pc::poke(p, uint16_t(i), i < name.size() ? uint8_t(name[i]) : 0);
  return p;
}

// --- The set-up screen and the settings file ---------------------------------

TEST_F(KitTest, EscOnTheFirstScreenCancels) {
  type({kEsc});
  // Starts at a value that is neither of the results these tests expect (0 for cancelled, 1 for
  // accepted), so the check below also fails if SetupScreen never returned.
  int16_t result = -1;
  EXPECT_EQ(run([&] {
              StartKit();
              result = SetupScreen();
            }),
            0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(videoMode(), 3);
  // The kit's framed menu is on the screen, in CP437 line characters, with
  // the machine's card and its settings.
  EXPECT_EQ(uint8_t(row(4)[12]), 0xC9);
  EXPECT_NE(row(6).find("Start with these settings"), std::string::npos);
  const char* shown[][2] = {{"Sound card", kCard}, {"Port", "220h"},       {"Interrupt", "IRQ 5"},
                            {"DMA channel", "DMA 1"}, {"Mixing rate", "44100 Hz"}, {"Output mode", "16-bit stereo"},
                            {"Interpolation", "Linear"}};
  // The seven settings stand on rows 9 to 15 in the order of the table. Label and value are looked
  // for in the same row, so a value shown beside the wrong label fails.
  for (int i = 0; i < 7; ++i) {
    EXPECT_NE(row(9 + i).find(shown[i][0]), std::string::npos) << row(9 + i);
    EXPECT_NE(row(9 + i).find(shown[i][1]), std::string::npos) << row(9 + i);
  }
  // SetupScreen by itself leaves no file behind; in these tests it is SaveSetup that writes one.
  EXPECT_FALSE(exists("MIDAS.CFG"));
}

TEST_F(KitTest, EscInsideAListCancelsAndKeepsTheSettings) {
  // The first Down leaves the start line for the sound card, Enter opens its list, and the second
  // Down marks No Sound without choosing it. The single Esc then ends the whole screen, not just
  // the list, so no further key is needed.
  type({kDown, kEnter, kDown, kEsc});  // the device list, "No Sound" marked, then Esc
  int16_t result = -1;
  run([&] {
    StartKit();
    result = SetupScreen();
    SaveSetup("MIDAS.CFG");
  });
  EXPECT_EQ(result, 0);
  // Saving after the cancelled screen shows what the kit holds in memory: the card is still the
  // device, although No Sound was marked when Esc came.
  EXPECT_NE(readFile("MIDAS.CFG").find(std::string("device ") + kCard + "\r\n"), std::string::npos);
}

TEST_F(KitTest, OneEnterAcceptsTheDefaultsAndTheFileReadsBack) {
  type({kEnter});
  int16_t result = -1;
  EXPECT_EQ(run([&] {
              StartKit();
              result = SetupScreen();
              SaveSetup("MIDAS.CFG");
              DefaultSetup();
              LoadSetup("MIDAS.CFG");
            }),
            0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readFile("MIDAS.CFG"),
            "SoundKit setup 2\r\n"
            "; Sound settings, written by the sound kit's set-up screen.\r\n"
            "device Sound Blaster 16\r\n"
            "port 220\r\n"
            "irq 5\r\n"
            "dma 1\r\n"
            "rate_hz 44100\r\n"
            "bits 16\r\n"
            "channels 2\r\n"
            "interpolation linear\r\n"
            "end\r\n");
  // A finished save leaves no MIDAS.CFG.$$$ beside the real file.
  EXPECT_FALSE(exists("MIDAS.CFG.$$$"));
  EXPECT_EQ(host.eventsWith("settings-loaded").size(), 1u);
}

// Shows that every field survives the trip through the file. Each of the seven settings is moved
// off its default, so a field that was not saved or not loaded would show up as a difference.
TEST_F(KitTest, ChosenSettingsGoThroughTheFile) {
  // Card: No Sound. Port: one down from 220h. Interrupt: one down from 5.
  // DMA: one up from 1. Rate: one up from 44100. Mode: the last (8-bit
  // mono). Interpolation: the first (none). Then back to the top and Enter.
  type({kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter, kDown, kEnter,
        kUp, kEnter, kDown, kEnter, kUp, kEnter, kDown, kEnter, kEnd, kEnter, kDown, kEnter, kHome, kEnter, kHome,
        kEnter});
  // Each setting takes four keys: Down to reach it, Enter to open its list, a move, and Enter to
  // choose. The mark stays on that setting when its list closes, so one Down leads to the next.
  // Seven settings make 28 keys, and Home with Enter makes 30.
  int16_t result = -1;
  run([&] {
    StartKit();
    result = SetupScreen();
    SaveSetup("A.CFG");
    // Puts the defaults back between saving and loading. DEFAULTS.CFG must differ from A.CFG,
    // which proves the choices were really forgotten; B.CFG can then equal A.CFG only because
    // LoadSetup brought them back.
    DefaultSetup();
    SaveSetup("DEFAULTS.CFG");
    LoadSetup("A.CFG");
    SaveSetup("B.CFG");
  });
  EXPECT_EQ(result, 1);
  const std::string chosen = readFile("A.CFG");
  EXPECT_NE(chosen.find("device No Sound\r\nport 230\r\nirq 7\r\ndma 0\r\n"), std::string::npos) << chosen;
  EXPECT_NE(chosen.find("rate_hz 32000\r\n"), std::string::npos);
  EXPECT_NE(chosen.find("bits 8\r\nchannels 1\r\n"), std::string::npos);
  EXPECT_NE(chosen.find("interpolation none\r\n"), std::string::npos);
  EXPECT_NE(readFile("DEFAULTS.CFG"), chosen);
  EXPECT_EQ(readFile("B.CFG"), chosen);
}

// The kit offers what the machine has, whatever the host shows or writes the
// sound to: the card and No Sound.
TEST_F(KitTest, TheDeviceListIsTheCardAndNoSound) {
  // Enter opens the device list over the menu and Esc leaves it there on the way out, so the rows
  // can still be read once the run has ended.
  type({kDown, kEnter, kEsc});
  run([&] {
    StartKit();
    SetupScreen();
  });
  EXPECT_NE(row(11).find(kCard), std::string::npos) << row(11);
  EXPECT_NE(row(12).find("No Sound"), std::string::npos) << row(12);
  // 0xC0 is the lower left corner in CP437. Finding it on row 13, right under the two entries on
  // rows 11 and 12, rules out a third device.
  EXPECT_EQ(uint8_t(row(13)[30]), 0xC0) << row(13);  // the list's frame closes below them
  ASSERT_EQ(host.eventsWith("\"what\":\"start\"").size(), 1u);
  EXPECT_NE(host.eventsWith("\"what\":\"start\"")[0].find("\"devices\":[\"Sound Blaster 16\",\"No Sound\"]"),
            std::string::npos);
}

// A settings file the kit cannot write: the line, in text mode, exit code 0.
TEST_F(KitTest, UnwritableSettingsFileEndsWithTheErrorLine) {
  // A folder that holds a file cannot be replaced by a file. The kit therefore gets as far as the
  // last step of saving and says "cannot replace", where the read-only folder in the next test
  // stops it earlier with "cannot create".
  std::filesystem::create_directory("MIDAS.CFG");
  writeFile("MIDAS.CFG/keep", "x");
  EXPECT_EQ(run([] {
              StartKit();
              SaveSetup("MIDAS.CFG");
              rtl::WriteLn("not reached");
            }),
            0);
  EXPECT_EQ(videoMode(), 3);
  // rfind with position 0 looks at the start of the string alone, so this asks whether the row
  // begins with the text. The rest of the line, which may carry the system's own reason, is left
  // open.
  EXPECT_EQ(row(0).rfind("MIDAS Error: cannot replace MIDAS.CFG", 0), 0u) << row(0);
  // The program's WriteLn after SaveSetup would have put text on the screen. An empty second row
  // shows that the kit ended the program inside SaveSetup.
  EXPECT_EQ(row(1), "");
  EXPECT_FALSE(exists("MIDAS.CFG.$$$"));
}

TEST_F(KitTest, ReadOnlyFolderEndsWithTheErrorLine) {
  // Permission bits do not stop root, so under root the save would succeed and the test would fail
  // for no fault of the kit.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  chmod(".", 0555);
  EXPECT_EQ(run([] {
              StartKit();
              SaveSetup("MIDAS.CFG");
            }),
            0);
  EXPECT_EQ(row(0).rfind("MIDAS Error: cannot create MIDAS.CFG", 0), 0u) << row(0);
}

// One settings file that LoadSetup must refuse, with the message it must give.
struct DamagedSettings {
  // Also becomes the test's name through CaseName, so it must stay unique after punctuation is
  // replaced.
  const char* what;
  // The whole file, as a std::string so that it can hold a zero byte. The text "(none)" stands for
  // no file at all, which is a different case from an empty one.
  std::string bytes;
  const char* says;  // part of the error line
};

const std::string kGood =
    "SoundKit setup 2\r\ndevice Sound Blaster 16\r\nport 220\r\nirq 5\r\ndma 1\r\nrate_hz 22050\r\nbits 8\r\n"
    "channels 1\r\ninterpolation cubic\r\nend\r\n";
// What an earlier kit wrote: no card settings, the host's outlet as the device.
const std::string kVersion1 =
    "SoundKit setup 1\r\ndevice WAV file (x.wav)\r\nrate_hz 22050\r\nbits 8\r\nchannels 1\r\n"
    "interpolation cubic\r\nend\r\n";

// Changes the first occurrence only and works on its own copy, so the shared texts stay whole. The
// searched text must be present: otherwise find gives npos and replace throws std::out_of_range,
// which exposes a mistyped case.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

class DamagedSettingsTest : public KitTest, public ::testing::WithParamInterface<DamagedSettings> {};

TEST_P(DamagedSettingsTest, EndsWithTheErrorLine) {
  // With "(none)" the file is not created, so LoadSetup meets a missing file. The "empty" case
  // does write one, of zero bytes.
  if (GetParam().bytes != "(none)") writeFile("MIDAS.CFG", GetParam().bytes);
  EXPECT_EQ(run([] {
              StartKit();
              LoadSetup("MIDAS.CFG");
              rtl::WriteLn("not reached");
            }),
            0);
  expectErrorLine(GetParam().says);
}

std::string Garbage() {
  // The seed is fixed and the standard defines the generator's output, so the same 600 bytes come
  // out on every run and a failure can be repeated.
  std::mt19937 random(5);
  std::string s;
  for (int i = 0; i < 600; ++i) s += char(random());
  return s;
}

// Some cases depend on exact lengths. "cut in a line" keeps four digits of 22050, leaving 2205,
// which is below the minimum of 8000. The zero byte needs the explicit length 6, or the literal
// would end before it. The huge number has 20 digits and exceeds 64 bits. "too long" adds 2000
// line feeds: a blank line after the end line is accepted elsewhere in these tests, so it is the
// length that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsTest,
    ::testing::Values(
        DamagedSettings{"missing", "(none)", "cannot open MIDAS.CFG"},
        DamagedSettings{"empty", "", "MIDAS.CFG is empty"},
        DamagedSettings{"garbage", Garbage(), "MIDAS.CFG is not a sound kit settings file"},
        DamagedSettings{"cut short", kGood.substr(0, kGood.find("channels")), "MIDAS.CFG stops before its end line"},
        DamagedSettings{"cut in a line", kGood.substr(0, kGood.find("22050") + 4), "line 6: rate_hz 2205 is out of range"},
        DamagedSettings{"newer version", Replace(kGood, "setup 2", "setup 3"), "version 3; this kit reads versions 1 to 2"},
        DamagedSettings{"version 0", Replace(kGood, "setup 2", "setup 0"), "version 0; this kit reads versions 1 to 2"},
        DamagedSettings{"nul byte", Replace(kGood, "bits 8", std::string("bits \0", 6) + "8"), "line 7: holds bytes"},
        DamagedSettings{"unknown field", Replace(kGood, "bits 8", "volume 8"), "line 7: unknown field \"volume\""},
        DamagedSettings{"field twice", Replace(kGood, "bits 8", "rate_hz 8000"), "line 7: rate_hz is given twice"},
        DamagedSettings{"port not a card's", Replace(kGood, "port 220", "port 388"), "port \"388\" is not a card's port (210h-280h)"},
        DamagedSettings{"port in lower case", Replace(kGood, "port 220", "port 22a"), "port \"22a\" is not a card"},
        DamagedSettings{"port with h", Replace(kGood, "port 220", "port 220h"), "port \"220h\" is not a card"},
        DamagedSettings{"irq", Replace(kGood, "irq 5", "irq 4"), "irq \"4\" is not 2, 3, 5, 7 or 10"},
        DamagedSettings{"irq with zero", Replace(kGood, "irq 5", "irq 05"), "irq \"05\" is not"},
        DamagedSettings{"dma", Replace(kGood, "dma 1", "dma 5"), "dma \"5\" is not 0, 1 or 3"},
        DamagedSettings{"no port", Replace(kGood, "port 220\r\n", ""), "MIDAS.CFG has no port line"},
        DamagedSettings{"card settings in version 1", Replace(kVersion1, "bits 8", "irq 5"),
                        "line 4: unknown field \"irq\""},
        DamagedSettings{"field missing", Replace(kGood, "bits 8\r\n", ""), "MIDAS.CFG has no bits line"},
        DamagedSettings{"rate too high", Replace(kGood, "22050", "99999"), "rate_hz 99999 is out of range 8000-48000"},
        DamagedSettings{"rate too low", Replace(kGood, "22050", "7999"), "out of range"},
        DamagedSettings{"rate with zero", Replace(kGood, "22050", "022050"), "is not a number"},
        DamagedSettings{"rate negative", Replace(kGood, "22050", "-22050"), "is not a number"},
        DamagedSettings{"huge number", Replace(kGood, "22050", "99999999999999999999"), "is not a number"},
        DamagedSettings{"bits", Replace(kGood, "bits 8", "bits 12"), "bits \"12\" is not 8 or 16"},
        DamagedSettings{"channels", Replace(kGood, "channels 1", "channels 0"), "is not 1 or 2"},
        DamagedSettings{"interpolation", Replace(kGood, "cubic", "sinc"), "unknown interpolation \"sinc\""},
        DamagedSettings{"no value", Replace(kGood, "bits 8", "bits"), "bits has no value"},
        DamagedSettings{"device not the kit's", Replace(kGood, "Sound Blaster 16", "Gravis UltraSound"),
                        "no sound device \"Gravis UltraSound\""},
        DamagedSettings{"after end", kGood + "rate_hz 8000\r\n", "text after the end line"},
        DamagedSettings{"too long", kGood + std::string(2000, '\n'), "too long for a settings file"}),
    CaseName<DamagedSettings>);

// A folder where the file should be: read errors are failures, not crashes.
TEST_F(KitTest, FoldersInPlaceOfTheFilesEndWithTheErrorLine) {
  std::filesystem::create_directory("MIDAS.CFG");
  EXPECT_EQ(run([] {
              StartKit();
              LoadSetup("MIDAS.CFG");
            }),
            0);
  // The whole row is compared here, not just its beginning, so the reason after the file name is
  // part of what the test fixes.
  EXPECT_EQ(row(0), "MIDAS Error: cannot open MIDAS.CFG: access denied (a directory)");
  std::filesystem::create_directory("moduul.s3m");
  EXPECT_EQ(run([] {
              StartKit();
              OpenKit();
              LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
            }),
            0);
  EXPECT_EQ(row(0), "MIDAS Error: cannot open moduul.s3m: access denied (a directory)");
}

TEST_F(KitTest, SettingsFileTakesBareLineFeedsCommentsAndAnyOrder) {
  // Besides the shuffled order, this file has a comment, two spaces after 48000 and a blank line
  // after the end line. Saving it again must give the kit's own order with carriage returns and
  // the values unchanged.
  writeFile("MIDAS.CFG",
            "SoundKit setup 2\n; edited by hand\ninterpolation 8-tap\ndma 3\nchannels 2\nbits 16\nrate_hz 48000  \n"
            "irq 10\ndevice No Sound\nport 280\nend\n\n");
  run([] {
    StartKit();
    LoadSetup("MIDAS.CFG");
    SaveSetup("OUT.CFG");
  });
  const std::string out = readFile("OUT.CFG");
  EXPECT_NE(out.find("device No Sound\r\nport 280\r\nirq 10\r\ndma 3\r\nrate_hz 48000\r\nbits 16\r\nchannels 2\r\n"
                     "interpolation 8-tap\r\n"),
            std::string::npos)
      << out;
}

// A file an earlier kit wrote names the host's outlet it ran on: it reads as
// this machine's card, its other settings kept; No Sound stays No Sound.
TEST_F(KitTest, EarlierSettingsFilesReadAsTheCard) {
  // The expected text is looked for in the file the kit saves after loading, not in the old one.
  // Version 1 has no port, irq or dma lines, so the 220, 5 and 1 expected for the card are the
  // kit's defaults filled in.
  const struct {
    const char* device;
    const char* reads_as;
  } cases[] = {{"WAV file (x.wav)", "device Sound Blaster 16\r\nport 220\r\nirq 5\r\ndma 1\r\n"},
               {"System audio output", "device Sound Blaster 16\r\nport 220\r\nirq 5\r\ndma 1\r\n"},
               {"Recording (a.mkv)", "device Sound Blaster 16\r\n"},
               {"No Sound", "device No Sound\r\n"}};
  for (const auto& c : cases) {
    writeFile("MIDAS.CFG", Replace(kVersion1, "WAV file (x.wav)", c.device));
    // A new machine for each case, so settings loaded for one device name cannot carry over to the
    // next. It shares the test's configuration and host.
    machine::Machine m(config, &host);
    runtime::runProgram(m, [] {
      StartKit();
      LoadSetup("MIDAS.CFG");
      SaveSetup("OUT.CFG");
    });
    const std::string out = readFile("OUT.CFG");
    EXPECT_NE(out.find(c.reads_as), std::string::npos) << c.device << ":\n" << out;
    EXPECT_NE(out.find("rate_hz 22050\r\nbits 8\r\nchannels 1\r\ninterpolation cubic\r\n"), std::string::npos) << out;
  }
}

// The kit finds the card where the settings say, and it must be set as they
// say; otherwise the line tells what the card is set to.
TEST_F(KitTest, ACardElsewhereOrSetOtherwiseEndsWithTheErrorLine) {
  // Each case changes one line of a good file while the machine's card keeps its settings, so
  // exactly one thing disagrees. A wrong port finds no card at all; a wrong interrupt or DMA
  // channel finds the card and names both values.
  const struct {
    const char* from;
    const char* to;
    const char* says;
  } cases[] = {{"port 220", "port 240", "MIDAS Error: no Sound Blaster answers at port 240h"},
               {"irq 5", "irq 7", "MIDAS Error: the Sound Blaster at port 220h uses interrupt 5, not 7"},
               {"dma 1", "dma 3", "MIDAS Error: the Sound Blaster at port 220h uses DMA channel 1, not 3"}};
  for (const auto& c : cases) {
    writeFile("MIDAS.CFG", Replace(kGood, c.from, c.to));
    machine::Machine m(config, &host);
    // Interrupt 8 is the PC's timer. Its vector is noted before the program runs, to check that a
    // failed OpenKit leaves it as it was.
    const machine::FarPtr bios_timer = m.vector(8);
    EXPECT_EQ(runtime::runProgram(m,
                                  [] {
                                    StartKit();
                                    LoadSetup("MIDAS.CFG");
                                    OpenKit();
                                    rtl::WriteLn("not reached");
                                  }),
              0);
    std::string line;
    // Colour text memory starts at B8000 and holds two bytes a cell, the character and then its
    // attribute, hence the step of 2. The top row's 80 characters are read from m, the machine
    // this case ran on.
    for (int col = 0; col < 80; ++col) line += char(m.memory.raw(0xB8000 + col * 2));
    // Cuts the blanks that fill the row up to column 80. On a wholly blank row the search gives
    // npos, and adding 1 wraps it to 0, so the result is an empty string rather than an error.
    EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.says);
    EXPECT_EQ(m.vector(8), bios_timer);
    EXPECT_FALSE(m.sound_card.outputRunning());
  }
  // A machine whose card is set to interrupt 7 and DMA 3 is found with them.
  config.sound_card.irq = 7;
  config.sound_card.dma = 3;
  writeFile("MIDAS.CFG", Replace(Replace(kGood, "irq 5", "irq 7"), "dma 1", "dma 3"));
  // Filled in between OpenKit and CloseKit, because once the kit is closed the card's output has
  // stopped and can no longer show that it ever ran.
  bool opened = false;
  run([&] {
    StartKit();
    LoadSetup("MIDAS.CFG");
    OpenKit();
    opened = pc().sound_card.outputRunning();
    CloseKit();
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(pc().sound_card.outputRunning());
}

// --- Modules ---------------------------------------------------------------

struct BadModule {
  const char* what;
  std::vector<uint8_t> bytes;  // empty with write = false: no file at all
  // Tells a missing file from an empty one: both have no bytes, but only the empty one is written.
  bool write;
  const char* says;
};

// Takes the bytes by value, so the caller's good module stays whole for the next case. A size
// beyond the end would add zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t size) {
  b.resize(size);
  return b;
}
std::vector<uint8_t> Poke(std::vector<uint8_t> b, size_t at, uint8_t v) {
  // The index is not checked, so it must lie within the module.
  b[at] = v;
  return b;
}

class BadModuleTest : public KitTest, public ::testing::WithParamInterface<BadModule> {};

TEST_P(BadModuleTest, EndsWithTheErrorLineAndTheKitClosed) {
  if (GetParam().write) writeFile("moduul.s3m", GetParam().bytes);
  // Taken before the run, so it is the vector from before OpenKit, to compare with after the kit
  // has ended the program.
  machine::FarPtr bios_timer = pc().vector(8);
  EXPECT_EQ(run([] {
              StartKit();
              OpenKit();
              LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
              rtl::WriteLn("not reached");
            }),
            0);
  expectErrorLine(GetParam().says);
  // The kit closed itself: device closed, timer vector back.
  EXPECT_FALSE(pc().mixer.isOpen());
  EXPECT_EQ(pc().vector(8), bios_timer);
}

std::vector<BadModule> BadModules() {
  const std::vector<uint8_t> good = KitTest::smallModule();
  std::mt19937 random(9);
  std::vector<uint8_t> garbage(5000);
  for (uint8_t& b : garbage) b = uint8_t(random());
  // The order list starts at 0x60, right after the 96-byte header. With a single pattern only
  // number 0 exists, so 7 points past the end.
  std::vector<uint8_t> order_past = Poke(good, 0x60, 7);  // the module has one pattern
  std::vector<uint8_t> no_channels = good;
  // The header's 32 channel bytes lie at 0x40 to 0x5F, and 255 marks a channel as unused. The loop
  // stops just short of the order list at 0x60.
  for (size_t c = 0; c < 32; ++c) no_channels[0x40 + c] = 255;
  // The cut sizes are chosen by where they fall. 0x50 is 80 bytes, inside the 96-byte header; 0x62
  // is 98, which keeps the header and two bytes of what follows; dropping the last 100 bytes
  // reaches the sample data, which ends the file.
  return {
      {"missing", {}, false, "cannot open moduul.s3m"},
      {"empty", {}, true, "moduul.s3m is empty"},
      {"garbage", garbage, true, "moduul.s3m is not a Scream Tracker 3 module"},
      {"header cut", Cut(good, 0x50), true, "moduul.s3m is cut short (in the header)"},
      {"pointers cut", Cut(good, 0x62), true, "cut short (in the order list and its pointers)"},
      {"sample cut", Cut(good, good.size() - 100), true, "cut short (in instrument 1's sample data)"},
      {"order past patterns", order_past, true, "moduul.s3m: order 0 names missing pattern 7"},
      {"no channels", no_channels, true, "no sample channel is on"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, BadModuleTest, ::testing::ValuesIn(BadModules()),
                         CaseName<BadModule>);

TEST_F(KitTest, ModuleTooBigForTheHeapIsNotEnoughMemory) {
  // The value is a segment, so it counts in units of 16 bytes. It leaves room for the short file
  // name but not for the module.
  config.heap_end_seg = 0x1010;  // 256 bytes of heap
  writeFile("moduul.s3m", smallModule());
  // The base for the leak check at the end. The name "moduul.s3m" needs 11 bytes with its zero, so
  // an allowance of one 16-byte unit covers it and nothing larger.
  const uint32_t free_before = pc().memory.freeBytes();
  EXPECT_EQ(run([] {
              StartKit();
              OpenKit();
              LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
            }),
            0);
  EXPECT_EQ(row(0).rfind("MIDAS Error: not enough memory for moduul.s3m", 0), 0u) << row(0);
  // Only the file name's block is still held: the module's blocks went back.
  EXPECT_GE(pc().memory.freeBytes() + 16, free_before);
}

// Whatever a damaged module holds, the kit either plays it or ends with its
// line: it never takes the machine or the host down.
TEST_F(KitTest, DamagedModulesNeverCrash) {
  const std::vector<uint8_t> good = smallModule();
  // The fixed seed makes the 150 modules the same on every run, so a failing one can be produced
  // again.
  std::mt19937 random(77);
  int refused = 0, played = 0;
  for (int i = 0; i < 150; ++i) {
    std::vector<uint8_t> bytes = good;
    // One to eight bytes are overwritten. A random value may equal the old one, and two may hit
    // the same place, so the real damage can be smaller.
    const int flips = 1 + int(random() % 8);
    for (int f = 0; f < flips; ++f) {
      // Mostly the header, pointers and sample headers, where damage matters.
      size_t at = random() % 3 ? random() % std::min<size_t>(bytes.size(), 0x200) : random() % bytes.size();
      bytes[at] = uint8_t(random());
    }
    // About one module in four is also cut, to anything from nothing to one byte short of its
    // length. This comes after the overwriting, whose remainders need a size above zero.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    writeFile("moduul.s3m", bytes);
    machine::Machine m(config, &host);
    // Becomes true only as the program's last step. If any kit call ends the program with an error
    // line, it stays false and the module counts as refused.
    bool reached_end = false;
    EXPECT_EQ(runtime::runProgram(m, [&] {
                StartKit();
                OpenKit();
                SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
                PlaySong(song, 0);
                // Plays for 50 ms, so that damage which loading let through also meets the code
                // that plays and mixes.
                rtl::Delay(50);
                StopSong(song);
                FreeSong(song);
                CloseKit();
                reached_end = true;
              }),
              0);
    reached_end ? ++played : ++refused;
  }
  // Both outcomes must occur. If every module were refused, playing damaged data would go
  // untested, and if none were, the refusals would.
  EXPECT_GT(refused, 0);
  EXPECT_GT(played, 0);
}

TEST_F(KitTest, MisusedHandlesEndWithTheErrorLine) {
  writeFile("moduul.s3m", smallModule());
  // The body runs after OpenKit on a machine of its own. Its last call must end the program, or
  // the WriteLn after it would run.
  struct Case {
    std::function<void()> body;
    const char* says;
  };
  const std::vector<Case> cases = {
      {[] { PlaySong(machine::FarPtr{0x1234, 0}, 0); }, "cannot play the module: 1234:0000 is not a loaded module"},
      {[] {
         SongHandle s = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
         // 17 is one above the limit of 16, the smallest number that must be refused.
         PlaySong(s, 17);
       },
       "17 extra channels (at most 16)"},
      {[] {
         SongHandle s = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
         FreeSong(s);
         // The handle still holds its old address after FreeSong, so the kit has to notice that no
         // loaded module is there any more.
         StopSong(s);
       },
       "cannot stop the module"},
      {[] {
         SongHandle s = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
         // A handle is a far pointer into machine memory, where the program can write too.
         // Overwriting the first byte it points at must be enough for the kit to refuse the module
         // as damaged.
         pc::poke(s, 0, 'X');
         PlaySong(s, 0);
       },
       "is damaged"},
  };
  for (const Case& c : cases) {
    machine::Machine m(config, &host);
    EXPECT_EQ(runtime::runProgram(m,
                                  [&] {
                                    StartKit();
                                    OpenKit();
                                    c.body();
                                    rtl::WriteLn("not reached");
                                  }),
              0);
    std::string line;
    for (int col = 0; col < 80; ++col) line += char(m.memory.raw(0xB8000 + col * 2));
    EXPECT_EQ(line.rfind("MIDAS Error: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

// --- Playing -----------------------------------------------------------------

struct Mode {
  uint8_t bits, channels;
};

class OutputModeTest : public KitTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(OutputModeTest, StreamIsInTheChosenModeAndSilentAfterStop) {
  const Mode mode = GetParam();
  writeFile("moduul.s3m", smallModule());
  // Works inwards out on a copy of the good file. Mode{16, 2} gives "bits 16" and "channels 2",
  // while the rate stays at 22050, the value checked on the sink below.
  writeFile("MIDAS.CFG", Replace(Replace(Replace(kGood, "bits 8", "bits " + std::to_string(mode.bits)), "channels 1",
                                         "channels " + std::to_string(mode.channels)),
                                 "cubic", "linear"));
  machine::FarPtr bios_timer;
  machine::FarPtr while_open;
  double play_s = 0, stop_s = 0;
  EXPECT_EQ(run([&] {
              StartKit();
              LoadSetup("MIDAS.CFG");
              // Read inside the run, just before OpenKit, and again just after it. The two must
              // differ while the kit is open and agree once it has closed.
              bios_timer = pc().vector(8);
              OpenKit();
              while_open = pc().vector(8);
              SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
              // Half a second with the module loaded but not playing, and another after StopSong,
              // give the silence checks a real stretch of stream to look at.
              rtl::Delay(500);
              play_s = seconds();
              PlaySong(song, 0);
              rtl::Delay(2000);
              stop_s = seconds();
              StopSong(song);
              rtl::Delay(500);
              FreeSong(song);
              CloseKit();
            }),
            0);
  EXPECT_EQ(sink.opens, 1);
  EXPECT_EQ(sink.format.rate_hz, 22050u);
  EXPECT_EQ(sink.format.bits, mode.bits);
  EXPECT_EQ(sink.format.channels, mode.channels);
  EXPECT_NE(while_open, bios_timer);
  EXPECT_EQ(pc().vector(8), bios_timer);
  // Silence before the module starts and after it stops, sound in between.
  EXPECT_EQ(sink.peak(0, play_s - 0.001), 0);
  // Sound must be there within 50 ms of PlaySong and still in the last 100 ms before StopSong. The
  // margins of 1 ms in these checks keep the frames at the very moment of change out of them.
  EXPECT_GT(sink.peak(play_s, play_s + 0.05), 2000);
  EXPECT_GT(sink.peak(stop_s - 0.1, stop_s - 0.001), 2000);
  EXPECT_EQ(sink.peak(stop_s + 0.001, seconds()), 0);
  EXPECT_GE(sink.frames(), sink.frameAt(stop_s + 0.5));
  if (mode.channels == 2) {
    // The module's two channels are panned apart: the sides differ.
    bool differ = false;
    // Stops at the first frame whose two sides differ, since one is enough to show that the
    // channels were not mixed down to the same signal.
    for (size_t f = sink.frameAt(play_s); f < sink.frameAt(stop_s) && !differ; ++f)
      differ = sink.sample(f, 0) != sink.sample(f, 1);
    EXPECT_TRUE(differ);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputModeTest,
                         ::testing::Values(Mode{16, 2}, Mode{16, 1}, Mode{8, 2}, Mode{8, 1}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           // Gives names such as 16bitStereo and 8bitMono, built only from
                           // characters a test name may hold.
                           return std::to_string(info.param.bits) + "bit" +
                                  (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

// The same run gives the same samples to the last bit (the decoder adds no
// dither, which would differ from run to run).
TEST_F(KitTest, SameRunGivesTheSameSamples) {
  writeFile("moduul.s3m", smallModule());
  writeFile("MIDAS.CFG", Replace(Replace(kGood, "bits 8", "bits 16"), "channels 1", "channels 2"));
  std::vector<uint8_t> streams[2];
  for (auto& stream : streams) {
    // A sink for this pass alone. It must be in the host before the machine is built and runs, and
    // its bytes are copied out before it goes out of scope.
    KeepingSink kept;
    host.sink = &kept;
    machine::Machine m(config, &host);
    runtime::runProgram(m, [] {
      StartKit();
      LoadSetup("MIDAS.CFG");
      OpenKit();
      SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
      PlaySong(song, 0);
      rtl::Delay(1000);
      StopSong(song);
      CloseKit();
    });
    stream = kept.bytes;
  }
  // The host still points at the last pass's sink, which no longer exists. The fixture's own sink
  // has to go back before anything else uses the host.
  host.sink = &sink;
  // Two empty streams would be equal as well. One second at 22050 Hz in 16-bit stereo is about
  // 88200 bytes, so 10000 shows that there was something to compare.
  ASSERT_GT(streams[0].size(), 10000u);
  EXPECT_TRUE(streams[0] == streams[1]);
}

// The machine's stream was opened at 16-bit stereo before the kit (another
// source sounded first): 8-bit mono output is still 8-bit mono inside it.
TEST_F(KitTest, EightBitMonoInsideASixteenBitStereoStream) {
  writeFile("moduul.s3m", smallModule());
  writeFile("MIDAS.CFG", Replace(kGood, "cubic", "none"));  // 22050 Hz, 8-bit mono
  machine::AudioFormat stereo16;
  stereo16.rate_hz = 22050;
  // Must come before the kit opens: the stream keeps the format it was first opened with, and the
  // kit's 8-bit mono output then has to fit inside it.
  pc().mixer.open(stereo16, &sink, 0);
  double play_s = 0, stop_s = 0;
  run([&] {
    StartKit();
    LoadSetup("MIDAS.CFG");
    OpenKit();
    SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
    play_s = seconds();
    PlaySong(song, 0);
    rtl::Delay(1000);
    stop_s = seconds();
    StopSong(song);
    CloseKit();
  });
  // Makes sure the stream really is 16-bit stereo. On an 8-bit mono stream the comparison of sides
  // and low bytes below would prove nothing.
  ASSERT_EQ(sink.format.bits, 16);
  ASSERT_EQ(sink.format.channels, 2);
  EXPECT_GT(sink.peak(play_s, stop_s), 2000);
  for (size_t f = sink.frameAt(play_s); f < sink.frameAt(stop_s); ++f) {
    // Equal sides mean mono. A low byte of zero means an 8-bit sample moved up by eight bits:
    // 0x0300 passes, while 0x0312 would show detail that 8 bits cannot hold. ASSERT stops at the
    // first bad frame instead of reporting thousands.
    ASSERT_EQ(sink.sample(f, 0), sink.sample(f, 1)) << "frame " << f;
    ASSERT_EQ(sink.sample(f, 0) & 0xFF, 0) << "frame " << f;
  }
}

// With No Sound the module plays on in silence: the stream, whoever listens,
// holds silence for the run's length.
TEST_F(KitTest, NoSoundOpensNoDeviceButStillPlaysAndCloses) {
  writeFile("moduul.s3m", smallModule());
  writeFile("MIDAS.CFG", Replace(kGood, "Sound Blaster 16", "No Sound"));
  const machine::FarPtr bios_timer = pc().vector(8);
  EXPECT_EQ(run([] {
              StartKit();
              LoadSetup("MIDAS.CFG");
              OpenKit();
              SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
              PlaySong(song, 0);
              rtl::Delay(500);
              StopSong(song);
              FreeSong(song);
              CloseKit();
            }),
            0);
  EXPECT_FALSE(pc().sound_card.outputRunning());
  EXPECT_EQ(pc().vector(8), bios_timer);
  // Shows that the module really was started, so the silence checked below comes from the device
  // choice and not from a song that never played.
  EXPECT_EQ(host.eventsWith("song-playing").size(), 1u);
  EXPECT_EQ(sink.opens, 1);  // at the end of the run: silence from power-on
  // The stream covers the run from its start to its end without a gap, although no sound card was
  // running.
  EXPECT_EQ(sink.frames(), sink.frameAt(seconds()));
  EXPECT_EQ(sink.peak(0, seconds()), 0);
}

// The kit's timer chains to the BIOS on every tick: the time of day runs on
// exactly as without the kit.
TEST_F(KitTest, TimeOfDayRunsAsWithoutTheKit) {
  writeFile("moduul.s3m", smallModule());
  uint32_t at_start = 0, with_kit = 0, without = 0;
  double at_s = 0;
  run([&] {
    at_start = biosTicks();
    StartKit();
    OpenKit();
    SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
    PlaySong(song, 0);
    rtl::Delay(3000);
    with_kit = biosTicks();
    // Read right after the tick count, so that the second machine can be taken to the same moment.
    at_s = seconds();
    StopSong(song);
    FreeSong(song);
    CloseKit();
  });
  machine::Machine bare(config, &host);
  runtime::runProgram(bare, [&] {
    // Lets the machine without the kit pass the time that is still left up to that moment. Its
    // clock may already have moved on, so the time it shows is taken off first.
    bare.spendSpan(machine::ns_t(at_s * 1e9) - bare.clock.now_ns());
    // The BIOS keeps its tick count in 32 bits at 0046C, low word first. A low word of 0x0037 and
    // a high word of 0x0010 make 0x00100037.
    without = bare.memory.raw16(0x46C) | uint32_t(bare.memory.raw16(0x46E)) << 16;
  });
  EXPECT_EQ(with_kit, without);
  // At 18.2065 ticks a second, 3 seconds are about 54.6 ticks. Since whole ticks are counted and
  // the calls around the delay take time too, 54, 55 and 56 all pass.
  EXPECT_NEAR(double(with_kit - at_start), 3.0 * 18.2065, 1.5);
}

TEST_F(KitTest, TimerTakenOverIsAFatalCloseFailure) {
  EXPECT_EQ(run([] {
              StartKit();
              OpenKit();
              // Puts an empty handler on the timer interrupt while the kit is open, as another
              // program might. CloseKit then finds a vector that is not its own and ends with the
              // fatal line instead of going on.
              machine::g_machine->setVector(8, machine::g_machine->codePointer([] {}));
              CloseKit();
              rtl::WriteLn("not reached");
            }),
            0);
  EXPECT_EQ(row(0).rfind("FATAL MIDAS uninitialization failure: the timer interrupt was taken over", 0), 0u)
      << row(0);
}

TEST_F(KitTest, ExtraChannelsTakeTheirShareOfTheLevel) {
  writeFile("moduul.s3m", smallModule());
  writeFile("MIDAS.CFG", Replace(Replace(kGood, "bits 8", "bits 16"), "channels 1", "channels 2"));
  std::vector<int32_t> peaks;
  // The same module is played alone and then with two extra channels reserved. Its two channels
  // fill the whole level at first, and then have 2 of 4 shares, so the second peak must be 0.47 to
  // 0.53 of the first.
  for (uint16_t extra : {0, 2}) {
    KeepingSink s;
    host.sink = &s;
    machine::Machine m(config, &host);
    runtime::runProgram(m, [&] {
      StartKit();
      LoadSetup("MIDAS.CFG");
      OpenKit();
      SongHandle song = LoadSong(NameInMemory("moduul.s3m"), S3mPlayer, nullptr);
      PlaySong(song, extra);
      rtl::Delay(1000);
      StopSong(song);
      FreeSong(song);
      CloseKit();
    });
    // The window of two seconds covers the one second of playing with room to spare; the silence
    // in it does not change a peak.
    peaks.push_back(s.peak(0, 2));
  }
  // The sink of the last pass is gone by now, so the host gets the fixture's own back.
  host.sink = &sink;
  // Two channels of music beside two reserved ones: half the level.
  EXPECT_NEAR(double(peaks[1]) / peaks[0], 0.5, 0.03);
}

}  // namespace
}  // namespace testing_pc
