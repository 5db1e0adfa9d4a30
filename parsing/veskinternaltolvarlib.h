// The run-time library of the generated LR(1) parsers: packed table formats, the table
// interpreter, the LR engine, and helpers for code that uses a generated parser.
//
// Data flow: a generated parser (see parsing/tolvar/) describes its tables as a traits type
// (`tables` below); `MakeEngineTable<Tables>` reads them in place and `LrEngine::Make<ET>` runs
// the automaton over them. Both are templates so that every table lookup and every step of the
// engine is inlined into the parser's own code: a token costs no virtual or indirect call but
// the lexer's and one semantic action per reduction.
//
// Environments and checkpoints are small values and stack cells are immutable and linked, so a
// checkpoint can be resumed any number of times. Cells live in the arena the caller gives to
// `start`; `entry`, which hands out no checkpoint, recycles the cells each reduction pops, so a
// whole parse needs memory only for its deepest stack.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/parsing/veskinternaltolvarlib_value.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"

namespace tavik::VeskinternalTolvarLib {

// ---- Bit-packed integer arrays and bitmaps ----

namespace BitPackedArray {

// A width (1, 2, 4, 8, 16 or 32 bits) and the bytes; the number of entries is known to readers.
struct t {
  int width;
  std::string_view bytes;
};

// What `pack` returns: the same pair, owning its bytes.
struct packed {
  int width;
  std::string bytes;
  t view() const { return {width, bytes}; }
  bool operator==(const packed&) const = default;
};

// A matrix of bits: the number of columns and the bytes, row after row in the 1-bit layout.
struct bitmap {
  int columns;
  std::string_view bytes;
};

namespace detail {
[[noreturn]] void bad_width(int width);
[[noreturn]] void out_of_bounds();
// Debug builds check every read against the bytes; the tables are the generator's output,
// checked by it, so release builds do not.
inline void check(std::string_view bytes, uint64_t last_byte) {
#ifndef NDEBUG
  if (last_byte >= bytes.size()) out_of_bounds();
#else
  (void)bytes, (void)last_byte;
#endif
}
}  // namespace detail

// Bit i of a byte string, the most significant bit of each byte first.
inline int get1(std::string_view s, int64_t i) {
  uint64_t u = static_cast<uint64_t>(i);
  detail::check(s, u >> 3);
  return (static_cast<unsigned char>(s[u >> 3]) >> (7 - (u & 7))) & 1;
}

// A big-endian entry of 16 or 32 bits read as one load (and a byte swap on little-endian
// machines): compilers do not merge the byte-wise reads, and the engine makes several per step.
template <class U>
inline int64_t load_big_endian(const char* p) {
  U v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof v == 2)
      v = __builtin_bswap16(v);
    else
      v = __builtin_bswap32(v);
  }
  return static_cast<int64_t>(v);
}

// Entry i of a packed array.
inline int64_t get(const t& a, int64_t i) {
  const uint64_t u = static_cast<uint64_t>(i);
  const auto byte = [&](uint64_t k) -> int64_t { return static_cast<unsigned char>(a.bytes[k]); };
  switch (a.width) {
    case 1: return get1(a.bytes, i);
    case 2: detail::check(a.bytes, u >> 2); return (byte(u >> 2) >> (2 * (3 - (u & 3)))) & 3;
    case 4: detail::check(a.bytes, u >> 1); return (byte(u >> 1) >> (4 * (1 - (u & 1)))) & 15;
    case 8: detail::check(a.bytes, u); return byte(u);
    case 16:
      detail::check(a.bytes, 2 * u + 1);
      return load_big_endian<uint16_t>(a.bytes.data() + 2 * u);
    case 32:
      detail::check(a.bytes, 4 * u + 3);
      return load_big_endian<uint32_t>(a.bytes.data() + 4 * u);
    default: detail::bad_width(a.width);
  }
}

// Bit (i, j) of a bitmap.
inline int unflatten1(const bitmap& m, int64_t i, int64_t j) { return get1(m.bytes, m.columns * i + j); }

// The narrowest layout that holds every entry. A negative entry, or one of 2^32 or more, gives
// width 64, which `get` refuses.
packed pack(std::span<const int64_t> entries);

}  // namespace BitPackedArray

namespace PackedIntArray = BitPackedArray;

// ---- Growable arrays ----

namespace GrowableArray {

// An array that grows on demand; cells never set hold the default. The extent is one past the
// highest index set.
template <class T>
class t {
 public:
  explicit t(T dflt) : default_(dflt), cells_(16384, dflt) {}

  const T& get(int64_t i) {
    grow(i);
    return cells_[static_cast<size_t>(i)];
  }
  void set(int64_t i, T v) {
    grow(i);
    cells_[static_cast<size_t>(i)] = std::move(v);
    if (i + 1 > extent_) extent_ = i + 1;
  }
  int64_t extent() const { return extent_; }
  // Cells 0 to extent - 1.
  std::vector<T> domain() const { return std::vector<T>(cells_.begin(), cells_.begin() + extent_); }
  // Length of the backing array.
  size_t capacity() const { return cells_.size(); }

 private:
  void grow(int64_t i) {
    TAVIK_ASSERT(i >= 0);
    size_t u = static_cast<size_t>(i);
    if (u < cells_.size()) return;
    size_t n = cells_.size() * 2;
    while (n <= u) n *= 2;
    cells_.resize(n, default_);
  }

  T default_;
  std::vector<T> cells_;
  int64_t extent_ = 0;
};

template <class T>
t<T> make(T dflt) {
  return t<T>(std::move(dflt));
}

}  // namespace GrowableArray

// ---- Displaced matrices ----

namespace DisplacedMatrix {

// Displacements are signed; they are stored as 2d for d >= 0 and 2|d| + 1 for d < 0.
constexpr int64_t encode(int64_t d) { return d >= 0 ? 2 * d : 2 * -d + 1; }
constexpr int64_t decode(int64_t e) { return (e & 1) == 0 ? e / 2 : -(e / 2); }

// The packed form: entry (i, j) is data[decode(displacements[i]) + j].
struct t {
  BitPackedArray::t displacements;
  BitPackedArray::t data;
};

// The unpacked form, as `compress` builds it.
struct unpacked {
  std::vector<int64_t> displacements;
  std::vector<int64_t> data;
  bool operator==(const unpacked&) const = default;
};

// Entry (i, j), reading the two arrays with the given readers.
template <class GetDisplacement, class GetData, class M>
int64_t getget(GetDisplacement get_displacement, GetData get_data, const M& m, int64_t i, int64_t j) {
  return get_data(m.data, decode(get_displacement(m.displacements, i)) + j);
}

// Entry (i, j) of the packed form.
inline int64_t getget(const t& m, int64_t i, int64_t j) {
  return BitPackedArray::get(m.data, decode(BitPackedArray::get(m.displacements, i)) + j);
}

// Entry (i, j) of the unpacked form; the row and the data index are checked.
int64_t get(const unpacked& m, int64_t i, int64_t j);

// Lays the rows of an m x n matrix over one data array: each row is placed at the first
// displacement where its significant entries meet only free cells or equal entries.
unpacked compress(const std::function<bool(int64_t, int64_t)>& equal,
                  const std::function<bool(int64_t)>& insignificant, int64_t dummy, int64_t m, int64_t n,
                  const std::vector<std::vector<int64_t>>& matrix);

}  // namespace DisplacedMatrix

namespace RowDisplacement = DisplacedMatrix;

// ---- Flattened two-level arrays ----

