/*
 * Decides whether a value, a type declaration or an extension constructor can stand for an
 * expected one; side 1 is what is supplied and side 2 what is expected. The checks run in a fixed
 * order and stop at the first mismatch. Checks of types and extensions return it, with nullopt for
 * success, while the check of values throws Dont_match and otherwise returns the coercion to
 * apply. Type equality in Ctype reports by exception, which is caught here and turned into a
 * mismatch. Lists and type nodes built for a comparison are allocated in the current typing arena.
 */
#include "tavik/typing/inclusion/includecore_decls.h"

#include <string>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_moregen.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/inclusion/includecore_records.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Includecore {

// The mismatch is shown only as an opaque argument; a handler that needs the reason has to read it
// from the exception.
std::string Dont_match::to_string() const {
  return exn_form("Includecore.Dont_match", {Exn_arg::opaque()});
}

namespace {

using Asttypes::private_flag;
using K = Types::type_kind::kind_t;

// `front` in its order, then `back`.
arena_list<type_expr*> concat(arena_list<type_expr*> front, arena_list<type_expr*> back) {
  // of_storage receives just the pointer, so the size requested from list_storage must equal the
  // number of slots filled by the two loops.
  Arena& a = Typing_arena::current();
  type_expr** items = a.list_storage<type_expr*>(front.size() + back.size());
  size_t n = 0;
  for (type_expr* t : front) items[n++] = t;
  for (type_expr* t : back) items[n++] = t;
  return arena_list<type_expr*>::of_storage(items);
}
// Builds a new list; `l` itself is left as it was.
arena_list<type_expr*> cons(type_expr* t, arena_list<type_expr*> l) {
  return concat(Typing_arena::current().make_list({t}), l);
}

// Turns the exception of Ctype::equal into a value, nullopt meaning equal. Callers put parameters
// and types into the same two lists so that variables are paired consistently: ['a; 'a list]
// equals ['b; 'b list] under renaming, but ['a; 'b] does not equal ['c; 'c].
std::optional<Errortrace::equality_error> unequal(const Env::t* env, bool rename,
                                                  arena_list<type_expr*> l1,
                                                  arena_list<type_expr*> l2) {
  // Two empty lists are equal, and the comparison would only set up its tables: the parameters
  // of most declarations.
  if (l1.size() == 0 && l2.size() == 0) return std::nullopt;
  try {
    Ctype::equal(env, rename, l1, l2);
    return std::nullopt;
  } catch (const Ctype::Equality& e) {
    return e.error;
  }
}

// A generic node for the application of a type path to parameters.
type_expr* applied(const Path::t* p, arena_list<type_expr*> params) {
  // Each node gets a fresh, empty memo cell, so it shares no recorded expansion with another
  // application of the same path.
  auto* memo = Typing_arena::current().make<Types::abbrev_memo_cell>(
      constant_node<Types::Memo_empty>());
  return Btype::newgenty(Types::make_desc(Types::Tconstr{.path = p, .args = params, .abbrev = memo}));
}

// False only when `a` holds and `b` does not. The variance checks use it for "whatever one side
// has, the other has too".
bool imp(bool a, bool b) { return !a || b; }

std::string tag_name(interned_string tag) { return std::string(tag.view()); }

}  // namespace

// ---- Values ----

std::optional<primitive_mismatch> primitive_descriptions(const Primitive::description& pd1,
                                                         const Primitive::description& pd2) {
  // Properties are compared one at a time and only the first difference is reported, so a change
  // of both name and arity shows up as Different_names.
  if (pd1.name != pd2.name) return Different_names{};
  if (pd1.arity != pd2.arity) return Different_arities{};
  // The position names the side that is declared without allocation: alloc false on side 1 and
  // true on side 2 gives At_first.
  if (!pd1.alloc && pd2.alloc) return Noalloc_only_at{position::At_first};
  if (pd1.alloc && !pd2.alloc) return Noalloc_only_at{position::At_second};
  if (pd1.native_name != pd2.native_name) return Different_native_names{};
  if (!Primitive::equal_native_repr(pd1.native_repr_res, pd2.native_repr_res))
    return Different_result_repr{};
  // The arities are already known to be equal, so argument lists of different lengths are an
  // internal error and not a user's mismatch. The loop below relies on this when it indexes both
  // lists with one counter.
  if (pd1.native_repr_args.size() != pd2.native_repr_args.size())
    Misc::fatal_error("Includecore.native_repr_args");
  // Positions are reported from 1: if the first arguments agree and the second ones differ, `i` is
  // 1 and the mismatch carries 2.
  for (size_t i = 0; i < pd1.native_repr_args.size(); ++i)
    if (!Primitive::equal_native_repr(pd1.native_repr_args[i], pd2.native_repr_args[i]))
      return Different_argument_repr{static_cast<int>(i + 1)};
  return std::nullopt;
}

