// Modules: loading, playing, stopping and freeing them.
//
// A loaded module lives in conventional memory, as it did under DOS: the
// kit copies the file's image into heap blocks of up to 65520 bytes (so a
// module that does not fit beside the program is "not enough memory"), and
// keeps a 16-byte record there that the program's handle points at:
//
//   +0  "SKSONG" and two zero bytes   +8  the kit's number for the module
//   +10 the number of blocks          +12 the module's channels
//
// libopenmpt decodes and mixes the module from the kit's own copy of the
// image. While the module plays, its player is one of the machine mixer's
// sources: the mixer asks it for each span of virtual time, and it renders
// exactly that many frames at the stream's rate. In 8-bit output it keeps
// only the top 8 bits of every sample, in mono it renders one channel into
// both sides, so the chosen mode is what is heard whatever the stream holds.
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/rtl.h"
#include "soundkit/internal.h"
#include "soundkit/machine_door.h"

namespace soundkit {
namespace detail {
namespace {

constexpr uint16_t kBlockBytes = 0xFFF0;
constexpr uint16_t kRecordBytes = 16;
constexpr char kSignature[8] = {'S', 'K', 'S', 'O', 'N', 'G', 0, 0};
constexpr size_t kMaxNameBytes = 80;

class SongVoice : public machine::AudioSource {
 public:
  void mixSpan(int32_t* mix, size_t frames, uint32_t rate_hz, machine::ns_t) override {
    buffer_.resize(frames * 2);
    const int32_t keep = bits == 8 ? ~0xFF : ~0;
    if (channels == 1) {
      size_t got = openmpt_module_read_mono(module, int32_t(rate_hz), frames, buffer_.data());
      for (size_t i = 0; i < got; ++i) {
        int32_t v = int32_t(buffer_[i]) & keep;
        mix[2 * i] += v;
        mix[2 * i + 1] += v;
      }
    } else {
      size_t got = openmpt_module_read_interleaved_stereo(module, int32_t(rate_hz), frames, buffer_.data());
      for (size_t i = 0; i < 2 * got; ++i) mix[i] += int32_t(buffer_[i]) & keep;
    }
  }

  openmpt_module* module = nullptr;
  uint8_t bits = 16, channels = 2;

