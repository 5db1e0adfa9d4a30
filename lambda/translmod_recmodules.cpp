// Recursive modules: a binding whose signature gives a shape (functions, lazy values, classes
// and sub-structures of them) is safe and gets a placeholder from the run-time library before
// the group is evaluated; the others are evaluated directly, after the bindings they mention. A
// cycle made only of unsafe bindings is an error.
#include <vector>

#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;

namespace {

using shape = const Lambda::structured_constant*;

// Throws, so the first unsafe component found ends the walk of a signature at whatever depth, and
// init_shape turns the exception into a value. Callers rely on this never returning: no break or
// return follows a call.
[[noreturn]] void unsafe(unsafe_reason reason, const Location::t& loc, const Ident::t* part) {
  throw Initialization_failure(Unsafe_part{.reason = reason, .loc = loc, .part = part});
}

// Nests two blocks: the outer one has a single field, and that field is the block of component
// shapes in order. A structure of one function and one lazy value gives an outer block around the
// inner block [0, 1].
shape structure_shape(std::vector<shape> fields) {
  Arena& a = Typing_arena::current();
  return a.make(Lambda::Const_block{
      .tag = 0, .fields = {a.make(Lambda::Const_block{.tag = 0, .fields = std::move(fields)})}});
}

// The type is head-expanded first, so an abbreviation for a function or lazy type counts as one:
// with type f = int -> int, a value of type f gets 0. Other types, such as a plain int, throw with
// the value's own location, not the module's.
shape value_shape(const Env::t* env, const Ident::t* id, const Types::value_description* vd) {
  Types::type_expr* t = Types::repr(Ctype::expand_head(env, vd->val_type));
  if (t->desc->kind == Types::Tarrow::kind_v) return Lambda::const_int(0);
  if (auto* c = dyn_as<Types::Tconstr>(t->desc); c && Path::same(c->path, Predef::path_lazy_t))
    return Lambda::const_int(1);
  unsafe(unsafe_reason::Part_is_value, vd->val_loc, id);
}

shape init_shape_mod(const Ident::t* part, const Location::t& loc, const Env::t* env,
                     const Types::module_type* mty);

// In two passes, as the walk of the items with the remaining items first at modules and classes
// would do it: forward, the environment grows and values and extension constructors are
// checked in order; backward, the shapes of modules (and classes), so that a failure in a later
// item is reported in preference to one inside an earlier module.
shape init_shape_struct(const Env::t* env, const Types::signature& items) {
  using K = Types::signature_item::kind_t;
  struct slot {
    const Types::signature_item* item;
    const Env::t* env;  // before the item
    // Stays null for a primitive, which the backward pass takes to mean no field.
    shape value;        // a value's shape, found in the forward pass
  };
  std::vector<slot> slots;
  for (const Types::signature_item* item : items) {
    // The environment is recorded before the item extends it, so a nested module is later examined
    // with the outer environment and the items that precede it.
    slot s{.item = item, .env = env, .value = nullptr};
    switch (item->kind) {
      case K::Sig_value: {
        auto* v = as<Types::Sig_value>(item);
        switch (v->decl->val_kind->kind) {
          case Types::Val_regular::kind_v:
            s.value = value_shape(env, v->id, v->decl);
            break;
          case Types::Val_primitive::kind_v:
            break;  // no run-time field
          default:
            assert_failure(__FILE__, __LINE__);
        }
        break;
      }
      case K::Sig_type: {
        auto* t = as<Types::Sig_type>(item);
        // Later value types may name this type, and expand_head needs its declaration to see
        // through it.
        env = Env::add_type(false, t->id, t->decl, env);
        break;
      }
      case K::Sig_typext: {
        auto* e = as<Types::Sig_typext>(item);
        unsafe(unsafe_reason::Part_is_extension, e->ext->ext_loc, e->id);
      }
      case K::Sig_module: {
        auto* m = as<Types::Sig_module>(item);
        env = Env::add_module_declaration(false, m->id, m->presence, m->decl, env);
        break;
      }
      case K::Sig_modtype: {
        auto* m = as<Types::Sig_modtype>(item);
        env = Env::add_modtype(m->id, m->decl, env);
        break;
      }
      case K::Sig_class:
      case K::Sig_class_type:
        break;
    }
    slots.push_back(s);
  }
  std::vector<shape> fields;
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    switch (it->item->kind) {
      case K::Sig_value:
        if (it->value) fields.push_back(it->value);
        break;
      case K::Sig_module: {
        auto* m = as<Types::Sig_module>(it->item);
        // An absent module has no field at run time, so its signature is not examined and cannot
        // make the structure unsafe.
        if (m->presence == Types::module_presence::Mod_present)
          fields.push_back(init_shape_mod(m->id, m->decl->md_loc, it->env, m->decl->md_type));
        break;
      }
      case K::Sig_class:
        fields.push_back(Lambda::const_int(2));
        break;
      case K::Sig_type:
      case K::Sig_typext:
      case K::Sig_modtype:
      case K::Sig_class_type:
        break;
    }
  }
  // The backward pass collected the shapes last item first; reversing restores signature order,
  // which the field positions must match.
  return structure_shape(std::vector<shape>(fields.rbegin(), fields.rend()));
}

