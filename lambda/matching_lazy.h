// The forcing of a lazy value (part of `Matching`), for the contents of lazy patterns and for
// the lazy-force primitive: a call of the run-time library's forcing function, or an inline test
// on the block's tag (forwarded: field 0; suspension: forced by the library; else the block).
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "tavik/lambda/lambda.h"

namespace tavik::Matching {

// A term reading a value of a run-time library unit, looked up at its first use and
// remembered (in the process arena); a failed look-up fails again at every later use.
class deferred_term {
 public:
  deferred_term(std::string module, std::string value)
      : module_(std::move(module)), value_(std::move(value)) {}
  const Lambda::lambda* force();
  // Back to not looked up.
  void forget();

 private:
  std::string module_, value_;
  std::optional<const Lambda::lambda*> term_;
  std::exception_ptr failure_;
};

// The look-up fails with the internal errors "Module <m> unavailable." when the unit cannot be
// opened and "Primitive <m>.<v> not found." when it has no such value.
deferred_term get_mod_field(std::string module, std::string value);

// The C primitive "vesk_obj_tag" (arity 1, no allocation).
const Primitive::description* prim_obj_tag();
// VeskinternalLazy.force_lazy_block and VeskinternalLazy.force.
deferred_term& code_force_lazy_block();
deferred_term& code_force_lazy();

const Lambda::lambda* inline_lazy_force_cond(const Lambda::lambda* arg,
                                             const Debuginfo::scoped_location& loc);
const Lambda::lambda* inline_lazy_force_switch(const Lambda::lambda* arg,
                                               const Debuginfo::scoped_location& loc);
// A call of VeskinternalLazy.force with `Clflags::afl_instrument`; else the switch form in
// native code, the if-chain in bytecode.
const Lambda::lambda* inline_lazy_force(const Lambda::lambda* arg,
                                        const Debuginfo::scoped_location& loc);

// Part of the module's start-up and reset: the description made, the look-ups forgotten.
void init_lazy();
// Between units: the look-ups forgotten; they were made in the last unit's memory, from its
// load path.
void between_units();

}  // namespace tavik::Matching
