#include "utils/misc.h"

#include <charconv>

#include "utils/channels.h"
#include "utils/config.h"
#include "utils/filename.h"
#include "utils/sys.h"

namespace tavik::Misc {

// ---- Internal errors ----

void fatal_error(std::string_view msg) {
  out_channel& err = std_err();
  err.flush();
  err.output_string(">> Fatal error: ");
  err.output_string(msg);
  err.output_char('\n');
  err.flush();
  throw Fatal_error();
}

// ---- Exception-safe helpers ----

namespace detail {

void finally_after_success(const cleanup& c) {
  if (!c.always) return;
  try {
    c.always();
  } catch (...) {
    if (c.exceptionally) c.exceptionally();
    throw;
  }
}

void finally_after_failure(const cleanup& c, std::exception_ptr e) {
  if (c.always) {
    try {
      c.always();
    } catch (...) {
      if (c.exceptionally) c.exceptionally();
      throw;
    }
  }
  if (c.exceptionally) c.exceptionally();
  std::rethrow_exception(e);
}

}  // namespace detail

void reraise_preserving_backtrace(std::exception_ptr e, const std::function<void()>& clean_up) {
  clean_up();
  std::rethrow_exception(e);
}

// ---- Lists, arrays, options, tuples and references ----

// ---- Strings and text ----

size_t search_substring(std::string_view pattern, std::string_view text, size_t start) {
  if (pattern.empty()) return start;
  if (start > text.size() || pattern.size() > text.size() - start) throw Not_found();
  size_t found = text.find(pattern, start);
  if (found == std::string_view::npos) throw Not_found();
  return found;
}

std::string replace_substring(std::string_view before, std::string_view after,
                              std::string_view text) {
  // An empty pattern would be found again at the same place forever.
  if (before.empty()) throw Invalid_argument("Misc.replace_substring");
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(before, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(after);
    from = at + before.size();
  }
  out.append(text.substr(from));
  return out;
}

std::vector<std::string> rev_split_words(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    if (blank(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !blank(s[j])) ++j;
    words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return {words.rbegin(), words.rend()};
}

std::pair<std::string, std::string> cut_at(std::string_view s, char c) {
  size_t at = s.find(c);
  if (at == std::string_view::npos) throw Not_found();
  return {std::string(s.substr(0, at)), std::string(s.substr(at + 1))};
}

std::string_view ordinal_suffix(long n) {
  if (n < 0 || (n / 10) % 10 == 1) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

std::string normalise_eol(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

std::string delete_eol_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != ' ' && c != '\t') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j < s.size() && s[j] != '\n') out.append(s.substr(i, j - i));
    i = j;  // a line feed or any other byte is copied by the next round
  }
  return out;
}

// ---- Files and search paths ----

std::string find_in_path(const std::vector<std::string>& path, std::string_view name) {
  if (!Filename::is_implicit(name)) {
    std::string n(name);
    if (Sys::file_exists(n)) return n;
    throw Not_found();
  }
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

// Removes "." components: a relative result starts with "./".
static std::string simplify(const std::string& s) {
  std::string dir = Filename::dirname(s);
  if (dir == s) return s;
  std::string base = Filename::basename(s);
  if (base == Filename::current_dir_name) return simplify(dir);
  return Filename::concat(simplify(dir), base);
}

std::string find_in_path_rel(const std::vector<std::string>& path, std::string_view name) {
  for (const std::string& dir : path) {
    std::string full = simplify(Filename::concat(dir, name));
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

std::string find_in_path_uncap(const std::vector<std::string>& path, std::string_view name) {
  std::string lowered(name);
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] += 'a' - 'A';
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, lowered);
    if (Sys::file_exists(full)) return full;
    full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

void remove_file(const std::string& filename) {
  try {
    if (Sys::file_exists(filename)) Sys::remove(filename);
  } catch (const Sys_error&) {
  }
}

std::string expand_directory(std::string_view std_dir, std::string_view name) {
  if (!name.empty() && name[0] == '+') return Filename::concat(std_dir, name.substr(1));
  return std::string(name);
}

std::vector<std::string> split_path_contents(std::string_view s, std::optional<char> sep) {
  std::vector<std::string> dirs;
  if (s.empty()) return dirs;
  char separator = sep ? *sep : Config::os_type == "Win32" ? ';' : ':';
  size_t from = 0;
  for (;;) {
    size_t at = s.find(separator, from);
    if (at == std::string_view::npos) break;
    dirs.emplace_back(s.substr(from, at - from));
    from = at + 1;
  }
  dirs.emplace_back(s.substr(from));
  return dirs;
}

static constexpr size_t copy_buffer_size = 4096;

void copy_file(in_channel& ic, out_channel& oc) {
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) oc.output(buf, n);
}

void copy_file_chunk(in_channel& ic, out_channel& oc, int64_t len) {
  char buf[copy_buffer_size];
  while (len > 0) {
    size_t n = ic.input(buf, static_cast<size_t>(std::min<int64_t>(len, sizeof buf)));
    if (n == 0) throw End_of_file();
    oc.output(buf, n);
    len -= static_cast<int64_t>(n);
  }
}

std::string string_of_file(in_channel& ic) {
  std::string out;
  out.reserve(65536);
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) out.append(buf, n);
  return out;
}

