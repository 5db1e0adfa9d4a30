// The default parse-tree iterator: it reaches every kind of node through the record it is given,
// visits every location but the few it leaves out, each once, and in the documented order.
#include "tavik/parsing/ast_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/parsetree_builder.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::Parsetree {
namespace {

using Ast_iterator::default_iterator;
using Ast_iterator::iterator;

// ---- a recording iterator: every operation notes its name, then does the default ----

#define ITERATOR_OPERATIONS(X)                                                                   \
  X(attribute) X(attributes) X(binding_op) X(case_) X(cases) X(class_declaration)                \
  X(class_description) X(class_expr) X(class_field) X(class_signature) X(class_structure)        \
  X(class_type) X(class_type_declaration) X(class_type_field) X(constructor_declaration)         \
  X(expression) X(extension) X(extension_constructor) X(include_declaration)                     \
  X(include_description) X(label_declaration) X(location) X(module_binding)                      \
  X(module_declaration) X(module_substitution) X(module_expr) X(module_type)                     \
  X(module_type_declaration) X(open_declaration) X(open_description) X(pattern) X(payload)       \
  X(signature) X(signature_item) X(structure) X(structure_item) X(core_type) X(row_field)        \
  X(object_field) X(type_declaration) X(type_extension) X(type_exception) X(type_kind)           \
  X(value_binding) X(value_description) X(with_constraint)

#define COUNT_OPERATION(name) +1
constexpr int operation_count = 0 ITERATOR_OPERATIONS(COUNT_OPERATION);
// An operation added to `iterator` but not to the list makes the size check below fail: 46
// operations and `data` make 47 pointer-sized members, 376 bytes where a pointer takes 8. The list
// drives both the recorder and the search for unreached operations, so an unlisted one would go
// untested.
static_assert(operation_count == 46);
// Every operation is listed above: the record holds them and its `data`, nothing else.
static_assert(sizeof(iterator) == (operation_count + 1) * sizeof(void*));

struct recording {
  std::vector<std::string> calls;                  // operation names, in call order
  // Addresses, not copies: they are matched against the locations in the tree, where equal values
  // at different places must stay distinct. The tree has to live as long as they are read.
  std::vector<const Location::t*> locations;       // what `location` was given, in order
};

// Takes the node type out of an operation's type: from `void (*)(const iterator&, const pattern*)`
// it gives `const pattern*`. The primary template has no definition, so a member of another shape
// fails to compile.
template <class Op>
struct node_of;
template <class N>
struct node_of<void (*)(const iterator&, N)> {
  using type = N;
};

// One function per operation, since an operation is a plain function pointer and can't hold which
// name to note; the member and its name are template arguments instead. The default is given
// `self`, not `default_iterator`, so the children come back to the recorder.
template <auto Op, const char* Name>
void record(const iterator& self, typename node_of<std::remove_cvref_t<decltype(iterator{}.*Op)>>::type n) {
  static_cast<recording*>(self.data)->calls.push_back(Name);
  (default_iterator.*Op)(self, n);
}

// Keeps the address of the location besides the name, which `record` doesn't do. It doesn't go on
// to the default operation.
void record_location(const iterator& self, const Location::t& l) {
  auto* r = static_cast<recording*>(self.data);
  r->calls.push_back("location");
  r->locations.push_back(&l);
}

// A string literal can't be a template argument, so each name gets a constexpr array of its own at
// namespace scope, such as `pattern_name` holding "pattern".
#define OPERATION_NAME(name) constexpr char name##_name[] = #name;
ITERATOR_OPERATIONS(OPERATION_NAME)

iterator recorder(recording& r) {
  iterator it = default_iterator;
// This installs `record` for `location` too, as it is on the list; the assignment of
// `record_location` has to come after it, or the locations wouldn't be collected.
#define INSTALL(name) it.name = record<&iterator::name, name##_name>;
  ITERATOR_OPERATIONS(INSTALL)
  it.location = record_location;
  it.data = &r;
  return it;
}

// ---- every kind, every location ----

// The structures of the samples: the structure itself and those of the toplevel phrases.
std::vector<structure> sample_structures(const test::tree_samples& samples) {
  std::vector<structure> out = {samples.str};
  for (const toplevel_phrase* p : samples.phrases)
    if (auto* def = dyn_as<Ptop_def>(p)) out.push_back(def->items);
  return out;
}

// Coverage is judged by names: an operation missing from `calls` wasn't reached through the
// record, either because the walk leaves that kind out or because a default operation calls
// another one directly.
TEST(AstIterator, ReachesEveryKindOfNodeThroughTheRecord) {
  Arena a;
  test::tree_samples samples = test::every_constructor(a);
  ASSERT_TRUE(samples.missing.empty());
  recording r;
  iterator it = recorder(r);
  for (const structure& str : sample_structures(samples)) it.structure(it, str);
  it.signature(it, samples.sg);
  // Value bindings stand only in lists, which the samples leave empty: `let x = y` has one.
  test::tree_builder b;
  const value_binding* vb =
      b.a.make(value_binding{.pvb_pat = b.pvar("x"), .pvb_expr = b.ident("y"), .pvb_loc = b.l});
  it.structure_item(it, b.item(b.a.make(Pstr_value{.bindings = b.a.make_list({vb})})));
  std::set<std::string> called(r.calls.begin(), r.calls.end());
  std::vector<std::string> never;
// `#name` gives the same spelling as the arrays made by `OPERATION_NAME`. The names are gathered
// in a vector and compared with an empty one, so a failure lists those missing.
#define CHECK_CALLED(name) \
  if (!called.count(#name)) never.push_back(#name);
  ITERATOR_OPERATIONS(CHECK_CALLED)
  EXPECT_EQ(never, std::vector<std::string>{});
}

// Two sets of addresses are compared both ways: each location held by the tree is visited once or
// is on the list of exceptions, and each visited location is held by the tree.
TEST(AstIterator, VisitsEveryLocationOnceButTheListedOnes) {
  Arena a;
  test::tree_samples samples = test::every_constructor(a);
  recording r;
  iterator it = recorder(r);
  for (const structure& str : sample_structures(samples)) it.structure(it, str);
  it.signature(it, samples.sg);

  std::map<const Location::t*, int> visits;
  for (const Location::t* l : r.locations) ++visits[l];
  // Must cover the same roots as the walk above, the signature and the sample structures; a root
  // missing here would make its visits look like locations outside the tree.
  std::vector<test::held_location> held = test::locations_in(samples.sg);
  for (const structure& str : sample_structures(samples))
    for (const test::held_location& h : test::locations_in(str)) held.push_back(h);

  // Each location the tree holds is visited once, or never where it is one of these: string
  // constants, variant tags, method names of object types and of method calls, locally
  // abstract type names, a polymorphic type's variables, value and method labels of class
  // types, inherit aliases, and the location stacks of types, patterns and expressions. (The
  // samples leave some lists empty; OrderOfVisits.NamesLeftOut has each of these.)
  const std::set<std::string> never_visited = {
      "PConst_string.1", "Rtag.0",     "Omethod.0",     "Pexp_send.1",
      "Pexp_newtype.0",  "Ptyp_poly.0", "Pctf_val.0",    "Pctf_method.0",
      "Pcf_inherit.2",   "core_type.2", "pattern.2",     "expression.2"};
  std::set<std::string> unvisited;
  std::set<const Location::t*> in_tree;
  for (const test::held_location& h : held) {
    in_tree.insert(h.loc);
    // The key is the holder and the zero-based index of the field, as in "Pexp_send.1": `exp` is
    // field 0 and `method`, the name left out, is field 1.
    std::string where = h.holder + "." + std::to_string(h.field);
    int n = visits.count(h.loc) ? visits[h.loc] : 0;
    if (n == 0)
      unvisited.insert(where);
    else
      EXPECT_EQ(n, 1) << where << " is visited " << n << " times";
  }
  // `std::includes` needs both ranges sorted, which `std::set` gives. It asks for a subset, not
  // equality: a listed place may have no location in the samples, but an unvisited place that
  // isn't listed fails.
  EXPECT_TRUE(std::includes(never_visited.begin(), never_visited.end(), unvisited.begin(),
                            unvisited.end()))
      << testing::PrintToString(unvisited);
  // The converse: an address that isn't in the tree would mean that an operation passed on a copy
  // or a temporary.
  for (const auto& [l, n] : visits) EXPECT_TRUE(in_tree.count(l)) << "a location not in the tree";
}

// ---- the order of visits ----

// The labels of the visited locations, in order (each test location names itself).
std::vector<std::string> location_trace(const std::function<void(const iterator&)>& walk) {
  // Just `location` is replaced, so the trace has locations alone and the order is that of the
  // default operations.
  recording r;
  iterator it = default_iterator;
  it.location = record_location;
  it.data = &r;
  walk(it);
  std::vector<std::string> out;
  for (const Location::t* l : r.locations)
    out.push_back(std::string(l->start_pos().file_name.view()));
  return out;
}

// The tests label the locations and compare the whole trace, so a visit that is missing, added or
// moved changes the list. Builders that give one location to a node and to the name inside it make
// its label appear twice.
struct OrderOfVisits : testing::Test {
  test::tree_builder b;
  static Location::t at(std::string_view label) { return test::tree_builder::at(label); }
  std::vector<std::string> trace(const structure_item* item) {
    structure str = b.a.make_list({item});
    return location_trace([&](const iterator& it) { it.structure(it, str); });
  }
  using labels = std::vector<std::string>;
};

TEST_F(OrderOfVisits, DeclarationsEndWithTheirLocationThenTheirAttributes) {
  // type 'p t = { l : int } constraint c1 = c2 [with manifest m] [@a]
  const label_declaration* label = b.a.make(label_declaration{
      .pld_name = b.name("l", at("l.name")), .pld_type = b.tconstr("int", at("l.type")),
      .pld_loc = at("l")});
  // The expected order is name, parameters, constraints, kind, manifest, location, attributes,
  // although `ptype_attributes` is set before `ptype_loc`. The two types of a constraint come
  // before its location, and the record label gives "l.name", "l.type" twice, then its own "l".
  // The final "attr" pair is the attribute's name and own location around an empty payload.
  const type_declaration* td = b.a.make(type_declaration{
      .ptype_name = b.name("t", at("name")),
      .ptype_params = b.a.make_list(
          {std::pair{b.tconstr("p", at("param")),
                     std::pair{Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}}}),
      .ptype_cstrs = b.a.make_list(
          {std::tuple{b.tconstr("c1", at("c1")), b.tconstr("c2", at("c2")), at("constraint")}}),
      .ptype_kind = b.a.make(Ptype_record{.labels = b.a.make_list({label})}),
      .ptype_manifest = b.tconstr("m", at("manifest")),
      .ptype_attributes = b.a.make_list({b.attr("a", b.pstr(), at("attr"))}),
      .ptype_loc = at("decl")});
  // A constructor with its location twice (a type's `Ptyp_constr`) is written twice.
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_type{.decls = b.a.make_list({td})}), at("item"))),
            (labels{"item", "name", "param", "param", "c1", "c1", "c2", "c2", "constraint",
                    "l.name", "l.type", "l.type", "l", "manifest", "manifest", "decl", "attr",
                    "attr"}));
}

