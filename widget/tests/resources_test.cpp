// The button bitmaps and the click sound, read back from the checked-in files field by field
// and pixel by pixel, against pictures drawn here from their description.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

// A file that can't be opened gives an empty vector, so each test asserts the size before it
// indexes.
std::vector<uint8_t> ReadFile(const std::string &name)
{
  std::ifstream in(std::string(MV_SOURCE_DIR) + "/widget/resources/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian, without a bounds check. The top byte is widened to unsigned before the shift,
// since a byte of 128 or more shifted by 24 would not fit a signed int.
uint32_t U32(const std::vector<uint8_t> &b, size_t o)
{
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t> &b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

struct BitmapCase {
  const char *file;
  int n;
  const uint32_t *palette;
  Grid grid;
};

std::vector<BitmapCase> Cases()
{
  const char *files[] = {"down.bmp",  "down_pressed.bmp",  "up.bmp",      "up_pressed.bmp",
                         "muted.bmp", "muted_pressed.bmp", "speaker.bmp", "speaker_pressed.bmp"};
  std::vector<BitmapCase> cases;
  // The file names stand in id order from 301, so the index is id - 301; reordering them would
  // pair a file with another's picture.
  for (unsigned id = 301; id <= 308; id++)
    cases.push_back({files[id - 301], id <= 304 ? 10 : 16, PaletteOf(id), PictureOf(id)});
  return cases;
}

// Equality also shows that the table holds nothing but frame and face outside the cells Speaker
// copies.
TEST(Resources, SpeakerGridIsTheTable)
{
  // The grid rebuilt from the rules equals the table given in full.
  EXPECT_EQ(Speaker(false, 0, true), kSpeaker);
}

TEST(Resources, BitmapHeaders)
{
  for (const BitmapCase &c : Cases()) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> b = ReadFile(c.file);
    // 78 header bytes and 16 palette entries of 4 bytes put the pixels at 142. Each row takes 8
    // bytes: ten 4-bit pixels fill 5 and are padded to a multiple of 4, sixteen fill all 8. So 142
    // + 80 = 222 and 142 + 128 = 270.
    ASSERT_EQ(b.size(), c.n == 10 ? 222u : 270u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), 78u) << "cbSize: the header size";
    EXPECT_EQ(U16(b, 6), c.n / 2) << "xHotspot";
    EXPECT_EQ(U16(b, 8), c.n / 2) << "yHotspot";
    EXPECT_EQ(U32(b, 10), 142u) << "offBits";
    EXPECT_EQ(U32(b, 14), 64u) << "cbFix";
    EXPECT_EQ(U32(b, 18), uint32_t(c.n));
    EXPECT_EQ(U32(b, 22), uint32_t(c.n));
    EXPECT_EQ(U16(b, 26), 1) << "cPlanes";
    EXPECT_EQ(U16(b, 28), 4) << "cBitCount";
    EXPECT_EQ(U32(b, 30), 0u) << "ulCompression";
    EXPECT_EQ(U32(b, 34), uint32_t(c.n * 8)) << "cbImage";
    EXPECT_EQ(U32(b, 46), 16u) << "cclrUsed";
    // Bytes 46 to 49 hold cclrUsed, checked above; the rest of the header up to the palette at 78
    // must be zero.
    for (size_t o = 38; o < 78; o++)
      if (o < 46 || o >= 50) {
        EXPECT_EQ(b[o], 0) << "reserved or unused header byte " << o;
      }
    for (int i = 0; i < 16; i++) {
      size_t o = 78 + 4 * i;
      // Entries are stored blue, green, red and a zero byte, while the palettes are written as
      // 0xRRGGBB.
      uint32_t rgb = uint32_t(b[o + 2]) << 16 | b[o + 1] << 8 | b[o];
      EXPECT_EQ(rgb, c.palette[i]) << "palette entry " << i;
      EXPECT_EQ(b[o + 3], 0) << "palette entry " << i;
    }
  }
}

TEST(Resources, BitmapPixels)
{
  for (const BitmapCase &c : Cases()) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> b = ReadFile(c.file);
    ASSERT_GE(b.size(), 142u + 8u * c.n);
    for (int row = 0; row < c.n; row++) {
      // For a 10-pixel picture the top row 0 lies at 142 + 72 = 214 and row 9 at 142.
      const uint8_t *line = &b[142 + 8 * size_t(c.n - 1 - row)];  // bottom row first
      std::string got;
      for (int col = 0; col < c.n; col++) {
        // Two pixels share a byte, the left one in the high half: column 3 is the low half of byte
        // 1.
        int index = (col % 2 == 0) ? line[col / 2] >> 4 : line[col / 2] & 15;
        EXPECT_EQ(index, IndexOf(c.grid[row][col])) << "row " << row << " column " << col;
      }
      // Ten columns leave bytes 5 to 7 to check; sixteen leave none.
      for (int pad = (c.n + 1) / 2; pad < 8; pad++) EXPECT_EQ(line[pad], 0) << "padding";
    }
  }
}

TEST(Resources, ClickWave)
{
  std::vector<uint8_t> b = ReadFile("click.wav");
  ASSERT_EQ(b.size(), 44u + 80764u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out the tag and the size field itself, 8 bytes together.
  EXPECT_EQ(U32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U16(b, 20), 1) << "PCM";
  EXPECT_EQ(U16(b, 22), 2) << "channels";
  EXPECT_EQ(U32(b, 24), 22050u);
  // 22050 frames a second times 4 bytes, a frame being two 16-bit channels.
  EXPECT_EQ(U32(b, 28), 88200u);
  EXPECT_EQ(U16(b, 32), 4) << "block alignment";
  EXPECT_EQ(U16(b, 34), 16) << "bits";
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(U32(b, 40), 80764u);
  // A short, soft click then silence: sound in the first 10 ms only, well below full scale.
  int peak = 0;
  size_t lastLoud = 0;
  // Steps through single samples of both channels; dividing by 4 turns the offset into a frame
  // number. The cast to int16_t restores the sign. At 22050 frames a second, 10 ms is 220.5
  // frames, hence the limit of 221. A silent file would leave lastLoud at 0 but fail the lower
  // bound on the peak.
  for (size_t o = 44; o + 1 < b.size(); o += 2) {
    int v = int16_t(U16(b, o));
    if (std::abs(v) > peak) peak = std::abs(v);
    if (v != 0) lastLoud = (o - 44) / 4;
  }
  EXPECT_GT(peak, 500);
  EXPECT_LT(peak, 12000);
  EXPECT_LT(lastLoud, 221u);
}

}  // namespace
