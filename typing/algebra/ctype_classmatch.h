// Class type matching: why one class type (or class declaration) cannot be used where another is
// expected, as a list of reasons (empty: they match). Class types are compared with the
// more-general check on fresh instances; class declarations first with equality up to a renaming
// of their variables, then as class types. Both compare the shapes of the two signatures first.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/interned_string.h"

namespace tavik::Ctype {

// Made by the inclusion check of class declarations, never here.
struct Virtual_class_to_concrete {
  bool operator==(const Virtual_class_to_concrete&) const = default;
};
// The numbers of parameters of the first and of the second declaration.
struct Parameter_arity_mismatch {
  int got, expected;
  bool operator==(const Parameter_arity_mismatch&) const = default;
};
struct Type_parameter_mismatch {
  const Env::t* env;
  Errortrace::equality_error error;
  bool operator==(const Type_parameter_mismatch&) const = default;
};
struct Class_type_mismatch {
  const Env::t* env;
  const Types::class_type* cty1;
  const Types::class_type* cty2;
  bool operator==(const Class_type_mismatch&) const = default;
};
struct Parameter_mismatch {
  const Env::t* env;
  Errortrace::moregen_error error;
  bool operator==(const Parameter_mismatch&) const = default;
};
struct Instance_variable_type_mismatch {
  interned_string name;
  const Env::t* env;
  Errortrace::comparison_error error;
  bool operator==(const Instance_variable_type_mismatch&) const = default;
};
struct Method_type_mismatch {
  interned_string name;
  const Env::t* env;
  Errortrace::comparison_error error;
  bool operator==(const Method_type_mismatch&) const = default;
};
#define TAVIK_CTYPE_NAMED_REASON(R)         \
  struct R {                                \
    interned_string name;                   \
    bool operator==(const R&) const = default; \
  };
TAVIK_CTYPE_NAMED_REASON(Immutable_variable_made_mutable)
TAVIK_CTYPE_NAMED_REASON(Virtual_variable_made_concrete)
TAVIK_CTYPE_NAMED_REASON(Missing_instance_variable)
TAVIK_CTYPE_NAMED_REASON(Missing_method)
TAVIK_CTYPE_NAMED_REASON(Public_method_hidden)
TAVIK_CTYPE_NAMED_REASON(Public_method_made_private)
TAVIK_CTYPE_NAMED_REASON(Private_method_made_public)
TAVIK_CTYPE_NAMED_REASON(Virtual_method_made_concrete)
#undef TAVIK_CTYPE_NAMED_REASON
// kind: "method" or "instance variable".
struct Virtual_item_hidden {
  std::string_view kind;
  interned_string name;
  bool operator==(const Virtual_item_hidden&) const = default;
};

struct class_match_failure
    : std::variant<Virtual_class_to_concrete, Parameter_arity_mismatch, Type_parameter_mismatch,
                   Class_type_mismatch, Parameter_mismatch, Instance_variable_type_mismatch,
                   Method_type_mismatch, Immutable_variable_made_mutable,
                   Virtual_variable_made_concrete, Missing_instance_variable, Missing_method,
                   Public_method_hidden, Virtual_item_hidden, Public_method_made_private,
                   Private_method_made_public, Virtual_method_made_concrete> {
  using variant::variant;
};

// The differences of shape (methods and variables present, privacy, mutability, virtuality);
// strict: a private method made public is one too.
std::vector<class_match_failure> match_class_sig_shape(bool strict,
                                                       const Types::class_signature* sign1,
                                                       const Types::class_signature* sign2);
// Raises Ctype::Failure unless cty1 is more general than cty2.
void moregen_clty(bool trace, Btype::Node_pairs::t& pairs, const Env::t* env,
                  const Types::class_type* cty1, const Types::class_type* cty2);
// Raises Ctype::Failure unless the methods and variables of s1 and s2 are equal up to renaming.
void equal_clsig(bool trace, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                 const Types::class_signature* s1, const Types::class_signature* s2);

// Empty when pat_sch is more general than subj_sch; the current level is back on every exit.
std::vector<class_match_failure> match_class_types(const Env::t* env,
                                                   const Types::class_type* pat_sch,
                                                   const Types::class_type* subj_sch,
                                                   bool trace = true);
std::vector<class_match_failure> match_class_declarations(const Env::t* env,
                                                          arena_list<type_expr*> params1,
                                                          const Types::class_type* cty1,
                                                          arena_list<type_expr*> params2,
                                                          const Types::class_type* cty2);

}  // namespace tavik::Ctype
