// The language's exceptions as one C++ hierarchy.
//
// Every exception the library raises derives from Exn and prints itself in the run time's
// standard form: a constant exception is its name (`Not_found`, `Misc.Fatal_error`), one with
// arguments is `Name(a1, a2)` with texts as string literals, integers in decimal and any other
// argument as `_`. Programs print escaping exceptions in that form (see program.h).
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavik {

class Exn : public std::exception {
 public:
  // The standard printed form, as in "Fatal error: exception Failure(\"x\")".
  virtual std::string to_string() const = 0;
  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// One argument of an exception's printed form.
class Exn_arg {
 public:
  Exn_arg(std::string_view text) : kind_(Text), text_(text) {}
  Exn_arg(const char* text) : kind_(Text), text_(text) {}
  Exn_arg(const std::string& text) : kind_(Text), text_(text) {}
  Exn_arg(int n) : kind_(Int), int_(n) {}
  Exn_arg(long n) : kind_(Int), int_(n) {}
  Exn_arg(long long n) : kind_(Int), int_(n) {}
  // An argument the standard form does not show (records, variants, functions): `_`.
  static Exn_arg opaque() { return Exn_arg(); }

 private:
  friend std::string exn_form(std::string_view, std::initializer_list<Exn_arg>);
  Exn_arg() : kind_(Opaque) {}
  enum Kind { Text, Int, Opaque } kind_;
  std::string_view text_;
  long long int_ = 0;
};

// "Name" with no arguments, "Name(a1, a2, ...)" otherwise.
std::string exn_form(std::string_view name, std::initializer_list<Exn_arg> args = {});

// An exception with no arguments, printed as its name.
class Constant_exn : public Exn {
 public:
  explicit Constant_exn(const char* name) : name_(name) {}
  std::string to_string() const override { return name_; }

 private:
  const char* name_;
};

// An exception with one text argument, printed as Name("text").
class Text_exn : public Exn {
 public:
  Text_exn(const char* name, std::string text) : name_(name), text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  std::string to_string() const override { return exn_form(name_, {text_}); }

 private:
  const char* name_;
  std::string text_;
};

class Not_found : public Constant_exn {
 public:
  Not_found() : Constant_exn("Not_found") {}
};

class End_of_file : public Constant_exn {
 public:
  End_of_file() : Constant_exn("End_of_file") {}
};

// The language's `Exit`, used by algorithms to leave a loop early.
class Exit : public Constant_exn {
 public:
  Exit() : Constant_exn("Stdlib.Exit") {}
};

class Division_by_zero : public Constant_exn {
 public:
  Division_by_zero() : Constant_exn("Division_by_zero") {}
};

class Out_of_memory : public Constant_exn {
 public:
  Out_of_memory() : Constant_exn("Out_of_memory") {}
};

class Stack_overflow : public Constant_exn {
 public:
  Stack_overflow() : Constant_exn("Stack_overflow") {}
};

// The standard library's parse-failure exception, raised by the parsers' table engine when the
// automaton rejects its input.
class Parse_error : public Constant_exn {
 public:
  Parse_error() : Constant_exn("Stdlib.Parsing.Parse_error") {}
};

class Failure : public Text_exn {
 public:
  explicit Failure(std::string msg) : Text_exn("Failure", std::move(msg)) {}
};

class Invalid_argument : public Text_exn {
 public:
  explicit Invalid_argument(std::string msg) : Text_exn("Invalid_argument", std::move(msg)) {}
};

class Sys_error : public Text_exn {
 public:
  explicit Sys_error(std::string msg) : Text_exn("Sys_error", std::move(msg)) {}
};

// An internal assertion that did not hold. It is thrown, never aborts, so that the program's
// handler prints it like any other escaping exception.
class Assert_failure : public Exn {
 public:
  Assert_failure(std::string file, int line, int col)
      : file_(std::move(file)), line_(line), col_(col) {}
  std::string to_string() const override;

 private:
  std::string file_;
  int line_, col_;
};

[[noreturn]] void assert_failure(const char* file, int line);

// The standard printed form of any caught exception: an Exn prints itself; the standard
// library's failures print as the run time's own exceptions would (Out_of_memory, an
// out-of-bounds access as Invalid_argument("index out of bounds")); others by what().
std::string exn_to_string(const std::exception_ptr& e);

}  // namespace tavik

// `assert` of the language: raises Assert_failure at this source position.
#define TAVIK_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::tavik::assert_failure(__FILE__, __LINE__))
