/*
 * Turns source attributes into the values kept in function records and returned for call sites. A
 * predicate picks the matching attribute from a list, a reader decodes its payload, and a table of
 * accepted words maps the result to a value. For functions, each add step rebuilds the term with
 * its own field changed, and the conflict checks look at fields set by earlier steps, so the order
 * of steps matters. For calls, the value comes back with a typed node that lacks the attribute.
 * Nodes are copied, not changed in place, and bad input ends in a warning and a fall-back value.
 */
#include "tavik/lambda/translattribute.h"

#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/warnings.h"

namespace tavik::Translattribute {

using namespace Lambda;

namespace {

// The view points into the attribute's own text, so code that hands the name to a warning copies
// it into a std::string first.
std::string_view name_of(attribute a) { return a->attr_name.txt.view(); }

bool named(attribute a, std::string_view n1, std::string_view n2) {
  const std::string_view n = name_of(a);
  return n == n1 || n == n2;
}

using Typing_arena::arena;

void warn(const Location::t& loc, const Warnings::t& w) { Location::prerr_warning(loc, w); }

// The name of a long identifier of one name.
std::optional<std::string> simple_name(const Longident::t* lid) {
  // A dotted name such as `M.never` gives none, so as a payload it is unreadable rather than equal
  // to `never`.
  if (auto* s = dyn_as<Longident::Lid_simple>(lid)) return std::string(s->name.view());
  return std::nullopt;
}

// Everything but the attribute list is copied as is; e keeps its own list for whoever still holds
// it.
const Typedtree::expression* with_attributes(const Typedtree::expression* e, attributes attrs) {
  Typedtree::expression copy = *e;
  copy.exp_attributes = attrs;
  return arena().make(std::move(copy));
}

}  // namespace

bool is_inline_attribute(attribute a) { return named(a, "inline", "tavik.inline"); }
bool is_inlined_attribute(attribute a) { return named(a, "inlined", "tavik.inlined"); }
bool is_local_attribute(attribute a) { return named(a, "local", "tavik.local"); }
bool is_tmc_attribute(attribute a) { return named(a, "tail_mod_cons", "tavik.tail_mod_cons"); }
bool is_poll_attribute(attribute a) { return name_of(a) == "poll"; }
// No name is accepted, so find_attribute gives none and the unchanged list, and
// get_specialise_attribute ends in Default_specialise.
bool is_specialise_attribute(attribute) { return false; }
bool is_specialised_attribute(attribute) { return false; }

namespace {
bool is_tailcall_attribute(attribute a) { return named(a, "tailcall", "tavik.tailcall"); }
}  // namespace

// Two or more matches count as none, yet all of them leave the remaining list: for [inline; foo;
// tavik.inline] with is_inline_attribute, the warning sits on the second match and the result is
// none with [foo].
std::pair<std::optional<attribute>, attributes> find_attribute(name_predicate p, attributes l) {
  std::vector<attribute> found, others;
  for (attribute a : l) (p(a) ? found : others).push_back(a);
  // With no match the original list itself is returned, which saves an allocation and lets
  // get_and_remove_inlined_attribute see by comparison that nothing was removed.
  attributes rest = others.size() == l.size() ? l : arena().make_list(others);
  if (found.empty()) return {std::nullopt, rest};
  if (found.size() == 1) return {found[0], rest};
  warn(found[1]->attr_name.loc, Warnings::Duplicated_attribute{.attribute = std::string(name_of(found[1]))});
  return {std::nullopt, rest};
}

// ---- Payloads ----

std::optional<std::string> get_id_from_exp(const Parsetree::expression* e) {
  if (auto* id = dyn_as<Parsetree::Pexp_ident>(e->pexp_desc)) return simple_name(id->lid.txt);
  return std::nullopt;
}

std::optional<std::string> get_construct_from_exp(const Parsetree::expression* e) {
  // A constructor with an argument is refused, so `true` reads as a name but `Some x` does not.
  if (auto* c = dyn_as<Parsetree::Pexp_construct>(e->pexp_desc); c && !c->arg) return simple_name(c->lid.txt);
  return std::nullopt;
}

std::optional<bool> get_bool_from_exp(const Parsetree::expression* e) {
  std::optional<std::string> c = get_construct_from_exp(e);
  // An empty optional equals neither literal, so an unreadable expression falls past both tests to
  // none.
  if (c == "true") return true;
  if (c == "false") return false;
  return std::nullopt;
}

// `[@inline never]` has the accepted form. Two items, a definition or a payload that is not a
// structure give none before the reader runs.
template <class R>
std::optional<R> get_payload(reader<R> read, const Parsetree::payload* p) {
  auto* s = dyn_as<Parsetree::Payload_structure>(p);
  if (!s || s->items.size() != 1) return std::nullopt;
  auto* eval = dyn_as<Parsetree::Pstr_eval>(s->items[0]->pstr_desc);
  if (!eval || !eval->attrs.empty()) return std::nullopt;
  return read(eval->exp);
}

template <class R>
result<std::optional<R>, std::monostate> get_optional_payload(reader<R> read,
                                                              const Parsetree::payload* p) {
  // The empty structure has to be tested before get_payload, which gives none for it and would
  // turn a bare `[@inline]` into an error.
  if (auto* s = dyn_as<Parsetree::Payload_structure>(p); s && s->items.empty())
    return Ok(std::optional<R>());
  if (std::optional<R> v = get_payload(read, p)) return Ok(std::optional<R>(std::move(*v)));
  return Error(std::monostate{});
}

// The template bodies are in this source file, so other files can link only against the result
// types listed here; a reader of a new type needs its own line.
template std::optional<std::string> get_payload(reader<std::string>, const Parsetree::payload*);
template std::optional<bool> get_payload(reader<bool>, const Parsetree::payload*);
template result<std::optional<std::string>, std::monostate> get_optional_payload(
    reader<std::string>, const Parsetree::payload*);
template result<std::optional<bool>, std::monostate> get_optional_payload(reader<bool>,
                                                                          const Parsetree::payload*);

// An empty payload gives `empty`, and an identifier listed in `cases` gives its value. An unlisted
// name and an unreadable payload are treated alike: a warning at loc, then `default_`.
template <class V>
V parse_id_payload(std::string_view txt, const Location::t& loc, V default_, V empty,
                   const std::vector<std::pair<std::string, V>>& cases, const Parsetree::payload* p) {
  auto r = get_optional_payload(get_id_from_exp, p);
  if (r.is_ok()) {
    // Success without a value means the empty payload; it must leave here because the loop below
    // dereferences the value.
    if (!r.value()) return empty;
    for (auto& [id, v] : cases)
      if (id == *r.value()) return v;
  }
  // For the inline cases the text becomes: It must be either 'never', 'always', 'hint' or empty.
  std::string message = "It must be either ";
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) message += ", ";
    message += "'" + cases[i].first + "'";
  }
  message += " or empty";
  warn(loc, Warnings::Attribute_payload{.attribute = std::string(txt), .message = message});
  return default_;
}

