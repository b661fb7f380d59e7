// The resource compiler: scripts, module definitions, signatures and the export check.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "deffile.h"
#include "emit.h"
#include "exports.h"
#include "script.h"
#include "temp_folder.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh folder with two small data files and a header of ids; scripts are
// written there as t.rc and read through the public entry point.
class ScriptDir : public ::testing::Test {
 protected:
  void SetUp() override {
    put("a.bin", "AAAA");
    put("b.bin", "B");
    // ID_B comes to 305 and RT_WAVE to 9 | 256 = 265. The C declaration is a line that the reader
    // must skip in a header.
    put("ids.h",
        "#ifndef IDS_H\n#define IDS_H\n#define ID_A 300\n#define ID_B (ID_A + 5)\n"
        "#define RT_WAVE (RT_RCDATA | 0x100)\nint declarations_are_ignored(void);\n#endif\n");
  }
  void put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  rc::Script read(const std::string& text) {
    put("t.rc", text);
    // No include directories are given, so headers and data files are found beside t.rc.
    return rc::readScript(dir_ + "/t.rc", {});
  }
  std::string error(const std::string& text) {
    try {
      read(text);
    } catch (const rc::InputError& e) {
      // Only InputError is caught: an exception without a place escapes and fails the test.
      return e.what();
    }
    return "(no error)";
  }
  mvtest::TempFolder folder_{"rc"};
  // Initialized from folder_, so it must stay declared after it.
  std::string dir_ = folder_.str();
};

TEST_F(ScriptDir, Statements) {
  struct Case {
    const char* text;
    uint32_t type, id;
    const char* file;
  };
  // The id X*2+1 is 15 and ends before b.bin; (1 + 2) is one id despite its spaces; the load
  // options after ID_B are passed over; with ON as 1 the #else branch must add nothing, or there
  // would be two resources.
  const Case cases[] = {
      {"BITMAP 1 \"a.bin\"", 2, 1, "a.bin"},
      {"bitmap 0x10 a.bin", 2, 16, "a.bin"},
      {"#include \"ids.h\"\nBITMAP ID_B PRELOAD MOVEABLE \"b.bin\"", 2, 305, "b.bin"},
      {"#include <os2.h>\n#include \"ids.h\"\nRESOURCE RT_WAVE ID_A \"a.bin\"", 9 | 0x100, 300,
       "a.bin"},
      {"#define X 7\nRESOURCE 300 X*2+1 b.bin  // comment", 300, 15, "b.bin"},
      {"/* a\n block */ POINTER (1 + 2) \"a.bin\"", 1, 3, "a.bin"},
      {"#define ON 1\n#if ON\nICON 9 a.bin\n#else\nICON 10 a.bin\n#endif", 1, 9, "a.bin"},
  };
  for (const Case& c : cases) {
    rc::Script s = read(c.text);
    ASSERT_EQ(s.resources.size(), 1u) << c.text;
    EXPECT_EQ(s.resources[0].type, c.type) << c.text;
    EXPECT_EQ(s.resources[0].id, c.id) << c.text;
    EXPECT_EQ(s.resources[0].file, dir_ + "/" + c.file) << c.text;
  }
}

TEST_F(ScriptDir, BadInputIsReportedWithItsPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"BITMAP 1 \"missing.bin\"", "t.rc:1: resource: file \"missing.bin\" not found"},
      {"\nBITMAP UNDEFINED a.bin", "t.rc:2: in \"UNDEFINED\": \"UNDEFINED\" is not defined"},
      {"BITMAP 0 a.bin", "t.rc:1: resource id 0 is outside 1 to 65535"},
      {"BITMAP 70000 a.bin", "t.rc:1: resource id 70000 is outside 1 to 65535"},
      {"MENU 1 a.bin", "t.rc:1: unknown statement \"MENU\""},
      {"BITMAP 1", "t.rc:1: the file name is missing"},
      {"BITMAP 1 \"a.bin", "t.rc:1: unterminated file name"},
      {"BITMAP 1 a.bin b.bin", "t.rc:1: unexpected text after the file name"},
      {"BITMAP 1 a.bin\nBITMAP 1 b.bin", "t.rc:2: resource type 2 id 1 is already defined at "},
      {"#include \"nothere.h\"", "t.rc:1: #include: file \"nothere.h\" not found"},
      {"#if 1\nBITMAP 1 a.bin", "t.rc:2: #if without #endif"},
      {"#endif", "t.rc:1: #endif without #if"},
      {"#frobnicate", "t.rc:1: unknown directive #frobnicate"},
      {"#define A A\nBITMAP A a.bin", "is defined in terms of itself"},
      {"BITMAP (1 a.bin", "missing \")\""},
  };
  for (const Case& c : cases)
    EXPECT_NE(error(c.text).find(c.message), std::string::npos) << error(c.text);
}

