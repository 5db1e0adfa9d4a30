// The check that TAVIK_FIELDS names every data member of a struct, in order: it holds for the
// declared types and fails for each way a field list can fall out of step with its struct.
#include "tavik/utils/layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavik/typing/types/ident.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Layout {
namespace {

struct record {
  int64_t a;
  std::string s;
  std::optional<std::string> o;
  TAVIK_FIELDS(a, s, o)
};
struct missing_middle {
  int64_t a;
  std::string s;
  std::optional<std::string> o;
  TAVIK_FIELDS(a, o)
};
// A trailing member that fits in the padding: sizes alone would not tell.
struct missing_in_padding {
  int64_t a;
  bool b;
  bool c;
  TAVIK_FIELDS(a, b)
};
struct out_of_order {
  int64_t a;
  std::string s;
  TAVIK_FIELDS(s, a)
};

#define TEST_FAMILY_CONSTRUCTORS(X) X(Good) X(Short) X(Constant)
struct family {
  enum class kind_t : uint8_t { TEST_FAMILY_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Good : node<family, family::kind_t::Good> {
  const family* next;
  arena_list<arena_string> names;
  TAVIK_FIELDS(next, names)
};
struct Short : node<family, family::kind_t::Short> {
  const family* next;
  arena_list<arena_string> names;
  TAVIK_FIELDS(next)
};
struct Constant : node<family, family::kind_t::Constant> {};
TAVIK_FAMILY(family, TEST_FAMILY_CONSTRUCTORS)
// Members but no field list: not a constant constructor (TAVIK_FAMILY refuses it too).
struct Fields_forgotten : node<family, family::kind_t::Short> {
  int64_t n;
};
// A second family in the same namespace: TAVIK_FAMILY's functions tell them apart.
#define TEST_OTHER_CONSTRUCTORS(X) X(Leaf) X(Pair)
struct other {
  enum class kind_t : uint8_t { TEST_OTHER_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Leaf : node<other, other::kind_t::Leaf> {};
struct Pair : node<other, other::kind_t::Pair> {
  const other* left;
  const family* right;
  TAVIK_FIELDS(left, right)
};
TAVIK_FAMILY(other, TEST_OTHER_CONSTRUCTORS)

static_assert(Layout::constant_constructor<Constant>);
static_assert(!Layout::constant_constructor<Fields_forgotten>);

// A family whose base holds a field shared by every constructor (it is named first).
struct shared_base {
  enum class kind_t : uint8_t { With_name };
  kind_t kind;
  std::string name;
};
struct Base_field_named : node<shared_base, shared_base::kind_t::With_name> {
  int64_t stamp;
  TAVIK_FIELDS(name, stamp)
};
struct Base_field_left_out : node<shared_base, shared_base::kind_t::With_name> {
  int64_t stamp;
  TAVIK_FIELDS(stamp)
};

static_assert(fields_cover_members<record>);
static_assert(fields_cover_members<Good>);
static_assert(fields_cover_members<Base_field_named>);
static_assert(fields_cover_members<Lexing::position>);
static_assert(fields_cover_members<Location::t::stored>);
static_assert(fields_cover_members<Ident::Scoped>);

static_assert(!fields_cover_members<missing_middle>);
static_assert(!fields_cover_members<missing_in_padding>);
static_assert(!fields_cover_members<out_of_order>);
static_assert(!fields_cover_members<Short>);
static_assert(!fields_cover_members<Base_field_left_out>);

TEST(Layout, CheckedCasts) {
  Arena a;
  const family* good = a.make(Good{.next = constant_node<Constant>()});
  EXPECT_EQ(as<Good>(good)->next, constant_node<Constant>());
  EXPECT_EQ(dyn_as<Good>(good), good);
  EXPECT_EQ(dyn_as<Short>(good), nullptr);
  EXPECT_EQ(dyn_as<Good>(static_cast<const family*>(nullptr)), nullptr);
  EXPECT_THROW(as<Short>(good), Invalid_argument);
  EXPECT_THROW(as<Short>(*good), Invalid_argument);
}

TEST(Layout, FamiliesSharingANamespace) {
  Arena a;
  const other* pair = a.make(Pair{.left = constant_node<Leaf>(), .right = constant_node<Constant>()});
  auto name = [](const auto& n) -> std::string {
    using C = std::remove_cvref_t<decltype(n)>;
    if constexpr (std::is_same_v<C, Pair>) return "Pair";
    else if constexpr (std::is_same_v<C, Leaf>) return "Leaf";
    else if constexpr (std::is_same_v<C, Constant>) return "Constant";
    else return "other";
  };
  EXPECT_EQ(tavik_dispatch(*pair, name), "Pair");
  EXPECT_EQ(tavik_dispatch(*as<Pair>(pair)->left, name), "Leaf");
  EXPECT_EQ(tavik_dispatch(*as<Pair>(pair)->right, name), "Constant");
}

}  // namespace
}  // namespace tavik::Layout
