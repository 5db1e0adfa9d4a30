/*
 * Takes function and object types apart, and builds class signatures out of methods and instance
 * variables. A filter expands the head of a type and returns the wanted component; where it meets
 * a variable, it links that variable to a fresh type of the wanted shape. Additions to a signature
 * wait in a signature_additions, whose lookups see them before the signature's own tables, until
 * flush merges them in. The self row shrinks as methods are recorded: it holds the part of the
 * self type whose fields have not yet been moved to the method table. Failures leave as exceptions
 * that carry the reason, and inheritance rewraps them with the name of the member concerned.
 */
#include "tavik/typing/algebra/ctype_filters.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>

#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Ctype {

using namespace Types;

namespace {

using Typing_arena::arena;

// This helper and the four below turn one alternative of a failure into its payload type and share
// it by pointer, because the exception classes know the payload types only by forward declaration.
// Being noreturn, they can end a function that has a result.
template <class F>
[[noreturn]] void arrow_failed(F f) {
  throw Filter_arrow_failed(std::make_shared<const filter_arrow_failure>(std::move(f)));
}
template <class F>
[[noreturn]] void method_failed(F f) {
  throw Filter_method_failed(std::make_shared<const filter_method_failure>(std::move(f)));
}
template <class F>
[[noreturn]] void add_method_failed(F f) {
  throw Add_method_failed(std::make_shared<const add_method_failure>(std::move(f)));
}
template <class F>
[[noreturn]] void add_variable_failed(F f) {
  throw Add_instance_variable_failed(
      std::make_shared<const add_instance_variable_failure>(std::move(f)));
}
template <class F>
[[noreturn]] void inherit_failed(F f) {
  throw Inherit_class_signature_failed(
      std::make_shared<const inherit_class_signature_failure>(std::move(f)));
}

// The failure of a head expansion seen as a failure to unify got with expected: the Diff in
// front of the expansion's trace, everything expanded.
Errortrace::unification_error head_failure(const Env::t* env, type_expr* got, type_expr* expected,
                                           const raw_trace& trace) {
  Errortrace::trace<type_expr*> t{Errortrace::Diff<type_expr*>{{got, expected}}};
  // trace is const, so trace() returns a copy, outermost first, and its elements can be moved out.
  for (auto& e : trace.trace()) t.push_back(std::move(e));
  return expand_to_unification_error(env, t);
}

// The map with key bound to value (replacing a binding of that key).
template <class V>
arena_tree_map<interned_string, V> map_add(const arena_tree_map<interned_string, V>& m,
                                           interned_string key, V value) {
  std::vector<std::pair<interned_string, V>> out(m.bindings.begin(), m.bindings.end());
  // The search relies on the bindings being sorted by compare_text. With keys a and c, the key b
  // stops at c and is inserted before it, while the key c stops at c and replaces its value.
  auto it = std::lower_bound(out.begin(), out.end(), key, [](const auto& b, interned_string k) {
    return compare_text(b.first, k) < 0;
  });
  if (it != out.end() && compare_text(it->first, key) == 0)
    it->second = std::move(value);
  else
    out.insert(it, {key, std::move(value)});
  return {arena().make_list(out)};
}

// The map with every key of `added` (sorted as the map, no two equal) bound to its value, in one
// pass: adding n bindings one by one would copy the map n times.
template <class V>
arena_tree_map<interned_string, V> map_add_sorted(
    const arena_tree_map<interned_string, V>& m,
    const std::vector<std::pair<interned_string, V>>& added) {
  if (added.empty()) return m;
  std::vector<std::pair<interned_string, V>> out;
  out.reserve(m.bindings.size() + added.size());
  auto it = m.bindings.begin();
  // With a and c in the map and b and c added: a is copied, b is pushed, the map's c is skipped
  // and the added c takes its place. Unsorted additions would break the order that find_opt and
  // the next merge depend on.
  for (const auto& a : added) {
    while (it != m.bindings.end() && compare_text(it->first, a.first) < 0) out.push_back(*it++);
    if (it != m.bindings.end() && compare_text(it->first, a.first) == 0) ++it;
    out.push_back(a);
  }
  out.insert(out.end(), it, m.bindings.end());
  return {arena().make_list(out)};
}

}  // namespace

