// badinput_test.cpp - bad input end to end through the real xcenter: odd setup strings, store
// files that are truncated, binary or huge, odd MMBASE values, plug-in folders with broken
// modules. Every run ends normally (no signal, no sanitizer report), the widget still comes up,
// and no file's content is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>

#include "e2e_support.h"
#include "os2x/pm.h"

namespace {

using e2e::Sandbox;

// Opens the store texts below, except the two cases that cut it short or replace it with noise.
const std::string kHeader = "xcenter-widgets 1\n";

// A sanitizer can end a process with a plain exit code, so its report is looked for in stderr
// besides the signal. The exit code itself is left to the caller.
void expectCleanEnd(const e2e::Result& r) {
  EXPECT_EQ(r.signal, 0) << "killed by a signal\n" << r.err;
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// Width of the first widget's window in its screenshot, 0 when there is none.
LONG shotWidth(const Sandbox& sb, const std::string& rel) {
  // A missing or unreadable picture gives 0, so one check for a width above 0 covers both the shot
  // and the widget in it.
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  return os2x::pm::readPng(sb.path(rel), &px, &cx, &cy) ? cx : 0;
}

// Compares whole contents and ignores names, so a file that was moved aside under another name
// still counts as kept.
bool someFileHolds(const Sandbox& sb, const std::string& dir, const std::string& bytes) {
  for (const std::string& f : sb.files(dir))
    if (sb.read(dir + "/" + f) == bytes) return true;
  return false;
}

// The fixed seed makes the same bytes on each run, so a failing case can be repeated. The cast
// keeps the low 8 bits of each number, which lets zero bytes and line ends occur too.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

struct StoreCase {
  const char* name;
  std::string bytes;
  // Also picks the script: with false the run only quits and no screenshot is expected. Only
  // "truncated line" has false, where a whole header is followed by a cut class name.
  bool widget;  // the Master Volume widget comes up (from the store or from the defaults)
};

TEST(BadInput, StoreFiles) {
  const std::string q = "OZM_MASTER_QUENDAR\t";
  const StoreCase cases[] = {
      {"odd keys", kHeader + q + "=;;;==;BGNDCOL;bgndcol=;=FF0000;\x01\x02=3;\n", true},
      {"odd values",
       kHeader + q + "BGNDCOL=zz;TEXTCOL=#;VOLMCOL=0x;MUTECOL=FFFFFFFFFFFFFFFF;VOLBGND=-1;\n",
       true},
      {"long value", kHeader + q + "BGNDCOL=" + std::string(70000, '7') + ";\n", true},
      {"many entries",
       kHeader +
           [] {
             // One line with 3000 settings, K0=1; to K2999=1;. The lambda captures nothing, so the
             // class name is spelled out instead of taken from q.
             std::string s;
             for (int i = 0; i < 3000; ++i) s += "K" + std::to_string(i) + "=1;";
             return "OZM_MASTER_QUENDAR\t" + s + "\n";
           }(),
       true},
      {"unknown class", kHeader + "NO_SUCH_CLASS\tA=1;\n" + q + "\n", true},
      {"truncated header", "xcenter-widg", true},
      {"truncated line", kHeader + "OZM_MAS", false},
      {"binary", randomBytes(4096, 7), true},
      {"binary after header", kHeader + randomBytes(2048, 9), true},
      {"huge",
       kHeader +
           [] {
             // About 3 MB of lines for unknown classes; the known class comes last, behind all of
             // them.
             std::string s;
             for (int i = 0; i < 100000; ++i)
               s += "NO_CLASS_" + std::to_string(i) + "\tBGNDCOL=102030;\n";
             return s;
           }() +
           "OZM_MASTER_QUENDAR\t\n",
       true},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    // The store has to be in place before the bar starts, and each case gets a new sandbox so that
    // no file is left from the case before.
    sb.write(sb.store(), c.bytes);
    // Without a widget there are no widget coordinates to move to: the script only ends.
    const e2e::Result r =
        sb.run({"--headless"}, c.widget ? "move 30 3\nclick\nshot s.png\nquit\n" : "quit\n");
    expectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.widget) {
      EXPECT_GT(shotWidth(sb, "s.png"), 0) << r.err;
    }
    // Searches the whole folder, not just the store's own path, since the bar may write a new
    // store as long as the old bytes remain in some file.
    EXPECT_TRUE(someFileHolds(sb, "config/xcenter", c.bytes)) << "the store's bytes are gone";
  }
}

struct MmbaseCase {
  const char* name;
  // Runs before the bar starts and may create files in the sandbox as well as answer the value.
  std::function<std::string(Sandbox&)> value;  // MMBASE, after preparing the sandbox
  // Runs after the bar has ended. Null where a normal end and a visible widget are all that is
  // expected.
  std::function<void(Sandbox&)> check;
  const char* refused = nullptr;  // a setting refused at start: exit 1 with this said
};

TEST(BadInput, MmbaseValues) {
  const std::string ini = "[mmpm2]\r\nmastervolume=75\r\n";
  const MmbaseCase cases[] = {
      {"empty: the per-user folder, as when unset", [](Sandbox&) { return std::string(); },
       [](Sandbox& sb) {
         // The case itself writes no ini, so the key can be there only if the run put it there.
         EXPECT_NE(sb.read("data/xcenter/mmos2/mmpm2.ini").find("mastervolume="),
                   std::string::npos);
       }},
      {"long", [](Sandbox& sb) { return sb.path(std::string(300, 'd')); }, nullptr},
      {"249 characters",
       [](Sandbox& sb) {
         // Pads the sandbox path to exactly 249 characters: a path of 30 gets 219 letters. The
         // path must not be longer than 249 itself, because the count is unsigned.
         std::string p = sb.path("");
         return p + std::string(249 - p.size(), 'e');
       },
       nullptr},
      {"relative",
       [&](Sandbox& sb) {
         sb.write("rel/mmpm2.ini", ini);
         return std::string("rel");
       },
       [&](Sandbox& sb) {
         const std::string text = sb.read("rel/mmpm2.ini");
         // The level may be any number, since the script drags the slider, but regex_match spans
         // the whole text, so the section line, the key and both CR LF pairs must be there with
         // nothing added.
         EXPECT_TRUE(std::regex_match(text, std::regex("\\[mmpm2\\]\r\nmastervolume=[0-9]+\r\n")))
             << text;
       }},
      {"a file",
       [&](Sandbox& sb) {
         // The file holds valid ini text, so even a bar that took it for the ini would have a
         // level to change in it; the check wants it byte for byte as written.
         sb.write("plain.txt", ini);
         return sb.path("plain.txt");
       },
       [&](Sandbox& sb) {
         EXPECT_EQ(sb.read("plain.txt"), ini) << "a file named by MMBASE changed";
       }},
      {"semicolons", [](Sandbox& sb) { return sb.path("x") + ";;"; }, nullptr},
      {"drive letter", [](Sandbox&) { return std::string("Q:\\MMOS2"); }, nullptr},
  };
  for (const MmbaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    // The value function is called here, so its files exist before the run that follows.
    sb.setEnv("MMBASE", c.value(sb));
    const e2e::Result r = sb.run({"--headless"}, "drag 25 3 60 3 6\nshot s.png\nquit\n");
    expectCleanEnd(r);
    if (c.refused) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(shotWidth(sb, "s.png"), 0) << r.err;
    if (c.check) c.check(sb);
  }
}

struct PluginCase {
  const char* name;
  // Must create the folder, because its path is handed to the bar right afterwards.
  std::function<void(Sandbox&)> prepare;  // fills the folder "broken"
  const char* says;                       // what the host's report names
};

TEST(BadInput, BrokenPluginFolders) {
  namespace fs = std::filesystem;
  const std::string built = HARDENING_PLUGINS;
  const PluginCase cases[] = {
      {"not ELF",
       [](Sandbox& sb) { sb.write("broken/notelf.so", "#!/bin/sh\necho not a module\n"); },
       "NOTELF"},
      {"empty file", [](Sandbox& sb) { sb.write("broken/empty.so", ""); }, "EMPTY"},
      {"random bytes", [](Sandbox& sb) { sb.write("broken/noise.so", randomBytes(5000, 3)); },
       "NOISE"},
      {"ELF without entry points",
       [&](Sandbox& sb) {
         // copy_file does not create folders, so this small file is written first to bring
         // "broken" into being.
         sb.write("broken/x", "");
         fs::copy_file(built + "/noentry.so", sb.path("broken/noentry.so"),
                       fs::copy_options::overwrite_existing);
       },
       "NOENTRY"},
      {"init answers 0",
       [&](Sandbox& sb) {
         sb.write("broken/x", "");
         fs::copy_file(built + "/initzero.so", sb.path("broken/initzero.so"));
       },
       "initzero refuses"},
      {"init answers 0 silently",
       [&](Sandbox& sb) {
         // Makes initzero.so refuse without filling in its message, so the report can only name
         // the module. The case before it expects the module's own text instead.
         sb.setEnv("INITZERO_SILENT", "1");
         sb.write("broken/x", "");
         fs::copy_file(built + "/initzero.so", sb.path("broken/initzero.so"));
       },
       "INITZERO"},
      {"a folder named like a module", [](Sandbox& sb) { sb.write("broken/dir.so/x", ""); },
       nullptr},
  };
  for (const PluginCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    c.prepare(sb);
    // The broken folder is added ahead of the good one, so a host that gave up at the first bad
    // module would not show the widget.
    sb.addPluginDir(sb.path("broken"));
    sb.addPluginDir(KESTRAM_DIR);
    sb.write(sb.store(), kHeader + "OZM_MASTER_QUENDAR\t\n");
    const e2e::Result r = sb.run({"--headless"}, "shot s.png\nquit\n");
    expectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(shotWidth(sb, "s.png"), 0) << "the good plug-in must still work\n" << r.err;
    // Null for the folder named like a module: it must do no harm, but no report about it is
    // demanded.
    if (c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << "no report naming it:\n" << r.err;
    }
  }
}

}  // namespace
