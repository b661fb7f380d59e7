// bar_model.cpp - the bar's accessible objects, read from PM and MDM and acted on through them.
#include "bar_model.h"

#include <os2x/pm.h>
#include <os2x/widget.h>
#include <xcenter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "screen_map.h"
#include "widget_layout.h"

namespace xc::a11y {
namespace {

using layout::Controls;
using layout::widgetRecord;

// Falls back in steps: the class title, then the class name in the record, then the fixed word
// "Widget", so a slider has a name even when the window has no record.
std::string classTitle(HWND hwnd) {
  const XCENTERWIDGET* w = widgetRecord(hwnd);
  if (w && w->pWidgetClass && w->pWidgetClass->pcszClassTitle)
    return w->pWidgetClass->pcszClassTitle;
  return w && w->pcszWidgetClass ? w->pcszWidgetClass : "Widget";
}

// The level is read from the widget's tooltip text. A zero reply gives a default LevelWords, the
// same result as text that parseTooltip does not recognise.
LevelWords ask(HWND hwnd) {
  char text[256] = {};
  if (!WinSendMsg(hwnd, os2x::widget::WM_XC_QUERYTOOLTIP, MPFROMP(text),
                  MPFROM2SHORT(sizeof text, 0)))
    return {};
  return parseTooltip(text);
}

}  // namespace

// The whole text must match, otherwise the result stays at its defaults. "Volume 45 % muted", a
// dash and "no sound output" gives level 45 with muted and noOutput both set. The escaped bytes
// are the dash in UTF-8, so a change to the tooltip's wording or encoding has to be made here too.
LevelWords parseTooltip(const std::string& text) {
  static const std::regex re("^Volume ([0-9]+) %( muted)? \xE2\x80\x94 (.*)$");
  std::smatch m;
  LevelWords w;
  if (!std::regex_match(text, m, re)) return w;
  w.known = true;
  // A text that says 130 % is held to 100.
  w.level = std::min(100, std::stoi(m[1].str()));
  w.muted = m[2].matched;
  w.noOutput = m[3].str() == "no sound output";
  return w;
}

// The order decides which word wins: no output hides muted, and muted hides the number.
std::string valueText(const LevelWords& w) {
  if (w.noOutput) return "no sound output";
  if (w.muted) return "muted";
  return std::to_string(w.level) + " %";
}

// The nodes of one widget window. down, up and mute stay null when the window has no master volume
// controls, so test them before use.
struct BarModel::Widget {
  HWND hwnd;
  std::unique_ptr<Node> slider, down, up, mute;
};

BarModel::BarModel(HostServices& host, const UiViews& views)
    : host_(host),
      views_(views),
      app_(Kind::Plain, ATK_ROLE_APPLICATION, "xcenter"),
      panel_(Kind::Plain, ATK_ROLE_PANEL, "XCenter") {
  // Worked out when asked for, so a bar that moved or was made anew is followed. Without a bar,
  // toScreen answers with an empty rectangle.
  panel_.extents = [this] {
    HWND bar = host_.barWindow();
    RECTL r = {};
    if (bar) WinQueryWindowRect(bar, &r);
    return toScreen(bar, r);
  };
  sync();
}

// Parents hold raw pointers to their children, so app_ lets go before the popups are destroyed,
// and panel_ before the sliders in widgets_ go with the members.
BarModel::~BarModel() {
  app_.setChildren({});
  popups_.clear();
  panel_.setChildren({});
}

ScreenRect BarModel::toScreen(HWND hwnd, RECTL r) const {
  if (!hwnd) return {};
  // PM counts y upwards from the bottom of the desktop and the result counts downwards, so the
  // rectangle's top edge gives the y. With a desktop 600 high, scale 2, no offset and a rectangle
  // from 0 to 30, y is (600 - 30) * 2 = 1140 and the height 60.
  POINTL p[2] = {{r.xLeft, r.yBottom}, {r.xRight, r.yTop}};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, p, 2);
  const SIZEL desk = os2x::pm::desktopSize();
  const screen::Map m = screen::map();
  return {m.x + p[0].x * m.scale, m.y + (desk.cy - p[1].y) * m.scale, (p[1].x - p[0].x) * m.scale,
          (p[1].y - p[0].y) * m.scale};
}

