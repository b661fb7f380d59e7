// trust_test.cpp - what others can change is never run or written through: modules and plug-in
// folders that someone else can write are refused before their code runs (DOSCALLS and the real
// bar), and the widget store in odd roles (FIFO, folder, device, too large, planted temporary
// names, a folder it cannot write) neither blocks the bar nor loses anything nor fails in silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "e2e_support.h"
#include "os2x/dos.h"
#include "os2x/pm.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;
using e2e::Result;
using e2e::Sandbox;

const std::string kModule = std::string(HARDENING_PLUGINS) + "/ctormark.so";

// Lines of text that hold part.
int countLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (const std::string& l : e2e::splitLines(text)) n += contains(l, part);
  return n;
}

// A run that may not hang: killed after 20 s, which the caller sees as a signal.
Result runBounded(Sandbox& sb, const std::vector<std::string>& args, const std::string& script) {
  int polls = 0;
  return sb.wait(sb.spawn(args, script), [&](pid_t pid) {
    if (++polls == 1000) kill(pid, SIGKILL);
  });
}

LONG shotWidth(const Sandbox& sb, const std::string& rel) {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  return os2x::pm::readPng(sb.path(rel), &px, &cx, &cy) ? cx : 0;
}

// ---- modules ---------------------------------------------------------------------------------

struct ModuleCase {
  const char* what;
  // Lays out the case under root (a fresh folder) and returns the module's path.
  std::function<std::string(const std::string& root)> prepare;
  bool loads;
  std::function<std::string(const std::string& root)> why;  // part of the refusal
  bool needsRoot = false;
};

std::string place(const std::string& dir, mode_t dirMode, mode_t fileMode) {
  fs::create_directories(dir);
  const std::string file = dir + "/ctormark.so";
  fs::copy_file(kModule, file, fs::copy_options::overwrite_existing);
  chmod(file.c_str(), fileMode);
  chmod(dir.c_str(), dirMode);
  return file;
}

std::string nobodysCopy(const std::string& dir, bool folderToo) {
  uid_t uid = 0;
  gid_t gid = 0;
  e2e::nobody(&uid, &gid);
  std::string file = place(dir, 0755, 0644);
  if (lchown(file.c_str(), uid, gid) != 0 || (folderToo && lchown(dir.c_str(), uid, gid) != 0))
    ADD_FAILURE() << "chown " << file;
  return file;
}

