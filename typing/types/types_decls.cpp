/*
 * Queries over signature items and constructor descriptions that branch on each node's kind and
 * only read the arena records. Signature lookups return identifiers the items already hold, and
 * constructor comparison goes from arity to tag, with extension constructors treated loosely in
 * one function and exactly in the other.
 */
#include "tavik/typing/types/types_decls.h"

#include "tavik/typing/types/path.h"

namespace tavik::Types {

// Every kind of item starts with its identifier and ends with its visibility.
const Ident::t* signature_item_id(const signature_item* item) {
  // The generic lambda is instantiated for each item kind, so a new kind must also have a member
  // called id.
  return tavik_dispatch(*item, [](const auto& c) -> const Ident::t* { return c.id; });
}

visibility item_visibility(const signature_item* item) {
  return tavik_dispatch(*item, [](const auto& c) { return c.vis; });
}

std::vector<const Ident::t*> bound_value_identifiers(const signature& sg) {
  std::vector<const Ident::t*> out;
  for (const signature_item* item : sg) {
    switch (item->kind) {
      case Sig_value::kind_v: {
        auto* v = as<Sig_value>(item);
        // Primitives, instance variables, self and ancestor values are skipped here.
        if (v->decl->val_kind->kind == Val_regular::kind_v) out.push_back(v->id);
        break;
      }
      case Sig_typext::kind_v: out.push_back(as<Sig_typext>(item)->id); break;
      case Sig_module::kind_v: {
        auto* m = as<Sig_module>(item);
        if (m->presence == module_presence::Mod_present) out.push_back(m->id);
        break;
      }
      case Sig_class::kind_v: out.push_back(as<Sig_class>(item)->id); break;
      case Sig_type::kind_v:
      case Sig_modtype::kind_v:
      case Sig_class_type::kind_v: break;
    }
  }
  return out;
}

bool equal_tag(const constructor_tag* t1, const constructor_tag* t2) {
  if (t1->kind != t2->kind) return false;
  switch (t1->kind) {
    // Constant 0 and block 0 share a number yet differ, because the kinds were compared first.
    case Tag_constant::kind_v: return as<Tag_constant>(t1)->n == as<Tag_constant>(t2)->n;
    case Tag_block::kind_v: return as<Tag_block>(t1)->n == as<Tag_block>(t2)->n;
    case Tag_unboxed::kind_v: return true;
    case Tag_extension::kind_v: {
      auto *e1 = as<Tag_extension>(t1), *e2 = as<Tag_extension>(t2);
      return Path::same(e1->path, e2->path) && e1->constant == e2->constant;
    }
  }
  Layout::bad_kind();
}

bool may_equal_constr(const constructor_description* c1, const constructor_description* c2) {
  if (c1->cdesc_arity != c2->cdesc_arity) return false;
  // Paths are not compared: two extensions of arity 1 with different paths give true here but
  // false from equal_tag.
  if (c1->cdesc_tag->kind == Tag_extension::kind_v && c2->cdesc_tag->kind == Tag_extension::kind_v)
    return true;
  return equal_tag(c1->cdesc_tag, c2->cdesc_tag);
}

}  // namespace tavik::Types