name_map name_map_add(const name_map& m, interned_string name, const Ident::t* id) {
  return map_add(m, name, id);
}

// ---- Additions to a signature ----

namespace {
// A waiting entry hides the table's binding of the same label. The pointer returned may point into
// entries, which the next added binding can move or overwrite, so copy what is needed before
// binding anything.
template <class V>
const V* find_binding(const std::vector<std::pair<interned_string, V>>& entries,
                      const std::unordered_map<const void*, size_t>& index,
                      const arena_tree_map<interned_string, V>& table, interned_string label) {
  if (!entries.empty())
    if (auto it = index.find(label.identity()); it != index.end())
      return &entries[it->second].second;
  return table.find_opt(label, compare_text);
}

template <class V>
void add_binding(std::vector<std::pair<interned_string, V>>& entries,
                 std::unordered_map<const void*, size_t>& index, interned_string label,
                 const V& value) {
  // The index holds positions in entries, one for each label. Adding x, y and x again gives x
  // position 0 and y position 1, and the third call overwrites entry 0 instead of appending.
  auto [it, fresh] = index.try_emplace(label.identity(), entries.size());
  if (fresh)
    entries.emplace_back(label, value);
  else
    entries[it->second].second = value;
}

// The table with every added binding, in one merge; the additions emptied.
template <class V>
void bind_added(arena_tree_map<interned_string, V>& table,
                std::vector<std::pair<interned_string, V>>& entries,
                std::unordered_map<const void*, size_t>& index) {
  if (entries.empty()) return;
  // One entry per name, so the order of equal names does not arise.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return compare_text(a.first, b.first) < 0; });
  table = map_add_sorted(table, entries);
  entries.clear();
  // Sorting has moved the entries, so the positions kept here are stale and must go together with
  // them.
  index.clear();
}
}  // namespace

const method_info* signature_additions::find_method(interned_string label) const {
  return find_binding(meths_.entries, meths_.index, sign_->csig_meths, label);
}
const instance_variable* signature_additions::find_variable(interned_string label) const {
  return find_binding(vars_.entries, vars_.index, sign_->csig_vars, label);
}
void signature_additions::bind_method(interned_string label, const method_info& m) {
  add_binding(meths_.entries, meths_.index, label, m);
}
void signature_additions::bind_variable(interned_string label, const instance_variable& v) {
  add_binding(vars_.entries, vars_.index, label, v);
}
// The count of exceptions in flight is taken now so that the destructor can be told whether it
// runs during unwinding or at a normal exit.
signature_additions::signature_additions(Types::class_signature* sign)
    : sign_(sign), unwinding_(std::uncaught_exceptions()) {}

// Destructors are noexcept by default, and an exception thrown by flush would then end the
// program; noexcept(false) lets it out.
signature_additions::~signature_additions() noexcept(false) {
  Misc::run_on_exit(unwinding_, [this] { flush(); });
}

// Both sets of entries are empty afterwards, so the object can go on collecting and a second flush
// changes nothing.
void signature_additions::flush() {
  bind_added(sign_->csig_meths, meths_.entries, meths_.index);
  bind_added(sign_->csig_vars, vars_.entries, vars_.index);
}

namespace {

const method_privacy* meth_public() { return constant_node<Meth_public>(); }
const method_privacy* meth_private(const field_kind* k) {
  return arena().make(Meth_private{.fkind = k});
}

type_expr* new_field(int level, interned_string name, const field_kind* kind, type_expr* t,
                     type_expr* rest) {
  return newty2(level, make_desc(Tfield{.name = name, .kind = kind, .type = t, .rest = rest}));
}

// The object's fields expanded and flattened.
std::pair<std::vector<field>, type_expr*> self_fields(const Env::t* env,
                                                      const class_signature* sign) {
  return flatten_fields(object_fields(expand_head(env, sign->csig_self)));
}

}  // namespace

// ---- Filters ----