// Alerts come first, then the type, then the primitive status, so a value that is wrong in both
// type and kind is reported for its type. Success gives the identity coercion, except when a
// primitive is supplied for an ordinary value.
const Typedtree::module_coercion* value_descriptions(const Location::t& loc, const Env::t* env,
                                                     std::string_view name,
                                                     const Types::value_description* vd1,
                                                     const Types::value_description* vd2) {
  Builtin_attributes::check_alerts_inclusion(vd1->val_loc, vd2->val_loc, loc,
                                             vd1->val_attributes, vd2->val_attributes, name);
  try {
    // The supplied type must be at least as general as the expected one: 'a -> 'a may stand for
    // int -> int, but not the other way round.
    Ctype::moregeneral(env, true, vd1->val_type, vd2->val_type);
  } catch (const Ctype::Moregen& e) {
    throw Dont_match(Value_type_differs{e.error});
  }
  const auto* p1 = dyn_as<Types::Val_primitive>(vd1->val_kind);
  const auto* p2 = dyn_as<Types::Val_primitive>(vd2->val_kind);
  if (p1 && p2) {
    if (auto m = primitive_descriptions(*p1->prim, *p2->prim)) throw Dont_match(Primitive_differs{*m});
    return constant_node<Typedtree::Coerce_identity>();
  }
  // A primitive expected as an ordinary value needs a real coercion. It records the expected type,
  // from side 2, since that is the type at which the primitive is used, but the location of side
  // 1.
  if (p1)
    return Typing_arena::current().make(Typedtree::Coerce_primitive{
        .pc_desc = p1->prim, .pc_type = vd2->val_type, .pc_env = env, .pc_loc = vd1->val_loc});
  // The reverse is refused: a signature that promises a primitive cannot be met by an ordinary
  // value, even if the types agree.
  if (p2) throw Dont_match(Implementation_not_primitive{});
  return constant_node<Typedtree::Coerce_identity>();
}

// ---- Private declarations ----

std::optional<revealed_privacy> privacy_mismatch(const Env::t* env,
                                                 const Types::type_declaration* decl1,
                                                 const Types::type_declaration* decl2) {
  // Privacy matters only when a private declaration is to be made public; the other three
  // combinations pass at once.
  if (decl1->type_private != private_flag::Private || decl2->type_private != private_flag::Public)
    return std::nullopt;
  const K k1 = decl1->type_kind->kind, k2 = decl2->type_kind->kind;
  // Different kinds give no privacy mismatch. This does not accept the pair: type_declarations
  // later calls `kinds`, which rejects them unless the second kind is abstract.
  if (k1 != k2) return std::nullopt;
  switch (k1) {
    case K::Type_record: return revealed_privacy::Reveals_record_constructor;
    case K::Type_variant: return revealed_privacy::Reveals_variant_constructors;
    case K::Type_open: return revealed_privacy::Reveals_extensible_variant;
    case K::Type_abstract: break;
  }
  // Both kinds are abstract from here on. Without a manifest on both sides there is no private
  // abbreviation being made public; with them, `private int` exported as `int` ends in
  // Reveals_abbreviation.
  if (!decl2->type_manifest || !decl1->type_manifest) return std::nullopt;
  type_expr* ty1 = Ctype::expand_head(env, *decl1->type_manifest);
  const Types::type_desc* d = Types::get_desc(ty1);
  // A row that ends in a type constructor instead of a variable belongs to a private row type,
  // which is reported separately from a plain abbreviation. The object case below applies the same
  // test to the rest of the method list.
  if (const auto* v = dyn_as<Types::Tvariant>(d); v && Btype::is_constr_row(true, Types::row_more(v->row)))
    return revealed_privacy::Reveals_row_type;
  if (const auto* o = dyn_as<Types::Tobject>(d);
      o && Btype::is_constr_row(true, Ctype::flatten_fields(o->fields).second))
    return revealed_privacy::Reveals_row_type;
  return revealed_privacy::Reveals_abbreviation;
}

