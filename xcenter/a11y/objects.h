// objects.h - the accessible objects the bridge puts on the bus: one GObject type per set of
// interfaces (a node with a position, a slider with a value, a button with an action), each
// speaking for a C++ Node that the bar's model keeps up to date.
#ifndef XCENTER_A11Y_OBJECTS_H
#define XCENTER_A11Y_OBJECTS_H

#include <atk/atk.h>

#include <functional>
#include <string>
#include <vector>

namespace xc::a11y {

// Screen pixels, y downwards, as the Component interface gives them.
struct ScreenRect {
  int x = 0, y = 0, cx = 0, cy = 0;
};

enum class Kind { Plain, Slider, Button };

class Node {
 public:
  Node(Kind kind, AtkRole role, const std::string& name);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  AtkObject* atk() const { return atk_; }
  Kind kind() const { return kind_; }

  // The children in order; each is told its parent. The bus is told what was added or removed.
  void setChildren(const std::vector<Node*>& children);
  const std::vector<Node*>& children() const { return children_; }
  Node* parent() const { return parent_; }

  void setName(const std::string& name);
  // A state (ATK_STATE_CHECKED, ...) set or cleared; the bus is told when it changes.
  void setState(AtkStateType state, bool on);
  bool state(AtkStateType state) const;

  std::function<ScreenRect()> extents;
  // Slider: the value (0..100) and its words; setting it from the bus.
  void setValue(double value, const std::string& text);
  double value() const { return value_; }
  const std::string& valueText() const { return valueText_; }
  std::function<void(double)> onSet;
  // Button: what its one action does, and its name ("press", "click", "toggle").
  std::function<void()> onAction;
  std::string actionName = "press";

 private:
  Kind kind_;
  AtkObject* atk_;
  std::vector<Node*> children_;
  Node* parent_ = nullptr;
  unsigned long long states_ = 0;
  double value_ = 0;
  std::string valueText_;
};

}  // namespace xc::a11y

#endif
