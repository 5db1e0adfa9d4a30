// Long identifiers, identifiers and access paths in print: as text or as outcome identifiers,
// every identifier named through the naming context (typing/printing/printtyp_naming.h). In the
// printing environment a type of the standard library's root module loses its module prefix when
// its bare name reaches it, and a module A__B prints A.B when A.B is an alias of it. Part of
// Printtyp (typing/printing/printtyp.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/outcometree.h"

namespace tavik {
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Printtyp {

void longident(Format::formatter& ppf, const Longident::t* lid);
// The identifier's current printed name in Namespace::No_namespace, printed at once.
void ident(Format::formatter& ppf, const Ident::t* id);

// A type path Stdlib.s whose bare name s is unbound as a type in the printing environment or
// reaches the same path.
bool non_shadowed_pervasive(const Path::t* p);
// The position of the first "__".
std::optional<size_t> find_double_underscore(std::string_view s);
// Whether the module p is alias_of, through a chain of module aliases.
bool module_path_is_an_alias_of(const Env::t* env, const Path::t* p, const Path::t* alias_of);
// Every identifier A__B for which env's A.B is an alias of it replaced by that path; p itself
// for the empty environment.
const Path::t* rewrite_double_underscore_paths(const Env::t* env, const Path::t* p);

// With the double-underscore rewriting in the printing environment, unless it is empty. The
// namespace names a lone identifier, the standard-library name and the head of a type path
// t.s; prefixes and both sides of applications are named as modules.
Outcometree::ptr<Outcometree::out_ident> tree_of_path(Namespace::t ns, const Path::t* p);
Outcometree::ptr<Outcometree::out_ident> tree_of_path(const Path::t* p);  // No_namespace
// Through the outcome-identifier printer reference.
void path(Format::formatter& ppf, const Path::t* p);
std::string string_of_path(const Path::t* p);
// In a fresh naming context; all trees are built before any is printed, so the texts of one
// call agree with each other.
std::vector<std::string> strings_of_paths(Namespace::t ns, const std::vector<const Path::t*>& ps);

}  // namespace tavik::Printtyp
