// Class bodies and class expressions typed from source: the class types the two passes over a
// body give, the override rules and their warnings, the identifiers and environments of the second
// pass, immediate objects, class references, constraints, applications, functions and lets, and
// the errors as a user reads them.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/typers/typeclass_classexpr.h"
#include "tavik/typing/typers/typeclass_structure.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace P = Parsetree;
namespace T = Typedtree;
namespace TC = Typecore;
using Asttypes::virtual_flag;

// The types steer inference in the rows below: succ and print force an argument to int, pair and
// box keep the types of their arguments visible in the result, and none is a ready option value to
// pass with ?o:.
constexpr const char* body_declarations = R"(
type 'a box = Box of 'a
val print : int -> unit
val succ : int -> int
val pair : 'a -> 'b -> 'a * 'b
val box : 'a -> 'a box
val none : int option
)";

P::structure parse_structure(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return Parse::implementation(lb);
}

// Calls the typing of class expressions directly, without the steps that finish a class of a unit.
// A result may therefore keep free type variables, as in object method m : 'a end, which a whole
// class declaration would refuse.
class Typeclass_structure : public test::Fresh_state {
 protected:
  // The value declarations come first because the class bodies after them are typed in env_, and
  // holder already uses box. Each declare or declare_spec puts its class into env_, so later texts
  // can refer to it by name.
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::expression_source::env(body_declarations);
    declare("class point = object val x = 0 val mutable y = 1 method get = x method set = y end");
    declare("class virtual shape = object method virtual area : int method name = 0 end");
    // The field v ties the parameter to a visible type: [int] holder shows it as int -> int box,
    // which proves that the argument was substituted.
    declare("class ['a] holder = object val v = fun (x : 'a) -> box x method id = 0 end");
    // For these four only the constructor type matters, so a specification is enough: f has a
    // labelled parameter before an unlabelled one, g an optional one before it, h a single
    // unlabelled one and k a single labelled one.
    declare_spec("class f : x:int -> int -> object method m : int end");
    declare_spec("class g : ?o:int -> int -> object end");
    declare_spec("class h : int -> object end");
    declare_spec("class k : x:int -> object end");
  }

  // The class expression of `class c = <text>`, typed as the first class of a unit; the class
  // definition's own level around it.
  const T::class_expr* typed(std::string_view text, virtual_flag virt = virtual_flag::Concrete) {
    // The prefix is ten characters long, so the text begins at column 10 of the parsed line and
    // the expected errors count from there. For example, object method virtual m : int end has 33
    // characters and is reported at 10-43.
    const P::structure str = parse_structure("class c = " + std::string(text));
    const P::class_declaration* d = as<P::Pstr_class>(str[0]->pstr_desc)->decls[0];
    Typetexp::reset_type_variables();
    Ctype::begin_class_def();
    // env_ is given twice because outside a class body values and methods see the same
    // environment. Inside a body the two come apart, which is how an instance variable can be
    // visible to methods and yet refused in another initial value. The counter gives each typed
    // class a number of its own.
    const T::class_expr* cl =
        Typeclass::class_expr(std::to_string(++Typeclass::class_counter), env_, env_, virt,
                              Ctype::get_current_level(), d->pci_expr);
    Ctype::end_def();
    return cl;
  }
  std::string shown(const T::class_expr* cl) {
    return Format::asprintf("%a", Printtyp::class_type, cl->cl_type);
  }
  // The warnings, then the error report or the class type.
  std::string outcome(std::string_view text, virtual_flag virt = virtual_flag::Concrete) {
    return test::outcome_of([&] { return shown(typed(text, virt)); });
  }

  // `class name = <text>` (or `class virtual ...`) added to env_ as a class.
  void declare(std::string_view text) {
    const P::structure str = parse_structure(text);
    const P::class_declaration* d = as<P::Pstr_class>(str[0]->pstr_desc)->decls[0];
    // An error while preparing a class is turned into text, so it fails the check at the end with
    // the class's source beside it instead of leaving the set-up as an exception.
    std::string r = test::report_of([&] {
      Typetexp::reset_type_variables();
      Ctype::begin_class_def();
      // The parameters are translated before the body so that the 'a in class ['a] holder and the
      // 'a in fun (x : 'a) are one variable. The parameter stored in the declaration is then the
      // one that an argument such as int replaces.
      std::vector<Types::type_expr*> params;
      for (const auto& [p, _] : d->pci_params)
        params.push_back(Typetexp::transl_type_param(env_, p)->ctyp_type);
      const T::class_expr* cl =
          Typeclass::class_expr(std::to_string(++Typeclass::class_counter), env_, env_,
                                d->pci_virt, Ctype::get_current_level(), d->pci_expr);
      // typed leaves this step out, since it only looks at one expression. Here the class is
      // stored for others to refer to, so its type is completed first. The flag matters: shape
      // keeps a virtual method and would be refused as a concrete class.
      Typeclass::complete_class_type(cl->cl_loc, env_, d->pci_virt, Typeclass::kind::Class,
                                     cl->cl_type);
      Ctype::end_def();
      // Generalising has to wait for end_def: the variables were made at the level of the class
      // definition and count as generalisable only once the current level is below it. Parameters
      // and class type are both treated, so later uses can take fresh instances of the two
      // together.
      for (Types::type_expr* p : params) Ctype::generalize(p);
      Ctype::generalize_class_type(cl->cl_type);
      add_class(d->pci_name.txt.view(), params, cl->cl_type, d->pci_loc);
    });
    EXPECT_EQ(r, "") << text;
  }

  // `class name : <class type>` added to env_ as a class of that type.
  void declare_spec(std::string_view text) {
    const P::signature sg = test::parse_interface(text);
    const P::class_description* d = as<P::Psig_class>(sg[0]->psig_desc)->decls[0];
    std::string r = test::report_of([&] {
      Ctype::begin_class_def();
      const T::class_type* ct = Typeclass::class_type(env_, d->pci_virt,
                                                      Ctype::get_current_level(), d->pci_expr);
      Ctype::end_def();
      Ctype::generalize_class_type(ct->cltyp_type);
      add_class(d->pci_name.txt.view(), {}, ct->cltyp_type, d->pci_loc);
    });
    EXPECT_EQ(r, "") << text;
  }
  void add_class(std::string_view name, const std::vector<Types::type_expr*>& params,
                 const Types::class_type* cty, const Location::t& loc) {
    Arena& a = Typing_arena::current();
    const Ident::t* id = Ident::create_scoped(Ctype::create_scope(), name);
    // One variance for each parameter keeps the two lists of the declaration equally long. They
    // stay unknown because nothing here computes them.
    std::vector<Types::Variance::t> variance(params.size(), Types::Variance::unknown);
    env_ = Env::add_class(id,
                          a.make(Types::class_declaration{.cty_params = a.make_list(params),
                                                          .cty_type = cty,
                                                          .cty_path = Path::ident(id),
                                                          .cty_new = std::nullopt,
                                                          .cty_variance = a.make_list(variance),
                                                          .cty_loc = loc,
                                                          .cty_attributes = {},
                                                          .cty_uid = Shape::Uid::internal}),
                          env_);
  }

  const Env::t* env_ = nullptr;
};

