/*
 * Turns interface source text into the type checker's signature structures, so that a test can
 * state a signature as text. The text is parsed, then a translator walks the parse tree and builds
 * typed nodes in the current typing arena, resolving names through an environment. Items are
 * handled in source order, and the environment grows after each translated item or type group, so
 * later text can refer to earlier declarations. Constructs the translator does not handle end in a
 * std::logic_error rather than a partial result.
 */
#include "tests/support/sig_source.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/lexing.h"

namespace tavik::test::sig_source {

namespace {

namespace P = Parsetree;
using Types::type_expr;

// Being noreturn, this can close a switch in a function that returns a value. The thrown text
// names the kind of construct, for example "sig_source: unsupported module type".
[[noreturn]] void unsupported(const char* what) {
  throw std::logic_error(std::string("sig_source: unsupported ") + what);
}

// Looked up at every use instead of being stored, so nodes go to whichever arena is current when
// they are built. The signatures handed back consist of such nodes.
Arena& arena() { return Typing_arena::current(); }

// Types are built at the generic level from the start, so no separate generalization pass follows
// the translation.
type_expr* gen(const Types::type_desc* d) { return Btype::newgenty(d); }

Types::Uid fresh_uid() { return Shape::Uid::mk(std::string_view("Test")); }

// Accepts the bare name or the name behind the six-character prefix "tavik.". For the name
// "unboxed" (7 characters), "tavik.unboxed" has 13 = 7 + 6 characters and matches. The size test
// runs first, so substr is never asked to start beyond the end of a shorter name.
bool has_attribute(const P::attributes& attrs, std::string_view name) {
  for (const P::attribute* a : attrs) {
    std::string_view n = a->attr_name.txt.view();
    if (n == name || (n.size() == name.size() + 6 && n.substr(0, 6) == "tavik." && n.substr(6) == name))
      return true;
  }
  return false;
}

std::string str(const arena_string& s) { return std::string(s.view()); }

// Holds the state of one walk: the environment reached so far and the type variables in scope. The
// environment is replaced, not modified in place, so saving the pointer and putting it back is
// enough to leave a nested scope.
class translator {
 public:
  explicit translator(const Env::t* env) : env_(env) {}

  const Env::t* env() const { return env_; }

  // Leaves env_ extended with the items it translated. enter() relies on that to hand the final
  // environment out, while a nested signature has to restore env_ itself.
  Types::signature signature(P::signature items) {
    std::vector<const Types::signature_item*> out;
    for (const P::signature_item* it : items) item(it, out);
    return arena().make_list(out);
  }

  const Types::module_type* modtype(const P::module_type* mty) {
    switch (mty->pmty_desc->kind) {
      case P::Pmty_ident::kind_v: {
        const auto* i = as<P::Pmty_ident>(mty->pmty_desc);
        return arena().make(
            Types::Mty_ident{.path = Env::lookup_modtype_path(i->lid.loc, i->lid.txt, env_)});
      }
      case P::Pmty_alias::kind_v: {
        const auto* a = as<P::Pmty_alias>(mty->pmty_desc);
        return arena().make(Types::Mty_alias{
            .path = Env::lookup_module_path(a->lid.loc, true, a->lid.txt, env_)});
      }
      case P::Pmty_signature::kind_v: {
        // Names declared inside a nested signature must not leak into the items after it. In
        // `module M : sig type t end` followed by `val x : t`, that inner t is not visible by its
        // bare name.
        const Env::t* saved = env_;
        Types::signature sg = signature(as<P::Pmty_signature>(mty->pmty_desc)->items);
        env_ = saved;
        return arena().make(Types::Mty_signature{.sig = sg});
      }
      case P::Pmty_functor::kind_v: {
        const auto* f = as<P::Pmty_functor>(mty->pmty_desc);
        const Env::t* saved = env_;
        // The unit parameter is the default, and a named parameter replaces it below.
        const Types::functor_parameter* param = constant_node<Types::Param_unit>();
        if (const auto* n = dyn_as<P::Named>(f->param)) {
          // Translated before the parameter enters env_, so the parameter's own type cannot
          // mention it, whereas the result type can. A parameter without a name still gets a
          // Param_named, with an empty id and no change to env_.
          const Types::module_type* arg = modtype(n->mty);
          std::optional<const Ident::t*> id;
          if (n->name.txt) {
            id = Ident::create_scoped(scope_, n->name.txt->view());
            env_ = Env::add_module(*id, Types::module_presence::Mod_present, arg, env_, true);
          }
          param = arena().make(Types::Param_named{.id = id, .mty = arg});
        }
        const Types::module_type* res = modtype(f->result);
        env_ = saved;
        return arena().make(Types::Mty_functor{.param = param, .res = res});
      }
      case P::Pmty_with::kind_v:
      case P::Pmty_typeof::kind_v:
      case P::Pmty_extension::kind_v: unsupported("module type");
    }
    // Reached for a kind that has no case above. It also spares the function a return after the
    // switch.
    unsupported("module type");
  }

