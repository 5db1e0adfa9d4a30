// The protocol of tree rewriters: tree files, the context attribute, cookies, and a rewriter's
// command line.
//
// A tree file is 12 bytes of magic (an implementation or an interface), the source file name as
// a serialised text, and the tree as a serialised value. The context item is an attribute
// "tavik.ppx.context" whose payload is one record expression, one field per setting:
// `{ tool_name = "..."; include_dirs = [...]; ...; cookies = [("name", expr); ...] }`, values
// encoded as strings, `true`/`false`, lists, pairs and options written as expressions.
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <variant>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/location.h"
#include "tavik/runtime/marshal.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/map.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Ast_mapper {

using namespace Parsetree;
namespace H = Ast_helper;

// Process-wide state shared by the functions below: this name, the registration hook and the
// cookie table. `init_rewriter` gives all three their starting values, `restore` replaces the name
// and the cookies from an input's context, and mappers may change the cookies while they run.
// Nothing here locks, so one rewrite at a time is assumed.
std::string tool_name_ref;
// Empty until `init_rewriter` runs. Calling an empty `std::function` throws
// `std::bad_function_call`, so start-up must come before `register_`.
std::function<void(const std::string&, const rewriter&)> register_function_ref;

namespace {

constexpr std::string_view context_name = "tavik.ppx.context";

// A persistent map: `add` yields a new table, so each change is an assignment to this variable.
// The values point into `cookie_arena()`, because every insertion goes through `keep`.
Map::t<std::string, const expression*> cookies;
// Cookie values outlive the trees they came from.
Arena& cookie_arena() {
  // Allocated once and not deleted, so a pointer handed out by `get_cookie` stays valid after the
  // table is replaced or reset. The price is that each `keep` adds to the arena, even when a
  // cookie is set again under the same name.
  static Arena* a = new Arena;
  return *a;
}

// Deep-copies an expression by serialising it and reading it back into the cookie arena. A plain
// pointer copy would dangle once the arena of the run that built the expression is gone.
const expression* keep(const expression* e) {
  Arena& a = cookie_arena();
  // The serialiser takes whole structures, so the expression travels as the sole item of a
  // temporary one.
  structure s = structure_of_bytes(
      structure_to_bytes(a.make_list({static_cast<const structure_item*>(
          a.make(structure_item{.pstr_desc = a.make(Pstr_eval{.exp = e}),
                                .pstr_loc = Location::none}))})),
      a);
  // Unwraps the copy: the item at index 0 is the `Pstr_eval` built above, now with its expression
  // in the cookie arena.
  return as<Pstr_eval>(s[0]->pstr_desc)->exp;
}

arena_string text(std::string_view s) { return H::arena().make_string(s); }

// ---- Encoding ----

H::lid lid(std::string_view name) {
  return {H::arena().make(Longident::Lid_simple{.name = text(name)}), Location::none};
}
const expression* make_construct(std::string_view name,
                                 std::optional<const expression*> arg = std::nullopt) {
  return H::Expression::construct(lid(name), arg);
}
const expression* make_string(std::string_view s) {
  return H::Expression::constant(H::Constant::string(text(s)));
}
const expression* make_bool(bool b) { return make_construct(b ? "true" : "false"); }
const expression* make_pair(const expression* a, const expression* b) {
  return H::Expression::tuple(H::arena().make_list({a, b}));
}
// Encodes a list as nested `::` constructors, each holding a pair of head and tail. For {"a", "b"}
// it starts with `[]`, wraps "b" to get `"b" :: []`, then "a" to get `"a" :: ("b" :: [])`. `f` is
// therefore called on the last element first. An empty vector gives just `[]`.
template <class T, class F>
const expression* make_list(F&& f, const std::vector<T>& l) {
  // Built from the end, so a long list needs no deep recursion.
  const expression* out = make_construct("[]");
  for (size_t i = l.size(); i-- > 0;) out = make_construct("::", make_pair(f(l[i]), out));
  return out;
}
const expression* make_option(const std::optional<std::string>& o) {
  return o ? make_construct("Some", make_string(*o)) : make_construct("None");
}
const expression* make_strings(const std::vector<std::string>& l) {
  return make_list([](const std::string& s) { return make_string(s); }, l);
}

using field = std::pair<H::lid, const expression*>;

// Reads the table at the moment of the call, so callers that want a mapper's changes must call it
// after the mapping. The cookie expressions are linked into the new field, not copied.
field get_cookies() {
  std::vector<std::pair<std::string, const expression*>> entries = cookies.bindings();
  return {lid("cookies"),
          make_list([](const auto& c) { return make_pair(make_string(c.first), c.second); },
                    entries)};
}

// Wraps the fields in the one shape `get_fields` accepts: a payload of a single evaluated record
// without a base expression. Change the two together, or contexts written here will no longer be
// readable.
const attribute* mk(arena_list<field> fields) {
  const expression* record = H::Expression::record(fields, std::nullopt);
  const payload* p = H::arena().make(
      Payload_structure{.items = H::arena().make_list({H::Structure_item::eval(record)})});
  return H::Attribute::mk({text(context_name), Location::none}, p, {.loc = Location::none});
}

// Takes a snapshot of the current settings. Each name must match a branch of `restore`, which
// silently skips names it doesn't know. `use_vmthreads` is written as a constant `false`, the one
// value `restore` accepts for it.
const attribute* make(const std::string& tool_name) {
  std::vector<field> fields{
      {lid("tool_name"), make_string(tool_name)},
      {lid("include_dirs"), make_strings(Clflags::include_dirs)},
      {lid("load_path"), make_strings(Load_path::get_paths())},
      {lid("open_modules"), make_strings(Clflags::open_modules)},
      {lid("for_package"), make_option(Clflags::for_package)},
      {lid("debug"), make_bool(Clflags::debug)},
      {lid("use_threads"), make_bool(Clflags::use_threads)},
      {lid("use_vmthreads"), make_bool(false)},
      {lid("recursive_types"), make_bool(Clflags::recursive_types)},
      {lid("principal"), make_bool(Clflags::principal)},
      {lid("transparent_modules"), make_bool(Clflags::transparent_modules)},
      {lid("unboxed_types"), make_bool(Clflags::unboxed_types)},
      {lid("unsafe_string"), make_bool(Clflags::unsafe_string)},
      get_cookies(),
  };
  return mk(H::arena().make_list(fields));
}

// ---- Decoding ----

[[noreturn]] void invalid(const std::string& message) { Location::raise_errorf("%s", message); }
// Field "debug" with kind "bool" gives "Internal error: invalid [@@@tavik.ppx.context { debug }]
// bool syntax".
[[noreturn]] void invalid_field(std::string_view field, std::string_view what) {
  invalid("Internal error: invalid [@@@tavik.ppx.context { " + std::string(field) + " }] " +
          std::string(what) + " syntax");
}

// The name of a constructor expression written as a simple identifier, with its argument.
struct construct_view {
  std::string_view name;
  std::optional<const expression*> arg;
};
// Yields nothing for a non-constructor or a qualified name such as `M.Some`, which lets each
// decoder report the failure in its own terms. The returned name is a view into the node's text
// and must not outlive the tree.
std::optional<construct_view> simple_construct(const expression* e) {
  auto* c = dyn_as<Pexp_construct>(e->pexp_desc);
  if (!c) return std::nullopt;
  auto* id = dyn_as<Longident::Lid_simple>(c->lid.txt);
  if (!id) return std::nullopt;
  return construct_view{id->name.view(), c->arg};
}

std::string get_string(std::string_view field, const expression* e) {
  // A string written with a delimiter is rejected, even if its text would be acceptable. The
  // result is a copy, so it doesn't depend on the input's arena.
  if (auto* c = dyn_as<Pexp_constant>(e->pexp_desc))
    if (auto* s = dyn_as<PConst_string>(c->value); s && !s->delimiter) return s->text.str();
  invalid_field(field, "string");
}

bool get_bool(std::string_view field, const expression* e) {
  // `true` or `false` carrying an argument is malformed and falls through to the error, as does
  // any other constructor.
  if (auto c = simple_construct(e); c && !c->arg) {
    if (c->name == "true") return true;
    if (c->name == "false") return false;
  }
  invalid_field(field, "bool");
}

// The two components of a 2-tuple, or nothing.
std::optional<std::pair<const expression*, const expression*>> two(const expression* e) {
  // The size is checked as well as the kind: a triple is a `Pexp_tuple` too, and taking its first
  // two components would silently lose the third.
  auto* t = dyn_as<Pexp_tuple>(e->pexp_desc);
  if (!t || t->exps.size() != 2) return std::nullopt;
  return std::pair{t->exps[0], t->exps[1]};
}

template <class F>
auto get_pair_then(std::string_view field, const expression* e, F&& f) {
  auto p = two(e);
  if (!p) invalid_field(field, "pair");
  return f(p->first, p->second);
}

// The rest of a list is decoded before its first element: the spine first, then the elements
// from the last to the first. Walked in a loop, so a long list needs no deep recursion.
template <class T, class F>
std::vector<T> get_list(std::string_view field, const expression* e, F&& elem) {
  // Collects the element nodes in list order while following the tails. For `x :: (y :: [])` the
  // loop pushes x, then y, then stops at `[]`.
  std::vector<const expression*> items;
  for (;;) {
    auto c = simple_construct(e);
    if (c && c->name == "[]" && !c->arg) break;
    std::optional<std::pair<const expression*, const expression*>> cell;
    if (c && c->name == "::" && c->arg) cell = two(*c->arg);
    // Reached by a tail that is neither `[]` nor a `::` holding a pair. Since no element has been
    // decoded yet, a broken spine is reported ahead of any bad element.
    if (!cell) invalid_field(field, "list");
    items.push_back(cell->first);
    e = cell->second;
  }
  // Sized up front because the slots are filled from the back; writing by index keeps the list
  // order although decoding runs in reverse. `T` must therefore be default-constructible.
  std::vector<T> out(items.size());
  for (size_t i = items.size(); i-- > 0;) out[i] = elem(items[i]);
  return out;
}

std::vector<std::string> get_strings(std::string_view field, const expression* e) {
  return get_list<std::string>(field, e,
                               [field](const expression* x) { return get_string(field, x); });
}

std::optional<std::string> get_option_string(std::string_view field, const expression* e) {
  if (auto c = simple_construct(e)) {
    if (c->name == "None" && !c->arg) return std::nullopt;
    // A `Some` whose argument isn't a plain string fails inside `get_string`, so the message says
    // "string" and not "option".
    if (c->name == "Some" && c->arg) return get_string(field, *c->arg);
  }
  invalid_field(field, "option");
}

// Accepts exactly one evaluated item without attributes, holding a record without a `with` base.
// Anything else, an empty payload included, raises. The returned list is the tree's own, not a
// copy.
arena_list<field> get_fields(const payload* p) {
  if (auto* s = dyn_as<Payload_structure>(p); s && s->items.size() == 1)
    if (auto* ev = dyn_as<Pstr_eval>(s->items[0]->pstr_desc); ev && ev->attrs.empty())
      if (auto* r = dyn_as<Pexp_record>(ev->exp->pexp_desc); r && !r->base) return r->fields;
  invalid("Internal error: invalid [@@@tavik.ppx.context] syntax");
}

// The name of a field written as a simple identifier.
std::optional<std::string_view> field_name(const field& f) {
  if (auto* id = dyn_as<Longident::Lid_simple>(f.first.txt)) return id->name.view();
  return std::nullopt;
}

// Every field is decoded before any is applied, so a malformed one leaves the settings as they
// were.
void restore(const arena_list<field>& fields) {
  // The pending assignments, in field order. When a field is repeated, both assignments run and
  // the later one wins.
  std::vector<std::function<void()>> apply;
  auto set_bool = [&](bool& cell, std::string_view name, const expression* e) {
    // Decoded here, not inside the queued function, so a bad value raises before any setting has
    // changed. The queued function refers to the setting itself, not to the parameter `cell`, and
    // so remains usable after this lambda returns.
    bool b = get_bool(name, e);
    apply.push_back([&cell, b] { cell = b; });
  };
  auto set_strings = [&](std::vector<std::string>& cell, std::string_view name,
                         const expression* e) {
    // The initialiser of `l` runs when the function is queued, which is what makes decoding happen
    // in the first phase. Moving `get_strings` into the body would let a malformed field surface
    // after earlier settings were already applied.
    apply.push_back([&cell, l = get_strings(name, e)] { cell = l; });
  };
  for (const field& f : fields) {
    auto name = field_name(f);
    // Qualified field names are passed over, as are simple names that match no branch below. An
    // input may thus carry extra fields without failing.
    if (!name) continue;
    const expression* e = f.second;
    if (*name == "tool_name") {
      apply.push_back([s = get_string(*name, e)] { tool_name_ref = s; });
    } else if (*name == "include_dirs") {
      set_strings(Clflags::include_dirs, *name, e);
    } else if (*name == "load_path") {
      // Goes through `Load_path::init`, unlike the plain assignments, because the load path is not
      // a bare variable here.
      apply.push_back([l = get_strings(*name, e)] { Load_path::init(l); });
    } else if (*name == "open_modules") {
      set_strings(Clflags::open_modules, *name, e);
    } else if (*name == "for_package") {
      apply.push_back([o = get_option_string(*name, e)] { Clflags::for_package = o; });
    } else if (*name == "debug") {
      set_bool(Clflags::debug, *name, e);
    } else if (*name == "use_threads") {
      set_bool(Clflags::use_threads, *name, e);
    } else if (*name == "use_vmthreads") {
      // Nothing is queued for this field: `false` has no effect and `true` raises during decoding,
      // before any setting is touched.
      if (get_bool(*name, e)) invalid("Internal error: vmthreads not supported after 4.09.0");
    } else if (*name == "recursive_types") {
      set_bool(Clflags::recursive_types, *name, e);
    } else if (*name == "principal") {
      set_bool(Clflags::principal, *name, e);
    } else if (*name == "transparent_modules") {
      set_bool(Clflags::transparent_modules, *name, e);
    } else if (*name == "unboxed_types") {
      set_bool(Clflags::unboxed_types, *name, e);
    } else if (*name == "unsafe_string") {
      set_bool(Clflags::unsafe_string, *name, e);
    } else if (*name == "cookies") {
      // Keys are decoded to strings, but values stay pointers into the input tree until the queued
      // function copies them with `keep`.
      auto pairs = get_list<std::pair<std::string, const expression*>>(
          *name, e, [&](const expression* x) {
            return get_pair_then(*name, x, [&](const expression* k, const expression* v) {
              return std::pair{get_string(*name, k), v};
            });
          });
      apply.push_back([pairs = std::move(pairs)] {
        // Starts from an empty table, so cookies held before and absent from the input are
        // dropped. The global is assigned last, so a failure while copying leaves the old table in
        // place. An input without a `cookies` field keeps the current table.
        Map::t<std::string, const expression*> table;
        for (const auto& [k, v] : pairs) table = table.add(k, keep(v));
        cookies = table;
      });
    }
  }
  for (const auto& a : apply) a();
}

// The input fields without "cookies", then the current cookies.
arena_list<field> update_cookies(const arena_list<field>& fields) {
  std::vector<field> out;
  for (const field& f : fields)
    if (field_name(f) != "cookies") out.push_back(f);
  out.push_back(get_cookies());
  return H::arena().make_list(out);
}

// ---- Errors as tree nodes ----

std::string message_text(const Location::text_printer& p) { return Format::asprintf("%t", p); }

const structure_item* string_item(const Location::t& loc, const std::string& s) {
  return H::Structure_item::eval(
      H::Expression::constant(H::Constant::string(text(s), {.loc = loc})));
}

const payload* structure_payload(std::vector<const structure_item*> items) {
  return H::arena().make(Payload_structure{.items = H::arena().make_list(items)});
}

// The error as an extension; an error that no converter knows is raised again.
extension extension_of_exn(const std::exception_ptr& ep) {
  std::optional<Location::error_of_exn_result> r;
  try {
    std::rethrow_exception(ep);
  } catch (const Exn& e) {
    r = Location::error_of_exn(e);
  } catch (...) {
  }
  // Covers both an `Exn` without a converter and exceptions of other types. In `rewrite` this
  // escapes before the target file is opened.
  if (!r) std::rethrow_exception(ep);
  if (auto* report = std::get_if<Location::report>(&*r)) return extension_of_error(*report);
  // The result may hold something other than a report; there is then no message to give, and the
  // node gets an empty payload.
  return {{text("tavik.error"), Location::none}, structure_payload({})};
}

// ---- Rewriting trees ----

template <class Tree>
struct tree_form;
// What the templates below need to know about one kind of tree: how to spot the context item, how
// to build attribute and error items, and which mapper operation handles the whole tree. Both
// specialisations must offer the same members.
template <>
struct tree_form<structure> {
  using item = structure_item;
  // Matches by name alone. The payload isn't looked at, so a malformed context is still recognised
  // here and raises later in `get_fields`.
  static const attribute* context(const structure_item* i) {
    auto* a = dyn_as<Pstr_attribute>(i->pstr_desc);
    return a && a->attr->attr_name.txt == context_name ? a->attr : nullptr;
  }
  static const structure_item* attribute_item(const attribute* a) {
    return H::Structure_item::attribute(a);
  }
  static const structure_item* error_item(const extension& e) {
    return H::Structure_item::extension(e, {.loc = Location::none});
  }
  static structure map(const mapper& m, const structure& s) { return m.structure(m, s); }
};
template <>
struct tree_form<signature> {
  using item = signature_item;
  static const attribute* context(const signature_item* i) {
    auto* a = dyn_as<Psig_attribute>(i->psig_desc);
    return a && a->attr->attr_name.txt == context_name ? a->attr : nullptr;
  }
  static const signature_item* attribute_item(const attribute* a) {
    return H::Signature_item::attribute(a);
  }
  static const signature_item* error_item(const extension& e) {
    return H::Signature_item::extension(e, {.loc = Location::none});
  }
  static signature map(const mapper& m, const signature& s) { return m.signature(m, s); }
};

template <class Tree>
Tree cons(const typename tree_form<Tree>::item* first, const Tree& rest) {
  using T = typename Tree::value_type;
  // Raw storage, so each slot needs placement new before `of_storage` makes a list of it. With two
  // items in `rest`, three slots are made: `first` at 0 and the old items at 1 and 2. The items
  // are pointers, so the nodes themselves are shared.
  T* p = H::arena().list_storage<T>(rest.size() + 1);
  new (p) T(first);
  for (size_t i = 0; i < rest.size(); ++i) new (p + i + 1) T(rest[i]);
  return Tree::of_storage(p);
}

template <class Tree>
Tree rest_of(const Tree& t) {
  return H::arena().drop(t, 1);
}

template <class Tree>
Tree add_context(const std::string& tool_name, const Tree& t) {
  return cons(tree_form<Tree>::attribute_item(make(tool_name)), t);
}

// Looks at the first item only; a context attribute further down stays in the tree. Without
// `restore_settings` the payload isn't decoded, so even a malformed context is dropped without an
// error.
template <class Tree>
Tree drop_context(bool restore_settings, const Tree& t) {
  if (t.empty()) return t;
  const attribute* a = tree_form<Tree>::context(t[0]);
  if (!a) return t;
  if (restore_settings) restore(get_fields(a->attr_payload));
  return rest_of(t);
}

// Restores the input's context, maps the rest, and puts the context back with the cookies the
// mapping left.
template <class Tree>
Tree rewrite(const mapper_constructor& make_mapper, const Tree& t) {
  using form = tree_form<Tree>;
  arena_list<field> fields;
  Tree body = t;
  if (const attribute* a = t.empty() ? nullptr : form::context(t[0])) {
    fields = get_fields(a->attr_payload);
    body = rest_of(t);
  }
  // Sits outside the `try`, so a malformed context ends the run instead of becoming an error item.
  // It must precede `make_mapper`, which may read the settings and cookies. Without a context item
  // the list is empty and nothing changes.
  restore(fields);
  Tree mapped;
  try {
    mapper m = make_mapper();
    mapped = form::map(m, body);
  } catch (...) {
    // The error item replaces the entire mapped tree, so no partly rewritten items are kept.
    const auto* item = form::error_item(extension_of_exn(std::current_exception()));
    mapped = H::arena().make_list({item});
  }
  // The cookies are read here, after mapping, to include what the mapper set. This runs after an
  // error too, and when the input had no context: the output then starts with a context holding
  // just the `cookies` field.
  return cons(form::attribute_item(mk(update_cookies(fields))), mapped);
}

template <class Tree>
void write_tree(out_channel& oc, const Tree& t);
template <>
void write_tree(out_channel& oc, const structure& t) {
  output_structure(oc, t);
}
template <>
void write_tree(out_channel& oc, const signature& t) {
  output_signature(oc, t);
}

template <class Tree>
void rewrite_file(in_channel& ic, const std::string& magic, const std::string& target,
                  const mapper_constructor& make_mapper, Arena& a) {
  // The name must be read before the tree, matching the order of the writes below. Storing it
  // globally also lets it serve as the input name while the mapper runs.
  Location::input_name = Marshal::input_value<std::string>(ic, a);
  Tree tree;
  if constexpr (std::is_same_v<Tree, structure>)
    tree = input_structure(ic, a);
  else
    tree = input_signature(ic, a);
  // Closed before the target is opened, so source and target may be the same path.
  ic.close();
  Tree result = rewrite(make_mapper, tree);
  // Opened only once the result is complete; an exception from reading or rewriting leaves an
  // existing target as it was.
  std::unique_ptr<out_channel> oc = open_out_bin(target);
  // Writes back the magic that was read, so an implementation stays an implementation and an
  // interface an interface.
  oc->output_string(magic);
  Marshal::output_value(*oc, Location::input_name);
  write_tree(*oc, result);
  oc->close();
}

std::string one_line(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// What the catch-all of a rewriter prints: the report's main message when the error has one,
// else the exception in its standard form.
std::string describe(const std::exception_ptr& ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const Exn& e) {
    // Converting or printing the error can itself throw. The inner handler swallows that, and the
    // function goes on to the standard form below.
    try {
      if (auto r = Location::error_of_exn(e))
        if (auto* report = std::get_if<Location::report>(&*r))
          return "Error: " + one_line(message_text(report->main.txt));
    } catch (...) {
    }
  } catch (...) {
  }
  return one_line(exn_to_string(ep));
}

}  // namespace

