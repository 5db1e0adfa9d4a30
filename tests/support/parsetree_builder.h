// Small parse trees for tests, built with the tree's own constructors: the common nodes with a
// default location `l`, or with one given (`at("name")` makes a location that names itself, so
// a test can tell which node a location belongs to).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/arena.h"

namespace tavik::test {

// Nodes live in the arena `a`, so the builder has to stay alive as long as its trees are in use.
// Most makers come in two forms, where the short one passes `l` to the one that takes a location.
// The generic makers (`typ`, `pat`, `exp`, `mty`, `mod`, `item`, `sig_item`) wrap a descriptor in
// its node record; those for one kind of node, such as `pvar` or `ident`, build the descriptor and
// hand it to them.
struct tree_builder {
  using Location_t = Location::t;

  Arena a;
  // Read at each call: assigning another location changes the default for nodes built later and
  // leaves earlier ones as they are.
  Location_t l = Location::in_file("t.tv");

  // A location in the file `label`.
  static Location_t at(std::string_view label) { return Location::in_file(label); }

  arena_string s(std::string_view x) { return a.make_string(x); }
  Parsetree::loc<arena_string> name(std::string_view x) { return name(x, l); }
  Parsetree::loc<arena_string> name(std::string_view x, const Location_t& where) {
    return {s(x), where};
  }
  Parsetree::loc<const Longident::t*> lid(std::string_view x) { return lid(x, l); }
  Parsetree::loc<const Longident::t*> lid(std::string_view x, const Location_t& where) {
    // The text is parsed, so a dotted path can be given as one string.
    return {Longident::parse(a, x), where};
  }
  // `F(X).name`
  Parsetree::loc<const Longident::t*> applied_lid(std::string_view name,
                                                  const Location_t& where) {
    // `F` and `X` are fixed and only the last name varies: `applied_lid("t", l)` gives a Lid_dot
    // named "t" whose prefix is the Lid_apply of `F` to `X`.
    const Longident::t* app = a.make(Longident::Lid_apply{.functor = Longident::parse(a, "F"),
                                                          .argument = Longident::parse(a, "X")});
    return {a.make(Longident::Lid_dot{.prefix = app, .name = s(name)}), where};
  }

  const Parsetree::core_type* typ(const Parsetree::core_type_desc* d) { return typ(d, l); }
  // Attributes can only be given together with a location, since the short form leaves them empty.
  // The same holds for `pat` and `exp`.
  const Parsetree::core_type* typ(const Parsetree::core_type_desc* d, const Location_t& where,
                                  Parsetree::attributes attrs = {}) {
    return a.make(
        Parsetree::core_type{.ptyp_desc = d, .ptyp_loc = where, .ptyp_attributes = attrs});
  }
  const Parsetree::core_type* tvar(std::string_view x) {
    return typ(a.make(Parsetree::Ptyp_var{.name = s(x)}));
  }
  const Parsetree::core_type* tconstr(std::string_view x) { return tconstr(x, l); }
  const Parsetree::core_type* tconstr(std::string_view x, const Location_t& where) {
    // The identifier and the node around it both get `where`, so a search for that label finds it
    // twice. The argument list keeps its default; a type with arguments needs its Ptyp_constr
    // built by hand and passed to `typ`.
    return typ(a.make(Parsetree::Ptyp_constr{.lid = lid(x, where)}), where);
  }

  const Parsetree::pattern* pat(const Parsetree::pattern_desc* d) { return pat(d, l); }
  const Parsetree::pattern* pat(const Parsetree::pattern_desc* d, const Location_t& where,
                                Parsetree::attributes attrs = {}) {
    return a.make(
        Parsetree::pattern{.ppat_desc = d, .ppat_loc = where, .ppat_attributes = attrs});
  }
  const Parsetree::pattern* pvar(std::string_view x) { return pvar(x, l); }
  const Parsetree::pattern* pvar(std::string_view x, const Location_t& where) {
    // The name and the pattern share `where`. To tell the two apart in a test, call `pat` and
    // `name` with different locations.
    return pat(a.make(Parsetree::Ppat_var{.name = name(x, where)}), where);
  }

