/*
 * Takes typed patterns apart for the match analyses and builds patterns back from the pieces. A
 * pattern passes through `view`, then `strip_vars`, then `deconstruct`, which yields a head and
 * the argument patterns below it; or-patterns survive `strip_vars` and have to be split by the
 * caller before `deconstruct`. `erase` and `to_omega_pattern` go the other way and allocate in the
 * current typing arena. Location, type, environment and attributes are carried along at every
 * step. `init` has to run before the three global wildcards are used.
 */
#include "tavik/typing/declarations/patterns.h"

#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Patterns {

namespace T = Typedtree;
using T::pattern;

// Null until `init` runs. The same node then stands for every wildcard built here, so `omegas(3)`
// is one pointer three times over, and code must not tell wildcards apart by address.
const pattern* omega = nullptr;
simple_view simple_omega{};
head omega_head{};

namespace {

using Typing_arena::make;

// The initializers are positional: they must follow the field order of `pattern_data`.
template <class D>
pattern_data<D> with_fields_of(const pattern* p, D d) {
  return {std::move(d), p->pat_loc, p->pat_extra, p->pat_type, p->pat_env, p->pat_attributes};
}

template <class D, class E>
pattern_data<D> with_fields_of(const pattern_data<E>& p, D d) {
  return {std::move(d), p.pat_loc, p.pat_extra, p.pat_type, p.pat_env, p.pat_attributes};
}

// The way back from a view: a fresh pattern node around d, which is shared and not copied.
template <class D>
const pattern* erased(const pattern_data<D>& p, const T::pattern_desc* d) {
  return make(pattern{.pat_desc = d,
                      .pat_loc = p.pat_loc,
                      .pat_extra = p.pat_extra,
                      .pat_type = p.pat_type,
                      .pat_env = p.pat_env,
                      .pat_attributes = p.pat_attributes});
}

// A name located at the head.
Asttypes::loc<const Longident::t*> mkloc(interned_string name, const Location::t& l) {
  // The name is copied into the arena with the identifier, which is a simple one without a module
  // path.
  const Longident::t* lid =
      make(Longident::Lid_simple{.name = arena_string(name.c_str(), name.size())});
  return {lid, l};
}

}  // namespace

// ---- Wildcards ----

pattern_list omegas(int n) {
  // A negative n would turn into a huge count in the cast below.
  if (n < 1) return {};
  return pattern_list(static_cast<size_t>(n), omega);
}

non_empty_row<const pattern*> of_initial(const std::vector<const pattern*>& ps) {
  // On an empty list `begin() + 1` would lie past the end.
  TAVIK_ASSERT(!ps.empty());
  return {ps.front(), std::vector<const pattern*>(ps.begin() + 1, ps.end())};
}

// ---- Views ----

view_desc view_desc_of(const T::pattern_desc* d) {
  switch (d->kind) {
    case T::Tpat_any::kind_v: return {view_kind::Any, d};
    case T::Tpat_var::kind_v: return {view_kind::Var, d};
    case T::Tpat_alias::kind_v: return {view_kind::Alias, d};
    case T::Tpat_constant::kind_v: return {view_kind::Constant, d};
    case T::Tpat_tuple::kind_v: return {view_kind::Tuple, d};
    case T::Tpat_construct::kind_v: return {view_kind::Construct, d};
    case T::Tpat_variant::kind_v: return {view_kind::Variant, d};
    case T::Tpat_record::kind_v: return {view_kind::Record, d};
    case T::Tpat_array::kind_v: return {view_kind::Array, d};
    case T::Tpat_lazy::kind_v: return {view_kind::Lazy, d};
    case T::Tpat_or::kind_v: return {view_kind::Or, d};
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: break;
  }
  // The two computation kinds leave the switch and end here; the value patterns have all returned
  // above.
  TAVIK_ASSERT(false && "a computation pattern has no view");
  Layout::bad_kind();
}

// The node belongs to the pattern the view was made from, so the annotation is dropped on a copy.
// Without an annotation the node itself comes back and nothing is allocated.
const T::pattern_desc* erase_desc(const view_desc& d) {
  if (d.kind == view_kind::Construct) {
    auto* c = as<T::Tpat_construct>(d.node);
    if (c->existentials) {
      T::Tpat_construct n = *c;
      n.existentials = std::nullopt;
      return make(std::move(n));
    }
  }
  return d.node;
}

