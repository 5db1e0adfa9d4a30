// The match compiler's entry points (part of `Matching`): a match on one value, the cases of a
// function, of a try-handler and of a pattern let, the parameters of a function taking a tuple,
// and a match on a tuple written out in the source, whose tuple is built only where the whole
// value is needed. Also the expansion of a string switch into comparisons.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/matching_compile.h"

namespace tavik::Matching {

using case_list = std::vector<std::pair<const pattern*, const Lambda::lambda*>>;
using row_case_list = std::vector<std::pair<std::vector<const pattern*>, const Lambda::lambda*>>;

// ---- Matching one value ----

const Lambda::lambda* compile_matching(const Debuginfo::scopes* scopes, const Location::t& loc,
                                       const failure_mode& mode, representative repr,
                                       const Lambda::lambda* arg, const case_list& clauses,
                                       Typedtree::partial partial);
const Lambda::lambda* for_function(const Debuginfo::scopes* scopes, const Location::t& loc,
                                   representative repr, const Lambda::lambda* param,
                                   const case_list& clauses, Typedtree::partial partial);
// A value no clause matches is raised again.
const Lambda::lambda* for_trywith(const Debuginfo::scopes* scopes, const Location::t& loc,
                                  const Lambda::lambda* param, const case_list& clauses);
const Lambda::lambda* simple_for_let(const Debuginfo::scopes* scopes, const Location::t& loc,
                                     const Lambda::lambda* param, const pattern* pat,
                                     const Lambda::lambda* body);
const Lambda::lambda* for_tupled_function(const Debuginfo::scopes* scopes, const Location::t& loc,
                                          const std::vector<const Ident::t*>& params,
                                          const row_case_list& clauses, Typedtree::partial partial);

// ---- Pattern lets ----

// A pattern let; a bound term that builds a tuple at some return point is split into its
// components there, all return points jumping with the bound variables to one handler.
const Lambda::lambda* for_let(const Debuginfo::scopes* scopes, const Location::t& loc,
                              const Lambda::lambda* param, const pattern* pat,
                              const Lambda::lambda* body);
// f applied at each return point of the term.
const Lambda::lambda* map_return(const std::function<const Lambda::lambda*(const Lambda::lambda*)>& f,
                                 const Lambda::lambda* l);
const Lambda::lambda* assign_pat(const Debuginfo::scopes* scopes, bool& split, int64_t exit,
                                 const std::vector<const Ident::t*>& ids, const Location::t& loc,
                                 const pattern* pat, const Lambda::lambda* l);

// ---- Matches on several values ----

// The components of a tuple pattern, n wildcards for a wildcard; Cannot_flatten otherwise.
std::vector<const pattern*> flatten_pattern(int64_t size, const pattern* p);
std::vector<const pattern*> flatten_simple_pattern(int64_t size, const simple_view& p);
std::vector<typed_clause> flatten_cases(int64_t size, const std::vector<view_clause>& cases);
clause_matrix<typed_clause> flatten_pm(int64_t size, const arguments& args,
                                       const clause_matrix<view_clause>& pm);
or_handler flatten_handler(int64_t size, const or_handler& h);

struct Flat_or {
  clause_matrix<typed_clause> body;
  std::vector<or_handler> handlers;
};
struct Flat_plain {
  clause_matrix<typed_clause> pm;
};
using flat_group = std::variant<Flat_or, Flat_plain>;
flat_group flatten_precompiled(int64_t size, const arguments& args, const half_compiled& g);
compiled compile_flattened(const Debuginfo::scopes* scopes, representative repr,
                           Typedtree::partial partial, const Context::t& ctx, const flat_group& g);

// The identifier of a variable term, else a fresh "*match*" with the term to bind to it.
std::pair<const Ident::t*, std::optional<const Lambda::lambda*>> param_to_var(const Lambda::lambda* l);
const Lambda::lambda* bind_opt(const std::pair<const Ident::t*, std::optional<const Lambda::lambda*>>& b,
                               const Lambda::lambda* body);
const Lambda::lambda* do_for_multiple_match(const Debuginfo::scopes* scopes, const Location::t& loc,
                                            const std::vector<const Lambda::lambda*>& params,
                                            const case_list& clauses, Typedtree::partial partial);
// A match on the tuple of the params, a pattern of the tuple per clause.
const Lambda::lambda* for_multiple_match(const Debuginfo::scopes* scopes, const Location::t& loc,
                                         const std::vector<const Lambda::lambda*>& params,
                                         const case_list& clauses, Typedtree::partial partial);

// ---- String switches ----

using string_cases = std::vector<std::pair<std::string, const Lambda::lambda*>>;
// k of a variable holding the term: the term itself when it is one, else a fresh "switch".
const Lambda::lambda* bind_sw(const Lambda::lambda* arg,
                              const std::function<const Lambda::lambda*(const Lambda::lambda*)>& k);
const Lambda::lambda* make_string_test_sequence(const Debuginfo::scoped_location& loc,
                                                const Lambda::lambda* arg, string_cases cases,
                                                std::optional<const Lambda::lambda*> default_);
struct string_split {
  string_cases before;
  std::pair<std::string, const Lambda::lambda*> pivot;
  string_cases after;
};
string_split split(int64_t k, const string_cases& l);
const Lambda::lambda* tree_way_test(const Debuginfo::scoped_location& loc, const Lambda::lambda* r,
                                    const Lambda::lambda* lt, const Lambda::lambda* eq,
                                    const Lambda::lambda* gt);
const Lambda::lambda* do_make_string_test_tree(const Debuginfo::scoped_location& loc,
                                               const Lambda::lambda* arg, const string_cases& cases,
                                               int64_t delta,
                                               std::optional<const Lambda::lambda*> default_);
// Cases sorted by string, without duplicates.
const Lambda::lambda* expand_stringswitch(const Debuginfo::scoped_location& loc,
                                          const Lambda::lambda* arg, const string_cases& cases,
                                          std::optional<const Lambda::lambda*> default_);
// "vesk_string_notequal" and "vesk_string_compare" (arity 2, no allocation).
const Primitive::description* prim_string_notequal();
const Primitive::description* prim_string_compare();
void init_strings();

}  // namespace tavik::Matching
