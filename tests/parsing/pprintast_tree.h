// Small parse trees for the source printer's tests, built with the tree's own constructors, and
// the printing of one node to a string.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"

namespace tavik::test {

using namespace Parsetree;
using Asttypes::arg_label;

// Builds nodes at one location (Location::none unless set), without attributes unless given.
struct tree {
  // Owns the nodes built here, so the tree has to outlive every pointer taken from it, including
  // those kept in a test's table.
  Arena a;
  // Read when a node is built: setting it later affects the nodes made from then on, not those
  // already in the arena.
  Location::t l = Location::none;

  arena_string s(std::string_view x) { return a.make_string(x); }
  loc<arena_string> name(std::string_view x) { return {s(x), l}; }
  template <class T>
  arena_list<T> list(std::initializer_list<T> items) {
    return a.make_list(items);
  }
  template <class T>
  arena_list<T> list(const std::vector<T>& items) {
    // For lists gathered in a loop, as in tpoly and apply; literal lists in braces take the
    // overload above.
    return a.make_list(items);
  }

  // A node of the arena, held as the tree holds it.
  template <class T>
  const T* node(T value) {
    // Returns a pointer to the concrete type. Callers pass it on where a description pointer is
    // expected, and the conversion happens there.
    return a.make(std::move(value));
  }

  // ---- names ----
  // A simple name, taken whole (operators may hold dots).
  const Longident::t* id(std::string_view x) { return a.make(Longident::Lid_simple{.name = s(x)}); }
  // `prefix.name`
  const Longident::t* dot(const Longident::t* prefix, std::string_view x) {
    // Adds one component without parsing it, so dot(id("M"), "+.") keeps "+." as a single name
    // under M.
    return a.make(Longident::Lid_dot{.prefix = prefix, .name = s(x)});
  }
  // A dotted path "A.B.c".
  const Longident::t* path(std::string_view x) { return Longident::parse(a, x); }
  loc<const Longident::t*> lid(const Longident::t* x) { return {x, l}; }
  // Text is read as a dotted path here, so lid("M.t") means t inside M. Builders that must keep a
  // name whole, such as ident and construct, call id first and use the overload above.
  loc<const Longident::t*> lid(std::string_view x) { return {path(x), l}; }

  const arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }
  const arg_label* labelled(std::string_view x) { return a.make(Asttypes::Labelled{.name = s(x)}); }
  const arg_label* optional(std::string_view x) { return a.make(Asttypes::Optional{.name = s(x)}); }

  // ---- attributes and payloads ----
  const payload* payload_of(std::initializer_list<const structure_item*> items) {
    return a.make(Payload_structure{.items = list(items)});
  }
  // A null payload is replaced by an empty structure, so the node has a payload either way.
  // attr("a") is the case printed as "[@a ]".
  const attribute* attr(std::string_view x, const payload* p = nullptr) {
    return a.make(attribute{.attr_name = name(x), .attr_payload = p ? p : payload_of({}), .attr_loc = l});
  }
  // `[@name 42]`-like: the payload is one expression.
  const attribute* attr(std::string_view x, const expression* e) { return attr(x, payload_of({eval(e)})); }
  // Returned by value, unlike the other builders, because the nodes that use it hold the extension
  // itself and not a pointer.
  extension ext(std::string_view x, const payload* p = nullptr) {
    return {name(x), p ? p : payload_of({})};
  }

  // ---- type expressions ----
  const core_type* typ(const core_type_desc* d, std::initializer_list<const attribute*> at = {}) {
    // The one place where type nodes get location and attributes; pat, exp, mty and mod do the
    // same for their kinds. To add attributes to an existing node, pass its description again with
    // a list: this makes a second node and leaves the first unchanged.
    return a.make(core_type{.ptyp_desc = d, .ptyp_loc = l, .ptyp_attributes = list(at)});
  }
  const core_type* tany() { return typ(constant_node<Ptyp_any>()); }
  const core_type* tvar(std::string_view x) { return typ(a.make(Ptyp_var{.name = s(x)})); }
  const core_type* tconstr(std::string_view x, std::initializer_list<const core_type*> args = {}) {
    return typ(a.make(Ptyp_constr{.lid = lid(x), .args = list(args)}));
  }
  // A null label stands for an unlabelled argument. For a function of two arguments, nest a second
  // arrow in y.
  const core_type* tarrow(const core_type* x, const core_type* y, const arg_label* label = nullptr) {
    return typ(a.make(Ptyp_arrow{.label = label ? label : nolabel(), .arg = x, .res = y}));
  }
  const core_type* ttuple(std::initializer_list<const core_type*> ts) {
    return typ(a.make(Ptyp_tuple{.types = list(ts)}));
  }
  // Each variable becomes a located name, so the names are first gathered in a vector and then
  // copied to the arena as one list.
  const core_type* tpoly(std::initializer_list<std::string_view> vars, const core_type* t) {
    std::vector<loc<arena_string>> v;
    for (auto x : vars) v.push_back(name(x));
    return typ(a.make(Ptyp_poly{.vars = list(v), .type = t}));
  }