  const Parsetree::expression* exp(const Parsetree::expression_desc* d) { return exp(d, l); }
  const Parsetree::expression* exp(const Parsetree::expression_desc* d, const Location_t& where,
                                   Parsetree::attributes attrs = {}) {
    return a.make(
        Parsetree::expression{.pexp_desc = d, .pexp_loc = where, .pexp_attributes = attrs});
  }
  const Parsetree::expression* ident(std::string_view x) { return ident(x, l); }
  const Parsetree::expression* ident(std::string_view x, const Location_t& where) {
    return exp(a.make(Parsetree::Pexp_ident{.lid = lid(x, where)}), where);
  }
  const Parsetree::expression* int_(std::string_view x) {
    // The literal stays text and no suffix is set, so `int_("42")` holds the characters "42", not
    // a number.
    return exp(a.make(Parsetree::Pexp_constant{.value = a.make(Parsetree::PConst_int{.literal = s(x)})}));
  }
  const Parsetree::expression* str(std::string_view x) {
    // A string constant has a location of its own besides that of the expression; both are `l`
    // here.
    return exp(a.make(Parsetree::Pexp_constant{
        .value = a.make(Parsetree::PConst_string{.text = s(x), .loc = l})}));
  }
  // `fn args`, the arguments unlabelled.
  const Parsetree::expression* apply(const Parsetree::expression* fn,
                                     std::vector<const Parsetree::expression*> args,
                                     const Location_t& where) {
    std::vector<std::pair<const Asttypes::arg_label*, const Parsetree::expression*>> labelled;
    // Order is kept, and an empty `args` still gives a Pexp_apply, with an empty argument list.
    for (const Parsetree::expression* e : args)
      labelled.emplace_back(constant_node<Asttypes::Nolabel>(), e);
    return exp(a.make(Parsetree::Pexp_apply{.fn = fn, .args = a.make_list(labelled)}), where);
  }

  const Parsetree::module_type* mty(const Parsetree::module_type_desc* d) { return mty(d, l); }
  const Parsetree::module_type* mty(const Parsetree::module_type_desc* d, const Location_t& where) {
    return a.make(Parsetree::module_type{.pmty_desc = d, .pmty_loc = where});
  }
  const Parsetree::module_expr* mod(const Parsetree::module_expr_desc* d) { return mod(d, l); }
  const Parsetree::module_expr* mod(const Parsetree::module_expr_desc* d, const Location_t& where) {
    return a.make(Parsetree::module_expr{.pmod_desc = d, .pmod_loc = where});
  }

  const Parsetree::structure_item* item(const Parsetree::structure_item_desc* d) {
    return item(d, l);
  }
  const Parsetree::structure_item* item(const Parsetree::structure_item_desc* d,
                                        const Location_t& where) {
    return a.make(Parsetree::structure_item{.pstr_desc = d, .pstr_loc = where});
  }
  const Parsetree::signature_item* sig_item(const Parsetree::signature_item_desc* d) {
    return sig_item(d, l);
  }
  const Parsetree::signature_item* sig_item(const Parsetree::signature_item_desc* d,
                                            const Location_t& where) {
    return a.make(Parsetree::signature_item{.psig_desc = d, .psig_loc = where});
  }
  // `e;;` as an item.
  const Parsetree::structure_item* eval(const Parsetree::expression* e) {
    // The item is located at `l`, even when `e` was built with another location.
    return item(a.make(Parsetree::Pstr_eval{.exp = e}));
  }

  // Called without items it gives an empty structure, which is what `attr(x)` uses to stand for no
  // payload.
  const Parsetree::payload* pstr(std::vector<const Parsetree::structure_item*> items = {}) {
    return a.make(Parsetree::Payload_structure{.items = a.make_list(items)});
  }
  // An attribute without payload.
  const Parsetree::attribute* attr(std::string_view x) { return attr(x, pstr(), l); }
  const Parsetree::attribute* attr(std::string_view x, const Parsetree::payload* p) {
    return attr(x, p, l);
  }
  const Parsetree::attribute* attr(std::string_view x, const Parsetree::payload* p,
                                   const Location_t& where) {
    // `where` goes to both the attribute and its name; the items inside `p` keep the locations
    // they were built with.
    return a.make(Parsetree::attribute{.attr_name = name(x, where), .attr_payload = p, .attr_loc = where});
  }

  const Parsetree::type_declaration* type_decl(std::string_view x, const Parsetree::type_kind* kind) {
    // Fields not listed here, among them the parameters and the manifest, keep their defaults. A
    // test that needs them must build the record itself.
    return a.make(Parsetree::type_declaration{.ptype_name = name(x),
                                              .ptype_kind = kind,
                                              .ptype_private = Asttypes::private_flag::Public,
                                              .ptype_loc = l});
  }
  const Parsetree::class_field* cfield(const Parsetree::class_field_desc* d) {
    return a.make(Parsetree::class_field{.pcf_desc = d, .pcf_loc = l});
  }
};

}  // namespace tavik::test
