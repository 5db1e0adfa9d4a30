// Primitives specialised by their type, and turned into terms: applied, as stub functions,
// location constants, raises and debug events.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/lambda/translprim.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

using namespace Translprim;
namespace tb = test::types;
using Types::type_expr;

class PrimitiveTerms : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare("type abs");
    f_scope_ = Debuginfo::Scoped_location::enter_value_definition(
        Debuginfo::Scoped_location::empty_scopes(), Ident::create_local("f"));
  }

  type_expr* ty(std::string_view text) {
    return Typetexp::transl_type_scheme(env_, test::parse_type(text))->ctyp_type;
  }
  const Primitive::description* desc(std::string name, int64_t arity) {
    return &descs_.emplace_back(Primitive::simple(std::move(name), arity, true));
  }
  const prim* lookup(std::string name) { return lookup_primitive(Location::none, desc(name, 2)); }

  // A plain primitive or a comparison as the term printer shows its operation.
  static std::string shown(const prim* p) {
    if (auto* pp = dyn_as<Prim_primitive>(p))
      return Format::asprintf("%a", Printlambda::primitive, pp->primitive);
    if (auto* c = dyn_as<Prim_comparison>(p))
      return Format::asprintf("%a", Printlambda::primitive,
                              comparison_primitive(c->cmp, c->cmp_kind));
    return "other";
  }
  std::string specialised(const prim* p, type_expr* t, bool constant_constructor = false) {
    auto s = specialize_primitive(env_, t, constant_constructor, p);
    return s ? shown(*s) : "none";
  }
  static std::string printed(const Lambda::lambda* l) {
    return Format::asprintf("%a", Printlambda::lam, l);
  }

  // "src/a.qx", line 3 (starting at offset 20), characters 4-11, inside the definition of f.
  Debuginfo::scoped_location at(std::string file = "src/a.qx") {
    const interned_string f(file);
    const Location::t loc{Lexing::position{f, 3, 20, 24}, Lexing::position{f, 3, 20, 31}, false};
    return Debuginfo::Scoped_location::of_location(f_scope_, loc);
  }

  // A typed expression of type t: a constant, or a constructor without arguments.
  const Typedtree::expression* expression(const Typedtree::expression_desc* d, type_expr* t) {
    return arena_.make(Typedtree::expression{.exp_desc = d,
                                             .exp_loc = Location::none,
                                             .exp_extra = {},
                                             .exp_type = t,
                                             .exp_env = env_,
                                             .exp_attributes = {}});
  }
  const Typedtree::expression* int_exp(int64_t n) {
    return expression(arena_.make(Typedtree::Texp_constant{.value = Asttypes::Const_int{n}}),
                      Predef::type_int);
  }
  const Typedtree::expression* constructor_exp(type_expr* t, bool constant) {
    const Types::constructor_tag* tag =
        constant ? static_cast<const Types::constructor_tag*>(tb::make(Types::Tag_constant{.n = 0}))
                 : tb::make(Types::Tag_block{.n = 0});
    return expression(arena_.make(Typedtree::Texp_construct{
                          .lid = {Longident::parse(arena_, "C"), Location::none},
                          .desc = tb::cstr_description(tag, t, {}),
                          .args = {}}),
                      t);
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  std::deque<Primitive::description> descs_;
  const Env::t* env_ = nullptr;
  const Debuginfo::scopes* f_scope_ = nullptr;
};

