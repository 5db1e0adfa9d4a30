// Classes defined together in a structure.
#include <gtest/gtest.h>

#include <string>

#include "tavik/lambda/translmod.h"
#include "tests/lambda/translclass_fixture.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translclass_fixture;

// Builds a recursive group of two classes by hand, as typed nodes, and checks the term that module
// translation makes of it. Class expressions are wrapped by declared in declarations that live in
// the fixture's arena; the test puts both into one Tstr_class item and passes that item to
// Translmod::transl_structure. The printed term and the returned field count are then compared
// with the expected ones.
class StructureClasses : public Translclass_fixture {
 protected:
  // Sets just the fields below and leaves the others value-initialized, so the expected terms must
  // not depend on those. Both arguments are kept as pointers and have to outlive the declaration.
  const T::class_declaration* declared(const Ident::t* cid, const T::class_expr* c) {
    T::class_declaration ci{};
    ci.ci_virt = Asttypes::virtual_flag::Concrete;
    ci.ci_id_class = cid;
    ci.ci_expr = c;
    return arena_.make(std::move(ci));
  }
};

TEST_F(StructureClasses, OneRecursiveGroup) {
  const Ident::t* c = id("c");
  const Ident::t* d = id("d");
  using decl = std::pair<const T::class_declaration*, arena_list<interned_string>>;
  const T::structure_item* item = arena_.make(T::structure_item{
      .str_desc = arena_.make(T::Tstr_class{.decls = arena_.make_list<decl>(
                                                {{declared(c, structure({})), {}},
                                                 {declared(d, class_named("c")), {}}})}),
      .str_loc = Location::none,
      .str_env = env_});
  const T::module_coercion* identity = constant_node<T::Coerce_identity>();
  auto [term, size] = Translmod::transl_structure(top(), Debuginfo::Unknown_location{}, {}, identity,
                                                  std::nullopt, env_, arena_.make_list({item}));
  // One field per class, in the order of the declarations: c is field 0 and d is field 1 of the
  // final block.
  EXPECT_EQ(size, 2);
  // Both classes in one recursive binding, the second seeing the first; both fields.
  EXPECT_EQ(oo_shown(term),
            "(letrec\n"
            "  (c\n"
            "     (let\n"
            "       (c_tables =o (makemutable 0 0 0 0)\n"
            "        c_init =\n"
            "          (function class\n"
            "            (function env self\n"
            "              (apply create_object_opt self class))))\n"
            "       (apply make_class 0 c_init))\n"
            "    d\n"
            "      (let\n"
            "        (d_tables =o (makemutable 0 0 0 0)\n"
            "         d_init =\n"
            "           (function class\n"
            "             (let (obj_init = (apply (field 1 c) class (field 3 c)))\n"
            "               (function env self (apply obj_init self)))))\n"
            "        (apply make_class 0 d_init)))\n"
            "  (makeblock 0 c d))");
}

}  // namespace
}  // namespace tavik
