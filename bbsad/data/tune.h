// The advert's tune and the player's two tables.
//
// TuneImage holds the player's identification line, the tune block from
// TuneOffset on (a multiple of 16: header, title, order list, instrument
// records, patterns; TuneSize bytes) and the group tag after it. The main
// routine reads the header fields at start-up; the player reads the rest
// while it plays. Built by tools/tunebuild from assets/bbsad/tune.txt.
#pragma once
#include <cstdint>

extern const uint8_t TuneImage[];
extern const uint32_t TuneImageSize;
extern const uint32_t TuneOffset;
extern const uint32_t TuneSize;

// The frequency word for note byte n is FNumberTable[n - 1]: block in bits
// 10-12, F-number in bits 0-9; 0 for semitones 0 and 13-15 and for octaves
// 8 and up. Read by the player when it plays a note.
extern const uint16_t FNumberTable[255];

// The modulator's register offset of each OPL2 channel 0-8; the carrier's is
// 3 more. Read by the player for instrument loads, effect 5 and StopTune.
extern const uint8_t OperatorOffsets[9];
