/*
 * Reads a file's fixed-length header as a kind prefix followed by a version, and checks it against
 * the headers configured for this build. read_current_info drives the path: read_info gathers the
 * bytes, parse splits them, and check_current compares the kind and then the version. Failures
 * travel back as result values, which the explain functions turn into sentences. parse_kind and
 * raw_kind spell the same prefixes in two places and must change together.
 */
#include "tavik/utils/misc_magic_number.h"

#include <algorithm>

#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_int_literals.h"
#include "tavik/utils/printf.h"

namespace tavik::Misc {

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

// The match is on the whole prefix and its case: "Vesk1999Y" is a non vorlim Zqx, "Vesk1999y" a
// vorlim one. Zqxs and Zqt are each accepted under two prefixes but raw_kind gives one, so
// "Vesk2007D" read and written back becomes "Vesk1999D".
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
  // Reached only with a tag outside the cases above; having no default lets compilers warn about a
  // tag without a case.
  fatal_error("Misc.Magic_number.raw_kind");
}

// Leaves out the native config, so both forms of Zqx give "zqx"; only human_name_of_kind tells
// them apart.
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

// A version is read in the platform's integer syntax; its three characters always fit an int.
static std::optional<int> version_of_text(std::string_view s) {
  // Leading zeros stay decimal, so "031" is 31, but base prefixes count too: "0x1" is 1.
  std::optional<int64_t> v = int_of_string_opt(s);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

result<info, parse_error> parse(std::string_view text) {
  if (text.size() == static_cast<size_t>(magic_length)) {
    std::optional<kind> k = parse_kind(text.substr(0, kind_length));
    if (!k) return Error(parse_error{parse_error::Different_format, std::string(text)});
    std::optional<int> v = version_of_text(text.substr(kind_length));
    // The kind is known by now, so a version that is not an integer, as in "Vesk1999Xabc", counts
    // as Truncated.
    if (!v) return Error(parse_error{parse_error::Truncated, std::string(text)});
    return Ok(info{*k, *v});
  }
  // Compares only as many characters as the text has, up to the prefix length: "Vesk19" agrees
  // with "Vesk1999X" on 6 characters and is Truncated. An empty text agrees with the first kind on
  // 0 characters, so it is Truncated as well.
  size_t n = std::min<size_t>(kind_length, text.size());
  for (const kind& k : all_kinds())
    if (text.substr(0, n) == std::string_view(raw_kind(k)).substr(0, n))
      return Error(parse_error{parse_error::Truncated, std::string(text)});
  return Error(parse_error{parse_error::Different_format, std::string(text)});
}

result<info, parse_error> read_info(in_channel& ic) {
  char buf[magic_length];
  size_t got = 0;
  // One call may give fewer bytes than asked, so only a count of 0 ends the loop early; parse then
  // sees just the bytes received.
  while (got < sizeof buf) {
    size_t n = ic.input(buf + got, sizeof buf - got);
    if (n == 0) break;
    got += n;
  }
  return parse(std::string_view(buf, got));
}

// Zero padding keeps the version three characters wide from 0 to 999: 7 becomes "007". A version
// parsed from "0x1" comes out as "001".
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
      // The configured header carries the prefix of this build's own config, so for the other
      // config only its version is kept. In a vorlim build whose Zqx header ends in "035", the non
      // vorlim Zqx gives "Vesk1999Y035".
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
  // Goes first because each kind has its own current version, so versions are comparable only once
  // the kinds agree.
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
  // With no expected kind, the kind found is checked against itself, which leaves the version as
  // the only possible mismatch.
  auto checked = check_current(expected ? *expected : i.kind, i);
  if (checked.is_error()) return Error(error(Unexpected_header{checked.error()}));
  return Ok(i);
}

std::string explain_parse_error(const std::optional<kind>& expected, const parse_error& e) {
  std::string what = expected ? human_name_of_kind(*expected) : "object file";
  // An empty text arrives here tagged Truncated, so it needs its own test to be reported as "is
  // empty".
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
  // check_current builds this error only for versions that differ, so not older means newer: 30
  // against a current 31 is "an older", 32 "a newer".
  return Printf::sprintf("This seems to be a %s (%s) for %s version of Tavik.",
                         human_name_of_kind(vm.kind), string_of_kind(vm.kind),
                         vm.actual < vm.expected ? "an older" : "a newer");
}

}  // namespace Magic_number

}  // namespace tavik::Misc
