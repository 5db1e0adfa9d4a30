/*
 * Turns named built-in operations and external C functions into lambda terms. A declaration's name
 * is looked up in a table of "%" names, which gives a prim; a name without "%" becomes a C call.
 * The prim is then narrowed by the types it is used at, for instance a generic comparison to an
 * integer one, and lambda_of_prim builds the term from it and its arguments. State is global: the
 * C descriptions and the table are filled by init, which has to run before any lookup, while the
 * used external primitives and the live exception variables are emptied by reset. Adding a
 * built-in means keeping the table, arity_fits, lambda_of_prim and the event predicates in step.
 */
#include "tavik/lambda/translprim.h"

#include <algorithm>
#include <utility>

#include "tavik/lambda/matching_lazy.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/misc_lists.h"
#include "tavik/utils/printf.h"

namespace tavik::Translprim {

using namespace Lambda;
using Primitive::boxed_integer;

namespace {

// The C functions, made once by init.
struct c_functions {
  // Reached through its address from the "%sys_argv" table entry, and compared by value in
  // lambda_of_prim to find calls that need an extra argument.
  Primitive::description sys_argv;
  // Seven generic comparisons; comparison_primitive indexes rows of their addresses by the
  // comparison value, so its rows, not this declaration order, decide which one is called.
  Primitive::description equal, notequal, lessequal, lessthan, greaterequal, greaterthan, compare;
  Primitive::description string_equal, string_notequal, string_lessequal, string_lessthan,
      string_greaterequal, string_greaterthan, string_compare;
  Primitive::description bytes_equal, bytes_notequal, bytes_lessequal, bytes_lessthan,
      bytes_greaterequal, bytes_greaterthan, bytes_compare;
  Primitive::description restore_raw_backtrace;
};
// Nodes and accessors hold addresses of these fields, so the object has to stay at one place for
// the whole run; init assigns the fields in place and does not replace the struct.
c_functions c;

using name_table = Hashtbl::t<std::string, const prim*>;
// Maps a "%" name to its prim. The prims are shared by every use of the name, so specialisation
// builds a new node and leaves the entry as it is.
name_table table;

// Normalised paths compare by structure.
struct path_hash {
  // Has to agree with path_equal: paths that are the same must give the same name and hence the
  // same hash. Two different paths with one name merely collide and are told apart by Path::same.
  int64_t operator()(const Path::t* p) const { return Hashtbl::hash_string(Path::name(p)); }
};
struct path_equal {
  bool operator()(const Path::t* a, const Path::t* b) const { return Path::same(a, b); }
};
// External primitives reached through a dotted path, each with the location of its first use. Keys
// are normalised by add_used_primitive before they go in; a raw path would make one primitive
// appear under several keys.
Hashtbl::t<const Path::t*, Location::t, path_hash, path_equal> used_primitives(7);

// ---- Building the table ----

template <class C>
const primitive* cst() {
  // For operations that carry no fields; those with fields go through make.
  return constant_node<C>();
}
template <class C>
const prim* tag() {
  // The counterpart of cst for prim kinds without fields, such as Prim_identity.
  return constant_node<C>();
}
// Pairs an operation with the number of arguments it takes. That number is checked twice: by
// arity_fits against the declared arity, and by lambda_of_prim against the arguments actually
// given.
const prim* p(const primitive* pr, int64_t arity) {
  return make(Prim_primitive{.primitive = pr, .arity = arity});
}

using entry = std::pair<std::string, const prim*>;

// Entries that are not a bare Prim_primitive. Each kind added here needs its own case in
// arity_fits, lambda_of_prim and primitive_needs_event_after.
void add_not_plain(std::vector<entry>& t) {
  t.insert(t.end(), {{"%identity", tag<Prim_identity>()},
                     {"%apply", tag<Prim_apply>()},
                     {"%revapply", tag<Prim_revapply>()}});
  // The three names differ by mode alone. A plain Raise may still turn into Reraise in raise_term;
  // the other two modes are kept as written.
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
  // With no argument these give the location itself; with one argument they give a pair of the
  // location and that argument.
  for (auto [name, k] : {std::pair{"%loc_FILE", loc_kind::Loc_FILE},
                         {"%loc_LINE", loc_kind::Loc_LINE},
                         {"%loc_MODULE", loc_kind::Loc_MODULE},
                         {"%loc_LOC", loc_kind::Loc_LOC},
                         {"%loc_POS", loc_kind::Loc_POS},
                         {"%loc_FUNCTION", loc_kind::Loc_FUNCTION}})
    t.emplace_back(name, make(Prim_loc{.loc = k}));
  // The one C function in the table. It stores the address of the description, so later
  // assignments to c.sys_argv show through it.
  t.emplace_back("%sys_argv", make(Prim_external{.desc = &c.sys_argv}));
  // Comparisons start out generic. specialize_primitive replaces the kind when the operand type is
  // known, and comparison_primitive picks the final operation.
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

// Entries that are a primitive with a fixed arity. Several start in their least precise form, such
// as Generic_array, a Pointer store or a block without shape, because specialize_plain refines
// exactly those forms.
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
  // The constants are declared with arity 1, so a use passes one argument even though the result
  // does not vary with it.
  for (auto [name, k] : {std::pair{"%big_endian", compile_time_constant::Big_endian},
                         {"%word_size", compile_time_constant::Word_size},
                         {"%int_size", compile_time_constant::Int_size},
                         {"%max_wosize", compile_time_constant::Max_wosize},
                         {"%ostype_unix", compile_time_constant::Ostype_unix},
                         {"%ostype_win32", compile_time_constant::Ostype_win32},
                         {"%ostype_cygwin", compile_time_constant::Ostype_cygwin},
                         {"%backend_type", compile_time_constant::Backend_type}})
    t.emplace_back(name, p(make(Pctconst{.c = k}), 1));
  // Successor and predecessor share one node kind with offsets 1 and -1. Division and modulo are
  // entered as Safe.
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
  // The same offset idea applied to the content of a reference: 1 for "%incr", -1 for "%decr".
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
  // Stores into strings use the bytes operations, so "%string_safe_set" and "%bytes_safe_set"
  // yield the same primitive; the reads keep separate string and bytes nodes.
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
  // The "%floatarray_" entries are already at Float_array, which glb_array_type returns unchanged,
  // so types never respecialise them. The "%array_" entries can be narrowed.
  for (auto [prefix, k] : {std::pair{"%array_", array_kind::Generic_array},
                           {"%floatarray_", array_kind::Float_array}}) {
    const std::string pre = prefix;
    // The prefix carries the underscore: "%array_" and "length" give "%array_length". A get takes
    // the array and an index, a set also the new value, hence arities 2 and 3.
    t.insert(t.end(), {{pre + "length", p(make(Parraylength{.kind = k}), 1)},
                       {pre + "safe_get", p(make(Parrayrefs{.kind = k}), 2)},
                       {pre + "safe_set", p(make(Parraysets{.kind = k}), 3)},
                       {pre + "unsafe_get", p(make(Parrayrefu{.kind = k}), 2)},
                       {pre + "unsafe_set", p(make(Parraysetu{.kind = k}), 3)}});
  }
  // The object primitives are the generic array ones.
  t.insert(t.end(), {{"%obj_size", p(make(Parraylength{.kind = array_kind::Generic_array}), 1)},
                     {"%obj_field", p(make(Parrayrefu{.kind = array_kind::Generic_array}), 2)},
                     {"%obj_set_field", p(make(Parraysetu{.kind = array_kind::Generic_array}), 3)},
                     {"%obj_is_int", p(cst<Pisint>(), 1)}});

  // Name prefixes with the integer kind they stand for; "%int32_" followed by "add" gives
  // "%int32_add" on Boxed_int32.
  const std::pair<const char*, boxed_integer> bints[] = {
      {"%nativeint_", boxed_integer::Boxed_nativeint},
      {"%int32_", boxed_integer::Boxed_int32},
      {"%int64_", boxed_integer::Boxed_int64}};
  // Adds one entry per boxed kind, so the 14 calls below make 42 entries. The builder is a generic
  // parameter because each lambda has a type of its own.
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
  // The tuples read name, source, destination. "%int64_of_int32" goes from Boxed_int32 to
  // Boxed_int64, and "%int64_to_int32" the other way round; swapping the two fields would reverse
  // the conversion.
  for (auto [name, src, dst] : {std::tuple{"%nativeint_of_int32", Boxed_int32, Boxed_nativeint},
                                {"%nativeint_to_int32", Boxed_nativeint, Boxed_int32},
                                {"%int64_of_int32", Boxed_int32, Boxed_int64},
                                {"%int64_to_int32", Boxed_int64, Boxed_int32},
                                {"%int64_of_nativeint", Boxed_nativeint, Boxed_int64},
                                {"%int64_to_nativeint", Boxed_int64, Boxed_nativeint}})
    t.emplace_back(name, p(make(Pcvtbint{.src = src, .dst = dst}), 1));

  // Bigarray accesses: the arity counts the array and one index per dimension.
  for (int64_t dims = 1; dims <= 3; ++dims) {
    // For dims = 2 a read has arity 3 (the array and two indices) and a write arity 4 (the new
    // value as well). The "dim" entry uses the same number as the dimension to ask about, so its
    // arity stays 1.
    const std::string d = std::to_string(dims);
    // Element kind and layout are not given here; specialize_bigarray fills them in when the
    // array's type tells them.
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
    // Six entries per prefix. "%vesk_string_get" yields "%vesk_string_get16", "%vesk_string_get32"
    // and "%vesk_string_get64", then the same three names with a final "u".
    for (bool unsafe : {false, true}) {
      const char* u = unsafe ? "u" : "";
      t.insert(t.end(), {{std::string(prefix) + "16" + u, p(b16(unsafe), arity)},
                         {std::string(prefix) + "32" + u, p(b32(unsafe), arity)},
                         {std::string(prefix) + "64" + u, p(b64(unsafe), arity)}});
    }
  };
  // The pointer argument serves to name the node type C and is never read, which is why null is
  // passed. The result is a builder that takes the unsafe flag.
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
  sized("%vesk_bigstring_set", 3, mk((Pbigstring_set_16*)nullptr), mk((Pbigstring_set_32*)nullptr),
        mk((Pbigstring_set_64*)nullptr));

  // Byte swaps have one node for 16 bits and a second one, with a kind, for the boxed integers.
  t.insert(t.end(), {{"%bswap16", p(cst<Pbswap16>(), 1)},
                     {"%bswap_int32", p(make(Pbbswap{.kind = Boxed_int32}), 1)},
                     {"%bswap_int64", p(make(Pbbswap{.kind = Boxed_int64}), 1)},
                     {"%bswap_native", p(make(Pbbswap{.kind = Boxed_nativeint}), 1)},
                     {"%int_as_pointer", p(cst<Pint_as_pointer>(), 1)},
                     {"%opaque", p(cst<Popaque>(), 1)}});
}

// The two halves use distinct names, so the order in which they are added does not decide which
// entry a lookup finds.
std::vector<entry> table_entries() {
  std::vector<entry> t;
  // Matches the entries added: 26 that are not plain and 184 that are. A different number would
  // cost memory or a reallocation, nothing else.
  t.reserve(210);
  add_not_plain(t);
  add_plain(t);
  return t;
}

// The declared arity the built-in operation needs; any for C functions.
bool arity_fits(const prim* pr, int64_t arity) {
  // These counts repeat the ones lambda_of_prim checks through takes. If the two disagree, a
  // declaration is accepted here and then fails at each use.
  switch (pr->kind) {
    case Prim_primitive::kind_v: return arity == as<Prim_primitive>(pr)->arity;
    // A C function is taken at its word, since nothing here knows its real parameter count.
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
    // Zero arguments gives the location, one gives the location paired with the argument.
    case Prim_loc::kind_v: return arity == 0 || arity == 1;
  }
  // Reached when the kind matches no case, so a new prim kind without a case is rejected at every
  // arity.
  return false;
}

void register_report() {
  // The handler is given any exception and claims just this module's Error. Returning nothing for
  // the rest lets them be reported elsewhere.
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace

std::string Error::to_string() const {
  // Both arguments print as opaque; the readable message comes from report_error.
  return exn_form("Translprim.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

void report_error(Format::formatter& ppf, const error& e) {
  // The error is a variant: when it is not the first alternative it is taken to be the second, and
  // std::get would throw if a third were added without a branch here.
  if (auto* u = std::get_if<Unknown_builtin_primitive>(&e))
    return Format::fprintf(ppf, "Unknown builtin primitive \"%s\"", u->name);
  Format::fprintf(ppf, "Wrong arity for builtin primitive \"%s\"",
                  std::get<Wrong_arity_builtin_primitive>(e).name);
}

// This and the accessors after it give addresses inside c. The addresses are fixed, but the
// descriptions have content only once init has run.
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
  // Builds a fresh vector in the hash table's own order, so callers should not rely on the
  // sequence of names.
  return table.fold(
      [](const std::string& name, const prim* pr, std::vector<entry> acc) {
        acc.emplace_back(name, pr);
        return acc;
      },
      std::vector<entry>{});
}

// Resolves a name in three steps. "%addint" is found in the table; a "%" name that is not there
// raises Unknown_builtin_primitive; any other name, the empty one included, is taken as a C
// function.
const prim* lookup_primitive(const Location::t& loc, const Primitive::description* desc) {
  if (const prim* const* found = table.find_opt(desc->name)) return *found;
  if (!desc->name.empty() && desc->name[0] == '%')
    throw Error(loc, Unknown_builtin_primitive{desc->name});
  // The node keeps the pointer to the description, which therefore has to live as long as the term
  // built from it.
  return make(Prim_external{.desc = desc});
}

const prim* lookup_primitive_and_mark_used(const Location::t& loc,
                                           const Primitive::description* desc, const Env::t* env,
                                           std::optional<const Path::t*> path) {
  const prim* pr = lookup_primitive(loc, desc);
  // Operations the table resolves to anything but a C function are not recorded. "%sys_argv" is in
  // the table too, but as a Prim_external, so it does count.
  if (pr->kind == Prim_external::kind_v) add_used_primitive(loc, env, path);
  return pr;
}

void check_primitive_arity(const Location::t& loc, const Primitive::description* desc) {
  // The lookup comes first, so an unknown "%" name is reported as unknown and not as a wrong
  // arity.
  if (!arity_fits(lookup_primitive(loc, desc), desc->arity))
    throw Error(loc, Wrong_arity_builtin_primitive{desc->name});
}

void add_used_primitive(const Location::t& loc, const Env::t* env,
                        std::optional<const Path::t*> path) {
  // Only a dotted path is of interest; a use without a path, or through a plain identifier, is
  // ignored. The optional may be empty, but a pointer inside it is dereferenced and must not be
  // null.
  if (!path || (*path)->kind != Path::Path_dot::kind_v) return;
  // Normalising before the membership test makes uses through different aliases of a module meet
  // in one key.
  const Path::t* normalised = Env::normalize_path_prefix(loc, env, *path);
  // Paths whose head is not a global identifier are dropped. The membership test keeps the first
  // location when the primitive is used again.
  if (Ident::global(Path::head(normalised)) && !used_primitives.mem(normalised))
    used_primitives.add(normalised, loc);
}

void clear_used_primitives() { used_primitives.clear(); }

std::vector<const Path::t*> get_used_primitives() {
  // Gives the paths without their locations, in the hash table's order.
  std::vector<const Path::t*> paths;
  used_primitives.iter([&](const Path::t* path, const Location::t&) { paths.push_back(path); });
  return paths;
}

// ---- Specialisation by type ----

array_kind glb_array_type(array_kind k1, array_kind k2) {
  using enum array_kind;
  // k1 is the kind the primitive has, k2 the one its argument's type suggests. A primitive already
  // at Float_array or Int_array keeps its kind, whatever the type says.
  if (k1 == Float_array || k1 == Int_array) return k1;
  // A generic primitive takes over whatever the type gives: Generic_array with Int_array becomes
  // Int_array, and with Generic_array it stays as it was.
  if (k1 == Generic_array) return k2;
  // Address_array: an integer kind is more precise, a float one contradicts it.
  return k2 == Int_array ? Int_array : Address_array;
}

// Against a constant constructor, equality can be decided as on integers, because an immediate
// value cannot equal a pointer to a block. The ordering comparisons and compare are left out,
// since they need more than that.
bool simplify_constant_constructor(comparison cmp) {
  return cmp == comparison::Equal || cmp == comparison::Not_equal;
}

namespace {

// The types of the first and, when the first result is itself a function, second parameters.
std::vector<Types::type_expr*> parameter_types(const Env::t* env, Types::type_expr* ty) {
  // Stops after two parameters, so the result has zero, one or two types. For a three-argument
  // array store it holds the array and the index, not the stored value, and callers have to check
  // the size before indexing.
  auto first = Typeopt::is_function_type(env, ty);
  if (!first) return {};
  auto second = Typeopt::is_function_type(env, first->second);
  if (!second) return {first->first};
  return {first->first, second->first};
}

// The array primitive with the kind its first parameter's type gives, when that is more precise.
template <class C>
std::optional<const prim*> specialize_array(const Env::t* env, Types::type_expr* param, const C* x,
                                            int64_t arity) {
  // Only the array's own type matters here, which is why the first parameter is enough for
  // lengths, reads and writes alike.
  const array_kind k = glb_array_type(x->kind, Typeopt::array_type_kind(env, param));
  // An empty result means "keep the primitive you have"; it is the usual outcome, not an error.
  if (k == x->kind) return std::nullopt;
  return make(Prim_primitive{.primitive = make(C{.kind = k}), .arity = arity});
}

template <class C>
std::optional<const prim*> specialize_bigarray(const Env::t* env, Types::type_expr* param,
                                               const C* x, int64_t arity) {
  // A node that knows its kind or its layout is left alone, so specialisation happens at most
  // once.
  if (x->kind != bigarray_kind::Bigarray_unknown || x->layout != bigarray_layout::Layout_unknown)
    return std::nullopt;
  // One known half is enough: a known kind with an unknown layout still gives a new node.
  auto [kind, layout] = Typeopt::bigarray_type_kind_and_layout(env, param);
  if (kind == bigarray_kind::Bigarray_unknown && layout == bigarray_layout::Layout_unknown)
    return std::nullopt;
  // The unsafe flag and the number of dimensions are copied from the old node; losing the flag
  // would change whether the access checks its bounds.
  return make(Prim_primitive{
      .primitive = make(C{.unsafe = x->unsafe, .dims = x->dims, .kind = kind, .layout = layout}),
      .arity = arity});
}

std::optional<comparison_kind> comparison_kind_of(const Env::t* env, Types::type_expr* ty,
                                                  bool has_constant_constructor, comparison cmp) {
  using enum comparison_kind;
  // Tested before the type, because the type of a constant constructor may also have constructors
  // with arguments, and then the type alone would not allow an integer comparison.
  if (has_constant_constructor && simplify_constant_constructor(cmp)) return Compare_ints;
  // Covers int, char and any type whose values are all immediate, such as an enumeration of
  // constant constructors.
  if (Typeopt::is_base_type(env, ty, Predef::path_int) ||
      Typeopt::is_base_type(env, ty, Predef::path_char) ||
      Typeopt::maybe_pointer_type(env, ty) == immediate_or_pointer::Immediate)
    return Compare_ints;
  const std::pair<const Path::t*, comparison_kind> bases[] = {
      {Predef::path_float, Compare_floats}, {Predef::path_string, Compare_strings},
      {Predef::path_bytes, Compare_bytes},  {Predef::path_nativeint, Compare_nativeints},
      {Predef::path_int32, Compare_int32s}, {Predef::path_int64, Compare_int64s}};
  // No match leaves the comparison generic, which is what a type variable or a structured type
  // ends up with.
  for (auto [path, kind] : bases)
    if (Typeopt::is_base_type(env, ty, path)) return kind;
  return std::nullopt;
}

std::optional<const prim*> specialize_plain(const Env::t* env,
                                            const std::vector<Types::type_expr*>& params,
                                            const Prim_primitive* pp) {
  // Returns a refined copy of the primitive, or nothing when the types add no information. The
  // entry in the shared table is not modified, and the arity is carried over unchanged.
  const primitive* p = pp->primitive;
  const int64_t arity = pp->arity;
  switch (p->kind) {
    // "%setfield0" is entered as a pointer store; when the stored value's type is immediate the
    // store is marked so. Index and initialisation mode stay as they were.
    case Psetfield::kind_v: {
      const auto* x = as<Psetfield>(p);
      // The stored value is the second parameter, so both types have to be known before params[1]
      // is read.
      if (x->ptr != immediate_or_pointer::Pointer || params.size() != 2) return std::nullopt;
      if (Typeopt::maybe_pointer_type(env, params[1]) != immediate_or_pointer::Immediate)
        return std::nullopt;
      return make(Prim_primitive{
          .primitive = make(Psetfield{
              .index = x->index, .ptr = immediate_or_pointer::Immediate, .init = x->init}),
          .arity = arity});
    }
    // A length has a single parameter; the accesses below have more and just need the first one to
    // be there.
    case Parraylength::kind_v:
      if (params.size() != 1) return std::nullopt;
      return specialize_array(env, params[0], as<Parraylength>(p), arity);
    case Parrayrefu::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_array(env, params[0], as<Parrayrefu>(p), arity);
    case Parraysetu::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_array(env, params[0], as<Parraysetu>(p), arity);
    case Parrayrefs::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_array(env, params[0], as<Parrayrefs>(p), arity);
    case Parraysets::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_array(env, params[0], as<Parraysets>(p), arity);
    case Pbigarrayref::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_bigarray(env, params[0], as<Pbigarrayref>(p), arity);
    case Pbigarrayset::kind_v:
      if (params.empty()) return std::nullopt;
      return specialize_bigarray(env, params[0], as<Pbigarrayset>(p), arity);
    // Gives the block one value kind per known parameter type. A block that already has a shape is
    // not touched.
    case Pmakeblock::kind_v: {
      const auto* x = as<Pmakeblock>(p);
      if (x->shape) return std::nullopt;
      std::vector<value_kind> shape;
      bool all_generic = true;
      for (Types::type_expr* t : params) {
        shape.push_back(Typeopt::value_kind(env, t));
        if (!std::holds_alternative<Generic_value>(shape.back())) all_generic = false;
      }
      // A shape made up of generic kinds says no more than no shape at all. The flag also stays
      // true when there are no parameters, so an empty shape is not built.
      if (all_generic) return std::nullopt;
      // The list comes from the arena because the node outlives the local vector.
      return make(Prim_primitive{
          .primitive = make(Pmakeblock{
              .tag = x->tag, .mut = x->mut, .shape = Typing_arena::current().make_list(shape)}),
          .arity = arity});
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<const prim*> specialize_primitive(const Env::t* env, Types::type_expr* ty,
                                                bool has_constant_constructor, const prim* p) {
  // Computed for both branches: plain primitives may look at two parameter types, comparisons use
  // the first.
  const std::vector<Types::type_expr*> params = parameter_types(env, ty);
  if (auto* pp = dyn_as<Prim_primitive>(p)) return specialize_plain(env, params, pp);
  if (auto* cmp = dyn_as<Prim_comparison>(p)) {
    // A comparison that has already been narrowed is kept, and without a parameter type there is
    // nothing to go by.
    if (cmp->cmp_kind != comparison_kind::Compare_generic || params.empty()) return std::nullopt;
    auto kind = comparison_kind_of(env, params[0], has_constant_constructor, cmp->cmp);
    if (!kind) return std::nullopt;
    return make(Prim_comparison{.cmp = cmp->cmp, .cmp_kind = *kind});
  }
  return std::nullopt;
}

const primitive* comparison_primitive(comparison cmp, comparison_kind k) {
  using enum comparison;
  // Each row in the order of `comparison`.
  const c_functions& f = c;
  // Looks up the C function by position. Less_equal has index 2, so the generic row gives
  // vesk_lessequal and the string row vesk_string_lessequal. The row type fixes the length at
  // seven, but not the order, which has to be kept by hand.
  auto pick = [&](const Primitive::description* const(&row)[7]) {
    return make(Pccall{.prim = row[static_cast<int>(cmp)]});
  };
  // Six entries, one fewer than the rows of C functions: Compare has no counterpart here, so each
  // user has to deal with it before indexing. The order is le, lt, ge, gt, following the
  // comparison enumeration.
  static constexpr integer_comparison icmp[] = {
      integer_comparison::Cmp_eq, integer_comparison::Cmp_ne, integer_comparison::Cmp_le,
      integer_comparison::Cmp_lt, integer_comparison::Cmp_ge, integer_comparison::Cmp_gt};
  static constexpr float_comparison fcmp[] = {float_comparison::Fcmp_eq, float_comparison::Fcmp_neq,
                                              float_comparison::Fcmp_le, float_comparison::Fcmp_lt,
                                              float_comparison::Fcmp_ge, float_comparison::Fcmp_gt};
  // Boxed integers need two node kinds: a three-way Pcompare, and Pbintcomp for the six tests that
  // give a boolean.
  auto bint = [&](boxed_integer b) -> const primitive* {
    if (cmp == Compare) return make(Pcompare{.kind = b});
    return make(Pbintcomp{.kind = b, .cmp = icmp[static_cast<int>(cmp)]});
  };
  switch (k) {
    case comparison_kind::Compare_generic:
      return pick({&f.equal, &f.notequal, &f.lessequal, &f.lessthan, &f.greaterequal,
                   &f.greaterthan, &f.compare});
    // An example from start to end: "%lessthan" on int starts as Compare_generic, is narrowed to
    // Compare_ints and comes out here as Pintcomp with Cmp_lt.
    case comparison_kind::Compare_ints:
      if (cmp == Compare) return constant_node<Pcompare_ints>();
      return make(Pintcomp{.cmp = icmp[static_cast<int>(cmp)]});
    case comparison_kind::Compare_floats:
      if (cmp == Compare) return constant_node<Pcompare_floats>();
      return make(Pfloatcomp{.cmp = fcmp[static_cast<int>(cmp)]});
    case comparison_kind::Compare_strings:
      return pick({&f.string_equal, &f.string_notequal, &f.string_lessequal, &f.string_lessthan,
                   &f.string_greaterequal, &f.string_greaterthan, &f.string_compare});
    case comparison_kind::Compare_bytes:
      return pick({&f.bytes_equal, &f.bytes_notequal, &f.bytes_lessequal, &f.bytes_lessthan,
                   &f.bytes_greaterequal, &f.bytes_greaterthan, &f.bytes_compare});
    case comparison_kind::Compare_nativeints: return bint(boxed_integer::Boxed_nativeint);
    case comparison_kind::Compare_int32s: return bint(boxed_integer::Boxed_int32);
    case comparison_kind::Compare_int64s: return bint(boxed_integer::Boxed_int64);
  }
  // Reached only with a kind outside the switch; it stands where a return would be needed.
  Layout::bad_kind();
}

// ---- Terms ----

namespace {

// The exception variables of the try handlers being translated.
struct ident_hash {
  // Must stay in step with ident_equal: identifiers that are structurally equal need equal hashes.
  int64_t operator()(const Ident::t* id) const { return Ident::hash(id); }
};
struct ident_equal {
  bool operator()(const Ident::t* a, const Ident::t* b) const {
    return Ident::structurally_equal(a, b);
  }
};
// Used as a set, where only membership is asked. Identifiers enter through add_exception_ident,
// leave through remove_exception_ident or reset, and are consulted by raise_term.
Hashtbl::t<const Ident::t*, bool, ident_hash, ident_equal> try_ids(8);

// Events are built in bytecode with debugging information only; the flags are read each time.
bool events_wanted() { return Clflags::debug && !Clflags::native_code; }

// Wraps a term together with the typing environment of the expression. The callers decide whether
// events are wanted at all; this function builds one regardless.
const lambda* event(const Debuginfo::scoped_location& loc, event_kind kind,
                    const Typedtree::expression* exp, const lambda* l) {
  return make(Levent{.body = l,
                     .ev = {.loc = loc, .kind = kind, .repr = std::nullopt, .env = exp->exp_env}});
}

const lambda* constant(const structured_constant* sc) { return make(Lconst{.constant = sc}); }
const structured_constant* immstring(std::string text) {
  return make(Const_immstring{.text = std::move(text)});
}

// Callers pass spans over local arrays or a single local variable, so the node gets an arena list
// instead of keeping the span.
const lambda* prim_term(const primitive* p, std::span<const lambda* const> args,
                        const Debuginfo::scoped_location& loc) {
  return make(Lprim{
      .prim = p, .args = Typing_arena::current().make_list(args.data(), args.size()), .loc = loc});
}

// A call with one argument and default attributes, shared by "%apply" and "%revapply", which
// differ in which operand they pass as f.
const lambda* application(const lambda* f, const lambda* x, const Debuginfo::scoped_location& loc) {
  return make(Lapply{.ap = {.func = f,
                            .args = Typing_arena::current().make_list({x}),
                            .loc = loc,
                            .tailcall = Default_tailcall{},
                            .inlined = Default_inline{},
                            .specialised = specialise_attribute::Default_specialise}});
}

// The object and the method have their own fields; args holds just what follows them, which is the
// cache operands or nothing.
const lambda* send(meth_kind kind, const lambda* obj, const lambda* meth,
                   std::span<const lambda* const> args, const Debuginfo::scoped_location& loc) {
  return make(Lsend{.mkind = kind,
                    .met = meth,
                    .obj = obj,
                    .args = Typing_arena::current().make_list(args.data(), args.size()),
                    .loc = loc});
}

// A raise's argument list that does not match its arguments is an internal error.
[[noreturn]] void bad_argument_expressions() { throw Assert_failure("lambda/translprim", 728, 11); }

const lambda* raise_term(raise_mode mode, const lambda* arg, const Debuginfo::scoped_location& loc,
                         const std::optional<argument_expressions>& arg_exps) {
  // Raising the variable of an enclosing handler passes on an exception already caught, so a plain
  // raise becomes a reraise. The test has to come before the event is added below: once wrapped,
  // the argument is an Levent and no longer an Lvar.
  if (mode == raise_mode::Raise)
    if (auto* v = dyn_as<Lvar>(arg); v && try_ids.mem(v->id)) mode = raise_mode::Reraise;
  if (arg_exps) {
    // Checked even when no events are wanted, because event_after makes that decision itself and
    // the index has to be valid first.
    if (arg_exps->size() != 1) bad_argument_expressions();
    arg = event_after(loc, (*arg_exps)[0], arg);
  }
  return prim_term(make(Praise{.mode = mode}), {&arg, 1}, loc);
}

const lambda* raise_with_backtrace(const lambda* exn, const lambda* bt,
                                   const Debuginfo::scoped_location& loc,
                                   const std::optional<argument_expressions>& arg_exps) {
  // The exception is used twice, once to restore the backtrace and once to raise, so it is bound
  // to a variable and evaluated a single time. The result reads: let exn = <exn> in (restore exn
  // bt; reraise exn).
  const Ident::t* v = Ident::create_local("exn");
  const lambda* raised = make(Lvar{.id = v});
  if (arg_exps) {
    if (arg_exps->size() != 2) bad_argument_expressions();
    // The event goes around the raised variable only; the restoring call gets a plain reference to
    // it.
    raised = event_after(loc, (*arg_exps)[0], raised);
  }
  const lambda* restore[] = {make(Lvar{.id = v}), bt};
  // The restoring call has to be first in the sequence, since nothing after a raise is run. The
  // strict let evaluates the exception before the backtrace argument.
  return make(Llet{
      .lkind = let_kind::Let_strict,
      .vkind = Generic_value{},
      .id = v,
      .arg = exn,
      .body = make(Lseq{
          .first = prim_term(make(Pccall{.prim = &c.restore_raw_backtrace}), restore, loc),
          .second = prim_term(make(Praise{.mode = raise_mode::Reraise}), {&raised, 1}, loc)})});
}

// A construction of a constructor without arguments, or a polymorphic variant without one.
bool is_constant_constructor(const Typedtree::expression* e) {
  // Looks at the form of the expression and not at its value: a variable bound to a constant
  // constructor gives false.
  switch (e->exp_desc->kind) {
    case Typedtree::Texp_construct::kind_v:
      return as<Typedtree::Texp_construct>(e->exp_desc)->desc->cdesc_tag->kind ==
             Types::Tag_constant::kind_v;
    case Typedtree::Texp_variant::kind_v: return !as<Typedtree::Texp_variant>(e->exp_desc)->arg;
    default: return false;
  }
}

}  // namespace

const lambda* event_before(const Debuginfo::scoped_location& loc, const Typedtree::expression* exp,
                           const lambda* l) {
  // An exit is returned bare even when events are on. Without events the term comes back
  // unchanged, so callers can wrap unconditionally.
  if (!events_wanted() || l->kind == Lexit::kind_v) return l;
  return event(loc, Event_before{}, exp, l);
}

const lambda* event_after(const Debuginfo::scoped_location& loc, const Typedtree::expression* exp,
                          const lambda* l) {
  // Unlike event_before it makes no exception for exits. The event also records the type of the
  // expression, the type of the value just computed.
  if (!events_wanted()) return l;
  return event(loc, Event_after{.type = exp->exp_type}, exp, l);
}

// Call it before translating a handler's body and undo it afterwards. Because replace keeps one
// binding per identifier, a single remove is enough even after repeated adds.
void add_exception_ident(const Ident::t* id) { try_ids.replace(id, true); }
void remove_exception_ident(const Ident::t* id) { try_ids.remove(id); }

const lambda* lambda_of_loc(loc_kind kind, const Debuginfo::scoped_location& sloc) {
  const Location::t loc = Debuginfo::Scoped_location::to_location(sloc);
  const Lexing::position start = loc.start_pos();
  const Location::pos_info info = Location::get_pos_info(start);
  std::string file(info.file_name);
  // Relative names are kept as they are; only absolute ones go through the path rewriting.
  if (!Filename::is_relative(file)) file = Location::rewrite_absolute_path(file);
  const int64_t line = info.line_number;
  const int64_t column = info.column;
  // The end is counted from the beginning of the start line. With a start at offset 100 in column
  // 4 and an end at offset 112, the result is 112 - 100 + 4 = 16. For a range over several lines
  // it can therefore exceed the length of the first line.
  const int64_t end_column = int64_t{loc.end_pos().char_offset} - start.char_offset + column;
  switch (kind) {
    case loc_kind::Loc_FILE: return constant(immstring(file));
    case loc_kind::Loc_LINE: return constant(const_int(line));
    case loc_kind::Loc_MODULE: {
      const std::string& unit = Env::Current_unit::get();
      // Without a current unit the file's base name stands in between double slashes, so "src/a.x"
      // gives "//a.x//".
      return constant(immstring(unit.empty() ? "//" + Filename::basename(file) + "//" : unit));
    }
    case loc_kind::Loc_LOC:
      // %S prints the file name as a quoted string.
      return constant(immstring(
          Printf::sprintf("File %S, line %d, characters %d-%d", file, line, column, end_column)));
    case loc_kind::Loc_POS:
      // An immutable constant with the fields file, line, start column and end column, in that
      // order.
      return constant(make(Const_block{
          .tag = 0,
          .fields = {immstring(file), const_int(line), const_int(column), const_int(end_column)}}));
    case loc_kind::Loc_FUNCTION:
      // The name comes from the enclosing scope held in sloc, which the plain location computed
      // above does not carry.
      return constant(immstring(Debuginfo::Scoped_location::string_of_scoped_location(sloc)));
  }
  Layout::bad_kind();
}

const lambda* lambda_of_prim(const std::string& name, const prim* p,
                             const Debuginfo::scoped_location& loc,
                             std::span<const lambda* const> args,
                             std::optional<argument_expressions> arg_exps) {
  // Has to run before any args[i] is read, since a span does not check its index. A mismatch is
  // reported to the user as a wrong arity at the use, not treated as an internal error.
  auto takes = [&](size_t n) {
    if (args.size() != n)
      throw Error(Debuginfo::Scoped_location::to_location(loc),
                  Wrong_arity_builtin_primitive{name});
  };
  switch (p->kind) {
    case Prim_primitive::kind_v: {
      const auto* x = as<Prim_primitive>(p);
      takes(static_cast<size_t>(x->arity));
      return prim_term(x->primitive, args, loc);
    }
    case Prim_external::kind_v: {
      const Primitive::description* d = as<Prim_external>(p)->desc;
      // There is no takes check for C functions: however many arguments are given, they are passed
      // on.
      const primitive* call = make(Pccall{.prim = d});
      // Compared by value, so a declaration with an equal description is treated like "%sys_argv"
      // itself.
      if (!(*d == c.sys_argv)) return prim_term(call, args, loc);
      // The C function has one parameter while "%sys_argv" may be used with no argument, so a
      // constant 0 goes in front: an empty list becomes (0).
      std::vector<const lambda*> with_unit{constant(const_int(0))};
      with_unit.insert(with_unit.end(), args.begin(), args.end());
      return prim_term(call, with_unit, loc);
    }
    case Prim_comparison::kind_v: {
      const auto* x = as<Prim_comparison>(p);
      takes(2);
      // The kind has been settled by now; a comparison nobody narrowed turns into a call of the
      // generic C function.
      return prim_term(comparison_primitive(x->cmp, x->cmp_kind), args, loc);
    }
    case Prim_raise::kind_v:
      takes(1);
      return raise_term(as<Prim_raise>(p)->mode, args[0], loc, arg_exps);
    case Prim_raise_with_backtrace::kind_v:
      takes(2);
      return raise_with_backtrace(args[0], args[1], loc, arg_exps);
    case Prim_lazy_force::kind_v: takes(1); return Matching::inline_lazy_force(args[0], loc);
    case Prim_loc::kind_v: {
      const loc_kind k = as<Prim_loc>(p)->loc;
      // Without an argument the term is a constant. With one, the block below holds the location
      // first and the argument second, so the argument is still evaluated.
      if (args.empty()) return lambda_of_loc(k, loc);
      takes(1);
      const lambda* fields[] = {lambda_of_loc(k, loc), args[0]};
      return prim_term(
          make(Pmakeblock{
              .tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
          fields, loc);
    }
    // The first argument is the object, the second the method, in all three kinds of send.
    case Prim_send::kind_v:
      takes(2);
      return send(meth_kind::Public_method, args[0], args[1], {}, loc);
    case Prim_send_self::kind_v:
      takes(2);
      return send(meth_kind::Self_method, args[0], args[1], {}, loc);
    case Prim_send_cache::kind_v:
      takes(4);
      // Bytecode has no method caches: the cache arguments are dropped.
      if (Clflags::native_code)
        return send(meth_kind::Cached_method, args[0], args[1], args.subspan(2), loc);
      return send(meth_kind::Public_method, args[0], args[1], {}, loc);
    // Gives the constant 0, whatever the target.
    case Prim_frame_pointers::kind_v: takes(0); return constant(const_int(0));
    // No node is built: the argument itself is the result.
    case Prim_identity::kind_v: takes(1); return args[0];
    // "%apply" receives the function first and "%revapply" receives it second, hence the swapped
    // operands in the next case.
    case Prim_apply::kind_v: takes(2); return application(args[0], args[1], loc);
    case Prim_revapply::kind_v: takes(2); return application(args[1], args[0], loc);
  }
  Layout::bad_kind();
}

const lambda* transl_primitive(const Debuginfo::scoped_location& sloc,
                               const Primitive::description* desc, const Env::t* env,
                               Types::type_expr* ty, std::optional<const Path::t*> path) {
  // Translates a primitive used as a value and not applied directly. It becomes a function around
  // the operation: "%addint" with arity 2 gives a function of two parameters whose body is Paddint
  // on them.
  const Location::t loc = Debuginfo::Scoped_location::to_location(sloc);
  const prim* p = lookup_primitive(loc, desc);
  if (p->kind == Prim_external::kind_v) add_used_primitive(loc, env, path);
  // The operands are unknown here, so a comparison can be narrowed by its type but not by the
  // presence of a constant constructor.
  if (auto special = specialize_primitive(env, ty, false, p)) p = *special;
  // One "prim" parameter per declared argument, created from the last to the first.
  std::vector<param> params(static_cast<size_t>(std::max<int64_t>(desc->arity, 0)));
  // The variables all have the name "prim" and are told apart by their identity. The loop fills
  // from the end, yet each lands at its own index, so the parameter order is the declared one.
  for (size_t i = params.size(); i-- > 0;)
    params[i] = {Ident::create_local("prim"), Generic_value{}};
  std::vector<const lambda*> vars;
  for (const param& x : params) vars.push_back(make(Lvar{.id = x.first}));
  // No argument expressions exist at this point, so a raise built here gets no event around its
  // argument.
  const lambda* body = lambda_of_prim(desc->name, p, sloc, vars, std::nullopt);
  // An operation without parameters, such as "%loc_LINE" declared with arity 0, stands for its
  // value directly and needs no function.
  if (params.empty()) return body;
  return lfunction(function_kind::Curried, Typing_arena::current().make_list(params),
                   Generic_value{}, body, default_stub_attribute(), sloc);
}

const lambda* transl_primitive_application(const Debuginfo::scoped_location& sloc,
                                           const Primitive::description* desc, const Env::t* env,
                                           Types::type_expr* ty, const Path::t* path,
                                           std::optional<const Typedtree::expression*> exp,
                                           std::span<const lambda* const> args,
                                           argument_expressions arg_exps) {
  // Translates a primitive applied to its arguments. Lookup, recording and specialisation follow
  // transl_primitive; the difference is that the real operands are at hand and no function is
  // built.
  const Location::t loc = Debuginfo::Scoped_location::to_location(sloc);
  const prim* p = lookup_primitive(loc, desc);
  // The path is wrapped in an optional that is never empty, so for a C function it must not be
  // null.
  if (p->kind == Prim_external::kind_v) add_used_primitive(loc, env, path);
  // One constant operand on either side is enough, as in x = None or None = x. Exactly two
  // argument expressions are required, because both positions are read.
  const bool has_constant_constructor =
      arg_exps.size() == 2 &&
      (is_constant_constructor(arg_exps[1]) || is_constant_constructor(arg_exps[0]));
  if (auto special = specialize_primitive(env, ty, has_constant_constructor, p)) p = *special;
  const lambda* l = lambda_of_prim(desc->name, p, sloc, args, arg_exps);
  // Asked about the specialised primitive. An equality narrowed to integers needs no event, while
  // the same equality left generic is a C call and does.
  if (exp && primitive_needs_event_after(p)) return event_after(sloc, *exp, l);
  return l;
}

bool primitive_needs_event_after(const prim* p) {
  switch (p->kind) {
    case Prim_primitive::kind_v:
      // Depends on the operation, for example false for Paddint and true for a checked array
      // access.
      return lambda_primitive_needs_event_after(as<Prim_primitive>(p)->primitive);
    case Prim_comparison::kind_v: {
      const auto* x = as<Prim_comparison>(p);
      // Decided by the operation that will really be used: integer and float comparisons need no
      // event, those on strings, bytes and boxed integers do.
      return lambda_primitive_needs_event_after(comparison_primitive(x->cmp, x->cmp_kind));
    }
    case Prim_external::kind_v:
    case Prim_lazy_force::kind_v:
    case Prim_send::kind_v:
    case Prim_send_self::kind_v:
    case Prim_send_cache::kind_v:
    case Prim_apply::kind_v:
    case Prim_revapply::kind_v: return true;
    // A raise does not come back, so there is no point after it to mark. The remaining kinds yield
    // a constant, a block or the argument itself.
    case Prim_raise::kind_v:
    case Prim_raise_with_backtrace::kind_v:
    case Prim_loc::kind_v:
    case Prim_frame_pointers::kind_v:
    case Prim_identity::kind_v: return false;
  }
  Layout::bad_kind();
}

bool lambda_primitive_needs_event_after(const primitive* p) {
  // What may fail or allocate: float and boxed-integer arithmetic, checked accesses, calls.
  switch (p->kind) {
    // The list has to be kept complete by hand: a primitive that is not named falls to the default
    // and gets no event.
    case Pfloatofint::kind_v:
    case Pnegfloat::kind_v:
    case Pabsfloat::kind_v:
    case Paddfloat::kind_v:
    case Psubfloat::kind_v:
    case Pmulfloat::kind_v:
    case Pdivfloat::kind_v:
    case Pstringrefs::kind_v:
    case Pbytesrefs::kind_v:
    case Pbytessets::kind_v:
    case Pduprecord::kind_v:
    case Pccall::kind_v:
    case Pcompare::kind_v:
    case Pduparray::kind_v:
    case Parrayrefs::kind_v:
    case Parraysets::kind_v:
    case Pbintofint::kind_v:
    case Pcvtbint::kind_v:
    case Pnegbint::kind_v:
    case Paddbint::kind_v:
    case Psubbint::kind_v:
    case Pmulbint::kind_v:
    case Pdivbint::kind_v:
    case Pmodbint::kind_v:
    case Pandbint::kind_v:
    case Porbint::kind_v:
    case Pxorbint::kind_v:
    case Plslbint::kind_v:
    case Plsrbint::kind_v:
    case Pasrbint::kind_v:
    case Pbintcomp::kind_v:
    case Pbigarrayref::kind_v:
    case Pbigarrayset::kind_v:
    case Pbigarraydim::kind_v:
    case Pstring_load_16::kind_v:
    case Pstring_load_32::kind_v:
    case Pstring_load_64::kind_v:
    case Pbytes_load_16::kind_v:
    case Pbytes_load_32::kind_v:
    case Pbytes_load_64::kind_v:
    case Pbytes_set_16::kind_v:
    case Pbytes_set_32::kind_v:
    case Pbytes_set_64::kind_v:
    case Pbigstring_load_16::kind_v:
    case Pbigstring_load_32::kind_v:
    case Pbigstring_load_64::kind_v:
    case Pbigstring_set_16::kind_v:
    case Pbigstring_set_32::kind_v:
    case Pbigstring_set_64::kind_v:
    case Pbbswap::kind_v: return true;
    // Only building an array of unknown element kind counts.
    case Pmakearray::kind_v: return as<Pmakearray>(p)->kind == array_kind::Generic_array;
    case Parrayrefu::kind_v: {
      // An unchecked read still counts for generic and float arrays. Once "%array_unsafe_get" has
      // been narrowed to Int_array or Address_array, no event is needed.
      const array_kind k = as<Parrayrefu>(p)->kind;
      return k == array_kind::Generic_array || k == array_kind::Float_array;
    }
    case Parraysetu::kind_v: {
      const array_kind k = as<Parraysetu>(p)->kind;
      return k == array_kind::Generic_array || k == array_kind::Float_array;
    }
    default: return false;
  }
}

void init() {
  // The table and its nodes serve every later compilation, so they are made in the process arena
  // for as long as this scope is open.
  Typing_arena::scope in_process(Typing_arena::process());
  c.sys_argv = Primitive::simple("vesk_sys_argv", 1, true);
  // Assigns a whole new table, so a second init does not leave stale entries. The entries refer to
  // c by address, which is why the remaining descriptions can be filled in afterwards.
  table = Misc::create_hashtable(57, table_entries());
  // Shorthand for a C function of two arguments; the flag is handed on to Primitive::simple.
  auto two = [](const char* name, bool alloc) { return Primitive::simple(name, 2, alloc); };
  // The seven generic comparisons are registered with the flag true, those on strings and bytes
  // below with false.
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
  // Leaves the mutable state empty and the error printer registered, so no separate reset is
  // needed after init.
  reset();
}

void reset() {
  // Empties what was gathered during a translation. The table and the C descriptions do not depend
  // on the unit being compiled and are kept.
  clear_used_primitives();
  try_ids.clear();
  register_report();
}

}  // namespace tavik::Translprim
