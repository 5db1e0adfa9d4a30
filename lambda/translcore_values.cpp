// Translation of the expressions that build or access data. A value all of whose parts are
// constants becomes one structured constant instead of an allocation.
#include <optional>
#include <string>
#include <vector>

#include "tavik/lambda/translcore.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/printf.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

namespace {

// Shared by all terms that ask for a fresh identity: prim_fresh_oo_id hands out its address, not a
// copy. It must therefore keep its place as long as those terms are used, and be filled by
// register_value_forms before they are.
Primitive::description fresh_oo_id_desc;

using constants = std::vector<const Lambda::structured_constant*>;

// The constants of the terms when every one is an `Lconst`.
std::optional<constants> all_constants(const std::vector<const lambda*>& terms) {
  constants out;
  out.reserve(terms.size());
  for (const lambda* t : terms) {
    auto* c = dyn_as<Lambda::Lconst>(t);
    // One term that is not constant settles the answer for the whole list. An empty list gives an
    // empty vector, not nullopt, and so counts as constant.
    if (!c) return std::nullopt;
    out.push_back(c->constant);
  }
  return out;
}

const lambda* constant_term(const Lambda::structured_constant* c) {
  return make(Lambda::Lconst{.constant = c});
}
const lambda* constant_block(int64_t tag, constants fields) {
  return constant_term(make(Lambda::Const_block{.tag = tag, .fields = std::move(fields)}));
}
// Every field must be a float constant, since extract_float stops with a fatal error on anything
// else; callers choose this form by array kind or record representation. The literals stay text
// and are not converted to numbers.
const lambda* float_array_constant(const constants& fields) {
  std::vector<std::string> literals;
  literals.reserve(fields.size());
  for (const Lambda::structured_constant* c : fields) literals.push_back(extract_float(c));
  return constant_term(make(Lambda::Const_float_array{.literals = std::move(literals)}));
}

const lambda* prim_term(const Lambda::primitive* p, const std::vector<const lambda*>& args,
                        const Debuginfo::scoped_location& loc) {
  return make(Lambda::Lprim{.prim = p, .args = Typing_arena::current().make_list(args), .loc = loc});
}
// Without a shape the block carries no kinds for its fields. When one is given, it needs one kind
// per field, in field order.
const Lambda::primitive* makeblock(int64_t tag, Asttypes::mutable_flag mut,
                                   std::optional<std::vector<Lambda::value_kind>> shape) {
  Lambda::block_shape s;
  if (shape) s = Typing_arena::current().make_list(*shape);
  return make(Lambda::Pmakeblock{.tag = tag, .mut = mut, .shape = s});
}
// Goes together with slot_then, so that kinds and terms stay aligned when a slot is put in front:
// kinds [k1, k2] and terms [t1, t2] become [generic, k1, k2] and [slot, t1, t2].
std::vector<Lambda::value_kind> generic_then(const std::vector<Lambda::value_kind>& kinds) {
  std::vector<Lambda::value_kind> out{Lambda::Generic_value{}};
  out.insert(out.end(), kinds.begin(), kinds.end());
  return out;
}
std::vector<const lambda*> slot_then(const lambda* slot, const std::vector<const lambda*>& terms) {
  std::vector<const lambda*> out{slot};
  out.insert(out.end(), terms.begin(), terms.end());
  return out;
}

// Block tags of the run time.
constexpr int64_t Obj_lazy_tag = 246;
constexpr int64_t Obj_object_tag = 248;
constexpr int64_t Obj_forward_tag = 250;

constexpr auto Immutable = Asttypes::mutable_flag::Immutable;
constexpr auto Mutable = Asttypes::mutable_flag::Mutable;

// ---- Forms ----

const lambda* transl_tuple(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto [terms, kinds] = transl_list_with_shape(scopes, as<T::Texp_tuple>(e->exp_desc)->exps);
  // `(1, 2)` becomes a constant block of tag 0 with fields 1 and 2. `(1, x)` with a variable x
  // fails the test as a whole and is allocated when it is evaluated.
  if (auto cs = all_constants(terms)) return constant_block(0, std::move(*cs));
  return prim_term(makeblock(0, Immutable, kinds), terms, of_location(scopes, e->exp_loc));
}

const lambda* transl_construct(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_construct>(e->exp_desc);
  auto [terms, kinds] = transl_list_with_shape(scopes, d->args);
  const Types::constructor_description* c = d->desc;
  // The sole argument is an inline record, whose own translation already yields the block with the
  // constructor's tag or slot. Wrapping it again would add a level that field reads do not expect.
  if (c->cdesc_inlined) {
    TAVIK_ASSERT(terms.size() == 1);
    return terms[0];
  }
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  switch (c->cdesc_tag->kind) {
    case Types::Tag_constant::kind_v:
      return constant_term(Lambda::const_int(as<Types::Tag_constant>(c->cdesc_tag)->n));
    case Types::Tag_unboxed::kind_v:
      TAVIK_ASSERT(terms.size() == 1);
      // An unboxed constructor has no block of its own; its value is its argument.
      return terms[0];
    case Types::Tag_block::kind_v: {
      const int64_t tag = as<Types::Tag_block>(c->cdesc_tag)->n;
      if (auto cs = all_constants(terms)) return constant_block(tag, std::move(*cs));
      return prim_term(makeblock(tag, Immutable, kinds), terms, loc);
    }
    case Types::Tag_extension::kind_v: {
      auto* ext = as<Types::Tag_extension>(c->cdesc_tag);
      const lambda* slot = Lambda::transl_extension_path(loc, e->exp_env, ext->path);
      // A constant extension constructor is represented by its slot itself. One with arguments is
      // a block of tag 0 with the slot in field 0. The slot comes from a path, so there is no
      // attempt at a constant block.
      if (ext->constant) return slot;
      return prim_term(makeblock(0, Immutable, generic_then(kinds)), slot_then(slot, terms), loc);
    }
  }
  Misc::fatal_error("Translcore.transl_construct");
}

const lambda* transl_variant(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_variant>(e->exp_desc);
  // The tag is an integer computed from the name. Without an argument that integer is the whole
  // value; with one, the value is a block of two fields, the integer and then the argument, and it
  // is constant when the argument is.
  const Lambda::structured_constant* tag = Lambda::const_int(Btype::hash_variant(d->tag.view()));
  if (!d->arg) return constant_term(tag);
  const lambda* t = transl_exp(scopes, *d->arg);
  if (auto* c = dyn_as<Lambda::Lconst>(t)) return constant_block(0, {tag, c->constant});
  return prim_term(makeblock(0, Immutable, std::nullopt), {constant_term(tag), t},
                   of_location(scopes, e->exp_loc));
}

const lambda* transl_array(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  using Lambda::array_kind;
  const array_kind kind = Typeopt::array_type_kind(e->exp_env, e->exp_type);
  const std::vector<const lambda*> terms =
      transl_list(scopes, as<T::Texp_array>(e->exp_desc)->exps);
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  // Builds the array element by element, the fallback for the paths below. Just one of the terms
  // that contain the elements is returned, so no element is evaluated twice.
  const lambda* made = prim_term(make(Lambda::Pmakearray{.kind = kind, .mut = Mutable}), terms, loc);
  // Four elements or fewer are built directly, even when all are constant; copying is considered
  // from the fifth on.
  if (terms.size() <= 4) return made;
  // Arrays are mutable, so a constant cannot be handed out itself: a write would show up in the
  // next evaluation. Each evaluation gets its own copy of it.
  const Lambda::primitive* dup = make(Lambda::Pduparray{.kind = kind, .mut = Mutable});
  if (auto cs = all_constants(terms)) {
    switch (kind) {
      // For a generic array the element layout is not settled here, so neither form of constant
      // can be chosen and the array is built at run time.
      case array_kind::Generic_array: return made;
      case array_kind::Address_array:
      case array_kind::Int_array: return prim_term(dup, {constant_block(0, std::move(*cs))}, loc);
      case array_kind::Float_array: return prim_term(dup, {float_array_constant(*cs)}, loc);
    }
  }
  // What is left is a long array with at least one element that is not constant. Only float arrays
  // get a special form here.
  if (kind != array_kind::Float_array) return made;
  const lambda* immutable = prim_term(
      make(Lambda::Pmakearray{.kind = array_kind::Float_array, .mut = Immutable}), terms, loc);
  // The immutable array is reachable only through this copy operation, so the program's writes
  // fall on the copy.
  return prim_term(dup, {immutable}, loc);
}

const lambda* transl_lazy(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  const T::expression* arg = as<T::Texp_lazy>(e->exp_desc)->exp;
  const Debuginfo::scoped_location loc = of_location(scopes, arg->exp_loc);
  const Typeopt::lazy_argument_class c = Typeopt::classify_lazy_argument(arg);
  // A constant or function needs no delayed computation, so the argument's own term serves as the
  // lazy value.
  if (std::holds_alternative<Typeopt::Constant_or_function>(c)) return transl_exp(scopes, arg);
  // The argument is translated outside any function, so it is not delayed, but its value is put in
  // a forward block instead of standing for the lazy value by itself.
  if (std::holds_alternative<Typeopt::Float_that_cannot_be_shortcut>(c))
    return prim_term(makeblock(Obj_forward_tag, Immutable, std::nullopt),
                     {transl_exp(scopes, arg)}, loc);
  if (auto* id = std::get_if<Typeopt::Identifier>(&c)) {
    // An identifier is already evaluated. In class Other it can stand for the lazy value directly;
    // the remaining classes need the forward block.
    if (id->kind == Typeopt::identifier_class::Other) return transl_exp(scopes, arg);
    const lambda* forward = prim_term(makeblock(Obj_forward_tag, Immutable, std::nullopt),
                                      {transl_exp(scopes, arg)}, loc);
    // The opaque primitive keeps later passes from looking through the block and replacing it by
    // its contents.
    return prim_term(constant_node<Lambda::Popaque>(), {forward}, loc);
  }
  // Any other argument becomes the body of a function, so that nothing runs until the value is
  // forced. The function's parameter is a fresh one that the body does not use. The block is
  // mutable because forcing it overwrites the function with the result.
  const lambda* body = transl_exp(scopes, arg);
  const lambda* f = Lambda::lfunction(
      Lambda::function_kind::Curried,
      Typing_arena::current().make_list(
          {Lambda::param{Ident::create_local("param"), Lambda::Generic_value{}}}),
      Lambda::Generic_value{}, body, Lambda::default_function_attribute(), loc);
  return prim_term(makeblock(Obj_lazy_tag, Mutable, std::nullopt), {f}, loc);
}

const lambda* transl_extension_constructor_form(const Debuginfo::scopes* scopes, bool,
                                                const T::expression* e) {
  return Lambda::transl_extension_path(of_location(scopes, e->exp_loc), e->exp_env,
                                       as<T::Texp_extension_constructor>(e->exp_desc)->path);
}

// The field's position in the block: extension records keep the constructor's slot in field 0.
int64_t block_position(const Types::label_description* l) {
  // In an extension record, label 0 is in field 1 and label 2 in field 3. This has to agree with
  // slot_then, which puts the slot first when the block is built. Float and unboxed records are
  // dealt with by the callers before they get here.
  const int64_t pos = l->ldesc_pos;
  return l->ldesc_repres->kind == Types::Record_extension::kind_v ? pos + 1 : pos;
}

const lambda* transl_field(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_field>(e->exp_desc);
  const lambda* t = transl_exp(scopes, d->record);
  const Types::label_description* l = d->label;
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  switch (l->ldesc_repres->kind) {
    // An unboxed record is its single field, so reading the field gives the record's own term.
    case Types::Record_unboxed::kind_v: return t;
    case Types::Record_float::kind_v:
      // A float record has no slot in front, so the label's position is used unshifted, with a
      // primitive of its own for reading from float storage.
      return prim_term(make(Lambda::Pfloatfield{.index = l->ldesc_pos}), {t}, loc);
    case Types::Record_regular::kind_v:
    case Types::Record_inlined::kind_v:
    case Types::Record_extension::kind_v:
      return prim_term(make(Lambda::Pfield{.index = block_position(l)}), {t}, loc);
  }
  Misc::fatal_error("Translcore.transl_field");
}

// The primitive that writes the label's field with the value of x.
const Lambda::primitive* field_update(const Types::label_description* l, const T::expression* x) {
  switch (l->ldesc_repres->kind) {
    // An unboxed record has no block to write into, so such a label must not reach this function.
    case Types::Record_unboxed::kind_v: TAVIK_ASSERT(false); break;
    case Types::Record_float::kind_v:
      return make(Lambda::Psetfloatfield{
          .index = l->ldesc_pos, .init = Lambda::initialization_or_assignment::Assignment});
    case Types::Record_regular::kind_v:
    case Types::Record_inlined::kind_v:
    case Types::Record_extension::kind_v: break;
  }
  // Whether the stored value may be a pointer is judged from the type of x in its own environment,
  // not from the label's declared type.
  return make(Lambda::Psetfield{.index = block_position(l),
                                .ptr = Typeopt::maybe_pointer_type(x->exp_env, x->exp_type),
                                .init = Lambda::initialization_or_assignment::Assignment});
}

const lambda* transl_setfield(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_setfield>(e->exp_desc);
  const Lambda::primitive* p = field_update(d->label, d->value);
  const lambda* v = transl_exp(scopes, d->value);
  const lambda* a = transl_exp(scopes, d->record);
  // The block is the first operand and the new value the second, although they are translated in
  // the opposite order.
  return prim_term(p, {a, v}, of_location(scopes, e->exp_loc));
}

const lambda* transl_record_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_record>(e->exp_desc);
  return transl_record(scopes, e->exp_loc, e->exp_env, *d->fields, d->representation, d->extended);
}