 private:
  // ---- Core types ----

  using var_table = std::map<std::string, type_expr*>;

  // Gives a name the same node for as long as vars_ keeps it, which is what links the two ends of
  // `'a -> 'a`. Callers clear vars_ where a new scope of variables begins; without that, `'a` in
  // two separate values would be one shared node.
  type_expr* var(const std::string& name) {
    if (auto it = vars_.find(name); it != vars_.end()) return it->second;
    type_expr* v = Btype::newgenvar(interned_string(name));
    vars_.emplace(name, v);
    return v;
  }

  // Each constructor use gets a memo cell of its own, initially empty, so no two Tconstr nodes
  // built here share one.
  type_expr* constr(const Path::t* p, arena_list<type_expr*> args) {
    auto* memo = arena().make<Types::abbrev_memo_cell>(constant_node<Types::Memo_empty>());
    return gen(Types::make_desc(Types::Tconstr{.path = p, .args = args, .abbrev = memo}));
  }

  arena_list<type_expr*> types(arena_list<const P::core_type*> ts) {
    std::vector<type_expr*> out;
    for (const P::core_type* t : ts) out.push_back(type(t));
    return arena().make_list(out);
  }

  type_expr* type(const P::core_type* t) {
    const P::core_type_desc* d = t->ptyp_desc;
    switch (d->kind) {
      // Not entered in vars_, so the two wildcards in `_ -> _` are unrelated variables.
      case P::Ptyp_any::kind_v: return Btype::newgenvar();
      case P::Ptyp_var::kind_v: {
        const std::string name = str(as<P::Ptyp_var>(d)->name);
        // Variables bound by an enclosing explicit quantifier are tried first, so they hide an
        // item-level variable of the same name.
        if (auto u = univars_.find(name); u != univars_.end()) return u->second;
        return var(name);
      }
      case P::Ptyp_arrow::kind_v: {
        const auto* a = as<P::Ptyp_arrow>(d);
        type_expr* arg = type(a->arg);
        // The type written after an optional label is that of the value passed, while the arrow
        // stores the option around it: `?x:int -> unit` gets an argument of type `int option`.
        if (a->label->kind == Asttypes::Optional::kind_v)
          arg = constr(Predef::path_option, arena().make_list({arg}));
        return gen(Types::make_desc(Types::Tarrow{
            .label = a->label, .arg = arg, .res = type(a->res), .commu = Types::commu_ok}));
      }
      case P::Ptyp_tuple::kind_v:
        return gen(Types::make_desc(Types::Ttuple{.types = types(as<P::Ptyp_tuple>(d)->types)}));
      case P::Ptyp_constr::kind_v: {
        const auto* c = as<P::Ptyp_constr>(d);
        auto [path, decl] = Env::lookup_type(c->lid.loc, c->lid.txt, env_);
        if (static_cast<size_t>(decl->type_arity) != c->args.size()) unsupported("arity");
        return constr(path, types(c->args));
      }
      case P::Ptyp_object::kind_v: {
        const auto* o = as<P::Ptyp_object>(d);
        // The row is a linked chain, built from its tail: Tnil for a closed object, a new variable
        // for an open one. Walking the fields backwards keeps source order, so `< a : int; b :
        // bool >` becomes a, then b, then Tnil.
        type_expr* rest = o->closed == Asttypes::closed_flag::Closed
                              ? gen(constant_node<Types::Tnil>())
                              : Btype::newgenvar();
        for (size_t i = o->fields.size(); i > 0; --i) {
          const auto* m = dyn_as<P::Omethod>(o->fields[i - 1]->pof_desc);
          if (!m) unsupported("inherited object field");
          rest = gen(Types::make_desc(Types::Tfield{.name = interned_string(m->label.txt.view()),
                                                    .kind = Types::field_public,
                                                    .type = type(m->type),
                                                    .rest = rest}));
        }
        return gen(Types::make_desc(Types::Tobject{
            .fields = rest, .name = arena().make<Types::object_name_cell>(std::nullopt)}));
      }
      case P::Ptyp_variant::kind_v: return variant(as<P::Ptyp_variant>(d));
      case P::Ptyp_poly::kind_v: {
        const auto* p = as<P::Ptyp_poly>(d);
        std::vector<type_expr*> vs;
        // The whole table is saved because an inner quantifier may reuse an outer name. The
        // binders must be entered before the body is translated and taken out after it, so that
        // `'a` regains its earlier meaning outside the quantifier.
        std::map<std::string, type_expr*> saved = univars_;
        for (const auto& v : p->vars) {
          type_expr* u = gen(Types::make_desc(Types::Tunivar{.name = interned_string(v.txt.view())}));
          univars_[str(v.txt)] = u;
          vs.push_back(u);
        }
        type_expr* body = type(p->type);
        univars_ = saved;
        return gen(Types::make_desc(Types::Tpoly{.body = body, .univars = arena().make_list(vs)}));
      }
      case P::Ptyp_class::kind_v:
      case P::Ptyp_alias::kind_v:
      case P::Ptyp_package::kind_v:
      case P::Ptyp_extension::kind_v: unsupported("core type");
    }
    unsupported("core type");
  }