 private:
  std::vector<int16_t> buffer_;
};

struct Song {
  pc::FarPtr record;
  std::vector<pc::FarPtr> blocks;
  std::vector<uint16_t> block_bytes;
  std::string name;
  uint16_t number = 0;
  bool playing = false;
  SongVoice voice;
  ~Song() {
    if (voice.module) openmpt_module_destroy(voice.module);
  }
};

std::vector<std::unique_ptr<Song>> songs;
uint16_t next_number = 1;

std::string Where(pc::FarPtr p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", p.seg, p.ofs);
  return buf;
}

Song& Find(SongHandle handle, const char* doing) {
  for (auto& s : songs)
    if (s->record == handle) {
      for (int i = 0; i < 8; ++i)
        if (pc::peek(handle, uint16_t(i)) != uint8_t(kSignature[i]))
          Fail(std::string("cannot ") + doing + ": the module record at " + Where(handle) + " is damaged");
      return *s;
    }
  Fail(std::string("cannot ") + doing + ": " + Where(handle) + " is not a loaded module");
}

void Release(Song& s) {
  for (size_t i = 0; i < s.blocks.size(); ++i) rtl::FreeMem(s.blocks[i], s.block_bytes[i]);
  s.blocks.clear();
  s.block_bytes.clear();
  if (!s.record.isNull()) {
    for (uint16_t i = 0; i < kRecordBytes; ++i) pc::poke(s.record, i, 0);
    rtl::FreeMem(s.record, kRecordBytes);
  }
  s.record = {};
}

void Silence(Song& s) {
  if (!s.playing) return;
  machine::Machine& m = TheMachine();
  m.flushAudio();
  m.mixer.removeSource(&s.voice);
  s.playing = false;
}

struct LoadLog {
  std::vector<std::string> lines;
};
void CollectLog(const char* message, void* user) {
  if (message) static_cast<LoadLog*>(user)->lines.push_back(message);
}

}  // namespace

void StopAllSongs() {
  for (auto& s : songs) Silence(*s);
}

void FreeAllSongs() {
  for (auto& s : songs) Release(*s);
  songs.clear();
}

void ResetSongs() {
  // A previous run's modules: their machine may be gone, so only the
  // current machine's mixer is told, and no machine memory is touched.
  if (machine::Machine* m = TheMachineIfAny())
    for (auto& s : songs) m->mixer.removeSource(&s->voice);
  songs.clear();
  next_number = 1;
}

}  // namespace detail

using namespace detail;

SongHandle LoadSong(pc::FarPtr file_name, const SongPlayer& player, LoadReport report) {
  if (!KitOpen()) Fail("cannot load a module: the kit is not open");
  std::string name;
  for (size_t i = 0;; ++i) {
    if (i == kMaxNameBytes) Fail("the module's file name does not end within " + std::to_string(kMaxNameBytes) + " bytes");
    uint8_t c = pc::peek(file_name, uint16_t(i));
    if (c == 0) break;
    name += char(c);
  }
  if (name.empty()) Fail("no module file name was given");
  const std::string shown = Shown(name, 40);

  // The size first, as DOS gives it: a module larger than the conventional
  // memory left (what the run-time library's MemAvail tells the kit) cannot
  // be loaded, and is refused before a byte of it is read.
  std::string error;
  machine::DosFile file;
  if (!file.open(name, error)) Fail(error);
  const uint32_t free_bytes = rtl::MemAvail();
  if (file.size() > free_bytes)
    Fail("not enough memory for " + shown + " (" + std::to_string(file.size()) + " bytes)");
  std::vector<uint8_t> image;
  if (!file.read(image, error)) Fail(error);
  file.close();
  if (!player.check || !player.check(image, shown.c_str(), error)) Fail(error.empty() ? shown + " cannot be played" : error);

  auto song = std::make_unique<Song>();
  song->name = shown;
  song->number = next_number++;
  // The record first, then the image block by block.
  song->record = rtl::GetMem(kRecordBytes);
  bool room = !song->record.isNull();
  // The image fits in conventional memory (under 1 MiB), so its count of
  // blocks is a small number that the record's 16-bit field holds.
  const size_t total = (image.size() + kBlockBytes - 1) / kBlockBytes;
  static_assert((machine::Memory::kSize + kBlockBytes - 1) / kBlockBytes <= 0xFFFF);
  for (size_t b = 0; room && b < total; ++b) {
    const size_t from = size_t(b) * kBlockBytes;
    const uint16_t bytes = uint16_t(std::min<size_t>(kBlockBytes, image.size() - from));
    pc::FarPtr block = rtl::GetMem(bytes);
    if (block.isNull()) {
      room = false;
      break;
    }
    song->blocks.push_back(block);
    song->block_bytes.push_back(bytes);
    for (uint16_t i = 0; i < bytes; ++i) pc::poke(block, i, image[from + i]);
    if (report) report(uint16_t(b + 1), uint16_t(total));
  }
  if (!room) {
    Release(*song);
    Fail("not enough memory for " + shown + " (" + std::to_string(image.size()) + " bytes)");
  }

  LoadLog log;
  int code = 0;
  const char* message = nullptr;
  openmpt_module* module = openmpt_module_create_from_memory2(image.data(), image.size(), CollectLog, &log, nullptr,
                                                              nullptr, &code, &message, nullptr);
  for (const std::string& line : log.lines)
    Log("\"what\":\"decoder-message\",\"file\":" + Json(shown) + ",\"text\":" + Json(line));
  if (!module) {
    std::string why = message ? Shown(message, 60) : "the decoder cannot read it";
    if (message) openmpt_free_string(message);
    Release(*song);
    Fail(shown + " cannot be played: " + why);
  }
  if (message) openmpt_free_string(message);
  // The decoder's own dither is random from run to run: off, so that a run
  // gives the same samples every time.
  openmpt_module_ctl_set_integer(module, "dither", 0);
  song->voice.module = module;

  const uint16_t channels = uint16_t(openmpt_module_get_num_channels(module));
  const char* signature = kSignature;
  for (uint16_t i = 0; i < 8; ++i) pc::poke(song->record, i, uint8_t(signature[i]));
  pc::pokew(song->record.seg, uint16_t(song->record.ofs + 8), song->number);
  pc::pokew(song->record.seg, uint16_t(song->record.ofs + 10), uint16_t(total));
  pc::pokew(song->record.seg, uint16_t(song->record.ofs + 12), channels);
  for (uint16_t i = 14; i < kRecordBytes; ++i) pc::poke(song->record, i, 0);
  char length[32];
  std::snprintf(length, sizeof length, "%.2f", openmpt_module_get_duration_seconds(module));
  Log("\"what\":\"song-loaded\",\"file\":" + Json(shown) + ",\"format\":" + Json(player.format) +
      ",\"bytes\":" + std::to_string(image.size()) + ",\"channels\":" + std::to_string(channels) +
      ",\"seconds\":" + length + ",\"decoder_messages\":" + std::to_string(log.lines.size()));
  SongHandle handle = song->record;
  songs.push_back(std::move(song));
  return handle;
}

void PlaySong(SongHandle handle, uint16_t extra_channels) {
  if (!KitOpen()) Fail("cannot play a module: the kit is not open");
  Song& s = Find(handle, "play the module");
  if (extra_channels > 16) Fail("cannot play " + s.name + ": " + std::to_string(extra_channels) +
                                " extra channels (at most 16)");
  for (auto& other : songs)
    if (other->playing) Fail("cannot play " + s.name + ": " + other->name + " is playing");
  const Settings& set = Current();
  openmpt_module* module = s.voice.module;
  openmpt_module_set_repeat_count(module, -1);
  openmpt_module_set_position_order_row(module, 0, 0);
  static const int kFilterLength[] = {1, 2, 4, 8};
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  kFilterLength[int(set.interpolation)]);
  // The mixing cards of the day had no volume ramps either.
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                  set.interpolation == Interpolation::None ? 0 : -1);
  const int channels = openmpt_module_get_num_channels(module);
  const double share = channels > 0 ? double(channels) / (channels + extra_channels) : 1.0;
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL,
                                  int32_t(std::lround(2000.0 * std::log10(share))));
  s.voice.bits = set.bits;
  s.voice.channels = set.channels;
  if (!IsNoSound(set.device)) {
    machine::Machine& m = TheMachine();
    m.flushAudio();  // the module starts now, not at the last span rendered
    m.mixer.addSource(&s.voice);
  }
  s.playing = true;
  Log("\"what\":\"song-playing\",\"file\":" + Json(s.name) + ",\"extra_channels\":" + std::to_string(extra_channels));
}

void StopSong(SongHandle handle) {
  Song& s = Find(handle, "stop the module");
  if (!s.playing) return;
  Silence(s);
  Log("\"what\":\"song-stopped\",\"file\":" + Json(s.name));
}

void FreeSong(SongHandle handle) {
  Song& s = Find(handle, "free the module");
  Silence(s);
  const std::string name = s.name;
  Release(s);
  for (auto it = songs.begin(); it != songs.end(); ++it)
    if (it->get() == &s) {
      songs.erase(it);
      break;
    }
  Log("\"what\":\"song-freed\",\"file\":" + Json(name));
}

std::string LibraryVersion() {
  const char* version = openmpt_get_string("library_version");
  std::string text = std::string("libopenmpt ") + (version ? version : "(version unknown)");
  if (version) openmpt_free_string(version);
  return text;
}

}  // namespace soundkit
