// FireScene (scene C): a solid frustum turns in three dimensions, drawn as
// filled red faces into the scene's own block, which a filter blurs upward
// every frame, so that the frustum burns in flames rising from a flickering
// row of random embers. Nearer faces are brighter. No retrace wait: frames
// follow as fast as the machine draws them, for 10 s or until Esc.
#include "intro/scenes/fire.h"

#include <cstring>

#include "intro/scenes/quad.h"
#include "intro/scenes/scenes.h"
#include "intro/support/blocks.h"
#include "intro/support/clock.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "runtime/rtl.h"

pc::FarPtr FireBuffer;

const int16_t FrustumVertices[kFrustumVertexCount][3] = {
    {-40, -40, -20},  // 1
    {-10, -10, 20},   // 2
    {10, -10, 20},    // 3
    {40, -40, -20},   // 4
    {-40, 40, -20},   // 5
    {-10, 10, 20},    // 6
    {10, 10, 20},     // 7
    {40, 40, -20},    // 8
};

const uint8_t FrustumFaces[kFrustumFaceCount][4] = {
    {1, 5, 6, 2},  // 1: side, x < 0
    {1, 4, 8, 5},  // 2: large square
    {1, 2, 3, 4},  // 3: side, y < 0
    {5, 6, 7, 8},  // 4: side, y > 0
    {8, 7, 3, 4},  // 5: side, x > 0
    {2, 3, 7, 6},  // 6: small square
};

namespace {

constexpr int16_t kCentreX = 160;
constexpr int16_t kCentreY = 120;
constexpr double kSortSeconds = 5.0;
constexpr double kSceneSeconds = 10.0;

constexpr uint8_t kStepB = 3;
constexpr uint8_t kStepC = 254;  // -2 modulo 256

// Per-vertex work values, rewritten every frame (vertex v at index v - 1).
int16_t RotatedZ[kFrustumVertexCount];
int16_t ScreenX[kFrustumVertexCount];
int16_t ScreenY[kFrustumVertexCount];

uint8_t AngleA, AngleB, AngleC;

// Red ramp: entry i is (i div 4, i div 128, 0), from black to (63, 1, 0),
// written from entry 255 down to 0.
void LoadFirePalette() {
  for (int i = 255; i >= 0; --i) {
    pc::out(0x3C8, uint8_t(i));
    pc::out(0x3C9, uint8_t(i / 4));
    pc::out(0x3C9, uint8_t(i / 128));
    pc::out(0x3C9, 0);
  }
}

void TransformVertices() {
  for (int v = 0; v < kFrustumVertexCount; ++v) {
    int16_t x = FrustumVertices[v][0];
    int16_t y = FrustumVertices[v][1];
    RotatedZ[v] = FrustumVertices[v][2];
    RotatePoint(x, y, RotatedZ[v], AngleA, AngleB, AngleC);
    ProjectPoint(ScreenX[v], ScreenY[v], x, y, RotatedZ[v]);
    ScreenX[v] = int16_t(ScreenX[v] + kCentreX);
    ScreenY[v] = int16_t(ScreenY[v] + kCentreY);
  }
}

void DropEmbers() {
  for (uint16_t k = 0; k < kEmberCount; ++k)
    pc::poke(FireBuffer, uint16_t(kEmberStart + k), uint8_t(rtl::Random(255)));
}

// Key f: the face's mean rotated z (larger is nearer); value f: its number.
void FaceDepths() {
  for (int f = 1; f <= kFrustumFaceCount; ++f) {
    const uint8_t* corners = FrustumFaces[f - 1];
    int16_t sum = 0;
    for (int k = 0; k < 4; ++k) sum = int16_t(sum + RotatedZ[corners[k] - 1]);
    SortKeys[f] = int16_t(sum / 4);
    SortValues[f] = int16_t(f);
  }
}

// Entries 2-6, in order; entry 1 is never drawn (while the faces are sorted,
// the one farthest from the viewer).
void DrawFaces() {
  // The offset follows angle A: CosTable[60] / 2 and SinTable[60] / 3, that
  // is (-13 / 2, -127 / 3) = (-6, -42).
  const int16_t dx = int16_t(CosTable[FireAngleA] / 2);
  const int16_t dy = int16_t(SinTable[FireAngleA] / 3);
  for (int p = 2; p <= kFrustumFaceCount; ++p) {
    const uint8_t* c = FrustumFaces[SortValues[p] - 1];
    const int a = c[0] - 1, b = c[1] - 1, cc = c[2] - 1, d = c[3] - 1;
    DrawQuad(ScreenX[a], ScreenY[a], ScreenX[b], ScreenY[b], ScreenX[cc], ScreenY[cc],
             ScreenX[d], ScreenY[d], dx, dy, uint8_t(2 * SortKeys[p] + 200));
  }
}

}  // namespace

