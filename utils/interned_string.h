// Texts kept once per distinct value and held by pointer: copying one copies a pointer, and two
// are equal exactly when they are the same object. Source positions hold their file name so,
// which keeps them small and trivially copyable, and lets a serialised tree write a file name
// once however many positions name it.
//
// The table of texts lives for the whole run and is never emptied: positions in trees and
// globals point into it, and since interning depends only on the text, runs stay repeatable.
// Like all global state, it is used from one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik {

class interned_string {
 public:
  // The empty text.
  constexpr interned_string() : rep_(&empty_rep) {}
  // The one object of `text`, added to the table when new.
  explicit interned_string(std::string_view text);

  std::string_view view() const { return {rep_->text, rep_->size}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  // NUL-terminated.
  const char* c_str() const { return rep_->text; }
  size_t size() const { return rep_->size; }
  bool empty() const { return rep_->size == 0; }

  bool operator==(const interned_string& o) const { return rep_ == o.rep_; }
  bool operator==(std::string_view o) const { return view() == o; }

  // The address that stands for this text: equal for equal texts, for tables keyed by identity.
  const void* identity() const { return rep_; }
  // The text whose identity() is `id`.
  static interned_string of_identity(const void* id) {
    return interned_string(static_cast<const rep*>(id));
  }

  struct rep {
    const char* text;
    size_t size;
  };

 private:
  explicit interned_string(const rep* r) : rep_(r) {}

  static constexpr rep empty_rep{"", 0};
  const rep* rep_;
};

// Order by text, not by address: the order of maps keyed by names (methods, instance variables).
inline int compare_text(const interned_string& a, const interned_string& b) {
  return a.view().compare(b.view());
}

}  // namespace tavik
