// frontend.h - the small interface between the host and its front ends (wayland, window,
// terminal, headless). A front end turns real input into PM input (os2x/pm.h), runs the message loop and
// presents the surfaces that changed.
#ifndef XCENTER_FRONTEND_H
#define XCENTER_FRONTEND_H

#define INCL_WIN
#include <os2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace xc {

struct FrontendOptions {
  int scale = 0;                      // 0 = automatic from the display's DPI
  bool onTop = true;                  // bar above other windows (window front end)
  bool barAtTop = false;              // bar docked at the top edge instead of the bottom
  bool compact = false;               // bar only as long as its widgets, not the whole edge
  int align = 0;                      // compact bar: 0 at the start, 1 centred, 2 at the end
  int monitor = -1;                   // window: the monitor to dock on, -1 = the primary one
  std::string monitorName;            // wayland: the output to dock on by its name
  std::string scriptPath;             // headless: the script ("-" = standard input)
  LONG desktopCx = 0, desktopCy = 0;  // 0 = the front end's own choice
};

// What the host offers its front end. Everything runs on the PM thread.
class HostServices {
 public:
  virtual ~HostServices() = default;
  virtual HAB hab() = 0;
  virtual HWND barWindow() = 0;                     // the bar (a top-level window)
  virtual HWND firstWidgetWindow() = 0;             // NULLHANDLE when the bar has no widget
  virtual bool reload() = 0;                        // destroy, uninit, unload, load, create again
  virtual void requestQuit() = 0;                   // orderly end after the current event
  virtual bool quitRequested() = 0;                 // also set by SIGINT/SIGTERM
  virtual void trace(const std::string& line) = 0;  // one --trace line

  // For the context menu ("Add widget", "Remove widget"). A host without them says so.
  struct WidgetClassInfo {
    std::string widgetClass;  // pcszWidgetClass
    std::string title;        // pcszClassTitle, shown in the menu
  };
  virtual std::vector<WidgetClassInfo> widgetClasses() { return {}; }  // of the loaded modules
  virtual bool addWidget(const std::string& widgetClass) {
    return missing("addWidget", widgetClass.c_str());
  }
  virtual bool removeWidget(HWND /*hwndWidget*/) { return missing("removeWidget", "a window"); }
  // "Output ▸": the sound outputs there are (the one in use current), and choosing one.
  struct OutputInfo {
    std::string id, description;
    bool current = false;
  };
  virtual std::vector<OutputInfo> outputs() { return {}; }
  virtual bool chooseOutput(const std::string& id) { return missing("chooseOutput", id.c_str()); }
  // "Mixer…": the command of the mixer to start, empty when there is none; and starting it.
  virtual std::vector<std::string> mixerCommand() { return {}; }
  virtual bool startMixer() { return missing("startMixer", ""); }

  // The bar's popups (its menu and palette): whether one is open, and closing them, for front
  // ends that hold a grab while one is open or close them when the desktop says so.
  virtual bool popupOpen() { return false; }
  virtual void closePopups() {}

 private:
  static bool missing(const char* what, const char* arg) {
    std::fprintf(stderr, "xcenter: %s(%s) is not offered by this host\n", what, arg);
    return false;
  }
};

class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual const char* name() const = 0;
  // Opens the display or terminal and tells PM the desktop size, before the bar exists.
  virtual bool open(const FrontendOptions& options, std::string* error) = 0;
  // Runs until the host's quit is requested; returns the process exit code.
  virtual int run(HostServices& host) = 0;
};

}  // namespace xc

#endif
