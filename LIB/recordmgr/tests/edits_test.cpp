// RecordMgr on real files, as one table: (file before, record, operation) -> (result, file after,
// backup after). The backup is the file's name with "bak" in place of its last three characters.
#define INCL_DOS
#include <os2.h>

#include <climits>
#include <vector>

#include "file_fixture.h"
#include "recordmgr.h"

namespace recordmgr::testing {
namespace {

// Selects the call that run makes. Replace goes through the object's own record, while ReplaceData
// hands the bytes to the three-argument replaceFile directly.
enum class Op {
  Append,
  Prepend,
  Insert,
  Modify,
  Destroy,
  Replace,
  ReplaceData,
  ReadFile,
  QuerySize
};

// Bits for set-ups that the contents alone cannot express. The two record flags matter only in a
// case that gives a record, and setRecord tests kHugeLength first, so combining them would leave
// kNullRecord without effect.
enum Flags : unsigned {
  kNone = 0,
  kReadOnlyBackup = 1,  // the backup exists and is read-only
  kHugeLength = 2,      // the record's length is given beyond 32 bits
  kNullRecord = 4,      // a null record with a nonzero length
};

// One row of the table. The members are filled by position, so their order is part of every row
// below; flags comes last because it alone has a default and may be left out.
struct Case {
  const char* what;
  // In the test directory; "@N": a full name of N characters; "\\X": in OS/2 syntax; "=X": the
  // bare relative name X, used from inside the directory.
  const char* name;
  // nullopt stands for no file at all and "" for a file of no bytes; the table relies on the
  // difference to tell whether an operation created something.
  Content before, backupBefore;
  Content record;  // nullopt: none set
  Op op;
  // Meaning depends on op: an offset for Insert, offset and length for Modify and Destroy, the
  // backup flag for Replace and ReplaceData, the close flag for QuerySize. The other operations
  // ignore both.
  unsigned long a, b;
  long result;
  // A refused edit repeats the contents from before, so a row with "OLD" on both sides proves that
  // the refusal came before the backup was overwritten.
  Content after, backupAfter;
  unsigned flags = kNone;
};

// Eight different bytes, so a byte lost, doubled or moved by an edit changes the result visibly.
const std::string H = "ABCDEFGH";
const std::nullopt_t none = std::nullopt;
// Added to a small number this wraps: offset 2 plus this length is 1, which would look like a
// range inside the 8 bytes of H. The refused rows pass only while the range check avoids that sum,
// as it does by comparing the length with the file size first.
constexpr unsigned long kMax = ULONG_MAX;

// The edits open the file, creating it, before they copy it, so an append to an absent file leaves
// an empty backup and returns 0. replaceFile with a backup copies first, so the same situation
// fails there and creates nothing. Names of 259 and 260 characters lie on either side of the
// CCHMAXPATH limit.
const std::vector<Case> kCases = {
    // append, prepend, insert
    {"append to a missing file creates it with the record", "A.INI", none, none, "xyz", Op::Append,
     0, 0, 0, "xyz", ""},
    {"append to 10 bytes returns 10", "A.INI", "0123456789", none, "abc", Op::Append, 0, 0, 10,
     "0123456789abc", "0123456789"},
    {"append to an empty file", "A.INI", "", none, "xyz", Op::Append, 0, 0, 0, "xyz", ""},
    {"append an empty record", "A.INI", H, none, "", Op::Append, 0, 0, 8, H, H},
    {"prepend to an empty file", "A.INI", "", none, "xyz", Op::Prepend, 0, 0, 1, "xyz", ""},
    {"prepend", "A.INI", H, none, "xyz", Op::Prepend, 0, 0, 1, "xyz" + H, H},
    {"insert(0) is prepend", "A.INI", H, none, "xyz", Op::Insert, 0, 0, 1, "xyz" + H, H},
    {"insert(3)", "A.INI", H, none, "xyz", Op::Insert, 3, 0, 1, "ABCxyzDEFGH", H},
    {"insert at the end is append, result 1", "A.INI", H, none, "xyz", Op::Insert, 8, 0, 1,
     H + "xyz", H},
    {"insert past the end is append", "A.INI", H, none, "xyz", Op::Insert, 100, 0, 1, H + "xyz", H},
    {"insert far beyond 32 bits is append", "A.INI", H, none, "xyz", Op::Insert, 1ul << 40, 0, 1,
     H + "xyz", H},
    // modify, destroy
    {"modify(4, 2) with xyz", "A.INI", H, none, "xyz", Op::Modify, 4, 2, 1, "ABCDxyzGH", H},
    {"modify(4, 0) is insert(4)", "A.INI", H, none, "xyz", Op::Modify, 4, 0, 1, "ABCDxyzEFGH", H},
    {"modify with an empty record is destroy", "A.INI", H, none, "", Op::Modify, 2, 3, 1, "ABFGH",
     H},
    {"modify(6, 2) ends at the end: no tail", "A.INI", H, none, "xyz", Op::Modify, 6, 2, 1,
     "ABCDEFxyz", H},
    {"modify the whole file", "A.INI", H, none, "xyz", Op::Modify, 0, 8, 1, "xyz", H},
    {"modify a range past the end: refused, untouched", "A.INI", H, "OLD", "xyz", Op::Modify, 7, 2,
     0, H, "OLD"},
    {"modify at an offset beyond 32 bits: refused", "A.INI", H, "OLD", "xyz", Op::Modify, kMax, 2,
     0, H, "OLD"},
    {"modify with a length that wraps: refused", "A.INI", H, "OLD", "xyz", Op::Modify, 2, kMax, 0,
     H, "OLD"},
    {"destroy(2, 3)", "A.INI", H, none, none, Op::Destroy, 2, 3, 1, "ABFGH", H},
    {"destroy(0, S) empties the file", "A.INI", H, none, none, Op::Destroy, 0, 8, 1, "", H},
    {"destroy nothing rewrites the same bytes", "A.INI", H, none, none, Op::Destroy, 0, 0, 1, H, H},
    {"destroy a range past the end: refused, untouched", "A.INI", H, "OLD", none, Op::Destroy, 5, 4,
     0, H, "OLD"},
    {"destroy with a length that wraps: refused", "A.INI", H, "OLD", none, Op::Destroy, 1, kMax, 0,
     H, "OLD"},
    // replaceFile and its backup name
    {"replace with backup: old content in A.bak", "A.INI", "old", none, "xyz", Op::Replace, 1, 0, 1,
     "xyz", "old"},
    {"replace with backup overwrites an older backup", "A.INI", "old", "older", "xyz", Op::Replace,
     1, 0, 1, "xyz", "old"},
    {"replace without backup leaves the backup alone", "A.INI", "old", "older", "xyz", Op::Replace,
     0, 0, 1, "xyz", "older"},
    {"replace with length 0 leaves an empty file", "A.INI", "old", none, "", Op::Replace, 1, 0, 1,
     "", "old"},
    {"replaceFile(0) after construction writes an empty file", "A.INI", "old", none, none,
     Op::Replace, 0, 0, 1, "", none},
    {"a name without extension: CONFIG gives CONbak", "CONFIG", "old", none, "xyz", Op::Replace, 1,
     0, 1, "xyz", "old"},
    {"MMPM2.INI gives MMPM2.bak", "MMPM2.INI", "old", none, "xyz", Op::ReplaceData, 1, 0, 1, "xyz",
     "old"},
    {"a name in OS/2 syntax", "\\A.INI", H, none, "xyz", Op::Modify, 4, 2, 1, "ABCDxyzGH", H},
    {"replace with backup of a missing file: no copy, no write", "A.INI", none, none, "xyz",
     Op::Replace, 1, 0, 0, none, none},
    {"replace without backup creates a missing file", "A.INI", none, none, "xyz", Op::Replace, 0, 0,
     1, "xyz", none},
    {"a read-only backup of ours is replaced (it would fail every later edit)", "A.INI", "old",
     "older", "xyz", Op::Replace, 1, 0, 1, "xyz", "old", kReadOnlyBackup},
    {"a name too short for a backup name: refused", "=AB", "old", none, "xyz", Op::Replace, 1, 0, 0,
     "old", none},
    {"a short name without backup is written", "=AB", "old", none, "xyz", Op::Replace, 0, 0, 1,
     "xyz", none},
    {"a name of 259 characters works, backup too", "@259", "old", none, "xyz", Op::Replace, 1, 0, 1,
     "xyz", "old"},
    {"a name of 260 characters: append fails", "@260", "old", none, "xyz", Op::Append, 0, 0, -1,
     "old", none},
    {"a name of 260 characters: modify fails", "@260", "old", none, "xyz", Op::Modify, 0, 1, 0,
     "old", none},
    {"a name of 260 characters: replace fails", "@260", "old", none, "xyz", Op::Replace, 0, 0, 0,
     "old", none},
    {"a name of 260 characters: readFile gives 0", "@260", "old", none, none, Op::ReadFile, 0, 0, 0,
     "old", none},
    {"a record length beyond 32 bits: append refused", "A.INI", H, none, "xyz", Op::Append, 0, 0,
     -1, H, none, kHugeLength},
    {"a record length beyond 32 bits: replace refused", "A.INI", H, none, "xyz", Op::Replace, 0, 0,
     0, H, none, kHugeLength},
    {"a null record with a length: insert refused", "A.INI", H, none, "xyz", Op::Insert, 0, 0, 0, H,
     none, kNullRecord},
    // a missing directory: nothing is created anywhere
    {"missing directory: append", "no/A.INI", none, none, "xyz", Op::Append, 0, 0, -1, none, none},
    {"missing directory: prepend", "no/A.INI", none, none, "xyz", Op::Prepend, 0, 0, 0, none, none},
    {"missing directory: insert", "no/A.INI", none, none, "xyz", Op::Insert, 0, 0, 0, none, none},
    {"missing directory: modify", "no/A.INI", none, none, "xyz", Op::Modify, 0, 0, 0, none, none},
    {"missing directory: destroy", "no/A.INI", none, none, none, Op::Destroy, 0, 0, 0, none, none},
    {"missing directory: replace with backup", "no/A.INI", none, none, "xyz", Op::Replace, 1, 0, 0,
     none, none},
    {"missing directory: replace", "no/A.INI", none, none, "xyz", Op::Replace, 0, 0, 0, none, none},
    {"missing directory: readFile", "no/A.INI", none, none, none, Op::ReadFile, 0, 0, 0, none,
     none},
    {"missing directory: queryFileSize", "no/A.INI", none, none, none, Op::QuerySize, 0, 0, 0, none,
     none},
    // readFile, queryFileSize
    {"readFile of a missing file creates it empty", "A.INI", none, none, none, Op::ReadFile, 0, 0,
     0, "", none},
    {"readFile of an empty file", "A.INI", "", none, none, Op::ReadFile, 0, 0, 0, "", none},
    {"readFile loads the whole file", "A.INI", H, none, none, Op::ReadFile, 0, 0, 8, H, none},
    {"queryFileSize keeping the file open", "A.INI", H, none, none, Op::QuerySize, 0, 0, 8, H,
     none},
    {"queryFileSize closing the file", "A.INI", H, none, none, Op::QuerySize, 1, 0, 8, H, none},
    {"queryFileSize of a missing file creates it", "A.INI", none, none, none, Op::QuerySize, 1, 0,
     0, "", none},
};

// The name with "bak" over its last three characters; empty when there is none.
std::string backupOf(const std::string& name) {
  // "A.INI" gives "A.bak" and "CONFIG" gives "CONbak". The empty result for a name such as "AB"
  // tells check to leave out every step on the backup.
  return name.size() < 3 ? std::string() : name.substr(0, name.size() - 3) + "bak";
}

// check drives each row: it prepares the files under the relative name, lets RecordMgr work under
// the other name, then compares what is left. Both names must lead to the same file, or the
// comparison would look at a file the operation never touched.
class RecordMgrEdits : public FileTest {
 protected:
  // The name relative to the directory, and the name given to RecordMgr.
  std::pair<std::string, std::string> names(const std::string& name) const {
    const std::string d = dir_.string();
    if (name[0] == '@') {
      // The 1 is the slash and the 4 is ".INI". With a directory of 20 characters, "@259" gives
      // 234 letters, and 20 + 1 + 234 + 4 is 259. The subtraction is unsigned, so the directory
      // may have at most total - 5 characters.
      const size_t total = std::stoul(name.substr(1));
      std::string rel = std::string(total - d.size() - 1 - 4, 'L') + ".INI";
      return {rel, d + "/" + rel};
    }
    // Only a bare name can be shorter than three characters, since a directory in front would
    // lengthen it. It resolves because check makes the test directory current.
    if (name[0] == '=') return {name.substr(1), name.substr(1)};
    // The marker itself serves as the separator between directory and file, so it is dropped from
    // the first name but kept in the second.
    if (name[0] == '\\') {
      std::string os2 = d;
      for (char& c : os2)
        if (c == '/') c = '\\';
      return {name.substr(1), os2 + name};
    }
    return {name, d + "/" + name};
  }

