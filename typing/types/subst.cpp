/*
 * Applies substitutions of type, module and module type paths to types, declarations and
 * signatures. A substitution is an immutable record: the builders return changed copies, and
 * compose joins two into one. Types are copied as graphs by typexp, with a copy_scope that
 * remembers which nodes already have a copy, so sharing and cycles survive within one scope.
 * Signatures are substituted lazily, by recording a pending substitution that is carried out one
 * level at a time when forced, or eagerly by signature_eager, which makes identifiers and nodes in
 * the same order. init must run before copies for saving, as they use the saving_id counter and
 * the location eraser it sets up.
 */
#include "tavik/typing/types/subst.h"

#include <string_view>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Subst {

using namespace Types;
using Btype::For_copy::copy_scope;

namespace {

using Typing_arena::arena;

const t identity_record{};

// The last saving id given; -1 after a reset.
Local_store::cell<int64_t> saving_id;

// The descriptions every saved unnamed variable shares.
constexpr Tvar unnamed_var{};
constexpr Tunivar unnamed_univar{};

// A copy of the default mapper whose locations are all Location::none; built at start-up.
Ast_mapper::mapper location_eraser;

// The starting value of type_function_applier_ref. Copying a constructor that is bound to a type
// function before another applier is assigned there ends in this assertion.
Types::type_expr* applier_placeholder(arena_list<Types::type_expr*>, Types::type_expr*,
                                      arena_list<Types::type_expr*>) {
  TAVIK_ASSERT(false);
  return nullptr;
}

// The builders end here: the changed record is a new one in the arena, and the record it came from
// stays valid for signatures still waiting on it.
const t* with(const t& s) { return arena().make<t>(s); }

// f of each element, in order, as a list in the current arena.
template <class T, class F, class U = std::decay_t<std::invoke_result_t<F&, const T&>>>
arena_list<U> map_in_order(arena_list<T> l, F&& f) {
  // The explicit loop fixes the order of the calls to f, which matters because f may hand out
  // saving ids or fresh identifiers. The storage is raw, so each element is constructed in place
  // instead of assigned.
  U* p = arena().list_storage<U>(l.size());
  for (size_t i = 0; i < l.size(); ++i) new (p + i) U(f(l[i]));
  return arena_list<U>::of_storage(p);
}

// Each call makes a new cell, so a copied constructor starts with no remembered expansions and
// shares no mutable memo with its source.
abbrev_memo_cell* empty_memo() {
  return arena().make<abbrev_memo_cell>(constant_node<Memo_empty>());
}

}  // namespace

// Recognised by address: compose and subst_lazy_signature compare pointers with it. Another record
// with empty maps works as a substitution but misses those shortcuts.
const t* const identity = &identity_record;
type_function_applier type_function_applier_ref = applier_placeholder;

// ---- Builders ----

const t* add_type_path(const Path::t* p, const Path::t* np, const t* s) {
  // Only the copy's map gets the new binding. Adding to identity, for example, gives a record with
  // one type binding and leaves identity empty.
  t r = *s;
  r.type_map = s->type_map.add(p, arena().make(Replace_path{.path = np}));
  return with(r);
}
const t* add_type(const Ident::t* id, const Path::t* np, const t* s) {
  return add_type_path(Path::ident(id), np, s);
}
const t* add_type_function(const Path::t* p, arena_list<Types::type_expr*> params,
                           Types::type_expr* body, const t* s) {
  t r = *s;
  // The parameters and body are stored as given. They are applied in copied_desc, to arguments
  // that have already been substituted; asking for p as a path afterwards fails the assertion in
  // own_type_path.
  r.type_map = s->type_map.add(p, arena().make(Type_function{.params = params, .body = body}));
  return with(r);
}
const t* add_module_path(const Path::t* p, const Path::t* np, const t* s) {
  t r = *s;
  r.module_map = s->module_map.add(p, np);
  return with(r);
}
const t* add_module(const Ident::t* id, const Path::t* np, const t* s) {
  return add_module_path(Path::ident(id), np, s);
}
const t* add_modtype_path(const Path::t* p, const module_type* mty, const t* s) {
  t r = *s;
  // Any module type may be bound here, but modtype_path accepts only a binding to another name and
  // stops with a fatal error on the rest. So a path used in a package type must not be bound to,
  // say, a signature.
  r.modtype_map = s->modtype_map.add(p, mty);
  return with(r);
}
const t* add_modtype(const Ident::t* id, const module_type* mty, const t* s) {
  return add_modtype_path(Path::ident(id), mty, s);
}
const t* for_saving(const t* s) {
  t r = *s;
  // From here on copied nodes take negative ids from newpersty, variables are always copied, and
  // loc and attrs drop what the command-line flags do not keep. compose keeps the flag if either
  // side has it.
  r.for_saving = true;
  return with(r);
}
const t* change_locs(const t* s, const Location::t& loc) {
  t r = *s;
  // The location is copied into the arena, so the record does not depend on the lifetime of the
  // caller's reference.
  r.loc_override = arena().make<Location::t>(loc);
  return with(r);
}
void reset_for_saving() { *saving_id = -1; }

// ---- Paths ----

const Path::t* module_path(const t* s, const Path::t* p) {
  // The whole path is looked up before its parts, so a binding of M.P wins over one of M. With
  // only M bound to N, M.P.Q is rebuilt from the inside out as N.P.Q.
  if (const Path::t* const* q = s->module_map.find_opt(p)) return *q;
  switch (p->kind) {
    case Path::Path_ident::kind_v: return p;
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      const Path::t* prefix = module_path(s, d->prefix);
      // An unchanged path is returned as the same pointer, which saves a node and lets callers
      // detect that nothing happened by comparing pointers.
      return prefix == d->prefix ? p : Path::dot(prefix, d->name);
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      const Path::t* f = module_path(s, a->functor);
      const Path::t* x = module_path(s, a->argument);
      return f == a->functor && x == a->argument ? p : Path::apply(f, x);
    }
  }
  Layout::bad_kind();
}

namespace {
// The dot of prefix p under module_path, or `fatal` for an application.
const Path::t* dotted_path(const t* s, const Path::t* p, const char* fatal) {
  // Unlike module_path this does not look up p itself; the callers have already done so and found
  // no binding. Only the prefix is a module path and goes through the module map.
  switch (p->kind) {
    case Path::Path_ident::kind_v: return p;
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      const Path::t* prefix = module_path(s, d->prefix);
      return prefix == d->prefix ? p : Path::dot(prefix, d->name);
    }
    case Path::Path_apply::kind_v: Misc::fatal_error(fatal);
  }
  Layout::bad_kind();
}

// p's own binding in the type map, r (null when unbound), as a path.
const Path::t* own_type_path(const t* s, const Path::t* p, const type_replacement* const* r) {
  if (!r) return dotted_path(s, p, "Subst.type_path");
  auto* rp = dyn_as<Replace_path>(*r);
  // A type function has no path to give. Callers that may meet one must ask
  // to_subst_by_type_function first, as the row and object names do, or handle it beforehand as
  // copied_desc does.
  TAVIK_ASSERT(rp != nullptr);
  return rp->path;
}

// Looks p up as a plain type, without the classification done in type_path_found, which uses it
// for the type part of a constructor path.
const Path::t* plain_type_path(const t* s, const Path::t* p) {
  return own_type_path(s, p, s->type_map.find_opt(p));
}
}  // namespace

const Path::t* modtype_path(const t* s, const Path::t* p) {
  if (const module_type* const* m = s->modtype_map.find_opt(p)) {
    // Only a renaming has a path to return; a name bound to a signature, functor or alias cannot
    // stay a path.
    if (auto* i = dyn_as<Mty_ident>(*m)) return i->path;
    Misc::fatal_error("Subst.modtype_path");
  }
  return dotted_path(s, p, "Subst.modtype_path");
}