// One instantiation for each type that goes through a word table; specialise_attribute has none,
// since its parser reads no payload.
template inline_attribute parse_id_payload(std::string_view, const Location::t&, inline_attribute,
                                          inline_attribute,
                                          const std::vector<std::pair<std::string, inline_attribute>>&,
                                          const Parsetree::payload*);
template local_attribute parse_id_payload(std::string_view, const Location::t&, local_attribute,
                                          local_attribute,
                                          const std::vector<std::pair<std::string, local_attribute>>&,
                                          const Parsetree::payload*);
template poll_attribute parse_id_payload(std::string_view, const Location::t&, poll_attribute,
                                         poll_attribute,
                                         const std::vector<std::pair<std::string, poll_attribute>>&,
                                         const Parsetree::payload*);

namespace {
template <class V>
V parse_attribute(std::optional<attribute> a, V default_, V empty,
                  const std::vector<std::pair<std::string, V>>& cases) {
  // A missing attribute takes the default silently. So does a duplicated one, which find_attribute
  // has already warned about and returned as none.
  if (!a) return default_;
  return parse_id_payload(name_of(*a), (*a)->attr_name.loc, default_, empty, cases, (*a)->attr_payload);
}
}  // namespace

// A bare attribute means Always_inline, while a missing or unreadable one means Default_inline. No
// word gives Unroll.
inline_attribute parse_inline_attribute(std::optional<attribute> a) {
  return parse_attribute<inline_attribute>(
      a, Default_inline{}, Always_inline{},
      {{"never", Never_inline{}}, {"always", Always_inline{}}, {"hint", Hint_inline{}}});
}

