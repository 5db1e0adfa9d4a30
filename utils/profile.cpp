/*
 * Measures named, nested steps of work and prints their time and memory as an indented table.
 * Recording a step takes a measure before and after it and files the difference under the step
 * that encloses it; while it runs, a shared pointer leads nested steps to its own list of
 * children. Printing turns that tree into rows, adds what no step accounts for as "other", and
 * needs two passes, column maxima and then widths, before it writes anything. The tree, the
 * timestamps and the measure source are file-level state.
 */
#include "tavik/utils/profile.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc.h"
#include "tavik/utils/printf.h"

namespace tavik::Profile {

namespace {

// ---- Measures ----

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// In words of 8 bytes. Neither reset() nor init() lowers it.
int64_t peak_heap_words = 0;

// Whether a memory column is asked for.
bool memory_asked() {
  return std::any_of(Clflags::profile_columns.begin(), Clflags::profile_columns.end(),
                     [](column c) { return c != column::Time; });
}

Measure::t system_measure() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  // This is processor time, not elapsed time. Child processes count once they have ended and been
  // waited for.
  double time = seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
                seconds(children.ru_stime);
  // The allocator's counters cost a walk over every free chunk of the heap.
  if (!memory_asked()) return {time, 0.0, 0};
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  struct mallinfo2 mi = ::mallinfo2();
  // The counters are in bytes, so 1600 bytes give 200 words. They describe memory in use now, so a
  // step that frees more than it allocates gets a negative difference.
  double allocated = static_cast<double>(mi.uordblks + mi.hblkhd) / 8;
  // The allocator reports only its current size; the peak is the largest seen when measuring.
  peak_heap_words = std::max(peak_heap_words, static_cast<int64_t>((mi.arena + mi.hblkhd) / 8));
#else
  double allocated = 0;
#endif
  return {time, allocated, peak_heap_words};
}

measure_source source = system_measure;

// ---- Differences ----

struct diff {
  // Creation order, by which rows_of sorts the steps of a level.
  long timestamp;
  double duration;
  double allocated_words;
  int64_t top_heap_words_increase;
};

long last_timestamp = -1;

diff zero_diff() { return {++last_timestamp, 0.0, 0.0, 0}; }

// d keeps its timestamp, so a continued step keeps its place. A duration of 2.0 with measures at
// 5.0 and 5.5 becomes 2.5.
diff accumulate(diff d, const Measure::t& m1, const Measure::t& m2) {
  d.duration += m2.time - m1.time;
  d.allocated_words += m2.allocated_words - m1.allocated_words;
  d.top_heap_words_increase += m2.top_heap_words - m1.top_heap_words;
  return d;
}

diff of_diff(const Measure::t& m1, const Measure::t& m2) { return accumulate(zero_diff(), m1, m2); }

// ---- The recorded steps ----

struct entry;
// One level of steps, in the order they were added; a name may occur several times.
struct hierarchy {
  // entry is still incomplete here; std::vector allows that, which lets the two types contain each
  // other.
  std::vector<entry> entries;
};
struct entry {
  std::string name;
  diff d;
  hierarchy children;
};

hierarchy root;
// Points to root, or to the local children of the innermost record() still running. A step joins
// its parent's list only when it ends.
hierarchy* current = &root;
std::optional<Measure::t> initial_measure;

}  // namespace

bool detail::asked() { return !Clflags::profile_columns.empty(); }

void detail::record(std::string_view name, bool accumulate_runs, const std::function<void()>& f) {
  hierarchy* parent = current;
  Measure::t start = source();
  if (!initial_measure) initial_measure = start;
  std::optional<diff> d;
  hierarchy children;
  if (accumulate_runs) {
    // The newest entry of that name continues.
    auto& es = parent->entries;
    auto it = std::find_if(es.rbegin(), es.rend(), [&](const entry& e) { return e.name == name; });
    if (it != es.rend()) {
      d = it->d;
      children = std::move(it->children);
      // A reverse iterator's base() is one element further on, so the next one's base() is the
      // element found: for index 2 of a, b, a it is index 2. The contents were taken out above,
      // before the erase.
      es.erase(std::next(it).base());
    }
  }
  // The timestamp is taken before f runs, so it reflects when the step first started, not when it
  // ended.
  if (!d) d = zero_diff();
  current = &children;
  Misc::try_finally({.always =
                         [&] {
                           // current must leave children before they are moved away and before
                           // this function, which owns them, returns.
                           current = parent;
                           Measure::t end = source();
                           parent->entries.push_back(
                               {std::string(name), accumulate(*d, start, end), std::move(children)});
                         }},
                    f);
}

