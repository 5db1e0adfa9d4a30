/*
 * Builds parse-tree nodes in an arena. A typical builder copies a descriptor into the current
 * arena and passes it to the `mk` of its namespace, which wraps it in a node with a location and
 * attributes; records without a separate descriptor are filled in directly. Two pieces of shared
 * state steer this: the current arena, switched by arena_scope, and default_loc, used when the
 * caller gives no location. Finished nodes are const, so a change such as adding an attribute
 * yields a new node that shares the old children. Builders store what they are handed without
 * validating it; the one real tree walk is varify_constructors, which turns named constructors
 * into type variables and throws on a clash.
 */
#include "tavik/parsing/ast_helper.h"

#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ast_helper {

using namespace Parsetree;
using Asttypes::arg_label;

// ---- State ----

Location::t default_loc;

namespace {
// Nodes built outside any arena_scope live as long as the process.
Arena run_arena;
}  // namespace

// Starts at run_arena, so a node can be built before the first arena_scope exists. arena_scope is
// what redirects it afterwards, and the outermost scope brings it back to this value.
Arena* detail::current_arena = &run_arena;

// Scopes nest like a stack: each remembers the arena that was current when it was entered. With
// run_arena current, entering A and then B saves run_arena in the first scope and A in the second,
// so leaving them in reverse order goes back to A and then to run_arena. Destroying them in
// another order would leave the wrong arena current. The arena is held by address only, so it has
// to outlive the scope.
arena_scope::arena_scope(Arena& a) : saved_(detail::current_arena) { detail::current_arena = &a; }
// Restores the pointer and nothing else: the nodes built in the scope stay in their arena and live
// as long as it does. Because this is a destructor it also runs when an exception leaves the
// scope, for instance the Reserved_type_variable error thrown by varify_constructors.
arena_scope::~arena_scope() { detail::current_arena = saved_; }

// Gives default_loc its starting value by copying Location::none at the moment of the call. Run it
// before building nodes without an explicit location; calling it again discards any default set in
// between.
void init() { default_loc = Location::none; }

namespace {

// The default is read when the node is built and returned by value. A node built without a
// location while default_loc is L keeps L, even if default_loc is changed afterwards. An explicit
// location wins, including one equal to Location::none, because the test is whether the optional
// is filled and not what it holds.
Location::t loc_or_default(const std::optional<Location::t>& loc) {
  return loc ? *loc : default_loc;
}

// A description (or record) copied into the current arena.
template <class T>
const T* make(T&& value) {
  // The arena is looked up on every call, so a node lands in whichever arena is current at that
  // moment, while its children may have been made earlier in another one. Nodes refer to children
  // by pointer, so a child's arena has to live at least as long as its parent's.
  return arena().make(std::forward<T>(value));
}

// The list followed by one more element: amortised, so a node given n attributes one at a
// time costs O(n).
template <class T>
arena_list<T> append(const arena_list<T>& list, const T& last) {
  return arena().append(list, last);
}

// The elements of the list through f, in order.
template <class T, class F>
arena_list<T> map_list(const arena_list<T>& list, F&& f) {
  // The whole block is reserved before the loop, so f may allocate from the same arena between two
  // elements, as the recursive rewrites in varifier do. The storage is raw, which is why elements
  // are constructed with placement new instead of being assigned. f runs from index 0 upwards, so
  // when it throws, the leftmost offending element decides the error. An empty list skips the loop
  // and gives an empty list.
  T* p = arena().list_storage<T>(list.size());
  for (size_t i = 0; i < list.size(); ++i) new (p + i) T(f(list[i]));
  return arena_list<T>::of_storage(p);
}

// The attributes stored with the documentation given: see the header for their order.
attributes documented(const attributes& attrs, const Docstrings::docs& docs) {
  // The parameters are in the opposite order to those of the Docstrings functions: here the plain
  // attributes come first and the documentation second. The overloads below follow the same
  // pattern and differ in which kinds of documentation they fold in.
  return Docstrings::add_docs_attrs(arena(), docs, attrs);
}
attributes documented(const attributes& attrs, const Docstrings::docs& docs,
                      const Docstrings::text& text) {
  // Nested on purpose of order: the docs are merged into the attributes first, and the text is
  // then added to that result. Swapping the two calls would change the order of the stored
  // attributes.
  return Docstrings::add_text_attrs(arena(), text, documented(attrs, docs));
}
// Used for constructors and record fields, which carry an `info` and no separate docs. The next
// overload is for extension constructors, which can have both.
attributes documented(const attributes& attrs, const Docstrings::info& info) {
  return Docstrings::add_info_attrs(arena(), info, attrs);
}
attributes documented(const attributes& attrs, const Docstrings::docs& docs,
                      const Docstrings::info& info) {
  // The info is merged first and the docs are added around that result, so the two calls cannot be
  // swapped without changing the stored order.
  return documented(documented(attrs, info), docs);
}

// The optional arguments of a builder that takes no docs, for an `mk` that does.
docs_opts undocumented(const opts& o) { return {.loc = o.loc, .attrs = o.attrs}; }

// The `text` builders: the group's attribute item of each comment with a body, in order.
template <class Item, class Attribute_item>
arena_list<const Item*> text_items(const Docstrings::text& comments, Attribute_item item) {
  // Collected in a vector first because the number of items is known only after comments with an
  // empty body are dropped. Three comments of which the second is empty give a list of two items,
  // in source order. Each item takes the location of its own comment, so default_loc plays no part
  // for these items.
  std::vector<const Item*> items;
  for (const Docstrings::docstring* ds : comments)
    if (!ds->body.empty())
      items.push_back(item(Docstrings::text_attr(arena(), *ds), loc_only{.loc = ds->location}));
  return arena().make_list(items);
}

// Turns an integer into its decimal text, since constants keep their literal as a string. The call
// sites use int32_t and int64_t.
template <class I>
arena_string decimal(I i) {
  // The longest possible text is that of the smallest int64_t, -9223372036854775808, which has 20
  // characters, so 24 bytes are enough and std::to_chars cannot run out of room. Widening the
  // accepted types would mean checking this size again.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  // std::to_chars writes no terminating zero, so the length has to come from the end pointer. The
  // text is copied into the arena because buf dies with this call.
  return arena().make_string(std::string_view(buf, end - buf));
}

}  // namespace

// ---- Constants and attributes ----

namespace Constant {

// The literal is stored as text and is neither parsed nor checked for range here. The integer
// helpers below all end in this function after converting their argument with `decimal`.
const constant* integer(arena_string literal, std::optional<char> suffix) {
  return make(PConst_int{.literal = literal, .suffix = suffix});
}
// A negative value keeps its sign inside the literal: int_(-5, std::nullopt) gives the text "-5"
// without a suffix. The fixed-width variants differ in taking a plain char, so their constants
// always carry a suffix; int32(7, 'l') gives "7" with the suffix 'l'.
const constant* int_(int64_t i, std::optional<char> suffix) { return integer(decimal(i), suffix); }
const constant* int32(int32_t i, char suffix) { return integer(decimal(i), suffix); }
const constant* int64(int64_t i, char suffix) { return integer(decimal(i), suffix); }
const constant* nativeint(int64_t i, char suffix) { return integer(decimal(i), suffix); }
// Takes the literal as text and not as a double, so the digits written in the source are kept
// exactly and no rounding happens when the tree is built.
const constant* float_(arena_string literal, std::optional<char> suffix) {
  return make(PConst_float{.literal = literal, .suffix = suffix});
}
const constant* char_(char c) { return make(PConst_char{.value = c}); }
// Of the constants built here only a string has a location of its own, separate from that of the
// expression or pattern around it, so the default applies here too. The delimiter is passed on as
// given.
const constant* string(arena_string text, const string_opts& o) {
  return make(PConst_string{
      .text = text, .loc = loc_or_default(o.loc), .delimiter = o.quotation_delimiter});
}

}  // namespace Constant

