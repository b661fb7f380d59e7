// Modules built with os2_add_module and rc: loading by name and path, procedures, resources.
#include <gtest/gtest.h>
#include <os2x/dos.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes exactly as stored, so the result can be compared with resource data.
// An empty file gives an empty string, and so does one that cannot be opened.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A procedure address as the function type it has (through void(*)(), as C++ allows).
template <typename F>
F as(PFN p) {
  // F must be the procedure's real signature, because nothing checks it and a call through a wrong
  // type is undefined.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

const std::string kModulePath = std::string(TESTMOD_DIR) + "/testmod.so";

// Each test starts with one load of the module, held in h_, and TearDown gives that load back. A
// test that makes further loads must free them itself, so that counts do not carry over to the
// next test.
class Modules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { os2x::dos::addModuleSearchDir(TESTMOD_DIR); }
  void SetUp() override {
    char fail[64] = {};
    // A failed ASSERT in SetUp keeps the test body from running with a handle that was never set.
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TESTMOD", &h_), 0u) << fail;
  }
  void TearDown() override { DosFreeModule(h_); }
  HMODULE h_ = 0;
};

TEST_F(Modules, LoadByNameWithoutRegardToCaseAndByPath) {
  for (const char* name : {"testmod", "TestMod", "TESTMOD.DLL", kModulePath.c_str()}) {
    HMODULE again = 0;
    EXPECT_EQ(DosLoadModule(nullptr, 0, name, &again), 0u) << name;
    EXPECT_EQ(again, h_) << name;  // the same module: the same handle, counted
  }
  // The four names above made four more loads, five with the fixture's. Four frees leave one,
  // which the lookup below still needs and TearDown releases.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DosFreeModule(h_), 0u);
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(h_, 0, "TmAdd", &pfn), 0u);  // still loaded once
}

TEST_F(Modules, FreeingTheLastLoadEndsTheHandle) {
  HMODULE h = h_;
  EXPECT_EQ(DosFreeModule(h), 0u);
  // Cleared so that TearDown does not pass on the handle that has just ended.
  h_ = 0;
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(h, 0, "TmAdd", &pfn), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(h), ERROR_INVALID_HANDLE);
  PVOID p = nullptr;
  EXPECT_EQ(DosGetResource(h, RT_RCDATA, 100, &p), ERROR_INVALID_HANDLE);
}

TEST_F(Modules, LibpathIsSearched) {
  HMODULE h = 0;
  // Two directories joined by a semicolon, the first of them missing. The handle must equal h_,
  // because the fixture already holds the same module.
  setenv("LIBPATH", (std::string("/nonexistent;") + TESTMOD_DIR).c_str(), 1);
  EXPECT_EQ(DosLoadModule(nullptr, 0, "testmod", &h), 0u);
  // Unset before the checks, so that later tests in this process do not see the variable.
  unsetenv("LIBPATH");
  EXPECT_EQ(h, h_);
  DosFreeModule(h);
}

TEST_F(Modules, FailuresNameTheModule) {
  struct Case {
    const char* name;
    ULONG cb;
    APIRET rc;
    const char* failName;
  };
  // A name longer than the buffer, made for the cut: its first 63 characters come back.
  static const std::string kLong = "/nonexistent/" + std::string(80, 'n') + ".so";
  static const std::string kCut = kLong.substr(0, 63);
  // A bare name that is not found gives ERROR_MOD_NOT_FOUND, a path gives ERROR_FILE_NOT_FOUND,
  // and a file that exists but is no module gives ERROR_BAD_EXE_FORMAT.
  const Case cases[] = {
      {"NOSUCHMOD", 64, ERROR_MOD_NOT_FOUND, "NOSUCHMOD"},
      {"NOSUCHMOD", 4, ERROR_MOD_NOT_FOUND, "NOS"},  // cut to the buffer
      {"/nonexistent/dir/nosuch.so", 64, ERROR_FILE_NOT_FOUND, "/nonexistent/dir/nosuch.so"},
      {"C:\\nonexistent\\nosuch.so", 64, ERROR_FILE_NOT_FOUND, "C:\\nonexistent\\nosuch.so"},
      {kLong.c_str(), 64, ERROR_FILE_NOT_FOUND, kCut.c_str()},
      // The source tree may lie anywhere: the buffer holds the longest OS/2 path.
      {TESTMOD_SOURCE_DIR "/greeting.txt", CCHMAXPATH, ERROR_BAD_EXE_FORMAT,
       TESTMOD_SOURCE_DIR "/greeting.txt"},
  };
  for (const Case& c : cases) {
    char fail[CCHMAXPATH];
    // Filled with a letter, so that a missing terminator or an untouched buffer shows in the
    // comparison. The handle starts at 77 for the same reason: failure must set it to 0.
    std::memset(fail, 'z', sizeof fail);
    HMODULE h = 77;
    EXPECT_EQ(DosLoadModule(fail, c.cb, c.name, &h), c.rc) << c.name;
    EXPECT_EQ(h, 0u);
    EXPECT_STREQ(fail, c.failName);
  }
}