namespace FlattenedRows {

// The rows laid end to end in `data`; row i is data[entry[i] .. entry[i + 1]).
template <class T>
struct t {
  std::vector<T> data;
  std::vector<int64_t> entry;
};

template <class T>
t<T> make(const std::vector<std::vector<T>>& rows) {
  t<T> f;
  f.entry.reserve(rows.size() + 1);
  int64_t sum = 0;
  for (const auto& row : rows) {
    f.entry.push_back(sum);
    sum += static_cast<int64_t>(row.size());
  }
  f.entry.push_back(sum);
  f.data.reserve(static_cast<size_t>(sum));
  for (const auto& row : rows) f.data.insert(f.data.end(), row.begin(), row.end());
  TAVIK_ASSERT(static_cast<int64_t>(f.data.size()) == f.entry.back());
  return f;
}

template <class T>
int64_t length(const t<T>& f) {
  return static_cast<int64_t>(f.entry.size()) - 1;
}

// The `_via` forms read both arrays through reader functions, so that they may be packed.
template <class GetEntry>
int64_t row_length_via(GetEntry get_entry, int64_t i) {
  return get_entry(i + 1) - get_entry(i);
}
template <class GetData, class GetEntry>
auto read_via(GetData get_data, GetEntry get_entry, int64_t i, int64_t j) {
  TAVIK_ASSERT(0 <= j && j < row_length_via(get_entry, i));
  return get_data(get_entry(i) + j);
}
template <class GetData, class GetEntry>
auto read_row_via(GetData get_data, GetEntry get_entry, int64_t i) {
  std::vector<decltype(get_data(int64_t{0}))> row;
  for (int64_t k = get_entry(i); k < get_entry(i + 1); ++k) row.push_back(get_data(k));
  return row;
}

template <class T>
int64_t row_length(const t<T>& f, int64_t i) {
  return row_length_via([&](int64_t k) { return f.entry[static_cast<size_t>(k)]; }, i);
}
template <class T>
T read(const t<T>& f, int64_t i, int64_t j) {
  return read_via([&](int64_t k) { return f.data[static_cast<size_t>(k)]; },
                  [&](int64_t k) { return f.entry[static_cast<size_t>(k)]; }, i, j);
}
template <class T>
void write(t<T>& f, int64_t i, int64_t j, T v) {
  TAVIK_ASSERT(0 <= j && j < row_length(f, i));
  f.data[static_cast<size_t>(f.entry[static_cast<size_t>(i)] + j)] = std::move(v);
}
template <class T>
std::vector<T> read_row(const t<T>& f, int64_t i) {
  return read_row_via([&](int64_t k) { return f.data[static_cast<size_t>(k)]; },
                      [&](int64_t k) { return f.entry[static_cast<size_t>(k)]; }, i);
}

}  // namespace FlattenedRows

// ---- Lazy streams and list helpers ----

// A lazily computed sequence: each head is computed at most once, when first forced.
template <class T>
class lazy_stream {
 public:
  using head = std::optional<std::pair<T, lazy_stream>>;

  explicit lazy_stream(std::function<head()> thunk);
  static lazy_stream empty() {
    return lazy_stream([] { return head(); });
  }
  const head& force() const;

 private:
  struct node;
  std::shared_ptr<node> node_;
};

template <class T>
struct lazy_stream<T>::node {
  std::function<head()> thunk;
  head value;
  bool forced = false;
};

template <class T>
lazy_stream<T>::lazy_stream(std::function<head()> thunk) : node_(std::make_shared<node>()) {
  node_->thunk = std::move(thunk);
}

template <class T>
const typename lazy_stream<T>::head& lazy_stream<T>::force() const {
  if (!node_->forced) {
    head h = node_->thunk();
    node_->value = std::move(h);
    node_->forced = true;
    node_->thunk = nullptr;
  }
  return node_->value;
}

namespace StreamUtils {

// The first n elements; the very view given when nothing is cut off.
template <class T>
std::span<const T> take(int64_t n, std::span<const T> l) {
  return n >= static_cast<int64_t>(l.size()) ? l : l.first(static_cast<size_t>(n < 0 ? 0 : n));
}
// Without the first n elements.
template <class T>
std::span<const T> drop(int64_t n, std::span<const T> l) {
  return n >= static_cast<int64_t>(l.size()) ? l.last(0) : l.subspan(static_cast<size_t>(n < 0 ? 0 : n));
}
// Drops each element equal (compare gives 0) to the element kept before it.
template <class T, class Compare>
std::vector<T> uniq(Compare compare, std::span<const T> l) {
  std::vector<T> out;
  for (const T& x : l)
    if (out.empty() || compare(out.back(), x) != 0) out.push_back(x);
  return out;
}
// `uniq` of the list stably sorted by compare.
template <class T, class Compare>
std::vector<T> weed(Compare compare, std::span<const T> l) {
  std::vector<T> sorted(l.begin(), l.end());
  std::stable_sort(sorted.begin(), sorted.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
  return uniq<T>(compare, std::span<const T>(sorted));
}
template <class T>
int64_t length(const lazy_stream<T>& s) {
  int64_t n = 0;
  for (const auto* h = &s.force(); *h; h = &(*h)->second.force()) ++n;
  return n;
}
// f(x1, f(x2, ... f(xn, acc))).
template <class T, class A, class F>
A foldr(F f, const lazy_stream<T>& s, A acc) {
  std::vector<const T*> elems;
  for (const auto* h = &s.force(); *h; h = &(*h)->second.force()) elems.push_back(&(*h)->first);
  for (auto it = elems.rbegin(); it != elems.rend(); ++it) acc = f(**it, std::move(acc));
  return acc;
}

}  // namespace StreamUtils

// ---- The engine's data ----

// One symbol on the stack. `state` is the state to return to when the symbol is popped.
// `empty` is set for a symbol that derived no token: its start and end are then the end of the
// symbol before it. The two positions are kept as one compact span (a location never ghost), so
// that a cell is one cache line.
struct StackCell {
  int state = 0;
  int depth = 0;  // the reductions of two symbols or more nested in the symbol: 0 for a token
  bool empty = false;
  Semantic_value value;
  Location::t span;
  const StackCell* next = nullptr;  // the cell below; the bottom cell is its own next

  Lexing::position start_pos() const { return span.start_pos(); }
  Lexing::position end_pos() const { return span.end_pos(); }
};

// A token and its span: what a supplier hands over, and the engine's lookahead.
template <class Token>
struct Token_triple {
  Token token;
  Lexing::position start_pos;
  Lexing::position end_pos;
};

// The nesting a parse accepts: the reductions of two symbols or more nested in one symbol, which
// bounds the depth of the tree it holds (left-recursive chains too, which leave the stack flat).
// Past it the parse raises Too_deep, so that the recursive walks over trees (printers, dumps,
// iterators, mappers) get through whatever a parse builds on the programs' stack
// (docs/architecture.md, "Deep trees"). A semantic action may say how many levels its reduction
// adds, in `reduction_levels`: 0 when it adds to a list the tree keeps flat (items, attributes,
// cases, tuple components, elements of an array), n when it makes n nested nodes of a flat list
// (the elements of a list literal); otherwise a reduction of two symbols or more adds one.
inline constexpr int max_nesting = 250000;
inline constinit thread_local int reduction_levels = -1;  // -1: the action said nothing

// Nesting past max_nesting: a Stack_overflow that knows the span of the construct too deep.
class Too_deep : public Stack_overflow {
 public:
  explicit Too_deep(const Location::t& span) : span_(span) {}
  const Location::t& span() const { return span_; }

 private:
  Location::t span_;
};
[[noreturn]] void nesting_too_deep(const Location::t& span);  // raises Too_deep

// The memory of one parse's cells. Cells are never changed once made; a recycling store takes
// back the cells that a reduction popped, which only a parse that keeps no old checkpoint may do.
class Cell_store {
 public:
  Cell_store(Arena& arena, bool recycle) : arena_(arena), recycle_(recycle) {}
  Cell_store(const Cell_store&) = delete;
  Cell_store& operator=(const Cell_store&) = delete;

  // A cell taken back, or else a fresh one: every semantic action makes one, so this stays small.
  StackCell* make() {
    if (free_ != nullptr) [[likely]] {
      StackCell* c = free_;
      free_ = const_cast<StackCell*>(c->next);
      return c;
    }
    return grow();
  }

