// Reading a module definition file: LIBRARY, DESCRIPTION and EXPORTS.
#ifndef RC_DEFFILE_H
#define RC_DEFFILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct Export {
  enum Kind { C, Mangled, Cxx };
  std::string name;    // as written in the .def
  std::string symbol;  // C and Mangled: the symbol; Cxx: the signature as the demangler prints it
  Kind kind;
  uint32_t ordinal;    // 0 when none was given
  std::string source;  // the file named by the group comment above it ("; src/files.cpp"), or ""
};

struct ModuleDef {
  std::string name;  // LIBRARY (or NAME)
  std::string description;
  std::vector<Export> exports;
};

ModuleDef readDef(const std::string& path);  // throws InputError
ModuleDef parseDef(const std::string& text, const std::string& file);

// "qAlloc(const unsigned long)" -> "qAlloc(unsigned long)": the form in which the demangler
// prints the signature (top-level const dropped, const after the type it qualifies).
std::string demanglerForm(const std::string& signature);
// The demangled form of a mangled name, or "" when it is none.
std::string demangle(const std::string& mangled);

}  // namespace rc

#endif