std::string error_at(int from, int to, std::string_view msg) {
  // Adds the last line break itself, so the messages in the rows end without one.
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\nError: " + std::string(msg) + "\n";
}

TEST_F(Typeclass_structure, BodiesGiveTheirClassTypes) {
  struct row {
    const char* body;
    const char* shown;
  };
  // Members are printed sorted by name and not in source order: val x and val s come out as s,
  // then x, with the methods after them. Inherited members are merged among the class's own, as
  // get, n, set shows for the body that inherits point. A type that fits stays on one line and a
  // longer one is broken.
  const row rows[] = {
      {"object end", "object  end"},
      {"object val x = 1 val mutable s = 'c' method get = x method private p = s end",
       "object\n  val mutable s : char\n  val x : int\n  method get : int\n  method private p : "
       "char\nend"},
      // Method bodies see the instance variables, the other methods' types and self.
      {"object (self) val x = 1 method m = fun y -> pair x y method me = self end",
       "object ('a)\n  val x : int\n  method m : 'b -> int * 'b\n  method me : < m : 'b -> int * "
       "'b; me : 'a; .. > as 'a\nend"},
      {"object method id : 'a. 'a -> 'a = fun x -> x method n = (succ 1) end",
       "object method id : 'a -> 'a method n : int end"},
      {"object val x = 2 initializer print x end", "object val x : int end"},
      {"object method m = fun (x : 'a) -> x constraint 'a = int end",
       "object method m : int -> int end"},
      {"object inherit point method n = 2 end",
       "object\n  val x : int\n  val mutable y : int\n  method get : int\n  method n : int\n  "
       "method set : int\nend"},
      {"object inherit [int] holder end",
       "object val v : int -> int box method id : int end"},
      {"object inherit shape method area = 3 end",
       "object method area : int method name : int end"},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.body), r.shown) << r.body;
}

