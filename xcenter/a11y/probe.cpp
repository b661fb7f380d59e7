// probe.cpp - does an assistive client want the bar on the accessibility bus? Asked of the
// session bus over its socket: the D-Bus wire format for the three calls needed (Hello and two
// property Gets) is small, and a bar without an assistive client must map no D-Bus library.
// The calls carry NO_AUTO_START, so that asking never starts the accessibility bus.
#include "a11y.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace xc::a11y {
namespace {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  // Takes over the descriptor and closes it at the end of the scope. -1 is allowed and means there
  // is no connection.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// "unix:path=/run/user/1000/bus,guid=..." (or abstract=) of a list separated by ';'; the first
// unix one.
int connectBus(const std::string& address, std::string* why) {
  size_t start = 0;
  // After the last entry start is set to size + 1, which ends the loop. An empty address gets one
  // pass with an empty entry and ends in the "no unix socket" message.
  while (start <= address.size()) {
    size_t end = address.find(';', start);
    const std::string one = address.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? address.size() + 1 : end + 1;
    if (one.rfind("unix:", 0) != 0) continue;
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    socklen_t len = 0;
    for (const char* key : {"path=", "abstract="}) {
      size_t at = one.find(key);
      if (at == std::string::npos) continue;
      at += std::strlen(key);
      // In "unix:path=/run/user/1000/bus,guid=1" the value starts at 10 and the comma is at 28,
      // giving 18 characters. Without a comma the count is huge and substr stops at the end of the
      // string.
      std::string value = one.substr(at, one.find(',', at) - at);
      // A name too long for sun_path leaves len at 0, so the entry is skipped.
      if (value.size() + 1 >= sizeof sa.sun_path) break;
      const bool abstract = key[0] == 'a';
      std::memcpy(sa.sun_path + (abstract ? 1 : 0), value.data(), value.size());
      // Both kinds count one byte more than the name: a path its closing NUL, an abstract name its
      // leading one. The length must be exact for an abstract name, because there every byte
      // counted is part of the name.
      len = socklen_t(offsetof(sockaddr_un, sun_path) + value.size() + (abstract ? 1 : 1));
      break;
    }
    if (!len) continue;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The first entry that connects wins. After a failure the next one is tried, and *why keeps
    // the words for the last that failed.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0) return fd;
    *why = "the session bus " + one + " does not answer: " + std::strerror(errno);
    if (fd >= 0) close(fd);
  }
  if (why->empty()) *why = "the session bus address names no unix socket";
  return -1;
}

// Takes a point in time and not a duration, so that the waits of one exchange share a single
// budget. A socket that reports only an error or a hangup counts as not ready.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, int(left)) == 1 && (p.revents & events);
}