  // Brings the different result types to long, so that one expected value fits sizes, 1 or 0, and
  // append's -1.
  long run(RecordMgr& rm, const Case& c) {
    switch (c.op) {
      case Op::Append:
        return rm.append();
      case Op::Prepend:
        return rm.prepend();
      case Op::Insert:
        return rm.insert(c.a);
      case Op::Modify:
        return rm.modify(c.a, c.b);
      case Op::Destroy:
        return rm.destroy(c.a, c.b);
      case Op::Replace:
        return rm.replaceFile(c.a);
      case Op::ReplaceData:
        return rm.replaceFile(record_.data(), record_.size(), c.a);
      case Op::ReadFile:
        return readAndCheck(rm, c);
      case Op::QuerySize:
        return querySize(rm, c);
    }
    // No row expects this value, so an operation without a branch above fails its comparison.
    return -99;
  }

  // Contents are compared only when the size is the expected one; a wrong size is left to the
  // caller's comparison of the result. This also skips the refused 260-character name, where 0 is
  // returned although the file holds three bytes.
  long readAndCheck(RecordMgr& rm, const Case& c) {
    const unsigned long n = rm.readFile();
    if (c.after && n == c.after->size() && rm.filename()) {
      // Holds for an empty file too: reading 0 bytes must still leave a non-null record.
      EXPECT_NE(rm.recordData(), nullptr) << "readFile left no record";
      if (rm.recordData()) {
        // The length is given explicitly because readFile allocates just the file's size and adds
        // no terminator.
        EXPECT_EQ(std::string(rm.recordData(), n), *c.after);
      }
    }
    return static_cast<long>(n);
  }

