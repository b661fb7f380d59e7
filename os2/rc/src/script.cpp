/*
 * Turns a resource script into a list of typed, numbered resources with resolved data file paths,
 * plus the inputs read on the way. readScript runs one Reader over the script; it strips comments,
 * joins continued lines and sends each line either to the directive code or to the statement code.
 * Included headers go through the same path but contribute just their directives, and they share
 * the table of defines with the script. Types and ids are computed by a recursive descent parser,
 * Expr, whose placeless errors the Reader turns into errors with file and line.
 */
#include "script.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <stdexcept>

#include "text.h"

namespace rc {
namespace {

// ---- expressions: numbers, names, unary - ~, binary * + - << >> & | and parentheses ----

class Expr {
 public:
  Expr(const std::string& s, const Defines& d, int depth) : s_(s), defs_(d), depth_(depth) {}
  int64_t parse() {
    int64_t v = orExpr();
    skip();
    // Leftover text is an error, so "1 2" is refused rather than read as 1.
    if (pos_ != s_.size()) fail("unexpected \"" + s_.substr(pos_) + "\"");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& msg) const {
    throw std::runtime_error("in \"" + s_ + "\": " + msg);
  }
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  bool eat(const char* op) {
    skip();
    size_t n = std::char_traits<char>::length(op);
    if (s_.compare(pos_, n, op) != 0) return false;
    // A doubled | or & is not taken as two single ones: "1 || 2" stops here and parse reports the
    // unexpected "|| 2".
    if (n == 1 && (op[0] == '|' || op[0] == '&') && pos_ + 1 < s_.size() && s_[pos_ + 1] == op[0])
      return false;
    pos_ += n;
    return true;
  }
  // One method per precedence level, loosest first, each looping for left associativity: "1 + 2 <<
  // 3" is 24 and "9 | 0x100" is 265.
  int64_t orExpr() {
    int64_t v = andExpr();
    while (eat("|")) v |= andExpr();
    return v;
  }
  int64_t andExpr() {
    int64_t v = shiftExpr();
    while (eat("&")) v &= shiftExpr();
    return v;
  }
  int64_t shiftExpr() {
    int64_t v = addExpr();
    for (;;) {
      if (eat("<<"))
        v <<= addExpr();
      else if (eat(">>"))
        v >>= addExpr();
      else
        return v;
    }
  }
  int64_t addExpr() {
    int64_t v = mulExpr();
    for (;;) {
      if (eat("+"))
        v += mulExpr();
      else if (eat("-"))
        v -= mulExpr();
      else
        return v;
    }
  }
  int64_t mulExpr() {
    int64_t v = unary();
    while (eat("*")) v *= unary();
    return v;
  }
  int64_t unary() {
    if (eat("-")) return -unary();
    if (eat("~")) return ~unary();
    if (eat("+")) return unary();
    if (eat("(")) {
      int64_t v = orExpr();
      if (!eat(")")) fail("missing \")\"");
      return v;
    }
    return primary();
  }
  int64_t primary() {
    skip();
    if (pos_ >= s_.size()) fail("a number or name is missing");
    unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (std::isdigit(c)) return number();
    if (std::isalpha(c) || c == '_') return name();
    fail(std::string("unexpected \"") + s_[pos_] + "\"");
  }
  int64_t number() {
    size_t used = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8. A value too large for 64 bits
    // makes stoll throw, which the Reader reports like a syntax error.
    int64_t v = std::stoll(s_.substr(pos_), &used, 0);
    pos_ += used;
    while (pos_ < s_.size() && std::strchr("uUlL", s_[pos_])) ++pos_;
    if (pos_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[pos_]))) fail("bad number");
    return v;
  }
  int64_t name() {
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    std::string n = s_.substr(start, pos_ - start);
    const std::string* v = defs_.value(n);
    if (!v) fail("\"" + n + "\" is not defined");
    if (depth_ > 32) fail("\"" + n + "\" is defined in terms of itself");
    // The value is parsed as an expression of its own, as if in parentheses: with X defined as
    // 1+2, X*2 is 6. The depth limit above ends a definition that refers back to itself.
    return Expr(*v, defs_, depth_ + 1).parse();
  }

  // Both are references, so the text and the table must outlive the parser; evaluate and name use
  // it within one expression.
  const std::string& s_;
  const Defines& defs_;
  int depth_;
  size_t pos_ = 0;
};

// ---- statements ----

struct Line {
  std::string text;
  std::string file;
  int number;
  InputError error(const std::string& msg) const { return InputError(file, number, msg); }
};

// Holds the state of one script run. After a throw the nesting count stays raised, so a Reader is
// not meant for reuse.
class Reader {
 public:
  Reader(const ScriptOptions& o) : options_(o) {}