// True for a row position held by a constructor with a simple identifier path that expands to an
// object or variant type. Row variables and dotted paths are refused before any expansion.
bool is_absrow(const Env::t* env, type_expr* ty) {
  const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty));
  if (!c || c->path->kind != Path::Path_ident::kind_v) return false;
  const Types::type_desc* d = Types::get_desc(Ctype::expand_head(env, ty));
  return d->kind == Types::type_desc::kind_t::Tobject ||
         d->kind == Types::type_desc::kind_t::Tvariant;
}

// Compares a variant type with a private row. Tags are first split into those of side 1 only, side
// 2 only and both; presence is settled tag by tag, and the argument types are collected and
// compared in a single equality at the end.
std::optional<private_variant_mismatch> private_variant(const Env::t* env,
                                                        const Types::row_desc* row1,
                                                        arena_list<type_expr*> params1,
                                                        const Types::row_desc* row2,
                                                        arena_list<type_expr*> params2) {
  arena_list<Ctype::row_field_entry> fields1 = Types::row_fields(row1);
  arena_list<Ctype::row_field_entry> fields2 = Types::row_fields(row2);
  auto [r1, r2, pairs] = Ctype::merge_row_fields(fields1, fields2);
  const bool closed1 = Types::row_closed(row1), closed2 = Types::row_closed(row2);
  // An open row could hold tags that a closed one excludes, so it cannot stand for it.
  if (closed2 && !closed1) return Only_second_closed{};
  if (closed2) {
    // A closed second row must know the tags of the first: [`A | `B] against a closed row with
    // only `A reports `B as At_first. With an open second row, extra tags are accepted.
    std::vector<Ctype::row_field_entry> own1 = Ctype::filter_row_fields(false, r1);
    if (!own1.empty()) return Tag_only_at{position::At_first, tag_name(own1.front().first)};
  }
  // A tag that side 2 declares present must exist on side 1, whether the rows are open or closed.
  // One that is merely possible there may be missing.
  for (const auto& [tag, f] : r2)
    if (std::holds_alternative<Types::Row_present>(Types::row_field_repr(f)))
      return Tag_only_at{position::At_second, tag_name(tag)};
  // The argument types paired so far, newest first, after the parameters.
  std::vector<type_expr*> tl1, tl2;
  for (const auto& [tag, f1, f2] : pairs) {
    Types::row_field_view v1 = Types::row_field_repr(f1), v2 = Types::row_field_repr(f2);
    const auto* present1 = std::get_if<Types::Row_present>(&v1);
    const auto* present2 = std::get_if<Types::Row_present>(&v2);
    const auto* either1 = std::get_if<Types::Row_either>(&v1);
    const auto* either2 = std::get_if<Types::Row_either>(&v2);
    // A tag absent on side 1 is compatible with absent or possible on side 2, and contributes no
    // types.
    if (std::holds_alternative<Types::Row_absent>(v1)) {
      if (present2) return Tag_only_at{position::At_second, tag_name(tag)};
      continue;
    }
    if (present1) {
      if (present2) {
        if (present1->type && present2->type) {
          tl1.push_back(*present1->type);
          tl2.push_back(*present2->type);
        } else if (present1->type || present2->type) {
          return Tag_types_differ{tag_name(tag)};
        }
      } else if (either2) {
        // A present tag may meet a possible one if their shapes agree: no argument against a
        // constant with no types, or one argument against a non-constant with exactly one type. A
        // tag `A of int against two candidate types is refused.
        if (!present1->type && either2->is_constant && either2->arg_types.empty()) continue;
        if (present1->type && !either2->is_constant && either2->arg_types.size() == 1) {
          tl1.push_back(*present1->type);
          tl2.push_back(either2->arg_types[0]);
          continue;
        }
        return Tag_types_differ{tag_name(tag)};
      } else {
        return Tag_only_at{position::At_first, tag_name(tag)};
      }
      continue;
    }
    // Possibly present on the first side.
    if (either2) {
      // Two possible tags must agree on being constant and on the number of types, which also lets
      // the loop below use one index for both.
      if (either1->is_constant != either2->is_constant ||
          either1->arg_types.size() != either2->arg_types.size())
        return Tag_types_differ{tag_name(tag)};
      // The first's types go in front of the list, in their order.
      for (size_t i = either1->arg_types.size(); i > 0; --i) {
        // Pushed from last to first because the whole vector is reversed later: types [a; b] are
        // pushed as b, a and read back as a, b.
        tl1.push_back(either1->arg_types[i - 1]);
        tl2.push_back(either2->arg_types[i - 1]);
      }
      continue;
    }
    // The first side only might have the tag while the second guarantees it, hence a mismatch of
    // presence and not of types.
    if (present2) return Tag_presence_differs{tag_name(tag)};
    return Tag_only_at{position::At_first, tag_name(tag)};
  }
  auto newest_first = [](const std::vector<type_expr*>& pushed, arena_list<type_expr*> params) {
    std::vector<type_expr*> l(pushed.rbegin(), pushed.rend());
    return concat(Typing_arena::current().make_list(l), params);
  };
  // Arguments and parameters go into one comparison so that a variable keeps the same partner
  // throughout. With int pushed for `A and then string for `B, the list is string, int, then the
  // parameters, in matching order on both sides.
  if (auto e = unequal(env, true, newest_first(tl1, params1), newest_first(tl2, params2)))
    return Row_types_differ{std::move(*e)};
  return std::nullopt;
}

