// The grammar's helpers: spans of symbols, locations and location stacks, documentation
// comments of let bindings, the desugarings and the syntax errors the grammar raises itself.
#include "tavik/parsing/parser_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/spans.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using namespace Parser;
using namespace Parsetree;

// ---- Spans recorded by the engine ----

// One letter per token, blanks skipped; positions are character offsets.
struct letters_lexer {
  // Each call reads one token: skip blanks, note where the token starts, consume at most one
  // character, then publish the new positions. The recorded spans can only come from the positions
  // stored here, so the order and the final writes matter.
  test_spans::token operator()(Lexing::lexbuf& lb) {
    using test_spans::token;
    const std::string& s = lb.lex_buffer;
    size_t i = lb.lex_curr_pos;
    while (s[i] == ' ') ++i;  // the buffer ends with '\0'
    // The start is taken after the blanks, so they belong to no token: in "  A" the token spans
    // 2-3, not 0-3.
    lb.lex_start_pos = i;
    token t = token::END();
    // At the end of the buffer nothing is consumed: END keeps an empty span there, and a further
    // call gives END again at the same place.
    if (i < s.size()) {
      switch (s[i++]) {
        case 'A': t = token::A(); break;
        case 'B': t = token::B(); break;
        case 'C': t = token::C(); break;
        case 'D': t = token::D(); break;
        case 'E': t = token::E(); break;
        // Any other character, not just ';', is read as SEMI, so a mistyped letter in a test input
        // becomes a separator instead of a lexer failure.
        default: t = token::SEMI(); break;
      }
    }
    lb.lex_curr_pos = i;
    // The plain indices and the position records are kept in step. Only the offsets are written;
    // the other position fields stay as the buffer was created.
    lb.lex_start_p.char_offset = static_cast<int64_t>(lb.lex_start_pos);
    lb.lex_curr_p.char_offset = static_cast<int64_t>(i);
    return t;
  }
};

// A symbol that derived no token spans nothing at the end of the symbol before it (the initial
// position at the start of the input); the symbol start of a rule skips such symbols, also a
// nonterminal made only of them.
TEST(Parser_spans, SymbolsThatDerivedNoToken) {
  // An entry of the trail reads label:start-end/symbol start. In "A ; B" the tokens lie at 0-1,
  // 2-3 and 4-5, so 5:3-5/4 is a rule that starts at 3, right after ';', ends at 5, and has its
  // symbol start at 4, where B begins.
  const struct {
    const char* input;
    const char* trail;
  } cases[] = {
      // the first two symbols are empty, at the initial position
      {"  A", "4:0-3/2 "},
      // an empty symbol in the middle
      {"C A", "4:0-3/0 "},
      // an empty symbol first, then a token
      {"  E A", "4:0-5/2 "},
      // `pair` derived nothing: the rule starts at the end of ';' but its symbol start is B's
      {"A ; B", "4:0-1/0 11:3-3/3 5:3-5/4 "},
      // an empty symbol last: the rule ends where D ends
      {"D ; D C", "6:0-1/0 6:4-7/4 "},
  };
  for (const auto& c : cases) {
    // The trail is shared by all the cases and grows as a parse runs, so it must be emptied first
    // or the entries of the previous case would stand in front.
    test_spans::trail.clear();
    Lexing::lexbuf lb = Lexing::from_string(c.input);
    test_spans::phrase(letters_lexer{}, lb);
    EXPECT_EQ(test_spans::trail, c.trail) << c.input;
  }
}

// ---- Helpers ----

class Parser_support : public test::Fresh_state {
 protected:
  // Test positions differ in their offset alone, so two numbers are enough to name a span or a
  // location.
  static Lexing::position pos(int32_t offset) { return {interned_string("a.qx"), 1, 0, offset}; }
  static span sp(int64_t a, int64_t b) { return {pos(a), pos(b)}; }
  // The last member of a location is its ghost flag. Comparing with real() or ghost() therefore
  // checks the flag as well as both ends.
  static Location::t real(int64_t a, int64_t b) { return {pos(a), pos(b), false}; }
  static Location::t ghost(int64_t a, int64_t b) { return {pos(a), pos(b), true}; }

  // Test nodes are made in the arena that Ast_helper hands out, not in one owned by the fixture.
  Arena& arena() { return Ast_helper::arena(); }
  arena_string text(std::string_view t) { return arena().make_string(t); }

  // The text is the literal as written, sign included, and the suffix is a separate optional
  // character, so a test can see whether each survives a rewrite.
  const expression* int_at(const char* literal, std::optional<char> suffix, const Location::t& l) {
    return Ast_helper::Expression::constant(Ast_helper::Constant::integer(text(literal), suffix), {.loc = l});
  }
  const expression* float_at(const char* literal, const Location::t& l) {
    return Ast_helper::Expression::constant(Ast_helper::Constant::float_(text(literal)), {.loc = l});
  }
  // The name goes through the path parser, so a dotted name gives a dotted identifier. The
  // identifier and the expression around it get the same location.
  const expression* var_at(const char* name, const Location::t& l) {
    return Ast_helper::Expression::ident({Longident::parse(arena(), name), l}, {.loc = l});
  }
  // The payload is empty and the name sits at 0-0, because the tests that use these attributes
  // compare only names and their order.
  const attribute* attr(const char* name) {
    return Ast_helper::Attribute::mk(mkrhs(text(name), sp(0, 0)), arena().make(Payload_structure{.items = {}}));
  }
  // Joins the names with single blanks in list order, so one string comparison checks both
  // presence and order; an empty list gives an empty string.
  static std::string names(attributes as) {
    std::string out;
    for (const attribute* a : as) out += (out.empty() ? "" : " ") + std::string(a->attr_name.txt);
    return out;
  }
  // The name of an identifier expression.
  static std::string ident_of(const expression* e) {
    // Another kind of expression yields a text that matches no expected name, so the test fails
    // with a readable message instead of reading through a null pointer.
    const auto* id = dyn_as<Pexp_ident>(e->pexp_desc);
    return id ? lid_text(id->lid.txt) : "(not an identifier)";
  }

  // Built directly from a childless description, with an empty location stack and no attributes,
  // so that whatever a relocation adds stands out.
  const expression* exp_at(const Location::t& l) {
    return arena().make(expression{.pexp_desc = constant_node<Pexp_unreachable>(), .pexp_loc = l, .pexp_loc_stack = {}, .pexp_attributes = {}});
  }

  // Rebuilds the written form by recursion over the three kinds of path: F applied to M.X is an
  // application whose argument is a dotted path, and prints as "F(M.X)".
  static std::string lid_text(const Longident::t* id) {
    switch (id->kind) {
      case Longident::Lid_simple::kind_v: return std::string(as<Longident::Lid_simple>(id)->name);
      case Longident::Lid_dot::kind_v: {
        const auto* d = as<Longident::Lid_dot>(id);
        // The separating dot is added even when the name itself begins with one, so prefix M.N
        // with the name ".%[]" prints as "M.N..%[]", two dots in a row.
        return lid_text(d->prefix) + "." + std::string(d->name);
      }
      case Longident::Lid_apply::kind_v: {
        const auto* a = as<Longident::Lid_apply>(id);
        return lid_text(a->functor) + "(" + lid_text(a->argument) + ")";
      }
    }
    return "?";
  }
};

