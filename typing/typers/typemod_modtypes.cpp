/*
 * Turns parse-tree module types into typed ones and opens modules, passing environments along: a
 * step that binds a name returns a new environment and leaves the old one as it was. Translation
 * dispatches on the syntax inside a warning scope and recurses for functors and `with`; mkmty then
 * pairs the typed node with the module type it denotes. Where a signature is required, the head of
 * the module type is expanded first, and an error is thrown if no signature comes out. Opens
 * written in the source and those made by initial_env go through the same type_open_, so both
 * report failures alike.
 */
#include "tavik/typing/typers/typemod_modtypes.h"

#include "tavik/parsing/attr_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/program.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;
using namespace Types;

namespace {

Arena& mt_arena() { return Typing_arena::current(); }
// Nodes live in the arena that is current at the call and are handed out const, so changing one
// means building a new node, as transl_modtype_functor_arg does.
template <class X>
const X* mt_mk(X x) {
  return mt_arena().make<X>(std::move(x));
}

Uid mt_fresh_uid() { return Shape::Uid::mk(Env::Current_unit::name()); }

std::pair<const T::module_expr*, const module_type*> type_of_placeholder(const Env::t*,
                                                                         const P::module_expr*) {
  TAVIK_ASSERT(!"Typemod.type_module_type_of_ref is not filled");
  return {nullptr, nullptr};
}

}  // namespace

type_module_type_of_fn type_module_type_of_ref = type_of_placeholder;

// ---- Builders ----

const T::module_type* mkmty(const T::module_type_desc* desc, const module_type* mty,
                            const Env::t* env, const Location::t& loc, T::attributes attrs) {
  const T::module_type* m = mt_mk(T::module_type{
      .mty_desc = desc, .mty_type = mty, .mty_env = env, .mty_loc = loc, .mty_attributes = attrs});
  // Saved as soon as it is built, so an error thrown later by an enclosing construct still finds
  // the finished inner module types recorded.
  Zqt_format::add_saved_type(Zqt_format::Partial_module_type{m});
  return m;
}

const T::signature_item* mksig(const T::signature_item_desc* desc, const Env::t* env,
                               const Location::t& loc) {
  const T::signature_item* s = mt_mk(T::signature_item{.sig_desc = desc, .sig_env = env, .sig_loc = loc});
  Zqt_format::add_saved_type(Zqt_format::Partial_signature_item{s});
  return s;
}

bool has_remove_aliases_attribute(const P::attributes& attrs) {
  return Attr_helper::get_no_payload_attribute({"remove_aliases", "tavik.remove_aliases"}, attrs)
      .has_value();
}

// ---- Signatures of module types ----

namespace {

enum class sig_demand { Signature, Structure };

// Expands the head before looking at it, so a name that has a definition does not fail here: with
// `module type S = sig type t end`, S yields that signature. An Mty_ident that is left has no
// definition to expand, and an Mty_alias that is left has a target that was not found. The demand
// selects the error for named types and functors and never alters a successful result.
signature extract(sig_demand demand, const Env::t* env, const Location::t& loc,
                  const module_type* mty) {
  const module_type* scraped = Env::scrape_alias(env, mty);
  switch (scraped->kind) {
    case Mty_signature::kind_v: return as<Mty_signature>(scraped)->sig;
    case Mty_alias::kind_v:
      throw Error(loc, env, Alias_target_missing{.path = as<Mty_alias>(scraped)->path});
    case Mty_ident::kind_v:
    case Mty_functor::kind_v: break;
  }
  if (demand == sig_demand::Signature) throw Error(loc, env, Not_a_signature{});
  // Carries the expanded type, not the one passed in, so the report shows what the name stands
  // for.
  throw Error(loc, env, Not_a_structure{.mty = scraped});
}

}  // namespace

signature extract_sig(const Env::t* env, const Location::t& loc, const module_type* mty) {
  return extract(sig_demand::Signature, env, loc, mty);
}

signature extract_sig_open(const Env::t* env, const Location::t& loc, const module_type* mty) {
  return extract(sig_demand::Structure, env, loc, mty);
}

// ---- Translation ----

const Path::t* transl_modtype_longident(const Location::t& loc, const Env::t* env,
                                        const Longident::t* lid) {
  return Env::lookup_modtype_path(loc, lid, env, /*use=*/true);
}

const Path::t* transl_module_alias(const Location::t& loc, const Env::t* env,
                                   const Longident::t* lid) {
  // With load false, naming an alias does not ask for the target unit to be loaded; type_open_
  // passes true because it needs the module's components.
  return Env::lookup_module_path(loc, /*load=*/false, lid, env, /*use=*/true);
}

