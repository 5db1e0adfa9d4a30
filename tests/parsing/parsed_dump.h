// Source snippets parsed through an entry point and shown as the raw dump of their trees, or as
// the report of the syntax error the parse raised: what the grammar actions' tests compare.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/utils/format.h"

namespace tavik::test {

template <class Print>
std::string dump(Print print) {
  std::string out;
  {
    Format::formatter f(out);
    print(f);
    Format::pp_print_flush(f);
  }
  return out;
}

enum class entry {
  implementation,
  interface,
  toplevel_phrase,
  use_file,
  expression,
  pattern,
  core_type
};

// The dump of the source read by the entry (a pattern or a type as the payload that holds it),
// or the report of the syntax error it raised. The source is named "a.qx".
inline std::string parsed(entry e, std::string_view source) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  Location::init(lb, "a.qx");
  try {
    switch (e) {
      case entry::implementation: {
        auto str = Parse::implementation(lb);
        return dump([&](Format::formatter& f) { Printast::implementation(f, str); });
      }
      case entry::interface: {
        auto sg = Parse::interface(lb);
        return dump([&](Format::formatter& f) { Printast::interface(f, sg); });
      }
      case entry::toplevel_phrase: {
        auto phrase = Parse::toplevel_phrase(lb);
        return dump([&](Format::formatter& f) { Printast::top_phrase(f, phrase); });
      }
      case entry::use_file: {
        std::string out;
        for (const Parsetree::toplevel_phrase* phrase : Parse::use_file(lb))
          out += dump([&](Format::formatter& f) { Printast::top_phrase(f, phrase); });
        return out;
      }
      case entry::expression: {
        auto exp = Parse::expression(lb);
        return dump([&](Format::formatter& f) { Printast::expression(0, f, exp); });
      }
      case entry::pattern: {
        const Parsetree::Payload_pattern p{.pat = Parse::pattern(lb), .guard = {}};
        return dump([&](Format::formatter& f) { Printast::payload(0, f, &p); });
      }
      case entry::core_type: {
        const Parsetree::Payload_type p{.type = Parse::core_type(lb)};
        return dump([&](Format::formatter& f) { Printast::payload(0, f, &p); });
      }
    }
  } catch (const Syntaxerr::Error&) {
    return dump(
        [&](Format::formatter& f) { Location::report_exception(f, std::current_exception()); });
  }
  return "unreachable";
}

struct dump_case {
  std::string_view source;
  std::string_view expected;
};

inline void check_dumps(entry e, std::initializer_list<dump_case> cases) {
  for (const dump_case& c : cases) EXPECT_EQ(parsed(e, c.source), c.expected) << c.source;
}

}  // namespace tavik::test
