/*
 * Reads a module definition text into a ModuleDef and rewrites C++ signatures in the spelling that
 * abi::__cxa_demangle prints. readDef loads a file and parseDef hands the text to a DefParser,
 * which goes line by line, cuts words with a Cursor and checks each export before storing it. The
 * section flag and the current source group carry over from line to line, so the order of lines
 * matters. demanglerForm splits a signature into parameters, and param and stdSpelling call each
 * other to reach nested template arguments. Bad input ends the parse with an InputError that
 * carries file and line.
 */
#include "deffile.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "text.h"

namespace rc {
namespace {

// Splits a param at top-level commas.
std::vector<std::string> params(const std::string& s) {
  // Depth counts both < and (, so "int, std::pair<int, long>" gives two pieces and not three. An
  // empty list gives no pieces, and a blank piece after the last comma is dropped.
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty()) out.push_back(trim(cur));
  return out;
}

// Cuts a type into words, with each * and & as a token of its own. "const char* const" gives
// const, char, *, const.
std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    // The cast matters: std::isspace is undefined for a negative char.
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '*' || c == '&') {
      out.emplace_back(1, c);
      ++i;
    } else {
      size_t start = i;
      int depth = 0;
      // Inside < > neither blanks nor stars end the word, so "std::vector<const char*>" stays one
      // token and its argument is left for stdSpelling.
      while (i < s.size() && (depth > 0 || !(std::isspace(static_cast<unsigned char>(s[i])) ||
                                             s[i] == '*' || s[i] == '&'))) {
        if (s[i] == '<') ++depth;
        if (s[i] == '>') --depth;
        ++i;
      }
      out.push_back(s.substr(start, i - start));
    }
  }
  return out;
}

// Joins the words with single blanks and maps the short or long forms of integer types to the one
// the demangler prints: "unsigned" becomes "unsigned int", "long int" becomes "long". A spelling
// that is not in the table comes back unchanged.
std::string baseType(std::vector<std::string> words) {
  static const std::map<std::string, std::string> synonyms = {
      {"unsigned", "unsigned int"},
      {"signed", "int"},
      {"long int", "long"},
      {"unsigned long int", "unsigned long"},
      {"short int", "short"},
      {"unsigned short int", "unsigned short"},
      {"signed int", "int"},
      {"long long int", "long long"},
      {"unsigned long long int", "unsigned long long"}};
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
  auto it = synonyms.find(joined);
  return it == synonyms.end() ? joined : it->second;
}

// Declared ahead because joinParams and stdSpelling call it for template arguments while it calls
// stdSpelling itself.
std::string param(const std::string& p);

// "a<b>" + ">" is written "a<b> >" by the demangler.
std::string closeAngle(const std::string& s) { return s + (s.back() == '>' ? " >" : ">"); }

std::string joinParams(const std::string& list) {
  std::string out;
  for (const std::string& p : params(list)) out += (out.empty() ? "" : ", ") + param(p);
  return out;
}

// The standard library types that public interfaces use, as the demangler spells them.
std::string stdSpelling(const std::string& type) {
  if (type == "std::string")
    return "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  // Anything that is not name<...> up to its last character is passed through as written, as are
  // templates other than the three handled below.
  size_t open = type.find('<');
  if (open == std::string::npos || type.back() != '>') return type;
  std::string name = type.substr(0, open), inner = type.substr(open + 1, type.size() - open - 2);
  if (name == "std::vector") {
    std::string element = param(inner);
    // Built from the inside out. For int the inner call gives "std::allocator<int>", and since
    // that ends in > the outer one adds " >": "std::vector<int, std::allocator<int> >".
    return closeAngle("std::vector<" + element + ", " + closeAngle("std::allocator<" + element));
  }
  if (name == "std::pair") return closeAngle("std::pair<" + joinParams(inner));
  // The call's parenthesis splits "void(int)" into result and parameters, giving
  // "std::function<void (int)>". The closing > follows a ) and so needs no blank before it.
  size_t call = inner.find('(');
  if (name == "std::function" && call != std::string::npos && inner.back() == ')')
    return "std::function<" + param(inner.substr(0, call)) + " (" +
           joinParams(inner.substr(call + 1, inner.size() - call - 2)) + ")>";
  return type;
}