  void readFileAt(const std::string& path, bool isScript, const Line* from) {
    std::string text;
    if (!readFile(path, &text)) {
      if (from) throw from->error("cannot read \"" + path + "\"");
      throw InputError(path, 0, "cannot read the file");
    }
    // from is null for the top-level script alone, where the count is 1, so it is not dereferenced
    // here.
    if (++nesting_ > 16) throw from->error("#include nested too deeply");
    script_.inputs.push_back(path);
    auto lines = splitLines(stripComments(text));
    std::vector<bool> active;  // #if nesting: whether each level is taken
    for (size_t i = 0; i < lines.size(); ++i) {
      // The number of the first physical line is kept, so a statement continued with backslashes
      // is reported where it starts.
      Line line{trim(lines[i]), path, int(i + 1)};
      while (!line.text.empty() && line.text.back() == '\\' && i + 1 < lines.size())
        line.text = trim(line.text.substr(0, line.text.size() - 1) + " " + lines[++i]);
      if (line.text.empty()) continue;
      // A line counts when every enclosing level is taken; the list is local, so an #if must end
      // in the file it began in.
      bool on = std::find(active.begin(), active.end(), false) == active.end();
      if (line.text[0] == '#')
        directive(line, active, on);
      else if (on && isScript)
        statement(line);
    }
    if (!active.empty()) throw InputError(path, int(lines.size()), "#if without #endif");
    --nesting_;
  }

  Script take() { return std::move(script_); }

