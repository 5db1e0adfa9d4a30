/*
 * Turns command-line words into handler calls in one left-to-right pass, and builds the usage text
 * shown for help and errors. The builders pair a tag with the handler that tag uses; the parser
 * finds an option by key, switches on its tag and calls that handler. parse_expand passes the
 * process's words to parse_argv, which runs parse_and_expand_argv and turns its Help and Bad
 * exceptions into output and an exit status. Words from an Expand handler are spliced into the
 * vector being read, so the same loop handles them.
 */
#include "tavik/utils/arg.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "tavik/utils/channels.h"
#include "tavik/utils/misc_int_literals.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Arg {

spec Unit(std::function<void()> f) {
  spec s{spec::Unit};
  s.on_unit = std::move(f);
  return s;
}
// The lambda holds a reference, so the cell must outlive the spec and its copies; the same goes
// for Clear, Set_string and Set_int.
spec Set(bool& cell) {
  return Unit([&cell] { cell = true; });
}
spec Clear(bool& cell) {
  return Unit([&cell] { cell = false; });
}
spec Bool(std::function<void(bool)> f) {
  spec s{spec::Bool};
  s.on_bool = std::move(f);
  return s;
}
spec String(std::function<void(const std::string&)> f) {
  spec s{spec::String};
  s.on_string = std::move(f);
  return s;
}
spec Set_string(std::string& cell) {
  return String([&cell](const std::string& v) { cell = v; });
}
spec Int(std::function<void(long)> f) {
  spec s{spec::Int};
  s.on_int = std::move(f);
  return s;
}
spec Set_int(int& cell) {
  return Int([&cell](long v) { cell = static_cast<int>(v); });
}
spec Float(std::function<void(double)> f) {
  spec s{spec::Float};
  s.on_float = std::move(f);
  return s;
}
spec Symbol(std::vector<std::string> choices, std::function<void(const std::string&)> f) {
  spec s{spec::Symbol};
  s.symbols = std::move(choices);
  s.on_string = std::move(f);
  return s;
}
spec Rest(std::function<void(const std::string&)> f) {
  spec s{spec::Rest};
  s.on_string = std::move(f);
  return s;
}
spec Expand(std::function<std::vector<std::string>(const std::string&)> f) {
  spec s{spec::Expand};
  s.on_expand = std::move(f);
  return s;
}

// Strips the underscores into a copy, then requires strtod to stop at the copy's end: "1_000.5"
// gives 1000.5, while "1.5x" stops at 'x' and gives nothing.
std::optional<double> float_of_string_opt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string t;
  for (char c : s)
    if (c != '_') t += c;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return v;
}

namespace {

constexpr std::string_view kHelpDoc = " Display this list of options";

// The first match wins, so a later duplicate key is never reached. The result points into the
// given vector and lasts only while that vector is unchanged.
const option* find(const std::vector<option>& options, std::string_view key) {
  for (const option& o : options)
    if (o.key == key) return &o;
  return nullptr;
}

std::string symbol_list(const std::vector<std::string>& symbols, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i) out += sep;
    out += symbols[i];
  }
  return out;
}

// A failure of the parse, already worded.
struct parse_failure {
  std::string message;
};

// Ends the "expects" part of a wrong-argument message. Only Bool, Int, Float and Symbol reject a
// word that way; the other tags share the fallback.
std::string expects(const spec& s) {
  switch (s.tag) {
    case spec::Bool: return "a boolean";
    case spec::Int: return "an integer";
    case spec::Float: return "a float";
    case spec::Symbol: return "one of: " + symbol_list(s.symbols, " ");
    case spec::Unit:
    case spec::String:
    case spec::Rest:
    case spec::Expand:
    case spec::Help: break;
  }
  return "an argument";
}

}  // namespace

// Each key is tested separately, so a caller's own "-help" is kept and "--help" is still added. A
// second call adds nothing, which lets usage_string take a list that align has already extended.
std::vector<option> add_help(std::vector<option> options) {
  for (const char* key : {"-help", "--help"})
    if (!find(options, key)) options.push_back({key, spec{spec::Help}, std::string(kHelpDoc)});
  return options;
}

