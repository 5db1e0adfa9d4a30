/*
 * Walks a typed tree with an iterator whose replaced operations record annotations on the way down
 * and leave the default operations to reach the children. A definition is recorded from the
 * construct around a pattern (a let, a case, a structure item), because the range where its names
 * are visible is known there and not at the pattern itself. A second iterator, which replaces the
 * pattern operation alone, then collects the variables of that pattern. For structure items the
 * range ends where the context behind the iterator's data pointer says, and each module expression
 * puts its own context in place. Records gather in Stypes, so the walk has to finish before the
 * dump.
 */
#include "tavik/typing/typedtree/zqt2annot.h"

#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_types.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/typedtree/envaux.h"
#include "tavik/typing/typedtree/stypes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Zqt2annot {

using namespace Typedtree;

namespace {

// Valid for iterators made by `iterator` only: those of `variables_iterator` keep a Location::t
// behind the same untyped pointer.
const context& context_of(const Tast_iterator::iterator& self) {
  return *static_cast<const context*>(self.data);
}

// From `start` to the end of `scope`, ghost when `scope` is.
Location::t from_to_end(const Lexing::position& start, const Location::t& scope) {
  return {start, scope.end_pos(), scope.ghost()};
}

void record_definition(const Location::t& at, std::string name, const Location::t& scope) {
  Stypes::record(Stypes::Ann_ident{at, std::move(name), Annot::Definition{scope}});
}

std::string name_or_underscore(const std::optional<arena_string>& name) {
  return name ? name->str() : std::string("_");
}

// The environment an identifier is looked up in: a summary-only one is first rebuilt.
const Env::t* lookup_env(const context& c, const Env::t* env) {
  return c.rebuild_env ? Envaux::env_of_only_summary(env) : env;
}

// The use counts as external unless the look-up finds a definition with a real location: a path
// that is not found and a definition with a ghost location both keep the initial External_ref.
void record_ident_use(const context& c, const expression* e, const Texp_ident* id) {
  const std::string name = Path::name(id->path, Oprint::parenthesized_ident);
  const Env::t* env = lookup_env(c, e->exp_env);
  Annot::ident kind = Annot::External_ref{};
  try {
    const Location::t def = Env::find_value_full(id->path, env)->description->val_loc;
    if (!def.ghost()) kind = Annot::Internal_ref{def};
  } catch (const Not_found&) {
  }
  Stypes::record(Stypes::Ann_ident{e->exp_loc, name, kind});
}

// Calls structure_item_rem directly instead of going through the structure_item slot, which has no
// parameter for the items that follow.
void annot_structure(const Tast_iterator::iterator& self, const structure* str) {
  const auto& items = str->str_items;
  for (size_t i = 0; i < items.size(); ++i)
    structure_item_rem(self, items[i], Typing_arena::current().drop(items, i + 1));
}

// Reached for an item visited without its structure, such as a saved part; with no following items
// known, a non-recursive value becomes visible at the item's own end.
void annot_structure_item(const Tast_iterator::iterator& self, const structure_item* item) {
  structure_item_rem(self, item, {});
}

void annot_expr(const Tast_iterator::iterator& self, const expression* e) {
  const expression_desc* d = e->exp_desc;
  switch (d->kind) {
    case Texp_ident::kind_v: record_ident_use(context_of(self), e, as<Texp_ident>(d)); break;
    case Texp_let::kind_v: {
      auto* l = as<Texp_let>(d);
      // A recursive let makes its names visible in the whole expression, bindings included, any
      // other let in the body alone. With the let at 0-30 and its body at 20-30, the ranges are
      // 0-30 and 20-30.
      bind_bindings(l->rec == Asttypes::rec_flag::Rec ? e->exp_loc : l->body->exp_loc, l->bindings);
      break;
    }
    case Texp_function::kind_v: bind_cases(as<Texp_function>(d)->cases); break;
    case Texp_match::kind_v: bind_cases(as<Texp_match>(d)->cases); break;
    case Texp_try::kind_v: bind_cases(as<Texp_try>(d)->cases); break;
    case Texp_letmodule::kind_v: {
      auto* m = as<Texp_letmodule>(d);
      record_definition(m->name.loc, name_or_underscore(m->name.txt), m->body->exp_loc);
      break;
    }
    default: break;
  }
  Stypes::record(Stypes::Ann_expression{e});
  Tast_iterator::expr(self, e);
}

// Records the pattern but not the variables it binds; the enclosing construct has to do that
// through the bind functions.
void annot_pat(const Tast_iterator::iterator& self, const pattern* p) {
  Stypes::record(Stypes::Ann_pattern{classify_pattern_desc(p->pat_desc), p});
  Tast_iterator::pat(self, p);
}

void annot_class_expr(const Tast_iterator::iterator& self, const class_expr* cl) {
  Stypes::record(Stypes::Ann_class{cl});
  Tast_iterator::class_expr(self, cl);
}

void annot_module_expr(const Tast_iterator::iterator& self, const module_expr* m) {
  Stypes::record(Stypes::Ann_module{m});
  // Definitions inside end with this module expression.
  const context inner{m->mod_loc, context_of(self).rebuild_env};
  // `inner` is a local read through a pointer, which is enough because the walk ends before this
  // function returns. For a module expression at 10-50 in a file ending at 100, values defined
  // directly in its structure stay visible up to 50, not 100.
  Tast_iterator::module_expr(iterator(inner), m);
}

// An alias is recorded at the location of the whole aliased pattern, not of its name. The default
// operation comes back here for nested patterns, so variables beneath an alias or a constructor
// are recorded too.
void variables_pat(const Tast_iterator::iterator& self, const pattern* p) {
  const auto& scope = *static_cast<const Location::t*>(self.data);
  if (auto* v = dyn_as<Tpat_var>(p->pat_desc))
    record_definition(p->pat_loc, v->name.txt.str(), scope);
  else if (auto* a = dyn_as<Tpat_alias>(p->pat_desc))
    record_definition(p->pat_loc, a->name.txt.str(), scope);
  Tast_iterator::pat(self, p);
}

}  // namespace

