// Annotations from typed trees: whole files for a unit typed and saved as a typed-tree file and
// for top-level definitions, the visibility ranges of the definitions in expressions, uses of
// identifiers with or without a known definition, partial implementations, and nothing at all
// for interfaces and packed units.
#include "tavik/typing/typedtree/zqt2annot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/envaux.h"
#include "tavik/typing/typedtree/stypes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace TT = Typedtree;
namespace tb = test::types;

// Typed trees by hand: each node at the range given, of type int unless said otherwise.
class Zqt2annotTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // Set after the base class has finished its own SetUp, so the value given here is the one in
    // force when the test body runs.
    Clflags::annotations = true;
  }

  // Line `line` starts at `bol`; the range runs from `start` to `end` on it.
  static Location::t at(int line, int bol, int start, int end, bool ghost = false) {
    const interned_string f("a.qx");
    return {Lexing::position{f, line, bol, start}, Lexing::position{f, line, bol, end}, ghost};
  }
  // On line 1.
  static Location::t at(int start, int end) { return at(1, 0, start, end); }

  // The node carries the fixture's `env` whatever has been defined before it, and it lives in
  // `arena`, so the pointer stays good until the fixture goes. Pass `ty` only where the printed
  // type matters, as the partial implementation test does.
  const TT::pattern* pattern(const TT::pattern_desc* d, const Location::t& loc,
                             Types::type_expr* ty = Predef::type_int) {
    return arena.make(TT::pattern{.pat_desc = d,
                                  .pat_loc = loc,
                                  .pat_extra = {},
                                  .pat_type = ty,
                                  .pat_env = env,
                                  .pat_attributes = {}});
  }
  // The name gets the same range as the pattern. Through `id` the caller receives the very
  // identifier made here, which it needs to bind the variable in an environment: a second
  // create_local with the same name makes a different identifier, and a lookup of one does not
  // find the other.
  const TT::pattern* var(std::string_view name, const Location::t& loc,
                         const Ident::t** id = nullptr) {
    const Ident::t* i = Ident::create_local(name);
    if (id) *id = i;
    return pattern(arena.make(TT::Tpat_var{.id = i, .name = {arena.make_string(name), loc}}), loc);
  }
  // The name takes the range of the whole alias pattern, not of the name alone, which is why the
  // expected definition of `e` below sits at 25-36 around its or-pattern at 26-31.
  const TT::pattern* alias(const TT::pattern* p, std::string_view name, const Location::t& loc) {
    return pattern(
        arena.make(TT::Tpat_alias{
            .pat = p, .id = Ident::create_local(name), .name = {arena.make_string(name), loc}}),
        loc);
  }
  // `in` is the environment in which a use is resolved; when it is null the node gets the
  // fixture's `env`, which holds none of the test's own definitions.
  const TT::expression* expression(const TT::expression_desc* d, const Location::t& loc,
                                   const Env::t* in = nullptr) {
    return arena.make(TT::expression{.exp_desc = d,
                                     .exp_loc = loc,
                                     .exp_extra = {},
                                     .exp_type = Predef::type_int,
                                     .exp_env = in ? in : env,
                                     .exp_attributes = {}});
  }
  const TT::expression* constant(const Location::t& loc) {
    return expression(arena.make(TT::Texp_constant{.value = Asttypes::Const_int{1}}), loc);
  }
  // Whether the use resolves depends on what `in` holds for `p`, not on the description stored in
  // the node: the summary test walks one and the same node twice and gets a different kind of
  // reference only because its environment is rebuilt the second time.
  const TT::expression* ident(const Path::t* p, const Location::t& loc, const Env::t* in) {
    return expression(
        arena.make(TT::Texp_ident{.path = p,
                                  .lid = {Longident::parse(arena, Path::name(p)), loc},
                                  .desc = tb::value(Predef::type_int)}),
        loc, in);
  }
  // The binding's range is derived from its two sides: a pattern at 4-5 and an expression at 8-9
  // give 4-9, without the `let` keyword, which belongs to the item's range.
  const TT::value_binding* binding(const TT::pattern* p, const TT::expression* e) {
    return arena.make(TT::value_binding{.vb_pat = p,
                                        .vb_expr = e,
                                        .vb_attributes = {},
                                        .vb_loc = Location::t::spanning(p->pat_loc, e->exp_loc)});
  }
  // A guard of nullopt means the case has no `when`. The difference matters here, since a guard
  // moves the start of the scope of the case's variables.
  const TT::case_* case_of(const TT::pattern* lhs, std::optional<const TT::expression*> guard,
                           const TT::expression* rhs) {
    return arena.make(TT::case_{.c_lhs = lhs, .c_guard = guard, .c_rhs = rhs});
  }
  const TT::structure_item* item(const TT::structure_item_desc* d, const Location::t& loc) {
    return arena.make(TT::structure_item{.str_desc = d, .str_loc = loc, .str_env = env});
  }
  // Holds a single binding. `loc` is the range of the whole item, and the scope of the bound
  // variable is worked out from such item ranges, so it has to include the `let` keyword.
  const TT::structure_item* let(Asttypes::rec_flag rec, const TT::value_binding* vb,
                                const Location::t& loc) {
    return item(arena.make(TT::Tstr_value{.rec = rec, .bindings = arena.make_list({vb})}), loc);
  }
  // The signature stays empty and the final environment is the initial one even when the items
  // define something. An item that uses an earlier definition must therefore be given its
  // environment by hand, as `f` is given `after_x` below.
  const TT::structure* structure(std::initializer_list<const TT::structure_item*> items) {
    return arena.make(
        TT::structure{.str_items = arena.make_list(items), .str_type = {}, .str_final_env = env});
  }
  // `struct <items> end`.
  const TT::module_expr* module_struct(const TT::structure* str, const Location::t& loc) {
    // The end of `loc` closes the scope of what `str` defines: with a range of 35-55, a `z` whose
    // item ends at 51 is visible from 51 to 55.
    return arena.make(TT::module_expr{.mod_desc = arena.make(TT::Tmod_structure{.str = str}),
                                      .mod_loc = loc,
                                      .mod_type = tb::make(Types::Mty_signature{.sig = {}}),
                                      .mod_env = env,
                                      .mod_attributes = {}});
  }
  // For `module _` both the identifier and the name are absent, yet `name_loc` is still needed,
  // because the definition is annotated at that range under the name `_`. The binding's own
  // location is left as none; the expected scopes start from the item's range instead.
  const TT::module_binding* module_binding(std::optional<std::string_view> name,
                                           const Location::t& name_loc, const TT::module_expr* m) {
    std::optional<arena_string> n;
    std::optional<const Ident::t*> id;
    // The name and the identifier are filled together or not at all, so the node never has one
    // without the other.
    if (name) {
      n = arena.make_string(*name);
      id = Ident::create_local(*name);
    }
    return arena.make(TT::module_binding{.mb_id = id,
                                         .mb_name = {n, name_loc},
                                         .mb_presence = Types::module_presence::Mod_present,
                                         .mb_expr = m,
                                         .mb_attributes = {},
                                         .mb_loc = Location::none});
  }
  // The environment with `id` bound to an int declared at `loc`.
  const Env::t* with_value(const Ident::t* id, const Location::t& loc, const Env::t* in) {
    // The result is a new environment and `in` stays as it was, so calls can be nested to bind
    // several values. `loc` becomes the declaration's location, and it is the range that an
    // int_ref to `id` reports.
    return Env::add_value(
        id,
        arena.make(Types::value_description{.val_type = Predef::type_int,
                                            .val_kind = constant_node<Types::Val_regular>(),
                                            .val_loc = loc,
                                            .val_attributes = {},
                                            .val_uid = Shape::Uid::internal}),
        in);
  }

  // The identifier annotations recorded so far, oldest first, as "kind name at: range", ranges
  // as "start-end" offsets ("~" when ghost).
  static std::vector<std::string> idents() {
    auto range = [](const Location::t& l) {
      return std::to_string(l.start_offset()) + "-" + std::to_string(l.end_offset()) +
             (l.ghost() ? "~" : "");
    };
    std::vector<std::string> out;
    // The newest annotation is at the front of the list, so it is walked backwards to give the
    // order of recording.
    for (auto it = Stypes::annotations().rbegin(); it != Stypes::annotations().rend(); ++it) {
      const auto* id = std::get_if<Stypes::Ann_ident>(&*it);
      // Types and calls are recorded in the same list; they are skipped so that the tests can
      // compare identifiers alone.
      if (!id) continue;
      std::string s = std::visit(
          [&](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            // The variant's alternative decides the text: a definition prints its scope, as in
            // "def a 4-5: 13-40", an internal reference prints the range of the declaration, and
            // what is left is an external reference, which has no second range.
            if constexpr (std::is_same_v<K, Annot::Definition>)
              return "def " + id->name + " " + range(id->loc) + ": " + range(k.scope);
            else if constexpr (std::is_same_v<K, Annot::Internal_ref>)
              return "int_ref " + id->name + " " + range(id->loc) + ": " + range(k.def);
            else
              return "ext_ref " + id->name + " " + range(id->loc);
          },
          id->kind);
      out.push_back(s);
    }
    return out;
  }

  // Runs the generator's walk over one expression.
  static void walk(const TT::expression* e, bool rebuild = false) {
    // Unlike gen_annot, this writes no file and leaves what was recorded in Stypes, where idents()
    // reads it. A caller that walks more than once must reset Stypes in between, or the results
    // add up. The whole-file location serves as the outermost scope.
    const Zqt2annot::context c{Location::in_file("a.qx"), rebuild};
    const Tast_iterator::iterator it = Zqt2annot::iterator(c);
    it.expr(it, e);
  }

  // The order of these members matters. They are initialised from top to bottom, so `in_arena`
  // finds a live arena and `env` is created while that scope is in force; they are destroyed in
  // reverse, so the scope ends before the arena goes.
  Arena arena;
  Typing_arena::scope in_arena{arena};
  test::temp_dir dir;
  const Env::t* env = Env::initial_safe_string();
};