namespace {
// type_path, given what the type map binds p itself to (looked up by the caller).
const Path::t* type_path_found(const t* s, const Path::t* p, const type_replacement* const* r) {
  // The common paths first, without classifying them: an identifier is regular or a local
  // extension, both p's own binding, and a dot whose name is no constructor's is regular.
  const bool own_binding =
      p->kind == Path::Path_ident::kind_v ||
      (p->kind == Path::Path_dot::kind_v && !Path::is_uident(as<Path::Path_dot>(p)->name));
  if (own_binding) return own_type_path(s, p, r);
  // The type part of a constructor path is substituted as a type and the constructor name put
  // back: with t bound to M.u, t.C becomes M.u.C. An extension constructor hangs from a module
  // instead, so its prefix goes through the module map.
  Path::typath tp = Path::constructor_typath(p);
  if (auto* c = std::get_if<Path::Constructor>(&tp))
    return Path::dot(plain_type_path(s, c->type_path), c->name);
  if (auto* e = std::get_if<Path::Extension>(&tp))
    return Path::dot(module_path(s, e->module_path), e->name);
  return own_type_path(s, p, r);  // any other regular path
}
}  // namespace

// The lookup is done here and passed on; copied_desc calls type_path_found directly because it has
// already looked the path up to test for a type function.
const Path::t* type_path(const t* s, const Path::t* p) {
  return type_path_found(s, p, s->type_map.find_opt(p));
}

bool to_subst_by_type_function(const t* s, const Path::t* p) {
  const type_replacement* const* r = s->type_map.find_opt(p);
  return r && (*r)->kind == Type_function::kind_v;
}

// ---- Support ----

Location::t loc(const t* s, const Location::t& l) {
  // An override wins even when saving, so a record with both set gives the override and not
  // Location::none.
  if (s->loc_override) return *s->loc_override;
  if (s->for_saving && !Clflags::keep_locs) return Location::none;
  return l;
}

// The comparison is on the whole name, so an attribute whose name merely begins with one of these
// is kept.
bool is_not_doc(const Parsetree::attribute* a) {
  std::string_view n = a->attr_name.txt;
  return !(n == "tavik.doc" || n == "tavik.text" || n == "doc" || n == "text");
}

Types::attributes attrs(const t* s, Types::attributes a) {
  const bool drop_docs = s->for_saving && !Clflags::keep_docs;
  const bool erase_locs = s->for_saving && !Clflags::keep_locs;
  // With nothing to drop or erase, the caller's list itself is returned and no node is made.
  if (!drop_docs && !erase_locs) return a;
  std::vector<const Parsetree::attribute*> kept;
  kept.reserve(a.size());
  for (const Parsetree::attribute* x : a)
    if (!drop_docs || is_not_doc(x)) kept.push_back(x);
  if (erase_locs) {
    // The mapper builds new syntax nodes, and this scope sends them to the typing arena, where the
    // list that points to them is made too.
    Ast_helper::arena_scope in_typing_arena(arena());
    // The mapper is passed to itself so that the nested nodes it visits also go through the
    // overridden location function, not just the attribute at the top.
    for (const Parsetree::attribute*& x : kept) x = location_eraser.attribute(location_eraser, x);
  } else if (kept.size() == a.size()) {
    // No location was touched and no attribute dropped, so the list given is still right and is
    // not copied.
    return a;
  }
  return arena().make_list(kept);
}

Types::type_expr* newpersty(const type_desc* desc) {
  // The counter is lowered before use: after a reset to -1 the ids run -2, -3 and so on. They stay
  // below zero, which is how typexp_start later tells read-back variables from those of the graph
  // being built.
  int64_t id = --*saving_id;
  return Writable_node::create(desc, Btype::generic_level, 0, id);
}

const type_desc* norm(const type_desc* d) {
  // Unnamed variables are all alike in their description, so saved ones point to one shared
  // constant; a named variable keeps its own description, and with it the name.
  if (auto* v = dyn_as<Tvar>(d); v && !v->name) return &unnamed_var;
  if (auto* u = dyn_as<Tunivar>(d); u && !u->name) return &unnamed_univar;
  return d;
}

// ---- Copying types ----