TEST_F(OrderOfVisits, TypeExtensionsVisitConstructorsBeforeParameters) {
  const extension_constructor* c = b.a.make(extension_constructor{
      .pext_name = b.name("C", at("C.name")),
      .pext_kind = b.a.make(Pext_rebind{.lid = b.lid("D", at("D"))}),
      .pext_loc = at("C")});
  // The parameters are set before the constructors but are visited after them, so "param" follows
  // "C". It appears once because `Ptyp_any` has no name with a location in it.
  const type_extension* te = b.a.make(type_extension{
      .ptyext_path = b.lid("t", at("path")),
      .ptyext_params = b.a.make_list(
          {std::pair{b.typ(constant_node<Ptyp_any>(), at("param")),
                     std::pair{Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}}}),
      .ptyext_constructors = b.a.make_list({c}),
      .ptyext_loc = at("ext")});
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_typext{.decl = te}), at("item"))),
            (labels{"item", "path", "C.name", "D", "C", "param", "ext"}));
}

TEST_F(OrderOfVisits, ItemsAndAttributes) {
  // `[@@@a "s"]`: the item, then the attribute: its name, its payload, its own location.
  const payload* p = b.pstr({b.item(b.a.make(Pstr_eval{.exp = b.exp(b.str("s")->pexp_desc, at("s"))}),
                                    at("s.item"))});
  // The attribute's own location is last: "a.name", then the payload's item "s.item" and its
  // expression "s", then "a". The string constant adds no location of its own.
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_attribute{.attr = b.a.make(attribute{
                                                     .attr_name = b.name("a", at("a.name")),
                                                     .attr_payload = p,
                                                     .attr_loc = at("a")})}),
                         at("item"))),
            (labels{"item", "a.name", "s.item", "s", "a"}));
  // `e [@@a]`: the item, its attributes, then the expression, whose own attributes follow its
  // location.
  const expression* e =
      b.exp(b.ident("x", at("e"))->pexp_desc, at("e"), b.a.make_list({b.attr("b", b.pstr(), at("b"))}));
  // An expression places its attributes between its location and its parts: the first "e" is the
  // expression, the two "b" are its attribute's name and location, and the last "e" is the
  // identifier.
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_eval{.exp = e,
                                            .attrs = b.a.make_list({b.attr("a", b.pstr(), at("a"))})}),
                         at("item"))),
            (labels{"item", "a", "a", "e", "b", "b", "e"}));
}