// The rows share one text and one span, so only the ghost flag tells the helpers apart. The
// loc_map row starts from a ghost location to show that mapping the value carries the flag over,
// while make_ghost starts from a real one to show that it is changed.
TEST_F(Parser_support, LocationsRealAndGhost) {
  const span s = sp(3, 7);
  EXPECT_EQ(make_loc(s), real(3, 7));
  EXPECT_EQ(ghost_loc(s), ghost(3, 7));
  const arena_string x = arena().make_string("x");
  const struct {
    const char* what;
    str value;
    Location::t loc;
  } cases[] = {
      {"mkrhs", mkrhs(x, s), real(3, 7)},
      {"ghrhs", ghrhs(x, s), ghost(3, 7)},
      {"ghloc", ghloc(s, x), ghost(3, 7)},
      {"make_ghost", make_ghost(mkrhs(x, s)), ghost(3, 7)},
      {"loc_map", loc_map([](arena_string v) { return v; }, ghrhs(x, s)), ghost(3, 7)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.loc, c.loc) << c.what;
    EXPECT_EQ(c.value.txt, "x") << c.what;
  }
}

// Relocation pushes the former location, most recent first, unless it was ghost; the node's
// description and attributes are shared.
TEST_F(Parser_support, RelocationAndTheLocationStack) {
  // The node moves from 1-2 to 0-3 and then to 0-5. Each step pushes the location it replaces, so
  // the stack ends as 0-3, 1-2.
  const expression* e = exp_at(real(1, 2));
  const expression* once = reloc_exp(sp(0, 3), e);
  const expression* twice = reloc_exp(sp(0, 5), once);
  EXPECT_EQ(twice->pexp_loc, real(0, 5));
  ASSERT_EQ(twice->pexp_loc_stack.size(), 2u);
  EXPECT_EQ(twice->pexp_loc_stack[0], real(0, 3));
  EXPECT_EQ(twice->pexp_loc_stack[1], real(1, 2));
  // Compares pointers: both relocated copies still refer to the very description node of the first
  // expression.
  EXPECT_EQ(twice->pexp_desc, e->pexp_desc);
  EXPECT_EQ(e->pexp_loc_stack.size(), 0u);  // the original is untouched

  // Same move as the first step above, but from a ghost 1-2: the location is replaced and nothing
  // is pushed.
  const expression* from_ghost = reloc_exp(sp(0, 3), exp_at(ghost(1, 2)));
  EXPECT_EQ(from_ghost->pexp_loc, real(0, 3));
  EXPECT_EQ(from_ghost->pexp_loc_stack.size(), 0u);

  // Patterns and types have relocation functions of their own, so the rule is checked for each: a
  // pattern with a real location here, a type with a ghost one below.
  const pattern* p = arena().make(pattern{.ppat_desc = constant_node<Ppat_any>(), .ppat_loc = real(1, 2),
                                          .ppat_loc_stack = {}, .ppat_attributes = {}});
  const pattern* rp = reloc_pat(sp(0, 3), p);
  ASSERT_EQ(rp->ppat_loc_stack.size(), 1u);
  EXPECT_EQ(rp->ppat_loc_stack[0], real(1, 2));
  // The ghost type already has 1-1 on its stack, which separates skipping the push from clearing
  // the stack.
  const core_type* t = arena().make(core_type{.ptyp_desc = constant_node<Ptyp_any>(), .ptyp_loc = ghost(1, 2),
                                              .ptyp_loc_stack = push_loc(real(1, 1), {}), .ptyp_attributes = {}});
  const core_type* rt = reloc_typ(sp(0, 3), t);
  EXPECT_EQ(rt->ptyp_loc, real(0, 3));
  ASSERT_EQ(rt->ptyp_loc_stack.size(), 1u);  // the ghost location dropped, the stack kept
  EXPECT_EQ(rt->ptyp_loc_stack[0], real(1, 1));
}

TEST_F(Parser_support, IdentifiersDerivedFromALocatedOne) {
  // Only the last component is kept, and the location is carried over unchanged: it still covers
  // the whole path at 2-7 and stays ghost.
  const lid dotted{Longident::parse(arena(), "M.N.x"), ghost(2, 7)};
  const str last = loc_last(dotted);
  EXPECT_EQ(last.txt, "x");
  EXPECT_EQ(last.loc, ghost(2, 7));
  // The opposite direction: a located plain string becomes a one-component path at the same
  // location.
  const lid simple = loc_lident(mkrhs(arena().make_string("y"), sp(1, 2)));
  EXPECT_EQ(lid_text(simple.txt), "y");
  EXPECT_EQ(simple.txt->kind, Longident::Lid_simple::kind_v);
  EXPECT_EQ(simple.loc, real(1, 2));
}

TEST_F(Parser_support, NegatedLiteralTexts) {
  // Negation works on the text, not on a value: one leading '-' is removed if there is one,
  // otherwise one is added. So "--2" loses a single sign, the empty text becomes "-", and
  // hexadecimal or fractional digits pass through untouched.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "-1"}, {"-1", "1"}, {"1.5", "-1.5"}, {"-0x1F", "0x1F"}, {"", "-"}, {"--2", "-2"},
  };
  for (auto [text, negated] : cases) EXPECT_EQ(neg_string(text), negated) << text;
}

TEST_F(Parser_support, IndexingOperatorNames) {
  using enum bracket_kind;
  using enum index_arity;
  // The bracket kind chooses the module, and for braces the arity chooses the submodule, from
  // Array1 to Array3 and then Genarray. Assignment turns get into set, and the unsafe flag puts
  // "unsafe_" in front: braces with two indices, assigned, unsafe, give
  // Bigarray.Array2.unsafe_set.
  const struct {
    bool unsafe;
    bool assign;
    bracket_kind kind;
    index_arity arity;
    const char* name;
  } builtin[] = {
      {false, false, Parens, One_index, "Array.get"},
      {true, false, Parens, One_index, "Array.unsafe_get"},
      {false, true, Brackets, One_index, "String.set"},
      {true, true, Brackets, One_index, "String.unsafe_set"},
      {false, false, Braces, One_index, "Bigarray.Array1.get"},
      {true, true, Braces, Two_indices, "Bigarray.Array2.unsafe_set"},
      {false, false, Braces, Three_indices, "Bigarray.Array3.get"},
      {false, true, Braces, Many_indices, "Bigarray.Genarray.set"},
  };
  for (const auto& c : builtin) {
    // The choice of the unsafe variant is not an argument of the call but a global flag, so it has
    // to be set before the name is built.
    Clflags::unsafe = c.unsafe;
    const lid id = builtin_arraylike_name(sp(0, 9), c.assign, c.kind, c.arity);
    EXPECT_EQ(lid_text(id.txt), c.name);
    EXPECT_EQ(id.loc, ghost(0, 9)) << c.name;
  }
  // The last row happens to leave the flag off, but the user operators below should not depend on
  // the order of the table.
  Clflags::unsafe = false;

  // A user operator's name is a dot, the operator characters, the bracket pair, ";.." inside the
  // brackets when there are several indices, and "<-" at the end for an assignment. So "%" with
  // braces, many indices and assignment gives ".%{;..}<-".
  const struct {
    bool path;
    bool assign;
    bracket_kind kind;
    index_arity arity;
    const char* name;
  } user[] = {
      {false, false, Parens, One_index, ".%()"},
      {false, false, Braces, One_index, ".%{}"},
      {false, false, Brackets, One_index, ".%[]"},
      {false, false, Parens, Many_indices, ".%(;..)"},
      {false, true, Parens, One_index, ".%()<-"},
      {false, true, Braces, Many_indices, ".%{;..}<-"},
      {true, false, Brackets, One_index, "M.N..%[]"},
  };
  for (const auto& c : user) {
    std::optional<const Longident::t*> path;
    // Without a path the optional stays empty and the name is a single component; with one, the
    // operator name is appended to it as the last component.
    if (c.path) path = Longident::parse(arena(), "M.N");
    const lid id = user_indexing_operator_name(sp(0, 9), path, "%", c.assign, c.kind, c.arity);
    EXPECT_EQ(lid_text(id.txt), c.name);
    EXPECT_EQ(id.loc, ghost(0, 9)) << c.name;
  }
}

