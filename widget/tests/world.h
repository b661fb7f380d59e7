// world.h - a PM session with a bar, the tests' host module and a freshly loaded KESTRAM, for one
// test case at a time (each case runs in a child process of its own, see Isolated).
#ifndef WIDGET_TESTS_WORLD_H
#define WIDGET_TESTS_WORLD_H

#define INCL_DOS
#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include <os2.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testhost.h"
#include "xcenter.h"

// Runs fn in a child process, so that it loads the module and PM afresh; the child's failures
// are printed there and make this case fail. The child's files lie in a folder of its own under
// $TMPDIR (or /tmp), with drive C: mapped into it and MMBASE unset; the folder is removed when
// the child passed, and named in the failure when it did not.
void Isolated(const std::string &what, const std::function<void()> &fn);

struct Msg {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

// Calls of GpiLoadBitmap and GpiDeleteBitmap made by anybody in the process (counted on the way
// to the real PM).
struct BitmapCalls {
  std::vector<ULONG> loadedIds;
  std::map<HBITMAP, ULONG> idOfHandle;
  std::vector<HBITMAP> deleted;
  std::vector<ULONG> DeletedIds() const;
  // Handles come back into use once deleted: loads minus deletes of each, and deletes of a
  // handle that was not loaded at the time.
  std::map<HBITMAP, int> live;
  int cStrayDeletes = 0;
  size_t LiveCount() const;
};
BitmapCalls &bitmapCalls();

// DosAllocMem for everybody in the process: passed on to DOSCALLS, or, while fFail is set,
// answered with ERROR_NOT_ENOUGH_MEMORY (and counted), so that a pool cannot grow.
struct MemoryObjects {
  bool fFail = false;
  int cRefused = 0;
};
MemoryObjects &memoryObjects();

// mciSendCommand for everybody in the process: passed on to MDM, or, while fFailQueries is set,
// a master-volume query answered with MCIERR_DEVICE_NOT_READY and ulStaleReturn left in
// ulReturn (as a service that lost its server might leave it).
struct MasterAudioFaults {
  bool fFailQueries = false;
  ULONG ulStaleReturn = 0;
  int cFailed = 0;
};
MasterAudioFaults &masterAudioFaults();

class World {
 public:
  explicit World(const std::string &hostVariant = "full", bool fInit = true);
  ~World();

  // The plug-in entry points and what WgtInitModule answered.
  HMODULE hmodHost = 0, hmodWidget = 0;
  PFNWGTINITMODULE pfnInit = nullptr;
  PFNWGTUNINITMODULE pfnUnInit = nullptr;
  PFNWGTQUERYVERSION pfnVersion = nullptr;
  PFNWP pfnWinProc = nullptr;
  PCXCENTERWIDGETCLASS pClasses = nullptr;
  ULONG ulInit = 0;
  char szError[500] = {};
  THOSTSTATS *pStats = nullptr;

  HAB hab = 0;
  HWND hwndBar = 0;
  std::vector<std::string> audio;  // "query V", "set V", "play TYPE ID"
  std::vector<std::string> saved;  // strings sent with XCM_SAVESETUP
  std::vector<Msg> defMsgs;        // what reached the default widget procedure

  ULONG Init();
  // Widgets created from now on get font instead of the one they ask for.
  void GiveFont(const std::string &font);
  // A widget like the host makes one: created, asked its size, sized to (size, cy).
  HWND Create(const std::string &setup, LONG cy = 20, LONG x = 0);
  XCENTERWIDGET &Record(HWND hwnd);
  SIZEL QuerySize(HWND hwnd);
  void Resize(HWND hwnd, LONG cy);

  // Input at widget coordinates.
  void MoveTo(HWND hwnd, LONG x, LONG y);
  void Button(bool fDown);
  void ClickAt(HWND hwnd, LONG x, LONG y);
  void MiddleClickAt(HWND hwnd, LONG x, LONG y);  // button 3 pressed and released
  void Drop(HWND hwnd, LONG x, LONG y, ULONG ulAttr, LONG lRgb);
  void Pump();

  // Pixels, y up from the window's bottom row.
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  void Snap(HWND hwnd);
  uint32_t At(LONG x, LONG y) const { return px[size_t(cy - 1 - y) * size_t(cx) + size_t(x)]; }

  // The module's own pool: 1 when p is a live block (and frees it), else 0 or -1.
  int ModuleFree(void *p);
  void *ModuleAlloc(unsigned long cb);
  // What the host record of the last Create held before the window was asked to be made, and
  // the record itself (also when the window was refused).
  PVOID pvUserBefore = nullptr;
  std::string className = "OZM_MASTER_QUENDAR";  // of the windows Create makes
  XCENTERWIDGET &LastRecord() { return records_.back(); }
  std::vector<std::string> TakeAudio();
  void SetVolume(ULONG ulVolume);  // as another program would
  // Press at (x, y), move through xs, release.
  void Drag(HWND hwnd, LONG x, LONG y, const std::vector<LONG> &xs, LONG yMove = 3);

 private:
  std::deque<XCENTERWIDGET> records_;
  std::deque<std::string> setups_;
  ULONG idNext_ = 100;
  POINTL ptlPointer_ = {0, 0}, ptlLastPress_ = {-100, -100};
};

extern World *pWorld;

// Files of a case: a fresh directory inside the case's folder, MMBASE pointing at it, and the embedded master volume
// starting from the mastervolume= line written there.
std::string MakeTempDir();
void WriteText(const std::string &path, const std::string &text);
bool ReadText(const std::string &path, std::string *text);
std::string StartAtVolume(int volume);  // returns the directory

// The widths of "100" that cases run the widget at, and the font that gives each.
struct FontWidth {
  const char *font;
  LONG W;
};
extern const FontWidth kFontWidths[4];

// Colours of the painting cases, all distinct from the bitmaps' colours.
constexpr LONG kBack = 0x102030, kText = 0xF0E0D0, kVolm = 0x00C000, kMute = 0xC00000,
               kBarBack = 0x000040;
extern const char kColourSetup[];

// What a widget of kColourSetup should show.
struct Look {
  LONG lBarEnd;
  bool fMuted = false;
  std::string text;
  LONG offset = 0;         // vertical centring
  unsigned idSpeaker = 0;  // 0: 305 or 307 by fMuted
  unsigned idDown = 301, idUp = 303;
  LONG W = 15;  // width of "100"
  // When set, only this area was repainted since the window was filled with kMarker.
  const RECTL *prclRepainted = nullptr;
};
constexpr LONG kMarker = 0x5A5A5A;
void FillWindow(HWND hwnd, LONG lRgb);
// Every pixel of the window against the look; the number is checked by where its ink lies.
void ExpectLook(World &w, HWND hwnd, const Look &look);

#endif
