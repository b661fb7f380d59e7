// Master audio through the embedded backend: commands, clamping, errors, the trace, the level
// read at start from mmpm2.ini, WAVE checks and resource playback.
#define INCL_DOS
#define INCL_DOSERRORS
#define INCL_OS2MM
#include <os2.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../src/wave.h"
#include "os2x/dos.h"
#include "os2x/mdm.h"
#include "wave_builder.h"

namespace fs = std::filesystem;
using mdmtest::buildWave;
using mdmtest::WaveSpec;

namespace {

constexpr ULONG kQuery = MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING;  // 0x9002
constexpr ULONG kSet = MCI_WAIT | MCI_MASTERVOL;                              // 0x1002
// A value no level can have, since levels run from 0 to 100: if ulReturn still holds it after a
// command, the command did not write there.
constexpr ULONG kUntouched = 0xDEADBEEF;

// Collects the trace lines of one test.
struct Trace {
  std::vector<std::string> lines;
  Trace() {
    // The sink captures this object's address, so a Trace must stay where it was built, and the
    // destructor takes the sink away before `lines` is destroyed. There is one sink for the whole
    // library, so two live Traces would not both collect: the second replaces the first, and
    // whichever ends first silences the other.
    os2x::mdm::setTraceSink([this](const std::string& l) { lines.push_back(l); });
  }
  ~Trace() { os2x::mdm::setTraceSink(nullptr); }
};

class EmbeddedAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // A running backend stays in place when another is selected, so one left over from an earlier
    // test has to go first. MMBASE is cleared before the start because the backend reads its first
    // level from there; without it the level is 100, which the first step of CommandSequence
    // expects.
    os2x::mdm::shutdown();
    unsetenv("MMBASE");
    std::string report;
    ASSERT_TRUE(os2x::mdm::selectBackend("embedded", &report)) << report;
  }
  void TearDown() override {
    os2x::mdm::shutdown();
    unsetenv("MMBASE");
  }
};

// One command and what it must do: the result, ulReturn afterwards, the trace line it leaves.
struct AudioStep {
  const char* what;
  USHORT device;
  // MCI_MASTERAUDIO in every step but one, which sends another number to get
  // MCIERR_UNRECOGNIZED_COMMAND.
  USHORT message;
  ULONG flags;
  // Passes a null pointer instead of the parameter block; expectReturn must then be kUntouched, as
  // the command has no block to write to.
  bool nullParms;
  ULONG volumeIn;
  // Compared with the low 16 bits of the result.
  ULONG expectRc;
  ULONG expectReturn;       // kUntouched: the command must not write ulReturn
  const char* expectTrace;  // "" = no line
};

// Runs the steps in order against one backend, so the level one step sets is what the next one
// finds. The parameter block is new for each step, which keeps a ulReturn from an earlier query
// out of a later check.
void runSteps(const std::vector<AudioStep>& steps) {
  Trace trace;
  for (const AudioStep& s : steps) {
    MCI_MASTERAUDIO_PARMS p{0, kUntouched, s.volumeIn};
    trace.lines.clear();
    ULONG rc = mciSendCommand(s.device, s.message, s.flags, s.nullParms ? nullptr : &p, 0);
    // The last line is compared, and the count check below allows one at most, so together they
    // prove that the command left exactly the expected line or none.
    std::string line = trace.lines.empty() ? "" : trace.lines.back();
    EXPECT_EQ(rc & 0xFFFF, s.expectRc) << s.what;
    EXPECT_EQ(p.ulReturn, s.expectReturn) << s.what;
    EXPECT_EQ(line, s.expectTrace) << s.what;
    EXPECT_LE(trace.lines.size(), 1u) << s.what;
  }
}

