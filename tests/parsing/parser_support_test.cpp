// The grammar's helpers: spans of symbols, locations and location stacks, documentation
// comments of let bindings, the desugarings and the syntax errors the grammar raises itself.
#include "parsing/parser_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parsing/lexer.h"
#include "parsing/syntaxerr.h"
#include "tests/parsing/spans.h"
#include "tests/support/global_state.h"
#include "utils/clflags.h"

namespace tavik {
namespace {

using namespace Parser;
using namespace Parsetree;

// ---- Spans recorded by the engine ----

// One letter per token, blanks skipped; positions are character offsets.
struct letters_lexer {
  test_spans::token operator()(Lexing::lexbuf& lb) {
    using test_spans::token;
    const std::string& s = lb.lex_buffer;
    size_t i = lb.lex_curr_pos;
    while (s[i] == ' ') ++i;  // the buffer ends with '\0'
    lb.lex_start_pos = i;
    token t = token::END();
    if (i < s.size()) {
      switch (s[i++]) {
        case 'A': t = token::A(); break;
        case 'B': t = token::B(); break;
        case 'C': t = token::C(); break;
        case 'D': t = token::D(); break;
        case 'E': t = token::E(); break;
        default: t = token::SEMI(); break;
      }
    }
    lb.lex_curr_pos = i;
    lb.lex_start_p.char_offset = static_cast<int64_t>(lb.lex_start_pos);
    lb.lex_curr_p.char_offset = static_cast<int64_t>(i);
    return t;
  }
};

// A symbol that derived no token spans nothing at the end of the symbol before it (the initial
// position at the start of the input); the symbol start of a rule skips such symbols, also a
// nonterminal made only of them.
TEST(Parser_spans, SymbolsThatDerivedNoToken) {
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
    test_spans::trail.clear();
    Lexing::lexbuf lb = Lexing::from_string(c.input);
    test_spans::phrase(letters_lexer{}, lb);
    EXPECT_EQ(test_spans::trail, c.trail) << c.input;
  }
}

// ---- Helpers ----

class Parser_support : public test::Fresh_state {
 protected:
  static Lexing::position pos(int64_t offset) { return {interned_string("a.qx"), 1, 0, offset}; }
  static span sp(int64_t a, int64_t b) { return {pos(a), pos(b)}; }
  static Location::t real(int64_t a, int64_t b) { return {pos(a), pos(b), false}; }
  static Location::t ghost(int64_t a, int64_t b) { return {pos(a), pos(b), true}; }

  Arena& arena() { return Lexer::arena(); }

  const expression* exp_at(const Location::t& l) {
    return arena().make(expression{.pexp_desc = constant_node<Pexp_unreachable>(), .pexp_loc = l, .pexp_loc_stack = {}, .pexp_attributes = {}});
  }