// The record built from its fields, kept ones read from `init`.
const lambda* record_of_fields(const Debuginfo::scopes* scopes, const Debuginfo::scoped_location& loc,
                               const Env::t* env, const T::record_fields& fields,
                               const Types::record_representation* repres, const Ident::t* init) {
  std::vector<const lambda*> terms;
  std::vector<Lambda::value_kind> kinds;
  terms.reserve(fields.size());
  kinds.reserve(fields.size());
  // One mutable label makes the whole block mutable. It then cannot be a shared constant, since a
  // write to one record would change every other value that uses it.
  bool mutable_label = false;
  // The index doubles as the field's position in the block, so `fields` has to follow the order of
  // the layout and hold every label, kept ones included.
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [label, def] = fields[i];
    if (label->ldesc_mut == Mutable) mutable_label = true;
    if (auto* kept = dyn_as<T::Kept>(def)) {
      const auto index = static_cast<int64_t>(i);
      const Lambda::primitive* access = nullptr;
      switch (repres->kind) {
        case Types::Record_regular::kind_v:
        case Types::Record_inlined::kind_v: access = make(Lambda::Pfield{.index = index}); break;
        case Types::Record_float::kind_v: access = make(Lambda::Pfloatfield{.index = index}); break;
        case Types::Record_extension::kind_v:
          // Skips the slot in field 0, the same shift that block_position makes.
          access = make(Lambda::Pfield{.index = index + 1});
          break;
        // An unboxed record has a single field, so an update that keeps it would change nothing; a
        // kept field here is treated as impossible.
        case Types::Record_unboxed::kind_v: TAVIK_ASSERT(false); break;
      }
      // `init` must be bound around the result by the caller when a field is kept. The read is not
      // a constant, so a record with a kept field is never turned into one below.
      terms.push_back(prim_term(access, {make(Lambda::Lvar{.id = init})}, loc));
      kinds.push_back(Typeopt::value_kind(env, kept->type));
    } else {
      const T::expression* x = as<T::Overridden>(def)->exp;
      kinds.push_back(Typeopt::value_kind(x->exp_env, x->exp_type));
      terms.push_back(transl_exp(scopes, x));
    }
  }
  const Asttypes::mutable_flag mut = mutable_label ? Mutable : Immutable;
  // `{a = 1; b = 2}` with immutable labels becomes a constant block of tag 0; if b is mutable, the
  // block is built at each evaluation. Extension records are left out because they also need their
  // slot, which comes from a path.
  if (mut == Immutable && repres->kind != Types::Record_extension::kind_v) {
    if (auto cs = all_constants(terms)) {
      switch (repres->kind) {
        case Types::Record_regular::kind_v: return constant_block(0, std::move(*cs));
        case Types::Record_inlined::kind_v:
          return constant_block(as<Types::Record_inlined>(repres)->tag, std::move(*cs));
        case Types::Record_unboxed::kind_v:
          TAVIK_ASSERT(cs->size() == 1);
          // An unboxed record's constant is that of its one field, without a block.
          return constant_term((*cs)[0]);
        case Types::Record_float::kind_v: return float_array_constant(*cs);
        case Types::Record_extension::kind_v: break;
      }
    }
  }
  switch (repres->kind) {
    case Types::Record_regular::kind_v: return prim_term(makeblock(0, mut, kinds), terms, loc);
    case Types::Record_inlined::kind_v:
      return prim_term(makeblock(as<Types::Record_inlined>(repres)->tag, mut, kinds), terms, loc);
    case Types::Record_unboxed::kind_v:
      TAVIK_ASSERT(terms.size() == 1);
      return terms[0];
    case Types::Record_float::kind_v:
      // A float record is laid out as a float array, which is why its constant form above is a
      // float array too.
      return prim_term(
          make(Lambda::Pmakearray{.kind = Lambda::array_kind::Float_array, .mut = mut}), terms,
          loc);
    case Types::Record_extension::kind_v: {
      const lambda* slot = Lambda::transl_extension_path(
          loc, env, as<Types::Record_extension>(repres)->path);
      // The slot goes into field 0 and the label kinds move along with their terms, so reads
      // through block_position find the right field.
      return prim_term(makeblock(0, mut, generic_then(kinds)), slot_then(slot, terms), loc);
    }
  }
  Misc::fatal_error("Translcore.transl_record");
}

}  // namespace

