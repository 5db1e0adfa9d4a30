/*
 * Turns a parsed type declaration into its typed-tree node together with the type-level
 * declaration that the rest of the typer uses. transl_declaration drives the work: it binds the
 * parameters, translates constraints, settles the unboxing choice, translates the labels or
 * constructors and then the manifest, and unifies the constraints last. The typed-tree and
 * type-level results are built side by side and share their identifiers and type nodes, so
 * unification and the in-place edits of set_private_row show in both. The steps rely on the
 * current table of type variables and on the current level, which makes their order significant.
 */
#include "tavik/typing/declarations/typedecl_transl.h"

#include <string>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_unboxed.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using Typing_arena::arena;

std::string name_of(const arena_string& s) { return std::string(s.view()); }

// Why a declaration written [@@unboxed] cannot be, or none when it has the unboxable shape.
std::optional<std::string> not_unboxable_reason(const P::type_declaration* sdecl) {
  using M = Asttypes::mutable_flag;
  switch (sdecl->ptype_kind->kind) {
    case P::Ptype_abstract::kind_v: return "it is abstract";
    case P::Ptype_open::kind_v: return "extensible variant types cannot be unboxed";
    case P::Ptype_record::kind_v: {
      const auto& ls = as<P::Ptype_record>(sdecl->ptype_kind)->labels;
      if (ls.empty()) return "it has no fields";
      if (ls.size() > 1) return "it has more than one field";
      if (ls[0]->pld_mutable == M::Mutable) return "it is mutable";
      return std::nullopt;
    }
    case P::Ptype_variant::kind_v: {
      const auto& cs = as<P::Ptype_variant>(sdecl->ptype_kind)->constructors;
      if (cs.empty()) return "it has no constructor";
      if (cs.size() > 1) return "it has more than one constructor";
      const P::constructor_arguments* args = cs[0]->pcd_args;
      // A constructor qualifies with one plain argument or with an inline record of one immutable
      // field. The mutability test applies only to records, as plain arguments have no such flag.
      if (const auto* t = dyn_as<P::Pcstr_tuple>(args)) {
        if (t->types.empty()) return "its constructor has no argument";
        if (t->types.size() > 1) return "its constructor has more than one argument";
        return std::nullopt;
      }
      const auto& ls = as<P::Pcstr_record>(args)->labels;
      if (ls.empty()) return "its constructor has no fields";
      if (ls.size() > 1) return "its constructor has more than one field";
      if (ls[0]->pld_mutable == M::Mutable) return "it is mutable";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<type_expr*> arg_types(const constructor_arguments* args) {
  std::vector<type_expr*> out;
  if (const auto* t = dyn_as<Args_tuple>(args))
    out.assign(t->types.begin(), t->types.end());
  else
    for (const label_declaration* l : as<Args_record>(args)->labels) out.push_back(l->ld_type);
  return out;
}

const T::core_type* transl_simple(const Env::t* env, const std::optional<univar_bindings>& u,
                                  bool closed, const P::core_type* sty) {
  return Typetexp::transl_simple_type(env, u, closed, sty);
}

}  // namespace

Types::Uid fresh_uid() { return Shape::Uid::mk(Env::Current_unit::name()); }

// Fills in what is not known yet with neutral values: variance, separability and immediacy are set
// without looking at the kind or the manifest. The variance and separability lists are sized by
// the arity, and the separability check throws if a constructor's signature and its arguments
// differ in length.
type_declaration new_declaration(const declaration_parts& parts) {
  int arity = static_cast<int>(parts.params.size());
  return type_declaration{
      .type_params = parts.params,
      .type_arity = arity,
      .type_kind = parts.kind,
      .type_private = parts.priv,
      .type_manifest = parts.manifest,
      .type_variance = arena().make_list(Variance::unknown_signature(parts.injective, arity)),
      .type_separability = arena().make_list(Separability::default_signature(arity)),
      .type_is_newtype = false,
      .type_expansion_scope = Btype::lowest_level,
      .type_loc = parts.loc,
      .type_attributes = parts.attributes,
      .type_immediate = Type_immediacy::t::Unknown,
      .type_unboxed_default = parts.unboxed_default,
      .type_uid = parts.uid};
}

typed_param make_param(const Env::t* env, const parse_param& p) {
  try {
    // Binds the parameter's name in the current table of type variables, so the table must have
    // been reset for this declaration. In ('a, 'a) t the second 'a is found already bound and is
    // reported at its own location.
    return {Typetexp::transl_type_param(env, p.first), p.second};
  } catch (const Typetexp::Already_bound&) {
    throw Error(p.first->ptyp_loc, Repeated_type_parameter{});
  }
}

T::type_parameters make_params(const Env::t* env, const P::type_parameters& ps) {
  std::vector<typed_param> out;
  out.reserve(ps.size());
  for (const parse_param& p : ps) out.push_back(make_param(env, p));
  return arena().make_list(out);
}

std::pair<arena_list<const T::label_declaration*>, arena_list<const label_declaration*>>
transl_labels(const Env::t* env, const std::optional<univar_bindings>& univars, bool closed,
              arena_list<const P::label_declaration*> labels) {
  // An empty list here is a programming error rather than a user error. The choice of record
  // representation also counts on it, as its all-float test would hold for no fields at all.
  TAVIK_ASSERT(!labels.empty());
  // An index without a node per name (a record may have thousands of fields).
  Hashtbl::t<std::string_view, bool> seen(labels.size());
  // Checks all names before translating a single type, so a duplicate is reported ahead of errors
  // inside the field types. The error points at the second occurrence. The table's keys are views
  // into the names of the parse tree, which outlives it.
  for (const P::label_declaration* l : labels) {
    const std::string_view name = l->pld_name.txt.view();
    if (seen.mem(name))
      throw Error(l->pld_name.loc, Duplicate_label_name{.name = name_of(l->pld_name.txt)});
    seen.add(name, true);
  }
  std::vector<const T::label_declaration*> typed;
  std::vector<const label_declaration*> declared;
  for (const P::label_declaration* l : labels) {
    // The scope makes the label's own warning attributes apply while its type is translated, and
    // only there.
    const T::label_declaration* tl = Builtin_attributes::warning_scope(l->pld_attributes, [&] {
      const T::core_type* cty =
          transl_simple(env, univars, closed, Ast_helper::Core_type::force_poly(l->pld_type));
      return arena().make(T::label_declaration{.ld_id = Ident::create_local(l->pld_name.txt.view()),
                                               .ld_name = l->pld_name,
                                               .ld_mutable = l->pld_mutable,
                                               .ld_type = cty,
                                               .ld_loc = l->pld_loc,
                                               .ld_attributes = l->pld_attributes});
    });
    typed.push_back(tl);
  }
  for (const T::label_declaration* tl : typed) {
    type_expr* ty = tl->ld_type->ctyp_type;
    // Labels are translated as polymorphic types throughout, and a wrapper that quantifies nothing
    // is dropped again here. A field x : int is declared as plain int, while f : 'a. 'a -> 'a
    // keeps its Tpoly. The typed-tree label keeps the wrapped form in both cases.
    if (const auto* p = dyn_as<Tpoly>(get_desc(ty)); p && p->univars.empty()) ty = p->body;
    declared.push_back(arena().make(label_declaration{.ld_id = tl->ld_id,
                                                      .ld_mutable = tl->ld_mutable,
                                                      .ld_type = ty,
                                                      .ld_loc = tl->ld_loc,
                                                      .ld_attributes = tl->ld_attributes,
                                                      .ld_uid = fresh_uid()}));
  }
  return {arena().make_list(typed), arena().make_list(declared)};
}

// The returned pair has the type-level arguments first and the typed-tree ones second, the reverse
// of transl_labels. The types in both halves are the same nodes.
std::pair<const constructor_arguments*, const T::constructor_arguments*>
transl_constructor_arguments(const Env::t* env, const std::optional<univar_bindings>& univars,
                             bool closed, const P::constructor_arguments* args) {
  if (const auto* t = dyn_as<P::Pcstr_tuple>(args)) {
    std::vector<const T::core_type*> typed;
    std::vector<type_expr*> types;
    for (const P::core_type* sty : t->types) {
      typed.push_back(transl_simple(env, univars, closed, sty));
      types.push_back(typed.back()->ctyp_type);
    }
    return {arena().make(Args_tuple{.types = arena().make_list(types)}),
            arena().make(T::Cstr_tuple{.types = arena().make_list(typed)})};
  }
  auto [typed, declared] =
      transl_labels(env, univars, closed, as<P::Pcstr_record>(args)->labels);
  return {arena().make(Args_record{.labels = declared}),
          arena().make(T::Cstr_record{.labels = typed})};
}

constructor_translation make_constructor(const Env::t* env, const Location::t& loc,
                                         const Path::t* type_path,
                                         arena_list<type_expr*> type_params,
                                         arena_list<Asttypes::loc<arena_string>> vars,
                                         const P::constructor_arguments* sargs,
                                         std::optional<const P::core_type*> sres) {
  // A constructor without a result type keeps the current variable table, so its 'a is the
  // declaration's parameter 'a. No separate result type is recorded, which later readers take to
  // mean the declared type applied to its own parameters.
  if (!sres) {
    auto [args, targs] = transl_constructor_arguments(env, std::nullopt, true, sargs);
    return {targs, std::nullopt, args, std::nullopt};
  }
  // A constructor with a result type has variables of its own, so it starts from an emptied table.
  // Otherwise its 'a would be tied to the declaration's 'a and would constrain the parameters. The
  // saved state goes back to widen at the end.
  Typetexp::narrowed z = Typetexp::narrow();
  Typetexp::reset_type_variables();
  std::optional<univar_bindings> univars;
  // Explicitly listed variables close the scope, and the constructor then has to use those names.
  // Without a list, variables are introduced by their first use and no extra level is opened.
  bool closed = !vars.empty();
  if (closed) {
    Ctype::begin_def();
    std::vector<std::string> names;
    for (const auto& v : vars) names.push_back(name_of(v.txt));
    univars = Typetexp::make_poly_univars(names);
  }
  auto [args, targs] = transl_constructor_arguments(env, univars, closed, sargs);
  const T::core_type* tres = transl_simple(env, univars, closed, *sres);
  type_expr* res = tres->ctyp_type;
  const auto* c = dyn_as<Tconstr>(get_desc(res));
  // The result must be an application of the declared type itself, with whatever arguments. The
  // head is compared as written, without expanding abbreviations. For type _ t = A : int list the
  // head is list, not t, and the error shows it against t applied to the declaration's parameters.
  if (!c || !Path::same(c->path, type_path)) {
    Errortrace::unification_error e = Errortrace::unification_error_of(
        {Ctype::unexpanded_diff(res, Ctype::newconstr(type_path, type_params))});
    throw Error((*sres)->ptyp_loc, Constraints_not_satisfied{.env = env, .trace = std::move(e)});
  }
  // univars is set exactly when the extra level was opened, so this test pairs end_def with
  // begin_def. The level has to be closed before generalizing, because generalize acts on what
  // lies deeper than the current level.
  if (univars) {
    Ctype::end_def();
    Btype::iter_type_expr_cstr_args(Ctype::generalize, args);
    Ctype::generalize(res);
    (void)Typetexp::instance_poly_univars(env, loc, *univars);
    // Unifying with fresh variables brings the generalized nodes back to the current level, so
    // that they behave like the types of a constructor without an explicit variable list. The
    // nodes are changed in place, hence nothing is reassigned.
    for (type_expr* t : arg_types(args)) Ctype::unify_fresh_var(env, t);
    Ctype::unify_fresh_var(env, res);
  }
  Typetexp::widen(z);
  return {targs, tres, args, res};
}

// Keeps three outcomes apart because Absent is not the same as Boxed: only for Absent does the
// global flag decide, and only then is the choice marked as a default.
unboxed_attribute get_unboxed_from_attributes(const P::type_declaration* sdecl) {
  bool boxed = Builtin_attributes::has_boxed(sdecl->ptype_attributes);
  bool unboxed = Builtin_attributes::has_unboxed(sdecl->ptype_attributes);
  if (boxed && unboxed) throw Error(sdecl->ptype_loc, Boxed_and_unboxed_attributes{});
  if (boxed) return unboxed_attribute::Boxed;
  if (unboxed) return unboxed_attribute::Unboxed;
  return unboxed_attribute::Absent;
}

// Looks at the unboxed representation rather than at the type as written, so an unboxed wrapper
// around float counts as float too. If no representation is found the answer is false, and the
// record falls back to the regular layout.
bool is_float(const Env::t* env, type_expr* ty) {
  std::optional<type_expr*> r = Typedecl_unboxed::get_unboxed_type_representation(env, ty);
  if (!r) return false;
  const auto* c = dyn_as<Tconstr>(get_desc(*r));
  return c && Path::same(c->path, Predef::path_float);
}

// Judges by syntax alone, without looking anything up in the environment. A variant type counts if
// it is open or has a list of required labels, even an empty one, so a closed variant with an
// upper bound still qualifies. An alias is judged by the type it names.
bool has_row_var(const P::core_type* t) {
  const P::core_type_desc* d = t->ptyp_desc;
  if (const auto* o = dyn_as<P::Ptyp_object>(d)) return o->closed == Asttypes::closed_flag::Open;
  if (d->kind == P::Ptyp_class::kind_v) return true;
  if (const auto* a = dyn_as<P::Ptyp_alias>(d)) return has_row_var(a->type);
  if (const auto* v = dyn_as<P::Ptyp_variant>(d))
    return v->closed == Asttypes::closed_flag::Open || v->labels.has_value();
  return false;
}

// True for declarations such as type t = private < x : int; .. >, where the hidden part of the row
// has to become a type of its own. transl_declaration asks twice, once to leave the manifest's row
// open and once to close it, and both answers agree as only the parse tree is read.
bool is_fixed_type(const P::type_declaration* sdecl) {
  return sdecl->ptype_manifest && sdecl->ptype_kind->kind == P::Ptype_abstract::kind_v &&
         sdecl->ptype_private == Asttypes::private_flag::Private &&
         has_row_var(*sdecl->ptype_manifest);
}

// Makes the open row of a private abbreviation abstract by overwriting its row variable in place
// with the constructor p applied to the declaration's parameters. The manifest has to be an object
// or polymorphic variant once its head is expanded, which is_fixed_type lets through by syntax.
void set_private_row(const Env::t* env, const Location::t& loc, const Path::t* p,
                     const type_declaration* decl) {
  TAVIK_ASSERT(decl->type_manifest.has_value());
  type_expr* tm = Ctype::expand_head(env, *decl->type_manifest);
  type_expr* rv = nullptr;
  const type_desc* d = get_desc(tm);
  if (const auto* v = dyn_as<Tvariant>(d)) {
    const row_desc* row = row_repr(v->row);
    // Rebuilds the row with the same fields, tail, closedness and name, changing only its fixed
    // marker to private.
    set_type_desc(tm, make_desc(Tvariant{
                          .row = create_row(row_fields(row), row_more(row), row_closed(row),
                                            constant_node<Fixed_private>(), row_name(row))}));
    // The syntax can promise a row variable that is not there, as when the upper and lower bounds
    // of a variant list the same tags. There is then nothing to make abstract, so the declaration
    // is refused.
    if (Btype::static_row(v->row)) throw Error(loc, Invalid_private_row{.type = tm});
    rv = row_more(row);
  } else if (const auto* o = dyn_as<Tobject>(d)) {
    // Walks past the listed methods to the tail. A constraint may already have closed the object,
    // and then the tail is no longer a variable.
    type_expr* rest = Ctype::flatten_fields(o->fields).second;
    if (!Btype::is_Tvar(rest)) throw Error(loc, Invalid_private_row{.type = tm});
    rv = rest;
  } else {
    TAVIK_ASSERT(false);
  }
  // The variable node itself is changed, so each type sharing it now ends in the same abstract
  // row. The memo cell is newly made for this node because it is mutable and must not be shared
  // with other applications.
  set_type_desc(rv, make_desc(Tconstr{
                        .path = p,
                        .args = decl->type_params,
                        .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}

const T::type_declaration* transl_declaration(const Env::t* env, const P::type_declaration* sdecl,
                                              std::pair<const Ident::t*, Types::Uid> id_uid) {
  const Ident::t* id = id_uid.first;
  const Types::Uid uid = id_uid.second;
  // Forgets variables of earlier declarations before the parameters are bound. The level opened
  // next stays open until the constraints have been unified.
  Typetexp::reset_type_variables();
  Ctype::begin_def();
  T::type_parameters tparams = make_params(env, sdecl->ptype_params);
  std::vector<type_expr*> param_types;
  for (const typed_param& p : tparams) param_types.push_back(p.first->ctyp_type);
  arena_list<type_expr*> params = arena().make_list(param_types);

  std::vector<std::tuple<const T::core_type*, const T::core_type*, Location::t>> cstrs;
  // The sides are only translated here and are unified near the end. They are translated with
  // closed off, so they may mention variables that are not parameters. The right side goes first,
  // so its errors surface before those of the left.
  for (const auto& [sty, sty2, loc] : sdecl->ptype_cstrs) {
    const T::core_type* right = transl_simple(env, std::nullopt, false, sty2);
    const T::core_type* left = transl_simple(env, std::nullopt, false, sty);
    cstrs.emplace_back(left, right, loc);
  }

  unboxed_attribute attr = get_unboxed_from_attributes(sdecl);
  std::optional<std::string> reason = not_unboxable_reason(sdecl);
  // A reason matters only when unboxing was asked for explicitly. A declaration that merely has
  // the wrong shape is left boxed without complaint.
  if (attr == unboxed_attribute::Unboxed && reason)
    throw Error(sdecl->ptype_loc, Not_unboxable{.reason = *reason});
  bool unbox = false, unboxed_default = false;
  // For type t = {x : int} without an attribute, unbox follows the global flag and unboxed_default
  // is true. With [@@boxed] both are false. With two fields there is a reason, so both stay false
  // whatever the flag says.
  if (!reason) {
    unbox = attr == unboxed_attribute::Unboxed ||
            (attr == unboxed_attribute::Absent && Clflags::unboxed_types);
    unboxed_default = attr == unboxed_attribute::Absent;
  }

  const T::type_kind* tkind = nullptr;
  const type_kind* kind = nullptr;
  switch (sdecl->ptype_kind->kind) {
    case P::Ptype_abstract::kind_v:
      tkind = constant_node<T::Ttype_abstract>();
      kind = constant_node<Type_abstract>();
      break;
    case P::Ptype_open::kind_v:
      tkind = constant_node<T::Ttype_open>();
      kind = constant_node<Type_open>();
      break;
    case P::Ptype_record::kind_v: {
      auto [typed, declared] =
          transl_labels(env, std::nullopt, true, as<P::Ptype_record>(sdecl->ptype_kind)->labels);
      const record_representation* repr;
      if (unbox) {
        repr = arena().make(Record_unboxed{.inlined = false});
      } else {
        // Runs before the constraints are unified, so a field of type 'a is not a float here even
        // if a later constraint makes 'a equal to float. A record with a single mutable float
        // field cannot be unboxed and gets Record_float.
        bool all_float = true;
        for (const label_declaration* l : declared) all_float = all_float && is_float(env, l->ld_type);
        repr = all_float ? static_cast<const record_representation*>(constant_node<Record_float>())
                         : constant_node<Record_regular>();
      }
      tkind = arena().make(T::Ttype_record{.labels = typed});
      kind = arena().make(Type_record{.labels = declared, .repr = repr});
      break;
    }
    case P::Ptype_variant::kind_v: {
      const auto& scstrs = as<P::Ptype_variant>(sdecl->ptype_kind)->constructors;
      bool gadt = false;
      // One constructor with a result type is enough for the warning, which is given once, at the
      // first constraint.
      for (const P::constructor_declaration* c : scstrs) gadt = gadt || c->pcd_res.has_value();
      if (gadt && !sdecl->ptype_cstrs.empty())
        Location::prerr_warning(std::get<2>(sdecl->ptype_cstrs[0]), Warnings::Constraint_on_gadt{});
      // Duplicates are caught before the constructors are translated. Unlike for labels, the error
      // points at the whole declaration.
      Hashtbl::t<std::string_view, bool> seen(scstrs.size());
      for (const P::constructor_declaration* c : scstrs) {
        const std::string_view name = c->pcd_name.txt.view();
        if (seen.mem(name))
          throw Error(sdecl->ptype_loc,
                      Duplicate_constructor_name{.name = name_of(c->pcd_name.txt)});
        seen.add(name, true);
      }
      // Constructors without arguments are not counted and have no limit here. One with an inline
      // record always counts, since it is not a Pcstr_tuple. Exactly 246 counted constructors pass
      // and the 247th is refused.
      size_t nonconstant = 0;
      for (const P::constructor_declaration* c : scstrs) {
        const auto* t = dyn_as<P::Pcstr_tuple>(c->pcd_args);
        if (!t || !t->types.empty()) ++nonconstant;
      }
      if (nonconstant > 246) throw Error(sdecl->ptype_loc, Too_many_nonconstant_constructors{});
      std::vector<const T::constructor_declaration*> typed;
      std::vector<const constructor_declaration*> declared;
      // Each constructor gets one identifier, shared by its typed-tree and type-level nodes, and
      // both lists keep the source order. The path built from id is what a written result type is
      // compared with.
      for (const P::constructor_declaration* c : scstrs) {
        Builtin_attributes::warning_scope(c->pcd_attributes, [&] {
          const Ident::t* cid = Ident::create_local(c->pcd_name.txt.view());
          constructor_translation tr = make_constructor(env, c->pcd_loc, Path::ident(id), params,
                                                        c->pcd_vars, c->pcd_args, c->pcd_res);
          typed.push_back(arena().make(T::constructor_declaration{.cd_id = cid,
                                                                  .cd_name = c->pcd_name,
                                                                  .cd_vars = c->pcd_vars,
                                                                  .cd_args = tr.targs,
                                                                  .cd_res = tr.tres,
                                                                  .cd_loc = c->pcd_loc,
                                                                  .cd_attributes = c->pcd_attributes}));
          declared.push_back(arena().make(constructor_declaration{.cd_id = cid,
                                                                  .cd_args = tr.args,
                                                                  .cd_res = tr.res,
                                                                  .cd_loc = c->pcd_loc,
                                                                  .cd_attributes = c->pcd_attributes,
                                                                  .cd_uid = fresh_uid()}));
        });
      }
      tkind = arena().make(T::Ttype_variant{.constructors = arena().make_list(typed)});
      kind = arena().make(Type_variant{.cstrs = arena().make_list(declared),
                                       .repr = unbox ? variant_representation::Variant_unboxed
                                                     : variant_representation::Variant_regular});
      break;
    }
  }

  std::optional<const T::core_type*> tman;
  std::optional<type_expr*> man;
  if (sdecl->ptype_manifest) {
    // A fixed type is translated with closed off because its row variable is not a parameter; it
    // is replaced by the abstract row further down. Other manifests are translated closed.
    tman = transl_simple(env, std::nullopt, !is_fixed_type(sdecl), *sdecl->ptype_manifest);
    man = (*tman)->ctyp_type;
  }
  // Built before the constraints are unified, which works because it holds pointers to the type
  // nodes: unification updates those nodes, and the parameters, kind and manifest stored here
  // follow.
  const type_declaration* decl = arena().make(new_declaration({.params = params,
                                                               .kind = kind,
                                                               .priv = sdecl->ptype_private,
                                                               .manifest = man,
                                                               .loc = sdecl->ptype_loc,
                                                               .attributes = sdecl->ptype_attributes,
                                                               .unboxed_default = unboxed_default,
                                                               .uid = uid}));

  // Comes after the kind and the manifest, so those are translated with the parameters still
  // unconstrained. A failure is reported at the constraint's own location with the unification
  // trace.
  for (const auto& [left, right, loc] : cstrs) {
    try {
      Ctype::unify(env, left->ctyp_type, right->ctyp_type);
    } catch (const Ctype::Unify& e) {
      throw Error(loc, Inconsistent_constraints{.env = env, .trace = e.error});
    }
  }
  Ctype::end_def();

  if (is_fixed_type(sdecl)) {
    // The abstract row of t is looked up under the name t#row. It has to be in env before this
    // declaration is translated; a failed lookup is treated as an internal error, not as a mistake
    // in the source.
    std::string row_name = std::string(Ident::name(id).view()) + "#row";
    const Longident::t* lid = arena().make(Longident::Lid_simple{.name = arena().make_string(row_name)});
    const Path::t* row_path;
    try {
      row_path = Env::find_type_by_name(lid, env).first;
    } catch (const Not_found&) {
      TAVIK_ASSERT(false);
    }
    // Runs after unification, so an object that a constraint has closed is noticed and refused. It
    // edits the manifest in place, which is why decl is not rebuilt.
    set_private_row(env, sdecl->ptype_loc, row_path, decl);
  }

  return arena().make(T::type_declaration{.typ_id = id,
                                          .typ_name = sdecl->ptype_name,
                                          .typ_params = tparams,
                                          .typ_type = decl,
                                          .typ_cstrs = arena().make_list(cstrs),
                                          .typ_kind = tkind,
                                          .typ_private = sdecl->ptype_private,
                                          .typ_manifest = tman,
                                          .typ_loc = sdecl->ptype_loc,
                                          .typ_attributes = sdecl->ptype_attributes});
}

}  // namespace tavik::Typedecl
