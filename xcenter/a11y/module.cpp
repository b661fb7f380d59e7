// module.cpp - xca11y.so: the bar on the AT-SPI bus through ATK and atk-bridge. ATK is told our
// root object and how to hook its signals (what a toolkit's AtkUtil does); GLib's main context
// runs inside the front end's own wait (wake::setExtraSource), so no thread and no timer of its
// own; MDM's notices reach an object window of ours, as they reach the widgets.
#define INCL_WIN
#include <os2.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib.h>
#include <os2x/mdm.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bar_model.h"
#include "wake.h"

namespace xc::a11y {
namespace {

BarModel* gModel = nullptr;

// ---- AtkUtil: the root, the toolkit's name, signal hooks for the bridge ------------------
struct Hook {
  guint signal;
  gulong id;
};
std::map<guint, Hook>& hooks() {
  static std::map<guint, Hook> h;
  return h;
}

// "Gtk:AtkObject:state-change": a type and one of its signals; events of other kinds
// ("window:create") are of windows we do not have.
guint addGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 4);
  guint id = 0;
  if (g_strv_length(parts) >= 3) {
    GType type = g_type_from_name(parts[1]);
    if (type) {
      gpointer ref =
          G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      guint signal = g_signal_lookup(parts[2], type);
      if (signal) {
        static guint next = 1;
        id = next++;
        hooks()[id] = {signal, g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr)};
      }
      (void)ref;  // kept: the hooks need the class to stay
    }
  }
  g_strfreev(parts);
  return id;
}

void removeGlobalListener(guint id) {
  auto it = hooks().find(id);
  if (it == hooks().end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.id);
  hooks().erase(it);
}

AtkObject* getRoot() { return gModel ? gModel->root()->atk() : nullptr; }
const gchar* toolkitName() { return "xcenter"; }
const gchar* toolkitVersion() { return "1"; }
guint addKeyListener(AtkKeySnoopFunc, gpointer) { return 0; }
void removeKeyListener(guint) {}

void installUtil() {
  auto* k = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  k->add_global_event_listener = addGlobalListener;
  k->remove_global_event_listener = removeGlobalListener;
  k->add_key_event_listener = addKeyListener;
  k->remove_key_event_listener = removeKeyListener;
  k->get_root = getRoot;
  k->get_toolkit_name = toolkitName;
  k->get_toolkit_version = toolkitVersion;
}

// ---- GLib's main context in the front end's wait -----------------------------------------
class GlibSource : public wake::ExtraSource {
 public:
  explicit GlibSource(GMainContext* ctx) : ctx_(ctx) {}
  void prepare(std::vector<pollfd>* fds, int* timeoutMs) override {
    // What PM did since the last wait reaches the bus before the sleep.
    if (gModel) gModel->sync();
    g_main_context_prepare(ctx_, &priority_);
    gint timeout = -1;
    for (;;) {
      n_ = g_main_context_query(ctx_, priority_, &timeout, gfds_.data(), gint(gfds_.size()));
      if (size_t(n_) <= gfds_.size()) break;
      gfds_.resize(size_t(n_));
    }
    for (gint i = 0; i < n_; ++i)
      fds->push_back({gfds_[size_t(i)].fd, short(gfds_[size_t(i)].events), 0});
    if (timeout >= 0 && (*timeoutMs < 0 || timeout < *timeoutMs)) *timeoutMs = timeout;
  }
  void dispatch(const pollfd* fds, size_t count) override {
    for (size_t i = 0; i < count && i < size_t(n_); ++i) gfds_[i].revents = gushort(fds[i].revents);
    if (g_main_context_check(ctx_, priority_, gfds_.data(), n_)) g_main_context_dispatch(ctx_);
  }

 private:
  GMainContext* ctx_;
  std::vector<GPollFD> gfds_ = std::vector<GPollFD>(8);
  gint priority_ = 0;
  gint n_ = 0;
};

// ---- MDM's notices -----------------------------------------------------------------------
constexpr char kWatchClass[] = "XCenterA11yWatch";
constexpr ULONG WM_A11Y_AGAIN = WM_USER + 0x0F00;

MRESULT EXPENTRY watchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case os2x::mdm::WM_MDM_MASTERCHANGED:
    case os2x::mdm::WM_MDM_OUTPUTCHANGED:
      if (gModel) gModel->refreshLevels();
      // Once more after the widgets' own notices, queued with ours, were handled.
      WinPostMsg(hwnd, WM_A11Y_AGAIN, 0, 0);
      return 0;
    case WM_A11Y_AGAIN:
      if (gModel) gModel->refreshLevels();
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

struct ModuleState {
  GMainContext* ctx = nullptr;
  std::unique_ptr<BarModel> model;
  std::unique_ptr<GlibSource> source;
  HWND watch = NULLHANDLE;
};

}  // namespace
}  // namespace xc::a11y

using namespace xc::a11y;

extern "C" void* XcA11yStart(xc::HostServices* host, const UiViews* views, std::string* error) {
  auto s = std::make_unique<ModuleState>();
  s->ctx = g_main_context_default();
  if (!g_main_context_acquire(s->ctx)) {
    *error = "GLib's main context is held by another thread";
    return nullptr;
  }
  g_set_prgname("xcenter");
  g_set_application_name("xcenter");
  installUtil();
  s->model = std::make_unique<BarModel>(*host, *views);
  gModel = s->model.get();
  if (WinRegisterClass(host->hab(), kWatchClass, watchProc, 0, 0))
    s->watch = WinCreateWindow(HWND_OBJECT, kWatchClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                               nullptr, nullptr);
  if (s->watch) os2x::mdm::watchMasterAudio(s->watch, true);
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    *error = "the AT-SPI bridge cannot reach the accessibility bus";
    if (s->watch) WinDestroyWindow(s->watch);
    gModel = nullptr;
    g_main_context_release(s->ctx);
    return nullptr;
  }
  s->source = std::make_unique<GlibSource>(s->ctx);
  xc::wake::setExtraSource(s->source.get());
  return s.release();
}

extern "C" void XcA11yStop(void* handle) {
  std::unique_ptr<ModuleState> s(static_cast<ModuleState*>(handle));
  xc::wake::setExtraSource(nullptr);
  if (s->watch) {
    os2x::mdm::watchMasterAudio(s->watch, false);
    WinDestroyWindow(s->watch);
  }
  atk_bridge_adaptor_cleanup();
  gModel = nullptr;
  s->model.reset();
  g_main_context_release(s->ctx);
}