TEST_F(EmbeddedAudio, CommandSequence) {
  // Order matters here. The clamping steps show the level in effect in the trace, not the one
  // asked for: 150 gives "set 100" and the next query gives 100. 0xFFFFFFFF must also give 100,
  // which a signed reading of the value as -1 would not. The level is then put at 30 and the
  // refused sets ask for 70, so the closing query would show 70 if one of them had slipped
  // through.
  runSteps({
      {"query at start", 0, MCI_MASTERAUDIO, kQuery, false, 0, 0, 100, "query 100"},
      {"set 40", 0, MCI_MASTERAUDIO, kSet, false, 40, 0, kUntouched, "set 40"},
      {"query 40", 0, MCI_MASTERAUDIO, kQuery, false, 0, 0, 40, "query 40"},
      {"set 150 clamps", 0, MCI_MASTERAUDIO, kSet, false, 150, 0, kUntouched, "set 100"},
      {"query after clamp", 0, MCI_MASTERAUDIO, kQuery, false, 0, 0, 100, "query 100"},
      {"set 0", 0, MCI_MASTERAUDIO, kSet, false, 0, 0, kUntouched, "set 0"},
      {"query 0", 0, MCI_MASTERAUDIO, kQuery, false, 0, 0, 0, "query 0"},
      {"set without MCI_WAIT", 0, MCI_MASTERAUDIO, MCI_MASTERVOL, false, 30, 0, kUntouched,
       "set 30"},
      {"set 0xFFFFFFFF clamps", 0, MCI_MASTERAUDIO, kSet, false, 0xFFFFFFFF, 0, kUntouched,
       "set 100"},
      {"set 30 again", 0, MCI_MASTERAUDIO, kSet, false, 30, 0, kUntouched, "set 30"},
      {"device 1", 1, MCI_MASTERAUDIO, kSet, false, 70, MCIERR_INVALID_DEVICE_ID, kUntouched, ""},
      {"device 0xFFFF query", 0xFFFF, MCI_MASTERAUDIO, kQuery, false, 0, MCIERR_INVALID_DEVICE_ID,
       kUntouched, ""},
      {"NULL parms query", 0, MCI_MASTERAUDIO, kQuery, true, 0, MCIERR_MISSING_PARAMETER,
       kUntouched, ""},
      {"NULL parms set", 0, MCI_MASTERAUDIO, kSet, true, 0, MCIERR_MISSING_PARAMETER, kUntouched,
       ""},
      {"MCI_NOTIFY", 0, MCI_MASTERAUDIO, kSet | MCI_NOTIFY, false, 70, MCIERR_INVALID_FLAG,
       kUntouched, ""},
      {"unknown flag", 0, MCI_MASTERAUDIO, kSet | 0x10000, false, 70, MCIERR_INVALID_FLAG,
       kUntouched, ""},
      {"no item flag", 0, MCI_MASTERAUDIO, MCI_WAIT, false, 70, MCIERR_MISSING_PARAMETER,
       kUntouched, ""},
      {"query without item", 0, MCI_MASTERAUDIO, MCI_WAIT | MCI_QUERYCURRENTSETTING, false, 0,
       MCIERR_MISSING_PARAMETER, kUntouched, ""},
      {"MCI_ON", 0, MCI_MASTERAUDIO, MCI_WAIT | MCI_ON, false, 0, MCIERR_UNSUPPORTED_FUNCTION,
       kUntouched, ""},
      {"MCI_OFF", 0, MCI_MASTERAUDIO, MCI_WAIT | MCI_OFF, false, 0, MCIERR_UNSUPPORTED_FUNCTION,
       kUntouched, ""},
      {"MCI_HEADPHONES", 0, MCI_MASTERAUDIO, MCI_WAIT | MCI_HEADPHONES, false, 0,
       MCIERR_UNSUPPORTED_FUNCTION, kUntouched, ""},
      {"MCI_SPEAKERS", 0, MCI_MASTERAUDIO, MCI_WAIT | MCI_SPEAKERS, false, 0,
       MCIERR_UNSUPPORTED_FUNCTION, kUntouched, ""},
      {"MCI_SAVESETTING", 0, MCI_MASTERAUDIO, kSet | MCI_SAVESETTING, false, 70,
       MCIERR_UNSUPPORTED_FUNCTION, kUntouched, ""},
      {"MCI_QUERYSAVEDSETTING", 0, MCI_MASTERAUDIO, kSet | MCI_QUERYSAVEDSETTING, false, 0,
       MCIERR_UNSUPPORTED_FUNCTION, kUntouched, ""},
      {"other message", 0, 1, kSet, false, 70, MCIERR_UNRECOGNIZED_COMMAND, kUntouched, ""},
      {"nothing above changed the level", 0, MCI_MASTERAUDIO, kQuery, false, 0, 0, 30, "query 30"},
  });
}