std::pair<type_expr*, type_expr*> filter_arrow(const Env::t* env, type_expr* t,
                                               const Asttypes::arg_label* l) {
  // The result is the argument type and the result type. An arrow gives its own two, a variable is
  // turned into a fresh arrow and gives the fresh two, and anything else fails.
  struct function_type {
    type_expr *arrow, *a, *r;
  };
  auto make = [l](int level) {
    type_expr* a = newvar2(level);
    type_expr* r = newvar2(level);
    type_expr* arrow =
        newty2(level, make_desc(Tarrow{.label = l, .arg = a, .res = r, .commu = commu_ok}));
    return function_type{arrow, a, r};
  };
  type_expr* tx;
  try {
    tx = expand_head_trace(env, t);
  } catch (const Unify_trace& e) {
    // There is no expanded type to work with, so the level comes from t itself. The fresh arrow
    // stands as the got side of the error and t as the expected one; the method filters put the
    // given type on the got side.
    function_type f = make(get_level(t));
    arrow_failed(Filter_arrow::Arrow_unification_failed{head_failure(env, f.arrow, t, e.trace)});
  }
  const type_desc* d = get_desc(tx);
  if (d->kind == Tvar::kind_v) {
    function_type f = make(get_level(tx));
    // From here on the variable is the arrow, so later uses of t see the same argument and result
    // variables that the caller receives.
    link_type(tx, f.arrow);
    return {f.a, f.r};
  }
  if (auto* a = dyn_as<Tarrow>(d)) {
    // Under no_labels a Nolabel l also matches an arrow whose label is not optional. The leniency
    // goes one way: a labelled l still fails on an unlabelled arrow.
    if (detail::same_label(l, a->label) || (Clflags::no_labels && l->kind == Asttypes::Nolabel::kind_v &&
                                    !Btype::is_optional(a->label)))
      return {a->arg, a->res};
    arrow_failed(Filter_arrow::Arrow_label_mismatch{l, a->label, tx});
  }
  arrow_failed(Filter_arrow::Not_an_arrow{});
}

// Walks the row until the name or a variable turns up. Looking for c in a row of a, b and a
// variable passes a and b, links the variable to a public field c followed by a fresh rest, and
// returns the fresh type of c.
type_expr* filter_method_field(const Env::t* env, interned_string name, type_expr* ty) {
  auto make = [name](int level) {
    type_expr* m = newvar2(level);
    type_expr* rest = newvar2(level);
    return std::pair{new_field(level, name, field_public, m, rest), m};
  };
  // A loop along the fields.
  for (;;) {
    type_expr* tx;
    try {
      tx = expand_head_trace(env, ty);
    } catch (const Unify_trace& e) {
      auto [f, m] = make(get_level(ty));
      method_failed(Filter_method::Method_unification_failed{head_failure(env, ty, f, e.trace)});
    }
    const type_desc* d = get_desc(tx);
    if (d->kind == Tvar::kind_v) {
      auto [f, m] = make(get_level(ty));
      link_type(tx, f);
      return m;
    }
    auto* f = dyn_as<Tfield>(d);
    // A closed row ends in Tnil and lands here too, so a method missing from a closed object is a
    // failure, not an extension.
    if (!f) method_failed(Filter_method::Not_a_method{});
    if (f->name == name) {
      // Asking for a method makes it public: a field whose kind was still open is settled by this
      // unification.
      unify_kind(f->kind, field_public);
      return f->type;
    }
    ty = f->rest;
  }
}

type_expr* filter_method(const Env::t* env, interned_string name, type_expr* ty) {
  auto make = [env, name](int level, int scope) {
    type_expr* row = newvar2(level);
    auto* cell = arena().make<object_name_cell>(std::nullopt);
    type_expr* obj = newty3(level, scope, make_desc(Tobject{.fields = row, .name = cell}));
    // row is a fresh variable, so this call links it at once to a public field of that name and
    // returns the field's type.
    type_expr* m = filter_method_field(env, name, row);
    return std::pair{obj, m};
  };
  type_expr* tx;
  try {
    tx = expand_head_trace(env, ty);
  } catch (const Unify_trace& e) {
    auto [obj, m] = make(get_level(ty), get_scope(ty));
    method_failed(Filter_method::Method_unification_failed{head_failure(env, ty, obj, e.trace)});
  }
  const type_desc* d = get_desc(tx);
  if (d->kind == Tvar::kind_v) {
    auto [obj, m] = make(get_level(ty), get_scope(ty));
    link_type(tx, obj);
    return m;
  }
  if (auto* o = dyn_as<Tobject>(d)) return filter_method_field(env, name, o->fields);
  method_failed(Filter_method::Not_an_object{ty});
}

