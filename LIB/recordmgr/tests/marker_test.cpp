// Edits in place cut by a kill at chosen system calls (strace's fault injection), then the next
// edit in a new process, as the file's owner or a member of its group: a torn file gets its
// backup back, a finished edit is never undone, a marker that does not belong to the file or its
// backup goes without touching the file, and each of these is said in one line.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "file_fixture.h"

namespace recordmgr::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kGroup = 4242;

const std::string kOld = "volume=40\r\n";
const std::string kMarker = ".MMPM2.INI.dedit";

// Kills recordmgr_edit at the first call of a system call: of a write, the first to file (a
// sanitizer writes to pipes of its own); unlinkat, whose name is relative, at the first of all.
std::string killAtFirst(const char* call, const fs::path& file) {
  const std::string only =
      std::string(call) == "write" ? " -P " + fs::weakly_canonical(file).string() : "";
  return "strace -f -o /dev/null" + only + " -e trace=" + call + " -e inject=" + call +
         ":signal=KILL:when=1";
}

class MarkedEdit : public EditorTest {
 protected:
  // Who edits: this user, or (as root) nobody, so that root's powers hide nothing; root itself
  // where nobody cannot reach the test's folder (a TMPDIR of mode 0700).
  std::string as() {
    asNobody_ = geteuid() == 0 && nobodyReaches();
    return asNobody_ ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  }
  void giveToNobody() {
    if (!asNobody_) return;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "bin") chown(e.path().c_str(), kNobody, kNobody);
    chown(dir_.c_str(), kNobody, kNobody);
  }
  bool markerThere() { return fs::exists(path(kMarker)); }
  bool asNobody_ = false;
};

