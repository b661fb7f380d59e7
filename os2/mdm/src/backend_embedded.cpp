// backend_embedded.cpp - the master volume kept in the process, starting from the level that
// MMPM/2 stored in $MMBASE\mmpm2.ini; clicks are checked by the front end and not sounded.
#define INCL_DOS
#define INCL_DOSERRORS
#include "backend.h"

#include <atomic>
#include <cctype>
#include <string>

#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

constexpr ULONG kDefaultLevel = 100;
constexpr ULONG kMaxIniBytes = 64u << 20;

// $MMBASE with one trailing ";" left off (as MMPM/2 writes it), then "\mmpm2.ini".
bool iniPath(std::string* path) {
  PCSZ value = nullptr;
  if (DosScanEnv("MMBASE", &value) != NO_ERROR || !value) return false;
  std::string dir(value);
  if (!dir.empty() && dir.back() == ';') dir.pop_back();
  *path = dir + "\\mmpm2.ini";
  return true;
}

// The whole file, when it is a regular file of at most kMaxIniBytes. DOSCALLS opens only
// regular files and never waits on one (a FIFO in its place is refused, not waited for).
bool readFile(const std::string& path, std::string* text) {
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
  if (rc != NO_ERROR) {
    if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND && rc != ERROR_OPEN_FAILED)
      report("cannot read " + path + " (OS/2 error " + std::to_string(rc) +
             "); the master volume starts at " + std::to_string(kDefaultLevel));
    return false;
  }
  FILESTATUS3 st{};
  rc = DosQueryFileInfo(file, FIL_STANDARD, &st, sizeof st);
  if (rc == NO_ERROR && st.cbFile > kMaxIniBytes) {
    DosClose(file);
    report(path + " is larger than 64 MiB and was not read; the master volume starts at " +
           std::to_string(kDefaultLevel));
    return false;
  }
  char buf[4096];
  ULONG got = 0;
  while (text->size() <= kMaxIniBytes && DosRead(file, buf, sizeof buf, &got) == NO_ERROR && got)
    text->append(buf, got);
  DosClose(file);
  if (text->size() <= kMaxIniBytes) return true;
  report(path + " is larger than 64 MiB and was not read; the master volume starts at " +
         std::to_string(kDefaultLevel));
  return false;
}

// The value behind the first "mastervolume=", when digits follow it.
bool storedLevel(const std::string& text, ULONG* level) {
  size_t at = text.find("mastervolume=");
  if (at == std::string::npos) return false;
  size_t i = at + 13;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  ULONG v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v <= 100; ++i)
    v = v * 10 + ULONG(text[i] - '0');
  *level = v > 100 ? 100 : v;
  return true;
}

ULONG bootLevel() {
  std::string path, text;
  ULONG level = kDefaultLevel;
  if (iniPath(&path) && readFile(path, &text) && storedLevel(text, &level)) {
    OS2X_TRACE("mdm", "embedded: mastervolume=%u from %s", level, path.c_str());
    return level;
  }
  OS2X_TRACE("mdm", "embedded: no stored master volume, starting at %u", kDefaultLevel);
  return kDefaultLevel;
}

class EmbeddedBackend final : public Backend {
 public:
  const char* name() const override { return "embedded"; }
  bool start(StartContext&, std::string*) override {
    level_ = bootLevel();
    return true;
  }
  ULONG query(ULONG* level) override {
    *level = level_;
    return 0;
  }
  ULONG set(ULONG level) override {
    level_ = level;
    return 0;
  }
  ULONG queryMute(BOOL* muted) override {
    *muted = muted_ ? TRUE : FALSE;
    return 0;
  }
  ULONG setMute(BOOL muted) override {
    muted_ = muted != FALSE;
    return 0;
  }
  ULONG play(const Wave&) override { return 0; }
  ULONG outputs(std::vector<MasterOutput>* out) override {
    out->push_back(MasterOutput{name(), "Embedded mixer", true});
    return 0;
  }
  void stop() override {}

 private:
  std::atomic<ULONG> level_{kDefaultLevel};
  std::atomic<bool> muted_{false};
};

}  // namespace

std::unique_ptr<Backend> makeEmbedded() { return std::make_unique<EmbeddedBackend>(); }

}  // namespace os2x::mdm