namespace {

// typexp as a function object, for map_in_order and the copying helpers of Btype. It refers to the
// scope without owning it, so it must not outlive the with_scope call that made the scope.
struct copier {
  copy_scope& scope;
  const t* s;
  Types::type_expr* operator()(Types::type_expr* ty) const { return typexp(scope, s, ty); }
};

// An object or variant whose row is a "#row" constructor names the type without the suffix.
const type_desc* fixed_row_desc(const t* s, Types::type_expr* tm) {
  auto* c = dyn_as<Tconstr>(get_desc(tm));
  const Path::Path_dot* d = c ? dyn_as<Path::Path_dot>(c->path) : nullptr;
  // The row constructor's path must be a dot, since the suffix is taken off the name after it.
  TAVIK_ASSERT(d != nullptr);
  std::string_view name = d->name;
  // Drops the four characters of the suffix: \"point#row\" has 9, so the first 5 are kept and the
  // type point under the same prefix is what gets substituted.
  const Path::t* p = Path::dot(d->prefix, name.substr(0, name.size() - 4));
  return make_desc(Tconstr{.path = type_path(s, p), .args = c->args, .abbrev = empty_memo()});
}

const type_desc* variant_desc(const copier& copy, Types::type_expr* ty, const Tvariant* v,
                              Types::type_expr* stub) {
  // The row variable needs care because several variant types can share it. The first one reached
  // copies it and records its own stub beside the copy; any later one in the same scope finds that
  // record and links to the same result.
  const t* s = copy.s;
  const row_desc* row = v->row;
  Types::type_expr* more = repr(row_more(row));
  const type_desc* md = more->desc;
  auto* ms = dyn_as<Tsubst>(md);
  if (ms && ms->other) {
    // Already reached through its row variable: the copy is the other one's.
    Btype::redirect_to_copy(copy.scope, ty, *ms->other);
    return make_desc(Tlink{.type = *ms->other});
  }
  // Whether the row variable gets a copy of its own. A row variable that is not generalised, in an
  // open row outside saving, stays shared between source and copy, and copy_row is told so by
  // !dup.
  const bool dup = s->for_saving || more->level == Btype::generic_level || Btype::static_row(row) ||
                   Btype::is_Tconstr(more);
  Types::type_expr* more2 = nullptr;
  switch (md->kind) {
    // A mark without a second part means the variable was copied on its own, outside a variant, so
    // that copy is reused.
    case Tsubst::kind_v: more2 = ms->type; break;
    case Tconstr::kind_v:
    case Tnil::kind_v: more2 = copy(more); break;
    case Tvar::kind_v:
    case Tunivar::kind_v:
      // Saving always makes a new variable, with a negative id. Otherwise only an ordinary
      // variable is duplicated, and a universal one stays shared, as in typexp_start.
      if (s->for_saving)
        more2 = newpersty(norm(md));
      else if (dup && md->kind == Tvar::kind_v)
        more2 = newty3(Btype::generic_level, 0, md);
      else
        more2 = more;
      break;
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tobject::kind_v:
    case Tfield::kind_v:
    case Tlink::kind_v:
    case Tvariant::kind_v:
    case Tpoly::kind_v:
    case Tpackage::kind_v: TAVIK_ASSERT(false);
  }
  // Recorded before copy_row copies the types of the tags, because one of them may lead back to
  // this row variable. The stub passed here is what the test of ms->other reads on such a visit.
  Btype::redirect_to_copy(copy.scope, more, more2, stub);
  const row_desc* row2 = Btype::copy_row(copy, true, row, !dup, more2);
  if (std::optional<const abbrev_name*> name = row2->row_name) {
    std::optional<const abbrev_name*> renamed;
    // A name whose type is replaced by a type function is dropped: there is no path left to call
    // it by, and type_path would fail its assertion on it.
    if (!to_subst_by_type_function(s, (*name)->path))
      renamed =
          arena().make(abbrev_name{.path = type_path(s, (*name)->path), .args = (*name)->args});
    // The name is set on row2 with the arguments row2 already holds, not with those of the source
    // row.
    row2 = set_row_name(row2, renamed);
  }
  return make_desc(Tvariant{.row = row2});
}

const type_desc* copied_desc(const copier& copy, Types::type_expr* ty, const type_desc* d,
                             Types::type_expr* stub) {
  const t* s = copy.s;
  switch (d->kind) {
    case Tconstr::kind_v: {
      auto* c = as<Tconstr>(d);
      arena_list<Types::type_expr*> args;  // a constant constructor's stays empty
      // The arguments are copied before the type map is consulted, so a type function receives
      // substituted arguments.
      if (!c->args.empty()) args = map_in_order(c->args, copy);
      const type_replacement* const* r = s->type_map.find_opt(c->path);
      // With t bound to parameter 'a and body 'a list, the node int t becomes a link to what the
      // applier makes of that body with int for 'a. The stub may already be referred to from
      // elsewhere, which is why it is linked and not replaced.
      if (r)
        if (auto* f = dyn_as<Type_function>(*r))
          return make_desc(Tlink{.type = type_function_applier_ref(f->params, f->body, args)});
      return make_desc(Tconstr{
          .path = type_path_found(s, c->path, r), .args = args, .abbrev = empty_memo()});
    }
    case Tpackage::kind_v: {
      auto* p = as<Tpackage>(d);
      // The path of a package must still be a path afterwards, so modtype_path stops with a fatal
      // error if it is bound to anything but a name.
      return make_desc(Tpackage{.path = modtype_path(s, p->path),
                                .constraints = map_in_order(p->constraints, [&](const auto& c) {
                                  return std::pair<const Longident::t*, Types::type_expr*>(
                                      c.first, copy(c.second));
                                })});
    }
    case Tobject::kind_v: {
      auto* o = as<Tobject>(d);
      // The fields come before the arguments of the name, which fixes the order in which saving
      // ids are given.
      Types::type_expr* fields = copy(o->fields);
      std::optional<const abbrev_name*> name;
      if (std::optional<const abbrev_name*> n = o->name->contents;
          n && !to_subst_by_type_function(s, (*n)->path))
        name = arena().make(
            abbrev_name{.path = type_path(s, (*n)->path), .args = map_in_order((*n)->args, copy)});
      // The name sits in a mutable cell, so the copy gets one of its own; setting the name of one
      // object then leaves the other's alone.
      return make_desc(Tobject{.fields = fields, .name = arena().make<object_name_cell>(name)});
    }
    case Tvariant::kind_v: return variant_desc(copy, ty, as<Tvariant>(d), stub);
    case Tfield::kind_v:  // left to Btype::copy_field_chain by typexp_start
    case Tnil::kind_v:
    case Tvar::kind_v:
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tlink::kind_v:
    case Tsubst::kind_v:
    case Tunivar::kind_v:
    case Tpoly::kind_v: break;
  }
  return Btype::copy_type_desc(copy, d);
}

// typexp, but for a field, whose stub it makes and leaves to Btype::copy_field_chain.
Btype::field_copy_start typexp_start(copy_scope& scope, const t* s, Types::type_expr* ty0) {
  // Types can nest deeply and each level comes back here through copier, so the stack is checked
  // at each node.
  check_stack();
  Types::type_expr* ty = repr(ty0);
  const type_desc* d = ty->desc;
  if (d->kind == Tvar::kind_v || d->kind == Tunivar::kind_v) {
    // Variables of the graph being built are shared by source and copy; read-back ones
    // (negative ids) are always copied.
    if (!s->for_saving && ty->id >= 0) return {ty0, nullptr};
    // Outside saving the new variable keeps its level and description. Recording it makes the next
    // occurrence of the variable in this scope give the same copy, so 'a -> 'a does not become 'a
    // -> 'b.
    Types::type_expr* copy = s->for_saving ? newpersty(norm(d)) : newty3(ty->level, 0, d);
    Btype::redirect_to_copy(scope, ty, copy);
    return {copy, nullptr};
  }
  // A node already met in this scope. Returning its copy is what keeps shared nodes shared and
  // ends the recursion on cyclic types.
  if (auto* st = dyn_as<Tsubst>(d)) return {st->type, nullptr};
  if (auto* f = dyn_as<Tfield>(d); f && !s->for_saving && f->name == Btype::dummy_method &&
                                   field_kind_repr(f->kind) != field_kind_view::Fabsent &&
                                   ty->level < Btype::generic_level)
    return {ty0, nullptr};  // the self type of an object not yet generalised
  // Only an object or a variant has a row other than itself, so only they can be fixed rows.
  Types::type_expr* tm = ty;
  bool fixed_row = false;
  if (d->kind == Tobject::kind_v || d->kind == Tvariant::kind_v) {
    tm = Btype::row_of_type(ty);
    fixed_row = Btype::is_constr_row(false, tm);
  }
  // The stub starts as an unnamed variable and is registered before anything below ty is copied. A
  // cycle back to ty then finds the stub; registered later, the copy would never end. Its
  // description is filled in at the end.
  Types::type_expr* stub = s->for_saving ? newpersty(&unnamed_var)
                                         : newty3(Btype::generic_level, ty->scope, &unnamed_var);
  Btype::redirect_to_copy(scope, ty, stub);
  // A field is returned unfinished, with its stub still a variable; the caller must have
  // copy_field_chain complete it. A chain of methods is thus driven from typexp and not by one
  // nested call per method.
  if (auto* f = dyn_as<Tfield>(d)) return {stub, f};
  const copier copy{scope, s};
  const type_desc* nd = fixed_row ? fixed_row_desc(s, tm) : copied_desc(copy, ty, d, stub);
  Writable_node::set_stub_desc(stub, nd);
  return {stub, nullptr};
}

}  // namespace

Types::type_expr* typexp(copy_scope& scope, const t* s, Types::type_expr* ty0) {
  Btype::field_copy_start start = typexp_start(scope, s, ty0);
  // No pending field means the copy is complete and can be returned directly.
  if (!start.field) return start.copy;
  return Btype::copy_field_chain(
      start, [&](Types::type_expr* ty) { return typexp_start(scope, s, ty); },
      [&](Types::type_expr* stub, const Tfield* f, Types::type_expr* rest) {
        // Absent methods disappear from the copy.
        Writable_node::set_stub_desc(stub, field_kind_repr(f->kind) == field_kind_view::Fabsent
                                               ? make_desc(Tlink{.type = rest})
                                               : Btype::copy_field_desc(copier{scope, s}, f, rest));
      });
}

// Each call has its own scope, so a variable shared by two types copied by separate calls can end
// up as two variables. To keep such a link, call typexp on both with one scope.
Types::type_expr* type_expr(const t* s, Types::type_expr* ty) {
  return Btype::with_scope([&](copy_scope& scope) { return typexp(scope, s, ty); });
}

// ---- Declarations ----
//
// Parts are rebuilt in a fixed order, which fixes the order of saving ids.

namespace {
std::optional<Types::type_expr*> copy_opt(copy_scope& scope, const t* s,
                                          std::optional<Types::type_expr*> ty) {
  if (!ty) return std::nullopt;
  return typexp(scope, s, *ty);
}
arena_list<Types::type_expr*> copy_list(copy_scope& scope, const t* s,
                                        arena_list<Types::type_expr*> l) {
  return map_in_order(l, copier{scope, s});
}
}  // namespace

const Types::label_declaration* label_declaration(copy_scope& scope, const t* s,
                                                  const Types::label_declaration* d) {
  // Starts from a whole copy of the declaration, so a field that is not assigned below keeps its
  // value. The other declaration functions work the same way.
  Types::label_declaration r = *d;
  r.ld_attributes = attrs(s, d->ld_attributes);
  r.ld_loc = loc(s, d->ld_loc);
  r.ld_type = typexp(scope, s, d->ld_type);
  return arena().make(std::move(r));
}

