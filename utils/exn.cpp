#include "utils/exn.h"

#include "utils/escape.h"

namespace tavik {

const char* Exn::what() const noexcept {
  try {
    what_ = to_string();
  } catch (...) {
    return "exception";
  }
  return what_.c_str();
}

std::string exn_form(std::string_view name, std::initializer_list<Exn_arg> args) {
  std::string out(name);
  if (args.size() == 0) return out;
  out += '(';
  bool first = true;
  for (const Exn_arg& a : args) {
    if (!first) out += ", ";
    first = false;
    switch (a.kind_) {
      case Exn_arg::Text: out += string_literal(a.text_); break;
      case Exn_arg::Int: out += std::to_string(a.int_); break;
      case Exn_arg::Opaque: out += '_'; break;
    }
  }
  out += ')';
  return out;
}

std::string Assert_failure::to_string() const {
  return exn_form("Assert_failure", {file_, line_, col_});
}

void assert_failure(const char* file, int line) { throw Assert_failure(file, line, 0); }

}  // namespace tavik