TEST_F(OrderOfVisits, ExpressionsVisitTheirPartsFirstToLast) {
  // let x = f y in z
  const value_binding* vb = b.a.make(value_binding{
      .pvb_pat = b.pvar("x", at("x")),
      .pvb_expr = b.apply(b.ident("f", at("f")), {b.ident("y", at("y"))}, at("app")),
      .pvb_loc = at("binding")});
  const expression* let = b.exp(
      b.a.make(Pexp_let{.bindings = b.a.make_list({vb}), .body = b.ident("z", at("z"))}), at("let"));
  EXPECT_EQ(trace(b.eval(let)), (labels{"t.tv", "let", "x", "x", "app", "f", "f", "y", "y",
                                        "binding", "z", "z"}));
  // C (type a) p: the constructor, the type names, the argument. `#m` and `fun (type t)` leave
  // their names out.
  const pattern* construct = b.pat(
      b.a.make(Ppat_construct{
          .lid = b.lid("C", at("C")),
          .arg = std::pair{b.a.make_list({b.name("a", at("a"))}), b.pvar("p", at("p"))}}),
      at("pat"));
  const expression* send =
      b.exp(b.a.make(Pexp_send{.exp = b.ident("o", at("o")), .method = b.name("m", at("m"))}),
            at("send"));
  // "t" and "m" are labelled so that a visit would show; the expected trace has neither, while
  // "a", a type name bound by the constructor pattern, does appear. The pattern of `fun` comes
  // before its body.
  const expression* fun = b.exp(
      b.a.make(Pexp_fun{.label = constant_node<Asttypes::Nolabel>(), .pat = construct,
                        .body = b.exp(b.a.make(Pexp_newtype{.name = b.name("t", at("t")),
                                                            .body = send}),
                                      at("newtype"))}),
      at("fun"));
  EXPECT_EQ(trace(b.eval(fun)), (labels{"t.tv", "fun", "pat", "C", "a", "p", "p", "newtype",
                                        "send", "o", "o"}));
}