shape init_shape_mod(const Ident::t* part, const Location::t& loc, const Env::t* env,
                     const Types::module_type* mty) {
  check_stack();
  // Scraping replaces a named module type by its definition where the environment gives one. What
  // is still a name or an alias afterwards shows no components to build a shape from.
  const Types::module_type* m = Mtype::scrape(env, mty);
  switch (m->kind) {
    case Types::Mty_ident::kind_v:
    case Types::Mty_alias::kind_v:
      unsafe(unsafe_reason::Part_is_module, loc, part);
    case Types::Mty_functor::kind_v:
      unsafe(unsafe_reason::Part_is_functor, loc, part);
    case Types::Mty_signature::kind_v:
      return init_shape_struct(env, as<Types::Mty_signature>(m)->sig);
  }
  Misc::fatal_error("Translmod.init_shape_mod");
}

// ---- Reordering ----

struct Pending {};
struct Emitted {};
// An unsafe binding whose mentions are still being emitted. The parent is the binding that led
// here, empty for one reached from the outer loop, so the chain of parents is the current path of
// the search.
struct Visiting {
  std::optional<size_t> parent;
};
using binding_state = std::variant<Pending, Emitted, Visiting>;

// Walks the parents from start until it comes back to start, adding each at the front, so each
// entry of the result mentions the next. For the path A, B, C where C mentions B, emit has set B's
// parent to C: the walk adds C, then B, and returns B, C, leaving A out. A missing parent, or an
// unnamed or safe binding on the way, means the states are inconsistent.
std::vector<std::pair<const Ident::t*, unsafety>> extract_unsafe_cycle(
    const std::vector<prepared_binding>& bindings, const std::vector<binding_state>& state,
    size_t start) {
  std::vector<std::pair<const Ident::t*, unsafety>> cycle;
  size_t i = start;
  for (;;) {
    auto* v = std::get_if<Visiting>(&state[i]);
    if (!v || !v->parent) assert_failure(__FILE__, __LINE__);
    const size_t j = *v->parent;
    auto* name = std::get_if<Named_binding>(&bindings[j].name);
    auto* u = std::get_if<unsafety>(&bindings[j].shape);
    if (!name || !u) assert_failure(__FILE__, __LINE__);
    cycle.insert(cycle.begin(), {name->id, *u});
    if (j == start) return cycle;
    i = j;
  }
}

}  // namespace

const lambda* mod_prim(std::string_view name) { return Lambda::transl_prim("VeskinternalMod", name); }

// Builds the constant (file, line, column) from the start of the location; eval_rec_bindings hands
// it to init_mod as the first argument.
const lambda* undefined_location(const Location::t& loc) {
  const Location::pos_info at = Location::get_pos_info(loc.start_pos());
  Arena& a = Typing_arena::current();
  return Lambda::make(Lambda::Lconst{.constant = a.make(Lambda::Const_block{
      .tag = 0,
      .fields = {a.make(Lambda::Const_base{.constant = Asttypes::Const_string{
                                                .text = std::string(at.file_name),
                                                .loc = loc,
                                                .delimiter = std::nullopt}}),
                 Lambda::const_int(at.line_number), Lambda::const_int(at.column)}})});
}

// Returns the failure as a value because an unsafe module is not yet an error: it may still be
// evaluated directly, which reorder_rec_bindings finds out. Other exceptions pass through.
initial_shape init_shape(const Ident::t* id, const T::module_expr* m) {
  try {
    return shape_terms{undefined_location(m->mod_loc),
                       Lambda::make(Lambda::Lconst{
                           .constant = init_shape_mod(id, m->mod_loc, m->mod_env, m->mod_type)})};
  } catch (const Initialization_failure& f) {
    return f.why();
  }
}