namespace Attribute {
const attribute* mk(str name, const payload* payload, const loc_only& o) {
  return make(attribute{
      .attr_name = name, .attr_payload = payload, .attr_loc = loc_or_default(o.loc)});
}
}  // namespace Attribute

// ---- Type expressions ----

namespace Core_type {

// The point where the type builders of this namespace meet, and where the fallback location is
// applied. The descriptor is stored by pointer, so one descriptor can be shared by several nodes.
// Fields not named in the initialiser take their default values.
const core_type* mk(const core_type_desc* d, const opts& o) {
  return make(
      core_type{.ptyp_desc = d, .ptyp_loc = loc_or_default(o.loc), .ptyp_attributes = o.attrs});
}
// Works on a shallow copy: the new node shares the descriptor and location of t and differs only
// in its attribute list, where the new attribute comes last. t itself is unchanged, so parents
// that already point at it do not see the attribute; callers have to use the returned pointer. The
// `attr` functions of the other namespaces work the same way.
const core_type* attr(const core_type* t, const attribute* a) {
  core_type c = *t;
  c.ptyp_attributes = append(t->ptyp_attributes, a);
  return make(std::move(c));
}

// The descriptor has no fields to fill, so it comes from constant_node and not from `make`. The
// node around it is still made for each call, because its location and attributes belong to one
// use.
const core_type* any(const opts& o) { return mk(constant_node<Ptyp_any>(), o); }
const core_type* var(arena_string name, const opts& o) { return mk(make(Ptyp_var{.name = name}), o); }
const core_type* arrow(const arg_label* label, const core_type* arg, const core_type* res,
                       const opts& o) {
  return mk(make(Ptyp_arrow{.label = label, .arg = arg, .res = res}), o);
}
const core_type* tuple(arena_list<const core_type*> types, const opts& o) {
  return mk(make(Ptyp_tuple{.types = types}), o);
}
const core_type* constr(lid id, arena_list<const core_type*> args, const opts& o) {
  return mk(make(Ptyp_constr{.lid = id, .args = args}), o);
}
const core_type* object_(arena_list<const object_field*> fields, Asttypes::closed_flag closed,
                         const opts& o) {
  return mk(make(Ptyp_object{.fields = fields, .closed = closed}), o);
}
const core_type* class_(lid id, arena_list<const core_type*> args, const opts& o) {
  return mk(make(Ptyp_class{.lid = id, .args = args}), o);
}
const core_type* alias(const core_type* t, arena_string name, const opts& o) {
  return mk(make(Ptyp_alias{.type = t, .name = name}), o);
}
const core_type* variant(arena_list<const row_field*> rows, Asttypes::closed_flag closed,
                         std::optional<arena_list<Asttypes::label>> labels, const opts& o) {
  return mk(make(Ptyp_variant{.fields = rows, .closed = closed, .labels = labels}), o);
}
const core_type* poly(arena_list<str> vars, const core_type* t, const opts& o) {
  return mk(make(Ptyp_poly{.vars = vars, .type = t}), o);
}
const core_type* package(lid id, arena_list<std::pair<lid, const core_type*>> constraints,
                         const opts& o) {
  return mk(make(Ptyp_package{.package = {id, constraints}}), o);
}
const core_type* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Ptyp_extension{.ext = e}), o);
}

// Can be applied repeatedly: a type that is already a Ptyp_poly comes back as the same pointer,
// and any other is wrapped in one that binds no variables. So int becomes a poly with an empty
// variable list over int, and a second call returns that node. The wrapper takes the location of
// t, since default_loc could point somewhere unrelated; the attributes of t stay on the inner
// node.
const core_type* force_poly(const core_type* t) {
  if (t->ptyp_desc->kind == Ptyp_poly::kind_v) return t;
  return poly({}, t, {.loc = t->ptyp_loc});
}

namespace {

// The rewriting of varify_constructors: every node is rebuilt, keeping its location, location
// stack and attributes.
class varifier {
 public:
  // Keeps a view of the names and no copy, so the array behind it has to stay alive for as long as
  // the varifier is used.
  explicit varifier(std::span<const str> names) : names_(names) {}

  const core_type* rewrite(const core_type* t) const {
    // The recursion goes as deep as the type is nested, so the stack is checked on entry to every
    // level, before any work is done.
    check_stack();
    // Copying the whole record first carries over every field but the descriptor. A field added to
    // core_type later is therefore preserved without a change here.
    core_type c = *t;
    c.ptyp_desc = rewrite_desc(t);
    return make(std::move(c));
  }

 private:
  // A linear scan that compares text only, ignoring the locations stored with the names. A name
  // listed twice does no harm, and an empty list reserves nothing.
  bool reserved(std::string_view name) const {
    for (const str& n : names_)
      if (n.txt == name) return true;
    return false;
  }
  // A variable written with one of the names would be captured by the local type.
  void check(std::string_view name, const core_type* at) const {
    // With the names [a], a type that already contains the variable 'a is rejected: after the
    // rewriting it could not be told apart from the variable made from the constructor a. The
    // error carries the location of the node passed as `at`, which for an alias or a poly is the
    // whole type and not just the name.
    if (reserved(name))
      throw Syntaxerr::Error(Syntaxerr::Reserved_type_variable{at->ptyp_loc, std::string(name)});
  }
  arena_list<const core_type*> rewrite_all(const arena_list<const core_type*>& ts) const {
    return map_list(ts, [&](const core_type* t) { return rewrite(t); });
  }

