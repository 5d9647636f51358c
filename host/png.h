// Pictures as PNG files, written by libpng: --shot (Outputs, into the file
// it made before the run), Ctrl+F5's screenshots (the real-time front-end)
// and the pictures the scene tests leave for a person to look at.
#pragma once
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "machine/vga.h"

namespace host {

// A mode 13h frame becomes an 8-bit indexed PNG whose palette is the DAC
// (each six-bit component v as (v << 2) | (v >> 4)); a text frame an RGB PNG.
// Into an open output (--shot, committed after the run), or to a path,
// complete or not at all (Ctrl+F5, tests).
bool writePng(const machine::Frame& frame, OutputFile& out);
bool writePng(const machine::Frame& frame, const std::string& path, std::string& error);

// An RGB picture of any size: the window's picture for Ctrl+F5 (to a path),
// a --shot at a size of today's screens (into its open output).
bool writePngRgb(const uint8_t* rgb, int width, int height, const std::string& path, std::string& error);
bool writePngRgb(const uint8_t* rgb, int width, int height, OutputFile& out);

}  // namespace host
