/*
 * Prints a typed tree as indented text. The functions at the end start at level 0 with `signature`
 * or `structure`; from there each printer switches on the kind of its node, writes its line and
 * calls the printers of the children, which call one another back. Text goes straight to the
 * formatter, and nothing is kept between calls. Core types, patterns, expressions and module
 * expressions can nest deeply through one child, so their printers loop on that child and leave
 * what has to follow it to a local `chain`.
 */
#include "tavik/typing/typedtree/printtyped.h"

#include <optional>
#include <string>
#include <string_view>

#include "tavik/parsing/dump_chain.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/stack_check.h"

// Every printer takes its level first and prints its lines at that level or deeper. A node
// record with a location prints a header line ("expression <loc>"), its attributes one level
// deeper, then its description's line at the next level, and the description's children at that
// same level unless they are said to go one deeper.

namespace tavik::Printtyped {

using namespace Typedtree;
using Format::formatter;
using Printast::fmt_closed_flag;
using Printast::fmt_direction_flag;
using Printast::fmt_longident_aux;
using Printast::fmt_mutable_flag;
using Printast::fmt_override_flag;
using Printast::fmt_private_flag;
using Printast::fmt_rec_flag;
using Printast::fmt_virtual_flag;

namespace {

// ---- Lines, lists and options ----

template <class... A>
void line(int i, formatter& f, Format::format_string<A...> fmt, const A&... a) {
  // Two blanks per level, so level 3 starts at column 6. The level must not be negative: the
  // conversion to `size_t` would ask for a huge string.
  Format::pp_print_string(f, std::string(static_cast<size_t>(2 * i), ' '));
  Format::fprintf(f, fmt, a...);
}

// Prints the brackets at level i and the elements one deeper; an empty list is the single line
// `[]`. Two elements at level 1 give `[` after 2 blanks, the elements after 4, and `]` after 2.
// `print` takes level, formatter and element, the shape shared by the printers below, so they can
// be passed directly.
template <class L, class F>
void list(int i, const F& print, formatter& f, const L& l) {
  if (l.empty()) {
    line(i, f, "[]\n");
    return;
  }
  line(i, f, "[\n");
  for (const auto& x : l) print(i + 1, f, x);
  line(i, f, "]\n");
}

// The value goes one level deeper than `Some`, so an option costs one level more than a bare
// child. Printers that sometimes hold an option rely on this to keep levels regular.
template <class T, class F>
void option(int i, const F& print, formatter& f, const std::optional<T>& x) {
  if (!x) {
    line(i, f, "None\n");
    return;
  }
  line(i, f, "Some\n");
  print(i + 1, f, *x);
}

// The chains of last children (parsing/dump_chain.h).
void plain_line(int i, formatter& f, const Format::format_string<>& fmt) { line(i, f, fmt); }
// Holds what a printer loop still owes once the last child is done: closing brackets, fixed lines
// and siblings that wait. `plain_line` makes those lines indent as `line` does.
template <class N>
using chain = dump_chain<N, plain_line>;

// ---- Values inside a line ----

void fmt_position(formatter& f, const Lexing::position& p) {
  if (p.line_number == -1)
    Format::fprintf(f, "%s[%d]", p.file_name, p.char_offset);
  else
    Format::fprintf(f, "%s[%d,%d+%d]", p.file_name, p.line_number, p.line_start,
                    p.char_offset - p.line_start);
}

void fmt_location(formatter& f, const Location::t& loc) {
  // Nothing is printed when locations are off, but the blank before `%a` in the callers' formats
  // remains, so a header such as `expression ` then ends in a blank.
  if (!Clflags::locations) return;
  Format::fprintf(f, "(%a..%a)", fmt_position, loc.start_pos(), fmt_position, loc.end_pos());
  if (loc.ghost()) Format::fprintf(f, " ghost");
}

void fmt_longident(formatter& f, const loc<const Longident::t*>& x) {
  Format::fprintf(f, "\"%a\"", fmt_longident_aux, x.txt);
}

void fmt_ident(formatter& f, const Ident::t* id) { Ident::print(f, id); }

void fmt_path_aux(formatter& f, const Path::t* p) {
  // The recursion goes as deep as the path is long, so each step checks the stack.
  check_stack();
  switch (p->kind) {
    case Path::Path_ident::kind_v: Ident::print(f, as<Path::Path_ident>(p)->ident); break;
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      // The prefix comes first, so a dot node `t` over F applied to X reads `F(X).t`, where F and
      // X take the form `Ident::print` gives them.
      Format::fprintf(f, "%a.%s", fmt_path_aux, d->prefix, d->name);
      break;
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      Format::fprintf(f, "%a(%a)", fmt_path_aux, a->functor, fmt_path_aux, a->argument);
      break;
    }
  }
}

// The quotes are added here and not in `fmt_path_aux`, which calls itself; otherwise each prefix
// inside the path would be quoted as well.
void fmt_path(formatter& f, const Path::t* p) { Format::fprintf(f, "\"%a\"", fmt_path_aux, p); }

// A module without a name is printed as `_`, in bindings as well as in functor parameters.
void fmt_modname(formatter& f, const std::optional<const Ident::t*>& id) {
  if (id)
    Ident::print(f, *id);
  else
    Format::fprintf(f, "_");
}

// The branch is chosen at compile time for each alternative. The last one takes whatever the
// others leave, now the native integer, so a new kind of constant needs its own branch before it.
void fmt_constant(formatter& f, const Asttypes::constant& x) {
  std::visit(
      [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Asttypes::Const_int>) {
          Format::fprintf(f, "Const_int %d", c.value);
        } else if constexpr (std::is_same_v<C, Asttypes::Const_char>) {
          // Goes through `unsigned char` so that a char above 127 is not sign-extended: byte E9
          // prints as `e9`, where a signed char converted directly to int would give a negative
          // number.
          Format::fprintf(f, "Const_char %02x",
                          static_cast<int>(static_cast<unsigned char>(c.value)));
        } else if constexpr (std::is_same_v<C, Asttypes::Const_string>) {
          // The two forms differ in more than the last part: there is a blank before the
          // parenthesis with a delimiter and none without. Making them alike changes the text of
          // the dump.
          if (c.delimiter)
            Format::fprintf(f, "Const_string (%S,%a,Some %S)", c.text, fmt_location, c.loc,
                            *c.delimiter);
          else
            Format::fprintf(f, "Const_string(%S,%a,None)", c.text, fmt_location, c.loc);
        } else if constexpr (std::is_same_v<C, Asttypes::Const_float>) {
          Format::fprintf(f, "Const_float %s", c.literal);
        } else if constexpr (std::is_same_v<C, Asttypes::Const_int32>) {
          // The box of the fixed-width integers is opened by the second `.value`; the format code
          // names the width.
          Format::fprintf(f, "Const_int32 %ld", c.value.value);
        } else if constexpr (std::is_same_v<C, Asttypes::Const_int64>) {
          Format::fprintf(f, "Const_int64 %Ld", c.value.value);
        } else {
          Format::fprintf(f, "Const_nativeint %nd", c.value.value);
        }
      },
      x);
}

// Each variable brings its own leading blank. Callers therefore write `%a` directly after their
// text, as in `vars%a`, and an empty list leaves no trailing blank.
void typevars(formatter& f, const type_variables& vars) {
  for (const loc<arena_string>& v : vars) Format::fprintf(f, " %a", Pprintast::tyvar, v.txt.view());
}

// ---- Generic lines ----

void string(int i, formatter& f, std::string_view s) { line(i, f, "\"%s\"\n", s); }

void longident(int i, formatter& f, const loc<const Longident::t*>& li) {
  line(i, f, "%a\n", fmt_longident, li);
}

// The line stands at level i itself, so a caller that wants the label below its own line passes i
// + 1, as `arg_head` does.
void arg_label(int i, formatter& f, const Asttypes::arg_label* x) {
  switch (x->kind) {
    case Asttypes::Nolabel::kind_v: line(i, f, "Nolabel\n"); break;
    case Asttypes::Labelled::kind_v:
      line(i, f, "Labelled \"%s\"\n", as<Asttypes::Labelled>(x)->name);
      break;
    case Asttypes::Optional::kind_v:
      line(i, f, "Optional \"%s\"\n", as<Asttypes::Optional>(x)->name);
      break;
  }
}

// The attribute block of a node at level i: its attributes at i + 1, their payloads at i + 2.
void attributes(int i, formatter& f, const Typedtree::attributes& attrs) {
  // The lines go one deeper than the level passed in. Callers count on that: passing the header's
  // level puts the attributes level with the description. Without attributes nothing is printed,
  // not even brackets.
  for (const Parsetree::attribute* a : attrs) {
    line(i + 1, f, "attribute \"%s\"\n", a->attr_name.txt);
    Printast::payload(i + 2, f, a->attr_payload);
  }
}

// An attribute standing as an item: its kind word and name, then its payload at the same level.
void attribute_item(int i, formatter& f, std::string_view kind, const Parsetree::attribute* a) {
  line(i, f, "%s \"%s\"\n", kind, a->attr_name.txt);
  Printast::payload(i, f, a->attr_payload);
}

