// script.cpp - parsing one line of a headless script.
#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace xc::script {
namespace {

using Kind = Command::Kind;

// The whole string must be one decimal number: *end is nonzero when text is left over, so "1.5"
// stops at the dot and fails. Both bounds are inclusive, and *out is written only on success.
bool toLong(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number.
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool coordinate(const std::string& s, LONG* out, std::string* error) {
  long v = 0;
  if (!toLong(s, -100000, 100000, &v)) {
    *error = "\"" + s + "\" is not a coordinate";
    return false;
  }
  *out = static_cast<LONG>(v);
  return true;
}

bool colour(const std::string& s, LONG* out, std::string* error) {
  // Length and digits are checked first because strtol alone would also take a sign, a 0x prefix
  // or a shorter number.
  bool ok = s.size() == 6;
  for (char c : s) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
  if (!ok) {
    *error = "\"" + s + "\" is not a colour RRGGBB";
    return false;
  }
  *out = static_cast<LONG>(std::strtol(s.c_str(), nullptr, 16));
  return true;
}

struct Syntax {
  Kind kind;
  // Not compared for shot, shotbar and echo, which parseLine handles before it counts words.
  size_t args;  // number of words after the command
  const char* usage;
};

const std::map<std::string, Syntax>& syntax() {
  static const std::map<std::string, Syntax> m = {
      {"move", {Kind::Move, 2, "move X Y"}},
      {"down", {Kind::Down, 0, "down"}},
      {"up", {Kind::Up, 0, "up"}},
      {"click", {Kind::Click, 0, "click"}},
      {"middle", {Kind::Middle, 0, "middle"}},
      {"drag", {Kind::Drag, 5, "drag X1 Y1 X2 Y2 N"}},
      {"drop", {Kind::Drop, 2, "drop fg|bg RRGGBB"}},
      {"wheel", {Kind::Wheel, 1, "wheel up|down"}},
      {"wait", {Kind::Wait, 1, "wait MS"}},
      {"shot", {Kind::Shot, 1, "shot FILE"}},
      {"shotbar", {Kind::ShotBar, 1, "shotbar FILE"}},
      {"echo", {Kind::Echo, 1, "echo TEXT"}},
      {"reload", {Kind::Reload, 0, "reload"}},
      {"quit", {Kind::Quit, 0, "quit"}},
  };
  return m;
}

// Relies on parseLine having matched the word count, so that w[1] up to the last argument exist.
bool arguments(const std::vector<std::string>& w, Command* c, std::string* error) {
  long v = 0;
  switch (c->kind) {
    case Kind::Move:
      return coordinate(w[1], &c->x1, error) && coordinate(w[2], &c->y1, error);
    case Kind::Drag:
      if (!coordinate(w[1], &c->x1, error) || !coordinate(w[2], &c->y1, error) ||
          !coordinate(w[3], &c->x2, error) || !coordinate(w[4], &c->y2, error))
        return false;
      // The runner moves to i/N of the way for i = 1 to N, so it takes at least one move to reach
      // the end: 20 to 60 in 8 moves goes 25, 30 and on to 60.
      if (!toLong(w[5], 1, 100000, &v)) {
        *error = "\"" + w[5] + "\" is not a number of moves (1 or more)";
        return false;
      }
      c->steps = static_cast<LONG>(v);
      return true;
    case Kind::Drop:
      if (w[1] != "fg" && w[1] != "bg") {
        *error = "\"" + w[1] + "\" is neither fg nor bg";
        return false;
      }
      c->foreground = w[1] == "fg";
      return colour(w[2], &c->rgb, error);
    case Kind::Wheel:
      if (w[1] != "up" && w[1] != "down") {
        *error = "\"" + w[1] + "\" is neither up nor down";
        return false;
      }
      c->wheel = w[1] == "up" ? 1 : -1;
      return true;
    case Kind::Wait:
      if (!toLong(w[1], 0, 86400000, &v)) {
        *error = "\"" + w[1] + "\" is not a number of milliseconds";
        return false;
      }
      c->ms = static_cast<ULONG>(v);
      return true;
    default:
      return true;
  }
}

}  // namespace

// On failure *c may be partly filled: "move 1 two" leaves kind Move and x1 = 1, so the fields
// count only when this returns true.
bool parseLine(const std::string& line, Command* c, std::string* error) {
  *c = Command{};
  // Without a "#" find gives npos and substr keeps the whole line. The cut comes before the
  // command is known, so a "#" ends a file name or echo text too.
  std::string text = line.substr(0, line.find('#'));
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return true;
  auto s = syntax().find(words[0]);
  if (s == syntax().end()) {
    *error = "unknown command \"" + words[0] + "\"";
    return false;
  }
  c->kind = s->second.kind;
  // The file name, or the text, may hold spaces.
  if (c->kind == Kind::Shot || c->kind == Kind::ShotBar || c->kind == Kind::Echo) {
    size_t start = text.find(words[0]) + words[0].size();
    // In "shot my pictures/a.png  " start becomes 5 and end 21, which gives the 17 characters of
    // the name. With only blanks after the command, start is npos and file stays empty.
    start = text.find_first_not_of(" \t", start);
    size_t end = text.find_last_not_of(" \t\r");
    if (start != std::string::npos) c->file = text.substr(start, end - start + 1);
    if (c->file.empty()) {
      *error = std::string("usage: ") + s->second.usage;
      return false;
    }
    return true;
  }
  if (words.size() != s->second.args + 1) {
    *error = std::string("usage: ") + s->second.usage;
    return false;
  }
  return arguments(words, c, error);
}

}  // namespace xc::script
