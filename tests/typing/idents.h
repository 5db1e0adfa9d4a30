// Identifiers with chosen stamps, made in the current typing arena, as tables of cases need them.
#pragma once

#include <cstdint>

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/interned_string.h"

namespace tavik::test {

inline const Ident::t* local(const char* name, int64_t stamp) {
  auto* id = Typing_arena::current().make<Ident::Local>();
  id->name = interned_string(name);
  id->stamp = stamp;
  return id;
}

inline const Ident::t* scoped(const char* name, int64_t stamp, int64_t scope) {
  auto* id = Typing_arena::current().make(Ident::Scoped{.stamp = stamp, .scope = scope});
  id->name = interned_string(name);
  return id;
}

inline const Ident::t* global(const char* name) { return Ident::create_persistent(name); }

inline const Ident::t* predef(const char* name, int64_t stamp) {
  auto* id = Typing_arena::current().make<Ident::Predef>();
  id->name = interned_string(name);
  id->stamp = stamp;
  return id;
}

}  // namespace tavik::test