std::string usage_string(const std::vector<option>& options, std::string_view usage) {
  std::string out(usage);
  out += '\n';
  for (const option& o : add_help(options)) {
    if (o.action.tag == spec::Symbol) {
      // No space is added before the text here: key "-m", symbols a and b and doc " Mode" print as
      // "  -m {a|b} Mode".
      out += "  " + o.key + " {" + symbol_list(o.action.symbols, "|") + "}" + o.doc + "\n";
    } else {
      out += "  " + o.key + " " + o.doc + "\n";
    }
  }
  return out;
}

std::vector<option> align(std::vector<option> options) {
  options = add_help(std::move(options));
  auto cut_column = [](const std::string& doc) {
    // After the first tab or, when there is none, the first space.
    size_t i = doc.find('\t');
    if (i == std::string::npos) i = doc.find(' ');
    if (i == std::string::npos) return doc.size();
    ++i;
    while (i < doc.size() && doc[i] == ' ') ++i;
    return i;
  };
  size_t width = 0;
  for (const option& o : options) width = std::max(width, o.key.size() + cut_column(o.doc));
  for (option& o : options) {
    size_t cut = cut_column(o.doc);
    // The width is the maximum of these sums, so the unsigned subtraction cannot wrap.
    if (width > o.key.size() + cut) o.doc.insert(cut, width - o.key.size() - cut, ' ');
  }
  return options;
}