  // Returns the new descriptor for t; `rewrite` puts it into the copied node. The node t is
  // passed, and not only its descriptor, because `check` needs its location. Descriptors that hold
  // no type to rewrite are returned as they are and so are shared between the old and the new
  // tree.
  const core_type_desc* rewrite_desc(const core_type* t) const {
    const core_type_desc* d = t->ptyp_desc;
    switch (d->kind) {
      case Ptyp_any::kind_v: return d;
      case Ptyp_var::kind_v: check(as<Ptyp_var>(d)->name, t); return d;
      case Ptyp_arrow::kind_v: {
        auto* a = as<Ptyp_arrow>(d);
        // Separate statements fix the order, which shows when both sides contain a reserved
        // variable. With the names [a, b], the type 'a -> 'b reports 'b, because the result is
        // visited before the argument.
        const core_type* res = rewrite(a->res);  // the result first
        const core_type* arg = rewrite(a->arg);
        return make(Ptyp_arrow{.label = a->label, .arg = arg, .res = res});
      }
      case Ptyp_tuple::kind_v:
        return make(Ptyp_tuple{.types = rewrite_all(as<Ptyp_tuple>(d)->types)});
      case Ptyp_constr::kind_v: {
        auto* c = as<Ptyp_constr>(d);
        // Only a plain name without arguments becomes a variable. With the names [a], `a` turns
        // into 'a and `a list` keeps its constructor while its argument is rewritten to 'a. `M.a`
        // is left alone because its path is not a Lid_simple, and `int a` stays a constructor
        // because it has an argument.
        if (c->args.empty())
          if (auto* simple = dyn_as<Longident::Lid_simple>(c->lid.txt);
              simple && reserved(simple->name))
            return make(Ptyp_var{.name = simple->name});
        // The constructor path is kept untouched even when it matches a reserved name; only the
        // arguments are visited.
        return make(Ptyp_constr{.lid = c->lid, .args = rewrite_all(c->args)});
      }
      case Ptyp_object::kind_v: {
        auto* o = as<Ptyp_object>(d);
        auto fields = map_list(o->fields, [&](const object_field* f) {
          // Starting from a copy keeps the location and attributes of the field. Only the
          // descriptor is replaced, and the method label is not compared with the names because it
          // is not a type.
          object_field g = *f;
          switch (f->pof_desc->kind) {
            case Omethod::kind_v: {
              auto* m = as<Omethod>(f->pof_desc);
              g.pof_desc = make(Omethod{.label = m->label, .type = rewrite(m->type)});
              break;
            }
            case Oinherit::kind_v:
              g.pof_desc = make(Oinherit{.type = rewrite(as<Oinherit>(f->pof_desc)->type)});
              break;
          }
          return make(std::move(g));
        });
        return make(Ptyp_object{.fields = fields, .closed = o->closed});
      }
      case Ptyp_class::kind_v: {
        auto* c = as<Ptyp_class>(d);
        return make(Ptyp_class{.lid = c->lid, .args = rewrite_all(c->args)});
      }
      case Ptyp_alias::kind_v: {
        auto* a = as<Ptyp_alias>(d);
        // Checked before the aliased type is entered, so when both the alias name and something
        // inside use a reserved variable, the error is about the alias.
        check(a->name, t);
        return make(Ptyp_alias{.type = rewrite(a->type), .name = a->name});
      }
      case Ptyp_variant::kind_v: {
        auto* v = as<Ptyp_variant>(d);
        // The rows are handled like object fields: each is copied, then given a new descriptor. A
        // tag without argument types simply gets an empty list back, and its `constant` flag is
        // carried over. The labels of the variant are plain names, so they pass through unchanged
        // below.
        auto rows = map_list(v->fields, [&](const row_field* r) {
          row_field s = *r;
          switch (r->prf_desc->kind) {
            case Rtag::kind_v: {
              auto* tag = as<Rtag>(r->prf_desc);
              s.prf_desc = make(Rtag{
                  .label = tag->label, .constant = tag->constant, .types = rewrite_all(tag->types)});
              break;
            }
            case Rinherit::kind_v:
              s.prf_desc = make(Rinherit{.type = rewrite(as<Rinherit>(r->prf_desc)->type)});
              break;
          }
          return make(std::move(s));
        });
        return make(Ptyp_variant{.fields = rows, .closed = v->closed, .labels = v->labels});
      }
      case Ptyp_poly::kind_v: {
        auto* p = as<Ptyp_poly>(d);
        // Every bound variable is checked before the body is rewritten. Binding a reserved name
        // locally is rejected as well, and not treated as shadowing: with the names [a], the type
        // `'a. 'a -> int` throws although its 'a is bound right there.
        for (const str& v : p->vars) check(v.txt, t);
        return make(Ptyp_poly{.vars = p->vars, .type = rewrite(p->type)});
      }
      case Ptyp_package::kind_v: {
        // Only the type on the right of each constraint is rewritten. The package path and the
        // constrained type paths are copied as they stand, even if one of them equals a reserved
        // name.
        auto& [id, constraints] = as<Ptyp_package>(d)->package;
        auto rewritten = map_list(constraints, [&](const std::pair<lid, const core_type*>& c) {
          return std::pair{c.first, rewrite(c.second)};
        });
        return make(Ptyp_package{.package = {id, rewritten}});
      }
      // The extension is opaque to this pass: types inside its payload are neither rewritten nor
      // checked.
      case Ptyp_extension::kind_v: return d;
    }
    // The cases above all return or throw, so control arrives here only for a kind that has no
    // case. A new type constructor needs its own case in this switch, with its nested types passed
    // through `rewrite`.
    Misc::fatal_error("Ast_helper.varify_constructors");
  }

  // Sorted order is not required, since `reserved` compares with each entry in turn.
  std::span<const str> names_;
};

}  // namespace

// The input tree is left as it was and a rewritten copy is made in the current arena. With the
// names [a], `a -> a list` becomes `'a -> 'a list`. With no names the result is a copy of the same
// shape. If a clash is found the error leaves this function and no tree is returned.
const core_type* varify_constructors(std::span<const str> names, const core_type* t) {
  return varifier(names).rewrite(t);
}

}  // namespace Core_type

namespace Row_field {
const row_field* mk(const row_field_desc* d, const opts& o) {
  return make(
      row_field{.prf_desc = d, .prf_loc = loc_or_default(o.loc), .prf_attributes = o.attrs});
}
const row_field* tag(str label, bool constant, arena_list<const core_type*> types, const opts& o) {
  return mk(make(Rtag{.label = label, .constant = constant, .types = types}), o);
}
// Takes a location only, so the row always starts with an empty attribute list. Rebuilding the
// options from o.loc passes on an absent location as absent, and `mk` then applies the default.
// Object_field::inherit_ does the same.
const row_field* inherit_(const core_type* t, const loc_only& o) {
  return mk(make(Rinherit{.type = t}), {.loc = o.loc});
}
}  // namespace Row_field

namespace Object_field {
const object_field* mk(const object_field_desc* d, const opts& o) {
  return make(
      object_field{.pof_desc = d, .pof_loc = loc_or_default(o.loc), .pof_attributes = o.attrs});
}
const object_field* tag(str label, const core_type* t, const opts& o) {
  return mk(make(Omethod{.label = label, .type = t}), o);
}
const object_field* inherit_(const core_type* t, const loc_only& o) {
  return mk(make(Oinherit{.type = t}), {.loc = o.loc});
}
}  // namespace Object_field

// ---- Patterns ----