// Each raiser raises its error kind with real locations made from the spans it was given.
TEST_F(Parser_support, SyntaxErrorRaisers) {
  // Runs the action and returns the error by value, since the exception object does not outlive
  // its handler. An exception of another type is not caught here and ends the test.
  auto raised = [](const std::function<void()>& f) -> Syntaxerr::error {
    try {
      f();
    } catch (const Syntaxerr::Error& e) {
      return e.err();
    }
    ADD_FAILURE() << "nothing raised";
    // Reached only after the failure above was recorded; the caller needs some error value to go
    // on with.
    return Syntaxerr::Generic_syntax_error{Location::none};
  };
  // A fatal assertion cannot be used in a lambda that returns a value, so the check only records a
  // failure. With the wrong kind of error, std::get then throws and the test ends there.
  auto unclosed_of = [&](const std::function<void()>& f) {
    Syntaxerr::error e = raised(f);
    EXPECT_TRUE(std::holds_alternative<Syntaxerr::Unclosed_delimiter>(e));
    return std::get<Syntaxerr::Unclosed_delimiter>(e);
  };

  // The error's main location is the opening delimiter at 0-1, and the closing one has its own
  // field. The report test relies on that split: it prints the main message at the closing
  // location and the opening one as a sub-message.
  Syntaxerr::Unclosed_delimiter u = unclosed_of([] { unclosed("(", sp(0, 1), ")", sp(5, 6)); });
  EXPECT_EQ(u.loc, real(0, 1));
  EXPECT_EQ(u.opening, "(");
  EXPECT_EQ(u.closing_loc, real(5, 6));
  EXPECT_EQ(u.closing, ")");

  // The indexing form takes a bracket kind instead of two texts and must derive the matching pair
  // from it, so each of the three kinds is tried.
  const struct {
    bracket_kind kind;
    const char* opening;
    const char* closing;
  } brackets[] = {{bracket_kind::Parens, "(", ")"}, {bracket_kind::Braces, "{", "}"}, {bracket_kind::Brackets, "[", "]"}};
  for (const auto& b : brackets) {
    u = unclosed_of([&] { indexop_unclosed_error(sp(2, 4), b.kind, sp(8, 9)); });
    EXPECT_EQ(u.loc, real(2, 4));
    EXPECT_EQ(u.opening, b.opening);
    EXPECT_EQ(u.closing_loc, real(8, 9));
    EXPECT_EQ(u.closing, b.closing);
  }

  Syntaxerr::error e = raised([] { expecting(sp(3, 4), "pattern"); });
  ASSERT_TRUE(std::holds_alternative<Syntaxerr::Expected_item>(e));
  EXPECT_EQ(std::get<Syntaxerr::Expected_item>(e).loc, real(3, 4));
  EXPECT_EQ(std::get<Syntaxerr::Expected_item>(e).what, "pattern");

  // Takes the same arguments as expecting but raises a different alternative, which is what makes
  // the report say "not expected" instead of "expected".
  e = raised([] { not_expecting(sp(3, 4), "nonrec flag"); });
  ASSERT_TRUE(std::holds_alternative<Syntaxerr::Unexpected_item>(e));
  EXPECT_EQ(std::get<Syntaxerr::Unexpected_item>(e).loc, real(3, 4));
  EXPECT_EQ(std::get<Syntaxerr::Unexpected_item>(e).what, "nonrec flag");

  // The raiser without arguments has no span to locate an error with, so it throws a different
  // exception type from the raisers above.
  EXPECT_THROW(syntax_error(), Syntaxerr::Escape_error);
}

// The flag is read when the identifier is built.
TEST_F(Parser_support, FunctorApplicationsInPaths) {
  // The argument is itself dotted, so the printed result shows that the application wraps a whole
  // path and not just its last name.
  const Longident::t* f = Longident::parse(arena(), "F");
  const Longident::t* x = Longident::parse(arena(), "M.X");
  EXPECT_EQ(lid_text(lapply(sp(0, 6), f, x)), "F(M.X)");
  // The same call with the same paths is now rejected, at the span of the whole application,
  // because only the flag differs.
  Clflags::applicative_functors = false;
  try {
    lapply(sp(0, 6), f, x);
    ADD_FAILURE() << "accepted";
  } catch (const Syntaxerr::Error& err) {
    ASSERT_TRUE(std::holds_alternative<Syntaxerr::Unsupported_applicative_path>(err.err()));
    EXPECT_EQ(std::get<Syntaxerr::Unsupported_applicative_path>(err.err()).loc, real(0, 6));
  }
  Clflags::applicative_functors = true;
}

