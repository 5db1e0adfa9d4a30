// The class driver: the check of method labels, the choice between the forms of the result
// (an immediate object, a class at top level, a virtual one, or a class cached in its cell
// because its code may run several times), and the environment of a cached class: the values a
// method or the object initialiser takes from the class's surroundings are read from a block
// each object keeps in one of its slots, since method closures are shared by every evaluation.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translobj.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translclass {

namespace T = Typedtree;
using Lambda::make;

// ---- Errors ----

std::string Error::to_string() const {
  // Both arguments print as opaque; the clashing names appear in report_error's text instead.
  return exn_form("Translclass.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

void report_error(Format::formatter& ppf, const error& e) {
  switch (e.kind) {
    case error_kind::Label_clash:
      // The two names come in the order checked_publics passes them: the one that failed, then the
      // first name with the same label.
      Format::fprintf(ppf, "Method labels `%s' and `%s' are incompatible.@ %s", e.first, e.second,
                      "Change one of them.");
      return;
  }
}

// The one constructor for class blocks, environment blocks and the key block of lookup_tables, all
// with tag 0.
const lambda* immutable_block(const std::vector<const lambda*>& fields) {
  return make(Lambda::Lprim{
      .prim = make(Lambda::Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
      .args = Typing_arena::current().make_list(fields),
      .loc = Debuginfo::Unknown_location{}});
}

// ---- Class environments ----

Ident::Set::t free_methods(const lambda* t) {
  // Collects the variables used as the method of a Self_method send and not bound inside t. One
  // set serves the whole walk, so a binder removes its identifier from everything found so far;
  // this counts on separate binders having separate identifiers.
  Ident::Set::t found;
  auto walk = [&found](auto& self, const lambda* l) -> void {
    // The recursion is as deep as the term, so each level checks the stack.
    check_stack();
    // Sub-terms come first, so the uses in a binder's body are already in the set when the binder
    // is handled. For a let that binds m around a self send of m, the send adds m and the Llet
    // case takes it out.
    Lambda::iter_head_constructor([&](const lambda* sub) { self(self, sub); }, l);
    switch (l->kind) {
      case Lambda::Lsend::kind_v: {
        auto* s = as<Lambda::Lsend>(l);
        if (auto* m = dyn_as<Lambda::Lvar>(s->met); m && s->mkind == Lambda::meth_kind::Self_method)
          found = found.add(m->id);
        break;
      }
      case Lambda::Lfunction::kind_v:
        for (const Lambda::param& p : as<Lambda::Lfunction>(l)->fn.params) found = found.remove(p.first);
        break;
      case Lambda::Llet::kind_v: found = found.remove(as<Lambda::Llet>(l)->id); break;
      case Lambda::Lmutlet::kind_v: found = found.remove(as<Lambda::Lmutlet>(l)->id); break;
      case Lambda::Lletrec::kind_v:
        for (const Lambda::binding& b : as<Lambda::Lletrec>(l)->bindings) found = found.remove(b.first);
        break;
      case Lambda::Lcatch::kind_v:
        for (const Lambda::param& p : as<Lambda::Lcatch>(l)->params) found = found.remove(p.first);
        break;
      case Lambda::Ltry::kind_v: found = found.remove(as<Lambda::Ltry>(l)->id); break;
      case Lambda::Lfor::kind_v: found = found.remove(as<Lambda::Lfor>(l)->id); break;
      default: break;
    }
  };
  walk(walk, t);
  return found;
}

// Given to Lambda::subst as its environment update; substitution here needs no change to value
// descriptions.
const Env::t* no_env_update(const Ident::t*, const Types::value_description*, const Env::t* env) {
  return env;
}

namespace {

const lambda* class_var(const Ident::t* id) { return make(Lambda::Lvar{.id = id}); }

Lambda::param generic_param(const Ident::t* id) { return {id, Lambda::Generic_value{}}; }

// A curried function of the class table, as the class initialiser is.
const lambda* table_function(const Ident::t* tbl, const lambda* body) {
  return Lambda::lfunction(Lambda::function_kind::Curried,
                           Typing_arena::current().make_list({generic_param(tbl)}),
                           Lambda::Generic_value{}, body, Lambda::default_function_attribute(),
                           Debuginfo::Unknown_location{});
}

// The public method names sorted by label; Label_clash when two labels are equal.
std::vector<std::string> checked_publics(const arena_list<interned_string>& publics,
                                         const Location::t& loc) {
  // The order is by the integer hash of the name, not by spelling, and names with one label keep
  // their order in publics. If foo and baz had label 7 and bar label 3, the order would be bar,
  // foo, baz, and baz would then be compared with foo and rejected.
  std::vector<std::pair<int, std::string>> labelled;
  for (const interned_string& n : publics) labelled.push_back({Btype::hash_variant(n.view()), n.str()});
  std::stable_sort(labelled.begin(), labelled.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  for (size_t i = 0; i < labelled.size(); ++i) {
    // The sorted list puts equal labels together; the first of them is the earliest name.
    size_t first = i;
    while (first > 0 && labelled[first - 1].first == labelled[i].first) --first;
    // The same name twice is accepted and stays in the list twice. Two different names with one
    // label could not be told apart by that label, so translation stops.
    if (labelled[first].second != labelled[i].second)
      throw Error(loc, {error_kind::Label_clash, labelled[i].second, labelled[first].second});
    sorted.push_back(labelled[i].second);
  }
  return sorted;
}

// The translation of one class: the values fixed for it and the two lists of environment
// identifiers its methods and object initialiser fill.
struct class_translation {
  // Replaced in translate by the scopes inside the class definition, so code built later sees the
  // inner ones.
  const Debuginfo::scopes* scopes;
  // Held by reference, like given_publics, so the caller's values must outlive the translation.
  // Empty for an immediate object.
  const std::vector<const Ident::t*>& ids;
  const Ident::t* cid;
  const arena_list<interned_string>& given_publics;
  const T::class_expr* cl;
  Asttypes::virtual_flag virt;

  // True when no environment is needed; localids then stays empty, and copy_env and subst_env add
  // no environment code.
  bool top = true;
  // Identifiers whose value may differ between evaluations, so shared method code must read them
  // through the environment.
  Ident::Set::t localids;
  // Null until translate creates it, as are envblk and envmeth; that has to happen before the
  // build calls, whose callbacks use them.
  const Ident::t* envslot = nullptr;
  Ident::Set::t ownlabels;
  // Identifiers captured by methods. A position in this list is a field number in compiled code,
  // so entries are appended and never moved.
  std::vector<const Ident::t*> menvids;
  // Identifiers captured by the object initialiser; entry k lives in field k + 1, behind the
  // method part.
  std::vector<const Ident::t*> ienvids;
  const Ident::t* envblk = nullptr;
  const Ident::t* envmeth = nullptr;

  // The free identifiers of `t` to be read from the environment `env` are appended to `list`
  // (in identifier order); each identifier of the list maps to its field, from `base`.
  Lambda::substitution subst(const Ident::t* env, const lambda* t, int64_t base,
                             std::vector<const Ident::t*>& list) const {
    // Names already listed keep their place, since earlier terms read them by field number. With
    // list [x], base 0 and a term that uses x and y, y is appended, and the result maps x to field
    // 0 and y to field 1.
    Ident::Set::t fv = Lambda::free_variables(t);
    for (const Ident::t* id : list) fv = fv.remove(id);
    Ident::Set::t& method_ids = Translobj::method_ids();
    // method_ids is a reference to Translobj's set, so the change outlasts this call: it gains the
    // free methods of this term and loses the class's own labels. What remains is captured in the
    // same way as localids.
    method_ids = free_methods(t).union_(method_ids).diff(ownlabels);
    const Ident::Set::t candidates = localids.union_(method_ids);
    fv.inter(candidates).iter([&](const Ident::t* id) { list.push_back(id); });
    Lambda::substitution s;
    // The whole list is mapped, not just the new names, because t may use identifiers that an
    // earlier term added.
    for (size_t k = 0; k < list.size(); ++k)
      s = s.add(list[k], lfield(env, base + static_cast<int64_t>(k)));
    return s;
  }

  const lambda* substituted(const Ident::t* env, const lambda* t, int64_t base,
                            std::vector<const Ident::t*>& list) const {
    return Lambda::subst(no_env_update, subst(env, t, base, list), t);
  }

  // The method-list entries of a translated method (`arr`) or initialiser.
  std::vector<const lambda*> msubst(bool arr, const lambda* t) {
    // A translated method must be a curried function whose first parameter, self, has the generic
    // kind; another shape is an internal error. Self is split from the other parameters because
    // the environment is reached through it.
    auto* f = dyn_as<Lambda::Lfunction>(t);
    if (!f || f->fn.kind != Lambda::function_kind::Curried || f->fn.params.empty() ||
        !std::holds_alternative<Lambda::Generic_value>(f->fn.params[0].second))
      throw Assert_failure("lambda/translclass", 738, 13);
    const Ident::t* self = f->fn.params[0].first;
    const std::vector<Lambda::param> args(f->fn.params.begin() + 1, f->fn.params.end());
    const Ident::t* env = Ident::create_local("env");
    // Captured names become field reads of env, which is still unbound here; it is bound below or
    // handed to builtin_meths.
    const lambda* body = localids.is_empty() ? f->fn.body : substituted(env, f->fn.body, 0, menvids);
    // Tried for `arr` entries when debugging is off. Not_found is no error: control falls through
    // to the general closure, which initialisers use directly.
    if (arr && !Clflags::debug) {
      try {
        return M::builtin_meths({self}, env, envslot, lfunction(args, body));
      } catch (const Not_found&) {
      }
    }
    // The environment is loaded from self's slot at each call, and only if the body mentions env,
    // so a method that captures nothing needs no load.
    if (Lambda::free_variables(body).mem(env)) {
      const lambda* slot = make(Lambda::Lprim{
          .prim = constant_node<Lambda::Pfield_computed>(),
          .args = Typing_arena::current().make_list({class_var(self), class_var(envslot)}),
          .loc = Debuginfo::Unknown_location{}});
      body = Lambda::bind(Lambda::let_kind::Let_alias, env, slot, body);
    }
    std::vector<Lambda::param> params{generic_param(self)};
    params.insert(params.end(), args.begin(), args.end());
    return {lfunction(params, body)};
  }

  // Every object receives the method part of the environment first.
  const lambda* copy_env(const Ident::t* self) const {
    // Without an environment there is no slot to fill. Otherwise Lifused ties the store to the use
    // of envslot, and the method part goes into the new object at that computed index.
    if (top) return Lambda::lambda_unit();
    return make(Lambda::Lifused{
        .id = envslot,
        .body = make(Lambda::Lprim{
            .prim = make(Lambda::Psetfield_computed{
                .ptr = Lambda::immediate_or_pointer::Pointer,
                .init = Lambda::initialization_or_assignment::Assignment}),
            .args = Typing_arena::current().make_list(
                {class_var(self), class_var(envslot), class_var(envmeth)}),
            .loc = Debuginfo::Unknown_location{}})});
  }

  const lambda* subst_env(const Ident::t* envs, const inheritance_entries& entries, const lambda* t) {
    if (top) return t;
    // Has to come before `inner` is chosen, because this call fills ienvids.
    const lambda* body = substituted(envblk, t, 1, ienvids);
    // Mirrors the blocks built in cached_form. With inherited entries, envs is a block whose field
    // 0 is this class's part; without them it is that part itself. Likewise envblk is the method
    // part itself when ienvids is empty. A change of layout has to be made in both functions.
    const lambda* outer = entries.empty() ? class_var(envs) : lfield(envs, 0);
    const lambda* inner = ienvids.empty() ? class_var(envblk) : lfield(envblk, 0);
    return Lambda::bind(Lambda::let_kind::Let_alias, envblk, outer,
                        Lambda::bind(Lambda::let_kind::Let_alias, envmeth, inner, body));
  }

  // The environment slot, an anonymous instance variable of the table.
  const lambda* def_ids(const Ident::t* tbl, const lambda* body) const {
    // Bound around the class initialiser, so the method closures built inside can refer to the
    // slot.
    return Lambda::bind(Lambda::let_kind::Let_strict_optional, envslot,
                        oo_call("new_variable", {class_var(tbl), transl_label("")}), body);
  }

  // An assignment rather than an initialisation, since the cell exists before the class is built.
  static const lambda* lset(const Ident::t* cell, int64_t i, const lambda* t) {
    return make(Lambda::Lprim{
        .prim = make(Lambda::Psetfield{.index = i,
                                       .ptr = Lambda::immediate_or_pointer::Pointer,
                                       .init = Lambda::initialization_or_assignment::Assignment}),
        .args = Typing_arena::current().make_list({class_var(cell), t}),
        .loc = Debuginfo::Unknown_location{}});
  }

  static const lambda* ltable(const Ident::t* table, const std::vector<std::string>& publics,
                              const lambda* body) {
    // The table is created before the body runs, and the body fills it through the bound
    // identifier.
    return Lambda::bind(Lambda::let_kind::Let_strict, table,
                        oo_call("create_table", {transl_meth_list(publics)}), body);
  }

  const lambda* translate();
  const lambda* cached_form(const std::vector<std::string>& publics, const Ident::t* cellid,
                            const let_wrapper& letwrap, const Ident::t* tbl,
                            const inheritance_entries& entries, const lambda* cinit,
                            const Ident::t* initfn, const Ident::t* envinit);
};

// Builds the object initialiser, then the class initialiser that contains it, and picks the form
// of the result from three facts: whether an environment is needed, whether ids is empty, and
// whether the class is virtual.
const lambda* class_translation::translate() {
  const lambda* rebound = transl_class_rebind(scopes, cl, virt);
  // Unit means that the class is not a rebinding; another term is already the full translation,
  // returned before a cell is added.
  if (!Lambda::equal(rebound, Lambda::lambda_unit())) return rebound;
  scopes = Debuginfo::Scoped_location::enter_class_definition(scopes, cid);
  const Ident::t* cellid = Ident::create_local(cid->name.str() + "_tables");
  const auto [wrapenv, required] = Translobj::oo_add_class(cellid);
  // Set before the build calls, which receive it and whose callbacks test it.
  top = !required;
  auto [classenv, letwrap] = build_class_lets(scopes, cl);
  if (!top) localids = Ident::Set::of_list(Env::diff(wrapenv, classenv));
  envslot = Ident::create_local("env");
  ownlabels = get_class_meths(cl);
  envblk = Ident::create_local("env");
  envmeth = Ident::create_local("env'");
  const Ident::t* tbl = Ident::create_local("class");

  // subst_env fills ienvids during this call, as msubst fills menvids during build_class_init.
  // cached_form turns both lists into blocks, so it has to come after the two.
  auto [entries, oinit] = build_object_init_0(
      scopes, tbl, {}, cl, [this](const Ident::t* self) { return copy_env(self); },
      [this](const Ident::t* envs, const inheritance_entries& es, const lambda* t) {
        return subst_env(envs, es, t);
      },
      top, ids);
  const inheritance_entries reversed(entries.rbegin(), entries.rend());
  auto [rest, cinit] = build_class_init(
      scopes, tbl, true, {}, reversed, oinit,
      [this](bool arr, const lambda* t) { return msubst(arr, t); }, top, cl);
  // The entries collected by the first pass must be used up by the second; a remainder means the
  // two disagree about the inherited classes.
  if (!rest.empty()) throw Assert_failure("lambda/translclass", 765, 2);

  const Ident::t* table = Ident::create_local("table");
  const Ident::t* initfn = Ident::create_local(cid->name.str() + "_init");
  const Ident::t* envinit = Ident::create_local("env_init");
  const Ident::t* oi = Ident::create_local("obj_init");
  // May throw Label_clash, reported at the location of the whole class expression.
  const std::vector<std::string> publics = checked_publics(given_publics, cl->cl_loc);
  const lambda* unit = Lambda::lambda_unit();

  if (top && ids.empty()) {  // an immediate object
    // With no identifier for the class, everything is made on the spot. The order matters: cinit
    // fills the table and yields obj_init, init_class completes the table, and then obj_init is
    // applied to create the object.
    return letwrap(ltable(tbl, publics,
                          Lambda::bind(Lambda::let_kind::Let_strict, oi, cinit,
                                       make(Lambda::Lseq{.first = oo_call("init_class", {class_var(tbl)}),
                                                         .second = mkappl(class_var(oi), {unit})}))));
  }
  if (top && virt == Asttypes::virtual_flag::Concrete) {
    const lambda* f = letwrap(table_function(tbl, cinit));
    const Ident::Set::t fv = Lambda::free_variables(f);
    // True when the class initialiser itself mentions one of the identifiers in ids.
    const bool recursive =
        std::any_of(ids.begin(), ids.end(), [&](const Ident::t* id) { return fv.mem(id); });
    // The plain case leaves the work to make_class. The recursive one spells out the table and the
    // block: object initialiser, class initialiser, environment initialiser, and unit as
    // environment. cached_form reads inherited classes by these positions, 1 for the class
    // initialiser and 3 for the environment.
    const lambda* body =
        !recursive
            ? oo_call("make_class", {transl_meth_list(publics), class_var(initfn)})
            : ltable(table, publics,
                     Lambda::bind(Lambda::let_kind::Let_strict, envinit,
                                  mkappl(class_var(initfn), {class_var(table)}),
                                  make(Lambda::Lseq{
                                      .first = oo_call("init_class", {class_var(table)}),
                                      .second = immutable_block({mkappl(class_var(envinit), {unit}),
                                                                 class_var(initfn), class_var(envinit),
                                                                 unit})})));
    return Lambda::bind(Lambda::let_kind::Let_strict, initfn, f, body);
  }
  // A virtual class creates no objects of its own, so the fields for creation are unit; the class
  // initialiser in field 1 is what an inheriting class needs.
  if (top) return letwrap(immutable_block({unit, table_function(tbl, cinit), unit, unit}));
  return cached_form(publics, cellid, letwrap, tbl, entries, cinit, initfn, envinit);
}

// Built once, kept in the class cell (or in the cell that "lookup_tables" finds for the
// inherited classes' initialisers), then reused with the environment of this evaluation.
const lambda* class_translation::cached_form(const std::vector<std::string>& publics,
                                             const Ident::t* cellid, const let_wrapper& letwrap,
                                             const Ident::t* tbl, const inheritance_entries& entries,
                                             const lambda* cinit, const Ident::t* initfn,
                                             const Ident::t* envinit) {
  const Ident::t* envs = Ident::create_local("envs");
  const Ident::t* cached = Ident::create_local("cached");
  const lambda* unit = Lambda::lambda_unit();
  // With nothing captured and nothing inherited, unit is passed and the value does not mention
  // envs.
  const lambda* envarg =
      menvids.empty() && ienvids.empty() && entries.empty() ? unit : class_var(envs);
  auto vars = [](const std::vector<const Ident::t*>& l) {
    std::vector<const lambda*> out;
    for (const Ident::t* id : l) out.push_back(class_var(id));
    return out;
  };
  // Field k holds menvids[k], matching the base of 0 used in msubst.
  const lambda* methpart = menvids.empty() ? unit : immutable_block(vars(menvids));
  const lambda* envblock = methpart;
  // With menvids [x] and ienvids [y, z] the block is [[x], y, z], so y is in field 1, as the base
  // of 1 in subst_env expects. With ienvids empty the method part stands alone, without a wrapper.
  if (!ienvids.empty()) {
    std::vector<const lambda*> fields{methpart};
    for (const lambda* v : vars(ienvids)) fields.push_back(v);
    envblock = immutable_block(fields);
  }
  auto field_of_class = [](const lambda* c, int64_t i) {
    return make(Lambda::Lprim{.prim = make(Lambda::Pfield{.index = i}),
                              .args = Typing_arena::current().make_list({c}),
                              .loc = Debuginfo::Unknown_location{}});
  };
  std::vector<const lambda*> inhenvs;
  // Field 3 of a class block is its environment. The order is that of the reversed entries given
  // to build_class_init.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) inhenvs.push_back(field_of_class(it->cl, 3));
  // A class whose path mentions a local identifier anywhere (a functor's argument included) may
  // differ between evaluations: its class initialiser keys the cell.
  std::vector<const lambda*> keys;
  for (const inheritance_entry& e : entries) {
    // One local head anywhere in the path is enough to need a key. Keys follow the order of
    // entries, not the reversed order of inhenvs.
    const std::vector<const Ident::t*> heads = Path::heads(e.path);
    if (std::any_of(heads.begin(), heads.end(), [&](const Ident::t* h) { return localids.mem(h); }))
      keys.push_back(field_of_class(e.cl, 1));
  }

  const lambda* update;
  // Each form fills field 0 of the cell, which the check below tests. For an immediate object it
  // holds the environment initialiser, so the table is made once and later evaluations apply that
  // function to their own environment.
  if (ids.empty()) {
    update = ltable(tbl, publics,
                    Lambda::bind(Lambda::let_kind::Let_strict, envinit, def_ids(tbl, cinit),
                                 make(Lambda::Lseq{.first = oo_call("init_class", {class_var(tbl)}),
                                                   .second = lset(cached, 0, class_var(envinit))})));
  } else if (virt == Asttypes::virtual_flag::Virtual) {
    // No table is made for a virtual class; the class initialiser function goes into the cell and
    // becomes field 1 of the result.
    update = lset(cached, 0, table_function(tbl, def_ids(tbl, cinit)));
  } else {
    // Here make_class_store fills the cell; the value below takes the environment initialiser from
    // field 0 and the class initialiser from field 1.
    update = Lambda::bind(Lambda::let_kind::Let_strict, initfn, table_function(tbl, def_ids(tbl, cinit)),
                          oo_call("make_class_store",
                                  {transl_meth_list(publics), class_var(initfn), class_var(cached)}));
  }
  // A filled field 0 skips the update. Native code with AFL instrumentation has no test and
  // rebuilds at each evaluation, so the path taken does not depend on earlier evaluations.
  const lambda* check =
      Clflags::native_code && Clflags::afl_instrument
          ? update
          : make(Lambda::Lif{.cond = lfield(cached, 0), .ifso = unit, .ifnot = update});
  const lambda* value;
  if (ids.empty()) {
    value = mkappl(lfield(cached, 0), {envarg});
  } else if (virt == Asttypes::virtual_flag::Concrete) {
    // The same positions as in the top-level block, with the environment of this evaluation in
    // field 3 for classes that inherit from it.
    value = immutable_block({mkappl(lfield(cached, 0), {envarg}), lfield(cached, 1), lfield(cached, 0), envarg});
  } else {
    value = immutable_block({unit, lfield(cached, 0), unit, envarg});
  }
  // For entries A then B, envs is [envblock, environment of B, environment of A]; with no entries
  // it is envblock itself, the same condition that subst_env tests.
  std::vector<const lambda*> envfields{envblock};
  envfields.insert(envfields.end(), inhenvs.begin(), inhenvs.end());
  const lambda* with_envs = Lambda::bind(Lambda::let_kind::Let_strict_optional, envs,
                                         inhenvs.empty() ? envblock : immutable_block(envfields), value);
  // The check goes first, since the value reads fields that it may have to fill.
  const lambda* body = make(Lambda::Lseq{.first = check, .second = with_envs});
  // Without keys, all evaluations share the class's own cell. With keys, lookup_tables picks the
  // cell by the inherited class initialisers, so a functor body does not reuse a table built on
  // another base class.
  if (keys.empty()) return letwrap(Lambda::bind(Lambda::let_kind::Let_alias, cached, class_var(cellid), body));
  return letwrap(Lambda::bind(Lambda::let_kind::Let_strict, cached,
                              oo_call("lookup_tables", {class_var(cellid), immutable_block(keys)}), body));
}

}  // namespace

// ---- Class translation ----

const lambda* transl_class(const Debuginfo::scopes* scopes, const std::vector<const Ident::t*>& ids,
                           const Ident::t* cid, const arena_list<interned_string>& publics,
                           const T::class_expr* cl, Asttypes::virtual_flag virt) {
  return Translobj::oo_wrap(cl->cl_env, false, [&] {
    // The state is new for each class, so captured identifiers and slots do not pass from one
    // class to another; what they share is Translobj's own data.
    class_translation c{.scopes = scopes, .ids = ids, .cid = cid, .given_publics = publics, .cl = cl, .virt = virt};
    return c.translate();
  });
}

// ---- Start-up ----

namespace {

void register_translclass_report() {
  Location::register_error_of_exn([](const Exn& x) -> std::optional<Location::report> {
    // Other exceptions give none, which marks them as not handled here.
    if (auto* err = dynamic_cast<const Error*>(&x))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace

void init() {
  // An object expression is translated as a concrete class with empty ids, so translate ends in an
  // immediate object or its cached form. The hook has to be set before Translcore calls it.
  Translcore::transl_object = [](const Debuginfo::scopes* scopes, const Ident::t* id,
                                 const arena_list<interned_string>& publics, const T::class_expr* cl) {
    return transl_class(scopes, {}, id, publics, cl, Asttypes::virtual_flag::Concrete);
  };
  register_translclass_report();
}

// The hook set by init stays as it is; the error printer alone is registered again.
void reset() { register_translclass_report(); }

}  // namespace tavik::Translclass
