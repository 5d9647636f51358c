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
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "host/frame_hash.h"
#include "host/picture.h"
#include "host/presentation.h"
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

int readPngWidth(const fs::path& path);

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

int readPngWidth(const fs::path& path) {
  Picture picture;
  return readPng(path, picture) ? picture.width : 0;
}

// The recording's frames of those indexes (ascending), decoded by ffmpeg
// as width x height RGB (from YUV by the matrix and range the file is
// tagged with).
std::vector<std::vector<uint8_t>> decodeFrames(const fs::path& dir, const std::string& file,
                                               const std::vector<uint64_t>& indexes, int width, int height) {
  std::string select;
  for (uint64_t i : indexes) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(i) + ")";
  if (runIn(dir, "ffmpeg -v error -i " + file + " -vf \"select=" + select +
                   "\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y frames.rgb") != 0)
    return {};
  const std::string raw = slurp(dir / "frames.rgb");
  const size_t size = size_t(width) * height * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + size <= raw.size(); at += size)
    frames.emplace_back(raw.begin() + at, raw.begin() + at + size);
  return frames;
}

// Seconds as --shot takes them, to the nanosecond.
std::string seconds(machine::ns_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%09llu", (unsigned long long)(ns / 1'000'000'000),
                (unsigned long long)(ns % 1'000'000'000));
  return text;
}

// The mean difference of two pictures, in levels a component.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
  return double(sum) / double(a.size());
}

// The share of components more than `levels` apart.
double shareApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int levels) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) > levels;
  return double(n) / double(a.size());
}