std::tuple<const method_privacy*, type_expr*, type_expr*> filter_method_row(
    const Env::t* env, interned_string name, Asttypes::private_flag priv, type_expr* ty) {
  // Gives the method's privacy, its type and the row without the method's field: filtering b out
  // of a, b, c yields the type of b and a row of a and c.
  bool is_public = priv == Asttypes::private_flag::Public;
  // The fields before the method, with their levels: a loop along them, then the row after the
  // method rebuilt with them from the end back, as a recursion along the rest would.
  std::vector<std::pair<int, const Tfield*>> before;
  auto rebuilt = [&](const method_privacy* privacy, type_expr* t, type_expr* row) {
    // The last field passed is wrapped first, so with a and b in before the row gets b and then a
    // in front, each at the level read for it.
    for (auto it = before.rbegin(); it != before.rend(); ++it)
      row = new_field(it->first, it->second->name, it->second->kind, it->second->type, row);
    return std::tuple{privacy, t, row};
  };
  for (;;) {
    type_expr* tx = expand_head(env, ty);
    int level = get_level(tx);
    const type_desc* d = get_desc(tx);
    switch (d->kind) {
      case Tvar::kind_v: {
        type_expr* f = newvar2(level);
        type_expr* row = newvar2(level);
        // The same kind node goes into the field and, for a private method, into the privacy
        // record, so a later link_kind through either one is seen by both.
        const field_kind* kind = is_public ? field_public : field_private();
        const method_privacy* privacy = is_public ? meth_public() : meth_private(kind);
        // The old variable becomes the field itself, while the caller receives only the row that
        // follows it.
        link_type(tx, new_field(level, name, kind, f, row));
        return rebuilt(privacy, f, row);
      }
      case Tfield::kind_v: {
        auto* f = as<Tfield>(d);
        if (f->name == name) {
          // A private request takes the kind as it is, even when it is already public; only a
          // public request forces it.
          if (!is_public) return rebuilt(meth_private(f->kind), f->type, f->rest);
          unify_kind(f->kind, field_public);
          return rebuilt(meth_public(), f->type, f->rest);
        }
        before.emplace_back(level, f);
        ty = f->rest;
        continue;
      }
      case Tnil::kind_v:
        // A closed row cannot gain a public method, nor the dummy one. Another private name is
        // accepted with an absent kind and a fresh type, and the row stays closed.
        if (name == Btype::dummy_method || is_public) throw Filter_method_row_failed();
        return rebuilt(meth_private(field_absent), newvar2(level), tx);
      default: throw Filter_method_row_failed();
    }
  }
}

// ---- Class signatures ----

class_signature* new_class_signature() {
  // The same variable is both the row inside self and csig_self_row, which is how filtering the
  // row later also extends the self type.
  type_expr* row = newvar();
  type_expr* self = newobj(row);
  return arena().make(class_signature{
      .csig_self = self, .csig_self_row = row, .csig_vars = {}, .csig_meths = {}});
}

void add_dummy_method(const Env::t* env, int scope, class_signature* sign) {
  auto [privacy, ty, row] = filter_method_row(env, interned_string(Btype::dummy_method),
                                              Asttypes::private_flag::Private, sign->csig_self_row);
  // The dummy field gets an empty tuple of the given scope as its type. The row is replaced only
  // after this succeeds, so a failed unification leaves csig_self_row as it was.
  unify(env, ty, new_scoped_ty(scope, make_desc(Ttuple{.types = {}})));
  sign->csig_self_row = row;
}

namespace {
void unify_method(const Env::t* env, type_expr* t1, type_expr* t2) {
  try {
    unify(env, t1, t2);
  } catch (const Unify& e) {
    add_method_failed(Add_method::Method_type_mismatch{e.error});
  }
}
}  // namespace

