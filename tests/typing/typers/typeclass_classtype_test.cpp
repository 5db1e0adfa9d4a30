// Class type expressions typed from source: the class types they give, the typed tree they leave,
// their errors as a user reads them, and the class-signature helpers the class typers share.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/pprintast.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"
#include "tavik/utils/stack_check.h"

namespace tavik {
namespace {

using Asttypes::virtual_flag;

constexpr const char* classtype_declarations = R"(
type 'a box = Box of 'a
)";

// The class type of `class type c = <text>` (or of `class c : <text>`), read by our parser.
const Parsetree::class_type_declaration* ctt_parse(std::string_view text) {
  Parsetree::signature sg = test::parse_interface(text);
  if (const auto* d = dyn_as<Parsetree::Psig_class>(sg[0]->psig_desc)) return d->decls[0];
  return as<Parsetree::Psig_class_type>(sg[0]->psig_desc)->decls[0];
}

// Fixture that holds the environment the tests type against. SetUp fills it, declare extends it,
// and typed, shown and report read it. googletest builds a new fixture object for each test, so a
// class type added to env_ by one test is not there in the next.
class Typeclass_classtype : public test::Fresh_state {
 protected:
  // The base class's set-up has to run first, because declare and the typers work on the state it
  // prepares. The four class types are then added one by one, each typed in the environment the
  // one before it left.
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare(classtype_declarations);
    // Class types the tests refer to, each typed as a class type declaration types its body.
    declare("class type point = object val x : int method get : int end");
    declare("class type ['a, 'b] two = object method pair : 'a * 'b end");
    declare("class fn : int -> object method m : int end");
    declare("class type virtual v = object method virtual vm : int end");
  }

  // Types `class type [params] name = body` and adds the class type to env_ under name.
  void declare(std::string_view text) {
    std::string r = test::report_of([&] { declare_or_raise(text); });
    EXPECT_EQ(r, "") << text;
  }
  // Follows the steps of a class type declaration by hand: type the parameters, type the body,
  // complete it, generalize, then bind. The order matters, since each step works on types the step
  // before it made.
  void declare_or_raise(std::string_view text) {
    const Parsetree::class_type_declaration* d = ctt_parse(text);
    // Forgets type variable names left by an earlier text, so that 'a in this declaration is not
    // tied to an 'a typed before.
    Typetexp::reset_type_variables();
    // Opens a deeper level, matched by end_def below, so that the variables made for the
    // parameters and the body can be told from those outside and generalized.
    Ctype::begin_class_def();
    std::vector<Types::type_expr*> params;
    // Parameters are typed before the body, so that in ['a, 'b] two the 'a and 'b of method pair
    // are found as the variables already made here.
    for (const auto& [p, _] : d->pci_params)
      params.push_back(Typetexp::transl_type_param(env_, p)->ctyp_type);
    const Typedtree::class_type* ct =
        Typeclass::class_type(env_, d->pci_virt, Ctype::get_current_level(), d->pci_expr);
    // Completion takes the declaration's own virtual flag: v is declared virtual, so its virtual
    // method vm is accepted. It runs before generalization, while the types can still change.
    Typeclass::complete_class_type(ct->cltyp_loc, env_, d->pci_virt, Typeclass::kind::Class_type,
                            ct->cltyp_type);
    // The level must be left before generalizing, as only types of a deeper level than the current
    // one become generic.
    Ctype::end_def();
    // Parameters are generalized as well as the body, because they share variables: a use such as
    // [int, bool] two needs a fresh copy of both together.
    for (Types::type_expr* p : params) Ctype::generalize(p);
    Ctype::generalize_class_type(ct->cltyp_type);
    Arena& a = Typing_arena::current();
    // The name is wrapped in a new scoped identifier, which is used twice below: as the key in the
    // environment and as the declaration's own path.
    const Ident::t* id = Ident::create_scoped(Ctype::create_scope(), d->pci_name.txt.view());
    // One entry per parameter, so this list always has the length of clty_params; for two it has
    // two entries, for point none.
    std::vector<Types::Variance::t> variance(params.size(), Types::Variance::unknown);
    // Env::add_cltype returns the extended environment, so the result has to be stored back in
    // env_ for later declarations and tests to see the name.
    env_ = Env::add_cltype(id,
                           a.make(Types::class_type_declaration{
                               .clty_params = a.make_list(params),
                               .clty_type = ct->cltyp_type,
                               .clty_path = Path::ident(id),
                               .clty_variance = a.make_list(variance),
                               .clty_loc = d->pci_loc,
                               .clty_attributes = {},
                               .clty_uid = Shape::Uid::internal}),
                           env_);
  }

