// The printed form of intermediate-language terms: a parenthesised prefix notation laid out by
// the pretty-printer, for dumps of intermediate code and the match compiler's debugging output.
#pragma once

#include <string>
#include <string_view>

#include "tavik/lambda/lambda.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format

namespace tavik::Printlambda {

void struct_const(Format::formatter& ppf, const Lambda::structured_constant* c);
// "gen", "addr", "int", "float".
std::string array_kind(Lambda::array_kind k);
// "nativeint", "int32", "int64".
std::string boxed_integer_name(Lambda::boxed_integer bi);
// Nothing for the generic kind, else "[float]", "[int]", "[int32]", ...
void value_kind(Format::formatter& ppf, const Lambda::value_kind& vk);
// Nothing for the generic kind, else ": float" and a break, ...
void return_kind(Format::formatter& ppf, const Lambda::value_kind& vk);
// "*" for the generic kind, else "float", "int" or the boxed integer's name.
std::string field_kind(const Lambda::value_kind& vk);
void print_boxed_integer_conversion(Format::formatter& ppf, Lambda::boxed_integer src,
                                    Lambda::boxed_integer dst);
// "Int32.add" for "add" and int32.
std::string boxed_integer_mark(std::string_view name, Lambda::boxed_integer bi);
void print_boxed_integer(std::string_view name, Format::formatter& ppf, Lambda::boxed_integer bi);
void print_bigarray(std::string_view name, bool unsafe, Lambda::bigarray_kind kind,
                    Format::formatter& ppf, Lambda::bigarray_layout layout);
void record_rep(Format::formatter& ppf, const Types::record_representation* rep);
void block_shape(Format::formatter& ppf, const Lambda::block_shape& shape);
void integer_comparison(Format::formatter& ppf, Lambda::integer_comparison c);
void float_comparison(Format::formatter& ppf, Lambda::float_comparison c);
void primitive(Format::formatter& ppf, const Lambda::primitive* p);
// The constructor's name: "Paddint", "Pmakeblock", ...
std::string name_of_primitive(const Lambda::primitive* p);
void function_attribute(Format::formatter& ppf, const Lambda::function_attribute& a);
void apply_tailcall_attribute(Format::formatter& ppf, const Lambda::tailcall_attribute& a);
void apply_inlined_attribute(Format::formatter& ppf, const Lambda::inline_attribute& a);
void apply_specialised_attribute(Format::formatter& ppf, Lambda::specialise_attribute a);
void lam(Format::formatter& ppf, const Lambda::lambda* l);
// The parts of nested sequences in second position, one after the other.
void sequence(Format::formatter& ppf, const Lambda::lambda* l);
// Its code.
void program(Format::formatter& ppf, const Lambda::program& p);

}  // namespace tavik::Printlambda