// ---- Shared ----

const Lambda::structured_constant* extract_constant(const lambda* l) {
  // Reports a term that is not constant by an exception, where all_constants returns nullopt;
  // callers have to be ready to catch it.
  if (auto* c = dyn_as<Lambda::Lconst>(l)) return c->constant;
  throw Not_constant();
}

std::string extract_float(const Lambda::structured_constant* c) {
  // Gives the literal's text for a float constant. Any other constant, an integer included, is a
  // fatal error, so the caller must know the kind beforehand.
  if (auto* b = dyn_as<Lambda::Const_base>(c))
    if (auto* f = std::get_if<Asttypes::Const_float>(&b->constant)) return f->literal;
  Misc::fatal_error("Translcore.extract_float");
}

const Lambda::primitive* prim_fresh_oo_id() {
  return make(Lambda::Pccall{.prim = &fresh_oo_id_desc});
}

const lambda* update_field(const Debuginfo::scopes* scopes, const Debuginfo::scoped_location& loc,
                          const Ident::t* copy, const lambda* updates,
                          const Types::label_description* label,
                          const T::record_label_definition* def) {
  auto* given = dyn_as<T::Overridden>(def);
  // A kept field needs no write, because the duplicate already has its value; the chain built so
  // far is returned as it is.
  if (!given) return updates;
  const lambda* update = prim_term(field_update(label, given->exp),
                                   {make(Lambda::Lvar{.id = copy}), transl_exp(scopes, given->exp)}, loc);
  // The new write goes in front of the chain, so a field handled later is written earlier. The
  // chain's last element must be the term that the whole sequence returns.
  return make(Lambda::Lseq{.first = update, .second = updates});
}