// ---- The printers, mutually recursive ----

void core_type(int i, formatter& f, const Typedtree::core_type* x);
void pattern(int i, formatter& f, const Typedtree::pattern* x);
void expression(int i, formatter& f, const Typedtree::expression* x);
void value_description(int i, formatter& f, const Typedtree::value_description* x);
void type_declaration(int i, formatter& f, const Typedtree::type_declaration* x);
void type_extension(int i, formatter& f, const Typedtree::type_extension* x);
void type_exception(int i, formatter& f, const Typedtree::type_exception* x);
void extension_constructor(int i, formatter& f, const Typedtree::extension_constructor* x);
void class_type(int i, formatter& f, const Typedtree::class_type* x);
void class_signature(int i, formatter& f, const Typedtree::class_signature* x);
void class_expr(int i, formatter& f, const Typedtree::class_expr* x);
void class_structure(int i, formatter& f, const Typedtree::class_structure* x);
void class_description(int i, formatter& f, const Typedtree::class_description* x);
void class_type_declaration(int i, formatter& f, const Typedtree::class_type_declaration* x);
void class_declaration(int i, formatter& f, const Typedtree::class_declaration* x);
void module_type(int i, formatter& f, const Typedtree::module_type* x);
void signature(int i, formatter& f, const Typedtree::signature* x);
void module_expr(int i, formatter& f, const Typedtree::module_expr* x);
void structure(int i, formatter& f, const Typedtree::structure* x);
void value_binding(int i, formatter& f, const Typedtree::value_binding* x);
void case_(int i, formatter& f, const Typedtree::case_* x);
// A case but its right-hand side.
void case_head(int i, formatter& f, const Typedtree::case_* x);

// ---- Core types ----

void row_field(int i, formatter& f, const Typedtree::row_field* x) {
  // The children stand one level below the field's line, in brackets for a tag, which may have
  // several types, and bare for an inherited type.
  switch (x->rf_desc->kind) {
    case Ttag::kind_v: {
      auto* t = as<Ttag>(x->rf_desc);
      line(i, f, "Ttag \"%s\" %s\n", t->label.txt, t->constant ? "true" : "false");
      // `attributes` adds a level of its own, so with the tag at level 2 its attributes are at
      // level 4, while the list of types opens at level 3.
      attributes(i + 1, f, x->rf_attributes);
      list(i + 1, core_type, f, t->types);
      break;
    }
    case Tinherit::kind_v:
      line(i, f, "Tinherit\n");
      core_type(i + 1, f, as<Tinherit>(x->rf_desc)->type);
      break;
  }
}

// A field but its type, which it returns.
const Typedtree::core_type* object_field_head(int i, formatter& f,
                                              const Typedtree::object_field* x) {
  // The type is returned rather than printed so that `object_field` can recurse into it while the
  // loop of `core_type` continues with the type of the last field. Both print it one level below
  // this line.
  switch (x->of_desc->kind) {
    case OTtag::kind_v: {
      auto* t = as<OTtag>(x->of_desc);
      line(i, f, "method %s\n", t->label.txt);
      attributes(i, f, x->of_attributes);
      return t->type;
    }
    case OTinherit::kind_v:
      line(i, f, "OTinherit\n");
      return as<OTinherit>(x->of_desc)->type;
  }
  return nullptr;
}

void object_field(int i, formatter& f, const Typedtree::object_field* x) {
  core_type(i + 1, f, object_field_head(i, f, x));
}

void package_with(int i, formatter& f,
                  const std::pair<loc<const Longident::t*>, const Typedtree::core_type*>& x) {
  line(i, f, "with type %a\n", fmt_longident, x.first);
  // The type stands at the same level as the `with type` line, not below it.
  core_type(i, f, x.second);
}