Tast_iterator::iterator variables_iterator(const Location::t& scope) {
  Tast_iterator::iterator it = Tast_iterator::default_iterator;
  it.pat = variables_pat;
  // The cast only fits the untyped data field; the location is read back as const.
  it.data = const_cast<Location::t*>(&scope);
  return it;
}

void bind_variables(const Location::t& scope, const pattern* pat) {
  const Tast_iterator::iterator it = variables_iterator(scope);
  it.pat(it, pat);
}

// One scope serves all the bindings, so the caller has to choose it according to whether they are
// recursive.
void bind_bindings(const Location::t& scope, arena_list<const value_binding*> bindings) {
  for (const value_binding* vb : bindings) bind_variables(scope, vb->vb_pat);
}

void bind_cases(arena_list<const case_*> cases) {
  for (const case_* c : cases) {
    const Location::t& rhs = c->c_rhs->exp_loc;
    // A guard sees the variables of its pattern, so the range then starts at the guard: with a
    // guard at 10-15 and a right-hand side at 19-30 it is 10-30, without the guard 19-30.
    if (c->c_guard)
      bind_variables(from_to_end((*c->c_guard)->exp_loc.start_pos(), rhs), c->c_lhs);
    else
      bind_variables(rhs, c->c_lhs);
  }
}

void record_module_binding(const Location::t& scope, const module_binding* mb) {
  record_definition(mb->mb_name.loc, name_or_underscore(mb->mb_name.txt), scope);
}

