// Substitutions: rename type, module and module-type paths (a type path may also become a type
// function) in copies of types and declarations; in for-saving mode, copies get negative ids
// and lose documentation and locations for compiled interfaces. Module types and signatures are
// substituted lazily: a lazy signature keeps the renaming and substitution still to apply, and
// a second substitution applied before forcing is composed with the pending one.
//
// A substitution is an immutable record in the types layer's current arena, held by
// `const Subst::t*`; `Subst::identity` is one shared record, recognised by identity. Lazy module
// types, declarations and items are arena nodes as the declarations are; a lazy signature is an
// arena lazy cell (utils/lazy_backtrack.h). Copies run in copy scopes (`Btype::with_scope`):
// visited source nodes hold `Tsubst` until the scope ends, on every exit.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/lazy_backtrack.h"
#include "tavik/utils/location_t.h"

namespace tavik::Btype::For_copy {
struct copy_scope;
}

namespace tavik::Subst {

using Btype::For_copy::copy_scope;

// ---- Substitutions ----

#define TAVIK_SUBST_TYPE_REPLACEMENT_CONSTRUCTORS(X) X(Replace_path) X(Type_function)
struct type_replacement {
  enum class kind_t : uint8_t { TAVIK_SUBST_TYPE_REPLACEMENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Replace_path : node<type_replacement, type_replacement::kind_t::Replace_path> {
  const Path::t* path;
};
// Every application of the path becomes body with params replaced by the arguments.
struct Type_function : node<type_replacement, type_replacement::kind_t::Type_function> {
  arena_list<Types::type_expr*> params;
  Types::type_expr* body;
};

// A persistent map keyed by paths in the order of `Path::compare`: a height-balanced tree with
// a slack of 2 whose versions share their unchanged subtrees, its nodes in the current arena.
// Nothing is counted, so a record holding maps is trivially destructible and its arena
// registers no destructor for it (substitutions are made at every functor application and
// every forced signature).
template <class V>
class path_map {
  static_assert(std::is_trivially_destructible_v<V>, "arena data registers no destructors");

 public:
  struct node {
    const node* left;
    const node* right;
    const Path::t* key;
    V value;
    int height;
  };

  // The empty map.
  path_map() = default;

  bool is_empty() const { return root_ == nullptr; }
  // The value bound to k, pointing into the map's node; null when k is unbound.
  const V* find_opt(const Path::t* k) const {
    for (const node* n = root_; n;) {
      int64_t c = Path::compare(k, n->key);
      if (c == 0) return &n->value;
      n = c < 0 ? n->left : n->right;
    }
    return nullptr;
  }
  // k bound to v, replacing a binding of k.
  path_map add(const Path::t* k, const V& v) const { return path_map(add(k, v, root_)); }
  // f(key, value) in increasing key order.
  template <class F>
  void iter(F&& f) const {
    iter(f, root_);
  }
  std::vector<std::pair<const Path::t*, V>> bindings() const {
    std::vector<std::pair<const Path::t*, V>> out;
    iter([&](const Path::t* k, const V& v) { out.emplace_back(k, v); });
    return out;
  }
  // The tree itself, for tests of its shape.
  const node* root() const { return root_; }

 private:
  explicit path_map(const node* root) : root_(root) {}

  static int height(const node* n) { return n ? n->height : 0; }
  static const node* create(const node* l, const Path::t* k, const V& v, const node* r) {
    int hl = height(l), hr = height(r);
    return Typing_arena::arena().make<node>(
        node{.left = l, .right = r, .key = k, .value = v, .height = (hl >= hr ? hl : hr) + 1});
  }
  // create, rebalanced by one rotation when the heights of l and r differ by more than 2.
  static const node* bal(const node* l, const Path::t* k, const V& v, const node* r) {
    int hl = height(l), hr = height(r);
    if (hl > hr + 2) {
      if (height(l->left) >= height(l->right))
        return create(l->left, l->key, l->value, create(l->right, k, v, r));
      const node* lr = l->right;
      return create(create(l->left, l->key, l->value, lr->left), lr->key, lr->value,
                    create(lr->right, k, v, r));
    }
    if (hr > hl + 2) {
      if (height(r->right) >= height(r->left))
        return create(create(l, k, v, r->left), r->key, r->value, r->right);
      const node* rl = r->left;
      return create(create(l, k, v, rl->left), rl->key, rl->value,
                    create(rl->right, r->key, r->value, r->right));
    }
    return create(l, k, v, r);
  }
  static const node* add(const Path::t* k, const V& v, const node* n) {
    if (!n) return create(nullptr, k, v, nullptr);
    int64_t c = Path::compare(k, n->key);
    if (c == 0) return create(n->left, k, v, n->right);
    if (c < 0) return bal(add(k, v, n->left), n->key, n->value, n->right);
    return bal(n->left, n->key, n->value, add(k, v, n->right));
  }
  template <class F>
  static void iter(F& f, const node* n) {
    for (; n; n = n->right) {
      iter(f, n->left);
      f(n->key, n->value);
    }
  }

