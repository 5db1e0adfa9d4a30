// The type printer as other modules see it: its exports through typing/printing/printtyp.h, in the
// order the module declares them; the forward references its start-up fills; a whole signature
// printed through the exported entry points.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_exports_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
namespace E = Errortrace;
using Types::rec_status;
using ty = Types::type_expr*;
using ppf_t = Format::formatter&;

// Each export must stay callable as written; a missing or changed one stops the build.
static_assert(requires(ppf_t f, const Longident::t* l) { P::longident(f, l); });  // 1
// The operands of a requires expression are not evaluated, so no formatter or type is needed and
// nothing prints. Exports that take the formatter first and one value after it, like this one, can
// be handed directly to a "%a" conversion.
static_assert(requires(ppf_t f, const Ident::t* i) { P::ident(f, i); });          // 2
static_assert(requires(const Path::t* p) { P::tree_of_path(p); });                // 3
static_assert(requires(ppf_t f, const Path::t* p) { P::path(f, p); });            // 4
static_assert(requires(const Path::t* p) { P::string_of_path(p); });              // 5
static_assert(requires(ppf_t f, const Path::t* p) { P::type_path(f, p); });       // 6
// The two calls belong together: a printed name is an opaque value that create makes from text and
// print turns back into text. Callers should need no other knowledge of its type.
static_assert(requires(P::Printed_name::t n) {                                    // 7
  P::Printed_name::create("t");
  P::Printed_name::print(n);
});
// The paths go in as one list under one namespace, unlike string_of_path, which takes a single
// path and no namespace.
static_assert(requires(std::vector<const Path::t*> ps) {  // 8
  P::strings_of_paths(P::Namespace::Type, ps);
});
static_assert(requires(ppf_t f, ty t) { P::raw_type_expr(f, t); });                // 9
static_assert(requires(const Asttypes::arg_label* l) { P::string_of_label(l); });  // 10
// The callback returns a value here, which pins the wrapper as a template that accepts any lambda
// rather than a function taking only void callbacks.
static_assert(requires(const Env::t* e) {
  P::wrap_printing_env(false, e, [] { return 0; });
});  // 11
static_assert(requires {
  P::enable(true);
  P::reset_naming_context();
});                                                                        // 12
// The explanations can be taken as a list and printed later with print_located_explanations, or
// printed at once with print_explanations. Both routes are pinned, along with the query and the
// reset that go with them.
static_assert(requires(ppf_t f, std::vector<P::conflict_explanation> l) {  // 13
  P::Naming_conflicts::exists();
  P::Naming_conflicts::list_explanations();
  P::Naming_conflicts::print_located_explanations(f, l);
  P::Naming_conflicts::print_explanations(f);
  P::Naming_conflicts::reset();
});
static_assert(requires { P::reset(); });                                       // 14
static_assert(requires(ppf_t f, ty t) { P::type_expr(f, t); });                // 15
static_assert(requires(std::vector<ty> ts) { P::prepare_for_printing(ts); });  // 16
// Preparing one type and printing a prepared one are separate exports, so a caller can prepare
// several types before it prints the first. type_expr above takes a type without that separate
// step.
static_assert(requires(ty t) { P::prepare_type(t); });                         // 17
static_assert(requires(ppf_t f, ty t) { P::prepared_type_expr(f, t); });       // 18
static_assert(requires(ppf_t f, const Types::constructor_arguments* a) {       // 19
  P::constructor_arguments(f, a);
});
static_assert(requires(ty t) { P::tree_of_type_scheme(t); });                   // 20
static_assert(requires(ppf_t f, ty t) { P::type_scheme(f, t); });               // 21
static_assert(requires(ppf_t f, ty t) { P::shared_type_scheme(f, t); });        // 22
static_assert(requires(const Ident::t* i, const Types::value_description* v) {  // 23
  P::tree_of_value_description(i, v);
});
// Here the identifier comes before the formatter, as in the other declaration printers below. Such
// a function does not fit "%a" as it stands; a caller first has to bind the identifier, for
// example in a lambda.
static_assert(requires(const Ident::t* i, ppf_t f, const Types::value_description* v) {  // 24
  P::value_description(i, f, v);
});
static_assert(requires(ppf_t f, const Types::label_declaration* l) { P::label(f, l); });  // 25
static_assert(requires(ppf_t f, const Types::constructor_declaration* c) {                // 26
  P::constructor(f, c);
});
// The recursion status is passed explicitly to the tree builder, whereas type_declaration below
// takes none. A caller that prints members of a recursive group therefore has to go through the
// tree.
static_assert(requires(const Ident::t* i, const Types::type_declaration* d) {  // 27
  P::tree_of_type_declaration(i, d, rec_status::Rec_not);
});
static_assert(requires(const Ident::t* i, ppf_t f, const Types::type_declaration* d) {  // 28
  P::type_declaration(i, f, d);
});
// The status is a required part of the call, because the same constructor node is used for the
// first item of an extension, for a later one and for an exception.
static_assert(requires(const Ident::t* i, const Types::extension_constructor* x) {  // 29
  P::tree_of_extension_constructor(i, x, Types::ext_status::Ext_first);
});
static_assert(requires(const Ident::t* i, ppf_t f, const Types::extension_constructor* x) {  // 30
  P::extension_constructor(i, f, x);
});
static_assert(requires(const Ident::t* i, ppf_t f, const Types::extension_constructor* x) {  // 31
  P::extension_only_constructor(i, f, x);
});
static_assert(requires(const Ident::t* i, const Types::module_type* m) {  // 32
  P::tree_of_module(i, m, rec_status::Rec_not, true);
});
static_assert(requires(ppf_t f, const Types::module_type* m) { P::modtype(f, m); });    // 33
static_assert(requires(ppf_t f, Types::signature s) { P::signature(f, s); });           // 34
static_assert(requires(const Types::module_type* m) { P::tree_of_modtype(m, true); });  // 35
static_assert(requires(const Ident::t* i, const Types::modtype_declaration* d) {        // 36
  P::tree_of_modtype_declaration(i, d);
});
// The parameter type is a template argument, and int is enough to instantiate it. The custom
// function maps one parameter to a printer instead of printing it, so a caller can supply what
// each parameter looks like.
static_assert(requires(P::printer sep, std::function<P::printer(const int&)> custom,  // 37
                       P::functor_parameter_list<int> ps) {
  P::functor_parameters<int>(sep, custom, ps);
});
static_assert(requires(Types::signature s) { P::tree_of_signature(s); });                  // 38
static_assert(requires(ty t) { P::tree_of_typexp(P::print_mode::Type_mode, t); });         // 39
static_assert(requires(const Ident::t* i, ppf_t f, const Types::modtype_declaration* d) {  // 40
  P::modtype_declaration(i, f, d);
});
static_assert(requires(ppf_t f, const Types::class_type* c) { P::class_type(f, c); });  // 41
static_assert(requires(const Ident::t* i, const Types::class_declaration* c) {          // 42
  P::tree_of_class_declaration(i, c, rec_status::Rec_not);
});
static_assert(requires(const Ident::t* i, ppf_t f, const Types::class_declaration* c) {  // 43
  P::class_declaration(i, f, c);
});
static_assert(requires(const Ident::t* i, const Types::class_type_declaration* c) {  // 44
  P::tree_of_cltype_declaration(i, c, rec_status::Rec_not);
});
static_assert(requires(const Ident::t* i, ppf_t f, const Types::class_type_declaration* c) {  // 45
  P::cltype_declaration(i, f, c);
});
static_assert(requires(ppf_t f, E::expanded_type e) {  // 46
  P::type_expansion(P::print_mode::Type_mode, f, e);
});
static_assert(requires(E::expanded_type e) { P::prepare_expansion(e); });  // 47
// Three printers of the same type follow the list of candidate pairs. One t serves for all of them
// because only the types are checked; in a real call a swapped pair would compile just as well, so
// their order needs care.
static_assert(requires(ppf_t f, const Env::t* env, std::pair<const Path::t*, const Path::t*> p,
                       std::vector<std::pair<const Path::t*, const Path::t*>> c,
                       P::printer t) {  // 48
  P::report_ambiguous_type_error(f, env, p, c, t, t, t);
});
// The optional argument sits between the error and the two printers and is given as std::nullopt.
// The equality, moregen and comparison reports that follow have no such argument but take a print
// mode ahead of the environment.
static_assert(requires(ppf_t f, const Env::t* env, E::unification_error e, P::printer t) {  // 49
  P::report_unification_error(f, env, e, std::nullopt, t, t);
});
static_assert(requires(ppf_t f, const Env::t* env, E::equality_error e, P::printer t) {  // 50
  P::report_equality_error(f, P::print_mode::Type_mode, env, e, t, t);
});
static_assert(requires(ppf_t f, const Env::t* env, E::moregen_error e, P::printer t) {  // 51
  P::report_moregen_error(f, P::print_mode::Type_mode, env, e, t, t);
});
static_assert(requires(ppf_t f, const Env::t* env, E::comparison_error e, P::printer t) {  // 52
  P::report_comparison_error(f, P::print_mode::Type_mode, env, e, t, t);
});
// The subtyping report takes a piece of text where the other reports take printers, and it lives
// in a scope of its own, as its error type does.
static_assert(requires(ppf_t f, const Env::t* env, E::Subtype::error e) {  // 53
  P::Subtype::report_error(f, env, e, "is not a subtype of");
});
// The callback receives the environment and the item and may decline to give a value by returning
// an empty optional. The return type is spelled out because a bare std::nullopt would not convert
// to the result by itself in a deduced lambda.
static_assert(requires(const Env::t* env, Types::signature s) {  // 54
  P::print_items(
      [](const Env::t*, const Types::signature_item*) {
        return std::optional<Outcometree::ptr<Outcometree::out_value>>();
      },
      env, s);
});
static_assert(requires(const Env::t* env, const Path::t* p) {  // 55
  P::rewrite_double_underscore_paths(env, p);
});
// The source name comes before the formatter, so this export needs an adapter to be used with
// "%a"; the signature test at the end of the file has one.
static_assert(requires(ppf_t f, Types::signature s) { P::printed_signature("a.tv", f, s); });  // 56

