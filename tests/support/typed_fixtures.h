// Typed artefacts for tests: small typed trees built with the library's constructors (in the
// types layer's current arena, against the predefined environment only), typed-tree files written
// by the library's own writers, and real leaves of the types layer for generated typed trees.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/misc_files.h"

namespace tavik::test::typed_fixtures {

namespace tb = test::types;
namespace T = Typedtree;

// Supplies hand-made inputs for tests of code that reads typed trees, without running a type
// checker. let_int and val_int build a complete tree with one item, infos puts a tree in the
// record of a typed-tree file, and write stores that record on disk. Separately, leaves keeps
// pools of types-layer objects and registers them with a sampler that generates larger trees. The
// trees and most leaves point into the current typing arena, the one the type builders use, so
// that arena must outlive them.
inline Arena& arena() { return Typing_arena::current(); }

// ---- Small typed trees ----

inline Asttypes::loc<const Longident::t*> lid(std::string_view name, const Location::t& loc) {
  // The text is parsed, so a dotted name becomes a qualified identifier; the one location covers
  // all of it.
  return {Longident::parse(arena(), name), loc};
}

// `x : int` as a typed type expression.
inline const T::core_type* int_type(const Env::t* env, const Location::t& loc) {
  // The description records what was written, the type what it means. Both are taken from Predef
  // so that they agree, and code that compares the node with the predefined int finds the same
  // pointer.
  return arena().make(T::core_type{
      .ctyp_desc = arena().make(
          T::Ttyp_constr{.path = Predef::path_int, .lid = lid("int", loc), .args = {}}),
      .ctyp_type = Predef::type_int,
      .ctyp_env = env,
      .ctyp_loc = loc,
      .ctyp_attributes = {}});
}

// `let <name> = <n>`, typed in `env`; its signature item is `val <name> : int`.
inline const T::structure* let_int(const Env::t* env, std::string_view name, int64_t n,
                                   const Location::t& loc = Location::in_file("fixture.qx")) {
  // One identifier serves both the pattern and the signature item below. A second create_local
  // with the same name would have another stamp, and the signature would then describe a different
  // value.
  const Ident::t* id = Ident::create_local(name);
  const T::pattern* pat = arena().make(T::pattern{
      .pat_desc = arena().make(T::Tpat_var{.id = id, .name = {arena().make_string(name), loc}}),
      .pat_loc = loc,
      .pat_extra = {},
      .pat_type = Predef::type_int,
      .pat_env = env,
      .pat_attributes = {}});
  const T::expression* exp = arena().make(T::expression{
      .exp_desc = arena().make(T::Texp_constant{.value = Asttypes::Const_int{n}}),
      .exp_loc = loc,
      .exp_extra = {},
      .exp_type = Predef::type_int,
      .exp_env = env,
      .exp_attributes = {}});
  const T::value_binding* vb = arena().make(
      T::value_binding{.vb_pat = pat, .vb_expr = exp, .vb_attributes = {}, .vb_loc = loc});
  const T::structure_item* item = arena().make(T::structure_item{
      .str_desc = arena().make(T::Tstr_value{.rec = Asttypes::rec_flag::Nonrec,
                                             .bindings = arena().make_list({vb})}),
      .str_loc = loc,
      .str_env = env});
  // The types-layer view of the binding. Its type is the same Predef node as in the pattern and
  // the expression, so the three cannot drift apart.
  const Types::signature_item* sig = arena().make(
      Types::Sig_value{.id = id,
                       .decl = tb::value(Predef::type_int),
                       .vis = Types::visibility::Vis_exported});
  // The final environment is env as passed in: the new name is not added, so a test that wants to
  // look it up there must extend the environment itself.
  return arena().make(T::structure{.str_items = arena().make_list({item}),
                                   .str_type = arena().make_list({sig}),
                                   .str_final_env = env});
}

// `val <name> : int`, typed in `env`.
inline const T::signature* val_int(const Env::t* env, std::string_view name,
                                   const Location::t& loc = Location::in_file("fixture.qxi")) {
  // The identifier and the value description are each made once and shared by the typed item and
  // the types-layer signature, as a reader may follow either route to the value.
  const Ident::t* id = Ident::create_local(name);
  const Types::value_description* vd = tb::value(Predef::type_int);
  // The empty primitive list makes this a plain val rather than an external.
  const T::value_description* decl = arena().make(T::value_description{
      .val_id = id,
      .val_name = {arena().make_string(name), loc},
      .val_desc = int_type(env, loc),
      .val_val = vd,
      .val_prim = {},
      .val_loc = loc,
      .val_attributes = {}});
  const T::signature_item* item = arena().make(T::signature_item{
      .sig_desc = arena().make(T::Tsig_value{.decl = decl}), .sig_env = env, .sig_loc = loc});
  const Types::signature_item* sig = arena().make(
      Types::Sig_value{.id = id, .decl = vd, .vis = Types::visibility::Vis_exported});
  return arena().make(T::signature{.sig_items = arena().make_list({item}),
                                   .sig_type = arena().make_list({sig}),
                                   .sig_final_env = env});
}

// ---- Typed-tree files ----

// A record holding `annots`, with plain values in the other fields (no uid table: the value 0).
inline Zqt_format::zqt_infos infos(std::string module_name, Zqt_format::binary_annots annots,
                                   const Env::t* initial_env) {
  // The arguments and the build directory are fixed text, so the record does not depend on the
  // machine or directory the test runs in. It is returned by value, which lets a test change
  // single fields, such as the source file or a digest, before passing it to write.
  return {.module_name = std::move(module_name),
          .annots = std::move(annots),
          .value_dependencies = {},
          .comments = {},
          .args = {"tavikc", "-bin-annot"},
          .source_file = std::nullopt,
          .build_dir = "/build",
          .load_path = {},
          .source_digest = std::nullopt,
          .initial_env = initial_env,
          .imports = {},
          .interface_digest = std::nullopt,
          .use_summaries = true,
          .uid_to_loc = Obj::t::of_int(0),
          .impl_shape = std::nullopt};
}

// Writes `file` through the library's writers: the compiled interface first when one is given,
// then the typed tree.
inline void write(const std::string& file, const Zqt_format::zqt_infos& i,
                  const std::optional<Zqi_format::zqi_infos>& zqi = std::nullopt) {
  // The callback writes to a temporary file that takes the place of the target afterwards, so a
  // failed write does not leave a half-written file under the final name.
  Misc::output_to_file_via_temporary(
      file,
      [&](const std::string& temp, out_channel& oc) {
        // The interface writer gets the temporary name because that is the file open behind oc at
        // this moment. The order matters: a reader of a combined file meets the interface first
        // and the typed tree after it.
        if (zqi) Zqi_format::output_zqi(temp, oc, *zqi);
        Zqt_format::output_zqt(oc, i);
      },
      Open_binary);
}

// ---- Leaves of the types layer for generated typed trees ----

// A few real objects of every types-layer (and parse-tree) type a typed tree points to, built
// with the library's constructors, handed out in turn: a generated tree shares them, as trees
// typed by the typers share type nodes and declarations. Type nodes include a variable shared
// by several nodes and a cycle.
class leaves {
 public:
  // The pools are filled in order of dependence: later ones index into earlier ones, such as
  // types_[1], values_[0], repres_[0] and sig_items_[0]. Moving an assignment above the pool it
  // reads would index an empty vector.
  explicit leaves(const Env::t* env) {
    using Types::type_expr;
    type_expr* a = tb::var("a");
    // An arrow cannot name itself while it is being built, so the node starts as a variable and
    // its description is then replaced by an arrow whose argument and result are both that node.
    // Do not pass it to show, which would not return.
    type_expr* loop = tb::var("l");
    Types::Writable_node::set_desc(
        loop, Types::make_desc(Types::Tarrow{
                  .label = tb::nolabel(), .arg = loop, .res = loop, .commu = Types::commu_ok}));
    // Positions matter below: 0 is the variable a, 1 a list of it, 2 the arrow from a to int, 3
    // the cycle and 4 int.
    types_ = {a, tb::constr("list", {a}), tb::arrow(a, Predef::type_int), loop, Predef::type_int};
    // An open row whose tag A carries the variable a; the second row is closed and has no tags, so
    // both settings of the closed flag occur.
    const Types::row_desc* row = tb::row(
        {{"A", tb::make(Types::RFpresent{.type = types_[0]})}}, tb::var(), false);
    rows_ = {row, tb::row({}, tb::var(), true)};
    const Types::class_signature* csig = tb::class_sig(tb::var(), tb::var(), {}, {});
    class_sigs_ = {csig};
    const Types::class_type* cty = tb::make(Types::Cty_signature{.sign = csig});
    class_types_ = {cty};
    class_decls_ = {tb::class_decl({a}, cty, tb::path("C"), std::nullopt)};
    class_type_decls_ = {tb::class_type_decl({a}, cty, tb::path("CT"))};
    // One abstract type with a parameter and one abbreviation of int without any.
    type_decls_ = {tb::type_decl({a}), tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                                     Predef::type_int)};
    values_ = {tb::value(types_[2]), tb::value(a)};
    extensions_ = {tb::extension(tb::path("M.ext"), {}, tb::args_tuple({a}))};
    // The two shapes of a list: a block holding an element and the rest, and a constant. Blocks
    // and constants are numbered separately, so both tags can be 0.
    constructors_ = {
        tb::cstr_description(tb::make(Types::Tag_block{.n = 0}), types_[1], {a, types_[1]}),
        tb::cstr_description(tb::make(Types::Tag_constant{.n = 0}), types_[1], {})};
    repres_ = {constant_node<Types::Record_regular>()};
    // Each label description points to the array of all labels of its record, itself included. The
    // array therefore has to exist before the labels, and the loop fills its slots: 0 is x, 1 is
    // y, and ldesc_pos equals the slot.
    auto* all = arena().make_array<const Types::label_description*>(2);
    for (int i = 0; i < 2; ++i)
      (*all)[i] = tb::make(Types::label_description{.ldesc_name = interned_string(i ? "y" : "x"),
                                                    .ldesc_res = types_[1],
                                                    .ldesc_arg = a,
                                                    .ldesc_mut = Asttypes::mutable_flag::Mutable,
                                                    .ldesc_pos = i,
                                                    .ldesc_all = all,
                                                    .ldesc_repres = repres_[0],
                                                    .ldesc_private = Asttypes::private_flag::Public,
                                                    .ldesc_loc = Location::none,
                                                    .ldesc_attributes = {},
                                                    .ldesc_uid = Shape::Uid::internal});
    labels_ = {(*all)[0], (*all)[1]};
    sig_items_ = {tb::make(Types::Sig_value{
        .id = Ident::create_local("v"), .decl = values_[0], .vis = Types::visibility::Vis_exported})};
    // One module type with its signature written out, holding the value v, and one that is only a
    // name.
    module_types_ = {tb::make(Types::Mty_signature{.sig = arena().make_list({sig_items_[0]})}),
                     tb::make(Types::Mty_ident{.path = tb::path("S")})};
    // Primitives are owned by this object, not by the arena, so pointers to them handed out by the
    // sampler are valid only while the object lives.
    prims_.push_back(std::make_unique<Primitive::description>(Primitive::simple("%identity", 1, false)));
    const Location::t at = Location::in_file("leaf.qx");
    attributes_ = {Ast_helper::Attribute::mk(
        {.txt = arena().make_string("leaf"), .loc = at},
        arena().make(Parsetree::Payload_structure{.items = {}}), {.loc = at})};
    patterns_ = {Ast_helper::Pattern::any({.loc = at})};
    // Adding a value yields a new environment and leaves env as it was, so the pool holds two that
    // differ by w.
    envs_ = {env, Env::add_value(Ident::create_local("w"), values_[1], env)};
  }