bool sendAll(int fd, const std::string& s, Clock::time_point deadline) {
  size_t done = 0;
  while (done < s.size()) {
    if (!waitReady(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a bus that has hung up into an error return, where SIGPIPE would end the
    // process. A short write is carried on from done.
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// One D-Bus message being written, little-endian.
class Writer {
 public:
  // Alignment is counted from the start of this buffer, so a part written separately has to land
  // on a multiple of 8 in the whole message.
  void pad(size_t to) {
    while (b_.size() % to) b_.push_back('\0');
  }
  void byte(uint8_t v) { b_.push_back(char(v)); }
  void u32(uint32_t v) {
    pad(4);
    for (int i = 0; i < 4; ++i) b_.push_back(char(v >> (8 * i)));
  }
  void str(const std::string& s) {  // s and o
    u32(uint32_t(s.size()));
    b_ += s;
    b_.push_back('\0');
  }
  void sig(const std::string& s) {  // g
    byte(uint8_t(s.size()));
    b_ += s;
    b_.push_back('\0');
  }
  std::string& bytes() { return b_; }

 private:
  std::string b_;
};

std::string methodCall(uint32_t serial, const std::string& dest, const std::string& path,
                       const std::string& iface, const std::string& member,
                       const std::vector<std::string>& stringArgs) {
  Writer body;
  for (const std::string& a : stringArgs) body.str(a);
  Writer m;
  m.byte('l');
  m.byte(1);    // METHOD_CALL
  m.byte(0x2);  // NO_AUTO_START
  m.byte(1);
  // The length of the body alone. The padding between the header fields and the body is not
  // counted.
  m.u32(uint32_t(body.bytes().size()));
  m.u32(serial);
  Writer fields;  // a(yv), its offsets as in the message (16 bytes from the start: aligned alike)
  auto field = [&](uint8_t code, char type, const std::string& v) {
    fields.pad(8);
    fields.byte(code);
    fields.sig(std::string(1, type));
    if (type == 'g')
      fields.sig(v);
    else
      fields.str(v);
  };
  field(1, 'o', path);
  field(2, 's', iface);
  field(3, 's', member);
  field(6, 's', dest);
  // One 's' for each argument, so a Get with two strings has the signature "ss". A call without a
  // body carries no signature field.
  if (!stringArgs.empty()) field(8, 'g', std::string(stringArgs.size(), 's'));
  // Taken before pad(8), as the array's length leaves out the padding after it.
  m.u32(uint32_t(fields.bytes().size()));
  m.bytes() += fields.bytes();
  m.pad(8);
  return m.bytes() + body.bytes();
}

// A message read back: its type, the serial it replies to, its body and its byte order.
struct Reply {
  uint8_t type = 0;
  uint32_t replyTo = 0;
  bool little = true;
  std::string body;
};

// Reading past the end gives 0 and not an exception.
uint32_t readU32(const std::string& b, size_t at, bool little) {
  if (at + 4 > b.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = uint8_t(b[at + size_t(i)]);
    v |= little ? byte << (8 * i) : byte << (8 * (3 - i));
  }
  return v;
}

// Rounds up to a multiple of to: align(21, 8) is 28 / 8 * 8 = 24, and 24 stays 24.
size_t align(size_t at, size_t to) { return (at + to - 1) / to * to; }

// Takes one whole message from the front of *buffer; false while it is not all there.
bool takeMessage(std::string* buffer, Reply* r, bool* bad) {
  if (buffer->size() < 16) return false;
  const std::string& b = *buffer;
  r->little = b[0] == 'l';
  // The assignment binds tighter than the comma, so this sets *bad and returns false.
  if (!r->little && b[0] != 'B') return *bad = true, false;
  const uint32_t bodyLen = readU32(b, 4, r->little);
  const uint32_t fieldsLen = readU32(b, 12, r->little);
  // Limits each part to 1 MiB, so that a garbled length is reported at once and not waited for.
  if (bodyLen > (1u << 20) || fieldsLen > (1u << 20)) return *bad = true, false;
  // The body starts at the next multiple of 8 after the fields: with 61 bytes of fields, 16 + 61 =
  // 77 becomes 80.
  const size_t bodyAt = align(16 + fieldsLen, 8);
  // Nothing has been taken from the buffer yet, so the caller can read more and try again.
  if (b.size() < bodyAt + bodyLen) return false;
  r->type = uint8_t(b[1]);
  r->replyTo = 0;
  // REPLY_SERIAL is the one field read: code 5, signature "u".
  for (size_t at = 16; at + 8 <= 16 + fieldsLen;) {
    const uint8_t code = uint8_t(b[at]);
    const uint8_t sigLen = uint8_t(b[at + 1]);
    const char type = sigLen == 1 ? b[at + 2] : '?';
    // Skips the code, the signature's length byte, the signature and its NUL. For a "u" field at
    // 16 the value is at 20 and the next field at 24.
    size_t v = at + 3 + sigLen;
    if (type == 'u' || type == 'b') {
      v = align(v, 4);
      if (code == 5) r->replyTo = readU32(b, v, r->little);
      v += 4;
    } else if (type == 's' || type == 'o') {
      v = align(v, 4);
      v += 4 + readU32(b, v, r->little) + 1;
    } else if (type == 'g') {
      v += 1 + uint8_t(b[v]) + 1;
    } else {
      break;  // a field we do not need; REPLY_SERIAL comes early from every bus we know
    }
    at = align(v, 8);
  }
  r->body = b.substr(bodyAt, bodyLen);
  buffer->erase(0, bodyAt + bodyLen);
  return true;
}

// A Get reply's body: a variant "b".
bool variantBool(const Reply& r, bool* value) {
  const std::string& b = r.body;
  // The variant is a signature length of 1, 'b' and a NUL, then one byte of padding and the
  // boolean as four bytes at 4, which makes 8 in all.
  if (b.size() < 8 || b[0] != 1 || b[1] != 'b' || b[2] != '\0') return false;
  *value = readU32(b, 4, r.little) != 0;
  return true;
}

}  // namespace

bool busSaysEnabled(const std::string& address, int budgetMs, std::string* why) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
  std::string said;
  Socket s(connectBus(address, &said));
  if (s.fd() < 0) return *why = said, false;
  const std::string uid = std::to_string(getuid());
  std::string hex;
  // EXTERNAL wants the decimal uid as hex of its characters: 1000 becomes "31303030".
  for (char c : uid) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[uint8_t(c) >> 4];
    hex += digits[uint8_t(c) & 15];
  }
  // The protocol asks for one NUL byte ahead of the first authentication line.
  std::string out(1, '\0');
  out += "AUTH EXTERNAL " + hex + "\r\n";
  if (!sendAll(s.fd(), out, deadline)) return *why = "the session bus does not listen", false;
  std::string in;
  char buf[4096];
  auto readMore = [&] {
    if (!waitReady(s.fd(), POLLIN, deadline)) return false;
    ssize_t n = recv(s.fd(), buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, size_t(n));
    return true;
  };
  while (in.find("\r\n") == std::string::npos)
    if (!readMore()) return *why = "the session bus does not answer", false;
  if (in.rfind("OK ", 0) != 0) return *why = "the session bus refuses us: " + in, false;
  // Removes just the answer line. Whatever followed it in the same read stays for takeMessage().
  in.erase(0, in.find("\r\n") + 2);
  const std::string props = "org.freedesktop.DBus.Properties";
  // BEGIN ends the text phase and binary messages follow at once. All three calls go out together
  // without waiting for replies, which saves round trips. Hello has to be the first, since the bus
  // accepts no other call before it.
  std::string calls = "BEGIN\r\n";
  calls += methodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "Hello", {});
  calls += methodCall(2, "org.a11y.Bus", "/org/a11y/bus", props, "Get",
                      {"org.a11y.Status", "IsEnabled"});
  calls += methodCall(3, "org.a11y.Bus", "/org/a11y/bus", props, "Get",
                      {"org.a11y.Status", "ScreenReaderEnabled"});
  if (!sendAll(s.fd(), calls, deadline)) return *why = "the session bus does not listen", false;
  int answered = 0;
  bool enabled = false, bad = false;
  // The two Get replies are matched by serial and may come in either order. An error reply counts
  // as an answer too, otherwise a session without the accessibility bus would use up the whole
  // budget.
  while (answered < 2) {
    Reply r;
    if (!takeMessage(&in, &r, &bad)) {
      if (bad) return *why = "the session bus's answer cannot be read", false;
      if (!readMore()) return *why = "the session bus does not answer in time", false;
      continue;
    }
    if (r.replyTo != 2 && r.replyTo != 3) continue;  // Hello's answer, NameAcquired
    ++answered;
    bool value = false;
    if (r.type == 3) {
      *why = "no accessibility bus (org.a11y.Bus) on the session bus";
    } else if (r.type == 2 && variantBool(r, &value)) {
      // Either property being true is enough.
      enabled = enabled || value;
    }
  }
  // Keeps the more exact reason if an error reply has already set one.
  if (!enabled && why->empty()) *why = "the accessibility bus says no assistive client is there";
  return enabled;
}

// XCENTER_A11Y set to "1" or "0" decides without touching the bus. With any other value, or none,
// the session bus is asked.
bool wanted(std::string* why) {
  const char* asked = std::getenv("XCENTER_A11Y");
  if (asked && std::strcmp(asked, "1") == 0) return true;
  if (asked && std::strcmp(asked, "0") == 0) return *why = "XCENTER_A11Y=0", false;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return *why = "DBUS_SESSION_BUS_ADDRESS is not set", false;
  return busSaysEnabled(address, 250, why);
}

}  // namespace xc::a11y