  // Takes back the cells from `top` down to `below`, excluded, but `kept`. A recycling store
  // serves a parse that keeps no checkpoint, so a popped cell is referenced only by the cell
  // above it, and only `kept` (the new top: a fresh cell, or the popped one an action passes on)
  // stays.
  void release(const StackCell* top, const StackCell* below, const StackCell* kept) {
    if (!recycle_) return;
    while (top != below) {
      StackCell* c = const_cast<StackCell*>(top);
      top = top->next;
      if (c == kept) continue;
      c->next = free_;
      free_ = c;
    }
  }

 private:
  // The one place where fresh cells are made: for a recycling store, where the stack grows
  // beyond every depth it had. Out of line, so the semantic actions that make cells stay small.
  [[gnu::noinline]] StackCell* grow() {
    static_assert(std::is_trivially_destructible_v<StackCell>);
    return static_cast<StackCell*>(arena_.allocate(sizeof(StackCell), alignof(StackCell)));
  }

  Arena& arena_;
  bool recycle_;
  StackCell* free_ = nullptr;
};

// The arena of the cells of one monolithic parse. Parses on a thread borrow one arena in turn,
// reset, so that a parse of a short phrase (the toplevel reads one per input) takes no fresh
// memory; a parse started while another runs (from an action) gets an arena of its own.
class Cell_memory {
 public:
  Cell_memory() : kept_(take_kept()) {}
  ~Cell_memory() {
    if (kept_ != nullptr) give_back_kept();
  }
  Cell_memory(const Cell_memory&) = delete;
  Cell_memory& operator=(const Cell_memory&) = delete;

  Arena& arena() { return kept_ != nullptr ? *kept_ : own_; }

 private:
  static Arena* take_kept();  // nullptr when in use
  static void give_back_kept();

  Arena* kept_;
  Arena own_;  // takes no memory unless used
};

template <class Token>
struct ParserEnv {
  bool in_error = false;  // from the detection of a syntax error until the next token is taken
  Token_triple<Token> lookahead{};
  const StackCell* top_cell = nullptr;
  int current = 0;             // the current state, kept in no cell
  Cell_store* cells = nullptr; // where the parse makes its cells
};

// A production's semantic action: pops the right-hand side off env.top_cell and returns the new
// top cell (see parsing/tolvar/README.md for the contract).
template <class Token>
using semantic_action_t = const StackCell* (*)(const ParserEnv<Token>&);

enum class Strategy { Legacy, Simplified };

// The result of every engine step. Which fields mean something depends on the kind:
//   InputNeeded    env                               offer a token
//   Shifting       env (after the shift), request    resume: go on from env
//   AboutToReduce  env, production                   resume: reduce
//   HandlingError  env (in_error is true)            resume: error handling
//   Accepted       value                             final
//   Rejected       nothing                           final
// A shift pushes one cell that records the state and the stack before it, so the environment
// before a shift is computed from the one after (`before`).
template <class Token>
struct Checkpoint {
  enum class kind_t : uint8_t { InputNeeded, Shifting, AboutToReduce, HandlingError, Accepted, Rejected };
  kind_t kind = kind_t::Rejected;
  bool request = false;  // Shifting: whether the engine asks for a token after the shift
  int production = -1;   // AboutToReduce
  Semantic_value value;  // Accepted
  ParserEnv<Token> env;

  // Shifting: the environment before the shift.
  ParserEnv<Token> before() const {
    ParserEnv<Token> b = env;
    b.top_cell = env.top_cell->next;
    b.current = env.top_cell->state;
    return b;
  }
};

// An element of the stack as `stack` shows it: the state the symbol leads to, and the symbol.
struct StackElement {
  int state;
  Semantic_value value;
  Lexing::position start_pos;
  Lexing::position end_pos;
};

// The names that the trace hooks print.
struct Trace {
  std::span<const std::string_view> terminals;
  std::span<const std::string_view> productions;
};

// Helpers of the generated semantic actions.

inline const StackCell* new_cell(Cell_store& cells, int state, bool empty, Semantic_value value,
                                 const Location::t& span, const StackCell* next) {
  StackCell* c = cells.make();
  c->state = state;
  c->depth = 0;
  c->empty = empty;
  c->value = value;
  c->span = span;
  c->next = next;
  return c;
}

inline const StackCell* new_cell(Cell_store& cells, int state, bool empty, Semantic_value value,
                                 const Lexing::position& start_pos, const Lexing::position& end_pos,
                                 const StackCell* next) {
  return new_cell(cells, state, empty, value, Location::t(start_pos, end_pos), next);
}

// The start of the first symbol, in written order, that derived a token; `last` when none did.
inline Lexing::position symbol_start_pos(std::initializer_list<const StackCell*> written_order,
                                         const Lexing::position& last) {
  for (const StackCell* c : written_order)
    if (!c->empty) return c->start_pos();
  return last;
}

// ---- The table interpreter ----

namespace TableInterp {

namespace detail {
[[noreturn]] void index_out_of_bounds();
void trace_state(const Trace& t, int state);
void trace_shift(const Trace& t, int terminal, int state);
void trace_reduce_or_accept(const Trace& t, int production);
void trace_lookahead_token(const Trace& t, int terminal, const Lexing::position& s, const Lexing::position& e);
void trace_text(std::string_view text);
void trace_handling_error(int state);
}  // namespace detail

// Whether the packed matrix at M is a constant whose entries have 16 bits or less.
template <const DisplacedMatrix::t* M>
concept narrow_entries = requires {
  typename std::enable_if_t<(M->data.width <= 16)>;
};
// Tables whose productions are numbered in 16 bits, as constants say.
template <class T>
concept narrow_productions = requires {
  typename std::enable_if_t<(T::start + T::semantic_action.size() < 0xffff)>;
};

// The table interface over a tables type `T`, whose static members are, in order:
//   using token;                                   the token type
//   static int token2terminal(const token&);       terminal number, 1 and up
//   static constexpr int error_terminal;           0
//   static Semantic_value token2value(const token&);
//   static constexpr BitPackedArray::t default_reduction;  per state: 0, or production + 1
//   static constexpr BitPackedArray::bitmap error;         state x terminal: whether `action` has an entry
//   static constexpr DisplacedMatrix::t action;    state x terminal: opcode in the two low bits
//   static constexpr BitPackedArray::t lhs;        per production: its nonterminal
//   static constexpr DisplacedMatrix::t goto_;     state x nonterminal: 0, or target + 1
//   static constexpr int start;                    number of start productions
//   static constexpr std::span<const semantic_action_t<token>> semantic_action;  one per non-start production
//   using Error;                                   raised on rejection
//   static constexpr const Trace* trace;           nullptr: no tracing
template <class T>
struct MakeEngineTable {
  using tables = T;
  using token = typename T::token;
  using Error = typename T::Error;
  using action_t = semantic_action_t<token>;

  static int number(int state) { return state; }
  static int token2terminal(const token& tok) { return T::token2terminal(tok); }
  static Semantic_value token2value(const token& tok) { return T::token2value(tok); }
  static constexpr int error_terminal = T::error_terminal;
  static constexpr Semantic_value error_token_value{};

  static constexpr int terminal_count() { return T::error.columns; }

  // acc = f(t, acc) for the terminals 0, 1, ..., n - 1.
  template <class F, class A>
  static A foreach_terminal(F f, A acc) {
    for (int t = 0; t < terminal_count(); ++t) acc = f(t, std::move(acc));
    return acc;
  }

  static int production_index(int p) {
    TAVIK_ASSERT(T::start <= p && p - T::start < static_cast<int>(T::semantic_action.size()));
    return p;
  }
  static int find_production(int i) {
    TAVIK_ASSERT(T::start <= i && i - T::start < static_cast<int>(T::semantic_action.size()));
    return i;
  }

  template <class OnReduce, class OnNone, class Env>
  static auto default_reduction(int state, OnReduce on_reduce, OnNone on_none, const Env& env) {
    int64_t c = BitPackedArray::get(T::default_reduction, state);
    return c == 0 ? on_none(env) : on_reduce(env, static_cast<int>(c - 1));
  }