TEST_F(OrderOfVisits, TypesVisitRowsAndPackageConstraintsThroughTheRecord) {
  // [ `A of a | b ] and (module S with type t = u); tags and method names are not visited.
  const row_field* tag = b.a.make(row_field{
      .prf_desc = b.a.make(Rtag{.label = b.name("A", at("A")),
                                .types = b.a.make_list({b.tconstr("a", at("a"))})}),
      .prf_loc = at("tag")});
  // A row's location comes first, then what it holds: "inherit", then "b" for the type and "b" for
  // its name. The tag's row gives "tag" and goes straight to "a", its label "A" being passed over.
  const row_field* inherit = b.a.make(row_field{
      .prf_desc = b.a.make(Rinherit{.type = b.tconstr("b", at("b"))}), .prf_loc = at("inherit")});
  const core_type* variant =
      b.typ(b.a.make(Ptyp_variant{.fields = b.a.make_list({tag, inherit})}), at("variant"));
  const core_type* package = b.typ(
      b.a.make(Ptyp_package{
          .package = {b.lid("S", at("S")),
                      b.a.make_list({std::pair{b.lid("t", at("t")), b.tconstr("u", at("u"))}})}}),
      at("package"));
  const core_type* tuple =
      b.typ(b.a.make(Ptyp_tuple{.types = b.a.make_list({variant, package})}), at("tuple"));
  const value_description* vd = b.a.make(value_description{
      .pval_name = b.name("v", at("v")), .pval_type = tuple, .pval_loc = at("val")});
  signature sg = b.a.make_list({b.sig_item(b.a.make(Psig_value{.decl = vd}), at("item"))});
  EXPECT_EQ(location_trace([&](const iterator& it) { it.signature(it, sg); }),
            (labels{"item", "v", "tuple", "variant", "tag", "a", "a", "inherit", "b", "b",
                    "package", "S", "t", "u", "u", "val"}));
}

