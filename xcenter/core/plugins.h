// plugins.h - finding, loading and unloading widget plug-in modules.
#ifndef XCENTER_PLUGINS_H
#define XCENTER_PLUGINS_H

#include "xcenter.h"

#include <functional>
#include <string>
#include <vector>

namespace xc {

struct Version {
  ULONG major = 0, minor = 0, revision = 0;
  std::string text() const;
  bool newerThan(const Version& other) const;
};
inline constexpr Version kHostVersion{1, 0, 0};
// What a module without WgtQueryVersion asks for.
inline constexpr Version kVersionWithoutQuery{0, 9, 8};

struct WidgetClass {
  std::string pmClass, widgetClass, title;
  ULONG extra = 0, flags = 0;
};

struct Plugin {
  std::string path;
  std::string name;                  // the file name without ".so"
  std::string description;           // the module's own, when it carries one
  std::vector<std::string> exports;  // as the module file lists them, read without loading it
  Version needs;
  bool loaded = false;
  std::string refusal;  // why it is not loaded
  HMODULE hmod = NULLHANDLE;
  PFNWGTUNINITMODULE uninit = nullptr;
  std::vector<WidgetClass> classes;
};

// The folders searched, in order: XCENTER_PLUGINS (a ':' list), the one of the installation
// this program runs from, and the build tree's plug-in folder only when this program is the
// build tree's own. Missing folders are left out.
std::vector<std::string> pluginDirs();

class PluginSet {
 public:
  // Something to say about a module (refusal, init error); initError is the module's own text.
  using Report = std::function<void(const Plugin&, const std::string& message, bool initError)>;

  explicit PluginSet(Report report) : report_(std::move(report)) {}
  ~PluginSet() { unloadAll(); }

  // Every *.so of the folders, the first of each name (without regard to case) only. A folder
  // or module that someone other than root or this process's user can change is refused here,
  // before any of its code runs.
  void discover(const std::vector<std::string>& dirs);
  // WgtQueryVersion, WgtInitModule, classes copied; refused modules are unloaded at once.
  void loadAll(HAB hab, HMODULE hmodHost);
  // WgtUnInitModule then DosFreeModule, for each loaded module, once.
  void unloadAll();

  const std::vector<Plugin>& plugins() const { return plugins_; }
  // The folders refused by discover(), with why.
  const std::vector<std::pair<std::string, std::string>>& refusedDirs() const {
    return refusedDirs_;
  }
  const WidgetClass* findClass(const std::string& widgetClass) const;

 private:
  bool load(Plugin& p, HAB hab, HMODULE hmodHost);
  void refuse(Plugin& p, const std::string& why, bool initError = false);

  Report report_;
  std::vector<Plugin> plugins_;
  std::vector<std::pair<std::string, std::string>> refusedDirs_;
};

// The description that the module tooling embeds in a module file, or "" when it has none.
std::string moduleDescription(const std::string& path);

// A folder of the installation that the running program belongs to: relative (e.g.
// "lib/xcenter") under the folder above the program's own; "" when the program cannot be found.
// From the program's own file, never from the environment or the working folder.
std::string installationFolder(const std::string& relative);

// Whether the program running now is the build tree's own xcenter (by its real path): only that
// one searches the build tree's plug-in folder, which an installed program cannot vouch for.
bool isBuildTreeProgram();

}  // namespace xc

#endif
