// xcb_reply.h - the one holder of the window front end's xcb replies: freed with the scope
// that asked, whatever way it leaves.
#ifndef XC_FRONTENDS_WINDOW_XCB_REPLY_H
#define XC_FRONTENDS_WINDOW_XCB_REPLY_H

#include <cstdlib>
#include <memory>

namespace xc::window {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A reply (or error) as xcb hands it over, null when there is none.
template <typename T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

}  // namespace xc::window

#endif