const Types::constructor_arguments* constructor_arguments(copy_scope& scope, const t* s,
                                                          const Types::constructor_arguments* a) {
  switch (a->kind) {
    case Args_tuple::kind_v:
      // The kind of arguments is preserved. Inline records go through label_declaration, so their
      // labels get the same treatment of locations and attributes as those of a record type.
      return arena().make(Args_tuple{.types = copy_list(scope, s, as<Args_tuple>(a)->types)});
    case Args_record::kind_v:
      return arena().make(
          Args_record{.labels = map_in_order(as<Args_record>(a)->labels, [&](auto* l) {
                        return label_declaration(scope, s, l);
                      })});
  }
  Layout::bad_kind();
}

const Types::constructor_declaration* constructor_declaration(
    copy_scope& scope, const t* s, const Types::constructor_declaration* d) {
  Types::constructor_declaration r = *d;
  r.cd_attributes = attrs(s, d->cd_attributes);
  r.cd_loc = loc(s, d->cd_loc);
  // The result type is copied before the arguments. They share the scope, so a variable that
  // occurs in both remains one variable.
  r.cd_res = copy_opt(scope, s, d->cd_res);
  r.cd_args = constructor_arguments(scope, s, d->cd_args);
  return arena().make(std::move(r));
}

const Types::type_declaration* type_declaration_(copy_scope& scope, const t* s,
                                                 const Types::type_declaration* d) {
  Types::type_declaration r = *d;
  r.type_attributes = attrs(s, d->type_attributes);
  r.type_loc = loc(s, d->type_loc);
  r.type_manifest = copy_opt(scope, s, d->type_manifest);
  // Abstract and open kinds hold nothing to substitute, so r keeps the source's kind node.
  switch (d->type_kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: break;
    case Type_record::kind_v: {
      auto* k = as<Type_record>(d->type_kind);
      r.type_kind = arena().make(Type_record{
          .labels =
              map_in_order(k->labels, [&](auto* l) { return label_declaration(scope, s, l); }),
          .repr = k->repr});
      break;
    }
    case Type_variant::kind_v: {
      auto* k = as<Type_variant>(d->type_kind);
      r.type_kind = arena().make(Type_variant{
          .cstrs =
              map_in_order(k->cstrs, [&](auto* c) { return constructor_declaration(scope, s, c); }),
          .repr = k->repr});
      break;
    }
  }
  // The parameters come last but are not detached from the rest: a variable already copied for the
  // manifest or a label is found in the scope, and the parameter becomes that same node.
  r.type_params = copy_list(scope, s, d->type_params);
  // These two are reset whatever the source says, so the copy is an ordinary declaration with the
  // lowest expansion scope.
  r.type_is_newtype = false;
  r.type_expansion_scope = Btype::lowest_level;
  return arena().make(std::move(r));
}

const Types::class_signature* class_signature(copy_scope& scope, const t* s,
                                              const Types::class_signature* sign) {
  Types::class_signature r = *sign;
  // Only the types change. The keys and their order stay the same, so the list of bindings can be
  // replaced as a whole without rebuilding the map.
  r.csig_meths.bindings = map_in_order(sign->csig_meths.bindings, [&](const auto& b) {
    auto [priv, virt, ty] = b.second;
    return std::pair(b.first, method_info(priv, virt, typexp(scope, s, ty)));
  });
  r.csig_vars.bindings = map_in_order(sign->csig_vars.bindings, [&](const auto& b) {
    auto [mut, virt, ty] = b.second;
    return std::pair(b.first, instance_variable(mut, virt, typexp(scope, s, ty)));
  });
  // The self row and self type are copied in the scope of the methods, so where a method type
  // mentions self, the copy refers to the copied self.
  r.csig_self_row = typexp(scope, s, sign->csig_self_row);
  r.csig_self = typexp(scope, s, sign->csig_self);
  return arena().make(std::move(r));
}

const Types::class_type* class_type(copy_scope& scope, const t* s, const Types::class_type* cty) {
  switch (cty->kind) {
    case Cty_constr::kind_v: {
      auto* c = as<Cty_constr>(cty);
      // Computed as separate steps to fix the order: path, arguments, then the expansion, which is
      // itself a class type and is substituted by recursion.
      const Path::t* p = type_path(s, c->path);
      arena_list<Types::type_expr*> args = copy_list(scope, s, c->args);
      return arena().make(
          Cty_constr{.path = p, .args = args, .abbrev = class_type(scope, s, c->abbrev)});
    }
    case Cty_signature::kind_v:
      return arena().make(
          Cty_signature{.sign = class_signature(scope, s, as<Cty_signature>(cty)->sign)});
    case Cty_arrow::kind_v: {
      auto* a = as<Cty_arrow>(cty);
      // The result is copied before the argument, so a chain of arrows is copied from its
      // innermost result outwards.
      const Types::class_type* res = class_type(scope, s, a->res);
      return arena().make(
          Cty_arrow{.label = a->label, .arg = typexp(scope, s, a->arg), .res = res});
    }
  }
  Layout::bad_kind();
}

const Types::class_declaration* class_declaration_(copy_scope& scope, const t* s,
                                                   const Types::class_declaration* d) {
  Types::class_declaration r = *d;
  r.cty_attributes = attrs(s, d->cty_attributes);
  r.cty_loc = loc(s, d->cty_loc);
  // The type of new, the class type and the parameters share one scope, so a class parameter stays
  // the same variable in all three.
  r.cty_new = copy_opt(scope, s, d->cty_new);
  r.cty_path = type_path(s, d->cty_path);
  r.cty_type = class_type(scope, s, d->cty_type);
  r.cty_params = copy_list(scope, s, d->cty_params);
  return arena().make(std::move(r));
}

const Types::class_type_declaration* cltype_declaration_(copy_scope& scope, const t* s,
                                                         const Types::class_type_declaration* d) {
  Types::class_type_declaration r = *d;
  r.clty_attributes = attrs(s, d->clty_attributes);
  r.clty_loc = loc(s, d->clty_loc);
  r.clty_path = type_path(s, d->clty_path);
  r.clty_type = class_type(scope, s, d->clty_type);
  r.clty_params = copy_list(scope, s, d->clty_params);
  return arena().make(std::move(r));
}

const Types::value_description* value_description_(copy_scope& scope, const t* s,
                                                   const Types::value_description* d) {
  Types::value_description r = *d;
  r.val_attributes = attrs(s, d->val_attributes);
  r.val_loc = loc(s, d->val_loc);
  r.val_type = typexp(scope, s, d->val_type);
  return arena().make(std::move(r));
}

// The location is erased for saving whatever the settings, and never overridden.
const Types::extension_constructor* extension_constructor_(copy_scope& scope, const t* s,
                                                           const Types::extension_constructor* d) {
  Types::extension_constructor r = *d;
  r.ext_attributes = attrs(s, d->ext_attributes);
  r.ext_ret_type = copy_opt(scope, s, d->ext_ret_type);
  r.ext_args = constructor_arguments(scope, s, d->ext_args);
  r.ext_type_params = copy_list(scope, s, d->ext_type_params);
  r.ext_type_path = type_path(s, d->ext_type_path);
  // This is the one place where for_saving alone decides, without asking Clflags::keep_locs as loc
  // does.
  if (s->for_saving) r.ext_loc = Location::none;
  return arena().make(std::move(r));
}

namespace {
// Gives one declaration a scope of its own: its parts keep their shared variables, while nothing
// links them to declarations copied by other calls. The functions with a trailing underscore take
// the scope from the caller, for the items of one signature.
template <class D, class F>
const D* in_own_scope(F inner, const t* s, const D* d) {
  return Btype::with_scope([&](copy_scope& scope) { return inner(scope, s, d); });
}
}  // namespace

const Types::type_declaration* type_declaration(const t* s, const Types::type_declaration* d) {
  return in_own_scope(type_declaration_, s, d);
}
const Types::value_description* value_description(const t* s, const Types::value_description* d) {
  return in_own_scope(value_description_, s, d);
}
const Types::extension_constructor* extension_constructor(const t* s,
                                                          const Types::extension_constructor* d) {
  return in_own_scope(extension_constructor_, s, d);
}
const Types::class_declaration* class_declaration(const t* s, const Types::class_declaration* d) {
  return in_own_scope(class_declaration_, s, d);
}
const Types::class_type_declaration* cltype_declaration(const t* s,
                                                        const Types::class_type_declaration* d) {
  return in_own_scope(cltype_declaration_, s, d);
}
const Types::class_type* class_type(const t* s, const Types::class_type* cty) {
  return Btype::with_scope([&](copy_scope& scope) { return class_type(scope, s, cty); });
}