TEST_F(Typeclass_structure, OverrideRules) {
  // Warnings 7 (method overridden) and 13 (instance variable overridden) are turned on so that the
  // rows can tell a silent override from a reported one.
  Warnings::parse_options(false, "+7+13");
  struct row {
    const char* body;
    std::string outcome;
  };
  // The mark ! demands an earlier definition and in return silences the warning. Without it,
  // redefining an inherited member is allowed but reported, while a second definition in the same
  // body is an error. For the columns, method! m = 1 follows ten characters of prefix and seven of
  // "object ", so it starts at 17 and ends at 30.
  const row rows[] = {
      {"object method! m = 1 end",
       error_at(17, 30, "The method `m' has no previous definition")},
      {"object val! x = 1 end", error_at(17, 27, "The instance variable `x' has no previous definition")},
      {"object inherit! point end",
       error_at(17, 31, "This inheritance does not override any method instance variable")},
      {"object method m = 1 method m = 2 end",
       error_at(30, 42, "The method `m' has multiple definitions in this object")},
      // An inherited method redefined counts once; a second local definition is refused.
      {"object inherit point method get = 2 method get = 3 end",
       "File \"a.qx\", line 1, characters 31-45:\nWarning 7 [method-override]: the method get is "
       "overridden.\n" +
           error_at(46, 60, "The method `get' has multiple definitions in this object")},
      {"object val x = 1 val x = 2 end",
       error_at(27, 36, "The instance variable `x' has multiple definitions in this object")},
      // A virtual declaration is no definition.
      {"object method virtual m : int method m = 1 end", "object method m : int end"},
      {"object inherit point val x = 5 method! get = 1 end",
       "File \"a.qx\", line 1, characters 35-36:\nWarning 13 [instance-variable-override]: the "
       "instance variable x is overridden.\nobject val x : int val mutable y : int method get : "
       "int method set : int end"},
      {"object method get = 0 val mutable y = 1 inherit point end",
       "File \"a.qx\", line 1, characters 50-63:\nWarning 7 [method-override]: the following "
       "methods are overridden by the class point :\n  get\nFile \"a.qx\", line 1, characters "
       "50-63:\nWarning 13 [instance-variable-override]: the following instance variables are "
       "overridden by the class point :\n  y\nobject val x : int val mutable y : int method get : "
       "int method set : int end"},
      {"object method get = 0 inherit! point end",
       "object val x : int val mutable y : int method get : int method set : int end"},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.body), r.outcome) << r.body;
}

