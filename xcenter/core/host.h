// host.h - the XCenter host: the anchor block, the multimedia folder, the plug-ins, the widget
// store and the bar, started in that order and ended in the opposite one.
#ifndef XCENTER_HOST_H
#define XCENTER_HOST_H

#include "bar.h"
#include "files.h"
#include "frontend.h"
#include "options.h"
#include "plugins.h"
#include "store.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace xc {

class Keyboard;

class Host : public HostServices {
 public:
  explicit Host(const Options& options);
  ~Host() override;

  // The store's lock, PM, MMBASE, audio, trace, store, plug-ins, bar and widgets. False with
  // *error when the bar cannot run at all (another bar holds the store's lock); what went wrong with single modules or widgets is in messages().
  bool start(std::string* error);
  // start() without the bar: enough for listReport().
  bool startModules(std::string* error);
  // Widgets destroyed, WgtUnInitModule, DosFreeModule, PM ended; once.
  void shutdown();
  // The --list report (plug-ins, their classes, refusals, audio backend). Runs PM and loads
  // the modules, but shows no bar.
  std::string listReport();
  const std::vector<std::string>& messages() const { return messages_; }
  // The widget under the keyboard's shown focus, NULLHANDLE while the keyboard is not in use.
  HWND keyboardFocus() const;

  // HostServices
  HAB hab() override { return hab_; }
  HWND barWindow() override { return bar_ ? bar_->hwnd() : NULLHANDLE; }
  HWND firstWidgetWindow() override { return bar_ ? bar_->firstWidget() : NULLHANDLE; }
  bool reload() override;
  void requestQuit() override { quit_ = true; }
  bool quitRequested() override;
  bool popupOpen() override;
  void closePopups() override;
  void trace(const std::string& line) override;
  std::vector<WidgetClassInfo> widgetClasses() override;
  bool addWidget(const std::string& widgetClass) override;
  bool removeWidget(HWND hwndWidget) override;
  std::vector<OutputInfo> outputs() override;
  bool chooseOutput(const std::string& id) override;
  std::vector<std::string> mixerCommand() override;
  bool startMixer() override;

 private:
  bool lockStore(std::string* error);
  bool startPm(std::string* error);
  bool applySystemColours(std::string* error);
  bool startAudio(std::string* error);
  void loadPlugins();
  void loadStore(bool keepCurrentOnFailure);
  void createWidgets();
  bool saveSetup(unsigned entry, const std::string& setup);
  bool saveStore();
  void say(const std::string& message);

  Options options_;
  std::unique_ptr<Keyboard> keyboard_;
  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HMODULE hmodHost_ = NULLHANDLE;
  FILE* trace_ = nullptr;
  std::unique_ptr<PluginSet> plugins_;
  WidgetStore store_;
  files::Lock storeLock_;
  std::string lastSaveError_;
  std::unique_ptr<Bar> bar_;
  std::vector<std::string> messages_;
  bool quit_ = false;
  bool started_ = false;
  bool ended_ = false;
};

// The bar's menu, palette and tooltip as the host reaches them (ui_glue.cpp).
namespace builtins {
void registerUi(HAB hab);
void contextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop);
void widgetPointer(HostServices& host, HWND hwnd, ULONG msg);
void closeUi();
bool popupOpen();
}  // namespace builtins

}  // namespace xc

#endif