namespace detail {
// Clears the table but not the cookie arena, so expressions obtained earlier remain readable.
void init_rewriter() {
  cookies = {};
  tool_name_ref = "_none_";
  register_function_ref = [](const std::string&, const rewriter& r) { run_main(r); };
}
}  // namespace detail

std::string tool_name() { return tool_name_ref; }

std::optional<const expression*> get_cookie(const std::string& name) {
  if (const expression* const* e = cookies.find_opt(name)) return *e;
  return std::nullopt;
}
// The value is copied first, so the caller may let its own tree go afterwards. If the copy throws,
// the table is unchanged.
void set_cookie(const std::string& name, const expression* value) {
  cookies = cookies.add(name, keep(value));
}

extension extension_of_error(const Location::report& r) {
  if (r.kind.tag != Location::report_kind::Report_error)
    throw Invalid_argument("extension_of_error: expected kind Report_error");
  // The main message comes first, followed by one item per sub-message in order: a report with two
  // sub-messages gives a payload of three items. Each string carries the location of its own
  // message.
  std::vector<const structure_item*> items{string_item(r.main.loc, message_text(r.main.txt))};
  for (const Location::msg& m : r.sub) {
    extension sub{{text("tavik.error"), m.loc},
                  structure_payload({string_item(m.loc, message_text(m.txt))})};
    items.push_back(H::Structure_item::extension(sub));
  }
  return {{text("tavik.error"), r.main.loc}, structure_payload(items)};
}