void FireFilter() {
  // Quirk mended: the samples of the bottom two rows reach up to 640 bytes
  // past the block, into whatever memory follows it. Here they read as 0,
  // which keeps the rows below the embers dark.
  auto sample = [](uint32_t p) -> uint16_t {
    return p < kScreenBytes ? pc::peek(FireBuffer, uint16_t(p)) : 0;
  };
  auto filterPixel = [&](uint32_t p) {
    uint16_t s = uint16_t(sample(p) + sample(p + 318) + sample(p + 640) + sample(p + 321));
    uint16_t v = uint16_t(s / 4);
    if (v != 0) --v;
    pc::poke(FireBuffer, uint16_t(p), uint8_t(v));
  };
  // Above the bottom two rows every pixel makes four reads and a write in
  // the block: as many pixels as end before the machine's next event go at
  // once on its bytes. Each reads only bytes at or after its own, which no
  // pixel before it has written, as in the pixel-by-pixel loop.
  constexpr uint32_t kAllSamplesEnd = kScreenBytes - 640;
  pc::BusRun run;
  uint8_t* b = run.reads(FireBuffer, kScreenBytes, 4);
  run.writes(FireBuffer, kScreenBytes, 1);
  uint32_t p = 0;
  while (p < kAllSamplesEnd) {
    const uint32_t n = run.passesBeforeEvent(kAllSamplesEnd - p);
    if (n == 0) {
      filterPixel(p++);
      continue;
    }
    // Sixteen pixels a step, then the rest one by one. A step reads all of
    // its samples before it writes (none of them lies in its own sixteen
    // bytes but the pixel's own), each sample row in one copy, so the
    // compiler makes vector loads of them.
    auto step16 = [](uint8_t* c) {
      uint8_t s0[16], s1[16], s2[16], s3[16], out[16];
      std::memcpy(s0, c, 16);
      std::memcpy(s1, c + 318, 16);
      std::memcpy(s2, c + 640, 16);
      std::memcpy(s3, c + 321, 16);
      for (int k = 0; k < 16; ++k) {  // sums of at most 1020: sixteen bits each
        const uint16_t v = uint16_t(uint16_t(s0[k] + s1[k]) + uint16_t(s2[k] + s3[k])) >> 2;
        out[k] = uint8_t(v - (v != 0));
      }
      std::memcpy(c, out, 16);
    };
    uint32_t q = p;
    for (; q + 16 <= p + n; q += 16) step16(b + q);
    for (; q < p + n; ++q) {
      const int v = (b[q] + b[q + 318] + b[q + 640] + b[q + 321]) >> 2;
      b[q] = uint8_t(v - (v != 0));
    }
    run.spend(n);
    p += n;
  }
  for (; p < kScreenBytes; ++p) filterPixel(p);
}

void FireScene() {
  FireBuffer = GetBlock(kScreenBytes, "FireBuffer");
  ClearBlock(FireBuffer, kScreenBytes);
  LoadFirePalette();
  AngleA = FireAngleA;
  AngleB = 0;
  AngleC = FireStartAngleC;
  StartClock();
  DrawTarget = FireBuffer;

  for (;;) {
    TransformVertices();
    DropEmbers();
    FaceDepths();
    if (ElapsedTime() < kSortSeconds) SortByKey(kFrustumFaceCount);
    DrawFaces();
    AngleB = uint8_t(AngleB + kStepB);
    AngleC = uint8_t(AngleC + kStepC);
    FireFilter();
    rtl::Move(FireBuffer, pc::FarPtr{kVideoSeg, 0}, kScreenBytes);
    if (ElapsedTime() > kSceneSeconds || EscDown()) break;
  }

  // DrawTarget keeps pointing at the released block; nothing draws through
  // it after this scene.
  rtl::FreeMem(FireBuffer, kScreenBytes);
}
