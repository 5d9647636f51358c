// The run-time library the programs were linked with: heap, block copy and
// fill, console text output in the current text colours, a millisecond
// pause, a seedable pseudo-random generator, real-number helpers, and the
// program's exit path with its exit procedures.
//
// Called from the programs' procedures; every routine spends the virtual
// time the work takes on the 486.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/pc.h"

namespace rtl {

using machine::FarPtr;

// Start-up, run by runProgram before the program's main procedure: text
// colours to light grey on black, random seed 0, no exit procedures, the
// library's Ctrl-Break handling.
void StartProgram();

// Ends the program: runs the exit procedures (last added first), then ends
// through DOS function 4Ch with the code.
[[noreturn]] void Halt(uint8_t code);
// An exit procedure runs on every way out of the program (Halt, the end of
// the main procedure, a Ctrl-C or Ctrl-Break termination).
void AddExitProc(void (*procedure)());
// Runs the exit procedures not yet run (runProgram calls it after DOS ended
// the program).
void RunExitProcs();

// Heap blocks from conventional memory; a request that cannot be met gives
// the null pointer 0000:0000.
FarPtr GetMem(uint16_t size);
void FreeMem(FarPtr block, uint16_t size);
// The free conventional memory in bytes, all blocks together (MemAvail).
uint32_t MemAvail();

// Move count bytes from src to dst (overlapping blocks are copied as if
// through a buffer); FillChar sets count bytes at dst. Offsets wrap inside
// their segment as the string instructions' do.
void Move(FarPtr src, FarPtr dst, uint16_t count);
void FillChar(FarPtr dst, uint16_t count, uint8_t value);

// Pauses for ms milliseconds of time, whatever the machine's speed.
void Delay(uint16_t ms);

// The pseudo-random generator: a 32-bit linear congruential sequence
// (seed * 134775813 + 1), Random(range) = high 16 bits * range / 65536.
extern uint32_t RandSeed;
void Randomize();  // seed from the DOS time of day (int 21h 2Ch: CX:DX)
uint16_t Random(uint16_t range);

// Reals: sine, cosine and rounding (halves away from zero), at the cost of
// the 486's floating-point unit.
double Sin(double x);
double Cos(double x);
int32_t Round(double x);

// Console output at the cursor in the current colours: directly into text
// memory in text mode (with scrolling), through the BIOS teletype otherwise.
// Texts are code page 437 bytes.
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
uint8_t TextAttr();
void ClrScr();
void GotoXY(uint8_t x, uint8_t y);  // 1-based, as the library counts
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

}  // namespace rtl
