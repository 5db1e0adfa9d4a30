// The source printer's smallest pieces: operator names and their protection, long identifiers,
// literals, type variables and flags.
#include <algorithm>
#include <array>

#include "tavik/parsing/pprintast_impl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Pprintast {

using Format::fprintf;

namespace {

constexpr std::string_view prefix_operator_chars = "!?~";
constexpr std::string_view infix_operator_chars = "=<>@^|&+-*/$%#";
constexpr std::array<std::string_view, 11> infix_keyword_operators = {
    "asr", "land", "lor", "lsl", "lsr", "lxor", "mod", "or", ":=", "!=", "::"};

// A name of more than three characters: `keyword` followed by an operator character.
bool keyword_operator(std::string_view keyword, std::string_view name) {
  return name.size() > 3 && name.substr(0, 3) == keyword &&
         infix_operator_chars.find(name[3]) != std::string_view::npos;
}

}  // namespace

fixity fixity_of_string(std::string_view name) {
  if (name.empty()) return {fixity::Normal, {}};
  // Most names start with a letter no operator starts with (those are a, l, m, o).
  const char c = name[0];
  if ((c >= 'A' && c <= 'Z') || c == '_' ||
      (c >= 'b' && c <= 'z' && c != 'l' && c != 'm' && c != 'o'))
    return {fixity::Normal, {}};
  if (std::find(infix_keyword_operators.begin(), infix_keyword_operators.end(), name) !=
      infix_keyword_operators.end())
    return {fixity::Infix, name};
  if (first_is_in(infix_operator_chars, name)) return {fixity::Infix, name};
  if (first_is_in(prefix_operator_chars, name)) return {fixity::Prefix, name};
  if (name[0] == '.') return {fixity::Mixfix, name};
  if (letop(name)) return {fixity::Letop, name};
  if (andop(name)) return {fixity::Andop, name};
  return {fixity::Normal, {}};
}

bool letop(std::string_view name) { return keyword_operator("let", name); }
bool andop(std::string_view name) { return keyword_operator("and", name); }

fixity view_fixity_of_exp(const Parsetree::expression* e) {
  if (!e->pexp_attributes.empty()) return {fixity::Normal, {}};
  auto* id = dyn_as<Parsetree::Pexp_ident>(e->pexp_desc);
  if (!id) return {fixity::Normal, {}};
  auto* simple = dyn_as<Longident::Lid_simple>(id->lid.txt);
  return simple ? fixity_of_string(simple->name) : fixity{fixity::Normal, {}};
}

bool first_is(char c, std::string_view s) { return !s.empty() && s.front() == c; }
bool last_is(char c, std::string_view s) { return !s.empty() && s.back() == c; }
bool first_is_in(std::string_view chars, std::string_view s) {
  return !s.empty() && chars.find(s.front()) != std::string_view::npos;
}

bool needs_parens(std::string_view name) {
  fixity f = fixity_of_string(name);
  return is_infix(f) || is_mixfix(f) || is_kwdop(f) || first_is_in(prefix_operator_chars, name);
}
bool needs_spaces(std::string_view name) { return first_is('*', name) || last_is('*', name); }

void protect_ident(formatter& ppf, std::string_view name) {
  if (!needs_parens(name))
    Format::pp_print_string(ppf, name);
  else if (needs_spaces(name))
    fprintf(ppf, "(@;%s@;)", name);
  else
    fprintf(ppf, "(%s)", name);
}

void protect_longident(formatter& ppf, void (*print_prefix)(formatter&, const Longident::t*),
                       const Longident::t* prefix, std::string_view name) {
  if (!needs_parens(name))
    fprintf(ppf, "%a.%s", print_prefix, prefix, name);
  else if (needs_spaces(name))
    fprintf(ppf, "%a.(@;%s@;)", print_prefix, prefix, name);
  else
    fprintf(ppf, "%a.(%s)", print_prefix, prefix, name);
}

// ---- Names and literals ----

void string_loc(formatter& ppf, const Asttypes::loc<arena_string>& s) {
  Format::pp_print_string(ppf, s.txt);
}

void longident(formatter& ppf, const Longident::t* lid) {
  check_stack();
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v: return protect_ident(ppf, as<Longident::Lid_simple>(lid)->name);
    case Longident::Lid_dot::kind_v: {
      auto* d = as<Longident::Lid_dot>(lid);
      return protect_longident(ppf, longident, d->prefix, d->name);
    }
    case Longident::Lid_apply::kind_v: {
      auto* a = as<Longident::Lid_apply>(lid);
      return fprintf(ppf, "%a(%a)", longident, a->functor, longident, a->argument);
    }
  }
}