  // The typed class type of `class c : <text>`.
  const Typedtree::class_type* typed(std::string_view body,
                              virtual_flag virt = virtual_flag::Concrete) {
    // The prefix is ten characters long, which is why locations in the expected reports start at
    // 10: "nope" is at 10-14 and "[int] two", nine characters, at 10-19.
    std::string text = "class c : " + std::string(body);
    return Typeclass::class_type(env_, virt, Ctype::get_current_level(), ctt_parse(text)->pci_expr);
  }
  std::string shown(std::string_view body) {
    return Format::asprintf("%a", Printtyp::class_type, typed(body)->cltyp_type);
  }
  // The report of typing the body, with "class c : " before it on the line.
  std::string report(std::string_view body, virtual_flag virt = virtual_flag::Concrete) {
    return test::report_of([&] { typed(body, virt); });
  }

  // Null until SetUp runs, then replaced as a whole each time a class type is added.
  const Env::t* env_ = nullptr;
};

// Each body is typed and printed back. The printed form is not a copy of the source: instance
// variables come before methods, methods need not keep their written order (p then f prints as f
// then p), and an empty object prints with two spaces.
TEST_F(Typeclass_classtype, ClassTypesTranslate) {
  struct row {
    const char* body;
    const char* shown;
  };
  const row rows[] = {
      {"object end", "object  end"},
      {"object val mutable x : int method m : bool -> int end",
       "object val mutable x : int method m : bool -> int end"},
      {"object method private p : int method f : 'a. 'a -> 'a end",
       "object method f : 'a -> 'a method private p : int end"},
      // The written type of a public method is checked after the fields that constrain it.
      {"object ('s) method m : 's method n : int end", "object ('a) method m : < m : 'a; n : int; .. > as 'a method n : int end"},
      {"object constraint 'a = int method m : 'a end", "object method m : int end"},
      // Class types may redefine an instance variable with another type.
      {"object val x : int val mutable x : bool end", "object val mutable x : bool end"},
      {"object inherit point method n : int end",
       "object val x : int method get : int method n : int end"},
      {"point", "object val x : int method get : int end"},
      {"[int, bool] two", "object method pair : int * bool end"},
      {"int -> l:bool -> ?o:char -> object end", "int -> l:bool -> ?o:char -> object  end"},
      {"fn", "int -> object method m : int end"},
  };
  // Typing happens inside report_of, so a row that raises gives its error and body in the failure
  // message, and the rows after it still run.
  for (const row& r : rows) {
    std::string got;
    EXPECT_EQ(test::report_of([&] { got = shown(r.body); }), "") << r.body;
    EXPECT_EQ(got, r.shown) << r.body;
  }
}