const attribute* attribute_of_warning(const Location::t& loc, const std::string& s) {
  const expression* e = H::Expression::constant(H::Constant::string(text(s), {.loc = loc}));
  return H::Attribute::mk({text("tavik.ppwarning"), loc},
                          structure_payload({H::Structure_item::eval(e, {.loc = loc})}));
}

structure add_ppx_context_str(const std::string& tool_name, const structure& str) {
  return add_context(tool_name, str);
}
signature add_ppx_context_sig(const std::string& tool_name, const signature& sg) {
  return add_context(tool_name, sg);
}
structure drop_ppx_context_str(bool restore, const structure& str) {
  return drop_context(restore, str);
}
signature drop_ppx_context_sig(bool restore, const signature& sg) {
  return drop_context(restore, sg);
}

void apply_lazy(const std::string& source, const std::string& target,
                const mapper_constructor& make_mapper) {
  // Holds the input tree and the nodes built while mapping, and is released on return. Cookies
  // survive because `keep` copies them elsewhere. It is declared before `scope`, so it is
  // destroyed after it.
  Arena a;
  H::arena_scope scope(a);
  std::unique_ptr<in_channel> ic = open_in_bin(source);
  // One read serves for both comparisons, which requires the two magic numbers to have the same
  // length.
  std::string magic = ic->really_input_string(Config::ast_impl_magic_number.size());
  if (magic == Config::ast_impl_magic_number) {
    rewrite_file<structure>(*ic, magic, target, make_mapper, a);
  } else if (magic == Config::ast_intf_magic_number) {
    rewrite_file<signature>(*ic, magic, target, make_mapper, a);
  } else {
    ic->close();
    throw Failure("Ast_mapper: Tavik version mismatch or malformed input");
  }
}