  // Gives the sampler every kind of leaf.
  template <class Sampler>
  void provide_to(Sampler& s) {
    // Registers callbacks that refer to the pools in place. This object must therefore stay alive,
    // and at the same address, for as long as the sampler may draw from it.
    give(s, types_);
    give(s, rows_);
    give(s, class_sigs_);
    give(s, class_types_);
    give(s, class_decls_);
    give(s, class_type_decls_);
    give(s, type_decls_);
    give(s, values_);
    give(s, extensions_);
    give(s, constructors_);
    give(s, repres_);
    give(s, labels_);
    give(s, sig_items_);
    give(s, module_types_);
    give(s, attributes_);
    give(s, patterns_);
    give(s, envs_);
    // This pool holds owning pointers, which give does not accept, so it is registered by hand.
    // With a single entry there is no turn to keep.
    s.template provide<const Primitive::description>(
        [this] { return prims_[0].get(); });
  }

  // In the order set by the constructor, so a test can pick a certain node, for example types()[3]
  // for the cycle.
  const std::vector<Types::type_expr*>& types() const { return types_; }
  const std::vector<const Types::row_desc*>& rows() const { return rows_; }

 private:
  template <class Sampler, class P>
  static void give(Sampler& s, const std::vector<P*>& pool) {
    // The position is held through a shared pointer so that copies of the callback go on from one
    // common count instead of each starting its own.
    auto next = std::make_shared<size_t>(0);
    // P keeps its const, so a pool of pointers to const registers under the const type. With five
    // entries the draws run 0 to 4, then 5 % 5 gives 0 again. The pool must not be empty, since
    // the remainder by zero is undefined; the constructor puts at least one entry in each.
    s.template provide<P>([&pool, next] { return pool[(*next)++ % pool.size()]; });
  }

  // The one pool of pointers to non-const objects, since type nodes are passed around as mutable
  // throughout the types layer.
  std::vector<Types::type_expr*> types_;
  std::vector<const Types::row_desc*> rows_;
  std::vector<const Types::class_signature*> class_sigs_;
  std::vector<const Types::class_type*> class_types_;
  std::vector<const Types::class_declaration*> class_decls_;
  std::vector<const Types::class_type_declaration*> class_type_decls_;
  std::vector<const Types::type_declaration*> type_decls_;
  std::vector<const Types::value_description*> values_;
  std::vector<const Types::extension_constructor*> extensions_;
  std::vector<const Types::constructor_description*> constructors_;
  std::vector<const Types::record_representation*> repres_;
  std::vector<const Types::label_description*> labels_;
  std::vector<const Types::signature_item*> sig_items_;
  std::vector<const Types::module_type*> module_types_;
  std::vector<std::unique_ptr<Primitive::description>> prims_;
  std::vector<const Parsetree::attribute*> attributes_;
  std::vector<const Parsetree::pattern*> patterns_;
  // The first entry is the caller's own environment, which this object does not own.
  std::vector<const Env::t*> envs_;
};

}  // namespace tavik::test::typed_fixtures