void BarModel::clickAt(HWND hwnd, const RECTL& rcl) {
  layout::clickAt(host_.hab(), hwnd, rcl);
  // The click may have changed the volume or the mute state, so the levels are read again at once.
  refreshLevels();
}

std::unique_ptr<BarModel::Widget> BarModel::makeWidget(HWND hwnd) {
  auto w = std::make_unique<Widget>();
  w->hwnd = hwnd;
  w->slider = std::make_unique<Node>(Kind::Slider, ATK_ROLE_SLIDER, classTitle(hwnd));
  w->slider->setState(ATK_STATE_FOCUSABLE, true);
  w->slider->setState(ATK_STATE_HORIZONTAL, true);
  w->slider->extents = [this, hwnd] {
    RECTL r = {};
    WinQueryWindowRect(hwnd, &r);
    return toScreen(hwnd, r);
  };
  // As pactl would: MDM tells every widget, which follows as it follows any outside change.
  w->slider->onSet = [](double v) {
    MCI_MASTERAUDIO_PARMS p = {};
    p.ulMasterVolume = ULONG(std::lround(v));
    mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &p, 0);
  };
  Controls controls;
  if (layout::masterVolumeControls(hwnd, &controls)) {
    // The pointer to member picks which rectangle of Controls the button stands for. The callbacks
    // outlive this function, so they capture hwnd, part and rect by value.
    auto button = [&](AtkRole role, const char* name, RECTL Controls::*part) {
      auto b = std::make_unique<Node>(Kind::Button, role, name);
      b->actionName = role == ATK_ROLE_TOGGLE_BUTTON ? "toggle" : "press";
      // Asks for the layout at each call instead of keeping a rectangle, so the button stays right
      // after the widget is resized.
      auto rect = [hwnd, part] {
        Controls c = {};
        layout::masterVolumeControls(hwnd, &c);
        return c.*part;
      };
      b->extents = [this, hwnd, rect] { return toScreen(hwnd, rect()); };
      b->onAction = [this, hwnd, rect] { clickAt(hwnd, rect()); };
      return b;
    };
    w->down = button(ATK_ROLE_PUSH_BUTTON, "Volume down", &Controls::down);
    w->up = button(ATK_ROLE_PUSH_BUTTON, "Volume up", &Controls::up);
    w->mute = button(ATK_ROLE_TOGGLE_BUTTON, "Mute", &Controls::speaker);
    w->mute->setState(ATK_STATE_CHECKABLE, true);
    w->slider->setChildren({w->down.get(), w->up.get(), w->mute.get()});
  }
  return w;
}

void BarModel::refresh(Widget& w) {
  const LevelWords words = ask(w.hwnd);
  // Without a readable answer the node keeps its last value and state.
  if (!words.known) return;
  w.slider->setValue(words.level, valueText(words));
  if (w.mute) w.mute->setState(ATK_STATE_CHECKED, words.muted);
}

void BarModel::refreshLevels() {
  for (auto& w : widgets_) refresh(*w);
}

