// Compiled interfaces for the tests of their format and of the store of loaded units: small
// signatures built with the types layer's builders (in its current arena), written by the
// library's own writer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/type_builder.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/misc_files.h"

namespace tavik::test::zqi_units {

namespace tb = test::types;

// A signature whose names all carry `tag`, so that two tags give two signatures:
//   val id<tag> : 'a -> 'a list          (the variable shared by both sides)
//   type t<tag> = A<tag> | B<tag> of int
//   val loop<tag> : 'b as ('b -> 'b)     (a cycle in the type graph)
//   module M<tag> : sig val x<tag> : int end
inline Types::signature sample(std::string_view tag) {
  std::string s(tag);
  Types::type_expr* a = tb::var("a");
  const Types::value_description* id = tb::value(tb::arrow(a, tb::constr("list", {a})));
  const Types::type_kind* variant = tb::make(Types::Type_variant{
      .cstrs = tb::list({tb::constructor("A" + s, tb::args_tuple({})),
                         tb::constructor("B" + s, tb::args_tuple({tb::constr("int")}))}),
      .repr = Types::variant_representation::Variant_regular});
  Types::type_expr* loop = tb::var("b");
  Types::Writable_node::set_desc(
      loop, Types::make_desc(Types::Tarrow{.label = tb::nolabel(),
                                           .arg = loop,
                                           .res = loop,
                                           .commu = Types::commu_ok}));
  const Types::module_type* inner = tb::make(Types::Mty_signature{
      .sig = tb::list<const Types::signature_item*>({tb::make(
          Types::Sig_value{.id = Ident::create_local("x" + s),
                           .decl = tb::value(tb::constr("int")),
                           .vis = Types::visibility::Vis_exported})})});
  return tb::list<const Types::signature_item*>({
      tb::make(Types::Sig_value{.id = Ident::create_local("id" + s),
                                .decl = id,
                                .vis = Types::visibility::Vis_exported}),
      tb::make(Types::Sig_type{.id = Ident::create_local("t" + s),
                               .decl = tb::type_decl({}, variant),
                               .rec = Types::rec_status::Rec_not,
                               .vis = Types::visibility::Vis_exported}),
      tb::make(Types::Sig_value{.id = Ident::create_local("loop" + s),
                                .decl = tb::value(loop),
                                .vis = Types::visibility::Vis_exported}),
      tb::make(Types::Sig_module{.id = Ident::create_local("M" + s),
                                 .presence = Types::module_presence::Mod_present,
                                 .decl = tb::module_decl(inner),
                                 .rec = Types::rec_status::Rec_not,
                                 .vis = Types::visibility::Vis_exported}),
  });
}

inline Zqi_format::zqi_infos infos(std::string unit, Types::signature sg,
                                   Zqi_format::crc_list crcs = {},
                                   std::vector<Zqi_format::pers_flags> flags = {}) {
  return {.unit_name = std::move(unit),
          .signature = sg,
          .crcs = std::move(crcs),
          .flags = std::move(flags)};
}

// Writes the interface to `file` through Zqi_format::output_zqi; the unit's own digest.
inline Digest::t write(const std::string& file, const Zqi_format::zqi_infos& i) {
  return Misc::output_to_file_via_temporary(
      file,
      [&](const std::string& temp, out_channel& oc) { return Zqi_format::output_zqi(temp, oc, i); },
      Open_binary);
}

}  // namespace tavik::test::zqi_units
