// Warnings and alerts: the numbered warnings with their names, descriptions and messages; the
// global warning state (which warnings and alerts are enabled, which are errors) with the
// language of warning and alert specifications that changes it; and the descriptions of active
// warnings and alerts that the location module turns into reports.
//
// A warning is a value of one of the constructor structs below, built with designated
// initialisers and passed as `const Warnings::t&`:
//
//   if (Warnings::is_active(Warnings::Unused_var{.name = ""})) ...
//   auto info = Warnings::report(Warnings::Unused_var{.name = "x"});
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"
// The one place this module names the location record; alerts carry two locations.
#include "tavik/utils/location_t.h"

namespace tavik::Warnings {

// ---- Warning kinds ----

// Every kind with its number, in number order (8 has two kinds; 3 and 25 have none).
#define TAVIK_WARNING_KINDS(X)                  \
  X(Comment_start, 1)                           \
  X(Comment_not_end, 2)                         \
  X(Fragile_match, 4)                           \
  X(Ignored_partial_application, 5)             \
  X(Labels_omitted, 6)                          \
  X(Method_override, 7)                         \
  X(Partial_match, 8)                           \
  X(Guarded_partial_match, 8)                   \
  X(Missing_record_field_pattern, 9)            \
  X(Non_unit_statement, 10)                     \
  X(Redundant_case, 11)                         \
  X(Redundant_subpat, 12)                       \
  X(Instance_variable_override, 13)             \
  X(Illegal_backslash, 14)                      \
  X(Implicit_public_methods, 15)                \
  X(Unerasable_optional_argument, 16)           \
  X(Undeclared_virtual_method, 17)              \
  X(Not_principal, 18)                          \
  X(Non_principal_labels, 19)                   \
  X(Ignored_extra_argument, 20)                 \
  X(Nonreturning_statement, 21)                 \
  X(Preprocessor, 22)                           \
  X(Useless_record_with, 23)                    \
  X(Bad_module_name, 24)                        \
  X(Unused_var, 26)                             \
  X(Unused_var_strict, 27)                      \
  X(Wildcard_arg_to_constant_constr, 28)        \
  X(Eol_in_string, 29)                          \
  X(Duplicate_definitions, 30)                  \
  X(Module_linked_twice, 31)                    \
  X(Unused_value_declaration, 32)               \
  X(Unused_open, 33)                            \
  X(Unused_type_declaration, 34)                \
  X(Unused_for_index, 35)                       \
  X(Unused_ancestor, 36)                        \
  X(Unused_constructor, 37)                     \
  X(Unused_extension, 38)                       \
  X(Unused_rec_flag, 39)                        \
  X(Name_out_of_scope, 40)                      \
  X(Ambiguous_name, 41)                         \
  X(Disambiguated_name, 42)                     \
  X(Nonoptional_label, 43)                      \
  X(Open_shadow_identifier, 44)                 \
  X(Open_shadow_label_constructor, 45)          \
  X(Bad_env_variable, 46)                       \
  X(Attribute_payload, 47)                      \
  X(Eliminated_optional_arguments, 48)          \
  X(No_zqi_file, 49)                            \
  X(Unexpected_docstring, 50)                   \
  X(Wrong_tailcall_expectation, 51)             \
  X(Fragile_literal_pattern, 52)                \
  X(Misplaced_attribute, 53)                    \
  X(Duplicated_attribute, 54)                   \
  X(Inlining_impossible, 55)                    \
  X(Unreachable_case, 56)                       \
  X(Ambiguous_var_in_pattern_guard, 57)         \
  X(No_zqx_file, 58)                            \
  X(Vorlim_assignment_to_non_mutable_value, 59) \
  X(Unused_module, 60)                          \
  X(Unboxable_type_in_prim_decl, 61)            \
  X(Constraint_on_gadt, 62)                     \
  X(Erroneous_printed_signature, 63)            \
  X(Unsafe_array_syntax_without_parsing, 64)    \
  X(Redefining_unit, 65)                        \
  X(Unused_open_bang, 66)                       \
  X(Unused_functor_parameter, 67)               \
  X(Match_on_mutable_state_prevent_uncurry, 68) \
  X(Unused_field, 69)                           \
  X(Missing_qxi, 70)                            \
  X(Unused_tmc_attribute, 71)                   \
  X(Tmc_breaks_tailcall, 72)

#define TAVIK_WARNING_ENUMERATOR(C, N) C,
enum class kind_t : uint8_t { TAVIK_WARNING_KINDS(TAVIK_WARNING_ENUMERATOR) };
#undef TAVIK_WARNING_ENUMERATOR

// One warning with its arguments. Held by reference to its constructor struct; the base cannot
// be copied on its own, so a warning is never sliced to its kind.
struct t {
  using kind_t = Warnings::kind_t;
  kind_t kind;