TEST_F(ScriptDir, SourceAndDependencies) {
  // ids.h gives ID_A as 300. The two resources are expected as kData0 and kData1, in script order.
  rc::Script s = read("#include \"ids.h\"\nBITMAP ID_A a.bin\nRESOURCE 9 1 b.bin\n");
  std::string src = rc::resourceSource(s, "t.rc");
  // The four bytes of a.bin, each an A (0x41).
  EXPECT_NE(src.find("0x41, 0x41, 0x41, 0x41,"), std::string::npos);
  EXPECT_NE(src.find("{2, 300, kData0, kSize0}"), std::string::npos);
  EXPECT_NE(src.find("{9, 1, kData1, kSize1}"), std::string::npos);
  EXPECT_NE(src.find("registerResources(kResources, kResources, 2)"), std::string::npos);
  EXPECT_NE(src.find("unregisterResources(kResources)"), std::string::npos);
  // A change to the header or to a data file must cause a rebuild, so the script, the header and
  // both data files have to appear.
  std::string dep = rc::depFile("out.cpp", s.inputs);
  for (const char* f : {"t.rc", "ids.h", "a.bin", "b.bin"})
    EXPECT_NE(dep.find(dir_ + "/" + f), std::string::npos) << f;
}

TEST(DemanglerForm, Signatures) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The result must equal the demangler's text to the character, since the export check compares
  // strings: a missing space would report the entry as not exported. The cases cover const on the
  // parameter itself (dropped) and on a pointed-to type (moved behind it), short integer names,
  // std::string written out, default allocators added and the space between closing angle
  // brackets.
  const Case cases[] = {
      {"qAlloc(const unsigned long)", "qAlloc(unsigned long)"},
      {"qFree(void*)", "qFree(void*)"},
      {"RecordMgr::RecordMgr(const char*)", "RecordMgr::RecordMgr(char const*)"},
      {"RecordMgr::setRecordData(char *, const unsigned long)",
       "RecordMgr::setRecordData(char*, unsigned long)"},
      {"RecordMgr::replaceFile(void* const, const unsigned long, const unsigned long)",
       "RecordMgr::replaceFile(void*, unsigned long, unsigned long)"},
      {"RecordMgr::filename() const", "RecordMgr::filename() const"},
      {"RecordMgr::~RecordMgr()", "RecordMgr::~RecordMgr()"},
      {"f(void)", "f()"},
      {"g(unsigned, long int, const char* const*)", "g(unsigned int, long, char const* const*)"},
      {"h(RecordMgr&, const RecordMgr &)", "h(RecordMgr&, RecordMgr const&)"},
      {"s(const std::string&, std::string*)",
       "s(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&, "
       "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >*)"},
      {"v(std::vector<unsigned int>*)",
       "v(std::vector<unsigned int, std::allocator<unsigned int> >*)"},
      {"w(const std::vector<std::pair<int, char*>>&)",
       "w(std::vector<std::pair<int, char*>, std::allocator<std::pair<int, char*> > > const&)"},
      {"f(std::function<void()>)", "f(std::function<void ()>)"},
      {"f(std::function<void(const std::string&)>)",
       "f(std::function<void (std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> > const&)>)"},
      {"n::m[abi:cxx11](const char*)", "n::m[abi:cxx11](char const*)"},
  };
  for (const Case& c : cases) EXPECT_EQ(rc::demanglerForm(c.in), c.out) << c.in;
}

