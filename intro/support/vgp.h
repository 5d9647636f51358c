// VGP pictures: a 15-byte header ("VGP", width, height, run marker, palette
// flag, length, 1), 256 palette triples and run-length tokens (a byte that is
// not the marker is one pixel; marker, colour, count is a run, count 0 = 256).
// Format and encoder: tools/vgpenc/vgp_codec.h.
//
// This is the main module's decoder; each scene module that shows a picture
// has its own form of ShowVGP bound to its own destination, built on
// DecodeVGP below.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// 256 triples and one spare byte; the main-module form loads the picture's
// palette here and scenes B and E fade it. Lives in the machine's memory.
extern pc::FarPtr PaletteBuffer;

// Called once by the main sequence's start-up: PaletteBuffer from the heap.
void InitPictures();

// Copies the 769 bytes from offset 15 of the picture into the palette array
// and loads DAC entries 0-254 from it (int 10h AX=1012h, BX=0, CX=255):
// entry 255 keeps its colour.
void SetVGPPalette(const uint8_t* picture, uint32_t picture_bytes, pc::FarPtr palette);

// The decoder shared by every form: checks the magic, allocates the decode
// block, loads the palette into `palette` when the flag is set, decodes, and
// copies the rows to dest + (y + r) * 320 + x, releases the block.
// Never reads past picture_bytes and never writes outside the 320 x 200
// destination: a stream that ends early leaves the rest of the picture as the
// decode block held it (zero), and a picture that does not fit is clipped.
// A picture too short for its header and palette, or of more than 65535
// pixels, is refused like a wrong magic. A null `palette` stands for an
// array that lives only during the call (the scene modules' forms).
void DecodeVGP(const uint8_t* picture, uint32_t picture_bytes, pc::FarPtr dest,
               uint16_t x, uint16_t y, pc::FarPtr palette);

// The main module's form (WhirlScene): the picture's top-left pixel goes to
// seg:ofs, rows at a stride of 320; the palette lands in PaletteBuffer.
void ShowVGP(const uint8_t* picture, uint32_t picture_bytes, uint16_t seg, uint16_t ofs);
