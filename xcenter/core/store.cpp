// store.cpp - reading, writing and keeping aside the widget store.
#include "store.h"

#include "files.h"
#include "paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace xc {
namespace {

// Turns the widget list into a small line-based text and back, and keeps the file on disk from
// being lost. load() fills entries_ from the file or falls back to the defaults, and records in
// stamp_ and synced_ what it read. save() compares against both, so that entries another process
// wrote are merged in before the file is replaced. A file that does not parse is renamed aside;
// where that is not possible, readOnly_ is set and later saves are refused. Ids come from one
// running counter and stay in memory.
const char kHeader[] = "xcenter-widgets 1";

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The inverse of escape(): backslash and t become a tab again. On false, *out holds what was
// decoded before the fault.
bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    // Steps onto the letter after the backslash; a backslash that ends the string has none and is
    // a fault.
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\':
        *out += '\\';
        break;
      case 't':
        *out += '\t';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

// Accepts the bytes 0x21 to 0x7e, so no blanks, control characters or non-ASCII. format() writes
// the class name unescaped, so a tab or line feed in it would split the line wrongly.
bool validClassName(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

std::string timeStamp() {
  char buf[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// One line of the store; false with the fault in *error.
bool parseLine(const std::string& line, StoreEntry* entry, std::string* error) {
  // Without a tab, find() gives npos and substr() takes the whole line as the class. A line that
  // starts with a tab has an empty class and is refused.
  size_t tab = line.find('\t');
  entry->widgetClass = line.substr(0, tab);
  if (!validClassName(entry->widgetClass)) {
    *error = "not a widget class name";
    return false;
  }
  if (tab == std::string::npos) {
    entry->setup.clear();
    return true;
  }
  if (!unescape(line.substr(tab + 1), &entry->setup)) {
    *error = "a backslash that is not \\\\, \\t, \\n or \\r";
    return false;
  }
  return true;
}

}  // namespace

std::string WidgetStore::lockPath() const {
  // The name a save writes (through links, also one whose target is not there yet), with the
  // links of its folder resolved: every way to name the store meets one lock.
  const std::string target = files::linkTarget(path_);
  std::string real = target;
  // realpath() fails while the folder does not exist yet; the unresolved target then names the
  // lock. The buffer it allocates is freed here.
  if (char* d = ::realpath(files::dirName(target).c_str(), nullptr)) {
    real = std::string(d) + "/" + target.substr(target.rfind('/') + 1);
    std::free(d);
  }
  return real + ".lock";
}

std::string WidgetStore::defaultPath() { return paths::configHome() + "/xcenter/widgets"; }

std::vector<StoreEntry> WidgetStore::defaults() { return {{"OZM_MASTER_QUENDAR", "", 0}}; }

std::string WidgetStore::format(const std::vector<StoreEntry>& entries) {
  std::string text = std::string(kHeader) + "\n";
  text += "# One widget a line, in bar order: widget class, a tab, setup string.\n";
  for (const StoreEntry& e : entries) text += e.widgetClass + "\t" + escape(e.setup) + "\n";
  return text;
}

bool WidgetStore::parse(const std::string& text, std::vector<StoreEntry>* entries,
                        std::string* error) {
  entries->clear();
  if (text.find('\0') != std::string::npos) {
    *error = "the file holds a zero byte";
    return false;
  }
  // Set by the first line that is neither empty nor a comment, which has to be the header; later
  // lines are entries.
  bool header = false;
  size_t start = 0;
  for (unsigned lineNo = 1; start < text.size(); ++lineNo) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts; start then lies past the end and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Accepts CRLF line ends. A carriage return that belongs to a setup string is written as an
    // escape, so it is not lost here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string fault;
    StoreEntry entry;
    if (!header) {
      header = line == kHeader;
      if (!header) fault = std::string("the first line is not \"") + kHeader + "\"";
    } else if (parseLine(line, &entry, &fault)) {
      // Entries read before a faulty line stay in *entries, so a caller has to discard them when
      // parse() fails.
      entries->push_back(entry);
    }
    if (!fault.empty()) {
      *error = "line " + std::to_string(lineNo) + ": " + fault;
      return false;
    }
  }
  if (!header) {
    *error = std::string("no \"") + kHeader + "\" line";
    return false;
  }
  return true;
}

WidgetStore::LoadResult WidgetStore::load(std::string* message) {
  std::string text, error;
  files::ReadResult r = files::readAll(path_, &text, &error, kMaxBytes);
  if (r == files::ReadResult::Ok && parse(text, &entries_, &error)) {
    assignIds();
    stamp_ = files::stampOf(path_);
    synced_ = entries_;
    return LoadResult::Loaded;
  }
  // Also replaces whatever a failed parse() left in entries_.
  entries_ = defaults();
  assignIds();
  // With no stamp and nothing synced, a store that appears later counts as foreign in full, and
  // save() appends its entries.
  stamp_ = {};
  synced_.clear();
  if (r == files::ReadResult::Missing) return LoadResult::Missing;
  *message = "the widget store " + path_ + " cannot be read (" + error + ")";
  if (r == files::ReadResult::NotRegular || !paths::homeFault(path_).empty()) {
    readOnly_ = true;  // in another user's home nothing is renamed either
    *message += "; it is left as it is and changes are not saved";
  } else if (keepAside(message)) {
    *message += "; it was kept as " + keptAside_;
  }
  *message += "; the default widgets are used";
  return LoadResult::Corrupt;
}

bool WidgetStore::keepAside(std::string* message) {
  std::string aside = path_ + ".corrupt-" + timeStamp();
  // The stamp has a resolution of one second, and rename() would replace an existing file, so a
  // taken name gets -2, then -3 and so on.
  for (int n = 2; files::exists(aside); ++n)
    aside = path_ + ".corrupt-" + timeStamp() + "-" + std::to_string(n);
  if (std::rename(path_.c_str(), aside.c_str()) == 0) {
    keptAside_ = aside;
    return true;
  }
  readOnly_ = true;
  *message += "; it could not be renamed, so it is left as it is and changes are not saved";
  return false;
}

namespace {

// entries less one of each of those (same class and setup) in minus.
std::vector<StoreEntry> without(std::vector<StoreEntry> entries,
                                const std::vector<StoreEntry>& minus) {
  // Removes one match for each entry of minus, since equal widgets may stand in the bar twice: A,
  // A, B less A leaves A, B.
  for (const StoreEntry& m : minus) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->widgetClass == m.widgetClass && it->setup == m.setup) {
        entries.erase(it);
        break;
      }
    }
  }
  return entries;
}

}  // namespace

