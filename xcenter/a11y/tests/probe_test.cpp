// The session bus asked over its socket (no D-Bus library) whether an assistive client is there:
// against a real dbus-daemon, with and without the accessibility bus, before and after a screen
// reader says it runs.
#include <gtest/gtest.h>

#include "a11y.h"
#include "a11y_bus.h"

namespace {

using a11ytest::Bus;
using a11ytest::Sessions;

struct Answer {
  bool enabled;
  std::string why;
};
Answer ask(const std::string& address) {
  Answer a;
  a.enabled = xc::a11y::busSaysEnabled(address, 2000, &a.why);
  return a;
}

TEST(A11yProbe, TheSessionBusSaysWhetherAnAssistiveClientIsThere) {
  mvtest::TempFolder folder("xc-a11y");
  const Sessions sessions(folder.path());
  ASSERT_NO_FATAL_FAILURE(sessions.expectReady());
  const Bus &plain = sessions.plain, &quiet = sessions.quiet, &reader = sessions.reader;
  const std::string gone = "unix:path=" + (folder.path() / "none").string();
  struct Case {
    const char* what;
    std::string address;
    bool enabled;
    std::string why;  // the start of it
  };
  const Case cases[] = {
      {"no such socket", gone, false, "the session bus " + gone + " does not answer"},
      {"no unix address", "tcp:host=localhost,port=1", false,
       "the session bus address names no unix socket"},
      {"no accessibility bus", plain.address(), false, "no accessibility bus (org.a11y.Bus)"},
      {"nobody asked for it", quiet.address(), false,
       "the accessibility bus says no assistive client"},
      {"a screen reader", reader.address(), true, ""},
      {"the second of a list", "tcp:host=x;" + reader.address(), true, ""},
  };
  std::string want, got;
  for (const Case& c : cases) {
    const Answer a = ask(c.address);
    want += std::string(c.what) + ": " + (c.enabled ? "yes" : "no") + " " + c.why + "\n";
    got += std::string(c.what) + ": " + (a.enabled ? "yes" : "no") + " " +
           a.why.substr(0, c.why.size()) + "\n";
  }
  EXPECT_EQ(want, got);
  // Asking never started the accessibility bus where there was none.
  EXPECT_EQ(ask(plain.address()).why.rfind("no accessibility bus", 0), 0u);
}

}  // namespace