// One export of each kind: a C name, a C++ signature and a mangled name. The words after the
// module name, the CODE statement and RESIDENTNAME must be accepted without effect on the fields
// checked below.
constexpr const char* kDef =
    "; comment\n"
    "LIBRARY KESTRAM INITINSTANCE TERMINSTANCE\n"
    "DESCRIPTION \"Master Quendar\"\n"
    "CODE LOADONCALL\n"
    "EXPORTS\n"
    "    WgtInitModule   @1   ; C\n"
    "    \"qAlloc(const unsigned long)\" @12\n"
    "    _Z5qFreePv @13 RESIDENTNAME\n";

TEST(Def, Parses) {
  rc::ModuleDef d = rc::parseDef(kDef, "k.def");
  EXPECT_EQ(d.name, "KESTRAM");
  EXPECT_EQ(d.description, "Master Quendar");
  ASSERT_EQ(d.exports.size(), 3u);
  EXPECT_EQ(d.exports[0].symbol, "WgtInitModule");
  EXPECT_EQ(d.exports[0].ordinal, 1u);
  EXPECT_EQ(d.exports[1].kind, rc::Export::Cxx);
  EXPECT_EQ(d.exports[1].symbol, "qAlloc(unsigned long)");
  EXPECT_EQ(d.exports[2].kind, rc::Export::Mangled);
  std::string map = rc::versionScript(d);
  EXPECT_NE(map.find("    WgtInitModule;\n    _Z5qFreePv;\n"), std::string::npos) << map;
  // Signatures go into an extern "C++" block, where the linker matches demangled names; the other
  // two kinds are matched as they stand.
  EXPECT_NE(map.find("extern \"C++\" {\n      \"qAlloc(unsigned long)\";"), std::string::npos)
      << map;
  // Hides each symbol not named above, which is why a missing entry matters.
  EXPECT_NE(map.find("local: *;"), std::string::npos);
  std::string info = rc::moduleSource(d, "k.def");
  // The doubled backslash looks for an escape inside the generated string literal, not for a line
  // break in the source.
  EXPECT_NE(info.find("\"LIBRARY=KESTRAM\\nDESCRIPTION=Master Quendar\\n"), std::string::npos)
      << info;
  EXPECT_NE(info.find(".os2.module"), std::string::npos);
}

TEST(Def, BadInputIsReportedWithItsPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Ordinal 0 is refused because 0 in an Export means that none was given. "f=g" and "f =g" differ
  // by a space and get different messages: the first is judged as a name, the second as f followed
  // by an internal name.
  const Case cases[] = {
      {"DESCRIPTION \"x\"\n", "k.def:1: LIBRARY is missing"},
      {"LIBRARY\n", "k.def:1: LIBRARY needs the module name"},
      {"LIBRARY A\nEXPORTS\n  f @0\n", "k.def:3: bad ordinal \"0\""},
      {"LIBRARY A\nEXPORTS\n  f @1\n  g @1\n", "k.def:4: ordinal 1 is used twice"},
      {"LIBRARY A\nEXPORTS\n  f\n  f\n", "k.def:4: \"f\" is exported twice"},
      {"LIBRARY A\nEXPORTS\n  f=g @1\n", "k.def:3: \"f=g\" is neither"},
      {"LIBRARY A\nEXPORTS\n  f =g\n", "k.def:3: internal names (=name) are not supported"},
      {"LIBRARY A\nEXPORTS\n  _Zgarbage\n", "k.def:3: \"_Zgarbage\" is not a valid mangled name"},
      {"LIBRARY A\nIMPORTS\n", "k.def:2: IMPORTS is not supported"},
      {"LIBRARY A\nDESCRIPTION \"open\n", "k.def:2: unterminated string"},
      {"LIBRARY A\nf @1\n", "k.def:2: unexpected \"f\""},
      {"LIBRARY A\nEXPORTS\n  f @1 EXTRA\n", "k.def:3: unexpected \"EXTRA\" in an export"},
  };
  for (const Case& c : cases) {
    std::string got = "(no error)";
    try {
      rc::parseDef(c.text, "k.def");
    } catch (const rc::InputError& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.message), std::string::npos) << got;
  }
}