  // Decides for each tag whether it is certainly present or merely allowed. Without a label list
  // all tags are present. With one, the listed tags are present and the others are "either": for
  // tags A and B with the list {A}, A becomes rf_present and B becomes rf_either.
  type_expr* variant(const P::Ptyp_variant* v) {
    std::vector<std::string> lower;
    if (v->labels)
      for (const auto& l : *v->labels) lower.push_back(str(l));
    const bool upper_only = v->labels.has_value();
    std::vector<std::pair<interned_string, const Types::row_field*>> fields;
    for (const P::row_field* rf : v->fields) {
      const auto* tag = dyn_as<P::Rtag>(rf->prf_desc);
      if (!tag) unsupported("inherited row field");
      const std::string name = str(tag->label.txt);
      const bool present = !upper_only || std::find(lower.begin(), lower.end(), name) != lower.end();
      const Types::row_field* f;
      if (present) {
        std::optional<type_expr*> arg;
        // A present tag carries at most one argument type, so the first is taken; a tag without
        // types is present with no argument. The "either" form keeps the full list together with
        // the constant flag.
        if (!tag->types.empty()) arg = type(tag->types[0]);
        f = Types::rf_present(arg);
      } else {
        f = Types::rf_either(std::nullopt, tag->constant, types(tag->types), false);
      }
      fields.emplace_back(interned_string(name), f);
    }
    const bool closed = v->closed == Asttypes::closed_flag::Closed;
    // Even a closed row receives a row variable. Whether the row counts as open is therefore not
    // read from the presence of this variable; open_row_end() asks static_row instead.
    const Types::row_desc* row = Types::create_row(arena().make_list(fields), Btype::newgenvar(),
                                                   closed, std::nullopt, std::nullopt);
    return gen(Types::make_desc(Types::Tvariant{.row = row}));
  }

  // ---- Items ----

  void add(const Types::signature_item* it, std::vector<const Types::signature_item*>& out) {
    out.push_back(it);
    env_ = Env::add_signature(arena().make_list({it}), env_);
  }

  // Every identifier comes from create_scoped with the same scope_, so two calls with one name are
  // separate creations. Code that needs the same identifier twice must keep the pointer, as
  // type_group() does in ids.
  const Ident::t* fresh(std::string_view name) { return Ident::create_scoped(scope_, name); }