void apply(const std::string& source, const std::string& target, const mapper& m) {
  // Capturing by reference is enough, as the function is called before `apply_lazy` returns; it
  // hands back a copy of the mapper.
  apply_lazy(source, target, [&m] { return m; });
}

void run_main(const rewriter& r) {
  try {
    const std::vector<std::string>& args = Sys::argv();
    size_t n = args.size();
    // The program name plus two files makes three arguments, the minimum. An empty argument list
    // is covered as well, hence the test on `n` before `args[0]`.
    if (n <= 2) {
      out_channel& err = std_err();
      err.output_string("Usage: " + (n ? args[0] : std::string()) +
                        " [extra_args] <infile> <outfile>\n");
      err.flush();
      tavik::exit(2);
    }
    // Everything between the program name and the last two arguments. For {"ppx", "-x", "in",
    // "out"} this is {"-x"}, with "in" read and "out" written; with three arguments it is empty.
    std::vector<std::string> extra(args.begin() + 1, args.end() - 2);
    apply_lazy(args[n - 2], args[n - 1], [&]() -> mapper {
      try {
        return r(extra);
      } catch (...) {
        // The error is raised again by the mapping, to end up in the output as an error item.
        mapper m = default_mapper;
        std::exception_ptr e = std::current_exception();
        // Both whole-tree operations are replaced because the kind of input isn't known here. Each
        // throws before any node is visited, and the captured pointer keeps the exception alive
        // until then.
        m.structure = [e](const mapper&, structure) -> structure { std::rethrow_exception(e); };
        m.signature = [e](const mapper&, signature) -> signature { std::rethrow_exception(e); };
        return m;
      }
    });
  } catch (...) {
    out_channel& err = std_err();
    err.output_string(describe(std::current_exception()) + "\n");
    err.flush();
    tavik::exit(2);
  }
}

void register_(const std::string& name, const rewriter& r) { register_function_ref(name, r); }

}  // namespace tavik::Ast_mapper
