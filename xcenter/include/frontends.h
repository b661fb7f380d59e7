// frontends.h - the front ends of this build: the one table, in the order of the automatic choice,
// and the makers of each front end.
#ifndef XCENTER_FRONTENDS_H
#define XCENTER_FRONTENDS_H

#include "frontend.h"

#include <memory>
#include <string>
#include <vector>

namespace xc {

// One front end of this build. available() says whether it can run here (and why not); open()
// makes it, loading its module first when it has one.
struct FrontendEntry {
  const char* name;
  bool (*available)(std::string* why);
  std::unique_ptr<Frontend> (*open)(std::string* error);
  const char* whenAutomatic;  // what --help says of it: "the terminal in a terminal"
};
// In the order of the automatic choice: wayland, window, terminal, headless.
const std::vector<FrontendEntry>& frontendTable();
std::vector<std::string> frontendNames();
// The first available entry; with passedOver, why the ones before it were not taken, as one
// line ("" when the first was).
std::string automaticFrontend(std::string* passedOver = nullptr);
// Null with the reason in *error when the name is unknown or the front end cannot be made.
std::unique_ptr<Frontend> makeFrontend(const std::string& name, std::string* error);

// Whether a display server answers for the window front end; the reason in *why when not.
// Part of the window front end: the host asks through its module (XcWindowDisplayAnswers).
bool windowDisplayAnswers(std::string* why);

// The front ends themselves. The window front end is a module of its own (xcwindow.so, entry
// XcWindowFrontend); the others are part of the program.
std::unique_ptr<Frontend> makeWindowFrontend();
// The wayland front end is one too (xcwayland.so, entries XcWaylandFrontend and
// XcWaylandPanelAnswers).
std::unique_ptr<Frontend> makeWaylandFrontend();
std::unique_ptr<Frontend> makeTerminalFrontend();
std::unique_ptr<Frontend> makeHeadlessFrontend();

}  // namespace xc

#endif
