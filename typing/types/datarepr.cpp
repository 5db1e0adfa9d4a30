/*
 * Turns variant, record and extension declarations into the constructor and label descriptions
 * that the header describes. constructors_of_type and labels_of_type pick out the kind of
 * declaration and hand its parts to constructor_descrs and label_descrs, while extension_descr
 * handles one extension constructor. Both constructor routes pass through constructor_args, which
 * uses the free-variable walk to find existentials and to choose the parameters of an inline
 * record's declaration. The walk marks type nodes in place, so its marks must be gone before
 * another walk starts. init has to run before label_descrs, which reads dummy_label.
 */
#include "tavik/typing/types/datarepr.h"

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Datarepr {

using namespace Types;

// Both globals stay null until init runs.
type_expr* none = nullptr;
const label_description* dummy_label = nullptr;

namespace {

using Typing_arena::arena;

// Only an empty argument tuple counts: an inline record is never constant, even one without
// fields, and so it takes a block tag.
bool is_constant(const constructor_declaration* cd) {
  auto* tuple = dyn_as<Args_tuple>(cd->cd_args);
  return tuple && tuple->types.empty();
}

// The types of tuple arguments, or the field types of an inline record, in order.
arena_list<type_expr*> argument_types(const constructor_arguments* args) {
  if (auto* tuple = dyn_as<Args_tuple>(args)) return tuple->types;
  small_vector<type_expr*, 8> types;
  for (const label_declaration* ld : as<Args_record>(args)->labels) types.push_back(ld->ld_type);
  return arena().make_list(types);
}

// Wraps a list of types in one node, so that a single walk covers them all and a variable shared
// by two of them is found once.
type_expr* generic_tuple(arena_list<type_expr*> types) {
  return Btype::newgenty(make_desc(Ttuple{.types = types}));
}

// Marks in place (no visited table); the caller unmarks.
struct free_vars_walk {
  bool param;
  Btype::Node_set::t vars;

  // Collects into vars the variables reachable from ty. Recursion goes through every sub-type but
  // the last, which the loop takes over, so a long chain in last position does not deepen the
  // stack.
  void visit(type_expr* ty) {
    // A loop through the last sub-type: the rest of a field, the more of a row.
    while (ty) {
      check_stack();
      // An already marked node ends this branch, which keeps shared nodes from being walked twice
      // and lets the walk finish on cyclic types.
      if (!Btype::try_mark_node(ty)) return;
      type_expr* t = repr(ty);
      auto each = [this](type_expr* sub) { visit(sub); };
      ty = nullptr;
      if (t->desc->kind == Tvar::kind_v) {
        vars = Btype::Node_set::add(t, vars);
      } else if (auto* v = dyn_as<Tvariant>(t->desc)) {
        // The row's fields are walked first; a static row has no variable left to find, so the
        // walk ends there.
        Btype::iter_row(each, v->row);
        if (Btype::static_row(v->row)) return;
        type_expr* more = row_more(v->row);
        // With param set, the set receives the variant node t and not its row variable, and the
        // row variable is not visited from here. Otherwise the loop goes on into the row's
        // remainder, where an open row's variable is added as a plain Tvar.
        if (param && Btype::is_Tvar(more))
          vars = Btype::Node_set::add(t, vars);
        else
          ty = more;
      } else {
        ty = Btype::iter_type_expr_but_rest(each, t);
      }
    }
  }
};

}  // namespace

Btype::Node_set::t free_vars(type_expr* ty, bool param) {
  free_vars_walk walk{.param = param, .vars = {}};
  // Set up before the walk, so that the marks go when the function is left. Marks left behind
  // would make the next walk stop early on shared nodes and miss variables, and
  // constructor_existentials walks twice in a row over types that can share nodes.
  Btype::unmarking done{[&] { Btype::unmark_type(ty); }};
  walk.visit(ty);
  return walk.vars;
}

// The memo cell is made anew for each node, starting at Memo_empty, so two nodes for the same path
// do not share one.
type_expr* newgenconstr(const Path::t* path, arena_list<type_expr*> args) {
  return Btype::newgenty(
      make_desc(Tconstr{.path = path,
                        .args = args,
                        .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}

std::pair<arena_list<type_expr*>, arena_list<type_expr*>> constructor_existentials(
    const constructor_arguments* args, std::optional<type_expr*> res) {
  arena_list<type_expr*> types = argument_types(args);
  if (!res) return {types, {}};
  Btype::Node_set::t arg_vars = free_vars(generic_tuple(types));
  Btype::Node_set::t res_vars = free_vars(*res);
  // For arguments ('a, 'b) and a result that mentions only 'a, the difference leaves 'b as the one
  // existential.
  return {types, arena().make_list(Btype::elements(arg_vars.diff(res_vars)))};
}

std::tuple<arena_list<type_expr*>, arena_list<type_expr*>, std::optional<const type_declaration*>>
constructor_args(interned_string current_unit, Asttypes::private_flag priv,
                 const constructor_arguments* args, std::optional<type_expr*> res,
                 const Path::t* path, const record_representation* rep) {
  auto [types, existentials] = constructor_existentials(args, res);
  auto* record = dyn_as<Args_record>(args);
  if (!record) return {existentials, types, std::nullopt};
  // The parameters are all the variables of the fields, existentials included, since the record's
  // declaration must bind each one. They come in the set's order, not in field order. Passing true
  // makes an open variant node a parameter as a whole.
  arena_list<type_expr*> params =
      arena().make_list(Btype::elements(free_vars(generic_tuple(types), true)));
  int arity = static_cast<int>(params.size());
  const type_declaration* decl = arena().make(type_declaration{
      .type_params = params,
      .type_arity = arity,
      .type_kind = arena().make(Type_record{.labels = record->labels, .repr = rep}),
      .type_private = priv,
      .type_manifest = std::nullopt,
      .type_variance = arena().make_list(Variance::unknown_signature(true, arity)),
      .type_separability = arena().make_list(Separability::default_signature(arity)),
      .type_is_newtype = false,
      .type_expansion_scope = 0,
      .type_loc = Location::none,
      .type_attributes = {},
      .type_immediate = Type_immediacy::t::Unknown,
      .type_unboxed_default = false,
      .type_uid = Shape::Uid::mk(current_unit)});
  // The same params list serves as the declaration's parameters and as the node's arguments, so
  // the two match by position. The result is always one argument, whatever the number of fields.
  return {existentials, arena().make_list({newgenconstr(path, params)}), decl};
}

constructor_list constructor_descrs(interned_string current_unit, const Path::t* ty_path,
                                    const type_declaration* decl,
                                    arena_list<const constructor_declaration*> cstrs,
                                    variant_representation rep) {
  // One result node shared by every constructor that has no explicit result type.
  type_expr* ty_res = newgenconstr(ty_path, decl->type_params);
  int num_consts = 0;
  for (const constructor_declaration* cd : cstrs) num_consts += is_constant(cd);
  int num_nonconsts = static_cast<int>(cstrs.size()) - num_consts;
  bool unboxed = rep == variant_representation::Variant_unboxed;
  TAVIK_ASSERT(!unboxed || cstrs.size() <= 1);

  // Tags and block indexes go forwards; the arguments are described from the last constructor
  // to the first (the order inline-record uids and nodes are made in).
  size_t n = cstrs.size();
  // Constants and blocks are numbered separately. For A | B of int | C | D of {x : int}, the tags
  // are constant 0, block 0, constant 1, block 1, and both counts are 2. find_constr_by_tag
  // repeats this numbering and must change together with it.
  small_vector<const constructor_tag*, 8> tags;
  small_vector<int, 8> block;
  tags.reserve(n);
  block.reserve(n);
  int c = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    // Recorded before b moves on, so a non-constant constructor gets its own block number: the
    // example gives 0, 0, 1, 1. The entries of constants go unused, because only inline records
    // read the representation.
    block.push_back(b);
    if (unboxed)
      tags.push_back(constant_node<Tag_unboxed>());
    else if (is_constant(cstrs[i]))
      tags.push_back(arena().make(Tag_constant{.n = c++}));
    else
      tags.push_back(arena().make(Tag_block{.n = b++}));
  }
  // Filled with null pairs first, because the loop below writes the slots by index from the end
  // while the list stays in declaration order.
  constructor_list out(n, {nullptr, nullptr});
  // The test decrements i, so the body sees n-1 down to 0, and an empty list never enters it
  // despite the unsigned index.
  for (size_t i = n; i-- > 0;) {
    const constructor_declaration* cd = cstrs[i];
    // The cast gives both branches of the conditional a common pointer type.
    const record_representation* inline_rep =
        unboxed ? static_cast<const record_representation*>(
                      arena().make(Record_unboxed{.inlined = true}))
                : arena().make(Record_inlined{.tag = block[i]});
    auto [existentials, args, inlined] =
        constructor_args(current_unit, decl->type_private, cd->cd_args, cd->cd_res,
                         Path::dot(ty_path, Ident::name(cd->cd_id)), inline_rep);
    out[i] = {cd->cd_id,
              arena().make(constructor_description{.cdesc_name = Ident::name(cd->cd_id),
                                                   .cdesc_res = cd->cd_res ? *cd->cd_res : ty_res,
                                                   .cdesc_existentials = existentials,
                                                   .cdesc_args = args,
                                                   .cdesc_arity = static_cast<int>(args.size()),
                                                   .cdesc_tag = tags[i],
                                                   .cdesc_consts = num_consts,
                                                   .cdesc_nonconsts = num_nonconsts,
                                                   .cdesc_generalized = cd->cd_res.has_value(),
                                                   .cdesc_private = decl->type_private,
                                                   .cdesc_loc = cd->cd_loc,
                                                   .cdesc_attributes = cd->cd_attributes,
                                                   .cdesc_inlined = inlined,
                                                   .cdesc_uid = cd->cd_uid})};
  }
  return out;
}

// The counts are -1, as no list of constructors is at hand to count. The tag's constant flag comes
// from the computed arguments, so an inline record, with its one argument, is not constant. The
// tag and the inline record's representation carry the same path.
const constructor_description* extension_descr(interned_string current_unit,
                                               const Path::t* path_ext,
                                               const extension_constructor* ext) {
  type_expr* res = ext->ext_ret_type ? *ext->ext_ret_type
                                     : newgenconstr(ext->ext_type_path, ext->ext_type_params);
  auto [existentials, args, inlined] =
      constructor_args(current_unit, ext->ext_private, ext->ext_args, ext->ext_ret_type, path_ext,
                       arena().make(Record_extension{.path = path_ext}));
  return arena().make(constructor_description{
      .cdesc_name = Path::last(path_ext),
      .cdesc_res = res,
      .cdesc_existentials = existentials,
      .cdesc_args = args,
      .cdesc_arity = static_cast<int>(args.size()),
      .cdesc_tag = arena().make(Tag_extension{.path = path_ext, .constant = args.empty()}),
      .cdesc_consts = -1,
      .cdesc_nonconsts = -1,
      .cdesc_generalized = ext->ext_ret_type.has_value(),
      .cdesc_private = ext->ext_private,
      .cdesc_loc = ext->ext_loc,
      .cdesc_attributes = ext->ext_attributes,
      .cdesc_inlined = inlined,
      .cdesc_uid = ext->ext_uid});
}

label_list label_descrs(type_expr* ty_res, arena_list<const label_declaration*> lbls,
                        const record_representation* rep, Asttypes::private_flag priv) {
  // Made before the descriptions, since each of them points to it, and filled as they are created.
  // Once the loop ends, (*all)[d->ldesc_pos] is d for each label; before that, later slots still
  // hold dummy_label.
  auto* all = arena().make_array<const label_description*>(lbls.size());
  for (const label_description*& slot : *all) slot = dummy_label;
  label_list out;
  out.reserve(lbls.size());
  for (size_t i = 0; i < lbls.size(); ++i) {
    const label_declaration* ld = lbls[i];
    const label_description* d =
        arena().make(label_description{.ldesc_name = Ident::name(ld->ld_id),
                                       .ldesc_res = ty_res,
                                       .ldesc_arg = ld->ld_type,
                                       .ldesc_mut = ld->ld_mutable,
                                       .ldesc_pos = static_cast<int>(i),
                                       .ldesc_all = all,
                                       .ldesc_repres = rep,
                                       .ldesc_private = priv,
                                       .ldesc_loc = ld->ld_loc,
                                       .ldesc_attributes = ld->ld_attributes,
                                       .ldesc_uid = ld->ld_uid});
    (*all)[i] = d;
    out.emplace_back(ld->ld_id, d);
  }
  return out;
}

constructor_list constructors_of_type(interned_string current_unit, const Path::t* ty_path,
                                      const type_declaration* decl) {
  auto* variant = dyn_as<Type_variant>(decl->type_kind);
  if (!variant) return {};
  return constructor_descrs(current_unit, ty_path, decl, variant->cstrs, variant->repr);
}

label_list labels_of_type(const Path::t* ty_path, const type_declaration* decl) {
  auto* record = dyn_as<Type_record>(decl->type_kind);
  if (!record) return {};
  // The result node is built once, so all labels of the record share it.
  return label_descrs(newgenconstr(ty_path, decl->type_params), record->labels, record->repr,
                      decl->type_private);
}

// Counts constants and blocks again in declaration order. Looking for block 1 in A | B of int | C
// | D of {x : int}, it passes B at b = 0 and returns D at b = 1.
const constructor_declaration* find_constr_by_tag(
    const constructor_tag* tag, arena_list<const constructor_declaration*> cstrs) {
  int c = 0, b = 0;
  for (const constructor_declaration* cd : cstrs) {
    if (is_constant(cd)) {
      auto* k = dyn_as<Tag_constant>(tag);
      if (k && k->n == c) return cd;
      ++c;
    } else {
      auto* k = dyn_as<Tag_block>(tag);
      // An unboxed tag carries no number and matches the first non-constant constructor. An
      // extension tag matches nothing here and ends in the throw.
      if ((k && k->n == b) || tag->kind == Tag_unboxed::kind_v) return cd;
      ++b;
    }
  }
  throw Constr_not_found();
}

void init() {
  // While this scope lives, arena() yields the process arena, so the placeholder label and its
  // empty array are allocated there.
  Typing_arena::scope in_process(Typing_arena::process());
  // Must come before dummy_label, which stores the pointer as both its result and its argument
  // type.
  none = Writable_node::create(make_desc(Ttuple{.types = {}}), -1, Ident::highest_scope, -1);
  dummy_label =
      arena().make(label_description{.ldesc_name = interned_string(""),
                                     .ldesc_res = none,
                                     .ldesc_arg = none,
                                     .ldesc_mut = Asttypes::mutable_flag::Immutable,
                                     .ldesc_pos = -1,
                                     .ldesc_all = arena().make_array<const label_description*>(0),
                                     .ldesc_repres = constant_node<Record_regular>(),
                                     .ldesc_private = Asttypes::private_flag::Public,
                                     .ldesc_loc = Location::none,
                                     .ldesc_attributes = {},
                                     .ldesc_uid = Shape::Uid::internal});
}

}  // namespace tavik::Datarepr
