// The bar from the keyboard in a real terminal (tmux): each key's effect on the real widget, as
// its trace lines say, against what the pointer does to the same widget on the headless bar; the
// focus ring shown and gone; the context menu opened from Shift+F10 and used from the keys.
#include <gtest/gtest.h>

#include <fstream>

#include "process_support.h"
#include "widget_lines.h"

namespace {

using gui::eventually;
using mvtest::join;
using mvtest::set;

// The trace lines a headless bar at `volume` adds for script lines (pointer actions).
std::vector<std::string> pointerTrace(int volume, const std::string& script) {
  gui::Home h(XCENTER_BIN, volume);
  std::ofstream(h.path("script.txt")) << script;
  gui::Child bar(h.command({"--headless", "--script", h.path("script.txt").string()}), h.env(),
                 h.path("out.txt"));
  EXPECT_EQ(bar.wait(), 0) << h.read("out.txt");
  std::vector<std::string> t = h.trace();
  if (!t.empty()) t.erase(t.begin());  // its own start's query
  // and its unload's: the level written, after the setup string of a muted widget
  if (!t.empty() && t.back().rfind("query ", 0) == 0) t.pop_back();
  while (!t.empty() && t.back().rfind("savesetup ", 0) == 0) t.pop_back();
  return t;
}

class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed";
    tmux_ = std::make_unique<gui::Tmux>(home_.path("pane"), 160, 30, home_.terminalCommand());
    ASSERT_TRUE(tmux_->ok());
    ASSERT_TRUE(eventually([&] {
      return !home_.trace().empty() && tmux_->capture().find("\u2580") != std::string::npos;
    })) << home_.read("terminal.log");
  }
  // Types bytes and waits until the trace has `more` lines more; those lines.
  std::vector<std::string> press(const std::string& bytes, size_t more) {
    const size_t before = home_.trace().size();
    tmux_->type(bytes);
    eventually([&] { return home_.trace().size() >= before + more; });
    std::vector<std::string> t = home_.trace();
    return std::vector<std::string>(t.begin() + long(std::min(before, t.size())), t.end());
  }
  // The pane once it has stayed the same for a moment.
  std::string settled() {
    std::string last = tmux_->capture(), now;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = tmux_->capture();
      if (now == last) return now;
      last = now;
    }
    return now;
  }

  gui::Home home_{XCENTER_BIN, 50};
  std::unique_ptr<gui::Tmux> tmux_;
};

TEST_F(TerminalKeys, KeysStepSetAndMuteAsThePointerAndASliderDo) {
  struct Key {
    const char* what;
    std::string bytes;
    std::vector<std::string> trace;
  };
  // A slider's steps go through MDM: the widget follows them as it follows any outside change.
  auto follows = [](int v) {
    return std::vector<std::string>{set(v), "query " + std::to_string(v), "querymute 0"};
  };
  const Key keys[] = {
      {"Right", "\x1b[C", {set(53)}},       {"Left", "\x1b[D", {set(50)}},
      {"Up", "\x1b[A", {set(53)}},          {"Down", "\x1b[B", {set(50)}},
      {"Page Up", "\x1b[5~", follows(60)},  {"Page Down", "\x1b[6~", follows(50)},
      {"End", "\x1b[4~", follows(100)},     {"Home", "\x1b[1~", follows(0)},
      {"Right from 0", "\x1b[C", {set(3)}},
  };
  std::string want, got;
  for (const Key& k : keys) {
    want += std::string(k.what) + ":\n" + join(k.trace);
    got += std::string(k.what) + ":\n" + join(press(k.bytes, k.trace.size()));
  }
  EXPECT_EQ(want, got);
  // The arrows are the arrows' clicks: the same lines as the pointer's.
  EXPECT_EQ(join(pointerTrace(50, "move 56 14\nclick\nmove 25 14\nclick\n")),
            join({set(53), set(50)}));

  // m and Space: the speaker's click, fade and all, line for line.
  const std::vector<std::string> speaker = pointerTrace(3, "move 10 10\nclick\n");
  ASSERT_FALSE(speaker.empty());
  EXPECT_EQ(join(press("m", speaker.size())), join(speaker)) << "m mutes as the speaker does";
  const std::vector<std::string> back = pointerTrace(3, "move 10 10\nclick\nclick\n");
  const std::vector<std::string> unmute(back.begin() + long(speaker.size()), back.end());
  EXPECT_EQ(join(press(" ", unmute.size())), join(unmute)) << "Space brings it back";
}

TEST_F(TerminalKeys, TheFocusRingShowsWhileTheKeyboardIsUsedAndGoesWithEsc) {
  const std::string before = settled();
  tmux_->type("\t");
  EXPECT_TRUE(eventually([&] { return tmux_->capture() != before; }))
      << "Tab shows the ring over the widget";
  tmux_->type("\x1b");
  EXPECT_TRUE(eventually([&] { return tmux_->capture() == before; }))
      << "Esc takes it away, and the widget is as it was, pixel for pixel";
}

TEST_F(TerminalKeys, ShiftF10OpensTheMenuWhoseKeysAddAWidgetThenTabReachesIt) {
  const std::string before = settled();
  tmux_->type("\x1b[21;2~");  // Shift+F10
  ASSERT_TRUE(eventually([&] { return tmux_->capture() != before; })) << "no menu";
  // Colour palette…, Add widget ▸ (Down twice), its submenu (Right), Master Volume (Down, Enter).
  for (const char* k : {"\x1b[B", "\x1b[B", "\x1b[C", "\x1b[B", "\r"}) {
    tmux_->type(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  auto widgets = [&] {
    std::string store = home_.read("config/xcenter/widgets");
    size_t n = 0;
    for (size_t at = store.find("OZM_MASTER_QUENDAR"); at != std::string::npos;
         at = store.find("OZM_MASTER_QUENDAR", at + 1))
      ++n;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return widgets() == 2; }))
      << home_.read("config/xcenter/widgets") << home_.read("terminal.log");
  // Tab to the new widget: its arrow steps the master volume, and the first widget follows.
  const std::string ringOnFirst = settled();
  tmux_->type("\t");
  EXPECT_TRUE(eventually([&] { return tmux_->capture() != ringOnFirst; }))
      << "the ring moves to the second widget";
  EXPECT_EQ(join(press("\x1b[C", 3)), join({set(53), "query 53", "querymute 0"}));
}

}  // namespace
