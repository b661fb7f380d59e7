// main.cpp - xcenter: the desktop bar that hosts XCenter widget plug-ins.
#include "frontend.h"
#include "host.h"
#include "options.h"
#include "plugins.h"
#include "signals.h"

#include <algorithm>
#include <cstdio>

namespace {

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "xcenter: %s\n", message.c_str());
  return code;
}

// Starts the modules without opening a front end; shutdown is reached only when that start
// succeeded.
int list(const xc::Options& options) {
  xc::Host host(options);
  std::string error;
  if (!host.startModules(&error)) return fail(error, 1);
  std::fputs(host.listReport().c_str(), stdout);
  host.shutdown();
  return 0;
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
  if (options.list) return list(options);

  const std::string name = options.frontend.empty() ? xc::automaticFrontend() : options.frontend;
  std::unique_ptr<xc::Frontend> frontend = xc::makeFrontend(name, &error);
  if (!frontend) {
    const std::vector<std::string> names = xc::frontendNames();
    // A name absent from the table is a bad option, 2; a known front end that could not be made is
    // 1.
    return fail(error, std::find(names.begin(), names.end(), name) == names.end() ? 2 : 1);
  }
  // Opened before the host exists, so a front end that cannot open ends the program with no host
  // to shut down.
  if (!frontend->open(options.frontendOptions, &error)) return fail(error, 1);

  xc::Host host(options);
  if (!host.start(&error)) return fail(error, 1);
  int rc = frontend->run(host);
  host.shutdown();
  // The host is shut down while the front end it ran with still exists.
  frontend.reset();
  // A received signal replaces the result of run: SIGTERM, 15, gives 143.
  if (xc::signals::received()) rc = 128 + xc::signals::received();
  return rc;
}