// The first unsupported piece, in written order, decides the message and its location.
TEST_F(Parser_support, PackageTypes) {
  // One node serves as manifest, parameter and both sides of a constraint. Its own location,
  // 30-31, matches no expected error location, so blaming the wrong node would show.
  const core_type* any = arena().make(core_type{.ptyp_desc = constant_node<Ptyp_any>(), .ptyp_loc = real(30, 31),
                                                .ptyp_loc_stack = {}, .ptyp_attributes = {}});
  const lid s_id{Longident::parse(arena(), "S"), real(10, 11)};
  const lid t_id{Longident::parse(arena(), "t"), real(20, 21)};
  const attributes attrs = arena().make_list<const attribute*>(
      {arena().make(attribute{.attr_name = mkrhs(arena().make_string("a"), sp(40, 41)),
                              .attr_payload = arena().make(Payload_structure{.items = {}}),
                              .attr_loc = real(39, 42)})});
  const module_type* ident = arena().make(
      module_type{.pmty_desc = arena().make(Pmty_ident{.lid = s_id}), .pmty_loc = real(10, 11), .pmty_attributes = attrs});
  const core_type* param = any;
  enum variant { fine, params, cstrs, private_, subst };
  // Starts from a declaration that is accepted and spoils at most one thing in it. The declaration
  // spans from `at` to `at` + 5, so the location of an error tells which constraint was blamed.
  auto decl = [&](variant v, int64_t at) {
    type_declaration d{.ptype_name = mkrhs(arena().make_string("t"), sp(at, at + 1)),
                       .ptype_params = {},
                       .ptype_cstrs = {},
                       .ptype_kind = constant_node<Ptype_abstract>(),
                       .ptype_private = Asttypes::private_flag::Public,
                       .ptype_manifest = any,
                       .ptype_attributes = {},
                       .ptype_loc = real(at, at + 5)};
    if (v == params)
      d.ptype_params = arena().make_list<std::pair<const core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>(
          {{param, {Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}}});
    if (v == cstrs)
      d.ptype_cstrs = arena().make_list<std::tuple<const core_type*, const core_type*, Location::t>>({{any, any, real(0, 1)}});
    if (v == private_) d.ptype_private = Asttypes::private_flag::Private;
    const type_declaration* td = arena().make(std::move(d));
    // A substitution holds an otherwise good declaration; only the kind of the constraint node is
    // wrong. The casts give both returns one type, which the deduced return type of the lambda
    // requires.
    if (v == subst) return static_cast<const with_constraint*>(arena().make(Pwith_typesubst{.lid = t_id, .decl = td}));
    return static_cast<const with_constraint*>(arena().make(Pwith_type{.lid = t_id, .decl = td}));
  };
  // The whole `with` node lies at 0-50, apart from the identifier at 10-11 and the declarations
  // from 20 on, so an error about the node can be told from one about a declaration.
  auto with = [&](const module_type* inner, std::initializer_list<const with_constraint*> cs) {
    return arena().make(module_type{.pmty_desc = arena().make(Pmty_with{.mty = inner, .constraints = arena().make_list(cs)}),
                                    .pmty_loc = real(0, 50),
                                    .pmty_attributes = attrs});
  };

  // A bare identifier is the smallest package type: the path itself, no constraints, and the
  // attributes of the module type.
  package_type_parts plain = package_type_of_module_type(ident);
  EXPECT_EQ(plain.id.txt, s_id.txt);
  EXPECT_EQ(plain.constraints.size(), 0u);
  EXPECT_EQ(plain.attrs.size(), 1u);
  package_type_parts two = package_type_of_module_type(with(ident, {decl(fine, 20), decl(fine, 25)}));
  EXPECT_EQ(two.id.loc, real(10, 11));
  ASSERT_EQ(two.constraints.size(), 2u);
  // A constraint comes out as a pair of the type's path and its manifest; both are compared as
  // pointers, so the nodes are passed on and not rebuilt.
  EXPECT_EQ(two.constraints[0].first.txt, t_id.txt);
  EXPECT_EQ(two.constraints[1].second, any);
  // The identifier and the `with` node around it each carry one attribute; a single one in the
  // result shows that the two lists are not joined.
  EXPECT_EQ(two.attrs.size(), 1u);

  const module_type* sig = arena().make(module_type{
      .pmty_desc = arena().make(Pmty_signature{.items = {}}), .pmty_loc = real(5, 9), .pmty_attributes = {}});
  // A wrong shape or a substitution is located at the whole module type, a bad declaration at that
  // declaration. In "parameters" the declarations start at 20 (good), 25 (parametrized) and 30
  // (private), so the error is at 25-30; in "private" the private one comes first, and its message
  // wins over the parameters after it.
  const struct {
    const char* what;
    const module_type* mty;
    Location::t loc;
    const char* reason;
  } bad[] = {
      {"a signature", sig, real(5, 9), "only module type identifier and 'with type' constraints are supported"},
      {"with on a signature", with(sig, {decl(fine, 20)}), real(0, 50),
       "only module type identifier and 'with type' constraints are supported"},
      {"parameters", with(ident, {decl(fine, 20), decl(params, 25), decl(private_, 30)}), real(25, 30),
       "parametrized types are not supported"},
      {"constraints", with(ident, {decl(cstrs, 20)}), real(20, 25), "constrained types are not supported"},
      {"private", with(ident, {decl(private_, 20), decl(params, 25)}), real(20, 25), "private types are not supported"},
      {"substitution", with(ident, {decl(subst, 20)}), real(0, 50), "only 'with type t =' constraints are supported"},
  };
  for (const auto& c : bad) {
    try {
      package_type_of_module_type(c.mty);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Syntaxerr::Error& e) {
      ASSERT_TRUE(std::holds_alternative<Syntaxerr::Bad_package_type>(e.err())) << c.what;
      const auto& b = std::get<Syntaxerr::Bad_package_type>(e.err());
      EXPECT_EQ(b.loc, c.loc) << c.what;
      EXPECT_EQ(b.reason, c.reason) << c.what;
    }
  }
}

// A binding's documentation and floating text are looked up when first used; the first binding
// of a let takes no text. Groups keep the last binding first; a pun needs an extension name.
TEST_F(Parser_support, LetBindings) {
  using namespace Docstrings;
  // A comment's own location plays no part in finding it: `before` lies at 0-5 but is filed under
  // position 10, where the binding starts.
  docstring* before = docstring_of("before", real(0, 5));
  docstring* after = docstring_of("after", real(30, 35));
  docstring* floating = docstring_of("floating", real(0, 5));
  for (docstring* d : {before, after, floating}) register_(d);
  // The binding below spans 10-20, so its leading comment and floating text are filed under 10 and
  // its trailing comment under 20.
  set_pre_docstrings(pos(10), {before});
  set_post_docstrings(pos(20), {after});
  set_floating_docstrings(pos(10), {floating});

  const pattern* p = arena().make(pattern{.ppat_desc = constant_node<Ppat_any>(), .ppat_loc = real(14, 15),
                                          .ppat_loc_stack = {}, .ppat_attributes = {}});
  const expression* e = exp_at(real(18, 20));
  // The leading true marks the first binding of a let, and the later false that follows the
  // expression says that it is not a pun.
  const pending_binding* first = mklb(true, sp(10, 20), p, e, false, {});
  EXPECT_EQ(first->lb_loc, real(10, 20));
  // Empty although floating text is filed at this very start position. Forcing the text also
  // leaves the documentation lookup undone, as the next check shows.
  EXPECT_EQ(first->lb_text.force().size(), 0u);
  EXPECT_EQ(before->attachment, attachment_t::Not_attached);  // nothing looked up yet
  const docs& d = first->lb_docs.force();
  EXPECT_EQ(d.before, std::optional<docstring*>(before));
  EXPECT_EQ(d.after, std::optional<docstring*>(after));
  // Forcing the documentation attaches the comments before and after but not the floating one, so
  // that one is still free for the binding below.
  EXPECT_EQ(floating->attachment, attachment_t::Not_attached);

  // Everything but the first flag is the same as before, so finding the floating text now is due
  // to that flag alone.
  const pending_binding* later = mklb(false, sp(10, 20), p, e, false, {});
  ASSERT_EQ(later->lb_text.force().size(), 1u);
  EXPECT_EQ(later->lb_text.force()[0], floating);

  // Adding puts the new binding at the head of the linked list: `later`, then `first`, then null.
  // The recursion flag stays the one given when the group was made.
  const pending_bindings* g = addlb(mklbs(std::nullopt, Asttypes::rec_flag::Rec, first), later);
  EXPECT_EQ(g->lbs_rec, Asttypes::rec_flag::Rec);
  EXPECT_EQ(g->lbs_bindings->head, later);
  EXPECT_EQ(g->lbs_bindings->tail->head, first);
  EXPECT_EQ(g->lbs_bindings->tail->tail, nullptr);

  const pending_binding* pun = mklb(false, sp(22, 23), p, e, true, {});
  // The check is made both when a group is started and when it is extended, so a pun cannot enter
  // a plain let as a later binding either.
  EXPECT_THROW(mklbs(std::nullopt, Asttypes::rec_flag::Nonrec, pun), Syntaxerr::Escape_error);
  EXPECT_THROW(addlb(g, pun), Syntaxerr::Escape_error);
  // With the extension name the same pun is accepted by both functions.
  const pending_bindings* ext = mklbs(mkrhs(arena().make_string("ext"), sp(4, 7)), Asttypes::rec_flag::Nonrec, pun);
  EXPECT_EQ(addlb(ext, pun)->lbs_bindings->tail->head, pun);
}