// Brings the tree in line with the windows that exist now. Known windows keep their nodes, so a
// client's view of them stays valid, and new ones get nodes with their level read once. Levels of
// kept widgets are not read here; refreshLevels does that.
void BarModel::sync() {
  HWND bar = host_.barWindow();
  std::vector<HWND> now;
  if (bar)
    for (HWND h = WinQueryWindow(bar, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
      if (widgetRecord(h)) now.push_back(h);
  // PM keeps the top child first; the bar lays them out from the left by their x.
  std::stable_sort(now.begin(), now.end(), [](HWND a, HWND b) {
    SWP sa = {}, sb = {};
    WinQueryWindowPos(a, &sa);
    WinQueryWindowPos(b, &sb);
    return sa.x < sb.x;
  });
  std::vector<std::unique_ptr<Widget>> kept;
  std::vector<Node*> nodes;
  for (HWND h : now) {
    // Entries already moved into kept leave null pointers behind, hence the test of w before its
    // hwnd.
    auto it = std::find_if(widgets_.begin(), widgets_.end(),
                           [h](const std::unique_ptr<Widget>& w) { return w && w->hwnd == h; });
    std::unique_ptr<Widget> w;
    if (it != widgets_.end()) {
      w = std::move(*it);
    } else {
      w = makeWidget(h);
      refresh(*w);
    }
    nodes.push_back(w->slider.get());
    kept.push_back(std::move(w));
  }
  panel_.setChildren(nodes);
  widgets_ = std::move(kept);  // the widgets gone are destroyed after the bus heard of it
  // The keyboard's focus, which a screen reader follows.
  const HWND focus = views_.keyboardFocus ? views_.keyboardFocus() : NULLHANDLE;
  for (auto& w : widgets_) {
    const bool focused = w->hwnd == focus;
    // Sets the state on a change alone, so a repeated sync announces no focus again. NULLHANDLE
    // equals no widget's handle, which clears the old focus.
    if (focused == w->slider->state(ATK_STATE_FOCUSED)) continue;
    w->slider->setState(ATK_STATE_FOCUSED, focused);  // the bridge says it as a focus event
  }
  std::vector<Node*> top = {&panel_};
  for (Node* n : syncPopups()) top.push_back(n);
  app_.setChildren(top);
}

// One open window of the host's own: its node, the nodes of what is in it, and what they were
// made from (a changed menu gets new items).
struct BarModel::Popup {
  HWND hwnd;
  // Filled for menus; palettes and tooltips leave it empty and are found by hwnd alone.
  std::string key;
  std::unique_ptr<Node> node;
  std::vector<std::unique_ptr<Node>> items;
  bool seen = false;
};

namespace {
// Cuts the submenu arrow and what follows it, so that it is not read out as part of the name.
std::string menuName(const std::string& label) {
  std::string s = label;
  if (auto at = s.find(" \u25B8"); at != std::string::npos) s.erase(at);
  return s;
}
}  // namespace

// Works by mark and sweep: all marks are cleared, the syncMenu, syncPalette and syncTooltip calls
// mark what is still open, and the unmarked popups are dropped.
std::vector<Node*> BarModel::syncPopups() {
  for (auto& p : popups_) p->seen = false;
  std::vector<Node*> out;
  bool first = true;
  if (views_.menus)
    for (const ui::MenuView& m : views_.menus()) {
      out.push_back(syncMenu(m, first));
      first = false;
    }
  if (views_.palette)
    if (ui::PaletteView v = views_.palette(); v.hwnd) out.push_back(syncPalette(v));
  if (views_.tooltip)
    if (ui::TooltipView v = views_.tooltip(); v.hwnd) out.push_back(syncTooltip(v));
  // Those no longer open go once the bus has been told (setChildren of the caller).
  std::vector<std::unique_ptr<Popup>> gone;
  for (auto it = popups_.begin(); it != popups_.end();)
    if (!(*it)->seen) {
      gone.push_back(std::move(*it));
      it = popups_.erase(it);
    } else {
      ++it;
    }
  // gone still owns the closed popups at this point, so app_ stops pointing at their nodes before
  // they are destroyed on return.
  app_.setChildren([&] {
    std::vector<Node*> now = {&panel_};
    now.insert(now.end(), out.begin(), out.end());
    return now;
  }());
  return out;
}

// The key joins label, enabled and checked of the items: an enabled, unchecked "Close" adds
// "Close+o" and a line end. The same window with the same key keeps its node; any difference
// builds a new one.
Node* BarModel::syncMenu(const ui::MenuView& view, bool first) {
  std::string key;
  for (const ui::MenuItemView& i : view.items)
    key += i.label + (i.enabled ? "+" : "-") + (i.checked ? "x" : "o") + "\n";
  for (auto& p : popups_)
    if (p->hwnd == view.hwnd && p->key == key) {
      p->seen = true;
      return p->node.get();
    }
  auto p = std::make_unique<Popup>();
  p->hwnd = view.hwnd;
  p->key = key;
  p->seen = true;
  p->node = std::make_unique<Node>(Kind::Plain, ATK_ROLE_MENU, first ? "Context menu" : "Submenu");
  const HWND hwnd = view.hwnd;
  p->node->extents = [this, hwnd] {
    RECTL r = {};
    WinQueryWindowRect(hwnd, &r);
    return toScreen(hwnd, r);
  };
  std::vector<Node*> children;
  for (const ui::MenuItemView& i : view.items) {
    // A submenu entry counts as a menu even when it is checkable as well.
    const AtkRole role = i.submenu     ? ATK_ROLE_MENU
                         : i.checkable ? ATK_ROLE_CHECK_MENU_ITEM
                                       : ATK_ROLE_MENU_ITEM;
    auto item = std::make_unique<Node>(Kind::Button, role, menuName(i.label));
    item->actionName = "click";
    // Copied, because the view belongs to the caller and the callbacks run later.
    const RECTL r = i.rcl;
    item->extents = [this, hwnd, r] { return toScreen(hwnd, r); };
    item->onAction = [this, hwnd, r] { layout::clickAt(host_.hab(), hwnd, r); };
    item->setState(ATK_STATE_ENABLED, i.enabled);
    item->setState(ATK_STATE_SENSITIVE, i.enabled);
    if (i.checkable) item->setState(ATK_STATE_CHECKABLE, true);
    item->setState(ATK_STATE_CHECKED, i.checked);
    children.push_back(item.get());
    p->items.push_back(std::move(item));
  }
  p->node->setChildren(children);
  // An older node of the same window is replaced.
  for (auto& old : popups_)
    if (old->hwnd == view.hwnd) old->seen = false;
  // Must follow the loop above, which would otherwise unmark the new popup too and have syncPopups
  // drop it.
  popups_.push_back(std::move(p));
  return popups_.back()->node.get();
}

// A palette already known by its window is reused as it is; its swatches are read when the node is
// first made.
Node* BarModel::syncPalette(const ui::PaletteView& view) {
  for (auto& p : popups_)
    if (p->hwnd == view.hwnd) {
      p->seen = true;
      return p->node.get();
    }
  auto p = std::make_unique<Popup>();
  p->hwnd = view.hwnd;
  p->seen = true;
  p->node = std::make_unique<Node>(Kind::Plain, ATK_ROLE_PANEL, "Colour palette");
  const HWND hwnd = view.hwnd;
  p->node->extents = [this, hwnd] {
    RECTL r = {};
    WinQueryWindowRect(hwnd, &r);
    return toScreen(hwnd, r);
  };
  std::vector<Node*> children;
  auto add = [&](const std::string& name, const RECTL& r) {
    auto b = std::make_unique<Node>(Kind::Button, ATK_ROLE_PUSH_BUTTON, name);
    b->actionName = "click";
    b->extents = [this, hwnd, r] { return toScreen(hwnd, r); };
    b->onAction = [this, hwnd, r] { layout::clickAt(host_.hab(), hwnd, r); };
    children.push_back(b.get());
    p->items.push_back(std::move(b));
  };
  // Stops at the shorter of the two lists, so a swatch without a colour gets no button.
  for (size_t i = 0; i < view.swatches.size() && i < view.colours.size(); ++i) {
    char name[32];
    // The mask keeps the low 24 bits, so 0xFF0000C0 is named "Colour #0000C0".
    std::snprintf(name, sizeof name, "Colour #%06lX", (unsigned long)(view.colours[i] & 0xFFFFFF));
    add(name, view.swatches[i]);
  }
  add("Close", view.closeBox);
  p->node->setChildren(children);
  popups_.push_back(std::move(p));
  return popups_.back()->node.get();
}

Node* BarModel::syncTooltip(const ui::TooltipView& view) {
  for (auto& p : popups_)
    if (p->hwnd == view.hwnd) {
      p->seen = true;
      // The text may change while the window stays, so the node is renamed in place and not
      // replaced.
      p->node->setName(view.text);
      return p->node.get();
    }
  auto p = std::make_unique<Popup>();
  p->hwnd = view.hwnd;
  p->seen = true;
  p->node = std::make_unique<Node>(Kind::Plain, ATK_ROLE_TOOL_TIP, view.text);
  const HWND hwnd = view.hwnd;
  p->node->extents = [this, hwnd] {
    RECTL r = {};
    WinQueryWindowRect(hwnd, &r);
    return toScreen(hwnd, r);
  };
  popups_.push_back(std::move(p));
  return popups_.back()->node.get();
}

}  // namespace xc::a11y
