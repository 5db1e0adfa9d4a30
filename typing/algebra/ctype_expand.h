// Expansion of abbreviations: a constructor application replaced by the instance of the
// abbreviation's body, memorised in the node's memo (or the shared memo of constant
// applications) until the memos are flushed, which happens when expansion starts working in
// another environment. Also the search for the concrete declaration behind an abbreviation and
// three declaration tests.
//
// Inside the module an expansion that fails returns `expand_failure`: Cannot_expand, or the
// escape that would be raised as Escape.
#pragma once

#include <optional>
#include <variant>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/types.h"

namespace tavik::Ctype {

// Cannot_expand when `escape` is none, else Escape of it.
struct expand_failure {
  std::optional<Errortrace::escape<type_expr*>> escape;
  bool cannot_expand() const { return !escape; }
};
using expand_outcome = outcome<type_expr*, expand_failure>;

// Finds (parameters, body, expansion scope) of an abbreviation, none when there is none.
using expansion_finder = std::optional<env_needs::type_expansion> (*)(const Path::t* path,
                                                                      const Env::t* env);

// Flushes every memo when env is not the environment they were made in, and records env.
void check_abbrev_env(const Env::t* env);

// One expansion of a constructor application (an assertion fails on anything else). A
// Private kind also expands private abbreviations and uses every memo entry.
expand_outcome expand_abbrev_gen(Asttypes::private_flag kind, expansion_finder finder,
                                 const Env::t* env, type_expr* ty);
expand_outcome expand_abbrev(const Env::t* env, type_expr* ty);
expand_outcome expand_abbrev_opt(const Env::t* env, type_expr* ty);
// expand_abbrev, which must succeed.
type_expr* expand_head_once(const Env::t* env, type_expr* ty);
// Cannot_expand for what is not a constructor application.
expand_outcome try_expand_once(const Env::t* env, type_expr* ty);
expand_outcome try_expand_once_opt(const Env::t* env, type_expr* ty);
// One expansion, every change undone on an escape: none (Cannot_expand) then.
std::optional<type_expr*> try_expand_safe(const Env::t* env, type_expr* ty);
std::optional<type_expr*> try_expand_safe_opt(const Env::t* env, type_expr* ty);
// Whether one expansion works; nothing changed when it does not.
bool safe_abbrev(const Env::t* env, type_expr* ty);
bool safe_abbrev_opt(const Env::t* env, type_expr* ty);

using expander = expand_outcome (*)(const Env::t* env, type_expr* ty);
// Expands as far as the expander goes; Cannot_expand only when not even one step works, and an
// escape of any step passes.
expand_outcome try_expand_head(expander once, const Env::t* env, type_expr* ty);
// As far as the safe expansion goes; ty itself when nothing expands.
type_expr* expand_head(const Env::t* env, type_expr* ty);
type_expr* expand_head_opt(const Env::t* env, type_expr* ty);
// As far as possible without undoing; an escape fails as unification, with the one element
// Escape.
outcome<type_expr*, trace_failure> expand_head_unif(const Env::t* env, type_expr* ty);
// expand_head (or, with may_forget_scope, expand_head_unif falling back on a fresh copy at the
// type's own level), and an object named after a variable loses its name.
type_expr* full_expand(bool may_forget_scope, const Env::t* env, type_expr* ty);

// The declaration behind a type.
struct Not_a_constructor {};
struct Undetermined_declaration {};
struct Concrete_declaration {
  const Path::t* path;  // of the type given
  const Path::t* decl_path;
  const Types::type_declaration* decl;
};
using typedecl_extraction =
    std::variant<Not_a_constructor, Undetermined_declaration, Concrete_declaration>;
typedecl_extraction extract_concrete_typedecl(const Env::t* env, type_expr* ty);

// The path abbreviates a generic body.
bool generic_abbrev(const Env::t* env, const Path::t* path);
// The path is abstract and private with a generic manifest.
bool generic_private_abbrev(const Env::t* env, const Path::t* path);
// A predefined type without manifest, or a declaration that is not abstract.
bool is_contractive(const Env::t* env, const Path::t* path);

namespace detail {
// Start-up's reset: forgets which look-ups of expansions missed (tests put stand-ins for the
// environment's finders that answer differently for the same environment and path).
void forget_expansion_misses();
}  // namespace detail

}  // namespace tavik::Ctype
