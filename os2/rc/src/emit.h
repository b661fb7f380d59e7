// What rc writes: the resource source, a dependency file, the version script and the module
// information source.
#ifndef RC_EMIT_H
#define RC_EMIT_H

#include <string>

#include "deffile.h"
#include "script.h"

namespace rc {

// Throws InputError when a data file cannot be read.
std::string resourceSource(const Script& script, const std::string& scriptPath);
std::string depFile(const std::string& target, const std::vector<std::string>& inputs);
std::string versionScript(const ModuleDef& def);
std::string moduleSource(const ModuleDef& def, const std::string& defPath);

}  // namespace rc

#endif
