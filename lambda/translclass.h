// Class translation (`Translclass`): a class definition, or an immediate object, becomes a term
// that fills a class table through the object run-time library (reached by name through
// `Translobj::oo_prim`) and yields the class value or the object.
//
// A class is two pieces of code: the class initialiser, run once per table, which registers the
// instance variables, binds the method labels and installs the methods (a closure, or the number
// of a built-in method shape of the run-time library and its operands); and the object
// initialiser, run for each new object, which allocates it, stores its instance variables, runs
// the inherited classes' object initialisers and the initialisers. The class value is a block of
// four fields: the object creator, the class initialiser, the environment initialiser and the
// environment.
//
// translclass.cpp: the driver (`transl_class`), its errors and start-up, and the environments
// of classes cached in their cells;
// translclass_objects.cpp: the term builders every part shares and the object initialiser;
// translclass_rebind.cpp: classes that only rebind another class;
// translclass_tables.cpp: the class initialiser, labels, variables and method lists;
// translclass_shapes.cpp: recognition of the built-in method shapes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Translclass {

using Lambda::lambda;

// ---- Class translation ----

// The class value of class `cid` of the group `ids` (all the classes defined together), or,
// with no `ids`, the object of an immediate object; `publics` are its public method names.
// Runs under its own `Translobj::oo_wrap` (of the class's environment, caching not required).
const lambda* transl_class(const Debuginfo::scopes* scopes, const std::vector<const Ident::t*>& ids,
                           const Ident::t* cid, const arena_list<interned_string>& publics,
                           const Typedtree::class_expr* cl, Asttypes::virtual_flag virt);

// Two public methods whose labels (variant hashes) are equal: the later name, then the earlier.
enum class error_kind : uint8_t { Label_clash };
struct error {
  error_kind kind;
  std::string first;
  std::string second;
};
class Error : public Exn {
 public:
  Error(const Location::t& loc, error e) : loc_(loc), error_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const Translclass::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Translclass::error error_;
};
void report_error(Format::formatter& ppf, const error& e);

// Fills `Translcore::transl_object` and registers the error report (after Translcore::init).
void init();
void reset();

// ---- Term builders ----

// The parameters put in front of the body: merged into a curried body while the arity allows.
const lambda* lfunction(const std::vector<Lambda::param>& params, const lambda* body);
// An application of an application is one application of the inner function.
const lambda* lapply(const Lambda::apply_record& ap);
// An application with the unknown location and default attributes.
const lambda* mkappl(const lambda* f, std::vector<const lambda*> args);
// The first term alone when the second is the unit term.
const lambda* lsequence(const lambda* a, const lambda* b);
// Field i of the variable v.
const lambda* lfield(const Ident::t* v, int64_t i);
// Stores the value of `e` into the instance variable whose index `var` holds.
const lambda* set_inst_var(const Debuginfo::scopes* scopes, const Ident::t* obj,
                           const Ident::t* var, const Typedtree::expression* e);
// The variable of a variable or alias pattern, else a fresh identifier of that name.
const Ident::t* name_pattern(std::string_view default_name, const Typedtree::pattern* p);
// A call of the run-time library's function of that name.
const lambda* oo_call(std::string_view name, std::vector<const lambda*> args);

// ---- Object initialisation ----

// An inherited class: its path, the term of its class value, and the identifier bound (by the
// class initialiser) to its object initialiser.
struct inheritance_entry {
  const Path::t* path;
  const lambda* cl;
  const Ident::t* obj_init;
};
// First element = head of the list.
using inheritance_entries = std::vector<inheritance_entry>;
// The block of environments passed to object initialisers (absent at top level) and the
// inheritance entries found so far, newest first.
struct inheritance {
  std::optional<const Ident::t*> envs;
  inheritance_entries entries;
};
// Identifiers bound by class parameters and lets, with their expressions.
using pending_values = std::vector<std::pair<const Ident::t*, const Typedtree::expression*>>;

// What initialises the object held in `self`: (inheritance, code, whether initialisers run).
struct object_code {
  inheritance inh;
  const lambda* code;
  bool runinit;
};
using object_code_builder = function_ref<object_code(const Ident::t*)>;
// (inheritance, the term that creates the object of class table `cl` and initialises it).
// `obj` is the unit term for a new object, else the object an inheriting class initialises.
std::pair<inheritance, const lambda*> create_object(const Ident::t* cl, const lambda* obj,
                                                    object_code_builder init);

// The code that initialises the object held in its argument, before the fields do.
using initial_code = function_ref<const lambda*(const Ident::t*)>;
std::pair<inheritance, const lambda*> build_object_init(const Debuginfo::scopes* scopes,
                                                        const Ident::t* tbl, const lambda* obj,
                                                        const pending_values& pending,
                                                        const inheritance& inh,
                                                        initial_code start,
                                                        const Typedtree::class_expr* cl);
// Rewrites the object initialiser to read its free environment from the identifier given;
// called once per class.
using environment_substitution =
    function_ref<const lambda*(const Ident::t*, const inheritance_entries&, const lambda*)>;
// (inheritance entries, the object initialiser: a function of the environment, and of the object
// being built when `ids` is not empty).
std::pair<inheritance_entries, const lambda*> build_object_init_0(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, const pending_values& pending,
    const Typedtree::class_expr* cl, initial_code copy_env, environment_substitution subst_env,
    bool top, const std::vector<const Ident::t*>& ids);

