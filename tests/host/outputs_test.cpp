// The host's output files: each is complete under its name or not there at
// all, a failure is one line and exit code 1, a missing or unwritable folder
// is found before the run, and no output changes the run.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/options.h"
#include "host/output_file.h"
#include "host/outputs.h"
#include "host/png.h"
#include "host/wav.h"
#include "machine/machine.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;

namespace {

using testing_pc::slurp;

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct Result {
  int code = -1;
  std::string err;
  int errLines() const { return int(std::count(err.begin(), err.end(), '\n')); }
};

// Runs a program in `dir`; stdout is dropped (the closing text).
Result run(const fs::path& dir, const char* program, const std::string& args) {
  Result r;
  r.code = testing_pc::runIn(dir, std::string("'") + program + "' --headless " + args + " >/dev/null 2>'" +
                                      (dir.parent_path() / (dir.filename().string() + ".err")).string() + "'");
  r.err = slurp(dir.parent_path() / (dir.filename().string() + ".err"));
  return r;
}

// A small tmpfs at `dir` for the length of a test (root only).
class Tmpfs {
 public:
  Tmpfs(const fs::path& dir, const std::string& options) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Fills the file system of `dir` up to `free_bytes` short of full.
void fill(const fs::path& dir, size_t free_bytes) {
  std::ofstream f(dir / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  const auto space = fs::space(dir).available;
  if (free_bytes == 0) {
    while (f.write(block.data(), block.size()) && f.flush()) {
    }
    return;
  }
  for (uintmax_t n = 0; n + free_bytes + block.size() <= space; n += block.size()) f.write(block.data(), block.size());
}

// Every output of a 30 s run of the advert, each under a name of its own.
struct Output {
  const char* option;
  const char* file;
};
const Output kOutputs[] = {{"--log", "a.log"},   {"--frame-hashes", "a.hashes"}, {"--wav", "a.wav"},
                           {"--opl", "a.dro"},   {"--text", "a.txt"},            {"--shot 3=", "a.png"}};

std::string arg(const Output& o, const std::string& path) {
  const std::string option = o.option;
  return option.back() == '=' ? option + "'" + path + "'" : option + " '" + path + "'";
}

std::string allOutputs(const fs::path& dir) {
  std::string args;
  for (const Output& o : kOutputs) args += " " + arg(o, (dir / o.file).string());
  return args;
}

}  // namespace

// --- OutputFile ---

TEST(OutputFile, TheNameComesOnlyWithTheCompleteFile) {
  testing_pc::ScratchDir scratch;
  fs::path dir = scratch.folder("named");
  std::ofstream(dir / "x.txt") << "before";
  std::string error;
  {
    host::OutputFile out((dir / "x.txt").string());
    ASSERT_TRUE(out.open(error)) << error;
    std::fputs("after", out.stream());
    EXPECT_EQ(slurp(dir / "x.txt"), "before");  // the name keeps what it held
    EXPECT_EQ(names(dir).size(), 2u);           // and a temporary beside it
    ASSERT_TRUE(out.commit(error)) << error;
  }
  EXPECT_EQ(slurp(dir / "x.txt"), "after");
  {
    host::OutputFile out((dir / "x.txt").string());
    ASSERT_TRUE(out.open(error)) << error;
    std::fputs("given up", out.stream());
  }  // never committed
  EXPECT_EQ(slurp(dir / "x.txt"), "after");
  EXPECT_EQ(names(dir), std::set<std::string>{"x.txt"});

  // A link keeps pointing at the file, which gets the output; the
  // temporary goes beside the file, not the link.
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real" / "y.txt") << "old";
  fs::create_symlink("real/y.txt", dir / "link.txt");
  host::OutputFile out((dir / "link.txt").string());
  ASSERT_TRUE(out.open(error)) << error;
  EXPECT_EQ(names(dir / "real").size(), 2u);
  std::fputs("new", out.stream());
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(slurp(dir / "real" / "y.txt"), "new");
}

TEST(OutputFile, DevicesAndPipesAreWrittenAsTheyAre) {
  testing_pc::ScratchDir scratch;
  fs::path dir = scratch.folder("devices");
  std::string error;
  host::OutputFile null("/dev/null");
  ASSERT_TRUE(null.open(error)) << error;
  std::fputs("gone", null.stream());
  EXPECT_TRUE(null.commit(error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO that nobody reads is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  host::OutputFile fifo((dir / "fifo").string());
  EXPECT_FALSE(fifo.open(error));
  EXPECT_EQ(error, "cannot write " + (dir / "fifo").string() + ": nothing reads from the pipe");

  // Writes that fail (the disk full) are told by commit.
  host::OutputFile full("/dev/full");
  ASSERT_TRUE(full.open(error)) << error;
  std::fputs("more than fits", full.stream());
  EXPECT_FALSE(full.commit(error));
  EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

// A name in a message is one readable line, whatever it holds: control
// characters and bytes that are not UTF-8 escaped, a long name cut with its
// length; a plain name, UTF-8 included, as it is.
TEST(OutputFile, NamesInMessagesAreEscapedAndCut) {
  const std::string long_name = std::string(150, 'a') + std::string(150, 'z') + ".wav";
  const struct {
    std::string name, shown;
  } cases[] = {
      {"plain.wav", "plain.wav"},
      {"a\nb.wav", "a\\nb.wav"},
      {"\x1B[2J\x1B]0;title\x07.wav", "\\x1B[2J\\x1B]0;title\\x07.wav"},
      {"tab\there\r", "tab\\there\\r"},
      {"back\\slash", "back\\\\slash"},
      {"m\xC3\xBCsik \xE2\x99\xAB.wav", "m\xC3\xBCsik \xE2\x99\xAB.wav"},
      {"\xC3(\xFF.wav", "\\xC3(\\xFF.wav"},
      {"\xC2\x9B" "2J.wav", "\\xC2\\x9B" "2J.wav"},  // CSI as a C1 control
      {long_name, std::string(120, 'a') + "..." + std::string(56, 'z') + ".wav (304 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::shownName(c.name), c.shown) << c.name;

  testing_pc::ScratchDir scratch;
  std::string error;
  host::OutputFile out((scratch / "missing" / "a\nb\x1B[2J.wav").string());
  EXPECT_FALSE(out.open(error));
  EXPECT_EQ(error, "cannot write " + (scratch / "missing").string() + "/a\\nb\\x1B[2J.wav: No such file or directory");
}

// --- WavSink ---

TEST(WavSink, EachFormatReadsBackThroughAnotherReaderAsWavOrRf64) {
  testing_pc::ScratchDir scratch;
  struct Case {
    machine::AudioFormat format;
    size_t bytes;
    uint64_t limit;  // where RF64 takes over
    int container;
  } cases[] = {
      {{44100, 2, 16}, 4000, host::WavSink::kRiffDataLimit, SF_FORMAT_WAV},
      {{22050, 1, 16}, 4000, host::WavSink::kRiffDataLimit, SF_FORMAT_WAV},
      {{11025, 1, 8}, 3001, host::WavSink::kRiffDataLimit, SF_FORMAT_WAV},  // odd: a pad byte
      {{48000, 2, 8}, 4000, host::WavSink::kRiffDataLimit, SF_FORMAT_WAV},
      {{44100, 2, 16}, 4000, 3000, SF_FORMAT_RF64},
      {{11025, 1, 8}, 3001, 1000, SF_FORMAT_RF64},
  };
  fs::path dir = scratch.folder("wav");
  for (const Case& c : cases) {
    const auto& f = c.format;
    SCOPED_TRACE(testing::Message() << f.rate_hz << " Hz, " << int(f.channels) << " ch, " << int(f.bits)
                                    << " bits, " << c.bytes << " bytes, limit " << c.limit);
    std::string data(c.bytes, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 256);
    const fs::path path = dir / "s.wav";
    std::string error;
    host::WavSink sink(path.string(), c.limit);
    ASSERT_TRUE(sink.prepare(error)) << error;
    sink.open(f);
    for (size_t at = 0; at < data.size(); at += 1000)
      sink.write(reinterpret_cast<const uint8_t*>(data.data()) + at, std::min<size_t>(1000, data.size() - at));
    sink.close();
    ASSERT_TRUE(sink.finish(error)) << error;
    EXPECT_EQ(names(dir), std::set<std::string>{"s.wav"});
    if (c.container == SF_FORMAT_WAV) {
      EXPECT_EQ(fs::file_size(path), 44 + c.bytes + (c.bytes & 1));  // the plain header readers expect
    }

    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, f.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    EXPECT_EQ(info.samplerate, int(f.rate_hz));
    EXPECT_EQ(info.channels, f.channels);
    EXPECT_EQ(uint64_t(info.frames), c.bytes / (f.channels * f.bits / 8));
    std::string back(c.bytes + 16, 0);
    EXPECT_EQ(sf_read_raw(in, back.data(), sf_count_t(back.size())), sf_count_t(c.bytes));
    back.resize(c.bytes);
    EXPECT_TRUE(back == data) << "the samples differ";
    sf_close(in);
  }
}

TEST(WavSink, ARunWithoutSoundGivesAnEmptyWavAndAPipeIsRefused) {
  testing_pc::ScratchDir scratch;
  fs::path dir = scratch.folder("wav-empty");
  std::string error;
  host::WavSink sink((dir / "e.wav").string());
  ASSERT_TRUE(sink.prepare(error)) << error;
  ASSERT_TRUE(sink.finish(error)) << error;
  SF_INFO info{};
  SNDFILE* in = sf_open((dir / "e.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(info.frames, 0);
  sf_close(in);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string pipe_path = "/dev/fd/" + std::to_string(fds[1]);
  EXPECT_FALSE(host::WavSink(pipe_path).prepare(error));
  EXPECT_EQ(error, "cannot write " + pipe_path + ": a WAV file needs a seekable file, not a pipe");
  close(fds[0]);
  close(fds[1]);
}

// --- Outputs, fed frame by frame ---

// A shot shows the newest frame taken at or before its moment (the first
// frame, for a moment before any), whatever the order the shots are given
// in; with no frame at all it is a failure.
TEST(Outputs, EachShotIsTheNewestFrameAtItsMoment) {
  testing_pc::ScratchDir scratch;
  auto frame = [](uint64_t index, uint8_t fill) {
    machine::Frame f;
    f.mode = machine::VideoMode::Graphics320x200;
    f.index = index;
    f.time_ns = index * machine::kNsPerSecond;
    std::fill(f.pixels.begin(), f.pixels.end(), fill);
    f.dac[fill * 3] = uint8_t(fill * 20);
    return f;
  };
  const machine::Frame frames[] = {frame(1, 1), frame(2, 2), frame(3, 3)};  // at 1 s, 2 s and 3 s
  struct Case {
    double at_s;
    int frame;  // of frames[]
  };
  const Case cases[] = {{3.999, 2}, {3, 2}, {2.999, 1}, {2.5, 1}, {2, 1}, {1.5, 0}, {0.5, 0}};
  host::HostOptions o;
  for (size_t i = 0; i < std::size(cases); ++i)
    o.shots.push_back({machine::ns_t(cases[i].at_s * 1e9), (scratch / ("shot" + std::to_string(i) + ".png")).string()});
  std::string error;
  {
    host::Outputs outputs(o);
    ASSERT_TRUE(outputs.open(error)) << error;
    for (const machine::Frame& f : frames) outputs.frame(f);
    machine::Machine m(machine::MachineConfig{}, nullptr);
    m.clock.advanceTo(4 * machine::kNsPerSecond);
    ASSERT_TRUE(outputs.finish(m, error)) << error;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].at_s);
    ASSERT_TRUE(host::writePng(frames[cases[i].frame], (scratch / "expected.png").string(), error)) << error;
    EXPECT_TRUE(slurp(scratch / ("shot" + std::to_string(i) + ".png")) == slurp(scratch / "expected.png"));
  }

  host::HostOptions none;
  none.shots.push_back({machine::kNsPerSecond, (scratch / "none.png").string()});
  host::Outputs outputs(none);
  ASSERT_TRUE(outputs.open(error)) << error;
  machine::Machine m(machine::MachineConfig{}, nullptr);
  m.clock.advanceTo(2 * machine::kNsPerSecond);
  EXPECT_FALSE(outputs.finish(m, error));
  EXPECT_EQ(error, "cannot write " + (scratch / "none.png").string() + ": no frame was shown before the run ended");
  EXPECT_FALSE(fs::exists(scratch / "none.png"));
}

// --- whole runs ---

// Each output into a folder that is not there, a folder it may not write
// to, or a name that is a folder: one line and exit code 1 before the run,
// which would otherwise take many minutes.
TEST(Outputs, AFolderThatCannotTakeTheFileFailsBeforeTheRun) {
  testing_pc::ScratchDir scratch;
  fs::path dir = scratch.folder("folders");
  fs::create_directories(dir / "locked");
  Tmpfs readonly(dir / "locked", "size=64k,ro");
  if (!readonly.mounted()) ::chmod((dir / "locked").c_str(), 0555);
  const bool locked = ::access((dir / "locked").c_str(), W_OK) != 0;
  for (const Output& o : kOutputs) {
    for (const std::string& where : {"missing/" + std::string(o.file), "locked/" + std::string(o.file), std::string("locked")}) {
      if (where.rfind("locked", 0) == 0 && !locked && where != "locked") continue;  // root without mount
      SCOPED_TRACE(arg(o, where));
      Result r = run(dir, BBSAD_PATH, "--until 1000000 " + arg(o, where));
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.errLines(), 1) << r.err;
      EXPECT_EQ(r.err.rfind("bbsad: cannot write " + where + ": ", 0), 0u) << r.err;
    }
  }
  EXPECT_EQ(names(dir), (std::set<std::string>{"locked"}));
  ::chmod((dir / "locked").c_str(), 0755);
}

// On a disk that fills during the run, every output that did not fit is
// gone and every one that did is the same as from a disk with room; the
// first failure is the one line.
TEST(Outputs, AFullDiskLeavesEachFileCompleteOrAbsent) {
  testing_pc::ScratchDir scratch;
  fs::path ref = scratch.folder("full-reference");
  ASSERT_EQ(run(ref, BBSAD_PATH, "--until 30" + allOutputs(ref)).code, 0);
  fs::path dir = scratch.folder("full");
  Tmpfs disk(dir, "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";

  struct Case {
    std::string args;
    size_t free_bytes;
  };
  std::vector<Case> cases = {{allOutputs(dir), 256 * 1024}};  // all at once on the empty disk
  for (const Output& o : kOutputs) {
    cases.push_back({" " + arg(o, (dir / o.file).string()), 8192});  // fills during the run
    cases.push_back({" " + arg(o, (dir / o.file).string()), 0});     // full from the start
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + ", " + std::to_string(c.free_bytes) + " bytes free");
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    if (c.free_bytes < 256 * 1024) fill(dir, c.free_bytes);
    Result r = run(dir, BBSAD_PATH, "--until 30" + c.args);
    fs::remove(dir / "filler");
    bool all_there = true;
    for (const Output& o : kOutputs) {
      if (c.args.find(o.file) == std::string::npos) continue;
      if (!fs::exists(dir / o.file)) {
        all_there = false;
        continue;
      }
      EXPECT_TRUE(slurp(dir / o.file) == slurp(ref / o.file)) << o.file << " is not the whole output";
    }
    std::set<std::string> left = names(dir);
    for (const std::string& n : left) EXPECT_NE(n[0], '.') << "a temporary is left: " << n;
    if (all_there) {
      EXPECT_EQ(r.code, 0) << r.err;
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.errLines(), 1) << r.err;
      EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
    // What cannot fit is not there.
    for (const Output& o : kOutputs)
      if (c.args.find(o.file) != std::string::npos && fs::file_size(ref / o.file) > c.free_bytes + 4096) {
        EXPECT_FALSE(fs::exists(dir / o.file)) << o.file;
      }
  }
}

TEST(Outputs, AShotAfterTheEndOfTheRunIsAFailure) {
  testing_pc::ScratchDir scratch;
  fs::path dir = scratch.folder("late-shot");
  Result r = run(dir, BBSAD_PATH, "--until 5 --shot 4=early.png --shot 500=late.png");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.rfind("bbsad: the run ended at 5.0", 0) == 0) << r.err;
  EXPECT_TRUE(r.err.ends_with(" s, before 500 s: late.png not written\n")) << r.err;
  EXPECT_EQ(r.errLines(), 1);
  EXPECT_EQ(names(dir), std::set<std::string>{"early.png"});
}

// An output that is a file the run reads (the module, the settings, the
// program itself, by any name that leads there) or another output is a
// wrong command line: one line, exit code 2, and nothing is touched.
TEST(Outputs, AnOutputNeverReplacesAnInputOrAnotherOutput) {
  testing_pc::ScratchDir scratch;
  const fs::path dir = scratch.folder("clash");
  fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", dir / "moduul.s3m");
  std::ofstream(dir / "MIDAS.CFG") << "SoundKit setup 2\r\n";
  fs::create_symlink("moduul.s3m", dir / "link.s3m");
  fs::create_hard_link(dir / "moduul.s3m", dir / "hard.s3m");
  fs::create_directory(dir / "sub");
  struct Case {
    std::string args, says;
  } cases[] = {
      {"--wav moduul.s3m", "--wav \"moduul.s3m\" is intro's module"},
      {"--frame-hashes sub/../moduul.s3m", "--frame-hashes \"sub/../moduul.s3m\" is intro's module"},
      {"--shot 1=link.s3m", "--shot \"link.s3m\" is intro's module"},
      {"--opl hard.s3m", "--opl \"hard.s3m\" is intro's module"},
      {"--log ./MIDAS.CFG", "--log \"./MIDAS.CFG\" is intro's sound settings"},
      {"--text 'MIDAS.CFG.$$$'", "--text \"MIDAS.CFG.$$$\" is intro's sound settings' temporary"},
      {std::string("--text '") + INTRO_PATH + "'", "--text \""},
      {"--wav x --frame-hashes x --log x", "--log \"x\" and --frame-hashes \"x\" are one file"},
      {"--shot 1=a.png --shot 2=./a.png", "--shot \"a.png\" and --shot \"./a.png\" are one file"},
      {"--wav sub/s.mkv --record sub/../sub/s.mkv", "--wav \"sub/s.mkv\" and --record"},
  };
  const std::string before = slurp(dir / "moduul.s3m"), program = slurp(INTRO_PATH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = run(dir, INTRO_PATH, "--keys 0.5:enter " + c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_EQ(r.err.rfind("intro: " + c.says, 0), 0u) << r.err;
  }
  // From a folder without it, the module is read from beside the program:
  // that file is the run's module then.
  const fs::path bare = scratch.folder("bare");
  const std::string beside = (fs::path(RUN_DIR) / "moduul.s3m").string(), kept = slurp(beside);
  Result r = run(bare, INTRO_PATH, "--keys 0.5:enter --dir . --wav '" + beside + "'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "intro: --wav " + host::quoted(beside) +
                       " is intro's module: an output never replaces a file the run reads\n");
  EXPECT_TRUE(slurp(beside) == kept);
  EXPECT_TRUE(slurp(dir / "moduul.s3m") == before);
  EXPECT_TRUE(slurp(INTRO_PATH) == program);
  EXPECT_EQ(slurp(dir / "MIDAS.CFG"), "SoundKit setup 2\r\n");
  EXPECT_EQ(names(dir), (std::set<std::string>{"MIDAS.CFG", "hard.s3m", "link.s3m", "moduul.s3m", "sub"}));
  // Devices may be shared; the advert reads no module.
  EXPECT_EQ(run(dir, INTRO_PATH, "--keys 0.5:enter --until 1 --log /dev/null --wav /dev/null").code, 0);
  EXPECT_EQ(run(dir, BBSAD_PATH, "--until 1 --wav moduul.s3m --text MIDAS.CFG").code, 0);
}

// What would fail only when the outputs get their names after the run is
// found before it: a name longer than its folder takes, a name that is a
// folder. A file replaced keeps its permission bits, and a file in a folder
// under /dev (/dev/shm) is replaced like any other, not written in place.
TEST(Outputs, ANameThatCannotBeGivenFailsBeforeTheRun) {
  testing_pc::ScratchDir scratch;
  const fs::path dir = scratch.folder("names");
  const std::string long_name(300, 'n');
  for (const Output& o : kOutputs) {
    for (const std::string& where : {long_name + ".x", std::string("sub/")}) {
      SCOPED_TRACE(arg(o, where));
      Result r = run(dir, BBSAD_PATH, "--until 1000000 " + arg(o, where));  // the run would take days
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.errLines(), 1) << r.err;
      EXPECT_EQ(r.err.rfind("bbsad: cannot write ", 0), 0u) << r.err;
    }
  }
  Result r = run(dir, BBSAD_PATH, "--until 1000000 --record " + long_name + ".mkv");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(names(dir), std::set<std::string>{});

  for (const Output& o : kOutputs) {
    SCOPED_TRACE(o.option);
    std::ofstream(dir / o.file) << "old";
    ::chmod((dir / o.file).c_str(), 0600);
  }
  ASSERT_EQ(run(dir, BBSAD_PATH, "--until 4" + allOutputs(dir)).code, 0);
  for (const Output& o : kOutputs) {
    struct stat st;
    ASSERT_EQ(::stat((dir / o.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << o.file;
    EXPECT_NE(slurp(dir / o.file), "old") << o.file;
  }
  if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
    const fs::path shm = fs::path("/dev/shm") / (dir.filename().string() + ".wav");
    std::ofstream(shm) << "old";
    struct stat before, after;
    ASSERT_EQ(::stat(shm.c_str(), &before), 0);
    EXPECT_EQ(run(dir, BBSAD_PATH, "--until 1 --wav " + shm.string()).code, 0);
    ASSERT_EQ(::stat(shm.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place";
    EXPECT_GT(after.st_size, 44);
    fs::remove(shm);
  }
}

// The same run with and without the outputs, and with outputs named like
// the files the program itself reads and writes (the module, the sound
// kit's settings), in another folder: the same frames, events and samples.
TEST(Outputs, NoOutputChangesTheRunWhateverItIsCalled) {
  testing_pc::ScratchDir scratch;
  struct Pair {
    const char* program;
    std::string common, plain, all;
  } pairs[] = {
      {BBSAD_PATH, "--until 20", "--frame-hashes h.txt --log log.json",
       "--frame-hashes h.txt --log log.json --wav s.wav --opl o.dro --text t.txt --shot 3=p.png"},
      {INTRO_PATH, "--keys 0.5:enter,1.5:esc+", "--frame-hashes h.txt --log log.json",
       "--frame-hashes sub/moduul.s3m --log sub/MIDAS.CFG --wav s.wav --text t.txt --opl o.dro --shot 2=p.png"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.program);
    fs::path a = scratch.folder("observe-a"), b = scratch.folder("observe-b");
    for (const fs::path& d : {a, b}) fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", d / "moduul.s3m");
    fs::create_directory(b / "sub");
    ASSERT_EQ(run(a, p.program, p.common + " " + p.plain).code, 0);
    Result r = run(b, p.program, p.common + " " + p.all);
    ASSERT_EQ(r.code, 0) << r.err;
    const bool renamed = p.all.find("MIDAS.CFG") != std::string::npos;
    EXPECT_GT(slurp(a / "h.txt").size(), 1000u);
    EXPECT_TRUE(slurp(a / "h.txt") == slurp(b / (renamed ? "sub/moduul.s3m" : "h.txt")));
    EXPECT_EQ(slurp(a / "log.json"), slurp(b / (renamed ? "sub/MIDAS.CFG" : "log.json")));
    if (p.common.find("--wav") != std::string::npos) {
      EXPECT_TRUE(slurp(a / "s.wav") == slurp(b / "s.wav")) << "the samples differ";
    }
  }
}
