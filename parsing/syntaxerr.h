// How syntax errors travel: their kinds, the exception that carries one, and the exception with
// which the parser gives up at the current token. The parse entry points turn the latter into a
// Generic_syntax_error at that token and register the report of Error.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Syntaxerr {

// Every kind carries the location of the error first.

// An opening delimiter (`opening`, at `loc`) whose closing one (`closing`, expected at
// `closing_loc`) is missing.
struct Unclosed_delimiter {
  Location::t loc;
  std::string opening;
  Location::t closing_loc;
  std::string closing;
};
// The parser needed the named construct here.
struct Expected_item {
  Location::t loc;
  std::string what;
};
// The named construct is not allowed here.
struct Unexpected_item {
  Location::t loc;
  std::string what;
};
// A functor application inside a type path, while applicative functors are off.
struct Unsupported_applicative_path {
  Location::t loc;
};
// In a scoped type, a type variable with the name of a locally abstract type.
struct Reserved_type_variable {
  Location::t loc;
  std::string name;
};
struct Generic_syntax_error {
  Location::t loc;
};
// A parse tree breaks one of its structural invariants; `text` says which.
struct Broken_invariant {
  Location::t loc;
  std::string text;
};
// A module type that cannot be used as a package type; `reason` says why.
struct Bad_package_type {
  Location::t loc;
  std::string reason;
};
using error =
    std::variant<Unclosed_delimiter, Expected_item, Unexpected_item, Unsupported_applicative_path,
                 Reserved_type_variable, Generic_syntax_error, Broken_invariant, Bad_package_type>;

// `Syntaxerr.Error`
class Error : public Exn {
 public:
  explicit Error(error e) : error_(std::move(e)) {}
  const Syntaxerr::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Syntaxerr::error error_;
};

// `Syntaxerr.Escape_error`: the parser gives up at the current token.
class Escape_error : public Constant_exn {
 public:
  Escape_error() : Constant_exn("Syntaxerr.Escape_error") {}
};

// The location every kind carries (for Unclosed_delimiter, the opening one).
const Location::t& location_of_error(const error& e);

// Raises Error(Broken_invariant(loc, text)).
[[noreturn]] void ill_formed_ast(const Location::t& loc, std::string text);

}  // namespace tavik::Syntaxerr
