/*
 * Implements helpers for clean-up on exceptions, text, path searches, whole-file copying, 63-bit
 * integers, byte strings in chunks, spelling hints and the magic numbers that open artefact files.
 * Most groups stand alone and keep no state between calls; failed lookups throw Not_found, while
 * the magic number checks return a result. Some groups build on each other: spellcheck ranks
 * candidates by edit_distance, and artefact versions are read through the same parse_int as
 * integer literals. A header travels from read_info through parse to check_current, and
 * read_current_info runs the three together, wrapping whichever error comes first.
 */
#include "utils/misc.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>

#include "utils/channels.h"
#include "utils/config.h"
#include "utils/filename.h"
#include "utils/format.h"
#include "utils/sys.h"

namespace tavik::Misc {

// ---- Exception-safe helpers ----

namespace detail {

// Runs after the protected work has succeeded. Both callbacks are optional, and an empty
// std::function is tested first because calling one throws. If `always` fails, the whole operation
// counts as failed, so `exceptionally` runs too before that failure goes on.
void finally_after_success(const cleanup& c) {
  if (!c.always) return;
  try {
    c.always();
  } catch (...) {
    if (c.exceptionally) c.exceptionally();
    throw;
  }
}

// Runs after the protected work has failed with e. Normally `always`, then `exceptionally`, then e
// is thrown again; if `always` throws, its exception replaces e, and `exceptionally` still runs
// once.
void finally_after_failure(const cleanup& c, std::exception_ptr e) {
  if (c.always) {
    try {
      c.always();
    } catch (...) {
      if (c.exceptionally) c.exceptionally();
      throw;
    }
  }
  if (c.exceptionally) c.exceptionally();
  std::rethrow_exception(e);
}

}  // namespace detail

// If clean_up itself throws, its exception leaves from here and e is dropped.
void reraise_preserving_backtrace(std::exception_ptr e, const std::function<void()>& clean_up) {
  clean_up();
  std::rethrow_exception(e);
}

// ---- Lists, arrays, options, tuples and references ----

namespace Stdlib::Option::detail {

// A null pointer stands for the absent value; otherwise the callback prints the contents inside
// the box.
void print(Format::formatter& ppf, const std::function<void(Format::formatter&)>* contents) {
  if (!contents) return Format::fprintf(ppf, "None");
  Format::fprintf(ppf, "@[(Some@ %t)@]", *contents);
}

}  // namespace Stdlib::Option::detail

// ---- Strings and text ----

void Stdlib::String::print(Format::formatter& ppf, std::string_view s) {
  Format::pp_print_string(ppf, s);
}

size_t search_substring(std::string_view pattern, std::string_view text, size_t start) {
  // The empty pattern matches where the search starts, even when start lies past the end of text.
  if (pattern.empty()) return start;
  // start is compared first because the sizes are unsigned: with start past the end, text.size() -
  // start would wrap to a huge number and the second test would mean nothing.
  if (start > text.size() || pattern.size() > text.size() - start) throw Not_found();
  size_t found = text.find(pattern, start);
  if (found == std::string_view::npos) throw Not_found();
  return found;
}

// Replaces matches from left to right without overlap, and never looks again at inserted text:
// replacing "aa" by "b" in "aaa" gives "ba".
std::string replace_substring(std::string_view before, std::string_view after,
                              std::string_view text) {
  // An empty pattern would be found again at the same place forever.
  if (before.empty()) throw Invalid_argument("Misc.replace_substring");
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = text.find(before, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(after);
    from = at + before.size();
  }
  out.append(text.substr(from));
  return out;
}

// Runs of blanks separate words and give no empty ones. The words are collected in reading order
// and reversed at the end, so " a  b c" gives "c", "b", "a".
std::vector<std::string> rev_split_words(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    if (blank(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !blank(s[j])) ++j;
    words.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return {words.rbegin(), words.rend()};
}

// Cuts at the first c, which belongs to neither half: "a=b=c" cut at '=' gives "a" and "b=c".
std::pair<std::string, std::string> cut_at(std::string_view s, char c) {
  size_t at = s.find(c);
  if (at == std::string_view::npos) throw Not_found();
  return {std::string(s.substr(0, at)), std::string(s.substr(at + 1))};
}

std::string_view ordinal_suffix(long n) {
  // The tens digit decides first, so 11, 12, 13 and 111 take "th" while 21 goes on to the switch
  // and takes "st". Negative numbers leave here too, before a negative remainder could reach the
  // switch.
  if (n < 0 || (n / 10) % 10 == 1) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Drops every carriage return, including one that is not followed by a line feed.
std::string normalise_eol(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

std::string delete_eol_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c != ' ' && c != '\t') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    // The run of blanks from i to j is kept only when something other than a line feed follows, so
    // runs at the end of the text go as well. A carriage return counts as something else: blanks
    // before it stay.
    if (j < s.size() && s[j] != '\n') out.append(s.substr(i, j - i));
    i = j;  // a line feed or any other byte is copied by the next round
  }
  return out;
}

// ---- Files and search paths ----

std::string find_in_path(const std::vector<std::string>& path, std::string_view name) {
  // A name that is not implicit is tried just as given, and the search path is not consulted.
  if (!Filename::is_implicit(name)) {
    std::string n(name);
    if (Sys::file_exists(n)) return n;
    throw Not_found();
  }
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

// Removes "." components: a relative result starts with "./".
static std::string simplify(const std::string& s) {
  std::string dir = Filename::dirname(s);
  // The recursion ends at a name that is its own directory.
  if (dir == s) return s;
  std::string base = Filename::basename(s);
  if (base == Filename::current_dir_name) return simplify(dir);
  return Filename::concat(simplify(dir), base);
}

std::string find_in_path_rel(const std::vector<std::string>& path, std::string_view name) {
  for (const std::string& dir : path) {
    std::string full = simplify(Filename::concat(dir, name));
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

// Tries both spellings in one directory before moving to the next, so an earlier directory wins
// over the lowercase spelling in a later one. Only an ASCII capital in first place is lowered;
// other names are tested twice unchanged.
std::string find_in_path_uncap(const std::vector<std::string>& path, std::string_view name) {
  std::string lowered(name);
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] += 'a' - 'A';
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, lowered);
    if (Sys::file_exists(full)) return full;
    full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

// A missing file is no error, and a Sys_error from the test or the removal is swallowed, which
// lets via_temporary call this while another exception is on its way out. Other exceptions still
// pass.
void remove_file(const std::string& filename) {
  try {
    if (Sys::file_exists(filename)) Sys::remove(filename);
  } catch (const Sys_error&) {
  }
}

// A leading "+" means relative to std_dir: "+x" becomes x inside std_dir. Any other name comes
// back unchanged.
std::string expand_directory(std::string_view std_dir, std::string_view name) {
  if (!name.empty() && name[0] == '+') return Filename::concat(std_dir, name.substr(1));
  return std::string(name);
}

std::vector<std::string> split_path_contents(std::string_view s, std::optional<char> sep) {
  std::vector<std::string> dirs;
  // The empty text is no directory at all, rather than one empty name. Elsewhere empty parts are
  // kept: "a::b" split at ':' gives "a", "" and "b", and a trailing separator adds a last "".
  if (s.empty()) return dirs;
  char separator = sep ? *sep : Config::os_type == "Win32" ? ';' : ':';
  size_t from = 0;
  for (;;) {
    size_t at = s.find(separator, from);
    if (at == std::string_view::npos) break;
    dirs.emplace_back(s.substr(from, at - from));
    from = at + 1;
  }
  dirs.emplace_back(s.substr(from));
  return dirs;
}

static constexpr size_t copy_buffer_size = 4096;

void copy_file(in_channel& ic, out_channel& oc) {
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) oc.output(buf, n);
}

// Copies exactly len bytes, accepting short reads by counting down what each read gave. If the
// input ends early, End_of_file is thrown after the bytes already read have gone to oc. A len of
// zero or less copies nothing.
void copy_file_chunk(in_channel& ic, out_channel& oc, int64_t len) {
  char buf[copy_buffer_size];
  while (len > 0) {
    size_t n = ic.input(buf, static_cast<size_t>(std::min<int64_t>(len, sizeof buf)));
    if (n == 0) throw End_of_file();
    oc.output(buf, n);
    len -= static_cast<int64_t>(n);
  }
}

std::string string_of_file(in_channel& ic) {
  std::string out;
  out.reserve(65536);
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) out.append(buf, n);
  return out;
}

namespace detail {

// The writer fills a temporary file that takes the final name only once it is written and closed,
// so a failing writer leaves a file already at that name untouched.
void via_temporary(const std::string& filename, unsigned mode, int perms,
                   const std::function<void(const std::string&, out_channel&)>& writer) {
  // Made in the target's own directory, because a rename generally cannot cross file systems.
  Filename::temp_file tmp = Filename::open_temp_file(
      Filename::dirname(filename), Filename::basename(filename), ".tmp", mode, perms);
  try {
    writer(tmp.name, *tmp.channel);
  } catch (...) {
    // The writer's failure is the one to report, whatever the closing does.
    try {
      tmp.channel->close();
    } catch (...) {
    }
    remove_file(tmp.name);
    throw;
  }
  // Closing comes before the rename, so a failure to close stops the file from reaching its final
  // name.
  tmp.channel->close();
  try {
    Sys::rename(tmp.name, filename);
  } catch (...) {
    remove_file(tmp.name);
    throw;
  }
}

}  // namespace detail

// Cuts the base name at its first dot, so dots in directory names do not count: "d.x/a.b.c" gives
// "d.x/a".
std::string chop_extensions(std::string_view name) {
  std::string base = Filename::basename(name);
  size_t dot = base.find('.');
  if (dot == std::string::npos) return std::string(name);
  std::string dir = Filename::dirname(name);
  base.resize(dot);
  // A bare "a.b" also has the current directory as its dirname; returning the base alone gives "a"
  // instead of "./a", while an explicit "./a.b" keeps its directory.
  if (dir == Filename::current_dir_name && Filename::is_implicit(name)) return base;
  return Filename::concat(dir, base);
}

// ---- Integers and integer literals ----

namespace {

// Native integers here have 63 bits and are kept sign-extended in an int64_t; these are the two
// ends of their range.
constexpr int64_t min_native = -(int64_t{1} << 62);
constexpr int64_t max_native = (int64_t{1} << 62) - 1;

// The low 63 bits of x as a native integer.
int64_t wrap63(uint64_t x) { return static_cast<int64_t>(x << 1) >> 1; }

// Sums, differences and products are formed on unsigned values, where wrapping is defined;
// overflow of signed ones would be undefined behaviour.
uint64_t u(int64_t x) { return static_cast<uint64_t>(x); }

}  // namespace

// Rounds down by counting halvings: 9 goes to 4, 2, 1 and gives 3. Any n of 1 or less gives 0.
int64_t log2(int64_t n) {
  int64_t r = 0;
  for (; n > 1; n >>= 1) ++r;
  return r;
}

// Rounds n to a multiple of a, which must be a power of two for -a to work as a mask. Non-negative
// n goes up: with a = 8, 13 becomes 20 and masks to 16. Negative n goes down: -13 masks to -16.
int64_t align(int64_t n, int64_t a) {
  int64_t mask = wrap63(-u(a));
  return n >= 0 ? wrap63(u(n) + u(a) - 1) & mask : n & mask;
}

bool no_overflow_add(int64_t a, int64_t b) {
  int64_t sum = wrap63(u(a) + u(b));
  // Only the sign bit of this expression matters. It is set when a and b differ in sign, which
  // cannot overflow, or when the sum has a's sign. For max_native + 1 the sum wraps to min_native,
  // neither holds, and the answer is false.
  return ((a ^ b) | (a ^ ~sum)) < 0;
}

bool no_overflow_sub(int64_t a, int64_t b) {
  int64_t diff = wrap63(u(a) - u(b));
  // The sign bit is set when a and b have the same sign, which cannot overflow, or when the
  // difference has the opposite sign to b, as it must when the signs differ.
  return ((a ^ ~b) | (b ^ diff)) < 0;
}

bool no_overflow_mul(int64_t a, int64_t b) {
  // The true product here is at least 2^62, one more than max_native.
  if (a == min_native && b < 0) return false;
  // Must come before the division below. That division undoes the wrapped product: for a = 2^61
  // and b = 2 the product wraps to -2^62, and the quotient -2^61 is not a.
  if (b == 0) return true;
  // The quotient of a 63-bit value by a non-zero b cannot overflow 64 bits.
  return wrap63(u(a) * u(b)) / b == a;
}

bool no_overflow_lsl(int64_t a, int64_t k) {
  // k is checked first because shifting by a negative count or by 64 and more is undefined. The
  // bounds are the range shifted back: for k = 61, a must lie between -2 and 1.
  return 0 <= k && k < 63 && (min_native >> k) <= a && a <= (max_native >> k);
}

namespace {

// The platform's conversion of a text to an integer of `bits` bits (63, 32 or 64): the value
// sign-extended from those bits, or nothing.
std::optional<int64_t> parse_int(std::string_view s, int bits) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  } else if (i < s.size() && s[i] == '+') {
    ++i;
  }
  int base = 10;
  bool is_signed = true;
  // A radix prefix, or "0u" for decimal, makes the number unsigned: it may fill all the bits and
  // then reads as negative. At 32 bits "0xFFFFFFFF" gives -1, while "4294967295" is refused. A
  // plain leading zero has no effect, so "012" is 12.
  if (i + 1 < s.size() && s[i] == '0') {
    const char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10 || p == 'u' || p == 'U') {
      is_signed = false;
      i += 2;
    }
  }
  auto digit = [base](char c) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : base;
    return d < base ? d : -1;
  };
  // At least one digit must follow the sign and prefix, and it cannot be an underscore: "0x" and
  // "_1" are refused, though "1_000" and "1_" are read.
  if (i == s.size() || digit(s[i]) < 0) return std::nullopt;
  uint64_t magnitude = static_cast<uint64_t>(digit(s[i++]));
  for (; i < s.size(); ++i) {
    if (s[i] == '_') continue;
    int d = digit(s[i]);
    if (d < 0) break;
    // Catches numbers beyond 64 bits; the narrower limits are applied after the loop.
    if (__builtin_mul_overflow(magnitude, static_cast<uint64_t>(base), &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(d), &magnitude))
      return std::nullopt;
  }
  // The loop also stops at a character that is no digit in this base, so trailing text of any kind
  // refuses the whole.
  if (i != s.size()) return std::nullopt;
  const uint64_t half = uint64_t{1} << (bits - 1);
  if (is_signed) {
    // The negative side holds one more value: at 32 bits "-2147483648" passes and "2147483648"
    // does not.
    if (negative ? magnitude > half : magnitude >= half) return std::nullopt;
  } else if (bits < 64 && magnitude >= (uint64_t{1} << bits)) {
    return std::nullopt;
  }
  // Negating the unsigned magnitude wraps instead of overflowing, which gives the two's complement
  // pattern even for the least value.
  uint64_t value = negative ? -magnitude : magnitude;
  // Sign-extend from the width's top bit.
  return static_cast<int64_t>(value << (64 - bits)) >> (64 - bits);
}