// Another process wrote the file since this one last did: what it added stays. A file that is
// no store any more is kept aside rather than overwritten.
bool WidgetStore::keepForeignEntries(std::string* error) {
  // The file is still as this process last read or wrote it, so there is nothing to merge.
  if (files::stampOf(path_) == stamp_) return true;
  std::string text, why;
  std::vector<StoreEntry> theirs;
  files::ReadResult r = files::readAll(path_, &text, &why, kMaxBytes);
  if (r == files::ReadResult::Missing) return true;
  if (r == files::ReadResult::NotRegular) {
    *error = why;
    return false;
  }
  if (r != files::ReadResult::Ok || !parse(text, &theirs, &why)) {
    std::string message;
    if (!keepAside(&message)) {
      *error = "it changed on disk and cannot be read (" + why + ")" + message;
      return false;
    }
    return true;
  }
  // With A, B synced and A, B, C on disk, only C is added, under a new id. An entry removed here
  // is still in synced_, so it does not come back; one the other process removed stays in
  // entries_.
  for (const StoreEntry& e : without(theirs, synced_)) add(e.widgetClass, e.setup);
  return true;
}

bool WidgetStore::save(std::string* error) {
  if (readOnly_) {
    *error = "its unreadable file was left as it is";
    return false;
  }
  // Has to run before format(), so that the merged entries are part of the text written.
  if (!keepForeignEntries(error)) return false;
  const std::string text = format(entries_);
  if (text.size() > kMaxBytes) {  // the next start would refuse it and use the defaults
    *error = "it would be " + std::to_string(text.size()) + " bytes, above the " +
             std::to_string(kMaxBytes) + " that a start reads; the store on disk is kept";
    return false;
  }
  if (!files::makeDirs(files::dirName(path_), error) || !files::replaceAll(path_, text, error))
    return false;
  // Without the new stamp, the next save would take this write for another process's.
  stamp_ = files::stampOf(path_);
  synced_ = entries_;
  return true;
}

// The pointer leads into entries_ and holds only until the vector changes: add(), remove(), load()
// and a merge in save() can all invalidate it.
StoreEntry* WidgetStore::find(unsigned id) {
  for (StoreEntry& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Changes the list in memory only; save() writes it.
unsigned WidgetStore::add(const std::string& widgetClass, const std::string& setup) {
  entries_.push_back({widgetClass, setup, nextId_++});
  return entries_.back().id;
}

bool WidgetStore::remove(unsigned id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Numbering starts at 1, which leaves 0 for an entry without an id, and goes on across loads
// instead of starting over.
void WidgetStore::assignIds() {
  for (StoreEntry& e : entries_) e.id = nextId_++;
}

}  // namespace xc
