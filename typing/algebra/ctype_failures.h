// The failures of the type algebra: the exceptions of `Ctype`, and the values that carry a
// failure inside it.
//
// Inside the type algebra a failure is a returned value, never a thrown exception: the steps of
// a comparison return `outcome<void, trace_failure>` (or `outcome<T, F>` when they also give a
// value), each level puts its own trace element in front on the way out, and the module's entry
// points turn the failure into the exception the caller sees. A failure 16 levels deep costs
// tens of nanoseconds this way and tens of microseconds as exceptions rethrown at every level.
// docs/architecture.md ("Failures inside the type algebra") shows the idiom.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/algebra/errortrace.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Ident {
struct t;
}
}  // namespace tavik

namespace tavik::Ctype {

using Types::type_expr;

// Which comparison a raw trace belongs to, so that shared routines (level and scope updates)
// fail as their caller's comparison.
enum class trace_exn : uint8_t { Unify_exn, Moregen_exn, Equality_exn };

using raw_elt = Errortrace::elt<type_expr*>;

// A raw trace on its way out of a failed comparison. Elements are added in front as the failure
// leaves each level (outermost last), so they are kept innermost first and turned around once,
// by `trace()`, when the failure reaches an entry point.
class raw_trace {
 public:
  raw_trace() = default;
  explicit raw_trace(raw_elt e) { inner_first_.push_back(std::move(e)); }
  // The trace given outermost first.
  static raw_trace of_trace(const Errortrace::trace<type_expr*>& t);

  // e becomes the outermost element.
  raw_trace& add_front(raw_elt e) & {
    inner_first_.push_back(std::move(e));
    return *this;
  }
  raw_trace&& add_front(raw_elt e) && { return std::move(add_front(std::move(e))); }
  // The elements of `outer` (outermost first) go in front, in their order.
  raw_trace& add_front(const Errortrace::trace<type_expr*>& outer) &;
  // Every element seen from the other side (`Errortrace::swap_trace`).
  void swap_sides();

  bool empty() const { return inner_first_.empty(); }
  size_t size() const { return inner_first_.size(); }
  // Outermost first.
  Errortrace::trace<type_expr*> trace() const&;
  Errortrace::trace<type_expr*> trace() &&;
  bool operator==(const raw_trace&) const = default;

 private:
  std::vector<raw_elt> inner_first_;
};

// What the exceptions Unify_trace, Moregen_trace and Equality_trace carry, as a value.
struct trace_failure {
  trace_exn exn;
  raw_trace trace;
};

// The result of a step that may fail: a value (none when T is void) or the failure F. The
// failure leaves the type algebra as an exception only at its entry points.
template <class T, class F>
class [[nodiscard]] outcome {
 public:
  outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  outcome(F failure) : v_(std::in_place_index<1>, std::move(failure)) {}
  bool ok() const { return v_.index() == 0; }
  bool failed() const { return v_.index() == 1; }
  T& value() { return *std::get_if<0>(&v_); }
  const T& value() const { return *std::get_if<0>(&v_); }
  F& failure() { return *std::get_if<1>(&v_); }
  const F& failure() const { return *std::get_if<1>(&v_); }

 private:
  std::variant<T, F> v_;
};

template <class F>
class [[nodiscard]] outcome<void, F> {
 public:
  outcome() = default;
  outcome(F failure) : failure_(std::move(failure)) {}
  bool ok() const { return !failure_; }
  bool failed() const { return failure_.has_value(); }
  F& failure() { return *failure_; }
  const F& failure() const { return *failure_; }

