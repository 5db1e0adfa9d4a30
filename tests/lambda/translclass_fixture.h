// Class expressions for the tests of class translation: leaves typed from source, class fields
// and class expressions assembled by hand, and a compiled interface of the object run-time
// library on the load path, whose values print by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tests/lambda/oo_runtime.h"
#include "tests/lambda/translcore_fixture.h"
#include "tests/support/process.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/load_path.h"

namespace tavik::test {

// Class expressions are built inside out: the field helpers make nodes for structure(), and
// wrappers such as fun_(), applied() or constrained() take a finished expression and put one more
// node around it. Nodes come from the inherited arena_ and are handed around as const pointers, so
// a wrapper makes a new node instead of changing the one it is given. The one piece of state that
// moves during a test is env_, which class_named() extends.
class Translclass_fixture : public Translcore_fixture {
 protected:
  // The interface has to be on disk before anything looks a run-time library name up, so it is
  // written before the load path is pointed at its directory. The base set-up runs first and the
  // tear-down goes in the reverse order.
  void SetUp() override {
    Translcore_fixture::SetUp();
    oo_runtime::write_interface(dir_.path());
    Load_path::init({dir_.path()});
  }
  // The load path is emptied while dir_ still exists, since members are destroyed only after
  // TearDown has returned. No later lookup is then sent to this test's directory.
  void TearDown() override {
    Load_path::init({});
    Translcore_fixture::TearDown();
  }

  // The printed term, the run-time library's values by name.
  static std::string oo_shown(const Lambda::lambda* l) { return oo_runtime::named(shown(l)); }

  // ---- Class expressions ----