 protected:
  t() = default;
  t(const t&) = default;
  t& operator=(const t&) = default;
};

// How an unused constructor is used (warnings 37 and 38).
enum class constructor_usage : uint8_t {
  Constr_unused,        // never used
  Constr_not_built,     // used in patterns, never to build a value
  Constr_private_only,  // never builds a value; exported (or rebound) as private
};

// How an unused record field is used (warning 69).
enum class field_usage : uint8_t {
  Field_unused,       // never used
  Field_not_read,     // built or mutated, never read
  Field_not_mutated,  // a mutable field never mutated
};

template <kind_t K>
using warning = node<t, K>;

struct Comment_start : warning<kind_t::Comment_start> {};
struct Comment_not_end : warning<kind_t::Comment_not_end> {};
struct Fragile_match : warning<kind_t::Fragile_match> {
  std::string type_name;  // empty when unknown
};
struct Ignored_partial_application : warning<kind_t::Ignored_partial_application> {};
struct Labels_omitted : warning<kind_t::Labels_omitted> {
  std::vector<std::string> labels;  // never empty
};
struct Method_override : warning<kind_t::Method_override> {
  std::vector<std::string> names;  // a method, or the class followed by its methods
};
struct Partial_match : warning<kind_t::Partial_match> {
  std::string example;  // an unmatched value; empty when none is known
};
struct Guarded_partial_match : warning<kind_t::Guarded_partial_match> {};
struct Missing_record_field_pattern : warning<kind_t::Missing_record_field_pattern> {
  std::string labels;
};
struct Non_unit_statement : warning<kind_t::Non_unit_statement> {};
struct Redundant_case : warning<kind_t::Redundant_case> {};
struct Redundant_subpat : warning<kind_t::Redundant_subpat> {};
struct Instance_variable_override : warning<kind_t::Instance_variable_override> {
  std::vector<std::string> names;  // a variable, or the class followed by its variables
};
struct Illegal_backslash : warning<kind_t::Illegal_backslash> {};
struct Implicit_public_methods : warning<kind_t::Implicit_public_methods> {
  std::vector<std::string> methods;
};
struct Unerasable_optional_argument : warning<kind_t::Unerasable_optional_argument> {};
struct Undeclared_virtual_method : warning<kind_t::Undeclared_virtual_method> {
  std::string name;
};
struct Not_principal : warning<kind_t::Not_principal> {
  std::string what;
};
struct Non_principal_labels : warning<kind_t::Non_principal_labels> {
  std::string what;
};
struct Ignored_extra_argument : warning<kind_t::Ignored_extra_argument> {};
struct Nonreturning_statement : warning<kind_t::Nonreturning_statement> {};
struct Preprocessor : warning<kind_t::Preprocessor> {
  std::string message;
};
struct Useless_record_with : warning<kind_t::Useless_record_with> {};
struct Bad_module_name : warning<kind_t::Bad_module_name> {
  std::string module_name;
};
struct Unused_var : warning<kind_t::Unused_var> {
  std::string name;
};
struct Unused_var_strict : warning<kind_t::Unused_var_strict> {
  std::string name;
};
struct Wildcard_arg_to_constant_constr : warning<kind_t::Wildcard_arg_to_constant_constr> {};
struct Eol_in_string : warning<kind_t::Eol_in_string> {};
struct Duplicate_definitions : warning<kind_t::Duplicate_definitions> {
  std::string kind_name;  // "label" or "constructor"
  std::string name;
  std::string first_type;
  std::string second_type;
};
struct Module_linked_twice : warning<kind_t::Module_linked_twice> {
  std::string module_name;
  std::string first_file;
  std::string second_file;
};
struct Unused_value_declaration : warning<kind_t::Unused_value_declaration> {
  std::string name;
};
struct Unused_open : warning<kind_t::Unused_open> {
  std::string name;
};
struct Unused_type_declaration : warning<kind_t::Unused_type_declaration> {
  std::string name;
};
struct Unused_for_index : warning<kind_t::Unused_for_index> {
  std::string name;
};
struct Unused_ancestor : warning<kind_t::Unused_ancestor> {
  std::string name;
};
struct Unused_constructor : warning<kind_t::Unused_constructor> {
  std::string name;
  constructor_usage usage = constructor_usage::Constr_unused;
};
struct Unused_extension : warning<kind_t::Unused_extension> {
  std::string name;
  bool is_exception = false;
  constructor_usage usage = constructor_usage::Constr_unused;
};
struct Unused_rec_flag : warning<kind_t::Unused_rec_flag> {};
struct Name_out_of_scope : warning<kind_t::Name_out_of_scope> {
  std::string type_name;
  std::vector<std::string> names;  // exactly one unless is_record
  bool is_record = false;
};
struct Ambiguous_name : warning<kind_t::Ambiguous_name> {
  std::vector<std::string> names;  // exactly one unless is_record
  std::vector<std::string> types;
  bool is_record = false;
  std::string expansion;
};
struct Disambiguated_name : warning<kind_t::Disambiguated_name> {
  std::string name;
};
struct Nonoptional_label : warning<kind_t::Nonoptional_label> {
  std::string label;
};
struct Open_shadow_identifier : warning<kind_t::Open_shadow_identifier> {
  std::string kind_name;
  std::string name;
};
struct Open_shadow_label_constructor : warning<kind_t::Open_shadow_label_constructor> {
  std::string kind_name;
  std::string name;
};
struct Bad_env_variable : warning<kind_t::Bad_env_variable> {
  std::string variable;
  std::string message;
};
struct Attribute_payload : warning<kind_t::Attribute_payload> {
  std::string attribute;
  std::string message;
};
struct Eliminated_optional_arguments : warning<kind_t::Eliminated_optional_arguments> {
  std::vector<std::string> labels;
};
struct No_zqi_file : warning<kind_t::No_zqi_file> {
  std::string module_name;
  std::optional<std::string> message;
};
struct Unexpected_docstring : warning<kind_t::Unexpected_docstring> {
  bool unattached = false;
};
struct Wrong_tailcall_expectation : warning<kind_t::Wrong_tailcall_expectation> {
  bool expected_tailcall = false;
};
struct Fragile_literal_pattern : warning<kind_t::Fragile_literal_pattern> {};
struct Misplaced_attribute : warning<kind_t::Misplaced_attribute> {
  std::string attribute;
};
struct Duplicated_attribute : warning<kind_t::Duplicated_attribute> {
  std::string attribute;
};
struct Inlining_impossible : warning<kind_t::Inlining_impossible> {
  std::string reason;
};
struct Unreachable_case : warning<kind_t::Unreachable_case> {};
struct Ambiguous_var_in_pattern_guard : warning<kind_t::Ambiguous_var_in_pattern_guard> {
  std::vector<std::string> variables;  // never empty
};
struct No_zqx_file : warning<kind_t::No_zqx_file> {
  std::string module_name;
};
struct Vorlim_assignment_to_non_mutable_value
    : warning<kind_t::Vorlim_assignment_to_non_mutable_value> {};
struct Unused_module : warning<kind_t::Unused_module> {
  std::string name;
};
struct Unboxable_type_in_prim_decl : warning<kind_t::Unboxable_type_in_prim_decl> {
  std::string type_name;
};
struct Constraint_on_gadt : warning<kind_t::Constraint_on_gadt> {};
struct Erroneous_printed_signature : warning<kind_t::Erroneous_printed_signature> {
  std::string explanations;  // inserted as it comes
};
struct Unsafe_array_syntax_without_parsing : warning<kind_t::Unsafe_array_syntax_without_parsing> {
};
struct Redefining_unit : warning<kind_t::Redefining_unit> {
  std::string type_name;
};
struct Unused_open_bang : warning<kind_t::Unused_open_bang> {
  std::string name;
};
struct Unused_functor_parameter : warning<kind_t::Unused_functor_parameter> {
  std::string name;
};
struct Match_on_mutable_state_prevent_uncurry
    : warning<kind_t::Match_on_mutable_state_prevent_uncurry> {};
struct Unused_field : warning<kind_t::Unused_field> {
  std::string name;
  field_usage usage = field_usage::Field_unused;
};
struct Missing_qxi : warning<kind_t::Missing_qxi> {};
struct Unused_tmc_attribute : warning<kind_t::Unused_tmc_attribute> {};
struct Tmc_breaks_tailcall : warning<kind_t::Tmc_breaks_tailcall> {};

// ---- The warning table ----

inline constexpr int last_warning_number = 72;

// One row of the table: a number, its mnemonic names (one, or none for 3 and 25; only the first
// is ever used) and its description as the help prints it.
struct description {
  int number;
  std::vector<std::string> names;
  std::string description;
};

// The rows for 1 to last_warning_number, in number order.
extern const std::vector<description> descriptions;

// The warning's number; both kinds of 8 give 8.
int number(const t& w);

// The number whose mnemonic name this is, matched exactly.
std::optional<int> name_to_number(std::string_view name);

// The numbers a lower-case letter stands for, in order ("a": all); empty for b, g, h, i, j, n,
// o, q, t and w. Any other character is an internal error.
std::vector<int> letter(char c);

// Prints the table and the letters on standard output and ends the program with status 0.
[[noreturn]] void help_warnings();

// ---- Alerts ----

// A use of a definition that carries an alert.
struct alert {
  std::string kind;  // the alert's name, such as "deprecated"
  std::string message;
  Location::t def_loc;
  Location::t use_loc;
};

// ---- The warning state ----

// Which alert names have a property: those whose membership in `names` equals `polarity`.
struct alert_setting {
  std::set<std::string, std::less<>> names;
  bool polarity;
};

// Indexed by warning number; entry 0 and the numbers without a kind are never read.
using flags = std::array<bool, last_warning_number + 1>;

// `restore` assigns it field by field: a new field goes there too.
struct state {
  flags enabled;
  flags as_error;
  alert_setting alert_enabled;
  alert_setting alert_as_error;
};

// The state in force. `backup` copies it, so a saved state is a snapshot that later
// specifications do not change.
extern state current_state;
// While set, no warning or alert is enabled or an error.
extern bool warnings_disabled;
// Warnings and alerts reported as errors since the last reset_fatal or check_fatal.
extern int error_count;

inline constexpr std::string_view default_warning_spec =
    "+a-4-7-9-27-29-30-32..42-44-45-48-50-60-66..70";
inline constexpr std::string_view default_error_spec = "-a+31";

// Raised by check_fatal; its reports were printed already.
class Errors : public Constant_exn {
 public:
  Errors() : Constant_exn("Warnings.Errors") {}
};

bool is_active(const t& w);
bool is_error(const t& w);

state backup();
void restore(const state& s);

namespace detail {
void with_state(const state& s, const std::function<void()>& work);
void without_warnings(const std::function<void()>& work);

// Runs `run` (which takes a void() function) over f, passing f's result back.
template <class Run, class F>
std::invoke_result_t<F&> returning(Run&& run, F& f) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    run([&] { f(); });
  } else {
    std::optional<R> result;
    run([&] { result.emplace(f()); });
    return std::move(*result);
  }
}
}  // namespace detail

