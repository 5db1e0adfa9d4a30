#include "tavik/parsing/printast.h"

#include <optional>
#include <string_view>

#include "tavik/parsing/dump_chain.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/stack_check.h"

// Every printer takes its level first and prints its lines at that level or deeper. A node
// record with a location prints a header line ("expression <loc>"), its attributes one level
// deeper, then its constructor line at the next level and the constructor's parts, each part
// printing its own header at the level it is given. A few lines deliberately lack their line end
// ("Pexp_unreachable", "Pstr_include", "#abstract", a label's name, a binding operator), so the
// next line, indentation included, continues them: that is part of the dump's format.

namespace tavik::Printast {

using namespace Parsetree;
using Format::formatter;

namespace {

// ---- Lines, lists and options ----

constexpr std::string_view indentation =
    "                                                                        ";  // 72 blanks
static_assert(indentation.size() == 72);

// The indentation of level i, wrapped so that deep trees stay on the screen, then the text.
template <class... A>
void line(int i, formatter& f, Format::format_string<A...> fmt, const A&... a) {
  if (size_t n = static_cast<size_t>((2 * i) % 72); n > 0)
    Format::pp_print_string(f, indentation.substr(0, n));
  Format::fprintf(f, fmt, a...);
}

template <class T, class F>
void list(int i, const F& print, formatter& f, const arena_list<T>& l) {
  if (l.empty()) {
    line(i, f, "[]\n");
    return;
  }
  line(i, f, "[\n");
  for (const T& x : l) print(i + 1, f, x);
  line(i, f, "]\n");
}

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
template <class N>
using chain = dump_chain<N, plain_line>;

// ---- Values inside a line ----

// The file name is given apart, so that a location can leave out a repeated one.
void fmt_position(formatter& f, std::string_view file_name, const Lexing::position& p) {
  if (p.line_number == -1)
    Format::fprintf(f, "%s[%d]", file_name, p.char_offset);
  else
    Format::fprintf(f, "%s[%d,%d+%d]", file_name, p.line_number, p.line_start,
                    int64_t{p.char_offset} - p.line_start);
}

void fmt_location(formatter& f, const Location::t& loc) {
  if (!Clflags::locations) return;
  const Lexing::position start = loc.start_pos(), end = loc.end_pos();
  Format::fprintf(f, "(");
  fmt_position(f, start.file_name, start);
  Format::fprintf(f, "..");
  fmt_position(f, end.file_name == start.file_name ? std::string_view() : end.file_name, end);
  Format::fprintf(f, ")");
  if (loc.ghost()) Format::fprintf(f, " ghost");
}

}  // namespace

void fmt_longident_aux(formatter& f, const Longident::t* x) {
  check_stack();
  switch (x->kind) {
    case Longident::Lid_simple::kind_v:
      Format::fprintf(f, "%s", as<Longident::Lid_simple>(x)->name);
      break;
    case Longident::Lid_dot::kind_v: {
      auto* d = as<Longident::Lid_dot>(x);
      Format::fprintf(f, "%a.%s", fmt_longident_aux, d->prefix, d->name);
      break;
    }
    case Longident::Lid_apply::kind_v: {
      auto* a = as<Longident::Lid_apply>(x);
      Format::fprintf(f, "%a(%a)", fmt_longident_aux, a->functor, fmt_longident_aux, a->argument);
      break;
    }
  }
}

namespace {

void fmt_longident(formatter& f, const Longident::t* x) {
  Format::fprintf(f, "\"%a\"", fmt_longident_aux, x);
}

void fmt_longident_loc(formatter& f, const loc<const Longident::t*>& x) {
  Format::fprintf(f, "\"%a\" %a", fmt_longident_aux, x.txt, fmt_location, x.loc);
}

void fmt_string_loc(formatter& f, const loc<arena_string>& x) {
  Format::fprintf(f, "\"%s\" %a", x.txt, fmt_location, x.loc);
}

void fmt_str_opt_loc(formatter& f, const loc<std::optional<arena_string>>& x) {
  std::string_view name = x.txt ? x.txt->view() : "_";
  Format::fprintf(f, "\"%s\" %a", name, fmt_location, x.loc);
}

void fmt_char_option(formatter& f, const std::optional<char>& c) {
  if (c)
    Format::fprintf(f, "Some %c", *c);
  else
    Format::fprintf(f, "None");
}

void fmt_constant(formatter& f, const constant* x) {
  switch (x->kind) {
    case PConst_int::kind_v: {
      auto* c = as<PConst_int>(x);
      Format::fprintf(f, "PConst_int (%s,%a)", c->literal, fmt_char_option, c->suffix);
      break;
    }
    case PConst_char::kind_v:
      Format::fprintf(f, "PConst_char %02x",
                      static_cast<int>(static_cast<unsigned char>(as<PConst_char>(x)->value)));
      break;
    case PConst_string::kind_v: {
      // The two forms differ by the blank before the parenthesis; both are part of the format.
      auto* c = as<PConst_string>(x);
      if (c->delimiter)
        Format::fprintf(f, "PConst_string (%S,%a,Some %S)", c->text, fmt_location, c->loc,
                        *c->delimiter);
      else
        Format::fprintf(f, "PConst_string(%S,%a,None)", c->text, fmt_location, c->loc);
      break;
    }
    case PConst_float::kind_v: {
      auto* c = as<PConst_float>(x);
      Format::fprintf(f, "PConst_float (%s,%a)", c->literal, fmt_char_option, c->suffix);
      break;
    }
  }
}

}  // namespace

void fmt_mutable_flag(formatter& f, Asttypes::mutable_flag x) {
  switch (x) {
    case Asttypes::mutable_flag::Immutable: Format::fprintf(f, "Immutable"); break;
    case Asttypes::mutable_flag::Mutable: Format::fprintf(f, "Mutable"); break;
  }
}

void fmt_virtual_flag(formatter& f, Asttypes::virtual_flag x) {
  switch (x) {
    case Asttypes::virtual_flag::Virtual: Format::fprintf(f, "Virtual"); break;
    case Asttypes::virtual_flag::Concrete: Format::fprintf(f, "Concrete"); break;
  }
}

void fmt_override_flag(formatter& f, Asttypes::override_flag x) {
  switch (x) {
    case Asttypes::override_flag::Override: Format::fprintf(f, "Override"); break;
    case Asttypes::override_flag::Fresh: Format::fprintf(f, "Fresh"); break;
  }
}

void fmt_closed_flag(formatter& f, Asttypes::closed_flag x) {
  switch (x) {
    case Asttypes::closed_flag::Closed: Format::fprintf(f, "Closed"); break;
    case Asttypes::closed_flag::Open: Format::fprintf(f, "Open"); break;
  }
}

void fmt_rec_flag(formatter& f, Asttypes::rec_flag x) {
  switch (x) {
    case Asttypes::rec_flag::Nonrec: Format::fprintf(f, "Nonrec"); break;
    case Asttypes::rec_flag::Rec: Format::fprintf(f, "Rec"); break;
  }
}

void fmt_direction_flag(formatter& f, Asttypes::direction_flag x) {
  switch (x) {
    case Asttypes::direction_flag::Up: Format::fprintf(f, "Up"); break;
    case Asttypes::direction_flag::Down: Format::fprintf(f, "Down"); break;
  }
}

void fmt_private_flag(formatter& f, Asttypes::private_flag x) {
  switch (x) {
    case Asttypes::private_flag::Private: Format::fprintf(f, "Private"); break;
    case Asttypes::private_flag::Public: Format::fprintf(f, "Public"); break;
  }
}

namespace {

// Each variable after a blank.
void typevars(formatter& f, const arena_list<loc<arena_string>>& vars) {
  for (const loc<arena_string>& v : vars) Format::fprintf(f, " %a", Pprintast::tyvar, v.txt);
}

// ---- Whole lines ----

void string(int i, formatter& f, std::string_view s) { line(i, f, "\"%s\"\n", s); }

void string_loc(int i, formatter& f, const loc<arena_string>& s) {
  line(i, f, "%a\n", fmt_string_loc, s);
}

void longident_loc(int i, formatter& f, const loc<const Longident::t*>& li) {
  line(i, f, "%a\n", fmt_longident_loc, li);
}

void str_opt_loc(int i, formatter& f, const loc<std::optional<arena_string>>& s) {
  line(i, f, "%a\n", fmt_str_opt_loc, s);
}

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

// ---- The node printers, mutually recursive ----

void core_type(int i, formatter& f, const Parsetree::core_type* x);
void package_with(int i, formatter& f,
                  const std::pair<loc<const Longident::t*>, const Parsetree::core_type*>& x);
void pattern(int i, formatter& f, const Parsetree::pattern* x);
void value_description(int i, formatter& f, const Parsetree::value_description* x);
void type_parameter(int i, formatter& f,
                    const std::pair<const Parsetree::core_type*,
                                    std::pair<Asttypes::variance, Asttypes::injectivity>>& x);
void type_declaration(int i, formatter& f, const Parsetree::type_declaration* x);
void attribute(int i, formatter& f, std::string_view constructor, const Parsetree::attribute* a);
void attributes(int i, formatter& f, const Parsetree::attributes& l);
void type_kind(int i, formatter& f, const Parsetree::type_kind* x);
void type_extension(int i, formatter& f, const Parsetree::type_extension* x);
void type_exception(int i, formatter& f, const Parsetree::type_exception* x);
void extension_constructor(int i, formatter& f, const Parsetree::extension_constructor* x);
void extension_constructor_kind(int i, formatter& f,
                                const Parsetree::extension_constructor_kind* x);
void class_type(int i, formatter& f, const Parsetree::class_type* x);
void class_signature(int i, formatter& f, const Parsetree::class_signature* x);
void class_type_field(int i, formatter& f, const Parsetree::class_type_field* x);
void class_description(int i, formatter& f, const Parsetree::class_description* x);
void class_type_declaration(int i, formatter& f, const Parsetree::class_type_declaration* x);
void class_expr(int i, formatter& f, const Parsetree::class_expr* x);
void class_structure(int i, formatter& f, const Parsetree::class_structure* x);
void class_field(int i, formatter& f, const Parsetree::class_field* x);
void class_field_kind(int i, formatter& f, const Parsetree::class_field_kind* x);
void class_declaration(int i, formatter& f, const Parsetree::class_declaration* x);
void module_type(int i, formatter& f, const Parsetree::module_type* x);
void signature(int i, formatter& f, const Parsetree::signature& x);
void signature_item(int i, formatter& f, const Parsetree::signature_item* x);
void modtype_declaration(int i, formatter& f, const std::optional<const Parsetree::module_type*>& x);
void with_constraint(int i, formatter& f, const Parsetree::with_constraint* x);
void module_expr(int i, formatter& f, const Parsetree::module_expr* x);
void structure_item(int i, formatter& f, const Parsetree::structure_item* x);
void module_declaration(int i, formatter& f, const Parsetree::module_declaration* x);
void module_binding(int i, formatter& f, const Parsetree::module_binding* x);
void core_type_x_core_type_x_location(
    int i, formatter& f,
    const std::tuple<const Parsetree::core_type*, const Parsetree::core_type*, Location::t>& x);
void constructor_decl(int i, formatter& f, const Parsetree::constructor_declaration* x);
void constructor_arguments(int i, formatter& f, const Parsetree::constructor_arguments* x);
void label_decl(int i, formatter& f, const Parsetree::label_declaration* x);
void longident_x_pattern(int i, formatter& f,
                         const std::pair<loc<const Longident::t*>, const Parsetree::pattern*>& x);
void case_(int i, formatter& f, const Parsetree::case_* x);
// The last case of a list, but its right-hand side, which the caller dumps next at `at`.
const Parsetree::expression* last_case(int i, formatter& f,
                                       const arena_list<const Parsetree::case_*>& cases,
                                       chain<Parsetree::expression>& rest, int& at);
void value_binding(int i, formatter& f, const Parsetree::value_binding* x);
void binding_op(int i, formatter& f, const Parsetree::binding_op* x);
void string_x_expression(int i, formatter& f,
                         const std::pair<loc<arena_string>, const Parsetree::expression*>& x);
void longident_x_expression(
    int i, formatter& f, const std::pair<loc<const Longident::t*>, const Parsetree::expression*>& x);
void label_x_expression(
    int i, formatter& f, const std::pair<const Asttypes::arg_label*, const Parsetree::expression*>& x);
void arg_head(int i, formatter& f, const Asttypes::arg_label* label);
void label_x_bool_x_core_type_list(int i, formatter& f, const Parsetree::row_field* x);
void toplevel_phrase(int i, formatter& f, const Parsetree::toplevel_phrase* x);
void directive_argument(int i, formatter& f, const Parsetree::directive_argument* x);

// ---- Type expressions ----

void core_type(int i, formatter& f, const Parsetree::core_type* x) {
  chain<Parsetree::core_type> rest;
  for (;;) {
    check_stack();
    line(i, f, "core_type %a\n", fmt_location, x->ptyp_loc);
    attributes(i, f, x->ptyp_attributes);
    int l = i + 1;
    // The last child, which the loop dumps next at level `at`.
    const Parsetree::core_type* last = nullptr;
    int at = l;
    const core_type_desc* d = x->ptyp_desc;
    switch (d->kind) {
      case Ptyp_any::kind_v: line(l, f, "Ptyp_any\n"); break;
      case Ptyp_var::kind_v: line(l, f, "Ptyp_var %s\n", as<Ptyp_var>(d)->name); break;
      case Ptyp_arrow::kind_v: {
        auto* t = as<Ptyp_arrow>(d);
        line(l, f, "Ptyp_arrow\n");
        arg_label(l, f, t->label);
        core_type(l, f, t->arg);
        last = t->res;
        break;
      }
      case Ptyp_tuple::kind_v:
        line(l, f, "Ptyp_tuple\n");
        last = rest.last_element(l, core_type, f, as<Ptyp_tuple>(d)->types, at);
        break;
      case Ptyp_constr::kind_v: {
        auto* t = as<Ptyp_constr>(d);
        line(l, f, "Ptyp_constr %a\n", fmt_longident_loc, t->lid);
        last = rest.last_element(l, core_type, f, t->args, at);
        break;
      }
      case Ptyp_object::kind_v: {
        auto* t = as<Ptyp_object>(d);
        line(l, f, "Ptyp_object %a\n", fmt_closed_flag, t->closed);
        for (size_t k = 0; k < t->fields.size(); ++k) {
          const object_field* field = t->fields[k];
          const Parsetree::core_type* type = nullptr;
          switch (field->pof_desc->kind) {
            case Omethod::kind_v: {
              auto* m = as<Omethod>(field->pof_desc);
              line(l + 1, f, "method %s\n", m->label.txt);
              attributes(l + 1, f, field->pof_attributes);
              type = m->type;
              break;
            }
            case Oinherit::kind_v:
              line(l + 1, f, "Oinherit\n");
              type = as<Oinherit>(field->pof_desc)->type;
              break;
          }
          // The last field's type is the last child.
          if (k + 1 < t->fields.size())
            core_type(l + 2, f, type);
          else
            last = type, at = l + 2;
        }
        break;
      }
      case Ptyp_class::kind_v: {
        auto* t = as<Ptyp_class>(d);
        line(l, f, "Ptyp_class %a\n", fmt_longident_loc, t->lid);
        last = rest.last_element(l, core_type, f, t->args, at);
        break;
      }
      case Ptyp_alias::kind_v: {
        auto* t = as<Ptyp_alias>(d);
        line(l, f, "Ptyp_alias \"%s\"\n", t->name);
        last = t->type;
        break;
      }
      case Ptyp_variant::kind_v: {
        auto* t = as<Ptyp_variant>(d);
        line(l, f, "Ptyp_variant closed=%a\n", fmt_closed_flag, t->closed);
        list(l, label_x_bool_x_core_type_list, f, t->fields);
        option(
            l,
            [](int i, formatter& f, const arena_list<Asttypes::label>& ls) {
              list(i, string, f, ls);
            },
            f, t->labels);
        break;
      }
      case Ptyp_poly::kind_v: {
        auto* t = as<Ptyp_poly>(d);
        line(l, f, "Ptyp_poly%a\n", typevars, t->vars);
        last = t->type;
        break;
      }
      case Ptyp_package::kind_v: {
        auto& [mty, constraints] = as<Ptyp_package>(d)->package;
        line(l, f, "Ptyp_package %a\n", fmt_longident_loc, mty);
        if (auto* c = rest.list_but_last(l, package_with, f, constraints)) {
          line(l + 1, f, "with type %a\n", fmt_longident_loc, c->first);
          last = c->second, at = l + 1;
        }
        break;
      }
      case Ptyp_extension::kind_v: {
        auto& [name, arg] = as<Ptyp_extension>(d)->ext;
        line(l, f, "Ptyp_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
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

void package_with(int i, formatter& f,
                  const std::pair<loc<const Longident::t*>, const Parsetree::core_type*>& x) {
  line(i, f, "with type %a\n", fmt_longident_loc, x.first);
  core_type(i, f, x.second);
}

// A row field's location is not printed, nor an inherited row's attributes.
void label_x_bool_x_core_type_list(int i, formatter& f, const Parsetree::row_field* x) {
  switch (x->prf_desc->kind) {
    case Rtag::kind_v: {
      auto* t = as<Rtag>(x->prf_desc);
      line(i, f, "Rtag \"%s\" %s\n", t->label.txt, t->constant ? "true" : "false");
      attributes(i + 1, f, x->prf_attributes);
      list(i + 1, core_type, f, t->types);
      break;
    }
    case Rinherit::kind_v:
      line(i, f, "Rinherit\n");
      core_type(i + 1, f, as<Rinherit>(x->prf_desc)->type);
      break;
  }
}

// ---- Patterns ----

void pattern(int i, formatter& f, const Parsetree::pattern* x) {
  chain<Parsetree::pattern> rest;
  for (;;) {
    check_stack();
    line(i, f, "pattern %a\n", fmt_location, x->ppat_loc);
    attributes(i, f, x->ppat_attributes);
    int l = i + 1;
    // The last child, which the loop dumps next at level `at`.
    const Parsetree::pattern* last = nullptr;
    int at = l;
    const pattern_desc* d = x->ppat_desc;
    switch (d->kind) {
      case Ppat_any::kind_v: line(l, f, "Ppat_any\n"); break;
      case Ppat_var::kind_v:
        line(l, f, "Ppat_var %a\n", fmt_string_loc, as<Ppat_var>(d)->name);
        break;
      case Ppat_alias::kind_v: {
        auto* p = as<Ppat_alias>(d);
        line(l, f, "Ppat_alias %a\n", fmt_string_loc, p->name);
        last = p->pat;
        break;
      }
      case Ppat_constant::kind_v:
        line(l, f, "Ppat_constant %a\n", fmt_constant, as<Ppat_constant>(d)->value);
        break;
      case Ppat_interval::kind_v: {
        auto* p = as<Ppat_interval>(d);
        line(l, f, "Ppat_interval %a..%a\n", fmt_constant, p->low, fmt_constant, p->high);
        break;
      }
      case Ppat_tuple::kind_v:
        line(l, f, "Ppat_tuple\n");
        last = rest.last_element(l, pattern, f, as<Ppat_tuple>(d)->pats, at);
        break;
      case Ppat_construct::kind_v: {
        auto* p = as<Ppat_construct>(d);
        line(l, f, "Ppat_construct %a\n", fmt_longident_loc, p->lid);
        if (!p->arg) {
          line(l, f, "None\n");
          break;
        }
        line(l, f, "Some\n");
        list(l + 1, string_loc, f, p->arg->first);
        last = p->arg->second, at = l + 1;
        break;
      }
      case Ppat_variant::kind_v: {
        auto* p = as<Ppat_variant>(d);
        line(l, f, "Ppat_variant \"%s\"\n", p->tag);
        last = rest.option_last(l, f, p->arg, at);
        break;
      }
      case Ppat_record::kind_v: {
        auto* p = as<Ppat_record>(d);
        line(l, f, "Ppat_record %a\n", fmt_closed_flag, p->closed);
        if (auto* field = rest.list_but_last(l, longident_x_pattern, f, p->fields)) {
          line(l + 1, f, "%a\n", fmt_longident_loc, field->first);
          last = field->second, at = l + 2;
        }
        break;
      }
      case Ppat_array::kind_v:
        line(l, f, "Ppat_array\n");
        last = rest.last_element(l, pattern, f, as<Ppat_array>(d)->pats, at);
        break;
      case Ppat_or::kind_v: {
        // Alternatives nest to the left: the right one waits.
        auto* p = as<Ppat_or>(d);
        line(l, f, "Ppat_or\n");
        rest.then(l, p->right);
        last = p->left;
        break;
      }
      case Ppat_constraint::kind_v: {
        auto* p = as<Ppat_constraint>(d);
        line(l, f, "Ppat_constraint\n");
        pattern(l, f, p->pat);
        core_type(l, f, p->type);
        break;
      }
      case Ppat_type::kind_v:
        line(l, f, "Ppat_type\n");
        longident_loc(l, f, as<Ppat_type>(d)->lid);
        break;
      case Ppat_lazy::kind_v:
        line(l, f, "Ppat_lazy\n");
        last = as<Ppat_lazy>(d)->pat;
        break;
      case Ppat_unpack::kind_v:
        line(l, f, "Ppat_unpack %a\n", fmt_str_opt_loc, as<Ppat_unpack>(d)->name);
        break;
      case Ppat_exception::kind_v:
        line(l, f, "Ppat_exception\n");
        last = as<Ppat_exception>(d)->pat;
        break;
      case Ppat_extension::kind_v: {
        auto& [name, arg] = as<Ppat_extension>(d)->ext;
        line(l, f, "Ppat_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        break;
      }
      case Ppat_open::kind_v: {
        // The located identifier brings its own quotes, inside these.
        auto* p = as<Ppat_open>(d);
        line(l, f, "Ppat_open \"%a\"\n", fmt_longident_loc, p->lid);
        last = p->pat;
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

void longident_x_pattern(int i, formatter& f,
                         const std::pair<loc<const Longident::t*>, const Parsetree::pattern*>& x) {
  line(i, f, "%a\n", fmt_longident_loc, x.first);
  pattern(i + 1, f, x.second);
}

}  // namespace

// ---- Expressions ----

void expression(int i, formatter& f, const Parsetree::expression* x) {
  chain<Parsetree::expression> rest;
  for (;;) {
    check_stack();
    line(i, f, "expression %a\n", fmt_location, x->pexp_loc);
    attributes(i, f, x->pexp_attributes);
    int l = i + 1;
    // The last child, which the loop dumps next at level `at`.
    const Parsetree::expression* last = nullptr;
    int at = l;
    const expression_desc* d = x->pexp_desc;
    switch (d->kind) {
      case Pexp_ident::kind_v:
        line(l, f, "Pexp_ident %a\n", fmt_longident_loc, as<Pexp_ident>(d)->lid);
        break;
      case Pexp_constant::kind_v:
        line(l, f, "Pexp_constant %a\n", fmt_constant, as<Pexp_constant>(d)->value);
        break;
      case Pexp_let::kind_v: {
        auto* e = as<Pexp_let>(d);
        line(l, f, "Pexp_let %a\n", fmt_rec_flag, e->rec);
        list(l, value_binding, f, e->bindings);
        last = e->body;
        break;
      }
      case Pexp_function::kind_v:
        line(l, f, "Pexp_function\n");
        last = last_case(l, f, as<Pexp_function>(d)->cases, rest, at);
        break;
      case Pexp_fun::kind_v: {
        auto* e = as<Pexp_fun>(d);
        line(l, f, "Pexp_fun\n");
        arg_label(l, f, e->label);
        option(l, expression, f, e->default_);
        pattern(l, f, e->pat);
        last = e->body;
        break;
      }
      case Pexp_apply::kind_v: {
        auto* e = as<Pexp_apply>(d);
        line(l, f, "Pexp_apply\n");
        expression(l, f, e->fn);
        if (auto* a = rest.list_but_last(l, label_x_expression, f, e->args)) {
          arg_head(l + 1, f, a->first);
          last = a->second, at = l + 2;
        }
        break;
      }
      case Pexp_match::kind_v: {
        auto* e = as<Pexp_match>(d);
        line(l, f, "Pexp_match\n");
        expression(l, f, e->exp);
        last = last_case(l, f, e->cases, rest, at);
        break;
      }
      case Pexp_try::kind_v: {
        auto* e = as<Pexp_try>(d);
        line(l, f, "Pexp_try\n");
        expression(l, f, e->exp);
        last = last_case(l, f, e->cases, rest, at);
        break;
      }
      case Pexp_tuple::kind_v:
        line(l, f, "Pexp_tuple\n");
        last = rest.last_element(l, expression, f, as<Pexp_tuple>(d)->exps, at);
        break;
      case Pexp_construct::kind_v: {
        auto* e = as<Pexp_construct>(d);
        line(l, f, "Pexp_construct %a\n", fmt_longident_loc, e->lid);
        last = rest.option_last(l, f, e->arg, at);
        break;
      }
      case Pexp_variant::kind_v: {
        auto* e = as<Pexp_variant>(d);
        line(l, f, "Pexp_variant \"%s\"\n", e->tag);
        last = rest.option_last(l, f, e->arg, at);
        break;
      }
      case Pexp_record::kind_v: {
        auto* e = as<Pexp_record>(d);
        line(l, f, "Pexp_record\n");
        list(l, longident_x_expression, f, e->fields);
        last = rest.option_last(l, f, e->base, at);
        break;
      }
      case Pexp_field::kind_v: {
        auto* e = as<Pexp_field>(d);
        line(l, f, "Pexp_field\n");
        expression(l, f, e->exp);
        longident_loc(l, f, e->field);
        break;
      }
      case Pexp_setfield::kind_v: {
        auto* e = as<Pexp_setfield>(d);
        line(l, f, "Pexp_setfield\n");
        expression(l, f, e->record);
        longident_loc(l, f, e->field);
        last = e->value;
        break;
      }
      case Pexp_array::kind_v:
        line(l, f, "Pexp_array\n");
        last = rest.last_element(l, expression, f, as<Pexp_array>(d)->exps, at);
        break;
      case Pexp_ifthenelse::kind_v: {
        auto* e = as<Pexp_ifthenelse>(d);
        line(l, f, "Pexp_ifthenelse\n");
        expression(l, f, e->cond);
        expression(l, f, e->then_exp);
        last = rest.option_last(l, f, e->else_exp, at);
        break;
      }
      case Pexp_sequence::kind_v: {
        auto* e = as<Pexp_sequence>(d);
        line(l, f, "Pexp_sequence\n");
        expression(l, f, e->first);
        last = e->second;
        break;
      }
      case Pexp_while::kind_v: {
        auto* e = as<Pexp_while>(d);
        line(l, f, "Pexp_while\n");
        expression(l, f, e->cond);
        last = e->body;
        break;
      }
      case Pexp_for::kind_v: {
        auto* e = as<Pexp_for>(d);
        line(l, f, "Pexp_for %a\n", fmt_direction_flag, e->direction);
        pattern(l, f, e->pat);
        expression(l, f, e->start);
        expression(l, f, e->stop);
        last = e->body;
        break;
      }
      case Pexp_constraint::kind_v: {
        auto* e = as<Pexp_constraint>(d);
        line(l, f, "Pexp_constraint\n");
        expression(l, f, e->exp);
        core_type(l, f, e->type);
        break;
      }
      case Pexp_coerce::kind_v: {
        auto* e = as<Pexp_coerce>(d);
        line(l, f, "Pexp_coerce\n");
        expression(l, f, e->exp);
        option(l, core_type, f, e->from);
        core_type(l, f, e->to);
        break;
      }
      case Pexp_send::kind_v: {
        auto* e = as<Pexp_send>(d);
        line(l, f, "Pexp_send \"%s\"\n", e->method.txt);
        last = e->exp;
        break;
      }
      case Pexp_new::kind_v:
        line(l, f, "Pexp_new %a\n", fmt_longident_loc, as<Pexp_new>(d)->lid);
        break;
      case Pexp_setinstvar::kind_v: {
        auto* e = as<Pexp_setinstvar>(d);
        line(l, f, "Pexp_setinstvar %a\n", fmt_string_loc, e->name);
        last = e->value;
        break;
      }
      case Pexp_override::kind_v:
        line(l, f, "Pexp_override\n");
        list(l, string_x_expression, f, as<Pexp_override>(d)->fields);
        break;
      case Pexp_letmodule::kind_v: {
        auto* e = as<Pexp_letmodule>(d);
        line(l, f, "Pexp_letmodule %a\n", fmt_str_opt_loc, e->name);
        module_expr(l, f, e->mod);
        last = e->body;
        break;
      }
      case Pexp_letexception::kind_v: {
        auto* e = as<Pexp_letexception>(d);
        line(l, f, "Pexp_letexception\n");
        extension_constructor(l, f, e->constructor);
        last = e->body;
        break;
      }
      case Pexp_assert::kind_v:
        line(l, f, "Pexp_assert\n");
        last = as<Pexp_assert>(d)->exp;
        break;
      case Pexp_lazy::kind_v:
        line(l, f, "Pexp_lazy\n");
        last = as<Pexp_lazy>(d)->exp;
        break;
      case Pexp_poly::kind_v: {
        auto* e = as<Pexp_poly>(d);
        line(l, f, "Pexp_poly\n");
        expression(l, f, e->exp);
        option(l, core_type, f, e->type);
        break;
      }
      case Pexp_object::kind_v:
        line(l, f, "Pexp_object\n");
        class_structure(l, f, as<Pexp_object>(d)->body);
        break;
      case Pexp_newtype::kind_v: {
        auto* e = as<Pexp_newtype>(d);
        line(l, f, "Pexp_newtype \"%s\"\n", e->name.txt);
        last = e->body;
        break;
      }
      case Pexp_pack::kind_v:
        line(l, f, "Pexp_pack\n");
        module_expr(l, f, as<Pexp_pack>(d)->mod);
        break;
      case Pexp_open::kind_v: {
        // The open declaration's own location and attributes are left out.
        auto* e = as<Pexp_open>(d);
        line(l, f, "Pexp_open %a\n", fmt_override_flag, e->decl->popen_override);
        module_expr(l, f, e->decl->popen_expr);
        last = e->body;
        break;
      }
      case Pexp_letop::kind_v: {
        const letop* op = as<Pexp_letop>(d)->op;
        line(l, f, "Pexp_letop\n");
        binding_op(l, f, op->let_);
        list(l, binding_op, f, op->ands);
        last = op->body;
        break;
      }
      case Pexp_extension::kind_v: {
        auto& [name, arg] = as<Pexp_extension>(d)->ext;
        line(l, f, "Pexp_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        break;
      }
      case Pexp_unreachable::kind_v: line(l, f, "Pexp_unreachable"); break;
    }
    if (last) {
      i = at, x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

namespace {

// A case but its right-hand side.
void case_head(int i, formatter& f, const Parsetree::case_* x) {
  line(i, f, "<case>\n");
  pattern(i + 1, f, x->pc_lhs);
  if (x->pc_guard) {
    line(i + 1, f, "<when>\n");
    expression(i + 2, f, *x->pc_guard);
  }
}

void case_(int i, formatter& f, const Parsetree::case_* x) {
  case_head(i, f, x);
  expression(i + 1, f, x->pc_rhs);
}

const Parsetree::expression* last_case(int i, formatter& f,
                                       const arena_list<const Parsetree::case_*>& cases,
                                       chain<Parsetree::expression>& rest, int& at) {
  const Parsetree::case_* const* last = rest.list_but_last(i, case_, f, cases);
  if (!last) return nullptr;
  case_head(i + 1, f, *last);
  at = i + 2;
  return (*last)->pc_rhs;
}

void value_binding(int i, formatter& f, const Parsetree::value_binding* x) {
  line(i, f, "<def>\n");
  attributes(i + 1, f, x->pvb_attributes);
  pattern(i + 1, f, x->pvb_pat);
  expression(i + 1, f, x->pvb_expr);
}

void binding_op(int i, formatter& f, const Parsetree::binding_op* x) {
  line(i, f, "<binding_op> %a %a", fmt_string_loc, x->pbop_op, fmt_location, x->pbop_loc);
  pattern(i + 1, f, x->pbop_pat);
  expression(i + 1, f, x->pbop_exp);
}

// An argument but its expression.
void arg_head(int i, formatter& f, const Asttypes::arg_label* label) {
  line(i, f, "<arg>\n");
  arg_label(i, f, label);
}

void label_x_expression(
    int i, formatter& f,
    const std::pair<const Asttypes::arg_label*, const Parsetree::expression*>& x) {
  arg_head(i, f, x.first);
  expression(i + 1, f, x.second);
}

void longident_x_expression(
    int i, formatter& f,
    const std::pair<loc<const Longident::t*>, const Parsetree::expression*>& x) {
  line(i, f, "%a\n", fmt_longident_loc, x.first);
  expression(i + 1, f, x.second);
}

void string_x_expression(int i, formatter& f,
                         const std::pair<loc<arena_string>, const Parsetree::expression*>& x) {
  line(i, f, "<override> %a\n", fmt_string_loc, x.first);
  expression(i + 1, f, x.second);
}

// ---- Type, extension and value declarations ----

void value_description(int i, formatter& f, const Parsetree::value_description* x) {
  line(i, f, "value_description %a %a\n", fmt_string_loc, x->pval_name, fmt_location,
       x->pval_loc);
  attributes(i, f, x->pval_attributes);
  core_type(i + 1, f, x->pval_type);
  list(i + 1, string, f, x->pval_prim);
}

// Variance and injectivity are not printed.
void type_parameter(int i, formatter& f,
                    const std::pair<const Parsetree::core_type*,
                                    std::pair<Asttypes::variance, Asttypes::injectivity>>& x) {
  core_type(i, f, x.first);
}

void type_declaration(int i, formatter& f, const Parsetree::type_declaration* x) {
  line(i, f, "type_declaration %a %a\n", fmt_string_loc, x->ptype_name, fmt_location,
       x->ptype_loc);
  attributes(i, f, x->ptype_attributes);
  int l = i + 1;
  line(l, f, "ptype_params =\n");
  list(l + 1, type_parameter, f, x->ptype_params);
  line(l, f, "ptype_cstrs =\n");
  list(l + 1, core_type_x_core_type_x_location, f, x->ptype_cstrs);
  line(l, f, "ptype_kind =\n");
  type_kind(l + 1, f, x->ptype_kind);
  line(l, f, "ptype_private = %a\n", fmt_private_flag, x->ptype_private);
  line(l, f, "ptype_manifest =\n");
  option(l + 1, core_type, f, x->ptype_manifest);
}

void core_type_x_core_type_x_location(
    int i, formatter& f,
    const std::tuple<const Parsetree::core_type*, const Parsetree::core_type*, Location::t>& x) {
  auto& [t1, t2, loc] = x;
  line(i, f, "<constraint> %a\n", fmt_location, loc);
  core_type(i + 1, f, t1);
  core_type(i + 1, f, t2);
}

void type_kind(int i, formatter& f, const Parsetree::type_kind* x) {
  switch (x->kind) {
    case Ptype_abstract::kind_v: line(i, f, "Ptype_abstract\n"); break;
    case Ptype_variant::kind_v:
      line(i, f, "Ptype_variant\n");
      list(i + 1, constructor_decl, f, as<Ptype_variant>(x)->constructors);
      break;
    case Ptype_record::kind_v:
      line(i, f, "Ptype_record\n");
      list(i + 1, label_decl, f, as<Ptype_record>(x)->labels);
      break;
    case Ptype_open::kind_v: line(i, f, "Ptype_open\n"); break;
  }
}

void constructor_decl(int i, formatter& f, const Parsetree::constructor_declaration* x) {
  line(i, f, "%a\n", fmt_location, x->pcd_loc);
  line(i + 1, f, "%a\n", fmt_string_loc, x->pcd_name);
  if (!x->pcd_vars.empty()) line(i + 1, f, "pcd_vars =%a\n", typevars, x->pcd_vars);
  attributes(i, f, x->pcd_attributes);
  constructor_arguments(i + 1, f, x->pcd_args);
  option(i + 1, core_type, f, x->pcd_res);
}

void constructor_arguments(int i, formatter& f, const Parsetree::constructor_arguments* x) {
  switch (x->kind) {
    case Pcstr_tuple::kind_v: list(i, core_type, f, as<Pcstr_tuple>(x)->types); break;
    case Pcstr_record::kind_v: list(i, label_decl, f, as<Pcstr_record>(x)->labels); break;
  }
}

void label_decl(int i, formatter& f, const Parsetree::label_declaration* x) {
  line(i, f, "%a\n", fmt_location, x->pld_loc);
  attributes(i, f, x->pld_attributes);
  line(i + 1, f, "%a\n", fmt_mutable_flag, x->pld_mutable);
  line(i + 1, f, "%a", fmt_string_loc, x->pld_name);
  core_type(i + 1, f, x->pld_type);
}

// The extension's location is not printed.
void type_extension(int i, formatter& f, const Parsetree::type_extension* x) {
  line(i, f, "type_extension\n");
  attributes(i, f, x->ptyext_attributes);
  int l = i + 1;
  line(l, f, "ptyext_path = %a\n", fmt_longident_loc, x->ptyext_path);
  line(l, f, "ptyext_params =\n");
  list(l + 1, type_parameter, f, x->ptyext_params);
  line(l, f, "ptyext_constructors =\n");
  list(l + 1, extension_constructor, f, x->ptyext_constructors);
  line(l, f, "ptyext_private = %a\n", fmt_private_flag, x->ptyext_private);
}

// Its location is not printed.
void type_exception(int i, formatter& f, const Parsetree::type_exception* x) {
  line(i, f, "type_exception\n");
  attributes(i, f, x->ptyexn_attributes);
  line(i + 1, f, "ptyext_constructor =\n");
  extension_constructor(i + 2, f, x->ptyext_constructor);
}

void extension_constructor(int i, formatter& f, const Parsetree::extension_constructor* x) {
  line(i, f, "extension_constructor %a\n", fmt_location, x->pext_loc);
  attributes(i, f, x->pext_attributes);
  line(i + 1, f, "pext_name = \"%s\"\n", x->pext_name.txt);
  line(i + 1, f, "pext_kind =\n");
  extension_constructor_kind(i + 2, f, x->pext_kind);
}

void extension_constructor_kind(int i, formatter& f,
                                const Parsetree::extension_constructor_kind* x) {
  switch (x->kind) {
    case Pext_decl::kind_v: {
      auto* k = as<Pext_decl>(x);
      line(i, f, "Pext_decl\n");
      if (!k->vars.empty()) line(i + 1, f, "vars%a\n", typevars, k->vars);
      constructor_arguments(i + 1, f, k->args);
      option(i + 1, core_type, f, k->res);
      break;
    }
    case Pext_rebind::kind_v:
      line(i, f, "Pext_rebind\n");
      line(i + 1, f, "%a\n", fmt_longident_loc, as<Pext_rebind>(x)->lid);
      break;
  }
}

// ---- The class language ----

void class_type(int i, formatter& f, const Parsetree::class_type* x) {
  // The result of an arrow and the body of an open are dumped by the next round, at `l`.
  for (;;) {
    check_stack();
    line(i, f, "class_type %a\n", fmt_location, x->pcty_loc);
    attributes(i, f, x->pcty_attributes);
    int l = i + 1;
    const class_type_desc* d = x->pcty_desc;
    switch (d->kind) {
      case Pcty_constr::kind_v: {
        auto* c = as<Pcty_constr>(d);
        line(l, f, "Pcty_constr %a\n", fmt_longident_loc, c->lid);
        list(l, core_type, f, c->args);
        return;
      }
      case Pcty_signature::kind_v:
        line(l, f, "Pcty_signature\n");
        class_signature(l, f, as<Pcty_signature>(d)->body);
        return;
      case Pcty_arrow::kind_v: {
        auto* c = as<Pcty_arrow>(d);
        line(l, f, "Pcty_arrow\n");
        arg_label(l, f, c->label);
        core_type(l, f, c->arg);
        i = l, x = c->res;
        break;
      }
      case Pcty_extension::kind_v: {
        auto& [name, arg] = as<Pcty_extension>(d)->ext;
        line(l, f, "Pcty_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        return;
      }
      case Pcty_open::kind_v: {
        auto* c = as<Pcty_open>(d);
        line(l, f, "Pcty_open %a %a\n", fmt_override_flag, c->decl->popen_override,
             fmt_longident_loc, c->decl->popen_expr);
        i = l, x = c->body;
        break;
      }
    }
  }
}

void class_signature(int i, formatter& f, const Parsetree::class_signature* x) {
  line(i, f, "class_signature\n");
  core_type(i + 1, f, x->pcsig_self);
  list(i + 1, class_type_field, f, x->pcsig_fields);
}

// Fields print their attributes one level deeper than the other classes do.
void class_type_field(int i, formatter& f, const Parsetree::class_type_field* x) {
  check_stack();
  line(i, f, "class_type_field %a\n", fmt_location, x->pctf_loc);
  attributes(i + 1, f, x->pctf_attributes);
  int l = i + 1;
  const class_type_field_desc* d = x->pctf_desc;
  switch (d->kind) {
    case Pctf_inherit::kind_v:
      line(l, f, "Pctf_inherit\n");
      class_type(l, f, as<Pctf_inherit>(d)->type);
      break;
    case Pctf_val::kind_v: {
      auto& [name, mut, virt, type] = as<Pctf_val>(d)->value;
      line(l, f, "Pctf_val \"%s\" %a %a\n", name.txt, fmt_mutable_flag, mut, fmt_virtual_flag,
           virt);
      core_type(l + 1, f, type);
      break;
    }
    case Pctf_method::kind_v: {
      auto& [name, priv, virt, type] = as<Pctf_method>(d)->value;
      line(l, f, "Pctf_method \"%s\" %a %a\n", name.txt, fmt_private_flag, priv,
           fmt_virtual_flag, virt);
      core_type(l + 1, f, type);
      break;
    }
    case Pctf_constraint::kind_v: {
      auto& [t1, t2] = as<Pctf_constraint>(d)->value;
      line(l, f, "Pctf_constraint\n");
      core_type(l + 1, f, t1);
      core_type(l + 1, f, t2);
      break;
    }
    case Pctf_attribute::kind_v:
      attribute(l, f, "Pctf_attribute", as<Pctf_attribute>(d)->attr);
      break;
    case Pctf_extension::kind_v: {
      auto& [name, arg] = as<Pctf_extension>(d)->ext;
      line(l, f, "Pctf_extension \"%s\"\n", name.txt);
      payload(l, f, arg);
      break;
    }
  }
}

template <class Body>
void class_infos(int i, formatter& f, std::string_view what,
                 const Parsetree::class_infos<Body>* x, void (*body)(int, formatter&, Body)) {
  line(i, f, "%s %a\n", what, fmt_location, x->pci_loc);
  attributes(i, f, x->pci_attributes);
  int l = i + 1;
  line(l, f, "pci_virt = %a\n", fmt_virtual_flag, x->pci_virt);
  line(l, f, "pci_params =\n");
  list(l + 1, type_parameter, f, x->pci_params);
  line(l, f, "pci_name = %a\n", fmt_string_loc, x->pci_name);
  line(l, f, "pci_expr =\n");
  body(l + 1, f, x->pci_expr);
}

void class_description(int i, formatter& f, const Parsetree::class_description* x) {
  class_infos(i, f, "class_description", x, class_type);
}

void class_type_declaration(int i, formatter& f, const Parsetree::class_type_declaration* x) {
  class_infos(i, f, "class_type_declaration", x, class_type);
}

void class_declaration(int i, formatter& f, const Parsetree::class_declaration* x) {
  class_infos(i, f, "class_declaration", x, class_expr);
}

void class_expr(int i, formatter& f, const Parsetree::class_expr* x) {
  // The body of a function, a let or an open is dumped by the next round, at `l`.
  for (;;) {
    check_stack();
    line(i, f, "class_expr %a\n", fmt_location, x->pcl_loc);
    attributes(i, f, x->pcl_attributes);
    int l = i + 1;
    const class_expr_desc* d = x->pcl_desc;
    switch (d->kind) {
      case Pcl_constr::kind_v: {
        auto* c = as<Pcl_constr>(d);
        line(l, f, "Pcl_constr %a\n", fmt_longident_loc, c->lid);
        list(l, core_type, f, c->args);
        return;
      }
      case Pcl_structure::kind_v:
        line(l, f, "Pcl_structure\n");
        class_structure(l, f, as<Pcl_structure>(d)->body);
        return;
      case Pcl_fun::kind_v: {
        auto* c = as<Pcl_fun>(d);
        line(l, f, "Pcl_fun\n");
        arg_label(l, f, c->label);
        option(l, expression, f, c->default_);
        pattern(l, f, c->pat);
        i = l, x = c->body;
        break;
      }
      case Pcl_apply::kind_v: {
        auto* c = as<Pcl_apply>(d);
        line(l, f, "Pcl_apply\n");
        class_expr(l, f, c->fn);
        list(l, label_x_expression, f, c->args);
        return;
      }
      case Pcl_let::kind_v: {
        auto* c = as<Pcl_let>(d);
        line(l, f, "Pcl_let %a\n", fmt_rec_flag, c->rec);
        list(l, value_binding, f, c->bindings);
        i = l, x = c->body;
        break;
      }
      case Pcl_constraint::kind_v: {
        auto* c = as<Pcl_constraint>(d);
        line(l, f, "Pcl_constraint\n");
        class_expr(l, f, c->cl);
        class_type(l, f, c->type);
        return;
      }
      case Pcl_extension::kind_v: {
        auto& [name, arg] = as<Pcl_extension>(d)->ext;
        line(l, f, "Pcl_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        return;
      }
      case Pcl_open::kind_v: {
        auto* c = as<Pcl_open>(d);
        line(l, f, "Pcl_open %a %a\n", fmt_override_flag, c->decl->popen_override,
             fmt_longident_loc, c->decl->popen_expr);
        i = l, x = c->body;
        break;
      }
    }
  }
}

void class_structure(int i, formatter& f, const Parsetree::class_structure* x) {
  line(i, f, "class_structure\n");
  pattern(i + 1, f, x->pcstr_self);
  list(i + 1, class_field, f, x->pcstr_fields);
}

void class_field(int i, formatter& f, const Parsetree::class_field* x) {
  check_stack();
  line(i, f, "class_field %a\n", fmt_location, x->pcf_loc);
  attributes(i + 1, f, x->pcf_attributes);
  int l = i + 1;
  const class_field_desc* d = x->pcf_desc;
  switch (d->kind) {
    case Pcf_inherit::kind_v: {
      auto* c = as<Pcf_inherit>(d);
      line(l, f, "Pcf_inherit %a\n", fmt_override_flag, c->override);
      class_expr(l + 1, f, c->cl);
      option(l + 1, string_loc, f, c->alias);
      break;
    }
    case Pcf_val::kind_v: {
      auto& [name, mut, kind] = as<Pcf_val>(d)->value;
      line(l, f, "Pcf_val %a\n", fmt_mutable_flag, mut);
      line(l + 1, f, "%a\n", fmt_string_loc, name);
      class_field_kind(l + 1, f, kind);
      break;
    }
    case Pcf_method::kind_v: {
      auto& [name, priv, kind] = as<Pcf_method>(d)->value;
      line(l, f, "Pcf_method %a\n", fmt_private_flag, priv);
      line(l + 1, f, "%a\n", fmt_string_loc, name);
      class_field_kind(l + 1, f, kind);
      break;
    }
    case Pcf_constraint::kind_v: {
      auto& [t1, t2] = as<Pcf_constraint>(d)->value;
      line(l, f, "Pcf_constraint\n");
      core_type(l + 1, f, t1);
      core_type(l + 1, f, t2);
      break;
    }
    case Pcf_initializer::kind_v:
      line(l, f, "Pcf_initializer\n");
      expression(l + 1, f, as<Pcf_initializer>(d)->exp);
      break;
    case Pcf_attribute::kind_v: attribute(l, f, "Pcf_attribute", as<Pcf_attribute>(d)->attr); break;
    case Pcf_extension::kind_v: {
      auto& [name, arg] = as<Pcf_extension>(d)->ext;
      line(l, f, "Pcf_extension \"%s\"\n", name.txt);
      payload(l, f, arg);
      break;
    }
  }
}

void class_field_kind(int i, formatter& f, const Parsetree::class_field_kind* x) {
  switch (x->kind) {
    case Field_virtual::kind_v:
      line(i, f, "Virtual\n");
      core_type(i, f, as<Field_virtual>(x)->type);
      break;
    case Field_concrete::kind_v: {
      auto* k = as<Field_concrete>(x);
      line(i, f, "Concrete %a\n", fmt_override_flag, k->override);
      expression(i, f, k->exp);
      break;
    }
  }
}

// ---- The module language ----

void module_type(int i, formatter& f, const Parsetree::module_type* x) {
  // A functor's result is dumped by the next round, at the same level.
  for (;;) {
    check_stack();
    line(i, f, "module_type %a\n", fmt_location, x->pmty_loc);
    attributes(i, f, x->pmty_attributes);
    int l = i + 1;
    const module_type_desc* d = x->pmty_desc;
    switch (d->kind) {
      case Pmty_ident::kind_v:
        line(l, f, "Pmty_ident %a\n", fmt_longident_loc, as<Pmty_ident>(d)->lid);
        return;
      case Pmty_signature::kind_v:
        line(l, f, "Pmty_signature\n");
        signature(l, f, as<Pmty_signature>(d)->items);
        return;
      case Pmty_functor::kind_v: {
        auto* m = as<Pmty_functor>(d);
        if (auto* p = dyn_as<Named>(m->param)) {
          line(l, f, "Pmty_functor %a\n", fmt_str_opt_loc, p->name);
          module_type(l, f, p->mty);
        } else {
          line(l, f, "Pmty_functor ()\n");
        }
        i = l, x = m->result;
        break;
      }
      case Pmty_with::kind_v: {
        auto* m = as<Pmty_with>(d);
        line(l, f, "Pmty_with\n");
        module_type(l, f, m->mty);
        list(l, with_constraint, f, m->constraints);
        return;
      }
      case Pmty_typeof::kind_v:
        line(l, f, "Pmty_typeof\n");
        module_expr(l, f, as<Pmty_typeof>(d)->mod);
        return;
      case Pmty_extension::kind_v: {
        auto& [name, arg] = as<Pmty_extension>(d)->ext;
        line(l, f, "Pmty_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        return;
      }
      case Pmty_alias::kind_v:
        line(l, f, "Pmty_alias %a\n", fmt_longident_loc, as<Pmty_alias>(d)->lid);
        return;
    }
  }
}

void signature(int i, formatter& f, const Parsetree::signature& x) {
  list(i, signature_item, f, x);
}

void signature_item(int i, formatter& f, const Parsetree::signature_item* x) {
  check_stack();
  line(i, f, "signature_item %a\n", fmt_location, x->psig_loc);
  int l = i + 1;
  const signature_item_desc* d = x->psig_desc;
  switch (d->kind) {
    case Psig_value::kind_v:
      line(l, f, "Psig_value\n");
      value_description(l, f, as<Psig_value>(d)->decl);
      break;
    case Psig_type::kind_v: {
      auto* s = as<Psig_type>(d);
      line(l, f, "Psig_type %a\n", fmt_rec_flag, s->rec);
      list(l, type_declaration, f, s->decls);
      break;
    }
    case Psig_typesubst::kind_v:
      line(l, f, "Psig_typesubst\n");
      list(l, type_declaration, f, as<Psig_typesubst>(d)->decls);
      break;
    case Psig_typext::kind_v:
      line(l, f, "Psig_typext\n");
      type_extension(l, f, as<Psig_typext>(d)->decl);
      break;
    case Psig_exception::kind_v:
      line(l, f, "Psig_exception\n");
      type_exception(l, f, as<Psig_exception>(d)->decl);
      break;
    case Psig_module::kind_v: {
      const Parsetree::module_declaration* md = as<Psig_module>(d)->decl;
      line(l, f, "Psig_module %a\n", fmt_str_opt_loc, md->pmd_name);
      attributes(l, f, md->pmd_attributes);
      module_type(l, f, md->pmd_type);
      break;
    }
    case Psig_modsubst::kind_v: {
      const module_substitution* ms = as<Psig_modsubst>(d)->decl;
      line(l, f, "Psig_modsubst %a = %a\n", fmt_string_loc, ms->pms_name, fmt_longident_loc,
           ms->pms_manifest);
      attributes(l, f, ms->pms_attributes);
      break;
    }
    case Psig_recmodule::kind_v:
      line(l, f, "Psig_recmodule\n");
      list(l, module_declaration, f, as<Psig_recmodule>(d)->decls);
      break;
    case Psig_modtype::kind_v: {
      const module_type_declaration* md = as<Psig_modtype>(d)->decl;
      line(l, f, "Psig_modtype %a\n", fmt_string_loc, md->pmtd_name);
      attributes(l, f, md->pmtd_attributes);
      modtype_declaration(l, f, md->pmtd_type);
      break;
    }
    case Psig_modtypesubst::kind_v: {
      const module_type_declaration* md = as<Psig_modtypesubst>(d)->decl;
      line(l, f, "Psig_modtypesubst %a\n", fmt_string_loc, md->pmtd_name);
      attributes(l, f, md->pmtd_attributes);
      modtype_declaration(l, f, md->pmtd_type);
      break;
    }
    case Psig_open::kind_v: {
      const open_description* od = as<Psig_open>(d)->decl;
      line(l, f, "Psig_open %a %a\n", fmt_override_flag, od->popen_override, fmt_longident_loc,
           od->popen_expr);
      attributes(l, f, od->popen_attributes);
      break;
    }
    case Psig_include::kind_v: {
      // The module type comes before the attributes here, after them in Pstr_include.
      const include_description* incl = as<Psig_include>(d)->decl;
      line(l, f, "Psig_include\n");
      module_type(l, f, incl->pincl_mod);
      attributes(l, f, incl->pincl_attributes);
      break;
    }
    case Psig_class::kind_v:
      line(l, f, "Psig_class\n");
      list(l, class_description, f, as<Psig_class>(d)->decls);
      break;
    case Psig_class_type::kind_v:
      line(l, f, "Psig_class_type\n");
      list(l, class_type_declaration, f, as<Psig_class_type>(d)->decls);
      break;
    case Psig_attribute::kind_v:
      attribute(l, f, "Psig_attribute", as<Psig_attribute>(d)->attr);
      break;
    case Psig_extension::kind_v: {
      auto* s = as<Psig_extension>(d);
      line(l, f, "Psig_extension \"%s\"\n", s->ext.first.txt);
      attributes(l, f, s->attrs);
      payload(l, f, s->ext.second);
      break;
    }
  }
}

void modtype_declaration(int i, formatter& f,
                         const std::optional<const Parsetree::module_type*>& x) {
  if (x)
    module_type(i + 1, f, *x);
  else
    line(i, f, "#abstract");
}

void module_declaration(int i, formatter& f, const Parsetree::module_declaration* x) {
  str_opt_loc(i, f, x->pmd_name);
  attributes(i, f, x->pmd_attributes);
  module_type(i + 1, f, x->pmd_type);
}

void with_constraint(int i, formatter& f, const Parsetree::with_constraint* x) {
  switch (x->kind) {
    case Pwith_type::kind_v: {
      auto* w = as<Pwith_type>(x);
      line(i, f, "Pwith_type %a\n", fmt_longident_loc, w->lid);
      type_declaration(i + 1, f, w->decl);
      break;
    }
    case Pwith_module::kind_v: {
      auto* w = as<Pwith_module>(x);
      line(i, f, "Pwith_module %a = %a\n", fmt_longident_loc, w->lid, fmt_longident_loc,
           w->target);
      break;
    }
    case Pwith_modtype::kind_v: {
      auto* w = as<Pwith_modtype>(x);
      line(i, f, "Pwith_modtype %a\n", fmt_longident_loc, w->lid);
      module_type(i + 1, f, w->mty);
      break;
    }
    case Pwith_modtypesubst::kind_v: {
      auto* w = as<Pwith_modtypesubst>(x);
      line(i, f, "Pwith_modtypesubst %a\n", fmt_longident_loc, w->lid);
      module_type(i + 1, f, w->mty);
      break;
    }
    case Pwith_typesubst::kind_v: {
      auto* w = as<Pwith_typesubst>(x);
      line(i, f, "Pwith_typesubst %a\n", fmt_longident_loc, w->lid);
      type_declaration(i + 1, f, w->decl);
      break;
    }
    case Pwith_modsubst::kind_v: {
      auto* w = as<Pwith_modsubst>(x);
      line(i, f, "Pwith_modsubst %a = %a\n", fmt_longident_loc, w->lid, fmt_longident_loc,
           w->target);
      break;
    }
  }
}

void module_expr(int i, formatter& f, const Parsetree::module_expr* x) {
  chain<Parsetree::module_expr> rest;
  for (;;) {
    check_stack();
    line(i, f, "module_expr %a\n", fmt_location, x->pmod_loc);
    attributes(i, f, x->pmod_attributes);
    int l = i + 1;
    // The last child (or the first of an application), which the loop dumps next at level `l`.
    const Parsetree::module_expr* last = nullptr;
    const module_expr_desc* d = x->pmod_desc;
    switch (d->kind) {
      case Pmod_ident::kind_v:
        line(l, f, "Pmod_ident %a\n", fmt_longident_loc, as<Pmod_ident>(d)->lid);
        break;
      case Pmod_structure::kind_v:
        line(l, f, "Pmod_structure\n");
        structure(l, f, as<Pmod_structure>(d)->items);
        break;
      case Pmod_functor::kind_v: {
        auto* m = as<Pmod_functor>(d);
        if (auto* p = dyn_as<Named>(m->param)) {
          line(l, f, "Pmod_functor %a\n", fmt_str_opt_loc, p->name);
          module_type(l, f, p->mty);
        } else {
          line(l, f, "Pmod_functor ()\n");
        }
        last = m->body;
        break;
      }
      case Pmod_apply::kind_v: {
        // Applications nest to the left: the argument waits.
        auto* m = as<Pmod_apply>(d);
        line(l, f, "Pmod_apply\n");
        rest.then(l, m->argument);
        last = m->functor;
        break;
      }
      case Pmod_constraint::kind_v: {
        auto* m = as<Pmod_constraint>(d);
        line(l, f, "Pmod_constraint\n");
        module_expr(l, f, m->mod);
        module_type(l, f, m->mty);
        break;
      }
      case Pmod_unpack::kind_v:
        line(l, f, "Pmod_unpack\n");
        expression(l, f, as<Pmod_unpack>(d)->exp);
        break;
      case Pmod_extension::kind_v: {
        auto& [name, arg] = as<Pmod_extension>(d)->ext;
        line(l, f, "Pmod_extension \"%s\"\n", name.txt);
        payload(l, f, arg);
        break;
      }
    }
    if (last) {
      i = l, x = last;
    } else if (!rest.next(f, i, x)) {
      return;
    }
  }
}

void structure_item(int i, formatter& f, const Parsetree::structure_item* x) {
  check_stack();
  line(i, f, "structure_item %a\n", fmt_location, x->pstr_loc);
  int l = i + 1;
  const structure_item_desc* d = x->pstr_desc;
  switch (d->kind) {
    case Pstr_eval::kind_v: {
      auto* s = as<Pstr_eval>(d);
      line(l, f, "Pstr_eval\n");
      attributes(l, f, s->attrs);
      expression(l, f, s->exp);
      break;
    }
    case Pstr_value::kind_v: {
      auto* s = as<Pstr_value>(d);
      line(l, f, "Pstr_value %a\n", fmt_rec_flag, s->rec);
      list(l, value_binding, f, s->bindings);
      break;
    }
    case Pstr_primitive::kind_v:
      line(l, f, "Pstr_primitive\n");
      value_description(l, f, as<Pstr_primitive>(d)->decl);
      break;
    case Pstr_type::kind_v: {
      auto* s = as<Pstr_type>(d);
      line(l, f, "Pstr_type %a\n", fmt_rec_flag, s->rec);
      list(l, type_declaration, f, s->decls);
      break;
    }
    case Pstr_typext::kind_v:
      line(l, f, "Pstr_typext\n");
      type_extension(l, f, as<Pstr_typext>(d)->decl);
      break;
    case Pstr_exception::kind_v:
      line(l, f, "Pstr_exception\n");
      type_exception(l, f, as<Pstr_exception>(d)->decl);
      break;
    case Pstr_module::kind_v:
      line(l, f, "Pstr_module\n");
      module_binding(l, f, as<Pstr_module>(d)->binding);
      break;
    case Pstr_recmodule::kind_v:
      line(l, f, "Pstr_recmodule\n");
      list(l, module_binding, f, as<Pstr_recmodule>(d)->bindings);
      break;
    case Pstr_modtype::kind_v: {
      const module_type_declaration* md = as<Pstr_modtype>(d)->decl;
      line(l, f, "Pstr_modtype %a\n", fmt_string_loc, md->pmtd_name);
      attributes(l, f, md->pmtd_attributes);
      modtype_declaration(l, f, md->pmtd_type);
      break;
    }
    case Pstr_open::kind_v: {
      const open_declaration* od = as<Pstr_open>(d)->decl;
      line(l, f, "Pstr_open %a\n", fmt_override_flag, od->popen_override);
      module_expr(l, f, od->popen_expr);
      attributes(l, f, od->popen_attributes);
      break;
    }
    case Pstr_class::kind_v:
      line(l, f, "Pstr_class\n");
      list(l, class_declaration, f, as<Pstr_class>(d)->decls);
      break;
    case Pstr_class_type::kind_v:
      line(l, f, "Pstr_class_type\n");
      list(l, class_type_declaration, f, as<Pstr_class_type>(d)->decls);
      break;
    case Pstr_include::kind_v: {
      const include_declaration* incl = as<Pstr_include>(d)->decl;
      line(l, f, "Pstr_include");
      attributes(l, f, incl->pincl_attributes);
      module_expr(l, f, incl->pincl_mod);
      break;
    }
    case Pstr_attribute::kind_v:
      attribute(l, f, "Pstr_attribute", as<Pstr_attribute>(d)->attr);
      break;
    case Pstr_extension::kind_v: {
      auto* s = as<Pstr_extension>(d);
      line(l, f, "Pstr_extension \"%s\"\n", s->ext.first.txt);
      attributes(l, f, s->attrs);
      payload(l, f, s->ext.second);
      break;
    }
  }
}

void module_binding(int i, formatter& f, const Parsetree::module_binding* x) {
  str_opt_loc(i, f, x->pmb_name);
  attributes(i, f, x->pmb_attributes);
  module_expr(i + 1, f, x->pmb_expr);
}

// ---- Attributes ----

// The attributes of a node whose header is at level i.
void attributes(int i, formatter& f, const Parsetree::attributes& l) {
  for (const Parsetree::attribute* a : l) {
    line(i + 1, f, "attribute \"%s\"\n", a->attr_name.txt);
    payload(i + 2, f, a->attr_payload);
  }
}

// A floating attribute, standing as an item or field of its own.
void attribute(int i, formatter& f, std::string_view constructor, const Parsetree::attribute* a) {
  line(i, f, "%s \"%s\"\n", constructor, a->attr_name.txt);
  payload(i, f, a->attr_payload);
}

// ---- Toplevel phrases ----

// The directive's and the argument's locations are not printed.
void toplevel_phrase(int i, formatter& f, const Parsetree::toplevel_phrase* x) {
  switch (x->kind) {
    case Ptop_def::kind_v:
      line(i, f, "Ptop_def\n");
      list(i + 1, structure_item, f, as<Ptop_def>(x)->items);
      break;
    case Ptop_dir::kind_v: {
      const toplevel_directive* dir = as<Ptop_dir>(x)->dir;
      line(i, f, "Ptop_dir \"%s\"\n", dir->pdir_name.txt);
      if (dir->pdir_arg) directive_argument(i, f, *dir->pdir_arg);
      break;
    }
  }
}

void directive_argument(int i, formatter& f, const Parsetree::directive_argument* x) {
  const directive_argument_desc* d = x->pdira_desc;
  switch (d->kind) {
    case Pdir_string::kind_v: line(i, f, "Pdir_string \"%s\"\n", as<Pdir_string>(d)->text); break;
    case Pdir_int::kind_v: {
      auto* n = as<Pdir_int>(d);
      if (n->suffix)
        line(i, f, "Pdir_int %s%c\n", n->literal, *n->suffix);
      else
        line(i, f, "Pdir_int %s\n", n->literal);
      break;
    }
    case Pdir_ident::kind_v: line(i, f, "Pdir_ident %a\n", fmt_longident, as<Pdir_ident>(d)->lid); break;
    case Pdir_bool::kind_v:
      line(i, f, "Pdir_bool %s\n", as<Pdir_bool>(d)->value ? "true" : "false");
      break;
  }
}

}  // namespace

// ---- Entry points ----

void structure(int i, formatter& f, const Parsetree::structure& x) { list(i, structure_item, f, x); }

void payload(int i, formatter& f, const Parsetree::payload* x) {
  switch (x->kind) {
    case Payload_structure::kind_v: structure(i, f, as<Payload_structure>(x)->items); break;
    case Payload_signature::kind_v: signature(i, f, as<Payload_signature>(x)->items); break;
    case Payload_type::kind_v: core_type(i, f, as<Payload_type>(x)->type); break;
    case Payload_pattern::kind_v: {
      auto* p = as<Payload_pattern>(x);
      pattern(i, f, p->pat);
      if (p->guard) {
        line(i, f, "<when>\n");
        expression(i + 1, f, *p->guard);
      }
      break;
    }
  }
}

void interface(formatter& f, const Parsetree::signature& x) { list(0, signature_item, f, x); }

void implementation(formatter& f, const Parsetree::structure& x) {
  list(0, structure_item, f, x);
}

void top_phrase(formatter& f, const Parsetree::toplevel_phrase* x) { toplevel_phrase(0, f, x); }

}  // namespace tavik::Printast
