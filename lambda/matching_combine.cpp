/*
 * Builds the term that looks at a value and picks the compiled cell for its head. Each combine
 * function takes a division, a list of (key, action) cells with their jump summary, obtains a
 * failure action where one may be needed, and then chooses the form of the test from the keys and
 * their number. The result pairs that term with the union of two summaries, the failure's jumps
 * and the cells' own. Ordinary constructors and variants share `split_cases`, which parts
 * immediate values from blocks so that field 0 is read on blocks alone. An absent failure action
 * means that no default is asked for, which lets a test be shortened or dropped.
 */
#include "tavik/lambda/matching_combine.h"

#include "tavik/lambda/matching_build.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Matching {

using namespace Lambda;
using build::var;
using build::prim;

namespace {

// `i` is the branch for an immediate value and `b` the one for a block. The order matters to
// callers whose `b` reads field 0, which an immediate value does not have.
const lambda* is_int(const lambda* arg, const lambda* i, const lambda* b,
                     const Debuginfo::scoped_location& loc) {
  return make(Lif{.cond = prim(constant_node<Pisint>(), {arg}, loc), .ifso = i, .ifnot = b});
}

// Order and duplicates are kept, so the result lines up with the cells and `same_actions` sees one
// entry per cell.
template <class K>
std::vector<const lambda*> actions_of(const std::vector<std::pair<K, const lambda*>>& l) {
  std::vector<const lambda*> out;
  out.reserve(l.size());
  for (const auto& c : l) out.push_back(c.second);
  return out;
}

}  // namespace

// ---- Constants ----

compiled combine_constant(const Debuginfo::scoped_location& loc, const lambda* arg,
                          const Asttypes::constant& cst, Typedtree::partial partial,
                          const Context::t& ctx, const Default_environment::t& def,
                          const compiled_division<constant_key>& d) {
  // `f.fail` may be empty. Each branch below hands it on as it is, and `f.jumps` joins the result
  // whichever branch is taken.
  failaction_neg f = mk_failaction_neg(partial, ctx, def);
  // Shared by the three boxed integer kinds, which cannot go through `call_switcher` as plain
  // integers. The inequality test comes before the less-than test in the argument list, as in the
  // float branch.
  auto bint = [&](boxed_integer k) {
    constant_cases cases;
    for (const auto& [key, t] : d.cases) cases.emplace_back(*key, t);
    return make_test_sequence(loc, f.fail, make(Pbintcomp{.kind = k, .cmp = integer_comparison::Cmp_ne}),
                              make(Pbintcomp{.kind = k, .cmp = integer_comparison::Cmp_lt}), arg, cases);
  };
  const lambda* term = nullptr;
  // The kind of `cst` stands for the whole division: every key must be a constant of that same
  // kind. The integer, character and string branches assert it key by key.
  if (std::holds_alternative<Asttypes::Const_int>(cst)) {
    int_cases cases;
    for (const auto& [key, t] : d.cases) {
      TAVIK_ASSERT(std::holds_alternative<Asttypes::Const_int>(*key));
      cases.emplace_back(std::get<Asttypes::Const_int>(*key).value, t);
    }
    term = call_switcher(loc, f.fail, arg, min_int, max_int, cases);
  } else if (std::holds_alternative<Asttypes::Const_char>(cst)) {
    int_cases cases;
    for (const auto& [key, t] : d.cases) {
      TAVIK_ASSERT(std::holds_alternative<Asttypes::Const_char>(*key));
      // Where `char` is signed, a character such as 0xE9 reads as -23 and would fall outside the
      // range 0 to 255 given to the switcher; the cast makes it 233.
      cases.emplace_back(static_cast<unsigned char>(std::get<Asttypes::Const_char>(*key).value), t);
    }
    term = call_switcher(loc, f.fail, arg, 0, 255, cases);
  } else if (std::holds_alternative<Asttypes::Const_string>(cst)) {
    constant_cases sorted;
    for (const auto& [key, t] : d.cases) sorted.emplace_back(*key, t);
    // Sorting works on whole constants, so it comes before the keys are cut down to their text.
    sorted = sort_lambda_list(sorted);
    std::vector<std::pair<std::string, const lambda*>> texts;
    for (const auto& [key, t] : sorted) {
      TAVIK_ASSERT(std::holds_alternative<Asttypes::Const_string>(key));
      texts.emplace_back(std::get<Asttypes::Const_string>(key).text, t);
    }
    // Sharing may replace both the cases and the default, so the switch is built from `shared` and
    // no longer from `texts` and `f.fail`. `shared.handlers` then has to wrap the finished switch,
    // as it belongs to these replaced actions.
    shared_tree<std::string> shared = share_actions_tree(texts, f.fail);
    Arena& a = Typing_arena::current();
    std::vector<string_case> cases;
    // `shared` dies with this branch while the term lives on, so the texts are made into arena
    // strings first.
    for (const auto& [s, t] : shared.cases) cases.emplace_back(a.make_string(s), t);
    term = shared.handlers(make(
        Lstringswitch{.arg = arg, .cases = a.make_list(cases), .default_ = shared.default_, .loc = loc}));
  } else if (std::holds_alternative<Asttypes::Const_float>(cst)) {
    constant_cases cases;
    for (const auto& [key, t] : d.cases) cases.emplace_back(*key, t);
    term = make_test_sequence(loc, f.fail, make(Pfloatcomp{.cmp = float_comparison::Fcmp_neq}),
                              make(Pfloatcomp{.cmp = float_comparison::Fcmp_lt}), arg, cases);
  } else if (std::holds_alternative<Asttypes::Const_int32>(cst)) {
    term = bint(boxed_integer::Boxed_int32);
  } else if (std::holds_alternative<Asttypes::Const_int64>(cst)) {
    term = bint(boxed_integer::Boxed_int64);
  } else {
    term = bint(boxed_integer::Boxed_nativeint);
  }
  return {term, Jumps::union_(f.jumps, d.total)};
}