TEST_F(OrderOfVisits, ModulesAndClasses) {
  // module M = (F : functor (X : S) -> S with module A = B)
  const with_constraint* w = b.a.make(
      Pwith_module{.lid = b.lid("A", at("A")), .target = b.lid("B", at("B"))});
  // This node is used for the functor's parameter and again under `with`. The walk doesn't
  // remember visited nodes, so the pair "S.mty", "S" appears twice in the trace.
  const module_type* s = b.mty(b.a.make(Pmty_ident{.lid = b.lid("S", at("S"))}), at("S.mty"));
  // The parameter's name and type come before the result; in the result the type under `with`
  // comes before the constraint, whose two paths follow in the order "A", "B".
  const module_type* functor = b.mty(
      b.a.make(Pmty_functor{
          .param = b.a.make(Named{.name = {b.s("X"), at("X")}, .mty = s}),
          .result = b.mty(b.a.make(Pmty_with{.mty = s, .constraints = b.a.make_list({w})}),
                          at("with"))}),
      at("functor"));
  const module_expr* m = b.mod(
      b.a.make(Pmod_constraint{.mod = b.mod(b.a.make(Pmod_ident{.lid = b.lid("F", at("F"))}),
                                            at("F.mod")),
                               .mty = functor}),
      at("constraint"));
  // Unlike the module expressions, which start with their location, the binding ends with it.
  const module_binding* mb = b.a.make(module_binding{
      .pmb_name = {b.s("M"), at("M")}, .pmb_expr = m, .pmb_loc = at("binding")});
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_module{.binding = mb}), at("item"))),
            (labels{"item", "M", "constraint", "F.mod", "F", "functor", "X", "S.mty", "S",
                    "with", "S.mty", "S", "A", "B", "binding"}));

  // class ['p] c = object val x = e inherit d as super end
  const class_field* val = b.a.make(class_field{
      .pcf_desc = b.a.make(Pcf_val{.value = {b.name("x", at("x")), Asttypes::mutable_flag::Immutable,
                                             b.a.make(Field_concrete{.override = Asttypes::override_flag::Fresh,
                                                                     .exp = b.ident("e", at("e"))})}}),
      .pcf_loc = at("val")});
  // A class field starts with its location. The alias "super" is labelled but expected nowhere in
  // the trace; the inherited class gives "d.cl" and then its path "d".
  const class_field* inherit = b.a.make(class_field{
      .pcf_desc = b.a.make(Pcf_inherit{
          .override = Asttypes::override_flag::Fresh,
          .cl = b.a.make(class_expr{.pcl_desc = b.a.make(Pcl_constr{.lid = b.lid("d", at("d"))}),
                                    .pcl_loc = at("d.cl")}),
          .alias = b.name("super", at("super"))}),
      .pcf_loc = at("inherit")});
  const class_expr* body = b.a.make(class_expr{
      .pcl_desc = b.a.make(Pcl_structure{.body = b.a.make(class_structure{
                               .pcstr_self = b.pat(constant_node<Ppat_any>(), at("self")),
                               .pcstr_fields = b.a.make_list({val, inherit})})}),
      .pcl_loc = at("object")});
  // Parameters come before the class name here, whereas a type declaration visits its name first.
  // The location of the declaration is last again.
  const class_declaration* cd = b.a.make(class_declaration{
      .pci_virt = Asttypes::virtual_flag::Concrete,
      .pci_params = b.a.make_list(
          {std::pair{b.tconstr("p", at("p")),
                     std::pair{Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}}}),
      .pci_name = b.name("c", at("c")),
      .pci_expr = body,
      .pci_loc = at("class")});
  EXPECT_EQ(trace(b.item(b.a.make(Pstr_class{.decls = b.a.make_list({cd})}), at("item"))),
            (labels{"item", "p", "p", "c", "object", "self", "val", "x", "e", "e", "inherit",
                    "d.cl", "d", "class"}));
}

