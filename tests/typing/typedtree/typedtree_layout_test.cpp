// The typed tree's stored layout as its declarations give it: every family's constructors
// numbered apart (constant ones as immediates, the others as block tags) with their field
// counts, every record's field count, and that every record and constructor struct names all its
// members in order (checked at compile time here, before any file is written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::typedtree_layout_test {
namespace {

namespace T = Typedtree;

// "Name=n" for the n-th constant constructor, "Name=[tag:fields]" for the others.
template <class Base>
std::string numbering(const std::vector<const char*>& names) {
  // The null pointer is there only to select the overload for Base and is never followed. The
  // constexpr forces the table to be worked out at compile time. Entry k tells whether the k-th
  // constructor is constant, and so which of the two counters below numbers it.
  constexpr auto constant = tavik_constructors(static_cast<const Base*>(nullptr));
  // The names come from the constructor list macro and the table from the type's own declarations.
  // A difference in length fails the test without ending it, so the loop below is bounded by both
  // sizes and never indexes past the shorter one.
  EXPECT_EQ(names.size(), constant.size());
  std::string out;
  // Immediates and block tags are counted apart, so a constant constructor uses up no tag. In
  // type_kind the two constants take 0 and 1, and Ttype_variant, third in the list, still starts
  // the blocks at tag 0.
  int immediates = 0, blocks = 0;
  for (size_t k = 0; k < constant.size() && k < names.size(); ++k) {
    // Reset for each constructor. It stays 0 when the constructor has no fields, so a count cannot
    // carry over from the one before.
    int fields = 0;
    // The cast relies on kind values running in list order from 0. The dispatch turns the run-time
    // kind into a typed pointer, of which only the type is used. The lambda body is compiled for
    // each constructor type the dispatch can pass, and that is what brings them under the
    // static_assert.
    T::tavik_dispatch_kind(static_cast<typename Base::kind_t>(k), [&](auto* c) {
      using C = std::remove_pointer_t<decltype(c)>;
      // With if constexpr the branch is dropped for types without fields, so these need not
      // declare tavik_field_count at all.
      if constexpr (Layout::has_fields<C>) {
        // A member left out of the field list stops the build here, before a wrong count could
        // reach the comparison.
        static_assert(Layout::fields_cover_members<C>);
        fields = C::tavik_field_count;
      }
    });
    // The separator goes in front of every entry but the first, so the result has no space at
    // either end and can be compared as a whole.
    out += out.empty() ? "" : " ";
    out += names[k];
    // Only the chosen arm of the conditional is evaluated, so exactly one counter moves per
    // constructor. For meth, the third constructor finds blocks at 2 and has two fields, which
    // gives "Tmeth_ancestor=[2:2]".
    out += constant[k] ? "=" + std::to_string(immediates++)
                       : "=[" + std::to_string(blocks++) + ":" + std::to_string(fields) + "]";
  }
  return out;
}

// Turns one constructor into its quoted name and a comma. Applied over a whole list it yields the
// body of a braced initializer, where the comma after the last name is allowed.
#define TYPEDTREE_LAYOUT_NAME(C) #C,
// Base is used twice, as text for the failure message and as a type for the template argument, so
// the label cannot drift from the family it numbers.
#define TYPEDTREE_LAYOUT_NUMBERING(Base, LIST) \
  { #Base, numbering < T::Base>({LIST(TYPEDTREE_LAYOUT_NAME)}) }

// Each family is compared as one string, so a moved, added or removed constructor shows together
// with its effect on the others. A new block constructor in the middle, for instance, raises the
// tag of every block after it.
TEST(TypedtreeLayout, ConstructorsAreNumberedInTheirStoredOrder) {
  // The second member shares its name with the function template. The initializers below stand
  // outside the struct, where the name still means the function.
  struct row {
    const char* family;
    std::string numbering;
  };
  // Rows are matched to the expected strings by position alone, so a family added here needs its
  // string at the same place in the other array.
  const row rows[] = {
      TYPEDTREE_LAYOUT_NUMBERING(exp_extra, TAVIK_TYPEDTREE_EXP_EXTRA_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(expression_desc, TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(meth, TAVIK_TYPEDTREE_METH_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(record_label_definition,
                                 TAVIK_TYPEDTREE_RECORD_LABEL_DEFINITION_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(pat_extra, TAVIK_TYPEDTREE_PAT_EXTRA_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(pattern_desc, TAVIK_TYPEDTREE_PATTERN_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(structure_item_desc,
                                 TAVIK_TYPEDTREE_STRUCTURE_ITEM_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(signature_item_desc,
                                 TAVIK_TYPEDTREE_SIGNATURE_ITEM_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(module_coercion, TAVIK_TYPEDTREE_MODULE_COERCION_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(functor_parameter, TAVIK_TYPEDTREE_FUNCTOR_PARAMETER_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(module_type_constraint,
                                 TAVIK_TYPEDTREE_MODULE_TYPE_CONSTRAINT_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(module_expr_desc, TAVIK_TYPEDTREE_MODULE_EXPR_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(module_type_desc, TAVIK_TYPEDTREE_MODULE_TYPE_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(with_constraint, TAVIK_TYPEDTREE_WITH_CONSTRAINT_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(core_type_desc, TAVIK_TYPEDTREE_CORE_TYPE_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(row_field_desc, TAVIK_TYPEDTREE_ROW_FIELD_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(object_field_desc, TAVIK_TYPEDTREE_OBJECT_FIELD_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(type_kind, TAVIK_TYPEDTREE_TYPE_KIND_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(constructor_arguments,
                                 TAVIK_TYPEDTREE_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(extension_constructor_kind,
                                 TAVIK_TYPEDTREE_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(class_expr_desc, TAVIK_TYPEDTREE_CLASS_EXPR_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(class_field_desc, TAVIK_TYPEDTREE_CLASS_FIELD_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(class_field_kind, TAVIK_TYPEDTREE_CLASS_FIELD_KIND_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(class_type_desc, TAVIK_TYPEDTREE_CLASS_TYPE_DESC_CONSTRUCTORS),
      TYPEDTREE_LAYOUT_NUMBERING(class_type_field_desc,
                                 TAVIK_TYPEDTREE_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS),
  };
  // One element per family. Adjacent literals join into one string, so a string split over several
  // lines needs the space before each closing quote, and a comma marks the end of a family.
  // Leaving out that comma would merge two families and make the array one shorter.
  const char* expected[] = {
      "Texp_constraint=[0:1] Texp_coerce=[1:2] Texp_poly=[2:1] Texp_newtype=[3:1]",
      "Texp_unreachable=0 Texp_ident=[0:3] Texp_constant=[1:1] Texp_let=[2:3] "
      "Texp_function=[3:4] Texp_apply=[4:2] Texp_match=[5:3] Texp_try=[6:2] Texp_tuple=[7:1] "
      "Texp_construct=[8:3] Texp_variant=[9:2] Texp_record=[10:3] Texp_field=[11:3] "
      "Texp_setfield=[12:4] Texp_array=[13:1] Texp_ifthenelse=[14:3] Texp_sequence=[15:2] "
      "Texp_while=[16:2] Texp_for=[17:6] Texp_send=[18:2] Texp_new=[19:3] Texp_instvar=[20:3] "
      "Texp_setinstvar=[21:4] Texp_override=[22:2] Texp_letmodule=[23:5] "
      "Texp_letexception=[24:2] Texp_assert=[25:1] Texp_lazy=[26:1] Texp_object=[27:2] "
      "Texp_pack=[28:1] Texp_letop=[29:5] Texp_extension_constructor=[30:2] Texp_open=[31:2]",
      "Tmeth_name=[0:1] Tmeth_val=[1:1] Tmeth_ancestor=[2:2]",
      "Kept=[0:1] Overridden=[1:2]",
      "Tpat_extra_unpack=0 Tpat_extra_constraint=[0:1] Tpat_extra_type=[1:2] "
      "Tpat_extra_open=[2:3]",
      "Tpat_any=0 Tpat_var=[0:2] Tpat_alias=[1:3] Tpat_constant=[2:1] Tpat_tuple=[3:1] "
      "Tpat_construct=[4:4] Tpat_variant=[5:3] Tpat_record=[6:2] Tpat_array=[7:1] "
      "Tpat_lazy=[8:1] Tpat_value=[9:1] Tpat_exception=[10:1] Tpat_or=[11:3]",
      "Tstr_eval=[0:2] Tstr_value=[1:2] Tstr_primitive=[2:1] Tstr_type=[3:2] Tstr_typext=[4:1] "
      "Tstr_exception=[5:1] Tstr_module=[6:1] Tstr_recmodule=[7:1] Tstr_modtype=[8:1] "
      "Tstr_open=[9:1] Tstr_class=[10:1] Tstr_class_type=[11:1] Tstr_include=[12:1] "
      "Tstr_attribute=[13:1]",
      "Tsig_value=[0:1] Tsig_type=[1:2] Tsig_typesubst=[2:1] Tsig_typext=[3:1] "
      "Tsig_exception=[4:1] Tsig_module=[5:1] Tsig_modsubst=[6:1] Tsig_recmodule=[7:1] "
      "Tsig_modtype=[8:1] Tsig_modtypesubst=[9:1] Tsig_open=[10:1] Tsig_include=[11:1] "
      "Tsig_class=[12:1] Tsig_class_type=[13:1] Tsig_attribute=[14:1]",
      // The external's record of four fields is held in the constructor's own block.
      "Coerce_identity=0 Coerce_structure=[0:2] Coerce_functor=[1:2] Coerce_primitive=[2:4] "
      "Coerce_alias=[3:3]",
      "Unit=0 Named=[0:3]",
      "Tmodtype_implicit=0 Tmodtype_explicit=[0:1]",
      "Tmod_ident=[0:2] Tmod_structure=[1:1] Tmod_functor=[2:2] Tmod_apply=[3:3] "
      "Tmod_constraint=[4:4] Tmod_unpack=[5:2]",
      "Tmty_ident=[0:2] Tmty_signature=[1:1] Tmty_functor=[2:2] Tmty_with=[3:2] "
      "Tmty_typeof=[4:1] Tmty_alias=[5:2]",
      "Twith_type=[0:1] Twith_module=[1:2] Twith_modtype=[2:1] Twith_typesubst=[3:1] "
      "Twith_modsubst=[4:2] Twith_modtypesubst=[5:1]",
      "Ttyp_any=0 Ttyp_var=[0:1] Ttyp_arrow=[1:3] Ttyp_tuple=[2:1] Ttyp_constr=[3:3] "
      "Ttyp_object=[4:2] Ttyp_class=[5:3] Ttyp_alias=[6:2] Ttyp_variant=[7:3] Ttyp_poly=[8:2] "
      "Ttyp_package=[9:1]",
      "Ttag=[0:3] Tinherit=[1:1]",
      "OTtag=[0:2] OTinherit=[1:1]",
      "Ttype_abstract=0 Ttype_open=1 Ttype_variant=[0:1] Ttype_record=[1:1]",
      "Cstr_tuple=[0:1] Cstr_record=[1:1]",
      "Text_decl=[0:3] Text_rebind=[1:2]",
      "Tcl_ident=[0:3] Tcl_structure=[1:1] Tcl_fun=[2:5] Tcl_apply=[3:2] Tcl_let=[4:4] "
      "Tcl_constraint=[5:5] Tcl_open=[6:2]",
      "Tcf_inherit=[0:5] Tcf_val=[1:5] Tcf_method=[2:3] Tcf_constraint=[3:2] "
      "Tcf_initializer=[4:1] Tcf_attribute=[5:1]",
      "Tcfk_virtual=[0:1] Tcfk_concrete=[1:2]",
      "Tcty_constr=[0:3] Tcty_signature=[1:1] Tcty_arrow=[2:3] Tcty_open=[3:2]",
      // The pair of a type constraint is one argument: a block of its own.
      "Tctf_inherit=[0:1] Tctf_val=[1:4] Tctf_method=[2:4] Tctf_constraint=[3:1] "
      "Tctf_attribute=[4:1]",
  };
  // This has to end the test on failure: the loop uses one index for both arrays and would read
  // past the end of a shorter expected.
  ASSERT_EQ(std::size(rows), std::size(expected));
  // A mismatch does not stop the loop, so one run reports all families that changed, each under
  // its name.
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(rows[i].numbering, expected[i]) << rows[i].family;
}

#undef TYPEDTREE_LAYOUT_NUMBERING
#undef TYPEDTREE_LAYOUT_NAME

// The position of member `m` among the fields `r` names.
template <class R, class M>
int field_index(const R& r, const M& m) {
  // Positions count from 0. The result stays -1 when no visited field is the member asked for.
  int at = 0, found = -1;
  auto visit = [&](const auto& f) {
    // Fields differ in type, so identity is tested by address through void pointers. The member
    // must therefore be passed by reference from the same object as the record; a copy, or the
    // same member of another object, would not be found.
    if (static_cast<const void*>(&f) == static_cast<const void*>(&m)) found = at;
    ++at;
  };
  // The position is the order in which tavik_fields hands out the fields, so this is the order the
  // test pins down.
  r.tavik_fields(visit);
  return found;
}

template <class R>
int field_count() {
  // Checked when the template is instantiated, so naming a record in the table below is enough to
  // have its members checked.
  static_assert(Layout::fields_cover_members<R>);
  return R::tavik_field_count;
}

// Counts are checked for every record in the table. A count cannot see two fields changing places,
// so positions are checked as well, for the records whose order is easiest to get wrong.
TEST(TypedtreeLayout, RecordsHoldTheirFieldsInStoredOrder) {
  struct row {
    const char* record;
    int fields, expected;
  };
  // The first column is only a label for failures; "case" stands for case_, since the plain word
  // is a C++ keyword.
  const row rows[] = {
      {"expression", field_count<T::expression>(), 6},
      {"case", field_count<T::case_>(), 3},
      {"value_binding", field_count<T::value_binding>(), 4},
      {"binding_op", field_count<T::binding_op>(), 6},
      {"pattern", field_count<T::pattern>(), 6},
      {"structure", field_count<T::structure>(), 3},
      {"structure_item", field_count<T::structure_item>(), 3},
      {"signature", field_count<T::signature>(), 3},
      {"signature_item", field_count<T::signature_item>(), 3},
      {"value_description", field_count<T::value_description>(), 7},
      {"module_substitution", field_count<T::module_substitution>(), 6},
      {"module_expr", field_count<T::module_expr>(), 5},
      {"module_binding", field_count<T::module_binding>(), 6},
      {"module_declaration", field_count<T::module_declaration>(), 6},
      {"module_type_declaration", field_count<T::module_type_declaration>(), 5},
      {"open_declaration", field_count<T::open_declaration>(), 6},
      {"open_description", field_count<T::open_description>(), 6},
      {"include_declaration", field_count<T::include_declaration>(), 4},
      {"include_description", field_count<T::include_description>(), 4},
      {"module_type", field_count<T::module_type>(), 5},
      {"implementation", field_count<T::implementation>(), 4},
      {"core_type", field_count<T::core_type>(), 5},
      {"package_type", field_count<T::package_type>(), 4},
      {"row_field", field_count<T::row_field>(), 3},
      {"object_field", field_count<T::object_field>(), 3},
      {"type_declaration", field_count<T::type_declaration>(), 10},
      {"label_declaration", field_count<T::label_declaration>(), 6},
      {"constructor_declaration", field_count<T::constructor_declaration>(), 7},
      {"type_extension", field_count<T::type_extension>(), 7},
      {"type_exception", field_count<T::type_exception>(), 3},
      {"extension_constructor", field_count<T::extension_constructor>(), 6},
      {"class_expr", field_count<T::class_expr>(), 5},
      {"class_structure", field_count<T::class_structure>(), 4},
      {"class_field", field_count<T::class_field>(), 3},
      {"class_type", field_count<T::class_type>(), 5},
      {"class_signature", field_count<T::class_signature>(), 3},
      {"class_type_field", field_count<T::class_type_field>(), 3},
      {"class_declaration", field_count<T::class_declaration>(), 12},
      {"class_description", field_count<T::class_description>(), 12},
  };
  for (const row& r : rows) EXPECT_EQ(r.fields, r.expected) << r.record;

  // A structure item holds its environment after its location, a signature item before it.
  T::structure_item si{};
  // Both item records have three fields, so the table above cannot tell their layouts apart. The
  // objects are empty because only the addresses of their members matter.
  T::signature_item gi{};
  EXPECT_EQ(field_index(si, si.str_loc), 1);
  EXPECT_EQ(field_index(si, si.str_env), 2);
  EXPECT_EQ(field_index(gi, gi.sig_env), 1);
  EXPECT_EQ(field_index(gi, gi.sig_loc), 2);
  // Extras come outermost first, between the location and the type.
  T::expression e{};
  T::pattern p{};
  // Position 2 is the third of six fields, in expressions and patterns alike.
  EXPECT_EQ(field_index(e, e.exp_extra), 2);
  EXPECT_EQ(field_index(p, p.pat_extra), 2);
}

}  // namespace
}  // namespace tavik::typedtree_layout_test
