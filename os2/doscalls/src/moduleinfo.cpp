// moduleinfo.cpp - the name, description and exports that the module tooling keeps in a module
// file, read without loading the module (a host lists plug-ins it has not initialised).
#include <os2x/dos.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace os2x::dos {

namespace {

const char kInfoSection[] = ".os2.module";
const uint64_t kMaxSection = 1u << 20;

bool readHeaders(std::ifstream& in, Elf64_Ehdr* eh, std::vector<Elf64_Shdr>* sections) {
  if (!in.read(reinterpret_cast<char*>(eh), sizeof *eh) ||
      std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 ||
      eh->e_shentsize != sizeof(Elf64_Shdr) || eh->e_shstrndx >= eh->e_shnum)
    return false;
  sections->resize(eh->e_shnum);
  in.seekg(static_cast<std::streamoff>(eh->e_shoff));
  return bool(in.read(reinterpret_cast<char*>(sections->data()),
                      static_cast<std::streamsize>(sizeof(Elf64_Shdr) * eh->e_shnum)));
}

std::string sectionBytes(std::ifstream& in, const Elf64_Shdr& sh) {
  if (sh.sh_size > kMaxSection) return {};
  std::string data(sh.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(sh.sh_offset));
  return in.read(data.data(), static_cast<std::streamsize>(data.size())) ? data : std::string();
}

std::string infoSection(const char* path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr eh{};
  std::vector<Elf64_Shdr> sections;
  if (!readHeaders(in, &eh, &sections)) return {};
  const std::string names = sectionBytes(in, sections[eh.e_shstrndx]);
  for (const Elf64_Shdr& sh : sections)
    if (sh.sh_name < names.size() && std::strcmp(names.c_str() + sh.sh_name, kInfoSection) == 0)
      return sectionBytes(in, sh);
  return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> moduleInfo(const char* path) {
  std::istringstream lines(infoSection(path));
  std::vector<std::pair<std::string, std::string>> info;
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) info.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return info;
}

}  // namespace os2x::dos