TEST_F(Typeclass_classtype, ArgumentTypesAndTypedTree) {
  // An optional argument is recorded with the option type; others keep the written type.
  const Typedtree::class_type* arrows = typed("l:int -> ?o:int -> object end");
  // The two arrows are nested, so the second argument is reached through the result of the first.
  const auto* labelled = as<Types::Cty_arrow>(arrows->cltyp_type);
  const auto* optional = as<Types::Cty_arrow>(labelled->res);
  EXPECT_EQ(test::show_type(labelled->arg), "int");
  EXPECT_EQ(test::show_type(optional->arg), "int option");
  // The typed tree keeps ?o:int as int, while the class type above holds int option. Code that
  // reads an argument's type has to know which of the two it is using.
  const auto* typed_optional =
      as<Typedtree::Tcty_arrow>(as<Typedtree::Tcty_arrow>(arrows->cltyp_desc)->res->cltyp_desc);
  EXPECT_EQ(test::show_type(typed_optional->arg->ctyp_type), "int");

  // A delayed method type is the written one once the class type is typed; a private one is
  // translated at once; both are polymorphic types without variables in the tree.
  const Typedtree::class_type* obj = typed("object method m : int method private p : bool end");
  const Typedtree::class_signature* sig = as<Typedtree::Tcty_signature>(obj->cltyp_desc)->sig;
  // Must hold before the fields are indexed, hence an assertion that stops the test. Fields are in
  // source order here: m is 0 and p is 1.
  ASSERT_EQ(sig->csig_fields.size(), 2u);
  const Typedtree::core_type* delayed =
      as<Typedtree::Tctf_method>(sig->csig_fields[0]->ctf_desc)->type;
  const auto* delayed_poly = as<Typedtree::Ttyp_poly>(delayed->ctyp_desc);
  EXPECT_TRUE(delayed_poly->vars.empty());
  // Compares pointers: the outer node was given the very type of the inner one, with no
  // polymorphic wrapper around it. The private method below differs, as its type is a Tpoly node.
  EXPECT_EQ(delayed->ctyp_type, delayed_poly->type->ctyp_type);
  EXPECT_EQ(test::show_type(delayed->ctyp_type), "int");
  const Typedtree::core_type* at_once =
      as<Typedtree::Tctf_method>(sig->csig_fields[1]->ctf_desc)->type;
  EXPECT_TRUE(as<Typedtree::Ttyp_poly>(at_once->ctyp_desc)->vars.empty());
  EXPECT_EQ(Types::get_desc(at_once->ctyp_type)->kind, Types::Tpoly::kind_v);
  // The list of postponed method types is shared state outside the call. It must be empty again
  // once class_type returns, or a method of one class type would be left over for the next.
  EXPECT_TRUE(Typeclass::pending_method_types.empty());

  // A reference records its path and typed arguments; the class type is the abbreviation.
  const Typedtree::class_type* ref = typed("[int, bool] two");
  const auto* constr = as<Typedtree::Tcty_constr>(ref->cltyp_desc);
  EXPECT_EQ(Path::name(constr->path), "two");
  EXPECT_EQ(constr->args.size(), 2u);
  // The abbreviation keeps its arguments, int and bool, next to the path; it is not replaced by
  // the signature of two.
  EXPECT_EQ(as<Types::Cty_constr>(ref->cltyp_type)->args.size(), 2u);
}