// Whether an MP4's boxes hold an edit list ("edts" in a track), and whether
// its index ("moov") comes before the pictures and sound ("mdat").
struct Mp4Boxes {
  bool edit_list = false, index_first = false, read = false;
};
Mp4Boxes mp4Boxes(const std::string& file) {
  Mp4Boxes boxes;
  std::function<void(size_t, size_t, int)> walk = [&](size_t at, size_t end, int depth) {
    while (at + 8 <= end) {
      uint64_t size = 0;
      for (int i = 0; i < 4; ++i) size = size << 8 | uint8_t(file[at + size_t(i)]);
      const std::string type = file.substr(at + 4, 4);
      size_t header = 8;
      if (size == 1 && at + 16 <= end) {
        size = 0;
        for (int i = 8; i < 16; ++i) size = size << 8 | uint8_t(file[at + size_t(i)]);
        header = 16;
      }
      if (size == 0) size = end - at;
      if (size < header || at + size > end) return;
      if (depth == 0 && type == "moov") boxes.index_first = !boxes.read, boxes.read = true;
      if (depth == 0 && type == "mdat") boxes.read = true;
      if (type == "edts" || type == "elst") boxes.edit_list = true;
      if (type == "moov" || type == "trak") walk(at + header, at + size, depth + 1);
      at += size;
    }
  };
  walk(0, file.size(), 0);
  return boxes;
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
  std::string video =
      probe(dir, "rec.mkv", "stream=codec_name,pix_fmt,color_range,width,height,nb_read_frames -select_streams v");
  EXPECT_NE(video.find("pix_fmt=gbrp\ncolor_range=pc"), std::string::npos) << video;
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

// Six seconds of the intro as a file to share, at the sizes and rates video
// sites take: the configuration screen (text mode), the module loading and
// the title scene sliding in. What common players and video sites decode
// (H.264 High 4:2:0 tagged BT.709, AAC at 48 kHz, the index first, no edit
// lists); each frame is the picture of its moment (at 70 machine frame k, at
// 60 the blend of the two machine frames around it, as --present blend
// makes it), sharp at the size, within the codec's rounding; the sound lasts
// as long as the run and starts with the title scene, where the WAV does.
TEST(RecordMp4, EachFrameIsThePictureOfItsMomentAndTheSoundIsLinedUp) {
  testing_pc::ScratchDir scratch;
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* size;
    int width, height, fps;
  } cases[] = {{"1080p", 1440, 1080, 60}, {"1080p", 1440, 1080, 70}, {"2160p", 2880, 2160, 60}, {"2160p", 2880, 2160, 70}};
  // Moments looked at: the configuration screen, the loading picture, the
  // title scene still and sliding.
  const double moments_s[] = {0.3, 1, 4, 5.42, 5.5};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " at " + std::to_string(c.fps));
    fs::path dir = folder(scratch, std::string("mp4-") + c.size + "-" + std::to_string(c.fps));
    // The output frames looked at, and the machine frames around each.
    struct Look {
      uint64_t frame, older, newer;
      machine::ns_t at_ns;
    };
    std::vector<Look> looks;
    std::string args = std::string("--headless --keys 0.5:enter --until 6 --frame-hashes hashes.txt --wav rec.wav") +
                       " --log log.json --record rec.mp4 --video-size " + c.size + " --video-fps " +
                       std::to_string(c.fps);
    for (double t : moments_s) {
      const uint64_t j = uint64_t(std::llround(t * c.fps * (c.fps == 70 ? 25175000.0 / 359200 / 70 : 1)));
      const machine::ns_t at = host::Recorder::shareFrameNs(j, c.fps);
      const uint64_t k = machine::Vga::frameAt(at);
      looks.push_back({j, k, k + 1, at});
      args += " --shot " + seconds(machine::Vga::frameStartNs(k)) + "=older" + std::to_string(j) + ".png";
      args += " --shot " + seconds(machine::Vga::frameStartNs(k + 1)) + "=newer" + std::to_string(j) + ".png";
    }
    ASSERT_EQ(runIntro(dir, args), 0) << slurp(dir / "stderr.txt");
    EXPECT_EQ(slurp(dir / "stderr.txt"), "");
    EXPECT_EQ(hiddenFiles(dir), "");

    const std::string file = slurp(dir / "rec.mp4");
    const Mp4Boxes boxes = mp4Boxes(file);
    EXPECT_TRUE(boxes.read);
    EXPECT_FALSE(boxes.edit_list);
    EXPECT_TRUE(boxes.index_first);
    const std::string video = probe(dir, "rec.mp4",
                                    "stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,color_range,"
                                    "color_space,color_primaries,color_transfer,r_frame_rate,nb_read_frames,start_time "
                                    "-select_streams v");
    for (const std::string& want : std::vector<std::string>{"codec_name=h264\n", "profile=High\n", "pix_fmt=yuv420p\n", "width=" + std::to_string(c.width) + "\n",
          "height=" + std::to_string(c.height) + "\n", "color_range=tv\n", "color_space=bt709\n",
          "color_primaries=bt709\n", "color_transfer=bt709\n", "start_time=0.000000\n",
          std::string("r_frame_rate=") + (c.fps == 60 ? "60/1" : "125875/1796") + "\n"})
      EXPECT_NE(video.find(want), std::string::npos) << want << " in\n" << video;
    EXPECT_EQ(video.find("sample_aspect_ratio="), video.find("sample_aspect_ratio=1:1")) << video;
    // At 70 frames to the end of the last machine frame's time (frames 0 to
    // 420 start before 6 s, 421 at 6.0077 s); at 60 to the end of the sound.
    const uint64_t wav_samples = (fs::file_size(dir / "rec.wav") - 44) / 4;
    const machine::ns_t end_ns = c.fps == 70 ? machine::Vga::frameStartNs(421)
                                             : machine::ns_t(wav_samples * machine::kNsPerSecond / 44100);
    uint64_t count = 0;
    while (host::Recorder::shareFrameNs(count, c.fps) < end_ns) ++count;
    EXPECT_EQ(field(video, "nb_read_frames"), double(count)) << video;

    const std::string audio = probe(dir, "rec.mp4", "stream=codec_name,sample_rate,start_time,duration -select_streams a");
    EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
    EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
    EXPECT_NE(audio.find("start_time=0.000000"), std::string::npos) << audio;
    const double wav_s = double(fs::file_size(dir / "rec.wav") - 44) / 4 / 44100;
    EXPECT_NEAR(field(audio, "duration"), wav_s, 0.005) << audio;
    // The first note: where the WAV's and the decoded sound's first loud
    // sample fall (a tenth of full scale, clear of the codec's noise).
    ASSERT_EQ(runIn(dir, "ffmpeg -v error -i rec.mp4 -map 0:a -f s16le -ac 1 -ar 48000 sound.raw"), 0);
    auto firstLoud = [](const std::string& raw, int step) {
      for (size_t i = 0; i + 1 < raw.size(); i += size_t(step))
        if (std::abs(int(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8))) > 3276) return i / size_t(step);
      return raw.size();
    };
    const std::string wav = slurp(dir / "rec.wav").substr(44);
    const double wav_note_s = double(firstLoud(wav, 4)) / 44100, mp4_note_s = double(firstLoud(slurp(dir / "sound.raw"), 2)) / 48000;
    EXPECT_NEAR(mp4_note_s, wav_note_s, 0.002) << "the WAV's first note at " << wav_note_s << " s";
    EXPECT_GT(wav_note_s, 0.5);

    std::vector<uint64_t> indexes;
    for (const Look& l : looks) indexes.push_back(l.frame);
    const std::vector<std::vector<uint8_t>> frames = decodeFrames(dir, "rec.mp4", indexes, c.width, c.height);
    ASSERT_EQ(frames.size(), looks.size());
    int blends = 0;
    for (size_t i = 0; i < looks.size(); ++i) {
      const Look& l = looks[i];
      SCOPED_TRACE("output frame " + std::to_string(l.frame) + ", machine frames " + std::to_string(l.older) + " and " +
                   std::to_string(l.newer));
      Picture older, newer;
      ASSERT_TRUE(readPng(dir / ("older" + std::to_string(l.frame) + ".png"), older));
      ASSERT_TRUE(readPng(dir / ("newer" + std::to_string(l.frame) + ".png"), newer));
      const bool blendable = older.width == newer.width && older.rgb != newer.rgb;
      const host::RefreshPick pick =
          host::pickForRefresh(c.fps == 60 ? host::Present::kBlend : host::Present::kNewest, true,
                               machine::Vga::frameStartNs(l.older), machine::Vga::frameStartNs(l.newer), l.at_ns, blendable);
      std::vector<uint8_t> mixed = older.rgb;
      if (pick.kind == host::RefreshPick::kBlend) {
        ++blends;
        for (size_t p = 0; p < mixed.size(); ++p)
          mixed[p] = uint8_t((older.rgb[p] * (256 - pick.newer_share) + newer.rgb[p] * pick.newer_share + 128) >> 8);
      }
      auto sized = [&](const Picture& picture, const std::vector<uint8_t>& rgb) {
        std::vector<uint8_t> out;
        host::PictureMaker().draw(rgb.data(), picture.width, picture.height, host::Look::kPlain, c.width, c.height, out);
        return out;
      };
      const std::vector<uint8_t> want = sized(older, mixed);
      // 4:2:0 shares each colour among 2 x 2 pixels: at coloured edges a
      // pixel may be far off (at most 1 % of them), the rest within rounding.
      const double to_want = meanDifference(frames[i], want);
      EXPECT_LT(to_want, 1.2);
      EXPECT_LT(shareApart(frames[i], want, 32), 0.01);
      const std::vector<uint8_t> alone[] = {sized(older, older.rgb), sized(newer, newer.rgb)};
      if (pick.kind == host::RefreshPick::kBlend && meanDifference(alone[0], alone[1]) > 1) {
        // Nearer the blend than either frame alone, by far.
        EXPECT_LT(2 * to_want, meanDifference(frames[i], alone[0]));
        EXPECT_LT(2 * to_want, meanDifference(frames[i], alone[1]));
      }
    }
    if (c.fps == 60) {
      EXPECT_GE(blends, 2) << "the title's slide gives blends to look at";
    }
  }
}

