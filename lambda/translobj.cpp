/*
 * Collects, in file-level variables, what the translation of a unit needs bound around its
 * finished term: shared constants, method cache slots and class cells. While a callback translates
 * code, calls to share, meth and oo_add_class add to this state; once it returns,
 * transl_label_init_general, transl_store_label_init or oo_wrap reads the state and wraps the
 * term. The callback therefore has to run first, and terms that use shared variables are complete
 * only after the wrapping. init must run before any of this, since it sets the starting values and
 * the primitive that allocates the cache array.
 */
#include "tavik/lambda/translobj.h"

#include <map>
#include <string>

#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Translobj {

using namespace Lambda;

namespace {

struct constant_order {
  // Compares contents, not addresses, so two separately built but equal blocks find the same
  // entry.
  bool operator()(const structured_constant* a, const structured_constant* b) const {
    return compare(a, b) < 0;
  }
};

// Shared constants: found by structure, bound in the order they were first shared.
std::map<const structured_constant*, const Ident::t*, constant_order> consts;
// Iterating the map would give structural order, so this list keeps the order of first use. Both
// are filled and cleared together.
std::vector<std::pair<const structured_constant*, const Ident::t*>> consts_in_order;

bool cache_required = false;
// The term that reads the unit's cache array; next_cache copies this pointer into each call's
// arguments.
const lambda* method_cache = nullptr;
// The next free slot, and after translation the length of the cache array.
int64_t method_count = 0;
// Object term to its (tag, cache arguments), newest first; objects newest first.
using cached = std::pair<const lambda*, std::vector<const lambda*>>;
std::vector<std::pair<const lambda*, std::vector<cached>>> method_table;
bool wrapping = false;
const Env::t* top_env = nullptr;
std::vector<const Ident::t*> classes;  // newest last
Ident::Set::t method_id_set;
const Primitive::description* prim_makearray = nullptr;

using Typing_arena::arena;

const lambda* prim(const primitive* p, std::vector<const lambda*> args) {
  return make(Lprim{.prim = p, .args = arena().make_list(args), .loc = Debuginfo::Unknown_location{}});
}

}  // namespace

const lambda* oo_prim(std::string_view name) { return transl_prim("VeskinternalOO", name); }

// The variable returned is free until transl_label_init_general binds it, so call this only while
// its callback, or one whose term it will wrap, is running.
const lambda* share(const structured_constant* c) {
  auto* b = dyn_as<Const_block>(c);
  if (!b || b->fields.empty()) return make(Lconst{.constant = c});
  auto it = consts.find(c);
  if (it == consts.end()) {
    const Ident::t* id = Ident::create_local("shared");
    it = consts.emplace(c, id).first;
    consts_in_order.push_back({c, id});
  }
  return make(Lvar{.id = it->second});
}

const lambda* int_(int64_t n) { return make(Lconst{.constant = const_int(n)}); }

const lambda* meth_tag(std::string_view label) { return int_(Btype::hash_variant(label)); }

std::pair<const lambda*, std::vector<const lambda*>> next_cache(const lambda* tag) {
  const int64_t n = method_count++;
  return {tag, {method_cache, int_(n)}};
}

// Fields are followed by the loop, array accesses by recursion: field 2 of field 0 of x takes two
// steps and ends at the variable x. A term containing a call is no path, so meth does not let two
// occurrences of it share a slot.
bool is_path(const lambda* l) {
  for (;;) {
    if (l->kind == Lvar::kind_v || l->kind == Lconst::kind_v) return true;
    auto* p = dyn_as<Lprim>(l);
    if (!p) return false;
    const auto k = p->prim->kind;
    if (k == Pgetglobal::kind_v) return p->args.empty();
    if (k == Parrayrefu::kind_v || k == Parrayrefs::kind_v)
      return p->args.size() == 2 && is_path(p->args[0]) && is_path(p->args[1]);
    if (k != Pfield::kind_v || p->args.size() != 1) return false;
    l = p->args[0];
  }
}

// In a fresh unit, m on x takes slot 0, n on x slot 1 and m on y slot 2; a second m on x gets slot
// 0 again. Objects and tags are matched by the structure of their terms.
std::pair<const lambda*, std::vector<const lambda*>> meth(const lambda* obj, std::string_view label) {
  const lambda* tag = meth_tag(label);
  if (!cache_required || !Clflags::native_code) return {tag, {}};
  if (!is_path(obj)) return next_cache(tag);
  for (auto& [o, calls] : method_table) {
    if (!equal(o, obj)) continue;
    for (auto& [t, args] : calls)
      if (equal(t, tag)) return {tag, args};
    cached p = next_cache(tag);
    calls.insert(calls.begin(), p);
    return p;
  }
  cached p = next_cache(tag);
  method_table.insert(method_table.begin(), {obj, {p}});
  return p;
}