// Compares an object type with a private row of methods, the second side being the one that may
// hide some.
std::optional<private_object_mismatch> private_object(const Env::t* env,
                                                      const std::vector<object_field>& fields1,
                                                      arena_list<type_expr*> params1,
                                                      const std::vector<object_field>& fields2,
                                                      arena_list<type_expr*> params2) {
  auto [paired, miss1, miss2] = Ctype::associate_fields(fields1, fields2);
  // Only methods that side 2 requires and side 1 lacks are an error. Those in miss1 are ignored,
  // since the private row allows for methods it does not list.
  if (!miss2.empty()) return Method_missing{std::string(std::get<0>(miss2.front()).view())};
  std::vector<type_expr*> tl1, tl2;
  // Elements 2 and 4 of a pair are the method's types on side 1 and side 2.
  for (const auto& p : paired) {
    tl1.push_back(std::get<2>(p));
    tl2.push_back(std::get<4>(p));
  }
  Arena& a = Typing_arena::current();
  if (auto e = unequal(env, true, concat(params1, a.make_list(tl1)), concat(params2, a.make_list(tl2))))
    return Object_types_differ{std::move(*e)};
  return std::nullopt;
}

// Chooses among three comparisons: tag by tag or method by method when the second manifest has a
// private row, the one for private abbreviations, or plain equality. The expanded heads serve only
// to choose and to reach rows; ty1 and ty2 are kept as written for the later comparisons and for
// the mismatch.
std::optional<type_mismatch> type_manifest(const Env::t* env, type_expr* ty1,
                                           arena_list<type_expr*> params1, type_expr* ty2,
                                           arena_list<type_expr*> params2,
                                           Asttypes::private_flag priv2,
                                           const Types::type_kind* kind2) {
  type_expr* e1 = Ctype::expand_head(env, ty1);
  type_expr* e2 = Ctype::expand_head(env, ty2);
  const Types::type_desc* d1 = Types::get_desc(e1);
  const Types::type_desc* d2 = Types::get_desc(e2);
  // The row type of a private row declaration stands for the declared type itself.
  auto check_row_invariant = [&](type_expr* rest2) {
    // A failure here means the declarations were built inconsistently, so it is fatal and not
    // reported as a mismatch.
    if (!Ctype::is_equal(env, true, cons(ty1, params1), cons(rest2, params2)))
      Misc::fatal_error("Includecore.type_manifest");
  };
  const auto* v1 = dyn_as<Types::Tvariant>(d1);
  const auto* v2 = dyn_as<Types::Tvariant>(d2);
  if (v1 && v2 && is_absrow(env, Types::row_more(v2->row))) {
    check_row_invariant(Types::row_more(v2->row));
    if (auto m = private_variant(env, v1->row, params1, v2->row, params2))
      return Private_variant_differs{ty1, ty2, std::move(*m)};
    return std::nullopt;
  }
  const auto* o1 = dyn_as<Types::Tobject>(d1);
  const auto* o2 = dyn_as<Types::Tobject>(d2);
  if (o1 && o2) {
    auto [fields2, rest2] = Ctype::flatten_fields(o2->fields);
    // Objects whose rest is not such a row fall through to the general comparison below.
    if (is_absrow(env, rest2)) {
      auto fields1 = Ctype::flatten_fields(o1->fields).first;
      check_row_invariant(rest2);
      if (auto m = private_object(env, fields1, params1, fields2, params2))
        return Private_object_differs{ty1, ty2, std::move(*m)};
      return std::nullopt;
    }
  }
  // Set for a private declaration of abstract kind, except when its manifest has a private row.
  // Thus `private int` qualifies, while a private row reaching this point, because side 1 is not
  // of the same form, is compared by plain equality.
  bool private_abbrev2 = false;
  if (priv2 == private_flag::Private && kind2->kind == K::Type_abstract) {
    if (v2)
      private_abbrev2 = !is_absrow(env, Types::row_more(v2->row));
    else if (o2)
      private_abbrev2 = !is_absrow(env, Ctype::flatten_fields(o2->fields).second);
    else
      private_abbrev2 = true;
  }
  try {
    if (private_abbrev2) {
      Ctype::equal_private(env, params1, ty1, params2, ty2);
    } else {
      Arena& a = Typing_arena::current();
      // The manifest is compared together with the parameters, so 'a list for parameter 'a matches
      // 'b list for parameter 'b.
      Ctype::equal(env, true, concat(params1, a.make_list({ty1})), concat(params2, a.make_list({ty2})));
    }
  } catch (const Ctype::Equality& e) {
    return Manifest_differs{e.error};
  }
  return std::nullopt;
}