// Reports are compared whole, down to the spaces before some line ends. Locations point at the
// smallest part to blame: for a bad inherit the field at 17-27, for missing definitions the whole
// object. Lists of virtual members give methods before variables, and "y x" shows that names need
// not follow source order.
TEST_F(Typeclass_classtype, Errors) {
  struct row {
    const char* body;
    const char* report;
  };
  const row rows[] = {
      {"[int] two",
       "File \"a.qx\", line 1, characters 10-19:\n"
       "Error: The class constructor two expects 2 type argument(s),\n"
       "       but is here applied to 1 type argument(s)\n"},
      {"nope", "File \"a.qx\", line 1, characters 10-14:\nError: Unbound class type nope\n"},
      {"object inherit fn end",
       "File \"a.qx\", line 1, characters 17-27:\n"
       "Error: This class expression is not a class structure; it has type\n"
       "       int -> object method m : int end\n"},
      {"object method virtual m : int end",
       "File \"a.qx\", line 1, characters 10-43:\n"
       "Error: This non-virtual class type has virtual methods.\n"
       "       The following methods are virtual : m\n"},
      {"object val virtual x : int val virtual y : int end",
       "File \"a.qx\", line 1, characters 10-60:\n"
       "Error: This non-virtual class type has virtual variables.\n"
       "       The following variables are virtual : y x\n"},
      {"object inherit v val virtual x : int end",
       "File \"a.qx\", line 1, characters 10-50:\n"
       "Error: This non-virtual class type has virtual methods and variables.\n"
       "       The following methods and variables are virtual : vm x\n"},
      {"object (int) end",
       "File \"a.qx\", line 1, characters 18-21:\n"
       "Error: This pattern cannot match self: it only matches values of type int\n"},
      {"object constraint int = bool end",
       "File \"a.qx\", line 1, characters 17-38:\n"
       "Error: The class constraints are not consistent.\n"
       "       Type int is not compatible with type bool\n"},
      // The written type is checked once the class type is typed, against what the constraint
      // made of the method.
      {"object ('s) constraint 's = < m : bool; .. > method m : int end",
       "File \"a.qx\", line 1, characters 55-69:\n"
       "Error: The method m has type int but is expected to have type bool\n"
       "       Type int is not compatible with type bool \n"},
      {"object method private m : int method private m : bool end",
       "File \"a.qx\", line 1, characters 40-63:\n"
       "Error: The method m has type bool but is expected to have type int\n"
       "       Type bool is not compatible with type int \n"},
      {"object [%%boom] end",
       "File \"a.qx\", line 1, characters 20-24:\nError: Uninterpreted extension 'boom'.\n"},
  };
  for (const row& r : rows) EXPECT_EQ(report(r.body), r.report) << r.body;
  // The parent is carried as written, an abbreviation, not as what it expands to.
  try {
    typed("object inherit fn end");
  } catch (const Typeclass::Error& e) {
    // The report above prints the expanded arrow type of fn, so the text alone cannot tell whether
    // the error holds the abbreviation; the kind of the carried type can.
    EXPECT_EQ(as<Typeclass::Not_a_class_structure>(*e.err).type->kind,
              Types::class_type::kind_t::Cty_constr);
  }
  // A virtual class type may have virtual members.
  EXPECT_EQ(Format::asprintf("%a", Printtyp::class_type,
                             typed("object method virtual m : int val virtual x : int end",
                                   virtual_flag::Virtual)
                                 ->cltyp_type),
            "object val virtual x : int method virtual m : int end");
}

// Covers declarations that declare cannot make from a text: one whose parameter is already a fixed
// type, and one that is still being defined.
TEST_F(Typeclass_classtype, ParameterConstraintsAndClassesBeingDefined) {
  Arena& a = Typing_arena::current();
  // Binds a class type with an empty signature under name. A null path means the declaration
  // refers to itself by its own identifier, as a finished one does; another path is stored as
  // given.
  auto add = [&](std::string_view name, std::vector<Types::type_expr*> params,
                 const Path::t* path) {
    const Ident::t* id = Ident::create_scoped(Ctype::create_scope(), name);
    // The signature is made one level deeper so that its self type can be generalized after
    // end_def, the same order as in declare_or_raise.
    Ctype::begin_def();
    const Types::class_type* body =
        a.make(Types::Cty_signature{.sign = Ctype::new_class_signature()});
    Ctype::end_def();
    Ctype::generalize_class_type(body);
    std::vector<Types::Variance::t> variance(params.size(), Types::Variance::unknown);
    env_ = Env::add_cltype(id,
                           a.make(Types::class_type_declaration{
                               .clty_params = a.make_list(params),
                               .clty_type = body,
                               .clty_path = path ? path : Path::ident(id),
                               .clty_variance = a.make_list(variance),
                               .clty_loc = Location::none,
                               .clty_attributes = {},
                               .clty_uid = Shape::Uid::internal}),
                           env_);
  };
  // The parameter is int itself, as a constraint would leave it. An argument must therefore unify
  // with int: [bool] is refused at the argument's own place, 11-15, and [int] is accepted.
  add("ints", {Predef::type_int}, nullptr);
  // The path unbound_class marks a class type whose definition is not finished, and a reference to
  // it is an error even though the name is found.
  add("pending", {}, Typeclass::unbound_class);
  EXPECT_EQ(report("[bool] ints"),
            "File \"a.qx\", line 1, characters 11-15:\n"
            "Error: The type parameter bool does not meet its constraint: it should be int\n");
  EXPECT_EQ(shown("[int] ints"), "object  end");
  EXPECT_EQ(report("pending"),
            "File \"a.qx\", line 1, characters 10-17:\n"
            "Error: The class type pending is not yet completely defined\n");
}