// Depth-first search that keeps source order except where an unsafe binding mentions a later one.
// If A is unsafe and mentions B, the result is B, A. The result keeps this order for direct
// evaluation, where it decides whether B has a value when A runs.
std::vector<reordered_binding> reorder_rec_bindings(const std::vector<prepared_binding>& bindings) {
  const size_t n = bindings.size();
  std::vector<Ident::Set::t> fv;
  fv.reserve(n);
  for (const prepared_binding& b : bindings) fv.push_back(Lambda::free_variables(b.term));
  std::vector<binding_state> state(n, Pending{});
  std::vector<reordered_binding> result;
  result.reserve(n);
  const auto is_unsafe = [&](size_t i) { return std::holds_alternative<unsafety>(bindings[i].shape); };
  // Unsafe bindings visit what they mention first; a safe one is emitted when first reached.
  const std::function<void(std::optional<size_t>, size_t)> emit = [&](std::optional<size_t> parent,
                                                                      size_t i) {
    check_stack();
    if (std::holds_alternative<Emitted>(state[i])) return;
    if (std::holds_alternative<Visiting>(state[i])) {
      // Replacing the parent closes the loop, so extract_unsafe_cycle can walk back to i. An
      // unsafe module that mentions itself becomes its own parent and is reported as a cycle of
      // one.
      state[i] = Visiting{parent};
      throw Error(bindings[i].loc, Unsafe_module_cycle{extract_unsafe_cycle(bindings, state, i)});
    }
    if (is_unsafe(i)) {
      // Must be marked before the mentions are visited, as this mark is what stops the recursion
      // on a cycle.
      state[i] = Visiting{parent};
      for (size_t j = 0; j < n; ++j)
        if (auto* name = std::get_if<Named_binding>(&bindings[j].name); name && fv[i].mem(name->id))
          emit(i, j);
    }
    auto* ok = std::get_if<shape_terms>(&bindings[i].shape);
    result.push_back({.name = bindings[i].name,
                      .shape = ok ? std::optional<shape_terms>(*ok) : std::nullopt,
                      .term = bindings[i].term});
    state[i] = Emitted{};
  };
  for (size_t i = 0; i < n; ++i) {
    if (std::holds_alternative<Pending>(state[i])) emit(std::nullopt, i);
    else if (std::holds_alternative<Visiting>(state[i])) assert_failure(__FILE__, __LINE__);
  }
  return result;
}

// For safe A and C and unsafe B, the term binds A and C to init_mod placeholders, binds B to its
// own term, runs update_mod for A and then C, and goes on with cont. Direct terms may thus mention
// safe modules not yet filled in. Each loop goes backwards so that bindings run in the order
// given.
const lambda* eval_rec_bindings(const std::vector<reordered_binding>& bindings, const lambda* cont) {
  // Built from the inside out: the updates, the direct bindings, then the placeholders.
  const lambda* body = cont;
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    auto* name = std::get_if<Named_binding>(&it->name);
    if (!name || !it->shape) continue;
    // update_mod gets the same shape that init_mod was given, then the placeholder variable, then
    // the real right-hand side.
    const lambda* args[] = {it->shape->second, terms::var(name->id), it->term};
    body = terms::seq(terms::apply(mod_prim("update_mod"), args, Debuginfo::Unknown_location{}), body);
  }
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->shape) continue;
    if (auto* name = std::get_if<Named_binding>(&it->name)) {
      body = terms::let(Lambda::let_kind::Let_strict, name->id, it->term, body);
    } else {
      body = terms::seq(terms::prim(constant_node<Lambda::Pignore>(), {&it->term, 1},
                                    std::get<Unnamed_binding>(it->name).loc),
                        body);
    }
  }
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    auto* name = std::get_if<Named_binding>(&it->name);
    if (!name || !it->shape) continue;
    const lambda* args[] = {it->shape->first, it->shape->second};
    body = terms::let(Lambda::let_kind::Let_strict, name->id,
                      terms::apply(mod_prim("init_mod"), args, Debuginfo::Unknown_location{}), body);
  }
  return body;
}

const lambda* compile_recmodule(const Debuginfo::scopes* scopes, const recmodule_rhs& rhs,
                                const arena_list<const T::module_binding*>& bindings,
                                const lambda* cont) {
  std::vector<prepared_binding> prepared;
  prepared.reserve(bindings.size());
  for (const T::module_binding* mb : bindings) {
    const T::module_expr* m = mb->mb_expr;
    // Other bindings cannot mention an unnamed module, so no shape is computed for it, and it gets
    // no placeholder and takes no part in a cycle.
    if (!mb->mb_id) {
      prepared.push_back({.name = Unnamed_binding{Debuginfo::Scoped_location::of_location(scopes, mb->mb_name.loc)},
                          .loc = m->mod_loc,
                          .shape = Anonymous_binding{},
                          .term = rhs(std::nullopt, m, mb->mb_loc)});
      continue;
    }
    // The shape before the right-hand side.
    initial_shape s = init_shape(*mb->mb_id, m);
    prepared.push_back({.name = Named_binding{*mb->mb_id},
                        .loc = m->mod_loc,
                        .shape = std::move(s),
                        .term = rhs(*mb->mb_id, m, mb->mb_loc)});
  }
  return eval_rec_bindings(reorder_rec_bindings(prepared), cont);
}

}  // namespace tavik::Translmod