// Changes the working directory for one test, so that file names are as a compiler run in that
// directory would write them.
class in_directory {
 public:
  // The old path is taken in the initialiser list, before the body changes directory.
  explicit in_directory(const std::string& d) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(d);
  }
  // Runs also when a failed ASSERT leaves the test early. Since the object is local to the test,
  // the old directory is back before the fixture's `dir` is destroyed.
  ~in_directory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// `let x = 1` in a.qx, saved as a typed-tree file (environments reduced to summaries) and read
// back: the pattern's type and the definition of x (visible from the end of the item, which is
// the last, to the end of the file), then the expression's type.
TEST_F(Zqt2annotTest, LetXEqualsOneGivesItsAnnotationFile) {
  in_directory here(dir.path());
  test::write_file("a.qx", "let x = 1\n");
  // The ranges have to match the text written above: in `let x = 1` the `x` is at 4-5, the `1` at
  // 8-9 and the item at 0-9.
  const TT::structure* str = structure(
      {let(Asttypes::rec_flag::Nonrec, binding(var("x", at(4, 5)), constant(at(8, 9))), at(0, 9))});
  Clflags::binary_annotations = true;
  Zqt_format::save_zqt("a.zqt", "A", Zqt_format::Implementation{str}, "a.qx", env, std::nullopt,
                       std::nullopt);
  const Zqt_format::zqt_infos infos = Zqt_format::read_zqt("a.zqt");
  // An ASSERT because the rest of the test is about environments reduced to summaries; without
  // them a matching output would prove nothing about that path.
  ASSERT_TRUE(infos.use_summaries);
  Zqt2annot::gen_annot("a.annot", infos.source_file, infos.use_summaries, infos.annots);
  EXPECT_EQ(test::read_file("a.annot"),
            "\"a.qx\" 1 0 4 \"a.qx\" 1 0 5\n"
            "type(\n"
            "  int\n"
            ")\n"
            "ident(\n"
            "  def x \"a.qx\" 1 0 9 \"a.qx\" 0 0 -1\n"
            ")\n"
            "\"a.qx\" 1 0 8 \"a.qx\" 1 0 9\n"
            "type(\n"
            "  int\n"
            ")\n");
  // Once the file is written both lists are empty, so a second unit in the same process starts
  // afresh. The last test shows the opposite for the kinds that write no file.
  EXPECT_TRUE(Stypes::annotations().empty());
  EXPECT_TRUE(Stypes::phrases().empty());
}