// A text without a leading "-" goes through the negative range, which holds one more value,
// then is negated at the width.
int64_t convert_literal(std::string_view s, int bits, const char* failure) {
  // With the sign added, "2147483648" at 32 bits parses as the least value, and negating that
  // wraps back to -2147483648 instead of failing. An explicit plus is refused, since "+5" becomes
  // "-+5"; int_of_string_opt accepts it.
  bool direct = s.empty() || s[0] == '-';
  std::optional<int64_t> v = parse_int(direct ? std::string(s) : "-" + std::string(s), bits);
  if (!v) throw Failure(failure);
  if (direct) return *v;
  uint64_t negated = -static_cast<uint64_t>(*v);
  return static_cast<int64_t>(negated << (64 - bits)) >> (64 - bits);
}

}  // namespace

std::optional<int64_t> int_of_string_opt(std::string_view s) { return parse_int(s, 63); }
std::optional<int64_t> int_of_string_opt(std::string_view s, int bits) { return parse_int(s, bits); }

namespace Int_literal_converter {

int64_t int_(std::string_view s) { return convert_literal(s, 63, "int_of_string"); }
int32_t int32(std::string_view s) {
  return static_cast<int32_t>(convert_literal(s, 32, "Int32.of_string"));
}
int64_t int64(std::string_view s) { return convert_literal(s, 64, "Int64.of_string"); }
int64_t nativeint(std::string_view s) { return convert_literal(s, 64, "Nativeint.of_string"); }

}  // namespace Int_literal_converter