// A sign folds into a literal of its kind; otherwise it applies the prefix operator, an
// identifier at the operator's real location.
TEST_F(Parser_support, SignsOnLiterals) {
  const span op = sp(0, 1);
  // The undotted signs fold into integer and float literals, the dotted ones into floats only:
  // "-." before an integer becomes an application of "~-.". Folding toggles the sign in the text,
  // so "-" before "-1" gives "1", and a plus leaves the literal as it is.
  const struct {
    const char* sign;
    const char* arg;  // "i<text>" an integer literal, "f<text>" a float one, else a variable
    const char* result;
  } cases[] = {
      {"-", "i1", "int -1 l"},      {"-", "i-1", "int 1 l"},   {"-", "f1.5", "float -1.5"},
      {"-.", "f1.5", "float -1.5"}, {"-.", "i1", "apply ~-."}, {"-", "x", "apply ~-"},
      {"+", "i1", "same"},          {"+", "f2.", "same"},      {"+.", "f2.", "same"},
      {"+.", "i1", "apply ~+."},    {"+", "x", "apply ~+"},
  };
  for (const auto& c : cases) {
    const Location::t at = real(2, 5);
    // The first letter of the argument selects its kind, so a variable in the table must not begin
    // with 'i' or 'f'. Integers get the suffix 'l' to show that folding keeps it.
    const expression* arg = c.arg[0] == 'i'   ? int_at(c.arg + 1, 'l', at)
                            : c.arg[0] == 'f' ? float_at(c.arg + 1, at)
                                              : var_at(c.arg, at);
    const bool minus = c.sign[0] == '-';
    const expression_desc* d = minus ? mkuminus(op, c.sign, arg) : mkuplus(op, c.sign, arg);
    std::string got;
    // Tested first, because an unchanged literal is a constant too and would otherwise be printed
    // as one. The comparison is by pointer: a plus must return the argument's own description, not
    // an equal copy.
    if (d == arg->pexp_desc) {
      got = "same";
    } else if (const auto* k = dyn_as<Pexp_constant>(d)) {
      if (const auto* i = dyn_as<PConst_int>(k->value))
        got = "int " + i->literal.str() + (i->suffix ? std::string(" ") + *i->suffix : "");
      if (const auto* f = dyn_as<PConst_float>(k->value)) got = "float " + f->literal.str();
    } else if (const auto* app = dyn_as<Pexp_apply>(d)) {
      got = "apply " + ident_of(app->fn);
      // The operator at 0-1 and the argument at 2-5 have different locations, so an identifier
      // placed at the argument would be noticed.
      EXPECT_EQ(app->fn->pexp_loc, real(0, 1)) << c.sign << c.arg;
      ASSERT_EQ(app->args.size(), 1u);
      EXPECT_EQ(app->args[0].second, arg);
      EXPECT_EQ(app->args[0].first->kind, Asttypes::Nolabel::kind_v);
    }
    EXPECT_EQ(got, c.result) << c.sign << " " << c.arg;
  }
  // An infix operator arrives as a finished expression with its own location, 2-3, and becomes the
  // function; the operands follow, left then right.
  const expression_desc* infix = mkinfix(var_at("a", real(0, 1)), mkexpvar(sp(2, 3), text("+")), var_at("b", real(4, 5)));
  const auto* app = as<Pexp_apply>(infix);
  EXPECT_EQ(ident_of(app->fn), "+");
  EXPECT_EQ(app->fn->pexp_loc, real(2, 3));
  ASSERT_EQ(app->args.size(), 2u);
  EXPECT_EQ(ident_of(app->args[1].second), "b");
}

// `[e1; e2]` closed by `]` at 6-7: each cell spans from its element to the end of `]`, ghost.
TEST_F(Parser_support, ListLiteralsGetGhostTails) {
  const expression* e1 = var_at("a", real(1, 2));
  const expression* e2 = var_at("b", real(4, 5));
  // Returns a description and a span instead of a finished expression, leaving the caller to build
  // the outer node. The span runs from the first element to the end of the bracket: 1 to 7.
  auto [desc, whole] = mktailexp(sp(6, 7), arena().make_list({e1, e2}));
  EXPECT_EQ(whole, sp(1, 7));
  // Walks one cons cell: its "::", its tuple, and returns the tail.
  auto cell = [&](const expression_desc* d, const expression* head, const Location::t& l) -> const expression* {
    const auto* cons = as<Pexp_construct>(d);
    EXPECT_EQ(lid_text(cons->lid.txt), "::");
    EXPECT_EQ(cons->lid.loc, l);
    const expression* tuple = *cons->arg;
    // The constructor name and the pair it is applied to share the location of the cell.
    EXPECT_EQ(tuple->pexp_loc, l);
    const auto& exps = as<Pexp_tuple>(tuple->pexp_desc)->exps;
    EXPECT_EQ(exps[0], head);
    return exps[1];
  };
  // The cells shrink from the left: 1-7 from the first element, 4-7 from the second, and 6-7 for
  // the final "[]", which is the span of the bracket alone.
  const expression* tail = cell(desc, e1, ghost(1, 7));
  EXPECT_EQ(tail->pexp_loc, ghost(4, 7));
  const expression* nil = cell(tail->pexp_desc, e2, ghost(4, 7));
  EXPECT_EQ(nil->pexp_loc, ghost(6, 7));
  const auto* end = as<Pexp_construct>(nil->pexp_desc);
  EXPECT_EQ(lid_text(end->lid.txt), "[]");
  EXPECT_EQ(end->lid.loc, ghost(6, 7));
  EXPECT_FALSE(end->arg.has_value());

  // With no element to start from, the span is that of the closing bracket and the description is
  // "[]" itself.
  auto [empty, empty_span] = mktailexp(sp(6, 7), {});
  EXPECT_EQ(empty_span, sp(6, 7));
  EXPECT_EQ(lid_text(as<Pexp_construct>(empty)->lid.txt), "[]");

  const pattern* p = mkpatvar(sp(1, 2), text("x"));
  // The pattern version follows the same rules. With x at 1-2 and the bracket at 3-4, the only
  // cell is 1-4 and the final "[]" is 3-4.
  auto [pdesc, pspan] = mktailpat(sp(3, 4), arena().make_list({p}));
  EXPECT_EQ(pspan, sp(1, 4));
  const auto* pcons = as<Ppat_construct>(pdesc);
  EXPECT_EQ(pcons->lid.loc, ghost(1, 4));
  // In a pattern the constructor's argument is a pair, and the tuple is its second part; in an
  // expression the argument is the tuple directly.
  const pattern* ptuple = pcons->arg->second;
  EXPECT_EQ(ptuple->ppat_loc, ghost(1, 4));
  const pattern* pnil = as<Ppat_tuple>(ptuple->ppat_desc)->pats[1];
  EXPECT_EQ(pnil->ppat_loc, ghost(3, 4));
  EXPECT_EQ(lid_text(as<Ppat_construct>(pnil->ppat_desc)->lid.txt), "[]");

  // The written "::" has the real location of its token.
  EXPECT_EQ(as<Pexp_construct>(mkexp_cons(sp(0, 9), sp(3, 5), e1)->pexp_desc)->lid.loc, real(3, 5));
}

