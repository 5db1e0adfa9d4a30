#include "tavik/parsing/syntaxerr.h"

namespace tavik::Syntaxerr {

std::string Error::to_string() const { return exn_form("Syntaxerr.Error", {Exn_arg::opaque()}); }

const Location::t& location_of_error(const error& e) {
  return std::visit([](const auto& k) -> const Location::t& { return k.loc; }, e);
}

void ill_formed_ast(const Location::t& loc, std::string text) {
  throw Error(Broken_invariant{loc, std::move(text)});
}

}  // namespace tavik::Syntaxerr