// ---- Long byte strings ----

namespace LongString {

namespace {

[[noreturn]] void out_of_bounds() { throw Invalid_argument("index out of bounds"); }

// With chunks of 4 bytes, position 9 is chunk 2, offset 1.
struct place {
  size_t chunk;
  size_t offset;
};

// Where position i lies; it must lie in the string.
place locate(const t& s, int64_t i) {
  // A string without chunks has length 0, so every position stops here before the divisions by
  // chunk_size.
  if (i < 0 || i >= length(s)) out_of_bounds();
  return {static_cast<size_t>(i / s.chunk_size), static_cast<size_t>(i % s.chunk_size)};
}

}  // namespace

t create(int64_t size) { return create(size, max_chunk_size); }

t create(int64_t size, int64_t chunk_size) {
  TAVIK_ASSERT(chunk_size > 0);
  if (size < 0) throw Invalid_argument("Bytes.create");
  t s;
  s.chunk_size = chunk_size;
  int64_t full = size / chunk_size;
  s.chunks.reserve(static_cast<size_t>(full) + 1);
  for (int64_t k = 0; k < full; ++k) s.chunks.emplace_back(static_cast<size_t>(chunk_size), '\0');
  // The remainder gets its own chunk even when it is empty, and length relies on that by counting
  // every chunk but the last as full. With chunks of 4, size 10 makes 4, 4, 2 and size 8 makes 4,
  // 4, 0.
  s.chunks.emplace_back(static_cast<size_t>(size % chunk_size), '\0');
  return s;
}

int64_t length(const t& s) {
  if (s.chunks.empty()) return 0;
  return static_cast<int64_t>(s.chunks.size() - 1) * s.chunk_size +
         static_cast<int64_t>(s.chunks.back().size());
}

char get(const t& s, int64_t i) {
  place p = locate(s, i);
  return s.chunks[p.chunk][p.offset];
}

void set(t& s, int64_t i, char c) {
  place p = locate(s, i);
  s.chunks[p.chunk][p.offset] = c;
}

// Each byte is checked on its own, so an out-of-range position throws only after the bytes before
// it have been copied. A count of zero or less does nothing.
void blit(const t& src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count) {
  for (int64_t k = 0; k < count; ++k) set(dst, dstoff + k, get(src, srcoff + k));
}

void blit_string(std::string_view src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    int64_t i = srcoff + k;
    if (i < 0 || static_cast<uint64_t>(i) >= src.size()) out_of_bounds();
    set(dst, dstoff + k, src[static_cast<size_t>(i)]);
  }
}