namespace Pattern {

// Patterns follow the same scheme as types: the builders below prepare a descriptor and leave
// location and attributes to this function.
const pattern* mk(const pattern_desc* d, const opts& o) {
  return make(
      pattern{.ppat_desc = d, .ppat_loc = loc_or_default(o.loc), .ppat_attributes = o.attrs});
}
const pattern* attr(const pattern* p, const attribute* a) {
  pattern c = *p;
  c.ppat_attributes = append(p->ppat_attributes, a);
  return make(std::move(c));
}

const pattern* any(const opts& o) { return mk(constant_node<Ppat_any>(), o); }
const pattern* var(str name, const opts& o) { return mk(make(Ppat_var{.name = name}), o); }
const pattern* alias(const pattern* p, str name, const opts& o) {
  return mk(make(Ppat_alias{.pat = p, .name = name}), o);
}
const pattern* constant(const Parsetree::constant* c, const opts& o) {
  return mk(make(Ppat_constant{.value = c}), o);
}
const pattern* interval(const Parsetree::constant* low, const Parsetree::constant* high,
                        const opts& o) {
  return mk(make(Ppat_interval{.low = low, .high = high}), o);
}
const pattern* tuple(arena_list<const pattern*> pats, const opts& o) {
  return mk(make(Ppat_tuple{.pats = pats}), o);
}
// The argument is a pair: names introduced with the constructor, then the pattern for its
// contents. A constructor without an argument is an absent optional, which is different from a
// present pair whose name list is empty.
const pattern* construct(lid id, std::optional<std::pair<arena_list<str>, const pattern*>> arg,
                         const opts& o) {
  return mk(make(Ppat_construct{.lid = id, .arg = arg}), o);
}
const pattern* variant(Asttypes::label tag, std::optional<const pattern*> arg, const opts& o) {
  return mk(make(Ppat_variant{.tag = tag, .arg = arg}), o);
}
const pattern* record(arena_list<std::pair<lid, const pattern*>> fields,
                      Asttypes::closed_flag closed, const opts& o) {
  return mk(make(Ppat_record{.fields = fields, .closed = closed}), o);
}
const pattern* array(arena_list<const pattern*> pats, const opts& o) {
  return mk(make(Ppat_array{.pats = pats}), o);
}
const pattern* or_(const pattern* left, const pattern* right, const opts& o) {
  return mk(make(Ppat_or{.left = left, .right = right}), o);
}
const pattern* constraint_(const pattern* p, const core_type* t, const opts& o) {
  return mk(make(Ppat_constraint{.pat = p, .type = t}), o);
}
const pattern* type_(lid id, const opts& o) { return mk(make(Ppat_type{.lid = id}), o); }
const pattern* lazy_(const pattern* p, const opts& o) { return mk(make(Ppat_lazy{.pat = p}), o); }
// An absent name stands for a module that is unpacked without being bound, so the name is optional
// inside the located string and the location remains available either way.
const pattern* unpack(str_opt name, const opts& o) {
  return mk(make(Ppat_unpack{.name = name}), o);
}
const pattern* open_(lid id, const pattern* p, const opts& o) {
  return mk(make(Ppat_open{.lid = id, .pat = p}), o);
}
const pattern* exception_(const pattern* p, const opts& o) {
  return mk(make(Ppat_exception{.pat = p}), o);
}
const pattern* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Ppat_extension{.ext = e}), o);
}

}  // namespace Pattern

// ---- Expressions ----

namespace Expression {

// Every expression builder in this namespace that returns an `expression` ends here. case_ and
// binding_op make other record types and bypass it.
const expression* mk(const expression_desc* d, const opts& o) {
  return make(
      expression{.pexp_desc = d, .pexp_loc = loc_or_default(o.loc), .pexp_attributes = o.attrs});
}
const expression* attr(const expression* e, const attribute* a) {
  expression c = *e;
  c.pexp_attributes = append(e->pexp_attributes, a);
  return make(std::move(c));
}

const expression* ident(lid id, const opts& o) { return mk(make(Pexp_ident{.lid = id}), o); }
const expression* constant(const Parsetree::constant* c, const opts& o) {
  return mk(make(Pexp_constant{.value = c}), o);
}
const expression* let_(Asttypes::rec_flag rec, arena_list<const value_binding*> bindings,
                       const expression* body, const opts& o) {
  return mk(make(Pexp_let{.rec = rec, .bindings = bindings, .body = body}), o);
}
// Builds one parameter only; a function of several parameters is a chain of these nodes, with the
// inner function as the body of the outer one. The default is stored as given, and whether it
// suits the label is not checked here.
const expression* fun_(const arg_label* label, std::optional<const expression*> default_,
                       const pattern* p, const expression* body, const opts& o) {
  return mk(make(Pexp_fun{.label = label, .default_ = default_, .pat = p, .body = body}), o);
}
const expression* function_(arena_list<const Parsetree::case_*> cases, const opts& o) {
  return mk(make(Pexp_function{.cases = cases}), o);
}
const expression* apply(const expression* fn, labelled_args args, const opts& o) {
  return mk(make(Pexp_apply{.fn = fn, .args = args}), o);
}
const expression* match_(const expression* e, arena_list<const Parsetree::case_*> cases, const opts& o) {
  return mk(make(Pexp_match{.exp = e, .cases = cases}), o);
}
const expression* try_(const expression* e, arena_list<const Parsetree::case_*> cases, const opts& o) {
  return mk(make(Pexp_try{.exp = e, .cases = cases}), o);
}
const expression* tuple(arena_list<const expression*> exps, const opts& o) {
  return mk(make(Pexp_tuple{.exps = exps}), o);
}
const expression* construct(lid id, std::optional<const expression*> arg, const opts& o) {
  return mk(make(Pexp_construct{.lid = id, .arg = arg}), o);
}
const expression* variant(Asttypes::label tag, std::optional<const expression*> arg,
                          const opts& o) {
  return mk(make(Pexp_variant{.tag = tag, .arg = arg}), o);
}
// `base` is the record being copied in an expression such as `{ r with x = 1 }`; it is absent when
// all fields are written out, as in `{ x = 1 }`.
const expression* record(arena_list<std::pair<lid, const expression*>> fields,
                         std::optional<const expression*> base, const opts& o) {
  return mk(make(Pexp_record{.fields = fields, .base = base}), o);
}
const expression* field(const expression* e, lid field, const opts& o) {
  return mk(make(Pexp_field{.exp = e, .field = field}), o);
}
const expression* setfield(const expression* record, lid field, const expression* value,
                           const opts& o) {
  return mk(make(Pexp_setfield{.record = record, .field = field, .value = value}), o);
}
const expression* array(arena_list<const expression*> exps, const opts& o) {
  return mk(make(Pexp_array{.exps = exps}), o);
}
const expression* ifthenelse(const expression* cond, const expression* then_exp,
                             std::optional<const expression*> else_exp, const opts& o) {
  return mk(make(Pexp_ifthenelse{.cond = cond, .then_exp = then_exp, .else_exp = else_exp}), o);
}
const expression* sequence(const expression* first, const expression* second, const opts& o) {
  return mk(make(Pexp_sequence{.first = first, .second = second}), o);
}
const expression* while_(const expression* cond, const expression* body, const opts& o) {
  return mk(make(Pexp_while{.cond = cond, .body = body}), o);
}
const expression* for_(const pattern* p, const expression* start, const expression* stop,
                       Asttypes::direction_flag direction, const expression* body, const opts& o) {
  return mk(make(Pexp_for{
                .pat = p, .start = start, .stop = stop, .direction = direction, .body = body}),
            o);
}
const expression* constraint_(const expression* e, const core_type* t, const opts& o) {
  return mk(make(Pexp_constraint{.exp = e, .type = t}), o);
}
// `from` is optional because a coercion may name only its target: `(e :> t)` leaves it absent,
// while `(e : s :> t)` fills it with s.
const expression* coerce(const expression* e, std::optional<const core_type*> from,
                         const core_type* to, const opts& o) {
  return mk(make(Pexp_coerce{.exp = e, .from = from, .to = to}), o);
}
const expression* send(const expression* e, str method, const opts& o) {
  return mk(make(Pexp_send{.exp = e, .method = method}), o);
}
const expression* new_(lid id, const opts& o) { return mk(make(Pexp_new{.lid = id}), o); }
const expression* setinstvar(str name, const expression* value, const opts& o) {
  return mk(make(Pexp_setinstvar{.name = name, .value = value}), o);
}
const expression* override(arena_list<std::pair<str, const expression*>> fields, const opts& o) {
  return mk(make(Pexp_override{.fields = fields}), o);
}
const expression* letmodule(str_opt name, const module_expr* mod, const expression* body,
                            const opts& o) {
  return mk(make(Pexp_letmodule{.name = name, .mod = mod, .body = body}), o);
}
const expression* letexception(const extension_constructor* constructor, const expression* body,
                               const opts& o) {
  return mk(make(Pexp_letexception{.constructor = constructor, .body = body}), o);
}
const expression* assert_(const expression* e, const opts& o) {
  return mk(make(Pexp_assert{.exp = e}), o);
}
const expression* lazy_(const expression* e, const opts& o) {
  return mk(make(Pexp_lazy{.exp = e}), o);
}
const expression* poly(const expression* e, std::optional<const core_type*> t, const opts& o) {
  return mk(make(Pexp_poly{.exp = e, .type = t}), o);
}
const expression* object_(const class_structure* body, const opts& o) {
  return mk(make(Pexp_object{.body = body}), o);
}
const expression* newtype(str name, const expression* body, const opts& o) {
  return mk(make(Pexp_newtype{.name = name, .body = body}), o);
}
const expression* pack(const module_expr* mod, const opts& o) {
  return mk(make(Pexp_pack{.mod = mod}), o);
}
const expression* open_(const open_declaration* decl, const expression* body, const opts& o) {
  return mk(make(Pexp_open{.decl = decl, .body = body}), o);
}
const expression* letop(const Parsetree::binding_op* let_,
                        arena_list<const Parsetree::binding_op*> ands, const expression* body,
                        const opts& o) {
  // Two allocations besides the node: the letop record is an arena object of its own and the
  // descriptor points to it, unlike the other descriptors here, which hold their fields directly.
  return mk(make(Pexp_letop{.op = make(Parsetree::letop{.let_ = let_, .ands = ands, .body = body})}),
            o);
}
const expression* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pexp_extension{.ext = e}), o);
}
// Like the wildcard type and pattern, this constructor has no fields, so its descriptor comes from
// constant_node.
const expression* unreachable(const opts& o) { return mk(constant_node<Pexp_unreachable>(), o); }