TEST_F(OrderOfVisits, NamesLeftOut) {
  // class type ct = object [@a "s"] [@b ? p]
  //   val v : 'a. t   method m : < n : u >   end
  // leaves out the string's location, the location stacks, the polymorphic variable, the
  // value and method labels and the object type's method name.
  cons_list<Location::t> stack = b.a.make_cons_list({at("stack")});
  // Two locations that must stay out of the trace are attached here: "string.loc" on the constant
  // and "stack" on the expression. The same stack is put on the pattern and the polymorphic type
  // below, so one label tests the three kinds.
  const expression* text = b.a.make(expression{
      .pexp_desc = b.a.make(Pexp_constant{
          .value = b.a.make(PConst_string{.text = b.s("s"), .loc = at("string.loc")})}),
      .pexp_loc = at("string"),
      .pexp_loc_stack = stack});
  // The string sits inside an attribute's payload, which is visited between the attribute's name
  // and its own location, hence "a", "s.item", "string", "a".
  const attribute* a = b.attr(
      "a", b.pstr({b.item(b.a.make(Pstr_eval{.exp = text}), at("s.item"))}), at("a"));
  const pattern* p = b.a.make(pattern{
      .ppat_desc = constant_node<Ppat_any>(), .ppat_loc = at("p"), .ppat_loc_stack = stack});
  const attribute* pa = b.attr("b", b.a.make(Payload_pattern{.pat = p}), at("b"));
  const core_type* poly = b.a.make(core_type{
      .ptyp_desc = b.a.make(Ptyp_poly{.vars = b.a.make_list({b.name("a", at("a.var"))}),
                                      .type = b.tconstr("t", at("t"))}),
      .ptyp_loc = at("poly"),
      .ptyp_loc_stack = stack});
  const object_field* n = b.a.make(object_field{
      .pof_desc = b.a.make(Omethod{.label = b.name("n", at("n.label")), .type = b.tconstr("u", at("u"))}),
      .pof_loc = at("method")});
  const core_type* object =
      b.typ(b.a.make(Ptyp_object{.fields = b.a.make_list({n})}), at("object"));
  auto field = [&](const class_type_field_desc* d, std::string_view where) {
    return b.a.make(class_type_field{.pctf_desc = d, .pctf_loc = at(where)});
  };
  const class_type_field* val = field(
      b.a.make(Pctf_val{.value = {b.name("v", at("v.label")), Asttypes::mutable_flag::Immutable,
                                  Asttypes::virtual_flag::Concrete, poly}}),
      "val");
  const class_type_field* method = field(
      b.a.make(Pctf_method{.value = {b.name("m", at("m.label")), Asttypes::private_flag::Public,
                                     Asttypes::virtual_flag::Concrete, object}}),
      "method.field");
  // As with expressions, the attributes come between the location and the description: "cty", then
  // the visits of `a` and `pa`, then "self".
  const class_type* body = b.a.make(class_type{
      .pcty_desc = b.a.make(Pcty_signature{.body = b.a.make(class_signature{
                                .pcsig_self = b.typ(constant_node<Ptyp_any>(), at("self")),
                                .pcsig_fields = b.a.make_list({val, method})})}),
      .pcty_loc = at("cty"),
      .pcty_attributes = b.a.make_list({a, pa})});
  const class_type_declaration* decl = b.a.make(class_type_declaration{
      .pci_virt = Asttypes::virtual_flag::Concrete,
      .pci_name = b.name("ct", at("ct")),
      .pci_expr = body,
      .pci_loc = at("decl")});
  signature sg =
      b.a.make_list({b.sig_item(b.a.make(Psig_class_type{.decls = b.a.make_list({decl})}), at("item"))});
  EXPECT_EQ(location_trace([&](const iterator& it) { it.signature(it, sg); }),
            (labels{"item", "ct", "cty", "a", "s.item", "string", "a", "b", "p", "b", "self", "val",
                    "poly", "t", "t", "method.field", "object", "method", "u", "u", "decl"}));
}

