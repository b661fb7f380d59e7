// gpi_png.cpp - PNG files of 0xRRGGBB pixel arrays (libpng's simplified interface). libpng is
// loaded on the first picture read or written: a bar that never takes a screenshot never maps it.
#include <dlfcn.h>
#include <os2x/pm.h>
#include <os2x/trace.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace os2x::pm {
namespace {

// Writes 0xRRGGBB pixel arrays to PNG files and reads them back through libpng, which is loaded at
// run time. Both directions get their function pointers from png() and give up when its `why` text
// is not empty. Pixels pass through a packed buffer of three bytes each, red first. Failures
// return false and put a message in *error when the caller supplied one.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// The calls of libpng that are used, found by name in the library this was built against.
struct Png {
  decltype(&png_image_write_to_file) writeToFile = nullptr;
  decltype(&png_image_begin_read_from_file) beginReadFromFile = nullptr;
  decltype(&png_image_finish_read) finishRead = nullptr;
  decltype(&png_image_free) free = nullptr;
  std::string why;  // empty when all were found
};

template <class F>
bool bind(void* dl, const char* name, F* f) {
  *f = reinterpret_cast<F>(dlsym(dl, name));
  return *f != nullptr;
}

const Png& png() {
  static Png p;
  static std::once_flag once;
  // Concurrent first callers wait here until the table is filled. A failed load is remembered too:
  // later calls report the same reason and do not try again.
  std::call_once(once, [] {
    char soname[32];
    // The name is built from the version macros of the headers, because the png_image layout and
    // the signatures come from them too. Version 1.6 with library number 16 gives libpng16.so.16.
    std::snprintf(soname, sizeof soname, "libpng%d%d.so.%d", PNG_LIBPNG_VER_MAJOR,
                  PNG_LIBPNG_VER_MINOR, PNG_LIBPNG_VER_SONUM);
    void* dl = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      const char* e = dlerror();
      // Falls back to the library name, since an empty `why` would count as success.
      p.why = e ? e : soname;
      return;
    }
    if (!bind(dl, "png_image_write_to_file", &p.writeToFile) ||
        !bind(dl, "png_image_begin_read_from_file", &p.beginReadFromFile) ||
        !bind(dl, "png_image_finish_read", &p.finishRead) || !bind(dl, "png_image_free", &p.free))
      p.why = std::string(soname) + " lacks the simplified interface";
  });
  return p;
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, LONG cx, LONG cy, LONG stride,
              int scale, std::string* error) {
  // The stride counts pixels, not bytes, and may exceed cx when rows are padded.
  if (!pixels || cx <= 0 || cy <= 0 || stride < cx || scale < 1 || scale > 64)
    return fail(error, "writePng: bad image size, stride or scale");
  const size_t w = size_t(cx) * size_t(scale), h = size_t(cy) * size_t(scale);
  // Dividing the limit by w tests the pixel count without first forming a product that could
  // overflow.
  if (w > 0x7FFFFFFF / 3 || h > 0x7FFFFFFF / w) return fail(error, "writePng: image too large");
  std::vector<png_byte> rgb(w * h * 3);
  for (size_t y = 0; y < h; ++y) {
    // Integer division repeats each source row and column scale times: at scale 3, output rows 0
    // to 2 read source row 0 and row 3 reads source row 1.
    const uint32_t* row = pixels + (y / size_t(scale)) * size_t(stride);
    png_byte* out = &rgb[y * w * 3];
    for (size_t x = 0; x < w; ++x, out += 3) {
      uint32_t v = row[x / size_t(scale)];
      out[0] = png_byte(v >> 16), out[1] = png_byte(v >> 8), out[2] = png_byte(v);
    }
  }
  const Png& lib = png();
  if (!lib.why.empty()) return fail(error, "writePng: " + lib.why);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGB;
  bool ok = lib.writeToFile(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  std::string why = ok ? "" : std::string("writePng: ") + path + ": " + image.message;
  lib.free(&image);
  OS2X_TRACE("gpi", "writePng(%s, %dx%d, scale %d) = %d", path.c_str(), cx, cy, scale, ok);
  return ok || fail(error, why);
}

bool readPng(const std::string& path, std::vector<uint32_t>* pixels, LONG* cx, LONG* cy,
             std::string* error) {
  const Png& lib = png();
  if (!lib.why.empty()) return fail(error, "readPng: " + lib.why);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!lib.beginReadFromFile(&image, path.c_str()))
    return fail(error, std::string("readPng: ") + path + ": " + image.message);
  // The product is taken in 64 bits so it cannot wrap. The limit is 67,108,864 pixels, so 8192 by
  // 8192 just passes.
  if (image.width == 0 || image.height == 0 || uint64_t(image.width) * image.height > (1u << 26)) {
    lib.free(&image);
    return fail(error, "readPng: " + path + ": image too large");
  }
  // Must follow the header read, which fills in the file's own format, and precede PNG_IMAGE_SIZE,
  // which depends on it. As no background is passed below, libpng blends transparent pixels onto
  // the zeroed buffer, so fully transparent ones come out black.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!lib.finishRead(&image, nullptr, rgb.data(), 0, nullptr)) {
    std::string why = std::string("readPng: ") + path + ": " + image.message;
    lib.free(&image);
    return fail(error, why);
  }
  // The caller's outputs are first touched here, after the last failure return, so a failed read
  // leaves them unchanged.
  pixels->resize(size_t(image.width) * image.height);
  for (size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  *cx = LONG(image.width);
  *cy = LONG(image.height);
  OS2X_TRACE("gpi", "readPng(%s) = %dx%d", path.c_str(), *cx, *cy);
  return true;
}

}  // namespace os2x::pm
