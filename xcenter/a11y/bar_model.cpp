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

std::string classTitle(HWND hwnd) {
  const XCENTERWIDGET* w = widgetRecord(hwnd);
  if (w && w->pWidgetClass && w->pWidgetClass->pcszClassTitle)
    return w->pWidgetClass->pcszClassTitle;
  return w && w->pcszWidgetClass ? w->pcszWidgetClass : "Widget";
}

LevelWords ask(HWND hwnd) {
  char text[256] = {};
  if (!WinSendMsg(hwnd, os2x::widget::WM_XC_QUERYTOOLTIP, MPFROMP(text),
                  MPFROM2SHORT(sizeof text, 0)))
    return {};
  return parseTooltip(text);
}

}  // namespace

LevelWords parseTooltip(const std::string& text) {
  static const std::regex re("^Volume ([0-9]+) %( muted)? \xE2\x80\x94 (.*)$");
  std::smatch m;
  LevelWords w;
  if (!std::regex_match(text, m, re)) return w;
  w.known = true;
  w.level = std::min(100, std::stoi(m[1].str()));
  w.muted = m[2].matched;
  w.noOutput = m[3].str() == "no sound output";
  return w;
}

std::string valueText(const LevelWords& w) {
  if (w.noOutput) return "no sound output";
  if (w.muted) return "muted";
  return std::to_string(w.level) + " %";
}

struct BarModel::Widget {
  HWND hwnd;
  std::unique_ptr<Node> slider, down, up, mute;
};

BarModel::BarModel(HostServices& host)
    : host_(host),
      app_(Kind::Plain, ATK_ROLE_APPLICATION, "xcenter"),
      panel_(Kind::Plain, ATK_ROLE_PANEL, "XCenter") {
  panel_.extents = [this] {
    HWND bar = host_.barWindow();
    RECTL r = {};
    if (bar) WinQueryWindowRect(bar, &r);
    return toScreen(bar, r);
  };
  app_.setChildren({&panel_});
  sync();
}

BarModel::~BarModel() {
  app_.setChildren({});
  panel_.setChildren({});
}

ScreenRect BarModel::toScreen(HWND hwnd, RECTL r) const {
  if (!hwnd) return {};
  POINTL p[2] = {{r.xLeft, r.yBottom}, {r.xRight, r.yTop}};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, p, 2);
  const SIZEL desk = os2x::pm::desktopSize();
  const screen::Map m = screen::map();
  return {m.x + p[0].x * m.scale, m.y + (desk.cy - p[1].y) * m.scale, (p[1].x - p[0].x) * m.scale,
          (p[1].y - p[0].y) * m.scale};
}

void BarModel::clickAt(HWND hwnd, const RECTL& rcl) {
  layout::clickAt(host_.hab(), hwnd, rcl);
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
  w->slider->onSet = [this](double v) {
    MCI_MASTERAUDIO_PARMS p = {};
    p.ulMasterVolume = ULONG(std::lround(v));
    mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &p, 0);
  };
  Controls controls;
  if (layout::masterVolumeControls(hwnd, &controls)) {
    auto button = [&](AtkRole role, const char* name, RECTL Controls::*part) {
      auto b = std::make_unique<Node>(Kind::Button, role, name);
      b->actionName = role == ATK_ROLE_TOGGLE_BUTTON ? "toggle" : "press";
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
  if (!words.known) return;
  w.slider->setValue(words.level, valueText(words));
  if (w.mute) w.mute->setState(ATK_STATE_CHECKED, words.muted);
}

void BarModel::refreshLevels() {
  for (auto& w : widgets_) refresh(*w);
}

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
}

}  // namespace xc::a11y