// ---- Constructors ----

std::pair<const Types::constructor_tag*, const lambda*> tag_lambda(
    const std::pair<const Types::constructor_description*, const lambda*>& c) {
  return {c.first->cdesc_tag, c.second};
}

// No extension tag may come in; `combine_constructor` deals with those before it gets here.
// Walking backwards and inserting at the front keeps the incoming order up to the sort. For
// example constant 1, block 0, constant 0 gives the constants 0, 1 and the block 0.
std::pair<int_cases, int_cases> split_cases(const tag_cases& l) {
  int_cases consts, blocks;
  for (auto it = l.rbegin(); it != l.rend(); ++it) {
    const Types::constructor_tag* tag = it->first;
    switch (tag->kind) {
      case Types::Tag_constant::kind_v:
        consts.insert(consts.begin(), {as<Types::Tag_constant>(tag)->n, it->second});
        break;
      case Types::Tag_block::kind_v:
        blocks.insert(blocks.begin(), {as<Types::Tag_block>(tag)->n, it->second});
        break;
      case Types::Tag_unboxed::kind_v: blocks.insert(blocks.begin(), {0, it->second}); break;
      case Types::Tag_extension::kind_v: TAVIK_ASSERT(false && "split_cases");
    }
  }
  return {sort_int_lambda_list(consts), sort_int_lambda_list(blocks)};
}

// Every tag must be an extension tag. Paths have no numeric order, so the cells stay in the order
// given, which becomes the order of the tests in `combine_constructor`.
std::pair<path_cases, path_cases> split_extension_cases(const tag_cases& l) {
  path_cases consts, nonconsts;
  for (const auto& [tag, t] : l) {
    auto* e = dyn_as<Types::Tag_extension>(tag);
    TAVIK_ASSERT(e);
    (e->constant ? consts : nonconsts).emplace_back(e->path, t);
  }
  return {consts, nonconsts};
}

