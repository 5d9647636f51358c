// The intro's only contact with its sound kit: StartMusic before the first
// scene, StopMusic after the last (called by the main sequence).
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/pc.h"

// The loaded module's handle, from the kit's loader: valid from StartMusic
// to StopMusic; the kit owns what it points to.
extern pc::FarPtr MusicModule;
// The module's file name as the kit takes it: zero-terminated, in a 256-byte
// block of machine memory that StartSoundKit allocates.
extern pc::FarPtr ModuleFileName;
// The set-up screen's result: 1 when the user confirmed every choice.
extern int16_t ConfigResult;

// The kit's own start-up (its device table and default settings), run by
// the main sequence's one-time initialisation.
void StartSoundKit();
// Shows the kit's configuration screen, saves and reloads MIDAS.CFG,
// initialises the kit, loads moduul.s3m and starts it. Ends the program
// itself when the user cancels or the kit fails.
void StartMusic();
// Stops and frees the module and closes the kit.
void StopMusic();
// True between a successful StartMusic and StopMusic. A way out between
// them (Halt, a failure of the kit, the heap running dry) leaves the music
// to the kit's exit procedure, which stops it.
bool MusicPlaying();
// Copies a length-prefixed string's characters to dest and puts a zero byte
// after them; gives dest back.
pc::FarPtr MakeCString(pc::FarPtr dest, std::string_view text);