namespace {
// An item of kind To with the identifier (unless another is given) and flags of i and the given
// declaration: the same item between the plain and the lazy forms, or rebuilt in the same form.
template <class To, class From, class D>
const To* item_with(const From* i, D decl, const Ident::t* id = nullptr) {
  To r;
  r.id = id ? id : i->id;
  r.vis = i->vis;
  // The requires tests are settled at compile time on the kind of item: a status or presence is
  // copied only where the item has such a field. The payload is called ext in extension items and
  // decl in the others, hence the last test.
  if constexpr (requires { r.rec; }) r.rec = i->rec;
  if constexpr (requires { r.status; }) r.status = i->status;
  if constexpr (requires { r.presence; }) r.presence = i->presence;
  if constexpr (requires { r.ext; })
    r.ext = decl;
  else
    r.decl = decl;
  return arena().make(std::move(r));
}
}  // namespace

// ---- Into the lazy forms ----

const lazy_module_type* lazy_modtype(const module_type* mty) {
  // Changes the form only and substitutes nothing. A signature is wrapped whole as eager content,
  // so its items are not visited here and the cost does not grow with their number.
  switch (mty->kind) {
    case Mty_ident::kind_v: return arena().make(Lmty_ident{.path = as<Mty_ident>(mty)->path});
    case Mty_signature::kind_v:
      return arena().make(Lmty_signature{.sig = of_signature(as<Mty_signature>(mty)->sig)});
    case Mty_functor::kind_v: {
      auto* f = as<Mty_functor>(mty);
      const lazy_functor_parameter* param = constant_node<Lparam_unit>();
      if (auto* n = dyn_as<Param_named>(f->param))
        param = arena().make(Lparam_named{.id = n->id, .mty = lazy_modtype(n->mty)});
      return arena().make(Lmty_functor{.param = param, .res = lazy_modtype(f->res)});
    }
    case Mty_alias::kind_v: return arena().make(Lmty_alias{.path = as<Mty_alias>(mty)->path});
  }
  Layout::bad_kind();
}

const lazy_module_declaration* lazy_module_decl(const Types::module_declaration* md) {
  return arena().make(lazy_module_declaration{.mdl_type = lazy_modtype(md->md_type),
                                              .mdl_attributes = md->md_attributes,
                                              .mdl_loc = md->md_loc,
                                              .mdl_uid = md->md_uid});
}

const lazy_modtype_declaration* lazy_modtype_decl(const Types::modtype_declaration* mtd) {
  std::optional<const lazy_module_type*> mty;
  if (mtd->mtd_type) mty = lazy_modtype(*mtd->mtd_type);
  return arena().make(lazy_modtype_declaration{.mtdl_type = mty,
                                               .mtdl_attributes = mtd->mtd_attributes,
                                               .mtdl_loc = mtd->mtd_loc,
                                               .mtdl_uid = mtd->mtd_uid});
}

// Only modules and module types have a lazy form of their declaration. The other kinds get a new
// item around the same declaration node.
const lazy_sig_item* lazy_signature_item(const Types::signature_item* item) {
  switch (item->kind) {
    case Sig_value::kind_v:
      return item_with<Lsig_value>(as<Sig_value>(item), as<Sig_value>(item)->decl);
    case Sig_type::kind_v:
      return item_with<Lsig_type>(as<Sig_type>(item), as<Sig_type>(item)->decl);
    case Sig_typext::kind_v:
      return item_with<Lsig_typext>(as<Sig_typext>(item), as<Sig_typext>(item)->ext);
    case Sig_module::kind_v:
      return item_with<Lsig_module>(as<Sig_module>(item),
                                    lazy_module_decl(as<Sig_module>(item)->decl));
    case Sig_modtype::kind_v:
      return item_with<Lsig_modtype>(as<Sig_modtype>(item),
                                     lazy_modtype_decl(as<Sig_modtype>(item)->decl));
    case Sig_class::kind_v:
      return item_with<Lsig_class>(as<Sig_class>(item), as<Sig_class>(item)->decl);
    case Sig_class_type::kind_v:
      return item_with<Lsig_class_type>(as<Sig_class_type>(item), as<Sig_class_type>(item)->decl);
  }
  Layout::bad_kind();
}

// Made already forced, with nothing pending. As long as it is not substituted, force_signature
// hands back sg itself.
const lazy_signature* of_signature(Types::signature sg) {
  return Lazy_backtrack::create_forced<pending_subst, const lazy_signature_content*>(
      arena(), arena().make(Sig_eager{.items = sg}));
}

const lazy_signature* of_signature_items(lazy_items items) {
  return Lazy_backtrack::create_forced<pending_subst, const lazy_signature_content*>(
      arena(), arena().make(Sig_lazy{.items = items}));
}

lazy_items lazy_signature_(const lazy_signature_content* content) {
  switch (content->kind) {
    // Eager content is converted one level deep: a submodule's own signature is wrapped, not
    // opened. The converted list is not stored in the content, so each call makes it again.
    case Sig_eager::kind_v:
      return map_in_order(arena_list<const Types::signature_item*>(as<Sig_eager>(content)->items),
                          lazy_signature_item);
    case Sig_lazy::kind_v: return as<Sig_lazy>(content)->items;
  }
  Layout::bad_kind();
}

// ---- Substitution on the lazy forms ----

const lazy_module_type* subst_lazy_modtype(scoping how, const t* s, const lazy_module_type* mty) {
  switch (mty->kind) {
    case Lmty_ident::kind_v: {
      const Path::t* p = as<Lmty_ident>(mty)->path;
      // The bound module type is put in as it stands; s is not applied to it again. A substitution
      // from S to a signature that mentions S therefore does not loop.
      if (const module_type* const* m = s->modtype_map.find_opt(p)) return lazy_modtype(*m);
      const Path::t* q = dotted_path(s, p, "Subst.modtype");
      // An unchanged name reuses the node it came from.
      return q == p ? mty : arena().make(Lmty_ident{.path = q});
    }
    case Lmty_signature::kind_v:
      return arena().make(
          Lmty_signature{.sig = subst_lazy_signature(how, s, as<Lmty_signature>(mty)->sig)});
    case Lmty_functor::kind_v: {
      auto* f = as<Lmty_functor>(mty);
      auto* n = dyn_as<Lparam_named>(f->param);
      // A unit parameter binds nothing, so its node is shared and only the result is substituted.
      if (!n)
        return arena().make(
            Lmty_functor{.param = f->param, .res = subst_lazy_modtype(how, s, f->res)});
      if (!n->id) {
        // An unnamed parameter cannot be referred to from the result, so there is nothing to
        // rename. Here the parameter's type is substituted before the result, the reverse of the
        // named case below.
        const lazy_module_type* a = subst_lazy_modtype(how, s, n->mty);
        return arena().make(Lmty_functor{.param = arena().make(Lparam_named{.mty = a}),
                                         .res = subst_lazy_modtype(how, s, f->res)});
      }
      // The parameter is renamed whatever the scoping; the result comes first.
      const Ident::t* id = Ident::rename(*n->id);
      // The result sees s extended with the new name, so its references to the parameter follow
      // the renaming. The parameter's own type gets plain s, since the parameter is not bound
      // there.
      const lazy_module_type* r =
          subst_lazy_modtype(how, add_module(*n->id, Path::ident(id), s), f->res);
      const lazy_module_type* a = subst_lazy_modtype(how, s, n->mty);
      return arena().make(
          Lmty_functor{.param = arena().make(Lparam_named{.id = id, .mty = a}), .res = r});
    }
    case Lmty_alias::kind_v:
      return arena().make(Lmty_alias{.path = module_path(s, as<Lmty_alias>(mty)->path)});
  }
  Layout::bad_kind();
}