 private:
  static std::string word(const std::string& s, size_t* pos) {
    while (*pos < s.size() && std::isspace(static_cast<unsigned char>(s[*pos]))) ++*pos;
    size_t start = *pos;
    while (*pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[*pos])) || s[*pos] == '_'))
      ++*pos;
    return s.substr(start, *pos - start);
  }

  void directive(const Line& line, std::vector<bool>& active, bool on) {
    size_t pos = 1;
    std::string d = word(line.text, &pos);
    std::string rest = trim(line.text.substr(pos));
    // Conditionals are tracked in skipped text too, or a nested #endif would close the outer
    // level. An #if there is not evaluated, so its undefined names do no harm.
    if (d == "ifdef" || d == "ifndef")
      active.push_back(defines_.defined(word(rest, &(pos = 0))) == (d == "ifdef"));
    else if (d == "if")
      active.push_back(on && evaluate(line, rest) != 0);
    else if (d == "else" || d == "elif") {
      if (active.empty()) throw line.error("#" + d + " without #if");
      active.back() = !active.back() && (d == "else" || evaluate(line, rest) != 0);
    } else if (d == "endif") {
      if (active.empty()) throw line.error("#endif without #if");
      active.pop_back();
    } else if (!on) {
      return;
    } else if (d == "define") {
      std::string name = word(rest, &(pos = 0));
      // The parenthesis must touch the name: F(x) is dropped, while "ID_B (ID_A + 5)" defines
      // ID_B.
      if (name.empty() || (pos < rest.size() && rest[pos] == '('))
        return;  // macros with arguments: not ids
      // Stored as text and evaluated at each use, so a value may name something defined later.
      defines_.define(name, trim(rest.substr(pos)));
    } else if (d == "undef") {
      defines_.undefine(word(rest, &(pos = 0)));
    } else if (d == "include") {
      include(line, rest);
    } else if (d != "pragma") {
      throw line.error("unknown directive #" + d);
    }
  }

  void include(const Line& line, const std::string& rest) {
    if (!rest.empty() && rest[0] == '<')
      return;  // system headers (<os2.h>): the RT_ names are built in
    if (rest.size() < 2 || rest[0] != '"' || rest.find('"', 1) == std::string::npos)
      throw line.error("#include wants \"file\"");
    std::string name = rest.substr(1, rest.find('"', 1) - 1);
    readFileAt(findFile(line, name, "#include"), false, &line);
  }

  std::string findFile(const Line& line, const std::string& name, const char* what) const {
    // The including file's own directory comes first, then the include directories in order; the
    // first readable file wins.
    std::vector<std::string> dirs{dirName(line.file)};
    dirs.insert(dirs.end(), options_.includeDirs.begin(), options_.includeDirs.end());
    std::string unused;
    for (const std::string& d : dirs) {
      std::string p = joinPath(d, name);
      if (readFile(p, &unused)) return p;
    }
    throw line.error(std::string(what) + ": file \"" + name + "\" not found");
  }

  int64_t evaluate(const Line& line, const std::string& expr) const {
    try {
      return defines_.evaluate(expr);
    } catch (const std::exception& e) {
      throw line.error(e.what());
    }
  }

  // The next expression of the statement: up to the next separating space at paren depth 0
  // that is not next to an operator.
  static std::string nextExpr(const std::string& s, size_t* pos) {
    size_t start = *pos, i = *pos;
    int depth = 0;
    // True where an operand must follow. In "X*2+1 b.bin" a space after * or + would not split,
    // but b comes after a complete operand and ends the expression.
    bool wantOperand = true;
    while (i < s.size()) {
      char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      bool op = std::strchr("+-*|&~<>", c) != nullptr;
      if (c == '(')
        ++depth, wantOperand = true;
      else if (c == ')')
        --depth, wantOperand = false;
      else if (op)
        wantOperand = true;
      else if (!wantOperand && depth == 0)
        break;
      else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        wantOperand = false;
        continue;
      } else {
        break;
      }
      ++i;
    }
    *pos = i;
    return trim(s.substr(start, i - start));
  }

  uint32_t id(const Line& line, const std::string& expr, const char* what) const {
    if (expr.empty()) throw line.error(std::string(what) + " is missing");
    int64_t v = evaluate(line, expr);
    // Checked on the signed 64-bit value, so a negative result is refused before the cast could
    // turn it into a large number.
    if (v < 1 || v > 65535)
      throw line.error(std::string(what) + " " + std::to_string(v) + " is outside 1 to 65535");
    return uint32_t(v);
  }

  static std::string fileName(const Line& line, std::string rest) {
    rest = trim(rest);
    if (rest.empty()) throw line.error("the file name is missing");
    if (rest[0] == '"') {
      size_t end = rest.find('"', 1);
      if (end == std::string::npos) throw line.error("unterminated file name");
      if (!trim(rest.substr(end + 1)).empty())
        throw line.error("unexpected text after the file name");
      return rest.substr(1, end - 1);
    }
    if (rest.find_first_of(" \t") != std::string::npos)
      throw line.error("unexpected text after the file name");
    return rest;
  }

  void statement(const Line& line) {
    size_t pos = 0;
    std::string kw = word(line.text, &pos);
    uint32_t type = 0;
    if (upperEquals(kw, "BITMAP"))
      type = 2;
    else if (upperEquals(kw, "POINTER") || upperEquals(kw, "ICON"))
      type = 1;
    else if (upperEquals(kw, "RESOURCE"))
      type = id(line, nextExpr(line.text, &pos), "resource type");
    else
      throw line.error("unknown statement \"" + (kw.empty() ? line.text : kw) + "\"");
    uint32_t rid = id(line, nextExpr(line.text, &pos), "resource id");
    for (;;) {  // load options mean nothing here
      // Reads ahead on a copy: the first word of a.bin is "a", no option, so pos stays before the
      // file name.
      size_t p = pos;
      std::string opt = word(line.text, &p);
      if (!(upperEquals(opt, "PRELOAD") || upperEquals(opt, "LOADONCALL") ||
            upperEquals(opt, "FIXED") || upperEquals(opt, "MOVEABLE") ||
            upperEquals(opt, "DISCARDABLE")))
        break;
      pos = p;
    }
    std::string where = line.file + ":" + std::to_string(line.number);
    auto key = std::make_pair(type, rid);
    // The key is type and id together; the same id may serve a bitmap and a pointer.
    if (seen_.count(key))
      throw line.error("resource type " + std::to_string(type) + " id " + std::to_string(rid) +
                       " is already defined at " + seen_[key]);
    seen_[key] = where;
    std::string file = findFile(line, fileName(line, line.text.substr(pos)), "resource");
    script_.resources.push_back({type, rid, file, line.file, line.number});
    // Data files count as inputs too, so the dependency file names them.
    script_.inputs.push_back(file);
  }

  const ScriptOptions& options_;
  Defines defines_;
  Script script_;
  std::map<std::pair<uint32_t, uint32_t>, std::string> seen_;
  int nesting_ = 0;
};

}  // namespace

Defines::Defines() {
  const char* rt[] = {"RT_POINTER", "RT_BITMAP", "RT_MENU",       "RT_DIALOG", "RT_STRING",
                      "RT_FONTDIR", "RT_FONT",   "RT_ACCELTABLE", "RT_RCDATA"};
  // Position gives the value: RT_POINTER is 1, RT_RCDATA 9. A script can redefine or undefine them
  // like any other name.
  for (int i = 0; i < 9; ++i) values_[rt[i]] = std::to_string(i + 1);
}

// The pointer refers into the table and lasts until the name is undefined.
const std::string* Defines::value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : &it->second;
}

int64_t Defines::evaluate(const std::string& expr) const { return Expr(expr, *this, 0).parse(); }

Script readScript(const std::string& path, const ScriptOptions& options) {
  Reader r(options);
  r.readFileAt(path, true, nullptr);
  return r.take();
}

}  // namespace rc
