// WhirlScene.
//
// NOT YET BUILT: the scene comes with its own piece of work; until then the
// main sequence calls this marker, which says so and returns.
#include "intro/main.h"
#include "intro/scenes/scenes.h"

void WhirlScene() { NotYetBuilt("WhirlScene"); }