// The archive keeps every pixel's colour bit for bit: frames of both modes
// (the configuration screen, the loading picture, the title, the fire scene
// at 40 s) decoded from the file are the exact shots of the same frames,
// text pixels one for one, mode 13h pixels 2.25 columns wide (from x * 320 /
// 720) and 2 rows high.
TEST(RecordMkv, EveryPixelIsTheShotsBitForBit) {
  testing_pc::ScratchDir scratch;
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  fs::path dir = folder(scratch, "mkv");
  const uint64_t frames[] = {21, 70, 300, 2803};
  std::string args = "--headless --keys 0.5:enter --until 40.1 --record rec.mkv";
  for (uint64_t k : frames) args += " --shot " + seconds(machine::Vga::frameStartNs(k)) + "=f" + std::to_string(k) + ".png";
  ASSERT_EQ(runIntro(dir, args), 0) << slurp(dir / "stderr.txt");
  const std::vector<std::vector<uint8_t>> decoded =
      decodeFrames(dir, "rec.mkv", std::vector<uint64_t>(std::begin(frames), std::end(frames)), 720, 400);
  ASSERT_EQ(decoded.size(), std::size(frames));
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE("frame " + std::to_string(frames[i]));
    Picture shot;
    ASSERT_TRUE(readPng(dir / ("f" + std::to_string(frames[i]) + ".png"), shot));
    std::vector<uint8_t> want(720 * 400 * 3);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 720; ++x) {
        const bool text = shot.width == 720;
        const size_t from = text ? size_t(y) * 720 + x : size_t(y / 2) * 320 + size_t(x * 320 / 720);
        std::memcpy(&want[(size_t(y) * 720 + x) * 3], &shot.rgb[from * 3], 3);
      }
    size_t off = 0;
    for (size_t p = 0; p < want.size(); p += 3) off += std::memcmp(&want[p], &decoded[i][p], 3) != 0;
    EXPECT_EQ(off, 0u) << "pixels of 288000 that differ";
  }
  EXPECT_EQ(std::set<int>({readPngWidth(dir / "f21.png"), readPngWidth(dir / "f2803.png")}), (std::set<int>{720, 320}))
      << "both modes looked at";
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
      {"a rate asked of the archive", "rec.mkv", "--video-fps: the archive (rec.mkv) keeps the display's own rate", "",
       "", "--headless --until 1 --video-fps 60"},
      {"an odd size to share", "rec.mp4", "--video-size: 961x720 is not even in both directions", "", "",
       "--headless --until 1 --video-size 961x720"},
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