const lambda* transl_record(const Debuginfo::scopes* scopes, const Location::t& source_loc,
                            const Env::t* env, const T::record_fields& fields,
                            const Types::record_representation* repres,
                            std::optional<const T::expression*> base) {
  const Debuginfo::scoped_location loc = of_location(scopes, source_loc);
  const auto size = static_cast<int64_t>(fields.size());
  // With a base record there are two ways. Below 256 labels the block is rebuilt, one read for
  // each kept field. From 256 on the base is duplicated and only the overridden fields are
  // written, which keeps the code short when few of many fields change. Without a base the record
  // is built from its fields whatever its size.
  if (!base || size < 256) {
    const Ident::t* init = Ident::create_local("init");
    const lambda* built = record_of_fields(scopes, loc, env, fields, repres, init);
    // Without a base nothing binds `init`, so no field may be a kept one.
    if (!base) return built;
    // Binding the base evaluates it once, before the new field values, however many kept fields
    // read from it.
    return make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                             .vkind = Lambda::Generic_value{},
                             .id = init,
                             .arg = transl_exp(scopes, *base),
                             .body = built});
  }
  const Ident::t* copy = Ident::create_local("newrecord");
  const lambda* updates = make(Lambda::Lvar{.id = copy});
  // Starts from the copy itself as the result and puts each write in front. With a and b
  // overridden in this order, the term is `copy.b <- y; copy.a <- x; copy`.
  for (const auto& [label, def] : fields) updates = update_field(scopes, loc, copy, updates, label, def);
  // The size counts labels only, so the slot of an extension record is not included; the
  // representation is passed along with it.
  const lambda* dup =
      prim_term(make(Lambda::Pduprecord{.repr = repres, .size = size}), {transl_exp(scopes, *base)}, loc);
  return make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                           .vkind = Lambda::Generic_value{},
                           .id = copy,
                           .arg = dup,
                           .body = updates});
}

