// s3mbuild: builds a Scream Tracker 3 module from its song source.
//
//   s3mbuild SONG OUTPUT.s3m
//
// SONG is a song file or a folder of them (see song.h). On any fault in the source the tool
// prints one line naming the place and leaves OUTPUT as it was.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "s3m_writer.h"
#include "song.h"
#include "synth.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: s3mbuild SONG OUTPUT.s3m\n");
    return 2;
  }
  try {
    s3m::Song song = s3m::loadSong(argv[1]);
    std::vector<s3m::Sample> samples;
    for (const auto& ins : song.instruments) samples.push_back(s3m::synthesise(ins));
    std::vector<uint8_t> module = s3m::writeModule(song, samples);
    std::string temp = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
      if (!out) throw s3m::SongError(temp + ": cannot write the file");
    }
    std::error_code ec;
    std::filesystem::rename(temp, argv[2], ec);
    if (ec) throw s3m::SongError(std::string(argv[2]) + ": cannot write the file: " + ec.message());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3mbuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