namespace {

const T::module_type* transl_modtype_aux(const Env::t* env, const P::module_type* smty);

// The parameter is typed in env and the result in body_env, so in `functor (X : S) -> R` only R
// can mention X. A `()` parameter binds nothing and leaves body_env equal to env.
const T::module_type* transl_functor(const Env::t* env, const P::module_type* smty,
                                     const P::Pmty_functor* f) {
  const Location::t& loc = smty->pmty_loc;
  const T::functor_parameter* tparam;
  const functor_parameter* param;
  const Env::t* body_env = env;
  if (const auto* named = dyn_as<P::Named>(f->param)) {
    const T::module_type* arg = transl_modtype_functor_arg(env, named->mty);
    std::optional<const Ident::t*> id;
    // For `functor (_ : S) -> R` the name is empty: id stays none in both parameter nodes and R is
    // typed in the unchanged environment.
    if (named->name.txt) {
      const int scope = Ctype::create_scope();
      const module_declaration* md = mt_mk(module_declaration{.md_type = arg->mty_type,
                                                              .md_attributes = {},
                                                              .md_loc = named->name.loc,
                                                              .md_uid = mt_fresh_uid()});
      // The identifier made here goes into the typed parameter, the parameter of the Mty_functor
      // and body_env alike. An X.t in the result therefore refers to the very X that the functor
      // type binds; a second identifier would leave it dangling.
      auto [ident, newenv] = Env::enter_module_declaration(scope, named->name.txt->view(),
                                                          module_presence::Mod_present, md, env, /*arg=*/true);
      id = ident;
      body_env = newenv;
    }
    tparam = mt_mk(T::Named{.id = id, .name = named->name, .mty = arg});
    param = mt_mk(Param_named{.id = id, .mty = arg->mty_type});
  } else {
    tparam = constant_node<T::Unit>();
    param = constant_node<Param_unit>();
  }
  const T::module_type* res = transl_modtype(body_env, f->result);
  return mkmty(mt_mk(T::Tmty_functor{.param = tparam, .result = res}),
               mt_mk(Mty_functor{.param = param, .res = res->mty_type}), env, loc,
               smty->pmty_attributes);
}

const T::module_type* transl_with_module_type(const Env::t* env, const P::module_type* smty,
                                              const P::Pmty_with* w) {
  const Location::t& loc = smty->pmty_loc;
  const T::module_type* body = transl_modtype(env, w->mty);
  // Uses the location of the module type before `with`, so a functor or an abstract name there is
  // reported at that place and not over the whole expression.
  signature sg = extract_sig(env, w->mty->pmty_loc, body->mty_type);
  const bool remove_aliases = has_remove_aliases_attribute(smty->pmty_attributes);
  std::vector<typed_constraint> constraints;
  constraints.reserve(w->constraints.size());
  // A fold: each constraint is applied to the signature the previous one returned, so source order
  // matters. In `S with type t = int and type u = t list`, the second starts from a signature
  // where t is already constrained. Each call also appends its typed form to constraints.
  for (const P::with_constraint* c : w->constraints)
    sg = transl_with(loc, env, remove_aliases, constraints, sg, c);
  const int scope = Ctype::create_scope();
  // Freshening gives the items bound in the result new identifiers at a new scope, so they are not
  // confused with those of the body's signature, which stays reachable through the Tmty_with node.
  // It comes after the last constraint so that the final signature is what gets renamed.
  const module_type* mty = Mtype::freshen(scope, mt_mk(Mty_signature{.sig = sg}));
  return mkmty(mt_mk(T::Tmty_with{.mty = body, .constraints = mt_arena().make_list(constraints)}),
               mty, env, loc, smty->pmty_attributes);
}

const T::module_type* transl_modtype_aux(const Env::t* env, const P::module_type* smty) {
  // Nested functors, `with` and signatures recurse back to this point, so the depth follows the
  // source text and is checked on entry.
  check_stack();
  const Location::t& loc = smty->pmty_loc;
  const P::attributes& attrs = smty->pmty_attributes;
  const P::module_type_desc* d = smty->pmty_desc;
  switch (d->kind) {
    case P::Pmty_ident::kind_v: {
      const auto* i = as<P::Pmty_ident>(d);
      const Path::t* path = transl_modtype_longident(loc, env, i->lid.txt);
      return mkmty(mt_mk(T::Tmty_ident{.path = path, .lid = i->lid}),
                   mt_mk(Mty_ident{.path = path}), env, loc, attrs);
    }
    case P::Pmty_alias::kind_v: {
      const auto* a = as<P::Pmty_alias>(d);
      const Path::t* path = transl_module_alias(loc, env, a->lid.txt);
      return mkmty(mt_mk(T::Tmty_alias{.path = path, .lid = a->lid}),
                   mt_mk(Mty_alias{.path = path}), env, loc, attrs);
    }
    case P::Pmty_signature::kind_v: {
      const T::signature* sg = transl_signature(env, as<P::Pmty_signature>(d)->items);
      return mkmty(mt_mk(T::Tmty_signature{.sig = sg}), mt_mk(Mty_signature{.sig = sg->sig_type}),
                   env, loc, attrs);
    }
    case P::Pmty_functor::kind_v: return transl_functor(env, smty, as<P::Pmty_functor>(d));
    case P::Pmty_with::kind_v: return transl_with_module_type(env, smty, as<P::Pmty_with>(d));
    case P::Pmty_typeof::kind_v: {
      // The expression is typed outside signature mode, and the node records that same environment
      // instead of env, so the two agree for later users of mty_env.
      const Env::t* outer = Env::in_signature(false, env);
      auto [tmod, mty] = type_module_type_of_ref(outer, as<P::Pmty_typeof>(d)->mod);
      return mkmty(mt_mk(T::Tmty_typeof{.mod = tmod}), mty, outer, loc, attrs);
    }
    case P::Pmty_extension::kind_v:
      throw Error_forward(Builtin_attributes::error_of_extension(as<P::Pmty_extension>(d)->ext));
  }
  Misc::fatal_error("Typemod.transl_modtype");
}

}  // namespace