namespace {
// What add_method binds label to; everything but that binding is done (the self row updated).
method_info method_entry(const Env::t* env, interned_string label, Asttypes::private_flag priv,
                         Asttypes::virtual_flag virt, type_expr* ty,
                         const signature_additions& adds) {
  class_signature* sign = adds.sign();
  const method_privacy* privacy;
  Asttypes::virtual_flag v;
  // A label recorded before, waiting or in the table, no longer has its field in csig_self_row, so
  // the row is searched only for new labels.
  if (const method_info* m = adds.find_method(label)) {
    auto& [priv2, virt2, ty2] = *m;
    privacy = priv2;
    // A private method asked for as public is promoted: its kind is linked to public if it is
    // still private, and the record follows. The kind of such a method must not be absent, or the
    // assertion below fails.
    if (auto* p = dyn_as<Meth_private>(priv2); p && priv == Asttypes::private_flag::Public) {
      switch (field_kind_repr(p->fkind)) {
        case field_kind_view::Fpublic: break;
        case field_kind_view::Fprivate: link_kind(p->fkind, field_public); break;
        case field_kind_view::Fabsent: TAVIK_ASSERT(false);
      }
      privacy = meth_public();
    }
    // Concrete wins: a concrete method declared virtual again stays concrete, and a virtual one
    // becomes concrete once a concrete definition arrives.
    v = virt2 == Asttypes::virtual_flag::Concrete ? virt2 : virt;
    unify_method(env, ty, ty2);
  } else {
    std::tuple<const method_privacy*, type_expr*, type_expr*> r;
    try {
      r = filter_method_row(env, label, priv, sign->csig_self_row);
    } catch (const Filter_method_row_failed&) {
      add_method_failed(Add_method::Unexpected_method{});
    }
    auto [p, ty2, row] = r;
    unify_method(env, ty, ty2);
    // Takes effect at once, while the binding itself is still to be made by the caller. If that
    // binding were lost, the method would be in neither the row nor the table.
    sign->csig_self_row = row;
    privacy = p;
    v = virt;
  }
  return method_info{privacy, v, ty};
}
}  // namespace

void add_method(const Env::t* env, interned_string label, Asttypes::private_flag priv,
                Asttypes::virtual_flag virt, type_expr* ty, signature_additions& adds) {
  // The entry is computed in full, by value, before bind_method runs, so the pointer it looked up
  // is no longer in use when the entries move.
  adds.bind_method(label, method_entry(env, label, priv, virt, ty, adds));
}

void add_method(const Env::t* env, interned_string label, Asttypes::private_flag priv,
                Asttypes::virtual_flag virt, type_expr* ty, class_signature* sign) {
  // Lives for this one addition; its destructor merges the binding into sign.
  signature_additions adds(sign);
  add_method(env, label, priv, virt, ty, adds);
}

// The failure carries the mutability of the new declaration, not the recorded one.
void check_mutability(Asttypes::mutable_flag mut, Asttypes::mutable_flag mut2) {
  if (mut != mut2) add_variable_failed(Add_instance_variable::Mutability_mismatch{mut});
}

namespace {
// What add_instance_variable binds label to.
instance_variable variable_entry(bool strict, const Env::t* env, interned_string label,
                                 Asttypes::mutable_flag mut, Asttypes::virtual_flag virt,
                                 type_expr* ty, const signature_additions& adds) {
  Asttypes::virtual_flag v = virt;
  if (const instance_variable* x = adds.find_variable(label)) {
    auto& [mut2, virt2, ty2] = *x;
    if (virt2 == Asttypes::virtual_flag::Concrete) v = virt2;
    // Without strict neither mutability nor type is compared with the earlier variable: the new
    // ones simply replace it, and only its being concrete is kept.
    if (strict) {
      check_mutability(mut, mut2);
      try {
        unify(env, ty, ty2);
      } catch (const Unify& e) {
        add_variable_failed(Add_instance_variable::Variable_type_mismatch{e.error});
      }
    }
  }
  return instance_variable{mut, v, ty};
}
}  // namespace

void add_instance_variable(bool strict, const Env::t* env, interned_string label,
                           Asttypes::mutable_flag mut, Asttypes::virtual_flag virt, type_expr* ty,
                           signature_additions& adds) {
  adds.bind_variable(label, variable_entry(strict, env, label, mut, virt, ty, adds));
}

void add_instance_variable(bool strict, const Env::t* env, interned_string label,
                           Asttypes::mutable_flag mut, Asttypes::virtual_flag virt, type_expr* ty,
                           class_signature* sign) {
  signature_additions adds(sign);
  add_instance_variable(strict, env, label, mut, virt, ty, adds);
}

