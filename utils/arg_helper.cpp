/*
 * Prints a fatal message before exiting, and splits a setting's text at commas.
 */
#include "tavik/utils/arg_helper.h"

#include "tavik/utils/channels.h"
#include "tavik/utils/program.h"

namespace tavik::Arg_helper {

void fatal(std::string_view err) {
  out_channel& e = std_err();
  e.output_string(err);
  e.output_char('\n');
  tavik::exit(2);
}

namespace detail {

// "1,,2=3," gives "1" and "2=3". The views point into the text's storage, which must outlive them.
std::vector<std::string_view> items(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t from = 0; from <= text.size();) {
    size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > from) out.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return out;
}

}  // namespace detail

}  // namespace tavik::Arg_helper
