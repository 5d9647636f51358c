// The intro's four embedded VGP pictures (format in tools/vgpenc/vgp_codec.h),
// generated at build time by vgpenc from assets/intro/pictures/ (pictures.cmake).
// Read by the scenes that show them, through ShowVGP:
//   FloorPicture  320 x 200, marker 01h  MorphScene, straight onto the screen
//   LogoPicture    91 x 73,  marker 0Dh  WhirlScene, into ScreenBuffer at (0, 0)
//   TitlePicture  251 x 50,  marker 12h  TitleScene, into TitleBuffer at (27, 47)
//   LensPicture   203 x 107, marker 19h  LensScene, into LensBuffer at (60, 47)
// Each ...Size is the picture's length in bytes, equal to its length field.
#pragma once

#include <cstdint>

extern const uint8_t FloorPicture[];
extern const uint32_t FloorPictureSize;
extern const uint8_t LogoPicture[];
extern const uint32_t LogoPictureSize;
extern const uint8_t TitlePicture[];
extern const uint32_t TitlePictureSize;
extern const uint8_t LensPicture[];
extern const uint32_t LensPictureSize;
