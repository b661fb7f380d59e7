/*
 * Compares the symbols that nm reports for a built module with its .def, in both directions, and
 * runs nm to get that report. The nm text is parsed in one place; from it come the list of names,
 * the map from name to source file and the C functions missing from the .def. C++ names take part
 * in two spellings, mangled and demangled, because a .def entry may use either. Results are
 * messages or names, and an empty list means agreement.
 */
#include "exports.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace rc {

namespace {

// One symbol line of nm: "address type name [file:line]"; the name without its version.
struct NmLine {
  std::string type, name, where;
};

std::vector<NmLine> nmLines(const std::string& nmOutput) {
  std::vector<NmLine> out;
  std::istringstream in(nmOutput);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string addr;
    NmLine l;
    // Fewer than three fields means a blank line, an object header such as "win.o:" or an
    // undefined symbol ("U WinSendMsg"), which has no address.
    if (!(f >> addr >> l.type >> l.name)) continue;
    f >> l.where;
    l.name = l.name.substr(0, l.name.find('@'));  // symbol versions
    out.push_back(l);
  }
  return out;
}

}  // namespace

std::vector<std::string> nmSymbols(const std::string& nmOutput) {
  std::vector<std::string> out;
  for (const NmLine& l : nmLines(nmOutput)) out.push_back(l.name);
  return out;
}

std::map<std::string, std::string> nmSources(const std::string& nmOutput) {
  std::map<std::string, std::string> out;
  for (const NmLine& l : nmLines(nmOutput)) {
    if (l.where.empty()) continue;
    const std::string file = l.where.substr(0, l.where.rfind(':'));
    out[l.name] = file;
    // A Cxx export carries the demangled signature as its symbol, so the file is stored under that
    // spelling too.
    std::string d = l.name.rfind("_Z", 0) == 0 ? demangle(l.name) : "";
    if (!d.empty()) out[d] = file;
  }
  return out;
}

namespace {

// The listed path must be the tail of the real one and start at a directory boundary: "win.cpp"
// fits "/src/win.cpp" but not "/src/xwin.cpp".
bool sameFile(const std::string& path, const std::string& listed) {
  return path == listed || (path.size() > listed.size() &&
                            path.compare(path.size() - listed.size(), listed.size(), listed) == 0 &&
                            path[path.size() - listed.size() - 1] == '/');
}

}  // namespace

std::vector<std::string> compareExports(const ModuleDef& def,
                                        const std::vector<std::string>& symbols,
                                        const std::map<std::string, std::string>& sources) {
  std::set<std::string> found;  // exact names and demangled forms
  std::vector<std::string> problems;
  std::set<std::string> wanted, wantedCxx;
  for (const Export& e : def.exports) (e.kind == Export::Cxx ? wantedCxx : wanted).insert(e.symbol);
  for (const std::string& s : symbols) {
    std::string d = s.rfind("_Z", 0) == 0 ? demangle(s) : "";
    found.insert(s);
    if (!d.empty()) found.insert(d);
    // Cxx entries match by demangled text, so one entry covers the several mangled constructors
    // that share a signature.
    if (!wanted.count(s) && !(d.size() && wantedCxx.count(d)))
      problems.push_back("exported but not in the .def: " + s + (d.empty() ? "" : " (" + d + ")"));
  }
  for (const Export& e : def.exports)
    if (!found.count(e.symbol))
      problems.push_back("in the .def but not exported: " + e.name +
                         (e.kind == Export::Cxx ? " (looked for \"" + e.symbol + "\")" : ""));
  for (const Export& e : def.exports) {
    auto at = sources.find(e.symbol);
    if (!e.source.empty() && at != sources.end() && !sameFile(at->second, e.source))
      problems.push_back("listed under " + e.source + " but defined in " + at->second + ": " +
                         e.name);
  }
  return problems;
}

std::vector<std::string> unlistedEntryPoints(const ModuleDef& def, const std::string& nmOutput) {
  std::set<std::string> listed, seen;
  for (const Export& e : def.exports) listed.insert(e.symbol);
  std::vector<std::string> out;
  for (const NmLine& l : nmLines(nmOutput))
    if (l.type == "T" && l.name.rfind("_Z", 0) != 0 && !listed.count(l.name) &&
        seen.insert(l.name).second)
      out.push_back(l.name);
  return out;
}

namespace {

// Output is appended, and true needs both a started command and exit status 0.
bool runTool(const std::string& cmd, std::string* output) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  return pclose(p) == 0;
}

}  // namespace

bool runNmObjects(const std::string& nm, const std::vector<std::string>& objects,
                  std::string* output) {
  std::string cmd = "'" + nm + "' --defined-only --extern-only";
  for (const std::string& o : objects) cmd += " '" + o + "'";
  return runTool(cmd + " 2>&1", output);
}

bool runNm(const std::string& nm, const std::string& module, std::string* output) {
  const std::string cmd = "'" + nm + "' -D --defined-only ";
  if (runTool(cmd + "-l '" + module + "' 2>&1", output)) return true;
  // Drops the error text of the first try, which would otherwise be parsed along with the symbols.
  output->clear();  // an nm without -l (llvm-nm): no source files, so no index check
  return runTool(cmd + "'" + module + "' 2>&1", output);
}

}  // namespace rc
