// Feeds arbitrary bytes to the typed readers (the bytecode descriptors, and a tree of the parse
// tree's shape), and checks that reading straight from the bytes gives what reading through
// values gives: the same value, or the same failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/bytecomp/zqo_format.h"
#include "fuzz/large_stack_thread.h"
#include "tavik/runtime/marshal.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace fuzz_tree {

using namespace tavik;

struct expression;
#define FUZZ_CONSTRUCTORS(X) X(Unit) X(Ident) X(Apply) X(Values)
struct desc {
  enum class kind_t : uint8_t { FUZZ_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Unit : node<desc, desc::kind_t::Unit> {};
struct Ident : node<desc, desc::kind_t::Ident> {
  arena_string name;
  Location::t loc;
  TAVIK_FIELDS(name, loc)
};
struct Apply : node<desc, desc::kind_t::Apply> {
  const expression* fn;
  arena_list<std::pair<int64_t, const expression*>> args;
  TAVIK_FIELDS(fn, args)
};
struct Values : node<desc, desc::kind_t::Values> {
  Obj::t v;
  tree_map<int64_t, std::string> map;
  TAVIK_FIELDS(v, map)
};
TAVIK_FAMILY(desc, FUZZ_CONSTRUCTORS)

struct expression {
  const desc* d;
  Location::t loc;
  arena_list<Location::t> stack;
  TAVIK_FIELDS(d, loc, stack)
};

}  // namespace fuzz_tree

namespace {

// The value read, written back, or the exception.
template <class T, class Read>
std::string outcome(Read read) {
  tavik::Arena a;
  try {
    return tavik::Marshal::to_bytes(read(a));
  } catch (const tavik::Exn& e) {
    return "failure " + e.to_string();
  }
}

template <class T>
void compare(std::string_view bytes) {
  using namespace tavik;
  Obj::reset_fresh_ids();
  std::string direct = outcome<T>([&](Arena& a) { return Marshal::from_bytes<T>(bytes, a); });
  Obj::reset_fresh_ids();
  std::string values = outcome<T>(
      [&](Arena& a) { return Marshal::detail::from_bytes_through_values<T>(bytes, a); });
  if (direct != values) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The typed reader's depth limit assumes the programs' large stack.
  fuzz_support::large_stack_thread::get().run([&] {
    switch (data[0] % 5) {
      case 0: compare<Zqo_format::compilation_unit>(bytes); break;
      case 1: compare<Zqo_format::library>(bytes); break;
      case 2: compare<Symtable::stored_global_map>(bytes); break;
      case 3: compare<std::vector<Instruct::debug_event>>(bytes); break;
      case 4: compare<const fuzz_tree::expression*>(bytes); break;
    }
  });
  return 0;
}
