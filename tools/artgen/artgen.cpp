// artgen: draws the intro's four pictures and writes them as palette PNGs.
//
//   artgen OUTDIR      writes OUTDIR/floor.png, logo.png, title.png, lens.png
//
// The build does not run it: the PNGs it wrote are committed in assets/intro/pictures/
// and vgpenc encodes those. Run it (target regenerate-intro-pictures) after changing
// the drawing code, look at the result, and commit both.
#include <cstdio>
#include <string>

#include "art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: artgen OUTDIR\n");
    return 1;
  }
  std::string dir = argv[1];
  try {
    vgp::writeIndexedPng(dir + "/floor.png", art::drawFloor());
    vgp::writeIndexedPng(dir + "/logo.png", art::drawLogo());
    vgp::writeIndexedPng(dir + "/title.png", art::drawTitle());
    vgp::writeIndexedPng(dir + "/lens.png", art::drawLens());
  } catch (const vgp::Error& e) {
    std::fprintf(stderr, "artgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
