/*
 * Small, independent text helpers that work byte by byte and keep no state between calls;
 * searching for a substring or cutting at a byte raises Not_found when there is no match.
 */
#include "tavik/utils/misc_text.h"

#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Misc {

void Stdlib::String::print(Format::formatter& ppf, std::string_view s) {
  Format::pp_print_string(ppf, s);
}

size_t search_substring(std::string_view pattern, std::string_view text, size_t start) {
  // Returned unchecked, even when start lies past the end of text.
  if (pattern.empty()) return start;
  // start is compared first, so the subtraction cannot wrap around below zero.
  if (start > text.size() || pattern.size() > text.size() - start) throw Not_found();
  size_t found = text.find(pattern, start);
  if (found == std::string_view::npos) throw Not_found();
  return found;
}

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
    // Skips the whole match, and the inserted text is never searched: replacing "aa" by "b" turns
    // "aaa" into "ba".
    from = at + before.size();
  }
  out.append(text.substr(from));
  return out;
}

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

std::pair<std::string, std::string> cut_at(std::string_view s, char c) {
  size_t at = s.find(c);
  if (at == std::string_view::npos) throw Not_found();
  // The first c belongs to neither part, and later ones stay in the second: "a=b=c" cut at '='
  // gives "a" and "b=c".
  return {std::string(s.substr(0, at)), std::string(s.substr(at + 1))};
}

std::string_view ordinal_suffix(long n) {
  // A tens digit of 1 decides before the last digit does: 11 and 112 take "th", while 21 takes
  // "st".
  if (n < 0 || (n / 10) % 10 == 1) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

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
    // The run is dropped before a line feed or the end of the text and kept before any other byte,
    // a carriage return included.
    if (j < s.size() && s[j] != '\n') out.append(s.substr(i, j - i));
    i = j;  // a line feed or any other byte is copied by the next round
  }
  return out;
}

}  // namespace tavik::Misc