specialise_attribute parse_specialise_attribute(std::optional<attribute>) {
  return specialise_attribute::Default_specialise;
}

// `maybe` is accepted without a payload warning but yields Default_local, which
// add_local_attribute treats as if the attribute were absent.
local_attribute parse_local_attribute(std::optional<attribute> a) {
  using enum local_attribute;
  return parse_attribute<local_attribute>(
      a, Default_local, Always_local,
      {{"never", Never_local}, {"always", Always_local}, {"maybe", Default_local}});
}

// The empty payload is readable but equals the default, so a bare `[@poll]` leaves the function as
// it is; `error` is the one word with an effect.
poll_attribute parse_poll_attribute(std::optional<attribute> a) {
  using enum poll_attribute;
  return parse_attribute<poll_attribute>(a, Default_poll, Default_poll, {{"error", Error_poll}});
}

inline_attribute get_inline_attribute(attributes l) {
  return parse_inline_attribute(find_attribute(is_inline_attribute, l).first);
}
specialise_attribute get_specialise_attribute(attributes l) {
  return parse_specialise_attribute(find_attribute(is_specialise_attribute, l).first);
}
local_attribute get_local_attribute(attributes l) {
  return parse_local_attribute(find_attribute(is_local_attribute, l).first);
}
poll_attribute get_poll_attribute(attributes l) {
  return parse_poll_attribute(find_attribute(is_poll_attribute, l).first);
}

// ---- Function terms ----

namespace {
// True for the values that ask for inlining. Never_inline and Default_inline are not among them,
// so they conflict with neither `local` nor `poll error`.
bool inlines(const inline_attribute& i) {
  return std::holds_alternative<Always_inline>(i) || std::holds_alternative<Hint_inline>(i) ||
         std::holds_alternative<Unroll>(i);
}
}  // namespace

// Reads the record after an add step has set its field, so the conflict is noticed whichever of
// the two attributes comes second. Both values stay in the record.
void check_local_inline(const Location::t& loc, const function_attribute& a) {
  if (a.local == local_attribute::Always_local && inlines(a.inline_))
    warn(loc, Warnings::Duplicated_attribute{.attribute = "local/inline"});
}

void check_poll_inline(const Location::t& loc, const function_attribute& a) {
  if (a.poll == poll_attribute::Error_poll && inlines(a.inline_))
    warn(loc, Warnings::Inlining_impossible{.reason = "[@poll error] is incompatible with inlining"});
}

void check_poll_local(const Location::t& loc, const function_attribute& a) {
  if (a.poll == poll_attribute::Error_poll && a.local == local_attribute::Always_local)
    warn(loc, Warnings::Inlining_impossible{
                  .reason = "[@poll error] is incompatible with local function optimization"});
}

// Builds a new term from the parts of fn with attr in place of fn.attr; the term that fn came from
// is untouched.
const lambda* lfunction_with_attr(const function_attribute& attr, const function_record& fn) {
  return lfunction(fn.kind, fn.params, fn.return_kind, fn.body, attr, fn.loc);
}

namespace {

// The one shape of the inline, specialise, local and poll operations: nothing when the
// attribute is absent; on a function that is not a stub, warning 54 when the field already
// holds a value, then the field set and the checks run by `set`; elsewhere warning 53.
template <class Had, class Set>
const lambda* add_attribute(const lambda* l, const Location::t& loc, const char* name, bool absent,
                            Had had, Set set) {
  // Tested before the kind of term, so a term that is not a function draws no warning when there
  // is nothing to add.
  if (absent) return l;
  auto* f = dyn_as<Lfunction>(l);
  if (!f || f->fn.attr.stub) {
    warn(loc, Warnings::Misplaced_attribute{.attribute = name});
    return l;
  }
  // The old record is asked, before the copy changes. The warning does not stop the new value from
  // replacing the old one.
  if (had(f->fn.attr)) warn(loc, Warnings::Duplicated_attribute{.attribute = name});
  function_attribute attr = f->fn.attr;
  set(attr);
  return lfunction_with_attr(attr, f->fn);
}

}  // namespace

