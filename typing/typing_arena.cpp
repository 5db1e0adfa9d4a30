/*
 * Keeps a current arena, the process-wide one until a scope swaps in its own.
 */
#include "typing/typing_arena.h"

namespace tavik::Typing_arena {

namespace {
Arena process_arena;
}

Arena* detail::current = &process_arena;

Arena& process() { return process_arena; }

scope::scope(Arena& a) : saved_(detail::current) { detail::current = &a; }
// Scopes must end innermost first, or an ended scope's arena becomes current again.
scope::~scope() { detail::current = saved_; }

}  // namespace tavik::Typing_arena
