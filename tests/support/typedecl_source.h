// Declarations typed from source text: the items of an interface (or a structure) typed one by
// one by the declaration typer in the initial environment, printed as "-i" prints a signature,
// or the report of the first error, after the warnings printed meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::test::typedecl_source {

struct options {
  // The source read as a structure: type extensions checked as there, the environment not a
  // signature's.
  bool structure = false;
};

// What typing the items gave: the signature and environment at the end.
struct typed_items {
  std::vector<const Types::signature_item*> items;
  std::vector<const Typedtree::type_declaration*> type_decls;  // of every type item, in order
  const Env::t* env = nullptr;
};

// Types the items; errors pass.
typed_items type_items(std::string_view source, const options& o = {});
// The signature as "-i" prints it, after the warnings; or the warnings and the error report.
std::string typed(std::string_view source, const options& o = {});
// The declaration of the last type named so.
const Types::type_declaration* decl_of(const typed_items& t, std::string_view name);

}  // namespace tavik::test::typedecl_source