void unify_self_types(const Env::t* env, const class_signature* sign1,
                      const class_signature* sign2) {
  try {
    unify(env, sign1->csig_self, sign2->csig_self);
  } catch (const Unify& e) {
    const Errortrace::unification_error& t = e.error;
    // A Diff followed by Incompatible_fields means that one method clashes, so the failure names
    // that method and drops both elements: a trace of five keeps its last three. Other shapes are
    // reported as a mismatch of the self types.
    if (t.size() >= 2 && std::holds_alternative<Errortrace::Diff<Errortrace::expanded_type>>(t[0]))
      if (auto* f = std::get_if<Errortrace::Incompatible_fields>(&t[1]))
        inherit_failed(Inherit_class_signature::Inherited_method_failed{
            f->name, Add_method::Method_type_mismatch{
                         Errortrace::unification_error(t.begin() + 2, t.end())}});
    inherit_failed(Inherit_class_signature::Self_type_mismatch{e.error});
  }
}

void inherit_class_signature(bool strict, const Env::t* env, signature_additions& adds,
                             const class_signature* parent) {
  // What was added before is bound first: the entries are then gathered apart, as below.
  adds.flush();
  class_signature* sign = adds.sign();
  // Must precede the entries: a clash between methods visible in both self types is then reported
  // by name, before any table of sign is touched by the parent.
  unify_self_types(env, sign, parent);
  // The parent's labels are distinct, so each lookup in sign's maps sees only what was there
  // before: the entries are gathered in the parents' order and bound in one pass (on a failure
  // too, leaving the maps as adding them one by one would).
  std::vector<std::pair<interned_string, method_info>> meths;
  meths.reserve(parent->csig_meths.bindings.size());
  try {
    for (auto& [label, m] : parent->csig_meths.bindings) {
      auto& [privacy, virt, ty] = m;
      Asttypes::private_flag priv = Asttypes::private_flag::Public;
      if (auto* p = dyn_as<Meth_private>(privacy)) {
        // The parent's private methods must already be absent from its self type, a state that
        // hide_private_methods brings about for fields of private kind.
        TAVIK_ASSERT(field_kind_repr(p->fkind) == field_kind_view::Fabsent);
        priv = Asttypes::private_flag::Private;
      }
      try {
        meths.emplace_back(label, method_entry(env, label, priv, virt, ty, adds));
      } catch (const Add_method_failed& e) {
        // The same reason is passed on, now with the label of the inherited method.
        inherit_failed(Inherit_class_signature::Inherited_method_failed{label, *e.failure});
      }
    }
  } catch (...) {
    // Entries gathered so far may have taken their fields out of csig_self_row already, so they
    // are bound before the exception goes on.
    sign->csig_meths = map_add_sorted(sign->csig_meths, meths);
    throw;
  }
  sign->csig_meths = map_add_sorted(sign->csig_meths, meths);
  std::vector<std::pair<interned_string, instance_variable>> vars;
  vars.reserve(parent->csig_vars.bindings.size());
  try {
    for (auto& [label, x] : parent->csig_vars.bindings) {
      auto& [mut, virt, ty] = x;
      try {
        // This lookup sees the variables sign had before inheriting, so an own variable is checked
        // against the parent's under strict, and the entry then takes the parent's type.
        vars.emplace_back(label, variable_entry(strict, env, label, mut, virt, ty, adds));
      } catch (const Add_instance_variable_failed& e) {
        inherit_failed(Inherit_class_signature::Inherited_variable_failed{label, *e.failure});
      }
    }
  } catch (...) {
    sign->csig_vars = map_add_sorted(sign->csig_vars, vars);
    throw;
  }
  sign->csig_vars = map_add_sorted(sign->csig_vars, vars);
}

void inherit_class_signature(bool strict, const Env::t* env, class_signature* sign,
                             const class_signature* parent) {
  signature_additions adds(sign);
  inherit_class_signature(strict, env, adds, parent);
}

