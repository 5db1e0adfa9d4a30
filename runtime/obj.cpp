/*
 * Builds the run-time values of `Obj`. The heap's builders obtain a header and raw payload from
 * `uninitialised` and then fill in what the kind of object needs, except that `float_array` leaves
 * its doubles to the caller. Blocks without fields come from one static table that all heaps
 * share.
 */
#include "tavik/runtime/obj.h"

#include <cstring>

#include "tavik/runtime/custom.h"
#include "tavik/utils/exn.h"

namespace tavik::Obj {

namespace {
// One static atom per tag, never numbered or marked.
struct atom_table {
  object a[256];
  constexpr atom_table() : a{} {
    for (int i = 0; i < 256; ++i) a[i].hd = static_cast<uint64_t>(i);
  }
};
// `constinit` has the table filled before any dynamic initialiser can ask for an atom.
constinit atom_table atoms;
}  // namespace

t atom(uint8_t tag) { return t::of_object(&atoms.a[tag]); }

bool is_atom(const object* o) { return o >= atoms.a && o < atoms.a + 256; }

int tag_of(t v) { return v.is_int() ? Int_tag : v.obj()->tag(); }

object* heap::block(uint8_t tag, size_t size) {
  // From String_tag up, payloads are raw bytes or doubles, not fields.
  TAVIK_ASSERT(tag < String_tag);
  object* o = uninitialised(tag, size, size * sizeof(t));
  t* f = o->fields();
  for (size_t i = 0; i < size; ++i) f[i] = t();
  return o;
}

object* heap::string(std::string_view s) {
  object* o = uninitialised(String_tag, s.size(), s.size());
  if (!s.empty()) std::memcpy(o->bytes(), s.data(), s.size());
  return o;
}

object* heap::float_(double d) {
  object* o = uninitialised(Double_tag, 1, sizeof(double));
  o->doubles()[0] = d;
  return o;
}

object* heap::float_array(size_t n) { return uninitialised(Double_array_tag, n, n * sizeof(double)); }

object* heap::custom(const custom_ops* ops, size_t payload) {
  // The recorded size leaves out the operations pointer, which is allocated on top.
  object* o = uninitialised(Custom_tag, payload, sizeof(void*) + payload);
  o->ops() = ops;
  return o;
}

t heap::block_of(uint8_t tag, std::initializer_list<t> fields) {
  if (fields.size() == 0) return atom(tag);
  object* o = block(tag, fields.size());
  size_t i = 0;
  for (t f : fields) o->fields()[i++] = f;
  return t::of_object(o);
}

}  // namespace tavik::Obj