void output(out_channel& oc, const t& s, int64_t pos, int64_t count) {
  for (int64_t k = 0; k < count; ++k) oc.output_char(get(s, pos + k));
}

// Fills the string from its beginning, one chunk at a time, because the chunks are not contiguous
// in memory. Once count reaches 0 the remaining chunks ask for no bytes; a count beyond the
// string's length reads only what fits.
void input_bytes_into(t& s, in_channel& ic, int64_t count) {
  for (std::string& chunk : s.chunks) {
    int64_t n = std::min(count, static_cast<int64_t>(chunk.size()));
    if (n < 0) throw Invalid_argument("really_input");
    ic.really_input(chunk.data(), static_cast<size_t>(n));
    count -= n;
  }
}

t input_bytes(in_channel& ic, int64_t count) {
  t s = create(count);
  input_bytes_into(s, ic, count);
  return s;
}

}  // namespace LongString

// ---- Edit distance and spelling hints ----

std::optional<int> edit_distance(std::string_view a, std::string_view b, int cutoff) {
  const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  // The distance is never more than the longer length, so a larger cutoff would only widen the
  // band and raise the value of the outside cells.
  const int64_t cut = std::min<int64_t>(cutoff, std::max(la, lb));
  // Each insertion or deletion changes the length by one, so the difference in lengths is a lower
  // bound on the distance. A negative cutoff also ends here.
  if (std::abs(la - lb) > cut) return std::nullopt;
  // Only a band of each row is computed; every cell outside it counts as cut + 1, except row 0
  // (0, 1, 2, ...) and column 0 (the row's number). Three rows are enough: a cell reads the two
  // rows above it.
  const int64_t outside = cut + 1;
  struct row {
    std::vector<int64_t> cells;
    int64_t index = -1, lo = 0, hi = -1;  // the computed columns
  };
  // Row 0 and column 0 are computed instead of stored, and the bounds lo and hi hide the cells
  // that a reused row still holds from three rows before.
  auto value = [&](const row& r, int64_t j) {
    if (r.index == 0) return j;
    if (j == 0) return r.index;
    return r.lo <= j && j <= r.hi ? r.cells[static_cast<size_t>(j)] : outside;
  };
  row rows[3];
  for (row& r : rows) r.cells.assign(static_cast<size_t>(lb) + 1, outside);
  rows[0].index = 0;
  for (int64_t i = 1; i <= la; ++i) {
    row& cur = rows[i % 3];
    const row& up = rows[(i - 1) % 3];
    // (i + 1) % 3 equals (i - 2) % 3. In the first round this row is not yet filled, and the test
    // i > 1 below keeps it from being read.
    const row& up2 = rows[(i + 1) % 3];  // row i - 2 once i >= 2
    cur.index = i;
    // Reaching a cell costs at least |i - j| edits, so cells further than cut from the diagonal
    // cannot lie on an accepted path; the band keeps one more on each side.
    cur.lo = std::max<int64_t>(1, i - cut - 1);
    cur.hi = std::min(lb, i + cut + 1);
    for (int64_t j = cur.lo; j <= cur.hi; ++j) {
      const char ai = a[static_cast<size_t>(i - 1)], bj = b[static_cast<size_t>(j - 1)];
      const int64_t cost = ai == bj ? 0 : 1;
      int64_t best = std::min({value(up, j) + 1, value(cur, j - 1) + 1, value(up, j - 1) + cost});
      // Two neighbouring characters swapped count as one edit: "ab" and "ba" are at distance 1,
      // where substitutions alone would give 2.
      if (i > 1 && j > 1 && ai == b[static_cast<size_t>(j - 2)] &&
          a[static_cast<size_t>(i - 2)] == bj)
        best = std::min(best, value(up2, j - 2) + cost);
      cur.cells[static_cast<size_t>(j)] = best;
    }
  }
  const int64_t d = value(rows[la % 3], lb);
  if (d > cut) return std::nullopt;
  return static_cast<int>(d);
}