const lazy_module_declaration* subst_lazy_module_decl(scoping how, const t* s,
                                                      const lazy_module_declaration* md) {
  const lazy_module_type* mty = subst_lazy_modtype(how, s, md->mdl_type);
  Location::t l = loc(s, md->mdl_loc);
  // The uid is carried over unchanged, so a substituted declaration is still identified as the one
  // it came from. The type is substituted before the location and attributes; for a module type
  // declaration it comes after them.
  return arena().make(lazy_module_declaration{.mdl_type = mty,
                                              .mdl_attributes = attrs(s, md->mdl_attributes),
                                              .mdl_loc = l,
                                              .mdl_uid = md->mdl_uid});
}

const lazy_modtype_declaration* subst_lazy_modtype_decl(scoping how, const t* s,
                                                        const lazy_modtype_declaration* mtd) {
  Location::t l = loc(s, mtd->mtdl_loc);
  Types::attributes a = attrs(s, mtd->mtdl_attributes);
  std::optional<const lazy_module_type*> mty;
  if (mtd->mtdl_type) mty = subst_lazy_modtype(how, s, *mtd->mtdl_type);
  return arena().make(lazy_modtype_declaration{
      .mtdl_type = mty, .mtdl_attributes = a, .mtdl_loc = l, .mtdl_uid = mtd->mtdl_uid});
}

namespace {
// Tests the values of a path map: the loop follows the right branches and recursion takes the left
// ones. An empty map passes.
template <class V, class P>
bool all_values(const typename path_map<V>::node* n, const P& p) {
  for (; n; n = n->right)
    if (!p(n->value) || !all_values<V>(n->left, p)) return false;
  return true;
}
// Whether compose(s, s2) makes nothing but paths and records, whatever s2: composing maps s's
// module types and types through s2, which copies types or renames identifiers unless they are
// all names. Such a composition can wait, its results being the same whenever it is made.
bool composes_by_paths(const t* s) {
  // The module map needs no test, because its values are always paths.
  return all_values<const module_type*>(
             s->modtype_map.root(),
             [](const module_type* m) { return m->kind == Mty_ident::kind_v; }) &&
         all_values<const type_replacement*>(
             s->type_map.root(),
             [](const type_replacement* r) { return r->kind == Replace_path::kind_v; });
}
// The substitution a pending signature stands for: p.subst followed by p.then, or p.subst alone
// when no second step was put off.
const t* pending_composed(const pending_subst& p) {
  return p.then ? compose(p.subst, p.then) : p.subst;
}
}  // namespace

const lazy_signature* subst_lazy_signature(scoping how, const t* s, const lazy_signature* sg) {
  // Records the substitution without looking at the items, so the cost does not depend on the size
  // of the signature. Index 0 of the contents is a suspension still waiting, index 1 a value
  // already forced.
  auto contents = Lazy_backtrack::get_contents(sg);
  pending_subst next{.how = how, .subst = s, .content = nullptr};
  if (auto* pending = std::get_if<0>(&contents)) {
    // A pending renaming stays unless the new one asks for another.
    if (std::holds_alternative<Scope_keep>(how)) next.how = pending->how;
    const t* first = pending_composed(*pending);
    // Composition is put off when both sides are real substitutions and its results cannot depend
    // on the moment it is made. first is already composed from anything put off earlier, so at
    // most one step waits at a time.
    if (first != identity && s != identity && composes_by_paths(first)) {
      next.subst = first;
      next.then = s;
    } else {
      // Made at once, either because one side is identity and compose just returns the other, or
      // because composing copies types or renames identifiers, so a delay would change the order
      // in which those are made.
      next.subst = compose(first, s);
    }
    // The content is still the unsubstituted one. When forced, the items are copied once under the
    // combined substitution and not once for each.
    next.content = pending->content;
  } else {
    next.content = std::get<1>(contents);
  }
  // A new suspension is made and sg is left as it was, so others that hold sg still see it without
  // s.
  return Lazy_backtrack::create<pending_subst, const lazy_signature_content*>(arena(), next);
}

// Substitutes inside one item and keeps its identifier; renaming is the caller's task and must
// come first. how is used only by modules and module types, whose nested signatures bind
// identifiers of their own.
const lazy_sig_item* subst_lazy_signature_item_(copy_scope& scope, scoping how, const t* s,
                                                const lazy_sig_item* item) {
  switch (item->kind) {
    case Lsig_value::kind_v: {
      auto* i = as<Lsig_value>(item);
      return item_with<Lsig_value>(i, value_description_(scope, s, i->decl));
    }
    case Lsig_type::kind_v: {
      auto* i = as<Lsig_type>(item);
      return item_with<Lsig_type>(i, type_declaration_(scope, s, i->decl));
    }
    case Lsig_typext::kind_v: {
      auto* i = as<Lsig_typext>(item);
      return item_with<Lsig_typext>(i, extension_constructor_(scope, s, i->ext));
    }
    case Lsig_module::kind_v: {
      auto* i = as<Lsig_module>(item);
      return item_with<Lsig_module>(i, subst_lazy_module_decl(how, s, i->decl));
    }
    case Lsig_modtype::kind_v: {
      auto* i = as<Lsig_modtype>(item);
      return item_with<Lsig_modtype>(i, subst_lazy_modtype_decl(how, s, i->decl));
    }
    case Lsig_class::kind_v: {
      auto* i = as<Lsig_class>(item);
      return item_with<Lsig_class>(i, class_declaration_(scope, s, i->decl));
    }
    case Lsig_class_type::kind_v: {
      auto* i = as<Lsig_class_type>(item);
      return item_with<Lsig_class_type>(i, cltype_declaration_(scope, s, i->decl));
    }
  }
  Layout::bad_kind();
}

// For an item on its own, with its own scope. Its identifier is not renamed here, unlike those of
// a signature that is forced.
const lazy_sig_item* subst_lazy_signature_item(scoping how, const t* s, const lazy_sig_item* item) {
  return Btype::with_scope(
      [&](copy_scope& scope) { return subst_lazy_signature_item_(scope, how, s, item); });
}

// ---- Renaming and forcing ----

namespace {
// The name is kept in each case. A local scoping gives a plain renaming; otherwise a scoped
// identifier is made, at the scope id already had for Scope_keep or at the one carried by
// Scope_rescope.
const Ident::t* renamed(const scoping& how, const Ident::t* id) {
  if (std::holds_alternative<Scope_local>(how)) return Ident::rename(id);
  int64_t scope = std::holds_alternative<Scope_keep>(how) ? Ident::scope(id)
                                                          : std::get<Scope_rescope>(how).scope;
  return Ident::create_scoped(scope, Ident::name(id));
}

// The item with identifier id.
template <class I>
const lazy_sig_item* with_id(const lazy_sig_item* item, const Ident::t* id) {
  // Copies the item before changing it, as the source item may still belong to another signature.
  I r = *as<I>(item);
  r.id = id;
  return arena().make(std::move(r));
}
}  // namespace

namespace {
// What binding an item does to the renaming of a forced signature.
enum class binder : uint8_t { value, type, typext, module, modtype };

// The identifier that replaces id, with s extended by the replacement for the items after it.
// Values are renamed locally whatever the scoping, and neither they nor extension constructors
// are substituted; classes and class types replace a type path.
const Ident::t* rename_bound(const scoping& how, const t*& s, binder b, const Ident::t* id) {
  // No type, module or module type path can lead to a value, so s needs no entry for it and stays
  // as it is.
  if (b == binder::value) return Ident::rename(id);
  const Ident::t* id2 = renamed(how, id);
  switch (b) {
    case binder::value:
    case binder::typext: break;
    // s is a reference to the caller's pointer, so the binding reaches the caller. For type t
    // renamed to t', it sends the path t to t'.
    case binder::type: s = add_type(id, Path::ident(id2), s); break;
    case binder::module: s = add_module(id, Path::ident(id2), s); break;
    case binder::modtype:
      // The type of the map's values asks for a module type, so the new name is wrapped in
      // Mty_ident; that is also the form modtype_path and composes_by_paths accept as a plain
      // renaming.
      s = add_modtype(id, arena().make(Mty_ident{.path = Path::ident(id2)}), s);
      break;
  }
  return id2;
}
}  // namespace