TEST_F(Typeclass_structure, SignatureErrors) {
  struct row {
    const char* body;
    virtual_flag virt;
    std::string report;
  };
  // The last row repeats the first body with the Virtual flag and gets its class type instead of
  // an error, so the flag alone decides there. In the row that redefines y the warning about the
  // override comes out before the mutability clash stops the typing, and so both are expected.
  const row rows[] = {
      {"object method virtual m : int end", virtual_flag::Concrete,
       error_at(10, 43,
                "This non-virtual class has virtual methods.\n       The following methods are "
                "virtual : m")},
      {"object val virtual v : int end", virtual_flag::Concrete,
       error_at(10, 40,
                "This non-virtual class has virtual variables.\n       The following variables are "
                "virtual : v")},
      {"object (self : int) end", virtual_flag::Concrete,
       error_at(17, 29,
                "This pattern cannot match self: it only matches values of type int")},
      {"object inherit point val y = 2 end", virtual_flag::Concrete,
       "File \"a.qx\", line 1, characters 35-36:\nWarning 13 [instance-variable-override]: the "
       "instance variable y is overridden.\n" +
           error_at(31, 40, "The instance variable is mutable; it cannot be redefined as immutable")},
      // The written type of a method against its body's shape, before the body is typed.
      {"object method m : int = fun x -> x end", virtual_flag::Concrete,
       error_at(17, 44,
                "The method m has type 'a -> 'b but is expected to have type int")},
      // Instance variables are not values of the other initial values.
      {"object val x = 1 val y = x end", virtual_flag::Concrete,
       error_at(35, 36,
                "The instance variable x\n       cannot be accessed from the definition of another "
                "instance variable")},
      {"object (self) val y = self end", virtual_flag::Concrete,
       error_at(32, 36,
                "The self variable self\n       cannot be accessed from the definition of an "
                "instance variable")},
      {"object method virtual m : int end", virtual_flag::Virtual, "object method virtual m : int end"},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.body, r.virt), r.report) << r.body;
}

TEST_F(Typeclass_structure, SecondPassBindsInstanceVariablesSelfAndAncestors) {
  // z is declared twice, once as virtual and once with a value, and the methods m and n return the
  // ancestor and self, so that the types of both show up in the class type.
  const T::class_expr* cl =
      typed("object (self) inherit point as super val virtual z : int val z = 2 "
            "method m = super method n = self end");
  const T::class_structure* cs = as<T::Tcl_structure>(cl->cl_desc)->body;
  ASSERT_EQ(cs->cstr_fields.size(), 5u);
  const auto* inh = as<T::Tcf_inherit>(cs->cstr_fields[0]->cf_desc);
  auto names = [](const auto& l) {
    std::string out;
    for (const auto& [name, id] : l) out += std::string(name.view()) + "/" + std::string(id->name.view()) + " ";
    return out;
  };
  // Inherited names, greatest first.
  EXPECT_EQ(names(inh->vars), "y/y x/x ");
  EXPECT_EQ(names(inh->meths), "set/set get/get ");
  ASSERT_TRUE(inh->alias);
  EXPECT_EQ(inh->alias->view(), "super");
  // The second declaration of z shares the first one's identifier.
  const auto* z1 = as<T::Tcf_val>(cs->cstr_fields[1]->cf_desc);
  const auto* z2 = as<T::Tcf_val>(cs->cstr_fields[2]->cf_desc);
  EXPECT_EQ(z1->id, z2->id);
  // The flag tells whether the name was already known when the field was reached: false for the
  // virtual z that introduces it, true for the definition that follows.
  EXPECT_FALSE(z1->declared);
  EXPECT_TRUE(z2->declared);
  // One identifier per method of the signature.
  EXPECT_EQ(names(cs->cstr_meths.bindings), "get/get m/m n/n set/set ");
  // The ancestor has the parent's self type, which inheriting unified with this class's.
  EXPECT_EQ(shown(cl),
            "object ('a)\n  val x : int\n  val mutable y : int\n  val z : int\n  method get : "
            "int\n  method m : < get : int; m : 'a; n : 'a; set : int; .. > as 'a\n  method n : "
            "'a\n  method set : int\nend");
  // Method bodies are functions of self, typed against the signature.
  const auto* n = as<T::Tcf_method>(cs->cstr_fields[4]->cf_desc);
  const auto* body = as<T::Tcfk_concrete>(n->kind_)->exp;
  EXPECT_EQ(body->exp_desc->kind, T::Texp_function::kind_v);
}