// let x = 1
// let rec f = x
// module M = struct let z = 1 end
// module _ = struct end
// module rec P = struct end
// Annotated straight after typing, and from its typed-tree file, whose environments are then
// rebuilt from their summaries to find where x was defined.
TEST_F(Zqt2annotTest, TopLevelDefinitionsAndTheirScopes) {
  // `x` is filled in by the call below and must be the same identifier in three places: the
  // pattern, the environment `after_x` and the path used in the body of `f`.
  const Ident::t* x = nullptr;
  const TT::pattern* px = var("x", at(4, 5), &x);
  const Env::t* after_x = with_value(x, at(4, 5), env);
  const TT::structure* inner = structure(
      {let(Asttypes::rec_flag::Nonrec,
           binding(var("z", at(3, 24, 46, 47)), constant(at(3, 24, 50, 51))), at(3, 24, 42, 51))});
  const TT::structure* str = structure({
      let(Asttypes::rec_flag::Nonrec, binding(px, constant(at(8, 9))), at(0, 9)),
      let(Asttypes::rec_flag::Rec,
          binding(var("f", at(2, 10, 18, 19)), ident(Path::ident(x), at(2, 10, 22, 23), after_x)),
          at(2, 10, 10, 23)),
      item(arena.make(
               TT::Tstr_module{.binding = module_binding("M", at(3, 24, 31, 32),
                                                         module_struct(inner, at(3, 24, 35, 55)))}),
           at(3, 24, 24, 55)),
      item(arena.make(TT::Tstr_module{
               .binding = module_binding(std::nullopt, at(4, 56, 63, 64),
                                         module_struct(structure({}), at(4, 56, 67, 77)))}),
           at(4, 56, 56, 77)),
      item(arena.make(TT::Tstr_recmodule{
               .bindings = arena.make_list({module_binding(
                   "P", at(5, 78, 89, 90), module_struct(structure({}), at(5, 78, 93, 103)))})}),
           at(5, 78, 78, 103)),
  });
  in_directory here(dir.path());
  test::write_file("a.qx",
                   "let x = 1\nlet rec f = x\nmodule M = struct let z = 1 end\n"
                   "module _ = struct end\nmodule rec P = struct end\n");
  Clflags::binary_annotations = true;
  Zqt_format::save_zqt("a.zqt", "A", Zqt_format::Implementation{str}, "a.qx", env, std::nullopt,
                       std::nullopt);
  const Zqt_format::zqt_infos infos = Zqt_format::read_zqt("a.zqt");
  ASSERT_TRUE(infos.use_summaries);
  // This run takes the tree from memory with its full environments, so no rebuilding is asked for;
  // the next one takes the tree read back, with the flag from the file. Equal outputs show that
  // saving and rebuilding lose nothing the annotations need.
  Zqt2annot::gen_annot("typed.annot", "a.qx", false, Zqt_format::Implementation{str});
  Zqt2annot::gen_annot("read.annot", infos.source_file, infos.use_summaries, infos.annots);
  EXPECT_EQ(test::read_file("read.annot"), test::read_file("typed.annot"));
  // The start of each scope differs by kind. The plain `let x` is visible from the start of the
  // next item, at 10, while `z`, last in its structure, is visible from its own item's end at 51.
  // The recursive `f` and `P` start with their own items, at 10 and 78. `M` and `_` start at the
  // ends of their items, 55 and 77, even though another item follows.
  EXPECT_EQ(test::read_file("typed.annot"),
            "\"a.qx\" 1 0 4 \"a.qx\" 1 0 5\n"
            "type(\n  int\n)\n"
            "ident(\n  def x \"a.qx\" 2 10 10 \"a.qx\" 0 0 -1\n)\n"
            "\"a.qx\" 1 0 8 \"a.qx\" 1 0 9\n"
            "type(\n  int\n)\n"
            "\"a.qx\" 2 10 18 \"a.qx\" 2 10 19\n"
            "type(\n  int\n)\n"
            "ident(\n  def f \"a.qx\" 2 10 10 \"a.qx\" 0 0 -1\n)\n"
            "\"a.qx\" 2 10 22 \"a.qx\" 2 10 23\n"
            "type(\n  int\n)\n"
            "ident(\n  int_ref x \"a.qx\" 1 0 4 \"a.qx\" 1 0 5\n)\n"
            "\"a.qx\" 3 24 31 \"a.qx\" 3 24 32\n"
            "ident(\n  def M \"a.qx\" 3 24 55 \"a.qx\" 0 0 -1\n)\n"
            "\"a.qx\" 3 24 46 \"a.qx\" 3 24 47\n"
            "type(\n  int\n)\n"
            "ident(\n  def z \"a.qx\" 3 24 51 \"a.qx\" 3 24 55\n)\n"
            "\"a.qx\" 3 24 50 \"a.qx\" 3 24 51\n"
            "type(\n  int\n)\n"
            "\"a.qx\" 4 56 63 \"a.qx\" 4 56 64\n"
            "ident(\n  def _ \"a.qx\" 4 56 77 \"a.qx\" 0 0 -1\n)\n"
            "\"a.qx\" 5 78 89 \"a.qx\" 5 78 90\n"
            "ident(\n  def P \"a.qx\" 5 78 78 \"a.qx\" 0 0 -1\n)\n");
}