std::pair<std::vector<const lazy_sig_item*>, const t*> rename_bound_idents(scoping how, const t* s,
                                                                           lazy_items items) {
  // Filled from the back, so the result is in reverse order: items a, b, c come out as c, b, a,
  // each with its new identifier. The identifiers are still made in signature order.
  std::vector<const lazy_sig_item*> fresh(items.size());
  size_t next = items.size();
  for (const lazy_sig_item* item : items) {
    const lazy_sig_item* r = nullptr;
    switch (item->kind) {
      case Lsig_value::kind_v:
        r = with_id<Lsig_value>(item,
                                rename_bound(how, s, binder::value, as<Lsig_value>(item)->id));
        break;
      case Lsig_type::kind_v:
        r = with_id<Lsig_type>(item, rename_bound(how, s, binder::type, as<Lsig_type>(item)->id));
        break;
      case Lsig_typext::kind_v:
        r = with_id<Lsig_typext>(item,
                                 rename_bound(how, s, binder::typext, as<Lsig_typext>(item)->id));
        break;
      case Lsig_module::kind_v:
        r = with_id<Lsig_module>(item,
                                 rename_bound(how, s, binder::module, as<Lsig_module>(item)->id));
        break;
      case Lsig_modtype::kind_v:
        r = with_id<Lsig_modtype>(
            item, rename_bound(how, s, binder::modtype, as<Lsig_modtype>(item)->id));
        break;
      case Lsig_class::kind_v:
        r = with_id<Lsig_class>(item, rename_bound(how, s, binder::type, as<Lsig_class>(item)->id));
        break;
      case Lsig_class_type::kind_v:
        r = with_id<Lsig_class_type>(
            item, rename_bound(how, s, binder::type, as<Lsig_class_type>(item)->id));
        break;
    }
    fresh[--next] = r;
  }
  // The second part has the bindings of all the items. Declarations are not touched here and still
  // use the old names until this substitution is applied to them.
  return {std::move(fresh), s};
}

const lazy_signature_content* force_signature_once_(scoping how, const t* s,
                                                    const lazy_signature_content* content) {
  lazy_items items = lazy_signature_(content);
  // All identifiers are renamed before any declaration is substituted. An item can refer to a
  // later one, as in a recursive definition, and such a reference needs the binding the later item
  // adds.
  auto bound = rename_bound_idents(how, s, items);
  const std::vector<const lazy_sig_item*>& fresh = bound.first;
  const t* s2 = bound.second;
  const size_t n = fresh.size();
  // fresh is reversed, so the index is turned back: with three items, i = 0 is the last item and
  // goes to out[2]. One scope for all the items keeps a type node shared between two of them
  // shared in the copies.
  const lazy_sig_item** out = arena().list_storage<const lazy_sig_item*>(n);
  // From the last item to the first, all in one scope.
  Btype::with_scope([&](copy_scope& scope) {
    for (size_t i = 0; i < n; ++i)
      out[n - 1 - i] = subst_lazy_signature_item_(scope, how, s2, fresh[i]);
  });
  return arena().make(Sig_lazy{.items = lazy_items::of_storage(out)});
}

lazy_items force_signature_once(const lazy_signature* sg) {
  const lazy_signature_content* content = Lazy_backtrack::force(
      [sg](const pending_subst& p) {
        // The forced content is kept by sg, so it is built in the arena that owns sg. Built in
        // whichever arena is current for the caller, it could be released while sg still points to
        // it.
        return Typing_arena::within(sg->owner(), [&p] {
          return force_signature_once_(p.how, pending_composed(p), p.content);
        });
      },
      sg);
  // Opens one level only; the signatures of submodules come back with their own substitution
  // pending.
  return lazy_signature_(content);
}

Types::signature force_signature(const lazy_signature* sg) {
  // A signature made lazy and never substituted forces to itself: going through the lazy items
  // would copy every nested signature, at each level of nesting again.
  auto contents = Lazy_backtrack::get_contents(sg);
  if (const auto* forced = std::get_if<1>(&contents))
    if (const auto* eager = dyn_as<Sig_eager>(*forced)) return eager->items;
  // Forces the items in order, and through force_modtype the signatures nested in them, so nothing
  // pending remains in the result.
  return map_in_order(force_signature_once(sg), force_signature_item);
}

const module_type* force_modtype(const lazy_module_type* mty) {
  switch (mty->kind) {
    case Lmty_ident::kind_v: return arena().make(Mty_ident{.path = as<Lmty_ident>(mty)->path});
    case Lmty_signature::kind_v:
      return arena().make(Mty_signature{.sig = force_signature(as<Lmty_signature>(mty)->sig)});
    case Lmty_functor::kind_v: {
      auto* f = as<Lmty_functor>(mty);
      const functor_parameter* param = constant_node<Param_unit>();
      // The parameter is forced before the result. A unit parameter has no module type to force
      // and becomes the constant node.
      if (auto* n = dyn_as<Lparam_named>(f->param))
        param = arena().make(Param_named{.id = n->id, .mty = force_modtype(n->mty)});
      return arena().make(Mty_functor{.param = param, .res = force_modtype(f->res)});
    }
    case Lmty_alias::kind_v: return arena().make(Mty_alias{.path = as<Lmty_alias>(mty)->path});
  }
  Layout::bad_kind();
}

const Types::module_declaration* force_module_decl(const lazy_module_declaration* md) {
  return arena().make(Types::module_declaration{.md_type = force_modtype(md->mdl_type),
                                                .md_attributes = md->mdl_attributes,
                                                .md_loc = md->mdl_loc,
                                                .md_uid = md->mdl_uid});
}

const Types::modtype_declaration* force_modtype_decl(const lazy_modtype_declaration* mtd) {
  std::optional<const module_type*> mty;
  if (mtd->mtdl_type) mty = force_modtype(*mtd->mtdl_type);
  return arena().make(Types::modtype_declaration{.mtd_type = mty,
                                                 .mtd_attributes = mtd->mtdl_attributes,
                                                 .mtd_loc = mtd->mtdl_loc,
                                                 .mtd_uid = mtd->mtdl_uid});
}

// The reverse of lazy_signature_item: declarations without a lazy form are passed on as the same
// node, already substituted if the item was.
const Types::signature_item* force_signature_item(const lazy_sig_item* item) {
  switch (item->kind) {
    case Lsig_value::kind_v:
      return item_with<Sig_value>(as<Lsig_value>(item), as<Lsig_value>(item)->decl);
    case Lsig_type::kind_v:
      return item_with<Sig_type>(as<Lsig_type>(item), as<Lsig_type>(item)->decl);
    case Lsig_typext::kind_v:
      return item_with<Sig_typext>(as<Lsig_typext>(item), as<Lsig_typext>(item)->ext);
    case Lsig_module::kind_v:
      return item_with<Sig_module>(as<Lsig_module>(item),
                                   force_module_decl(as<Lsig_module>(item)->decl));
    case Lsig_modtype::kind_v:
      return item_with<Sig_modtype>(as<Lsig_modtype>(item),
                                    force_modtype_decl(as<Lsig_modtype>(item)->decl));
    case Lsig_class::kind_v:
      return item_with<Sig_class>(as<Lsig_class>(item), as<Lsig_class>(item)->decl);
    case Lsig_class_type::kind_v:
      return item_with<Sig_class_type>(as<Lsig_class_type>(item), as<Lsig_class_type>(item)->decl);
  }
  Layout::bad_kind();
}

// ---- Eager operations ----

