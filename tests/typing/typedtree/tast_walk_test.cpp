// The typed-tree iterator and mapper: the orders in which their defaults reach sub-nodes and
// environments, that replacing one operation acts at every depth, and that the default mapper
// rebuilds every record of a tree (generated to use every constructor) into an equal tree.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/typed_walks.h"
#include "tests/typing/typed_nodes.h"
#include "tavik/typing/typedtree/tast_iterator.h"
#include "tavik/typing/typedtree/tast_mapper.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::tast_walk_test {
namespace {

namespace T = Typedtree;
using Asttypes::rec_flag;
using test::typed::list;
using test::typed::make;

// ---- building small trees ----

// Environments stand for themselves here: distinct tokens, named, never looked into.
struct env_names {
  // Each environment is the address of one byte here, so one instance can hand out at most 64 of
  // them. The keys of `names` point into this very object: a copy would carry keys for the
  // original's bytes while its own calls hand out addresses in the copy.
  char tokens[64] = {};
  std::map<T::environment, std::string> names;
  int next = 0;
  // Each call gives a new token, even for a name used before: env("x") twice gives two
  // environments that both print as "x". Logs show names only, so the order in which a tree's
  // environments are created has no effect on the expected strings.
  T::environment operator()(const std::string& name) {
    auto e = reinterpret_cast<T::environment>(tokens + next++);
    names[e] = name;
    return e;
  }
  // An environment that was not handed out here, a null one included, prints as "?". Looking it up
  // with find keeps the table unchanged and lets nodes with no environment set be logged too.
  std::string operator[](T::environment e) const {
    auto it = names.find(e);
    return it == names.end() ? "?" : it->second;
  }
};

// A type variable named `name`, typed in `env`.
const T::core_type* tvar(T::environment env, const char* name) {
  // The name lets a log tell one type from another: such a type gives the event "typ 'px",
  // followed by the event for `env` once the default walk goes inside it.
  return make(T::core_type{
      .ctyp_desc = make(T::Ttyp_var{.name = Typing_arena::current().make_string(name)}),
      .ctyp_env = env});
}
const T::expression* expr(
    const T::expression_desc* d, T::environment env,
    arena_list<std::tuple<const T::exp_extra*, Location::t, T::attributes>> extras = {}) {
  return make(T::expression{.exp_desc = d, .exp_extra = extras, .exp_env = env});
}
const T::expression* constant(T::environment env) {
  // An unreachable expression has no sub-nodes, so its environment is all it adds to a walk after
  // its own "expr" event. That makes it a marker for the place where an operand is visited.
  return expr(constant_node<T::Texp_unreachable>(), env);
}
const T::pattern* pvar(
    T::environment env, const char* name,
    arena_list<std::tuple<const T::pat_extra*, Location::t, T::attributes>> extras = {}) {
  // The identifier is created anew at each call, so two patterns of one name do not share it. The
  // walks under test are told apart by `env`, not by the identifier.
  return make(T::pattern{
      .pat_desc = make(T::Tpat_var{.id = Ident::create_local(name),
                                   .name = {Typing_arena::current().make_string(name), {}}}),
      .pat_extra = extras,
      .pat_env = env});
}
const T::structure_item* str_item(const T::structure_item_desc* d, T::environment env) {
  return make(T::structure_item{.str_desc = d, .str_env = env});
}
const T::signature_item* sig_item(const T::signature_item_desc* d, T::environment env) {
  return make(T::signature_item{.sig_desc = d, .sig_env = env});
}
const T::module_expr* mod(const T::module_expr_desc* d, T::environment env) {
  return make(T::module_expr{.mod_desc = d, .mod_env = env});
}
const T::module_type* mty(const T::module_type_desc* d, T::environment env) {
  return make(T::module_type{.mty_desc = d, .mty_env = env});
}
const T::module_expr* mod_ident(T::environment env) {
  return mod(make(T::Tmod_ident{.path = Path::ident(Ident::create_local("M"))}), env);
}

// `type ('p) t = C of 'arg -> 'res | { l : 'label } constraint 'second = 'first`, with a
// manifest `'manifest`: one declaration of each kind, in one group.
T::type_declaration_group declarations(T::environment env) {
  // Both declarations of the group use the names first, second and manifest, so these appear twice
  // in a log. Only the parameter, 'p or 'q, and the types inside the kind show which declaration
  // is being walked.
  auto decl = [&](const T::type_kind* kind, const char* param) {
    return make(T::type_declaration{
        .typ_params = list<
            std::pair<const T::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>(
            {{tvar(env, param), {}}}),
        .typ_cstrs = list<std::tuple<const T::core_type*, const T::core_type*, Location::t>>(
            {{tvar(env, "first"), tvar(env, "second"), {}}}),
        .typ_kind = kind,
        .typ_manifest = tvar(env, "manifest")});
  };
  // One constructor with both an argument and a result type, so a log shows whether a walk reaches
  // each of them and which comes first.
  const T::type_kind* variant = make(T::Ttype_variant{
      .constructors = list<const T::constructor_declaration*>({make(T::constructor_declaration{
          .cd_args = make(T::Cstr_tuple{.types = list({tvar(env, "arg")})}),
          .cd_res = tvar(env, "res")})})});
  const T::type_kind* record =
      make(T::Ttype_record{.labels = list<const T::label_declaration*>(
                               {make(T::label_declaration{.ld_type = tvar(env, "label")})})});
  // The flag and the list travel as a pair, the form the `type_declarations` slot takes. A
  // structure item stores them apart, so a caller has to split the pair into `rec` and `decls`.
  return {rec_flag::Rec, list<const T::type_declaration*>({decl(variant, "p"), decl(record, "q")})};
}

// ---- watching the walks ----

// The operations called, in order: slot names, with the names of environments and of type
// variables, and the flag given to `type_declarations`.
struct walk_log {
  // Borrowed, and read each time an environment is noted: it has to be set before the walk starts
  // and outlive it.
  const env_names* envs = nullptr;
  std::vector<std::string> events;
  // Environments and declaration groups are not entered here, as their `note` overloads only add
  // an event. The set therefore holds nodes whose identity can be compared before and after a
  // mapping.
  std::set<const void*> nodes;  // every record reached through a slot
  std::set<const void*> kept;   // those of them a mapping keeps: substitutions, leaves

