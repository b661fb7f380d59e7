// host.cpp - start, reload and the orderly end of the XCenter host.
#define INCL_DOS
#define INCL_WIN
#include "host.h"
#include "report.h"

#include "hostmodule.h"
#include "files.h"
#include "keyboard.h"
#include "mixer.h"
#include "mmbase.h"
#include "paths.h"
#include "signals.h"

#include <os2x/dos.h>
#include <os2x/mdm.h>
#include <os2x/pm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace xc {

// Takes the host from start through reload to its orderly end. start() locks the store, brings up
// PM, the audio backend and the plug-ins, then creates the bar and a widget for each store entry
// whose class a plug-in offers. A step that the bar cannot do without stops the start with *error;
// lesser troubles go to say() and the run continues. Events of the bar and its widgets come back
// through callbacks and hooks that hold `this`, and lead to the pop-ups, the keyboard or the
// store. shutdown() takes things down so that widgets go before their plug-ins, and PM goes last.
Host::Host(const Options& options)
    : options_(options),
      keyboard_(std::make_unique<Keyboard>(*this)),
      store_(options.storePath.empty() ? WidgetStore::defaultPath() : options.storePath) {}

Host::~Host() {
  // The trace file is closed after this, since widgets that save their setup while they go are
  // still traced.
  shutdown();
  if (trace_) std::fclose(trace_);
}

void Host::say(const std::string& message) {
  reportProblem(message);
  messages_.push_back(message);
}

void Host::trace(const std::string& line) {
  if (!trace_) return;
  std::fprintf(trace_, "%s\n", line.c_str());
  // Flushed line by line, so that the file is complete up to the last step even when the process
  // dies.
  std::fflush(trace_);
}

// A file that the platform's libraries could not save (the master volume at unload), in one line.
static void reportFile(const char* path, const char* what, const char* reason, APIRET rc) {
  reportProblemf("%s %s: %s (OS/2 error %u)", path, what, reason, unsigned(rc));
}

HWND Host::keyboardFocus() const {
  return keyboard_->ringShown() ? keyboard_->focused() : NULLHANDLE;
}

// Either the host's own flag or a received signal ends the run.
bool Host::quitRequested() { return quit_ || signals::received() != 0; }
bool Host::popupOpen() { return builtins::popupOpen(); }
void Host::closePopups() { builtins::closeUi(); }

// The user's own system colours, over PM's default scheme: XCENTER_SYSCOLORS, e.g.
// "DIALOGBACKGROUND=DDDDDD,WINDOWSTATICTEXT=202020".
bool Host::applySystemColours(std::string* error) {
  const char* colours = std::getenv("XCENTER_SYSCOLORS");
  std::string why;
  // No variable set counts as success. On failure `why` holds the text that the message quotes.
  if (!colours || os2x::pm::setSysColorsFromString(colours, &why)) return true;
  *error =
      "XCENTER_SYSCOLORS: \"" + why + "\" is not NAME=RRGGBB (a SYSCLR_ name without the prefix)";
  return false;
}