// ---- Type declarations ----

namespace {

// Both declarations must be variants. The constructors of side 1 are marked according to the
// privacy of side 2, the one through which they are exported; when the two must be equal, those of
// side 2 are marked as well, as plainly exported.
void mark_constructors(const Types::type_declaration* decl1, const Types::type_declaration* decl2,
                       bool equality) {
  const auto usage = decl2->type_private == private_flag::Private
                         ? Env::constructor_usage::Constr_exported_private
                         : Env::constructor_usage::Constr_exported;
  for (const Types::constructor_declaration* cd : as<Types::Type_variant>(decl1->type_kind)->cstrs)
    Env::mark_constructor_used(usage, cd);
  if (equality)
    for (const Types::constructor_declaration* cd :
         as<Types::Type_variant>(decl2->type_kind)->cstrs)
      Env::mark_constructor_used(Env::constructor_usage::Constr_exported, cd);
}

// Does for record labels what mark_constructors does for constructors, and needs both declarations
// to be records.
void mark_labels(const Types::type_declaration* decl1, const Types::type_declaration* decl2,
                 bool equality) {
  const auto usage = decl2->type_private == private_flag::Private
                         ? Env::label_usage::Label_exported_private
                         : Env::label_usage::Label_exported;
  for (const Types::label_declaration* ld : as<Types::Type_record>(decl1->type_kind)->labels)
    Env::mark_label_used(usage, ld);
  if (equality)
    for (const Types::label_declaration* ld : as<Types::Type_record>(decl2->type_kind)->labels)
      Env::mark_label_used(Env::label_usage::Label_exported, ld);
}

std::optional<type_mismatch> kinds(const Location::t& loc, const Env::t* env, bool mark,
                                   bool equality, const Types::type_declaration* decl1,
                                   const Types::type_declaration* decl2) {
  const K k1 = decl1->type_kind->kind, k2 = decl2->type_kind->kind;
  // An abstract second kind hides the definition, so any first kind is accepted and nothing is
  // marked.
  if (k2 == K::Type_abstract) return std::nullopt;
  if (k1 == K::Type_variant && k2 == K::Type_variant) {
    // Marking precedes the comparison, so constructors count as used even if a mismatch follows;
    // otherwise it could bring unused warnings along with it.
    if (mark) mark_constructors(decl1, decl2, equality);
    const auto* v1 = as<Types::Type_variant>(decl1->type_kind);
    const auto* v2 = as<Types::Type_variant>(decl2->type_kind);
    return Variant_diffing::compare_with_representation(
        loc, env, to_type_list(decl1->type_params), to_type_list(decl2->type_params), v1->cstrs,
        v2->cstrs, v1->repr, v2->repr);
  }
  if (k1 == K::Type_record && k2 == K::Type_record) {
    if (mark) mark_labels(decl1, decl2, equality);
    const auto* r1 = as<Types::Type_record>(decl1->type_kind);
    const auto* r2 = as<Types::Type_record>(decl2->type_kind);
    return Record_diffing::compare_with_representation(
        loc, env, to_type_list(decl1->type_params), to_type_list(decl2->type_params), r1->labels,
        r2->labels, r1->repr, r2->repr);
  }
  if (k1 == K::Type_open && k2 == K::Type_open) return std::nullopt;
  // Reached by a concrete or extensible second kind facing a different first kind, including an
  // abstract one.
  return Kind_differs{};
}

// The variance of each parameter of decl1 against decl2's, parameters left to right.
bool variances_agree(const Types::type_declaration* decl1, const Types::type_declaration* decl2,
                     bool abstr, bool opn) {
  namespace V = Types::Variance;
  // One index serves the parameters and both variance lists, which is why type_declarations
  // compares arities before it gets here.
  for (size_t i = 0; i < decl2->type_params.size(); ++i) {
    const V::t v1 = decl1->type_variance[i], v2 = decl2->type_variance[i];
    auto [co1, cn1] = V::get_upper(v1);
    auto [co2, cn2] = V::get_upper(v2);
    bool upper = true;
    // Under abstraction the second side may only be less precise: (co, cn) = (true, false) for
    // (true, true) passes, and the reverse fails on cn. For an extensible or constrained parameter
    // the two must be the same, and an ordinary variable has no upper condition.
    if (abstr)
      upper = imp(co1, co2) && imp(cn1, cn2);
    else if (opn || !Btype::is_Tvar(decl2->type_params[i]))
      upper = co1 == co2 && cn1 == cn2;
    if (!upper) return false;
    if (abstr) {
      auto [p1, n1, i1, j1] = V::get_lower(v1);
      auto [p2, n2, i2, j2] = V::get_lower(v2);
      // Lower bounds go the opposite way: what the second side guarantees about a parameter, the
      // first must guarantee too.
      if (!(imp(p2, p1) && imp(n2, n1) && imp(i2, i1) && imp(j2, j1))) return false;
    }
  }
  return true;
}

}  // namespace