// Each round prints one type and picks the child to go on with. For a -> b -> c from level 0,
// round one prints the header at 0, then the arrow, its label and a at 1; round two prints the
// second arrow's header at 1 and its parts at 2. The stack does not grow with the number of
// arrows.
void core_type(int i, formatter& f, const Typedtree::core_type* x) {
  chain<Typedtree::core_type> rest;
  for (;;) {
    check_stack();
    line(i, f, "core_type %a\n", fmt_location, x->ctyp_loc);
    attributes(i, f, x->ctyp_attributes);
    ++i;
    // The last child, which the loop dumps next at level `at`.
    const Typedtree::core_type* last = nullptr;
    // The level for a child that follows its node directly. The helpers for lists and options take
    // `at` as well, because their children stand deeper.
    int at = i;
    const core_type_desc* d = x->ctyp_desc;
    switch (d->kind) {
      case Ttyp_any::kind_v: line(i, f, "Ttyp_any\n"); break;
      case Ttyp_var::kind_v: line(i, f, "Ttyp_var %s\n", as<Ttyp_var>(d)->name); break;
      case Ttyp_arrow::kind_v: {
        auto* t = as<Ttyp_arrow>(d);
        line(i, f, "Ttyp_arrow\n");
        arg_label(i, f, t->label);
        core_type(i, f, t->arg);
        last = t->res;
        break;
      }
      case Ttyp_tuple::kind_v:
        line(i, f, "Ttyp_tuple\n");
        last = rest.last_element(i, core_type, f, as<Ttyp_tuple>(d)->types, at);
        break;
      case Ttyp_constr::kind_v: {
        auto* t = as<Ttyp_constr>(d);
        line(i, f, "Ttyp_constr %a\n", fmt_path, t->path);
        // Without arguments there is no last element, so `last` is null and the loop turns to what
        // is pending.
        last = rest.last_element(i, core_type, f, t->args, at);
        break;
      }
      case Ttyp_object::kind_v: {
        auto* t = as<Ttyp_object>(d);
        line(i, f, "Ttyp_object %a\n", fmt_closed_flag, t->closed);
        const auto& fields = t->fields;
        // Written as `k + 1 < size` because `size() - 1` would wrap for an object type without
        // fields. The fields are printed without brackets.
        for (size_t k = 0; k + 1 < fields.size(); ++k) object_field(i + 1, f, fields[k]);
        // Does for the last field what `object_field` does for the others: its line at i + 1 and
        // its type at i + 2, the type being left to the loop. The comma keeps both assignments
        // under the `if`.
        if (!fields.empty()) last = object_field_head(i + 1, f, fields.back()), at = i + 2;
        break;
      }
      case Ttyp_class::kind_v: {
        auto* t = as<Ttyp_class>(d);
        line(i, f, "Ttyp_class %a\n", fmt_path, t->path);
        last = rest.last_element(i, core_type, f, t->args, at);
        break;
      }
      case Ttyp_alias::kind_v: {
        auto* t = as<Ttyp_alias>(d);
        line(i, f, "Ttyp_alias \"%s\"\n", t->name);
        last = t->type;
        break;
      }
      case Ttyp_variant::kind_v: {
        auto* t = as<Ttyp_variant>(d);
        line(i, f, "Ttyp_variant closed=%a\n", fmt_closed_flag, t->closed);
        list(i, row_field, f, t->fields);
        // The labels are the last thing in this case and hold only strings, so there is no child
        // for the loop and `last` stays null.
        option(
            i,
            [](int j, formatter& g, const arena_list<Asttypes::label>& labels) {
              list(
                  j, [](int k, formatter& h, const Asttypes::label& l) { string(k, h, l); }, g,
                  labels);
            },
            f, t->labels);
        break;
      }
      case Ttyp_poly::kind_v: {
        auto* t = as<Ttyp_poly>(d);
        std::string names;
        // Each name brings a blank and a quote, so the variables a and b give `Ttyp_poly 'a 'b`,
        // and no variables give `Ttyp_poly` alone.
        for (const arena_string& v : t->vars) names += " '" + std::string(v.view());
        line(i, f, "Ttyp_poly%s\n", names);
        last = t->type;
        break;
      }
      case Ttyp_package::kind_v: {
        auto* p = as<Ttyp_package>(d)->package;
        line(i, f, "Ttyp_package %a\n", fmt_path, p->pack_path);
        // The last constraint is taken apart by hand so that the loop can print its type. The
        // levels must stay those of `package_with`, which puts the line and the type both at i + 1
        // here.
        if (auto* c = rest.list_but_last(i, package_with, f, p->pack_fields)) {
          line(i + 1, f, "with type %a\n", fmt_longident, c->first);
          last = c->second, at = i + 1;
        }
        break;
      }
    }
    // The last child goes first. Only when there is none does the chain print what is pending and
    // hand over a waiting node, if any; once it has nothing left, the whole type is done.
    if (last) {
      i = at, x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

// ---- Patterns ----

void pat_extra(
    int i, formatter& f,
    const std::tuple<const Typedtree::pat_extra*, Location::t, Typedtree::attributes>& x) {
  const auto& [extra, loc, attrs] = x;
  // The attributes come between the line of an extra and its type, if it has one; the type stands
  // at the level of the line.
  switch (extra->kind) {
    case Tpat_extra_unpack::kind_v:
      line(i, f, "Tpat_extra_unpack\n");
      attributes(i, f, attrs);
      break;
    case Tpat_extra_constraint::kind_v:
      line(i, f, "Tpat_extra_constraint\n");
      attributes(i, f, attrs);
      core_type(i, f, as<Tpat_extra_constraint>(extra)->type);
      break;
    case Tpat_extra_type::kind_v:
      line(i, f, "Tpat_extra_type %a\n", fmt_path, as<Tpat_extra_type>(extra)->path);
      attributes(i, f, attrs);
      break;
    case Tpat_extra_open::kind_v:
      line(i, f, "Tpat_extra_open %a\n", fmt_path, as<Tpat_extra_open>(extra)->path);
      attributes(i, f, attrs);
      break;
  }
}

void existentials(
    int i, formatter& f,
    const std::pair<arena_list<loc<const Ident::t*>>, const Typedtree::core_type*>& x) {
  // Built by hand on one line instead of by `list`: a and b give `["a"; "b"]`, and no names give
  // `[]`. The first name gets only a quote, later ones a semicolon before it.
  std::string names;
  for (const loc<const Ident::t*>& id : x.first)
    names += (names.empty() ? "\"" : "; \"") + std::string(Ident::name(id.txt).view()) + "\"";
  line(i, f, "[%s]\n", names);
  core_type(i, f, x.second);
}

// Works as `core_type` does, with `rest` also holding whole patterns that wait, as for the right
// side of an alternative.
void pattern(int i, formatter& f, const Typedtree::pattern* x) {
  chain<Typedtree::pattern> rest;
  for (;;) {
    check_stack();
    line(i, f, "pattern %a\n", fmt_location, x->pat_loc);
    attributes(i, f, x->pat_attributes);
    ++i;
    // Extras are printed before the description's own line and at its level, each entry one
    // deeper. A pattern without extras has no `extra` line at all.
    if (!x->pat_extra.empty()) {
      line(i, f, "extra\n");
      for (const auto& e : x->pat_extra) pat_extra(i + 1, f, e);
    }
    // The last child, which the loop dumps next at level `at`.
    const Typedtree::pattern* last = nullptr;
    int at = i;
    const pattern_desc* d = x->pat_desc;
    switch (d->kind) {
      case Tpat_any::kind_v: line(i, f, "Tpat_any\n"); break;
      case Tpat_var::kind_v: line(i, f, "Tpat_var \"%a\"\n", fmt_ident, as<Tpat_var>(d)->id); break;
      case Tpat_alias::kind_v: {
        auto* p = as<Tpat_alias>(d);
        line(i, f, "Tpat_alias \"%a\"\n", fmt_ident, p->id);
        last = p->pat;
        break;
      }
      case Tpat_constant::kind_v:
        line(i, f, "Tpat_constant %a\n", fmt_constant, as<Tpat_constant>(d)->value);
        break;
      case Tpat_tuple::kind_v:
        line(i, f, "Tpat_tuple\n");
        last = rest.last_element(i, pattern, f, as<Tpat_tuple>(d)->pats, at);
        break;
      case Tpat_construct::kind_v: {
        auto* p = as<Tpat_construct>(d);
        line(i, f, "Tpat_construct %a\n", fmt_longident, p->lid);
        // Here a type still follows the arguments, so they are printed by recursion and no child
        // is left for the loop.
        if (p->existentials) {
          list(i, pattern, f, p->args);
          option(i, existentials, f, p->existentials);
          break;
        }
        // The last argument goes on a list followed by the line of no existentials.
        rest.then_line(i, "None\n");
        // The `None` line is handed to the chain first because the closing bracket must come out
        // before it: one argument gives `[`, the pattern at i + 1, `]`, then `None` at i.
        last = rest.last_element(i, pattern, f, p->args, at);
        break;
      }
      case Tpat_variant::kind_v: {
        auto* p = as<Tpat_variant>(d);
        line(i, f, "Tpat_variant \"%s\"\n", p->tag);
        // Prints `None`, or `Some` with the argument left to the loop one level deeper.
        last = rest.option_last(i, f, p->arg, at);
        break;
      }
      case Tpat_record::kind_v: {
        // Fields are tuples: element 0 is the label as written and element 2 the pattern.
        auto field_pattern = [](int j, formatter& g, const auto& field) {
          longident(j, g, std::get<0>(field));
          pattern(j + 1, g, std::get<2>(field));
        };
        line(i, f, "Tpat_record\n");
        // The last field repeats the levels of `field_pattern`: called at i + 1, that puts the
        // label at i + 1 and the pattern at i + 2.
        if (auto* field = rest.list_but_last(i, field_pattern, f, as<Tpat_record>(d)->fields)) {
          longident(i + 1, f, std::get<0>(*field));
          last = std::get<2>(*field), at = i + 2;
        }
        break;
      }
      case Tpat_array::kind_v:
        line(i, f, "Tpat_array\n");
        last = rest.last_element(i, pattern, f, as<Tpat_array>(d)->pats, at);
        break;
      case Tpat_lazy::kind_v:
        line(i, f, "Tpat_lazy\n");
        last = as<Tpat_lazy>(d)->pat;
        break;
      case Tpat_value::kind_v:
        line(i, f, "Tpat_value\n");
        last = as<Tpat_value>(d)->pat;
        break;
      case Tpat_exception::kind_v:
        line(i, f, "Tpat_exception\n");
        last = as<Tpat_exception>(d)->pat;
        break;
      case Tpat_or::kind_v: {
        // Alternatives nest to the left: the right one waits.
        auto* p = as<Tpat_or>(d);
        line(i, f, "Tpat_or\n");
        // For (a | b) | c, c is set aside, then b one level deeper, and a is printed. The chain
        // then gives back b before c, so the text keeps the order of the source however many
        // alternatives there are.
        rest.then(i, p->right);
        last = p->left;
        break;
      }
    }
    if (last) {
      i = at, x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

// ---- Expressions ----

void exp_extra(
    int i, formatter& f,
    const std::tuple<const Typedtree::exp_extra*, Location::t, Typedtree::attributes>& x) {
  const auto& [extra, loc, attrs] = x;
  switch (extra->kind) {
    case Texp_constraint::kind_v:
      line(i, f, "Texp_constraint\n");
      attributes(i, f, attrs);
      core_type(i, f, as<Texp_constraint>(extra)->type);
      break;
    case Texp_coerce::kind_v: {
      auto* c = as<Texp_coerce>(extra);
      line(i, f, "Texp_coerce\n");
      attributes(i, f, attrs);
      // The starting type of a coercion may be absent and is printed as an option; the target type
      // is required and printed bare.
      option(i, core_type, f, c->from);
      core_type(i, f, c->to);
      break;
    }
    case Texp_poly::kind_v:
      line(i, f, "Texp_poly\n");
      attributes(i, f, attrs);
      option(i, core_type, f, as<Texp_poly>(extra)->type);
      break;
    case Texp_newtype::kind_v:
      line(i, f, "Texp_newtype \"%s\"\n", as<Texp_newtype>(extra)->name);
      attributes(i, f, attrs);
      break;
  }
}

// A single line whatever the kind, with no children, so callers only choose the level.
void record_representation(int i, formatter& f, const Types::record_representation* r) {
  switch (r->kind) {
    case Types::Record_regular::kind_v: line(i, f, "Record_regular\n"); break;
    case Types::Record_float::kind_v: line(i, f, "Record_float\n"); break;
    case Types::Record_unboxed::kind_v:
      line(i, f, "Record_unboxed %b\n", as<Types::Record_unboxed>(r)->inlined);
      break;
    case Types::Record_inlined::kind_v:
      line(i, f, "Record_inlined %d\n", as<Types::Record_inlined>(r)->tag);
      break;
    case Types::Record_extension::kind_v:
      line(i, f, "Record_extension %a\n", fmt_path, as<Types::Record_extension>(r)->path);
      break;
  }
}

// An argument but its expression.
void arg_head(int i, formatter& f, const Asttypes::arg_label* label) {
  // Kept apart from `label_x_expression` so that the loop of `expression` can print the head of
  // the last argument and then continue with its expression.
  line(i, f, "<arg>\n");
  arg_label(i + 1, f, label);
}

void label_x_expression(int i, formatter& f, const argument& x) {
  arg_head(i, f, x.first);
  // An argument may have no expression; then only its label is shown below `<arg>`.
  if (x.second) expression(i + 1, f, *x.second);
}

void binding_op(int i, formatter& f, const Typedtree::binding_op* x) {
  line(i, f, "binding_op %a %a\n", fmt_path, x->bop_op_path, fmt_location, x->bop_loc);
  // The expression stands at the level of the operator's line, not below it.
  expression(i, f, x->bop_exp);
}

// With the case at level 2, the pattern and `<when>` are at 3 and the guard at 4. Without a guard
// there is no `<when>` line.
void case_head(int i, formatter& f, const Typedtree::case_* x) {
  line(i, f, "<case>\n");
  pattern(i + 1, f, x->c_lhs);
  if (x->c_guard) {
    line(i + 1, f, "<when>\n");
    expression(i + 2, f, *x->c_guard);
  }
}

void case_(int i, formatter& f, const Typedtree::case_* x) {
  case_head(i, f, x);
  // The level i + 1 is repeated in the places that print the right-hand side without this
  // function; they must change together.
  expression(i + 1, f, x->c_rhs);
}

// The last case of a list, but its right-hand side, which the caller dumps next at `at`.
const Typedtree::expression* last_case(int i, formatter& f,
                                       const arena_list<const Typedtree::case_*>& cases,
                                       chain<Typedtree::expression>& rest, int& at) {
  // For an empty list there is no last case: null is returned and `at` keeps its value. Otherwise
  // the case stands at i + 1 inside the brackets, which puts its right-hand side at i + 2, as
  // `case_` would.
  const Typedtree::case_* const* last = rest.list_but_last(i, case_, f, cases);
  if (!last) return nullptr;
  case_head(i + 1, f, *last);
  at = i + 2;
  return (*last)->c_rhs;
}

void value_binding(int i, formatter& f, const Typedtree::value_binding* x) {
  line(i, f, "<def>\n");
  // These land at i + 2, one deeper than the pattern and expression of the binding.
  attributes(i + 1, f, x->vb_attributes);
  pattern(i + 1, f, x->vb_pat);
  expression(i + 1, f, x->vb_expr);
}

// The loop keeps long sequences, nested lets and curried functions from deepening the stack;
// children other than the last are printed by recursion. For `a; b; c` from level 0, a is printed
// at 1 by recursion, the loop takes `b; c` at 1, and c comes out at 2.
void expression(int i, formatter& f, const Typedtree::expression* x) {
  chain<Typedtree::expression> rest;
  for (;;) {
    check_stack();
    line(i, f, "expression %a\n", fmt_location, x->exp_loc);
    attributes(i, f, x->exp_attributes);
    ++i;
    if (!x->exp_extra.empty()) {
      line(i, f, "extra\n");
      for (const auto& e : x->exp_extra) exp_extra(i + 1, f, e);
    }
    // The last child, which the loop dumps next at level `at`.
    const Typedtree::expression* last = nullptr;
    int at = i;
    const expression_desc* d = x->exp_desc;
    switch (d->kind) {
      case Texp_ident::kind_v:
        line(i, f, "Texp_ident %a\n", fmt_path, as<Texp_ident>(d)->path);
        break;
      case Texp_constant::kind_v:
        line(i, f, "Texp_constant %a\n", fmt_constant, as<Texp_constant>(d)->value);
        break;
      case Texp_let::kind_v: {
        auto* e = as<Texp_let>(d);
        line(i, f, "Texp_let %a\n", fmt_rec_flag, e->rec);
        // The bindings are printed in full here; only the body is left to the loop, so a long run
        // of lets costs no stack.
        list(i, value_binding, f, e->bindings);
        last = e->body;
        break;
      }
      case Texp_function::kind_v: {
        auto* e = as<Texp_function>(d);
        line(i, f, "Texp_function\n");
        arg_label(i, f, e->label);
        // For a function at level 0, the description is at 1, the case at 2 and its body at 3. A
        // function returned by that body therefore starts at level 3.
        last = last_case(i, f, e->cases, rest, at);
        break;
      }
      case Texp_apply::kind_v: {
        auto* e = as<Texp_apply>(d);
        line(i, f, "Texp_apply\n");
        // The applied function is printed by recursion, since the list of arguments follows it.
        expression(i, f, e->fn);
        if (auto* a = rest.list_but_last(i, label_x_expression, f, e->args)) {
          arg_head(i + 1, f, a->first);
          // If the last argument has no expression, `last` stays null and the loop goes straight
          // to the chain, which closes the list.
          if (a->second) last = *a->second, at = i + 2;
        }
        break;
      }
      case Texp_match::kind_v: {
        auto* e = as<Texp_match>(d);
        line(i, f, "Texp_match\n");
        expression(i, f, e->exp);
        last = last_case(i, f, e->cases, rest, at);
        break;
      }
      case Texp_try::kind_v: {
        auto* e = as<Texp_try>(d);
        line(i, f, "Texp_try\n");
        expression(i, f, e->exp);
        last = last_case(i, f, e->cases, rest, at);
        break;
      }
      case Texp_tuple::kind_v:
        line(i, f, "Texp_tuple\n");
        last = rest.last_element(i, expression, f, as<Texp_tuple>(d)->exps, at);
        break;
      case Texp_construct::kind_v: {
        auto* e = as<Texp_construct>(d);
        line(i, f, "Texp_construct %a\n", fmt_longident, e->lid);
        // A constant constructor has no arguments and shows an empty list below its line.
        last = rest.last_element(i, expression, f, e->args, at);
        break;
      }
      case Texp_variant::kind_v: {
        auto* e = as<Texp_variant>(d);
        line(i, f, "Texp_variant \"%s\"\n", e->tag);
        last = rest.option_last(i, f, e->arg, at);
        break;
      }
      case Texp_record::kind_v: {
        auto* e = as<Texp_record>(d);
        line(i, f, "Texp_record\n");
        line(i + 1, f, "fields =\n");
        list(
            i + 2,
            [](int j, formatter& g, const auto& field) {
              // A field that is not overridden is marked `<kept>` without its label, so its
              // position in the list is the only hint to which one it is.
              if (auto* o = dyn_as<Overridden>(field.second)) {
                longident(j, g, o->lid);
                expression(j + 1, g, o->exp);
              } else {
                line(j, g, "<kept>\n");
              }
            },
            f, *e->fields);
        line(i + 1, f, "representation =\n");
        record_representation(i + 2, f, e->representation);
        line(i + 1, f, "extended_expression =\n");
        // Opens at i + 2, below the `extended_expression` line; an expression, if present, then
        // stands at i + 3.
        last = rest.option_last(i + 2, f, e->extended, at);
        break;
      }
      case Texp_field::kind_v: {
        auto* e = as<Texp_field>(d);
        line(i, f, "Texp_field\n");
        // Recursion is needed here because the label's line comes after the record, so a long
        // chain of field accesses does use the stack.
        expression(i, f, e->record);
        longident(i, f, e->lid);
        break;
      }
      case Texp_setfield::kind_v: {
        auto* e = as<Texp_setfield>(d);
        line(i, f, "Texp_setfield\n");
        expression(i, f, e->record);
        longident(i, f, e->lid);
        // The assigned value comes last, after the label, and can be left to the loop.
        last = e->value;
        break;
      }
      case Texp_array::kind_v:
        line(i, f, "Texp_array\n");
        last = rest.last_element(i, expression, f, as<Texp_array>(d)->exps, at);
        break;
      case Texp_ifthenelse::kind_v: {
        auto* e = as<Texp_ifthenelse>(d);
        line(i, f, "Texp_ifthenelse\n");
        expression(i, f, e->cond);
        expression(i, f, e->then_exp);
        // In a long `else if` chain each `else` is the last child, so the loop handles it; every
        // step goes two levels deeper, one for the node and one for `Some`. Without an `else` the
        // line is `None`.
        last = rest.option_last(i, f, e->else_exp, at);
        break;
      }
      case Texp_sequence::kind_v: {
        auto* e = as<Texp_sequence>(d);
        line(i, f, "Texp_sequence\n");
        expression(i, f, e->first);
        last = e->second;
        break;
      }
      case Texp_while::kind_v: {
        auto* e = as<Texp_while>(d);
        line(i, f, "Texp_while\n");
        expression(i, f, e->cond);
        last = e->body;
        break;
      }
      case Texp_for::kind_v: {
        auto* e = as<Texp_for>(d);
        line(i, f, "Texp_for \"%a\" %a\n", fmt_ident, e->id, fmt_direction_flag, e->direction);
        // Both bounds are printed in full, start before stop, and only the body is left to the
        // loop.
        expression(i, f, e->start);
        expression(i, f, e->stop);
        last = e->body;
        break;
      }
      case Texp_send::kind_v: {
        auto* e = as<Texp_send>(d);
        const Typedtree::meth* m = e->method;
        // A method known by name prints that name; the other two kinds print an identifier in the
        // same form, so the dump does not tell them apart.
        switch (m->kind) {
          case Tmeth_name::kind_v: line(i, f, "Texp_send \"%s\"\n", as<Tmeth_name>(m)->name); break;
          case Tmeth_val::kind_v:
            line(i, f, "Texp_send \"%a\"\n", fmt_ident, as<Tmeth_val>(m)->id);
            break;
          case Tmeth_ancestor::kind_v:
            line(i, f, "Texp_send \"%a\"\n", fmt_ident, as<Tmeth_ancestor>(m)->id);
            break;
        }
        // The receiver comes after the line with the method, so a chain of calls shows the
        // outermost method first and is followed by the loop.
        last = e->obj;
        break;
      }
      case Texp_new::kind_v: line(i, f, "Texp_new %a\n", fmt_path, as<Texp_new>(d)->path); break;
      case Texp_instvar::kind_v:
        line(i, f, "Texp_instvar %a\n", fmt_path, as<Texp_instvar>(d)->var);
        break;
      case Texp_setinstvar::kind_v: {
        auto* e = as<Texp_setinstvar>(d);
        line(i, f, "Texp_setinstvar %a\n", fmt_path, e->var);
        last = e->value;
        break;
      }
      case Texp_override::kind_v:
        line(i, f, "Texp_override\n");
        list(
            i,
            [](int j, formatter& g, const auto& o) {
              line(j, g, "<override> \"%a\"\n", fmt_ident, std::get<0>(o));
              expression(j + 1, g, std::get<2>(o));
            },
            f, as<Texp_override>(d)->fields);
        break;
      case Texp_letmodule::kind_v: {
        auto* e = as<Texp_letmodule>(d);
        line(i, f, "Texp_letmodule \"%a\"\n", fmt_modname, e->id);
        // The module is printed before the body, both at the same level.
        module_expr(i, f, e->mod);
        last = e->body;
        break;
      }
      case Texp_letexception::kind_v: {
        auto* e = as<Texp_letexception>(d);
        line(i, f, "Texp_letexception\n");
        extension_constructor(i, f, e->constructor);
        last = e->body;
        break;
      }
      case Texp_assert::kind_v:
        line(i, f, "Texp_assert\n");
        last = as<Texp_assert>(d)->exp;
        break;
      case Texp_lazy::kind_v:
        line(i, f, "Texp_lazy\n");
        last = as<Texp_lazy>(d)->exp;
        break;
      case Texp_object::kind_v:
        line(i, f, "Texp_object\n");
        // The class structure ends the node, so the loop has no child to take and turns to the
        // chain.
        class_structure(i, f, as<Texp_object>(d)->body);
        break;
      case Texp_pack::kind_v:
        line(i, f, "Texp_pack\n");
        module_expr(i, f, as<Texp_pack>(d)->mod);
        break;
      case Texp_letop::kind_v: {
        auto* e = as<Texp_letop>(d);
        line(i, f, "Texp_letop\n");
        // The first operator stands at i + 1 without brackets. The others are in a list that opens
        // at i + 1, so they are at i + 2; without any, `[]` is printed.
        binding_op(i + 1, f, e->let_);
        list(i + 1, binding_op, f, e->ands);
        case_head(i, f, e->body);
        // The case was opened at level i and not inside a list, so its right-hand side is at i +
        // 1, as `case_` would put it.
        last = e->body->c_rhs, at = i + 1;
        break;
      }
      case Texp_unreachable::kind_v: line(i, f, "Texp_unreachable\n"); break;
      case Texp_extension_constructor::kind_v:
        line(i, f, "Texp_extension_constructor %a\n", fmt_longident,
             as<Texp_extension_constructor>(d)->lid);
        break;
      case Texp_open::kind_v: {
        auto* e = as<Texp_open>(d);
        line(i, f, "Texp_open %a\n", fmt_override_flag, e->decl->open_override);
        // Shows the whole module expression, since a local open may name more than a path; the
        // attributes of the open follow it, then the body.
        module_expr(i, f, e->decl->open_expr);
        attributes(i, f, e->decl->open_attributes);
        last = e->body;
        break;
      }
    }
    // As in `core_type`: the chain is asked only when the node has no last child, since its
    // pending lines belong after that child.
    if (last) {
      i = at, x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

// ---- Declarations ----

void type_parameter(int i, formatter& f, const type_parameters::value_type& x) {
  // Only the type is printed; the other half of the pair does not appear in the dump.
  core_type(i, f, x.first);
}

void value_description(int i, formatter& f, const Typedtree::value_description* x) {
  line(i, f, "value_description %a %a\n", fmt_ident, x->val_id, fmt_location, x->val_loc);
  attributes(i, f, x->val_attributes);
  core_type(i + 1, f, x->val_desc);
  // Printed even when empty, so a value without primitive names ends in `[]`.
  list(
      i + 1, [](int j, formatter& g, const arena_string& s) { string(j, g, s); }, f, x->val_prim);
}

void label_decl(int i, formatter& f, const label_declaration* x) {
  // The declaration has no title of its own: its first line is the location alone, which leaves
  // just the indentation when locations are off.
  line(i, f, "%a\n", fmt_location, x->ld_loc);
  attributes(i, f, x->ld_attributes);
  line(i + 1, f, "%a\n", fmt_mutable_flag, x->ld_mutable);
  line(i + 1, f, "%a\n", fmt_ident, x->ld_id);
  core_type(i + 1, f, x->ld_type);
}

void constructor_arguments(int i, formatter& f, const Typedtree::constructor_arguments* x) {
  // Both forms print a list at the level given, so an empty tuple of arguments is `[]`. Nothing
  // names the form; it shows only in the elements.
  switch (x->kind) {
    case Cstr_tuple::kind_v: list(i, core_type, f, as<Cstr_tuple>(x)->types); break;
    case Cstr_record::kind_v: list(i, label_decl, f, as<Cstr_record>(x)->labels); break;
  }
}

void constructor_decl(int i, formatter& f, const constructor_declaration* x) {
  line(i, f, "%a\n", fmt_location, x->cd_loc);
  line(i + 1, f, "%a\n", fmt_ident, x->cd_id);
  // Left out when there are no variables, unlike the `vars` line of `Text_decl`, which is always
  // printed.
  if (!x->cd_vars.empty()) line(i + 1, f, "cd_vars =%a\n", typevars, x->cd_vars);
  attributes(i, f, x->cd_attributes);
  constructor_arguments(i + 1, f, x->cd_args);
  option(i + 1, core_type, f, x->cd_res);
}

void type_kind(int i, formatter& f, const Typedtree::type_kind* x) {
  switch (x->kind) {
    // Abstract and open types have nothing below their line; the other two list their parts one
    // level deeper.
    case Ttype_abstract::kind_v: line(i, f, "Ttype_abstract\n"); break;
    case Ttype_open::kind_v: line(i, f, "Ttype_open\n"); break;
    case Ttype_variant::kind_v:
      line(i, f, "Ttype_variant\n");
      list(i + 1, constructor_decl, f, as<Ttype_variant>(x)->constructors);
      break;
    case Ttype_record::kind_v:
      line(i, f, "Ttype_record\n");
      list(i + 1, label_decl, f, as<Ttype_record>(x)->labels);
      break;
  }
}

void type_declaration(int i, formatter& f, const Typedtree::type_declaration* x) {
  line(i, f, "type_declaration %a %a\n", fmt_ident, x->typ_id, fmt_location, x->typ_loc);
  attributes(i, f, x->typ_attributes);
  // From here i is the level of the section titles. For a declaration at level 0, the titles stand
  // at 1, level with the attributes, and the contents start at 2.
  ++i;
  line(i, f, "ptype_params =\n");
  list(i + 1, type_parameter, f, x->typ_params);
  line(i, f, "ptype_cstrs =\n");
  list(
      i + 1,
      [](int j, formatter& g, const auto& c) {
        line(j, g, "<constraint> %a\n", fmt_location, std::get<2>(c));
        core_type(j + 1, g, std::get<0>(c));
        core_type(j + 1, g, std::get<1>(c));
      },
      f, x->typ_cstrs);
  line(i, f, "ptype_kind =\n");
  type_kind(i + 1, f, x->typ_kind);
  line(i, f, "ptype_private = %a\n", fmt_private_flag, x->typ_private);
  line(i, f, "ptype_manifest =\n");
  // Whether a manifest exists shows as `Some` or `None`; the title line is printed in both cases.
  option(i + 1, core_type, f, x->typ_manifest);
}

void extension_constructor_kind(int i, formatter& f,
                                const Typedtree::extension_constructor_kind* x) {
  switch (x->kind) {
    case Text_decl::kind_v: {
      auto* k = as<Text_decl>(x);
      line(i, f, "Text_decl\n");
      // The result type below is an option: `None` when the constructor has no written result.
      line(i + 1, f, "vars%a\n", typevars, k->vars);
      constructor_arguments(i + 1, f, k->args);
      option(i + 1, core_type, f, k->res);
      break;
    }
    case Text_rebind::kind_v:
      line(i, f, "Text_rebind\n");
      line(i + 1, f, "%a\n", fmt_path, as<Text_rebind>(x)->path);
      break;
  }
}

void extension_constructor(int i, formatter& f, const Typedtree::extension_constructor* x) {
  line(i, f, "extension_constructor %a\n", fmt_location, x->ext_loc);
  attributes(i, f, x->ext_attributes);
  // The attributes above used the header's level; the name and kind go one below the header.
  ++i;
  line(i, f, "pext_name = \"%a\"\n", fmt_ident, x->ext_id);
  line(i, f, "pext_kind =\n");
  extension_constructor_kind(i + 1, f, x->ext_kind);
}

void type_extension(int i, formatter& f, const Typedtree::type_extension* x) {
  line(i, f, "type_extension\n");
  attributes(i, f, x->tyext_attributes);
  ++i;
  line(i, f, "ptyext_path = %a\n", fmt_path, x->tyext_path);
  line(i, f, "ptyext_params =\n");
  // The type parameters go through the same printer as those of a type declaration, so both show
  // only the types.
  list(i + 1, type_parameter, f, x->tyext_params);
  line(i, f, "ptyext_constructors =\n");
  list(i + 1, extension_constructor, f, x->tyext_constructors);
  line(i, f, "ptyext_private = %a\n", fmt_private_flag, x->tyext_private);
}

void type_exception(int i, formatter& f, const Typedtree::type_exception* x) {
  line(i, f, "type_exception\n");
  attributes(i, f, x->tyexn_attributes);
  ++i;
  line(i, f, "ptyext_constructor =\n");
  // An exception holds exactly one constructor, so it is printed without brackets.
  extension_constructor(i + 1, f, x->tyexn_constructor);
}

// ---- Classes ----

void class_type(int i, formatter& f, const Typedtree::class_type* x) {
  // The result of an arrow and the body of an open are dumped by the next round.
  for (;;) {
    // No chain is needed here, as nothing follows the last child. Each kind must either return or
    // move `x` to a child; a case that did neither would print the same node forever.
    check_stack();
    line(i, f, "class_type %a\n", fmt_location, x->cltyp_loc);
    attributes(i, f, x->cltyp_attributes);
    ++i;
    const class_type_desc* d = x->cltyp_desc;
    switch (d->kind) {
      case Tcty_constr::kind_v: {
        auto* c = as<Tcty_constr>(d);
        line(i, f, "Tcty_constr %a\n", fmt_path, c->path);
        list(i, core_type, f, c->args);
        return;
      }
      case Tcty_signature::kind_v:
        line(i, f, "Tcty_signature\n");
        class_signature(i, f, as<Tcty_signature>(d)->sig);
        return;
      case Tcty_arrow::kind_v: {
        auto* c = as<Tcty_arrow>(d);
        line(i, f, "Tcty_arrow\n");
        arg_label(i, f, c->label);
        core_type(i, f, c->arg);
        // For a class type with several arguments, each round goes one level deeper, as for arrows
        // in `core_type`.
        x = c->res;
        break;
      }
      case Tcty_open::kind_v: {
        auto* c = as<Tcty_open>(d);
        // Only the path of the opened module is shown, on the line itself.
        line(i, f, "Tcty_open %a %a\n", fmt_override_flag, c->decl->open_override, fmt_path,
             c->decl->open_expr.first);
        x = c->body;
        break;
      }
    }
  }
}

void class_type_field(int i, formatter& f, const Typedtree::class_type_field* x) {
  check_stack();
  line(i, f, "class_type_field %a\n", fmt_location, x->ctf_loc);
  // The level passed is already one below the header, so the attributes land two below it, one
  // deeper than the field's own line.
  attributes(i + 1, f, x->ctf_attributes);
  ++i;
  const class_type_field_desc* d = x->ctf_desc;
  switch (d->kind) {
    case Tctf_inherit::kind_v:
      line(i, f, "Tctf_inherit\n");
      class_type(i, f, as<Tctf_inherit>(d)->type);
      break;
    case Tctf_val::kind_v: {
      auto* c = as<Tctf_val>(d);
      line(i, f, "Tctf_val \"%s\" %a %a\n", c->name, fmt_mutable_flag, c->mut, fmt_virtual_flag,
           c->virt);
      core_type(i + 1, f, c->type);
      break;
    }
    case Tctf_method::kind_v: {
      auto* c = as<Tctf_method>(d);
      line(i, f, "Tctf_method \"%s\" %a %a\n", c->name, fmt_private_flag, c->priv, fmt_virtual_flag,
           c->virt);
      core_type(i + 1, f, c->type);
      break;
    }
    case Tctf_constraint::kind_v: {
      // The two sides are printed in order, left then right, with nothing between them in the
      // dump.
      const auto& [left, right] = as<Tctf_constraint>(d)->value;
      line(i, f, "Tctf_constraint\n");
      core_type(i + 1, f, left);
      core_type(i + 1, f, right);
      break;
    }
    case Tctf_attribute::kind_v:
      attribute_item(i, f, "Tctf_attribute", as<Tctf_attribute>(d)->attr);
      break;
  }
}

void class_signature(int i, formatter& f, const Typedtree::class_signature* x) {
  line(i, f, "class_signature\n");
  // The type of self comes first, without a title, so the first `core_type` under the line is self
  // and the fields are in the list after it.
  core_type(i + 1, f, x->csig_self);
  list(i + 1, class_type_field, f, x->csig_fields);
}

void class_field_kind(int i, formatter& f, const Typedtree::class_field_kind* x) {
  switch (x->kind) {
    case Tcfk_virtual::kind_v:
      // A virtual field has only a type and a concrete one only an expression; either stands at
      // the level of the word above it.
      line(i, f, "Virtual\n");
      core_type(i, f, as<Tcfk_virtual>(x)->type);
      break;
    case Tcfk_concrete::kind_v: {
      auto* k = as<Tcfk_concrete>(x);
      line(i, f, "Concrete %a\n", fmt_override_flag, k->override);
      expression(i, f, k->exp);
      break;
    }
  }
}

void class_field(int i, formatter& f, const Typedtree::class_field* x) {
  check_stack();
  line(i, f, "class_field %a\n", fmt_location, x->cf_loc);
  // As in `class_type_field`, these end up one level deeper than the field's own line.
  attributes(i + 1, f, x->cf_attributes);
  ++i;
  const class_field_desc* d = x->cf_desc;
  switch (d->kind) {
    case Tcf_inherit::kind_v: {
      auto* c = as<Tcf_inherit>(d);
      line(i, f, "Tcf_inherit %a\n", fmt_override_flag, c->override);
      // The inherited class is printed one below the line, followed by its alias as an option at
      // the same level.
      class_expr(i + 1, f, c->cl);
      option(
          i + 1, [](int j, formatter& g, const arena_string& s) { string(j, g, s); }, f, c->alias);
      break;
    }
    case Tcf_val::kind_v: {
      auto* c = as<Tcf_val>(d);
      line(i, f, "Tcf_val \"%s\" %a\n", c->name.txt, fmt_mutable_flag, c->mut);
      class_field_kind(i + 1, f, c->kind_);
      break;
    }
    case Tcf_method::kind_v: {
      auto* c = as<Tcf_method>(d);
      line(i, f, "Tcf_method \"%s\" %a\n", c->name.txt, fmt_private_flag, c->priv);
      // Values and methods share this printer, so `Virtual` or `Concrete` is always the first line
      // below them.
      class_field_kind(i + 1, f, c->kind_);
      break;
    }
    case Tcf_constraint::kind_v: {
      auto* c = as<Tcf_constraint>(d);
      line(i, f, "Tcf_constraint\n");
      core_type(i + 1, f, c->left);
      core_type(i + 1, f, c->right);
      break;
    }
    case Tcf_initializer::kind_v:
      line(i, f, "Tcf_initializer\n");
      expression(i + 1, f, as<Tcf_initializer>(d)->exp);
      break;
    case Tcf_attribute::kind_v:
      attribute_item(i, f, "Tcf_attribute", as<Tcf_attribute>(d)->attr);
      break;
  }
}

void class_structure(int i, formatter& f, const Typedtree::class_structure* x) {
  line(i, f, "class_structure\n");
  // The pattern for self comes first, outside the list of fields.
  pattern(i + 1, f, x->cstr_self);
  list(i + 1, class_field, f, x->cstr_fields);
}

void class_expr(int i, formatter& f, const Typedtree::class_expr* x) {
  // The body of a function, a let or an open, and the class of a constraint without a type, are
  // dumped by the next round.
  for (;;) {
    // Follows the scheme of `class_type`: each case returns or moves `x`. Parts that something
    // else must follow are printed by recursion.
    check_stack();
    line(i, f, "class_expr %a\n", fmt_location, x->cl_loc);
    attributes(i, f, x->cl_attributes);
    ++i;
    const class_expr_desc* d = x->cl_desc;
    switch (d->kind) {
      case Tcl_ident::kind_v: {
        auto* c = as<Tcl_ident>(d);
        line(i, f, "Tcl_ident %a\n", fmt_path, c->path);
        list(i, core_type, f, c->args);
        return;
      }
      case Tcl_structure::kind_v:
        line(i, f, "Tcl_structure\n");
        class_structure(i, f, as<Tcl_structure>(d)->body);
        return;
      case Tcl_fun::kind_v: {
        auto* c = as<Tcl_fun>(d);
        line(i, f, "Tcl_fun\n");
        arg_label(i, f, c->label);
        pattern(i, f, c->pat);
        x = c->body;
        break;
      }
      case Tcl_apply::kind_v: {
        auto* c = as<Tcl_apply>(d);
        line(i, f, "Tcl_apply\n");
        // The arguments come after the class, so it is printed by recursion and the case returns.
        class_expr(i, f, c->cl);
        list(i, label_x_expression, f, c->args);
        return;
      }
      case Tcl_let::kind_v: {
        auto* c = as<Tcl_let>(d);
        line(i, f, "Tcl_let %a\n", fmt_rec_flag, c->rec);
        list(i, value_binding, f, c->bindings);
        // A second list, after the bindings, holds pairs of an identifier and an expression. It is
        // printed even when empty, so a let always shows two lists before its body.
        list(
            i,
            [](int j, formatter& g,
               const std::pair<const Ident::t*, const Typedtree::expression*>& b) {
              line(j, g, "<def> \"%a\"\n", fmt_ident, b.first);
              expression(j + 1, g, b.second);
            },
            f, c->bound);
        x = c->body;
        break;
      }
      case Tcl_constraint::kind_v: {
        auto* c = as<Tcl_constraint>(d);
        // A constraint without a class type gets no line of its own, but its header is already
        // out: the inner class follows as a second `class_expr` header, one level deeper.
        if (!c->type) {
          x = c->cl;
          break;
        }
        line(i, f, "Tcl_constraint\n");
        class_expr(i, f, c->cl);
        class_type(i, f, *c->type);
        return;
      }
      case Tcl_open::kind_v: {
        auto* c = as<Tcl_open>(d);
        line(i, f, "Tcl_open %a %a\n", fmt_override_flag, c->decl->open_override, fmt_path,
             c->decl->open_expr.first);
        x = c->body;
        break;
      }
    }
  }
}

// The four entries of a class description, class type declaration or class declaration.
template <class T, class F>
void class_infos_body(int i, formatter& f, const class_infos<T>* x, const F& body) {
  line(i, f, "pci_virt = %a\n", fmt_virtual_flag, x->ci_virt);
  line(i, f, "pci_params =\n");
  list(i + 1, type_parameter, f, x->ci_params);
  line(i, f, "pci_name = \"%s\"\n", x->ci_id_name.txt);
  line(i, f, "pci_expr =\n");
  body(i + 1, f, x->ci_expr);
}

void class_description(int i, formatter& f, const Typedtree::class_description* x) {
  line(i, f, "class_description %a\n", fmt_location, x->ci_loc);
  attributes(i, f, x->ci_attributes);
  // The shared entries start one below the title, which puts the class type itself at i + 2.
  class_infos_body(i + 1, f, x, class_type);
}

void class_type_declaration(int i, formatter& f, const Typedtree::class_type_declaration* x) {
  line(i, f, "class_type_declaration %a\n", fmt_location, x->ci_loc);
  class_infos_body(i + 1, f, x, class_type);
}

void class_declaration(int i, formatter& f, const Typedtree::class_declaration* x) {
  line(i, f, "class_declaration %a\n", fmt_location, x->ci_loc);
  class_infos_body(i + 1, f, x, class_expr);
}

// ---- Modules ----

void with_constraint(int i, formatter& f, const Typedtree::with_constraint* x) {
  // Types and module types are printed in full below the line, while modules need only a path on
  // it. The substituting forms differ from the others just in the word printed.
  switch (x->kind) {
    case Twith_type::kind_v:
      line(i, f, "Twith_type\n");
      type_declaration(i + 1, f, as<Twith_type>(x)->decl);
      break;
    case Twith_module::kind_v:
      line(i, f, "Twith_module %a\n", fmt_path, as<Twith_module>(x)->path);
      break;
    case Twith_modtype::kind_v:
      line(i, f, "Twith_modtype\n");
      module_type(i + 1, f, as<Twith_modtype>(x)->mty);
      break;
    case Twith_typesubst::kind_v:
      line(i, f, "Twith_typesubst\n");
      type_declaration(i + 1, f, as<Twith_typesubst>(x)->decl);
      break;
    case Twith_modsubst::kind_v:
      line(i, f, "Twith_modsubst %a\n", fmt_path, as<Twith_modsubst>(x)->path);
      break;
    case Twith_modtypesubst::kind_v:
      line(i, f, "Twith_modtypesubst\n");
      module_type(i + 1, f, as<Twith_modtypesubst>(x)->mty);
      break;
  }
}

void module_type(int i, formatter& f, const Typedtree::module_type* x) {
  // A functor's result is dumped by the next round.
  for (;;) {
    // Same scheme as `class_type`: only a functor goes round again, with its result; the other
    // kinds print their contents and return.
    check_stack();
    line(i, f, "module_type %a\n", fmt_location, x->mty_loc);
    attributes(i, f, x->mty_attributes);
    ++i;
    const module_type_desc* d = x->mty_desc;
    switch (d->kind) {
      case Tmty_ident::kind_v:
        line(i, f, "Tmty_ident %a\n", fmt_path, as<Tmty_ident>(d)->path);
        return;
      case Tmty_signature::kind_v:
        line(i, f, "Tmty_signature\n");
        signature(i, f, as<Tmty_signature>(d)->sig);
        return;
      case Tmty_functor::kind_v: {
        auto* m = as<Tmty_functor>(d);
        // A parameter that is not `Named` prints `()` and has no type to show. A `Named` one
        // without an identifier prints `_`, so the two can be told apart.
        if (auto* p = dyn_as<Named>(m->param)) {
          line(i, f, "Tmty_functor \"%a\"\n", fmt_modname, p->id);
          module_type(i, f, p->mty);
        } else {
          line(i, f, "Tmty_functor ()\n");
        }
        x = m->result;
        break;
      }
      case Tmty_with::kind_v: {
        auto* m = as<Tmty_with>(d);
        line(i, f, "Tmty_with\n");
        // The constraints follow the base type, so it cannot be left to the loop.
        module_type(i, f, m->mty);
        list(
            i,
            [](int j, formatter& g, const auto& c) {
              line(j, g, "%a\n", fmt_path, std::get<0>(c));
              with_constraint(j + 1, g, std::get<2>(c));
            },
            f, m->constraints);
        return;
      }
      case Tmty_typeof::kind_v:
        line(i, f, "Tmty_typeof\n");
        module_expr(i, f, as<Tmty_typeof>(d)->mod);
        return;
      case Tmty_alias::kind_v:
        line(i, f, "Tmty_alias %a\n", fmt_path, as<Tmty_alias>(d)->path);
        return;
    }
  }
}

void module_declaration(int i, formatter& f, const Typedtree::module_declaration* x) {
  // The first line is the bare name: this printer serves lists whose title line stands above them.
  line(i, f, "%a\n", fmt_modname, x->md_id);
  attributes(i, f, x->md_attributes);
  module_type(i + 1, f, x->md_type);
}

void module_binding(int i, formatter& f, const Typedtree::module_binding* x) {
  line(i, f, "%a\n", fmt_modname, x->mb_id);
  attributes(i, f, x->mb_attributes);
  module_expr(i + 1, f, x->mb_expr);
}

// The two outcomes have different levels: a module type goes to i + 1, while `#abstract` stays at
// i.
void modtype_body(int i, formatter& f, const std::optional<const Typedtree::module_type*>& x) {
  if (x)
    module_type(i + 1, f, *x);
  else
    line(i, f, "#abstract\n");
}

// Needs no `at`, unlike `expression`: the child it goes on with always stands at level i. Functor
// bodies and the left side of applications are followed by the loop.
void module_expr(int i, formatter& f, const Typedtree::module_expr* x) {
  chain<Typedtree::module_expr> rest;
  for (;;) {
    check_stack();
    line(i, f, "module_expr %a\n", fmt_location, x->mod_loc);
    attributes(i, f, x->mod_attributes);
    ++i;
    // The last child (or the first of an application), which the loop dumps next at level `i`.
    const Typedtree::module_expr* last = nullptr;
    const module_expr_desc* d = x->mod_desc;
    switch (d->kind) {
      case Tmod_ident::kind_v:
        line(i, f, "Tmod_ident %a\n", fmt_path, as<Tmod_ident>(d)->path);
        break;
      case Tmod_structure::kind_v:
        line(i, f, "Tmod_structure\n");
        structure(i, f, as<Tmod_structure>(d)->str);
        break;
      case Tmod_functor::kind_v: {
        auto* m = as<Tmod_functor>(d);
        if (auto* p = dyn_as<Named>(m->param)) {
          line(i, f, "Tmod_functor \"%a\"\n", fmt_modname, p->id);
          module_type(i, f, p->mty);
        } else {
          line(i, f, "Tmod_functor ()\n");
        }
        last = m->body;
        break;
      }
      case Tmod_apply::kind_v: {
        // Applications nest to the left: the argument waits.
        auto* m = as<Tmod_apply>(d);
        line(i, f, "Tmod_apply\n");
        // F(X)(Y) is an application of F(X) to Y: Y waits, then X waits one level deeper, F is
        // printed, and the chain gives back X before Y.
        rest.then(i, m->argument);
        last = m->functor;
        break;
      }
      case Tmod_constraint::kind_v: {
        auto* m = as<Tmod_constraint>(d);
        // A constraint without a written module type gets no line: the inner module follows
        // directly, one level below the header already printed.
        auto* written = dyn_as<Tmodtype_explicit>(m->constraint);
        if (!written) {
          last = m->mod;
          break;
        }
        line(i, f, "Tmod_constraint\n");
        // The module type comes after the module, so the module is printed by recursion here.
        module_expr(i, f, m->mod);
        module_type(i, f, written->mty);
        break;
      }
      case Tmod_unpack::kind_v:
        line(i, f, "Tmod_unpack\n");
        expression(i, f, as<Tmod_unpack>(d)->exp);
        break;
    }
    if (last) {
      x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

void signature_item(int i, formatter& f, const Typedtree::signature_item* x) {
  check_stack();
  line(i, f, "signature_item %a\n", fmt_location, x->sig_loc);
  // Headers stay at the level given; the item's line and its contents share the next one.
  ++i;
  const signature_item_desc* d = x->sig_desc;
  switch (d->kind) {
    case Tsig_value::kind_v:
      line(i, f, "Tsig_value\n");
      value_description(i, f, as<Tsig_value>(d)->decl);
      break;
    case Tsig_type::kind_v: {
      auto* s = as<Tsig_type>(d);
      line(i, f, "Tsig_type %a\n", fmt_rec_flag, s->rec);
      list(i, type_declaration, f, s->decls);
      break;
    }
    case Tsig_typesubst::kind_v:
      line(i, f, "Tsig_typesubst\n");
      list(i, type_declaration, f, as<Tsig_typesubst>(d)->decls);
      break;
    case Tsig_typext::kind_v:
      line(i, f, "Tsig_typext\n");
      type_extension(i, f, as<Tsig_typext>(d)->decl);
      break;
    case Tsig_exception::kind_v:
      line(i, f, "Tsig_exception\n");
      type_exception(i, f, as<Tsig_exception>(d)->decl);
      break;
    case Tsig_module::kind_v: {
      // Printed in place rather than through `module_declaration`: the name goes on the item's
      // line and the type stands level with it, not one deeper.
      auto* md = as<Tsig_module>(d)->decl;
      line(i, f, "Tsig_module \"%a\"\n", fmt_modname, md->md_id);
      attributes(i, f, md->md_attributes);
      module_type(i, f, md->md_type);
      break;
    }
    case Tsig_modsubst::kind_v: {
      auto* ms = as<Tsig_modsubst>(d)->decl;
      // A substitution holds a path and no module type, so everything but the attributes fits on
      // one line.
      line(i, f, "Tsig_modsubst \"%a\" = %a\n", fmt_ident, ms->ms_id, fmt_path, ms->ms_manifest);
      attributes(i, f, ms->ms_attributes);
      break;
    }
    case Tsig_recmodule::kind_v:
      line(i, f, "Tsig_recmodule\n");
      list(i, module_declaration, f, as<Tsig_recmodule>(d)->decls);
      break;
    case Tsig_modtype::kind_v: {
      auto* m = as<Tsig_modtype>(d)->decl;
      line(i, f, "Tsig_modtype \"%a\"\n", fmt_ident, m->mtd_id);
      attributes(i, f, m->mtd_attributes);
      // Shared with `Tsig_modtypesubst` and `Tstr_modtype`, so an abstract module type looks the
      // same in all three.
      modtype_body(i, f, m->mtd_type);
      break;
    }
    case Tsig_modtypesubst::kind_v: {
      auto* m = as<Tsig_modtypesubst>(d)->decl;
      line(i, f, "Tsig_modtypesubst \"%a\"\n", fmt_ident, m->mtd_id);
      attributes(i, f, m->mtd_attributes);
      modtype_body(i, f, m->mtd_type);
      break;
    }
    case Tsig_open::kind_v: {
      auto* o = as<Tsig_open>(d)->decl;
      // A signature opens a path, which goes on the line; `Tstr_open` opens a module expression
      // and prints it below.
      line(i, f, "Tsig_open %a %a\n", fmt_override_flag, o->open_override, fmt_path,
           o->open_expr.first);
      attributes(i, f, o->open_attributes);
      break;
    }
    case Tsig_include::kind_v: {
      auto* incl = as<Tsig_include>(d)->decl;
      line(i, f, "Tsig_include\n");
      attributes(i, f, incl->incl_attributes);
      module_type(i, f, incl->incl_mod);
      break;
    }
    case Tsig_class::kind_v:
      line(i, f, "Tsig_class\n");
      list(i, class_description, f, as<Tsig_class>(d)->decls);
      break;
    case Tsig_class_type::kind_v:
      line(i, f, "Tsig_class_type\n");
      list(i, class_type_declaration, f, as<Tsig_class_type>(d)->decls);
      break;
    case Tsig_attribute::kind_v:
      attribute_item(i, f, "Tsig_attribute", as<Tsig_attribute>(d)->attr);
      break;
  }
}

void signature(int i, formatter& f, const Typedtree::signature* x) {
  // An empty signature is `[]`; otherwise the items stand one level inside the brackets.
  list(i, signature_item, f, x->sig_items);
}

void structure_item(int i, formatter& f, const Typedtree::structure_item* x) {
  // Items nest through modules and expressions, so each one checks the stack before printing.
  check_stack();
  line(i, f, "structure_item %a\n", fmt_location, x->str_loc);
  ++i;
  const structure_item_desc* d = x->str_desc;
  switch (d->kind) {
    case Tstr_eval::kind_v: {
      auto* s = as<Tstr_eval>(d);
      line(i, f, "Tstr_eval\n");
      // The attributes belong to the item here, not to the expression, whose own are printed below
      // its header.
      attributes(i, f, s->attrs);
      expression(i, f, s->exp);
      break;
    }
    case Tstr_value::kind_v: {
      auto* s = as<Tstr_value>(d);
      line(i, f, "Tstr_value %a\n", fmt_rec_flag, s->rec);
      list(i, value_binding, f, s->bindings);
      break;
    }
    case Tstr_primitive::kind_v:
      line(i, f, "Tstr_primitive\n");
      value_description(i, f, as<Tstr_primitive>(d)->decl);
      break;
    case Tstr_type::kind_v: {
      auto* s = as<Tstr_type>(d);
      line(i, f, "Tstr_type %a\n", fmt_rec_flag, s->rec);
      list(i, type_declaration, f, s->decls);
      break;
    }
    case Tstr_typext::kind_v:
      line(i, f, "Tstr_typext\n");
      type_extension(i, f, as<Tstr_typext>(d)->decl);
      break;
    case Tstr_exception::kind_v:
      line(i, f, "Tstr_exception\n");
      type_exception(i, f, as<Tstr_exception>(d)->decl);
      break;
    case Tstr_module::kind_v:
      line(i, f, "Tstr_module\n");
      // The name goes on a line of its own, through the printer also used for recursive modules,
      // whereas `Tsig_module` has it on the item's line.
      module_binding(i, f, as<Tstr_module>(d)->binding);
      break;
    case Tstr_recmodule::kind_v:
      line(i, f, "Tstr_recmodule\n");
      list(i, module_binding, f, as<Tstr_recmodule>(d)->bindings);
      break;
    case Tstr_modtype::kind_v: {
      auto* m = as<Tstr_modtype>(d)->decl;
      line(i, f, "Tstr_modtype \"%a\"\n", fmt_ident, m->mtd_id);
      attributes(i, f, m->mtd_attributes);
      modtype_body(i, f, m->mtd_type);
      break;
    }
    case Tstr_open::kind_v: {
      auto* o = as<Tstr_open>(d)->decl;
      line(i, f, "Tstr_open %a\n", fmt_override_flag, o->open_override);
      module_expr(i, f, o->open_expr);
      // Come after the module expression, while an include prints its attributes before its
      // module.
      attributes(i, f, o->open_attributes);
      break;
    }
    case Tstr_class::kind_v:
      line(i, f, "Tstr_class\n");
      // The list holds pairs whose first half is the declaration; the lambda takes it out, and the
      // rest of the pair is not printed.
      list(
          i, [](int j, formatter& g, const auto& c) { class_declaration(j, g, c.first); }, f,
          as<Tstr_class>(d)->decls);
      break;
    case Tstr_class_type::kind_v:
      line(i, f, "Tstr_class_type\n");
      // Here the declaration is element 2 of a tuple; the other elements are not printed.
      list(
          i,
          [](int j, formatter& g, const auto& c) { class_type_declaration(j, g, std::get<2>(c)); },
          f, as<Tstr_class_type>(d)->decls);
      break;
    case Tstr_include::kind_v: {
      auto* incl = as<Tstr_include>(d)->decl;
      line(i, f, "Tstr_include\n");
      attributes(i, f, incl->incl_attributes);
      module_expr(i, f, incl->incl_mod);
      break;
    }
    case Tstr_attribute::kind_v:
      attribute_item(i, f, "Tstr_attribute", as<Tstr_attribute>(d)->attr);
      break;
  }
}

void structure(int i, formatter& f, const Typedtree::structure* x) {
  list(i, structure_item, f, x->str_items);
}

}  // namespace

// Starts at level 0, so the brackets of the item list are at the left margin; an empty interface
// prints just `[]`.
void interface(formatter& ppf, const Typedtree::signature* sg) { signature(0, ppf, sg); }

void implementation(formatter& ppf, const Typedtree::structure* str) { structure(0, ppf, str); }

void implementation_with_coercion(formatter& ppf, const Typedtree::implementation& impl) {
  // Only the structure is printed; nothing else held by `impl` reaches the dump.
  implementation(ppf, impl.str);
}

}  // namespace tavik::Printtyped