const lambda* transl_extension_constructor(const Debuginfo::scopes* scopes, const Env::t* env,
                                           std::optional<const Path::t*> path,
                                           const T::extension_constructor* c) {
  // A given path is rewritten for display in the printing environment. With an empty environment
  // it is used as it stands.
  if (path && env != Env::empty())
    path = Printtyp::wrap_printing_env(
        true, env, [&] { return Printtyp::rewrite_double_underscore_paths(env, *path); });
  // This is the name stored in the constructor's block. An identifier E without a path gives `E`;
  // a path M.E gives `M.E`, or `P.M.E` when the code is compiled for package P.
  std::string name;
  if (!path)
    name = Ident::name(c->ext_id).str();
  else if (!Clflags::for_package)
    name = Path::name(*path);
  else
    name = Printf::sprintf("%s.%s", *Clflags::for_package, Path::name(*path));
  const Debuginfo::scoped_location loc = of_location(scopes, c->ext_loc);
  // A rebound constructor is another name for an existing one, so it uses that one's slot and so
  // keeps its identity. The name worked out above is not used in this case.
  if (auto* rebind = dyn_as<T::Text_rebind>(c->ext_kind))
    return Lambda::transl_extension_path(loc, env, rebind->path);
  const lambda* text = constant_term(make(Lambda::Const_base{
      .constant = Asttypes::Const_string{.text = name, .loc = c->ext_loc, .delimiter = std::nullopt}}));
  // The call runs each time the definition is evaluated, so evaluating one definition twice gives
  // two different constructors under the same name.
  const lambda* identity =
      prim_term(prim_fresh_oo_id(), {constant_term(Lambda::const_int(0))}, loc);
  // Field 0 of the block holds the name, field 1 the identity. No constant form is possible,
  // because the identity comes from a call.
  return prim_term(makeblock(Obj_object_tag, Immutable, std::nullopt), {text, identity}, loc);
}

void register_value_forms() {
  // Assigned in place, so the address that prim_fresh_oo_id returns stays the same.
  fresh_oo_id_desc = Primitive::simple("vesk_fresh_oo_id", 1, false);
  using K = T::expression_desc::kind_t;
  register_form(K::Texp_tuple, transl_tuple);
  register_form(K::Texp_construct, transl_construct);
  register_form(K::Texp_variant, transl_variant);
  register_form(K::Texp_array, transl_array);
  register_form(K::Texp_lazy, transl_lazy);
  register_form(K::Texp_extension_constructor, transl_extension_constructor_form);
  register_form(K::Texp_field, transl_field);
  register_form(K::Texp_setfield, transl_setfield);
  register_form(K::Texp_record, transl_record_form);
}

}  // namespace tavik::Translcore