// (before, operation, file, backup): an edit to 42 is cut where the case says; what the case does
// then; the next edit (to 77, and a second to 12 when asked); the file, backup and words after.
TEST_F(MarkedEdit, CutEditsAreRepairedAndFinishedOnesKept) {
  const std::string who = as();
  struct Case {
    const char* what;
    const char* cut;                 // the system call killed at, or nullptr: no edit to 42
    std::function<void()> then;      // after the cut, before the next edit
    bool twice;                      // a second edit to 12 follows
    std::string file, backup, said;  // after the last edit
    int exit = 0;                    // the next edit's
    bool markerStays = false;
  } cases[] = {
      {"cut at its first write: the torn file gets its backup back", "write", [] {}, false,
       "volume=77\r\n", kOld, "put back from its backup: an earlier rewrite in place was cut off"},
      {"killed after the file was synced, before the marker went: the edit stands", "unlinkat",
       [] {}, false, "volume=77\r\n", "volume=42\r\n",
       "kept as it is: an earlier rewrite in "
       "place had finished"},
      {"cut, then its second link removed: every later save goes through", "write",
       [&] { fs::remove(path("LINK")); }, true, "volume=12\r\n", "volume=77\r\n",
       "put back from its backup"},
      {"cut, then the file replaced by a hand edit: the hand edit stays", "write",
       [&] {
         write("NEW", "volume=60\r\n");
         fs::rename(path("NEW"), path("MMPM2.INI"));
       },
       false, "volume=77\r\n", "volume=60\r\n", "made for another file"},
      {"cut, then file and backup written anew by hand: the marker is not theirs", "write",
       [&] {
         write("MMPM2.INI", "volume=60\r\n");  // new files, as a user puts them back by hand
         write("MMPM2.bak", "volume=30\r\n");
       },
       false, "volume=77\r\n", "volume=60\r\n", "made for another file"},
      {"cut, then its backup replaced: the torn file and that backup stay, the save is said "
       "refused",
       "write", [&] { write("MMPM2.bak", "volume=30\r\n"); }, false, std::string(11, '\0'),
       "volume=30\r\n",
       "not saved: an earlier rewrite in place was cut off and its backup is not the one made "
       "before it",
       1, true},
      {"a marker with nothing in it beside ini 60 and backup 30: nothing is put back", nullptr,
       [&] {
         write("MMPM2.INI", "volume=60\r\n");
         write("MMPM2.bak", "volume=30\r\n");
         write(kMarker, "");
       },
       false, "volume=77\r\n", "volume=60\r\n", "had not begun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "bin") fs::remove_all(e.path());
    write("MMPM2.INI", kOld);
    ASSERT_EQ(link(path("MMPM2.INI").c_str(), path("LINK").c_str()), 0);  // the edit goes in place
    giveToNobody();
    if (c.cut) {
      EXPECT_EQ(
          editThrough(who + " " + killAtFirst(c.cut, path("MMPM2.INI")), "MMPM2.INI", 7, 2, "42"),
          128 + 9);
      EXPECT_TRUE(markerThere()) << "the kill came after the marker went";
    }
    c.then();
    giveToNobody();
    std::string said, second;
    EXPECT_EQ(editThrough(who, "MMPM2.INI", 7, 2, "77", &said), c.exit) << said;
    if (c.twice) {
      EXPECT_EQ(editThrough(who, "MMPM2.INI", 7, 2, "12", &second), 0) << second;
    }
    EXPECT_EQ(show(read("MMPM2.INI")), show(c.file));
    EXPECT_EQ(show(read("MMPM2.bak")), show(c.backup));
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(second, "");
    EXPECT_EQ(markerThere(), c.markerStays);
    if (fs::exists(path("LINK")) && fs::equivalent(path("LINK"), path("MMPM2.INI"))) {
      EXPECT_EQ(read("LINK"), read("MMPM2.INI"));
    }
  }
}

// A folder and ini of nobody's, writable by a group: a member's cut edit is repaired by the
// owner's next edit, and the owner's by the member's, the backup kept whole either way.
TEST_F(MarkedEdit, OwnerAndGroupMemberRepairEachOthersCutEdits) {
  SKIP_UNLESS_NOBODY_CAN_RUN();
  const std::string owner = "setpriv --reuid=65534 --regid=4242 --clear-groups";
  const std::string member = "setpriv --reuid=1 --regid=4242 --groups=4242";
  struct Case {
    const char* what;
    std::string cut, next;
  } cases[] = {
      {"a member cut, the owner edits next", member, owner},
      {"the owner cut, a member edits next", owner, member},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "bin") fs::remove_all(e.path());
    write("MMPM2.INI", kOld);
    ASSERT_EQ(chown(path("MMPM2.INI").c_str(), kNobody, kGroup), 0);
    ASSERT_EQ(chmod(path("MMPM2.INI").c_str(), 0664), 0);
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kGroup), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 02775), 0);
    ASSERT_EQ(link(path("MMPM2.INI").c_str(), path("LINK").c_str()),
              0);  // the owner's too in place
    EXPECT_EQ(
        editThrough(c.cut + " " + killAtFirst("write", path("MMPM2.INI")), "MMPM2.INI", 7, 2, "42"),
        128 + 9);
    ASSERT_TRUE(markerThere()) << "not cut while rewriting in place";
    std::string said;
    EXPECT_EQ(editThrough(c.next, "MMPM2.INI", 7, 2, "77", &said), 0) << said;
    EXPECT_EQ(show(read("MMPM2.INI")), show("volume=77\r\n"));
    EXPECT_EQ(show(read("MMPM2.bak")), show(kOld));
    EXPECT_NE(said.find("put back from its backup"), std::string::npos) << said;
    EXPECT_FALSE(markerThere());
    EXPECT_EQ(read("LINK"), read("MMPM2.INI"));
    struct stat st;
    ASSERT_EQ(stat(path("MMPM2.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kGroup);
  }
}

// A marker made by someone who may not write the file is never acted on: the file and its
// backup stay as they are, and the edit goes on.
TEST_F(MarkedEdit, AMarkerFromSomeoneWhoCannotWriteTheFileIsIgnored) {
  SKIP_UNLESS_NOBODY_CAN_RUN();
  write("MMPM2.INI", kOld);
  write("MMPM2.bak", "volume=30\r\n");
  ASSERT_EQ(link(path("MMPM2.INI").c_str(), path("LINK").c_str()), 0);
  write(kMarker, "");  // root's marker beside a file of nobody's: root may write it, so it counts
  ASSERT_EQ(chown(path(kMarker).c_str(), 1, 1), 0);  // daemon's: it may not
  for (const char* f : {"MMPM2.INI", "MMPM2.bak"})
    ASSERT_EQ(chown(path(f).c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777 | S_ISVTX), 0);  // nobody cannot remove daemon's marker
  std::string said;
  EXPECT_EQ(editThrough("setpriv --reuid=65534 --regid=65534 --clear-groups", "MMPM2.INI", 7, 2,
                        "77", &said),
            0)
      << said;
  EXPECT_EQ(said, "");
  EXPECT_EQ(show(read("MMPM2.INI")), show("volume=77\r\n"));
  EXPECT_EQ(show(read("MMPM2.bak")), show(kOld));
  chmod(dir_.c_str(), 0755);
}

}  // namespace
}  // namespace recordmgr::testing
