// Signatures read as groups (items with their ghosts, row types before their type, recursive
// definitions), and the replacement of one item in place.
#include "tavik/typing/types/signature_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tests/support/global_state.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::signature_group_test {
namespace {

namespace G = Signature_group;
using Types::rec_status;
using Types::signature;
using Types::signature_item;

class SignatureGroup : public test::Fresh_state {};

// ---- items, named; their declarations are never looked into ----

constexpr rec_status Not = rec_status::Rec_not, First = rec_status::Rec_first,
                     Next = rec_status::Rec_next;

const Ident::t* id(std::string_view name) { return Ident::create_local(name); }
const signature_item* ty(std::string_view name, rec_status rec = Not) {
  return Typing_arena::current().make(Types::Sig_type{.id = id(name), .decl = nullptr, .rec = rec});
}
const signature_item* val(std::string_view name) {
  return Typing_arena::current().make(Types::Sig_value{.id = id(name), .decl = nullptr});
}
const signature_item* md(std::string_view name, rec_status rec = Not) {
  return Typing_arena::current().make(Types::Sig_module{.id = id(name), .rec = rec});
}
const signature_item* mty(std::string_view name) {
  return Typing_arena::current().make(Types::Sig_modtype{.id = id(name)});
}
const signature_item* ext(std::string_view name) {
  return Typing_arena::current().make(Types::Sig_typext{.id = id(name)});
}
// A class with the class type, object type and open type it implies.
std::vector<const signature_item*> cls(const std::string& name, rec_status rec = Not) {
  return {Typing_arena::current().make(Types::Sig_class{.id = id(name), .rec = rec}),
          Typing_arena::current().make(Types::Sig_class_type{.id = id(name)}), ty(name),
          ty("#" + name)};
}
// A class type with its object type and open type.
std::vector<const signature_item*> clty(const std::string& name, rec_status rec = Not) {
  return {Typing_arena::current().make(Types::Sig_class_type{.id = id(name), .rec = rec}), ty(name),
          ty("#" + name)};
}

signature sig(std::initializer_list<std::vector<const signature_item*>> parts) {
  std::vector<const signature_item*> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return Typing_arena::current().make_list(all);
}

std::string name(const signature_item* x) { return Ident::name(Types::signature_item_id(x)).str(); }
// Items by name, with the status of the recursive ones that are part of a definition.
std::string show(signature sg) {
  std::string out;
  for (const signature_item* x : sg) {
    out += (out.empty() ? "" : " ") + name(x);
    if (auto r = G::recursive_sigitem(x)) {
      if (r->second == First) out += ":first";
      if (r->second == Next) out += ":next";
    }
  }
  return out;
}
std::string show(const std::vector<const signature_item*>& l) {
  Arena scratch;
  return show(scratch.make_list(l));
}
std::string show(const G::sig_item& x) {
  return name(x.src) + (x.post_ghosts.empty() ? "" : "[" + show(x.post_ghosts) + "]");
}
// `{pre ghosts} item` or `{pre ghosts} rec(items)`.
std::string show(const G::group& g) {
  std::string out = g.pre_ghosts.empty() ? "" : "{" + show(g.pre_ghosts) + "} ";
  if (auto* single = std::get_if<G::Not_rec>(&g.body)) return out + show(single->single);
  std::string items;
  for (const G::sig_item& x : std::get<G::Rec_group>(g.body).items)
    items += (items.empty() ? "" : " ") + show(x);
  return out + "rec(" + items + ")";
}

// ---- Groups ----

TEST_F(SignatureGroup, GroupsOfSignatures) {
  struct {
    signature sg;
    const char* groups;
  } cases[] = {
      {sig({}), ""},
      {sig({{val("v")}, cls("c"), {ty("u")}}), "v | c[c c #c] | u"},
      {sig({{ty("t1", First), ty("t2", Next), ty("t3", Next), ty("u")}}), "rec(t1 t2 t3) | u"},
      {sig({{ty("t1", First), ty("t2", Next), ty("s1", First), ty("s2", Next)}}),
       "rec(t1 t2) | rec(s1 s2)"},
      {sig({{ty("t#row"), ty("t"), val("v")}}), "{t#row} t | v"},
      {sig({{ty("a#row"), ty("b#row"), ty("a", First), ty("b", Next)}}), "{a#row b#row} rec(a b)"},
      {sig({cls("c", First), cls("d", Next), clty("e")}), "rec(c[c c #c] d[d d #d]) | e[e #e]"},
      {sig({{md("m", First), md("n", Next), mty("S"), ext("E"), md("k")}}), "rec(m n) | S | E | k"},
      // One item with the first status is a recursive group of its own.
      {sig({{ty("t", First), ty("u", Not)}}), "rec(t) | u"},
      // A name that only contains the row suffix is not a row type.
      {sig({{ty("#row")}}), "#row"},
  };
  for (const auto& c : cases) {
    std::string by_seq, by_iter;
    for (const G::group& g : G::seq(c.sg)) by_seq += (by_seq.empty() ? "" : " | ") + show(g);
    G::iter([&](const G::group& g) { by_iter += (by_iter.empty() ? "" : " | ") + show(g); }, c.sg);
    std::string by_fold = G::fold(
        [](std::string acc, const G::group& g) {
          acc += (acc.empty() ? "" : " | ") + show(g);
          return acc;
        },
        std::string(), c.sg);
    EXPECT_EQ(by_seq, c.groups) << show(c.sg);
    EXPECT_EQ(by_iter, c.groups);
    EXPECT_EQ(by_fold, c.groups);

    // Reading the groups again and flattening them gives the signature back.
    std::vector<const signature_item*> flat;
    for (const G::group& g : G::seq(c.sg)) {
      flat.insert(flat.end(), g.pre_ghosts.begin(), g.pre_ghosts.end());
      for (const G::sig_item& x : G::rec_items(g.body)) {
        auto f = G::flatten(x);
        flat.insert(flat.end(), f.begin(), f.end());
      }
    }
    Arena scratch;
    EXPECT_EQ(scratch.make_list(flat), c.sg);
  }
}

TEST_F(SignatureGroup, ItemsWithGhostsAndRecursionStatus) {
  signature sg = sig({clty("k"), {val("v")}});
  auto first = G::next_group(sg);
  ASSERT_TRUE(first);
  EXPECT_EQ(show(first->first), "k[k #k]");
  EXPECT_EQ(show(first->second), "v");
  auto second = G::next_group(first->second);
  ASSERT_TRUE(second);
  EXPECT_EQ(show(second->first), "v");
  EXPECT_TRUE(second->second.empty());
  EXPECT_FALSE(G::next_group(second->second));
  EXPECT_FALSE(G::next(signature()));

  struct {
    const signature_item* x;
    std::optional<rec_status> status;
  } cases[] = {
      {ty("t", Next), Next},      {md("m", First), First},  {cls("c", Not)[0], Not},
      {clty("k", Next)[0], Next}, {val("v"), std::nullopt}, {mty("S"), std::nullopt},
      {ext("E"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = G::recursive_sigitem(c.x);
    EXPECT_EQ(r.has_value(), c.status.has_value()) << name(c.x);
    if (r && c.status) {
      EXPECT_EQ(r->first, Types::signature_item_id(c.x));
      EXPECT_EQ(r->second, *c.status);
    }
  }
}

TEST_F(SignatureGroup, DamagedSignaturesFailAnAssertion) {
  std::vector<const signature_item*> c = cls("c"), k = clty("k");
  // Each with the position of its assertion in the design.
  std::pair<signature, std::string> cases[] = {
      // a class without its last ghost
      {sig({{c[0], c[1], c[2]}}), R"(Assert_failure("typing/signature_group", 52, 19))"},
      // a class type without its last ghost
      {sig({{k[0], k[1]}}), R"(Assert_failure("typing/signature_group", 59, 19))"},
      // a row type with nothing after it
      {sig({{ty("t#row")}}), R"(Assert_failure("typing/signature_group", 81, 8))"},
      // the same, after a group
      {sig({{val("v"), ty("t#row")}}), R"(Assert_failure("typing/signature_group", 81, 8))"},
  };
  auto failure_of = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const Assert_failure& e) {
      return e.to_string();
    }
    return "no failure";
  };
  for (auto& [sg, expected] : cases) {
    EXPECT_EQ(failure_of([&, &sg = sg] { G::iter([](const G::group&) {}, sg); }), expected) << show(sg);
    auto accept_nothing = [](const auto&, const signature_item*) {
      return std::optional<std::pair<int, G::in_place_patch>>();
    };
    EXPECT_EQ(failure_of([&, &sg = sg] { (void)G::replace_in_place(accept_nothing, sg); }), expected)
        << show(sg);
  }
}

// ---- Repairing and replacing ----

TEST_F(SignatureGroup, UpdateRecNextPromotesATypeOrModule) {
  struct {
    rec_status rs;
    signature rem;
    const char* expected;
  } cases[] = {
      {First, sig({{ty("t2", Next), ty("t3", Next)}}), "t2:first t3:next"},
      {Not, sig({{ty("t2", Next)}}), "t2"},
      {First, sig({{md("m", Next), md("n", Next)}}), "m:first n:next"},
      {Next, sig({{ty("t2", Next)}}), "t2:next"},
      {First, sig({{ty("u", First)}}), "u:first"},
      {First, sig({cls("c", Next)}), "c:next c c #c"},
      {First, sig({clty("k", Next)}), "k:next k #k"},
      {First, sig({{val("v")}}), "v"},
      {First, sig({}), ""},
  };
  for (const auto& c : cases) {
    signature out = G::update_rec_next(c.rs, c.rem);
    EXPECT_EQ(show(out), c.expected) << show(c.rem);
    if (out.size() > 1) {
      EXPECT_EQ(out[1], c.rem[1]) << "the rest follows unchanged";
    }
  }
  signature rem = sig({{ty("t", Next)}});
  const signature_item* promoted = G::update_rec_next(First, rem)[0];
  EXPECT_EQ(Types::signature_item_id(promoted), Types::signature_item_id(rem[0]));
  EXPECT_EQ(as<Types::Sig_type>(rem[0])->rec, Next) << "the original item is not changed";
}

// f's decisions, by item name: remove it, or replace it by `by`, with `ghosts` in place of its
// group's pre ghosts. f records the items it was offered, with their pre ghosts.
struct edit {
  std::string target;
  std::optional<const signature_item*> by = std::nullopt;
  std::vector<const signature_item*> ghosts = {};
};
struct outcome {
  std::string offered;
  std::optional<std::string> result;
};
outcome replace(const edit& e, signature sg) {
  outcome o;
  auto r = G::replace_in_place(
      [&](const std::vector<const signature_item*>& pre,
          const signature_item* x) -> std::optional<std::pair<std::string, G::in_place_patch>> {
        o.offered +=
            (o.offered.empty() ? "" : " ") + (pre.empty() ? "" : "{" + show(pre) + "}") + name(x);
        if (name(x) != e.target) return std::nullopt;
        return std::pair{"found " + name(x), G::in_place_patch{e.ghosts, e.by}};
      },
      sg);
  if (r) {
    EXPECT_EQ(r->first, "found " + e.target);
    o.result = show(r->second);
  }
  return o;
}

TEST_F(SignatureGroup, ReplaceInPlace) {
  const signature_item* t1_new = ty("t1new", First);
  const signature_item* g = ty("g");
  signature rec3 = sig({{val("a"), ty("t1", First), ty("t2", Next), ty("t3", Next), val("z")}});
  struct {
    edit e;
    signature sg;
    const char* result;
  } cases[] = {
      // Removing the first of a recursive group promotes the next one.
      {{"t1"}, rec3, "a t2:first t3:next z"},
      {{"t2"}, rec3, "a t1:first t3:next z"},
      {{"t3"}, rec3, "a t1:first t2:next z"},
      {{"t1", t1_new}, rec3, "a t1new:first t2:next t3:next z"},
      // A removed module promotes the next module; classes are left as they are.
      {{"m"}, sig({{md("m", First), md("n", Next)}}), "n:first"},
      {{"c"}, sig({cls("c", First), cls("d", Next)}), "d:next d d #d"},
      // A class goes with its ghosts; the patch brings the ghosts it wants.
      {{"c"}, sig({{val("a")}, cls("c"), {val("z")}}), "a z"},
      {{"c", ty("c2"), {g}}, sig({{val("a")}, cls("c"), {val("z")}}), "a g c2 z"},
      {{"d"}, sig({cls("c", First), cls("d", Next), {val("z")}}), "c:first c c #c z"},
      // The patch's ghosts replace the pre ghosts of the item's group.
      {{"t"}, sig({{val("a"), ty("t#row"), ty("t"), val("z")}}), "a z"},
      {{"t", ty("t"), {g}}, sig({{val("a"), ty("t#row"), ty("t"), val("z")}}), "a g t z"},
      {{"b", std::nullopt, {g}},
       sig({{ty("a#row"), ty("b#row"), ty("a", First), ty("b", Next)}}),
       "g a:first"},
      // Items before the group keep their ghosts and pre ghosts.
      {{"z"}, sig({{ty("t#row"), ty("t")}, cls("c"), {val("z"), val("y")}}), "t#row t c c c #c y"},
  };
  for (const auto& c : cases) {
    outcome o = replace(c.e, c.sg);
    ASSERT_TRUE(o.result) << c.e.target << " in " << show(c.sg);
    EXPECT_EQ(*o.result, c.result) << c.e.target << " in " << show(c.sg);
  }
}

TEST_F(SignatureGroup, ReplaceInPlaceOffersEveryItemOnceWhenNothingIsAccepted) {
  struct {
    signature sg;
    const char* offered;
  } cases[] = {
      {sig({}), ""},
      {sig({{val("a")}, cls("c"), clty("k"), {ty("t#row"), ty("t", First), ty("u", Next)}}),
       "a c k {t#row}t {t#row}u"},
  };
  for (const auto& c : cases) {
    outcome o = replace({"nothing"}, c.sg);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.offered, c.offered);
  }
}

TEST_F(SignatureGroup, ReplaceInPlacePassesExceptionsThrough) {
  signature sg = sig({{val("a"), val("b")}});
  EXPECT_THROW(G::replace_in_place(
                   [](const auto&,
                      const signature_item* x) -> std::optional<std::pair<int, G::in_place_patch>> {
                     if (name(x) == "b") throw std::runtime_error("f failed");
                     return std::nullopt;
                   },
                   sg),
               std::runtime_error);
}

}  // namespace
}  // namespace tavik::signature_group_test