namespace detail {

void via_temporary(const std::string& filename, unsigned mode, int perms,
                   const std::function<void(const std::string&, out_channel&)>& writer) {
  Filename::temp_file tmp = Filename::open_temp_file(
      Filename::dirname(filename), Filename::basename(filename), ".tmp", mode, perms);
  try {
    writer(tmp.name, *tmp.channel);
  } catch (...) {
    // The writer's failure is the one to report, whatever the closing does.
    try {
      tmp.channel->close();
    } catch (...) {
    }
    remove_file(tmp.name);
    throw;
  }
  tmp.channel->close();
  try {
    Sys::rename(tmp.name, filename);
  } catch (...) {
    remove_file(tmp.name);
    throw;
  }
}

}  // namespace detail

std::string chop_extensions(std::string_view name) {
  std::string base = Filename::basename(name);
  size_t dot = base.find('.');
  if (dot == std::string::npos) return std::string(name);
  std::string dir = Filename::dirname(name);
  base.resize(dot);
  if (dir == Filename::current_dir_name && Filename::is_implicit(name)) return base;
  return Filename::concat(dir, base);
}

// ---- Integers and integer literals ----

// ---- Long byte strings ----

// ---- Edit distance and spelling hints ----

// ---- Artefact magic numbers ----

namespace Magic_number {

const native_obj_config native_obj_config_of_build = {Config::vorlim};

const std::vector<native_obj_config>& all_native_obj_configs() {
  static const std::vector<native_obj_config> configs = {{true}, {false}};
  return configs;
}

const std::vector<kind>& all_kinds() {
  static const std::vector<kind> kinds = {
      kind::Exec,           kind::Zqi,   kind::Zqo, kind::Zqa, {kind::Zqx, {true}},
      {kind::Zqx, {false}}, {kind::Zqxa, {true}}, {kind::Zqxa, {false}},
      kind::Zqt,            kind::Ast_impl,       kind::Ast_intf,
  };
  return kinds;
}

std::string human_description_of_native_obj_config(const native_obj_config& c) {
  return c.vorlim ? "vorlim" : "non vorlim";
}

std::optional<kind> parse_kind(std::string_view prefix) {
  static const struct {
    std::string_view prefix;
    kind k;
  } table[] = {
      {"Vesk1999X", kind::Exec},          {"Vesk1999I", kind::Zqi},
      {"Vesk1999O", kind::Zqo},           {"Vesk1999A", kind::Zqa},
      {"Vesk1999Y", {kind::Zqx, {false}}}, {"Vesk1999y", {kind::Zqx, {true}}},
      {"Vesk1999Z", {kind::Zqxa, {false}}}, {"Vesk1999z", {kind::Zqxa, {true}}},
      {"Vesk1999D", kind::Zqxs},          {"Vesk2007D", kind::Zqxs},
      {"Vesk1999T", kind::Zqt},           {"Vesk2012T", kind::Zqt},
      {"Vesk1999M", kind::Ast_impl},      {"Vesk1999N", kind::Ast_intf},
  };
  for (const auto& e : table)
    if (e.prefix == prefix) return e.k;
  return std::nullopt;
}

std::string raw_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "Vesk1999X";
    case kind::Zqi: return "Vesk1999I";
    case kind::Zqo: return "Vesk1999O";
    case kind::Zqa: return "Vesk1999A";
    case kind::Zqxs: return "Vesk1999D";
    case kind::Zqt: return "Vesk1999T";
    case kind::Ast_impl: return "Vesk1999M";
    case kind::Ast_intf: return "Vesk1999N";
    case kind::Zqx: return k.config.vorlim ? "Vesk1999y" : "Vesk1999Y";
    case kind::Zqxa: return k.config.vorlim ? "Vesk1999z" : "Vesk1999Z";
  }
  fatal_error("Misc.Magic_number.raw_kind");
}

std::string string_of_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "exec";
    case kind::Zqi: return "zqi";
    case kind::Zqo: return "zqo";
    case kind::Zqa: return "zqa";
    case kind::Zqxs: return "zqxs";
    case kind::Zqt: return "zqt";
    case kind::Ast_impl: return "ast_impl";
    case kind::Ast_intf: return "ast_intf";
    case kind::Zqx: return "zqx";
    case kind::Zqxa: return "zqxa";
  }
  fatal_error("Misc.Magic_number.string_of_kind");
}

std::string human_name_of_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "executable";
    case kind::Zqi: return "compiled interface file";
    case kind::Zqo: return "bytecode object file";
    case kind::Zqa: return "bytecode library";
    case kind::Zqxs: return "dynamic native library";
    case kind::Zqt: return "compiled typedtree file";
    case kind::Ast_impl: return "serialized implementation AST";
    case kind::Ast_intf: return "serialized interface AST";
    case kind::Zqx:
      return Printf::sprintf("native compilation unit description (%s)",
                             human_description_of_native_obj_config(k.config));
    case kind::Zqxa:
      return Printf::sprintf("static native library (%s)",
                             human_description_of_native_obj_config(k.config));
  }
  fatal_error("Misc.Magic_number.human_name_of_kind");
}