compiled combine_constructor(const Debuginfo::scoped_location& loc, const lambda* arg,
                             Typedtree::environment env, const Types::constructor_description* cstr,
                             Typedtree::partial partial, const Context::t& ctx,
                             const Default_environment::t& def,
                             const compiled_division<constructor_key>& d) {
  tag_cases tagged;
  // Extension constructors carry no number and their type has no fixed count of them, so the
  // number of cells can never prove the match complete. They are told apart by comparing with the
  // value found at their path.
  if (cstr->cdesc_tag->kind == Types::Tag_extension::kind_v) {
    failaction_neg f = mk_failaction_neg(partial, ctx, def);
    for (const auto& c : d.cases) tagged.push_back(tag_lambda(c));
    auto [consts, nonconsts] = split_extension_cases(tagged);
    const lambda* default_ = nullptr;
    // Without a failure action one cell becomes the default and loses its test. With constants [A]
    // and non-constants [B, C], B's action is the default, and the term compares with A, then with
    // C, and otherwise runs B. At least one cell is therefore required.
    if (f.fail) {
      default_ = *f.fail;
    } else if (!nonconsts.empty()) {
      default_ = nonconsts.front().second;
      nonconsts.erase(nonconsts.begin());
    } else {
      TAVIK_ASSERT(!consts.empty());
      default_ = consts.front().second;
      consts.erase(consts.begin());
    }
    auto ext = [&](const Path::t* path) { return transl_extension_path(loc, env, path); };
    const lambda* n = default_;
    if (!nonconsts.empty()) {
      const Ident::t* tag = Ident::create_local("tag");
      const lambda* chain = default_;
      // The chain is built from its end, so the first cell ends up outermost and is tested first.
      for (auto it = nonconsts.rbegin(); it != nonconsts.rend(); ++it)
        chain = make(Lif{.cond = prim(make(Pintcomp{.cmp = integer_comparison::Cmp_eq}), {var(tag), ext(it->first)}, loc),
                         .ifso = it->second,
                         .ifnot = chain});
      // A constructor with arguments is recognised by field 0 of its block, a constant one by the
      // value itself. The field is bound once for all the comparisons of the chain.
      n = make(Llet{.lkind = let_kind::Let_alias,
                    .vkind = Generic_value{},
                    .id = tag,
                    .arg = prim(make(Pfield{.index = 0}), {arg}, loc),
                    .body = chain});
    }
    // These tests wrap the term built so far, so constants are compared before the tag is looked
    // at.
    for (auto it = consts.rbegin(); it != consts.rend(); ++it)
      n = make(Lif{.cond = prim(make(Pintcomp{.cmp = integer_comparison::Cmp_eq}), {arg, ext(it->first)}, loc),
                   .ifso = it->second,
                   .ifnot = n});
    return {n, Jumps::union_(f.jumps, d.total)};
  }

  const int64_t c = cstr->cdesc_consts, b = cstr->cdesc_nonconsts;
  std::optional<const lambda*> fail;
  constructor_cases all;
  Jumps::t local;
  // The type has `c` constant and `b` non-constant constructors, and each cell stands for a
  // different one, so equal numbers mean that nothing is missing. With c = 1 and b = 2, three
  // cells skip this block, while two enter it to find out what happens to the third constructor.
  if (static_cast<int64_t>(d.cases.size()) != c + b) {
    std::vector<Parmatch::constructor_pattern> seen;
    for (size_t k = 0; k < d.cases.size(); ++k) {
      // `d.heads` runs parallel to `d.cases`: entry k supplies the location, type and environment
      // for the constructor of cell k.
      const pattern* h = d.heads.at(k);
      seen.push_back({d.cases[k].first, h->pat_loc, h->pat_extra, h->pat_type, h->pat_env, h->pat_attributes});
    }
    // This form of failure may answer with cells of its own for constructors not in `seen`,
    // besides or instead of a default. They are put in `all` with the compiled cells and
    // dispatched like them.
    failaction_pos f = mk_failaction_pos(partial, seen, ctx, def);
    fail = f.fail;
    all = std::move(f.cases);
    local = std::move(f.jumps);
  }
  all.insert(all.end(), d.cases.begin(), d.cases.end());
  for (const auto& cs : all) tagged.push_back(tag_lambda(cs));
  auto [consts, nonconsts] = split_cases(tagged);
  const std::vector<const lambda*> all_actions = actions_of(all);
  const lambda* term = nullptr;
  std::optional<const lambda*> one;
  // A common action makes the test needless only if no value can go to a failure action, hence the
  // check on `fail`.
  if (!fail) one = same_actions(all_actions);
  if (one) {
    // One constant and one block constructor, both with a cell, so `fail` has nothing left to
    // catch. The constant is 0, which counts as false: outside native code the argument itself
    // serves as the condition, and the block action is then the true branch.
    term = *one;
  } else if (c == 1 && b == 1 && consts.size() == 1 && consts[0].first == 0 && nonconsts.size() == 1 &&
             nonconsts[0].first == 0) {
    if (Clflags::native_code)
      term = is_int(arg, consts[0].second, nonconsts[0].second, loc);
    else
      term = make(Lif{.cond = arg, .ifso = nonconsts[0].second, .ifnot = consts[0].second});
  } else if (b == 0 && nonconsts.empty()) {
    term = call_switcher(loc, fail, arg, 0, c - 1, consts);
  } else {
    // Looks for a single action that fits every block, so that blocks need no dispatch. If `fail`
    // is present and some block has no cell, a common action is not enough: with b = 3 and two
    // cells both running X, the third block must reach `fail`, so the result is empty and a full
    // switch is built. With no block cell at all, `fail` itself is the action for blocks.
    std::optional<const lambda*> block_action;
    const std::vector<const lambda*> block_actions = actions_of(nonconsts);
    if (fail && nonconsts.empty())
      block_action = fail;
    else if (fail)
      block_action = static_cast<int64_t>(nonconsts.size()) == b ? same_actions(block_actions) : std::nullopt;
    else
      block_action = same_actions(block_actions);
    if (block_action) {
      term = is_int(arg, call_switcher(loc, fail, arg, 0, c - 1, consts), *block_action, loc);
    } else {
      Arena& a = Typing_arena::current();
      std::vector<switch_case> cs(consts.begin(), consts.end()), bs(nonconsts.begin(), nonconsts.end());
      switch_record sw{.num_consts = c,
                       .consts = a.make_list(cs),
                       .num_blocks = b,
                       .blocks = a.make_list(bs),
                       .fail_action = fail};
      // The order is fixed: share the actions, let `reintroduce_fail` work on the shared record,
      // build the switch, and wrap it with `h` last.
      auto [h, shared] = share_actions_sw(sw);
      term = h(make(Lswitch{.arg = arg, .sw = reintroduce_fail(shared), .loc = loc}));
    }
  }
  return {term, Jumps::union_(local, d.total)};
}

