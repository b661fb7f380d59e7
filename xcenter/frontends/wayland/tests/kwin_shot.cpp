// kwin_shot - KWin's picture of a rectangle of its screen, for the tests: KWin's own screenshot
// service (org.kde.KWin.ScreenShot2 on the session bus of DBUS_SESSION_BUS_ADDRESS, offered to
// every client with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1) writes the raw image into a pipe.
//   kwin_shot X Y W H OUT.png
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os2x/pm.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "kwin_shot: %s\n", why.c_str());
  return 1;
}

// QImage's formats of 32-bit pixels 0xAARRGGBB in the machine's order.
bool argb32(guint format) { return format >= 4 && format <= 6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: kwin_shot X Y W H OUT.png");
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const guint w = guint(std::atoi(argv[3])), h = guint(std::atoi(argv[4]));
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return fail(err->message);
  int fds[2];
  if (pipe(fds) != 0) return fail("no pipe");
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes fds[1]
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  GVariant* result = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
      g_variant_new("(iiuua{sv}h)", x, y, w, h, &options, 0), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, 10000, list, nullptr, nullptr, &err);
  g_object_unref(list);
  if (!result) return fail(err->message);
  std::vector<unsigned char> data;
  unsigned char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
  close(fds[0]);
  GVariant* map = g_variant_get_child_value(result, 0);
  guint width = 0, height = 0, stride = 0, format = 0;
  g_variant_lookup(map, "width", "u", &width);
  g_variant_lookup(map, "height", "u", &height);
  g_variant_lookup(map, "stride", "u", &stride);
  g_variant_lookup(map, "format", "u", &format);
  if (!argb32(format)) return fail("an image of QImage format " + std::to_string(format));
  if (!width || !height || stride < width * 4 || data.size() < size_t(stride) * height)
    return fail("a short image: " + std::to_string(data.size()) + " bytes of " +
                std::to_string(width) + "x" + std::to_string(height));
  std::vector<uint32_t> px(size_t(width) * height);
  for (guint j = 0; j < height; ++j)
    for (guint i = 0; i < width; ++i) {
      uint32_t v;
      std::memcpy(&v, &data[size_t(j) * stride + i * 4], 4);
      px[size_t(j) * width + i] = v & 0xFFFFFF;
    }
  std::string why;
  if (!os2x::pm::writePng(argv[5], px.data(), LONG(width), LONG(height), LONG(width), 1, &why))
    return fail(why);
  return 0;
}