TEST_F(Typeclass_structure, UnusedSelfAndAncestorsAreReported) {
  Warnings::parse_options(false, "+26+27+36");
  struct row {
    const char* body;
    std::string warnings;
  };
  const row rows[] = {
      {"object (self) method m = 1 end",
       "File \"a.qx\", line 1, characters 17-23:\nWarning 27 [unused-var-strict]: unused "
       "variable self.\n"},
      {"object (self) method m = self end", ""},
      {"object inherit point as super end",
       "File \"a.qx\", line 1, characters 17-39:\nWarning 36 [unused-ancestor]: unused "
       "ancestor variable super.\n"},
  };
  for (const row& r : rows) {
    // Checks for unused variables are put off, so force_delayed_checks has to run inside the
    // collecting call or their warnings would not be in the result. The inner report_of makes sure
    // that a typing error is not mistaken for an absent warning.
    std::string out = test::warnings_of([&] {
      EXPECT_EQ(test::report_of([&] { typed(r.body); }), "") << r.body;
      TC::force_delayed_checks();
    });
    EXPECT_EQ(out, r.warnings) << r.body;
  }
}

TEST_F(Typeclass_structure, ImmediateObjectsAreClosed) {
  const P::expression* e = test::expression_source::parse("object (self) val x = 1 method m = x method s = self end");
  const P::class_structure* str = as<P::Pexp_object>(e->pexp_desc)->body;
  const T::class_structure* cs = nullptr;
  EXPECT_EQ(test::report_of([&] {
              Ctype::begin_class_def();
              // Final marks the body of an immediate object, which nothing can inherit from, so
              // its self type is closed. The expected type shows it: < m : int; s : 'a > as 'a has
              // no "..", whereas a method returning self in a class body has a type that ends in
              // it. The variable x is absent, since instance variables are no part of the self
              // type.
              cs = Typeclass::class_structure("1", virtual_flag::Concrete,
                                              Ctype::get_current_level(), Typeclass::final::Final,
                                              env_, env_, e->pexp_loc, str);
              Ctype::end_def();
            }),
            "");
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(test::show_type(cs->cstr_type->csig_self), "< m : int; s : 'a > as 'a");
}


TEST_F(Typeclass_structure, ClassReferencesAndConstraints) {
  struct row {
    const char* expr;
    std::string outcome;
  };
  // A failed constraint is reported at the constrained expression alone: the parenthesis moves it
  // by one column and object method m = 1 end has 23 characters, hence 11-34. The count of type
  // arguments is checked both ways, with none given to holder and one too many given to point.
  const row rows[] = {
      {"[int] holder", "object val v : int -> int box method id : int end"},
      {"holder",
       error_at(10, 16, "The class constructor holder expects 1 type argument(s),\n       but is here applied to 0 type argument(s)")},
      {"[int] point",
       error_at(10, 21, "The class constructor point expects 0 type argument(s),\n       but is here applied to 1 type argument(s)")},
      {"shape",
       error_at(10, 15, "This non-virtual class has virtual methods.\n       The following methods are virtual : area")},
      {"nope", error_at(10, 14, "Unbound class nope")},
      {"(object method m = 1 end : object method m : int end)", "object method m : int end"},
      {"(point : object val x : int val mutable y : int method get : int method set : int end)",
       "object val x : int val mutable y : int method get : int method set : int end"},
      {"(object method m = 1 end : object method m : int method n : bool end)",
       error_at(11, 34,
                "The class type object method m : int end\n       is not matched by the class "
                "type\n         object method m : int method n : bool end\n       The first class "
                "type has no method n")},
      {"(object method m = 1 end : object method m : bool end)",
       error_at(11, 34,
                "The class type object method m : int end\n       is not matched by the class type "
                "object method m : bool end\n       The method m has type int but is expected to "
                "have type bool\n       Type int is not compatible with type bool ")},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.expr), r.outcome) << r.expr;
}

