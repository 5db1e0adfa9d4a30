/*
 * Builds the terms that force a lazy value. inline_lazy_force picks one of three shapes from the
 * compiler flags, and each takes its library function from a global deferred_term, which resolves
 * the name on the first force() and then repeats the outcome. init_lazy has to run before terms
 * are built, and between_units before the arena holding a remembered term goes away.
 */
#include "tavik/lambda/matching_lazy.h"

#include "tavik/lambda/matching_build.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Matching {

using namespace Lambda;
using build::var;
using build::prim;

namespace {

// The tags of a suspension not yet forced and of a forwarded value.
constexpr int64_t lazy_tag = 246;
constexpr int64_t forward_tag = 250;

// Terms keep the address of this object, so init_lazy assigns into it rather than making a new
// one.
Primitive::description obj_tag_description;
deferred_term force_lazy_block_term("VeskinternalLazy", "force_lazy_block");
deferred_term force_lazy_term("VeskinternalLazy", "force");

// Opens the unit as a persistent module and searches the environment this gives, so the bare value
// name is enough, with no module prefix.
const Lambda::lambda* lookup(const std::string& module, const std::string& value) {
  const Ident::t* id = Ident::create_persistent(module);
  const Env::t* env = Env::add_persistent_structure(id, Env::initial_safe_string());
  Env::open_result opened = Env::open_pers_signature(module, env);
  if (opened.is_error()) Misc::fatal_error("Module " + module + " unavailable.");
  const Env::t* in = opened.value();
  Arena& a = Typing_arena::current();
  const Longident::t* lid = a.make(Longident::Lid_simple{.name = a.make_string(value)});
  const Path::t* path;
  try {
    path = Env::find_value_by_name(lid, in).first;
  } catch (const Not_found&) {
    Misc::fatal_error("Primitive " + module + "." + value + " not found.");
  }
  return transl_value_path(Debuginfo::Unknown_location{}, in, path);
}

const lambda* int_const(int64_t n) { return make(Lconst{.constant = const_int(n)}); }

const lambda* apply(const lambda* f, const lambda* arg, const Debuginfo::scoped_location& loc) {
  return make(Lapply{.ap = {.func = f,
                            .args = Typing_arena::current().make_list({arg}),
                            .loc = loc,
                            .tailcall = Default_tailcall{},
                            .inlined = Default_inline{},
                            .specialised = specialise_attribute::Default_specialise}});
}

const lambda* tag_is(const lambda* tag, int64_t n, const Debuginfo::scoped_location& loc) {
  return prim(make(Pintcomp{.cmp = integer_comparison::Cmp_eq}), {tag, int_const(n)}, loc);
}

}  // namespace

// ---- Deferred look-ups ----

const Lambda::lambda* deferred_term::force() {
  // Success and failure are both settled once: later calls return the same pointer or rethrow the
  // same exception, without another search, until forget().
  if (term_) return *term_;
  if (failure_) std::rethrow_exception(failure_);
  try {
    // In the current arena, as what it reads: the unit's load path and loaded interfaces, which
    // a later unit sees afresh (between_units forgets the term).
    term_ = lookup(module_, value_);
    return *term_;
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

// Both fields go together: a kept failure would make force() rethrow it even where the next unit
// can find the module.
void deferred_term::forget() {
  term_.reset();
  failure_ = nullptr;
}

deferred_term get_mod_field(std::string module, std::string value) {
  return deferred_term(std::move(module), std::move(value));
}

const Primitive::description* prim_obj_tag() { return &obj_tag_description; }
deferred_term& code_force_lazy_block() { return force_lazy_block_term; }
deferred_term& code_force_lazy() { return force_lazy_term; }

// ---- Forcing ----

const lambda* inline_lazy_force_cond(const lambda* arg, const Debuginfo::scoped_location& loc) {
  const lambda* force_fun = code_force_lazy_block().force();
  const Ident::t* idarg = Ident::create_local("lzarg");
  const Ident::t* tag = Ident::create_local("tag");
  // Built from the innermost test outwards. The finished term binds lzarg and tag, then tag 250
  // gives field 0, tag 246 gives the library call, and another tag gives lzarg itself.
  const lambda* b3 = make(Lif{.cond = tag_is(var(tag), lazy_tag, loc),
                              .ifso = apply(force_fun, var(idarg), loc),
                              .ifnot = var(idarg)});
  const lambda* b2 = make(Lif{.cond = tag_is(var(tag), forward_tag, loc),
                              .ifso = prim(make(Pfield{.index = 0}), {var(idarg)}, loc),
                              .ifnot = b3});
  const lambda* b1 = make(Llet{.lkind = let_kind::Let_alias,
                               .vkind = Generic_value{},
                               .id = tag,
                               .arg = prim(make(Pccall{.prim = prim_obj_tag()}), {var(idarg)}, loc),
                               .body = b2});
  // The strict binding evaluates arg once, ahead of the tag test; the branches name lzarg instead
  // of repeating arg.
  return make(Llet{.lkind = let_kind::Let_strict, .vkind = Generic_value{}, .id = idarg, .arg = arg, .body = b1});
}

const lambda* inline_lazy_force_switch(const lambda* arg, const Debuginfo::scoped_location& loc) {
  const lambda* force_fun = code_force_lazy_block().force();
  const Ident::t* idarg = Ident::create_local("lzarg");
  Arena& a = Typing_arena::current();
  // Only two tags have cases; the rest of the 256, for example tag 0, fall to fail_action and give
  // the value unchanged. With num_consts 0 the switch has no case for an immediate integer, so the
  // Pisint test around it must come first.
  const lambda* sw = make(Lswitch{
      .arg = var(idarg),
      .sw = {.num_consts = 0,
             .consts = {},
             .num_blocks = 256,
             .blocks = a.make_list<switch_case>(
                 {{forward_tag, prim(make(Pfield{.index = 0}), {var(idarg)}, loc)},
                  {lazy_tag, apply(force_fun, var(idarg), loc)}}),
             .fail_action = var(idarg)},
      .loc = loc});
  return make(Llet{.lkind = let_kind::Let_strict,
                   .vkind = Generic_value{},
                   .id = idarg,
                   .arg = arg,
                   .body = make(Lif{.cond = prim(constant_node<Pisint>(), {var(idarg)}, loc),
                                    .ifso = var(idarg),
                                    .ifnot = sw})});
}

const lambda* inline_lazy_force(const lambda* arg, const Debuginfo::scoped_location& loc) {
  // Tested first, so this flag wins over native_code. The argument goes to the library untested,
  // hence `force` and not `force_lazy_block`, which the inline forms call only after finding tag
  // 246.
  if (Clflags::afl_instrument) return apply(code_force_lazy().force(), arg, loc);
  if (Clflags::native_code) return inline_lazy_force_switch(arg, loc);
  return inline_lazy_force_cond(arg, loc);
}

// obj_tag_description stays, since it is built from constants and not from a unit's load path.
void between_units() {
  force_lazy_block_term.forget();
  force_lazy_term.forget();
}

// Start-up: the descriptions made, the look-ups not done yet.
void init_lazy() {
  obj_tag_description = Primitive::simple("vesk_obj_tag", 1, false);
  force_lazy_block_term.forget();
  force_lazy_term.forget();
}

}  // namespace tavik::Matching