bool Host::startPm(std::string* error) {
  os2x::dos::setFileReportSink(reportFile);
  hab_ = WinInitialize(0);
  hmq_ = hab_ ? WinCreateMsgQueue(hab_, 0) : NULLHANDLE;
  // Whatever was obtained stays in the members: startModules has set started_ by now, so
  // shutdown() releases it.
  if (!hab_ || !hmq_) {
    *error = "Presentation Manager cannot be started";
    return false;
  }
  if (!applySystemColours(error)) return false;
  const std::string path = host::modulePath();
  char failName[CCHMAXPATH] = {};
  // The plug-ins are given this handle when they load, so it is freed only after they are gone.
  APIRET rc = DosLoadModule(failName, sizeof failName, path.c_str(), &hmodHost_);
  if (rc != NO_ERROR) {
    *error = "the host module " + path + " cannot be loaded (error " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

bool Host::startAudio(std::string* error) {
  if (std::string why = mmbase::prepare(); !why.empty()) say(why);
  std::string report;
  if (!os2x::mdm::selectBackend(options_.audio, &report)) {
    *error = "no audio backend could start: " + report;
    return false;
  }
  // The user named the backends: say which of them could not start, and why.
  const char* named = std::getenv("MMPM_AUDIO");
  // Failed backends are mentioned only when the user chose some, by option or by a non-empty
  // MMPM_AUDIO; otherwise falling through to a working one stays silent.
  if (!report.empty() && (!options_.audio.empty() || (named && *named))) {
    while (!report.empty() && report.back() == '\n') report.pop_back();
    // Makes one line of the report: "a\nb\n" loses its last newline above and becomes "a;b".
    std::replace(report.begin(), report.end(), '\n', ';');
    say("audio: using " + os2x::mdm::backendName() + "; could not start: " + report);
  }
  std::string iniError;
  if (!mmbase::createIniIfMissing(&iniError))
    say("the master volume will not persist: " + iniError);
  // The sink holds `this`, so shutdown() has to take it out again.
  os2x::mdm::setTraceSink([this](const std::string& line) { trace(line); });
  return true;
}

bool Host::startModules(std::string* error) {
  signals::install();
  if (!options_.tracePath.empty()) {
    trace_ = std::fopen(options_.tracePath.c_str(), "w");
    if (!trace_) {
      *error = "cannot write the trace file " + options_.tracePath;
      return false;
    }
  }
  // Set before the first step that needs undoing, so that shutdown() also cleans up after a start
  // that fails half-way.
  started_ = true;
  if (!startPm(error) || !startAudio(error)) return false;
  // Installed before the bar exists, hence the test of bar_ in the first hook.
  host::setWidgetHooks({[this](HWND hwnd) {
                          if (bar_) bar_->widgetDestroyed(hwnd);
                        },
                        [this](HWND hwnd, POINTL ptl) { builtins::contextMenu(*this, hwnd, ptl); },
                        [this](HWND hwnd, ULONG msg) {
                          builtins::widgetPointer(*this, hwnd, msg);
                          // The keyboard hears of every paint of a widget. Messages other than
                          // paints and plain motions count as use of the pointer.
                          if (msg == WM_PAINT) keyboard_->painted(hwnd);
                          if (msg != WM_PAINT && msg != WM_MOUSEMOVE) keyboard_->pointerUsed();
                        }});
  builtins::registerUi(hab_);
  if (!options_.list) loadStore(false);  // the list reads no store: a bar may be using it
  loadPlugins();
  return true;
}

// One bar per store: a second one would overwrite what the first saves.
bool Host::lockStore(std::string* error) {
  // Only a lock held by another process stops the start. When the folder cannot be made or the
  // lock fails for another reason, the bar runs unlocked and says so.
  std::string why;
  pid_t holder = 0;
  if (!files::makeDirs(files::dirName(store_.path()), &why)) {
    // A home at fault is said once for all the files at the start.
    if (paths::homeFault(store_.path()).empty())
      say("the widget store " + store_.path() + " cannot be locked: " + why);
    return true;
  }
  switch (storeLock_.acquire(store_.lockPath(), &holder, &why)) {
    case files::Lock::Result::Held:
      return true;
    case files::Lock::Result::Busy:
      *error = "already running (pid " + (holder ? std::to_string(holder) : "unknown") +
               ") on the widget store " + store_.path() + "; a second bar needs its own --store";
      return false;
    case files::Lock::Result::Failed:
      say("the widget store " + store_.path() + " cannot be locked (" + why +
          "); a second bar on it would not be noticed");
      return true;
  }
  return true;
}

bool Host::start(std::string* error) {
  // The lock comes first, so a second bar on the same store ends before it touches PM, audio or
  // any plug-in.
  if (!lockStore(error) || !startModules(error)) return false;
  Bar::Callbacks callbacks{
      [this](unsigned entry, const std::string& setup) { return saveSetup(entry, setup); },
      [this] { requestQuit(); },
      [this](HWND hwnd, POINTL ptl) { builtins::contextMenu(*this, hwnd, ptl); },
      [this](HWND hwnd) { builtins::widgetPointer(*this, hwnd, WM_MOUSEMOVE); },
      [this](MPARAM mp1, MPARAM mp2) { return keyboard_->key(mp1, mp2); }};
  const FrontendOptions& fo = options_.frontendOptions;
  bar_ = std::make_unique<Bar>(hab_, callbacks, options_.height,
                               Bar::Placement{fo.barAtTop, fo.compact, fo.align});
  // The widgets are children of this window, so it must exist before createWidgets().
  if (!bar_->create(error)) return false;
  createWidgets();
  return true;
}

void Host::loadStore(bool keepCurrentOnFailure) {
  // Copied before load(), which may change the entries even when it fails.
  std::vector<StoreEntry> current = store_.entries();
  std::string message;
  WidgetStore::LoadResult r = store_.load(&message);
  if (r == WidgetStore::LoadResult::Corrupt && paths::homeFault(store_.path()).empty())
    say(message);
  // On a reload, any result but Loaded puts the old entries back: with three widgets running and a
  // store file that turns out damaged, the same three are created again. The first start has
  // nothing to keep and passes false.
  if (r != WidgetStore::LoadResult::Loaded && keepCurrentOnFailure) store_.entries() = current;
}

void Host::loadPlugins() {
  plugins_ =
      std::make_unique<PluginSet>([this](const Plugin& p, const std::string& m, bool initError) {
        // A failed initialisation gets a trace line of its own besides the message to the user.
        if (initError) trace("initerror " + m);
        say("plug-in " + p.name + " (" + p.path + ") " + (initError ? "failed: " : "") + m);
      });
  // Finds the modules only; their code first runs in loadAll below.
  plugins_->discover(pluginDirs());
  for (const auto& [dir, why] : plugins_->refusedDirs())
    say("plug-in folder " + dir + " is refused: " + why);
  // The list is read from the module files: no module's code runs for it.
  if (!options_.list) plugins_->loadAll(hab_, hmodHost_);
}

void Host::createWidgets() {
  for (const StoreEntry& e : store_.entries()) {
    const WidgetClass* cls = plugins_->findClass(e.widgetClass);
    std::string error;
    if (!cls) {
      // The entry is kept, so the widget comes back once its plug-in does. A widget that refuses
      // creation keeps its entry too.
      say("no plug-in offers the widget class " + e.widgetClass + "; it stays in the store");
    } else if (!bar_->addWidget(*cls, e.id, e.setup, &error)) {
      say(error);
    }
  }
  // One layout for all of them; it also shows the bar, even when no widget could be made.
  bar_->layout();
}

// Each failure is said once, not at every change that fails the same way again.
bool Host::saveStore() {
  std::string error;
  if (store_.save(&error)) {
    // Forgotten on success, so the same failure is said again if it returns later. Two failed
    // saves in a row with the same text give one message.
    lastSaveError_.clear();
    return true;
  }
  // A home at fault is said once for all the files at the start.
  if (error != lastSaveError_ && paths::homeFault(store_.path()).empty())
    say("the widget store " + store_.path() + " is not saved: " + error);
  lastSaveError_ = error;
  return false;
}

bool Host::saveSetup(unsigned entry, const std::string& setup) {
  trace("savesetup " + setup);
  StoreEntry* e = store_.find(entry);
  if (!e) return false;
  // The new setup stays in memory even when the save fails, so the next successful save writes it.
  e->setup = setup;
  return saveStore();
}

bool Host::reload() {
  if (!bar_) return false;
  builtins::closeUi();
  // Must come before plugins_.reset(): the widget windows run code of the modules, and the bar's
  // slots point at strings of their classes. The bar window itself stays.
  bar_->destroyWidgets();
  plugins_.reset();  // WgtUnInitModule and DosFreeModule of each module
  loadStore(true);
  loadPlugins();
  createWidgets();
  return true;
}

void Host::shutdown() {
  // Runs once at most, so an explicit call followed by the destructor is fine. Before started_
  // there is nothing to undo.
  if (!started_ || ended_) return;
  ended_ = true;
  builtins::closeUi();
  if (bar_) bar_->destroyWidgets();
  bar_.reset();
  // With the widgets gone, the modules can be unloaded; the hooks stay until after this because
  // widgets report their end through them.
  plugins_.reset();
  host::setWidgetHooks({});
  os2x::mdm::setTraceSink(nullptr);
  os2x::mdm::shutdown();
  // The reverse of startPm(): module, queue, then the anchor block that the queue was made on.
  if (hmodHost_) DosFreeModule(hmodHost_);
  if (hmq_) WinDestroyMsgQueue(hmq_);
  if (hab_) WinTerminate(hab_);
  hmodHost_ = hmq_ = hab_ = NULLHANDLE;
}

std::vector<HostServices::WidgetClassInfo> Host::widgetClasses() {
  std::vector<WidgetClassInfo> out;
  // Empty until loadPlugins() has run.
  if (!plugins_) return out;
  for (const Plugin& p : plugins_->plugins()) {
    for (const WidgetClass& c : p.classes) out.push_back({c.widgetClass, c.title});
  }
  return out;
}

bool Host::addWidget(const std::string& widgetClass) {
  const WidgetClass* cls = plugins_ ? plugins_->findClass(widgetClass) : nullptr;
  if (!cls || !bar_) {
    say("no plug-in offers the widget class " + widgetClass);
    return false;
  }
  // The store entry comes first because its id ties the widget to its saved setup. If the widget
  // refuses creation, the entry is taken out again and nothing is saved.
  unsigned id = store_.add(widgetClass, "");
  std::string error;
  if (!bar_->addWidget(*cls, id, "", &error)) {
    store_.remove(id);
    say(error);
    return false;
  }
  bar_->layout();
  // False here means only that the store was not saved: the widget is on the bar all the same.
  return saveStore();
}

bool Host::removeWidget(HWND hwndWidget) {
  unsigned entry = 0;
  // The entry has to be looked up before the window is destroyed, because the slot that knows it
  // goes with the window.
  if (!bar_ || !bar_->entryOf(hwndWidget, &entry)) return false;
  // No layout() call is needed here, unlike in addWidget: the bar posts itself one when it hears
  // that the widget is gone.
  WinDestroyWindow(hwndWidget);
  store_.remove(entry);
  return saveStore();
}

std::vector<HostServices::OutputInfo> Host::outputs() {
  std::vector<OutputInfo> out;
  for (const os2x::mdm::MasterOutput& o : os2x::mdm::masterOutputs())
    out.push_back({o.id, o.description, o.current});
  return out;
}

bool Host::chooseOutput(const std::string& id) {
  ULONG rc = os2x::mdm::chooseMasterOutput(id);
  if (rc) say("audio: cannot use the output " + id + " (MMPM/2 error " + std::to_string(rc) + ")");
  return rc == 0;
}

std::vector<std::string> Host::mixerCommand() { return mixer::command(); }

bool Host::startMixer() {
  const std::vector<std::string> argv = mixer::command();
  std::string line = "mixer", error;
  for (const std::string& a : argv) line += " " + a;
  // Traced before the attempt, so a command that fails to start is in the trace too.
  trace(line);
  if (mixer::start(argv, &error)) return true;
  say("the mixer cannot be started: " + error);
  return false;
}

namespace {

// The entry points of a widget plug-in that the module file lists.
std::string entryPoints(const Plugin& p) {
  std::string out;
  // Other exports are left out. Each name brings its own leading space, so the result follows
  // "entry points:" directly.
  for (const std::string& e : p.exports)
    if (e.rfind("Wgt", 0) == 0) out += " " + e;
  return out.empty() ? " none" : out;
}

}  // namespace

// Needs plugins_, so startModules() must have run. With the list option that run loads no module,
// and the report rests on what discover() read.
std::string Host::listReport() {
  std::string out = "Plug-in folders:\n";
  for (const std::string& d : pluginDirs()) {
    out += "  " + d + "\n";
    for (const auto& [dir, why] : plugins_->refusedDirs())
      if (dir == d) out += "    refused: " + why + "\n";
  }
  out += "Plug-ins:\n";
  for (const Plugin& p : plugins_->plugins()) {
    out += "  " + p.name + "  " + p.path + "\n";
    if (!p.description.empty()) out += "    description: " + p.description + "\n";
    // A refusal is reported instead of the entry points, even when the module's exports are known.
    if (!p.refusal.empty()) {
      out += "    refused: " + p.refusal + "\n";
    } else if (p.exports.empty()) {
      out += "    no module information\n";
    } else {
      out += "    entry points:" + entryPoints(p) + "\n";
    }
  }
  out += "(read from the module files; the widget classes are known once the bar runs them)\n";
  out += "Audio backend: " + os2x::mdm::backendName() + "\n";
  return out;
}

}  // namespace xc