// Runs f under s, then makes the previous state current again, also when f raises.
template <class F>
std::invoke_result_t<F&> with_state(const state& s, F&& f) {
  return detail::returning([&](const std::function<void()>& w) { detail::with_state(s, w); }, f);
}

// Runs f with every warning and alert disabled, then restores warnings_disabled.
template <class F>
std::invoke_result_t<F&> without_warnings(F&& f) {
  return detail::returning(detail::without_warnings, f);
}

// A suspended computation: forced once, under the warning state current at its creation;
// later forces give the same result (or raise the same exception). Copies share it.
template <class R>
class lazy {
 public:
  explicit lazy(std::function<R()> f) : cell_(std::make_shared<cell>(std::move(f))) {}

  decltype(auto) force() const {
    cell& c = *cell_;
    if (c.how == cell::pending) {
      c.how = cell::running;
      try {
        if constexpr (std::is_void_v<R>)
          c.work();
        else
          c.value.emplace(c.work());
        c.how = cell::done;
      } catch (...) {
        c.failure = std::current_exception();
        c.how = cell::failed;
      }
      c.work = nullptr;
    }
    if (c.how == cell::failed) std::rethrow_exception(c.failure);
    TAVIK_ASSERT(c.how != cell::running);  // forced from its own computation
    if constexpr (!std::is_void_v<R>) return static_cast<const R&>(*c.value);
  }