TEST(AstIterator, ReplacedOperationsApplyAtEveryDepth) {
  // Replacing `case` reaches the cases of match, function and try through the default `cases`;
  // a replaced `row_field` sees the row of a type inside an expression inside a module.
  test::tree_builder b;
  // The counters are reached through `data`, because the lambdas below must convert to plain
  // function pointers and so can't capture.
  struct counts {
    int cases = 0, rows = 0;
  } n;
  iterator it = default_iterator;
  it.data = &n;
  // Passing `self` keeps the replacements in force below the case. With `default_iterator` as
  // first argument the row in the case's right side would reach the default `row_field`, and
  // `rows` would stay 0.
  it.case_ = [](const iterator& self, const case_* c) {
    ++static_cast<counts*>(self.data)->cases;
    default_iterator.case_(self, c);
  };
  it.row_field = [](const iterator& self, const row_field* f) {
    ++static_cast<counts*>(self.data)->rows;
    default_iterator.row_field(self, f);
  };
  const row_field* tag =
      b.a.make(row_field{.prf_desc = b.a.make(Rtag{.label = b.name("A")}), .prf_loc = b.l});
  const core_type* variant = b.typ(b.a.make(Ptyp_variant{.fields = b.a.make_list({tag})}));
  const case_* arm = b.a.make(case_{
      .pc_lhs = b.pvar("x"),
      .pc_rhs = b.exp(b.a.make(Pexp_constraint{.exp = b.ident("x"), .type = variant}))});
  arena_list<const case_*> arms = b.a.make_list({arm});
  // A `function` inside a `match` inside a `try`, each with the same list of arms. As visited
  // nodes aren't remembered, the one arm is counted three times.
  const expression* e = b.exp(b.a.make(Pexp_try{
      .exp = b.exp(b.a.make(Pexp_match{.exp = b.exp(b.a.make(Pexp_function{.cases = arms})),
                                       .cases = arms})),
      .cases = arms}));
  const module_expr* m =
      b.mod(b.a.make(Pmod_structure{.items = b.a.make_list({b.eval(e)})}));
  structure str = b.a.make_list(
      {b.item(b.a.make(Pstr_include{.decl = b.a.make(include_declaration{.pincl_mod = m})}))});
  it.structure(it, str);
  // Three constructs with one arm each give 3 cases, and the single row in the arm's type, met
  // once per visit, gives 3 rows.
  EXPECT_EQ(n.cases, 3);
  EXPECT_EQ(n.rows, 3);
}

}  // namespace
}  // namespace tavik::Parsetree
