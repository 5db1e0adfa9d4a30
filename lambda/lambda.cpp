#include "lambda/lambda.h"

#include "typing/typing_arena.h"

namespace tavik::Lambda {

namespace {
const structured_constant* the_const_unit = nullptr;
const lambda* the_lambda_unit = nullptr;
const lambda* the_static_fail = nullptr;
}  // namespace

const structured_constant* const_unit() { return the_const_unit; }
const lambda* lambda_unit() { return the_lambda_unit; }
const lambda* static_fail() { return the_static_fail; }

function_attribute default_function_attribute() { return {}; }

function_attribute default_stub_attribute() {
  function_attribute a;
  a.stub = true;
  return a;
}

void init() {
  Typing_arena::scope in_process(Typing_arena::process());
  the_const_unit = make(Const_base{.constant = Asttypes::Const_int{0}});
  the_lambda_unit = make(Lconst{.constant = the_const_unit});
  the_static_fail = make(Lexit{.exit = 0, .args = {}});
}

}  // namespace tavik::Lambda