const T::module_type* transl_modtype(const Env::t* env, const P::module_type* smty) {
  // The attributes of this module type are in force for the whole translation beneath it, nested
  // module types included.
  return Builtin_attributes::warning_scope(smty->pmty_attributes,
                                           [&] { return transl_modtype_aux(env, smty); });
}

const T::module_type* transl_modtype_functor_arg(const Env::t* env, const P::module_type* smty) {
  const T::module_type* m = transl_modtype(env, smty);
  // Copies the node and replaces just its type: mty_desc still shows what the source says, while
  // mty_type, which transl_functor enters for the parameter, has been scraped. The node saved by
  // mkmty is the unscraped one.
  T::module_type scraped = *m;
  scraped.mty_type = Mtype::scrape_for_functor_arg(env, m->mty_type);
  return mt_mk(scraped);
}

namespace {

modtype_decl_result transl_modtype_decl_aux(const Env::t* env,
                                            const P::module_type_declaration* pmtd) {
  std::optional<const T::module_type*> tmty;
  // Without a right-hand side, as in `module type S`, both tmty and mty stay none and the
  // declaration is abstract.
  if (pmtd->pmtd_type) tmty = transl_modtype(Env::in_signature(true, env), *pmtd->pmtd_type);
  std::optional<const module_type*> mty;
  if (tmty) mty = (*tmty)->mty_type;
  const modtype_declaration* decl = mt_mk(modtype_declaration{.mtd_type = mty,
                                                              .mtd_attributes = pmtd->pmtd_attributes,
                                                              .mtd_loc = pmtd->pmtd_loc,
                                                              .mtd_uid = mt_fresh_uid()});
  const int scope = Ctype::create_scope();
  // Entered only after the right-hand side has been translated, so a declaration is not recursive:
  // in `module type S = S` the second S must already be bound in env. The new environment extends
  // env, not the signature-mode one used for the body.
  auto [id, newenv] = Env::enter_modtype(scope, pmtd->pmtd_name.txt.view(), decl, env);
  const T::module_type_declaration* tdecl = mt_mk(T::module_type_declaration{
      .mtd_id = id,
      .mtd_name = pmtd->pmtd_name,
      .mtd_type = tmty,
      .mtd_attributes = pmtd->pmtd_attributes,
      .mtd_loc = pmtd->pmtd_loc});
  return modtype_decl_result{newenv, tdecl, decl};
}

}  // namespace

modtype_decl_result transl_modtype_decl(const Env::t* env, const P::module_type_declaration* pmtd) {
  return Builtin_attributes::warning_scope(pmtd->pmtd_attributes,
                                           [&] { return transl_modtype_decl_aux(env, pmtd); });
}

// ---- Opens ----