// Rewrites one parameter type. The words before the first * or & form the base type, and its const
// moves behind it: "const char* const" becomes "char const*", "const char* const*" becomes "char
// const* const*".
std::string param(const std::string& p) {
  std::vector<std::string> t = tokens(p);
  size_t decl = 0;
  while (decl < t.size() && t[decl] != "*" && t[decl] != "&") ++decl;
  std::vector<std::string> base;
  bool baseConst = false;
  for (size_t i = 0; i < decl; ++i) {
    if (t[i] == "const")
      baseConst = true;
    else if (t[i] != "volatile")
      base.push_back(t[i]);
  }
  std::string out = stdSpelling(baseType(base));
  // This return must come before baseConst is used, so that "const int" and "int" both give "int".
  if (decl == t.size()) return out;  // by value: a top-level const means nothing to the caller
  if (baseConst) out += " const";
  for (size_t i = decl; i < t.size(); ++i) {
    if (t[i] == "const") {
      // Only a const with another token after it qualifies something the pointer leads to, so that
      // one is kept.
      if (i + 1 < t.size()) out += " const";  // the last const is top-level
    } else {
      out += t[i];
    }
  }
  return out;
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Walks over one line word by word. It keeps a reference, so the string has to outlive the cursor.
struct Cursor {
  const std::string& s;
  size_t pos = 0;
  void skip() {
    while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  }
  bool done() {
    skip();
    return pos >= s.size();
  }
  // A word, or a quoted string ('...' or "...") without its quotes.
  bool next(std::string* out, bool* quoted, std::string* error) {
    // False means either the end of the line or an error, and only *error tells them apart. In
    // both cases *out is left alone.
    skip();
    *quoted = false;
    if (pos >= s.size()) return false;
    char q = s[pos];
    if (q == '"' || q == '\'') {
      size_t end = s.find(q, pos + 1);
      if (end == std::string::npos) {
        *error = "unterminated string";
        return false;
      }
      *out = s.substr(pos + 1, end - pos - 1);
      // Goes past the closing quote, so a word may follow it directly: "f(int)"@5 reads as f(int)
      // and then @5.
      pos = end + 1;
      *quoted = true;
      return true;
    }
    // A quote counts only at the start of a word. Further in it is an ordinary character, and the
    // word runs on to the next blank.
    size_t start = pos;
    while (pos < s.size() && !std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    *out = s.substr(start, pos - start);
    return true;
  }
};

// Drops a ; comment that is not inside quotes.
std::string uncomment(const std::string& line) {
  // Holds the open quote character, so the other kind is plain text inside it. A quote that is
  // never closed keeps the rest of the line, semicolons included.
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      return line.substr(0, i);
    }
  }
  return line;
}

// Holds the state of a single parse. The definition and the sets of used names and ordinals only
// grow, so each text needs a new object, as parseDef makes.
class DefParser {
 public:
  DefParser(const std::string& file) : file_(file) {}