// ---- Class initialisation ----

// The label of a method or variable name, shared.
const lambda* transl_label(std::string_view name);
// The shared list of names; the integer 0 for none.
const lambda* transl_meth_list(const std::vector<std::string>& names);
// The index of the instance variable: "new_variable" when `create`, else "get_variable".
const lambda* transl_val(const Ident::t* tbl, bool create, std::string_view name);
using named_ids = std::vector<std::pair<std::string, const Ident::t*>>;
// One let per (name, identifier) binding its index; the first pair outermost.
const lambda* transl_vals(const Ident::t* tbl, bool create, Lambda::let_kind kind,
                          const named_ids& vals, const lambda* body);
// A class parameter or let-bound value as an anonymous variable: ("", id).
std::pair<std::string, const Ident::t*> bind_id_as_val(const Ident::t* id);
// An inherited method read from the table once the inherited class initialiser has run.
struct super_method {
  std::string name;
  const Ident::t* id;
  const lambda* term;
};
// The methods of `ms` that the method table knows, in order.
std::vector<super_method> meths_super(const Ident::t* tbl, const Types::name_map& mtable,
                                      const arena_list<std::pair<interned_string, const Ident::t*>>& ms);
// The variables and methods an inheritance makes visible.
struct super_bindings {
  named_ids values;
  std::vector<super_method> methods;
};
const lambda* bind_super(const Ident::t* tbl, const super_bindings& super, const lambda* body);
const lambda* bind_method(const Ident::t* tbl, std::string_view name, const Ident::t* id,
                          const lambda* body);
// Binds the labels of the method table and the indices of the new variables.
const lambda* bind_methods(const Ident::t* tbl, const Types::name_map& mtable,
                           const named_ids& newvars, const lambda* body);
// Installs the methods: label, code terms, label, code terms...
const lambda* output_methods(const Ident::t* tbl, const std::vector<const lambda*>& methods,
                             const lambda* body);
// Under any chain of constraints and applications.
const Typedtree::class_expr* ignore_cstrs(const Typedtree::class_expr* cl);
// Position of the name in the list; Not_found when absent.
int64_t index(std::string_view name, const std::vector<std::string>& names);
// The method-list entries of a translated method (true: a closure or a built-in shape) or of a
// translated initialiser (false: a closure).
using method_substitution = function_ref<std::vector<const lambda*>(bool, const lambda*)>;
// (inheritance entries left, class-initialiser body ending with `body`).
std::pair<inheritance_entries, const lambda*> build_class_init(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, bool cseen, const super_bindings& super,
    const inheritance_entries& entries, const lambda* body, method_substitution msubst, bool top,
    const Typedtree::class_expr* cl);
using let_wrapper = std::function<const lambda*(const lambda*)>;
// (environment under the outer lets, the wrapper in those lets, the outermost outside).
std::pair<const Env::t*, let_wrapper> build_class_lets(const Debuginfo::scopes* scopes,
                                                       const Typedtree::class_expr* cl);
// The label identifiers of the class's own methods.
Ident::Set::t get_class_meths(const Typedtree::class_expr* cl);

// ---- Class rebinding ----

// The class a definition rebinds, the term of its class value, and the new object initialiser.
struct rebinding {
  const Path::t* path;
  const lambda* cl;
  const lambda* obj_init;
};
// The class value of a definition that only rebinds another class (that class's own value when
// nothing is added); the unit term when the definition is not a rebinding.
const lambda* transl_class_rebind(const Debuginfo::scopes* scopes, const Typedtree::class_expr* cl,
                                  Asttypes::virtual_flag virt);
// The new object initialiser is a function of `self` under the definition's outer lets.
rebinding transl_class_rebind_0(const Debuginfo::scopes* scopes, const Ident::t* self,
                                const lambda* oi, const Typedtree::class_expr* cl,
                                Asttypes::virtual_flag virt);
// The walk of the class expression, wrapping the object initialiser `oi`; `Exit` when the
// definition is not a rebinding.
rebinding transl_class_rebind(const Debuginfo::scopes* scopes, const lambda* oi,
                              const Typedtree::class_expr* cl, Asttypes::virtual_flag virt);

// ---- Class environments and method code ----

// The label variables through which the term sends methods to self, not bound inside it.
Ident::Set::t free_methods(const lambda* t);
// Leaves debug events' environments as they are.
const Env::t* no_env_update(const Ident::t* id, const Types::value_description* desc,
                            const Env::t* env);
// A block of tag 0, immutable, without shape.
const lambda* immutable_block(const std::vector<const lambda*>& fields);

// ---- Built-in method shapes ----

// Whether the term is a constant path: it mentions none of `local`.
bool const_path(const std::vector<const Ident::t*>& local, const lambda* t);
// The shape (its name and operands) of a method body without its self parameter; Not_found when
// it has none.
std::pair<std::string, std::vector<const lambda*>> builtin_meths(
    const std::vector<const Ident::t*>& self, const Ident::t* env, const Ident::t* envslot,
    const lambda* body);
namespace M {
// The shape's number as a constant, then its operands; Not_found as above.
std::vector<const lambda*> builtin_meths(const std::vector<const Ident::t*>& self,
                                         const Ident::t* env, const Ident::t* envslot,
                                         const lambda* body);
}  // namespace M
}  // namespace tavik::Translclass
