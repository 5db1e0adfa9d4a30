// The built-in attributes that steer the code of functions and calls: inlining, local functions,
// tail-modulo-constructor candidacy, poll points, tail-call expectations. Read from the parse-tree
// attributes of typed expressions, module expressions and bindings, stored in function records
// and applications; problems are warnings (47, 53, 54, 55) and fall-back values, never errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/result.h"

namespace tavik::Translattribute {

using attribute = const Parsetree::attribute*;
using attributes = Typedtree::attributes;
using name_predicate = bool (*)(attribute);

bool is_inline_attribute(attribute a);    // "inline", "tavik.inline"
bool is_inlined_attribute(attribute a);   // "inlined", "tavik.inlined"
bool is_local_attribute(attribute a);     // "local", "tavik.local"
bool is_tmc_attribute(attribute a);       // "tail_mod_cons", "tavik.tail_mod_cons"
bool is_poll_attribute(attribute a);      // "poll" alone
bool is_specialise_attribute(attribute a);   // no name
bool is_specialised_attribute(attribute a);  // no name

// The one attribute the predicate accepts (none when two or more, after warning 54), and the
// others, in order.
std::pair<std::optional<attribute>, attributes> find_attribute(name_predicate p, attributes l);

// ---- Payloads ----

// What a payload of one expression statement, without attributes of its own, reads as; none
// when it is unreadable.
std::optional<std::string> get_id_from_exp(const Parsetree::expression* e);
std::optional<std::string> get_construct_from_exp(const Parsetree::expression* e);
std::optional<bool> get_bool_from_exp(const Parsetree::expression* e);

template <class R>
using reader = std::optional<R> (*)(const Parsetree::expression*);

// The reader's result on the expression of the one accepted payload form; none otherwise.
template <class R>
std::optional<R> get_payload(reader<R> read, const Parsetree::payload* p);
// Ok none for the empty payload, Ok some value, or an error when unreadable.
template <class R>
result<std::optional<R>, std::monostate> get_optional_payload(reader<R> read,
                                                              const Parsetree::payload* p);

template <class V>
V parse_id_payload(std::string_view txt, const Location::t& loc, V default_, V empty,
                   const std::vector<std::pair<std::string, V>>& cases,
                   const Parsetree::payload* p);

Lambda::inline_attribute parse_inline_attribute(std::optional<attribute> a);
Lambda::specialise_attribute parse_specialise_attribute(std::optional<attribute> a);
Lambda::local_attribute parse_local_attribute(std::optional<attribute> a);
Lambda::poll_attribute parse_poll_attribute(std::optional<attribute> a);
Lambda::inline_attribute get_inline_attribute(attributes l);
Lambda::specialise_attribute get_specialise_attribute(attributes l);
Lambda::local_attribute get_local_attribute(attributes l);
Lambda::poll_attribute get_poll_attribute(attributes l);

// ---- Function terms ----

void check_local_inline(const Location::t& loc, const Lambda::function_attribute& a);
void check_poll_inline(const Location::t& loc, const Lambda::function_attribute& a);
void check_poll_local(const Location::t& loc, const Lambda::function_attribute& a);
const Lambda::lambda* lfunction_with_attr(const Lambda::function_attribute& attr,
                                          const Lambda::function_record& fn);

const Lambda::lambda* add_inline_attribute(const Lambda::lambda* l, const Location::t& loc,
                                           attributes attrs);
const Lambda::lambda* add_specialise_attribute(const Lambda::lambda* l, const Location::t& loc,
                                               attributes attrs);
const Lambda::lambda* add_local_attribute(const Lambda::lambda* l, const Location::t& loc,
                                          attributes attrs);
const Lambda::lambda* add_tmc_attribute(const Lambda::lambda* l, const Location::t& loc,
                                        attributes attrs);
const Lambda::lambda* add_poll_attribute(const Lambda::lambda* l, const Location::t& loc,
                                         attributes attrs);
// Inline, specialise, local, tail_mod_cons, then poll, which has the last word.
const Lambda::lambda* add_function_attributes(const Lambda::lambda* l, const Location::t& loc,
                                              attributes attrs);

// ---- Call sites ----

std::pair<Lambda::inline_attribute, const Typedtree::expression*> get_and_remove_inlined_attribute(
    const Typedtree::expression* e);
std::pair<Lambda::specialise_attribute, const Typedtree::expression*>
get_and_remove_specialised_attribute(const Typedtree::expression* e);
std::pair<Lambda::inline_attribute, const Typedtree::module_expr*>
get_and_remove_inlined_attribute_on_module(const Typedtree::module_expr* m);
std::pair<Lambda::tailcall_attribute, const Typedtree::expression*> get_tailcall_attribute(
    const Typedtree::expression* e);

// Warning 53 for an attribute that cannot stand where it is.
void check_attribute(const Typedtree::expression* e, attribute a);
void check_attribute_on_module(const Typedtree::module_expr* m, attribute a);

}  // namespace tavik::Translattribute