// The owning test of the rule: DosLoadModule loads nothing that someone other than root or this
// process's user can change, and says why before any of its code runs.
TEST(ModuleTrust, DosLoadModuleRefusesWhatOthersCanChange) {
  uid_t uid = 0;
  gid_t gid = 0;
  const bool root = e2e::nobody(&uid, &gid);
  const ModuleCase cases[] = {
      {"ours, 0644 in a 0755 folder",
       [](const std::string& r) { return place(r + "/ok", 0755, 0644); }, true, nullptr},
      {"in a sticky folder that all can write (as /tmp)",
       [](const std::string& r) { return place(r + "/sticky", 01777, 0644); }, true, nullptr},
      {"in a folder that all can write",
       [](const std::string& r) { return place(r + "/ww", 0777, 0644); }, false,
       [](const std::string& r) { return "the folder " + r + "/ww can be written by every user"; }},
      {"in a folder that its group can write",
       [](const std::string& r) { return place(r + "/gw", 0775, 0644); }, false,
       [](const std::string& r) { return "the folder " + r + "/gw can be written by its group"; }},
      {"a folder further up that all can write",
       [](const std::string& r) {
         std::string file = place(r + "/up/down", 0755, 0644);
         chmod((r + "/up").c_str(), 0777);
         return file;
       },
       false,
       [](const std::string& r) { return "the folder " + r + "/up can be written by every user"; }},
      {"a module that all can write",
       [](const std::string& r) { return place(r + "/wf", 0755, 0666); }, false,
       [](const std::string& r) { return r + "/wf/ctormark.so can be written by every user"; }},
      {"a module that its group can write",
       [](const std::string& r) { return place(r + "/gf", 0755, 0664); }, false,
       [](const std::string& r) { return r + "/gf/ctormark.so can be written by its group"; }},
      {"a link from a good folder into a folder that all can write",
       [](const std::string& r) {
         std::string target = place(r + "/open", 0777, 0644);
         fs::create_directories(r + "/good");
         fs::create_symlink(target, r + "/good/ctormark.so");
         return r + "/good/ctormark.so";
       },
       false,
       [](const std::string& r) {
         return "the folder " + r + "/open can be written by every user";
       }},
      {"a FIFO named like a module",
       [](const std::string& r) {
         fs::create_directories(r + "/fifo");
         mkfifo((r + "/fifo/ctormark.so").c_str(), 0644);
         return r + "/fifo/ctormark.so";
       },
       false, [](const std::string& r) { return r + "/fifo/ctormark.so is not a regular file"; }},
      {"a module of another user",
       [](const std::string& r) { return nobodysCopy(r + "/theirs", false); }, false,
       [](const std::string& r) {
         return r + "/theirs/ctormark.so belongs to user 65534, neither root nor the user";
       },
       true},
      {"a folder of another user (a build tree made again by someone else)",
       [](const std::string& r) { return nobodysCopy(r + "/theirdir", true); }, false,
       [](const std::string& r) { return "the folder " + r + "/theirdir belongs to user 65534"; },
       true},
  };
  mvtest::TempFolder folder("xctrust");
  const std::string base = fs::canonical(folder.path()).string();
  int n = 0;
  for (const ModuleCase& c : cases) {
    if (c.needsRoot && !root) {
      std::printf("skipped \"%s\": needs root to hand a file to another user\n", c.what);
      continue;
    }
    const std::string root = base + "/" + std::to_string(++n);
    fs::create_directories(root);
    chmod(root.c_str(), 0755);
    const std::string mark = root + ".mark";
    setenv("CTORMARK", mark.c_str(), 1);
    const std::string module = c.prepare(root);
    std::string why;
    const bool trusted = os2x::dos::trustedPath(module.c_str(), false, &why);
    HMODULE hmod = NULLHANDLE;
    char failName[CCHMAXPATH] = {};
    APIRET rc = DosLoadModule(failName, sizeof failName, module.c_str(), &hmod);
    const bool ran = access(mark.c_str(), F_OK) == 0;
    EXPECT_EQ(trusted, c.loads) << c.what << ": " << why;
    EXPECT_EQ(rc, c.loads ? NO_ERROR : APIRET(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_EQ(ran, c.loads) << c.what << ": its code " << (ran ? "ran" : "did not run");
    if (c.why) {
      const std::string want = c.why(root);
      EXPECT_TRUE(contains(why, want))
          << c.what << "\n expected: " << want << "\n   actual: " << why;
    }
    if (hmod) DosFreeModule(hmod);
  }
  unsetenv("CTORMARK");
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(base, ec)) chmod(e.path().c_str(), 0755);
}

// The wiring in the real bar: a planted module is refused by name with the reason and its code
// never runs, not even for --list; the good plug-in still works. The trusted control shows that
// the fixture's code does run when it is loaded.
TEST(PluginTrust, TheRealBarRefusesPlantedModulesBeforeTheyRun) {
  uid_t uid = 0;
  gid_t gid = 0;
  const bool root = e2e::nobody(&uid, &gid);
  const struct {
    const char* what;
    std::function<std::string(Sandbox&)> prepare;  // the plug-in folder
    std::vector<std::string> args;
    bool ran;
    std::string says;  // part of the standard error, with <dir> for the plug-in folder
    bool needsRoot;
  } cases[] = {
      {"trusted, the bar",
       [](Sandbox& sb) {
         place(sb.path("p"), 0755, 0644);
         return sb.path("p");
       },
       {"--headless"},
       true,
       "plug-in CTORMARK (<dir>/ctormark.so) is not a widget plug-in",
       false},
      {"trusted, --list",
       [](Sandbox& sb) {
         place(sb.path("p"), 0755, 0644);
         return sb.path("p");
       },
       {"--list"},
       false,
       "",
       false},
      {"a folder that all can write",
       [](Sandbox& sb) {
         place(sb.path("p"), 0777, 0644);
         return sb.path("p");
       },
       {"--headless"},
       false,
       "plug-in folder <dir> is refused: the folder <dir> can be written by every user",
       false},
      {"a folder that all can write, --list",
       [](Sandbox& sb) {
         place(sb.path("p"), 0777, 0644);
         return sb.path("p");
       },
       {"--list"},
       false,
       "plug-in folder <dir> is refused",
       false},
      {"a module of another user",
       [](Sandbox& sb) {
         nobodysCopy(sb.path("p"), false);
         return sb.path("p");
       },
       {"--headless"},
       false,
       "plug-in CTORMARK (<dir>/ctormark.so) is refused before loading: <dir>/ctormark.so belongs "
       "to user 65534",
       true},
      {"a module of another user, --list",
       [](Sandbox& sb) {
         nobodysCopy(sb.path("p"), false);
         return sb.path("p");
       },
       {"--list"},
       false,
       "is refused before loading",
       true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) {
      std::printf("skipped \"%s\": needs root to hand a file to another user\n", c.what);
      continue;
    }
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.setEnv("CTORMARK", sb.path("mark"));
    const std::string dir = c.prepare(sb);
    sb.addPluginDir(dir);
    sb.addPluginDir(KESTRAM_DIR);
    Result r = runBounded(sb, c.args, "shot s.png\nquit\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sb.exists("mark"), c.ran) << "the module's code " << (c.ran ? "did not run" : "ran");
    std::string says = c.says;
    for (size_t at; (at = says.find("<dir>")) != std::string::npos;) says.replace(at, 5, dir);
    EXPECT_TRUE(contains(r.err, says)) << "expected: " << says << "\nin: " << r.err;
    if (c.args[0] == "--headless") {
      EXPECT_EQ(shotWidth(sb, "s.png"), 65) << "the good plug-in still works\n" << r.err;
    } else {
      EXPECT_TRUE(contains(r.out, "KESTRAM")) << r.out;
    }
    chmod(dir.c_str(), 0755);  // so that the sandbox can go
  }
}

// ---- the widget store --------------------------------------------------------------------------

const std::string kScript = "move 30 3\nshot s.png\ndrop bg 112233\ndrop bg 445566\nquit\n";

// The store in each odd role: the bar comes up at once with the default widget, says what it
// found, leaves it as it was (or keeps it aside whole), and says once that it cannot save.
TEST(StoreTrust, StoreInOddRolesThroughTheRealBar) {
  const std::string big = "xcenter-widgets 1\n" + std::string(2 << 20, '#');
  auto keptAsideWhole = [&](Sandbox& sb) {
    for (const std::string& f : sb.files("config/xcenter"))
      if (f.rfind("widgets.corrupt-", 0) == 0 && sb.read("config/xcenter/" + f) == big) return true;
    return false;
  };
  const struct {
    const char* what;
    std::function<void(Sandbox&)> make;
    std::string says;
    bool saves;
    std::function<bool(Sandbox&)> intact;  // what was there is still there
  } cases[] = {
      {"a FIFO", [](Sandbox& sb) { mkfifo(sb.path(sb.store()).c_str(), 0644); },
       "is a FIFO, not a regular file", false,
       [](Sandbox& sb) {
         struct stat st {};
         return lstat(sb.path(sb.store()).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      {"a folder", [](Sandbox& sb) { sb.write(sb.store() + "/inside", "kept"); },
       "is a folder, not a regular file", false,
       [](Sandbox& sb) { return sb.read(sb.store() + "/inside") == "kept"; }},
      {"a link to /dev/zero",
       [](Sandbox& sb) { fs::create_symlink("/dev/zero", sb.path(sb.store())); },
       "is a device, not a regular file", false,
       [](Sandbox& sb) {
         std::error_code ec;
         return fs::read_symlink(sb.path(sb.store()), ec) == "/dev/zero";
       }},
      {"2 MiB", [&](Sandbox& sb) { sb.write(sb.store(), big); }, "more than the 1048576 allowed",
       true, keptAsideWhole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    fs::create_directories(fs::path(sb.path(sb.store())).parent_path());
    c.make(sb);
    Result r = runBounded(sb, {"--headless"}, kScript);
    EXPECT_EQ(r.exitCode, 0) << "signal " << r.signal << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << "expected: " << c.says << "\nin: " << r.err;
    EXPECT_EQ(shotWidth(sb, "s.png"), 65) << r.err;
    EXPECT_EQ(countLines(r.err, "the widget store " + sb.path(sb.store()) + " is not saved"),
              c.saves ? 0 : 1)
        << r.err;
    EXPECT_TRUE(c.intact(sb)) << "what stood at the store's path is lost";
    if (c.saves) {
      EXPECT_TRUE(contains(sb.read(sb.store()), "445566")) << sb.read(sb.store());
    }
  }
}

// Names planted where the store's temporary files go (the pid pattern of older runs, links to a
// file of someone else's) are never written through, and are gone after the next save.
TEST(StoreTrust, PlantedTemporaryNamesAreNeverWrittenThrough) {
  Sandbox sb;
  sb.write("victim", "precious\n");
  fs::create_directories(fs::path(sb.path(sb.store())).parent_path());
  for (int pid = 2; pid < 2000; ++pid)
    fs::create_symlink(sb.path("victim"), sb.path(sb.store() + ".tmp-" + std::to_string(pid)));
  Result r = runBounded(sb, {"--headless"}, kScript);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sb.read("victim"), "precious\n");
  std::vector<std::string> files = sb.files("config/xcenter");
  EXPECT_EQ(files, (std::vector<std::string>{"widgets", "widgets.lock"})) << e2e::join(files);
  EXPECT_TRUE(contains(sb.read(sb.store()), "445566")) << sb.read(sb.store());
}

// A store folder that the user cannot write: a store that can be written is saved in place (the
// folder takes no new file), one that cannot stays as it was, and that is said once, naming the
// store and why, however many saves fail. As nobody: root writes any file.
TEST(StoreTrust, FailedSaveIsSaidOnceAsAnotherUser) {
  uid_t uid = 0;
  gid_t gid = 0;
  const bool root = e2e::nobody(&uid, &gid);
  const struct {
    const char* what;
    mode_t mode;  // of the store
    bool saves;
  } cases[] = {{"a store it can write", 0644, true}, {"a read-only store", 0444, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb(true);
    if (root) {
      std::string why;
      const std::string bar = sb.programFor(uid, gid, &why);
      ASSERT_FALSE(bar.empty()) << why;
      sb.setProgram(bar);
      sb.setWrapper(e2e::asUser(uid, gid));
    }
    const std::string store = "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\n";
    sb.write(sb.store(), store);
    if (root) sb.giveTo(uid, gid);
    chmod(sb.path(sb.store()).c_str(), c.mode);
    chmod(sb.path("config/xcenter").c_str(), 0555);
    Result r = runBounded(sb, {"--headless"}, kScript);
    chmod(sb.path("config/xcenter").c_str(), 0755);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(countLines(r.err, "the widget store " + sb.path(sb.store()) + " is not saved: "),
              c.saves ? 0 : 1)
        << r.err;
    EXPECT_EQ(countLines(r.err, "cannot be kept"), c.saves ? 0 : 1) << r.err;
    if (c.saves) {
      EXPECT_TRUE(contains(sb.read(sb.store()), "445566")) << sb.read(sb.store());
      EXPECT_EQ(sb.files("config/xcenter"), std::vector<std::string>{"widgets"});
    } else {
      EXPECT_TRUE(contains(r.err, "access is denied")) << r.err;
      EXPECT_EQ(sb.read(sb.store()), store);
    }
  }
}

// A store that the next start could not read is never saved: a store of exactly the size a start
// reads, and a colour dropped on the widget that would lengthen it. The bar says so and the store
// on disk stays whole.
TEST(StoreTrust, SaveAboveWhatAStartReadsIsRefusedAndTheStoreKept) {
  Sandbox sb;
  const std::string head = "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\nNOSUCHCLASS\t";
  const std::string store = head + std::string((1 << 20) - head.size() - 1, 'x') + "\n";
  sb.write(sb.store(), store);
  Result r = runBounded(sb, {"--headless"}, kScript);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      countLines(r.err, "the widget store " + sb.path(sb.store()) + " is not saved: it would be"),
      1)
      << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
  EXPECT_TRUE(contains(r.err, "above the 1048576 that a start reads")) << r.err.substr(0, 2000);
  EXPECT_EQ(sb.read(sb.store()), store) << "the store on disk changed";
  EXPECT_EQ(shotWidth(sb, "s.png"), 65);
}

// The store's lock is only ever our own file: a hard link or a symlink planted under its name is
// refused (the bar says so and runs without the lock), and what it leads to stays as it was.
TEST(StoreTrust, PlantedLockLinksAreNeverWrittenThrough) {
  const struct {
    const char* what;
    std::function<int(const std::string& victim, const std::string& lock)> plant;
    const char* says;
  } cases[] = {
      {"a hard link", [](auto& v, auto& l) { return link(v.c_str(), l.c_str()); },
       "has other names (hard links)"},
      {"a symlink", [](auto& v, auto& l) { return symlink(v.c_str(), l.c_str()); },
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    fs::create_directories(fs::path(sb.path(sb.store())).parent_path());
    sb.write("config/xcenter/victim", "precious\n");
    ASSERT_EQ(c.plant(sb.path("config/xcenter/victim"), sb.path(sb.store() + ".lock")), 0);
    Result r = runBounded(sb, {"--headless"}, kScript);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot be locked")) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_EQ(sb.read("config/xcenter/victim"), "precious\n");
  }
}

// A second bar that names the store through a symlink meets the first bar's lock.
TEST(StoreTrust, ALinkToTheStoreIsNoWayRoundItsLock) {
  Sandbox sb;
  sb.write(sb.store(), "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\n");
  fs::create_symlink(sb.path(sb.store()), sb.path("alias"));
  pid_t first = sb.spawn({"--headless"}, "wait 600000\n");
  ASSERT_GT(first, 0);
  for (int i = 0; i < 3000 && sb.traceLines().empty(); ++i) usleep(10000);  // its widget is up
  Sandbox other;  // a run of its own: the first bar's script and trace stay its own
  Result r = runBounded(other, {"--headless", "--store", sb.path("alias")}, "quit\n");
  kill(first, SIGKILL);
  sb.wait(first);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "already running (pid " + std::to_string(first) + ")")) << r.err;
}

// A store kept in a dotfiles folder through a symlink, whose target is there or not made yet:
// a second bar naming the target meets the first bar's lock (taken through the link), and saves
// write the target and leave the link a link.
TEST(StoreTrust, AStoreLinkedIntoADotfilesFolderStaysALinkAndIsLockedAsItsTarget) {
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "the target is there" : "the target is not made yet");
    Sandbox sb;
    fs::create_directories(sb.path("dotfiles"));
    fs::create_directories(fs::path(sb.path(sb.store())).parent_path());
    if (made) sb.write("dotfiles/widgets", "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\n");
    fs::create_symlink("../../dotfiles/widgets", sb.path(sb.store()));
    pid_t first = sb.spawn({"--headless"}, "wait 600000\n");
    ASSERT_GT(first, 0);
    for (int i = 0; i < 3000 && sb.traceLines().empty(); ++i) usleep(10000);  // its widget is up
    Sandbox other;
    Result second =
        runBounded(other, {"--headless", "--store", sb.path("dotfiles/widgets")}, "quit\n");
    kill(first, SIGKILL);
    sb.wait(first);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_TRUE(contains(second.err, "already running (pid " + std::to_string(first) + ")"))
        << second.err;
    Result r = runBounded(sb, {"--headless"}, kScript);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(sb.path(sb.store()))) << "the link became a file";
    EXPECT_TRUE(contains(sb.read("dotfiles/widgets"), "445566")) << sb.read("dotfiles/widgets");
    EXPECT_EQ(sb.files("dotfiles"), (std::vector<std::string>{"widgets", "widgets.lock"}));
  }
}

}  // namespace