  void item(const P::signature_item* it, std::vector<const Types::signature_item*>& out) {
    const P::signature_item_desc* d = it->psig_desc;
    switch (d->kind) {
      case P::Psig_value::kind_v: {
        const P::value_description* v = as<P::Psig_value>(d)->decl;
        add(arena().make(Types::Sig_value{.id = fresh(v->pval_name.txt.view()),
                                          .decl = value(v),
                                          .vis = Types::visibility::Vis_exported}),
            out);
        return;
      }
      case P::Psig_type::kind_v: {
        const auto* t = as<P::Psig_type>(d);
        type_group(t->rec == Asttypes::rec_flag::Rec, t->decls, out);
        return;
      }
      case P::Psig_typext::kind_v: {
        const P::type_extension* te = as<P::Psig_typext>(d)->decl;
        auto [path, decl] = Env::lookup_type(te->ptyext_path.loc, te->ptyext_path.txt, env_);
        (void)decl;
        // The constructors of one extension become separate items, and the status ties them
        // together: three constructors give Ext_first, Ext_next, Ext_next.
        bool first = true;
        for (const P::extension_constructor* pc : te->ptyext_constructors) {
          // Parameters are rebuilt for each constructor, so constructors share no variable nodes.
          // They must be entered before extension() runs, since the argument types find them by
          // name in vars_.
          vars_.clear();
          arena_list<type_expr*> params = parameters(te->ptyext_params);
          add(arena().make(Types::Sig_typext{
                  .id = fresh(pc->pext_name.txt.view()),
                  .ext = extension(pc, path, params, te->ptyext_private),
                  .status = first ? Types::ext_status::Ext_first : Types::ext_status::Ext_next,
                  .vis = Types::visibility::Vis_exported}),
              out);
          first = false;
        }
        return;
      }
      case P::Psig_exception::kind_v: {
        const P::extension_constructor* pc = as<P::Psig_exception>(d)->decl->ptyext_constructor;
        vars_.clear();
        // An exception is an extension constructor of the predefined exn type, which takes no
        // parameters, hence the empty list.
        add(arena().make(Types::Sig_typext{
                .id = fresh(pc->pext_name.txt.view()),
                .ext = extension(pc, Predef::path_exn, {}, Asttypes::private_flag::Public),
                .status = Types::ext_status::Ext_exception,
                .vis = Types::visibility::Vis_exported}),
            out);
        return;
      }
      case P::Psig_module::kind_v: {
        const P::module_declaration* md = as<P::Psig_module>(d)->decl;
        if (!md->pmd_name.txt) unsupported("unnamed module");
        const Types::module_type* mty = modtype(md->pmd_type);
        // A module declared as an alias of another is marked absent, and one with any other module
        // type is marked present. The test looks at the translated type's own kind and does not
        // follow a named module type.
        const auto presence = mty->kind == Types::Mty_alias::kind_v
                                  ? Types::module_presence::Mod_absent
                                  : Types::module_presence::Mod_present;
        add(arena().make(Types::Sig_module{
                .id = fresh(md->pmd_name.txt->view()),
                .presence = presence,
                .decl = arena().make(Types::module_declaration{.md_type = mty,
                                                               .md_attributes = md->pmd_attributes,
                                                               .md_loc = md->pmd_loc,
                                                               .md_uid = fresh_uid()}),
                .rec = Types::rec_status::Rec_not,
                .vis = Types::visibility::Vis_exported}),
            out);
        return;
      }
      case P::Psig_modtype::kind_v: {
        const P::module_type_declaration* mtd = as<P::Psig_modtype>(d)->decl;
        std::optional<const Types::module_type*> mty;
        // An abstract `module type S` has no right-hand side and keeps an empty mtd_type.
        if (mtd->pmtd_type) mty = modtype(*mtd->pmtd_type);
        add(arena().make(Types::Sig_modtype{
                .id = fresh(mtd->pmtd_name.txt.view()),
                .decl = arena().make(Types::modtype_declaration{
                    .mtd_type = mty,
                    .mtd_attributes = mtd->pmtd_attributes,
                    .mtd_loc = mtd->pmtd_loc,
                    .mtd_uid = fresh_uid()}),
                .vis = Types::visibility::Vis_exported}),
            out);
        return;
      }
      // A free-standing attribute adds no item and leaves env_ unchanged, so the result can be
      // shorter than the parsed list.
      case P::Psig_attribute::kind_v: return;
      case P::Psig_typesubst::kind_v:
      case P::Psig_modsubst::kind_v:
      case P::Psig_recmodule::kind_v:
      case P::Psig_modtypesubst::kind_v:
      case P::Psig_open::kind_v:
      case P::Psig_include::kind_v:
      case P::Psig_class::kind_v:
      case P::Psig_class_type::kind_v:
      case P::Psig_extension::kind_v: unsupported("signature item");
    }
  }