// Returns all candidates at the smallest distance found, in increasing order and without
// duplicates. The allowed distance grows with the name: none for 1 or 2 characters, one for 3 or
// 4, two for 5 or 6, otherwise three.
std::vector<std::string> spellcheck(const std::vector<std::string>& candidates,
                                    std::string_view name) {
  const size_t n = name.size();
  const int cutoff = n == 1 || n == 2 ? 0 : n == 3 || n == 4 ? 1 : n == 5 || n == 6 ? 2 : 3;
  std::vector<std::string> sorted = candidates;
  // Sorting puts equal names side by side, as std::unique needs. The order is decreasing, so the
  // reversed copy at the end is increasing.
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  int best = std::numeric_limits<int>::max();
  std::vector<std::string> closest;  // in reverse of the result's order
  for (const std::string& c : sorted) {
    std::optional<int> d = edit_distance(name, c, cutoff);
    if (!d) continue;
    if (*d < best) {
      best = *d;
      closest.assign(1, c);
    } else if (*d == best) {
      closest.push_back(c);
    }
  }
  return std::vector<std::string>(closest.rbegin(), closest.rend());
}

// Three choices "a", "b", "c" give "a, b", " or " and "c"; a single choice leaves the first two
// parts empty. The list must not be empty, since its last element is read.
did_you_mean_parts did_you_mean_hint(const std::vector<std::string>& choices) {
  TAVIK_ASSERT(!choices.empty());
  did_you_mean_parts p;
  for (size_t k = 0; k + 1 < choices.size(); ++k) {
    if (k > 0) p.all_but_last += ", ";
    p.all_but_last += choices[k];
  }
  if (choices.size() > 1) p.separator = " or ";
  p.last = choices.back();
  return p;
}

