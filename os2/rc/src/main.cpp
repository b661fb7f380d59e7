// rc: the resource compiler.
//
//   rc [-I dir]... -o out.cpp [--depfile out.d] script.rc
//       C++ source that embeds the resources of the script and registers them with DOSCALLS
//       while the module is loaded.
//   rc --def module.def --version-script out.map --module-source out.cpp
//       the linker version script that exports only the .def's names, and the source that
//       puts the module's name and description into its .os2.module section.
//   rc --check-exports module.def module.so [object.o ...] [--nm nm]
//       compares `nm -D --defined-only -l module.so` with the .def; exit 1 with the differences,
//       an entry listed under the comment of a source file it does not live in among them. With
//       the module's objects, also every C function they define that the .def does not list
//       (the version script would have hidden it).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "emit.h"
#include "exports.h"
#include "text.h"

namespace {

int usage() {
  std::cerr << "usage: rc [-I dir]... -o out.cpp [--depfile out.d] script.rc\n"
               "       rc --def module.def --version-script out.map --module-source out.cpp\n"
               "       rc --check-exports module.def module.so [object.o ...] [--nm nm]\n";
  return 2;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "rc: cannot write " << path << "\n";
  return bool(out);
}

struct Args {
  std::vector<std::string> includes, inputs;
  std::string out, depfile, def, versionScript, moduleSource, check, nm = "nm";
};

bool parseArgs(int argc, char** argv, Args* a) {
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto value = [&](std::string* dst) {
      if (i + 1 >= argc) return false;
      *dst = argv[++i];
      return true;
    };
    bool ok = true;
    if (s == "-I") {
      std::string d;
      ok = value(&d);
      a->includes.push_back(d);
    } else if (s.rfind("-I", 0) == 0)
      a->includes.push_back(s.substr(2));
    else if (s == "-o")
      ok = value(&a->out);
    else if (s == "--depfile")
      ok = value(&a->depfile);
    else if (s == "--def")
      ok = value(&a->def);
    else if (s == "--version-script")
      ok = value(&a->versionScript);
    else if (s == "--module-source")
      ok = value(&a->moduleSource);
    else if (s == "--check-exports")
      ok = value(&a->check);
    else if (s == "--nm")
      ok = value(&a->nm);
    else if (!s.empty() && s[0] == '-')
      return false;
    else
      a->inputs.push_back(s);
    if (!ok) return false;
  }
  return true;
}

int compileScript(const Args& a) {
  if (a.inputs.size() != 1 || a.out.empty()) return usage();
  rc::Script script = rc::readScript(a.inputs[0], {a.includes});
  if (!writeFile(a.out, rc::resourceSource(script, a.inputs[0]))) return 1;
  if (!a.depfile.empty() && !writeFile(a.depfile, rc::depFile(a.out, script.inputs))) return 1;
  return 0;
}

int compileDef(const Args& a) {
  if (a.versionScript.empty() || a.moduleSource.empty() || !a.inputs.empty()) return usage();
  rc::ModuleDef def = rc::readDef(a.def);
  return writeFile(a.versionScript, rc::versionScript(def)) &&
                 writeFile(a.moduleSource, rc::moduleSource(def, a.def))
             ? 0
             : 1;
}

int checkExports(const Args& a) {
  if (a.inputs.empty()) return usage();
  rc::ModuleDef def = rc::readDef(a.check);
  std::string out, objects;
  const std::vector<std::string> objectFiles(a.inputs.begin() + 1, a.inputs.end());
  if (!rc::runNm(a.nm, a.inputs[0], &out) ||
      (!objectFiles.empty() && !rc::runNmObjects(a.nm, objectFiles, &objects))) {
    std::cerr << "rc: " << a.nm << " failed on " << a.inputs[0] << ":\n" << out << objects;
    return 1;
  }
  auto problems = rc::compareExports(def, rc::nmSymbols(out), rc::nmSources(out));
  for (const std::string& name : rc::unlistedEntryPoints(def, objects))
    problems.push_back("an entry point of its objects is not in the .def: " + name);
  for (const auto& p : problems) std::cerr << a.inputs[0] << ": " << p << "\n";
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (!parseArgs(argc, argv, &a)) return usage();
  try {
    if (!a.check.empty()) return checkExports(a);
    if (!a.def.empty()) return compileDef(a);
    return compileScript(a);
  } catch (const std::exception& e) {
    std::cerr << "rc: " << e.what() << "\n";
    return 1;
  }
}
