// Filters that force a type into a shape (a function type with a given label, an object type with
// a given method), instantiating variables when the type is still open; and the operations that
// build a class signature while a class body is typed (methods, instance variables,
// inheritance, the placeholder method that keeps the self type open, hiding and closing).
//
// A class signature under construction is changed in place: its self row and its two tables are
// replaced (the fields of the record are the language's mutable fields); the self type changes
// only through unification and linking.
//
// The payload constructors of each failure live in a namespace named after the operation, since
// two of them share a name with a reason of class matching (`Method_type_mismatch`).
#pragma once

#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/interned_string.h"

namespace tavik::Ctype {

using Types::type_expr;

namespace Filter_arrow {
struct Arrow_unification_failed {
  Errortrace::unification_error error;
  bool operator==(const Arrow_unification_failed&) const = default;
};
// The label asked for, the arrow's label, the arrow (expanded).
struct Arrow_label_mismatch {
  const Asttypes::arg_label* got;
  const Asttypes::arg_label* expected;
  type_expr* expected_type;
  bool operator==(const Arrow_label_mismatch&) const = default;
};
struct Not_an_arrow {
  bool operator==(const Not_an_arrow&) const = default;
};
}  // namespace Filter_arrow
struct filter_arrow_failure
    : std::variant<Filter_arrow::Arrow_unification_failed, Filter_arrow::Arrow_label_mismatch,
                   Filter_arrow::Not_an_arrow> {
  using variant::variant;
};

namespace Filter_method {
struct Method_unification_failed {
  Errortrace::unification_error error;
  bool operator==(const Method_unification_failed&) const = default;
};
struct Not_an_object {
  type_expr* ty;
  bool operator==(const Not_an_object&) const = default;
};
struct Not_a_method {
  bool operator==(const Not_a_method&) const = default;
};
}  // namespace Filter_method
struct filter_method_failure
    : std::variant<Filter_method::Method_unification_failed, Filter_method::Not_an_object,
                   Filter_method::Not_a_method> {
  using variant::variant;
};

namespace Add_method {
struct Method_type_mismatch {
  Errortrace::unification_error error;
  bool operator==(const Method_type_mismatch&) const = default;
};
struct Unexpected_method {
  bool operator==(const Unexpected_method&) const = default;
};
}  // namespace Add_method
struct add_method_failure
    : std::variant<Add_method::Method_type_mismatch, Add_method::Unexpected_method> {
  using variant::variant;
};

namespace Add_instance_variable {
// The mutability of the variable being added.
struct Mutability_mismatch {
  Asttypes::mutable_flag mut;
  bool operator==(const Mutability_mismatch&) const = default;
};
struct Variable_type_mismatch {
  Errortrace::unification_error error;
  bool operator==(const Variable_type_mismatch&) const = default;
};
}  // namespace Add_instance_variable
struct add_instance_variable_failure
    : std::variant<Add_instance_variable::Mutability_mismatch,
                   Add_instance_variable::Variable_type_mismatch> {
  using variant::variant;
};

namespace Inherit_class_signature {
struct Self_type_mismatch {
  Errortrace::unification_error error;
  bool operator==(const Self_type_mismatch&) const = default;
};
struct Inherited_method_failed {
  interned_string label;
  add_method_failure failure;
  bool operator==(const Inherited_method_failed&) const = default;
};
struct Inherited_variable_failed {
  interned_string label;
  add_instance_variable_failure failure;
  bool operator==(const Inherited_variable_failed&) const = default;
};
}  // namespace Inherit_class_signature
struct inherit_class_signature_failure
    : std::variant<Inherit_class_signature::Self_type_mismatch,
                   Inherit_class_signature::Inherited_method_failed,
                   Inherit_class_signature::Inherited_variable_failed> {
  using variant::variant;
};

// ---- Filters ----

// (argument, result) of t as a function type with label l; raises Filter_arrow_failed.
std::pair<type_expr*, type_expr*> filter_arrow(const Env::t* env, type_expr* t,
                                               const Asttypes::arg_label* l);
// The type of the method in the field chain ty (its kind made public); raises
// Filter_method_failed.
type_expr* filter_method_field(const Env::t* env, interned_string name, type_expr* ty);
// The type of the method of the object type ty; raises Filter_method_failed.
type_expr* filter_method(const Env::t* env, interned_string name, type_expr* ty);
// (privacy, method type, the row without the method) of the field chain ty; raises
// Filter_method_row_failed.
std::tuple<const Types::method_privacy*, type_expr*, type_expr*> filter_method_row(
    const Env::t* env, interned_string name, Asttypes::private_flag priv, type_expr* ty);

// ---- Class signatures ----

// Methods and instance variables added to a signature being built, kept aside and bound in its
// tables in one merge by `flush`, and when the additions end (a failure included): binding each
// as it comes copies the sorted table once per name, quadratic in a class's own methods. Until
// then the signature's tables lack them, so everything that adds to the signature in the
// meantime goes through the same additions, which answer the latest binding of a name.
class signature_additions {
 public:
  explicit signature_additions(Types::class_signature* sign);
  // Binds what is left. While a failure unwinds, a refusal of memory here is dropped (the
  // arena counted it, and the unit's frame reports it: Misc::run_on_exit). On a normal exit it
  // passes, as any failure of the additions' owner would.
  ~signature_additions() noexcept(false);
  signature_additions(const signature_additions&) = delete;
  signature_additions& operator=(const signature_additions&) = delete;

