// The round trip of the source printer: a text is parsed, printed and parsed again; the two trees
// must be the same but for their locations, and printing the second must give the same text.
// Shared by the round trip of the samples and the generated one.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/parsed_dump.h"
#include "tests/support/parsetree_tools.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik::test {

template <class Print>
std::string printed(Print print) {
  return dump([&](Format::formatter& f) { print(f); });
}

// Parses the text with the entry (the input is named "a.qx"), or fails with the syntax error
// shown on the text's own lines.
template <class Entry>
auto parse_text(Entry entry, const std::string& text, std::string_view what) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "a.qx");
  try {
    return entry(lb);
  } catch (const Syntaxerr::Error& e) {
    const Lexing::position& at = Syntaxerr::location_of_error(e.err()).start_pos();
    size_t end = text.find('\n', at.line_start);
    ADD_FAILURE() << what << " does not parse: "
                  << printed([&](Format::formatter& f) {
                       Location::report_exception(f, std::current_exception());
                     })
                  << "at the line\n" << text.substr(at.line_start, end - at.line_start);
    throw;
  }
}

// Where two texts first differ: a few lines before, and the differing line of each.
inline std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream la(a), lb(b);
  std::vector<std::string> before;
  std::string x, y;
  for (size_t line = 1;; ++line) {
    bool more_a = bool(std::getline(la, x)), more_b = bool(std::getline(lb, y));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || x != y) {
      std::string out = "at line " + std::to_string(line) + ", after\n";
      for (const std::string& l : before) out += "  " + l + "\n";
      return out + "first:  " + (more_a ? x : "(end)") + "\nsecond: " + (more_b ? y : "(end)");
    }
    before.push_back(x);
    if (before.size() > 8) before.erase(before.begin());
  }
}

// The round trip over one kind of tree: `entry` parses, `print` prints with the source printer,
// `dump` is the raw dump and `difference` the comparison without locations.
template <class Entry, class Print, class Dump, class Difference>
void check_round_trip(const std::string& source, Entry entry, Print print, Dump dump,
                      Difference difference) {
  auto first = parse_text(entry, source, "the sample");
  std::string text = printed([&](Format::formatter& f) { print(f, first); });
  auto second = parse_text(entry, text, "the printed sample");
  if (std::string diff = difference(first, second); !diff.empty()) {
    bool locations = Clflags::locations;
    Clflags::locations = false;
    ADD_FAILURE() << "the printed text reads back as another tree, " << diff << "\nRaw dumps "
                  << first_difference(printed([&](Format::formatter& f) { dump(f, first); }),
                                      printed([&](Format::formatter& f) { dump(f, second); }));
    Clflags::locations = locations;
  }
  std::string again = printed([&](Format::formatter& f) { print(f, second); });
  EXPECT_EQ(first_difference(text, again), "") << "printing again gives another text";
}

// The round trip of an implementation and of an interface.
inline void check_implementation(const std::string& source) {
  check_round_trip(
      source, [](Lexing::lexbuf& lb) { return Parse::implementation(lb); },
      [](Format::formatter& f, const Parsetree::structure& s) { Pprintast::structure(f, s); },
      [](Format::formatter& f, const Parsetree::structure& s) { Printast::implementation(f, s); },
      [](const Parsetree::structure& a, const Parsetree::structure& b) {
        return tree_difference(a, b, location_check::ignored);
      });
}

inline void check_interface(const std::string& source) {
  check_round_trip(
      source, [](Lexing::lexbuf& lb) { return Parse::interface(lb); },
      [](Format::formatter& f, const Parsetree::signature& s) { Pprintast::signature(f, s); },
      [](Format::formatter& f, const Parsetree::signature& s) { Printast::interface(f, s); },
      [](const Parsetree::signature& a, const Parsetree::signature& b) {
        return tree_difference(a, b, location_check::ignored);
      });
}

}  // namespace tavik::test