TEST_F(Parser_support, IndexingOperatorApplications) {
  // The expected names are the checked accessors, and the flag is read from global state, so it is
  // set explicitly.
  Clflags::unsafe = false;
  const expression* a = var_at("a", real(0, 1));
  const expression* i = var_at("i", real(3, 4));
  const expression* v = var_at("v", real(9, 10));
  const span s = sp(0, 10);
  // Prints the operator and its arguments on one line, an array as its length and whether its
  // location is ghost. Along the way it checks that the application is real and its function name
  // ghost, both at the full span.
  auto args_of = [&](const expression* e) {
    const auto* app = as<Pexp_apply>(e->pexp_desc);
    EXPECT_EQ(e->pexp_loc, real(0, 10));
    EXPECT_EQ(app->fn->pexp_loc, ghost(0, 10));
    std::string out = ident_of(app->fn);
    for (const auto& [label, arg] : app->args) {
      EXPECT_EQ(label->kind, Asttypes::Nolabel::kind_v);
      if (const auto* arr = dyn_as<Pexp_array>(arg->pexp_desc))
        out += " [" + std::to_string(arr->exps.size()) +
               (arg->pexp_loc.ghost() ? " ghost]" : " real]");
      else
        out += " " + ident_of(arg);
    }
    return out;
  };
  auto tuple = [&](size_t n) {
    // The same index expression is repeated n times, since only the number of components decides
    // how a tuple index is treated.
    std::vector<const expression*> es(n, i);
    return Ast_helper::Expression::tuple(arena().make_list(es), {.loc = real(3, 8)});
  };
  // A built-in access has neither path nor operator characters; the name comes from the bracket
  // kind and the index.
  const indexop_operator none{};
  EXPECT_EQ(args_of(mk_indexop_expr(builtin_indexing_operators, s,
                                    {a, none, bracket_kind::Parens, arena().make_list({i}), std::nullopt})),
            "Array.get a i");
  // A value to store makes the access an assignment, and it is passed as the last argument.
  EXPECT_EQ(args_of(mk_indexop_expr(builtin_indexing_operators, s,
                                    {a, none, bracket_kind::Brackets, arena().make_list({i}), v})),
            "String.set a i v");
  // Inside braces a tuple is taken apart: its two components become two separate arguments and
  // select Array2.
  EXPECT_EQ(args_of(mk_indexop_expr(builtin_indexing_operators, s,
                                    {a, none, bracket_kind::Braces, arena().make_list({tuple(2)}), std::nullopt})),
            "Bigarray.Array2.get a i i");
  // Four components are more than the numbered arrays take, so the indices are collected in one
  // array for Genarray. That array was not written in the source and is ghost.
  EXPECT_EQ(args_of(mk_indexop_expr(builtin_indexing_operators, s,
                                    {a, none, bracket_kind::Braces, arena().make_list({tuple(4)}), std::nullopt})),
            "Bigarray.Genarray.get a [4 ghost]");
  const indexop_operator percent{std::nullopt, text("%")};
  // Two indices given as a list, not as a tuple, are packed into one array argument, here with a
  // real location, and the name gets ";..". The stored value stays a separate last argument.
  EXPECT_EQ(args_of(mk_indexop_expr(user_indexing_operators, s,
                                    {a, percent, bracket_kind::Braces, arena().make_list({i, i}), v})),
            ".%{;..}<- a [2 real] v");
  // A single index is passed as it is, with no array around it.
  EXPECT_EQ(args_of(mk_indexop_expr(user_indexing_operators, s,
                                    {a, percent, bracket_kind::Parens, arena().make_list({i}), std::nullopt})),
            ".%() a i");
}

// Attributes written after a keyword come before the node's own; an extension name wraps the
// node in a ghost extension node at the span.
TEST_F(Parser_support, AttributesAndExtensionsAfterAKeyword) {
  const expression* e = Ast_helper::Expression::mk(constant_node<Pexp_unreachable>(),
                                                   {.loc = real(3, 4), .attrs = arena().make_list({attr("own")})});
  // Relocating first leaves 3-4 on the location stack, so a wrapper that rebuilt the node and lost
  // the stack would be caught.
  e = reloc_exp(sp(2, 5), e);
  const ext_attrs plain{std::nullopt, arena().make_list({attr("a"), attr("b")})};
  const expression* w = wrap_exp_attrs(sp(0, 9), e, plain);
  EXPECT_EQ(names(w->pexp_attributes), "a b own");
  // Without an extension name the span argument leaves no trace: the expression stays at 2-5 and
  // does not take 0-9.
  EXPECT_EQ(w->pexp_loc, e->pexp_loc);
  EXPECT_EQ(w->pexp_loc_stack.size(), 1u);  // copies keep the stack

  const ext_attrs with_ext{mkrhs(text("ext"), sp(1, 4)), arena().make_list({attr("a")})};
  const expression* x = wrap_exp_attrs(sp(0, 9), e, with_ext);
  EXPECT_EQ(x->pexp_loc, ghost(0, 9));
  // The attributes go to the wrapped expression and not to the extension node around it, which has
  // none.
  EXPECT_EQ(names(x->pexp_attributes), "");
  const auto& ext = as<Pexp_extension>(x->pexp_desc)->ext;
  EXPECT_EQ(ext.first.txt, "ext");
  // An expression cannot be a payload directly, so it is held by an evaluation item in a one-item
  // structure.
  const structure_item* item = as<Payload_structure>(ext.second)->items[0];
  const auto* eval = as<Pstr_eval>(item->pstr_desc);
  EXPECT_EQ(item->pstr_loc, real(2, 5));  // the item is where the expression is
  EXPECT_EQ(names(eval->exp->pexp_attributes), "a own");

  // Patterns and types have payload kinds of their own, so there is no structure in between; the
  // attributes again end up on the inner node.
  const pattern* p = wrap_pat_attrs(sp(0, 9), mkpatvar(sp(3, 4), text("x")), with_ext);
  EXPECT_EQ(p->ppat_loc, ghost(0, 9));
  EXPECT_EQ(names(as<Payload_pattern>(as<Ppat_extension>(p->ppat_desc)->ext.second)->pat->ppat_attributes), "a");
  const core_type* t = wrap_typ_attrs(sp(0, 9), mktyp(sp(3, 4), constant_node<Ptyp_any>()), with_ext);
  EXPECT_EQ(t->ptyp_loc, ghost(0, 9));
  EXPECT_EQ(names(as<Payload_type>(as<Ptyp_extension>(t->ptyp_desc)->ext.second)->type->ptyp_attributes), "a");

  // The wrapper for module types takes a bare attribute list and no extension name, so only the
  // order of the attributes is left to check.
  const module_type* m = mkmty(sp(3, 4), arena().make(Pmty_signature{.items = {}}), arena().make_list({attr("own")}));
  EXPECT_EQ(names(wrap_mty_attrs(sp(0, 9), plain.attrs, m)->pmty_attributes), "a b own");

  // An item written with an extension name: a ghost extension item with the same span around
  // the item at its real location.
  const structure_item* s = wrap_mkstr_ext(sp(0, 9), pstr_type(Asttypes::rec_flag::Rec, mkrhs(text("e"), sp(5, 6)), {}));
  EXPECT_EQ(s->pstr_loc, ghost(0, 9));
  const structure_item* inner = as<Payload_structure>(as<Pstr_extension>(s->pstr_desc)->ext.second)->items[0];
  EXPECT_EQ(inner->pstr_loc, real(0, 9));
  EXPECT_EQ(inner->pstr_desc->kind, Pstr_type::kind_v);
  // With no extension name the item is not wrapped and keeps the real location of the span.
  EXPECT_EQ(wrap_mksig_ext(sp(0, 9), psig_value(nullptr, std::nullopt))->psig_loc, real(0, 9));
}