// Ranges start at a point that depends on the kind of item and end with the enclosing scope. With
// an item at 0-9, the next at 12 and the scope ending at 40, a recursive value is visible in 12-40
// and also in its own item, so 0-40; a non-recursive one in 12-40, or 9-40 if no item follows; a
// module in 9-40.
void structure_item_rem(const Tast_iterator::iterator& self, const structure_item* item,
                        arena_list<const structure_item*> rem) {
  const Location::t& s = context_of(self).scope;
  const Location::t& loc = item->str_loc;
  const structure_item_desc* d = item->str_desc;
  switch (d->kind) {
    case Tstr_value::kind_v: {
      auto* v = as<Tstr_value>(d);
      if (v->rec == Asttypes::rec_flag::Rec) {
        bind_bindings(from_to_end(loc.start_pos(), s), v->bindings);
      } else {
        const Lexing::position start =
            rem.empty() ? loc.end_pos() : rem.front()->str_loc.start_pos();
        bind_bindings(from_to_end(start, s), v->bindings);
      }
      break;
    }
    case Tstr_module::kind_v:
      record_module_binding(from_to_end(loc.end_pos(), s), as<Tstr_module>(d)->binding);
      break;
    case Tstr_recmodule::kind_v:
      // Each module of a recursive group is visible from the start of the item, since the bindings
      // may refer to one another.
      for (const module_binding* mb : as<Tstr_recmodule>(d)->bindings)
        record_module_binding(from_to_end(loc.start_pos(), s), mb);
      break;
    default: break;
  }
  Stypes::record_phrase(loc);
  Tast_iterator::structure_item(self, item);
}

// Slots not replaced here, such as those for signatures, keep their default operations, which pass
// `it` on to the nodes beneath.
Tast_iterator::iterator iterator(const context& c) {
  Tast_iterator::iterator it = Tast_iterator::default_iterator;
  it.structure = annot_structure;
  it.structure_item = annot_structure_item;
  it.expr = annot_expr;
  it.pat = annot_pat;
  it.class_expr = annot_class_expr;
  it.module_expr = annot_module_expr;
  it.data = const_cast<context*>(&c);
  return it;
}

// The case numbers follow the order of the alternatives in the variant. If that order changes they
// must change too, or std::get throws std::bad_variant_access.
void binary_part(const Tast_iterator::iterator& it, const Zqt_format::binary_part& part) {
  using namespace Zqt_format;
  switch (part.index()) {
    case 0: it.structure(it, std::get<Partial_structure>(part).str); break;
    case 1: it.structure_item(it, std::get<Partial_structure_item>(part).item); break;
    case 2: it.expr(it, std::get<Partial_expression>(part).exp); break;
    case 3: it.pat(it, std::get<Partial_pattern>(part).pat); break;
    case 4: it.class_expr(it, std::get<Partial_class_expr>(part).cl); break;
    case 5: it.signature(it, std::get<Partial_signature>(part).sg); break;
    case 6: it.signature_item(it, std::get<Partial_signature_item>(part).item); break;
    default: it.module_type(it, std::get<Partial_module_type>(part).mty); break;
  }
}

void gen_annot(const std::optional<std::string>& target,
               const std::optional<std::string>& sourcefile, bool use_summaries,
               const Zqt_format::binary_annots& annots) {
  // Without annotations nothing would be recorded: the walk and its look-ups are skipped.
  if (!Clflags::annotations) return Stypes::dump(target);
  // `it` points to `top`, so `top` has to stay alive until the last part is walked.
  const context top{sourcefile ? Location::in_file(*sourcefile) : Location::none, use_summaries};
  const Tast_iterator::iterator it = iterator(top);
  if (const auto* impl = std::get_if<Zqt_format::Implementation>(&annots)) {
    it.structure(it, impl->str);
    Stypes::dump(target);
  } else if (const auto* partial = std::get_if<Zqt_format::Partial_implementation>(&annots)) {
    // The parts share one iterator and one dump, so their annotations end up in the same output.
    for (const Zqt_format::binary_part& p : partial->parts) binary_part(it, p);
    Stypes::dump(target);
  }
}

}  // namespace tavik::Zqt2annot