void did_you_mean(Format::formatter& ppf,
                  const std::function<std::vector<std::string>()>& choices) {
  // Whatever was pending is out before the choices are looked for.
  Format::pp_print_flush(ppf);
  const std::vector<std::string> names = choices();
  // No names means no hint; did_you_mean_hint would assert on an empty list.
  if (names.empty()) return;
  const did_you_mean_parts p = did_you_mean_hint(names);
  Format::fprintf(ppf, "@\nHint: Did you mean %s%s%s?@?", p.all_but_last, p.separator, p.last);
}

// ---- Artefact magic numbers ----

namespace Magic_number {

const native_obj_config native_obj_config_of_build = {Config::vorlim};

const std::vector<native_obj_config>& all_native_obj_configs() {
  static const std::vector<native_obj_config> configs = {{true}, {false}};
  return configs;
}

// Zqxs is not in this list, though parse_kind recognises it; parse uses the list only for texts
// that are not of the full length.
const std::vector<kind>& all_kinds() {
  static const std::vector<kind> kinds = {
      kind::Exec,           kind::Zqi,   kind::Zqo, kind::Zqa, {kind::Zqx, {true}},
      {kind::Zqx, {false}}, {kind::Zqxa, {true}}, {kind::Zqxa, {false}},
      kind::Zqt,            kind::Ast_impl,       kind::Ast_intf,
  };
  return kinds;
}

std::string human_description_of_native_obj_config(const native_obj_config& c) {
  return c.vorlim ? "vorlim" : "non vorlim";
}

// Zqxs and Zqt each have two accepted prefixes, but raw_kind writes one. A header starting
// "Vesk2012T" therefore parses as Zqt, and raw would give it back with "Vesk1999T".
std::optional<kind> parse_kind(std::string_view prefix) {
  static const struct {
    std::string_view prefix;
    kind k;
  } table[] = {
      {"Vesk1999X", kind::Exec},          {"Vesk1999I", kind::Zqi},
      {"Vesk1999O", kind::Zqo},           {"Vesk1999A", kind::Zqa},
      {"Vesk1999Y", {kind::Zqx, {false}}}, {"Vesk1999y", {kind::Zqx, {true}}},
      {"Vesk1999Z", {kind::Zqxa, {false}}}, {"Vesk1999z", {kind::Zqxa, {true}}},
      {"Vesk1999D", kind::Zqxs},          {"Vesk2007D", kind::Zqxs},
      {"Vesk1999T", kind::Zqt},           {"Vesk2012T", kind::Zqt},
      {"Vesk1999M", kind::Ast_impl},      {"Vesk1999N", kind::Ast_intf},
  };
  for (const auto& e : table)
    if (e.prefix == prefix) return e.k;
  return std::nullopt;
}

std::string raw_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "Vesk1999X";
    case kind::Zqi: return "Vesk1999I";
    case kind::Zqo: return "Vesk1999O";
    case kind::Zqa: return "Vesk1999A";
    case kind::Zqxs: return "Vesk1999D";
    case kind::Zqt: return "Vesk1999T";
    case kind::Ast_impl: return "Vesk1999M";
    case kind::Ast_intf: return "Vesk1999N";
    case kind::Zqx: return k.config.vorlim ? "Vesk1999y" : "Vesk1999Y";
    case kind::Zqxa: return k.config.vorlim ? "Vesk1999z" : "Vesk1999Z";
  }
  fatal_error("Misc.Magic_number.raw_kind");
}