  Types::class_signature* sign() const { return sign_; }
  const Types::method_info* find_method(interned_string label) const;
  const Types::instance_variable* find_variable(interned_string label) const;
  void bind_method(interned_string label, const Types::method_info& m);
  void bind_variable(interned_string label, const Types::instance_variable& v);
  // Binds everything added so far in the signature's tables.
  void flush();

 private:
  template <class V>
  struct pending {
    std::vector<std::pair<interned_string, V>> entries;  // one per name, latest binding
    std::unordered_map<const void*, size_t> index;        // by the name's identity
  };
  Types::class_signature* sign_;
  int unwinding_;  // the exceptions in flight when the additions began
  pending<Types::method_info> meths_;
  pending<Types::instance_variable> vars_;
};

Types::class_signature* new_class_signature();
// The table with name bound to id (a binding of that name replaced): the methods of a class
// whose body is being typed, its instance variables.
Types::name_map name_map_add(const Types::name_map& m, interned_string name, const Ident::t* id);
// Puts the placeholder method in the self row, which keeps it from being closed.
void add_dummy_method(const Env::t* env, int scope, Types::class_signature* sign);
// Raises Add_method_failed.
void add_method(const Env::t* env, interned_string label, Asttypes::private_flag priv,
                Asttypes::virtual_flag virt, type_expr* ty, signature_additions& adds);
void add_method(const Env::t* env, interned_string label, Asttypes::private_flag priv,
                Asttypes::virtual_flag virt, type_expr* ty, Types::class_signature* sign);
// Raises Add_instance_variable_failed unless mut and mut' agree.
void check_mutability(Asttypes::mutable_flag mut, Asttypes::mutable_flag mut2);
// Raises Add_instance_variable_failed (strict only).
void add_instance_variable(bool strict, const Env::t* env, interned_string label,
                           Asttypes::mutable_flag mut, Asttypes::virtual_flag virt, type_expr* ty,
                           signature_additions& adds);
void add_instance_variable(bool strict, const Env::t* env, interned_string label,
                           Asttypes::mutable_flag mut, Asttypes::virtual_flag virt, type_expr* ty,
                           Types::class_signature* sign);
// Raises Inherit_class_signature_failed.
void unify_self_types(const Env::t* env, const Types::class_signature* sign1,
                      const Types::class_signature* sign2);
void inherit_class_signature(bool strict, const Env::t* env, signature_additions& adds,
                             const Types::class_signature* parent);
void inherit_class_signature(bool strict, const Env::t* env, Types::class_signature* sign,
                             const Types::class_signature* parent);
// The methods the self type made public and those it declared, each most recent first.
std::pair<std::vector<interned_string>, std::vector<interned_string>> update_class_signature(
    const Env::t* env, Types::class_signature* sign);
void hide_private_methods(const Env::t* env, const Types::class_signature* sign);
// False, with nothing closed, while the placeholder method is in the self row.
bool close_class_signature(const Env::t* env, const Types::class_signature* sign);
void generalize_class_signature_spine(const Env::t* env, Types::class_signature* sign);

}  // namespace tavik::Ctype
