// moduleinfo.cpp - the name, description and exports that the module tooling keeps in a module
// file, read without loading the module (a host lists plug-ins it has not initialised).
#include <os2x/dos.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>

namespace os2x::dos {

namespace {

// Reads the ELF64 section table with positioned reads and turns the text of one named section into
// key and value pairs. moduleInfo drives infoSection, which opens the file, has readHeaders check
// and load the headers, then finds the section through the file's own name table. A failed check
// or read gives an empty result, so callers cannot tell an unreadable file from one without the
// section.
const char kInfoSection[] = ".os2.module";
// Sizes come from the file, so this bounds the allocation in sectionBytes; a section above 1048576
// bytes reads as empty.
const uint64_t kMaxSection = 1u << 20;

// A module file opened for reading only its headers: never a FIFO or device, nothing run.
class ModuleFile {
 public:
  // O_NONBLOCK keeps the open from waiting on a FIFO; fd_ of -1 then makes every read fail.
  explicit ModuleFile(const char* path)
      : fd_(path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1) {
    struct stat st {};
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ModuleFile() {
    if (fd_ >= 0) close(fd_);
  }
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;
  // A short read counts as failure, so callers never use partly filled data.
  bool read(uint64_t offset, void* out, size_t size) const {
    return fd_ >= 0 && offset <= uint64_t(INT64_MAX) &&
           pread(fd_, out, size, static_cast<off_t>(offset)) == ssize_t(size);
  }

 private:
  int fd_;
};

bool readHeaders(const ModuleFile& in, Elf64_Ehdr* eh, std::vector<Elf64_Shdr>* sections) {
  // The index test also rejects a file with no sections, and infoSection relies on it when it
  // indexes the name table's header.
  if (!in.read(0, eh, sizeof *eh) || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
      eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_shentsize != sizeof(Elf64_Shdr) ||
      eh->e_shstrndx >= eh->e_shnum)
    return false;
  sections->resize(eh->e_shnum);
  return in.read(eh->e_shoff, sections->data(), sizeof(Elf64_Shdr) * eh->e_shnum);
}

std::string sectionBytes(const ModuleFile& in, const Elf64_Shdr& sh) {
  if (sh.sh_size > kMaxSection) return {};
  std::string data(sh.sh_size, '\0');
  return in.read(sh.sh_offset, data.data(), data.size()) ? data : std::string();
}

std::string infoSection(const char* path) {
  ModuleFile in(path);
  Elf64_Ehdr eh{};
  std::vector<Elf64_Shdr> sections;
  if (!readHeaders(in, &eh, &sections)) return {};
  const std::string names = sectionBytes(in, sections[eh.e_shstrndx]);
  // c_str() ends in a NUL, so strcmp stops even when the name table lacks a final one.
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
    // Only the first '=' splits: "a=b=c" gives "a" and "b=c". Lines without one are dropped; order
    // and duplicates stay.
    size_t eq = line.find('=');
    if (eq != std::string::npos) info.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return info;
}

}  // namespace os2x::dos
