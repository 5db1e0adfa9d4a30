// The few term builders the files of module translation share.
#pragma once

#include <span>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Translmod::terms {

inline const Lambda::lambda* var(const Ident::t* id) { return Lambda::make(Lambda::Lvar{.id = id}); }

inline const Lambda::lambda* prim(const Lambda::primitive* p,
                                  std::span<const Lambda::lambda* const> args,
                                  const Debuginfo::scoped_location& loc) {
  return Lambda::make(Lambda::Lprim{
      .prim = p, .args = Typing_arena::current().make_list(args.data(), args.size()), .loc = loc});
}

// Field `i` of the block `of`.
inline const Lambda::lambda* field(int64_t i, const Lambda::lambda* of,
                                   const Debuginfo::scoped_location& loc) {
  return prim(Lambda::make(Lambda::Pfield{.index = i}), {&of, 1}, loc);
}

// An immutable block of tag 0 with no shape.
inline const Lambda::lambda* block(std::span<const Lambda::lambda* const> fields,
                                   const Debuginfo::scoped_location& loc) {
  return prim(Lambda::make(Lambda::Pmakeblock{.tag = 0,
                                              .mut = Asttypes::mutable_flag::Immutable,
                                              .shape = std::nullopt}),
              fields, loc);
}

inline const Lambda::lambda* global(const Ident::t* id) {
  return prim(Lambda::make(Lambda::Pgetglobal{.id = id}), {}, Debuginfo::Unknown_location{});
}

inline const Lambda::lambda* let(Lambda::let_kind k, const Ident::t* id, const Lambda::lambda* arg,
                                 const Lambda::lambda* body) {
  return Lambda::make(
      Lambda::Llet{.lkind = k, .vkind = Lambda::Generic_value{}, .id = id, .arg = arg, .body = body});
}

inline const Lambda::lambda* seq(const Lambda::lambda* first, const Lambda::lambda* second) {
  return Lambda::make(Lambda::Lseq{.first = first, .second = second});
}

// A call with the default attributes.
inline const Lambda::lambda* apply(const Lambda::lambda* f,
                                   std::span<const Lambda::lambda* const> args,
                                   const Debuginfo::scoped_location& loc) {
  return Lambda::make(Lambda::Lapply{
      .ap = {.func = f,
             .args = Typing_arena::current().make_list(args.data(), args.size()),
             .loc = loc}});
}

}  // namespace tavik::Translmod::terms

namespace tavik::Translmod::state {

// Store mode: the substitution the last item list ended with.
extern Lambda::substitution store_subst;
// Toplevel phrases: the names identifiers are stored under when not their own.
extern Ident::tbl<interned_string> aliased_idents;
// Unit translations start with no declared primitive.
void clear_primitive_declarations();

}  // namespace tavik::Translmod::state
