// objects.cpp - the GObject side of Node: AtkObject subclasses with the Component, Value and
// Action interfaces, each asking its Node.
#include "objects.h"

#include <algorithm>

namespace xc::a11y {
namespace {

// GObject needs the parent instance as the first member, so one address serves as both AtkObject
// and XcaNode. The node pointer is not owned: Node's constructor sets it and its destructor clears
// it. A client's reference can keep this object alive after its Node is gone, so the callbacks
// must expect null here.
struct XcaNode {
  AtkObject parent;
  Node* node;
};
struct XcaNodeClass {
  AtkObjectClass parent_class;
};
struct XcaSlider {
  XcaNode parent;
};
struct XcaSliderClass {
  XcaNodeClass parent_class;
};
struct XcaButton {
  XcaNode parent;
};
struct XcaButtonClass {
  XcaNodeClass parent_class;
};

// The cast also holds for sliders and buttons, as their structs begin with an XcaNode.
Node* nodeOf(gpointer obj) { return reinterpret_cast<XcaNode*>(obj)->node; }

// ---- AtkComponent ------------------------------------------------------------------------
void getExtents(AtkComponent* c, gint* x, gint* y, gint* cx, gint* cy, AtkCoordType type) {
  Node* n = nodeOf(c);
  ScreenRect r = n && n->extents ? n->extents() : ScreenRect{};
  if (type == ATK_XY_WINDOW || type == ATK_XY_PARENT) {
    // Relative to the top-level object's (or the parent's) own extents.
    Node* base = n ? n->parent() : nullptr;
    // Climbs until base is a direct child of the root, which counts as the top-level object. For a
    // button inside a slider inside the panel, base goes from the slider to the panel and stops,
    // since the panel's parent has no parent of its own.
    if (type == ATK_XY_WINDOW)
      while (base && base->parent() && base->parent()->parent()) base = base->parent();
    // A node at x 110 in a base at x 100 is reported at 10. Where the base has no extents
    // function, the screen position stands. The size is the same for every coordinate type.
    if (base && base->extents) {
      const ScreenRect b = base->extents();
      r.x -= b.x;
      r.y -= b.y;
    }
  }
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (cx) *cx = r.cx;
  if (cy) *cy = r.cy;
}

void componentInit(AtkComponentIface* iface) { iface->get_extents = getExtents; }

// ---- AtkValue ----------------------------------------------------------------------------
void valueAndText(AtkValue* v, gdouble* value, gchar** text) {
  Node* n = nodeOf(v);
  if (value) *value = n ? n->value() : 0;
  // The caller frees the text, so it gets its own copy, and an empty one when the Node is gone.
  if (text) *text = g_strdup(n ? n->valueText().c_str() : "");
}
AtkRange* valueRange(AtkValue*) { return atk_range_new(0, 100, nullptr); }
gdouble valueIncrement(AtkValue*) { return 1; }
void setValue(AtkValue* v, gdouble value) {
  Node* n = nodeOf(v);
  // The value is only passed on, with 150 becoming 100. What clients read back changes when
  // Node::setValue is called, not here.
  if (n && n->onSet) n->onSet(std::clamp(value, 0.0, 100.0));
}
// The older calls, which clients still use.
void currentValue(AtkValue* v, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, nodeOf(v) ? nodeOf(v)->value() : 0);
}
void minimumValue(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 0);
}
void maximumValue(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 100);
}
void minimumIncrement(AtkValue*, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, 1);
}
gboolean setCurrentValue(AtkValue* v, const GValue* in) {
  // The getters below are valid only for the type the GValue holds, so other types are turned
  // down.
  if (!G_VALUE_HOLDS_DOUBLE(in) && !G_VALUE_HOLDS_INT(in)) return FALSE;
  setValue(v, G_VALUE_HOLDS_DOUBLE(in) ? g_value_get_double(in) : g_value_get_int(in));
  return TRUE;
}

void valueInit(AtkValueIface* iface) {
  iface->get_value_and_text = valueAndText;
  iface->get_range = valueRange;
  iface->get_increment = valueIncrement;
  iface->set_value = setValue;
  iface->get_current_value = currentValue;
  iface->get_maximum_value = maximumValue;
  iface->get_minimum_value = minimumValue;
  iface->get_minimum_increment = minimumIncrement;
  iface->set_current_value = setCurrentValue;
}

// ---- AtkAction ---------------------------------------------------------------------------
gboolean doAction(AtkAction* a, gint i) {
  Node* n = nodeOf(a);
  if (i != 0 || !n || !n->onAction) return FALSE;
  n->onAction();
  return TRUE;
}
gint nActions(AtkAction*) { return 1; }
const gchar* actionName(AtkAction* a, gint i) {
  Node* n = nodeOf(a);
  return i == 0 && n ? n->actionName.c_str() : nullptr;
}
void actionInit(AtkActionIface* iface) {
  iface->do_action = doAction;
  iface->get_n_actions = nActions;
  iface->get_name = actionName;
}

