// Recordings, seeks and frame hashes of the intro through its host.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/frame_hash.h"
#include "host/record.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's scratch folder holding what the intro expects
// beside it.
fs::path folder(const testing_pc::ScratchDir& scratch, const std::string& name) {
  fs::path dir = scratch.folder(name);
  fs::path module = fs::path(RUN_DIR) / "moduul.s3m";
  if (fs::exists(module)) fs::copy_file(module, dir / "moduul.s3m");
  return dir;
}

using testing_pc::slurp;

using testing_pc::runIn;

int runIntro(const fs::path& dir, const std::string& args, const std::string& env = "") {
  return runIn(dir, env + " '" + std::string(INTRO_PATH) + "' " + args + " >stdout.txt 2>stderr.txt");
}

// The window host without a display or sound device.
const char* kDummyWindow = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";

std::string probe(const fs::path& dir, const std::string& file, const std::string& entries) {
  runIn(dir, "ffprobe -v error -count_frames -of default=noprint_wrappers=1 -show_entries " + entries + " " + file +
               " >probe.txt 2>&1");
  return slurp(dir / "probe.txt");
}

double field(const std::string& text, const std::string& key) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(key + "=([0-9.]+)"))) return NAN;
  return std::stod(m[1]);
}

// Virtual time of the first log event matching the pattern.
double eventTime(const std::string& log, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("\\{\"t\":([0-9.]+),[^\n]*" + pattern))) return NAN;
  return std::stod(m[1]);
}

bool haveFfmpeg() { return host::Recorder::ffmpegFound(); }

// Hidden entries of a folder (what a recording writes before its file is
// complete), one a line.
std::string hiddenFiles(const fs::path& dir) {
  std::string names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names += e.path().filename().string() + "\n";
  return names;
}