// ---- Polymorphic variants ----

const lambda* make_test_sequence_variant_constant(std::optional<const lambda*> fail, const lambda* arg,
                                                  const int_cases& l) {
  // The keys may lie anywhere among the integers, so the interval spans the whole range. The
  // sequence of tests needs just the interval half of the result.
  auto [edges, intervals] = as_interval(fail, min_int, max_int, l);
  return Switcher().test_sequence(arg, intervals.first, intervals.second);
}

const lambda* call_switcher_variant_constant(const Debuginfo::scoped_location& loc,
                                             std::optional<const lambda*> fail, const lambda* arg,
                                             const int_cases& l) {
  return call_switcher(loc, fail, arg, min_int, max_int, l);
}

// `arg` must be a block when this term runs. `combine_variant` puts it behind `is_int` whenever a
// constant cell or a failure action exists.
const lambda* call_switcher_variant_constr(const Debuginfo::scoped_location& loc,
                                           std::optional<const lambda*> fail, const lambda* arg,
                                           const int_cases& l) {
  const Ident::t* v = Ident::create_local("variant");
  return make(Llet{.lkind = let_kind::Let_alias,
                   .vkind = Generic_value{},
                   .id = v,
                   .arg = prim(make(Pfield{.index = 0}), {arg}, loc),
                   .body = call_switcher(loc, fail, var(v), min_int, max_int, l)});
}

