// The magic numbers that open every artefact: their kinds, versions, parsing and checking. Part of
// Misc (utils/misc.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavik/utils/result.h"

namespace tavik {
class in_channel;
}

namespace tavik::Misc {

namespace Magic_number {

struct native_obj_config {
  bool vorlim;
  bool operator==(const native_obj_config&) const = default;
};

// The kind of an artefact; the two native kinds carry the configuration they were built for.
struct kind {
  enum Tag : unsigned char { Exec, Zqi, Zqo, Zqa, Zqxs, Zqt, Ast_impl, Ast_intf, Zqx, Zqxa };
  Tag tag;
  native_obj_config config{false};  // meaningful for Zqx and Zqxa only

  constexpr kind(Tag t, native_obj_config c = {false}) : tag(t), config(c) {}
  bool operator==(const kind& o) const {
    return tag == o.tag && ((tag != Zqx && tag != Zqxa) || config == o.config);
  }
};

struct info {
  Magic_number::kind kind;
  int version;
};

struct parse_error {
  enum Tag : unsigned char { Truncated, Different_format } tag;
  std::string text;  // what was read
};

struct Kind_mismatch {
  kind expected;
  kind actual;
};
struct Version_mismatch {
  Magic_number::kind kind;
  int expected;
  int actual;
};
using unexpected_error = std::variant<Kind_mismatch, Version_mismatch>;

struct Parse_failed {
  parse_error error;
};
struct Unexpected_header {
  unexpected_error error;
};
using error = std::variant<Parse_failed, Unexpected_header>;

inline constexpr int magic_length = 12;
inline constexpr int kind_length = 9;
inline constexpr int version_length = 3;

// The configuration of this build (the type takes the plain name).
extern const native_obj_config native_obj_config_of_build;
const std::vector<native_obj_config>& all_native_obj_configs();
const std::vector<kind>& all_kinds();

std::string human_description_of_native_obj_config(const native_obj_config& c);
std::optional<kind> parse_kind(std::string_view prefix);
std::string raw_kind(const kind& k);
std::string string_of_kind(const kind& k);
std::string human_name_of_kind(const kind& k);

result<info, parse_error> parse(std::string_view text);
result<info, parse_error> read_info(in_channel& ic);
std::string raw(const info& i);
std::string current_raw(const kind& k);
int current_version(const kind& k);
result<std::monostate, unexpected_error> check_current(const kind& k, const info& i);
result<info, error> read_current_info(const std::optional<kind>& expected, in_channel& ic);

std::string explain_parse_error(const std::optional<kind>& expected, const parse_error& e);
std::string explain_unexpected_error(const unexpected_error& e);

}  // namespace Magic_number

}  // namespace tavik::Misc
