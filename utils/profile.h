// A profiler of the named steps of a compilation (parsing, typing, translation, ...), printed
// as an indented table with a chosen set of columns: CPU time, memory allocated, growth of the
// heap's peak size and the peak size itself. A step run while another runs becomes its child.
//
// CPU time is the process's and its finished children's, user plus system, from the operating
// system. Memory comes from the C allocator's counters (glibc's mallinfo2; zero elsewhere).
// The allocator keeps no running total of what was ever allocated, so "allocated words" is the
// memory the program holds at the moment of measuring, and a step's "alloc" its net growth.
//
// What is measured follows the flag store's profile_columns, the columns the drivers print at
// the end: steps are recorded only while it names a column, so a program that prints no profile
// (an editor, a build server) spends nothing on them and keeps no records unit after unit; and
// the allocator's counters, whose reading walks every free chunk of the heap, are read only
// while it names a memory column (otherwise the memory of a measure is zero).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavik::Format {
class formatter;
}

namespace tavik::Profile {

enum class column { Time, Alloc, Top_heap, Abs_top_heap };

// Named "time", "alloc", "top-heap" and "absolute-top-heap".
inline constexpr std::array<column, 4> all_columns = {column::Time, column::Alloc,
                                                      column::Top_heap, column::Abs_top_heap};

inline constexpr std::string_view options_doc =
    " Print performance information for each pass\n"
    "    The columns are: time alloc top-heap absolute-top-heap.";

// The steps the drivers name.
inline constexpr std::string_view generate = "generate";
inline constexpr std::string_view transl = "transl";
inline constexpr std::string_view typing = "typing";

namespace Measure {
// A snapshot of the process.
struct t {
  double time;              // CPU seconds so far
  double allocated_words;   // words of 8 bytes
  int64_t top_heap_words;   // the largest heap size reached, in words
};
inline constexpr t zero{0.0, 0.0, 0};
}  // namespace Measure

namespace detail {
// Whether a profile is asked for: profile_columns names a column.
bool asked();
void record(std::string_view name, bool accumulate, const std::function<void()>& f);
}  // namespace detail

// Runs f as the step `name` and returns its result. Without accumulate each run is a row of its
// own; with it, runs of a step at one level add up in the first run's row. A step that raises
// is recorded all the same. While no profile is asked for, f just runs.
template <class F>
std::invoke_result_t<F> record_call(std::string_view name, F&& f, bool accumulate = false) {
  using R = std::invoke_result_t<F>;
  if (!detail::asked()) return f();
  if constexpr (std::is_void_v<R>) {
    detail::record(name, accumulate, f);
  } else {
    std::optional<R> result;
    detail::record(name, accumulate, [&] { result.emplace(f()); });
    return std::move(*result);
  }
}

template <class F, class X>
std::invoke_result_t<F, X> record(std::string_view name, F&& f, X&& x, bool accumulate = false) {
  return record_call(name, [&] { return f(std::forward<X>(x)); }, accumulate);
}

// Forgets the steps recorded so far.
void reset();

// The table of the steps recorded so far, with these columns in this order; nothing for no
// column. Each level ends with a row "other" for what its steps did not account for.
void print(Format::formatter& ppf, const std::vector<column>& columns);

// Start-up: an empty profile.
void init();

// Where measures come from; tests install a fake clock. Returns the previous source.
using measure_source = Measure::t (*)();
measure_source set_measure_source(measure_source source);

}  // namespace tavik::Profile
