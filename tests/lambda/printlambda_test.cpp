/*
 * Checks the text that the term printer gives for constants, primitives, terms, switches and debug
 * events. Each test builds its nodes by hand, prints them through small helpers that hand
 * Printlambda's printers to Format's "%a", and compares the result with literal strings. The
 * fixture makes an arena current and sets the two flags that change the text, so a test that wants
 * identifier stamps, or events left out, changes the flag itself. The last test prints a very deep
 * term on a second thread to show that the printer does not recurse once per level.
 */
#include "tavik/lambda/printlambda.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tavik/lambda/debuginfo.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::local;
using test::var;

class TermPrinter : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    // Both flags are set after the base set-up, so nothing done there can override them. With
    // unique_ids off, the stamps given to local() do not show: x prints as "x" and not "x/1".
    Clflags::unique_ids = false;
    Clflags::locations = true;
  }
  Arena arena_;
  // Holds a reference to arena_, so it has to be declared after it: members are built in this
  // order and destroyed in reverse, which keeps the arena alive for as long as the scope is.
  Typing_arena::scope in_arena_{arena_};
};

// "%a" takes a printer and a value and lets the printer write into the same formatter, so layout
// and line breaks are those of real output.
std::string printed_term(const lambda* l) { return Format::asprintf("%a", Printlambda::lam, l); }
std::string printed_prim(const primitive* p) {
  return Format::asprintf("%a", Printlambda::primitive, p);
}
std::string printed_const(const structured_constant* c) {
  return Format::asprintf("%a", Printlambda::struct_const, c);
}

const structured_constant* base(Asttypes::constant c) { return make(Const_base{.constant = c}); }

TEST_F(TermPrinter, Constants) {
  struct row {
    const structured_constant* c;
    const char* text;
  };
  // Characters and strings are escaped and quoted, and floats keep their literal text. Boxed
  // integers are told apart by their suffix: l, L or n. A block shows its tag, with a colon only
  // when fields follow, so an empty block of tag 3 is "[3]". Unit has no notation of its own and
  // prints as the integer 0.
  const row rows[] = {
      {const_unit(), "0"},
      {base(Asttypes::Const_int{-3}), "-3"},
      {base(Asttypes::Const_char{'\n'}), "'\\n'"},
      {base(Asttypes::Const_string{.text = "a\"b", .loc = {}, .delimiter = {}}), "\"a\\\"b\""},
      {base(Asttypes::Const_float{"1.5e3"}), "1.5e3"},
      {base(Asttypes::Const_int32{{5}}), "5l"},
      {base(Asttypes::Const_int64{{5}}), "5L"},
      {base(Asttypes::Const_nativeint{{5}}), "5n"},
      {make(Const_block{.tag = 3, .fields = {}}), "[3]"},
      {make(Const_block{.tag = 0,
                        .fields = {test::int_const(1),
                                   base(Asttypes::Const_string{.text = "a", .loc = {}, .delimiter = {}})}}),
       "[0: 1 \"a\"]"},
      {make(Const_float_array{.literals = {}}), "[| |]"},
      {make(Const_float_array{.literals = {"1.", "2."}}), "[|1. 2.|]"},
      {make(Const_immstring{.text = "s"}), "#\"s\""},
  };
  for (const row& r : rows) EXPECT_EQ(printed_const(r.c), r.text);
}