 private:
  struct cell {
    explicit cell(std::function<R()> f) : work(std::move(f)) {}
    enum { pending, running, done, failed } how = pending;
    std::function<R()> work;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr failure;
  };
  std::shared_ptr<cell> cell_;
};

template <class F>
lazy<std::invoke_result_t<F&>> mk_lazy(F f) {
  using R = std::invoke_result_t<F&>;
  state s = backup();
  return lazy<R>([s = std::move(s), f = std::move(f)]() mutable -> R { return with_state(s, f); });
}

// ---- Warning specifications ----

enum class modifier : uint8_t {
  Mod_set,      // "+"
  Mod_clear,    // "-"
  Mod_set_all,  // "@": enabled and an error
};

struct Tok_letter {
  char letter;
  std::optional<modifier> mod;
  bool operator==(const Tok_letter&) const = default;
};
// Numbers beyond the range of int are held as the largest int; none of them selects a warning.
struct Tok_range {
  int first;
  int last;
  modifier mod;
  bool operator==(const Tok_range&) const = default;
};
using token = std::variant<Tok_letter, Tok_range>;

// Applies a specification to the error set (errflag) or to the enabled set of the current
// state; answers the deprecation alert for letters written without sign, if any. An ill-formed
// text raises Arg::Bad("Ill-formed list of warnings") and leaves the warning sets unchanged.
std::optional<alert> parse_options(bool errflag, std::string_view spec);

