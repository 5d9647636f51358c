// The sound kit: sound-card set-up, the settings file MIDAS.CFG, and the
// module player that the intro's music comes from, on the machine's mixer.
// Modules are decoded and mixed by libopenmpt; everything the program sees
// (its screen, its file, its memory, its timer) is the kit's own.
//
// A program calls the kit in this order (the intro's StartMusic and
// StopMusic do exactly this):
//
//   StartKit()                    at program start: device table, defaults
//   SetupScreen()                 the set-up screen; 1 = the user confirmed
//   SaveSetup("MIDAS.CFG")        the chosen settings to the file
//   DefaultSetup()                the settings back to the defaults
//   LoadSetup("MIDAS.CFG")        the settings from the file
//   OpenKit()                     the sound device and the kit's timer
//   LoadSong(name, S3mPlayer, 0)  the module into memory: its handle
//   PlaySong(song, 0)             plays it from its start, for ever
//   StopSong(song) FreeSong(song) CloseKit()
//
// Every operation succeeds or does not return. On any failure the kit closes
// itself (song stopped, device closed, timer vector back), sets text mode 3,
// prints one line "MIDAS Error: " and what went wrong, and ends the program
// through Halt(0). A failure in CloseKit is told the same way, on a line
// that begins "FATAL MIDAS uninitialization failure: ".
//
// The settings, and what the set-up screen offers:
//   sound card     "Sound Blaster 16" (the default) or "No Sound"
//   port           the card's base port: 210h-280h, 220h
//   interrupt      2, 3, 5, 7 or 10: 5
//   DMA channel    0, 1 or 3: 1
//   mixing rate    8000-48000 Hz (the screen offers the usual rates), 44100
//   output mode    16-bit stereo (default), 16-bit mono, 8-bit stereo, 8-bit mono
//   interpolation  none (sample and hold, as the mixing cards of the day),
//                  linear (default; what the Gravis UltraSound did in its
//                  hardware), cubic, 8-tap
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/pc.h"

namespace soundkit {

// A loaded module: a far pointer to the kit's record of it in machine memory.
using SongHandle = pc::FarPtr;

// A module player: the kit's table of what it needs to know about one module
// format. LoadSong asks it whether an image is a module it can play.
struct SongPlayer {
  const char* format;  // "Scream Tracker 3", for messages
  // Checks a module image from the file `name` against the format, down to
  // every block it points at; on a fault says what is wrong (one line that
  // names the file) and gives false.
  bool (*check)(const std::vector<uint8_t>& image, const char* name, std::string& why);
};

// The Scream Tracker 3 (.s3m) player.
extern const SongPlayer S3mPlayer;

// Called by LoadSong as each block of the module is placed in memory: blocks
// done so far and all of them (a program may show a loading bar). Passing
// nullptr to LoadSong shows nothing.
using LoadReport = void (*)(uint16_t done, uint16_t total);

// The kit's own start-up: the device table and the default settings. Called
// once, at the start of the program, before any other kit operation; it also
// forgets anything a previous run left.
void StartKit();

// The set-up screen, in text mode 3, read through int 16h: arrows move,
// Enter chooses, Esc cancels at any point. Starts on "Start with these
// settings", so a single Enter accepts what it shows. Gives 1 when the user
// confirmed (the settings are then the chosen ones) and 0 when he cancelled
// (the settings are as they were). Leaves the screen in text mode 3.
int16_t SetupScreen();

// Writes the settings to the file (zero-terminated name, current
// directory), all at once: a failure never leaves half a file.
void SaveSetup(const char* file_name);
// The default settings (the Sound Blaster at 220h, interrupt 5, DMA 1;
// 44100 Hz, 16-bit stereo, linear interpolation).
void DefaultSetup();
// Reads the settings from the file; every field is checked, and a file
// that is not exactly a settings file of this kit is a failure.
void LoadSetup(const char* file_name);

// Opens the sound device with the settings in force and takes over the
// timer interrupt; with "No Sound" the kit runs without a device. The card
// is looked for at the settings' port and must be set to their interrupt
// and DMA channel: a card that is not there, or set otherwise, is a failure.
void OpenKit();
// Loads a module: file_name is a zero-terminated name in machine memory,
// player the format's table, report nullptr or a loading-bar routine. The
// whole module is then in conventional memory (the heap), checked and ready.
SongHandle LoadSong(pc::FarPtr file_name, const SongPlayer& player, LoadReport report);
// Plays a loaded module from its start, looping at its end for ever, from
// now on by itself. extra_channels (0-16) are reserved beside the module's
// own for sound effects: this kit plays none, but they take their share of
// the output level as on a mixing card.
void PlaySong(SongHandle song, uint16_t extra_channels);
// Stops the module; nothing more of it is heard from now on.
void StopSong(SongHandle song);
// Releases the module's memory; the handle is not valid afterwards.
void FreeSong(SongHandle song);
// Closes the kit: the device closed, the timer vector back as OpenKit found
// it. A module still playing is stopped and one still loaded is freed.
void CloseKit();

// The library the kit decodes and mixes modules with, as the library names
// its own version: "libopenmpt 0.6.9". Not a call of the program: the
// intro's entry (intro/program.cpp) hands it to the host for --version.
std::string LibraryVersion();

}  // namespace soundkit