// The trees here stand for no source text: the offsets are chosen so that the ranges of the parts
// differ, and an expected scope tells which part it was taken from.
TEST_F(Zqt2annotTest, DefinitionsInExpressionsAndTheirScopes) {
  using Asttypes::rec_flag;
  struct scope_case {
    const char* what;
    const TT::expression* exp;
    std::vector<std::string> idents;
  };
  // The bound constant is at 8-9 and the whole `let` at 0-40. With a body at 13-40, a plain `let`
  // gives the scope 13-40, the body alone, and a recursive one gives 0-40, since the name is
  // visible in its own definition too.
  auto let_in = [&](rec_flag rec, const TT::pattern* p, const TT::expression* body) {
    return expression(
        arena.make(TT::Texp_let{.rec = rec,
                                .bindings = arena.make_list({binding(p, constant(at(8, 9)))}),
                                .body = body}),
        at(0, 40));
  };
  // The function's own parameter identifier has no pattern, and no definition of it is expected;
  // only variables in the cases' patterns are annotated.
  auto function = [&](std::initializer_list<const TT::case_*> cases) {
    return expression(arena.make(TT::Texp_function{.label = tb::nolabel(),
                                                   .param = Ident::create_local("param"),
                                                   .cases = arena.make_list(cases),
                                                   .partial = TT::partial::Total}),
                      at(0, 40));
  };
  // The module's name is visible in the body only, so the scope is 29-30 whether or not there is a
  // name.
  auto letmodule = [&](std::optional<std::string_view> name) {
    return expression(
        arena.make(TT::Texp_letmodule{
            .id = name ? std::optional(Ident::create_local(*name)) : std::nullopt,
            .name = {name ? std::optional(arena.make_string(*name)) : std::nullopt, at(11, 12)},
            .presence = Types::module_presence::Mod_present,
            .mod = module_struct(structure({}), at(15, 25)),
            .body = constant(at(29, 30))}),
        at(0, 30));
  };
  // A case's variables are visible from the guard, if there is one, to the end of the right-hand
  // side. For `c`, a guard at 16-17 and a ghost body at 21-22 join into 16-22, ghost because one
  // end of it is; for `t`, 18-19 and 23-24 give 18-24. Without a guard the scope is the right-hand
  // side alone. The alias `e` comes before the two `d`s because the outer pattern is recorded
  // before those inside it, and both sides of an or-pattern are recorded.
  const std::vector<scope_case> cases = {
      {"let",
       let_in(rec_flag::Nonrec, var("a", at(4, 5)), constant(at(13, 40))),
       {"def a 4-5: 13-40"}},
      {"let rec",
       let_in(rec_flag::Rec, var("a", at(4, 5)), constant(at(13, 40))),
       {"def a 4-5: 0-40"}},
      {"function, guarded and not; variables under aliases and or-patterns",
       function(
           {case_of(var("c", at(9, 10)), constant(at(16, 17)), constant(at(1, 0, 21, 22, true))),
            case_of(alias(pattern(arena.make(TT::Tpat_or{.left = var("d", at(26, 27)),
                                                         .right = var("d", at(30, 31)),
                                                         .row = std::nullopt}),
                                  at(26, 31)),
                          "e", at(25, 36)),
                    std::nullopt, constant(at(40, 41)))}),
       {"def c 9-10: 16-22~", "def e 25-36: 40-41", "def d 26-27: 40-41", "def d 30-31: 40-41"}},
      {"match",
       expression(arena.make(TT::Texp_match{
                      .exp = constant(at(6, 7)),
                      .cases = arena.make_list(
                          {case_of(var("m", at(13, 14)), std::nullopt, constant(at(18, 19)))}),
                      .partial = TT::partial::Total}),
                  at(0, 19)),
       {"def m 13-14: 18-19"}},
      {"try",
       expression(arena.make(TT::Texp_try{
                      .exp = constant(at(4, 5)),
                      .cases = arena.make_list({case_of(var("t", at(11, 12)), constant(at(18, 19)),
                                                        constant(at(23, 24)))})}),
                  at(0, 24)),
       {"def t 11-12: 18-24"}},
      {"let module", letmodule("N"), {"def N 11-12: 29-30"}},
      {"let module _", letmodule(std::nullopt), {"def _ 11-12: 29-30"}},
  };
  for (const scope_case& c : cases) {
    // Annotations pile up across walks, so each case must start from an empty list.
    Stypes::reset();
    walk(c.exp);
    EXPECT_EQ(idents(), c.idents) << c.what;
  }
}

