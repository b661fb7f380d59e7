// Reading an OS/2 resource script: #include and #define for ids, BITMAP, POINTER/ICON and
// RESOURCE statements naming the files whose bytes become the module's resources.
#ifndef RC_SCRIPT_H
#define RC_SCRIPT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rc {

struct Resource {
  uint32_t type;
  uint32_t id;
  std::string file;    // resolved path of the data file
  std::string script;  // where it is defined, for messages
  int line;
};

struct Script {
  std::vector<Resource> resources;
  std::vector<std::string> inputs;  // every file read: scripts, headers, data files
};

struct ScriptOptions {
  std::vector<std::string> includeDirs;  // searched after the including file's directory
};

// Throws InputError with file:line for every problem in the input.
Script readScript(const std::string& path, const ScriptOptions& options);

// Expression evaluation over #define'd names; exposed for tests.
class Defines {
 public:
  Defines();
  void define(const std::string& name, const std::string& value) { values_[name] = value; }
  void undefine(const std::string& name) { values_.erase(name); }
  bool defined(const std::string& name) const { return values_.count(name) != 0; }
  // Throws std::runtime_error with a message without place.
  int64_t evaluate(const std::string& expr) const;
  const std::string* value(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace rc

#endif
