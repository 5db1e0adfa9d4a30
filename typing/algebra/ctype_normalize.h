// Shapes a type for printing and checks: a top node copied so that no alias points at it, the
// arrows at the top of a function type, whether non-generalisable variables remain, and the
// canonical form printing wants (closed objects named by their abbreviation, fields and tags
// sorted, absent tags and repeated conjunctive types gone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Env {
struct t;
}
namespace tavik::Types {
struct class_declaration;
struct class_type;
}  // namespace tavik::Types

namespace tavik::Ctype {

using Types::type_expr;

// A new node for the top of an object's field chain and every field after it; a constructor
// row becomes a fresh anonymous variable, a universal variable stays.
type_expr* unalias_object(type_expr* ty);
// A new node with ty's description (variables: ty itself). Objects get a new chain sharing the
// name cell; variants a new row whose row variable is a copy of the old one.
type_expr* unalias(type_expr* ty);
// The arrows along the result types at the top.
int arity(type_expr* ty);

// The nodes the running nongen_schema has examined; empty between calls. A look into an
// abbreviation's arguments that finds a variable is forgotten before the expansion is looked at
// (`undo_to`), so the nodes are kept newest last, as a trail, with an index to find them: a
// persistent set would allocate a path per node. Nodes are told apart by id, as the sets of nodes
// do.
class visited_nodes {
 public:
  bool is_empty() const { return trail_.empty(); }
  bool mem(type_expr* t) const;
  void add(type_expr* t);
  size_t mark() const { return trail_.size(); }
  // Forgets the nodes added since mark.
  void undo_to(size_t mark) { trail_.resize(mark); }
  void clear();

 private:
  // A node's position in the trail; an entry whose position is past the end of the trail, or
  // holds another node, was undone. Entries of older generations are free.
  struct entry {
    type_expr* key = nullptr;
    uint32_t generation = 0;
    uint32_t position = 0;
  };
  size_t home(type_expr* t) const;
  void grow();
  std::vector<type_expr*> trail_;
  std::vector<entry> index_;
  size_t used_ = 0;  // entries of the current generation
  uint32_t generation_ = 1;
};
extern visited_nodes nongen_visited;
// Whether ty holds a variable below the generic level. A variable that only an argument dropped
// by an abbreviation holds does not count, nor one in a private or absent method.
bool nongen_schema(const Env::t* env, type_expr* ty);
bool nongen_class_type(const Types::class_type* cty);
// The parameters, then the class type, in the empty environment.
bool nongen_class_declaration(const Types::class_declaration* decl);

// Rewrites ty's nodes in place (logged): closed objects named by an abbreviation become that
// abbreviation, row abbreviations their type, variant rows lose absent tags and repeated
// conjunctive types and are sorted by tag, object fields are sorted by name. Idempotent.
void normalize_type(type_expr* ty);

}  // namespace tavik::Ctype