// A final separator adds no empty word, but adjacent ones do: "a\n\nb\n" gives "a", "" and "b".
static std::vector<std::string> read_separated(const std::string& file, char sep) {
  auto ic = open_in_bin(file);
  std::string text = ic->really_input_string(static_cast<size_t>(ic->length()));
  ic->close();
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (sep == '\n' && !word.empty() && word.back() == '\r') word.pop_back();
    words.push_back(std::move(word));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> read_arg(const std::string& file) { return read_separated(file, '\n'); }
std::vector<std::string> read_arg0(const std::string& file) { return read_separated(file, '\0'); }

option args_option() {
  return {"-args", Expand(read_arg),
          "<file> Read additional newline separated command line arguments \n      from <file>"};
}

option args0_option() {
  return {"-args0", Expand(read_arg0),
          "<file> Read additional NUL separated command line arguments from \n      <file>"};
}

void parse_and_expand_argv(size_t& next, std::vector<std::string>& args,
                           const std::vector<option>& options,
                           const std::function<void(const std::string&)>& anonymous,
                           std::string_view usage) {
  const std::string program = args.empty() ? std::string() : args[0];
  // Must live for the whole loop, since `o` and `s` below point into it.
  const std::vector<option> all = add_help(options);
  // Where each word came from, so that an expansion met again inside itself (an argument file
  // that names itself, directly or through others) is refused instead of growing for ever:
  // origin[i] numbers the expansion that inserted args[i], 0 standing for the command line. An
  // expansion lies inside the one that gave its argument: an option left last in a file takes
  // its argument from outside, and expanding that again is no cycle.
  struct expansion {
    std::string key, arg;
    size_t parent;
  };
  // Entry 0 stands for the command line, so origin numbers index this vector directly and 0 ends
  // the walk through parents.
  std::vector<expansion> expansions(1);
  std::vector<size_t> origin(args.size(), 0);
  size_t& i = next;
  try {
    while (i < args.size()) {
      size_t from = origin[i];  // then that of the option's argument
      // Copied, because an expansion below can reallocate args. The index moves on before any
      // handler runs, so after an exception it is already past this word.
      std::string word = args[i++];
      if (word.empty() || word[0] != '-') {
        anonymous(word);
        continue;
      }
      std::string key = word;
      std::optional<std::string> attached;  // "-key=value"
      // The whole word is tried first, so a key that itself contains '=' wins over splitting.
      const option* o = find(all, key);
      if (!o) {
        // Splits at the first '=', so "-o=a=b" gives key "-o" and argument "a=b". Unit and Help
        // take no argument, so "-help=x" is reported as unknown.
        size_t eq = word.find('=');
        if (eq != std::string::npos) {
          o = find(all, word.substr(0, eq));
          if (o && o->action.tag != spec::Unit && o->action.tag != spec::Help) {
            key = word.substr(0, eq);
            attached = word.substr(eq + 1);
          } else {
            o = nullptr;
          }
        }
      }
      if (!o) throw parse_failure{program + ": unknown option '" + word + "'.\n"};
      const spec& s = o->action;
      // An attached argument leaves the index and `from` alone, as it came with the option word;
      // otherwise `from` becomes the origin of the word taken.
      auto next_arg = [&]() -> std::string {
        if (attached) return *attached;
        if (i >= args.size())
          throw parse_failure{program + ": option '" + key + "' needs an argument.\n"};
        from = origin[i];
        return args[i++];
      };
      auto wrong = [&](const std::string& arg) {
        return parse_failure{program + ": wrong argument '" + arg + "'; option '" + key +
                             "' expects " + expects(s) + ".\n"};
      };
      switch (s.tag) {
        case spec::Help:
          // Neither catch clause below takes Help, so it reaches the caller; options met earlier
          // have already acted.
          throw Help(usage_string(options, usage));
        case spec::Unit: s.on_unit(); break;
        case spec::Bool: {
          std::string a = next_arg();
          if (a == "true") s.on_bool(true);
          else if (a == "false") s.on_bool(false);
          else throw wrong(a);
          break;
        }
        case spec::String: s.on_string(next_arg()); break;
        case spec::Int: {
          std::string a = next_arg();
          std::optional<int64_t> v = Misc::int_of_string_opt(a);
          if (!v) throw wrong(a);
          s.on_int(static_cast<long>(*v));
          break;
        }
        case spec::Float: {
          std::string a = next_arg();
          std::optional<double> v = float_of_string_opt(a);
          if (!v) throw wrong(a);
          s.on_float(*v);
          break;
        }
        case spec::Symbol: {
          std::string a = next_arg();
          if (std::find(s.symbols.begin(), s.symbols.end(), a) == s.symbols.end()) throw wrong(a);
          s.on_string(a);
          break;
        }
        case spec::Rest:
          while (i < args.size()) s.on_string(args[i++]);
          break;
        case spec::Expand: {
          std::string a = next_arg();
          // If file f holds "-args f", its words get origin 1, and the walk from 1 finds the same
          // key and argument. Naming f twice on the command line starts from 0 both times and is
          // accepted.
          for (size_t e = from; e != 0; e = expansions[e].parent)
            if (expansions[e].key == key && expansions[e].arg == a)
              throw parse_failure{program + ": option '" + key + "' expands '" + a +
                                  "' again inside its own expansion.\n"};
          // Runs before either vector changes, so a handler that throws leaves both as they were.
          std::vector<std::string> more = s.on_expand(a);
          expansions.push_back({key, a, from});
          const auto at = static_cast<std::ptrdiff_t>(i);
          // Both vectors grow by the same count at the same place, just past the argument, so
          // origin[i] keeps describing args[i].
          origin.insert(origin.begin() + at, more.size(), expansions.size() - 1);
          args.insert(args.begin() + at, more.begin(), more.end());
          break;
        }
      }
    }
  } catch (const parse_failure& f) {
    // The message already has the program name and newline, unlike a handler's Bad, which gets
    // them below. This new Bad is not caught by the sibling clause.
    throw Bad(f.message + usage_string(options, usage));
  } catch (const Bad& b) {
    throw Bad(program + ": " + b.text() + ".\n" + usage_string(options, usage));
  }
}

// `first` is a copy, so the caller does not learn how far parsing went, though inserted words stay
// in its vector. Exceptions other than Help and Bad pass through.
void parse_argv(std::vector<std::string>& args, size_t first, const std::vector<option>& options,
                const std::function<void(const std::string&)>& anonymous, std::string_view usage) {
  try {
    parse_and_expand_argv(first, args, options, anonymous, usage);
  } catch (const Help& h) {
    std_out().output_string(h.text());
    tavik::exit(0);
  } catch (const Bad& b) {
    std_err().output_string(b.text());
    tavik::exit(2);
  }
}

void parse_expand(const std::vector<option>& options,
                  const std::function<void(const std::string&)>& anonymous,
                  std::string_view usage) {
  std::vector<std::string> args = Sys::argv();
  parse_argv(args, 1, options, anonymous, usage);
}

}  // namespace tavik::Arg
