// Song source: the text form of a Scream Tracker 3 module.
//
// A song is one or more text files (a folder is read in file-name order; every file uses the
// same grammar, so a song may be split into a header file, an instrument file and pattern files).
// '#' starts a comment. Directives:
//
//   title "Name"                      song name, up to 27 characters
//   speed 6                           initial ticks per row (1-255)
//   tempo 130                         initial tempo in BPM (33-255)
//   global_volume 64                  0-64
//   master_volume 48                  16-127 (the mixing amplification of the player)
//   stereo on|off
//   channel NAME pan 0-15             one line per channel, in channel order (1-32 channels)
//   order NAME NAME ...               the order list (may be repeated; lines are appended)
//
//   instrument NAME "Title"           an instrument whose sample is synthesised (see synth.h);
//     key value ...                   instrument parameters, one or more per line
//     layer WAVE key value ...        one sound layer: sine|triangle|saw|square|pulse|noise
//   end
//
//   pattern NAME                      a pattern of 64 rows in tracker notation; only rows
//   RR | cell | cell | ...            with events need be written, RR is the row (00-63);
//   end                               cells are in channel order, a missing cell is empty.
//
// A cell is up to four fields separated by blanks: note, instrument, volume, effect.
//   note        C-5, C#5 ... B-9 (octave 1-8; C-5 is middle C and plays a sample at its C-5
//               rate), ^^^ for note off, --- or ... for none
//   instrument  the instrument's NAME, or .. for none
//   volume      v00-v64, or .. for none
//   effect      a letter A-Z and two hex digits (A06, D0F, SD3), or ... for none
// Fields are recognised by their form, so "C-5 kick" and "v40" and "D04" are all cells.
//
// Called by the s3mbuild tool and the tests: parseSong() on the text, which throws SongError
// (a one-line message naming the file and line) on anything it cannot take.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace s3m {

struct SongError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kRowsPerPattern = 64;
constexpr int kMaxChannels = 32;
constexpr uint8_t kNoteNone = 255;
constexpr uint8_t kNoteOff = 254;

// One cell as the module stores it: note byte (octave << 4 | semitone, 254 off, 255 none),
// instrument 1-99 (0 none), volume 0-64 (-1 none), command 1-26 (A-Z, 0 none) and its info byte.
struct Cell {
  uint8_t note = kNoteNone;
  uint8_t instrument = 0;
  int8_t volume = -1;
  uint8_t command = 0;
  uint8_t info = 0;
  bool empty() const { return note == kNoteNone && instrument == 0 && volume < 0 && command == 0; }
};

struct Pattern {
  std::string name;
  std::vector<std::array<Cell, kMaxChannels>> rows =
      std::vector<std::array<Cell, kMaxChannels>>(kRowsPerPattern);
};

// A sound layer of an instrument and its parameters as written (key -> number).
struct Layer {
  std::string wave;
  std::map<std::string, double> params;
  int line = 0;
};

struct Instrument {
  std::string name;   // the name patterns use
  std::string title;  // the sample name stored in the module
  std::map<std::string, double> params;
  std::vector<Layer> layers;
  std::string where;  // "file:line" of its definition, for messages
};

struct Channel {
  std::string name;
  uint8_t pan = 8;  // 0 = left, 15 = right
};

struct Song {
  std::string title;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  uint8_t global_volume = 64;
  uint8_t master_volume = 48;
  bool stereo = true;
  std::vector<Channel> channels;
  std::vector<Instrument> instruments;  // instrument n is instruments[n - 1]
  std::vector<Pattern> patterns;
  std::vector<uint8_t> order;  // pattern indices
};

// Parses the files' texts (name, text) in the order given and checks the whole song: every
// order entry names a pattern, there is at least one channel and one order entry.
Song parseSong(const std::vector<std::pair<std::string, std::string>>& files);

// Reads a file, or every *.txt file of a folder in name order, and parses them.
Song loadSong(const std::string& path);

}  // namespace s3m
