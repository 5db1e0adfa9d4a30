/*
 * Raises the typed converters' failures on behalf of the templates that detect them, and hands out
 * the type numbers that byte_reader packs into the decoder's table entries.
 */
#include "tavik/runtime/marshal.h"

#include "tavik/utils/printf.h"

namespace tavik {

namespace Marshal::detail {

// The integer test comes first, as only a block has a tag to switch on.
static std::string describe(Obj::t v) {
  if (v.is_int()) return Printf::sprintf("the integer %d", v.to_int());
  const Obj::object* o = v.obj();
  switch (o->tag()) {
    case Obj::String_tag: return "a string";
    case Obj::Double_tag: return "a float";
    case Obj::Double_array_tag: return "a float array";
    case Obj::Custom_tag: return "a custom block";
    default: return Printf::sprintf("a block of tag %d and size %d", o->tag(), o->size());
  }
}

void shape_error(const char* expected, Obj::t found) {
  throw Failure(Printf::sprintf("input_value: expected %s, found %s", expected, describe(found)));
}

void too_deep(bool reading) {
  throw Failure(reading ? "input_value: value nested too deeply"
                        : "output_value: value nested too deeply");
}

void too_large() { throw Failure("input_value: value too large once its shared parts are copied"); }

void shared_type_clash() { throw Failure("input_value: one shared object read as two types"); }

void null_pointer() { throw Invalid_argument("output_value: null pointer"); }

uint64_t next_type_id() {
  static uint64_t next = Obj::decoder::Entry_first_type;
  // An entry leaves 64 - 48 = 16 bits for the kind, so numbers run from 3 to 65535; 65536 would be
  // shifted out to 0, which is Entry_none.
  TAVIK_ASSERT(next < (uint64_t{1} << (64 - Obj::decoder::kKindShift)));
  return next++;
}

}  // namespace Marshal::detail
}  // namespace tavik