  const node* root_ = nullptr;
};

// Arena maps all through: the record is trivially destructible.
struct t {
  path_map<const type_replacement*> type_map;  // type, class and class-type paths
  path_map<const Path::t*> module_map;
  path_map<const Types::module_type*> modtype_map;
  bool for_saving = false;
  const Location::t* loc_override = nullptr;  // the location of every rebuilt declaration
};
static_assert(std::is_trivially_destructible_v<t>);

// Three empty maps, not for saving, no location: compose knows it by its address.
extern const t* const identity;

// Applies a type function (params, body) to arguments, giving a copy; filled by the type
// algebra's start-up, an assertion failure before.
using type_function_applier = Types::type_expr* (*)(arena_list<Types::type_expr*> params,
                                                    Types::type_expr* body,
                                                    arena_list<Types::type_expr*> args);
extern type_function_applier type_function_applier_ref;

// Builders: a new substitution; a key already present gets the new entry.
const t* add_type_path(const Path::t* p, const Path::t* np, const t* s);
const t* add_type(const Ident::t* id, const Path::t* np, const t* s);
const t* add_type_function(const Path::t* p, arena_list<Types::type_expr*> params,
                           Types::type_expr* body, const t* s);
const t* add_module_path(const Path::t* p, const Path::t* np, const t* s);
const t* add_module(const Ident::t* id, const Path::t* np, const t* s);
const t* add_modtype_path(const Path::t* p, const Types::module_type* mty, const t* s);
const t* add_modtype(const Ident::t* id, const Types::module_type* mty, const t* s);
const t* for_saving(const t* s);
const t* change_locs(const t* s, const Location::t& loc);
// The saving ids start again at -2.
void reset_for_saving();

// ---- Paths ----

const Path::t* module_path(const t* s, const Path::t* p);
const Path::t* modtype_path(const t* s, const Path::t* p);
// Also class, class-type and inline-record paths; an assertion failure on a path mapped to a
// type function.
const Path::t* type_path(const t* s, const Path::t* p);
bool to_subst_by_type_function(const t* s, const Path::t* p);

// ---- Support ----

Location::t loc(const t* s, const Location::t& l);
Types::attributes attrs(const t* s, Types::attributes a);
// False for the documentation attributes "doc", "text", "tavik.doc" and "tavik.text".
bool is_not_doc(const Parsetree::attribute* a);
// A node with the next saving id (-2 after a reset, then -3, ...), generic, scope 0.
Types::type_expr* newpersty(const Types::type_desc* desc);
// Unnamed variables and universal variables to one shared description each.
const Types::type_desc* norm(const Types::type_desc* d);

// ---- Types and declarations ----
//
// The public forms copy in a copy scope of their own; the inner forms (scope first) copy in the
// caller's, so that the items of one signature share theirs.

Types::type_expr* type_expr(const t* s, Types::type_expr* ty);
const Types::type_declaration* type_declaration(const t* s, const Types::type_declaration* d);
const Types::value_description* value_description(const t* s, const Types::value_description* d);
const Types::extension_constructor* extension_constructor(const t* s,
                                                          const Types::extension_constructor* d);
const Types::class_declaration* class_declaration(const t* s, const Types::class_declaration* d);
const Types::class_type_declaration* cltype_declaration(const t* s,
                                                        const Types::class_type_declaration* d);
const Types::class_type* class_type(const t* s, const Types::class_type* cty);

Types::type_expr* typexp(copy_scope& scope, const t* s, Types::type_expr* ty);
const Types::label_declaration* label_declaration(copy_scope& scope, const t* s,
                                                  const Types::label_declaration* d);
const Types::constructor_arguments* constructor_arguments(copy_scope& scope, const t* s,
                                                          const Types::constructor_arguments* a);
const Types::constructor_declaration* constructor_declaration(
    copy_scope& scope, const t* s, const Types::constructor_declaration* d);
const Types::type_declaration* type_declaration_(copy_scope& scope, const t* s,
                                                 const Types::type_declaration* d);
const Types::class_signature* class_signature(copy_scope& scope, const t* s,
                                              const Types::class_signature* sign);
const Types::class_type* class_type(copy_scope& scope, const t* s, const Types::class_type* cty);
const Types::class_declaration* class_declaration_(copy_scope& scope, const t* s,
                                                   const Types::class_declaration* d);
const Types::class_type_declaration* cltype_declaration_(copy_scope& scope, const t* s,
                                                         const Types::class_type_declaration* d);
const Types::value_description* value_description_(copy_scope& scope, const t* s,
                                                   const Types::value_description* d);
const Types::extension_constructor* extension_constructor_(copy_scope& scope, const t* s,
                                                           const Types::extension_constructor* d);

// ---- Lazy module types and signatures ----

// How a forced signature replaces the identifiers it binds: by scoped identifiers of the same
// scope (Scope_keep), by `Ident::rename` (Scope_local), or by scoped identifiers of one scope.
struct Scope_keep {};
struct Scope_local {};
struct Scope_rescope {
  int64_t scope;
};
using scoping = std::variant<Scope_keep, Scope_local, Scope_rescope>;

struct lazy_module_type;
struct lazy_functor_parameter;
struct lazy_signature_content;
struct lazy_sig_item;

// What a lazy signature still has to do to its content: `subst`, then `then` when set. A
// composition that would make nothing but paths waits there until the signature is forced, so
// that the signatures of submodules no one opens are never composed.
struct pending_subst {
  scoping how;
  const t* subst;
  const lazy_signature_content* content;
  const t* then = nullptr;
};
using lazy_signature = Lazy_backtrack::arena_t<pending_subst, const lazy_signature_content*>;

#define TAVIK_SUBST_LAZY_MODULE_TYPE_CONSTRUCTORS(X) \
  X(Lmty_ident) X(Lmty_signature) X(Lmty_functor) X(Lmty_alias)
struct lazy_module_type {
  enum class kind_t : uint8_t { TAVIK_SUBST_LAZY_MODULE_TYPE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Lmty_ident : node<lazy_module_type, lazy_module_type::kind_t::Lmty_ident> {
  const Path::t* path;
};
struct Lmty_signature : node<lazy_module_type, lazy_module_type::kind_t::Lmty_signature> {
  const lazy_signature* sig;
};
struct Lmty_functor : node<lazy_module_type, lazy_module_type::kind_t::Lmty_functor> {
  const lazy_functor_parameter* param;
  const lazy_module_type* res;
};
struct Lmty_alias : node<lazy_module_type, lazy_module_type::kind_t::Lmty_alias> {
  const Path::t* path;
};

#define TAVIK_SUBST_LAZY_FUNCTOR_PARAMETER_CONSTRUCTORS(X) X(Lparam_unit) X(Lparam_named)
struct lazy_functor_parameter {
  enum class kind_t : uint8_t { TAVIK_SUBST_LAZY_FUNCTOR_PARAMETER_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Lparam_unit : node<lazy_functor_parameter, lazy_functor_parameter::kind_t::Lparam_unit> {};
struct Lparam_named : node<lazy_functor_parameter, lazy_functor_parameter::kind_t::Lparam_named> {
  std::optional<const Ident::t*> id;
  const lazy_module_type* mty;
};

struct lazy_module_declaration {
  const lazy_module_type* mdl_type;
  Types::attributes mdl_attributes;
  Location::t mdl_loc;
  Types::Uid mdl_uid;
};

struct lazy_modtype_declaration {
  std::optional<const lazy_module_type*> mtdl_type;  // none: an abstract module type
  Types::attributes mtdl_attributes;
  Location::t mtdl_loc;
  Types::Uid mtdl_uid;
};

#define TAVIK_SUBST_LAZY_SIGNATURE_CONTENT_CONSTRUCTORS(X) X(Sig_eager) X(Sig_lazy)
struct lazy_signature_content {
  enum class kind_t : uint8_t { TAVIK_SUBST_LAZY_SIGNATURE_CONTENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Sig_eager : node<lazy_signature_content, lazy_signature_content::kind_t::Sig_eager> {
  Types::signature items;
};
struct Sig_lazy : node<lazy_signature_content, lazy_signature_content::kind_t::Sig_lazy> {
  arena_list<const lazy_sig_item*> items;
};

// The items of Types::signature_item, with lazy module and module-type declarations.
#define TAVIK_SUBST_LAZY_SIG_ITEM_CONSTRUCTORS(X) \
  X(Lsig_value)                                   \
  X(Lsig_type) X(Lsig_typext) X(Lsig_module) X(Lsig_modtype) X(Lsig_class) X(Lsig_class_type)
struct lazy_sig_item {
  enum class kind_t : uint8_t { TAVIK_SUBST_LAZY_SIG_ITEM_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Lsig_value : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_value> {
  const Ident::t* id;
  const Types::value_description* decl;
  Types::visibility vis;
};
struct Lsig_type : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_type> {
  const Ident::t* id;
  const Types::type_declaration* decl;
  Types::rec_status rec;
  Types::visibility vis;
};
struct Lsig_typext : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_typext> {
  const Ident::t* id;
  const Types::extension_constructor* ext;
  Types::ext_status status;
  Types::visibility vis;
};
struct Lsig_module : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_module> {
  const Ident::t* id;
  Types::module_presence presence;
  const lazy_module_declaration* decl;
  Types::rec_status rec;
  Types::visibility vis;
};
struct Lsig_modtype : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_modtype> {
  const Ident::t* id;
  const lazy_modtype_declaration* decl;
  Types::visibility vis;
};
struct Lsig_class : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_class> {
  const Ident::t* id;
  const Types::class_declaration* decl;
  Types::rec_status rec;
  Types::visibility vis;
};
struct Lsig_class_type : node<lazy_sig_item, lazy_sig_item::kind_t::Lsig_class_type> {
  const Ident::t* id;
  const Types::class_type_declaration* decl;
  Types::rec_status rec;
  Types::visibility vis;
};

using lazy_items = arena_list<const lazy_sig_item*>;

// Into the lazy forms.
const lazy_module_type* lazy_modtype(const Types::module_type* mty);
const lazy_module_declaration* lazy_module_decl(const Types::module_declaration* md);
const lazy_modtype_declaration* lazy_modtype_decl(const Types::modtype_declaration* mtd);
const lazy_sig_item* lazy_signature_item(const Types::signature_item* item);
// Forced cells.
const lazy_signature* of_signature(Types::signature sg);
const lazy_signature* of_signature_items(lazy_items items);
lazy_items lazy_signature_(const lazy_signature_content* content);

// Substitution on the lazy forms.
const lazy_module_type* subst_lazy_modtype(scoping how, const t* s, const lazy_module_type* mty);
const lazy_module_declaration* subst_lazy_module_decl(scoping how, const t* s,
                                                      const lazy_module_declaration* md);
const lazy_modtype_declaration* subst_lazy_modtype_decl(scoping how, const t* s,
                                                        const lazy_modtype_declaration* mtd);
// A new unforced cell; the given one is unchanged. A pending substitution is composed with s.
const lazy_signature* subst_lazy_signature(scoping how, const t* s, const lazy_signature* sg);
const lazy_sig_item* subst_lazy_signature_item(scoping how, const t* s, const lazy_sig_item* item);
const lazy_sig_item* subst_lazy_signature_item_(copy_scope& scope, scoping how, const t* s,
                                                const lazy_sig_item* item);

// Out of the lazy forms.
const Types::module_type* force_modtype(const lazy_module_type* mty);
const Types::module_declaration* force_module_decl(const lazy_module_declaration* md);
const Types::modtype_declaration* force_modtype_decl(const lazy_modtype_declaration* mtd);
const Types::signature_item* force_signature_item(const lazy_sig_item* item);
// Forces the cell (once: the cell keeps the items, or the failure).
lazy_items force_signature_once(const lazy_signature* sg);
const lazy_signature_content* force_signature_once_(scoping how, const t* s,
                                                    const lazy_signature_content* content);
Types::signature force_signature(const lazy_signature* sg);

// Eager operations.
const Types::module_type* modtype(scoping how, const t* s, const Types::module_type* mty);
Types::signature signature(scoping how, const t* s, Types::signature sg);
const Types::signature_item* signature_item(scoping how, const t* s,
                                            const Types::signature_item* item);
const Types::modtype_declaration* modtype_declaration(scoping how, const t* s,
                                                      const Types::modtype_declaration* mtd);
const Types::module_declaration* module_declaration(scoping how, const t* s,
                                                    const Types::module_declaration* md);

// ---- Composition and renaming ----

// s1, then s2.
const t* compose(const t* s1, const t* s2);
// The items with new identifiers, last item first, and s extended with the replacements.
std::pair<std::vector<const lazy_sig_item*>, const t*> rename_bound_idents(scoping how, const t* s,
                                                                           lazy_items items);
// m2 with every entry (k, d) of m1, in key order, added as (k, f(d)).
template <class V, class F>
path_map<V> merge_path_maps(F&& f, const path_map<V>& m1, const path_map<V>& m2) {
  path_map<V> m = m2;
  m1.iter([&](const Path::t* k, const V& d) { m = m.add(k, f(d)); });
  return m;
}
const Location::t* keep_latest_loc(const Location::t* l1, const Location::t* l2);
// `Subst.type_replacement` (the name is the type's): r with its paths and types under s.
const type_replacement* type_replacement_subst(const t* s, const type_replacement* r);

// Start-up: registers the saving-id counter; builds the location-erasing mapper.
void init();

}  // namespace tavik::Subst
