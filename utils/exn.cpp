/*
 * Renders exceptions as text: what() and exn_to_string rely on the virtual to_string, while
 * exn_form joins a name and its arguments.
 */
#include "tavik/utils/exn.h"

#include <new>
#include <stdexcept>

#include "tavik/utils/escape.h"

namespace tavik {

const char* Exn::what() const noexcept {
  try {
    // Stored in the object so the returned pointer outlives the call; a later what() may
    // invalidate it. Building the text can throw, which noexcept would turn into termination.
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

std::string exn_to_string(const std::exception_ptr& e) {
  try {
    // e must not be null. The specific handlers precede std::exception, their base, which would
    // otherwise catch what they handle.
    std::rethrow_exception(e);
  } catch (const Exn& x) {
    return x.to_string();
  } catch (const std::bad_alloc&) {
    return "Out_of_memory";
  } catch (const std::out_of_range&) {
    // A checked access of the standard library: the language's bounds-check failure.
    return "Invalid_argument(\"index out of bounds\")";
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    // A thrown value outside std::exception, such as an int.
    return "_";
  }
}

}  // namespace tavik
