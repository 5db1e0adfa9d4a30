#include "utils/interned_string.h"

#include <cstring>
#include <functional>
#include <unordered_set>

#include "utils/arena.h"

namespace tavik {

namespace {

struct text_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  size_t operator()(const interned_string::rep* r) const { return (*this)({r->text, r->size}); }
};
struct text_equal {
  using is_transparent = void;
  static std::string_view text(std::string_view s) { return s; }
  static std::string_view text(const interned_string::rep* r) { return {r->text, r->size}; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return text(a) == text(b);
  }
};

struct table {
  Arena texts;  // the reps and their bytes; never freed
  std::unordered_set<const interned_string::rep*, text_hash, text_equal> reps;
};

// Made on first use, so interning works whatever the order of start-up, and never destroyed, so
// names stay valid in exit functions.
table& the_table() {
  static table* t = new table;
  return *t;
}

}  // namespace

interned_string::interned_string(std::string_view text) : rep_(&empty_rep) {
  if (text.empty()) return;
  table& t = the_table();
  auto it = t.reps.find(text);
  if (it != t.reps.end()) {
    rep_ = *it;
    return;
  }
  char* bytes = static_cast<char*>(t.texts.allocate(text.size() + 1, 1));
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
  rep_ = t.texts.make<rep>(bytes, text.size());
  t.reps.insert(rep_);
}

}  // namespace tavik
