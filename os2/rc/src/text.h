// Small text helpers shared by the .rc and .def readers.
#ifndef RC_TEXT_H
#define RC_TEXT_H

#include <stdexcept>
#include <string>
#include <vector>

namespace rc {

// An error in an input file, with its place: "file:line: message".
struct InputError : std::runtime_error {
  InputError(const std::string& file, int line, const std::string& msg)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + msg) {}
};

std::string trim(const std::string& s);
bool readFile(const std::string& path, std::string* out);
std::vector<std::string> splitLines(const std::string& text);
// Removes /* */ and // comments, keeping line breaks (so line numbers stay) and string literals.
std::string stripComments(const std::string& text);
std::string dirName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);
bool upperEquals(const std::string& word, const char* keyword);

}  // namespace rc

#endif