 private:
  std::optional<F> failure_;
};

// step on every node that iter (a walk over a node's sub-types, such as Btype::iter_type_expr)
// gives, until one fails: that failure, else success.
template <class F, class Iter, class Arg, class Step>
outcome<void, F> until_failure(Iter&& iter, const Arg& arg, Step&& step) {
  outcome<void, F> r;
  iter(
      [&](type_expr* t) {
        if (r.ok()) r = step(t);
      },
      arg);
  return r;
}

// A free variable met by the closedness check of a class, in a public method.
struct closed_class_failure {
  type_expr* free_variable;
  bool is_real;  // false for a row variable
  interned_string meth;
  type_expr* meth_ty;
};

// Payloads of the filters, of the class-signature updates and of class matching, defined with
// the operations that raise them.
struct filter_arrow_failure;
struct filter_method_failure;
struct add_method_failure;
struct add_instance_variable_failure;
struct inherit_class_signature_failure;
struct class_match_failure;

// ---- The exceptions, in the order the module creates them ----
//
// The first three never leave the module, and neither do Public_method_to_private_method,
// Cannot_subst, Cannot_unify_universal_variables, Non_closed, CCFailure, Occur,
// Filter_method_row_failed, Failure and Nongen. `Ctype::Failure` is not `tavik::Failure`.

// 1-3: a raw trace.
class Unify_trace : public Exn {
 public:
  explicit Unify_trace(raw_trace t) : trace(std::move(t)) {}
  std::string to_string() const override;
  raw_trace trace;
};
class Equality_trace : public Exn {
 public:
  explicit Equality_trace(raw_trace t) : trace(std::move(t)) {}
  std::string to_string() const override;
  raw_trace trace;
};
class Moregen_trace : public Exn {
 public:
  explicit Moregen_trace(raw_trace t) : trace(std::move(t)) {}
  std::string to_string() const override;
  raw_trace trace;
};
// 4-7: expanded traces.
class Unify : public Exn {
 public:
  explicit Unify(Errortrace::unification_error e) : error(std::move(e)) {}
  std::string to_string() const override;
  Errortrace::unification_error error;
};
class Equality : public Exn {
 public:
  explicit Equality(Errortrace::equality_error e) : error(std::move(e)) {}
  std::string to_string() const override;
  Errortrace::equality_error error;
};
class Moregen : public Exn {
 public:
  explicit Moregen(Errortrace::moregen_error e) : error(std::move(e)) {}
  std::string to_string() const override;
  Errortrace::moregen_error error;
};
class Subtype : public Exn {
 public:
  explicit Subtype(Errortrace::Subtype::error e) : error(std::move(e)) {}
  std::string to_string() const override;
  Errortrace::Subtype::error error;
};
// 8
class Escape : public Exn {
 public:
  explicit Escape(Errortrace::escape<type_expr*> e) : escape(std::move(e)) {}
  std::string to_string() const override;
  Errortrace::escape<type_expr*> escape;
};
// 9
class Public_method_to_private_method : public Constant_exn {
 public:
  Public_method_to_private_method() : Constant_exn("Ctype.Public_method_to_private_method") {}
};
// 10: two variant tags with one hash. Reported to users (see `init`).
class Tags : public Exn {
 public:
  Tags(std::string l1, std::string l2) : l1(std::move(l1)), l2(std::move(l2)) {}
  std::string to_string() const override;
  std::string l1, l2;
};
// 11-14
class Cannot_expand : public Constant_exn {
 public:
  Cannot_expand() : Constant_exn("Ctype.Cannot_expand") {}
};
class Cannot_apply : public Constant_exn {
 public:
  Cannot_apply() : Constant_exn("Ctype.Cannot_apply") {}
};
class Cannot_subst : public Constant_exn {
 public:
  Cannot_subst() : Constant_exn("Ctype.Cannot_subst") {}
};
class Cannot_unify_universal_variables : public Constant_exn {
 public:
  Cannot_unify_universal_variables() : Constant_exn("Ctype.Cannot_unify_universal_variables") {}
};
// 15
class Matches_failure : public Exn {
 public:
  Matches_failure(const Env::t* env, Errortrace::unification_error e)
      : env(env), error(std::move(e)) {}
  std::string to_string() const override;
  const Env::t* env;
  Errortrace::unification_error error;
};
// 16
class Incompatible : public Constant_exn {
 public:
  Incompatible() : Constant_exn("Ctype.Incompatible") {}
};
// 17: the variable found and whether it is an ordinary (not a row) variable.
class Non_closed : public Exn {
 public:
  Non_closed(type_expr* var, bool is_real) : var(var), is_real(is_real) {}
  std::string to_string() const override;
  type_expr* var;
  bool is_real;
};
// 18
class CCFailure : public Exn {
 public:
  explicit CCFailure(closed_class_failure f) : failure(f) {}
  std::string to_string() const override;
  closed_class_failure failure;
};
// 19
class Occur : public Constant_exn {
 public:
  Occur() : Constant_exn("Ctype.Occur") {}
};
// 20
class Nondep_cannot_erase : public Exn {
 public:
  explicit Nondep_cannot_erase(const Ident::t* id) : id(id) {}
  std::string to_string() const override;
  const Ident::t* id;
};
// 21-22
class Filter_arrow_failed : public Exn {
 public:
  explicit Filter_arrow_failed(std::shared_ptr<const filter_arrow_failure> f)
      : failure(std::move(f)) {}
  std::string to_string() const override;
  std::shared_ptr<const filter_arrow_failure> failure;
};
class Filter_method_failed : public Exn {
 public:
  explicit Filter_method_failed(std::shared_ptr<const filter_method_failure> f)
      : failure(std::move(f)) {}
  std::string to_string() const override;
  std::shared_ptr<const filter_method_failure> failure;
};
// 23
class Filter_method_row_failed : public Constant_exn {
 public:
  Filter_method_row_failed() : Constant_exn("Ctype.Filter_method_row_failed") {}
};
// 24-26
class Add_method_failed : public Exn {
 public:
  explicit Add_method_failed(std::shared_ptr<const add_method_failure> f)
      : failure(std::move(f)) {}
  std::string to_string() const override;
  std::shared_ptr<const add_method_failure> failure;
};
class Add_instance_variable_failed : public Exn {
 public:
  explicit Add_instance_variable_failed(std::shared_ptr<const add_instance_variable_failure> f)
      : failure(std::move(f)) {}
  std::string to_string() const override;
  std::shared_ptr<const add_instance_variable_failure> failure;
};
class Inherit_class_signature_failed : public Exn {
 public:
  explicit Inherit_class_signature_failed(
      std::shared_ptr<const inherit_class_signature_failure> f)
      : failure(std::move(f)) {}
  std::string to_string() const override;
  std::shared_ptr<const inherit_class_signature_failure> failure;
};
// 27: the reasons why class types do not match.
class Failure : public Exn {
 public:
  explicit Failure(std::shared_ptr<const std::vector<class_match_failure>> reasons)
      : reasons(std::move(reasons)) {}
  std::string to_string() const override;
  std::shared_ptr<const std::vector<class_match_failure>> reasons;
};
// 28
class Nongen : public Constant_exn {
 public:
  Nongen() : Constant_exn("Ctype.Nongen") {}
};

// ---- Raising ----

// Throws the selected raw-trace exception: only where a failure cannot be returned (through a
// walk's callback); the nearest frame that returns values catches it.
[[noreturn]] void raise_trace_for(trace_exn exn, raw_trace trace);
[[noreturn]] void raise_unexplained_for(trace_exn exn);
[[noreturn]] void raise_for(trace_exn exn, raw_elt e);

// {kind; no context}.
Errortrace::escape<type_expr*> escape(Errortrace::escape_kind<type_expr*> kind);
// The exception value, not raised.
Escape escape_exn(Errortrace::escape_kind<type_expr*> kind);
Escape scope_escape_exn(type_expr* ty);
[[noreturn]] void raise_escape_exn(Errortrace::escape_kind<type_expr*> kind);
[[noreturn]] void raise_scope_escape_exn(type_expr* ty);

// Registers the report of Tags (start-up).
void register_error_printer();

}  // namespace tavik::Ctype
