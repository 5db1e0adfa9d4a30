// A compiled interface of the object run-time library written to a test directory, and terms
// printed with that library's values by name.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/type_builder.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::test::oo_runtime {

inline constexpr std::string_view names[] = {
    "create_table", "init_class", "make_class", "make_class_store", "lookup_tables",
    "new_variable", "get_variable", "new_methods_variables", "get_method_labels",
    "get_method_label", "get_method", "set_method", "set_methods", "add_initializer",
    "inherits", "narrow", "widen", "create_object_opt", "create_object_and_run_initializers",
    "run_initializers_opt", "copy"};

// Writes dir/veskinternalOO.zqi; the directory must then be on the load path.
inline void write_interface(const std::string& dir) {
  namespace tb = test::types;
  std::vector<const Types::signature_item*> items;
  for (std::string_view name : names)
    items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                              .decl = tb::value(tb::constr("int")),
                                              .vis = Types::visibility::Vis_exported}));
  zqi_units::write(dir + "/veskinternalOO.zqi",
                   zqi_units::infos("VeskinternalOO", Typing_arena::arena().make_list(items)));
}

// The printed term with each read of the library's fields replaced by the value's name.
inline std::string named(const std::string& term) {
  static const std::regex field(R"(\(field ([0-9]+)\s+\(global VeskinternalOO!\)\))");
  std::string out;
  size_t pos = 0;
  for (std::sregex_iterator it(term.begin(), term.end(), field), end; it != end; ++it) {
    out += term.substr(pos, it->position() - pos) + std::string(names[std::stoi((*it)[1])]);
    pos = it->position() + it->length();
  }
  return out + term.substr(pos);
}

}  // namespace tavik::test::oo_runtime
