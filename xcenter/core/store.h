// store.h - the widget store: which widgets the bar shows, in which order, with their class
// names and setup strings. A text file:
//
//   xcenter-widgets 1
//   # comment lines start with "#"; empty lines are ignored
//   OZM_MASTER_QUENDAR<TAB>BGNDCOL=CCCCCC;TEXTCOL=000000;...
//
// one widget a line, in bar order: the widget class, a tab, the setup string, in which "\\" is
// a backslash, "\t" a tab, "\n" a line feed and "\r" a carriage return. The file is replaced
// whole at every change (temporary file, flush, rename). It is read only when it is a regular
// file of at most kMaxBytes.
#ifndef XCENTER_STORE_H
#define XCENTER_STORE_H

#include "files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xc {

struct StoreEntry {
  std::string widgetClass;
  std::string setup;
  unsigned id = 0;  // in memory only: ties a bar widget to its entry
};

class WidgetStore {
 public:
  static constexpr uint64_t kMaxBytes = 1 << 20;
  // $XDG_CONFIG_HOME/xcenter/widgets, XDG_CONFIG_HOME defaulting to ~/.config.
  static std::string defaultPath();
  // One Master Volume widget with an empty setup string.
  static std::vector<StoreEntry> defaults();
  static std::string format(const std::vector<StoreEntry>& entries);
  // False with the line number and the fault in *error when text is not a store.
  static bool parse(const std::string& text, std::vector<StoreEntry>* entries, std::string* error);

  explicit WidgetStore(std::string path) : path_(std::move(path)) {}

  enum class LoadResult { Loaded, Missing, Corrupt };
  // Missing: defaults. Corrupt (unreadable, unparsable or too large): the file is renamed to
  // <path>.corrupt-<time> (keptAside()) and defaults are used; when even that rename fails, or
  // the path is no regular file (a FIFO, device or folder), the store stays read-only for this
  // run, so that it is never overwritten. *message says what happened.
  LoadResult load(std::string* message);
  // Entries that another process added to the file since it was last read or written here are
  // kept (appended). *error names the file and why it was not saved.
  bool save(std::string* error);

  // The lock of one bar per store: "<path>.lock", held until the process ends.
  // Beside the store's real path, so that a link to the store is no way round the lock.
  std::string lockPath() const;

  const std::string& path() const { return path_; }
  const std::string& keptAside() const { return keptAside_; }
  std::vector<StoreEntry>& entries() { return entries_; }
  StoreEntry* find(unsigned id);
  unsigned add(const std::string& widgetClass, const std::string& setup);
  bool remove(unsigned id);

 private:
  void assignIds();
  bool keepAside(std::string* message);
  bool keepForeignEntries(std::string* error);

  std::string path_;
  std::string keptAside_;
  std::vector<StoreEntry> entries_;
  unsigned nextId_ = 1;
  bool readOnly_ = false;
  files::Stamp stamp_;              // the file as it was last read or written here
  std::vector<StoreEntry> synced_;  // and its entries then
};

}  // namespace xc

#endif