  // on_shift(env, request, terminal, value, target), on_reduce(env, production), on_fail(env).
  template <class OnShift, class OnReduce, class OnFail, class Env>
  static auto action(int state, int terminal, Semantic_value value, OnShift on_shift, OnReduce on_reduce,
                     OnFail on_fail, const Env& env) {
    if (BitPackedArray::unflatten1(T::error, state, terminal) == 0) return on_fail(env);
    int64_t a = DisplacedMatrix::getget(T::action, state, terminal);
    int opcode = static_cast<int>(a & 3), parameter = static_cast<int>(a >> 2);
    if (opcode >= 2) return on_shift(env, opcode == 2, terminal, value, parameter);
    return on_reduce(env, parameter);
  }

  static int goto_nt(int state, int nt) {
    return static_cast<int>(DisplacedMatrix::getget(T::goto_, state, nt)) - 1;
  }
  static int goto_prod(int state, int production) {
    return goto_nt(state, static_cast<int>(BitPackedArray::get(T::lhs, production)));
  }
  static std::optional<int> maybe_goto_nt(int state, int nt) {
    int64_t g = DisplacedMatrix::getget(T::goto_, state, nt);
    TAVIK_ASSERT(g >= 0);
    if (g == 0) return std::nullopt;
    return static_cast<int>(g - 1);
  }

  static bool is_start(int production) { return production < T::start; }

  static action_t semantic_action(int production) {
    int i = production - T::start;
    if (i < 0 || i >= static_cast<int>(T::semantic_action.size())) detail::index_out_of_bounds();
    return T::semantic_action[static_cast<size_t>(i)];
  }

  static bool may_reduce(int state, int production) {
    int64_t d = BitPackedArray::get(T::default_reduction, state);
    if (d != 0) return d - 1 == production;
    struct none {};
    return foreach_terminal(
        [&](int t, bool found) {
          return found || action(
                              state, t, Semantic_value{}, [](none, bool, int, Semantic_value, int) { return false; },
                              [&](none, int p) { return p == production; }, [](none) { return false; }, none{});
        },
        false);
  }

  static constexpr bool tracing_enabled = T::trace != nullptr;

  // The tables unpacked, at the first parse, into native arrays that the engine's steps read: a
  // step is then a few plain loads instead of bit and byte shuffling over big-endian bytes, the
  // goto of a production is one lookup from the state below its right-hand side, and a
  // production's semantic action is called straight from its row. The packed form above stays
  // the interface; these hold the same entries.
  struct native {
    // A state's row holds the error bits of its first 128 terminals (one bit per terminal, low
    // bit first), so that a step reads one cache line for both: the bitmap apart was a second
    // dependent miss on nearly every action. Bits of further terminals are kept apart.
    static constexpr int inline_terminals = 128;
    struct alignas(32) state_row {
      int32_t default_reduction;  // production + 1, or 0
      int32_t action_base;        // decoded displacement of the state's row of actions
      int32_t goto_base;          // and of its row of gotos
      int32_t more_error_bits;    // index in more_error_bits of the bits beyond inline_terminals
      uint64_t error_bits[inline_terminals / 64];
    };
    struct production_row {
      action_t action;  // null for start productions
      int32_t lhs;
    };
    std::vector<state_row> states;
    std::vector<uint64_t> more_error_bits;
    // Entries of 16 bits or less (a grammar of a few thousand states) are kept in 16 when the
    // packed tables are constants that say so: the rows a parse jumps between take half the cache.
    using action_entry = std::conditional_t<narrow_entries<&T::action>, uint16_t, int32_t>;
    using goto_entry =
        std::conditional_t<narrow_entries<&T::goto_> && narrow_productions<T>, uint16_t, int32_t>;
    // A goto entry with the default reduction of its target: a chain of default reductions
    // (unit rules, mostly) goes from goto to goto without reading the target's row.
    struct goto_cell {
      goto_entry target;          // target + 1, or 0
      goto_entry target_default;  // the target's default reduction: production + 1, or 0
    };
    std::vector<action_entry> action_data;
    std::vector<goto_cell> goto_data;
    std::vector<production_row> productions;

    bool has_action(const state_row& r, int terminal) const {
      const uint64_t word =
          terminal < inline_terminals
              ? r.error_bits[terminal >> 6]
              : at(more_error_bits, r.more_error_bits + ((terminal - inline_terminals) >> 6));
      return ((word >> (terminal & 63)) & 1) != 0;
    }
    // The action code of a state and terminal that has_action.
    int action(const state_row& r, int terminal) const {
      return at(action_data, r.action_base + terminal);
    }
    // The state after reducing production p whose right-hand side lay above `state`.
    const goto_cell& goto_prod(int state, const production_row& p) const {
      return at(goto_data, at(states, state).goto_base + p.lhs);
    }

    template <class V>
    static const typename V::value_type& at(const V& v, int64_t i) {
#ifndef NDEBUG
      if (i < 0 || static_cast<size_t>(i) >= v.size()) detail::index_out_of_bounds();
#endif
      return v[static_cast<size_t>(i)];
    }
  };

  static const native& unpacked() {
    static const native n = unpack();
    return n;
  }

  // The trace hooks: they print on standard error when the tables carry names, else nothing.
  struct Log {
    static void state(int s) {
      if constexpr (tracing_enabled) detail::trace_state(*T::trace, s);
    }
    static void shift(int terminal, int s) {
      if constexpr (tracing_enabled) detail::trace_shift(*T::trace, terminal, s);
    }
    static void reduce_or_accept(int production) {
      if constexpr (tracing_enabled) detail::trace_reduce_or_accept(*T::trace, production);
    }
    static void lookahead_token(int terminal, const Lexing::position& s, const Lexing::position& e) {
      if constexpr (tracing_enabled) detail::trace_lookahead_token(*T::trace, terminal, s, e);
    }
    static void initiating_error_handling() {
      if constexpr (tracing_enabled) detail::trace_text("Initiating error handling\n");
    }
    static void resuming_error_handling() {
      if constexpr (tracing_enabled) detail::trace_text("Resuming error handling\n");
    }
    static void handling_error(int s) {
      if constexpr (tracing_enabled) detail::trace_handling_error(s);
    }
  };

 private:
  // Every entry the bytes hold: readers know the counts, this reads as many as there may be.
  static std::vector<int64_t> all_entries(const BitPackedArray::t& a) {
    std::vector<int64_t> out(a.bytes.size() * 8 / static_cast<size_t>(a.width));
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = BitPackedArray::get(a, static_cast<int64_t>(i));
    return out;
  }
  template <class To>
  static std::vector<To> narrowed(const std::vector<int64_t>& entries) {
    return std::vector<To>(entries.begin(), entries.end());
  }

