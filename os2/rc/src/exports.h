// Comparing the dynamic symbols of a built module with its .def file.
#ifndef RC_EXPORTS_H
#define RC_EXPORTS_H

#include <map>
#include <string>
#include <vector>

#include "deffile.h"

namespace rc {

// The names that `nm -D --defined-only` lists in its output (third column).
std::vector<std::string> nmSymbols(const std::string& nmOutput);
// The source file of each name, where `nm -l` could tell it (fourth column, "file:line").
std::map<std::string, std::string> nmSources(const std::string& nmOutput);
// Problems, one per line: exports that the module lacks, symbols that it exports beyond the
// .def, and entries listed under the comment of one source file but defined in another (where
// the module's debug information says). Empty when they match.
std::vector<std::string> compareExports(const ModuleDef& def,
                                        const std::vector<std::string>& symbols,
                                        const std::map<std::string, std::string>& sources = {});
// The C functions (unmangled, global text) that `nm --defined-only --extern-only` of a module's
// objects lists and the .def does not: entry points that the version script would hide.
std::vector<std::string> unlistedEntryPoints(const ModuleDef& def, const std::string& nmOutput);
bool runNmObjects(const std::string& nm, const std::vector<std::string>& objects,
                  std::string* output);
// Runs `<nm> -D --defined-only -l <module>` (without -l where nm lacks it); false when it
// cannot be run.
bool runNm(const std::string& nm, const std::string& module, std::string* output);

}  // namespace rc

#endif