// A use is an int_ref to a declaration written in the source, an ext_ref otherwise (made up by
// the system, or not found).
TEST_F(Zqt2annotTest, UsesOfIdentifiers) {
  const Ident::t* known = Ident::create_local("known");
  const Ident::t* made_up = Ident::create_local("made_up");
  // Both names are bound, and they differ only in where they are declared: `known` has a real
  // range, 2-3, while `made_up` has the location of a whole file, which does not count as a place
  // in the source.
  const Env::t* in =
      with_value(made_up, Location::in_file("a.qx"), with_value(known, at(2, 3), env));
  const Ident::t* m = Ident::create_local("M");
  // The operator is reached through the signature of `M`, so this case checks that a dotted path
  // is resolved to the location of the component, 30-31, and not to that of the module.
  const Env::t* with_m = Env::add_module(
      m, Types::module_presence::Mod_present,
      tb::make(Types::Mty_signature{
          .sig = arena.make_list<const Types::signature_item*>(
              {tb::make(Types::Sig_value{.id = Ident::create_local("+"),
                                         .decl = arena.make(Types::value_description{
                                             .val_type = Predef::type_int,
                                             .val_kind = constant_node<Types::Val_regular>(),
                                             .val_loc = at(30, 31),
                                             .val_attributes = {},
                                             .val_uid = Shape::Uid::internal}),
                                         .vis = Types::visibility::Vis_exported})})}),
      in);
  struct use_case {
    const Path::t* path;
    std::string ident;
  };
  // Operators are written in parentheses with spaces, `mod` included although it is spelled with
  // letters. `unbound` and `N` are in no environment, so they cover the lookups that fail, for a
  // plain name and for a dotted path.
  const std::vector<use_case> cases = {
      {Path::ident(known), "int_ref known 10-11: 2-3"},
      {Path::ident(made_up), "ext_ref made_up 10-11"},
      {Path::ident(Ident::create_local("unbound")), "ext_ref unbound 10-11"},
      {Path::dot(Path::ident(m), "+"), "int_ref M.( + ) 10-11: 30-31"},
      {Path::dot(Path::ident(Ident::create_local("N")), "mod"), "ext_ref N.( mod ) 10-11"},
  };
  for (const use_case& c : cases) {
    Stypes::reset();
    // Each path is used at 10-11 in the same environment, so only the path can change the result.
    walk(ident(c.path, at(10, 11), with_m));
    EXPECT_EQ(idents(), std::vector<std::string>{c.ident});
  }
}