  const Typedtree::class_expr* cl(const Typedtree::class_expr_desc* d,
                                  const Env::t* env = nullptr) {
    // With no `env` given, the node takes the value env_ has at this moment. An expression built
    // before a call to class_named() therefore keeps the environment without that class. The class
    // type stays null; typed_as() is the way to get a node that has one.
    return arena_.make(Typedtree::class_expr{.cl_desc = d,
                                             .cl_loc = Location::none,
                                             .cl_type = nullptr,
                                             .cl_env = env ? env : env_,
                                             .cl_attributes = {}});
  }
  // A structure; its method table maps each of `methods` to a fresh label identifier.
  const Typedtree::class_expr* structure(std::vector<const Typedtree::class_field*> fields,
                                         std::vector<std::string> methods = {}) {
    // The table is laid out in name order whatever order the caller used: {"n", "m"} gives the
    // bindings m, n. A name given twice would get two bindings with different identifiers, as
    // nothing here removes duplicates.
    std::sort(methods.begin(), methods.end());
    std::vector<std::pair<interned_string, const Ident::t*>> table;
    for (const std::string& m : methods) table.push_back({interned_string(m), Ident::create_local(m)});
    // The self pattern and the class type are null, so a structure made here suits translation
    // steps that read just its fields and method table.
    auto* str = arena_.make(Typedtree::class_structure{
        .cstr_self = nullptr,
        .cstr_fields = arena_.make_list(fields),
        .cstr_type = nullptr,
        .cstr_meths = {.bindings = arena_.make_list(table)}});
    return cl(arena_.make(Typedtree::Tcl_structure{.body = str}));
  }
  // Gives a test the label identifiers that structure() created, which it can't otherwise name
  // because each call makes fresh ones. The argument must be the structure itself, not a wrapper
  // around it, and the reference points into the arena node.
  static const Types::name_map& meths_of(const Typedtree::class_expr* c) {
    return as<Typedtree::Tcl_structure>(c->cl_desc)->body->cstr_meths;
  }
  const Typedtree::class_field* field(const Typedtree::class_field_desc* d) {
    return arena_.make(Typedtree::class_field{.cf_desc = d, .cf_loc = Location::none, .cf_attributes = {}});
  }
  // `val name = source` (or a virtual one when source is empty); `declared` by an ancestor.
  const Typedtree::class_field* val(std::string_view name, const Ident::t* id, std::string_view source,
                                    bool declared = false) {
    // The two branches make nodes of different types, so the cast gives the conditional its common
    // base type. An empty source yields a virtual value with no expression at all, not one with an
    // empty expression.
    const Typedtree::class_field_kind* k =
        source.empty() ? static_cast<const Typedtree::class_field_kind*>(
                             arena_.make(Typedtree::Tcfk_virtual{.type = nullptr}))
                       : arena_.make(Typedtree::Tcfk_concrete{.override = Asttypes::override_flag::Fresh,
                                                              .exp = src(source)});
    // The identifier comes from the caller, so a test can use the same one elsewhere, for example
    // in the `vars` of inherit().
    return field(arena_.make(Typedtree::Tcf_val{.name = {arena_.make_string(name), Location::none},
                                                .mut = Asttypes::mutable_flag::Immutable,
                                                .id = id,
                                                .kind_ = k,
                                                .declared = declared}));
  }
  // Makes the field alone. The name gets into the method table only if it is also passed to
  // structure(), as in structure({method("m", "1")}, {"m"}). The source is typed as it stands,
  // with no self parameter put around it.
  const Typedtree::class_field* method(std::string_view name, std::string_view source) {
    return field(arena_.make(Typedtree::Tcf_method{
        .name = {arena_.make_string(name), Location::none},
        .priv = Asttypes::private_flag::Public,
        .kind_ = arena_.make(Typedtree::Tcfk_concrete{.override = Asttypes::override_flag::Fresh,
                                                      .exp = src(source)})}));
  }
  const Typedtree::class_field* initializer(std::string_view source) {
    return field(arena_.make(Typedtree::Tcf_initializer{.exp = src(source)}));
  }
  using named = std::vector<std::pair<std::string, const Ident::t*>>;
  // `vars` and `meths` pair the inherited names with the identifiers they are bound to in the
  // inheriting class. Their order is kept as given, whereas structure() and constrained() sort
  // some of their lists.
  const Typedtree::class_field* inherit(const Typedtree::class_expr* c, named vars = {}, named meths = {}) {
    auto list = [&](const named& l) {
      std::vector<std::pair<interned_string, const Ident::t*>> out;
      for (auto& [n, id] : l) out.push_back({interned_string(n), id});
      return arena_.make_list(out);
    };
    return field(arena_.make(Typedtree::Tcf_inherit{.override = Asttypes::override_flag::Fresh,
                                                    .cl = c,
                                                    .alias = std::nullopt,
                                                    .vars = list(vars),
                                                    .meths = list(meths)}));
  }
  // A class of that name bound in the environment (`instantiable`: with the type of its
  // constructor), and the class expression naming it.
  const Typedtree::class_expr* class_named(std::string_view name, bool instantiable = false) {
    // A fresh local identifier is made on each call, and the declaration, the environment entry
    // and the returned expression share it. Two classes of the same name therefore still have
    // different paths.
    const Ident::t* id = Ident::create_local(name);
    std::optional<Types::type_expr*> constructor;
    // Without `instantiable` the optional stays empty, which is how the declaration says that the
    // class has no constructor type.
    if (instantiable) constructor = ty("unit -> int");
    auto* decl = arena_.make(Types::class_declaration{.cty_params = {},
                                                      .cty_type = nullptr,
                                                      .cty_path = Path::ident(id),
                                                      .cty_new = constructor,
                                                      .cty_variance = {},
                                                      .cty_loc = Location::none,
                                                      .cty_attributes = {},
                                                      .cty_uid = Shape::Uid::internal});
    // Env::add_class returns an extended environment, which replaces env_ for the rest of the
    // test. This must come before the call to cl() below, so that the expression naming the class
    // carries an environment in which the class is bound.
    env_ = Env::add_class(id, decl, env_);
    return cl(arena_.make(Typedtree::Tcl_ident{.path = Path::ident(id), .lid = {lid(name), Location::none}, .args = {}}));
  }
  const Typedtree::class_expr* constrained(const Typedtree::class_expr* c, std::vector<std::string> vars,
                                          std::vector<std::string> meths,
                                          std::vector<std::string> concrete) {
    auto names = [&](std::vector<std::string> l) {
      std::vector<interned_string> out;
      for (auto& n : l) out.push_back(interned_string(n));
      return arena_.make_list(out);
    };
    // Just the concrete methods are sorted, because they become the elements of a set. The
    // variables and methods keep the caller's order: given {"n", "m"} for both, `meths` stays n, m
    // while `concrete_meths` holds m, n.
    std::sort(concrete.begin(), concrete.end());
    return cl(arena_.make(Typedtree::Tcl_constraint{.cl = c,
                                                    .type = std::nullopt,
                                                    .vars = names(vars),
                                                    .meths = names(meths),
                                                    .concrete_meths = {.elements = names(concrete)}}));
  }

