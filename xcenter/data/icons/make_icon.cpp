// make_icon - the desktop icon from the widget's own look: the square at the left of a
// headless shot of the widget (its speaker), scaled to the icon sizes, nearest neighbour, so that
// every pixel stays one of the widget's own colours.
//
//   make_icon SHOT.png SIDE OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE/apps/xcenter.png
#include <os2x/pm.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> scaled(const std::vector<uint32_t>& px, LONG stride, LONG side, LONG size) {
  std::vector<uint32_t> out(size_t(size) * size_t(size));
  for (LONG y = 0; y < size; ++y)
    for (LONG x = 0; x < size; ++x)
      out[size_t(y * size + x)] = px[size_t((y * side / size) * stride + x * side / size)];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_icon SHOT.png SIDE OUT_DIR SIZE...\n");
    return 2;
  }
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  const LONG side = std::atol(argv[2]);
  if (!os2x::pm::readPng(argv[1], &px, &cx, &cy) || side <= 0 || side > cx || side > cy) {
    std::fprintf(stderr, "make_icon: %s is not a PNG of at least %d x %d\n", argv[1], int(side),
                 int(side));
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    const LONG size = std::atol(argv[i]);
    const std::string dir = std::string(argv[3]) + "/" + argv[i] + "x" + argv[i] + "/apps";
    std::filesystem::create_directories(dir);
    std::vector<uint32_t> icon = scaled(px, cx, side, size);
    if (size <= 0 || !os2x::pm::writePng(dir + "/xcenter.png", icon.data(), size, size, size)) {
      std::fprintf(stderr, "make_icon: cannot write %s/xcenter.png\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}