// A case has no location or attributes of its own, hence no options parameter. An absent guard
// means that there is no `when` clause.
const Parsetree::case_* case_(const pattern* lhs, std::optional<const expression*> guard,
                              const expression* rhs) {
  return make(Parsetree::case_{.pc_lhs = lhs, .pc_guard = guard, .pc_rhs = rhs});
}
// The location is a required argument here, so default_loc is never consulted. A caller that wants
// the default has to pass it explicitly.
const Parsetree::binding_op* binding_op(str op, const pattern* p, const expression* e,
                                        const Location::t& loc) {
  return make(
      Parsetree::binding_op{.pbop_op = op, .pbop_pat = p, .pbop_exp = e, .pbop_loc = loc});
}

}  // namespace Expression

// ---- Module types and module expressions ----

namespace Module_type {

const module_type* mk(const module_type_desc* d, const opts& o) {
  return make(
      module_type{.pmty_desc = d, .pmty_loc = loc_or_default(o.loc), .pmty_attributes = o.attrs});
}
const module_type* attr(const module_type* m, const attribute* a) {
  module_type c = *m;
  c.pmty_attributes = append(m->pmty_attributes, a);
  return make(std::move(c));
}

const module_type* ident(lid id, const opts& o) { return mk(make(Pmty_ident{.lid = id}), o); }
// Holds the same data as `ident`; the descriptor's kind alone tells the two apart, so later code
// has to look at the kind and not at the path.
const module_type* alias(lid id, const opts& o) { return mk(make(Pmty_alias{.lid = id}), o); }
const module_type* signature(Parsetree::signature items, const opts& o) {
  return mk(make(Pmty_signature{.items = items}), o);
}
// The result comes from a single parameter, so a functor type with several parameters is nested,
// one node for each.
const module_type* functor_(const functor_parameter* param, const module_type* result,
                            const opts& o) {
  return mk(make(Pmty_functor{.param = param, .result = result}), o);
}
const module_type* with_(const module_type* mty, arena_list<const with_constraint*> constraints,
                         const opts& o) {
  return mk(make(Pmty_with{.mty = mty, .constraints = constraints}), o);
}
const module_type* typeof_(const module_expr* mod, const opts& o) {
  return mk(make(Pmty_typeof{.mod = mod}), o);
}
const module_type* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pmty_extension{.ext = e}), o);
}

}  // namespace Module_type

namespace Module_expr {

// Module expressions get their location and attributes here, in the same way as module types
// above.
const module_expr* mk(const module_expr_desc* d, const opts& o) {
  return make(
      module_expr{.pmod_desc = d, .pmod_loc = loc_or_default(o.loc), .pmod_attributes = o.attrs});
}
const module_expr* attr(const module_expr* m, const attribute* a) {
  module_expr c = *m;
  c.pmod_attributes = append(m->pmod_attributes, a);
  return make(std::move(c));
}

const module_expr* ident(lid id, const opts& o) { return mk(make(Pmod_ident{.lid = id}), o); }
const module_expr* structure(Parsetree::structure items, const opts& o) {
  return mk(make(Pmod_structure{.items = items}), o);
}
const module_expr* functor_(const functor_parameter* param, const module_expr* body,
                            const opts& o) {
  return mk(make(Pmod_functor{.param = param, .body = body}), o);
}
const module_expr* apply(const module_expr* functor, const module_expr* argument, const opts& o) {
  return mk(make(Pmod_apply{.functor = functor, .argument = argument}), o);
}
const module_expr* constraint_(const module_expr* mod, const module_type* mty, const opts& o) {
  return mk(make(Pmod_constraint{.mod = mod, .mty = mty}), o);
}
const module_expr* unpack(const expression* e, const opts& o) {
  return mk(make(Pmod_unpack{.exp = e}), o);
}
const module_expr* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pmod_extension{.ext = e}), o);
}

}  // namespace Module_expr

// ---- Signature and structure items ----