TEST_F(Typeclass_structure, ClassApplications) {
  Warnings::parse_options(false, "+6+43");
  struct row {
    const char* expr;
    std::string outcome;
  };
  // The number of arguments decides how they are matched. f has two non-optional parameters, x and
  // an unlabelled one: f 2 gives one argument, which fills the unlabelled parameter, while f 1 2
  // gives two, which fill both in order at the price of warning 6.
  const row rows[] = {
      {"h 1", "object  end"},
      {"f ~x:1 2", "object method m : int end"},
      // A missing labelled parameter stays in the result.
      {"f 2", "x:int -> object method m : int end"},
      // As many unlabelled arguments as non-optional parameters: the labels are ignored.
      {"f 1 2",
       "File \"a.qx\", line 1, characters 10-11:\nWarning 6 [labels-omitted]: label x was omitted in the "
       "application of this function.\nobject method m : int end"},
      // An optional parameter before an unlabelled argument is erased.
      {"g 1", "object  end"},
      {"g ~o:1 2", "object  end"},
      {"g ?o:none 2", "object  end"},
      {"k ?x:1",
       "File \"a.qx\", line 1, characters 15-16:\nWarning 43 [nonoptional-label]: the label x is not "
       "optional.\nobject  end"},
      {"h 1 2", error_at(10, 11, "This class expression is not a class function, it cannot be applied")},
      {"f ~y:1", error_at(15, 16, "This argument cannot be applied with label ~y")},
      {"h \"a\"",
       error_at(12, 15, "This expression has type string but an expression was expected of type\n         int")},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.expr), r.outcome) << r.expr;
}

TEST_F(Typeclass_structure, ClassFunctionsAndLets) {
  // Warning 8 shows up in a row below though only 16 is named here: the option adds to the set of
  // active warnings and does not replace it.
  Warnings::parse_options(false, "+16");
  struct row {
    const char* expr;
    std::string outcome;
  };
  // A parameter with a default has the type int both in the body and after ?y: in the result. One
  // without a default is seen by the body as an option, so fun ?y () gives s the type 'a option.
  const row rows[] = {
      {"fun x -> object method m = succ x end", "int -> object method m : int end"},
      {"fun ~x ?(y = 2) z -> object method s = pair x (succ y, succ z) end",
       "x:'a -> ?y:int -> int -> object method s : 'a * (int * int) end"},
      {"fun ?y () -> object method s = y end", "?y:'a -> unit -> object method s : 'a option end"},
      // The default gives the bound name its type.
      {"fun ?(y = \"a\") () -> object method s = succ y end",
       error_at(54, 55, "This expression has type string but an expression was expected of type\n         int")},
      // No unlabelled parameter follows: warning 16, at the default (the rewritten parameter).
      {"fun ?(y = 1) -> object method s = y end",
       "File \"a.qx\", line 1, characters 20-21:\nWarning 16 [unerasable-optional-argument]: this "
       "optional argument cannot be erased.\n?y:int -> object method s : int end"},
      {"fun (Some x) -> object method m = x end",
       "File \"a.qx\", line 1, characters 14-22:\nWarning 8 [partial-match]: this pattern-matching is "
       "not exhaustive.\nHere is an example of a case that is not matched:\nNone\n'a option -> object "
       "method m : 'a end"},
      {"let y = 1 in object method m = y end", "object method m : int end"},
      // Let-bound values are generalised before the body.
      {"let id = fun x -> x in object method m = (id 1, id \"a\") end",
       "object method m : int * string end"},
      {"fun x -> let y = (x, 1) in object method m = y end",
       "'a -> object method m : 'a * int end"},
      {"let rec f = fun n -> f n in object method m = f 1 end", "object method m : 'a end"},
      {"let rec x = succ x in object end",
       error_at(22, 28, "This kind of expression is not allowed as right-hand side of `let rec'")},
  };
  for (const row& r : rows) EXPECT_EQ(outcome(r.expr), r.outcome) << r.expr;
  // Principal mode gives the same class types.
  Clflags::principal = true;
  // The rows are the same as before, so the word principal in the message tells which run failed.
  // EXPECT_EQ lets the loop go on after a mismatch, and control still reaches the line that turns
  // the mode off.
  for (const row& r : rows) EXPECT_EQ(outcome(r.expr), r.outcome) << "principal: " << r.expr;
  Clflags::principal = false;
}