// Opening a module in a class type is done by a function that class typing calls through a
// reference. Three states are tried: filled by module typing, emptied, and replaced by a stub.
TEST_F(Typeclass_classtype, OpenDescriptionsGoThroughModuleTyping) {
  // Module typing's start-up has filled the reference.
  EXPECT_EQ(report("let open M in object end"),
            "File \"a.qx\", line 1, characters 19-20:\nError: Unbound module M\n");
  // Kept so that the last line of the test can put it back; the reference is global and outlives
  // this fixture.
  Typeclass::type_open_descr_fn filled = Typeclass::type_open_descr_ref;
  // With the placeholder in place, reaching the open raises an assertion failure, not a typing
  // error, so it is caught as its own exception type here and not through report.
  Typeclass::detail::unfill_forward_references();
  try {
    typed("let open M in object end");
    ADD_FAILURE() << "the placeholder returned";
  } catch (const Assert_failure& e) {
    EXPECT_EQ(e.to_string(), "Assert_failure(\"typing/typeclass\", 119, 29)");
  }
  // The stub returns the environment unchanged and never looks M up, so the body can be typed
  // although no module M exists. It also checks that class typing passes no used flag.
  Typeclass::type_open_descr_ref = [](std::shared_ptr<bool> used, const Env::t* env,
                                      const Parsetree::open_description*)
      -> std::pair<const Typedtree::open_description*, const Env::t*> {
    EXPECT_EQ(used, nullptr);
    return {nullptr, env};
  };
  const Typedtree::class_type* ct = typed("let open M in object method m : int end");
  // An open adds a node to the typed tree but no class type of its own: the node shares the type
  // of its body, compared here as a pointer.
  EXPECT_EQ(ct->cltyp_type, as<Typedtree::Tcty_open>(ct->cltyp_desc)->body->cltyp_type);
  // The expectations above do not end the test when they fail, so a failed one still reaches this
  // line and the module typing function is restored.
  Typeclass::type_open_descr_ref = filled;
}

TEST_F(Typeclass_classtype, SignatureCompletion) {
  // A method the self type uses but no field declares.
  const Typedtree::class_type* undeclared = typed("object ('s) constraint 's = < m : int; .. > end",
                                           virtual_flag::Virtual);
  EXPECT_EQ(test::report_of([&] {
              Typeclass::complete_class_type(undeclared->cltyp_loc, env_, virtual_flag::Concrete,
                                      Typeclass::kind::Class_type, undeclared->cltyp_type);
            }),
            "File \"a.qx\", line 1, characters 10-57:\n"
            "Error: This non-virtual class type has undeclared virtual methods.\n"
            "       The following methods were not declared : m\n");
  // A private method the self type makes public.
  const Typedtree::class_type* made_public =
      typed("object ('s) constraint 's = < m : int; .. > method private m : int end");
  // The signature is taken out of made_public and updated in place, not copied. This is why
  // printing made_public afterwards shows m without private.
  const Types::class_signature* sign = Btype::signature_of_class_type(made_public->cltyp_type);
  // Making the method public gives a warning, not an error, so the call returns normally and its
  // text is collected by warnings_of.
  EXPECT_EQ(test::warnings_of([&] {
              Typeclass::update_class_signature(made_public->cltyp_loc, env_, true,
                                         virtual_flag::Concrete, Typeclass::kind::Class,
                                         Typeclass::signature_in_place(sign));
            }),
            "File \"a.qx\", line 1, characters 10-80:\n"
            "Warning 15 [implicit-public-methods]: the following private methods were made public "
            "implicitly:\n m.\n");
  EXPECT_EQ(Format::asprintf("%a", Printtyp::class_type, made_public->cltyp_type),
            "object method m : int end");
}