namespace Signature_item {

// Takes a location only because a signature item has no attribute list in its own record.
// Attributes belong to the declaration inside the item or, for an extension, to the descriptor.
const signature_item* mk(const signature_item_desc* d, const loc_only& o) {
  return make(signature_item{.psig_desc = d, .psig_loc = loc_or_default(o.loc)});
}

const signature_item* value(const value_description* decl, const loc_only& o) {
  return mk(make(Psig_value{.decl = decl}), o);
}
const signature_item* type_(Asttypes::rec_flag rec, arena_list<const type_declaration*> decls,
                            const loc_only& o) {
  return mk(make(Psig_type{.rec = rec, .decls = decls}), o);
}
const signature_item* type_subst(arena_list<const type_declaration*> decls, const loc_only& o) {
  return mk(make(Psig_typesubst{.decls = decls}), o);
}
const signature_item* type_extension(const Parsetree::type_extension* decl, const loc_only& o) {
  return mk(make(Psig_typext{.decl = decl}), o);
}
const signature_item* exception_(const type_exception* decl, const loc_only& o) {
  return mk(make(Psig_exception{.decl = decl}), o);
}
const signature_item* module_(const module_declaration* decl, const loc_only& o) {
  return mk(make(Psig_module{.decl = decl}), o);
}
const signature_item* mod_subst(const module_substitution* decl, const loc_only& o) {
  return mk(make(Psig_modsubst{.decl = decl}), o);
}
const signature_item* rec_module(arena_list<const module_declaration*> decls, const loc_only& o) {
  return mk(make(Psig_recmodule{.decls = decls}), o);
}
const signature_item* modtype(const module_type_declaration* decl, const loc_only& o) {
  return mk(make(Psig_modtype{.decl = decl}), o);
}
const signature_item* modtype_subst(const module_type_declaration* decl, const loc_only& o) {
  return mk(make(Psig_modtypesubst{.decl = decl}), o);
}
const signature_item* open_(const open_description* decl, const loc_only& o) {
  return mk(make(Psig_open{.decl = decl}), o);
}
const signature_item* include_(const include_description* decl, const loc_only& o) {
  return mk(make(Psig_include{.decl = decl}), o);
}
const signature_item* class_(arena_list<const class_description*> decls, const loc_only& o) {
  return mk(make(Psig_class{.decls = decls}), o);
}
const signature_item* class_type(arena_list<const class_type_declaration*> decls,
                                 const loc_only& o) {
  return mk(make(Psig_class_type{.decls = decls}), o);
}
// The options are split: the attributes go into the descriptor and only the location reaches `mk`,
// since the item record has no place for attributes.
const signature_item* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Psig_extension{.ext = e, .attrs = o.attrs}), {.loc = o.loc});
}
const signature_item* attribute(const Parsetree::attribute* a, const loc_only& o) {
  return mk(make(Psig_attribute{.attr = a}), o);
}
// In this namespace `attribute` names the builder just above, which hides the type
// Parsetree::attribute; that is why the builder's parameter type is written with its namespace.
// The builder is passed on to make one item for each comment that has a body.
signature text(const Docstrings::text& comments) {
  return text_items<signature_item>(comments, attribute);
}

}  // namespace Signature_item

namespace Structure_item {

const structure_item* mk(const structure_item_desc* d, const loc_only& o) {
  return make(structure_item{.pstr_desc = d, .pstr_loc = loc_or_default(o.loc)});
}

// The attributes given here are those of the item and are stored in the descriptor next to the
// expression. They are not added to the expression's own list.
const structure_item* eval(const expression* e, const opts& o) {
  return mk(make(Pstr_eval{.exp = e, .attrs = o.attrs}), {.loc = o.loc});
}
const structure_item* value(Asttypes::rec_flag rec, arena_list<const value_binding*> bindings,
                            const loc_only& o) {
  return mk(make(Pstr_value{.rec = rec, .bindings = bindings}), o);
}
// Uses the same value_description record as a signature's value item. The names of the primitives
// are in its pval_prim field, filled by Value_description::mk.
const structure_item* primitive(const value_description* decl, const loc_only& o) {
  return mk(make(Pstr_primitive{.decl = decl}), o);
}
const structure_item* type_(Asttypes::rec_flag rec, arena_list<const type_declaration*> decls,
                            const loc_only& o) {
  return mk(make(Pstr_type{.rec = rec, .decls = decls}), o);
}
const structure_item* type_extension(const Parsetree::type_extension* decl, const loc_only& o) {
  return mk(make(Pstr_typext{.decl = decl}), o);
}
const structure_item* exception_(const type_exception* decl, const loc_only& o) {
  return mk(make(Pstr_exception{.decl = decl}), o);
}
const structure_item* module_(const module_binding* binding, const loc_only& o) {
  return mk(make(Pstr_module{.binding = binding}), o);
}
const structure_item* rec_module(arena_list<const module_binding*> bindings, const loc_only& o) {
  return mk(make(Pstr_recmodule{.bindings = bindings}), o);
}
const structure_item* modtype(const module_type_declaration* decl, const loc_only& o) {
  return mk(make(Pstr_modtype{.decl = decl}), o);
}
const structure_item* open_(const open_declaration* decl, const loc_only& o) {
  return mk(make(Pstr_open{.decl = decl}), o);
}
const structure_item* class_(arena_list<const class_declaration*> decls, const loc_only& o) {
  return mk(make(Pstr_class{.decls = decls}), o);
}
const structure_item* class_type(arena_list<const class_type_declaration*> decls,
                                 const loc_only& o) {
  return mk(make(Pstr_class_type{.decls = decls}), o);
}
const structure_item* include_(const include_declaration* decl, const loc_only& o) {
  return mk(make(Pstr_include{.decl = decl}), o);
}
const structure_item* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pstr_extension{.ext = e, .attrs = o.attrs}), {.loc = o.loc});
}
const structure_item* attribute(const Parsetree::attribute* a, const loc_only& o) {
  return mk(make(Pstr_attribute{.attr = a}), o);
}
// Works as in Signature_item, with this namespace's own `attribute` builder making structure
// items.
structure text(const Docstrings::text& comments) {
  return text_items<structure_item>(comments, attribute);
}

}  // namespace Structure_item

// ---- Class types and class expressions ----

namespace Class_type {

const class_type* mk(const class_type_desc* d, const opts& o) {
  return make(
      class_type{.pcty_desc = d, .pcty_loc = loc_or_default(o.loc), .pcty_attributes = o.attrs});
}
const class_type* attr(const class_type* c, const attribute* a) {
  class_type n = *c;
  n.pcty_attributes = append(c->pcty_attributes, a);
  return make(std::move(n));
}

const class_type* constr(lid id, arena_list<const core_type*> args, const opts& o) {
  return mk(make(Pcty_constr{.lid = id, .args = args}), o);
}
const class_type* signature(const class_signature* body, const opts& o) {
  return mk(make(Pcty_signature{.body = body}), o);
}
const class_type* arrow(const arg_label* label, const core_type* arg, const class_type* res,
                        const opts& o) {
  return mk(make(Pcty_arrow{.label = label, .arg = arg, .res = res}), o);
}
const class_type* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pcty_extension{.ext = e}), o);
}
const class_type* open_(const open_description* decl, const class_type* body, const opts& o) {
  return mk(make(Pcty_open{.decl = decl, .body = body}), o);
}

}  // namespace Class_type

namespace Class_type_field {

// Unlike the class types above, a class type field can carry documentation, so this `mk` takes
// docs_opts and merges the docs into the attributes before storing them. The docs are not kept in
// a field of their own.
const class_type_field* mk(const class_type_field_desc* d, const docs_opts& o) {
  return make(class_type_field{.pctf_desc = d,
                               .pctf_loc = loc_or_default(o.loc),
                               .pctf_attributes = documented(o.attrs, o.docs)});
}
// The list being extended may already contain attributes made from documentation by `mk`; the new
// attribute goes after them.
const class_type_field* attr(const class_type_field* f, const Parsetree::attribute* a) {
  class_type_field c = *f;
  c.pctf_attributes = append(f->pctf_attributes, a);
  return make(std::move(c));
}

const class_type_field* inherit_(const Parsetree::class_type* c, const opts& o) {
  // The builders here accept no docs, so `undocumented` converts their options to what `mk`
  // expects, passing on location and attributes. To attach documentation, build the descriptor and
  // call `mk` directly.
  return mk(make(Pctf_inherit{.type = c}), undocumented(o));
}
const class_type_field* val_(str label, Asttypes::mutable_flag mut, Asttypes::virtual_flag virt,
                             const core_type* t, const opts& o) {
  return mk(make(Pctf_val{.value = {label, mut, virt, t}}), undocumented(o));
}
const class_type_field* method_(str label, Asttypes::private_flag priv,
                                Asttypes::virtual_flag virt, const core_type* t, const opts& o) {
  return mk(make(Pctf_method{.value = {label, priv, virt, t}}), undocumented(o));
}
const class_type_field* constraint_(const core_type* t1, const core_type* t2, const opts& o) {
  return mk(make(Pctf_constraint{.value = {t1, t2}}), undocumented(o));
}
const class_type_field* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pctf_extension{.ext = e}), undocumented(o));
}
const class_type_field* attribute(const Parsetree::attribute* a, const loc_only& o) {
  // The attribute is the content of the field, stored in the descriptor. The field's own attribute
  // list gets nothing from the caller, who can give only a location.
  return mk(make(Pctf_attribute{.attr = a}), {.loc = o.loc});
}
arena_list<const class_type_field*> text(const Docstrings::text& comments) {
  return text_items<class_type_field>(comments, attribute);
}

}  // namespace Class_type_field