  static std::string lid_text(const Longident::t* id) {
    switch (id->kind) {
      case Longident::Lid_simple::kind_v: return std::string(as<Longident::Lid_simple>(id)->name);
      case Longident::Lid_dot::kind_v: {
        const auto* d = as<Longident::Lid_dot>(id);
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
  const expression* e = exp_at(real(1, 2));
  const expression* once = reloc_exp(sp(0, 3), e);
  const expression* twice = reloc_exp(sp(0, 5), once);
  EXPECT_EQ(twice->pexp_loc, real(0, 5));
  ASSERT_EQ(twice->pexp_loc_stack.size(), 2u);
  EXPECT_EQ(twice->pexp_loc_stack[0], real(0, 3));
  EXPECT_EQ(twice->pexp_loc_stack[1], real(1, 2));
  EXPECT_EQ(twice->pexp_desc, e->pexp_desc);
  EXPECT_EQ(e->pexp_loc_stack.size(), 0u);  // the original is untouched

  const expression* from_ghost = reloc_exp(sp(0, 3), exp_at(ghost(1, 2)));
  EXPECT_EQ(from_ghost->pexp_loc, real(0, 3));
  EXPECT_EQ(from_ghost->pexp_loc_stack.size(), 0u);

  const pattern* p = arena().make(pattern{.ppat_desc = constant_node<Ppat_any>(), .ppat_loc = real(1, 2),
                                          .ppat_loc_stack = {}, .ppat_attributes = {}});
  const pattern* rp = reloc_pat(sp(0, 3), p);
  ASSERT_EQ(rp->ppat_loc_stack.size(), 1u);
  EXPECT_EQ(rp->ppat_loc_stack[0], real(1, 2));
  const core_type* t = arena().make(core_type{.ptyp_desc = constant_node<Ptyp_any>(), .ptyp_loc = ghost(1, 2),
                                              .ptyp_loc_stack = push_loc(real(1, 1), {}), .ptyp_attributes = {}});
  const core_type* rt = reloc_typ(sp(0, 3), t);
  EXPECT_EQ(rt->ptyp_loc, real(0, 3));
  ASSERT_EQ(rt->ptyp_loc_stack.size(), 1u);  // the ghost location dropped, the stack kept
  EXPECT_EQ(rt->ptyp_loc_stack[0], real(1, 1));
}

TEST_F(Parser_support, IdentifiersDerivedFromALocatedOne) {
  const lid dotted{Longident::parse(arena(), "M.N.x"), ghost(2, 7)};
  const str last = loc_last(dotted);
  EXPECT_EQ(last.txt, "x");
  EXPECT_EQ(last.loc, ghost(2, 7));
  const lid simple = loc_lident(mkrhs(arena().make_string("y"), sp(1, 2)));
  EXPECT_EQ(lid_text(simple.txt), "y");
  EXPECT_EQ(simple.txt->kind, Longident::Lid_simple::kind_v);
  EXPECT_EQ(simple.loc, real(1, 2));
}

TEST_F(Parser_support, NegatedLiteralTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "-1"}, {"-1", "1"}, {"1.5", "-1.5"}, {"-0x1F", "0x1F"}, {"", "-"}, {"--2", "-2"},
  };
  for (auto [text, negated] : cases) EXPECT_EQ(neg_string(text), negated) << text;
}

TEST_F(Parser_support, IndexingOperatorNames) {
  using enum bracket_kind;
  using enum index_arity;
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
    Clflags::unsafe = c.unsafe;
    const lid id = builtin_arraylike_name(sp(0, 9), c.assign, c.kind, c.arity);
    EXPECT_EQ(lid_text(id.txt), c.name);
    EXPECT_EQ(id.loc, ghost(0, 9)) << c.name;
  }
  Clflags::unsafe = false;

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
    if (c.path) path = Longident::parse(arena(), "M.N");
    const lid id = user_indexing_operator_name(sp(0, 9), path, "%", c.assign, c.kind, c.arity);
    EXPECT_EQ(lid_text(id.txt), c.name);
    EXPECT_EQ(id.loc, ghost(0, 9)) << c.name;
  }
}

// Each raiser raises its error kind with real locations made from the spans it was given.
TEST_F(Parser_support, SyntaxErrorRaisers) {
  auto raised = [](const std::function<void()>& f) -> Syntaxerr::error {
    try {
      f();
    } catch (const Syntaxerr::Error& e) {
      return e.err();
    }
    ADD_FAILURE() << "nothing raised";
    return Syntaxerr::Generic_syntax_error{Location::none};
  };
  auto unclosed_of = [&](const std::function<void()>& f) {
    Syntaxerr::error e = raised(f);
    EXPECT_TRUE(std::holds_alternative<Syntaxerr::Unclosed_delimiter>(e));
    return std::get<Syntaxerr::Unclosed_delimiter>(e);
  };

  Syntaxerr::Unclosed_delimiter u = unclosed_of([] { unclosed("(", sp(0, 1), ")", sp(5, 6)); });
  EXPECT_EQ(u.loc, real(0, 1));
  EXPECT_EQ(u.opening, "(");
  EXPECT_EQ(u.closing_loc, real(5, 6));
  EXPECT_EQ(u.closing, ")");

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

  e = raised([] { not_expecting(sp(3, 4), "nonrec flag"); });
  ASSERT_TRUE(std::holds_alternative<Syntaxerr::Unexpected_item>(e));
  EXPECT_EQ(std::get<Syntaxerr::Unexpected_item>(e).loc, real(3, 4));
  EXPECT_EQ(std::get<Syntaxerr::Unexpected_item>(e).what, "nonrec flag");

  EXPECT_THROW(syntax_error(), Syntaxerr::Escape_error);
}

