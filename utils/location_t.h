// The location record: a span between two positions, and whether it was written in the source.
// It sits here, under the rest of the location module (parsing/location.h), because the support
// layer (warnings and alerts) holds locations too.
//
// Every node of every tree holds locations, so a location is kept in 32 bytes (half a cache
// line) instead of two whole positions: the file name once, and the numbers of the two positions
// in 32 bits each (sources are limited to that range: utils/lexing.h). The three fields are read
// through `start_pos()`, `end_pos()` and `ghost()`; a location is stored in files as the record
// of those three fields (`stored`), byte for byte what a record of two positions gives.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "tavik/utils/layout.h"
#include "tavik/utils/lexing.h"

namespace tavik::Location {

class t {
 public:
  // Both positions ("", 0, 0, 0), not ghost: what a value-initialised record of positions held.
  t()
      : t(Lexing::position{interned_string(), 0, 0, 0},
          Lexing::position{interned_string(), 0, 0, 0}, false) {}
  t(const Lexing::position& start, const Lexing::position& end, bool ghost = false)
      : names_(names_of(start.file_name, end.file_name) | (ghost ? kGhost : 0)),
        start_{start.line_number, start.line_start, start.char_offset},
        end_{end.line_number, end.line_start, end.char_offset} {}

  Lexing::position start_pos() const {
    return {start_file(), start_.line, start_.bol, start_.offset};
  }
  Lexing::position end_pos() const { return {end_file(), end_.line, end_.bol, end_.offset}; }
  bool ghost() const {
    return (names_ & kGhost) != 0;
  }  // true for locations not written in the source

  void set_ghost(bool ghost) { names_ = (names_ & ~kGhost) | (ghost ? kGhost : 0); }
  t with_ghost(bool ghost) const {
    t l = *this;
    l.set_ghost(ghost);
    return l;
  }

  // The start's and the end's file names.
  interned_string start_file() const {
    return (names_ & kPair) == 0 ? interned_string::of_identity(name_rep()) : pair()->start;
  }
  interned_string end_file() const {
    return (names_ & kPair) == 0 ? interned_string::of_identity(name_rep()) : pair()->end;
  }
  // The offsets of the two positions, -1 when unknown.
  int32_t start_offset() const { return start_.offset; }
  int32_t end_offset() const { return end_.offset; }

  // From the start of `first` to the end of `last`, not ghost: the span of symbols side by side.
  [[gnu::always_inline]] static t spanning(const t& first, const t& last) {
    t l{raw{}};
    // One file for both, as nearly always: its name is the word of either.
    const bool one_file = ((first.names_ | last.names_) & kPair) == 0 &&
                          ((first.names_ ^ last.names_) & ~kGhost) == 0;
    l.names_ = one_file ? first.names_ & ~kGhost : names_of_ends(first, last);
    l.start_ = first.start_;
    l.end_ = last.end_;
    return l;
  }
  // Nothing at the end of `l`: both positions are its end, not ghost.
  static t at_end(const t& l) {
    t e{raw{}};
    e.names_ = (l.names_ & kPair) == 0 ? l.names_ & ~kGhost : names_of(l.end_file(), l.end_file());
    e.start_ = e.end_ = l.end_;
    return e;
  }

  // Equal fields; file names are equal exactly when they are the same object.
  bool operator==(const t&) const = default;

  // The stored form, field for field.
  struct stored {
    Lexing::position start_pos;
    Lexing::position end_pos;  // just after the last character covered
    bool ghost;
    TAVIK_FIELDS(start_pos, end_pos, ghost)
  };
  using tavik_stored = stored;
  stored tavik_store() const { return {start_pos(), end_pos(), ghost()}; }
  static t tavik_load(const stored& s) { return {s.start_pos, s.end_pos, s.ghost}; }

 private:
  // The word of names: an interned name's identity, or (kPair set) the address of the pair of
  // two different names; the lowest bit is the ghost flag.
  static constexpr uintptr_t kGhost = 1, kPair = 2;
  struct raw {};
  explicit t(raw) {}  // every member left for the caller to set
  struct name_pair {
    interned_string start, end;
  };
  static uintptr_t names_of(interned_string start, interned_string end) {
    return start == end ? reinterpret_cast<uintptr_t>(start.identity()) : pair_of(start, end);
  }
  // The one pair object of two different names, made on first use and kept for the run.
  static uintptr_t pair_of(interned_string start, interned_string end);
  // The word of the start's name of `first` and the end's name of `last`.
  [[gnu::noinline]] static uintptr_t names_of_ends(const t& first, const t& last) {
    return names_of(first.start_file(), last.end_file());
  }
  const void* name_rep() const { return reinterpret_cast<const void*>(names_ & ~(kGhost | kPair)); }
  const name_pair* pair() const { return static_cast<const name_pair*>(name_rep()); }

  struct numbers {
    int32_t line, bol, offset;
    bool operator==(const numbers&) const = default;
  };
  uintptr_t names_;
  numbers start_, end_;
};

static_assert(sizeof(t) == 32 && std::is_trivially_copyable_v<t>);

// The ghost location of nothing, in the file "_none_".
extern const t none;

// The ghost location of a whole file.
t in_file(std::string_view name);

// Structural equality with `none`.
bool is_none(const t& loc);

}  // namespace tavik::Location