// The hash as its header defines it, worked out the slow way from the RGB
// picture: whichever form of it the processor runs must give this.
uint64_t hashByDefinition(const machine::Frame& f) {
  std::vector<uint8_t> rgb;
  machine::renderRgb(f, rgb);
  const uint64_t basis = 0xCBF29CE484222325ull, prime = 0x100000001B3ull;
  uint64_t lanes[4] = {basis, basis ^ 1, basis ^ 2, basis ^ 3};
  auto pixel = [&](size_t i) { return uint64_t(rgb[i * 3]) | uint64_t(rgb[i * 3 + 1]) << 8 | uint64_t(rgb[i * 3 + 2]) << 16; };
  const size_t width = size_t(f.width()), pixels = width * size_t(f.height());
  // Word w of a line into lane w % 4: a text line starts again at lane 0,
  // and a mode 13h line of 160 words does so anyway.
  for (size_t row = 0; row < pixels / width; ++row)
    for (size_t w = 0; w < width / 2; ++w) {
      const size_t i = row * width + 2 * w;
      lanes[w % 4] = (lanes[w % 4] ^ (pixel(i) | pixel(i + 1) << 32)) * prime;
    }
  uint64_t h = basis;
  for (uint64_t v : {lanes[0], lanes[1], lanes[2], lanes[3], uint64_t(0), uint64_t(pixels)}) h = (h ^ v) * prime;
  return h;
}

TEST(FrameHash, IsTheDefinedHashOfTheRgbPicture) {
  std::mt19937 random(7);
  machine::Frame noise = graphicsFrame(), ramp = graphicsFrame(), top = graphicsFrame();
  for (auto& p : noise.pixels) p = uint8_t(random());
  for (auto& c : noise.dac) c = uint8_t(random() & 63);
  for (int i = 0; i < 64000; ++i) ramp.pixels[i] = uint8_t(i), top.pixels[i] = uint8_t(128 + i % 128);
  machine::Frame text;
  for (int i = 0; i < 4000; ++i) text.pixels[i] = uint8_t(random());
  text.cursor_shown = true, text.cursor_row = 3, text.cursor_col = 79;
  int n = 0;
  for (const machine::Frame* f : {&noise, &ramp, &top, &text}) EXPECT_EQ(host::frameHash(*f), hashByDefinition(*f)) << n++;
}

// A stream of frames: a picture shown again keeps its hash, whatever
// changes after a repeat (pixels or palette) is seen, and every frame's
// line comes out once, in frame order, though the pictures are hashed
// several at a time: more new pictures than a batch, text among them, and a
// still picture held longer than the frames held back for it.
TEST(FrameHash, AStreamGivesEachFrameItsOwnHashInOrder) {
  machine::Frame a = graphicsFrame(), b = a, c = a, d = a, e = a, text;
  b.pixels[12345] ^= 0x80;
  c.dac[767] ^= 1;
  d.pixels[0] ^= 1;
  e.pixels[63999] ^= 1;
  std::vector<const machine::Frame*> stream = {&a, &a, &b, &b, &a, &c, &a, &text, &text, &a, &d, &e, &b, &c};
  for (int i = 0; i < 300; ++i) stream.push_back(&d);
  for (const machine::Frame* f : {&e, &text, &a}) stream.push_back(f);
  std::vector<std::pair<uint64_t, uint64_t>> got;  // frame index, hash
  host::FrameHasher hasher([&](host::FrameHasher::Stamp s, uint64_t hash) { got.push_back({s.index, hash}); });
  for (size_t i = 0; i < stream.size(); ++i) {
    machine::Frame f = *stream[i];
    f.index = i;
    hasher.add(f);
  }
  hasher.flush();
  ASSERT_EQ(got.size(), stream.size());
  for (size_t i = 0; i < stream.size(); ++i) {
    EXPECT_EQ(got[i].first, i);
    EXPECT_EQ(got[i].second, host::frameHash(*stream[i])) << i;
  }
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