  // The native representation a type's attributes ask for.
  static Primitive::native_repr repr_of(const P::core_type* t) {
    if (has_attribute(t->ptyp_attributes, "untagged")) return Primitive::Untagged_int{};
    if (!has_attribute(t->ptyp_attributes, "unboxed")) return Primitive::Tavik_repr{};
    if (const auto* c = dyn_as<P::Ptyp_constr>(t->ptyp_desc)) {
      if (const auto* s = dyn_as<Longident::Lid_simple>(c->lid.txt)) {
        std::string_view n = s->name.view();
        if (n == "int32") return Primitive::Unboxed_integer{Primitive::boxed_integer::Boxed_int32};
        if (n == "int64") return Primitive::Unboxed_integer{Primitive::boxed_integer::Boxed_int64};
        if (n == "nativeint")
          return Primitive::Unboxed_integer{Primitive::boxed_integer::Boxed_nativeint};
      }
    }
    return Primitive::Unboxed_float{};
  }

  const Types::value_description* value(const P::value_description* v) {
    // Type variables are scoped to one value, so those left by the previous item are dropped
    // before the type is read.
    vars_.clear();
    type_expr* ty = type(v->pval_type);
    const Types::value_kind* kind = constant_node<Types::Val_regular>();
    // A non-empty primitive list is what makes the value a Val_primitive.
    if (!v->pval_prim.empty()) {
      std::vector<Primitive::native_repr> args;
      // Walks the parsed type rather than ty, because repr_of() reads attributes from parse tree
      // nodes. An outer quantifier is stripped first, or the arrows beneath it would not be found.
      // When the loop ends t is the result type: `(int [@untagged]) -> (float [@unboxed])` gives
      // args = {Untagged_int} and the result Unboxed_float.
      const P::core_type* t = v->pval_type;
      if (const auto* poly = dyn_as<P::Ptyp_poly>(t->ptyp_desc)) t = poly->type;
      while (const auto* a = dyn_as<P::Ptyp_arrow>(t->ptyp_desc)) {
        args.push_back(repr_of(a->arg));
        t = a->res;
      }
      kind = arena().make(Types::Val_primitive{
          .prim = arena().make(Primitive::parse_declaration(*v, args, repr_of(t)))});
    }
    return arena().make(Types::value_description{.val_type = ty,
                                                  .val_kind = kind,
                                                  .val_loc = v->pval_loc,
                                                  .val_attributes = v->pval_attributes,
                                                  .val_uid = fresh_uid()});
  }

  // Enters named parameters into vars_ as a side effect, so it has to run after vars_ is cleared
  // and before the body is translated. For `('a, _) t` it returns two variables, of which the body
  // can name the first.
  arena_list<type_expr*> parameters(const P::type_parameters& params) {
    std::vector<type_expr*> out;
    for (const auto& [t, annot] : params) {
      if (const auto* v = dyn_as<P::Ptyp_var>(t->ptyp_desc))
        out.push_back(var(str(v->name)));
      else
        out.push_back(Btype::newgenvar());
    }
    return arena().make_list(out);
  }

  // Reflects the written annotation alone; nothing is inferred from the type's body. A sign
  // replaces the initial `unknown` instead of adding to it, while injectivity is added to whatever
  // is there, so `+!'a` yields may_pos, pos and inj.
  static Types::Variance::t variance_of(Asttypes::variance v, Asttypes::injectivity i) {
    namespace V = Types::Variance;
    V::t r = V::unknown;
    if (v == Asttypes::variance::Covariant) r = V::single(V::Flag_may_pos) | V::single(V::Flag_pos);
    if (v == Asttypes::variance::Contravariant)
      r = V::single(V::Flag_may_neg) | V::single(V::Flag_may_weak) | V::single(V::Flag_neg);
    if (i == Asttypes::injectivity::Injective) r |= V::single(V::Flag_inj);
    return r;
  }