TEST_F(TermPrinter, Primitives) {
  using Asttypes::mutable_flag;
  // The list is made in the fixture's arena, so it outlives this call and stays valid while the
  // rows are checked.
  auto shape = [&](std::vector<value_kind> ks) -> block_shape { return arena_.make_list(ks); };
  const Ident::t* unit = Ident::create_persistent("Unit");
  // The text depends on the fields of the primitive, while the name is that of its type alone. So
  // "makeblock 0" and "makemutable 2 (int64)" share the name Pmakeblock.
  struct row {
    const primitive* p;
    const char* text;
    const char* name;
  };
  // Default details are left out of the text. A shape made up of generic values prints like an
  // empty one, while a single int among them brings the whole shape out, as in "(int,*)". A plain
  // assignment has no suffix, but the two kinds of initialization do. For arrays it is the
  // immutable kind that is marked, with "_imm". A conversion names its target first: from int32 to
  // int64 is "int64_of_int32".
  const row rows[] = {
      {test::cprim<Psequor>(), "||", "Psequor"},
      {test::cprim<Pnegfloat>(), "~.", "Pnegfloat"},
      {test::cprim<Pcompare_ints>(), "compare_ints", "Pcompare_ints"},
      {make(Pgetglobal{.id = unit}), "global Unit!", "Pgetglobal"},
      {make(Pmakeblock{.tag = 0, .mut = mutable_flag::Immutable, .shape = {}}), "makeblock 0",
       "Pmakeblock"},
      {make(Pmakeblock{.tag = 0, .mut = mutable_flag::Immutable,
                       .shape = shape({Int_value{}, Generic_value{}})}),
       "makeblock 0 (int,*)", "Pmakeblock"},
      {make(Pmakeblock{.tag = 0, .mut = mutable_flag::Immutable,
                       .shape = shape({Generic_value{}, Generic_value{}})}),
       "makeblock 0", "Pmakeblock"},
      {make(Pmakeblock{.tag = 2, .mut = mutable_flag::Mutable,
                       .shape = shape({Boxed_integer_value{boxed_integer::Boxed_int64}})}),
       "makemutable 2 (int64)", "Pmakeblock"},
      {make(Psetfield{.index = 1,
                      .ptr = immediate_or_pointer::Immediate,
                      .init = initialization_or_assignment::Root_initialization}),
       "setfield_imm(root-init) 1", "Psetfield"},
      {make(Psetfield_computed{.ptr = immediate_or_pointer::Pointer,
                               .init = initialization_or_assignment::Assignment}),
       "setfield_ptr_computed", "Psetfield_computed"},
      {make(Psetfloatfield{.index = 2, .init = initialization_or_assignment::Heap_initialization}),
       "setfloatfield(heap-init) 2", "Psetfloatfield"},
      {make(Praise{.mode = raise_mode::Raise_notrace}), "raise_notrace", "Praise"},
      {make(Pdivint{.safety = is_safe::Unsafe}), "/u", "Pdivint"},
      {make(Pmodint{.safety = is_safe::Unsafe}), "mod_unsafe", "Pmodint"},
      {make(Pintcomp{.cmp = integer_comparison::Cmp_ne}), "!=", "Pintcomp"},
      {make(Pfloatcomp{.cmp = float_comparison::Fcmp_nle}), "!<=.", "Pfloatcomp"},
      {make(Pcompare{.kind = boxed_integer::Boxed_int32}), "compare_bints int32", "Pcompare"},
      {make(Poffsetint{.n = -1}), "-1+", "Poffsetint"},
      {make(Poffsetref{.n = 2}), "+:=2", "Poffsetref"},
      {make(Pmakearray{.kind = array_kind::Float_array, .mut = mutable_flag::Immutable}),
       "makearray_imm[float]", "Pmakearray"},
      {make(Pduparray{.kind = array_kind::Address_array, .mut = mutable_flag::Mutable}),
       "duparray[addr]", "Pduparray"},
      {make(Parrayrefs{.kind = array_kind::Generic_array}), "array.get[gen]", "Parrayrefs"},
      {make(Pbintofint{.kind = boxed_integer::Boxed_int32}), "Int32.of_int", "Pbintofint"},
      {make(Pcvtbint{.src = boxed_integer::Boxed_int32, .dst = boxed_integer::Boxed_int64}),
       "int64_of_int32", "Pcvtbint"},
      {make(Pdivbint{.kind = boxed_integer::Boxed_nativeint, .safety = is_safe::Unsafe}),
       "Nativeint.div_unsafe", "Pdivbint"},
      {make(Pbintcomp{.kind = boxed_integer::Boxed_nativeint, .cmp = integer_comparison::Cmp_ge}),
       "Nativeint.>=", "Pbintcomp"},
      {make(Pbigarrayref{.unsafe = true,
                         .dims = 2,
                         .kind = bigarray_kind::Bigarray_float64,
                         .layout = bigarray_layout::Layout_c}),
       "Bigarray.unsafe_get[float64,C]", "Pbigarrayref"},
      {make(Pbigarrayset{.unsafe = false,
                         .dims = 1,
                         .kind = bigarray_kind::Bigarray_int,
                         .layout = bigarray_layout::Layout_unknown}),
       "Bigarray.set[veskint,unknown]", "Pbigarrayset"},
      {make(Pbigarraydim{.dim = 3}), "Bigarray.dim_3", "Pbigarraydim"},
      {make(Pstring_load_32{.unsafe = true}), "string.unsafe_get32", "Pstring_load_32"},
      {make(Pbigstring_set_64{.unsafe = false}), "bigarray.array1.set64", "Pbigstring_set_64"},
      {make(Pctconst{.c = compile_time_constant::Ostype_cygwin}), "sys.constant_ostype_cygwin",
       "Pctconst"},
      {make(Pbbswap{.kind = boxed_integer::Boxed_int64}), "Int64.bswap", "Pbbswap"},
      {make(Pccall{.prim = arena_.make(Primitive::simple("vesk_equal", 2, true))}), "vesk_equal",
       "Pccall"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(printed_prim(r.p), r.text);
    EXPECT_EQ(Printlambda::name_of_primitive(r.p), r.name);
  }
}

TEST_F(TermPrinter, Terms) {
  const Ident::t *x = local("x", 1), *y = local("y", 2), *z = local("z", 3), *m = local("m", 4),
                 *v = local("v", 5), *o = local("o", 6), *f = local("f", 7);
  // The two parameters and the body stay fixed, so the printed functions differ just in kind,
  // return kind and attributes.
  auto fn = [&](function_kind kind, value_kind ret, function_attribute attr) {
    return lfunction(kind, arena_.make_list<param>({{x, Generic_value{}}, {y, Generic_value{}}}),
                     ret, test::add(var(x), var(y)), attr, Debuginfo::Unknown_location{});
  };
  // Starting from the stub attributes accounts for the word "stub" in the expected text. The three
  // fields changed next print after it, in the order inline, local, poll.
  function_attribute attrs = default_stub_attribute();
  attrs.inline_ = Unroll{3};
  attrs.local = local_attribute::Never_local;
  attrs.poll = poll_attribute::Error_poll;
  // All three call annotations are set to something worth printing, so that their order after the
  // arguments is checked too.
  auto call = make(Lapply{.ap = {.func = var(f),
                                 .args = arena_.make_list({var(x)}),
                                 .loc = Debuginfo::Unknown_location{},
                                 .tailcall = Tailcall_expected{false},
                                 .inlined = Hint_inline{},
                                 .specialised = specialise_attribute::Always_specialise}});
  struct row {
    const lambda* l;
    const char* text;
  };
  // Sequences nested to the right are flattened into one, while a nested left part keeps its
  // parentheses. Directly nested lets share one binding list, where the sign after the name tells
  // the kind: "=" strict, "=a" alias, "=mut" mutable, with a value kind added as in "=[int]".
  // Reading a mutable variable prints a star. Curried parameters are separated by spaces and
  // tupled ones stand in parentheses, and a return kind is printed when it is not the generic one.
  const row rows[] = {
      {lambda_unit(), "0"},
      {test::seq(var(x), test::seq(var(y), var(z))), "(seq x y z)"},
      {test::seq(test::seq(var(x), var(y)), var(z)), "(seq (seq x y) z)"},
      {test::let_(x, cint(1),
                  test::let_(y, var(x),
                             make(Llet{.lkind = let_kind::Let_strict,
                                       .vkind = Int_value{},
                                       .id = z,
                                       .arg = cint(2),
                                       .body = var(z)}),
                             let_kind::Let_alias)),
       "(let (x = 1 y =a x z =[int] 2) z)"},
      {test::mutlet(m, cint(0), test::mutvar(m)), "(let (m =mut 0) *m)"},
      {fn(function_kind::Curried, Int_value{}, default_function_attribute()),
       "(function x y : int (+ x y))"},
      {fn(function_kind::Tupled, Generic_value{}, attrs),
       "(function (x, y) stub unroll(3) never_local error_poll (+ x y))"},
      {call, "(apply f x tailcall(false) hint_inline always_specialise)"},
      {make(Lcatch{.body = test::exit_(1, {var(x)}),
                   .exit = 1,
                   .params = arena_.make_list<param>({{v, Int_value{}}}),
                   .handler = var(v)}),
       "(catch (exit 1 x) with (1 v[int]) v)"},
      {make(Ltry{.body = var(x), .id = v, .handler = var(v)}), "(try x with v v)"},
      {make(Lsend{.mkind = meth_kind::Cached_method,
                  .met = var(m),
                  .obj = var(o),
                  .args = arena_.make_list({var(x)}),
                  .loc = Debuginfo::Unknown_location{}}),
       "(sendcache o m x)"},
      {make(Lfor{.id = v, .start = cint(1), .end = var(y), .dir = Asttypes::direction_flag::Down,
                 .body = var(v)}),
       "(for v 1 downto y v)"},
      {test::assign(m, cint(1)), "(assign m 1)"},
      {make(Lifused{.id = x, .body = var(x)}), "(ifused x x)"},
      {make(Lletrec{.bindings = arena_.make_list<binding>({{x, var(y)}, {y, var(x)}}),
                    .body = var(x)}),
       "(letrec (x y y x) x)"},
  };
  for (const row& r : rows) EXPECT_EQ(printed_term(r.l), r.text);
  // Switched on after the table, whose texts are written without stamps. The stamp 1 given to
  // local() then shows at the binding and at the use.
  Clflags::unique_ids = true;
  EXPECT_EQ(printed_term(test::let_(x, cint(1), var(x))), "(let (x/1 = 1) x/1)");
}

TEST_F(TermPrinter, Switches) {
  const Ident::t* x = local("x", 1);
  // The switch has two constants but lists a case for 0 alone, so the rows differ just in whether
  // a default is given.
  auto sw = [&](std::optional<const lambda*> fail) {
    return make(Lswitch{.arg = var(x),
                        .sw = {.num_consts = 2,
                               .consts = arena_.make_list<switch_case>({{0, cint(1)}}),
                               .num_blocks = 1,
                               .blocks = arena_.make_list<switch_case>({{0, cint(2)}}),
                               .fail_action = fail},
                        .loc = Debuginfo::Unknown_location{}});
  };
  // The star marks a switch without a failure action. The cases line up under the first one, so
  // the star also moves the second line one column to the right.
  EXPECT_EQ(printed_term(sw(std::nullopt)),
            "(switch* x case int 0: 1\n"
            "           case tag 0: 2)");
  // With a failure action the star goes and the action is printed last, as the default.
  EXPECT_EQ(printed_term(sw(cint(3))),
            "(switch x case int 0: 1\n"
            "          case tag 0: 2\n"
            "          default: 3)");
  // The key contains a quote, to check that it is escaped in the output.
  const lambda* ss = make(Lstringswitch{
      .arg = var(x),
      .cases = arena_.make_list<string_case>({{arena_.make_string("a\"b"), cint(1)}}),
      .default_ = cint(0),
      .loc = Debuginfo::Unknown_location{}});
  EXPECT_EQ(printed_term(ss),
            "(stringswitch x case \"a\\\"b\": 1\n"
            "                default: 0)");
}

TEST_F(TermPrinter, Events) {
  const Ident::t* x = local("x", 1);
  // Scopes are entered from the outside in, the module first and then the value, which gives the
  // path "Foo.f" in the text.
  const Debuginfo::scopes* scopes = Debuginfo::Scoped_location::enter_value_definition(
      Debuginfo::Scoped_location::enter_module_definition(
          Debuginfo::Scoped_location::empty_scopes(), local("Foo", 2)),
      local("f", 3));
  // After the file come the line, the offset at which the line starts and the offset of the
  // position itself. The printer shows the last as it is: 12-20, not the columns 2-10 obtained by
  // subtracting the line start of 10.
  Lexing::position start{interned_string("a.qx"), 3, 10, 12};
  Lexing::position end{interned_string("a.qx"), 3, 10, 20};
  // Every event wraps the same body x, so the text in front of it comes from the kind and the
  // location alone.
  auto event = [&](event_kind k, Debuginfo::scoped_location loc) {
    return make(Levent{.body = var(x), .ev = {.loc = loc, .kind = k, .repr = {}, .env = nullptr}});
  };
  const Debuginfo::scoped_location known =
      Debuginfo::Known_location{.loc = Location::t(start, end), .scopes = scopes};
  // An event prints as its kind, the scope, the file with the line in parentheses, the range and
  // then the body.
  EXPECT_EQ(printed_term(event(Event_before{}, known)), "(before Foo.f a.qx(3):12-20 x)");
  // The extra true makes the location a ghost one, which is marked after the line number. Empty
  // scopes print as "<unknown>".
  EXPECT_EQ(printed_term(event(Event_module_definition{x}, Debuginfo::Known_location{
                                                                .loc = Location::t(start, end, true),
                                                                .scopes = Debuginfo::Scoped_location::empty_scopes()})),
            "(module-defn(x) <unknown> a.qx(3)<ghost>:12-20 x)");
  // Without a location there is no scope to show either, so one placeholder replaces both.
  EXPECT_EQ(printed_term(event(Event_function{}, Debuginfo::Unknown_location{})),
            "(funct-body <unknown location> x)");
  // With locations off the whole event disappears and its body prints as if it had never been
  // wrapped.
  Clflags::locations = false;
  EXPECT_EQ(printed_term(event(Event_pseudo{}, known)), "x");
}

// Program-long chains of lets and sequences print without deep recursion, on an ordinary
// thread's stack.
TEST_F(TermPrinter, LongChains) {
  const lambda* l = cint(0);
  // The term grows from the inside out, so the node made last, with i = 49999, is the outermost
  // one and is printed first.
  for (int i = 0; i < 50000; ++i) {
    const Ident::t* x = local("x", i);
    // Two steps in three add a let around a sequence and the third adds a sequence alone, so both
    // kinds of chain interrupt each other. That makes 33333 * 2 + 16667 = 83333 nested levels, far
    // too many for one or more stack frames each to be harmless.
    l = i % 3 ? test::let_(x, cint(i), test::seq(var(x), l)) : test::seq(cint(i), l);
  }
  std::string text;
  std::thread t([&] { text = printed_term(l); });
  // The thread writes to text by reference, so it must have ended before the string is read.
  t.join();
  // 49999 leaves remainder 1 when divided by 3, so the outermost node is a let.
  EXPECT_EQ(text.substr(0, 15), "(let (x = 49999");
  // No name or number here contains a parenthesis, so equal counts show that each opened term was
  // also closed, down to the innermost one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '('), std::count(text.begin(), text.end(), ')'));
}

}  // namespace
}  // namespace tavik