std::string string_of_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "exec";
    case kind::Zqi: return "zqi";
    case kind::Zqo: return "zqo";
    case kind::Zqa: return "zqa";
    case kind::Zqxs: return "zqxs";
    case kind::Zqt: return "zqt";
    case kind::Ast_impl: return "ast_impl";
    case kind::Ast_intf: return "ast_intf";
    case kind::Zqx: return "zqx";
    case kind::Zqxa: return "zqxa";
  }
  fatal_error("Misc.Magic_number.string_of_kind");
}

std::string human_name_of_kind(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return "executable";
    case kind::Zqi: return "compiled interface file";
    case kind::Zqo: return "bytecode object file";
    case kind::Zqa: return "bytecode library";
    case kind::Zqxs: return "dynamic native library";
    case kind::Zqt: return "compiled typedtree file";
    case kind::Ast_impl: return "serialized implementation AST";
    case kind::Ast_intf: return "serialized interface AST";
    case kind::Zqx:
      return Printf::sprintf("native compilation unit description (%s)",
                             human_description_of_native_obj_config(k.config));
    case kind::Zqxa:
      return Printf::sprintf("static native library (%s)",
                             human_description_of_native_obj_config(k.config));
  }
  fatal_error("Misc.Magic_number.human_name_of_kind");
}

