// The host functions and the default widget procedure, against the real PM.
#define INCL_WIN
#include "hostmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A null value and an empty one are different results: "BGNDCOL=" yields an allocated string of
// length 0, while a key that is not found yields NULL.
struct ScanCase {
  const char* setup;
  const char* key;
  std::optional<std::string> value;  // nullopt = NULL
};

// The scanner compares key lengths before letters, so BGNDCOLX (8) cannot match BGNDCOL (7). In
// "A=x=y;" it splits at the first "=" and copies the 3 characters up to the ";". An empty keyword
// is refused before scanning, so it cannot match an entry such as "=1;".
const ScanCase kScanCases[] = {
    {"BGNDCOL=CCCCCC;TEXTCOL=000000;", "TEXTCOL", "000000"},
    {"BGNDCOL=CCCCCC;TEXTCOL=000000;", "BGNDCOL", "CCCCCC"},
    {"bgndcol=112233;", "BGNDCOL", "112233"},  // key without regard to case
    {"BGNDCOL=112233;", "BgNdCoL", "112233"},
    {"BGNDCOLX=1;BGNDCOL=2;", "BGNDCOL", "2"},  // a longer key is another key
    {"XBGNDCOL=1;BGNDCOL=2;", "BGNDCOL", "2"},
    {"BGNDCOL=1;", "BGND", std::nullopt},  // a prefix is not the key
    {"BG=1;", "BGNDCOL", std::nullopt},
    {"JUNK;BGNDCOL=5;", "BGNDCOL", "5"},  // entries without "=" are passed over
    {"JUNK;", "JUNK", std::nullopt},
    {"A;B;C=3", "C", "3"},
    {";;C=3;;", "C", "3"},
    {"BGNDCOL=;TEXTCOL=1;", "BGNDCOL", ""},  // empty value
    {"BGNDCOL=", "BGNDCOL", ""},
    {"A=1;B=22", "B", "22"},       // last entry without ";"
    {"A=1;A=2;", "A", "1"},        // the first entry wins
    {"A=x=y;", "A", "x=y"},        // the value runs to the ";"
    {" A=1;", "A", std::nullopt},  // spaces belong to the key
    {"", "A", std::nullopt},
    {"A=1;", "", std::nullopt},
    {"=1;A=2;", "A", "2"},
};

TEST(CtrScanSetupString, Table) {
  for (const ScanCase& c : kScanCases) {
    PSZ v = ctrScanSetupString(c.setup, c.key);
    // The null test comes first because a std::string must not be built from a null pointer. The
    // copy also lets the PSZ be freed below while got is still valid.
    std::optional<std::string> got = v ? std::optional<std::string>(v) : std::nullopt;
    EXPECT_EQ(got, c.value) << "setup \"" << c.setup << "\" key \"" << c.key << "\"";
    ctrFreeSetupValue(v);
  }
  // Both calls return before anything is allocated, so there is nothing to free.
  EXPECT_EQ(ctrScanSetupString(nullptr, "A"), nullptr);
  EXPECT_EQ(ctrScanSetupString("A=1", nullptr), nullptr);
}

TEST(CtrScanSetupString, EachValueIsANewString) {
  const char setup[] = "A=1;";
  PSZ a = ctrScanSetupString(setup, "A");
  PSZ b = ctrScanSetupString(setup, "A");
  // Stops the test here on a null result, since the lines below write through a and read b.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < setup || a >= setup + sizeof setup);
  // Writing through one result must leave the other unchanged: the caller owns each string and
  // frees each one separately.
  a[0] = 'x';
  EXPECT_STREQ(b, "1");
  ctrFreeSetupValue(a);
  ctrFreeSetupValue(b);
}

// An rgb of 0 means either black or refused text; the function's answer does not tell "000000"
// from "zz".
struct ColourCase {
  const char* text;
  LONG rgb;
};