// Runs the two checks that involve inline_; the poll and local pair cannot be affected by this
// step.
const lambda* add_inline_attribute(const lambda* l, const Location::t& loc, attributes attrs) {
  const inline_attribute v = get_inline_attribute(attrs);
  return add_attribute(
      l, loc, "inline", std::holds_alternative<Default_inline>(v),
      [](const function_attribute& a) { return !std::holds_alternative<Default_inline>(a.inline_); },
      [&](function_attribute& a) {
        a.inline_ = v;
        check_local_inline(loc, a);
        check_poll_inline(loc, a);
      });
}

const lambda* add_specialise_attribute(const lambda* l, const Location::t& loc, attributes attrs) {
  const specialise_attribute v = get_specialise_attribute(attrs);
  return add_attribute(
      l, loc, "specialise", v == specialise_attribute::Default_specialise,
      [](const function_attribute& a) { return a.specialise != specialise_attribute::Default_specialise; },
      [&](function_attribute& a) { a.specialise = v; });
}

// An explicit `never` counts as present: it is stored on a function and warned about elsewhere.
const lambda* add_local_attribute(const lambda* l, const Location::t& loc, attributes attrs) {
  const local_attribute v = get_local_attribute(attrs);
  return add_attribute(
      l, loc, "local", v == local_attribute::Default_local,
      [](const function_attribute& a) { return a.local != local_attribute::Default_local; },
      [&](function_attribute& a) {
        a.local = v;
        check_local_inline(loc, a);
        check_poll_local(loc, a);
      });
}

const lambda* add_poll_attribute(const lambda* l, const Location::t& loc, attributes attrs) {
  const poll_attribute v = get_poll_attribute(attrs);
  return add_attribute(
      l, loc, "error_poll", v != poll_attribute::Error_poll,
      [](const function_attribute& a) { return a.poll == poll_attribute::Error_poll; },
      [&](function_attribute& a) {
        a.poll = v;
        // The checks need what the earlier steps stored, so they run before inline_ and local are
        // overwritten. With inline_ at Always_inline, the warning is given first and Never_inline
        // is stored afterwards.
        check_poll_inline(loc, a);
        check_poll_local(loc, a);
        a.inline_ = Never_inline{};
        a.local = local_attribute::Never_local;
      });
}

// A plain flag whose payload is not read. Several marks in attrs set it once without a warning;
// the duplicate warning is for a record that already had it. Unlike add_attribute, this accepts a
// stub.
const lambda* add_tmc_attribute(const lambda* l, const Location::t& loc, attributes attrs) {
  bool marked = false;
  for (attribute a : attrs) marked |= is_tmc_attribute(a);
  if (!marked) return l;
  auto* f = dyn_as<Lfunction>(l);
  if (!f) {
    warn(loc, Warnings::Misplaced_attribute{.attribute = "tail_mod_cons"});
    return l;
  }
  if (f->fn.attr.tail_mod_cons) warn(loc, Warnings::Duplicated_attribute{.attribute = "tail_mod_cons"});
  function_attribute attr = f->fn.attr;
  attr.tail_mod_cons = true;
  return lfunction_with_attr(attr, f->fn);
}

const lambda* add_function_attributes(const lambda* l, const Location::t& loc, attributes attrs) {
  // Each step may return a new term, so l is threaded through. If inline or local ran after poll,
  // they could replace the Never values that poll forces.
  l = add_inline_attribute(l, loc, attrs);
  l = add_specialise_attribute(l, loc, attrs);
  l = add_local_attribute(l, loc, attrs);
  l = add_tmc_attribute(l, loc, attrs);
  return add_poll_attribute(l, loc, attrs);
}

// ---- Call sites ----

std::pair<inline_attribute, const Typedtree::expression*> get_and_remove_inlined_attribute(
    const Typedtree::expression* e) {
  // Calls share the function parser, so `[@inlined never]` and a bare `[@inlined]` give
  // Never_inline and Always_inline.
  auto [found, others] = find_attribute(is_inlined_attribute, e->exp_attributes);
  const inline_attribute v = parse_inline_attribute(found);
  return {v, others == e->exp_attributes ? e : with_attributes(e, others)};
}