// ---- AtkObject ---------------------------------------------------------------------------
gint nChildren(AtkObject* o) { return nodeOf(o) ? gint(nodeOf(o)->children().size()) : 0; }
AtkObject* refChild(AtkObject* o, gint i) {
  Node* n = nodeOf(o);
  if (!n || i < 0 || size_t(i) >= n->children().size()) return nullptr;
  // The caller owns the reference it receives, hence the extra ref on top of the Node's own.
  return ATK_OBJECT(g_object_ref(n->children()[size_t(i)]->atk()));
}
gint indexInParent(AtkObject* o) {
  Node* n = nodeOf(o);
  // A root that is still alive answers 0 and an object without its Node answers -1.
  if (!n || !n->parent()) return n ? 0 : -1;
  const auto& c = n->parent()->children();
  auto it = std::find(c.begin(), c.end(), n);
  return it == c.end() ? -1 : gint(it - c.begin());
}
AtkStateSet* refStateSet(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  Node* n = nodeOf(o);
  // DEFUNCT is then the only state, which tells a client with an old reference to drop it.
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (int s = 0; s < ATK_STATE_LAST_DEFINED; ++s)
    if (n->state(AtkStateType(s))) atk_state_set_add_state(set, AtkStateType(s));
  return set;
}

// Component sits on the base type, so sliders and buttons inherit it and add just their own
// interface.
G_DEFINE_TYPE_WITH_CODE(XcaNode, xca_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, componentInit))
void xca_node_init(XcaNode*) {}
void xca_node_class_init(XcaNodeClass* k) {
  AtkObjectClass* ak = ATK_OBJECT_CLASS(k);
  ak->get_n_children = nChildren;
  ak->ref_child = refChild;
  ak->get_index_in_parent = indexInParent;
  ak->ref_state_set = refStateSet;
}

G_DEFINE_TYPE_WITH_CODE(XcaSlider, xca_slider, xca_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, valueInit))
void xca_slider_init(XcaSlider*) {}
void xca_slider_class_init(XcaSliderClass*) {}

G_DEFINE_TYPE_WITH_CODE(XcaButton, xca_button, xca_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, actionInit))
void xca_button_init(XcaButton*) {}
void xca_button_class_init(XcaButtonClass*) {}

GType typeFor(Kind kind) {
  switch (kind) {
    case Kind::Slider:
      return xca_slider_get_type();
    case Kind::Button:
      return xca_button_get_type();
    case Kind::Plain:
      break;
  }
  return xca_node_get_type();
}

}  // namespace

Node::Node(Kind kind, AtkRole role, const std::string& name)
    : kind_(kind), atk_(ATK_OBJECT(g_object_new(typeFor(kind), nullptr))) {
  // Must come before the calls below: setting the role and the name sends notices, and a listener
  // may call back into functions that need the Node.
  reinterpret_cast<XcaNode*>(atk_)->node = this;
  atk_object_initialize(atk_, nullptr);
  atk_object_set_role(atk_, role);
  atk_object_set_name(atk_, name.c_str());
  for (AtkStateType s :
       {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
    states_ |= 1ull << s;
}

Node::~Node() {
  // Cleared before the notice, so that anyone asking during it, or later through a kept reference,
  // gets the defunct answers.
  reinterpret_cast<XcaNode*>(atk_)->node = nullptr;
  atk_object_notify_state_change(atk_, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(atk_);
}

// The list holds bare pointers, and the removal notice still calls atk() on the old children. A
// Node must therefore be taken out of its parent's list before it is destroyed.
void Node::setChildren(const std::vector<Node*>& children) {
  if (children == children_) return;
  const std::vector<Node*> old = children_;
  // Goes from the last to the first so that the indexes still to come stay right. From {A, B, C}
  // to {B}, C goes at 2 and then A at 0. Each child is erased before its signal, so a listener
  // that counts the children finds it gone.
  for (size_t i = old.size(); i-- > 0;) {
    if (std::find(children.begin(), children.end(), old[i]) != children.end()) continue;
    children_.erase(children_.begin() + long(i));
    g_signal_emit_by_name(atk_, "children-changed::remove", guint(i), old[i]->atk());
  }
  // The whole new list is in place before the first add signal, so each index announced already
  // matches what refChild() returns.
  children_ = children;
  for (size_t i = 0; i < children_.size(); ++i) {
    Node* c = children_[i];
    if (c->parent_ != this) {
      c->parent_ = this;
      atk_object_set_parent(c->atk(), atk_);
    }
    if (std::find(old.begin(), old.end(), c) == old.end())
      g_signal_emit_by_name(atk_, "children-changed::add", guint(i), c->atk());
  }
}

void Node::setName(const std::string& name) {
  const char* now = atk_object_get_name(atk_);
  // The name may be null. An unchanged one is not set again, which spares the bus a notice on
  // every sync.
  if (!now || name != now) atk_object_set_name(atk_, name.c_str());
}

static_assert(ATK_STATE_LAST_DEFINED <= 64, "every state has its bit");

bool Node::state(AtkStateType s) const { return (states_ >> unsigned(s)) & 1; }

void Node::setState(AtkStateType s, bool on) {
  if (state(s) == on) return;
  states_ = on ? states_ | (1ull << s) : states_ & ~(1ull << s);
  atk_object_notify_state_change(atk_, s, on);
}

void Node::setValue(double value, const std::string& text) {
  if (value == value_ && text == valueText_) return;
  // Stored before the notices, so that a listener reading back gets the new value. Both the older
  // property notice and the newer signal are sent, for clients of either kind.
  value_ = value;
  valueText_ = text;
  g_object_notify(G_OBJECT(atk_), "accessible-value");
  g_signal_emit_by_name(atk_, "value-changed", value, text.c_str());
}

}  // namespace xc::a11y