general_view view(const pattern* p) { return with_fields_of(p, view_desc_of(p->pat_desc)); }

const pattern* erase(const general_view& v) { return erased(v, erase_desc(v.pat_desc)); }

// Works on the outermost level only: variables and aliases inside arguments, or inside the
// alternatives of an or-pattern, stay until those patterns are viewed and stripped themselves.
novar_view strip_vars(const general_view& v) {
  switch (v.pat_desc.kind) {
    case view_kind::Var:
      // The wildcard keeps the variable's own type and location, unlike `omega`, which has a
      // placeholder type.
      return with_fields_of(v, view_desc{view_kind::Any, constant_node<T::Tpat_any>()});
    case view_kind::Alias: {
      // Aliases nest as deep as the source writes them.
      const pattern* p = as<T::Tpat_alias>(v.pat_desc.node)->pat;
      while (p->pat_desc->kind == T::Tpat_alias::kind_v) p = as<T::Tpat_alias>(p->pat_desc)->pat;
      // The loop has removed the aliases, so this call goes no deeper than one level. For `((x as
      // a) as b)` p ends at `x`, and the call turns it into `_`. The result has the location and
      // type of the inner pattern, not those of the alias.
      return strip_vars(view(p));
    }
    case view_kind::Any:
    case view_kind::Constant:
    case view_kind::Tuple:
    case view_kind::Construct:
    case view_kind::Variant:
    case view_kind::Record:
    case view_kind::Array:
    case view_kind::Lazy:
    case view_kind::Or: return v;
  }
  Layout::bad_kind();
}

// ---- Heads ----

int arity(const head& h) {
  // The result must equal the number of arguments `deconstruct` returns for the same head, and the
  // number of wildcards `to_omega_pattern` puts below it. For a record that is the number of
  // fields listed in the pattern: 2 for `{a = 1; b = x}` when those two are its fields.
  const head_desc& d = h.pat_desc;
  switch (d.kind) {
    case head_kind::Any:
    case head_kind::Constant: return 0;
    case head_kind::Lazy: return 1;
    case head_kind::Construct: return d.constructor->cdesc_arity;
    case head_kind::Tuple:
    case head_kind::Array: return d.size;
    case head_kind::Record: return static_cast<int>(d.labels.size());
    case head_kind::Variant: return d.has_arg ? 1 : 0;
  }
  Layout::bad_kind();
}

// The head describes the outermost shape alone; the sub-patterns go to the second result in source
// order. `(1, x)` gives a tuple head of size 2 and the arguments `1` and `x`; a wildcard or a
// constant gives no arguments.
std::pair<head, pattern_list> deconstruct(const simple_view& q) {
  const T::pattern_desc* node = q.pat_desc.node;
  head_desc d;
  pattern_list args;
  switch (q.pat_desc.kind) {
    case view_kind::Any: break;
    case view_kind::Constant:
      d.kind = head_kind::Constant;
      // Points into the pattern's node, so the head must not outlive the pattern.
      d.constant = &as<T::Tpat_constant>(node)->value;
      break;
    case view_kind::Tuple: {
      auto& ps = as<T::Tpat_tuple>(node)->pats;
      d.kind = head_kind::Tuple;
      d.size = static_cast<int>(ps.size());
      args.assign(ps.begin(), ps.end());
      break;
    }
    case view_kind::Construct: {
      auto* c = as<T::Tpat_construct>(node);
      d.kind = head_kind::Construct;
      d.constructor = c->desc;
      args.assign(c->args.begin(), c->args.end());
      break;
    }
    case view_kind::Variant: {
      auto* v = as<T::Tpat_variant>(node);
      d.kind = head_kind::Variant;
      d.tag = v->tag;
      d.has_arg = v->arg.has_value();
      d.cstr_row = v->row;
      if (v->arg) args.push_back(*v->arg);
      break;
    }
    case view_kind::Array: {
      auto& ps = as<T::Tpat_array>(node)->pats;
      d.kind = head_kind::Array;
      d.size = static_cast<int>(ps.size());
      args.assign(ps.begin(), ps.end());
      break;
    }
    case view_kind::Record: {
      auto& fields = as<T::Tpat_record>(node)->fields;
      // The label list goes to the arena because the head keeps it as an arena list. Labels and
      // arguments are filled in the same loop, so label i belongs to argument i.
      Arena& a = Typing_arena::current();
      auto* labels = a.list_storage<const Types::label_description*>(fields.size());
      args.reserve(fields.size());
      for (size_t i = 0; i < fields.size(); ++i) {
        labels[i] = std::get<1>(fields[i]);
        args.push_back(std::get<2>(fields[i]));
      }
      d.kind = head_kind::Record;
      d.labels = arena_list<const Types::label_description*>::of_storage(
          fields.empty() ? nullptr : labels);
      break;
    }
    case view_kind::Lazy:
      d.kind = head_kind::Lazy;
      args.push_back(as<T::Tpat_lazy>(node)->pat);
      break;
    case view_kind::Var:
    case view_kind::Alias:
    case view_kind::Or: TAVIK_ASSERT(false && "deconstruct takes a simple view"); break;
  }
  return {with_fields_of(q, std::move(d)), std::move(args)};
}