  static native unpack() {
    native n;
    const std::vector<int64_t> defaults = all_entries(T::default_reduction);
    const std::vector<int64_t> action_displacements = all_entries(T::action.displacements);
    const std::vector<int64_t> goto_displacements = all_entries(T::goto_.displacements);
    const size_t columns = static_cast<size_t>(T::error.columns);
    const size_t bitmap_rows = columns == 0 ? 0 : T::error.bytes.size() * 8 / columns;
    // The arrays may hold a few entries of padding past the last state: rows for them do no harm.
    const size_t states = std::min(
        {defaults.size(), action_displacements.size(), goto_displacements.size(), bitmap_rows});
    const size_t more_words =
        columns > native::inline_terminals ? (columns - native::inline_terminals + 63) / 64 : 0;
    n.states.resize(states);
    n.more_error_bits.assign(states * more_words, 0);
    for (size_t s = 0; s < states; ++s) {
      typename native::state_row& r = n.states[s];
      r = {static_cast<int32_t>(defaults[s]),
           static_cast<int32_t>(DisplacedMatrix::decode(action_displacements[s])),
           static_cast<int32_t>(DisplacedMatrix::decode(goto_displacements[s])),
           static_cast<int32_t>(s * more_words),
           {}};
      for (size_t t = 0; t < columns; ++t) {
        if (BitPackedArray::unflatten1(T::error, static_cast<int64_t>(s),
                                       static_cast<int64_t>(t)) == 0)
          continue;
        const uint64_t bit = uint64_t{1} << (t % 64);
        if (t < native::inline_terminals)
          r.error_bits[t / 64] |= bit;
        else
          n.more_error_bits[s * more_words + (t - native::inline_terminals) / 64] |= bit;
      }
    }
    n.action_data = narrowed<typename native::action_entry>(all_entries(T::action.data));
    for (int64_t g : all_entries(T::goto_.data)) {
      const int64_t target_default =
          g > 0 && static_cast<size_t>(g - 1) < states ? defaults[static_cast<size_t>(g - 1)] : 0;
      n.goto_data.push_back({static_cast<typename native::goto_entry>(g),
                             static_cast<typename native::goto_entry>(target_default)});
    }
    const std::vector<int64_t> lhs = all_entries(T::lhs);
    const size_t productions = static_cast<size_t>(T::start) + T::semantic_action.size();
    n.productions.resize(productions);
    for (size_t p = 0; p < productions; ++p)
      n.productions[p] = {p < static_cast<size_t>(T::start)
                              ? nullptr
                              : T::semantic_action[p - static_cast<size_t>(T::start)],
                          static_cast<int32_t>(native::at(lhs, static_cast<int64_t>(p)))};
    return n;
  }
};

}  // namespace TableInterp

using TableInterp::MakeEngineTable;

// ---- The LR engine ----

namespace LrEngine {

namespace detail {
[[noreturn]] void invalid_argument(const char* what);
}

// The engine over a table interface `ET` (a `MakeEngineTable<...>`). Every operation is a
// static function; the engine keeps no state of its own.
template <class ET>
class Make {
 public:
  using token = typename ET::token;
  using env = ParserEnv<token>;
  using checkpoint = Checkpoint<token>;
  using triple = Token_triple<token>;
  using kind = typename checkpoint::kind_t;
  using Error = typename ET::Error;

  // ---- Monolithic interface ----

  // Parses from the lexer until the input is accepted (its value is returned) or rejected
  // (Error is raised); the lexer's and the actions' exceptions pass through. No checkpoint
  // escapes, so the cells that reductions pop are made again: memory for the deepest stack.
  template <class Lexer>
  static Semantic_value entry(Strategy strategy, int start_state, Lexer&& lexer, Lexing::lexbuf& lexbuf) {
    Cell_memory memory;
    Cell_store cells(memory.arena(), true);
    checkpoint cp = start_in(cells, start_state, lexbuf.lex_curr_p);
    auto read = lexer_lexbuf_to_supplier(lexer, lexbuf);
    if (run_until_error(read, cp)) return cp.value;
    return loop(read, std::move(cp), strategy);
  }

  // ---- Incremental interface ----

  // The initial checkpoint: an empty stack at the initial position, waiting for a token. The
  // cells of the parse live in `arena`.
  static checkpoint start(int state, const Lexing::position& initial, Arena& arena) {
    return start_in(*arena.make<Cell_store>(arena, false), state, initial);
  }

  static checkpoint offer(const checkpoint& cp, const triple& t) {
    if (cp.kind != kind::InputNeeded) detail::invalid_argument("offer expects InputNeeded");
    checkpoint next = cp;
    discard(next, t);
    return next;
  }

  static checkpoint resume(const checkpoint& cp, Strategy strategy = Strategy::Legacy) {
    checkpoint next = cp;
    step(next, strategy);
    return next;
  }

  // A position the lexer has just written field by field, copied the same way.
  static Lexing::position fresh_copy(const Lexing::position& p) {
    return {p.file_name, p.line_number, p.line_start, p.char_offset};
  }
  // A supplier of token triples: the token, then the buffer's positions read after the call.
  template <class Lexer>
  static auto lexer_lexbuf_to_supplier(Lexer& lexer, Lexing::lexbuf& lexbuf) {
    // The token is made in place (braces evaluate in order: the lexer runs before its positions
    // are read): copying it whole just after the lexer wrote it field by field would stall.
    return [&lexer, &lexbuf]() -> triple {
      return triple{lexer(lexbuf), fresh_copy(lexbuf.lex_start_p), fresh_copy(lexbuf.lex_curr_p)};
    };
  }

  template <class Supplier>
  static Semantic_value loop(Supplier&& read, checkpoint cp, Strategy strategy = Strategy::Legacy) {
    for (;;) {
      switch (cp.kind) {
        case kind::InputNeeded: discard(cp, read()); break;
        case kind::Shifting:
        case kind::AboutToReduce:
        case kind::HandlingError: step(cp, strategy); break;
        case kind::Accepted: return cp.value;
        case kind::Rejected: throw Error();
      }
    }
  }

  // Like `loop`, but answers succeed(value), or fail(checkpoint) at the first error.
  template <class Succeed, class Fail, class Supplier>
  static auto loop_handle(Succeed succeed, Fail fail, Supplier&& read, checkpoint cp) {
    for (;;) {
      switch (cp.kind) {
        case kind::InputNeeded: discard(cp, read()); break;
        case kind::Shifting:
        case kind::AboutToReduce: step(cp, Strategy::Legacy); break;
        case kind::HandlingError:
        case kind::Rejected: return fail(cp);
        case kind::Accepted: return succeed(cp.value);
      }
    }
  }

  // Like `loop_handle`, but fail also receives the last InputNeeded checkpoint passed.
  template <class Succeed, class Fail, class Supplier>
  static auto loop_handle_undo(Succeed succeed, Fail fail, Supplier&& read, checkpoint cp) {
    TAVIK_ASSERT(cp.kind == kind::InputNeeded);
    checkpoint last_input_needed = cp;
    for (;;) {
      switch (cp.kind) {
        case kind::InputNeeded:
          last_input_needed = cp;
          discard(cp, read());
          break;
        case kind::Shifting:
        case kind::AboutToReduce: step(cp, Strategy::Legacy); break;
        case kind::HandlingError:
        case kind::Rejected: return fail(last_input_needed, cp);
        case kind::Accepted: return succeed(cp.value);
      }
    }
  }

  // The environment before the next shift, or none when an error comes first.
  static std::optional<env> shifts(checkpoint cp) {
    for (;;) {
      switch (cp.kind) {
        case kind::Shifting: return cp.before();
        case kind::AboutToReduce: step(cp, Strategy::Legacy); break;
        case kind::HandlingError: return std::nullopt;
        case kind::InputNeeded:
        case kind::Accepted:
        case kind::Rejected: TAVIK_ASSERT(false);
      }
    }
  }

  // Whether the checkpoint would shift this token (at this position) rather than fail.
  static bool acceptable(const checkpoint& cp, const token& t, const Lexing::position& pos) {
    return shifts(offer(cp, triple{t, pos, pos})).has_value();
  }

  static int number(int state) { return ET::number(state); }
  static int production_index(int p) { return ET::production_index(p); }
  static int find_production(int i) { return ET::find_production(i); }

  // ---- Inspecting environments ----

  // The stack's elements, top first, the bottom cell excluded.
  static lazy_stream<StackElement> stack(const env& e) { return elements(e.current, e.top_cell); }

  static std::optional<StackElement> top(const env& e) {
    const StackCell* c = e.top_cell;
    if (c->next == c) return std::nullopt;
    return StackElement{e.current, c->value, c->start_pos(), c->end_pos()};
  }

  static std::optional<env> pop(const env& e) {
    const StackCell* c = e.top_cell;
    if (c->next == c) return std::nullopt;
    env p = e;
    p.top_cell = c->next;
    p.current = c->state;
    return p;
  }

  static std::optional<env> pop_many(int i, const env& e) {
    std::optional<env> r = e;
    for (; i > 0 && r; --i) r = pop(*r);
    return r;
  }

  static std::optional<StackElement> get(int i, const env& e) {
    std::optional<env> p = pop_many(i, e);
    if (!p) return std::nullopt;
    return top(*p);
  }

