#include "tavik/utils/interned_string.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "tavik/utils/arena.h"

namespace tavik {

namespace {

// Open addressing with each slot's hash kept beside it: a look-up compares texts only on a full
// hash match and never divides (a name is interned at every identifier made from source).
class table {
 public:
  const interned_string::rep* find_or_add(std::string_view text) {
    const size_t h = std::hash<std::string_view>()(text);
    size_t i = h & mask_;
    for (; slots_[i].rep != nullptr; i = (i + 1) & mask_)
      if (slots_[i].hash == h && text == std::string_view(slots_[i].rep->text, slots_[i].rep->size))
        return slots_[i].rep;
    char* bytes = static_cast<char*>(texts_.allocate(text.size() + 1, 1));
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    const interned_string::rep* r = texts_.make<interned_string::rep>(bytes, text.size());
    slots_[i] = {h, r};
    if (2 * ++count_ > slots_.size()) grow();
    return r;
  }

 private:
  struct slot {
    size_t hash = 0;
    const interned_string::rep* rep = nullptr;  // null: free
  };
  void grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, slot{});
    mask_ = slots_.size() - 1;
    for (const slot& s : old) {
      if (s.rep == nullptr) continue;
      size_t i = s.hash & mask_;
      while (slots_[i].rep != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  Arena texts_;  // the reps and their bytes; never freed
  std::vector<slot> slots_ = std::vector<slot>(1024);
  size_t mask_ = 1023;
  size_t count_ = 0;
};

// Made on first use, so interning works whatever the order of start-up, and never destroyed, so
// names stay valid in exit functions.
table& the_table() {
  static table* t = new table;
  return *t;
}

}  // namespace

interned_string::interned_string(std::string_view text) : rep_(&empty_rep) {
  if (!text.empty()) rep_ = the_table().find_or_add(text);
}

}  // namespace tavik
