/*
 * Gives the readers their string and path helpers; each function works on its arguments alone,
 * with no shared state. The script reader takes a file whole, strips comments, splits lines and
 * trims them, in that order, and line numbers survive. Paths are joined as text with / and are not
 * normalized.
 */
#include "text.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace rc {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  // An empty file succeeds with an empty string; *out is untouched when the file cannot be opened.
  return !in.bad();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string stripComments(const std::string& text) {
  std::string out;
  enum { Code, Str, Line, Block } state = Code;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i], next = i + 1 < text.size() ? text[i + 1] : 0;
    switch (state) {
      case Code:
        if (c == '/' && next == '/')
          state = Line, ++i;
        else if (c == '/' && next == '*')
          state = Block, ++i, out += ' ';
        else {
          if (c == '"') state = Str;
          out += c;
        }
        break;
      case Str:
        out += c;
        if (c == '\\' && next)
          out += next, ++i;
        else if (c == '"' || c == '\n')
          state = Code;
        break;
      case Line:
        if (c == '\n') state = Code, out += c;
        break;
      case Block:
        if (c == '*' && next == '/')
          state = Code, ++i;
        else if (c == '\n')
          out += c;
        break;
    }
  }
  return out;
}

std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  // "t.rc" gives ".", "/t.rc" gives "/", "a/t.rc" gives "a".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (name.empty() || name[0] == '/' || dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool upperEquals(const std::string& word, const char* keyword) {
  size_t i = 0;
  for (; i < word.size() && keyword[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
  // Both must end together, so ICONS is not ICON.
  return i == word.size() && !keyword[i];
}

}  // namespace rc