  // An inline record argument goes through label(), like the fields of an ordinary record, but
  // stays an Args_record of the constructor and gets no type declaration here.
  const Types::constructor_arguments* arguments(const P::constructor_arguments* args) {
    if (const auto* t = dyn_as<P::Pcstr_tuple>(args))
      return arena().make(Types::Args_tuple{.types = types(t->types)});
    std::vector<const Types::label_declaration*> labels;
    for (const P::label_declaration* l : as<P::Pcstr_record>(args)->labels) labels.push_back(label(l));
    return arena().make(Types::Args_record{.labels = arena().make_list(labels)});
  }

  const Types::label_declaration* label(const P::label_declaration* l) {
    return arena().make(Types::label_declaration{.ld_id = fresh(l->pld_name.txt.view()),
                                                 .ld_mutable = l->pld_mutable,
                                                 .ld_type = type(l->pld_type),
                                                 .ld_loc = l->pld_loc,
                                                 .ld_attributes = l->pld_attributes,
                                                 .ld_uid = fresh_uid()});
  }

  // A GADT constructor's variables are its own.
  template <class F>
  auto with_local_vars(bool local, F&& f) {
    if (!local) return f();
    var_table saved = vars_;
    vars_.clear();
    auto r = f();
    vars_ = saved;
    return r;
  }

  const Types::extension_constructor* extension(const P::extension_constructor* pc,
                                                const Path::t* path,
                                                arena_list<type_expr*> params,
                                                Asttypes::private_flag priv) {
    const auto* decl = dyn_as<P::Pext_decl>(pc->pext_kind);
    if (!decl) unsupported("rebound extension constructor");
    // An explicit result type is what makes the variables local. Arguments and result are
    // translated inside the same scope, so a name used in both denotes one node.
    return with_local_vars(decl->res.has_value(), [&] {
      const Types::constructor_arguments* args = arguments(decl->args);
      std::optional<type_expr*> res;
      if (decl->res) res = type(*decl->res);
      return arena().make(Types::extension_constructor{.ext_type_path = path,
                                                       .ext_type_params = params,
                                                       .ext_args = args,
                                                       .ext_ret_type = res,
                                                       .ext_private = priv,
                                                       .ext_loc = pc->pext_loc,
                                                       .ext_attributes = pc->pext_attributes,
                                                       .ext_uid = fresh_uid()});
    });
  }

  // Expects vars_ to hold the declaration's parameters already, because constructor and field
  // types refer to them by name.
  const Types::type_kind* kind(const P::type_declaration* pd) {
    const P::type_kind* k = pd->ptype_kind;
    switch (k->kind) {
      case P::Ptype_abstract::kind_v: return constant_node<Types::Type_abstract>();
      case P::Ptype_open::kind_v: return constant_node<Types::Type_open>();
      case P::Ptype_variant::kind_v: {
        std::vector<const Types::constructor_declaration*> cstrs;
        for (const P::constructor_declaration* c : as<P::Ptype_variant>(k)->constructors) {
          cstrs.push_back(with_local_vars(c->pcd_res.has_value(), [&] {
            const Types::constructor_arguments* args = arguments(c->pcd_args);
            std::optional<type_expr*> res;
            if (c->pcd_res) res = type(*c->pcd_res);
            return arena().make(Types::constructor_declaration{.cd_id = fresh(c->pcd_name.txt.view()),
                                                               .cd_args = args,
                                                               .cd_res = res,
                                                               .cd_loc = c->pcd_loc,
                                                               .cd_attributes = c->pcd_attributes,
                                                               .cd_uid = fresh_uid()});
          }));
        }
        return arena().make(Types::Type_variant{
            .cstrs = arena().make_list(cstrs),
            .repr = has_attribute(pd->ptype_attributes, "unboxed")
                        ? Types::variant_representation::Variant_unboxed
                        : Types::variant_representation::Variant_regular});
      }
      case P::Ptype_record::kind_v: {
        std::vector<const Types::label_declaration*> labels;
        // Stays true while every field so far is the predefined float. The check compares the head
        // path of the translated type and expands no abbreviation, so `{x : float; y : float}`
        // qualifies and one int field is enough to rule it out.
        bool all_float = true;
        for (const P::label_declaration* l : as<P::Ptype_record>(k)->labels) {
          labels.push_back(label(l));
          const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(labels.back()->ld_type));
          all_float = all_float && c && Path::same(c->path, Predef::path_float);
        }
        const Types::record_representation* repr = constant_node<Types::Record_regular>();
        // The attribute is checked first, so an unboxed record with a single float field becomes
        // Record_unboxed and not Record_float.
        if (has_attribute(pd->ptype_attributes, "unboxed"))
          repr = arena().make(Types::Record_unboxed{.inlined = false});
        else if (all_float)
          repr = constant_node<Types::Record_float>();
        return arena().make(Types::Type_record{.labels = arena().make_list(labels), .repr = repr});
      }
    }
    unsupported("type kind");
  }