// Every entry of a folder with its size, one a line, but for what a run
// writes of its own (its output and the sound kit's settings).
std::string listing(const fs::path& dir) {
  std::set<std::string> lines;
  if (!fs::is_directory(dir)) return "(none)";
  for (const auto& e : fs::directory_iterator(dir))
    if (!std::set<std::string>{"stdout.txt", "stderr.txt", "MIDAS.CFG"}.count(e.path().filename().string()))
      lines.insert(e.path().filename().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Small file systems of a test's own (root only), unmounted when it ends.
struct Mounts {
  std::vector<fs::path> points;
  bool mount(const fs::path& at, const std::string& options) {
    if (geteuid() != 0) return false;
    if (std::system(("mount -t tmpfs -o " + options + " tmpfs '" + at.string() + "' 2>/dev/null").c_str()) != 0)
      return false;
    points.push_back(at);
    return true;
  }
  ~Mounts() {
    for (const auto& p : points) std::system(("umount '" + p.string() + "'").c_str());
  }
};

std::string shotName(size_t i) { return "shot" + std::to_string(i) + ".png"; }

// The index of the frame shown at t seconds: the last one that started by
// then (from a --frame-hashes file: index, time, hash).
uint64_t frameShownAt(const std::string& hashes, double t) {
  std::istringstream in(hashes);
  uint64_t index = 0, shown = 0;
  double at = 0;
  std::string hash;
  while (in >> index >> at >> hash)
    if (at <= t) shown = index;
  return shown;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A PNG (indexed or RGB) as RGB.
bool readPng(const fs::path& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = int(image.width), picture.height = int(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// The recording's frames of those indexes (ascending), decoded by ffmpeg
// as 1280 x 800 RGB.
std::vector<std::vector<uint8_t>> decodeFrames(const fs::path& dir, const std::string& file,
                                               const std::vector<uint64_t>& indexes) {
  std::string select;
  for (uint64_t i : indexes) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(i) + ")";
  if (runIn(dir, "ffmpeg -v error -i " + file + " -vf \"select=" + select +
                   "\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y frames.rgb") != 0)
    return {};
  const std::string raw = slurp(dir / "frames.rgb");
  const size_t size = 1280 * 800 * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + size <= raw.size(); at += size)
    frames.emplace_back(raw.begin() + at, raw.begin() + at + size);
  return frames;
}

// Compares each pixel of a shot with its block in a decoded frame: a mode
// 13h pixel is 4 x 4; a text pixel 2 high and 2 wide, but for the last two
// columns of each 9-pixel cell, 1 wide each. Every canvas pixel of a block
// must be the shot's colour within a few steps in each component. The two
// narrow columns share their chroma: where their colours differ, each must
// still be nearer its own colour than the other's. Lists the first blocks
// that do not match.
std::string worstBlocks(const Picture& shot, const std::vector<uint8_t>& frame) {
  constexpr int kTolerance = 12;
  const bool graphics = shot.width == 320;
  auto sourceColumn = [&](int x) { return graphics ? x / 4 : x / 16 * 9 + (x % 16 < 14 ? x % 16 / 2 : x % 16 - 7); };
  auto distance = [](const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (int(a[c]) - int(b[c])) * (int(a[c]) - int(b[c]));
    return d;
  };
  std::ostringstream bad;
  int count = 0;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1280; ++x) {
      const int sx = sourceColumn(x), sy = graphics ? y / 4 : y / 2;
      const uint8_t* want = &shot.rgb[(size_t(sy) * shot.width + sx) * 3];
      const uint8_t* got = &frame[(size_t(y) * 1280 + x) * 3];
      bool ok = true;
      const uint8_t* partner = graphics || x % 16 < 14 ? want : want + (x % 16 == 14 ? 3 : -3);
      if (std::memcmp(want, partner, 3) != 0) ok = distance(got, want) <= distance(got, partner);
      else
        for (int c = 0; c < 3; ++c) ok &= std::abs(int(want[c]) - int(got[c])) <= kTolerance;
      if (!ok && ++count <= 5)
        bad << "pixel " << sx << "," << sy << " (" << int(want[0]) << "," << int(want[1]) << "," << int(want[2])
            << ") at " << x << "," << y << " is (" << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << ")\n";
    }
  if (count > 5) bad << "and " << count - 5 << " more\n";
  return bad.str();
}

}  // namespace

// The lossless archive: the sound is the mixer's stream sample for sample
// (FLAC), and its first note comes with the start of the title scene, which
// takes its 64000-byte block as it starts.
TEST(Record, SoundLinedUpWithThePictures) {
  testing_pc::ScratchDir scratch;
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path dir = folder(scratch, "sync");
  ASSERT_EQ(runIntro(dir, "--headless --keys 0.5:enter --until 3 --record rec.mkv --wav rec.wav --log log.json"), 0)
      << slurp(dir / "stderr.txt");
  EXPECT_EQ(hiddenFiles(dir), "");
  std::string video = probe(dir, "rec.mkv", "stream=codec_name,pix_fmt,width,height,nb_read_frames -select_streams v");
  EXPECT_NE(video.find("pix_fmt=yuv444p"), std::string::npos) << video;
  EXPECT_NE(video.find("width=720\nheight=400"), std::string::npos) << video;
  EXPECT_EQ(field(video, "nb_read_frames"), 211) << video;  // frames 0-210 start before 3 s
  ASSERT_EQ(runIn(dir, "ffmpeg -v error -i rec.mkv -map 0:a -f s16le -ac 2 sound.raw"), 0);
  std::string recorded = slurp(dir / "sound.raw"), wav = slurp(dir / "rec.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(recorded, wav.substr(44));  // the WAV data chunk, byte for byte
  size_t first = 0;
  while (first + 1 < recorded.size() && recorded[first] == 0 && recorded[first + 1] == 0) first += 2;
  const double first_sound_s = double(first / 4) / 44100;
  const double title_s = eventTime(slurp(dir / "log.json"), "\"event\":\"getmem\",\"size\":64000");
  ASSERT_FALSE(std::isnan(title_s));
  EXPECT_NEAR(first_sound_s, title_s, 1.0 / 70) << "first sound at " << first_sound_s << " s";
}

// Six seconds of the intro as a file to share: the configuration screen (text
// mode), the module loading and the start of the title scene. Frame k of the
// video is machine frame k, from power-on, at the display's own rate, and
// each frame's picture is the shot's, block for block.
TEST(RecordMp4, PlaysEverywhereAndKeepsEveryPixelFlat) {
  testing_pc::ScratchDir scratch;
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path dir = folder(scratch, "mp4");
  // Seconds, and whether mode 13h is shown then: the configuration screen,
  // the loading picture, the title scene still and in motion.
  const std::vector<std::pair<double, bool>> shots = {{0.3, false}, {1, true}, {4, true}, {5.5, true}};
  std::string args = "--headless --keys 0.5:enter --until 6 --record rec.mp4 --frame-hashes hashes.txt";
  for (size_t i = 0; i < shots.size(); ++i) args += " --shot " + std::to_string(shots[i].first) + "=" + shotName(i);
  ASSERT_EQ(runIntro(dir, args), 0) << slurp(dir / "stderr.txt");
  EXPECT_EQ(slurp(dir / "stderr.txt"), "");
  EXPECT_EQ(hiddenFiles(dir), "");

  std::string video = probe(dir, "rec.mp4",
                            "stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,display_aspect_ratio,"
                            "r_frame_rate,nb_read_frames -select_streams v");
  for (const char* want : {"codec_name=h264\n", "profile=High\n", "pix_fmt=yuv420p\n", "width=1280\n", "height=800\n",
                           "sample_aspect_ratio=5:6\n", "display_aspect_ratio=4:3\n",
                           "r_frame_rate=125875/1796\n"})  // 25175000 / 359200 Hz
    EXPECT_NE(video.find(want), std::string::npos) << want << " in\n" << video;
  // Frames 0 to 420 start before 6 s (frame 421 would start at 6.0077 s).
  EXPECT_EQ(field(video, "nb_read_frames"), 421) << video;
  std::string audio = probe(dir, "rec.mp4", "stream=codec_name,sample_rate,duration -select_streams a");
  EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=44100"), std::string::npos) << audio;
  EXPECT_NEAR(field(audio, "duration"), 6.0, 0.03) << audio;

  const std::string hashes = slurp(dir / "hashes.txt");
  std::vector<uint64_t> indexes;
  for (const auto& shot : shots) indexes.push_back(frameShownAt(hashes, shot.first));
  std::vector<std::vector<uint8_t>> frames = decodeFrames(dir, "rec.mp4", indexes);
  ASSERT_EQ(frames.size(), shots.size());
  for (size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(indexes[i]) + " at " + std::to_string(shots[i].first) + " s");
    Picture shot;
    ASSERT_TRUE(readPng(dir / shotName(i), shot));
    ASSERT_EQ(shot.width, shots[i].second ? 320 : 720);
    EXPECT_EQ(worstBlocks(shot, frames[i]), "");
  }
}

// The run is the same with the recording as without it: every frame and
// every sample.
TEST(RecordMp4, ObservesTheRun) {
  testing_pc::ScratchDir scratch;
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path with = folder(scratch, "observe-with"), without = folder(scratch, "observe-without");
  const std::string args = "--headless --keys 0.5:enter --until 3 --frame-hashes hashes.txt";
  ASSERT_EQ(runIntro(with, args + " --record rec.mp4 --wav sound.wav"), 0) << slurp(with / "stderr.txt");
  ASSERT_EQ(runIntro(without, args + " --wav other.wav"), 0) << slurp(without / "stderr.txt");
  const std::string hashes = slurp(with / "hashes.txt");
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 210);
  EXPECT_TRUE(hashes == slurp(without / "hashes.txt"));
  const std::string sound = slurp(with / "sound.wav");
  EXPECT_GT(sound.size(), 500000u);
  EXPECT_TRUE(sound == slurp(without / "other.wav"));
}

// Every way a recording can fail: one line, exit 1, and nothing under the
// name asked for (a file already there stays as it was), nor anything else
// left beside it.
TEST(Record, FailuresLeaveNoFile) {
  testing_pc::ScratchDir scratch;
  struct Case {
    const char* what;
    std::string record, line, reason, env;
    std::string run = "--headless --until 1";
    // Prepares the folder; false: the case cannot be set up here.
    std::function<bool(const fs::path& dir, Mounts& mounts)> prepare = [](const fs::path&, Mounts&) { return true; };
    std::string old_content = "";  // what FILE held before the run, if anything
  };
  const std::vector<Case> cases = {
      {"ffmpeg missing", "rec.mkv", "--record needs ffmpeg, which is not installed (Debian package: ffmpeg)", "",
       "PATH=/nonexistent"},
      {"folder missing", "nowhere/rec.mp4", "cannot write nowhere/rec.mp4: No such file or directory", "", ""},
      {"folder unwritable", "ro/rec.mp4", "cannot write ro/rec.mp4: ",
       geteuid() == 0 ? "Read-only file system" : "Permission denied", "", "--headless --until 1",
       [](const fs::path& dir, Mounts& mounts) {
         fs::create_directory(dir / "ro");
         if (geteuid() != 0) return fs::permissions(dir / "ro", fs::perms(0555)), true;
         return mounts.mount(dir / "ro", "ro,size=64k");
       }},
      {"a folder by that name", "rec.mp4", "cannot write rec.mp4: not a regular file", "", "", "--headless --until 1",
       [](const fs::path& dir, Mounts&) { return fs::create_directory(dir / "rec.mp4"); }},
      {"ffmpeg fails", "rec.mp4", "cannot write rec.mp4: ffmpeg stopped encoding the pictures (the encoder gave up)",
       "", "PATH=bin:/usr/bin:/bin", "--headless --until 1",
       [](const fs::path& dir, Mounts&) {
         fs::create_directory(dir / "bin");
         std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\necho 'the encoder gave up' >&2\nexit 1\n";
         fs::permissions(dir / "bin" / "ffmpeg", fs::perms(0755));
         std::ofstream(dir / "rec.mp4") << "an older recording";
         return true;
       },
       "an older recording"},
      {"disk full", "full/rec.mkv", "cannot write full/rec.mkv: ", "No space left on device", "",
       "--headless --keys 0.5:enter --until 3",
       [](const fs::path& dir, Mounts& mounts) {
         fs::create_directory(dir / "full");
         return mounts.mount(dir / "full", "size=256k");
       }},
  };
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    fs::path dir = folder(scratch, "fail" + std::to_string(i));
    Mounts mounts;
    if (!c.prepare(dir, mounts)) {
      std::printf("[ SKIPPED  ] %s: cannot be set up here\n", c.what);
      continue;
    }
    const fs::path file = dir / c.record;
    const std::string before = listing(file.parent_path());
    EXPECT_EQ(runIntro(dir, c.run + " --record " + c.record, c.env), 1);
    const std::string err = slurp(dir / "stderr.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("intro: " + c.line, 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    if (!c.old_content.empty()) EXPECT_EQ(slurp(file), c.old_content);
    else EXPECT_FALSE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(listing(file.parent_path()), before) << "left beside " << c.record;
  }
}

// A seek into the fire scene (about 37.4-47.4 s) goes on in the window from
// exactly the moment a full headless run reaches.
TEST(Seek, IntoTheFireSceneShowsTheFullRunsFrame) {
  testing_pc::ScratchDir scratch;
  fs::path full = folder(scratch, "seek-full"), seek = folder(scratch, "seek-window");
  ASSERT_EQ(runIntro(full, "--headless --keys 0.5:enter --until 42.25 --shot 42.2=frame.png"), 0);
  ASSERT_EQ(runIntro(seek, "--keys 0.5:enter --start-time 12:00:00 --seek 42 --until 42.25 --shot 42.2=frame.png "
                           "--log log.json",
                     kDummyWindow),
            0)
      << slurp(seek / "stderr.txt");
  std::string log = slurp(seek / "log.json");
  EXPECT_DOUBLE_EQ(eventTime(log, "\"event\":\"seek-end\",[^\n]*\"the seek time\""), 42.0) << log;
  std::string a = slurp(full / "frame.png"), b = slurp(seek / "frame.png");
  ASSERT_GT(a.size(), 1000u);
  EXPECT_TRUE(a == b) << "the frame at 42.2 s differs from the full run's";
}

// Without keys the configuration screen waits at once: the seek ends there.
TEST(Seek, EndsWhereTheProgramWaitsForAnUnscriptedKey) {
  testing_pc::ScratchDir scratch;
  fs::path dir = folder(scratch, "seek-wait");
  ASSERT_EQ(runIntro(dir, "--seek 30 --until 0.6 --log log.json", kDummyWindow), 0) << slurp(dir / "stderr.txt");
  double t = eventTime(slurp(dir / "log.json"), "\"event\":\"seek-end\",[^\n]*\"a wait for a key");
  EXPECT_LT(t, 0.1);
}

namespace {

machine::Frame graphicsFrame() {
  machine::Frame f;
  f.mode = machine::VideoMode::Graphics320x200;
  for (int i = 0; i < 256; ++i) f.dac[i * 3] = uint8_t(i & 63), f.dac[i * 3 + 1] = uint8_t(i >> 2), f.dac[i * 3 + 2] = 7;
  for (int i = 0; i < 64000; ++i) f.pixels[i] = uint8_t(i * 7 + i / 320);
  return f;
}

}  // namespace

TEST(FrameHash, DependsOnThePictureNotOnThePaletteIndices) {
  machine::Frame a = graphicsFrame(), b = a;
  // b draws the same picture with every index moved by one and the palette
  // moved with it.
  for (auto& p : b.pixels) p = uint8_t(p + 1);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) b.dac[((i + 1) & 255) * 3 + c] = a.dac[i * 3 + c];
  EXPECT_EQ(host::frameHash(a), host::frameHash(b));
  machine::Frame c = a;
  c.pixels[63999] ^= 1;  // the last pixel alone
  EXPECT_NE(host::frameHash(a), host::frameHash(c));
  machine::Frame d = a;
  d.dac[a.pixels[0] * 3 + 2] ^= 1;  // one colour component of a used entry
  EXPECT_NE(host::frameHash(a), host::frameHash(d));
  machine::Frame text;  // the same bytes in text mode are another picture
  text.pixels = a.pixels;
  EXPECT_NE(host::frameHash(a), host::frameHash(text));
}

TEST(RecordCanvas, Mode13PixelsAreTwoAndAQuarterWideAndTwoHigh) {
  machine::Frame f = graphicsFrame();
  std::vector<uint8_t> canvas;
  host::Recorder::drawCanvas(f, canvas);
  ASSERT_EQ(canvas.size(), 720u * 400 * 3);
  auto red = [&](int x, int y) { return canvas[(size_t(y) * 720 + x) * 3]; };
  auto srcRed = [&](int x, int y) { return machine::dacTo8(f.dac[f.pixels[y * 320 + x] * 3]); };
  for (auto [x, y] : {std::pair{0, 0}, {8, 1}, {9, 398}, {719, 399}, {360, 200}})
    EXPECT_EQ(red(x, y), srcRed(x * 4 / 9, y / 2)) << x << "," << y;
}
