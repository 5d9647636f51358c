// NOT YET BUILT: the quad filler comes with its own piece of work.
#include "intro/scenes/quad.h"

#include "intro/main.h"

machine::FarPtr DrawTarget;

void InitQuads() { NotYetBuilt("InitQuads"); }
