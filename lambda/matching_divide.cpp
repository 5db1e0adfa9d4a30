/*
 * Splits a clause matrix on its first column: rows with the same key go to one cell, and each cell
 * gets a smaller matrix with the examined pattern and argument replaced by their components.
 * `divide` and `divide_variant` build one cell per key, while `divide_line` builds a single cell
 * for shapes that need no test, such as tuples, records, lazy values and variables. Each pairs a
 * pattern-side helper with an expression-side helper, and the two must add the same number of
 * columns in the same order, or rows and arguments stop lining up. The last part compiles
 * or-pattern handlers around an already compiled body, merging their jump summaries, and attaches
 * shared event counters to branches.
 */
#include "tavik/lambda/matching_divide.h"

#include "tavik/lambda/matching_lazy.h"
#include "tavik/lambda/printlambda.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using namespace Lambda;
using Patterns::head_kind;

namespace {

// Builds the term that reads field i of a block. It is only a term, so calling this evaluates
// nothing; the let kind chosen by the caller decides how the read is bound.
const lambda* field(int64_t i, const lambda* a, const Debuginfo::scoped_location& loc) {
  return make(Lprim{.prim = make(Pfield{.index = i}), .args = Typing_arena::current().make_list({a}), .loc = loc});
}

template <class L>
initial_row prepend(const L& front, const initial_row& rest) {
  initial_row out(front.begin(), front.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

arguments prepend_args(arguments front, const arguments& rest) {
  front.insert(front.end(), rest.begin(), rest.end());
  return front;
}

Debuginfo::scoped_location loc_of(const Debuginfo::scopes* scopes, const head& h) {
  return Debuginfo::Scoped_location::of_location(scopes, h.pat_loc);
}

}  // namespace

// ---- Keys ----

constant_key get_key_constant(std::string_view caller, const pattern* p) {
  // The key is the address of the constant inside the pattern, so it lives no longer than the
  // pattern and must be compared by value, as `divide_constant` does.
  if (auto* c = dyn_as<T::Tpat_constant>(p->pat_desc)) return &c->value;
  Format::formatter& ppf = Format::err_formatter();
  Format::fprintf(ppf, "BAD: %s", caller);
  Format::pp_print_flush(ppf);
  Printpat::pretty_pat(p);
  std_err().flush();
  TAVIK_ASSERT(false && "get_key_constant");
  Layout::bad_kind();
}

// Accepts only a constructor pattern: a wildcard has no tag to group by, so such rows must be
// split off before the matrix is divided by constructor.
constructor_key get_key_constr(const pattern* p) {
  auto* c = dyn_as<T::Tpat_construct>(p->pat_desc);
  TAVIK_ASSERT(c);
  return c->desc;
}

// The key of an array pattern is its length alone. Patterns `[|1; 2|]` and `[|_; x|]` both have
// key 2 and share a cell, where their elements become two ordinary columns.
array_key get_key_array(const pattern* p) {
  auto* a = dyn_as<T::Tpat_array>(p->pat_desc);
  TAVIK_ASSERT(a);
  return static_cast<int64_t>(a->pats.size());
}

// ---- Pattern arguments ----

initial_row drop_pat_arg(const pattern*, const initial_row& rest) { return rest; }

// Puts the constructor's argument patterns in front of the row. A constant constructor has none,
// so its row just loses the first column, matching the zero fields read by `get_expr_args_constr`.
initial_row get_pat_args_constr(const pattern* p, const initial_row& rest) {
  auto* c = dyn_as<T::Tpat_construct>(p->pat_desc);
  TAVIK_ASSERT(c);
  return prepend(c->args, rest);
}

// A wildcard is accepted here because a lazy column is never split by key: each row stays in the
// one cell and needs exactly one pattern for the forced value.
initial_row get_pat_args_lazy(const pattern* p, const initial_row& rest) {
  if (auto* l = dyn_as<T::Tpat_lazy>(p->pat_desc)) return prepend(std::vector<const pattern*>{l->pat}, rest);
  TAVIK_ASSERT(p->pat_desc->kind == T::Tpat_any::kind_v);
  return prepend(std::vector<const pattern*>{Patterns::omega}, rest);
}

// A wildcard row widens to `arity` wildcards so that it keeps the same width as the tuple rows
// beside it. With arity 3, `_ :: rest` becomes `_, _, _ :: rest`.
initial_row get_pat_args_tuple(int64_t arity, const pattern* p, const initial_row& rest) {
  if (auto* t = dyn_as<T::Tpat_tuple>(p->pat_desc)) return prepend(t->pats, rest);
  TAVIK_ASSERT(p->pat_desc->kind == T::Tpat_any::kind_v);
  return prepend(Patterns::omegas(static_cast<int>(arity)), rest);
}

// Spreads the fields a record pattern mentions over all positions, filling the others with
// wildcards. With num_fields 3 and a single field q at position 1, the result is `_, q, _`. The
// order in which fields are written does not matter, and if a position occurs twice the later one
// wins.
initial_row record_matching_line(int64_t num_fields, const arena_list<record_field>& fields) {
  initial_row patv(static_cast<size_t>(num_fields), Patterns::omega);
  for (const auto& [lid, label, q] : fields) {
    const size_t pos = static_cast<size_t>(label->ldesc_pos);
    // A position outside the row means that num_fields and the label come from different record
    // types; throwing stops the write past the end of the vector.
    if (pos >= patv.size()) throw Invalid_argument("index out of bounds");
    patv[pos] = q;
  }
  return patv;
}

// num_fields has to be the size of the whole record type, not the number of fields in this
// pattern, since the expression side yields one argument for every label of the type.
initial_row get_pat_args_record(int64_t num_fields, const pattern* p, const initial_row& rest) {
  if (auto* r = dyn_as<T::Tpat_record>(p->pat_desc))
    return prepend(record_matching_line(num_fields, r->fields), rest);
  TAVIK_ASSERT(p->pat_desc->kind == T::Tpat_any::kind_v);
  return prepend(Patterns::omegas(static_cast<int>(num_fields)), rest);
}

// Rows reaching one cell have the same length key, so each adds the same number of columns. A
// wildcard is refused, as it would not say how many to add.
initial_row get_pat_args_array(const pattern* p, const initial_row& rest) {
  auto* a = dyn_as<T::Tpat_array>(p->pat_desc);
  TAVIK_ASSERT(a);
  return prepend(a->pats, rest);
}

// ---- Expression arguments ----

arguments drop_expr_arg(const head&, const argument&, const arguments& rest) { return rest; }

// Yields the terms that read the constructor's arguments, in the order in which
// `get_pat_args_constr` lists their patterns. The bindings are aliases.
arguments get_expr_args_constr(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                               const arguments& rest) {
  if (h.pat_desc.kind != head_kind::Construct) Misc::fatal_error("Matching.get_expr_args_constr");
  const Types::constructor_description* c = h.pat_desc.constructor;
  const Debuginfo::scoped_location loc = loc_of(scopes, h);
  // For an inlined record or an unboxed constructor, the value itself serves as the single
  // argument, so no field is read and the same term is passed on.
  if (c->cdesc_inlined || c->cdesc_tag->kind == Types::Tag_unboxed::kind_v)
    return prepend_args({{a.term, let_kind::Let_alias}}, rest);
  arguments out;
  // Extension constructors keep their arguments one slot further on. With arity 2 the reads are
  // fields 1 and 2, against fields 0 and 1 for other tags.
  const int64_t first = c->cdesc_tag->kind == Types::Tag_extension::kind_v ? 1 : 0;
  for (int64_t i = 0; i < c->cdesc_arity; ++i)
    out.push_back({field(first + i, a.term, loc), let_kind::Let_alias});
  return prepend_args(std::move(out), rest);
}

// The argument of a variant is read from field 1, not field 0. There is always exactly one, to
// match the single pattern that `divide_variant` puts in front of the row.
arguments get_expr_args_variant_nonconst(const Debuginfo::scopes* scopes, const head& h,
                                         const argument& a, const arguments& rest) {
  return prepend_args({{field(1, a.term, loc_of(scopes, h)), let_kind::Let_alias}}, rest);
}

// Forcing can run user code, so the result is bound strictly: an alias could be copied to several
// uses or moved, and with it the evaluation.
arguments get_expr_args_lazy(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                             const arguments& rest) {
  return prepend_args({{inline_lazy_force(a.term, loc_of(scopes, h)), let_kind::Let_strict}}, rest);
}

arguments get_expr_args_tuple(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                              const arguments& rest) {
  const Debuginfo::scoped_location loc = loc_of(scopes, h);
  arguments out;
  for (int64_t i = 0; i < Patterns::arity(h); ++i) out.push_back({field(i, a.term, loc), let_kind::Let_alias});
  return prepend_args(std::move(out), rest);
}

// Yields one argument per label of the whole record type, whatever fields the patterns mention.
// The full list is reached through the head's first label, hence the assertion that there is one.
// Patterns are placed by `ldesc_pos` while arguments follow the order of `ldesc_all`, so that list
// has to be in position order.
arguments get_expr_args_record(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                               const arguments& rest) {
  TAVIK_ASSERT(h.pat_desc.kind == head_kind::Record && !h.pat_desc.labels.empty());
  const Debuginfo::scoped_location loc = loc_of(scopes, h);
  arguments out;
  for (const Types::label_description* l : *h.pat_desc.labels[0]->ldesc_all) {
    const int64_t pos = l->ldesc_pos;
    const lambda* access = nullptr;
    // The representation decides the access: a plain field, the value itself when unboxed, a float
    // read for flat float records, or a field shifted by one for extension records, where position
    // 0 is read from field 1.
    switch (l->ldesc_repres->kind) {
      case Types::Record_regular::kind_v:
      case Types::Record_inlined::kind_v: access = field(pos, a.term, loc); break;
      case Types::Record_unboxed::kind_v: access = a.term; break;
      case Types::Record_float::kind_v:
        access = make(Lprim{.prim = make(Pfloatfield{.index = pos}),
                            .args = Typing_arena::current().make_list({a.term}),
                            .loc = loc});
        break;
      case Types::Record_extension::kind_v: access = field(pos + 1, a.term, loc); break;
    }
    // A mutable field must not be an alias, since the read could then be put off until after a
    // write, and two tests in the same match could see different values.
    out.push_back({access, l->ldesc_mut == Asttypes::mutable_flag::Mutable ? let_kind::Let_strict_optional
                                                                        : let_kind::Let_alias});
  }
  return prepend_args(std::move(out), rest);
}

// Elements are mutable, so they are bound like mutable record fields rather than as aliases.
// `Parrayrefu` does no bounds check, so the terms rely on being reached only once the array's
// length is known to equal the head's size.
arguments get_expr_args_array(const Debuginfo::scopes* scopes, array_kind kind, const head& h,
                              const argument& a, const arguments& rest) {
  const Debuginfo::scoped_location loc = loc_of(scopes, h);
  arguments out;
  for (int64_t i = 0; i < h.pat_desc.size; ++i)
    out.push_back({make(Lprim{.prim = make(Parrayrefu{.kind = kind}),
                              .args = Typing_arena::current().make_list(
                                  {a.term, make(Lconst{.constant = const_int(i)})}),
                              .loc = loc}),
                   let_kind::Let_strict_optional});
  return prepend_args(std::move(out), rest);
}

// ---- Dividing ----

template <class K>
division<K> divide(const arg_builder& expr_args, const std::function<bool(const K&, const K&)>& eq,
                   const std::function<K(const pattern*)>& key_of,
                   const pat_arg_builder& pat_args, const Context::t& ctx,
                   const clause_matrix<view_clause>& pm) {
  division<K> d{pm.args, {}};
  // Rows are visited last to first because each is added at the front of its cell, as in
  // `add_line`. Visiting them forwards would reverse the order of clauses within a cell, and with
  // it their priority.
  for (auto it = pm.cases.rbegin(); it != pm.cases.rend(); ++it) {
    const head h = Simple::head_of(it->row.first);
    const pattern* g = Patterns::erase(it->row.first);
    initial_row ps = pat_args(g, it->row.rest);
    const K k = key_of(g);
    // The new cell is passed as a function of the arguments rather than built here, which leaves
    // it to `add_in_div` to build one only for a key it has not met.
    add_in_div<K>(
        [&](const arguments& args) { return make_matching(expr_args, h, pm.default_, ctx, args); }, eq,
        k, {std::move(ps), it->action}, d);
  }
  return d;
}
// The template's body is visible only in this file, so each key type used elsewhere needs an
// explicit instantiation here; a new key type without one would fail to link.
template division<constant_key> divide(const arg_builder&,
                                       const std::function<bool(const constant_key&, const constant_key&)>&,
                                       const std::function<constant_key(const pattern*)>&,
                                       const pat_arg_builder&, const Context::t&,
                                       const clause_matrix<view_clause>&);
template division<constructor_key> divide(
    const arg_builder&, const std::function<bool(const constructor_key&, const constructor_key&)>&,
    const std::function<constructor_key(const pattern*)>&, const pat_arg_builder&,
    const Context::t&, const clause_matrix<view_clause>&);
template division<variant_key> divide(const arg_builder&,
                                      const std::function<bool(const variant_key&, const variant_key&)>&,
                                      const std::function<variant_key(const pattern*)>&,
                                      const pat_arg_builder&, const Context::t&,
                                      const clause_matrix<view_clause>&);
template division<array_key> divide(const arg_builder&,
                                    const std::function<bool(const array_key&, const array_key&)>&,
                                    const std::function<array_key(const pattern*)>&,
                                    const pat_arg_builder&, const Context::t&,
                                    const clause_matrix<view_clause>&);

// Inserts at the front, so rows given last to first end up in source order.
void add_line(initial_clause row, clause_matrix<initial_clause>& pm) {
  pm.cases.insert(pm.cases.begin(), std::move(row));
}

// Builds the only cell of a column that needs no test. All rows are kept, and since they are
// appended, they are walked forwards, unlike in `divide`. `make_ctx` must change the context in
// the same way as `pat_args` changes the rows.
cell divide_line(const std::function<Context::t(const Context::t&)>& make_ctx,
                 const arg_builder& expr_args, const pat_arg_builder& pat_args, const head& h,
                 const Context::t& ctx, const clause_matrix<view_clause>& pm) {
  clause_matrix<initial_clause> m = make_line_matching(expr_args, h, pm.default_, pm.args);
  m.cases.reserve(pm.cases.size());
  for (const view_clause& c : pm.cases)
    m.cases.push_back({pat_args(Patterns::erase(c.row.first), c.row.rest), c.action});
  return {std::move(m), make_ctx(ctx), h};
}

// A constant has no components, so the column disappears from both rows and arguments. Keys are
// pointers into separate patterns, so two clauses testing the same constant share a cell only
// because the comparison looks at the values.
division<constant_key> divide_constant(const Context::t& ctx, const clause_matrix<view_clause>& pm) {
  return divide<constant_key>(
      drop_expr_arg,
      [](const constant_key& a, const constant_key& b) { return Parmatch::const_compare(*a, *b) == 0; },
      [](const pattern* p) { return get_key_constant("divide", p); }, drop_pat_arg, ctx, pm);
}

// Constructors are grouped by tag, not by the address of their description, so two descriptions
// with equal tags fall in one cell.
division<constructor_key> divide_constructor(const Debuginfo::scopes* scopes, const Context::t& ctx,
                                             const clause_matrix<view_clause>& pm) {
  return divide<constructor_key>(
      [scopes](const head& h, const argument& a, const arguments& rest) {
        return get_expr_args_constr(scopes, h, a, rest);
      },
      [](const constructor_key& a, const constructor_key& b) {
        return Types::equal_tag(a->cdesc_tag, b->cdesc_tag);
      },
      get_key_constr, get_pat_args_constr, ctx, pm);
}

// Splits by length only; the element kind plays no part in the keys and is just carried into the
// array reads.
division<array_key> divide_array(const Debuginfo::scopes* scopes, array_kind kind,
                                 const Context::t& ctx, const clause_matrix<view_clause>& pm) {
  return divide<array_key>(
      [scopes, kind](const head& h, const argument& a, const arguments& rest) {
        return get_expr_args_array(scopes, kind, h, a, rest);
      },
      [](const array_key& a, const array_key& b) { return a == b; }, get_key_array,
      get_pat_args_array, ctx, pm);
}

// Does the work of `divide` by hand, because here a row may be dropped and the way to read
// arguments depends on whether the tag carries one.
division<variant_key> divide_variant(const Debuginfo::scopes* scopes, const Types::row_desc* row,
                                     const Context::t& ctx, const clause_matrix<view_clause>& pm) {
  division<variant_key> d{pm.args, {}};
  // The kind is compared before the number, so a tag without an argument and one with an argument
  // stay in separate cells even when their hashes are equal. This also makes the final casts
  // valid, as keys made below are of just these two kinds.
  auto same_tag = [](const variant_key& a, const variant_key& b) {
    if (a->kind != b->kind) return false;
    if (auto* c = dyn_as<Types::Tag_constant>(a)) return c->n == as<Types::Tag_constant>(b)->n;
    return as<Types::Tag_block>(a)->n == as<Types::Tag_block>(b)->n;
  };
  for (auto it = pm.cases.rbegin(); it != pm.cases.rend(); ++it) {
    TAVIK_ASSERT(it->row.first.pat_desc.kind == Patterns::view_kind::Variant);
    auto* v = as<T::Tpat_variant>(it->row.first.pat_desc.node);
    const head h = Simple::head_of(it->row.first);
    const Types::row_field* f = Types::get_row_field(interned_string(std::string_view(v->tag)), row);
    // The row type rules this tag out, so no value can reach the clause and it gets no cell.
    if (std::holds_alternative<Types::Row_absent>(Types::row_field_repr(f))) continue;
    const int tag = Btype::hash_variant(v->tag);
    if (!v->arg) {
      // Without an argument the column simply goes: the rest of the row is kept as it is and no
      // field is read.
      add_in_div<variant_key>(
          [&](const arguments& args) { return make_matching(drop_expr_arg, h, pm.default_, ctx, args); },
          same_tag, make(Types::Tag_constant{.n = tag}), {it->row.rest, it->action}, d);
    } else {
      add_in_div<variant_key>(
          [&](const arguments& args) {
            return make_matching(
                [scopes](const head& hh, const argument& a, const arguments& rest) {
                  return get_expr_args_variant_nonconst(scopes, hh, a, rest);
                },
                h, pm.default_, ctx, args);
          },
          same_tag, make(Types::Tag_block{.n = tag}), {prepend(std::vector<const pattern*>{*v->arg}, it->row.rest), it->action},
          d);
    }
  }
  return d;
}

// With a wildcard head nothing is learnt about the value, so the column is dropped from rows and
// arguments, and the context just moves it to the examined side.
cell divide_var(const Context::t& ctx, const clause_matrix<view_clause>& pm) {
  return divide_line(Context::lshift, drop_expr_arg, drop_pat_arg, Patterns::omega_head, ctx, pm);
}

// The context is specialised by the head rather than shifted, so that it gains the one column for
// the forced value that the rows gain too.
cell divide_lazy(const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                 const clause_matrix<view_clause>& pm) {
  return divide_line([&h](const Context::t& c) { return Context::specialize(h, c); },
                     [scopes](const head& hh, const argument& a, const arguments& rest) {
                       return get_expr_args_lazy(scopes, hh, a, rest);
                     },
                     get_pat_args_lazy, h, ctx, pm);
}

// The arity comes from the head and is captured for the pattern side, because a wildcard row
// cannot tell how many columns to add.
cell divide_tuple(const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                  const clause_matrix<view_clause>& pm) {
  const int64_t arity = Patterns::arity(h);
  return divide_line([&h](const Context::t& c) { return Context::specialize(h, c); },
                     [scopes](const head& hh, const argument& a, const arguments& rest) {
                       return get_expr_args_tuple(scopes, hh, a, rest);
                     },
                     [arity](const pattern* p, const initial_row& rest) {
                       return get_pat_args_tuple(arity, p, rest);
                     },
                     h, ctx, pm);
}

// `labels` must hold all labels of the record type, because its size sets the width of the rows,
// which has to equal the number of arguments built from the head.
cell divide_record(const arena_array<const Types::label_description*>& labels,
                   const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                   const clause_matrix<view_clause>& pm) {
  // The head may name only some fields. The expanded one is used for both the context and the
  // arguments, so that they have the same columns as the full-width rows.
  const head full = expand_record_head(h);
  const int64_t n = static_cast<int64_t>(labels.size());
  return divide_line([&full](const Context::t& c) { return Context::specialize(full, c); },
                     [scopes](const head& hh, const argument& a, const arguments& rest) {
                       return get_expr_args_record(scopes, hh, a, rest);
                     },
                     [n](const pattern* p, const initial_row& rest) { return get_pat_args_record(n, p, rest); },
                     full, ctx, pm);
}

// ---- Compiling the parts ----

compiled compile_orhandlers(const cell_compiler& compile, const lambda* r, const Jumps::t& total0,
                            const Context::t& ctx, const std::vector<or_handler>& handlers) {
  Jumps::t total = total0;
  for (const or_handler& h : handlers) {
    // Each handler is compiled in the context narrowed to the rows it came from, with the columns
    // of `h.origin` already moved to the examined side.
    const Context::t hctx = Context::select_columns(h.origin, ctx);
    compiled res;
    try {
      res = compile(hctx, h.pm);
    } catch (const Unused&) {
      // No value reaches this handler, but r may still contain jumps to its exit, so the catch is
      // kept with a unit body to give them a target. The summary stays as it was.
      r = make(Lcatch{.body = r,
                      .exit = h.exit,
                      .params = Typing_arena::current().make_list(h.vars),
                      .handler = lambda_unit()});
      continue;
    }
    const int64_t n = ncols(h.origin);
    // `select_columns` moved ncols(h.origin) columns to the left, so the handler's jump contexts
    // are moved back by the same number; otherwise they could not be merged with those in `total`.
    Jumps::t s = Jumps::map([n](const Context::t& c) { return Context::rshift_num(n, c); }, res.second);
    const lambda* raw = raw_action(r);
    if (auto* e = dyn_as<Lexit>(raw)) {
      // The whole term is a jump to some other exit, so this handler is never entered from it:
      // neither its code nor its jumps are added.
      if (e->exit != h.exit) continue;
      // The whole term jumps to this handler: its code replaces it.
      const lambda* t = res.first;
      // Binds the handler's variables to the jump's arguments, last one first, so the first ends
      // up outermost. With variables a, b and arguments x, y the result is `let a = x in let b = y
      // in handler`.
      for (size_t k = h.vars.size(); k-- > 0;) {
        TAVIK_ASSERT(k < e->args.size());
        t = bind_with_value_kind(let_kind::Let_alias, h.vars[k], e->args[k], t);
      }
      // Only the handler's own jumps remain, since the body was nothing but the jump just
      // replaced; the loop ends here, without looking at later handlers.
      return {t, s};
    }
    r = make(Lcatch{.body = r,
                    .exit = h.exit,
                    .params = Typing_arena::current().make_list(h.vars),
                    .handler = res.first});
    // Jumps to h.exit are now caught and must leave the summary before the handler's own are
    // added. Removing after the union would also lose any jump to the same exit made by the
    // handler itself.
    total = Jumps::union_(Jumps::remove(h.exit, total), s);
  }
  return {r, total};
}

// Ties the event at the end of a let chain to the shared cell and counts one more user of it.
// Without a cell the term comes back untouched. The chain must end in an event or a jump; anything
// else is a fatal error.
const lambda* event_branch(std::optional<const repr_cell*> repr, const lambda* l) {
  if (!repr) return l;
  const lambda* whole = l;
  // Through the let-chain to its end.
  std::vector<const Llet*> lets;
  for (;;) {
    if (auto* let = dyn_as<Llet>(l)) {
      lets.push_back(let);
      l = let->body;
      continue;
    }
    break;
  }
  const lambda* out = nullptr;
  // A jump has no event of its own to tie, so the original term is returned whole and the count is
  // not raised.
  if (l->kind == Lexit::kind_v) {
    return whole;
  } else if (auto* ev = dyn_as<Levent>(l)) {
    (*repr)->contents += 1;
    // The event record is copied before its cell is set, leaving the original event term as it was
    // for other places that may hold it.
    event_record e = ev->ev;
    e.repr = repr;
    out = make(Levent{.body = ev->body, .ev = e});
  } else {
    Misc::fatal_error("Matching.event_branch: " + string_of_lam(l));
  }
  // Rebuilds the lets from the innermost outwards around the new event, which restores their
  // order, so each variable is still bound before later lets use it.
  for (auto it = lets.rbegin(); it != lets.rend(); ++it)
    out = make(Llet{.lkind = (*it)->lkind, .vkind = (*it)->vkind, .id = (*it)->id, .arg = (*it)->arg, .body = out});
  return out;
}

}  // namespace tavik::Matching