std::pair<specialise_attribute, const Typedtree::expression*> get_and_remove_specialised_attribute(
    const Typedtree::expression* e) {
  // No name counts as specialised, so e keeps its whole attribute list.
  return {specialise_attribute::Default_specialise, e};
}

std::pair<inline_attribute, const Typedtree::module_expr*> get_and_remove_inlined_attribute_on_module(
    const Typedtree::module_expr* m) {
  auto [found, others] = find_attribute(is_inlined_attribute, m->mod_attributes);
  inline_attribute v = parse_inline_attribute(found);
  Typedtree::module_expr copy = *m;
  copy.mod_attributes = others;
  // The attribute may sit under a signature constraint, so constraints are descended. The outer
  // value wins unless it is Default_inline, and the inner attribute is removed either way: `never`
  // outside and `always` inside gives Never_inline.
  if (auto* c = dyn_as<Typedtree::Tmod_constraint>(m->mod_desc)) {
    auto [w, inner] = get_and_remove_inlined_attribute_on_module(c->mod);
    if (std::holds_alternative<Default_inline>(v)) v = w;
    copy.mod_desc = arena().make(Typedtree::Tmod_constraint{
        .mod = inner, .mty = c->mty, .constraint = c->constraint, .coercion = c->coercion});
  }
  return {v, arena().make(std::move(copy))};
}

// Unlike find_attribute, several matches do not cancel out: the first is used, the second gets the
// warning, and all are removed.
std::pair<tailcall_attribute, const Typedtree::expression*> get_tailcall_attribute(
    const Typedtree::expression* e) {
  std::vector<attribute> found, others;
  for (attribute a : e->exp_attributes) (is_tailcall_attribute(a) ? found : others).push_back(a);
  if (found.empty()) return {Default_tailcall{}, e};
  if (found.size() > 1)
    warn(found[1]->attr_name.loc, Warnings::Duplicated_attribute{.attribute = std::string(name_of(found[1]))});
  tailcall_attribute v = Default_tailcall{};
  auto r = get_optional_payload(get_bool_from_exp, found[0]->attr_payload);
  // A bare `[@tailcall]` and `[@tailcall true]` both give Tailcall_expected{true}, and `false`
  // gives Tailcall_expected{false}. An unreadable payload keeps Default_tailcall.
  if (r.is_ok())
    v = Tailcall_expected{r.value().value_or(true)};
  else
    warn(found[0]->attr_name.loc,
         Warnings::Attribute_payload{.attribute = std::string(name_of(found[0])),
                                     .message = "Only an optional boolean literal is supported."});
  return {v, with_attributes(e, arena().make_list(others))};
}

void check_attribute(const Typedtree::expression* e, attribute a) {
  const std::string_view n = name_of(a);
  auto misplaced = [&] { warn(a->attr_name.loc, Warnings::Misplaced_attribute{.attribute = std::string(n)}); };
  // These names need a function expression directly under the attribute. `local` and
  // `tail_mod_cons` are not looked at here; their add steps give the misplaced warning.
  if (n == "inline" || n == "tavik.inline" || n == "specialise" || n == "tavik.specialise" || n == "poll") {
    if (e->exp_desc->kind != Typedtree::Texp_function::kind_v) misplaced();
  } else if (n == "inlined" || n == "tavik.inlined" || n == "specialised" || n == "tavik.specialised" ||
             n == "tailcall" || n == "tavik.tailcall") {
    // No expression kind is accepted for this group. The call-site functions return nodes without
    // the `inlined` and `tailcall` attributes they have read, so a check on such a node does not
    // reach this line for them.
    misplaced();
  }
}

void check_attribute_on_module(const Typedtree::module_expr* m, attribute a) {
  const std::string_view n = name_of(a);
  auto misplaced = [&] { warn(a->attr_name.loc, Warnings::Misplaced_attribute{.attribute = std::string(n)}); };
  // A functor is the function of the module language, so `inline` is accepted on Tmod_functor and
  // nowhere else.
  if (n == "inline" || n == "tavik.inline") {
    if (m->mod_desc->kind != Typedtree::Tmod_functor::kind_v) misplaced();
  } else if (n == "inlined" || n == "tavik.inlined") {
    misplaced();
  }
}

}  // namespace tavik::Translattribute