// The limit is on the value as well as the digits: "00FFFFFF" has eight digits but is still
// 0xFFFFFF, while "01000000" is one above that and gives 0. "##123456" loses only one "#", so no
// digit is read. In "12 34" the 3 after the space is left over and spoils the whole text.
const ColourCase kColourCases[] = {
    {"CCCCCC", 0xCCCCCC},
    {"3366FF", 0x3366FF},
    {"3366ff", 0x3366FF},
    {"#00FF00", 0x00FF00},
    {"0x0000FF", 0x0000FF},
    {"0XfF0000", 0xFF0000},
    {"000000", 0},
    {"7", 7},
    {"00FFFFFF", 0xFFFFFF},
    {"zz", 0},
    {"", 0},
    {"#", 0},
    {"0x", 0},
    {"12345G", 0},
    {"12 34", 0},
    {"-1", 0},
    {"123456789", 0},
    {"##123456", 0},
    {"1000000", 0},
    {"FFFFFFCE", 0},
    {"01000000", 0},
};

TEST(CtrParseColorString, Table) {
  for (const ColourCase& c : kColourCases)
    EXPECT_EQ(ctrParseColorString(c.text), c.rgb) << "\"" << c.text << "\"";
  EXPECT_EQ(ctrParseColorString(nullptr), 0);
}

// A top-level window and a child it owns, on a real PM queue.
class PmFixture : public ::testing::Test {
 protected:
  // Messages that PM sends to these windows end here and do not reach ctrDefWidgetProc; a test
  // that wants the widget procedure calls it directly.
  static MRESULT EXPENTRY plainProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
    return WinDefWindowProc(h, m, a, b);
  }
  // Runs before each test, so the class must register anew every time. A failed assertion here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_TRUE(WinRegisterClass(hab_, "XcTestPlain", plainProc, 0, sizeof(void*)));
    top_ = WinCreateWindow(HWND_DESKTOP, "XcTestPlain", "", WS_VISIBLE, 0, 0, 100, 20, NULLHANDLE,
                           HWND_TOP, 1, nullptr, nullptr);
    // top_ is passed twice, as parent and as owner; the inherited colour lookups below depend on
    // this link.
    child_ = WinCreateWindow(top_, "XcTestPlain", "", WS_VISIBLE, 0, 0, 50, 20, top_, HWND_TOP, 2,
                             nullptr, nullptr);
    ASSERT_TRUE(top_ && child_);
  }
  void TearDown() override {
    // The hooks live in a static object and may hold lambdas that refer to a test's locals, so
    // they are emptied before the windows go, even when a test ended early.
    xc::host::setWidgetHooks({});
    WinDestroyWindow(top_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }
  // A failed assertion returns from this helper only; the calling test carries on.
  static void setColour(HWND hwnd, ULONG pp, LONG rgb) {
    ASSERT_TRUE(WinSetPresParam(hwnd, pp, sizeof rgb, &rgb));
  }
  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HWND top_ = NULLHANDLE, child_ = NULLHANDLE;
};

TEST_F(PmFixture, QueryPresColourOwnInheritedOrSystem) {
  // The system colours are read at run time, so the expected values follow whatever PM has set.
  const LONG dialog = WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0);
  const LONG text = WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWSTATICTEXT, 0);
  // Only top_ gets a background. For child_, inherit FALSE passes QPF_NOINHERIT, finds nothing and
  // falls back to the system colour; inherit TRUE reaches 0x123456.
  setColour(top_, PP_BACKGROUNDCOLOR, 0x123456);
  struct Case {
    HWND hwnd;
    ULONG pp;
    BOOL inherit;
    LONG sys;
    LONG expected;
  } cases[] = {
      {top_, PP_BACKGROUNDCOLOR, FALSE, SYSCLR_DIALOGBACKGROUND, 0x123456},
      {child_, PP_BACKGROUNDCOLOR, FALSE, SYSCLR_DIALOGBACKGROUND, dialog},
      {child_, PP_BACKGROUNDCOLOR, TRUE, SYSCLR_DIALOGBACKGROUND, 0x123456},
      {child_, PP_FOREGROUNDCOLOR, TRUE, SYSCLR_WINDOWSTATICTEXT, text},
      {top_, PP_FOREGROUNDCOLOR, FALSE, SYSCLR_WINDOWSTATICTEXT, text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(winhQueryPresColor(c.hwnd, c.pp, c.inherit, c.sys), c.expected)
        << "window " << (c.hwnd == top_ ? "top" : "child") << " pp " << c.pp << " inherit "
        << c.inherit;
  }
  // Set only after the loop: earlier, it would turn the inherited foreground case of child_ from
  // the system text colour into 0x3366FF.
  setColour(child_, PP_FOREGROUNDCOLOR, 0x3366FF);
  EXPECT_EQ(winhQueryPresColor(child_, PP_FOREGROUNDCOLOR, FALSE, SYSCLR_WINDOWSTATICTEXT),
            0x3366FF);
}