compiled combine_variant(const Debuginfo::scoped_location& loc, const Types::row_desc* row,
                         const lambda* arg, Typedtree::partial partial, const Context::t& ctx,
                         const Default_environment::t& def, const compiled_division<variant_key>& d) {
  // Counts the tags a value of this row can have. An open row keeps `max_int`, a number the cells
  // do not reach, so it is never complete.
  int64_t count = max_int;
  if (Types::row_closed(row)) {
    count = 0;
    for (const auto& [label, f] : Types::row_fields(row)) {
      Types::row_field_view v = Types::row_field_repr(f);
      if (std::holds_alternative<Types::Row_present>(v)) {
        ++count;
      } else if (auto* e = std::get_if<Types::Row_either>(&v)) {
        // A field marked constant that also lists argument types asks for a value both without and
        // with an argument, so it adds no tag. For a closed row with a present `A`, an either `B`
        // with an argument and such a contradictory `C`, the count is 2.
        if (!(e->is_constant && !e->arg_types.empty())) ++count;
      }
    }
  }
  const bool complete = static_cast<int64_t>(d.cases.size()) == count;
  const std::vector<const lambda*> actions = actions_of(d.cases);
  const std::optional<const lambda*> one = same_actions(actions);
  failaction_neg f;
  // When the cells cover the row, or the match is known to be total, `f` stays empty: no default
  // and no extra jumps.
  if (!complete && partial == Typedtree::partial::Partial) f = mk_failaction_neg(partial, ctx, def);
  auto [consts, nonconsts] = split_cases(tag_cases(d.cases.begin(), d.cases.end()));
  const lambda* term = nullptr;
  if (!f.fail && one) {
    term = *one;
  } else if (consts.size() == 1 && nonconsts.size() == 1 && !f.fail) {
    // With one cell on each side and no failure, being immediate or not settles the case and the
    // hash is not compared.
    term = is_int(arg, consts[0].second, nonconsts[0].second, loc);
  } else if (nonconsts.empty()) {
    term = make_test_sequence_variant_constant(f.fail, arg, consts);
  } else if (consts.empty()) {
    const lambda* lam = call_switcher_variant_constr(loc, f.fail, arg, nonconsts);
    // With a failure action an immediate value may arrive here, and it must be sent to that action
    // before field 0 is read.
    term = f.fail ? is_int(arg, *f.fail, lam, loc) : lam;
  } else {
    const lambda* i = call_switcher_variant_constant(loc, f.fail, arg, consts);
    const lambda* bl = call_switcher_variant_constr(loc, f.fail, arg, nonconsts);
    term = is_int(arg, i, bl, loc);
  }
  return {term, Jumps::union_(f.jumps, d.total)};
}

// ---- Arrays ----

compiled combine_array(const Debuginfo::scoped_location& loc, const lambda* arg, array_kind kind,
                       Typedtree::partial partial, const Context::t& ctx, const Default_environment::t& def,
                       const compiled_division<array_key>& d) {
  // Array patterns are told apart by length alone, over the range from 0 to `max_int`. Cells for
  // lengths 0 and 2 give a dispatch on these two numbers, and another length goes to `f.fail` when
  // there is one.
  failaction_neg f = mk_failaction_neg(partial, ctx, def);
  const Ident::t* len = Ident::create_local("len");
  int_cases cases(d.cases.begin(), d.cases.end());
  const lambda* sw = call_switcher(loc, f.fail, var(len), 0, max_int, cases);
  const lambda* term = bind_with_value_kind(let_kind::Let_alias, {len, Generic_value{}},
                                            prim(make(Parraylength{.kind = kind}), {arg}, loc), sw);
  return {term, Jumps::union_(f.jumps, d.total)};
}

}  // namespace tavik::Matching