TEST_F(EmbeddedAudio, SelectionReportsWhatCouldNotStart) {
  std::vector<std::string> all = os2x::mdm::availableBackends();
  ASSERT_FALSE(all.empty());
  // The embedded backend comes last in the list of those available.
  EXPECT_EQ(all.back(), "embedded");
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");

  std::string report;
  // Succeeds without trying pulse, because embedded is already running; the name checked next is
  // unchanged.
  EXPECT_TRUE(os2x::mdm::selectBackend("pulse", &report)) << "a running backend stays";
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");

  // Without this the running backend would make the next call succeed, and the unknown name would
  // not be looked at.
  os2x::mdm::shutdown();
  report.clear();
  EXPECT_FALSE(os2x::mdm::selectBackend("bogus", &report));
  EXPECT_EQ(report, "bogus: unknown backend\n");
  report.clear();
  // A name that cannot be used is reported and the next one is tried. The empty name between the
  // two commas is passed over with no line of its own, so the report holds the one line about
  // "bogus".
  EXPECT_TRUE(os2x::mdm::selectBackend("bogus,,embedded", &report));
  EXPECT_EQ(report, "bogus: unknown backend\n");
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");
}

// ---- the level at start, from $MMBASE\mmpm2.ini --------------------------------------------

struct BootCase {
  const char* what;
  const char*
      mmbase;  // "DIR" = the temporary folder, "DIR;" with a ";", "OS2" = C:\ form, null = unset
  const char* ini;  // null = no file
  ULONG expect;
};

class BootLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("mdm-boot-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    os2x::mdm::shutdown();
    unsetenv("MMBASE");
    fs::remove_all(dir_);
  }
  // Turns the form named in a BootCase into a value for MMBASE. With the folder /tmp/mdm-boot-7,
  // "DIR" gives that path, "DIR;" gives it with a semicolon at the end, and any other form gives
  // C:\tmp\mdm-boot-7.
  std::string mmbase(const std::string& form) const {
    std::string d = dir_.string();
    if (form == "DIR") return d;
    if (form == "DIR;") return d + ";";
    std::string os2 = "C:" + d;  // C: is the root of the native tree
    for (char& c : os2)
      if (c == '/') c = '\\';
    return os2;
  }
  fs::path dir_;
};