namespace Class_expr {

const class_expr* mk(const class_expr_desc* d, const opts& o) {
  return make(
      class_expr{.pcl_desc = d, .pcl_loc = loc_or_default(o.loc), .pcl_attributes = o.attrs});
}
// The copy is called n because c is already the parameter; otherwise this is the same
// copy-and-append as in the other namespaces.
const class_expr* attr(const class_expr* c, const attribute* a) {
  class_expr n = *c;
  n.pcl_attributes = append(c->pcl_attributes, a);
  return make(std::move(n));
}

const class_expr* constr(lid id, arena_list<const core_type*> args, const opts& o) {
  return mk(make(Pcl_constr{.lid = id, .args = args}), o);
}
const class_expr* structure(const class_structure* body, const opts& o) {
  return mk(make(Pcl_structure{.body = body}), o);
}
const class_expr* fun_(const arg_label* label, std::optional<const expression*> default_,
                       const pattern* p, const class_expr* body, const opts& o) {
  return mk(make(Pcl_fun{.label = label, .default_ = default_, .pat = p, .body = body}), o);
}
// Shares the labelled argument list type with function application in Expression, so an argument
// list can be built the same way for both.
const class_expr* apply(const class_expr* fn, Expression::labelled_args args, const opts& o) {
  return mk(make(Pcl_apply{.fn = fn, .args = args}), o);
}
const class_expr* let_(Asttypes::rec_flag rec, arena_list<const value_binding*> bindings,
                       const class_expr* body, const opts& o) {
  return mk(make(Pcl_let{.rec = rec, .bindings = bindings, .body = body}), o);
}
const class_expr* constraint_(const class_expr* c, const Parsetree::class_type* t,
                              const opts& o) {
  return mk(make(Pcl_constraint{.cl = c, .type = t}), o);
}
const class_expr* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pcl_extension{.ext = e}), o);
}
const class_expr* open_(const open_description* decl, const class_expr* body, const opts& o) {
  return mk(make(Pcl_open{.decl = decl, .body = body}), o);
}

}  // namespace Class_expr

namespace Class_field {

// The counterpart of Class_type_field::mk for the fields of a class body, with the docs merged
// into the attributes in the same way.
const class_field* mk(const class_field_desc* d, const docs_opts& o) {
  return make(class_field{.pcf_desc = d,
                          .pcf_loc = loc_or_default(o.loc),
                          .pcf_attributes = documented(o.attrs, o.docs)});
}
const class_field* attr(const class_field* f, const Parsetree::attribute* a) {
  class_field c = *f;
  c.pcf_attributes = append(f->pcf_attributes, a);
  return make(std::move(c));
}

// `alias` is the name the inherited object is bound to, as in `inherit c as super`; it is absent
// when the parent is not named.
const class_field* inherit_(Asttypes::override_flag override, const class_expr* c,
                            std::optional<str> alias, const opts& o) {
  return mk(make(Pcf_inherit{.override = override, .cl = c, .alias = alias}), undocumented(o));
}
const class_field* val_(str label, Asttypes::mutable_flag mut, const class_field_kind* kind,
                        const opts& o) {
  return mk(make(Pcf_val{.value = {label, mut, kind}}), undocumented(o));
}
const class_field* method_(str label, Asttypes::private_flag priv, const class_field_kind* kind,
                           const opts& o) {
  return mk(make(Pcf_method{.value = {label, priv, kind}}), undocumented(o));
}
const class_field* constraint_(const core_type* t1, const core_type* t2, const opts& o) {
  return mk(make(Pcf_constraint{.value = {t1, t2}}), undocumented(o));
}
const class_field* initializer_(const expression* e, const opts& o) {
  return mk(make(Pcf_initializer{.exp = e}), undocumented(o));
}
const class_field* extension(const Parsetree::extension& e, const opts& o) {
  return mk(make(Pcf_extension{.ext = e}), undocumented(o));
}
const class_field* attribute(const Parsetree::attribute* a, const loc_only& o) {
  return mk(make(Pcf_attribute{.attr = a}), {.loc = o.loc});
}
arena_list<const class_field*> text(const Docstrings::text& comments) {
  return text_items<class_field>(comments, attribute);
}

// This and `concrete` make the kind that val_ and method_ take as an argument, so one is called
// first and its result handed to the other builder. A virtual field has just a type; a concrete
// one has an expression and an override flag.
const class_field_kind* virtual_(const core_type* t) { return make(Field_virtual{.type = t}); }
const class_field_kind* concrete(Asttypes::override_flag override, const expression* e) {
  return make(Field_concrete{.override = override, .exp = e});
}

}  // namespace Class_field

namespace Class_signature {
// No options here or in Class_structure::mk: these bodies have neither location nor attributes,
// and the class type or class expression that holds them supplies both.
const class_signature* mk(const core_type* self, arena_list<const class_type_field*> fields) {
  return make(class_signature{.pcsig_self = self, .pcsig_fields = fields});
}
}  // namespace Class_signature

namespace Class_structure {
const class_structure* mk(const pattern* self, arena_list<const class_field*> fields) {
  return make(class_structure{.pcstr_self = self, .pcstr_fields = fields});
}
}  // namespace Class_structure

// ---- Declarations ----

namespace Value_description {
// One record serves both ordinary values in signatures and external declarations; what
// distinguishes them is the list of primitive names in o.prim.
const value_description* mk(str name, const core_type* type, const opts& o) {
  return make(value_description{.pval_name = name,
                                .pval_type = type,
                                .pval_prim = o.prim,
                                .pval_attributes = documented(o.attrs, o.docs),
                                .pval_loc = loc_or_default(o.loc)});
}
}  // namespace Value_description

namespace Module_declaration {
// Declarations that can stand in a group also accept text, the comments that belong to no single
// item. It is added after the docs, through the three-argument `documented`. The name is optional
// because a module may be declared as `_`.
const module_declaration* mk(str_opt name, const module_type* type, const text_opts& o) {
  return make(module_declaration{.pmd_name = name,
                                 .pmd_type = type,
                                 .pmd_attributes = documented(o.attrs, o.docs, o.text),
                                 .pmd_loc = loc_or_default(o.loc)});
}
}  // namespace Module_declaration

namespace Module_substitution {
const module_substitution* mk(str name, lid manifest, const text_opts& o) {
  return make(module_substitution{.pms_name = name,
                                  .pms_manifest = manifest,
                                  .pms_attributes = documented(o.attrs, o.docs, o.text),
                                  .pms_loc = loc_or_default(o.loc)});
}
}  // namespace Module_substitution