// Runs from cheap to detailed: alerts, arity, privacy, manifest and parameters, kind, immediacy,
// variance. Later steps rely on earlier ones, above all on equal arity.
std::optional<type_mismatch> type_declarations(const Location::t& loc, const Env::t* env,
                                               bool mark, std::string_view name,
                                               const Types::type_declaration* decl1,
                                               const Path::t* path,
                                               const Types::type_declaration* decl2,
                                               bool equality) {
  Builtin_attributes::check_alerts_inclusion(decl1->type_loc, decl2->type_loc, loc,
                                             decl1->type_attributes, decl2->type_attributes,
                                             name);
  if (decl1->type_arity != decl2->type_arity) return Arity_differs{};
  if (auto p = privacy_mismatch(env, decl1, decl2)) return Privacy_revealed{*p};
  // With no manifest expected, one on side 1 is simply hidden and only the parameters have to
  // agree.
  if (!decl2->type_manifest) {
    if (auto e = unequal(env, true, decl1->type_params, decl2->type_params))
      return Parameters_differ{std::move(*e)};
  } else if (decl1->type_manifest) {
    if (auto m = type_manifest(env, *decl1->type_manifest, decl1->type_params,
                               *decl2->type_manifest, decl2->type_params, decl2->type_private,
                               decl2->type_kind))
      return m;
  } else {
    if (auto e = unequal(env, true, decl1->type_params, decl2->type_params))
      return Parameters_differ{std::move(*e)};
    Arena& a = Typing_arena::current();
    // Side 1 has no manifest but side 2 equates the type with something, so that something must be
    // the type at `path` itself. Both types are built over the parameters of side 2, so the
    // comparison is made without renaming: each variable must match itself.
    type_expr* ty1 = applied(path, decl2->type_params);
    if (auto e = unequal(env, false, a.make_list({ty1}), a.make_list({*decl2->type_manifest})))
      return Manifest_differs{std::move(*e)};
  }
  if (auto m = kinds(loc, env, mark, equality, decl1, decl2)) return m;
  const bool abstract2 =
      decl2->type_kind->kind == K::Type_abstract && !decl2->type_manifest.has_value();
  // Immediacy is checked only when side 2 shows neither kind nor manifest.
  if (abstract2) {
    auto c = Type_immediacy::coerce(decl1->type_immediate, decl2->type_immediate);
    if (c.is_error()) return Immediacy_violated{c.error()};
  }
  // Elsewhere the variances need no comparison, because the definition is visible and has already
  // been matched.
  const bool need_variance = abstract2 || decl1->type_private == private_flag::Private ||
                             decl1->type_kind->kind == K::Type_open;
  if (!need_variance) return std::nullopt;
  // Wider than abstract2: a private second declaration also gets the one-way rule, though its kind
  // or manifest is visible.
  const bool abstr = abstract2 || decl2->type_private == private_flag::Private;
  const bool opn = decl2->type_kind->kind == K::Type_open && !decl2->type_manifest.has_value();
  if (!variances_agree(decl1, decl2, abstr, opn)) return Variance_differs{};
  return std::nullopt;
}

