// bar_model.h - what the bus sees of the bar, kept in step with PM: the application, the bar as a
// panel, each widget as a slider (with the Master Volume's arrows and speaker as buttons). Read
// from the host's side only: the windows through PM, the level from MDM's notices and the
// widget's own words (its tooltip answer); acted on through MDM and the pointer's PM input.
#ifndef XCENTER_A11Y_BAR_MODEL_H
#define XCENTER_A11Y_BAR_MODEL_H

#define INCL_WIN
#define INCL_OS2MM
#include <os2.h>

#include <memory>
#include <string>
#include <vector>

#include "a11y.h"
#include "frontend.h"
#include "objects.h"

namespace xc::a11y {

// What a widget says of its level in its tooltip answer ("Volume 46 % muted — Output").
struct LevelWords {
  bool known = false;
  int level = 0;
  bool muted = false;
  bool noOutput = false;
};
LevelWords parseTooltip(const std::string& text);
// The slider's words for it: "46 %", "muted", "no sound output".
std::string valueText(const LevelWords& w);

class BarModel {
 public:
  BarModel(HostServices& host, const UiViews& views);
  ~BarModel();
  Node* root() { return &app_; }
  // The widgets as PM has them now; names, levels and states brought up to date.
  void sync();
  // The level and mute of every widget, read again (after a notice).
  void refreshLevels();

 private:
  struct Widget;
  struct Popup;
  std::unique_ptr<Widget> makeWidget(HWND hwnd);
  std::vector<Node*> syncPopups();
  Node* syncMenu(const ui::MenuView& view, bool first);
  Node* syncPalette(const ui::PaletteView& view);
  Node* syncTooltip(const ui::TooltipView& view);
  void refresh(Widget& w);
  void clickAt(HWND hwnd, const RECTL& rcl);
  ScreenRect toScreen(HWND hwnd, RECTL rcl) const;

  HostServices& host_;
  UiViews views_;
  Node app_;
  Node panel_;
  std::vector<std::unique_ptr<Widget>> widgets_;
  std::vector<std::unique_ptr<Popup>> popups_;  // the open menus, the palette, the tooltip
};

}  // namespace xc::a11y

#endif