// The platform's integer syntax for a version: optional sign, then decimal digits, or a 0x, 0o
// or 0b prefix with digits of that base; underscores may follow the first digit.
static std::optional<int> version_of_text(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0') {
    char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    else if (p == 'o' || p == 'O') base = 8;
    else if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i += 2;
  }
  if (i >= s.size() || s[i] == '_') return std::nullopt;
  long value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') continue;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (d >= base) return std::nullopt;
    value = value * base + d;  // at most three characters here: no overflow
  }
  return static_cast<int>(negative ? -value : value);
}

result<info, parse_error> parse(std::string_view text) {
  if (text.size() == static_cast<size_t>(magic_length)) {
    std::optional<kind> k = parse_kind(text.substr(0, kind_length));
    if (!k) return Error(parse_error{parse_error::Different_format, std::string(text)});
    std::optional<int> v = version_of_text(text.substr(kind_length));
    if (!v) return Error(parse_error{parse_error::Truncated, std::string(text)});
    return Ok(info{*k, *v});
  }
  size_t n = std::min<size_t>(kind_length, text.size());
  for (const kind& k : all_kinds())
    if (text.substr(0, n) == std::string_view(raw_kind(k)).substr(0, n))
      return Error(parse_error{parse_error::Truncated, std::string(text)});
  return Error(parse_error{parse_error::Different_format, std::string(text)});
}

result<info, parse_error> read_info(in_channel& ic) {
  char buf[magic_length];
  size_t got = 0;
  while (got < sizeof buf) {
    size_t n = ic.input(buf + got, sizeof buf - got);
    if (n == 0) break;
    got += n;
  }
  return parse(std::string_view(buf, got));
}

std::string raw(const info& i) { return raw_kind(i.kind) + Printf::sprintf("%03d", i.version); }

std::string current_raw(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return std::string(Config::exec_magic_number);
    case kind::Zqi: return std::string(Config::zqi_magic_number);
    case kind::Zqo: return std::string(Config::zqo_magic_number);
    case kind::Zqa: return std::string(Config::zqa_magic_number);
    case kind::Zqxs: return std::string(Config::zqxs_magic_number);
    case kind::Zqt: return std::string(Config::zqt_magic_number);
    case kind::Ast_impl: return std::string(Config::ast_impl_magic_number);
    case kind::Ast_intf: return std::string(Config::ast_intf_magic_number);
    case kind::Zqx:
    case kind::Zqxa: {
      std::string_view configured =
          k.tag == kind::Zqx ? Config::zqx_magic_number : Config::zqxa_magic_number;
      if (k.config == native_obj_config_of_build) return std::string(configured);
      return raw_kind(k) + std::string(configured.substr(configured.size() - version_length));
    }
  }
  fatal_error("Misc.Magic_number.current_raw");
}

int current_version(const kind& k) {
  std::string r = current_raw(k);
  std::optional<int> v = version_of_text(std::string_view(r).substr(r.size() - version_length));
  TAVIK_ASSERT(v.has_value());
  return *v;
}

result<std::monostate, unexpected_error> check_current(const kind& k, const info& i) {
  if (!(i.kind == k)) return Error(unexpected_error(Kind_mismatch{k, i.kind}));
  int current = current_version(k);
  if (i.version != current)
    return Error(unexpected_error(Version_mismatch{k, current, i.version}));
  return Ok();
}

result<info, error> read_current_info(const std::optional<kind>& expected, in_channel& ic) {
  result<info, parse_error> r = read_info(ic);
  if (r.is_error()) return Error(error(Parse_failed{r.error()}));
  const info& i = r.value();
  auto checked = check_current(expected ? *expected : i.kind, i);
  if (checked.is_error()) return Error(error(Unexpected_header{checked.error()}));
  return Ok(i);
}

std::string explain_parse_error(const std::optional<kind>& expected, const parse_error& e) {
  std::string what = expected ? human_name_of_kind(*expected) : "object file";
  const char* reason = e.tag == parse_error::Different_format ? "has a different format"
                       : e.text.empty()                       ? "is empty"
                                                              : "is truncated";
  return Printf::sprintf("We expected a valid %s, but the file %s.", what, reason);
}

std::string explain_unexpected_error(const unexpected_error& e) {
  if (const auto* km = std::get_if<Kind_mismatch>(&e))
    return Printf::sprintf("We expected a %s (%s) but got a %s (%s) instead.",
                           human_name_of_kind(km->expected), string_of_kind(km->expected),
                           human_name_of_kind(km->actual), string_of_kind(km->actual));
  const auto& vm = std::get<Version_mismatch>(e);
  return Printf::sprintf("This seems to be a %s (%s) for %s version of Tavik.",
                         human_name_of_kind(vm.kind), string_of_kind(vm.kind),
                         vm.actual < vm.expected ? "an older" : "a newer");
}

}  // namespace Magic_number

}  // namespace tavik::Misc