TEST_F(BootLevel, FromMmpm2Ini) {
  // "075" must give 75, so the value is read as decimal; as octal it would be 61. An entry without
  // digits counts as no entry and leaves 100, while "0" is a real level. In the last case the file
  // says 42 but MMBASE does not point to it, so 100 shows that it was not read.
  const BootCase cases[] = {
      {"entry", "DIR", "[mmpm2]\r\nmastervolume=42\r\nother=1\r\n", 42},
      {"MMBASE ending in ;", "DIR;", "mastervolume=42\r\n", 42},
      {"OS/2 path syntax", "OS2", "mastervolume=42\r\n", 42},
      {"leading zero", "DIR", "mastervolume=075\r\n", 75},
      {"last line without line end", "DIR", "x=1\r\nmastervolume=7", 7},
      {"case-sensitive key", "DIR", "MasterVolume=20\r\nmastervolume=9\r\n", 9},
      {"first entry wins", "DIR", "mastervolume=11\r\nmastervolume=22\r\n", 11},
      {"above 100", "DIR", "mastervolume=150\r\n", 100},
      {"zero", "DIR", "mastervolume=0\r\n", 0},
      {"empty value", "DIR", "mastervolume=\r\n", 100},
      {"no entry", "DIR", "[mmpm2]\r\nvolume=5\r\n", 100},
      {"empty file", "DIR", "", 100},
      {"no file", "DIR", nullptr, 100},
      {"MMBASE unset", nullptr, "mastervolume=42\r\n", 100},
  };
  for (const BootCase& c : cases) {
    // Clears the previous case's file, or the case without a file would read the old one.
    fs::remove(dir_ / "mmpm2.ini");
    // Binary mode keeps the \r\n as written. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before the backend starts and reads it.
    if (c.ini) std::ofstream(dir_ / "mmpm2.ini", std::ios::binary) << c.ini;
    if (c.mmbase)
      setenv("MMBASE", mmbase(c.mmbase).c_str(), 1);
    else
      unsetenv("MMBASE");
    // The level is read when a backend starts, so each case needs a new start after its file and
    // MMBASE are in place. Otherwise the backend of the case before would stay and answer with its
    // own level.
    os2x::mdm::shutdown();
    std::string report;
    ASSERT_TRUE(os2x::mdm::selectBackend("embedded", &report)) << report;
    MCI_MASTERAUDIO_PARMS p{0, kUntouched, 0};
    EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u) << c.what;
    EXPECT_EQ(p.ulReturn, c.expect) << c.what;
  }
}

// An ini that is no regular file, or too large, is refused at once with a line to the user; the
// level starts at 100. Each case runs in a child process, so that an open that waits shows as
// a failure instead of a hung test.
struct RefusedIni {
  const char* what;
  const char* make;    // shell command run in the folder
  const char* report;  // what the line to the user must hold; "" = no line
};

// Starts the embedded backend in a child and returns the lines it reported to the user. The child
// sends the level on a first line and the reports after it, so "100\nsome line\n" gives *level 100
// and returns "some line\n". When the child gives no answer, *level is left alone and the returned
// text says why.
std::string startInChild(const std::string& mmbase, int* level) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("MMBASE", mmbase.c_str(), 1);
    std::string lines;
    os2x::mdm::setReportSink([&](const std::string& l) { lines += l + "\n"; });
    std::string report;
    os2x::mdm::selectBackend("embedded", &report);
    MCI_MASTERAUDIO_PARMS p{0, kUntouched, 0};
    mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0);
    std::string out = std::to_string(p.ulReturn) + "\n" + lines;
    ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    // Leaves without running destructors or exit handlers, so the child does not flush output
    // buffers copied from the parent or carry on with the parent's tests.
    _exit(0);
  }
  // The parent must drop its own copy of the write end: while it is open, the pipe cannot reach
  // end of file and the loop below would wait out its time even after the child had finished.
  close(fds[1]);
  pollfd pfd{fds[0], POLLIN, 0};
  std::string out;
  char buf[512];
  bool ended = false;
  // The 5 seconds apply to each wait, not to the whole loop. The loop ends well when read gives 0,
  // at the child's exit; a poll that times out leaves `ended` false.
  while (!ended && poll(&pfd, 1, 5000) > 0) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) out.append(buf, size_t(n));
    ended = n <= 0;
  }
  close(fds[0]);
  // A child stuck in opening or reading the file has to be killed first, or waitpid would block on
  // it and hang the test after all.
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!ended) return "still waiting after 5 s";
  size_t nl = out.find('\n');
  if (nl == std::string::npos) return "no answer from the child";
  *level = std::stoi(out.substr(0, nl));
  return out.substr(nl + 1);
}