// A summary-only environment finds nothing until rebuilt; one that cannot be rebuilt stops the
// generation, and what was recorded before stays.
TEST_F(Zqt2annotTest, SummaryOnlyEnvironmentsAreRebuiltToResolveUses) {
  const Ident::t* known = Ident::create_local("known");
  const Env::t* full = with_value(known, at(2, 3), env);
  // `reduced` has the summary of `full` but not its contents, as an environment read from a
  // typed-tree file does. `full` itself is left alone and supplies its summary again below.
  const Env::t* reduced = Env::keep_only_summary(full);
  // The tree is the same in both rounds and only the flag changes: without rebuilding the lookup
  // fails and gives an ext_ref, with it the declaration at 2-3 is found.
  for (bool rebuild : {false, true}) {
    Stypes::reset();
    walk(ident(Path::ident(known), at(10, 11), reduced), rebuild);
    EXPECT_EQ(idents(), std::vector<std::string>{rebuild ? "int_ref known 10-11: 2-3"
                                                         : "ext_ref known 10-11"});
  }

  // A copy, so that `reduced` keeps its own summary. The new summary opens a module `Missing` on
  // top of a valid one; no such module can be found, so rebuilding fails at that step. The tree
  // below holds the address of this local, which must outlive the call to gen_annot.
  Env::t opens_missing = *reduced;
  opens_missing.summary =
      Env::make_summary(Env::Summary_open{.previous = full->summary, .path = tb::path("Missing")});
  const TT::structure* str = structure(
      {item(arena.make(TT::Tstr_eval{.exp = ident(Path::ident(known), at(10, 11), &opens_missing),
                                     .attrs = {}}),
            at(10, 11))});
  Stypes::reset();
  // Something recorded beforehand, to show that a failed generation does not clear the lists.
  Stypes::record(Stypes::Ann_call{at(0, 1), Annot::call::Tail});
  EXPECT_THROW(
      Zqt2annot::gen_annot(dir.file("a.annot"), "a.qx", true, Zqt_format::Implementation{str}),
      Envaux::Error);
  // The error comes before anything is written, so not even an empty file is left behind.
  EXPECT_TRUE(dir.entries().empty());
  // Only the call recorded above is there: the environment is rebuilt before the use, or its type,
  // is recorded.
  EXPECT_EQ(Stypes::annotations().size(), 1u);
  // The test records no phrase itself; this one comes from the walk, which had noted the item
  // before its expression failed.
  EXPECT_EQ(Stypes::phrases().size(), 1u);
}