std::pair<const Path::t*, const Env::t*> type_open_(std::shared_ptr<bool> used,
                                                    std::optional<bool> toplevel,
                                                    Asttypes::override_flag ovf,
                                                    const Env::t* env, const Location::t& loc,
                                                    const P::loc<const Longident::t*>& lid) {
  const Path::t* path = Env::lookup_module_path(lid.loc, /*load=*/true, lid.txt, env, /*use=*/true);
  // A caller that does not track use passes null, and a throwaway flag takes its place so that
  // open_signature gets a real one.
  Env::open_result r = Env::open_signature(ovf, path, env, used ? used : std::make_shared<bool>(false),
                                           loc, toplevel.value_or(false));
  if (r.is_ok()) return {path, r.value()};
  // The open failed, so the module's type is looked up and a signature demanded of it, purely for
  // the precise error this throws, such as Not_a_structure for a functor. Returning normally would
  // contradict the failed open, hence the fatal error.
  const module_declaration* md = Env::find_module(path, env);
  extract_sig_open(env, lid.loc, md->md_type);
  Misc::fatal_error("Typemod.type_open_: the module opens as a structure");
}

std::pair<const T::open_description*, const Env::t*> type_open_descr(
    std::shared_ptr<bool> used, std::optional<bool> toplevel, const Env::t* env,
    const P::open_description* sod) {
  return Builtin_attributes::warning_scope(sod->popen_attributes, [&] {
    auto [path, newenv] = type_open_(std::move(used), toplevel, sod->popen_override, env,
                                     sod->popen_loc, sod->popen_expr);
    const T::open_description* od = mt_mk(T::open_description{
        .open_expr = {path, sod->popen_expr},
        .open_bound_items = {},
        .open_override = sod->popen_override,
        .open_env = newenv,
        .open_loc = sod->popen_loc,
        .open_attributes = sod->popen_attributes});
    return std::pair<const T::open_description*, const Env::t*>{od, newenv};
  });
}

// ---- The initial environment ----

namespace {

const Env::t* add_units(const Env::t* env, const Misc::Stdlib::String::Set& units) {
  // The lambda captures the env parameter by reference, so each unit extends the environment left
  // by the one before; the caller's pointer is untouched.
  units.iter([&](const std::string& name) {
    env = Env::add_persistent_structure(Ident::create_persistent(name), env);
  });
  return env;
}

const Env::t* open_module(const Location::t& loc, const Env::t* env, const std::string& name) {
  // The name is parsed as a module path, so a dotted one such as `A.B` works. The buffer's
  // location names the command-line argument, so that a syntax error points there, while lookup
  // errors use loc.
  Lexing::lexbuf lb = Lexing::from_string(name);
  Location::init(lb, Format::asprintf("command line argument: -open %S", name));
  const Longident::t* lid = Parse::simple_module_path(lb);
  return type_open_(nullptr, std::nullopt, Asttypes::override_flag::Override, env, loc,
                    P::loc<const Longident::t*>{lid, loc})
      .second;
}

}  // namespace

// Order decides which module wins a name clash. Take directories {List} and {Stdlib, Arg} with
// Stdlib opened initially: found is 1, so Stdlib and Arg are added, Stdlib is opened and brings
// its own List, and {List} is added last. The plain name List then means the unit from the first
// directory, not the opened module's. Adding that directory before the open would reverse this.
const Env::t* initial_env(const Location::t& loc, bool safe_string,
                          std::optional<std::string> initially_opened_module,
                          const std::vector<std::string>& open_implicit_modules) {
  require_initialised("Typemod.initial_env");
  const Env::t* env = safe_string ? Env::initial_safe_string() : Env::initial_unsafe_string();
  std::vector<Misc::Stdlib::String::Set> units;
  for (const Load_path::Dir::t& dir : Load_path::get())
    units.push_back(Env::persistent_structures_of_dir(dir));
  // Points into units, which must not grow from here on.
  std::vector<const Misc::Stdlib::String::Set*> remaining;
  if (initially_opened_module) {
    // units.size() stands for not found. In that case no directory is added early, all of them go
    // to remaining, and the open is still attempted, so a missing module is reported by its
    // lookup.
    size_t found = units.size();
    for (size_t i = 0; i < units.size(); ++i)
      if (units[i].mem(*initially_opened_module)) {
        found = i;
        break;
      }
    if (found < units.size()) env = add_units(env, units[found]);
    for (size_t i = 0; i < units.size(); ++i)
      if (i != found) remaining.push_back(&units[i]);
    env = open_module(loc, env, *initially_opened_module);
  } else {
    for (const auto& u : units) remaining.push_back(&u);
  }
  for (const auto* u : remaining) env = add_units(env, *u);
  // Opened in the given order over the complete set of units, so a later module can be found
  // through an earlier one and hides its names on a clash.
  for (const std::string& m : open_implicit_modules) env = open_module(loc, env, m);
  return env;
}

}  // namespace tavik::Typemod
