// Music start-up and shutdown: the intro's only calls into its sound kit.
// The kit checks everything itself and ends the program on any failure, so
// the only result looked at here is the set-up screen's.
#include "intro/music.h"

#include "intro/support/blocks.h"
#include "runtime/rtl.h"
#include "soundkit/soundkit.h"

namespace {

constexpr const char* kConfigFileName = "MIDAS.CFG";
constexpr std::string_view kModuleName = "moduul.s3m";
constexpr uint16_t kFileNameBytes = 256;  // a length-prefixed string's 255 characters and the zero

bool playing = false;

}  // namespace

soundkit::SongHandle MusicModule;
pc::FarPtr ModuleFileName;
int16_t ConfigResult = 0;

void StartSoundKit() {
  playing = false;
  ModuleFileName = GetBlock(kFileNameBytes, "ModuleFileName");
  rtl::FillChar(ModuleFileName, kFileNameBytes, 0);
  soundkit::StartKit();
}

void StartMusic() {
  ConfigResult = soundkit::SetupScreen();
  if (ConfigResult == 1) {
    soundkit::SaveSetup(kConfigFileName);
    rtl::TextColor(7);
    rtl::TextBackground(0);
    rtl::ClrScr();
    rtl::WriteLn("Loading...");
  } else {
    rtl::TextColor(7);
    rtl::TextBackground(0);
    rtl::ClrScr();
    rtl::WriteLn("ajjajjajaiajiaji.");
    rtl::Halt(0);
  }
  soundkit::DefaultSetup();
  soundkit::LoadSetup(kConfigFileName);
  soundkit::OpenKit();
  MakeCString(ModuleFileName, kModuleName);
  MusicModule = soundkit::LoadSong(ModuleFileName, soundkit::S3mPlayer, nullptr);
  soundkit::PlaySong(MusicModule, 0);
  playing = true;
}

void StopMusic() {
  playing = false;
  soundkit::StopSong(MusicModule);
  soundkit::FreeSong(MusicModule);
  soundkit::CloseKit();
}

bool MusicPlaying() { return playing; }

pc::FarPtr MakeCString(pc::FarPtr dest, std::string_view text) {
  // A length-prefixed string holds at most 255 characters.
  if (text.size() > 255) text = text.substr(0, 255);
  uint16_t i = 0;
  for (char c : text) pc::poke(dest, i++, uint8_t(c));
  pc::poke(dest, i, 0);
  return dest;
}