TEST_F(PmFixture, SetWindowFontStoresTheFontAttribute) {
  ASSERT_TRUE(winhSetWindowFont(child_, "2.System VIO"));
  char buf[64] = {};
  ULONG found = 0;
  // QPF_NOINHERIT makes sure the font found is stored on child_ itself. The returned size counts
  // the terminating zero: 12 characters make 13 bytes.
  ULONG cb = WinQueryPresParam(child_, PP_FONTNAMESIZE, 0, &found, sizeof buf, buf, QPF_NOINHERIT);
  EXPECT_EQ(cb, std::strlen("2.System VIO") + 1);
  EXPECT_STREQ(buf, "2.System VIO");
  EXPECT_FALSE(winhSetWindowFont(child_, nullptr));
}

// The default widget procedure, message by message: its answer and what reached the bar.
TEST_F(PmFixture, DefaultWidgetProcedure) {
  std::vector<std::string> seen;
  // The handle comparison prints as 1 when the hook was given child_. The third hook, for pointer
  // events, stays empty, so the button press below leaves no entry.
  xc::host::setWidgetHooks(
      {[&](HWND h) { seen.push_back("destroyed " + std::to_string(h == child_)); },
       [&](HWND h, POINTL) { seen.push_back("menu " + std::to_string(h == child_)); },
       {}});
  XCENTERWIDGET rec{};
  SIZEL szl{0, 0};
  // With checkResult the answer must equal result; without it, the answer must equal what
  // WinDefWindowProc gives for the same arguments, and result is ignored.
  struct Case {
    ULONG msg;
    MPARAM mp1, mp2;
    bool checkResult;
    ULONG result;
    std::vector<std::string> hooks;
  } cases[] = {
      {WM_CREATE, &rec, nullptr, true, 0, {}},
      {WM_CONTEXTMENU, MPFROM2SHORT(3, 4), MPFROM2SHORT(0, TRUE), true, TRUE, {"menu 1"}},
      {WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, XN_QUERYSIZE), &szl, false, 0, {}},
      {WM_BUTTON1DOWN, MPFROM2SHORT(1, 1), nullptr, false, 0, {}},
      {WM_DESTROY, nullptr, nullptr, true, 0, {"destroyed 1"}},
  };
  for (const Case& c : cases) {
    // Cleared for each message, so an empty hooks list proves that this message called neither
    // recording hook.
    seen.clear();
    MRESULT def = WinDefWindowProc(child_, c.msg, c.mp1, c.mp2);
    // A plain function call: WM_DESTROY here runs the hook but does not itself destroy child_,
    // which is used again after the loop.
    MRESULT got = ctrDefWidgetProc(child_, c.msg, c.mp1, c.mp2);
    if (c.checkResult) {
      EXPECT_EQ(LONGFROMMR(got), c.result) << "message 0x" << std::hex << c.msg;
    } else {
      EXPECT_EQ(got, def) << "message 0x" << std::hex << c.msg << " goes to WinDefWindowProc";
    }
    EXPECT_EQ(seen, c.hooks) << "message 0x" << std::hex << c.msg;
  }
  // WM_CREATE carried &rec in mp1, and the procedure stored the window handle there.
  EXPECT_EQ(rec.hwndWidget, child_);
  // Without a contextMenu hook the procedure answers FALSE before it asks for the pointer
  // position.
  xc::host::setWidgetHooks({});
  EXPECT_EQ(LONGFROMMR(ctrDefWidgetProc(child_, WM_CONTEXTMENU, MPVOID, MPVOID)), ULONG(FALSE));
}

TEST(HostModule, KnowsItsOwnFile) {
  // The path is found from the address of ctrDefWidgetProc, so it names the file that holds that
  // function. Only the file name is looked for, as the directory depends on where the library was
  // loaded from.
  std::string path = xc::host::modulePath();
  EXPECT_NE(path.find("libxchost.so"), std::string::npos) << path;
}

}  // namespace