// Calls the shared helpers directly on one signature that grows through the test. The steps depend
// on each other: x is added before it is redefined, m before the signature is closed, and the
// closed signature is inherited last.
TEST_F(Typeclass_classtype, SignatureUpdatesReportClassErrors) {
  // Any real location will do for these calls. This one covers the whole text of twenty
  // characters, which gives the 0-20 in head.
  const Location::t at = ctt_parse("class c : object end")->pci_loc;
  const std::string head = "File \"a.qx\", line 1, characters 0-20:\nError: ";
  auto mutability = Asttypes::mutable_flag::Mutable;
  // Instances: the predefined nodes are generic and never unified.
  auto int_ = [] { return Ctype::instance(Predef::type_int); };
  auto bool_ = [] { return Ctype::instance(Predef::type_bool); };
  Types::class_signature* sign = Ctype::new_class_signature();
  Typeclass::add_instance_variable(true, at, env_, interned_string("x"), mutability,
                                   virtual_flag::Concrete, int_(), sign);
  // x is already mutable, and the later entry may not take that away.
  EXPECT_EQ(test::report_of([&] {
              Typeclass::add_instance_variable(true, at, env_, interned_string("x"),
                                               Asttypes::mutable_flag::Immutable,
                                               virtual_flag::Concrete, int_(), sign);
            }),
            head + "The instance variable is mutable; it cannot be redefined as immutable\n");
  // The refused redefinition above left x at int, the type bool is now compared with. In a class
  // type the same change of type is accepted, as the row with two x fields in ClassTypesTranslate
  // shows.
  EXPECT_EQ(test::report_of([&] {
              Typeclass::add_instance_variable(true, at, env_, interned_string("x"), mutability,
                                               virtual_flag::Concrete, bool_(), sign);
            }),
            head + "The instance variable x has type bool but is expected to have type int\n");
  Typeclass::add_method(at, env_, interned_string("m"), Asttypes::private_flag::Public,
                        virtual_flag::Concrete, int_(), sign);
  // Closing fixes the set of methods to those present, here m alone. The next check rests on this,
  // so failure to close stops the test; in an open signature n could simply be added.
  ASSERT_TRUE(Ctype::close_class_signature(env_, sign));
  EXPECT_EQ(test::report_of([&] {
              Typeclass::add_method(at, env_, interned_string("n"),
                                    Asttypes::private_flag::Public, virtual_flag::Concrete,
                                    int_(), sign);
            }),
            head + "This object is expected to have type : < m : int >\n"
                   "       This type does not have a method n.\n");
  // An inherited method whose type clashes with the heir's.
  Types::class_signature* heir = Ctype::new_class_signature();
  Typeclass::add_method(at, env_, interned_string("m"), Asttypes::private_flag::Public,
                        virtual_flag::Concrete, bool_(), heir);
  EXPECT_EQ(test::report_of([&] {
              Typeclass::inherit_class_signature(true, at, env_, heir, sign);
            }),
            head + "The method m has type bool but is expected to have type int\n");
}