TEST_F(Parser_support, ConstraintsAndLocallyAbstractTypes) {
  const expression* e = var_at("e", real(1, 2));
  // The constructor is named `a` on purpose: it matches the first of the locally abstract types
  // declared below.
  const core_type* t = mktyp(sp(4, 5), arena().make(Ptyp_constr{.lid = mkrhs(Longident::parse(arena(), "a"), sp(4, 5)), .args = {}}));
  const core_type* u = mktyp(sp(6, 7), constant_node<Ptyp_any>());
  EXPECT_EQ(mkexp_constraint(sp(0, 9), e, t, std::nullopt)->pexp_desc->kind, Pexp_constraint::kind_v);
  // A second type turns the constraint into a coercion, and the first type then becomes its
  // optional source.
  const auto* co = as<Pexp_coerce>(mkexp_constraint(sp(0, 9), e, t, u)->pexp_desc);
  EXPECT_EQ(co->from, std::optional<const core_type*>(t));
  EXPECT_EQ(co->to, u);
  // When there is no annotation the argument itself comes back, by pointer, so no node is added to
  // the tree.
  EXPECT_EQ(mkexp_opt_constraint(sp(0, 9), e, std::nullopt), e);
  const pattern* p = mkpatvar(sp(1, 2), text("p"));
  EXPECT_EQ(mkpat_opt_constraint(sp(0, 9), p, std::nullopt), p);
  EXPECT_EQ(mkpat_opt_constraint(sp(0, 9), p, t)->ppat_loc, real(0, 9));

  const arena_list<str> names = arena().make_list({mkrhs(text("a"), sp(10, 11)), mkrhs(text("b"), sp(12, 13))});
  // One annotation gives two results. The body nests the new types in written order, `a` outside
  // `b`, around the expression constrained by the type as written; the second result is a
  // polymorphic type over the same names.
  auto [body, poly] = wrap_type_annotation(sp(0, 20), names, t, e);
  const auto* na = as<Pexp_newtype>(body->pexp_desc);
  EXPECT_EQ(na->name.txt, "a");
  const auto* nb = as<Pexp_newtype>(na->body->pexp_desc);
  EXPECT_EQ(nb->name.txt, "b");
  EXPECT_EQ(nb->body->pexp_loc, real(0, 20));
  EXPECT_EQ(as<Pexp_constraint>(nb->body->pexp_desc)->exp, e);
  EXPECT_EQ(poly->ptyp_loc, ghost(0, 20));
  const auto* pl = as<Ptyp_poly>(poly->ptyp_desc);
  // Both names are quantified, although the type mentions only `a`.
  EXPECT_EQ(pl->vars.size(), 2u);
  EXPECT_EQ(pl->type->ptyp_desc->kind, Ptyp_var::kind_v);  // the constructor `a` made a variable
  EXPECT_EQ(mk_newtypes(sp(0, 20), {}, e), e);
}

TEST_F(Parser_support, IdentifiersAndQuotedExtensions) {
  const lid dotted{Longident::parse(arena(), "M.x"), ghost(2, 5)};
  // A dotted label stands for the variable named by its last component, M.x for x. The location of
  // the full path is kept on the expression and on the identifier in it.
  const expression* e = exp_of_longident(dotted);
  EXPECT_EQ(ident_of(e), "x");
  EXPECT_EQ(e->pexp_loc, ghost(2, 5));
  EXPECT_EQ(as<Pexp_ident>(e->pexp_desc)->lid.loc, ghost(2, 5));
  const pattern* p = pat_of_label({Longident::parse(arena(), "M.y"), real(2, 5)});
  EXPECT_EQ(as<Ppat_var>(p->ppat_desc)->name.txt, "y");
  EXPECT_EQ(p->ppat_loc, real(2, 5));
  EXPECT_EQ(ident_of(exp_of_label(mkrhs(text("z"), sp(1, 2)))), "z");
  const expression* v = mkexpvar(sp(1, 2), text("v"));
  EXPECT_EQ(v->pexp_loc, real(1, 2));
  EXPECT_EQ(as<Pexp_ident>(v->pexp_desc)->lid.loc, real(1, 2));

  // The fields are the identifier with its location, the body with its location, and the
  // delimiter; the span 0-12 passed below covers the whole quotation.
  const quoted_extension q{text("id"), real(2, 4), text("body"), real(5, 9), text("t")};
  const extension x = mk_quotedext(sp(0, 12), q);
  EXPECT_EQ(x.first.txt, "id");
  EXPECT_EQ(x.first.loc, real(2, 4));
  const expression* c = as<Pstr_eval>(as<Payload_structure>(x.second)->items[0]->pstr_desc)->exp;
  // Two locations are kept: the expression that wraps the string is ghost over the whole
  // extension, while the string constant points at the real body, 5-9.
  EXPECT_EQ(c->pexp_loc, ghost(0, 12));
  const auto* str = as<PConst_string>(as<Pexp_constant>(c->pexp_desc)->value);
  EXPECT_EQ(str->text, "body");
  EXPECT_EQ(str->loc, real(5, 9));
  EXPECT_EQ(str->delimiter, std::optional<arena_string>(text("t")));
}