namespace Module_type_declaration {
// o.typ is optional: without it the module type is declared but left abstract, as in `module type
// S`.
const module_type_declaration* mk(str name, const opts& o) {
  return make(module_type_declaration{.pmtd_name = name,
                                      .pmtd_type = o.typ,
                                      .pmtd_attributes = documented(o.attrs, o.docs, o.text),
                                      .pmtd_loc = loc_or_default(o.loc)});
}
}  // namespace Module_type_declaration

namespace Module_binding {
const module_binding* mk(str_opt name, const module_expr* expr, const text_opts& o) {
  return make(module_binding{.pmb_name = name,
                             .pmb_expr = expr,
                             .pmb_attributes = documented(o.attrs, o.docs, o.text),
                             .pmb_loc = loc_or_default(o.loc)});
}
}  // namespace Module_binding

namespace Open_infos {
namespace {
// Shared by both kinds of open, which differ only in what is opened. With T = lid it makes an
// open_description, used in signatures and class types; with a module expression it makes an
// open_declaration, used in structures and expressions. No text is accepted, only docs.
template <class T>
const open_infos<T>* mk_infos(T thing, const opts& o) {
  return make(open_infos<T>{.popen_expr = thing,
                            .popen_override = o.override,
                            .popen_loc = loc_or_default(o.loc),
                            .popen_attributes = documented(o.attrs, o.docs)});
}
}  // namespace
const open_description* mk(lid id, const opts& o) { return mk_infos(id, o); }
const open_declaration* mk(const module_expr* mod, const opts& o) { return mk_infos(mod, o); }
}  // namespace Open_infos

namespace Include_infos {
namespace {
// The same arrangement as for opens: T is a module type for an include in a signature and a module
// expression for one in a structure.
template <class T>
const include_infos<T>* mk_infos(T thing, const docs_opts& o) {
  return make(include_infos<T>{.pincl_mod = thing,
                               .pincl_loc = loc_or_default(o.loc),
                               .pincl_attributes = documented(o.attrs, o.docs)});
}
}  // namespace
const include_description* mk(const module_type* mty, const docs_opts& o) {
  return mk_infos(mty, o);
}
const include_declaration* mk(const module_expr* mod, const docs_opts& o) {
  return mk_infos(mod, o);
}
}  // namespace Include_infos

namespace Value_binding {
// The options allow docs and text, since bindings joined by `and` can each have their own
// comments.
const value_binding* mk(const pattern* p, const expression* e, const text_opts& o) {
  return make(value_binding{.pvb_pat = p,
                            .pvb_expr = e,
                            .pvb_attributes = documented(o.attrs, o.docs, o.text),
                            .pvb_loc = loc_or_default(o.loc)});
}
}  // namespace Value_binding

namespace Class_infos {
namespace {
// Class declarations and class type declarations share this record; T is the class expression or
// the class type that forms the body. Keeping the filling in one place means that a new field
// needs only one change.
template <class T>
const class_infos<T>* mk_infos(str name, T body, const opts& o) {
  return make(class_infos<T>{.pci_virt = o.virt,
                             .pci_params = o.params,
                             .pci_name = name,
                             .pci_expr = body,
                             .pci_loc = loc_or_default(o.loc),
                             .pci_attributes = documented(o.attrs, o.docs, o.text)});
}
}  // namespace
const class_declaration* mk(str name, const class_expr* body, const opts& o) {
  return mk_infos(name, body, o);
}
const class_type_declaration* mk(str name, const class_type* body, const opts& o) {
  return mk_infos(name, body, o);
}
}  // namespace Class_infos

namespace Type_declaration {
// Apart from the name everything comes from the options, so the shape of the type depends on them:
// the kind describes constructors or fields, while the manifest is the type after the equals sign.
// Their combination is stored without a check.
const type_declaration* mk(str name, const opts& o) {
  return make(type_declaration{.ptype_name = name,
                               .ptype_params = o.params,
                               .ptype_cstrs = o.cstrs,
                               .ptype_kind = o.kind,
                               .ptype_private = o.priv,
                               .ptype_manifest = o.manifest,
                               .ptype_attributes = documented(o.attrs, o.docs, o.text),
                               .ptype_loc = loc_or_default(o.loc)});
}
// Documentation arrives as `info`, not as docs and text, so the two-argument overload for info is
// chosen. The same holds for `field` below. These records are then placed in the kind given to
// `mk`.
const constructor_declaration* constructor(str name, const constructor_opts& o) {
  return make(constructor_declaration{.pcd_name = name,
                                      .pcd_vars = o.vars,
                                      .pcd_args = o.args,
                                      .pcd_res = o.res,
                                      .pcd_loc = loc_or_default(o.loc),
                                      .pcd_attributes = documented(o.attrs, o.info)});
}
const label_declaration* field(str name, const core_type* type, const field_opts& o) {
  return make(label_declaration{.pld_name = name,
                                .pld_mutable = o.mut,
                                .pld_type = type,
                                .pld_loc = loc_or_default(o.loc),
                                .pld_attributes = documented(o.attrs, o.info)});
}
}  // namespace Type_declaration

namespace Type_extension {
// Accepts docs but no text, unlike Type_declaration::mk. The constructors come from `constructor`,
// `decl` or `rebind` below and have to be built first.
const type_extension* mk(lid path, arena_list<const extension_constructor*> constructors,
                         const opts& o) {
  return make(Parsetree::type_extension{.ptyext_path = path,
                                        .ptyext_params = o.params,
                                        .ptyext_constructors = constructors,
                                        .ptyext_private = o.priv,
                                        .ptyext_loc = loc_or_default(o.loc),
                                        .ptyext_attributes = documented(o.attrs, o.docs)});
}
// An exception wraps exactly one extension constructor. The docs and attributes given here belong
// to the declaration as a whole and are stored apart from those of the constructor.
const type_exception* mk_exception(const extension_constructor* constructor,
                                   const docs_opts& o) {
  return make(type_exception{.ptyext_constructor = constructor,
                             .ptyexn_loc = loc_or_default(o.loc),
                             .ptyexn_attributes = documented(o.attrs, o.docs)});
}
// Here alone both docs and info can be given; the info is merged into the attributes before the
// docs. `decl` and `rebind` go through this function, so they get the same order.
const extension_constructor* constructor(str name, const extension_constructor_kind* kind,
                                         const info_opts& o) {
  return make(extension_constructor{.pext_name = name,
                                    .pext_kind = kind,
                                    .pext_loc = loc_or_default(o.loc),
                                    .pext_attributes = documented(o.attrs, o.docs, o.info)});
}
const extension_constructor* decl(str name, const decl_opts& o) {
  // The location is forwarded as an optional and not resolved here, so the fallback to default_loc
  // happens in one place, in `constructor`. The variables, arguments and result go into the kind,
  // and the rest of the options are copied one by one into those `constructor` takes.
  return constructor(name, make(Pext_decl{.vars = o.vars, .args = o.args, .res = o.res}),
                     {.loc = o.loc, .attrs = o.attrs, .docs = o.docs, .info = o.info});
}
// Gives a new name to an existing constructor, as in `exception A = B.C`. The kind holds only the
// path, with no arguments or result type, and the options can be passed on unchanged because the
// types agree.
const extension_constructor* rebind(str name, lid id, const info_opts& o) {
  return constructor(name, make(Pext_rebind{.lid = id}), o);
}
}  // namespace Type_extension

}  // namespace tavik::Ast_helper
