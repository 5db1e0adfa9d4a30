#include <gtest/gtest.h>

#include <vector>

#include "typing/lambda_kinds.h"

namespace tavik {
namespace {

using Lambda::boxed_integer;

// Terms compare as plain values: the constant kinds in their order, then the boxed integer
// kinds by their payload.
TEST(LambdaKinds, ValueKindsOrderAsPlainValues) {
  std::vector<Lambda::value_kind> ordered = {
      Lambda::Generic_value{},
      Lambda::Float_value{},
      Lambda::Int_value{},
      Lambda::Boxed_integer_value{boxed_integer::Boxed_nativeint},
      Lambda::Boxed_integer_value{boxed_integer::Boxed_int32},
      Lambda::Boxed_integer_value{boxed_integer::Boxed_int64},
  };
  for (size_t i = 0; i < ordered.size(); ++i) {
    for (size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
      EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
    }
  }
}

}  // namespace
}  // namespace tavik