  // This overload names the environment and leaves `nodes` alone: a rebuilt tree may hold the same
  // environments as its source without that counting as a shared record.
  void note(const char* slot, T::environment e) {
    events.push_back(std::string(slot) + " " + (*envs)[e]);
  }
  void note(const char* slot, const T::core_type* t) {
    // Only a type variable has a name to show. Any other type gives the bare event "typ", which a
    // search for the prefix "typ '" passes over.
    nodes.insert(t);
    auto* v = dyn_as<T::Ttyp_var>(t->ctyp_desc);
    events.push_back(std::string(slot) + (v ? " '" + std::string(v->name) : ""));
  }
  // Takes the flag-and-list pairs of `value_bindings` and `type_declarations`, which are values
  // and have no address worth keeping. The constraint keeps pointers out: otherwise the template
  // would match a node pointer exactly, win over the conversion to const void*, and fail to
  // compile on `group.first`.
  template <class G>
  void note(const char* slot, const G& group) requires requires {
    group.second;
  }
  { events.push_back(std::string(slot) + (group.first == rec_flag::Rec ? " rec" : " nonrec")); }
  // Alternatives without sub-nodes are kept by a mapping.
  void note(const char* slot, const T::module_coercion* c) {
    // Only the identity coercion counts as kept; one that holds an environment or another coercion
    // has to be rebuilt.
    if (c->kind == T::Coerce_identity::kind_v) kept.insert(c);
    // The cast selects the const void* overload, which enters the node and its event. Without it
    // the call would choose this same overload again and recurse without end.
    note(slot, static_cast<const void*>(c));
  }
  void note(const char* slot, const T::type_kind* k) {
    // Abstract and open kinds have nothing below them to rebuild. Variant and record kinds hold
    // constructors or labels, so finding one of those shared after a mapping is an error.
    if (k->kind == T::Ttype_abstract::kind_v || k->kind == T::Ttype_open::kind_v) kept.insert(k);
    note(slot, static_cast<const void*>(k));
  }
  void note(const char* slot, const T::with_constraint* w) {
    // These two constraints are the ones a mapping may share. `with type` and `with module type`
    // carry a declaration or a module type and must come back as new records.
    if (w->kind == T::Twith_module::kind_v || w->kind == T::Twith_modsubst::kind_v) kept.insert(w);
    note(slot, static_cast<const void*>(w));
  }
  // The fallback for node types without an overload of their own. The static type is lost here, so
  // a module substitution is recognised by its slot name, which must match the spelling in
  // TAST_WALK_SLOTS.
  void note(const char* slot, const void* node) {
    nodes.insert(node);
    if (std::string_view(slot) == "module_substitution") kept.insert(node);
    events.push_back(slot);
  }
  std::string joined() const {
    std::string s;
    for (const std::string& e : events) s += (s.empty() ? "" : ", ") + e;
    return s;
  }
};

// clang-format off
#define TAST_WALK_SLOTS(X)                                                                       \
  X(binding_op) X(case_) X(class_declaration) X(class_description) X(class_expr) X(class_field)   \
  X(class_signature) X(class_structure) X(class_type) X(class_type_declaration)                   \
  X(class_type_field) X(env) X(expr) X(extension_constructor) X(module_binding)                  \
  X(module_coercion) X(module_declaration) X(module_substitution) X(module_expr) X(module_type)   \
  X(module_type_declaration) X(package_type) X(pat) X(row_field) X(object_field)                 \
  X(open_declaration) X(open_description) X(signature) X(signature_item) X(structure)            \
  X(structure_item) X(typ) X(type_declaration) X(type_declarations) X(type_extension)            \
  X(type_exception) X(type_kind) X(value_binding) X(value_bindings) X(value_description)         \
  X(with_constraint)
// clang-format on

// The default iterator with every slot logging before it goes on.
Tast_iterator::iterator logging_iterator(walk_log& log) {
  // Starts from a copy of the defaults, so a slot missing from TAST_WALK_SLOTS would still walk
  // its node but leave no event. A new slot has to be added to that list to show up in the
  // expected logs.
  Tast_iterator::iterator it = Tast_iterator::default_iterator;
// One generic body serves all slots: `auto n` takes a node, an environment or a group, and
// overload resolution picks the matching `note`. The default is called with `self`, not with the
// default iterator, so children come back through the logging slots; otherwise only the root would
// be logged.
#define TAST_WALK_LOG(slot)                                   \
  it.slot = [](const Tast_iterator::iterator& self, auto n) { \
    static_cast<walk_log*>(self.data)->note(#slot, n);        \
    Tast_iterator::default_iterator.slot(self, n);            \
  };
  // Expands the assignment above once per slot. The macro name is released straight after because
  // the mapper below defines it again with a body that returns a value.
  TAST_WALK_SLOTS(TAST_WALK_LOG)
#undef TAST_WALK_LOG
  it.data = &log;
  // The iterator returned holds a bare pointer to `log`, so the log has to live as long as the
  // iterator is used.
  return it;
}

// The default mapper with every slot logging before it rebuilds.
Tast_mapper::mapper logging_mapper(walk_log& log) {
  // Logging comes before the rebuild, so a parent's event precedes those of its children although
  // its new record is finished after theirs. The nodes noted are those of the source tree, not the
  // new ones.
  Tast_mapper::mapper m = Tast_mapper::default_;
#define TAST_WALK_LOG(slot)                              \
  m.slot = [](const Tast_mapper::mapper& self, auto n) { \
    static_cast<walk_log*>(self.data)->note(#slot, n);   \
    return Tast_mapper::default_.slot(self, n);          \
  };
  TAST_WALK_SLOTS(TAST_WALK_LOG)
#undef TAST_WALK_LOG
  m.data = &log;
  return m;
}

// `let x : 'px = (f ~l:? a : 'ex)`: a pattern and an expression with extras, an application with
// an omitted argument.
const T::structure* one_binding(env_names& env) {
  // The extras have environments of their own, P-type and E-type, distinct from those of the
  // pattern and the application. A log can then show whether the extras come before or after the
  // environment of the node they hang on.
  const T::pat_extra* pc = make(T::Tpat_extra_constraint{.type = tvar(env("P-type"), "px")});
  const T::exp_extra* ec = make(T::Texp_constraint{.type = tvar(env("E-type"), "ex")});
  const T::pattern* pat =
      pvar(env("pattern"), "x", list({std::tuple{pc, Location::t{}, T::attributes{}}}));
  const T::expression* f = expr(make(T::Texp_ident{}), env("f"));
  // The labelled argument has no expression and so no environment to log. Only the second argument
  // can add an event, "env a".
  auto args = list<T::argument>(
      {{make(Asttypes::Labelled{.name = Typing_arena::current().make_string("l")}), std::nullopt},
       {constant_node<Asttypes::Nolabel>(), constant(env("a"))}});
  // The constraint sits on the application and not on `f`, so 'ex is logged between the outer
  // "expr" and "env apply", before either operand.
  const T::expression* app = expr(make(T::Texp_apply{.fn = f, .args = args}), env("apply"),
                                  list({std::tuple{ec, Location::t{}, T::attributes{}}}));
  const T::value_binding* vb = make(T::value_binding{.vb_pat = pat, .vb_expr = app});
  return make(T::structure{
      .str_items = list({str_item(
          make(T::Tstr_value{.rec = rec_flag::Nonrec, .bindings = list({vb})}), env("item"))}),
      .str_final_env = env("final")});
}

TEST(TastWalk, AStructureAndItsBinding) {
  env_names env;
  const T::structure* str = one_binding(env);
  // Each walk has a log of its own, as events are only ever appended and the two orders are
  // compared separately.
  walk_log seen{&env}, mapped{&env};
  Tast_iterator::iterator it = logging_iterator(seen);
  it.structure(it, str);
  // Items before the final environment; a pattern's environment before its extras, an
  // expression's extras before its environment; the omitted argument is skipped.
  EXPECT_EQ(seen.joined(),
            "structure, structure_item, env item, value_bindings nonrec, value_binding, pat, "
            "env pattern, typ 'px, env P-type, expr, typ 'ex, env E-type, env apply, expr, "
            "env f, expr, env a, env final");
  Tast_mapper::mapper m = logging_mapper(mapped);
  // The rebuilt structure is dropped: only the order of the calls matters here.
  m.structure(m, str);
  // The final environment first; the arguments before the function.
  EXPECT_EQ(mapped.joined(),
            "structure, env final, structure_item, env item, value_bindings nonrec, "
            "value_binding, pat, env pattern, typ 'px, env P-type, expr, typ 'ex, env E-type, "
            "env apply, expr, env a, expr, env f");
}

// `sig type t := 's  module X := M  module N : (S with module type U = V and type w = 'w) end`
struct subst_signature {
  // Held as a member so that a test can compare the pointer before and after a mapping.
  const T::module_substitution* ms = make(T::module_substitution{});
  const T::signature* sg;
  explicit subst_signature(env_names& env) {
    // The only environment below this declaration is that of its manifest type, so "subst-type" in
    // a log means that the declaration was entered through to the manifest.
    const T::type_declaration* subst =
        make(T::type_declaration{.typ_kind = constant_node<T::Ttype_abstract>(),
                                 .typ_manifest = tvar(env("subst-type"), "s")});
    const T::type_declaration* with_type =
        make(T::type_declaration{.typ_kind = constant_node<T::Ttype_abstract>(),
                                 .typ_manifest = tvar(env("with-type"), "w")});
    using constraint =
        std::tuple<const Path::t*, Asttypes::loc<const Longident::t*>, const T::with_constraint*>;
    // Two constraints on one module type, each marked by its own environment: "hidden" lies inside
    // `with module type`, "with-type" inside `with type`. Their absence or place in a log tells
    // how a walk treats each kind of constraint.
    const T::module_type* with =
        mty(make(T::Tmty_with{
                .mty = mty(make(T::Tmty_ident{}), env("base")),
                .constraints = list<constraint>(
                    {{nullptr,
                      {},
                      make(T::Twith_modtype{.mty = mty(make(T::Tmty_ident{}), env("hidden"))})},
                     {nullptr, {}, make(T::Twith_type{.decl = with_type})}})}),
            env("with"));
    // The tests index these items: 0 is the type substitution, 1 the module substitution, 2 the
    // module with constraints. A new item belongs at the end, and changes the expected strings.
    sg = make(T::signature{
        .sig_items = list<const T::signature_item*>(
            {sig_item(make(T::Tsig_typesubst{.decls = list({subst})}), env("item")),
             sig_item(make(T::Tsig_modsubst{.decl = ms}), env("item2")),
             sig_item(make(T::Tsig_module{.decl = make(T::module_declaration{.md_type = with})}),
                      env("item3"))}),
        .sig_final_env = env("final")});
  }
};

// Keeps the events that start with `prefix` and strips it. The trailing space or quote in the
// prefix matters: "type_declarations " turns "type_declarations nonrec" into "nonrec" and passes
// over "type_declaration", while "typ '" selects named type variables only.
std::string only(const walk_log& log, const char* prefix) {
  std::string s;
  for (const std::string& e : log.events)
    if (e.rfind(prefix, 0) == 0)
      s += (s.empty() ? "" : ", ") + e.substr(std::string(prefix).size());
  return s;
}

TEST(TastWalk, ASignatureWithSubstitutionsAndConstraints) {
  env_names env;
  subst_signature f(env);
  walk_log seen{&env}, mapped{&env};
  Tast_iterator::iterator it = logging_iterator(seen);
  it.signature(it, f.sg);
  // The final environment first; the module type of `with module type` is not visited, the
  // declaration of `with type` is.
  EXPECT_EQ(only(seen, "env "), "final, item, subst-type, item2, item3, with, base, with-type");
  // The type substitution is the one group in this signature, and it stores no flag; the iterator
  // passes it on as nonrecursive. The declaration of `with type` goes through `type_declaration`
  // alone and adds no entry here.
  EXPECT_EQ(only(seen, "type_declarations "), "nonrec");
  Tast_mapper::mapper m = logging_mapper(mapped);
  const T::signature* back = m.signature(m, f.sg);
  // The constraints before the constrained module type, and both constraints' contents.
  EXPECT_EQ(only(mapped, "env "),
            "final, item, subst-type, item2, item3, with, hidden, with-type, base");
  // The substitution itself is shared with the source, yet the item around it is a new record, as
  // the next check shows.
  EXPECT_EQ(as<T::Tsig_modsubst>(back->sig_items[1]->sig_desc)->decl, f.ms);
  EXPECT_NE(back->sig_items[1], f.sg->sig_items[1]);
}

TEST(TastWalk, TheFlagOfADeclarationGroupComesFromTheMapping) {
  env_names env;
  subst_signature f(env);
  const T::type_declaration* decl =
      make(T::type_declaration{.typ_kind = constant_node<T::Ttype_open>()});
  // Sets an item that stores a flag beside one that does not, so a single mapping shows both
  // outcomes. The second item is borrowed from the other signature, which the mapping leaves as it
  // was.
  const T::signature* sg = make(T::signature{
      .sig_items = list<const T::signature_item*>(
          {sig_item(make(T::Tsig_type{.rec = rec_flag::Nonrec, .decls = list({decl})}), env("a")),
           f.sg->sig_items[0]})});
  Tast_mapper::mapper m = Tast_mapper::default_;
  // The default runs first, so the declarations are rebuilt before the flag is changed. The group
  // is passed by value, and the new flag reaches the tree only through the returned pair: the item
  // goes in as Nonrec and comes out as Rec.
  m.type_declarations = [](const Tast_mapper::mapper& self, T::type_declaration_group g) {
    g = Tast_mapper::default_.type_declarations(self, g);
    g.first = rec_flag::Rec;
    return g;
  };
  const T::signature* back = m.signature(m, sg);
  EXPECT_EQ(as<T::Tsig_type>(back->sig_items[0]->sig_desc)->rec, rec_flag::Rec);
  // A substitution has no flag to take: its declarations alone are rebuilt.
  auto* subst = as<T::Tsig_typesubst>(back->sig_items[1]->sig_desc);
  // An assertion rather than an expectation, since the next line indexes the list and must not run
  // if it is empty.
  ASSERT_EQ(subst->decls.size(), 1u);
  EXPECT_NE(subst->decls[0], as<T::Tsig_typesubst>(f.sg->sig_items[0]->sig_desc)->decls[0]);
}

TEST(TastWalk, TypeExpressionsOfDeclarationsAndClasses) {
  env_names env;
  // One environment serves the whole tree because this test reads only the names of type
  // variables.
  T::environment e = env("e");
  T::type_declaration_group group = declarations(e);
  // The class has a type variable in two places, 'cp as a parameter and 'ca as an argument of the
  // class expression, so a log shows which part is taken first.
  const T::class_declaration* cl = make(T::class_declaration{
      .ci_params = list<
          std::pair<const T::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>(
          {{tvar(e, "cp"), {}}}),
      .ci_expr = make(T::class_expr{.cl_desc = make(T::Tcl_ident{.args = list({tvar(e, "ca")})}),
                                    .cl_env = e})});
  const T::structure* str = make(T::structure{
      .str_items = list<const T::structure_item*>(
          {str_item(make(T::Tstr_type{.rec = group.first, .decls = group.second}), e),
           str_item(
               make(T::Tstr_class{
                   .decls =
                       list<std::pair<const T::class_declaration*, arena_list<interned_string>>>(
                           {{cl, {}}})}),
               e)}),
      .str_final_env = e});
  walk_log seen{&env}, mapped{&env};
  Tast_iterator::iterator it = logging_iterator(seen);
  it.structure(it, str);
  // Replacing `typ` reaches the types under constructors, labels and class parameters too.
  EXPECT_EQ(only(seen, "typ '"),
            "first, second, arg, res, manifest, p, first, second, label, manifest, q, cp, ca");
  // The mapper differs from the iterator in two places: it takes the second type of a constraint
  // before the first, and the class expression before the parameters, hence ca before cp. Inside a
  // declaration both go through constraints, kind, manifest and parameters in that order.
  Tast_mapper::mapper m = logging_mapper(mapped);
  m.structure(m, str);
  EXPECT_EQ(only(mapped, "typ '"),
            "second, first, arg, res, manifest, p, second, first, label, manifest, q, ca, cp");
}

// Nodes whose parts the two walks take in opposite orders: the environments each reaches.
TEST(TastWalk, TheMapperTakesPartsInReverseEvaluationOrder) {
  // The rows below use 35 of the 64 tokens, since each environment in them takes one, every "x"
  // included.
  env_names env;
  auto e = [&](const char* n) { return constant(env(n)); };
  auto pat = [&](const char* n) { return pvar(env(n), n); };
  // An absent guard adds nothing to a log, so the letop row lists only P and R for its body, while
  // the match row has G between them.
  auto case_of = [&](const char* p, std::optional<const T::expression*> guard, const char* r) {
    return make(T::case_{.c_lhs = pat(p), .c_guard = guard, .c_rhs = e(r)});
  };
  auto bop = [&](const char* n) { return make(T::binding_op{.bop_exp = e(n)}); };
  // The kept field has no expression to visit and leaves no trace; the overridden one is marked O.
  // This row is the exception to the reversal: both walks take the fields before the extended
  // record, giving "x, O, X" twice.
  auto record_fields =
      Typing_arena::current()
          .make_array<
              std::pair<const Types::label_description*, const T::record_label_definition*>>(2);
  (*record_fields)[0] = {nullptr, make(T::Kept{})};
  (*record_fields)[1] = {nullptr, make(T::Overridden{.exp = e("O")})};
  // Exactly one of `exp`, `mod` and `pat` is set in a row and decides which slot starts the walks.
  // The two strings are the expected environments, in order of visit, for the iterator and the
  // mapper.
  struct row {
    const char* what;
    const T::expression* exp;
    const T::module_expr* mod;
    const T::pattern* pat;
    const char *iterated, *mapped;
  };
  // The node under test is marked x and comes first in both columns, as either walk visits a
  // node's own environment before its parts. Only what follows is reversed: "x, C, T, E" becomes
  // "x, E, T, C".
  const row rows[] = {
      {"if",
       expr(make(T::Texp_ifthenelse{.cond = e("C"), .then_exp = e("T"), .else_exp = e("E")}),
            env("x")),
       nullptr, nullptr, "x, C, T, E", "x, E, T, C"},
      {"sequence", expr(make(T::Texp_sequence{.first = e("A"), .second = e("B")}), env("x")),
       nullptr, nullptr, "x, A, B", "x, B, A"},
      {"for", expr(make(T::Texp_for{.start = e("S"), .stop = e("T"), .body = e("B")}), env("x")),
       nullptr, nullptr, "x, S, T, B", "x, B, T, S"},
      {"match",
       expr(make(T::Texp_match{.exp = e("S"), .cases = list({case_of("P", e("G"), "R")})}),
            env("x")),
       nullptr, nullptr, "x, S, P, G, R", "x, R, G, P, S"},
      {"letop",
       expr(make(T::Texp_letop{.let_ = bop("L"),
                               .ands = list({bop("A")}),
                               .body = case_of("P", std::nullopt, "R")}),
            env("x")),
       nullptr, nullptr, "x, L, A, P, R", "x, R, P, A, L"},
      {"record", expr(make(T::Texp_record{.fields = record_fields, .extended = e("X")}), env("x")),
       nullptr, nullptr, "x, O, X", "x, O, X"},
      {"functor application", nullptr,
       mod(make(T::Tmod_apply{
               .functor = mod_ident(env("F")),
               .argument = mod_ident(env("A")),
               .coercion = make(T::Coerce_alias{.env = env("C"),
                                                .coercion = constant_node<T::Coerce_identity>()})}),
           env("x")),
       nullptr, "x, F, A, C", "x, C, A, F"},
      {"module constraint", nullptr,
       mod(make(T::Tmod_constraint{.mod = mod_ident(env("M")),
                                   .constraint = make(T::Tmodtype_explicit{
                                       .mty = mty(make(T::Tmty_ident{}), env("T"))}),
                                   .coercion = make(T::Coerce_primitive{.pc_env = env("C")})}),
           env("x")),
       nullptr, "x, M, T, C", "x, C, T, M"},
      {"or-pattern", nullptr, nullptr,
       make(T::pattern{.pat_desc = make(T::Tpat_or{.left = pat("L"), .right = pat("R")}),
                       .pat_env = env("x")}),
       "x, L, R", "x, R, L"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // New logs for each row, or the events of earlier rows would lead the strings compared below.
    walk_log seen{&env}, mapped{&env};
    Tast_iterator::iterator it = logging_iterator(seen);
    Tast_mapper::mapper m = logging_mapper(mapped);
    // The comma operator puts both walks under the one condition, so a row without an expression
    // starts neither of them.
    if (r.exp) it.expr(it, r.exp), m.expr(m, r.exp);
    if (r.mod) it.module_expr(it, r.mod), m.module_expr(m, r.mod);
    if (r.pat) it.pat(it, r.pat), m.pat(m, r.pat);
    EXPECT_EQ(only(seen, "env "), r.iterated);
    EXPECT_EQ(only(mapped, "env "), r.mapped);
  }
}

// Generated trees: every constructor of the typed tree, leaves of other layers left out (null).
TEST(TastWalk, TheDefaultMapperRebuildsEveryRecordIntoAnEqualTree) {
  Arena a;
  test::typed_tree_sampler s(a);
  s.reach<const T::structure*>();
  s.reach<const T::signature*>();
  // No name is ever handed out from this table, so each environment is logged as "?". Comparing
  // events then compares the sequence of slots, flags and type variables, not which environment
  // was met.
  env_names env;
  // Maps a tree, compares the result with its source, then walks both with the logging iterator.
  // The walks supply the event sequences and the sets of node addresses for the two checks that
  // follow.
  auto check = [&](auto tree, auto walk) {
    auto back = walk(tree);
    test::typed_tree_comparer c;
    EXPECT_TRUE(c.equal(tree, back)) << c.difference();
    walk_log before{&env}, after{&env};
    Tast_iterator::iterator it = logging_iterator(before);
    Tast_iterator::iterator it2 = logging_iterator(after);
    // The branch has to be chosen at compile time: with a plain `if`, both calls would be compiled
    // for each tree type, and a signature cannot be passed to the structure slot.
    if constexpr (std::is_same_v<decltype(tree), const T::structure*>) {
      it.structure(it, tree);
      it2.structure(it2, back);
    } else {
      it.signature(it, tree);
      it2.signature(it2, back);
    }
    EXPECT_EQ(before.events, after.events);
    // Every record is new but module substitutions and alternatives without sub-nodes.
    for (const void* n : after.nodes)
      if (before.nodes.count(n)) {
        // A node found in both trees was not rebuilt, so it must be of a kind that may be kept.
        // The check allows sharing without demanding it: a kept kind that came back as a new
        // record would pass as well.
        EXPECT_TRUE(before.kept.count(n));
      }
  };
  // Each round samples one structure and one signature, as some constructors can occur under only
  // one of the two.
  while (!s.complete()) {
    size_t before = s.used();
    check(s.sample<const T::structure*>(), [](const T::structure* x) {
      return Tast_mapper::default_.structure(Tast_mapper::default_, x);
    });
    check(s.sample<const T::signature*>(), [](const T::signature* x) {
      return Tast_mapper::default_.signature(Tast_mapper::default_, x);
    });
    // Ends the loop when a round leaves the count as it was, so a constructor the sampler cannot
    // produce leads to the failure below, with its list of what is missing, and not to an endless
    // loop.
    if (s.used() == before) break;
  }
  EXPECT_TRUE(s.complete()) << ::testing::PrintToString(s.missing());
}

}  // namespace
}  // namespace tavik::tast_walk_test
