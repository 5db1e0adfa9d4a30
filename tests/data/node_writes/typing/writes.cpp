// A fixture of the check that only typing/types writes the fields of type nodes
// (cmake/check_node_writes.cmake): the first function's writes are refused, the second's code
// passes. Not compiled.
void refused(type_expr* t, type_expr* u, type_expr** x) {
  t->desc = u->desc;
  t->level += 1;
  ++u->scope;
  t->id--;
  x[0]->level = 2;
}

void passes(type_expr* t, type_expr* u, Scoped* s) {
  if (t->level == u->level && t->scope <= 3 && t->id != 0) return;
  auto* shape = make(Shape::t{.uid = std::nullopt, .desc = u->desc});
  s->scope = 1;  // not a type node
  // t->desc = u->desc;
}