  static int current_state_number(const env& e) { return ET::number(e.current); }

  // Same top cell (by identity) and same current state.
  static bool equal(const env& a, const env& b) {
    return a.top_cell == b.top_cell && ET::number(a.current) == ET::number(b.current);
  }

  // The lookahead's start and end positions.
  static std::pair<Lexing::position, Lexing::position> positions(const env& e) {
    return {e.lookahead.start_pos, e.lookahead.end_pos};
  }

  static bool state_has_default_reduction(int state) {
    return ET::default_reduction(
        state, [](bool, int) { return true; }, [](bool) { return false; }, false);
  }
  static bool env_has_default_reduction(const env& e) { return state_has_default_reduction(e.current); }

  // Reduces a production that the current state may reduce, whatever the lookahead.
  static env force_reduction(int production, const env& e) {
    if (!ET::may_reduce(e.current, production))
      detail::invalid_argument("force_reduction: this reduction is not permitted in this state");
    TAVIK_ASSERT(!ET::is_start(production));
    const StackCell* cell = ET::semantic_action(production)(e);
    env r = e;
    r.top_cell = cell;
    r.current = ET::goto_prod(cell->state, production);
    return r;
  }

  static checkpoint input_needed(const env& e) {
    checkpoint cp;
    cp.kind = kind::InputNeeded;
    cp.env = e;
    return cp;
  }

 private:
  using Log = typename ET::Log;

  static checkpoint start_in(Cell_store& cells, int state, const Lexing::position& initial) {
    StackCell* bottom = const_cast<StackCell*>(
        new_cell(cells, state, true, Semantic_value{}, Location::t(initial, initial), nullptr));
    bottom->next = bottom;
    checkpoint cp;
    cp.env.lookahead = triple{token{}, initial, initial};
    cp.env.top_cell = bottom;
    cp.env.current = state;
    cp.env.cells = &cells;
    run(cp, true);
    return cp;
  }

  static lazy_stream<StackElement> elements(int state, const StackCell* c) {
    return lazy_stream<StackElement>([state, c]() -> typename lazy_stream<StackElement>::head {
      if (c->next == c) return std::nullopt;
      return std::pair(StackElement{state, c->value, c->start_pos(), c->end_pos()},
                       elements(c->state, c->next));
    });
  }

  // What `loop` does from an InputNeeded checkpoint up to acceptance or the first syntax error,
  // the steps run in place over the unpacked tables with no checkpoint between them: a default
  // reduction follows the goto at once, and a semantic action is called straight from its
  // production's row. Answers true with the Accepted checkpoint; false with the HandlingError
  // checkpoint that the steps give at the error, from which `loop` goes on as it would have
  // (the strategy tells only how errors are handled).
  template <class Supplier>
  static bool run_until_error(Supplier& read, checkpoint& cp) {
    const typename ET::native& tables = ET::unpacked();
    env& e = cp.env;
    for (;;) {
      // Made in place (a token triple is trivially copyable, so the old one needs no ending),
      // not assigned from a temporary: see lexer_lexbuf_to_supplier.
      static_assert(std::is_trivially_copyable_v<triple>);
      ::new (static_cast<void*>(&e.lookahead)) triple(read());
      const token& t = e.lookahead.token;
      const int terminal = ET::token2terminal(t);
      Log::lookahead_token(terminal, e.lookahead.start_pos, e.lookahead.end_pos);
      e.in_error = false;
      int known_default = 0;  // the current state's default reduction, when a goto told it
      for (;;) {
        const auto& row = tables.states[static_cast<size_t>(e.current)];
        int production;
        if (known_default != 0) {
          production = known_default - 1;
        } else if (row.default_reduction != 0) {
          production = row.default_reduction - 1;
        } else {
          if (!tables.has_action(row, terminal)) {
            initiate(cp);
            return false;
          }
          const int code = tables.action(row, terminal), parameter = code >> 2;
          if ((code & 3) >= 2) {
            Log::shift(terminal, parameter);
            e.top_cell =
                new_cell(*e.cells, e.current, false, ET::token2value(t),
                         Location::t(e.lookahead.start_pos, e.lookahead.end_pos), e.top_cell);
            e.current = parameter;
            Log::state(parameter);
            if ((code & 3) == 2) break;  // the next token
            continue;
          }
          production = parameter;
        }
        if (ET::is_start(production)) {
          accept(cp, production);
          return true;
        }
        Log::reduce_or_accept(production);
        const auto& p = tables.productions[static_cast<size_t>(production)];
        const StackCell* cell;
        reduction_levels = -1;
        try {
          cell = p.action(e);
        } catch (const Error&) {
          initiate(cp);  // from the environment before the reduction
          return false;
        }
        note_nesting(e, cell);
        e.cells->release(e.top_cell, cell->next, cell);
        e.top_cell = cell;
        const auto& g = tables.goto_prod(cell->state, p);
        e.current = static_cast<int>(g.target) - 1;
        known_default = g.target_default;
        Log::state(e.current);
      }
    }
  }

  // The steps. Each turns the checkpoint, whose env is the current environment, into the next
  // checkpoint in place; none recurses without bound.

  static void step(checkpoint& cp, Strategy strategy) {
    switch (cp.kind) {
      case kind::HandlingError: return error(strategy, cp);
      case kind::Shifting: return run(cp, cp.request);
      case kind::AboutToReduce: return reduce(cp, cp.production);
      case kind::InputNeeded:
      case kind::Accepted:
      case kind::Rejected: break;
    }
    detail::invalid_argument("resume expects HandlingError | Shifting | AboutToReduce");
  }

  static void run(checkpoint& cp, bool request) {
    Log::state(cp.env.current);
    if (request) {
      cp.kind = kind::InputNeeded;
      return;
    }
    check_for_default_reduction(cp);
  }

  static void discard(checkpoint& cp, const triple& t) {
    Log::lookahead_token(ET::token2terminal(t.token), t.start_pos, t.end_pos);
    cp.env.in_error = false;
    cp.env.lookahead = t;
    check_for_default_reduction(cp);
  }

  static void check_for_default_reduction(checkpoint& cp) {
    ET::default_reduction(
        cp.env.current, [](checkpoint* c, int p) { announce_reduce(*c, p); },
        [](checkpoint* c) { check_for_error_token(*c); }, &cp);
  }

  static void check_for_error_token(checkpoint& cp) {
    if (cp.env.in_error) {
      Log::resuming_error_handling();
      cp.kind = kind::HandlingError;
      return;
    }
    const token& t = cp.env.lookahead.token;
    ET::action(
        cp.env.current, ET::token2terminal(t), ET::token2value(t),
        [](checkpoint* c, bool request, int terminal, Semantic_value value, int target) {
          shift(*c, request, terminal, value, target);
        },
        [](checkpoint* c, int p) { announce_reduce(*c, p); }, [](checkpoint* c) { initiate(*c); }, &cp);
  }

  // Out of line: inlined into the default reduction's check, it made every reduction save and
  // restore the registers only a shift needs.
  [[gnu::noinline]] static void shift(checkpoint& cp, bool request, int terminal,
                                      Semantic_value value, int target) {
    Log::shift(terminal, target);
    env& e = cp.env;
    e.top_cell = new_cell(*e.cells, e.current, false, value,
                          Location::t(e.lookahead.start_pos, e.lookahead.end_pos), e.top_cell);
    e.current = target;
    cp.kind = kind::Shifting;
    cp.request = request;
  }

  static void announce_reduce(checkpoint& cp, int production) {
    if (ET::is_start(production)) return accept(cp, production);
    cp.kind = kind::AboutToReduce;
    cp.production = production;
  }