// The names bound by a parameter or a `let` as the body's instance variables, with their types.
std::vector<std::string> bound_names(const T::class_bindings& bound) {
  std::vector<std::string> out;
  // Each type is printed by a call of its own, so the naming of variables starts again for each
  // entry: two different variables both show as 'a, and equal names in the list do not mean equal
  // types.
  for (const auto& [id, e] : bound)
    out.push_back(std::string(Ident::name(id).view()) + ":" + test::show_type(e->exp_type));
  return out;
}

TEST_F(Typeclass_structure, ClassFunctionsAndLetsBindInstanceVariables) {
  using names = std::vector<std::string>;
  const auto* fn = as<T::Tcl_fun>(typed("fun (x, y) -> object end")->cl_desc);
  // As the parameter's pattern lists its variables: the last bound first.
  EXPECT_EQ(bound_names(fn->bound), (names{"y:'a", "x:'a"}));
  EXPECT_EQ(fn->partial, T::partial::Total);

  const T::class_expr* let = typed("let a = 1 and b = \"s\" in object end");
  const auto* l = as<T::Tcl_let>(let->cl_desc);
  EXPECT_EQ(bound_names(l->bound), (names{"a:int", "b:string"}));
  // The instance variables are fresh names, distinct from the let-bound values of the node's
  // environment.
  const Ident::t* value_a = as<T::Tpat_var>(l->bindings[0]->vb_pat->pat_desc)->id;
  // A name bound by a class-level let exists twice: as an ordinary value and as an instance
  // variable through which methods reach it. A pair in bound links the two, its identifier being
  // the new one and its expression a reference to the value.
  EXPECT_NE(l->bound[0].first, value_a);
  EXPECT_TRUE(Path::same(as<T::Texp_ident>(l->bound[0].second->exp_desc)->path,
                         Path::ident(value_a)));
  EXPECT_NE(Env::find_value(Path::ident(value_a), let->cl_env), nullptr);

  // A default: a parameter "*opt*" whose body binds the given pattern.
  const auto* opt = as<T::Tcl_fun>(typed("fun ?(y = 1) () -> object end")->cl_desc);
  EXPECT_EQ(Ident::name(as<T::Tpat_var>(opt->pat->pat_desc)->id).view(), "*opt*");
  // A caller may leave the argument out, so *opt* is an int option, while y stands for the value
  // after the default was applied and is a plain int.
  EXPECT_EQ(test::show_type(opt->pat->pat_type), "int option");
  const auto* inner = as<T::Tcl_let>(opt->body->cl_desc);
  // The default becomes a let around the rest of the function, so the remaining parameter () is
  // found inside its body. Being Nonrec, it keeps y out of scope in its own default expression.
  EXPECT_EQ(inner->rec, Asttypes::rec_flag::Nonrec);
  EXPECT_EQ(bound_names(inner->bound), (names{"y:int"}));
  EXPECT_EQ(inner->body->cl_desc->kind, T::Tcl_fun::kind_v);
}

}  // namespace
}  // namespace tavik