// Timestamps run on after a reset; only their order matters. init() also restarts them.
void reset() {
  root = {};
  current = &root;
  initial_measure.reset();
}

void init() {
  reset();
  last_timestamp = -1;
}

// Returns the former source so that the caller can put it back.
measure_source set_measure_source(measure_source s) { return std::exchange(source, s); }

// ---- The table ----

namespace {

// One cell: a value and how it is shown. Time is shown in seconds; memory (in words) in the unit
// that suits the column's maximum, and, when it has a previous value, only where it shows a
// change from it.
struct cell {
  double value;
  bool is_time;
  // In words like value; set only for the absolute peak column.
  std::optional<double> previous;
};

struct row {
  std::string name;
  std::vector<cell> cells;
  std::vector<row> children;
};

// Judges the rounded text, not the number: 0.0004 seconds shows as "0.000" and so counts as zero.
bool reads_as_zero(const std::string& text) { return std::strtod(text.c_str(), nullptr) == 0.0; }

struct memory_unit {
  std::string_view name;
  double bytes;
};

// Picks the largest unit not above the maximum: 200000 words are 1600000 bytes, past 1024 squared
// but not 1024 cubed, so "MB". Below 1024 bytes it stays "B".
memory_unit unit_for(double max_words) {
  static constexpr std::string_view names[] = {"B", "kB", "MB", "GB"};
  int i = 0;
  for (int k = 1; k < 4; ++k)
    if (std::pow(1024.0, k) <= max_words * 8) i = k;
  return {names[i], std::pow(1024.0, i)};
}

// At most four significant characters: 1.50, 12.3, 123, 1023.
std::string memory_number(double words, const memory_unit& u) {
  double x = words * 8 / u.bytes;
  // Rounds to three decimals, then the text is cut, not rounded again: 200000 words in MB give
  // "1.526" and then "1.52".
  std::string s = Printf::sprintf("%.*f", 3, std::floor(x * 1000 + 0.5) / 1000);
  size_t point = s.find('.');
  // With three or more characters before the point, a cut at four could leave a bare "123.", so
  // the text ends before the point.
  return point <= 2 ? s.substr(0, 4) : s.substr(0, point);
}

bool worth_displaying(const cell& c, double max) {
  if (c.is_time) return !reads_as_zero(Printf::sprintf("%.03f", c.value));
  memory_unit u = unit_for(max);
  std::string text = memory_number(c.value, u);
  if (reads_as_zero(text)) return false;
  // Compares the shown texts, so a peak that moved by less than the display can tell is left out.
  return !c.previous || memory_number(*c.previous, u) != text;
}

std::string cell_text(const cell& c, double max, int width) {
  // With width 0 this is an empty string, so hidden cells do not widen a column in print().
  if (!worth_displaying(c, max)) return std::string(static_cast<size_t>(width), '-');
  // One place is kept for the "s": 1.5 at width 7 gives "01.500s". Width 0 passes -1, which is too
  // narrow to pad, so the natural text comes out.
  if (c.is_time) return Printf::sprintf("%0*.03f", width - 1, c.value) + "s";
  memory_unit u = unit_for(max);
  return Printf::sprintf("%*s", width - static_cast<int>(u.name.size()), memory_number(c.value, u)) +
         std::string(u.name);
}

diff minus(diff p, const diff& d) {
  p.duration -= d.duration;
  p.allocated_words -= d.allocated_words;
  p.top_heap_words_increase -= d.top_heap_words_increase;
  return p;
}

struct context {
  const std::vector<column>& columns;
  int64_t initial_top_heap;
};

// The rows of one level; `peak` threads the absolute peak from row to row.
std::vector<row> rows_of(const context& cx, int nesting, const diff& parent, int64_t& peak,
                         const hierarchy& h) {
  // Borrows names and children from h, which must stay unchanged while the rows are built.
  struct item {
    std::string_view name;
    diff d;
    const hierarchy* children;
  };
  std::vector<item> items;
  for (const entry& e : h.entries) items.push_back({e.name, e.d, &e.children});
  // A continued step was put back at the end of its level; sorting returns it to its first
  // position.
  std::stable_sort(items.begin(), items.end(),
                   [](const item& a, const item& b) { return a.d.timestamp < b.d.timestamp; });
  // A step without children gets no "other" row, but the top level always has one. It is added
  // after the sort and so stays last: a parent of 5 s with children of 2 s and 1.5 s leaves 1.5 s.
  if (!items.empty() || nesting == 0) {
    diff other = parent;
    for (const item& i : items) other = minus(other, i.d);
    items.push_back({"other", other, nullptr});
  }
  std::vector<row> rows;
  for (const item& i : items) {
    int64_t incoming = peak;
    std::vector<row> children;
    if (i.children) {
      int64_t children_peak = incoming;  // the children start from the same peak
      children = rows_of(cx, nesting + 1, i.d, children_peak, *i.children);
    }
    peak = incoming + i.d.top_heap_words_increase;
    // The total counts from Measure::zero, so the top "other" includes the initial heap, which
    // peak already started from. With 100 words at first, a step adding 20 and a total of 130,
    // "other" is 110 and the peak 120 + 110 - 100 = 130.
    if (nesting == 0 && i.name == "other") peak -= cx.initial_top_heap;
    row r{std::string(i.name), {}, std::move(children)};
    for (column c : cx.columns) {
      switch (c) {
        case column::Time: r.cells.push_back({i.d.duration, true, std::nullopt}); break;
        case column::Alloc: r.cells.push_back({i.d.allocated_words, false, std::nullopt}); break;
        case column::Top_heap:
          r.cells.push_back({static_cast<double>(i.d.top_heap_words_increase), false, {}});
          break;
        case column::Abs_top_heap:
          r.cells.push_back({static_cast<double>(peak), false, static_cast<double>(incoming)});
          break;
      }
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

template <class F>
void each_row(const std::vector<row>& rows, const F& f) {
  for (const row& r : rows) {
    f(r);
    each_row(r.children, f);
  }
}

void display(Format::formatter& ppf, const std::vector<row>& rows, const std::vector<double>& max,
             const std::vector<int>& widths, const std::string& indent) {
  for (const row& r : rows) {
    bool worth = false;
    for (size_t k = 0; k < r.cells.size(); ++k) worth = worth || worth_displaying(r.cells[k], max[k]);
    if (worth) {
      std::string cells;
      for (size_t k = 0; k < r.cells.size(); ++k) {
        if (k > 0) cells += ' ';
        cells += cell_text(r.cells[k], max[k], widths[k]);
      }
      Format::fprintf(ppf, "%s%s %s@\n", indent, cells, r.name);
    }
    // Children are visited even when their parent's row was left out, and keep their deeper
    // indentation.
    display(ppf, r.children, max, widths, indent + "  ");
  }
}

}  // namespace

void print(Format::formatter& ppf, const std::vector<column>& columns) {
  if (columns.empty()) return;
  Measure::t init = initial_measure.value_or(Measure::zero);
  diff total = of_diff(Measure::zero, source());
  int64_t peak = init.top_heap_words;
  // Called inside a running step, this lists only the finished children of that step, while the
  // total still covers everything since Measure::zero.
  std::vector<row> rows = rows_of({columns, init.top_heap_words}, 0, total, peak, *current);
  size_t ncols = rows.empty() ? 0 : rows[0].cells.size();
  // Starting from 0 keeps the maximum of a column with only negative values at 0, which selects
  // "B".
  std::vector<double> max(ncols, 0.0);
  each_row(rows, [&](const row& r) {
    for (size_t k = 0; k < ncols; ++k)
      if (std::isnan(r.cells[k].value) || r.cells[k].value > max[k]) max[k] = r.cells[k].value;
  });
  // The maxima must be final first, since they choose the unit and so the text length. Width 1
  // leaves a single "-" in a column with nothing to show.
  std::vector<int> widths(ncols, 1);
  each_row(rows, [&](const row& r) {
    for (size_t k = 0; k < ncols; ++k)
      widths[k] = std::max(widths[k], static_cast<int>(cell_text(r.cells[k], max[k], 0).size()));
  });
  display(ppf, rows, max, widths, "");
}

}  // namespace tavik::Profile