TEST_F(BootLevel, RefusedIniStartsAt100) {
  // The limit is 64 * 1024 * 1024 = 67108864 bytes, and the two sizes lie on either side of it:
  // one byte more is refused, the limit itself is read. truncate fills the file up with zero bytes
  // after the entry, so the entry is still the first thing in it.
  const RefusedIni cases[] = {
      {"FIFO", "mkfifo mmpm2.ini", "mmpm2.ini"},
      {"folder", "mkdir mmpm2.ini", "mmpm2.ini"},
      {"link to /dev/zero", "ln -s /dev/zero mmpm2.ini", "mmpm2.ini"},
      {"above 64 MiB",
       "printf 'mastervolume=42\\r\\n' > mmpm2.ini && truncate -s 67108865 mmpm2.ini",
       "larger than 64 MiB"},
      {"64 MiB exactly is read",
       "printf 'mastervolume=42\\r\\n' > mmpm2.ini && truncate -s 67108864 mmpm2.ini", ""},
  };
  for (const RefusedIni& c : cases) {
    // remove_all because a case may leave a folder; for the link it removes the link and not what
    // it points to.
    fs::remove_all(dir_ / "mmpm2.ini");
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + c.make).c_str()), 0) << c.what;
    // No level is -1, so it shows that the child gave no answer.
    int level = -1;
    std::string lines = startInChild(dir_.string(), &level);
    // The expected level hangs on the case's name: one with "read" in it expects 42, all others
    // 100. Keep that word out of the name of a new case that should be refused.
    int expect = std::string(c.what).find("read") != std::string::npos ? 42 : 100;
    EXPECT_EQ(level, expect) << c.what << ": " << lines;
    if (*c.report)
      EXPECT_NE(lines.find(c.report), std::string::npos)
          << c.what << "\n  expected a line with: " << c.report << "\n  actual: " << lines;
    else
      EXPECT_EQ(lines, "") << c.what;
  }
  fs::remove_all(dir_ / "mmpm2.ini");
}

// ---- WAVE checks ----------------------------------------------------------------------------

struct WaveCase {
  const char* what;
  WaveSpec shape;
  ULONG expectRc;
};

// Gives the default shape with one edit, so a case differs from a valid image in just what it
// names. It takes a plain function pointer, so the lambdas passed in cannot capture.
WaveSpec with(void (*edit)(WaveSpec&)) {
  WaveSpec s;
  edit(s);
  return s;
}

// Parses from a buffer of exactly the image's size, so that a read past it is a heap overflow.
ULONG parseExact(const std::vector<unsigned char>& image, size_t len, os2x::mdm::Wave* w) {
  // This copy is gone when the function returns, and after a successful parse w->samples points
  // into it. Callers may compare the format and the byte count but must not read the samples.
  std::vector<unsigned char> exact(image.begin(), image.begin() + long(len));
  return os2x::mdm::parseWave(len ? exact.data() : nullptr, len, w);
}