  ModuleDef parse(const std::string& text) {
    auto lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Counted from 1 and set before the line is parsed, because error() takes the number from
      // here.
      line_ = int(i + 1);
      std::string l = trim(uncomment(lines[i]));
      if (!l.empty())
        parseLine(l);
      else if (inExports_)
        groupComment(trim(lines[i]));
    }
    // Checked only at the end, since the LIBRARY or NAME line may stand anywhere in the text. The
    // error then names the last line read.
    if (def_.name.empty()) throw InputError(file_, line_, "LIBRARY is missing");
    return def_;
  }

 private:
  InputError error(const std::string& msg) const { return InputError(file_, line_, msg); }

  // Returns an empty string at the end of the line and throws on an unterminated quote. An empty
  // quoted string also comes back empty, but with *quoted set.
  std::string word(Cursor& c, bool* quoted) {
    std::string w, err;
    if (!c.next(&w, quoted, &err)) {
      if (!err.empty()) throw error(err);
      return "";
    }
    return w;
  }

  void parseLine(const std::string& l) {
    Cursor c{l};
    bool quoted = false;
    // Keywords count only when unquoted and are tried before the export entries, so a bare DATA at
    // the start of a line is a statement even below EXPORTS.
    std::string first = word(c, &quoted);
    if (!quoted && (upperEquals(first, "LIBRARY") || upperEquals(first, "NAME"))) {
      def_.name = word(c, &quoted);
      if (def_.name.empty()) throw error("LIBRARY needs the module name");
      while (!c.done()) {  // INITINSTANCE, TERMINSTANCE and the like: ELF has one way
        std::string opt = word(c, &quoted);
        if (!(upperEquals(opt, "INITINSTANCE") || upperEquals(opt, "INITGLOBAL") ||
              upperEquals(opt, "TERMINSTANCE") || upperEquals(opt, "TERMGLOBAL")))
          throw error("unknown LIBRARY option \"" + opt + "\"");
      }
      inExports_ = false;
    } else if (!quoted && upperEquals(first, "DESCRIPTION")) {
      def_.description = word(c, &quoted);
      // word() has reset the flag for the text it just read, so this also catches a DESCRIPTION
      // with nothing after it.
      if (!quoted) throw error("DESCRIPTION wants a quoted text");
      inExports_ = false;
    } else if (!quoted && upperEquals(first, "EXPORTS")) {
      inExports_ = true;
      if (!c.done()) throw error("entries go on the lines after EXPORTS");
    } else if (!quoted && (upperEquals(first, "CODE") || upperEquals(first, "DATA") ||
                           upperEquals(first, "PROTMODE") || upperEquals(first, "STACKSIZE") ||
                           upperEquals(first, "HEAPSIZE"))) {
      inExports_ = false;  // segment attributes and sizes: nothing to do for an ELF module
    } else if (!quoted && (upperEquals(first, "IMPORTS") || upperEquals(first, "SEGMENTS"))) {
      throw error(first + " is not supported");
    } else if (inExports_) {
      exportLine(first, quoted, c);
    } else {
      throw error("unexpected \"" + first + "\"");
    }
  }

  // "; src/files.cpp" heads the group of entries defined in that file.
  void groupComment(const std::string& line) {
    // Gets the raw line, since uncomment() would have left nothing of it. Blank lines arrive here
    // too and keep the current group.
    if (line.empty() || line[0] != ';') return;
    std::string word = trim(line.substr(1));
    auto endsWith = [&](const char* ext) {
      size_t n = std::char_traits<char>::length(ext);
      return word.size() > n && word.compare(word.size() - n, n, ext) == 0;
    };
    // A comment counts as a heading only if it is one word ending in .cpp or .c, so ordinary
    // remarks between entries do not change the group.
    if (word.find_first_of(" \t") == std::string::npos && (endsWith(".cpp") || endsWith(".c")))
      group_ = word;
  }

  void exportLine(const std::string& name, bool quoted, Cursor& c) {
    Export e{name, name, Export::C, 0, group_};
    // A parenthesis marks a C++ signature. One with blanks in it must be quoted, or word() would
    // cut it at the first blank.
    if (name.find('(') != std::string::npos) {
      e.kind = Export::Cxx;
      e.symbol = demanglerForm(name);
    } else if (name.rfind("_Z", 0) == 0) {
      // demangle() answers with an empty string when it cannot read the name.
      if (demangle(name).empty()) throw error("\"" + name + "\" is not a valid mangled name");
      e.kind = Export::Mangled;
    } else if (!isIdentifier(name) || quoted) {
      throw error("\"" + name + "\" is neither a C name, a mangled name nor a C++ signature");
    }
    while (!c.done()) {
      bool q = false;
      std::string w = word(c, &q);
      if (w[0] == '=') throw error("internal names (=name) are not supported");
      // Takes both "@5" and "@ 5": with nothing behind the sign, the number is the next word.
      if (w[0] == '@')
        e.ordinal = ordinal(w.size() > 1 ? w.substr(1) : word(c, &q));
      else if (!(upperEquals(w, "RESIDENTNAME") || upperEquals(w, "NONAME") ||
                 upperEquals(w, "NODATA")))
        throw error("unexpected \"" + w + "\" in an export");
    }
    // Compares the rewritten symbol, so "f(const int)" after "f(int)" is a duplicate although the
    // two texts differ.
    if (!names_.insert(e.symbol).second) throw error("\"" + name + "\" is exported twice");
    // Zero means that no ordinal was given, so any number of entries may have it. ordinal() itself
    // never returns zero.
    if (e.ordinal && !ordinals_.insert(e.ordinal).second)
      throw error("ordinal " + std::to_string(e.ordinal) + " is used twice");
    def_.exports.push_back(e);
  }

  uint32_t ordinal(const std::string& s) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    // *end refuses trailing characters as in "12x". A number too big for strtoul comes back as the
    // largest value and fails the range test.
    if (s.empty() || *end || v < 1 || v > 65535) throw error("bad ordinal \"" + s + "\"");
    return uint32_t(v);
  }

  std::string file_;
  int line_ = 0;
  bool inExports_ = false;
  std::string group_;
  ModuleDef def_;
  std::set<std::string> names_;
  std::set<uint32_t> ordinals_;
};

}  // namespace

// Takes the parameters from between the first ( and the last ), and keeps what follows as a
// suffix, such as the const of a member function. Text without such a pair is only trimmed.
std::string demanglerForm(const std::string& signature) {
  size_t open = signature.find('('), close = signature.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return trim(signature);
  std::string out = trim(signature.substr(0, open)) + "(";
  std::vector<std::string> ps = params(signature.substr(open + 1, close - open - 1));
  // "f(void)" and "f()" are the same function, and the demangler prints the second form.
  if (ps.size() == 1 && ps[0] == "void") ps.clear();
  for (size_t i = 0; i < ps.size(); ++i) out += (i ? ", " : "") + param(ps[i]);
  out += ")";
  std::string suffix = trim(signature.substr(close + 1));
  return suffix.empty() ? out : out + " " + suffix;
}

// Returns an empty string on failure. __cxa_demangle also reads bare type codes, "i" as int, so
// exportLine looks for the _Z prefix before it calls this.
std::string demangle(const std::string& mangled) {
  int status = 0;
  // The buffer comes from malloc, so it has to go back through std::free and not delete.
  std::unique_ptr<char, void (*)(void*)> d(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : std::string();
}

ModuleDef parseDef(const std::string& text, const std::string& file) {
  return DefParser(file).parse(text);
}

ModuleDef readDef(const std::string& path) {
  std::string text;
  if (!readFile(path, &text)) throw InputError(path, 0, "cannot read the file");
  return parseDef(text, path);
}

}  // namespace rc
