// Music start-up and shutdown.
//
// NOT YET BUILT: the sound kit comes with its own piece of work. Until then
// StartMusic and StopMusic only say so, loudly, and the intro runs silent.
#include "intro/music.h"

#include "intro/main.h"

void StartSoundKit() { NotYetBuilt("the sound kit's start-up"); }
void StartMusic() { NotYetBuilt("StartMusic (sound kit)"); }
void StopMusic() { NotYetBuilt("StopMusic (sound kit)"); }
bool MusicPlaying() { return false; }

machine::FarPtr MakeCString(machine::FarPtr dest, std::string_view text) {
  uint16_t i = 0;
  for (char c : text) pc::poke(dest, i++, uint8_t(c));
  pc::poke(dest, i, 0);
  return dest;
}