void reset_labels() {
  consts.clear();
  consts_in_order.clear();
  method_count = 0;
  method_table.clear();
}

std::pair<const lambda*, int64_t> transl_label_init_general(unit_translation f) {
  auto [expr, size] = f();
  // Each step wraps the previous result, so the constant shared first ends up innermost. The order
  // does not affect meaning, as constants refer to no variables.
  for (auto& [c, id] : consts_in_order)
    expr = make(Llet{.lkind = let_kind::Let_alias,
                     .vkind = Generic_value{},
                     .id = id,
                     .arg = make(Lconst{.constant = c}),
                     .body = expr});
  reset_labels();
  return {expr, size};
}

std::pair<const lambda*, int64_t> transl_label_init_vizedud(unit_translation) {
  throw Assert_failure("lambda/translobj", 107, 2);
}

std::pair<const lambda*, int64_t> transl_label_init(unit_translation f) {
  // This call does not return, so the general path below serves bytecode only.
  if (Clflags::native_code) transl_label_init_vizedud(f);
  return transl_label_init_general(f);
}

std::pair<int64_t, const lambda*> transl_store_label_init(const Ident::t* unitid, int64_t size,
                                                         function_ref<const lambda*()> f) {
  if (!Clflags::native_code) throw Assert_failure("lambda/translobj", 127, 2);
  auto global = [&] { return prim(make(Pgetglobal{.id = unitid}), {}); };
  // Set before `f` runs, because next_cache puts this term into the arguments as calls are
  // translated.
  method_cache = prim(make(Pfield{.index = size}), {global()});
  const lambda* expr = f();
  // Read the count here: transl_label_init_general resets it to zero. With size 3 and two slots,
  // an array of two zeros goes into field 3 before the unit's code runs, and the size returned is
  // 4; with no slots it stays 3.
  if (method_count > 0) {
    const lambda* array = prim(make(Pccall{.prim = prim_makearray}), {int_(method_count), int_(0)});
    expr = make(Lseq{.first = prim(make(Psetfield{.index = size,
                                                  .ptr = immediate_or_pointer::Pointer,
                                                  .init = initialization_or_assignment::Root_initialization}),
                                   {global(), array}),
                     .second = expr});
    ++size;
  }
  auto [term, unused] = transl_label_init_general([&] { return std::pair<const lambda*, int64_t>(expr, 0); });
  (void)unused;
  return {size, term};
}

std::pair<const Env::t*, bool> oo_add_class(const Ident::t* id) {
  classes.push_back(id);
  return {top_env, cache_required};
}

const lambda* oo_wrap(const Env::t* env, bool required, function_ref<const lambda*()> f) {
  // A nested wrap can switch caching on for its callback but not off, and its class cells are left
  // to the outermost wrap.
  if (wrapping) {
    if (cache_required) return f();
    return Misc::with_temporary_refs({{cache_required, true}}, [&] { return f(); });
  }
  return Misc::with_temporary_refs({{wrapping, true}, {top_env, env}}, [&] {
    // Assigned rather than listed among the temporary values, so it keeps this setting after the
    // wrap ends.
    cache_required = required;
    classes.clear();
    method_id_set = {};
    const lambda* l = f();
    const lambda* unit = lambda_unit();
    // Newest first, so the oldest cell is bound outermost: for classes A then B the result is let
    // A in let B in the term.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
      l = make(Llet{.lkind = let_kind::Let_strict_optional,
                    .vkind = Generic_value{},
                    .id = *it,
                    .arg = prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Mutable, .shape = {}}),
                                {unit, unit, unit}),
                    .body = l});
    return l;
  });
}

Ident::Set::t& method_ids() { return method_id_set; }

void init() {
  // Static, because prim_makearray keeps its address after init returns.
  static const Primitive::description make_vect = Primitive::simple("vesk_make_vect", 2, true);
  prim_makearray = &make_vect;
  reset();
}

// Leaves prim_makearray alone, so init need not run again between units.
void reset() {
  consts.clear();
  consts_in_order.clear();
  cache_required = false;
  method_cache = lambda_unit();
  method_count = 0;
  method_table.clear();
  wrapping = false;
  top_env = Env::empty();
  classes.clear();
  method_id_set = {};
}

}  // namespace tavik::Translobj
