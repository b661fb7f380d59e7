// The cases' own files: inside a folder of the case under $TMPDIR, drive C: mapped there, and
// nothing left behind once the case passed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "temp_folder.h"
#include "world.h"

namespace {

namespace fs = std::filesystem;

TEST(World, CaseFilesStayInTheCaseFolderUnderTmpdirAndGo)
{
  const char *pszOld = getenv("TMPDIR");
  const std::string old = pszOld ? pszOld : "";
  mvtest::TempFolder folder("kestram-world");
  const std::string root = folder.str();
  setenv("TMPDIR", root.c_str(), 1);
  Isolated("files", [&] {
    std::string dir = MakeTempDir();
    EXPECT_EQ(dir.rfind(root + "/", 0), 0u) << dir << " is not under TMPDIR " << root;
    WriteText(dir + "/x.txt", "x");
    // An empty MMBASE names "\mmpm2.ini": the root of drive C:, which is the case's own.
    setenv("MMBASE", "", 1);
    World w;
    w.Create(kColourSetup);
    w.pfnUnInit();
    const char *pszDrives = getenv("OS2_DRIVES");
    ASSERT_NE(pszDrives, nullptr);
    std::string drives = pszDrives;
    EXPECT_EQ(drives.rfind("C=" + root + "/", 0), 0u) << drives;
    std::string text = "unread";
    EXPECT_TRUE(ReadText(drives.substr(2) + "/mmpm2.ini", &text)) << "left empty at C:'s root";
    EXPECT_EQ(text, "");
  });
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(root, ec)) << "a case left files in " << root;
  if (pszOld)
    setenv("TMPDIR", old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