  const Types::type_declaration* declaration(const P::type_declaration* pd,
                                             arena_list<type_expr*> params,
                                             const Types::type_kind* k,
                                             std::optional<type_expr*> manifest) {
    // Variance is taken from pd and the arity from params. The two lists must match in length and
    // order, which holds as long as params came from parameters() on the same declaration.
    std::vector<Types::Variance::t> variance;
    for (const auto& [t, annot] : pd->ptype_params)
      variance.push_back(variance_of(annot.first, annot.second));
    std::vector<Types::Separability::t> sep(params.size(), Types::Separability::t::Ind);
    return arena().make(Types::type_declaration{
        .type_params = params,
        .type_arity = static_cast<int>(params.size()),
        .type_kind = k,
        .type_private = pd->ptype_private,
        .type_manifest = manifest,
        .type_variance = arena().make_list(variance),
        .type_separability = arena().make_list(sep),
        .type_is_newtype = false,
        .type_expansion_scope = 0,
        .type_loc = pd->ptype_loc,
        .type_attributes = pd->ptype_attributes,
        .type_immediate = Type_immediacy::of_attributes(pd->ptype_attributes),
        .type_unboxed_default = false,
        .type_uid = fresh_uid()});
  }

  // The node an open private row ends in, when the manifest is one.
  static type_expr* open_row_end(type_expr* manifest) {
    const Types::type_desc* d = Types::get_desc(manifest);
    if (const auto* v = dyn_as<Types::Tvariant>(d))
      return Btype::static_row(v->row) ? nullptr : Types::row_more(v->row);
    if (const auto* o = dyn_as<Types::Tobject>(d)) {
      type_expr* rest = o->fields;
      while (const auto* f = dyn_as<Types::Tfield>(Types::get_desc(rest))) rest = f->rest;
      return Btype::is_Tvar(rest) ? rest : nullptr;
    }
    return nullptr;
  }