TEST(WaveParse, TableOfImages) {
  // Every refusal has this same code, so a case passes whichever check refused it; the waveError
  // text in the failure message tells them apart.
  constexpr ULONG bad = MCIERR_INVALID_MEDIA_TYPE;
  // Among the valid shapes, the odd chunk makes the parser step over a pad byte, and an 18-byte
  // fmt chunk passes because at least 16 bytes are asked for and the rest is ignored. A data size
  // 2 bytes short is refused because a frame here has 4 bytes, so the size is no longer a multiple
  // of it.
  const WaveCase cases[] = {
      {"valid stereo 16-bit", WaveSpec{}, 0},
      {"valid mono 8-bit", with([](WaveSpec& s) { s.channels = 1, s.bits = 8; }), 0},
      {"extra odd chunk before data", with([](WaveSpec& s) { s.extraChunk = "LIST"; }), 0},
      {"fmt with extension bytes", with([](WaveSpec& s) { s.fmtSize = 18; }), 0},
      {"riff size smaller than file", with([](WaveSpec& s) { s.riffSizeDelta = -1; }), bad},
      {"riff size past the end", with([](WaveSpec& s) { s.riffSizeDelta = 1; }), bad},
      {"riff size huge", with([](WaveSpec& s) { s.riffSizeDelta = 0x7FFFFFFF; }), bad},
      {"float format", with([](WaveSpec& s) { s.format = 3; }), bad},
      {"extensible format", with([](WaveSpec& s) { s.format = 0xFFFE; }), bad},
      {"no channels", with([](WaveSpec& s) { s.channels = 0; }), bad},
      {"three channels", with([](WaveSpec& s) { s.channels = 3; }), bad},
      {"rate 0", with([](WaveSpec& s) { s.rate = 0; }), bad},
      {"rate 500000", with([](WaveSpec& s) { s.rate = 500000; }), bad},
      {"24 bits", with([](WaveSpec& s) { s.bits = 24; }), bad},
      {"block align off", with([](WaveSpec& s) { s.blockAlignDelta = 1; }), bad},
      {"byte rate off", with([](WaveSpec& s) { s.byteRateDelta = 4; }), bad},
      {"fmt too short", with([](WaveSpec& s) { s.fmtSize = 14; }), bad},
      {"data before fmt", with([](WaveSpec& s) { s.dataFirst = true; }), bad},
      {"no fmt", with([](WaveSpec& s) { s.omitFmt = true; }), bad},
      {"no data", with([](WaveSpec& s) { s.omitData = true; }), bad},
      {"data past the end", with([](WaveSpec& s) { s.dataSizeDelta = 4; }), bad},
      {"data size 0xFFFFFFFF", with([](WaveSpec& s) { s.dataSizeDelta = 0xFFFFFFFFll - 256; }),
       bad},
      {"partial frame", with([](WaveSpec& s) { s.dataSizeDelta = -2; }), bad},
      {"no frames", with([](WaveSpec& s) { s.frames = 0; }), bad},
  };
  for (const WaveCase& c : cases) {
    std::vector<unsigned char> image = buildWave(c.shape);
    os2x::mdm::Wave w;
    EXPECT_EQ(parseExact(image, image.size(), &w), c.expectRc)
        << c.what << ": " << os2x::mdm::waveError();
    // A refused parse leaves the caller's Wave as it was, so there are fields to compare only on
    // success.
    if (c.expectRc == 0) {
      EXPECT_EQ(w.channels, c.shape.channels) << c.what;
      EXPECT_EQ(w.rate, c.shape.rate) << c.what;
      EXPECT_EQ(w.bits, c.shape.bits) << c.what;
      EXPECT_EQ(w.bytes, size_t(c.shape.frames) * c.shape.channels * c.shape.bits / 8) << c.what;
    }
  }
}

TEST(WaveParse, EveryTruncationRefused) {
  std::vector<unsigned char> image = buildWave(WaveSpec{});
  os2x::mdm::Wave w;
  // Length 0 passes a null pointer, lengths below 12 are too short for the header, and from 12 on
  // the RIFF size still counts the whole image and so exceeds the len - 8 bytes that remain.
  for (size_t len = 0; len < image.size(); ++len)
    EXPECT_EQ(parseExact(image, len, &w), ULONG(MCIERR_INVALID_MEDIA_TYPE))
        << "first " << len << " bytes";
}

TEST(WaveParse, TheClickFormat) {
  WaveSpec s;
  s.frames = 20191;
  std::vector<unsigned char> image = buildWave(s);
  os2x::mdm::Wave w;
  // Called directly and not through parseExact, because the sample pointer is compared with this
  // very buffer.
  ASSERT_EQ(os2x::mdm::parseWave(image.data(), image.size(), &w), 0u);
  // 20191 frames of 2 channels at 2 bytes each: 20191 * 4 = 80764.
  EXPECT_EQ(w.bytes, 80764u);
  EXPECT_EQ(w.blockAlign, 4u);
  // The samples are not copied: they start after the 12-byte RIFF header, the fmt chunk of 8 + 16
  // bytes and the 8-byte data header, 44 in all.
  EXPECT_EQ(w.samples, image.data() + 44);
}