  // ---- patterns ----
  const pattern* pat(const pattern_desc* d, std::initializer_list<const attribute*> at = {}) {
    return a.make(pattern{.ppat_desc = d, .ppat_loc = l, .ppat_attributes = list(at)});
  }
  const pattern* pany() { return pat(constant_node<Ppat_any>()); }
  const pattern* pvar(std::string_view x) { return pat(a.make(Ppat_var{.name = name(x)})); }
  // nullopt gives a constructor without argument. Otherwise the argument is paired with a list of
  // names, left empty here. The constructor name goes through id, so "::" is taken as it stands.
  const pattern* pconstr(std::string_view x, std::optional<const pattern*> arg = std::nullopt) {
    Ppat_construct k{.lid = lid(id(x))};
    if (arg) k.arg = std::pair{arena_list<loc<arena_string>>{}, *arg};
    return pat(a.make(std::move(k)));
  }
  const pattern* ptuple(std::initializer_list<const pattern*> ps) {
    return pat(a.make(Ppat_tuple{.pats = list(ps)}));
  }
  const pattern* por(const pattern* x, const pattern* y) {
    return pat(a.make(Ppat_or{.left = x, .right = y}));
  }
  // A list cell is the constructor "::" with one argument, a pair, and not with two arguments. The
  // expression builder cons follows the same shape.
  const pattern* pcons(const pattern* head, const pattern* tail) {
    return pconstr("::", ptuple({head, tail}));
  }
  // The number is handed over as text, so its spelling is kept and no range applies to it.
  const pattern* pint(std::string_view x) {
    return pat(a.make(Ppat_constant{.value = a.make(PConst_int{.literal = s(x)})}));
  }

  // ---- expressions ----
  const expression* exp(const expression_desc* d, std::initializer_list<const attribute*> at = {}) {
    return a.make(expression{.pexp_desc = d, .pexp_loc = l, .pexp_attributes = list(at)});
  }
  // Makes one simple name even if the text has a dot. For x inside M, use the overload below with
  // path("M.x").
  const expression* ident(std::string_view x) { return exp(a.make(Pexp_ident{.lid = lid(id(x))})); }
  const expression* ident(const Longident::t* x) { return exp(a.make(Pexp_ident{.lid = lid(x)})); }
  const expression* int_(std::string_view x) {
    return exp(a.make(Pexp_constant{.value = a.make(PConst_int{.literal = s(x)})}));
  }
  // Pairs each argument with the empty label, keeping the order. Use the overload below when an
  // argument needs a label.
  const expression* apply(const expression* f, std::initializer_list<const expression*> args) {
    std::vector<std::pair<const arg_label*, const expression*>> v;
    for (auto* x : args) v.push_back({nolabel(), x});
    return exp(a.make(Pexp_apply{.fn = f, .args = list(v)}));
  }
  const expression* apply(const expression* f,
                          std::initializer_list<std::pair<const arg_label*, const expression*>> args) {
    return exp(a.make(Pexp_apply{.fn = f, .args = list(args)}));
  }
  // `x op y`
  const expression* infix(std::string_view op, const expression* x, const expression* y) {
    // There is no operator node: infix("+", x, y) is an application of the identifier + to two
    // unlabelled arguments, and it is the printer that turns this back into "x + y".
    return apply(ident(op), {x, y});
  }
  const expression* construct(std::string_view x, std::optional<const expression*> arg = std::nullopt) {
    return exp(a.make(Pexp_construct{.lid = lid(id(x)), .arg = arg}));
  }
  const expression* etuple(std::initializer_list<const expression*> es) {
    return exp(a.make(Pexp_tuple{.exps = list(es)}));
  }
  const expression* cons(const expression* head, const expression* tail) {
    return construct("::", etuple({head, tail}));
  }
  const expression* seq(const expression* x, const expression* y) {
    return exp(a.make(Pexp_sequence{.first = x, .second = y}));
  }
  // Without e the node has no else branch, which differs from an else branch holding a unit value.
  const expression* ifte(const expression* c, const expression* t,
                         std::optional<const expression*> e = std::nullopt) {
    return exp(a.make(Pexp_ifthenelse{.cond = c, .then_exp = t, .else_exp = e}));
  }
  const case_* case_of(const pattern* p, const expression* e,
                       std::optional<const expression*> guard = std::nullopt) {
    return a.make(case_{.pc_lhs = p, .pc_guard = guard, .pc_rhs = e});
  }
  const expression* match(const expression* x, std::initializer_list<const case_*> cases) {
    return exp(a.make(Pexp_match{.exp = x, .cases = list(cases)}));
  }
  // Covers one parameter; further ones are made by nesting another fun in body. The default is
  // stored next to the label, so pass optional(...) along with it to get an optional parameter.
  const expression* fun(const pattern* p, const expression* body, const arg_label* label = nullptr,
                        std::optional<const expression*> default_ = std::nullopt) {
    return exp(a.make(
        Pexp_fun{.label = label ? label : nolabel(), .default_ = default_, .pat = p, .body = body}));
  }
  // Used both for let expressions and for the bindings of a structure item.
  const value_binding* vb(const pattern* p, const expression* e,
                          std::initializer_list<const attribute*> at = {}) {
    return a.make(value_binding{.pvb_pat = p, .pvb_expr = e, .pvb_attributes = list(at), .pvb_loc = l});
  }
  const expression* let(std::initializer_list<const value_binding*> bs, const expression* body,
                        Asttypes::rec_flag rec = Asttypes::rec_flag::Nonrec) {
    return exp(a.make(Pexp_let{.rec = rec, .bindings = list(bs), .body = body}));
  }