// Both helpers must look through the arrows of a class type to reach its object part: one rebuilds
// the arrows around a new result, the other collects member names.
TEST_F(Typeclass_classtype, ConstructorTypesAndConstraintNames) {
  const Typedtree::class_type* ct = typed("int -> ?o:bool -> object val x : int method m : int "
                                   "method virtual v : int end",
                                   virtual_flag::Virtual);
  Types::type_expr* char_ = Ctype::instance(Predef::type_char);
  // Labels are kept and only the object at the end is replaced, here by char.
  EXPECT_EQ(test::show_type(Typeclass::constructor_type(char_, ct->cltyp_type)),
            "int -> ?o:bool -> char");
  // The class type of fn is an abbreviation with no arrow at its top, so the helper has to expand
  // it to find the int argument.
  EXPECT_EQ(test::show_type(Typeclass::constructor_type(char_, typed("fn")->cltyp_type)),
            "int -> char");
  Typeclass::constraints names = Typeclass::extract_constraints(ct->cltyp_type);
  auto strs = [](const std::vector<interned_string>& l) {
    std::string r;
    for (interned_string s : l) r += s.str() + " ";
    return r;
  };
  EXPECT_EQ(strs(names.vars), "x ");
  // Virtual and concrete methods are listed together, and the order of the names is part of the
  // check. Only concrete_meths, tested below, tells them apart: m is in it and v is not.
  EXPECT_EQ(strs(names.meths), "v m ");
  EXPECT_TRUE(names.concrete_meths.mem(interned_string("m"), compare_text));
  EXPECT_FALSE(names.concrete_meths.mem(interned_string("v"), compare_text));
}

TEST_F(Typeclass_classtype, MethodBodiesBecomeFunctionsOfSelf) {
  // Parsed only for its location, which is then given to both the body and make_method, so the
  // last check can compare it with the pattern's.
  Parsetree::signature sg = test::parse_interface("val body : int");
  const Location::t self_loc = sg[0]->psig_loc;
  const Parsetree::expression* body = Ast_helper::Expression::constant(
      Ast_helper::Constant::integer(Ast_helper::arena().make_string("1")), {.loc = self_loc});
  // The second argument ends the alias of the self pattern: "7" gives self-7 in the printed
  // function.
  const Parsetree::expression* m = Typeclass::make_method(self_loc, "7", body);
  EXPECT_EQ(Format::asprintf(
                "%a",
                [](Format::formatter& ppf, const Parsetree::expression* e) {
                  Pprintast::expression(ppf, e);
                },
                m), "fun (self-* as self-7) -> 1");
  // The result is an ordinary function expression with one unlabelled parameter and no default, so
  // a method body can be typed like any other function of self.
  const auto* f = as<Parsetree::Pexp_fun>(m->pexp_desc);
  EXPECT_EQ(f->label->kind, Asttypes::Nolabel::kind_v);
  EXPECT_FALSE(f->default_.has_value());
  EXPECT_EQ(f->pat->ppat_loc, self_loc);
}

// Typing recurses once per arrow, so a long chain needs a deep stack. The same 2000 arrows are
// typed twice: on the normal stack, where they must succeed, and on a small one, where they must
// raise and not crash.
TEST_F(Typeclass_classtype, DeepClassTypesAreRefusedOnASmallStack) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "int -> ";
  deep += "object end";
  // Parsed once, outside the small stack, so that only the typing step can overflow there.
  const Parsetree::class_type* scty = ctt_parse("class c : " + deep)->pci_expr;
  EXPECT_EQ(Btype::class_type_arity(
                Typeclass::class_type(env_, virtual_flag::Concrete, 0, scty)->cltyp_type),
            2000);
  bool overflowed = false;
  // The size is 1 << 18, or 262144. The exception is caught inside the function that runs on this
  // stack, so it never has to cross back to the caller's; only the flag does.
  run_with_stack(size_t{1} << 18, [&] {
    try {
      Typeclass::class_type(env_, virtual_flag::Concrete, 0, scty);
    } catch (const Stack_overflow&) {
      overflowed = true;
    }
  });
  EXPECT_TRUE(overflowed);
}

}  // namespace
}  // namespace tavik