  long querySize(RecordMgr& rm, const Case& c) {
    // A nonzero start value, so a handle of 0 afterwards shows that queryFileSize cleared it.
    unsigned long hf = 12345;
    const unsigned long n = rm.queryFileSize(&hf, c.a);
    // The query creates an absent file, so in these rows the file exists afterwards exactly when
    // the open succeeded.
    const bool opened = c.after.has_value();
    EXPECT_EQ(hf != 0, opened && c.a == 0) << "handle " << hf;
    if (hf) {
      // A handle handed out belongs to the caller, and a successful close proves that it was a
      // real open one.
      EXPECT_EQ(DosClose(static_cast<HFILE>(hf)), NO_ERROR);
    }
    return static_cast<long>(n);
  }

  void setRecord(RecordMgr& rm, const Case& c) {
    if (!c.record) return;
    // setRecordData keeps the pointer without copying, so the bytes must live in the fixture,
    // which outlasts the RecordMgr in check.
    record_ = *c.record;
    // For "xyz" the length is 2^32 + 3; cut to 32 bits it would be a plausible 3, and the edit
    // would go through instead of being refused.
    if (c.flags & kHugeLength)
      rm.setRecordData(record_.data(), (1ul << 32) + record_.size());
    else if (c.flags & kNullRecord)
      rm.setRecordData(nullptr, 5);
    else
      rm.setRecordData(record_.data(), record_.size());
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.what);
    const auto [rel, name] = names(c.name);
    const std::string bak = backupOf(rel);
    write(rel, c.before);
    if (!bak.empty()) write(bak, c.backupBefore);
    if (c.flags & kReadOnlyBackup)
      fs::permissions(path(bak), fs::perms::owner_read | fs::perms::group_read);
    {
      // The inner scope ends the RecordMgr before the pool is counted. The expectation inside does
      // not abort, so the old working directory is restored even when a result is wrong.
      const fs::path cwd = fs::current_path();
      fs::current_path(dir_);
      RecordMgr rm(name.c_str());
      setRecord(rm, c);
      EXPECT_EQ(run(rm, c), c.result);
      fs::current_path(cwd);
    }
    EXPECT_EQ(show(read(rel)), show(c.after)) << "file";
    if (!bak.empty()) {
      EXPECT_EQ(show(read(bak)), show(c.backupAfter)) << "backup";
    }
    // By now the destructor has returned the name and any loaded record, so a block still counted
    // was lost by the operation.
    EXPECT_EQ(memmgr::pageMgr.blockCount, 0u) << "pool blocks left behind";
    // With an error code these calls do not throw when a file is absent, as it is after the
    // refused creations.
    std::error_code ec;
    if (!bak.empty()) fs::permissions(path(bak), fs::perms::owner_all, ec);
    fs::remove(path(rel), ec);
    if (!bak.empty()) fs::remove(path(bak), ec);
    // Rows share one directory, so this both catches stray files and confirms that the next row
    // starts from nothing.
    EXPECT_TRUE(fs::is_empty(dir_)) << "a file appeared beside the file and its backup";
  }

  std::string record_;
};

// Failures are not fatal, so one run reports every failing row, each labelled with its description
// by the trace in check.
TEST_F(RecordMgrEdits, Table) {
  for (const auto& c : kCases) check(c);
}

}  // namespace
}  // namespace recordmgr::testing