  // ---- Class expressions around others ----

  const Typedtree::class_expr* fun_(std::string_view pat, std::string_view type,
                                    const Typedtree::class_expr* body) {
    // `bound` is empty, so the pattern's variables are not listed for storing in the object. A
    // test that needs them stored builds the Tcl_fun node by hand with its own list.
    return cl(arena_.make(Typedtree::Tcl_fun{.label = constant_node<Asttypes::Nolabel>(),
                                             .pat = types_.pattern(pat, type),
                                             .bound = {},
                                             .body = body,
                                             .partial = Typedtree::partial::Total}));
  }
  // Applied to unlabelled arguments typed from source.
  const Typedtree::class_expr* applied(const Typedtree::class_expr* c,
                                       std::vector<std::string_view> args) {
    // The arguments keep their order, and each source is typed during this call, in the
    // environment of that moment.
    std::vector<Typedtree::argument> out;
    for (std::string_view a : args) out.push_back({constant_node<Asttypes::Nolabel>(), src(a)});
    return cl(arena_.make(Typedtree::Tcl_apply{.cl = c, .args = arena_.make_list(out)}));
  }
  // `let pat = source in body`.
  const Typedtree::class_expr* let_in(std::string_view pat, std::string_view source,
                                      const Typedtree::class_expr* body) {
    // The pattern is typed at int, so the source must be an int expression and a tuple pattern
    // doesn't fit. As in fun_(), no bound variables are listed.
    const Typedtree::value_binding* vb = arena_.make(Typedtree::value_binding{
        .vb_pat = types_.pattern(pat, "int"), .vb_expr = src(source), .vb_attributes = {},
        .vb_loc = Location::none});
    return cl(arena_.make(Typedtree::Tcl_let{.rec = Asttypes::rec_flag::Nonrec,
                                             .bindings = arena_.make_list({vb}),
                                             .bound = {},
                                             .body = body}));
  }
  // Constrained to the class type `cty`.
  const Typedtree::class_expr* typed_as(const Typedtree::class_expr* c, const Types::class_type* cty) {
    // An empty constraint supplies the description, location and environment. A second node then
    // repeats them with the class type filled in, since cl() leaves that null and the node it
    // returns is const.
    const Typedtree::class_expr* k = constrained(c, {}, {}, {});
    return arena_.make(Typedtree::class_expr{.cl_desc = k->cl_desc,
                                             .cl_loc = k->cl_loc,
                                             .cl_type = cty,
                                             .cl_env = k->cl_env,
                                             .cl_attributes = {}});
  }
  // The argument must be a plain class name as class_named() returns it. Its path is reused, so
  // the type and the expression refer to the same class.
  const Types::class_type* class_type_of(const Typedtree::class_expr* named) {
    return arena_.make(Types::Cty_constr{.path = as<Typedtree::Tcl_ident>(named->cl_desc)->path,
                                         .args = {},
                                         .abbrev = nullptr});
  }
  // Each call adds one unlabelled int parameter, so arrow_to(arrow_to(t)) is the type of a class
  // that takes two.
  const Types::class_type* arrow_to(const Types::class_type* res) {
    return arena_.make(Types::Cty_arrow{.label = constant_node<Asttypes::Nolabel>(),
                                        .arg = ty("int"),
                                        .res = res});
  }
  // The signature is null: the node can be told apart from an arrow or a named class type, but its
  // contents must not be read.
  const Types::class_type* signature_type() { return arena_.make(Types::Cty_signature{.sign = nullptr}); }
  // There is no open declaration behind this node, so it fits code that goes straight through to
  // the body.
  const Typedtree::class_expr* opened(const Typedtree::class_expr* c) {
    return cl(arena_.make(Typedtree::Tcl_open{.decl = nullptr, .body = c}));
  }

  // Holds the compiled interface written in SetUp, and has to last as long as the load path names
  // it.
  temp_dir dir_;
};

}  // namespace tavik::test