TEST(Exports, ComparedWithNmOutput) {
  rc::ModuleDef d = rc::parseDef(kDef, "k.def");
  // _Z6qAllocm is qAlloc(unsigned long), the form that the quoted entry is reduced to.
  const std::string nm =
      "0000000000001139 T WgtInitModule\n"
      "0000000000001150 T _Z6qAllocm\n"
      "0000000000001160 T _Z5qFreePv\n";
  EXPECT_TRUE(rc::compareExports(d, rc::nmSymbols(nm)).empty());
  // qAlloc is left out and stray added. The version suffix must be gone from the message, and
  // extra symbols come before absent ones.
  auto problems =
      rc::compareExports(d, rc::nmSymbols("0000000000001139 T WgtInitModule\n0000000000001160 T "
                                          "_Z5qFreePv\n0000000000001170 T stray@@V1\n"));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "exported but not in the .def: stray");
  EXPECT_EQ(problems[1],
            "in the .def but not exported: qAlloc(const unsigned long) (looked for "
            "\"qAlloc(unsigned long)\")");
}

// The command line, as the build runs it.
// The group comments of a .def are an index of where each entry lives; nm -l tells the truth.
TEST(Exports, GroupCommentsNameTheFileOfEachEntry) {
  rc::ModuleDef d = rc::parseDef(
      "LIBRARY PM\nEXPORTS\n; src/win_window.cpp\n  WinCreateWindow\n  \"f(int)\"\n"
      "; a comment that names no file\n  WinShowWindow\n; src/win_queue.cpp\n  WinGetMsg\n"
      "  WinPeekMsg\n",
      "pm.def");
  // f(int) is found through the demangled _Z1fi. xwin_queue.cpp must not pass for win_queue.cpp,
  // and WinShowWindow, under a comment that names no file, must not be reported.
  const std::string nm =
      "01 T WinCreateWindow\t/work/os2/pm/src/win_window.cpp:10\n"
      "02 T _Z1fi\t/work/os2/pm/src/win_paint.cpp:20\n"
      "03 T WinShowWindow\t/work/os2/pm/src/win_window.cpp:30\n"
      "04 T WinGetMsg\t/work/os2/pm/src/xwin_queue.cpp:40\n"
      "05 T WinPeekMsg\n";  // no debug information: not checked
  const std::vector<std::string> want = {
      "listed under src/win_window.cpp but defined in /work/os2/pm/src/win_paint.cpp: f(int)",
      "listed under src/win_queue.cpp but defined in /work/os2/pm/src/xwin_queue.cpp: WinGetMsg"};
  EXPECT_EQ(rc::compareExports(d, rc::nmSymbols(nm), rc::nmSources(nm)), want);
}

// A C function of a library's objects that its .def lacks would be hidden by the version
// script; C++ names (internals) are the library's own business.
TEST(Exports, EntryPointsOfTheObjectsThatTheDefLacks) {
  rc::ModuleDef d = rc::parseDef(kDef, "k.def");
  // The listed function, the C++ name, the data symbol (D) and the undefined one (U) must drop
  // out, and the function that two objects define is reported once.
  const std::string nm =
      "\nwin.o:\n0000000000000000 T WgtInitModule\n0000000000000010 T WinQueryWindowTextLength\n"
      "0000000000000020 T _ZN2pm3win4findEj\n0000000000000030 D kTable\n"
      "                 U WinSendMsg\n"
      "\nother.o:\n0000000000000000 T WinQueryWindowTextLength\n";
  EXPECT_EQ(rc::unlistedEntryPoints(d, nm), std::vector<std::string>{"WinQueryWindowTextLength"});
}

TEST(Command, FailsWithPlaceAndNonZeroExit) {
  mvtest::TempFolder folder("rc-cmd");
  const std::string dir = folder.str();
  std::ofstream(dir + "/bad.rc") << "BITMAP 1 \"a.bin\"\nBITMAP 2 nothere.bin\n";
  std::ofstream(dir + "/a.bin") << "x";
  std::string cmd = std::string(MV_BINARY_DIR) + "/bin/rc -o " + dir + "/out.cpp " + dir +
                    "/bad.rc 2>" + dir + "/err";
  int status = std::system(cmd.c_str());
  EXPECT_NE(status, 0);
  std::ifstream err(dir + "/err");
  std::string msg((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(msg.find("bad.rc:2: resource: file \"nothere.bin\" not found"), std::string::npos)
      << msg;
  // The script is read to its end before the output is opened, so an error leaves no file behind.
  EXPECT_FALSE(fs::exists(dir + "/out.cpp"));  // no partial output
}

}  // namespace
