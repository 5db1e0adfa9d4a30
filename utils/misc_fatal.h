// Internal errors: what the library does when it finds itself in an impossible state. Kept apart
// from the rest of Misc so that the lowest layers (formatting, the value writer) can use it.
#pragma once

#include <string_view>

#include "tavik/utils/exn.h"
#include "tavik/utils/printf.h"

namespace tavik::Misc {

// Raised only after ">> Fatal error: " and the message went to standard error; nothing in the
// library catches it.
class Fatal_error : public Constant_exn {
 public:
  Fatal_error() : Constant_exn("Misc.Fatal_error") {}
};

// Flushes standard error, prints ">> Fatal error: " and the message, raises Fatal_error.
[[noreturn]] void fatal_error(std::string_view msg);

namespace detail {
[[noreturn]] void fatal_errorv(std::string_view fmt, const Printf::arg* args, size_t nargs);
}

// The same with a message in the pretty-printer's notation (utils/format.h), printed on the
// standard-error formatter and ended by "@.".
template <class... A>
[[noreturn]] void fatal_errorf(Printf::pretty_format_string<A...> fmt, const A&... a) {
  detail::fatal_errorv(fmt.get(), Printf::detail::arguments<A...>(a...).items, sizeof...(A));
}

}  // namespace tavik::Misc
