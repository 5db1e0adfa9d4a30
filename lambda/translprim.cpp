#include "lambda/translprim.h"

#include <utility>

#include "parsing/location.h"
#include "typing/env_normalize.h"
#include "typing/path.h"
#include "typing/typing_arena.h"
#include "utils/format.h"
#include "utils/hashtbl.h"
#include "utils/misc_lists.h"

namespace tavik::Translprim {

using namespace Lambda;
using Primitive::boxed_integer;

namespace {

// The C functions, made once by init.
struct c_functions {
  Primitive::description sys_argv;
  Primitive::description equal, notequal, lessequal, lessthan, greaterequal, greaterthan, compare;
  Primitive::description string_equal, string_notequal, string_lessequal, string_lessthan,
      string_greaterequal, string_greaterthan, string_compare;
  Primitive::description bytes_equal, bytes_notequal, bytes_lessequal, bytes_lessthan,
      bytes_greaterequal, bytes_greaterthan, bytes_compare;
  Primitive::description restore_raw_backtrace;
};
c_functions c;

using name_table = Hashtbl::t<std::string, const prim*>;
name_table table;

// Normalised paths compare by structure.
struct path_hash {
  int64_t operator()(const Path::t* p) const { return Hashtbl::hash_string(Path::name(p)); }
};
struct path_equal {
  bool operator()(const Path::t* a, const Path::t* b) const { return Path::same(a, b); }
};
Hashtbl::t<const Path::t*, Location::t, path_hash, path_equal> used_primitives(7);

// ---- Building the table ----

template <class C>
const primitive* cst() {
  return constant_node<C>();
}
template <class C>
const prim* tag() {
  return constant_node<C>();
}
const prim* p(const primitive* pr, int64_t arity) {
  return make(Prim_primitive{.primitive = pr, .arity = arity});
}

using entry = std::pair<std::string, const prim*>;

void add_not_plain(std::vector<entry>& t) {
  t.insert(t.end(), {{"%identity", tag<Prim_identity>()},
                     {"%apply", tag<Prim_apply>()},
                     {"%revapply", tag<Prim_revapply>()}});
  for (auto [name, mode] : {std::pair{"%raise", raise_mode::Raise},
                            {"%reraise", raise_mode::Reraise},
                            {"%raise_notrace", raise_mode::Raise_notrace}})
    t.emplace_back(name, make(Prim_raise{.mode = mode}));
  t.insert(t.end(), {{"%raise_with_backtrace", tag<Prim_raise_with_backtrace>()},
                     {"%lazy_force", tag<Prim_lazy_force>()},
                     {"%send", tag<Prim_send>()},
                     {"%sendself", tag<Prim_send_self>()},
                     {"%sendcache", tag<Prim_send_cache>()},
                     {"%frame_pointers", tag<Prim_frame_pointers>()}});
  for (auto [name, k] : {std::pair{"%loc_FILE", loc_kind::Loc_FILE},
                         {"%loc_LINE", loc_kind::Loc_LINE},
                         {"%loc_MODULE", loc_kind::Loc_MODULE},
                         {"%loc_LOC", loc_kind::Loc_LOC},
                         {"%loc_POS", loc_kind::Loc_POS},
                         {"%loc_FUNCTION", loc_kind::Loc_FUNCTION}})
    t.emplace_back(name, make(Prim_loc{.loc = k}));
  t.emplace_back("%sys_argv", make(Prim_external{.desc = &c.sys_argv}));
  for (auto [name, cmp] : {std::pair{"%equal", comparison::Equal},
                           {"%notequal", comparison::Not_equal},
                           {"%lessequal", comparison::Less_equal},
                           {"%lessthan", comparison::Less_than},
                           {"%greaterequal", comparison::Greater_equal},
                           {"%greaterthan", comparison::Greater_than},
                           {"%compare", comparison::Compare}})
    t.emplace_back(name,
                   make(Prim_comparison{.cmp = cmp, .cmp_kind = comparison_kind::Compare_generic}));
}

void add_plain(std::vector<entry>& t) {
  using enum Asttypes::mutable_flag;
  t.insert(
      t.end(),
      {{"%bytes_to_string", p(cst<Pbytes_to_string>(), 1)},
       {"%bytes_of_string", p(cst<Pbytes_of_string>(), 1)},
       {"%ignore", p(cst<Pignore>(), 1)},
       {"%field0", p(make(Pfield{.index = 0}), 1)},
       {"%field1", p(make(Pfield{.index = 1}), 1)},
       {"%setfield0", p(make(Psetfield{.index = 0,
                                       .ptr = immediate_or_pointer::Pointer,
                                       .init = initialization_or_assignment::Assignment}),
                        2)},
       {"%makeblock", p(make(Pmakeblock{.tag = 0, .mut = Immutable, .shape = std::nullopt}), 1)},
       {"%makemutable", p(make(Pmakeblock{.tag = 0, .mut = Mutable, .shape = std::nullopt}), 1)},
       {"%sequand", p(cst<Psequand>(), 2)},
       {"%sequor", p(cst<Psequor>(), 2)},
       {"%boolnot", p(cst<Pnot>(), 1)}});
  for (auto [name, k] : {std::pair{"%big_endian", compile_time_constant::Big_endian},
                         {"%word_size", compile_time_constant::Word_size},
                         {"%int_size", compile_time_constant::Int_size},
                         {"%max_wosize", compile_time_constant::Max_wosize},
                         {"%ostype_unix", compile_time_constant::Ostype_unix},
                         {"%ostype_win32", compile_time_constant::Ostype_win32},
                         {"%ostype_cygwin", compile_time_constant::Ostype_cygwin},
                         {"%backend_type", compile_time_constant::Backend_type}})
    t.emplace_back(name, p(make(Pctconst{.c = k}), 1));
  t.insert(t.end(), {{"%negint", p(cst<Pnegint>(), 1)},
                     {"%succint", p(make(Poffsetint{.n = 1}), 1)},
                     {"%predint", p(make(Poffsetint{.n = -1}), 1)},
                     {"%addint", p(cst<Paddint>(), 2)},
                     {"%subint", p(cst<Psubint>(), 2)},
                     {"%mulint", p(cst<Pmulint>(), 2)},
                     {"%andint", p(cst<Pandint>(), 2)},
                     {"%orint", p(cst<Porint>(), 2)},
                     {"%xorint", p(cst<Pxorint>(), 2)},
                     {"%lslint", p(cst<Plslint>(), 2)},
                     {"%lsrint", p(cst<Plsrint>(), 2)},
                     {"%asrint", p(cst<Pasrint>(), 2)},
                     {"%divint", p(make(Pdivint{.safety = is_safe::Safe}), 2)},
                     {"%modint", p(make(Pmodint{.safety = is_safe::Safe}), 2)}});
  for (auto [name, cmp] : {std::pair{"%eq", integer_comparison::Cmp_eq},
                           {"%noteq", integer_comparison::Cmp_ne},
                           {"%ltint", integer_comparison::Cmp_lt},
                           {"%leint", integer_comparison::Cmp_le},
                           {"%gtint", integer_comparison::Cmp_gt},
                           {"%geint", integer_comparison::Cmp_ge}})
    t.emplace_back(name, p(make(Pintcomp{.cmp = cmp}), 2));
  t.insert(t.end(), {{"%incr", p(make(Poffsetref{.n = 1}), 1)},
                     {"%decr", p(make(Poffsetref{.n = -1}), 1)},
                     {"%intoffloat", p(cst<Pintoffloat>(), 1)},
                     {"%floatofint", p(cst<Pfloatofint>(), 1)},
                     {"%negfloat", p(cst<Pnegfloat>(), 1)},
                     {"%absfloat", p(cst<Pabsfloat>(), 1)},
                     {"%addfloat", p(cst<Paddfloat>(), 2)},
                     {"%subfloat", p(cst<Psubfloat>(), 2)},
                     {"%mulfloat", p(cst<Pmulfloat>(), 2)},
                     {"%divfloat", p(cst<Pdivfloat>(), 2)}});
  for (auto [name, cmp] : {std::pair{"%eqfloat", float_comparison::Fcmp_eq},
                           {"%noteqfloat", float_comparison::Fcmp_neq},
                           {"%ltfloat", float_comparison::Fcmp_lt},
                           {"%lefloat", float_comparison::Fcmp_le},
                           {"%gtfloat", float_comparison::Fcmp_gt},
                           {"%gefloat", float_comparison::Fcmp_ge}})
    t.emplace_back(name, p(make(Pfloatcomp{.cmp = cmp}), 2));
  t.insert(t.end(), {{"%string_length", p(cst<Pstringlength>(), 1)},
                     {"%bytes_length", p(cst<Pbyteslength>(), 1)},
                     {"%string_safe_get", p(cst<Pstringrefs>(), 2)},
                     {"%string_unsafe_get", p(cst<Pstringrefu>(), 2)},
                     {"%bytes_safe_get", p(cst<Pbytesrefs>(), 2)},
                     {"%bytes_unsafe_get", p(cst<Pbytesrefu>(), 2)},
                     {"%string_safe_set", p(cst<Pbytessets>(), 3)},
                     {"%bytes_safe_set", p(cst<Pbytessets>(), 3)},
                     {"%string_unsafe_set", p(cst<Pbytessetu>(), 3)},
                     {"%bytes_unsafe_set", p(cst<Pbytessetu>(), 3)}});
  for (auto [prefix, k] : {std::pair{"%array_", array_kind::Generic_array},
                           {"%floatarray_", array_kind::Float_array}}) {
    const std::string pre = prefix;
    t.insert(t.end(), {{pre + "length", p(make(Parraylength{.kind = k}), 1)},
                       {pre + "safe_get", p(make(Parrayrefs{.kind = k}), 2)},
                       {pre + "safe_set", p(make(Parraysets{.kind = k}), 3)},
                       {pre + "unsafe_get", p(make(Parrayrefu{.kind = k}), 2)},
                       {pre + "unsafe_set", p(make(Parraysetu{.kind = k}), 3)}});
  }
  // The object primitives are the generic array ones.
  t.insert(t.end(),
           {{"%obj_size", p(make(Parraylength{.kind = array_kind::Generic_array}), 1)},
            {"%obj_field", p(make(Parrayrefu{.kind = array_kind::Generic_array}), 2)},
            {"%obj_set_field", p(make(Parraysetu{.kind = array_kind::Generic_array}), 3)},
            {"%obj_is_int", p(cst<Pisint>(), 1)}});

  const std::pair<const char*, boxed_integer> bints[] = {
      {"%nativeint_", boxed_integer::Boxed_nativeint},
      {"%int32_", boxed_integer::Boxed_int32},
      {"%int64_", boxed_integer::Boxed_int64}};
  auto per_kind = [&](const char* op, int64_t arity, auto build) {
    for (auto [prefix, k] : bints) t.emplace_back(std::string(prefix) + op, p(build(k), arity));
  };
  per_kind("of_int", 1, [](boxed_integer k) { return make(Pbintofint{.kind = k}); });
  per_kind("to_int", 1, [](boxed_integer k) { return make(Pintofbint{.kind = k}); });
  per_kind("neg", 1, [](boxed_integer k) { return make(Pnegbint{.kind = k}); });
  per_kind("add", 2, [](boxed_integer k) { return make(Paddbint{.kind = k}); });
  per_kind("sub", 2, [](boxed_integer k) { return make(Psubbint{.kind = k}); });
  per_kind("mul", 2, [](boxed_integer k) { return make(Pmulbint{.kind = k}); });
  per_kind("and", 2, [](boxed_integer k) { return make(Pandbint{.kind = k}); });
  per_kind("or", 2, [](boxed_integer k) { return make(Porbint{.kind = k}); });
  per_kind("xor", 2, [](boxed_integer k) { return make(Pxorbint{.kind = k}); });
  per_kind("lsl", 2, [](boxed_integer k) { return make(Plslbint{.kind = k}); });
  per_kind("lsr", 2, [](boxed_integer k) { return make(Plsrbint{.kind = k}); });
  per_kind("asr", 2, [](boxed_integer k) { return make(Pasrbint{.kind = k}); });
  per_kind("div", 2,
           [](boxed_integer k) { return make(Pdivbint{.kind = k, .safety = is_safe::Safe}); });
  per_kind("mod", 2,
           [](boxed_integer k) { return make(Pmodbint{.kind = k, .safety = is_safe::Safe}); });

  using enum boxed_integer;
  for (auto [name, src, dst] : {std::tuple{"%nativeint_of_int32", Boxed_int32, Boxed_nativeint},
                                {"%nativeint_to_int32", Boxed_nativeint, Boxed_int32},
                                {"%int64_of_int32", Boxed_int32, Boxed_int64},
                                {"%int64_to_int32", Boxed_int64, Boxed_int32},
                                {"%int64_of_nativeint", Boxed_nativeint, Boxed_int64},
                                {"%int64_to_nativeint", Boxed_int64, Boxed_nativeint}})
    t.emplace_back(name, p(make(Pcvtbint{.src = src, .dst = dst}), 1));

  // Bigarray accesses: the arity counts the array and one index per dimension.
  for (int64_t dims = 1; dims <= 3; ++dims) {
    const std::string d = std::to_string(dims);
    auto ref = [&](bool unsafe) { return make(Pbigarrayref{.unsafe = unsafe, .dims = dims}); };
    auto set = [&](bool unsafe) { return make(Pbigarrayset{.unsafe = unsafe, .dims = dims}); };
    t.insert(t.end(), {{"%vesk_ba_ref_" + d, p(ref(false), dims + 1)},
                       {"%vesk_ba_unsafe_ref_" + d, p(ref(true), dims + 1)},
                       {"%vesk_ba_set_" + d, p(set(false), dims + 2)},
                       {"%vesk_ba_unsafe_set_" + d, p(set(true), dims + 2)},
                       {"%vesk_ba_dim_" + d, p(make(Pbigarraydim{.dim = dims}), 1)}});
  }

  // Loads and stores of 16, 32 and 64 bits; the names ending in "u" do not check bounds.
  auto sized = [&](const char* prefix, int64_t arity, auto b16, auto b32, auto b64) {
    for (bool unsafe : {false, true}) {
      const char* u = unsafe ? "u" : "";
      t.insert(t.end(), {{std::string(prefix) + "16" + u, p(b16(unsafe), arity)},
                         {std::string(prefix) + "32" + u, p(b32(unsafe), arity)},
                         {std::string(prefix) + "64" + u, p(b64(unsafe), arity)}});
    }
  };
  auto mk = []<class C>(C*) { return [](bool unsafe) { return make(C{.unsafe = unsafe}); }; };
  sized("%vesk_string_get", 2, mk((Pstring_load_16*)nullptr), mk((Pstring_load_32*)nullptr),
        mk((Pstring_load_64*)nullptr));
  sized("%vesk_bytes_get", 2, mk((Pbytes_load_16*)nullptr), mk((Pbytes_load_32*)nullptr),
        mk((Pbytes_load_64*)nullptr));
  sized("%vesk_bigstring_get", 2, mk((Pbigstring_load_16*)nullptr),
        mk((Pbigstring_load_32*)nullptr), mk((Pbigstring_load_64*)nullptr));
  // Strings are stored into as bytes.
  for (const char* prefix : {"%vesk_string_set", "%vesk_bytes_set"})
    sized(prefix, 3, mk((Pbytes_set_16*)nullptr), mk((Pbytes_set_32*)nullptr),
          mk((Pbytes_set_64*)nullptr));
  sized("%vesk_bigstring_set", 3, mk((Pbigstring_set_16*)nullptr),
        mk((Pbigstring_set_32*)nullptr), mk((Pbigstring_set_64*)nullptr));

  t.insert(t.end(), {{"%bswap16", p(cst<Pbswap16>(), 1)},
                     {"%bswap_int32", p(make(Pbbswap{.kind = Boxed_int32}), 1)},
                     {"%bswap_int64", p(make(Pbbswap{.kind = Boxed_int64}), 1)},
                     {"%bswap_native", p(make(Pbbswap{.kind = Boxed_nativeint}), 1)},
                     {"%int_as_pointer", p(cst<Pint_as_pointer>(), 1)},
                     {"%opaque", p(cst<Popaque>(), 1)}});
}

std::vector<entry> table_entries() {
  std::vector<entry> t;
  t.reserve(210);
  add_not_plain(t);
  add_plain(t);
  return t;
}

// The declared arity the built-in operation needs; any for C functions.
bool arity_fits(const prim* pr, int64_t arity) {
  switch (pr->kind) {
    case Prim_primitive::kind_v: return arity == as<Prim_primitive>(pr)->arity;
    case Prim_external::kind_v: return true;
    case Prim_comparison::kind_v: return arity == 2;
    case Prim_raise::kind_v: return arity == 1;
    case Prim_raise_with_backtrace::kind_v: return arity == 2;
    case Prim_lazy_force::kind_v: return arity == 1;
    case Prim_send::kind_v:
    case Prim_send_self::kind_v: return arity == 2;
    case Prim_send_cache::kind_v: return arity == 4;
    case Prim_frame_pointers::kind_v: return arity == 0;
    case Prim_identity::kind_v: return arity == 1;
    case Prim_apply::kind_v:
    case Prim_revapply::kind_v: return arity == 2;
    case Prim_loc::kind_v: return arity == 0 || arity == 1;
  }
  return false;
}

void register_report() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace

std::string Error::to_string() const {
  return exn_form("Translprim.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

void report_error(Format::formatter& ppf, const error& e) {
  if (auto* u = std::get_if<Unknown_builtin_primitive>(&e))
    return Format::fprintf(ppf, "Unknown builtin primitive \"%s\"", u->name);
  Format::fprintf(ppf, "Wrong arity for builtin primitive \"%s\"",
                  std::get<Wrong_arity_builtin_primitive>(e).name);
}

const Primitive::description* prim_sys_argv() { return &c.sys_argv; }
const Primitive::description* vesk_equal() { return &c.equal; }
const Primitive::description* vesk_notequal() { return &c.notequal; }
const Primitive::description* vesk_lessequal() { return &c.lessequal; }
const Primitive::description* vesk_lessthan() { return &c.lessthan; }
const Primitive::description* vesk_greaterequal() { return &c.greaterequal; }
const Primitive::description* vesk_greaterthan() { return &c.greaterthan; }
const Primitive::description* vesk_compare() { return &c.compare; }
const Primitive::description* vesk_string_equal() { return &c.string_equal; }
const Primitive::description* vesk_string_notequal() { return &c.string_notequal; }
const Primitive::description* vesk_string_lessequal() { return &c.string_lessequal; }
const Primitive::description* vesk_string_lessthan() { return &c.string_lessthan; }
const Primitive::description* vesk_string_greaterequal() { return &c.string_greaterequal; }
const Primitive::description* vesk_string_greaterthan() { return &c.string_greaterthan; }
const Primitive::description* vesk_string_compare() { return &c.string_compare; }
const Primitive::description* vesk_bytes_equal() { return &c.bytes_equal; }
const Primitive::description* vesk_bytes_notequal() { return &c.bytes_notequal; }
const Primitive::description* vesk_bytes_lessequal() { return &c.bytes_lessequal; }
const Primitive::description* vesk_bytes_lessthan() { return &c.bytes_lessthan; }
const Primitive::description* vesk_bytes_greaterequal() { return &c.bytes_greaterequal; }
const Primitive::description* vesk_bytes_greaterthan() { return &c.bytes_greaterthan; }
const Primitive::description* vesk_bytes_compare() { return &c.bytes_compare; }
const Primitive::description* vesk_restore_raw_backtrace() { return &c.restore_raw_backtrace; }

std::vector<std::pair<std::string, const prim*>> primitives_table() {
  return table.fold(
      [](const std::string& name, const prim* pr, std::vector<entry> acc) {
        acc.emplace_back(name, pr);
        return acc;
      },
      std::vector<entry>{});
}

const prim* lookup_primitive(const Location::t& loc, const Primitive::description* desc) {
  if (const prim* const* found = table.find_opt(desc->name)) return *found;
  if (!desc->name.empty() && desc->name[0] == '%')
    throw Error(loc, Unknown_builtin_primitive{desc->name});
  return make(Prim_external{.desc = desc});
}

const prim* lookup_primitive_and_mark_used(const Location::t& loc,
                                           const Primitive::description* desc, const Env::t* env,
                                           std::optional<const Path::t*> path) {
  const prim* pr = lookup_primitive(loc, desc);
  if (pr->kind == Prim_external::kind_v) add_used_primitive(loc, env, path);
  return pr;
}

void check_primitive_arity(const Location::t& loc, const Primitive::description* desc) {
  if (!arity_fits(lookup_primitive(loc, desc), desc->arity))
    throw Error(loc, Wrong_arity_builtin_primitive{desc->name});
}

void add_used_primitive(const Location::t& loc, const Env::t* env,
                        std::optional<const Path::t*> path) {
  if (!path || (*path)->kind != Path::Path_dot::kind_v) return;
  const Path::t* normalised = Env::normalize_path_prefix(loc, env, *path);
  if (Ident::global(Path::head(normalised)) && !used_primitives.mem(normalised))
    used_primitives.add(normalised, loc);
}

void clear_used_primitives() { used_primitives.clear(); }

std::vector<const Path::t*> get_used_primitives() {
  std::vector<const Path::t*> paths;
  used_primitives.iter([&](const Path::t* path, const Location::t&) { paths.push_back(path); });
  return paths;
}

void init() {
  Typing_arena::scope in_process(Typing_arena::process());
  c.sys_argv = Primitive::simple("vesk_sys_argv", 1, true);
  table = Misc::create_hashtable(57, table_entries());
  auto two = [](const char* name, bool alloc) { return Primitive::simple(name, 2, alloc); };
  c.equal = two("vesk_equal", true);
  c.notequal = two("vesk_notequal", true);
  c.lessequal = two("vesk_lessequal", true);
  c.lessthan = two("vesk_lessthan", true);
  c.greaterequal = two("vesk_greaterequal", true);
  c.greaterthan = two("vesk_greaterthan", true);
  c.compare = two("vesk_compare", true);
  c.string_equal = two("vesk_string_equal", false);
  c.string_notequal = two("vesk_string_notequal", false);
  c.string_lessequal = two("vesk_string_lessequal", false);
  c.string_lessthan = two("vesk_string_lessthan", false);
  c.string_greaterequal = two("vesk_string_greaterequal", false);
  c.string_greaterthan = two("vesk_string_greaterthan", false);
  c.string_compare = two("vesk_string_compare", false);
  c.bytes_equal = two("vesk_bytes_equal", false);
  c.bytes_notequal = two("vesk_bytes_notequal", false);
  c.bytes_lessequal = two("vesk_bytes_lessequal", false);
  c.bytes_lessthan = two("vesk_bytes_lessthan", false);
  c.bytes_greaterequal = two("vesk_bytes_greaterequal", false);
  c.bytes_greaterthan = two("vesk_bytes_greaterthan", false);
  c.bytes_compare = two("vesk_bytes_compare", false);
  c.restore_raw_backtrace = two("vesk_restore_raw_backtrace", false);
  reset();
}

void reset() {
  clear_used_primitives();
  register_report();
}

}  // namespace tavik::Translprim