// Brings the method table in line with the self type. The first list names recorded private
// methods whose field has become public, the second the fields recorded here for the first time,
// as virtual methods; both come back with the last one found in front.
std::pair<std::vector<interned_string>, std::vector<interned_string>> update_class_signature(
    const Env::t* env, class_signature* sign) {
  auto [fields, row] = self_fields(env, sign);
  std::vector<interned_string> made_public, declared;  // oldest first, turned round at the end
  {
    // The inner block ends the life of adds, so the bindings are merged into sign before the row
    // is replaced and the function returns.
    signature_additions adds(sign);
    for (auto& [label, kind, ty] : fields) {
      if (label == Btype::dummy_method) continue;
      field_kind_view k = field_kind_repr(kind);
      if (const method_info* m = adds.find_method(label)) {
        // Copied, not referenced, because bind_method below may overwrite or move the entry that m
        // points to.
        auto [priv, virt, ty2] = *m;
        if (priv->kind == Meth_private::kind_v && k == field_kind_view::Fpublic) {
          adds.bind_method(label, method_info{meth_public(), virt, ty2});
          made_public.push_back(label);
        }
        continue;
      }
      switch (k) {
        case field_kind_view::Fpublic:
          adds.bind_method(label, method_info{meth_public(), Asttypes::virtual_flag::Virtual, ty});
          declared.push_back(label);
          break;
        case field_kind_view::Fprivate:
          adds.bind_method(label,
                           method_info{meth_private(kind), Asttypes::virtual_flag::Virtual, ty});
          declared.push_back(label);
          break;
        // An absent field is no method of the class and is left out of the table and of both
        // lists.
        case field_kind_view::Fabsent: break;
      }
    }
  }
  // The fields have been gone through, so what remains of the row is its tail after the last of
  // them.
  sign->csig_self_row = row;
  std::reverse(made_public.begin(), made_public.end());
  std::reverse(declared.begin(), declared.end());
  return {std::move(made_public), std::move(declared)};
}

void hide_private_methods(const Env::t* env, const class_signature* sign) {
  auto [fields, row] = self_fields(env, sign);
  // Fields that are public or already absent keep their kind. The kind node is linked in place, so
  // privacy records that share it turn absent as well.
  for (auto& [label, kind, ty] : fields)
    if (field_kind_repr(kind) == field_kind_view::Fprivate) link_kind(kind, field_absent);
}

// True when the row ends up closed, whether it was so already or its variable is closed here;
// false when the dummy method is found first.
bool close_class_signature(const Env::t* env, const class_signature* sign) {
  type_expr* ty = object_fields(expand_head(env, sign->csig_self));
  for (;;) {
    type_expr* tx = expand_head(env, ty);
    const type_desc* d = get_desc(tx);
    switch (d->kind) {
      case Tvar::kind_v:
        // Ends the row for good, at the variable's own level: no field can be added to this self
        // type afterwards.
        link_type(tx, newty2(get_level(tx), constant_node<Tnil>()));
        return true;
      case Tnil::kind_v: return true;
      case Tfield::kind_v: {
        auto* f = as<Tfield>(d);
        // Stops before the end of the row is reached, so a variable behind the dummy field stays
        // open.
        if (f->name == Btype::dummy_method) return false;
        ty = f->rest;
        break;
      }
      // A row is a chain of fields ending in a variable or Tnil; any other type here breaks that
      // rule.
      default: TAVIK_ASSERT(false);
    }
  }
}

void generalize_class_signature_spine(const Env::t* env, class_signature* sign) {
  // Three passes in a fixed order: generalise the spine of each method type, take the instances,
  // then unify the old types with fresh variables. Old types may share nodes, so no instance is
  // taken before the first pass is complete.
  for (auto& [label, m] : sign->csig_meths.bindings) generalize_spine(std::get<2>(m));
  std::vector<std::pair<interned_string, method_info>> fresh;
  for (auto& [label, m] : sign->csig_meths.bindings) {
    auto& [priv, virt, ty] = m;
    fresh.emplace_back(label, method_info{priv, virt, generic_instance(ty)});
  }
  // The old types are still part of the self type, and this unification brings their levels back
  // down. Done before the instances were taken, it would undo the generalisation they rely on.
  for (auto& [label, m] : sign->csig_meths.bindings) unify_fresh_var(env, std::get<2>(m));
  // The instances were gathered in table order, so the new list is sorted by label without another
  // sort.
  sign->csig_meths = {arena().make_list(fresh)};
}

}  // namespace tavik::Ctype