// ---- resource playback ---------------------------------------------------------------------

struct PlayCase {
  const char* what;
  HMODULE hmod;
  ULONG type, id, flags;
  ULONG expectRc;
};

// Each test gets a fresh embedded backend from the base class, while the resources are registered
// once for the whole suite.
class PlayResource : public EmbeddedAudio {
 protected:
  static void SetUpTestSuite() {
    WaveSpec truncated;
    // The data chunk claims 2 bytes more than the image holds.
    truncated.dataSizeDelta = 2;
    WaveSpec mono8;
    mono8.channels = 1;
    mono8.bits = 8;
    images_ = {buildWave(WaveSpec{}), buildWave(truncated), {'R', 'I', 'F', 'F'}, buildWave(mono8)};
    const ULONG ids[] = {300, 301, 302, 303};
    // The entries hold pointers into images_, so images_ has to be complete before this loop and
    // stay unchanged while the table is registered.
    for (size_t i = 0; i < images_.size(); ++i)
      table_.push_back({102, ids[i], images_[i].data(), ULONG(images_[i].size())});
    // Registered under this test program, whose module handle is 0.
    os2x::dos::registerResources(reinterpret_cast<const void*>(&PlayResource::SetUpTestSuite),
                                 table_.data(), table_.size());
  }
  static void TearDownTestSuite() {
    // The address must be the one given at registration, as it identifies the module whose
    // resources are taken away.
    os2x::dos::unregisterResources(reinterpret_cast<const void*>(&PlayResource::SetUpTestSuite));
  }
  static inline std::vector<std::vector<unsigned char>> images_;
  static inline std::vector<os2x::dos::ResourceEntry> table_;
};

TEST_F(PlayResource, Table) {
  // A resource is found by module, type and id together: id 300 under type 2 is as absent as id
  // 399 under type 102. The second click is accepted right after the first, without waiting for it
  // to end.
  const PlayCase cases[] = {
      {"the click", 0, 102, 300, MCI_ASYNC, 0},
      {"a second click at once", 0, 102, 300, MCI_ASYNC, 0},
      {"owner is parent", 0, 102, 300, MCI_ASYNC | MCI_OWNERISPARENT, 0},
      {"mono 8-bit", 0, 102, 303, MCI_ASYNC, 0},
      {"data past the end", 0, 102, 301, MCI_ASYNC, MCIERR_INVALID_MEDIA_TYPE},
      {"four bytes", 0, 102, 302, MCI_ASYNC, MCIERR_INVALID_MEDIA_TYPE},
      {"no such id", 0, 102, 399, MCI_ASYNC, MCIERR_RESOURCE_NOT_FOUND},
      {"no such type", 0, 2, 300, MCI_ASYNC, MCIERR_RESOURCE_NOT_FOUND},
      {"no such module", 4242, 102, 300, MCI_ASYNC, MCIERR_RESOURCE_NOT_FOUND},
      {"unknown flag", 0, 102, 300, MCI_ASYNC | 0x100, MCIERR_INVALID_FLAG},
      {"synchronous", 0, 102, 300, 0, MCIERR_UNSUPPORTED_FUNCTION},
      {"repeat", 0, 102, 300, MCI_ASYNC | MCI_REPEAT, MCIERR_UNSUPPORTED_FUNCTION},
  };
  Trace trace;
  for (const PlayCase& c : cases) {
    trace.lines.clear();
    ULONG rc = mciPlayResource(0, c.hmod, c.type, c.id, c.flags, nullptr, 0);
    EXPECT_EQ(rc, c.expectRc) << c.what;
    std::vector<std::string> expect;
    // An accepted play leaves exactly one line, such as "play 102 300", and a refused one leaves
    // none, so the whole list is compared.
    if (c.expectRc == 0)
      expect.push_back("play " + std::to_string(c.type) + " " + std::to_string(c.id));
    EXPECT_EQ(trace.lines, expect) << c.what;
  }
}

}  // namespace