// The tokens of a specification; Arg::Bad as above.
std::vector<token> parse_warnings(std::string_view spec);

// Evaluates a specification on the two arrays (the alert "deprecated", number 3, on the
// current state).
std::optional<alert> parse_opt(flags& enabled, flags& as_error, bool errflag,
                               std::string_view spec);

// The deprecation alert for runs of two or more unsigned letters among the tokens.
std::optional<alert> letter_alert(const std::vector<token>& tokens);

void reset_fatal();
// Raises Errors when a warning or alert was reported as an error since the last check, and
// resets the count.
void check_fatal();

// ---- Alert settings ----

bool alert_is_active(const alert& a);
bool alert_is_error(const alert& a);

// Gives the name (or, for "all", every name) the property of alert_as_error (errflag) or of
// alert_enabled exactly when `enable`.
void set_alert(bool errflag, bool enable, std::string_view name);

// Applies an alert option such as "+deprecated--all"; an ill-formed text raises
// Arg::Bad("Ill-formed list of alert settings") after applying the items before the fault.
void parse_alert_option(std::string_view spec);

// ---- Descriptions for the reporters ----

struct reporting_information {
  std::string id;  // "26 [unused-var]" for a warning, the name for an alert
  std::string message;
  bool is_error;
  std::vector<std::pair<Location::t, std::string>> sub_locs;  // empty for warnings
};

// The message of a warning.
std::string message(const t& w);

// "26 [unused-var]"; the number alone for a row without a name.
std::string id_name(const t& w);

// "(See manual section 11.5)".
std::string ref_manual_explanation();

// The description of an active warning or alert (an error adds one to error_count); none
// (inactive) otherwise.
std::optional<reporting_information> report(const t& w);
std::optional<reporting_information> report_alert(const alert& a);

// Builds the tables and applies the default specifications to a fresh state; also the reset
// of the module (counts and the disabled flag back to their initial values).
void init();

}  // namespace tavik::Warnings