TEST_F(PrimitiveTerms, LowerBoundOfArrayKinds) {
  using enum Lambda::array_kind;
  const Lambda::array_kind kinds[] = {Generic_array, Address_array, Int_array, Float_array};
  // Rows: the kind the primitive carries; columns: the kind of the type.
  const Lambda::array_kind expected[4][4] = {
      {Generic_array, Address_array, Int_array, Float_array},
      {Address_array, Address_array, Int_array, Address_array},
      {Int_array, Int_array, Int_array, Int_array},
      {Float_array, Float_array, Float_array, Float_array},
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(glb_array_type(kinds[i], kinds[j]), expected[i][j]) << i << "," << j;
}

TEST_F(PrimitiveTerms, SpecialisationByType) {
  struct row {
    const char* name;
    const char* type;
    bool constant_constructor;
    const char* expected;
  };
  const row rows[] = {
      // Comparisons: by the first parameter's type.
      {"%equal", "int -> int -> bool", false, "=="},
      {"%greaterequal", "char -> char -> bool", false, ">="},
      {"%notequal", "bool -> bool -> bool", false, "!="},  // immediate, neither int nor char
      {"%equal", "string -> string -> bool", false, "vesk_string_equal"},
      {"%lessequal", "bytes -> bytes -> bool", false, "vesk_bytes_lessequal"},
      {"%lessthan", "float -> float -> bool", false, "<."},
      {"%compare", "float -> float -> int", false, "compare_floats"},
      {"%compare", "int -> int -> int", false, "compare_ints"},
      {"%greaterthan", "int32 -> int32 -> bool", false, "Int32.>"},
      {"%compare", "int64 -> int64 -> int", false, "compare_bints int64"},
      {"%notequal", "nativeint -> nativeint -> bool", false, "Nativeint.!="},
      {"%equal", "'a -> 'a -> bool", false, "none"},
      {"%equal", "abs -> abs -> bool", false, "none"},
      {"%equal", "int", false, "none"},  // not a function type
      // A constant constructor on one side: equality compares as integers, order does not.
      {"%equal", "int option -> int option -> bool", false, "none"},
      {"%equal", "int option -> int option -> bool", true, "=="},
      {"%notequal", "'a -> 'a -> bool", true, "!="},
      {"%lessthan", "int option -> int option -> bool", true, "none"},
      {"%compare", "int option -> int option -> int", true, "none"},
      // Arrays: the element kind of the first parameter's type.
      {"%array_safe_get", "float array -> int -> float", false, "array.get[float]"},
      {"%array_safe_get", "'a array -> int -> 'a", false, "none"},
      {"%array_unsafe_set", "int array -> int -> int -> unit", false, "array.unsafe_set[int]"},
      {"%array_length", "string array -> int", false, "array.length[addr]"},
      {"%array_length", "int array -> int -> int", false, "none"},  // exactly one parameter
      {"%floatarray_safe_get", "int array -> int -> float", false, "none"},  // float kind kept
      // Stores: the second parameter's type.
      {"%setfield0", "abs -> int -> unit", false, "setfield_imm 0"},
      {"%setfield0", "abs -> bool -> unit", false, "setfield_imm 0"},
      {"%setfield0", "abs -> string -> unit", false, "none"},
      {"%setfield0", "abs -> 'a -> unit", false, "none"},
      {"%setfield0", "int", false, "none"},
      // Blocks: the shape of the parameters.
      {"%makeblock", "float -> abs", false, "makeblock 0 (float)"},
      {"%makeblock", "'a -> abs", false, "none"},
      // Bigarrays whose element kind and layout cannot be told.
      {"%vesk_ba_ref_1", "'a -> int -> 'b", false, "none"},
      // Not specialised.
      {"%identity", "int -> int", false, "none"},
      {"%addint", "int -> int -> int", false, "none"},
      {"vesk_c_function", "int -> int -> bool", false, "none"},
  };
  for (const row& r : rows)
    EXPECT_EQ(specialised(lookup(r.name), ty(r.type), r.constant_constructor), r.expected)
        << r.name << " : " << r.type << (r.constant_constructor ? " (constant)" : "");

  // A comparison that already has a specific kind, or an array primitive whose kind the type
  // does not refine, is left alone.
  EXPECT_EQ(specialised(Lambda::make(Prim_comparison{.cmp = comparison::Equal,
                                                     .cmp_kind = comparison_kind::Compare_floats}),
                        ty("int -> int -> bool")),
            "none");
  EXPECT_EQ(specialised(lookup("%array_length"), ty("'a array -> int")), "none");
}

TEST_F(PrimitiveTerms, BigarraysOfKnownKindAndLayout) {
  const Path::t* bigarray = Path::ident(Ident::create_persistent("Stdlib__Bigarray"));
  auto named = [&](std::string_view n) { return tb::constr(Path::dot(bigarray, n)); };
  auto genarray = [&](type_expr* elt, type_expr* layout) {
    return tb::constr(Path::dot(Path::dot(bigarray, "Genarray"), "t"), {tb::var(), elt, layout});
  };
  type_expr* known = genarray(named("float64_elt"), named("c_layout"));
  EXPECT_EQ(specialised(lookup("%vesk_ba_ref_1"),
                        tb::arrow(known, tb::arrow(Predef::type_int, Predef::type_float))),
            "Bigarray.get[float64,C]");
  type_expr* layout_only = genarray(tb::var(), named("fortran_layout"));
  EXPECT_EQ(specialised(lookup("%vesk_ba_unsafe_set_1"),
                        tb::arrow(layout_only, tb::arrow(Predef::type_int, Predef::type_unit))),
            "Bigarray.unsafe_set[generic,Fortran]");
}

TEST_F(PrimitiveTerms, ComparisonPrimitives) {
  // One row per kind, the comparisons in their order.
  const char* rows[] = {
      "vesk_equal vesk_notequal vesk_lessequal vesk_lessthan vesk_greaterequal vesk_greaterthan "
      "vesk_compare",
      "== != <= < >= > compare_ints",
      "==. !=. <=. <. >=. >. compare_floats",
      "vesk_string_equal vesk_string_notequal vesk_string_lessequal vesk_string_lessthan "
      "vesk_string_greaterequal vesk_string_greaterthan vesk_string_compare",
      "vesk_bytes_equal vesk_bytes_notequal vesk_bytes_lessequal vesk_bytes_lessthan "
      "vesk_bytes_greaterequal vesk_bytes_greaterthan vesk_bytes_compare",
      "Nativeint.== Nativeint.!= Nativeint.<= Nativeint.< Nativeint.>= Nativeint.> "
      "compare_bints nativeint",
      "Int32.== Int32.!= Int32.<= Int32.< Int32.>= Int32.> compare_bints int32",
      "Int64.== Int64.!= Int64.<= Int64.< Int64.>= Int64.> compare_bints int64",
  };
  for (int k = 0; k < 8; ++k) {
    std::string row;
    for (int c = 0; c < 7; ++c) {
      if (c > 0) row += " ";
      row += Format::asprintf(
          "%a", Printlambda::primitive,
          comparison_primitive(static_cast<comparison>(c), static_cast<comparison_kind>(k)));
    }
    EXPECT_EQ(row, rows[k]) << k;
  }
  // The generic ones call the C functions made at start-up.
  EXPECT_EQ(as<Lambda::Pccall>(
                comparison_primitive(comparison::Less_than, comparison_kind::Compare_generic))
                ->prim,
            vesk_lessthan());
}

TEST_F(PrimitiveTerms, WhichPrimitivesGetAnEventAfter) {
  struct row {
    const char* name;
    bool event;
  };
  const row rows[] = {
      {"%addfloat", true},
      {"%floatofint", true},
      {"%string_safe_get", true},
      {"%bytes_safe_set", true},
      {"%array_safe_get", true},
      {"%array_unsafe_get", true},
      {"%floatarray_unsafe_set", true},
      {"%int32_add", true},
      {"%int64_of_int", true},
      {"%vesk_ba_dim_1", true},
      {"%vesk_bytes_get32", true},
      {"%bswap_int64", true},
      {"%addint", false},
      {"%intoffloat", false},
      {"%string_unsafe_get", false},
      {"%string_length", false},
      {"%array_length", false},
      {"%int64_to_int", false},
      {"%backend_type", false},
      {"%field0", false},
      {"%makeblock", false},
      // Not plain primitives.
      {"%equal", true},
      {"%apply", true},
      {"%revapply", true},
      {"%send", true},
      {"%sendcache", true},
      {"%lazy_force", true},
      {"vesk_c_function", true},
      {"%identity", false},
      {"%raise", false},
      {"%raise_with_backtrace", false},
      {"%loc_LINE", false},
      {"%frame_pointers", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(primitive_needs_event_after(lookup(r.name)), r.event) << r.name;
  auto comparison_of = [](comparison_kind k) {
    return Lambda::make(Prim_comparison{.cmp = comparison::Less_than, .cmp_kind = k});
  };
  EXPECT_FALSE(primitive_needs_event_after(comparison_of(comparison_kind::Compare_ints)));
  EXPECT_FALSE(primitive_needs_event_after(comparison_of(comparison_kind::Compare_floats)));
  EXPECT_TRUE(primitive_needs_event_after(comparison_of(comparison_kind::Compare_int64s)));
  EXPECT_TRUE(primitive_needs_event_after(comparison_of(comparison_kind::Compare_strings)));
  // Array accesses without checks by their kind; array literals when generic.
  using enum Lambda::array_kind;
  for (auto [k, event] : {std::pair{Generic_array, true},
                          {Float_array, true},
                          {Address_array, false},
                          {Int_array, false}}) {
    EXPECT_EQ(lambda_primitive_needs_event_after(make(Lambda::Parrayrefu{.kind = k})), event);
    EXPECT_EQ(lambda_primitive_needs_event_after(make(Lambda::Parraysetu{.kind = k})), event);
  }
  EXPECT_TRUE(lambda_primitive_needs_event_after(
      make(Lambda::Pmakearray{.kind = Generic_array, .mut = Asttypes::mutable_flag::Mutable})));
  EXPECT_FALSE(lambda_primitive_needs_event_after(
      make(Lambda::Pmakearray{.kind = Float_array, .mut = Asttypes::mutable_flag::Mutable})));
}

TEST_F(PrimitiveTerms, LocationConstants) {
  Env::Current_unit::set("Unit_a");
  struct row {
    loc_kind kind;
    const char* expected;
  };
  const row rows[] = {
      {loc_kind::Loc_FILE, "#\"src/a.qx\""},
      {loc_kind::Loc_LINE, "3"},
      {loc_kind::Loc_MODULE, "#\"Unit_a\""},
      {loc_kind::Loc_LOC, "#\"File \\\"src/a.qx\\\", line 3, characters 4-11\""},
      {loc_kind::Loc_POS, "[0: #\"src/a.qx\" 3 4 11]"},
      {loc_kind::Loc_FUNCTION, "#\"f\""},
  };
  for (const row& r : rows)
    EXPECT_EQ(printed(lambda_of_loc(r.kind, at())), r.expected) << static_cast<int>(r.kind);
  // Outside any named unit, the file's base name stands for the module.
  Env::Current_unit::set("");
  EXPECT_EQ(printed(lambda_of_loc(loc_kind::Loc_MODULE, at())), "#\"//a.qx//\"");
  // File names needing escapes are quoted as source literals.
  EXPECT_EQ(printed(lambda_of_loc(loc_kind::Loc_LOC, at("x\"y.qx"))),
            "#\"File \\\"x\\\\\\\"y.qx\\\", line 3, characters 4-11\"");
}

TEST_F(PrimitiveTerms, OnlyAbsoluteFileNamesAreRewritten) {
  // In a child: the prefix map is read once per process.
  test::process_result r = test::run_forked([&] {
    ::setenv("BUILD_PATH_PREFIX_MAP", "/src=/abs:/R=abs", 1);
    for (const char* file : {"/abs/a.qx", "abs/a.qx"})
      std_out().output_string(printed(lambda_of_loc(loc_kind::Loc_FILE, at(file))) + "\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "#\"/src/a.qx\"\n#\"abs/a.qx\"\n");
}

class AppliedPrimitives : public PrimitiveTerms {
 protected:
  void SetUp() override {
    PrimitiveTerms::SetUp();
    x_ = Ident::create_local("x");
    y_ = Ident::create_local("y");
  }
  const Lambda::lambda* x() { return make(Lambda::Lvar{.id = x_}); }
  const Lambda::lambda* y() { return make(Lambda::Lvar{.id = y_}); }
  // The named primitive applied to the terms, with no argument expressions.
  std::string applied(std::string name, std::vector<const Lambda::lambda*> args) {
    return printed(lambda_of_prim(name, lookup(name), at(), args, std::nullopt));
  }
  std::string applied_with(std::string name, std::vector<const Lambda::lambda*> args,
                           std::vector<const Typedtree::expression*> exps) {
    return printed(lambda_of_prim(name, lookup(name), at(), args, argument_expressions(exps)));
  }
  void debugging_bytecode() {
    Clflags::debug = true;
    Clflags::native_code = false;
  }

  const Ident::t* x_;
  const Ident::t* y_;
};

TEST_F(AppliedPrimitives, TermsOfEachKind) {
  const Lambda::lambda* c = make(Lambda::Lconst{.constant = Lambda::const_int(7)});
  const Lambda::lambda* d = make(Lambda::Lconst{.constant = Lambda::const_int(8)});
  EXPECT_EQ(applied("%addint", {x(), y()}), "(+ x/6 y/7)");
  EXPECT_EQ(applied("%equal", {x(), y()}), "(vesk_equal x/6 y/7)");
  EXPECT_EQ(applied("vesk_any", {}), "(vesk_any)");
  EXPECT_EQ(applied("vesk_any", {x(), y(), c}), "(vesk_any x/6 y/7 7)");
  // The argument vector's C function takes the unit value first, also when declared directly.
  EXPECT_EQ(applied("%sys_argv", {}), "(vesk_sys_argv 0)");
  const Primitive::description* argv = desc("vesk_sys_argv", 1);
  EXPECT_EQ(printed(lambda_of_prim("vesk_sys_argv", lookup_primitive(Location::none, argv), at(),
                                   {}, std::nullopt)),
            "(vesk_sys_argv 0)");
  EXPECT_EQ(applied("vesk_sys_argv", {}), "(vesk_sys_argv)");  // another arity: another function
  EXPECT_EQ(applied("%frame_pointers", {}), "0");
  EXPECT_EQ(applied("%identity", {x()}), "x/6");
  EXPECT_EQ(applied("%apply", {x(), y()}), "(apply x/6 y/7)");
  EXPECT_EQ(applied("%revapply", {x(), y()}), "(apply y/7 x/6)");
  EXPECT_EQ(applied("%loc_LINE", {}), "3");
  EXPECT_EQ(applied("%loc_LINE", {x()}), "(makeblock 0 3 x/6)");
  EXPECT_EQ(applied("%send", {x(), y()}), "(send x/6 y/7)");
  EXPECT_EQ(applied("%sendself", {x(), y()}), "(sendself x/6 y/7)");
  // Method caches only in native code; bytecode drops the cache arguments.
  EXPECT_EQ(applied("%sendcache", {x(), y(), c, d}), "(send x/6 y/7)");
  Clflags::native_code = true;
  EXPECT_EQ(applied("%sendcache", {x(), y(), c, d}), "(sendcache x/6 y/7 7 8)");
}

TEST_F(AppliedPrimitives, LazyForcing) {
  // The run-time library's forcing functions, on the load path.
  test::temp_dir dir;
  std::vector<const Types::signature_item*> items;
  for (const char* name : {"force", "force_lazy_block"})
    items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                              .decl = tb::value(Predef::type_int),
                                              .vis = Types::visibility::Vis_exported}));
  test::zqi_units::write(dir.path() + "/veskinternalLazy.zqi",
                         test::zqi_units::infos("VeskinternalLazy", arena_.make_list(items)));
  Load_path::init({dir.path()});
  Clflags::afl_instrument = true;
  EXPECT_EQ(applied("%lazy_force", {x()}), "(apply (field 0 (global VeskinternalLazy!)) x/6)");
  // Inline in bytecode, followed by an event when debugging.
  Clflags::afl_instrument = false;
  debugging_bytecode();
  const Lambda::lambda* args[] = {x()};
  const Typedtree::expression* exps[] = {int_exp(1)};
  const std::string forced = printed(
      transl_primitive_application(at(), desc("%lazy_force", 1), env_, ty("int lazy_t -> int"),
                                   Path::ident(Ident::create_local("force")), exps[0], args, exps));
  EXPECT_TRUE(forced.starts_with("(after f src/a.qx(3):24-31\n  (let (lzarg/")) << forced;
  EXPECT_NE(forced.find("(vesk_obj_tag lzarg/"), std::string::npos) << forced;
}

TEST_F(AppliedPrimitives, WrongArgumentCounts) {
  struct row {
    const char* name;
    size_t count;
  };
  const row rows[] = {{"%addint", 1},
                      {"%addint", 3},
                      {"%equal", 1},
                      {"%raise", 2},
                      {"%raise_with_backtrace", 1},
                      {"%loc_FILE", 2},
                      {"%sendcache", 2},
                      {"%frame_pointers", 1},
                      {"%identity", 0},
                      {"%revapply", 3}};
  for (const row& r : rows) {
    std::vector<const Lambda::lambda*> args(r.count, x());
    EXPECT_EQ(test::report_of([&] { applied(r.name, args); }),
              "File \"src/a.qx\", line 3, characters 4-11:\n"
              "Error: Wrong arity for builtin primitive \"" +
                  std::string(r.name) + "\"\n")
        << r.name << "/" << r.count;
  }
}

TEST_F(AppliedPrimitives, RaisesOfTheHandlersExceptionReraise) {
  add_exception_ident(x_);
  add_exception_ident(x_);  // present once: one removal takes it out
  EXPECT_EQ(applied("%raise", {x()}), "(reraise x/6)");
  EXPECT_EQ(applied("%raise", {y()}), "(raise y/7)");
  EXPECT_EQ(applied("%raise_notrace", {x()}), "(raise_notrace x/6)");
  EXPECT_EQ(applied("%reraise", {y()}), "(reraise y/7)");
  const Lambda::lambda* wrapped = make(Lambda::Lprim{.prim = constant_node<Lambda::Popaque>(),
                                                     .args = arena_.make_list({x()}),
                                                     .loc = Debuginfo::Unknown_location{}});
  EXPECT_EQ(printed(lambda_of_prim("%raise", lookup("%raise"), at(), {&wrapped, 1}, std::nullopt)),
            "(raise (opaque x/6))");
  remove_exception_ident(x_);
  EXPECT_EQ(applied("%raise", {x()}), "(raise x/6)");
  add_exception_ident(y_);
  Translprim::reset();
  EXPECT_EQ(applied("%raise", {y()}), "(raise y/7)");
}

TEST_F(AppliedPrimitives, RaiseWithBacktrace) {
  EXPECT_EQ(applied("%raise_with_backtrace", {x(), y()}),
            "(let (exn/8 = x/6)\n  (seq (vesk_restore_raw_backtrace exn/8 y/7) (reraise exn/8)))");
  // With debugging, the raised value gets its event after it, placed by the first expression.
  debugging_bytecode();
  const Typedtree::expression* e = int_exp(1);
  EXPECT_EQ(applied_with("%raise_with_backtrace", {x(), y()}, {e, e}),
            "(let (exn/9 = x/6)\n  (seq (vesk_restore_raw_backtrace exn/9 y/7)\n"
            "    (reraise (after f src/a.qx(3):24-31 exn/9))))");
  EXPECT_EQ(applied_with("%raise", {x()}, {e}), "(raise (after f src/a.qx(3):24-31 x/6))");
  // Argument expressions that do not match the arguments are an internal error.
  EXPECT_THROW(applied_with("%raise", {x()}, {e, e}), Assert_failure);
  EXPECT_THROW(applied_with("%raise_with_backtrace", {x(), y()}, {e}), Assert_failure);
}

TEST_F(AppliedPrimitives, EventsAroundApplications) {
  const Typedtree::expression* e = int_exp(1);
  auto app = [&](std::string name, const char* type, bool with_exp) {
    const Lambda::lambda* args[] = {x(), y()};
    const Typedtree::expression* exps[] = {e, e};
    return printed(transl_primitive_application(
        at(), desc(name, 2), env_, ty(type), Path::ident(Ident::create_local(name)),
        with_exp ? std::optional(e) : std::nullopt, args, exps));
  };
  EXPECT_EQ(app("%addfloat", "float -> float -> float", true), "(+. x/6 y/7)");
  debugging_bytecode();
  EXPECT_EQ(app("%addfloat", "float -> float -> float", true),
            "(after f src/a.qx(3):24-31 (+. x/6 y/7))");
  EXPECT_EQ(app("%addint", "int -> int -> int", true), "(+ x/6 y/7)");
  EXPECT_EQ(app("vesk_c", "int -> int -> int", true),
            "(after f src/a.qx(3):24-31 (vesk_c x/6 y/7))");
  EXPECT_EQ(app("vesk_c", "int -> int -> int", false), "(vesk_c x/6 y/7)");
  // Specialised comparisons are judged by what they became.
  EXPECT_EQ(app("%equal", "int -> int -> bool", true), "(== x/6 y/7)");
  EXPECT_EQ(app("%equal", "string -> string -> bool", true),
            "(after f src/a.qx(3):24-31 (vesk_string_equal x/6 y/7))");
  Clflags::native_code = true;
  EXPECT_EQ(app("%addfloat", "float -> float -> float", true), "(+. x/6 y/7)");
}

TEST_F(AppliedPrimitives, EqualityWithAConstantConstructor) {
  type_expr* option = ty("int option");
  type_expr* t = ty("int option -> int option -> bool");
  const Typedtree::expression* none = constructor_exp(option, true);
  const Typedtree::expression* some = constructor_exp(option, false);
  const Typedtree::expression* variant = expression(
      arena_.make(Typedtree::Texp_variant{.tag = arena_.make_string("A"), .arg = std::nullopt}),
      option);
  const Typedtree::expression* other = int_exp(0);
  auto app = [&](const char* name, const Typedtree::expression* a, const Typedtree::expression* b) {
    const Lambda::lambda* args[] = {x(), y()};
    const Typedtree::expression* exps[] = {a, b};
    return printed(transl_primitive_application(at(), desc(name, 2), env_, t,
                                                Path::ident(Ident::create_local(name)),
                                                std::nullopt, args, exps));
  };
  EXPECT_EQ(app("%equal", other, none), "(== x/6 y/7)");
  EXPECT_EQ(app("%equal", none, other), "(== x/6 y/7)");
  EXPECT_EQ(app("%notequal", variant, other), "(!= x/6 y/7)");
  EXPECT_EQ(app("%equal", other, some), "(vesk_equal x/6 y/7)");
  EXPECT_EQ(app("%lessthan", other, none), "(vesk_lessthan x/6 y/7)");
}

TEST_F(AppliedPrimitives, PrimitivesAsValues) {
  auto value = [&](std::string name, int64_t arity, const char* type) {
    return printed(transl_primitive(at(), desc(name, arity), env_, ty(type), std::nullopt));
  };
  // Parameters are made from the last to the first.
  EXPECT_EQ(value("%identity", 1, "int -> int"), "(function prim/8 stub prim/8)");
  EXPECT_EQ(value("%loc_LINE", 0, "int"), "3");
  EXPECT_EQ(value("%equal", 2, "int -> int -> bool"),
            "(function prim/10 prim/9 stub (== prim/10 prim/9))");
  EXPECT_EQ(value("vesk_c", 3, "int -> int -> int -> int"),
            "(function prim/13 prim/12 prim/11 stub (vesk_c prim/13 prim/12 prim/11))");
  // A declared arity that does not fit the operation.
  EXPECT_EQ(test::report_of([&] { value("%addint", 1, "int -> int"); }),
            "File \"src/a.qx\", line 3, characters 4-11:\n"
            "Error: Wrong arity for builtin primitive \"%addint\"\n");
}

TEST_F(AppliedPrimitives, EventBuilders) {
  const Typedtree::expression* e = int_exp(1);
  const Lambda::lambda* exit = make(Lambda::Lexit{.exit = 3, .args = {}});
  EXPECT_EQ(printed(event_after(at(), e, x())), "x/6");
  debugging_bytecode();
  EXPECT_EQ(printed(event_before(at(), e, x())), "(before f src/a.qx(3):24-31 x/6)");
  EXPECT_EQ(printed(event_before(at(), e, exit)), "(exit 3)");
  EXPECT_EQ(printed(event_after(at(), e, exit)), "(after f src/a.qx(3):24-31 (exit 3))");
  const auto* ev = as<Lambda::Levent>(event_after(at(), e, x()));
  EXPECT_EQ(std::get<Lambda::Event_after>(ev->ev.kind).type, Predef::type_int);
  EXPECT_EQ(ev->ev.env, env_);
  EXPECT_FALSE(ev->ev.repr);
}

}  // namespace
}  // namespace tavik