  // Sets the nesting of the cell a reduction made from the cells it popped (still above it on the
  // stack). A production of one symbol or none (a rename, a leaf) nests nothing; chains of them
  // are finite, so this bounds the tree's depth up to a constant.
  static void note_nesting(const env& e, const StackCell* cell) {
    int depth = 0, popped = 0;
    for (const StackCell* c = e.top_cell; c != cell->next; c = c->next, ++popped)
      depth = std::max(depth, c->depth);
    const int levels = reduction_levels >= 0 ? reduction_levels : popped > 1 ? 1 : 0;
    if (levels > max_nesting - depth) nesting_too_deep(cell->span);
    const_cast<StackCell*>(cell)->depth = depth + levels;
  }

  static void reduce(checkpoint& cp, int production) {
    Log::reduce_or_accept(production);
    env& e = cp.env;
    const StackCell* cell;
    reduction_levels = -1;
    try {
      cell = ET::semantic_action(production)(e);
    } catch (const Error&) {
      return initiate(cp);  // from the environment before the reduction
    }
    note_nesting(e, cell);
    e.cells->release(e.top_cell, cell->next, cell);
    e.top_cell = cell;
    e.current = ET::goto_prod(cell->state, production);
    run(cp, false);
  }

  static void accept(checkpoint& cp, int production) {
    Log::reduce_or_accept(production);
    cp.kind = kind::Accepted;
    cp.value = cp.env.top_cell->value;
  }

  static void initiate(checkpoint& cp) {
    Log::initiating_error_handling();
    cp.env.in_error = true;
    cp.kind = kind::HandlingError;
  }

  static void error(Strategy strategy, checkpoint& cp) {
    TAVIK_ASSERT(cp.env.in_error);
    struct at {
      checkpoint* cp;
      Strategy strategy;
    };
    ET::action(
        cp.env.current, ET::error_terminal, ET::error_token_value,
        [](at a, bool request, int terminal, Semantic_value value, int target) {
          error_shift(a.strategy, *a.cp, request, terminal, value, target);
        },
        [](at a, int p) { error_reduce(a.strategy, *a.cp, p); }, [](at a) { error_fail(a.strategy, *a.cp); },
        at{&cp, strategy});
  }

  static void error_shift(Strategy strategy, checkpoint& cp, bool request, int terminal, Semantic_value value,
                          int target) {
    TAVIK_ASSERT(terminal == ET::error_terminal && value.is_unit());
    Log::handling_error(cp.env.current);
    if (strategy == Strategy::Simplified) request = false;
    shift(cp, request, terminal, value, target);
  }

  static void error_reduce(Strategy strategy, checkpoint& cp, int production) {
    Log::handling_error(cp.env.current);
    if (strategy == Strategy::Simplified) return announce_reduce(cp, production);
    reduce(cp, production);
  }

  static void error_fail(Strategy strategy, checkpoint& cp) {
    const StackCell* c = cp.env.top_cell;
    if (strategy == Strategy::Simplified || c->next == c) {
      cp.kind = kind::Rejected;
      return;
    }
    cp.env.top_cell = c->next;
    cp.env.current = c->state;
    cp.kind = kind::HandlingError;
  }
};

}  // namespace LrEngine

// ---- Inspecting the grammar ----

namespace InspectionTables {

// A grammar symbol. In the inspection tables a symbol is a positive code: 2(t + 1) for terminal
// t, 2n + 1 for nonterminal n.
struct symbol {
  bool terminal;
  int index;
  bool operator==(const symbol&) const = default;
};

inline symbol decode_symbol(int64_t code) {
  TAVIK_ASSERT(code > 0);
  return code % 2 == 0 ? symbol{true, static_cast<int>(code / 2 - 1)} : symbol{false, static_cast<int>(code / 2)};
}
inline int64_t encode_symbol(symbol s) { return s.terminal ? 2 * (int64_t{s.index} + 1) : 2 * int64_t{s.index} + 1; }

// An item: a production and the position of the dot in its right-hand side.
using item = std::pair<int, int>;

// The inspection interface over the engine tables `T` (as for MakeEngineTable), the inspection
// tables `IT` (written by the generator on demand) and the engine `Engine`. `IT` has:
//   static constexpr BitPackedArray::t lr0_core;                   state -> LR(0) core
//   static constexpr BitPackedArray::t lr0_items, lr0_items_entry; core -> items, production * 1024 + dot (flattened rows)
//   static constexpr BitPackedArray::t lr0_incoming;               core -> code of the symbol into it, 0 for none
//   static constexpr BitPackedArray::t nullable;                   nonterminal -> 0 or 1
//   static constexpr BitPackedArray::bitmap first;                 nonterminal x terminal
//   static constexpr BitPackedArray::t rhs, rhs_entry;             production -> symbol codes (flattened rows)
template <class T, class IT, class Engine>
struct Make {
  using env = typename Engine::env;

  static symbol incoming_symbol(int state) {
    return decode_symbol(BitPackedArray::get(IT::lr0_incoming, BitPackedArray::get(IT::lr0_core, state)));
  }
  static int lhs(int production) { return static_cast<int>(BitPackedArray::get(T::lhs, production)); }
  static std::vector<symbol> rhs(int production) {
    std::vector<symbol> out;
    for (int64_t c : row(IT::rhs, IT::rhs_entry, production)) out.push_back(decode_symbol(c));
    return out;
  }
  static std::vector<item> items(int state) {
    std::vector<item> out;
    for (int64_t c : row(IT::lr0_items, IT::lr0_items_entry, BitPackedArray::get(IT::lr0_core, state)))
      out.emplace_back(static_cast<int>(c / 1024), static_cast<int>(c % 1024));
    return out;
  }
  static bool nullable(int nonterminal) { return bit(BitPackedArray::get(IT::nullable, nonterminal)); }
  static bool first(int nonterminal, int terminal) {
    return bit(BitPackedArray::unflatten1(IT::first, nonterminal, terminal));
  }
  // FIRST of a symbol: for a terminal, the terminal itself.
  static bool xfirst(symbol s, int terminal) { return s.terminal ? s.index == terminal : first(s.index, terminal); }

  template <class F, class A>
  static A foreach_terminal(F f, A acc) {
    return MakeEngineTable<T>::foreach_terminal(f, std::move(acc));
  }
  template <class F, class A>
  static A foreach_terminal_but_error(F f, A acc) {
    return foreach_terminal([&](int t, A a) { return t == T::error_terminal ? a : f(t, std::move(a)); }, std::move(acc));
  }

  static int compare_terminals(int a, int b) { return a < b ? -1 : a > b; }
  static int compare_nonterminals(int a, int b) { return a < b ? -1 : a > b; }
  static int compare_symbols(symbol a, symbol b) {
    int64_t x = encode_symbol(a), y = encode_symbol(b);
    return x < y ? -1 : x > y;
  }
  static int compare_productions(int a, int b) { return a < b ? -1 : a > b; }
  static int compare_items(item a, item b) { return a < b ? -1 : a > b; }

  // Pushes a symbol as though it had been read: a terminal through a shift of the action
  // table, a nonterminal through a goto transition.
  static env feed(symbol s, const Lexing::position& start_pos, Semantic_value value, const Lexing::position& end_pos,
                  const env& e) {
    int target = -1;
    if (s.terminal) {
      using ET = MakeEngineTable<T>;
      target = ET::action(
          e.current, s.index, value, [](bool, bool, int, Semantic_value, int t) { return t; },
          [](bool, int) { return -1; }, [](bool) { return -1; }, false);
    } else if (auto g = MakeEngineTable<T>::maybe_goto_nt(e.current, s.index)) {
      // Cells without a transition may hold another row's entry: a state reached by a goto
      // on this nonterminal has it as its incoming symbol.
      if (BitPackedArray::get(IT::lr0_incoming, BitPackedArray::get(IT::lr0_core, *g)) == encode_symbol(s))
        target = *g;
    }
    if (target < 0) throw Invalid_argument("feed: outgoing transition does not exist");
    env r = e;
    r.top_cell =
        new_cell(*e.cells, e.current, false, value, Location::t(start_pos, end_pos), e.top_cell);
    r.current = target;
    return r;
  }

