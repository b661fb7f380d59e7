// main.cpp - xcenter: the desktop bar that hosts XCenter widget plug-ins.
#include "a11y.h"
#include "autostart.h"
#include "report.h"
#include "files.h"
#include "frontends.h"
#include "host.h"
#include "mmbase.h"
#include "options.h"
#include "paths.h"
#include "plugins.h"
#include "signals.h"
#include "store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>

namespace {

int fail(const std::string& message, int code) {
  xc::reportProblem(message);
  return code;
}

int list(const xc::Options& options) {
  xc::Host host(options);
  std::string error;
  if (!host.startModules(&error)) return fail(error, 1);
  std::fputs(host.listReport().c_str(), stdout);
  host.shutdown();
  return 0;
}

int autostartOnOff(const std::string& onOff) {
  std::string said, error;
  if (!xc::autostart::apply(onOff == "on", &said, &error)) return fail(error, 1);
  std::printf("xcenter: %s\n", said.c_str());
  return 0;
}

// A home that is missing or no folder is said once for all the files that would be kept in it
// (and the rest of the start stays silent about them); the bar runs.
bool warnIfHomeIsAtFault(const std::string& storePath) {
  const char* mmbase = std::getenv("MMBASE");
  const std::string store = xc::paths::homeFault(storePath);
  const std::string ini =
      mmbase && *mmbase ? "" : xc::paths::homeFault(xc::mmbase::defaultFolder());
  if (store.empty() && ini.empty()) return false;
  std::string lost = store.empty() ? "" : "widgets and colours changed now are lost at the end";
  if (!ini.empty())
    lost += std::string(lost.empty() ? "" : ", and ") + "the master volume is not kept";
  xc::reportProblemf("%s; %s", (store.empty() ? ini : store).c_str(), lost.c_str());
  return true;
}

// A store that cannot be written loses what the user changes; said once, and the bar runs.
void warnIfStoreCannotBeKept(const xc::Options& options) {
  const std::string path =
      options.storePath.empty() ? xc::WidgetStore::defaultPath() : options.storePath;
  if (warnIfHomeIsAtFault(path)) return;
  // A store that is there and can be written is saved, in place where its folder takes no file.
  struct stat st {};
  std::string why;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    why = ::access(path.c_str(), W_OK) == 0
              ? ""
              : "it cannot be written (" + std::string(std::strerror(errno)) + ")";
  else
    why = xc::mmbase::cannotWriteIn(xc::files::dirName(path));
  if (!why.empty())
    xc::reportProblemf(
        "the widget store %s cannot be kept: %s; widgets and colours "
        "changed now are lost at the end",
        path.c_str(), why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  xc::Options options;
  std::string error;
  if (!xc::parseOptions(argc, argv, &options, &error)) return fail(error, 2);
  if (options.help) {
    std::fputs(xc::helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("xcenter %s\n", xc::kHostVersion.text().c_str());
    return 0;
  }
  if (!xc::checkSettings(&error)) return fail(error, 1);
  if (!options.autostart.empty()) return autostartOnOff(options.autostart);
  if (options.list) return list(options);
  warnIfStoreCannotBeKept(options);

  std::string passedOver;
  const std::string name =
      options.frontend.empty() ? xc::automaticFrontend(&passedOver) : options.frontend;
  std::unique_ptr<xc::Frontend> frontend = xc::makeFrontend(name, &error);
  if (!frontend) {
    const std::vector<std::string> names = xc::frontendNames();
    return fail(error, std::find(names.begin(), names.end(), name) == names.end() ? 2 : 1);
  }
  if (!frontend->open(options.frontendOptions, &error)) return fail(error, 1);
  // A start that is not where the user looks for it says where it went, and why: once it is
  // there, so that a real error is never preceded by it.
  if (!passedOver.empty()) xc::reportProblem(passedOver);

  xc::Host host(options);
  if (!host.start(&error)) return fail(error, 1);
  int rc = 0;
  {
    xc::a11y::Session a11y(host);  // on the accessibility bus while the bar runs, when wanted
    rc = frontend->run(host);
  }
  host.shutdown();
  frontend.reset();
  if (xc::signals::received()) rc = 128 + xc::signals::received();
  return rc;
}