// A version is read in the platform's integer syntax; its three characters always fit an int.
static std::optional<int> version_of_text(std::string_view s) {
  // "029" reads as decimal 29, while a radix prefix is honoured, so "0x1" would read as 1.
  std::optional<int64_t> v = int_of_string_opt(s);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

// Sorts failures in two: Different_format when the beginning matches no known kind, Truncated when
// it does but the rest is too short or the version is not a number. The offending text travels
// with the error.
result<info, parse_error> parse(std::string_view text) {
  if (text.size() == static_cast<size_t>(magic_length)) {
    std::optional<kind> k = parse_kind(text.substr(0, kind_length));
    if (!k) return Error(parse_error{parse_error::Different_format, std::string(text)});
    std::optional<int> v = version_of_text(text.substr(kind_length));
    if (!v) return Error(parse_error{parse_error::Truncated, std::string(text)});
    return Ok(info{*k, *v});
  }
  // Compares only as much of the prefix as the text has. An empty text matches the first kind at
  // length 0 and so counts as Truncated, which explain_parse_error relies on to say "is empty".
  size_t n = std::min<size_t>(kind_length, text.size());
  for (const kind& k : all_kinds())
    if (text.substr(0, n) == std::string_view(raw_kind(k)).substr(0, n))
      return Error(parse_error{parse_error::Truncated, std::string(text)});
  return Error(parse_error{parse_error::Different_format, std::string(text)});
}

result<info, parse_error> read_info(in_channel& ic) {
  char buf[magic_length];
  size_t got = 0;
  // One read may give fewer bytes than asked, so it repeats until the buffer is full or the input
  // ends. A short file is not an error here: parse judges what was got.
  while (got < sizeof buf) {
    size_t n = ic.input(buf + got, sizeof buf - got);
    if (n == 0) break;
    got += n;
  }
  return parse(std::string_view(buf, got));
}

// The version is padded with zeros to three digits: 7 is written "007".
std::string raw(const info& i) { return raw_kind(i.kind) + Printf::sprintf("%03d", i.version); }

std::string current_raw(const kind& k) {
  switch (k.tag) {
    case kind::Exec: return std::string(Config::exec_magic_number);
    case kind::Zqi: return std::string(Config::zqi_magic_number);
    case kind::Zqo: return std::string(Config::zqo_magic_number);
    case kind::Zqa: return std::string(Config::zqa_magic_number);
    case kind::Zqxs: return std::string(Config::zqxs_magic_number);
    case kind::Zqt: return std::string(Config::zqt_magic_number);
    case kind::Ast_impl: return std::string(Config::ast_impl_magic_number);
    case kind::Ast_intf: return std::string(Config::ast_intf_magic_number);
    case kind::Zqx:
    case kind::Zqxa: {
      std::string_view configured =
          k.tag == kind::Zqx ? Config::zqx_magic_number : Config::zqxa_magic_number;
      // The configured number carries the prefix of this build's own configuration. For the other
      // one, only the version at its end is reused, behind that configuration's prefix: in a build
      // without vorlim, Zqx with vorlim gives "Vesk1999y" and the configured version.
      if (k.config == native_obj_config_of_build) return std::string(configured);
      return raw_kind(k) + std::string(configured.substr(configured.size() - version_length));
    }
  }
  fatal_error("Misc.Magic_number.current_raw");
}

int current_version(const kind& k) {
  std::string r = current_raw(k);
  std::optional<int> v = version_of_text(std::string_view(r).substr(r.size() - version_length));
  // The text comes from the build's configuration, not from a file, so an unreadable version is a
  // broken invariant and not a parse error.
  TAVIK_ASSERT(v.has_value());
  return *v;
}

result<std::monostate, unexpected_error> check_current(const kind& k, const info& i) {
  // The kind is compared first, because each kind has its own current version.
  if (!(i.kind == k)) return Error(unexpected_error(Kind_mismatch{k, i.kind}));
  int current = current_version(k);
  if (i.version != current)
    return Error(unexpected_error(Version_mismatch{k, current, i.version}));
  return Ok();
}

result<info, error> read_current_info(const std::optional<kind>& expected, in_channel& ic) {
  result<info, parse_error> r = read_info(ic);
  if (r.is_error()) return Error(error(Parse_failed{r.error()}));
  const info& i = r.value();
  // With no expected kind, the header is checked against its own kind, so only the version can be
  // refused.
  auto checked = check_current(expected ? *expected : i.kind, i);
  if (checked.is_error()) return Error(error(Unexpected_header{checked.error()}));
  return Ok(i);
}

std::string explain_parse_error(const std::optional<kind>& expected, const parse_error& e) {
  std::string what = expected ? human_name_of_kind(*expected) : "object file";
  const char* reason = e.tag == parse_error::Different_format ? "has a different format"
                       : e.text.empty()                       ? "is empty"
                                                              : "is truncated";
  return Printf::sprintf("We expected a valid %s, but the file %s.", what, reason);
}

std::string explain_unexpected_error(const unexpected_error& e) {
  if (const auto* km = std::get_if<Kind_mismatch>(&e))
    return Printf::sprintf("We expected a %s (%s) but got a %s (%s) instead.",
                           human_name_of_kind(km->expected), string_of_kind(km->expected),
                           human_name_of_kind(km->actual), string_of_kind(km->actual));
  const auto& vm = std::get<Version_mismatch>(e);
  // check_current makes a Version_mismatch only when the versions differ, so one that is not
  // smaller is newer.
  return Printf::sprintf("This seems to be a %s (%s) for %s version of Tavik.",
                         human_name_of_kind(vm.kind), string_of_kind(vm.kind),
                         vm.actual < vm.expected ? "an older" : "a newer");
}

}  // namespace Magic_number

}  // namespace tavik::Misc
