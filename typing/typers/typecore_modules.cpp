#include "tavik/typing/typers/typecore_modules.h"

#include "tavik/utils/exn.h"

namespace tavik::Typecore {

std::function<std::pair<const Typedtree::module_expr*, const Shape::t*>(
    const Env::t* env, const Parsetree::module_expr* smod)>
    type_module_ref;
std::function<open_decl_typed(std::shared_ptr<bool> used, const Env::t* env,
                              const Parsetree::open_declaration* sod)>
    type_open_decl_ref;
std::function<std::pair<const Typedtree::module_expr*, package_constraints>(
    const Env::t* env, const Parsetree::module_expr* smod, const Path::t* path,
    const package_constraints& constraints)>
    type_package_ref;

void reset_module_refs() {
  type_module_ref = [](const Env::t*, const Parsetree::module_expr*)
      -> std::pair<const Typedtree::module_expr*, const Shape::t*> {
    TAVIK_ASSERT(false);
    __builtin_unreachable();
  };
  type_open_decl_ref = [](std::shared_ptr<bool>, const Env::t*,
                          const Parsetree::open_declaration*) -> open_decl_typed {
    TAVIK_ASSERT(false);
    __builtin_unreachable();
  };
  type_package_ref = [](const Env::t*, const Parsetree::module_expr*, const Path::t*,
                        const package_constraints&)
      -> std::pair<const Typedtree::module_expr*, package_constraints> {
    TAVIK_ASSERT(false);
    __builtin_unreachable();
  };
}

}  // namespace tavik::Typecore