void longident_loc(formatter& ppf, const Asttypes::loc<const Longident::t*>& lid) {
  longident(ppf, lid.txt);
}

namespace {
// A number with its suffix letter, in parentheses when negative.
void number(formatter& ppf, std::string_view text, std::optional<char> suffix) {
  bool negative = first_is('-', text);
  if (negative) Format::pp_print_string(ppf, "(");
  if (suffix)
    fprintf(ppf, "%s%c", text, *suffix);
  else
    Format::pp_print_string(ppf, text);
  if (negative) Format::pp_print_string(ppf, ")");
}
}  // namespace

void constant(formatter& ppf, const Parsetree::constant* c) {
  switch (c->kind) {
    case Parsetree::PConst_int::kind_v: {
      auto* i = as<Parsetree::PConst_int>(c);
      return number(ppf, i->literal, i->suffix);
    }
    case Parsetree::PConst_float::kind_v: {
      auto* f = as<Parsetree::PConst_float>(c);
      return number(ppf, f->literal, f->suffix);
    }
    case Parsetree::PConst_char::kind_v: return fprintf(ppf, "%C", as<Parsetree::PConst_char>(c)->value);
    case Parsetree::PConst_string::kind_v: {
      auto* s = as<Parsetree::PConst_string>(c);
      if (s->delimiter)
        return fprintf(ppf, "{%s|%s|%s}", *s->delimiter, s->text, *s->delimiter);
      return fprintf(ppf, "%S", s->text);
    }
  }
}

void constant_string(formatter& ppf, std::string_view s) { fprintf(ppf, "%S", s); }

void tyvar(formatter& ppf, std::string_view name) {
  if (name.size() >= 2 && name[1] == '\'')
    fprintf(ppf, "' %s", name);
  else
    fprintf(ppf, "'%s", name);
}
void tyvar_loc(formatter& ppf, const Asttypes::loc<arena_string>& name) { tyvar(ppf, name.txt); }

void string_quot(formatter& ppf, std::string_view label) { fprintf(ppf, "`%s", label); }

// ---- Flags ----

void mutable_flag(formatter& ppf, Asttypes::mutable_flag f) {
  if (f == Asttypes::mutable_flag::Mutable) fprintf(ppf, "mutable@;");
}
void virtual_flag(formatter& ppf, Asttypes::virtual_flag f) {
  if (f == Asttypes::virtual_flag::Virtual) fprintf(ppf, "virtual@;");
}
void rec_flag(formatter& ppf, Asttypes::rec_flag f) {
  if (f == Asttypes::rec_flag::Rec) fprintf(ppf, "rec ");
}
void nonrec_flag(formatter& ppf, Asttypes::rec_flag f) {
  if (f == Asttypes::rec_flag::Nonrec) fprintf(ppf, "nonrec ");
}
void direction_flag(formatter& ppf, Asttypes::direction_flag f) {
  if (f == Asttypes::direction_flag::Up)
    fprintf(ppf, "to@ ");
  else
    fprintf(ppf, "downto@ ");
}
void private_flag(formatter& ppf, Asttypes::private_flag f) {
  if (f == Asttypes::private_flag::Private) fprintf(ppf, "private@ ");
}

std::string_view override(Asttypes::override_flag f) {
  return f == Asttypes::override_flag::Override ? "!" : "";
}
std::string_view type_variance(Asttypes::variance v) {
  switch (v) {
    case Asttypes::variance::Covariant: return "+";
    case Asttypes::variance::Contravariant: return "-";
    case Asttypes::variance::NoVariance: return "";
  }
  return "";
}
std::string_view type_injectivity(Asttypes::injectivity i) {
  return i == Asttypes::injectivity::Injective ? "!" : "";
}

// ---- Helpers of the family ----

namespace In_context {

const arena_string* simple_name(const Longident::t* lid) {
  auto* s = dyn_as<Longident::Lid_simple>(lid);
  return s ? &s->name : nullptr;
}

bool is_simple(const Longident::t* lid, std::string_view name) {
  auto* s = simple_name(lid);
  return s && *s == name;
}

}  // namespace In_context

}  // namespace tavik::Pprintast