class PrinttypExports : public test::Fresh_state {};

TEST_F(PrinttypExports, StartUpFillsTheForwardReferences) {
  // The second parameter is generic so that one lambda fits both references, whose values have
  // different types. Should init leave either in place, using it reports a failure through FAIL,
  // which needs a function returning void.
  auto fail = [](Format::formatter&, auto) { FAIL() << "placeholder"; };
  Env::print_longident_ref = fail;
  Env::print_path_ref = fail;
  Btype::raw_type_printer_ref = [](Format::formatter&, Types::type_expr*) {};
  // The placeholders have to be installed before this call. Otherwise references filled by an
  // earlier start-up would let the test pass without init doing anything.
  P::init();
  Arena& a = Typing_arena::current();
  // Two identifiers share the name t and differ in stamp. Printing both in one format shows that
  // the reference goes through the naming context: the first gets the plain name and the second
  // becomes t/2.
  const Path::t* t1 = Path::ident(test::scoped("t", 11, 1));
  const Path::t* t2 = Path::ident(test::scoped("t", 12, 1));
  EXPECT_EQ(Format::asprintf("%a", Env::print_longident_ref, Longident::parse(a, "M.x")), "M.x");
  EXPECT_EQ(Format::asprintf("%a %a", Env::print_path_ref, t1, Env::print_path_ref, t2), "t t/2");
  ty v = tb::var();
  // The expected text is computed by the exported printer on the same variable, so the test does
  // not depend on how raw types are written. The placeholder would print nothing.
  EXPECT_EQ(Format::asprintf("%a", Btype::raw_type_printer_ref, v),
            Format::asprintf("%a", P::raw_type_expr, v));
}