// The flag is read when the identifier is built.
TEST_F(Parser_support, FunctorApplicationsInPaths) {
  const Longident::t* f = Longident::parse(arena(), "F");
  const Longident::t* x = Longident::parse(arena(), "M.X");
  EXPECT_EQ(lid_text(lapply(sp(0, 6), f, x)), "F(M.X)");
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
    if (v == subst) return static_cast<const with_constraint*>(arena().make(Pwith_typesubst{.lid = t_id, .decl = td}));
    return static_cast<const with_constraint*>(arena().make(Pwith_type{.lid = t_id, .decl = td}));
  };
  auto with = [&](const module_type* inner, std::initializer_list<const with_constraint*> cs) {
    return arena().make(module_type{.pmty_desc = arena().make(Pmty_with{.mty = inner, .constraints = arena().make_list(cs)}),
                                    .pmty_loc = real(0, 50),
                                    .pmty_attributes = attrs});
  };

  package_type_parts plain = package_type_of_module_type(ident);
  EXPECT_EQ(plain.id.txt, s_id.txt);
  EXPECT_EQ(plain.constraints.size(), 0u);
  EXPECT_EQ(plain.attrs.size(), 1u);
  package_type_parts two = package_type_of_module_type(with(ident, {decl(fine, 20), decl(fine, 25)}));
  EXPECT_EQ(two.id.loc, real(10, 11));
  ASSERT_EQ(two.constraints.size(), 2u);
  EXPECT_EQ(two.constraints[0].first.txt, t_id.txt);
  EXPECT_EQ(two.constraints[1].second, any);
  EXPECT_EQ(two.attrs.size(), 1u);

  const module_type* sig = arena().make(module_type{
      .pmty_desc = arena().make(Pmty_signature{.items = {}}), .pmty_loc = real(5, 9), .pmty_attributes = {}});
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
  docstring* before = docstring_of("before", real(0, 5));
  docstring* after = docstring_of("after", real(30, 35));
  docstring* floating = docstring_of("floating", real(0, 5));
  for (docstring* d : {before, after, floating}) register_(d);
  set_pre_docstrings(pos(10), {before});
  set_post_docstrings(pos(20), {after});
  set_floating_docstrings(pos(10), {floating});

  const pattern* p = arena().make(pattern{.ppat_desc = constant_node<Ppat_any>(), .ppat_loc = real(14, 15),
                                          .ppat_loc_stack = {}, .ppat_attributes = {}});
  const expression* e = exp_at(real(18, 20));
  const pending_binding* first = mklb(true, sp(10, 20), p, e, false, {});
  EXPECT_EQ(first->lb_loc, real(10, 20));
  EXPECT_EQ(first->lb_text.force().size(), 0u);
  EXPECT_EQ(before->attachment, attachment_t::Not_attached);  // nothing looked up yet
  const docs& d = first->lb_docs.force();
  EXPECT_EQ(d.before, std::optional<docstring*>(before));
  EXPECT_EQ(d.after, std::optional<docstring*>(after));
  EXPECT_EQ(floating->attachment, attachment_t::Not_attached);

  const pending_binding* later = mklb(false, sp(10, 20), p, e, false, {});
  ASSERT_EQ(later->lb_text.force().size(), 1u);
  EXPECT_EQ(later->lb_text.force()[0], floating);

  const pending_bindings* g = addlb(mklbs(std::nullopt, Asttypes::rec_flag::Rec, first), later);
  EXPECT_EQ(g->lbs_rec, Asttypes::rec_flag::Rec);
  EXPECT_EQ(g->lbs_bindings->head, later);
  EXPECT_EQ(g->lbs_bindings->tail->head, first);
  EXPECT_EQ(g->lbs_bindings->tail->tail, nullptr);

  const pending_binding* pun = mklb(false, sp(22, 23), p, e, true, {});
  EXPECT_THROW(mklbs(std::nullopt, Asttypes::rec_flag::Nonrec, pun), Syntaxerr::Escape_error);
  EXPECT_THROW(addlb(g, pun), Syntaxerr::Escape_error);
  const pending_bindings* ext = mklbs(mkrhs(arena().make_string("ext"), sp(4, 7)), Asttypes::rec_flag::Nonrec, pun);
  EXPECT_EQ(addlb(ext, pun)->lbs_bindings->tail->head, pun);
}

}  // namespace
}  // namespace tavik