TEST_F(Modules, ProceduresByName) {
  PFN pfn = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h_, 0, "TmAdd", &pfn), 0u);
  EXPECT_EQ(as<int (*)(int, int)>(pfn)(2, 3), 5);
  // The lookup takes the linker's name: seven characters, then m for unsigned long. The const on
  // the parameter is not part of it.
  ASSERT_EQ(DosQueryProcAddr(h_, 0, "_Z7tmScalem", &pfn), 0u);  // a C++ export
  EXPECT_EQ(as<unsigned long (*)(unsigned long)>(pfn)(7), 21u);
  struct Case {
    ULONG ordinal;
    const char* name;
    APIRET rc;
  };
  const Case cases[] = {
      {0, "TmMissing", ERROR_PROC_NOT_FOUND},
      {0, "TmHidden", ERROR_PROC_NOT_FOUND},  // defined, not in the .def
      {0, "malloc", ERROR_PROC_NOT_FOUND},    // a dependency's, not the module's
      {0, "DosSleep", ERROR_PROC_NOT_FOUND},
      {1, nullptr, ERROR_INVALID_ORDINAL},
      {0, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // A non-null start value proves that the failing call itself stores the null.
    pfn = reinterpret_cast<PFN>(1);
    EXPECT_EQ(DosQueryProcAddr(h_, c.ordinal, c.name, &pfn), c.rc) << (c.name ? c.name : "(null)");
    EXPECT_EQ(pfn, nullptr);
  }
  EXPECT_EQ(DosQueryProcAddr(9999, 0, "TmAdd", &pfn), ERROR_INVALID_HANDLE);
}

TEST_F(Modules, ResourcesFromTheRcScript) {
  struct Case {
    ULONG type, id;
    APIRET rc;
    std::string file;
  };
  // Type and id together are the key: 100 exists as RT_RCDATA but not as RT_BITMAP. Type RT_RCDATA
  // + 1000 is RT_SOUND in ids.h.
  const Case cases[] = {
      {RT_RCDATA, 100, NO_ERROR, "greeting.txt"},
      {RT_BITMAP, 101, NO_ERROR, "picture.bin"},
      {RT_RCDATA + 1000, 7, NO_ERROR, "greeting.txt"},
      {RT_RCDATA, 0x200, NO_ERROR, "empty.bin"},
      {RT_BITMAP, 100, ERROR_INVALID_RESOURCE_ID, ""},
      {RT_RCDATA, 999, ERROR_INVALID_RESOURCE_ID, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " id " + std::to_string(c.id));
    PVOID p = nullptr;
    // Not 0, so that the empty resource must really write its size.
    ULONG size = 1234;
    EXPECT_EQ(DosGetResource(h_, c.type, c.id, &p), c.rc);
    EXPECT_EQ(DosQueryResourceSize(h_, c.type, c.id, &size), c.rc);
    if (c.rc != NO_ERROR) continue;
    std::string want = slurp(std::string(TESTMOD_SOURCE_DIR) + "/" + c.file);
    // Fatal, because the next line reads size bytes from p.
    ASSERT_EQ(size, want.size());
    EXPECT_EQ(std::string(static_cast<char*>(p), size), want);
    EXPECT_EQ(DosFreeResource(p), 0u);
  }
  int local = 0;
  EXPECT_EQ(DosFreeResource(&local), ERROR_INVALID_PARAMETER);
  PFN count = nullptr;  // the module finds its own resources through its handle
  ASSERT_EQ(DosQueryProcAddr(h_, 0, "TmResourceCount", &count), 0u);
  // TmResourceCount tries ids 100, 101 and 0x200 as bitmap and as RCDATA. One type matches for
  // each id, which makes 3; the RT_SOUND resource is not among those it tries.
  EXPECT_EQ(as<int (*)(HMODULE)>(count)(h_), 3);
}

