// pictures.h - the eight button pictures, drawn from their description: frames, glyphs, the
// loudspeaker grid and its moved copies, and the two palettes.
#ifndef WIDGET_TESTS_PICTURES_H
#define WIDGET_TESTS_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

using Grid = std::vector<std::string>;  // top row first

// W white 15, G grey 7, . face 8, K black 0, D dark yellow 6, Y yellow 14.
int IndexOf(char ch);
Grid Frame(int n, bool fSunken);
Grid Arrow(bool fSunken, bool fLeft, int dc, int dr);
Grid Speaker(bool fSunken, int dc, bool fRays);
extern const Grid kSpeaker;
extern const uint32_t kArrowPalette[16];
extern const uint32_t kSpeakerPalette[16];
// The picture of bitmap id (301..308) and its palette.
Grid PictureOf(unsigned id);
const uint32_t *PaletteOf(unsigned id);

#endif
