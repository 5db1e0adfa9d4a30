// Typed expressions for the tests of expression translation: leaves typed from source by the
// expression typer, the forms it cannot type yet assembled by hand around them, and the printed
// term of their translation.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "tavik/lambda/translcore.h"
#include "tavik/parsing/longident.h"
#include "tests/lambda/term_fixture.h"
#include "tests/support/expression_source.h"
#include "tests/support/pattern_typer.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::test {

class Translcore_fixture : public Term_fixture {
 protected:
  // The types and values every test of the folder may use.
  static constexpr std::string_view types =
      "type t = A | B of int | C of int * int | D of { x : int; mutable y : int }\n"
      "type r = { a : int; b : string }\n"
      "type m = { mutable c : int; d : int }\n"
      "type fr = { f1 : float; f2 : float }\n"
      "type u = { u : int } [@@unboxed]\n"
      "type v = V of string [@@unboxed]\n"
      "type ext = ..\n"
      "type ext += E | F of int | G of { g : int; mutable h : int }\n"
      "exception Ex of int\n"
      "external ident : 'a -> 'a = \"%identity\"\n";
  static constexpr std::string_view values =
      "val x : int\n"
      "val y : int\n"
      "val z : float\n"
      "val s : string\n"
      "val xs : int array\n"
      "val rr : r\n"
      "val mm : m\n"
      "val ff : fr\n"
      "val uu : u\n"
      "val b : bool\n";

  void SetUp() override {
    Term_fixture::SetUp();
    types_.declare(types);
    env_ = test::declare(types_.env, values);
  }

  // Typed from source.
  const Typedtree::expression* src(std::string_view source) {
    return expression_source::type_expression(env_, source);
  }
  Types::type_expr* ty(std::string_view text) { return expression_source::type(env_, text); }
  // A node of that description and type, at `loc`.
  const Typedtree::expression* node(const Typedtree::expression_desc* d, Types::type_expr* t,
                                    const Location::t& loc = Location::none) {
    return arena_.make(Typedtree::expression{.exp_desc = d,
                                             .exp_loc = loc,
                                             .exp_extra = {},
                                             .exp_type = t,
                                             .exp_env = env_,
                                             .exp_attributes = {}});
  }
  const Longident::t* lid(std::string_view text) { return Longident::parse(arena_, text); }
  const Types::constructor_description* constructor(std::string_view name) {
    return Env::find_constructor_by_name(lid(name), env_);
  }
  const Types::label_description* label(std::string_view name) {
    return Env::find_label_by_name(lid(name), env_);
  }
  template <class... E>
  arena_list<const Typedtree::expression*> exps(E... es) {
    return arena_.make_list({static_cast<const Typedtree::expression*>(es)...});
  }
  const Typedtree::expression* construct(std::string_view name,
                                         arena_list<const Typedtree::expression*> args = {}) {
    const Types::constructor_description* c = constructor(name);
    return node(arena_.make(Typedtree::Texp_construct{
                    .lid = {lid(name), Location::none}, .desc = c, .args = args}),
                c->cdesc_res);
  }

  const Debuginfo::scopes* top() { return Debuginfo::Scoped_location::empty_scopes(); }
  std::string translated(const Typedtree::expression* e) {
    return shown(Translcore::transl_exp(top(), e));
  }

  // Stamps replaced by their rank among the term's stamps, from 0.
  static std::string ranked(const std::string& term) {
    std::map<long, int> ranks;
    const std::regex stamp("/([0-9]+)");
    for (std::sregex_iterator it(term.begin(), term.end(), stamp), end; it != end; ++it)
      ranks.emplace(std::stol((*it)[1]), 0);
    int r = 0;
    for (auto& [n, rank] : ranks) rank = r++;
    std::string out;
    size_t pos = 0;
    for (std::sregex_iterator it(term.begin(), term.end(), stamp), end; it != end; ++it) {
      out += term.substr(pos, it->position() - pos) + "/" +
             std::to_string(ranks[std::stol((*it)[1])]);
      pos = it->position() + it->length();
    }
    return out + term.substr(pos);
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  pattern_typer types_;
  const Env::t* env_ = nullptr;
};

}  // namespace tavik::test
