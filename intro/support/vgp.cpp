// NOT YET BUILT: the picture decoder comes with its own piece of work.
#include "intro/support/vgp.h"

#include "intro/main.h"

machine::FarPtr PaletteBuffer;

void InitPictures() { NotYetBuilt("InitPictures"); }