// Inverse of `deconstruct` up to the arguments: taking the result apart again gives a head of the
// same shape with `omega` in each argument place. A head of `Some 3` becomes `Some _`.
const pattern* to_omega_pattern(const head& h) {
  const head_desc& d = h.pat_desc;
  Arena& a = Typing_arena::current();
  auto wildcards = [&](int n) { return a.make_list(omegas(n)); };
  const T::pattern_desc* desc = nullptr;
  switch (d.kind) {
    case head_kind::Any: desc = constant_node<T::Tpat_any>(); break;
    case head_kind::Lazy: desc = make(T::Tpat_lazy{.pat = omega}); break;
    case head_kind::Construct:
      // A head does not keep the identifier as written, so one is made from the constructor's name
      // and placed at the head's location.
      desc = make(T::Tpat_construct{.lid = mkloc(d.constructor->cdesc_name, h.pat_loc),
                                    .desc = d.constructor,
                                    .args = wildcards(d.constructor->cdesc_arity),
                                    .existentials = std::nullopt});
      break;
    case head_kind::Constant: desc = make(T::Tpat_constant{.value = *d.constant}); break;
    case head_kind::Tuple: desc = make(T::Tpat_tuple{.pats = wildcards(d.size)}); break;
    case head_kind::Record: {
      std::vector<std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                             const pattern*>>
          fields;
      fields.reserve(d.labels.size());
      for (const Types::label_description* l : d.labels)
        fields.emplace_back(mkloc(l->ldesc_name, h.pat_loc), l, omega);
      desc = make(T::Tpat_record{.fields = a.make_list(fields), .closed = Asttypes::closed_flag::Closed});
      break;
    }
    case head_kind::Variant: {
      std::optional<const pattern*> arg;
      if (d.has_arg) arg = omega;
      desc = make(T::Tpat_variant{.tag = d.tag, .arg = arg, .row = d.cstr_row});
      break;
    }
    case head_kind::Array: desc = make(T::Tpat_array{.pats = wildcards(d.size)}); break;
  }
  // The extras are dropped, so annotations around the source pattern do not reappear; the type,
  // environment and attributes stay.
  return make(pattern{.pat_desc = desc,
                      .pat_loc = h.pat_loc,
                      .pat_extra = {},
                      .pat_type = h.pat_type,
                      .pat_env = h.pat_env,
                      .pat_attributes = h.pat_attributes});
}

const Types::row_desc* type_row(const head& h) {
  // The type may be an abbreviation of a polymorphic variant, so it is expanded before its kind is
  // tested.
  Types::type_expr* t = Types::repr(Ctype::expand_head(h.pat_env, h.pat_type));
  const Types::type_desc* d = Types::get_desc(t);
  TAVIK_ASSERT(d->kind == Types::Tvariant::kind_v);
  return as<Types::Tvariant>(d)->row;
}

// ---- Start-up ----

void init() {
  // The wildcards are shared by everything analysed later, so they go to the process arena and not
  // to whichever arena is current. The order matters: `view` reads `omega`, and `deconstruct`
  // reads the view.
  Typing_arena::scope in_process(Typing_arena::process());
  omega = make(pattern{.pat_desc = constant_node<T::Tpat_any>(),
                       .pat_loc = Location::none,
                       .pat_extra = {},
                       .pat_type = Ctype::dummy_type,
                       .pat_env = Env::empty(),
                       .pat_attributes = {}});
  simple_omega = view(omega);
  omega_head = deconstruct(simple_omega).first;
}

}  // namespace tavik::Patterns