namespace {
// force_signature(subst_lazy_signature(how, s, of_signature(sg))) without the lazy items in
// between, in the same order: the identifiers renamed first to last, the items substituted
// last to first in one copy scope (submodules and module types lazily), then the submodules and
// module types forced first to last. Identifiers and nodes are thus made as the lazy way makes
// them.
Types::signature signature_eager(scoping how, const t* s, Types::signature sg) {
  const size_t n = sg.size();
  // An empty signature binds nothing and has nothing to copy, so it is returned as it is.
  if (n == 0) return sg;
  // Each item's new identifier, and what is left to force of a submodule or module type.
  struct slot {
    const Ident::t* id;
    const void* pending;
  };
  small_vector<slot, 16> slots;
  slots.reserve(n);
  // rename_bound extends s2 at each step, and the copying below starts only once the loop has
  // ended, so each item sees the new names of all the others.
  const t* s2 = s;
  for (size_t i = 0; i < n; ++i) {
    const Types::signature_item* item = sg[i];
    binder b = binder::type;
    switch (item->kind) {
      case Sig_value::kind_v: b = binder::value; break;
      case Sig_type::kind_v:
      case Sig_class::kind_v:
      case Sig_class_type::kind_v: b = binder::type; break;
      case Sig_typext::kind_v: b = binder::typext; break;
      case Sig_module::kind_v: b = binder::module; break;
      case Sig_modtype::kind_v: b = binder::modtype; break;
    }
    slots.push_back({rename_bound(how, s2, b, signature_item_id(item)), nullptr});
  }
  const Types::signature_item** out = arena().list_storage<const Types::signature_item*>(n);
  Btype::with_scope([&](copy_scope& scope) {
    // Runs backwards to match force_signature_once_. In a signature with type t, module M and
    // value y, the identifiers are renamed in that order, then y, M and t are substituted, and M
    // is forced last.
    for (size_t k = n; k-- > 0;) {
      const Types::signature_item* item = sg[k];
      const Ident::t* id = slots[k].id;
      switch (item->kind) {
        case Sig_value::kind_v: {
          auto* i = as<Sig_value>(item);
          out[k] = item_with<Sig_value>(i, value_description_(scope, s2, i->decl), id);
          break;
        }
        case Sig_type::kind_v: {
          auto* i = as<Sig_type>(item);
          out[k] = item_with<Sig_type>(i, type_declaration_(scope, s2, i->decl), id);
          break;
        }
        case Sig_typext::kind_v: {
          auto* i = as<Sig_typext>(item);
          out[k] = item_with<Sig_typext>(i, extension_constructor_(scope, s2, i->ext), id);
          break;
        }
        case Sig_module::kind_v:
          // Only the substitution is recorded for nested signatures; out[k] stays unset until the
          // loop that follows the scope.
          slots[k].pending =
              subst_lazy_module_decl(how, s2, lazy_module_decl(as<Sig_module>(item)->decl));
          break;
        case Sig_modtype::kind_v:
          slots[k].pending =
              subst_lazy_modtype_decl(how, s2, lazy_modtype_decl(as<Sig_modtype>(item)->decl));
          break;
        case Sig_class::kind_v: {
          auto* i = as<Sig_class>(item);
          out[k] = item_with<Sig_class>(i, class_declaration_(scope, s2, i->decl), id);
          break;
        }
        case Sig_class_type::kind_v: {
          auto* i = as<Sig_class_type>(item);
          out[k] = item_with<Sig_class_type>(i, cltype_declaration_(scope, s2, i->decl), id);
          break;
        }
      }
    }
  });
  // Fills the places left open above. Forcing a nested signature opens copy scopes of its own, and
  // the one over the outer items has ended by now.
  for (size_t k = 0; k < n; ++k) {
    const Types::signature_item* item = sg[k];
    // The pointer has lost its type, so the casts below rely on the kind of item k choosing the
    // same declaration type as it did when the slot was filled.
    const void* pending = slots[k].pending;
    if (const auto* m = dyn_as<Sig_module>(item))
      out[k] = item_with<Sig_module>(
          m, force_module_decl(static_cast<const lazy_module_declaration*>(pending)), slots[k].id);
    else if (const auto* mt = dyn_as<Sig_modtype>(item))
      out[k] = item_with<Sig_modtype>(
          mt, force_modtype_decl(static_cast<const lazy_modtype_declaration*>(pending)), slots[k].id);
  }
  return Types::signature::of_storage(out);
}
}  // namespace

// A signature at the top takes the direct way and the other forms go through the lazy ones and are
// forced at once. Nothing stays pending in either case.
const module_type* modtype(scoping how, const t* s, const module_type* mty) {
  if (const auto* sg = dyn_as<Mty_signature>(mty))
    return arena().make(Mty_signature{.sig = signature_eager(how, s, sg->sig)});
  return force_modtype(subst_lazy_modtype(how, s, lazy_modtype(mty)));
}
Types::signature signature(scoping how, const t* s, Types::signature sg) {
  return signature_eager(how, s, sg);
}
// The item's own identifier is kept, while signature would rename it; only identifiers bound
// inside its module types follow how.
const Types::signature_item* signature_item(scoping how, const t* s,
                                            const Types::signature_item* item) {
  return force_signature_item(subst_lazy_signature_item(how, s, lazy_signature_item(item)));
}
const Types::modtype_declaration* modtype_declaration(scoping how, const t* s,
                                                      const Types::modtype_declaration* mtd) {
  return force_modtype_decl(subst_lazy_modtype_decl(how, s, lazy_modtype_decl(mtd)));
}
const Types::module_declaration* module_declaration(scoping how, const t* s,
                                                    const Types::module_declaration* md) {
  return force_module_decl(subst_lazy_module_decl(how, s, lazy_module_decl(md)));
}

// ---- Composition ----

const Location::t* keep_latest_loc(const Location::t* l1, const Location::t* l2) {
  // The later substitution's override wins, and a null l2 means that it has none.
  return l2 ? l2 : l1;
}

// Applies s to what an earlier substitution puts in place of a type, so that compose can do both
// steps at once.
const type_replacement* type_replacement_subst(const t* s, const type_replacement* r) {
  switch (r->kind) {
    case Replace_path::kind_v:
      return arena().make(Replace_path{.path = type_path(s, as<Replace_path>(r)->path)});
    case Type_function::kind_v: {
      auto* f = as<Type_function>(r);
      // The parameters and the body are copied in one scope. With a scope for each, the copied
      // body would no longer mention the copied parameters, and applying the function would
      // replace nothing.
      return Btype::with_scope([&](copy_scope& scope) {
        arena_list<Types::type_expr*> params = copy_list(scope, s, f->params);
        Types::type_expr* body = typexp(scope, s, f->body);
        return arena().make(Type_function{.params = params, .body = body});
      });
    }
  }
  Layout::bad_kind();
}

// One substitution with the effect of s1 and then s2: the values of s1 go through s2 and are
// joined with the bindings of s2. With t to u in s1 and u to v in s2, the result sends both t and
// u to v.
const t* compose(const t* s1, const t* s2) {
  // Returns the other record itself, with no copying of types and no new identifiers.
  if (s1 == identity) return s2;
  if (s2 == identity) return s1;
  t r;
  // Scope_keep is used because composing is not meant to move identifiers to another scope; those
  // bound in a signature among the values are still made anew.
  r.modtype_map =
      merge_path_maps([&](const module_type* m) { return modtype(Scope_keep{}, s2, m); },
                      s1->modtype_map, s2->modtype_map);
  r.module_map = merge_path_maps([&](const Path::t* p) { return module_path(s2, p); },
                                 s1->module_map, s2->module_map);
  r.type_map =
      merge_path_maps([&](const type_replacement* x) { return type_replacement_subst(s2, x); },
                      s1->type_map, s2->type_map);
  r.for_saving = s1->for_saving || s2->for_saving;
  r.loc_override = keep_latest_loc(s1->loc_override, s2->loc_override);
  return with(r);
}

void init() {
  // Registers the counter with the local store at its starting value. newpersty lowers this cell,
  // so registration has to come before the first copy made for saving.
  Local_store::s_ref(saving_id, -1);
  // Works on a copy, so the default mapper that others use keeps its locations.
  location_eraser = Ast_mapper::default_mapper;
  location_eraser.location = [](const Ast_mapper::mapper&, Location::t) { return Location::none; };
}

}  // namespace tavik::Subst