 private:
  static bool bit(int64_t b) {
    TAVIK_ASSERT(b == 0 || b == 1);
    return b == 1;
  }
  static std::vector<int64_t> row(const BitPackedArray::t& data, const BitPackedArray::t& entry, int64_t i) {
    return FlattenedRows::read_row_via([&](int64_t k) { return BitPackedArray::get(data, k); },
                                       [&](int64_t k) { return BitPackedArray::get(entry, k); }, i);
  }
};

}  // namespace InspectionTables

// ---- Debugging printers ----

namespace DebugPrinters {

// Printers over an inspection interface `I` and a user module `U` with
//   static void print(std::string_view);
//   static void print_symbol(InspectionTables::symbol);
//   static constexpr bool has_print_element; static void print_element(const StackElement&);
template <class I, class U, class Engine>
struct Make {
  using symbol = InspectionTables::symbol;
  using env = typename Engine::env;

  static void print_symbols(const std::vector<symbol>& symbols) {
    for (symbol s : symbols) {
      U::print_symbol(s);
      U::print(" ");
    }
  }
  static void print_element_as_symbol(const StackElement& e) { U::print_symbol(I::incoming_symbol(e.state)); }
  // The stack from the bottom up.
  static void print_stack(const env& e) {
    std::vector<StackElement> elements;
    lazy_stream<StackElement> s = Engine::stack(e);
    for (const auto* h = &s.force(); *h; h = &(*h)->second.force()) elements.push_back((*h)->first);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
      U::print(" ");
      if constexpr (U::has_print_element) U::print_element(*it);
      else print_element_as_symbol(*it);
    }
    U::print("\n");
  }
  static void print_item(InspectionTables::item i) { print_dotted(i.first, i.second); }
  static void print_production(int production) { print_dotted(production, -1); }
  static void print_current_state(const env& e) {
    U::print("Current LR(1) state: ");
    if (!Engine::top(e)) {
      U::print("<some initial state>\n");
      return;
    }
    U::print(std::to_string(Engine::number(e.current)));
    U::print("\n");
    for (InspectionTables::item i : I::items(e.current)) print_item(i);
  }
  static void print_env(const env& e) {
    print_stack(e);
    print_current_state(e);
    U::print("\n");
  }

 private:
  static void print_dotted(int production, int dot) {
    U::print_symbol(symbol{false, I::lhs(production)});
    U::print(" -> ");
    std::vector<symbol> rhs = I::rhs(production);
    for (size_t k = 0; k <= rhs.size(); ++k) {
      if (static_cast<int>(k) == dot) U::print(". ");
      if (k < rhs.size()) {
        U::print_symbol(rhs[k]);
        U::print(" ");
      }
    }
    U::print("\n");
  }
};

}  // namespace DebugPrinters

// ---- Converting between the two styles of parser functions ----

namespace ApiConvert {

// A parser over a lexer and its buffer, and one over a supplier of tokens.
template <class Token, class R>
using traditional = std::function<R(const std::function<Token(Lexing::lexbuf&)>&, Lexing::lexbuf&)>;
template <class Raw, class R>
using revised = std::function<R(const std::function<Raw()>&)>;

// A supplier-style parser from a lexer-buffer-style one: the lexer it hands over calls the
// supplier and records the token's positions in a fresh buffer.
template <class Token, class Raw, class R, class TokenOf, class StartOf, class EndOf>
revised<Raw, R> traditional2revised(TokenOf token_of, StartOf start_of, EndOf end_of, traditional<Token, R> parser) {
  return [=](const std::function<Raw()>& supplier) {
    Lexing::lexbuf lexbuf = Lexing::from_string("");
    std::function<Token(Lexing::lexbuf&)> lexer = [&](Lexing::lexbuf& lb) {
      Raw raw = supplier();
      lb.lex_start_p = start_of(raw);
      lb.lex_curr_p = end_of(raw);
      return token_of(raw);
    };
    return parser(lexer, lexbuf);
  };
}

// A lexer-buffer-style parser from a supplier-style one.
template <class Token, class Raw, class R, class MakeToken>
traditional<Token, R> revised2traditional(MakeToken make_token, revised<Raw, R> parser) {
  return [=](const std::function<Token(Lexing::lexbuf&)>& lexer, Lexing::lexbuf& lexbuf) {
    std::function<Raw()> supplier = [&]() {
      Token t = lexer(lexbuf);
      return make_token(t, lexbuf.lex_start_p, lexbuf.lex_curr_p);
    };
    return parser(supplier);
  };
}

// The same for suppliers of token triples.
namespace Simplified {
template <class Token, class R>
revised<Token_triple<Token>, R> traditional2revised(traditional<Token, R> parser) {
  using T3 = Token_triple<Token>;
  return ApiConvert::traditional2revised<Token, T3, R>([](const T3& t) { return t.token; },
                                                       [](const T3& t) { return t.start_pos; },
                                                       [](const T3& t) { return t.end_pos; }, std::move(parser));
}
template <class Token, class R>
traditional<Token, R> revised2traditional(revised<Token_triple<Token>, R> parser) {
  return ApiConvert::revised2traditional<Token, Token_triple<Token>, R>(
      [](const Token& t, const Lexing::position& s, const Lexing::position& e) {
        return Token_triple<Token>{t, s, e};
      },
      std::move(parser));
}
}  // namespace Simplified

}  // namespace ApiConvert

// ---- Helpers for error messages ----

namespace ErrorReports {

// A pair of positions: a token's span.
using item = std::pair<Lexing::position, Lexing::position>;

// The spans of the last two tokens read (none, one or two).
struct buffer {
  std::optional<item> previous;
  std::optional<item> last;
  void update(item i) {
    previous = std::move(last);
    last = std::move(i);
  }
};

// A lexer that records the span of each token it returns in the buffer.
template <class Lexer>
auto wrap(Lexer lexer) {
  auto buf = std::make_shared<buffer>();
  auto wrapped = [buf, lexer](Lexing::lexbuf& lb) mutable {
    auto t = lexer(lb);
    buf->update({lb.lex_start_p, lb.lex_curr_p});
    return t;
  };
  return std::pair(buf, wrapped);
}

// A supplier of token triples that records the span of each token.
template <class Supplier>
auto wrap_supplier(Supplier supplier) {
  auto buf = std::make_shared<buffer>();
  auto wrapped = [buf, supplier]() mutable {
    auto t = supplier();
    buf->update({t.start_pos, t.end_pos});
    return t;
  };
  return std::pair(buf, wrapped);
}

// "before '%s'" with one span, "after '%s' and before '%s'" with two.
std::string show(const std::function<std::string(const item&)>& f, const buffer& b);
// The most recent span.
const item& last(const buffer& b);

// The text between the two positions' offsets; "???" when they are out of range.
std::string extract(std::string_view text, const item& span);
// Every character below code 32 replaced by a space.
std::string sanitize(std::string_view text);
// Every run of spaces, tabs, line feeds and carriage returns replaced by one space.
std::string compress(std::string_view text);
// The text, or its first k characters, "..." and its last k characters when it is longer than 2k + 3.
std::string shorten(int64_t k, std::string_view text);
// Each "$" followed by decimal digits replaced by f of the number.
std::string expand(const std::function<std::string(int64_t)>& f, std::string_view text);

}  // namespace ErrorReports

// ---- Helpers for lexer buffers ----

namespace LexbufUtils {

// Puts the buffer at the start of the named file.
Lexing::lexbuf& init(const std::string& file_name, Lexing::lexbuf& lexbuf);
// The whole file and a buffer over it at its start. A file that yields fewer bytes than its
// length raises End_of_file.
std::pair<std::string, Lexing::lexbuf> read(const std::string& file_name);
// Counts a line end at the buffer's current position.
void newline(Lexing::lexbuf& lexbuf);
// "File \"%s\", line %d, characters %d-%d:\n", or "At an unknown location:\n" when either
// position is Lexing::dummy_pos itself.
std::string range(const Lexing::position& start, const Lexing::position& end);

}  // namespace LexbufUtils

// The library's version marker.
inline constexpr unit StaticVersion{};

}  // namespace tavik::VeskinternalTolvarLib