  // A group of one is recursive too, unless written `nonrec`.
  void type_group(bool recursive, arena_list<const P::type_declaration*> decls,
                  std::vector<const Types::signature_item*>& out) {
    std::vector<const Ident::t*> ids;
    const Env::t* outer = env_;
    // Abstract stand-ins first, so that the declarations may refer to each other.
    for (const P::type_declaration* pd : decls) {
      ids.push_back(fresh(pd->ptype_name.txt.view()));
      vars_.clear();
      const Types::type_declaration* stand_in =
          declaration(pd, parameters(pd->ptype_params), constant_node<Types::Type_abstract>(),
                      std::nullopt);
      env_ = Env::add_type(false, ids.back(), stand_in, env_);
    }
    std::vector<const Types::signature_item*> items;
    for (size_t i = 0; i < decls.size(); ++i) {
      const P::type_declaration* pd = decls[i];
      vars_.clear();
      arena_list<type_expr*> params = parameters(pd->ptype_params);
      const Types::type_kind* k = kind(pd);
      std::optional<type_expr*> manifest;
      if (pd->ptype_manifest) manifest = type(*pd->ptype_manifest);
      if (manifest && pd->ptype_private == Asttypes::private_flag::Private) {
        // A private type with an open row needs a name for its hidden part, so an abstract type
        // called `t#row` with the same parameters is put just before `t`. It is pushed first so
        // that the final loop adds it to the environment ahead of the type whose manifest mentions
        // it.
        if (type_expr* end = open_row_end(*manifest)) {
          const Ident::t* row_id = fresh(str(pd->ptype_name.txt) + "#row");
          std::vector<type_expr*> ps(params.begin(), params.end());
          const P::type_declaration row_pd = *pd;
          items.push_back(arena().make(Types::Sig_type{
              .id = row_id,
              .decl = declaration(&row_pd, params, constant_node<Types::Type_abstract>(),
                                  std::nullopt),
              .rec = Types::rec_status::Rec_not,
              .vis = Types::visibility::Vis_exported}));
          // Overwrites the row's end node in place, which changes the manifest that contains it.
          // For `type 'a t = private < m : 'a; .. >` the chain becomes m followed by `'a t#row`
          // instead of a variable.
          Types::set_type_desc(end, Types::get_desc(constr(Path::ident(row_id), arena().make_list(ps))));
          if (const auto* v = dyn_as<Types::Tvariant>(Types::get_desc(*manifest))) {
            const Types::row_desc* r = Types::row_repr(v->row);
            // A variant row also records why it is fixed, so the row is rebuilt with Fixed_private
            // and its other parts carried over. This follows the overwrite above, and an object
            // needs no such step.
            Types::set_type_desc(
                *manifest,
                Types::make_desc(Types::Tvariant{
                    .row = Types::create_row(r->row_fields, r->row_more, r->row_closed,
                                             constant_node<Types::Fixed_private>(), r->row_name)}));
          }
        }
      }
      // Members after the first are Rec_next whatever the group's flag says; the first one alone
      // tells a recursive group from a nonrec one.
      items.push_back(arena().make(Types::Sig_type{
          .id = ids[i],
          .decl = declaration(pd, params, k, manifest),
          .rec = i > 0        ? Types::rec_status::Rec_next
                 : recursive ? Types::rec_status::Rec_first
                             : Types::rec_status::Rec_not,
          .vis = Types::visibility::Vis_exported}));
    }
    env_ = outer;
    for (const Types::signature_item* it : items) add(it, out);
  }

  const Env::t* env_;
  int64_t scope_ = 1;
  // Named variables of the scope being translated, mapped to their nodes. Emptied per value, per
  // type declaration and per extension constructor.
  var_table vars_;
  // Variables bound by the explicit quantifiers currently open; empty outside of them.
  std::map<std::string, type_expr*> univars_;
};

P::signature parse(std::string_view text, std::string_view file) {
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  // Runs before parsing so that the locations stored in the tree, and later in the declarations,
  // carry the given file name.
  Location::init(lb, file);
  return Parse::interface(lb);
}

}  // namespace

// For callers that need no follow-up text; the extended environment is dropped.
Types::signature signature(std::string_view text, const Env::t* env, std::string_view file) {
  return enter(text, env, file).first;
}

// Returns the environment after the last item along with the signature. Passing it to another call
// lets a second text refer to the first one's declarations.
std::pair<Types::signature, const Env::t*> enter(std::string_view text, const Env::t* env,
                                                 std::string_view file) {
  translator t(env);
  Types::signature sg = t.signature(parse(text, file));
  return {sg, t.env()};
}

// The text is parsed as the right side of a module type declaration, because parse() reads whole
// interfaces. The wrapper is 17 characters long, so columns on the first line are shifted by that
// much. T_ is never entered in the environment, since the right side is translated directly.
const Types::module_type* modtype(std::string_view text, const Env::t* env,
                                  std::string_view file) {
  P::signature items = parse("module type T_ = " + std::string(text), file);
  translator t(env);
  return t.modtype(*as<P::Psig_modtype>(items[0]->psig_desc)->decl->pmtd_type);
}

// Compares names regardless of the item's kind and returns the first match, or null if there is
// none. With `type t` followed by `val t : int`, asking for "t" yields the type.
const Types::signature_item* item(Types::signature sg, std::string_view name) {
  for (const Types::signature_item* it : sg)
    if (Types::signature_item_id(it)->name.view() == name) return it;
  return nullptr;
}

}  // namespace tavik::test::sig_source