  // ---- items ----
  const structure_item* item(const structure_item_desc* d) {
    return a.make(structure_item{.pstr_desc = d, .pstr_loc = l});
  }
  // Sets no attributes; a test that needs them builds Pstr_eval itself and passes it to item.
  const structure_item* eval(const expression* e) { return item(a.make(Pstr_eval{.exp = e})); }
  const signature_item* sig_item(const signature_item_desc* d) {
    return a.make(signature_item{.psig_desc = d, .psig_loc = l});
  }
  const module_type* mty(const module_type_desc* d, std::initializer_list<const attribute*> at = {}) {
    return a.make(module_type{.pmty_desc = d, .pmty_loc = l, .pmty_attributes = list(at)});
  }
  const module_type* mty_ident(std::string_view x) { return mty(a.make(Pmty_ident{.lid = lid(x)})); }
  const module_expr* mod(const module_expr_desc* d, std::initializer_list<const attribute*> at = {}) {
    return a.make(module_expr{.pmod_desc = d, .pmod_loc = l, .pmod_attributes = list(at)});
  }
  const module_expr* mod_ident(std::string_view x) { return mod(a.make(Pmod_ident{.lid = lid(x)})); }
  // A null kind means abstract, so type_decl("t", int) is a plain abbreviation: no constructors or
  // fields, just the manifest. The declaration is public and has no parameters; a test that wants
  // some sets them on a copy.
  const type_declaration* type_decl(std::string_view x, std::optional<const core_type*> manifest,
                                    const type_kind* kind = nullptr) {
    return a.make(type_declaration{.ptype_name = name(x),
                                   .ptype_kind = kind ? kind : constant_node<Ptype_abstract>(),
                                   .ptype_private = Asttypes::private_flag::Public,
                                   .ptype_manifest = manifest,
                                   .ptype_loc = l});
  }
};

// The text of one node, printed in a box of its own on a fresh formatter (margin 78).
template <class P, class T>
std::string show(const P& print, const T& x) {
  // "%a" takes two arguments, the printer and the value, and calls the first with the formatter
  // and the second.
  return Format::asprintf("@[%a@]", print, x);
}

// The same with another right margin.
template <class P, class T>
std::string show_at(int margin, const P& print, const T& x) {
  std::string out;
  {
    Format::formatter ppf(out);
    // Has to come before any output, as the margin decides where lines break while the text is
    // laid out.
    Format::pp_set_margin(ppf, margin);
    Format::fprintf(ppf, "@[%a@]", print, x);
    // Pushes out text the formatter still holds back, so that out is complete when it is returned.
    Format::pp_print_flush(ppf);
  }
  return out;
}

}  // namespace tavik::test