TEST_F(Modules, NameAndHandleQueries) {
  char name[CCHMAXPATH] = {};
  ASSERT_EQ(DosQueryModuleName(h_, sizeof name, name), 0u);
  EXPECT_EQ(std::string(name), kModulePath);
  EXPECT_EQ(DosQueryModuleName(h_, 5, name), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryModuleName(0, sizeof name, name), ERROR_INVALID_HANDLE);
  HMODULE h = 0;
  EXPECT_EQ(DosQueryModuleHandle("testmod", &h), 0u);
  EXPECT_EQ(h, h_);
  EXPECT_EQ(DosQueryModuleHandle("NOSUCHMOD", &h), ERROR_MOD_NOT_FOUND);
  // A library that the program was linked with has a handle too, and its own exports.
  HMODULE dos = 0;
  ASSERT_EQ(DosQueryModuleHandle("DOSCALLS", &dos), 0u);
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(dos, 0, "DosSleep", &pfn), 0u);
  // The lookup must give the same function that the program calls directly.
  EXPECT_EQ(reinterpret_cast<void*>(pfn), reinterpret_cast<void*>(&DosSleep));
  EXPECT_EQ(DosFreeModule(dos), ERROR_INVALID_ACCESS);  // not loaded by DosLoadModule
}

TEST_F(Modules, InformationReadFromTheFileWithoutLoadingIt) {
  auto info = os2x::dos::moduleInfo(kModulePath.c_str());
  // Fatal, because the next checks index the first two entries.
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(info[0], std::make_pair(std::string("LIBRARY"), std::string("TESTMOD")));
  EXPECT_EQ(info[1],
            std::make_pair(std::string("DESCRIPTION"), std::string("DOSCALLS test module")));
  size_t exports = 0;
  for (const auto& entry : info) exports += entry.first == "EXPORT";
  // testmod.cpp defines five functions, and TmHidden is left out of the .def.
  EXPECT_EQ(exports, 4u);
  // Files that are not modules of ours have no information, and reading them is harmless.
  std::string notElf = ::testing::TempDir() + "/not-a-module.so";
  FILE* f = std::fopen(notElf.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The literal is split because E is a hexadecimal digit and would otherwise become part of the
  // \x7f escape.
  std::fputs(
      "\x7f"
      "ELF but not really",
      f);
  std::fclose(f);
  for (const std::string& path : {notElf, std::string("/nonexistent/x.so"), std::string("/bin/sh")})
    EXPECT_TRUE(os2x::dos::moduleInfo(path.c_str()).empty()) << path;
  std::remove(notElf.c_str());
}

TEST(Environment, ScanEnvAndSleep) {
  setenv("DOSCALLS_TEST_VAR", "C:\\MMOS2;", 1);
  PCSZ value = nullptr;
  ASSERT_EQ(DosScanEnv("DOSCALLS_TEST_VAR", &value), 0u);
  EXPECT_STREQ(value, "C:\\MMOS2;");
  unsetenv("DOSCALLS_TEST_VAR");
  // A variable no longer set, an empty name and a name with an equals sign all count as not found;
  // a null name is a parameter error instead.
  for (const char* name : {"DOSCALLS_TEST_VAR", "", "A=B"})
    EXPECT_EQ(DosScanEnv(name, &value), ERROR_ENVVAR_NOT_FOUND) << name;
  EXPECT_EQ(DosScanEnv(nullptr, &value), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSleep(0), 0u);
  EXPECT_EQ(DosSleep(1), 0u);
}

}  // namespace