// ---- Extension constructors ----

std::optional<extension_constructor_mismatch> extension_constructors(
    const Location::t& loc, const Env::t* env, bool mark, const Ident::t* id,
    const Types::extension_constructor* ext1, const Types::extension_constructor* ext2) {
  // Marks the constructor of side 1 before any check, under the privacy with which side 2 exports
  // it.
  if (mark)
    Env::mark_extension_used(ext2->ext_private == private_flag::Private
                                 ? Env::constructor_usage::Constr_exported_private
                                 : Env::constructor_usage::Constr_exported,
                             ext1);
  // Each constructor's extended type is rebuilt from its path and parameters, then compared along
  // with those parameters, so extending another type fails here before arguments are looked at.
  type_expr* ty1 = applied(ext1->ext_type_path, ext1->ext_type_params);
  type_expr* ty2 = applied(ext2->ext_type_path, ext2->ext_type_params);
  if (auto e = unequal(env, true, cons(ty1, ext1->ext_type_params), cons(ty2, ext2->ext_type_params)))
    return Extension_differs{id, ext1, ext2, Constructor_type_differs{std::move(*e)}};
  if (auto m = Variant_diffing::compare_constructors(
          loc, env, to_type_list(ext1->ext_type_params), to_type_list(ext2->ext_type_params),
          ext1->ext_ret_type, ext2->ext_ret_type, ext1->ext_args, ext2->ext_args))
    return Extension_differs{id, ext1, ext2, std::move(*m)};
  // Checked last, so a difference in types is reported in preference to privacy. A public
  // constructor exported as private is accepted.
  if (ext1->ext_private == private_flag::Private && ext2->ext_private == private_flag::Public)
    return Extension_privacy_revealed{};
  return std::nullopt;
}

}  // namespace tavik::Includecore
