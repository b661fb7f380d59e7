// Comparing the dynamic symbols of a built module with its .def file.
#ifndef RC_EXPORTS_H
#define RC_EXPORTS_H

#include <string>
#include <vector>

#include "deffile.h"

namespace rc {

// The names that `nm -D --defined-only` lists in its output (third column).
std::vector<std::string> nmSymbols(const std::string& nmOutput);
// Problems, one per line: exports that the module lacks and symbols that it exports beyond the
// .def. Empty when they match.
std::vector<std::string> compareExports(const ModuleDef& def,
                                        const std::vector<std::string>& symbols);
// Runs `<nm> -D --defined-only <module>`; false when it cannot be run.
bool runNm(const std::string& nm, const std::string& module, std::string* output);

}  // namespace rc

#endif