// Where documentation comments go: floating text as items, the extra text around a list, the
// docs and text of toplevel bindings (not of local ones), info comments after a type.
TEST_F(Parser_support, DocumentationPlacement) {
  using namespace Docstrings;
  // No location is needed, because the lookups go by the position a comment is filed under. Each
  // call makes a new comment, so the attachments in one check do not touch another.
  auto doc = [](const char* body) {
    docstring* d = docstring_of(body, Location::none);
    register_(d);
    return d;
  };
  // Shows documentation items by attribute name and the rest as "item", so one string tells both
  // what was inserted and where.
  auto item_names = [](structure items) {
    std::string out;
    for (const structure_item* i : items) {
      const auto* a = dyn_as<Pstr_attribute>(i->pstr_desc);
      out += (out.empty() ? "" : " ") + (a ? std::string(a->attr->attr_name.txt) : std::string("item"));
    }
    return out;
  };
  set_floating_docstrings(pos(0), {doc("floating")});
  EXPECT_EQ(item_names(text_str(pos(0))), "tavik.text");
  EXPECT_EQ(text_def(pos(0)).size(), 1u);  // the same comment again, now as a phrase
  // Uses a new position, so the comment filed at 0 cannot supply the text here.
  set_floating_docstrings(pos(1), {doc("")});
  EXPECT_EQ(item_names(text_str(pos(1))), "");  // an empty comment gives no item

  // Three comments are filed around the range 40-50, yet each of the two calls below places only
  // two. Around an empty list both texts simply follow each other; around a real item one goes
  // before it and one after.
  set_post_docstrings(pos(50), {doc("post")});
  set_post_extra_docstrings(pos(50), {doc("post extra")});
  set_pre_extra_docstrings(pos(40), {doc("pre extra")});
  EXPECT_EQ(item_names(extra_str(pos(40), pos(50), {})), "tavik.text tavik.text");
  const structure_item* it = mkstrexp(var_at("x", real(41, 42)), {});
  const structure with = extra_str(pos(40), pos(50), arena().make_list({it}));
  EXPECT_EQ(item_names(with), "tavik.text item tavik.text");
  // The item already in the list is passed through by pointer, not copied.
  EXPECT_EQ(with[1], it);

  set_pre_docstrings(pos(10), {doc("before")});
  set_floating_docstrings(pos(10), {doc("text")});
  // The binding is marked as not being the first, since a first one would take no floating text
  // and the attribute order below could not be seen.
  const pending_binding* lb = mklb(false, sp(10, 20), mkpatvar(sp(14, 15), text("x")), var_at("y", real(18, 20)),
                                   false, arena().make_list({attr("a")}));
  const pending_bindings* g = mklbs(std::nullopt, Asttypes::rec_flag::Nonrec, lb);
  // One group is used for a local and then a toplevel let, so the difference in attributes comes
  // from the functions and not from the bindings.
  const expression* local = expr_of_let_bindings(sp(10, 30), g, var_at("x", real(29, 30)));
  EXPECT_EQ(names(as<Pexp_let>(local->pexp_desc)->bindings[0]->pvb_attributes), "a");
  const structure_item* top = val_of_let_bindings(sp(10, 20), g);
  EXPECT_EQ(top->pstr_loc, real(10, 20));
  const value_binding* vb = as<Pstr_value>(top->pstr_desc)->bindings[0];
  // Text comes first, then documentation, then the attributes written in the source.
  EXPECT_EQ(names(vb->pvb_attributes), "tavik.text tavik.doc a");
  EXPECT_EQ(vb->pvb_loc, real(10, 20));

  // With an extension name both forms are wrapped: the toplevel item becomes a ghost item at the
  // same span, and the local let an extension expression.
  const pending_bindings* ext = mklbs(mkrhs(text("e"), sp(3, 5)), Asttypes::rec_flag::Nonrec, lb);
  const structure_item* wrapped = val_of_let_bindings(sp(10, 20), ext);
  EXPECT_EQ(wrapped->pstr_loc, ghost(10, 20));
  EXPECT_EQ(as<Pexp_extension>(expr_of_let_bindings(sp(10, 30), ext, var_at("x", real(29, 30)))->pexp_desc)->ext.first.txt,
            "e");

  set_post_docstrings(pos(60), {doc("info")});
  set_post_docstrings(pos(70), {doc("")});
  // The position to look at is an argument of its own, so one type can be tried at 60, where a
  // comment is filed, and at 70, where the comment is empty and adds nothing.
  const core_type* t = mktyp(sp(55, 60), constant_node<Ptyp_any>(), arena().make_list({attr("a")}));
  // An info comment goes after the written attributes, whereas the documentation of bindings and
  // class fields goes before them.
  EXPECT_EQ(names(extra_rhs_core_type(t, pos(60))->ptyp_attributes), "a tavik.doc");
  EXPECT_EQ(names(extra_rhs_core_type(t, pos(70))->ptyp_attributes), "a");

  // Class fields are given their documentation ready-made, so nothing is filed by position; the
  // absent comment after the field adds no attribute.
  const docs d{doc("field before"), std::nullopt};
  const class_type_field* f =
      mkctf(sp(80, 90), arena().make(Pctf_constraint{.value = {t, t}}), arena().make_list({attr("a")}), d);
  EXPECT_EQ(names(f->pctf_attributes), "tavik.doc a");
  EXPECT_EQ(f->pctf_loc, real(80, 90));
}

// `functor (P1) (P2) -> B`: P1's node is the outermost; each spans from its parameter to B's end.
TEST_F(Parser_support, FunctorChains) {
  // Only the identity of the parameters is checked, so the module type of the named one can stay
  // null.
  const functor_parameter* p1 = arena().make(Named{.name = {std::optional(text("X")), real(9, 10)}, .mty = nullptr});
  const functor_parameter* p2 = constant_node<Unit>();
  // The list holds the last parameter first, each with its start position.
  const functor_params params = arena().make_list<std::pair<Lexing::position, const functor_parameter*>>(
      {{pos(20), p2}, {pos(8), p1}});
  const module_expr* body = mkmod(sp(30, 40), arena().make(Pmod_structure{.items = {}}));
  // Wrapping goes through the list from its head: P2 at 20 wraps the body first, giving 20-40, and
  // P1 at 8 wraps that, giving 8-40. The reversed list is what makes the first written parameter
  // the outermost.
  const module_expr* outer = mkmod_functors(params, pos(40), body);
  EXPECT_EQ(outer->pmod_loc, real(8, 40));
  const auto* f1 = as<Pmod_functor>(outer->pmod_desc);
  EXPECT_EQ(f1->param, p1);
  EXPECT_EQ(f1->body->pmod_loc, real(20, 40));
  const auto* f2 = as<Pmod_functor>(f1->body->pmod_desc);
  EXPECT_EQ(f2->param, p2);
  EXPECT_EQ(f2->body, body);

  const module_type* sig = mkmty(sp(30, 40), arena().make(Pmty_signature{.items = {}}));
  // Module types follow the same nesting from the same list; here the inner part is the functor's
  // result.
  const module_type* mty = mkmty_functors(params, pos(40), sig);
  EXPECT_EQ(mty->pmty_loc, real(8, 40));
  EXPECT_EQ(as<Pmty_functor>(as<Pmty_functor>(mty->pmty_desc)->result->pmty_desc)->result, sig);
  // Without parameters the body is returned as it is, with its own location.
  EXPECT_EQ(mkmod_functors({}, pos(40), body), body);
}

}  // namespace
}  // namespace tavik