// The parts in their order: of two annotations on one range, the later part's comes first.
TEST_F(Zqt2annotTest, PartialImplementationWritesWhatWasSaved) {
  const TT::structure* str =
      structure({let(Asttypes::rec_flag::Nonrec,
                     binding(var("y", at(14, 15)), constant(at(18, 19))), at(10, 19))});
  array<Zqt_format::binary_part> parts;
  // This expression and the pattern after it share the range 0-1 on purpose, so that the output
  // shows the order of two annotations on one range.
  parts.push_back(Zqt_format::Partial_expression{constant(at(0, 1))});
  // The type is a generic variable, printed as 'a, which tells this annotation apart from the int
  // of the expression.
  parts.push_back(Zqt_format::Partial_pattern{
      TT::pattern_category::Value, pattern(constant_node<TT::Tpat_any>(), at(0, 1),
                                           tb::var(std::nullopt, Btype::generic_level))});
  parts.push_back(Zqt_format::Partial_structure{str});
  // No source name is given, so the outermost scope has no file of its own.
  Zqt2annot::gen_annot(dir.file("p.annot"), std::nullopt, false,
                       Zqt_format::Partial_implementation{parts});
  // Both types at 0-1 come under a single range line, with the pattern's 'a first. The scope of
  // `y` starts at the end of its item, 19, and its end names the file "_none_" because no source
  // name was passed.
  EXPECT_EQ(test::read_file(dir.file("p.annot")),
            "\"a.qx\" 1 0 0 \"a.qx\" 1 0 1\n"
            "type(\n  'a\n)\n"
            "type(\n  int\n)\n"
            "\"a.qx\" 1 0 14 \"a.qx\" 1 0 15\n"
            "type(\n  int\n)\n"
            "ident(\n  def y \"a.qx\" 1 0 19 \"_none_\" 0 0 -1\n)\n"
            "\"a.qx\" 1 0 18 \"a.qx\" 1 0 19\n"
            "type(\n  int\n)\n");
}

// Interfaces and packed units: no file, and what was recorded before stays.
TEST_F(Zqt2annotTest, NothingForInterfacesAndPackedUnits) {
  const TT::signature* sg =
      arena.make(TT::signature{.sig_items = {}, .sig_type = {}, .sig_final_env = env});
  // One value for each kind that yields no annotations; the partial interface holds a real part,
  // so it is not skipped merely for being empty.
  const std::vector<Zqt_format::binary_annots> cases = {
      Zqt_format::Interface{sg},
      Zqt_format::Packed{.sg = {}, .object_files = {"a.zqo"}},
      Zqt_format::Partial_interface{{Zqt_format::Partial_signature{sg}}},
  };
  // One annotation and one phrase are recorded before the loop and not again inside it, so the
  // counts of 1 must hold after each call: a call that cleared the lists or added to them would
  // show at once.
  Stypes::record(Stypes::Ann_call{at(0, 1), Annot::call::Tail});
  Stypes::record_phrase(at(0, 1));
  for (const auto& annots : cases) {
    Zqt2annot::gen_annot(dir.file("i.annot"), "a.qxi", false, annots);
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_EQ(Stypes::annotations().size(), 1u);
    EXPECT_EQ(Stypes::phrases().size(), 1u);
  }
}

}  // namespace
}  // namespace tavik