TEST_F(PrinttypExports, AWholeSignature) {
  const Ident::t* s = test::scoped("S", 10, 1);
  const Ident::t* t = test::scoped("t", 11, 1);
  const Ident::t* u = test::scoped("u", 12, 1);
  const Ident::t* f = test::scoped("f", 13, 1);
  const Ident::t* e = test::scoped("E", 14, 1);
  const Ident::t* m = test::scoped("F", 15, 1);
  const Ident::t* x = test::scoped("X", 16, 1);
  const Ident::t* xv = test::scoped("x", 17, 1);
  const Ident::t* a = test::scoped("A", 18, 1);
  const Ident::t* c = test::scoped("c", 19, 1);
  const Ident::t* ct = test::scoped("ct", 20, 1);
  ty int_t = Predef::type_int;
  // Converts each kind of node to the common base pointer, so that different kinds can stand in
  // one list.
  auto item = [](auto node) -> const Types::signature_item* { return tb::make(std::move(node)); };
  auto type_item = [&](const Ident::t* id, const Types::type_declaration* d, rec_status rs) {
    return item(Types::Sig_type{.id = id, .decl = d, .rec = rs, .vis = {}});
  };
  ty t_node = tb::constr(Path::ident(t));
  // The constructor B refers back to t through the same identifier that the item declares. With
  // another identifier of that name the printer would have two t to tell apart, and suffixes would
  // appear in the output.
  const Types::type_declaration* t_decl =
      tb::type_decl({}, tb::make(Types::Type_variant{
                            .cstrs = tb::list({tb::constructor("A", tb::args_tuple({})),
                                               tb::constructor("B", tb::args_tuple({t_node}))}),
                            .repr = Types::variant_representation::Variant_regular}));
  const Types::type_declaration* u_decl =
      tb::type_decl({}, constant_node<Types::Type_abstract>(), tb::constr("list", {t_node}));
  const Types::module_type* s_path = tb::make(Types::Mty_ident{.path = Path::ident(s)});
  // The value in the result has type X.t built from the very identifier x that the parameter
  // binds. That link lets the printer write X without a suffix.
  const Types::module_type* functor = tb::make(Types::Mty_functor{
      .param = tb::make(Types::Param_named{.id = x, .mty = s_path}),
      .res = tb::make(Types::Mty_signature{
          .sig = tb::list(
              {item(Types::Sig_value{.id = xv,
                                     .decl = tb::value(tb::constr(Path::dot(Path::ident(x), "t"))),
                                     .vis = {}})})})});
  // A class comes with its class type and two object types, a class type with the two types.
  auto self_sig = [&](std::initializer_list<tb::var_entry> vars,
                      std::initializer_list<tb::meth_entry> meths) {
    // One generic row variable is used both inside the object type and as the row of the class
    // signature, so the two describe the same self type. A separate variable for each would break
    // that sharing.
    ty row = tb::var(std::nullopt, Btype::generic_level);
    return tb::make(Types::Cty_signature{.sign = tb::class_sig(tb::object(row), row, vars, meths)});
  };
  const Types::class_type* c_type =
      self_sig({}, {{"m", Types::method_info{constant_node<Types::Meth_public>(),
                                             Asttypes::virtual_flag::Concrete, int_t}}});
  const Types::class_type* ct_type =
      self_sig({{"v", Types::instance_variable{Asttypes::mutable_flag::Immutable,
                                               Asttypes::virtual_flag::Concrete, int_t}}},
               {});
  // Stands in for the companion types that go with a class or class type. They carry no content
  // because the printer is expected to pass over them.
  auto ghost_type = [&](const char* name) {
    return type_item(test::scoped(name, 30, 1), tb::type_decl({}), rec_status::Rec_not);
  };
  // Fourteen items print as nine declarations. The class takes the class type and two types after
  // it along, and the class type takes its two types, so these five followers must stay directly
  // behind their leader and in this order.
  Types::signature sg = tb::list({
      item(Types::Sig_modtype{
          .id = s,
          .decl = tb::modtype_decl(tb::make(Types::Mty_signature{
              .sig = tb::list(
                  {type_item(test::scoped("t", 21, 1), tb::type_decl({}), rec_status::Rec_not)})})),
          .vis = {}}),
      type_item(t, t_decl, rec_status::Rec_first),
      type_item(u, u_decl, rec_status::Rec_next),
      item(Types::Sig_value{
          .id = f, .decl = tb::value(tb::arrow(t_node, tb::constr(Path::ident(u)))), .vis = {}}),
      item(Types::Sig_typext{.id = e,
                             .ext = tb::extension(Predef::path_exn, {}, tb::args_tuple({int_t})),
                             .status = Types::ext_status::Ext_exception,
                             .vis = {}}),
      item(Types::Sig_module{.id = m,
                             .presence = Types::module_presence::Mod_present,
                             .decl = tb::module_decl(functor),
                             .rec = rec_status::Rec_not,
                             .vis = {}}),
      item(Types::Sig_modtype{.id = a, .decl = tb::modtype_decl(std::nullopt), .vis = {}}),
      item(Types::Sig_class{
          .id = c,
          .decl = tb::class_decl({}, c_type, Path::ident(c), tb::arrow(int_t, int_t)),
          .rec = rec_status::Rec_first,
          .vis = {}}),
      item(Types::Sig_class_type{.id = test::scoped("c", 31, 1),
                                 .decl = tb::class_type_decl({}, c_type, Path::ident(c)),
                                 .rec = rec_status::Rec_first,
                                 .vis = {}}),
      ghost_type("c"),
      ghost_type("#c"),
      item(Types::Sig_class_type{.id = ct,
                                 .decl = tb::class_type_decl({}, ct_type, Path::ident(ct)),
                                 .rec = rec_status::Rec_first,
                                 .vis = {}}),
      ghost_type("ct"),
      ghost_type("#ct"),
  });
  // The keywords come from the recursion statuses: Rec_not gives "type nonrec t" inside S,
  // Rec_first gives "type t" and Rec_next gives "and u". A module type without a definition prints
  // as its name alone, and the arrow passed to the class declaration does not show.
  const std::string expected =
      "module type S = sig type nonrec t end\n"
      "type t = A | B of t\n"
      "and u = t list\n"
      "val f : t -> u\n"
      "exception E of int\n"
      "module F : functor (X : S) -> sig val x : X.t end\n"
      "module type A\n"
      "class c : object method m : int end\n"
      "class type ct = object val v : int end";
  EXPECT_EQ(Format::asprintf("%a", P::signature, sg), expected);
  // The lambda supplies the file name and gives printed_signature the shape "%a" expects. Its int
  // parameter is unused, and the 0 at the end is there only because the conversion consumes an
  // argument.
  std::string printed = Format::asprintf(
      "%a", [&](Format::formatter& ppf, int) { P::printed_signature("a.tv", ppf, sg); }, 0);
  // No two names clash in this signature, so the entry point that takes a file name has to give
  // the same text as the plain one.
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace tavik::printtyp_exports_test
