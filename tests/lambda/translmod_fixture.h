// Compilation units typed from source and translated by module translation, printed as terms;
// a compiled interface of the recursive-module run-time library on the load path, whose two
// values print by name.
#pragma once

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/lambda/translmod.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/lambda/term_fixture.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/load_path.h"

namespace tavik::test {

class Translmod_fixture : public Term_fixture {
 protected:
  void SetUp() override {
    Term_fixture::SetUp();
    namespace tb = test::types;
    std::vector<const Types::signature_item*> items;
    for (std::string_view name : {"init_mod", "update_mod"})
      items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                                .decl = tb::value(tb::constr("int")),
                                                .vis = Types::visibility::Vis_exported}));
    zqi_units::write(dir_.path() + "/veskinternalMod.zqi",
                     zqi_units::infos("VeskinternalMod", arena_.make_list(items)));
    Load_path::init({dir_.path()});
    env_ = Typemod::initial_env(Location::none, true, std::nullopt, {});
  }
  void TearDown() override {
    Load_path::init({});
    Term_fixture::TearDown();
  }

  static Parsetree::structure parse_structure(std::string_view text) {
    Location::input_name = "a.qx";
    Lexing::lexbuf lb = Lexing::from_string(std::string(text));
    Location::init(lb, "a.qx");
    return Parse::implementation(lb);
  }
  // The structure typed in the initial environment.
  const Typedtree::structure* typed(std::string_view source) {
    return Typemod::type_structure(false, false, std::nullopt, env_, parse_structure(source)).str;
  }
  // The coercion of the structure to the interface written in `intf`.
  const Typedtree::module_coercion* coercion_to(const Typedtree::structure* str,
                                                std::string_view intf) {
    const Typedtree::signature* sig = Typemod::transl_signature(env_, parse_interface(intf));
    return Includemod::signatures(env_, Includemod::mark::Neither, str->str_type, sig->sig_type);
  }
  const Typedtree::module_coercion* identity() {
    return constant_node<Typedtree::Coerce_identity>();
  }

  // The structure with its last item, an include, made an open of the same module.
  const Typedtree::structure* opened(std::string_view source) {
    const Typedtree::structure* s = typed(source);
    std::vector<const Typedtree::structure_item*> items(s->str_items.begin(), s->str_items.end());
    const Typedtree::include_declaration* incl = as<Typedtree::Tstr_include>(items.back()->str_desc)->decl;
    Typedtree::structure_item open = *items.back();
    open.str_desc = arena_.make(Typedtree::Tstr_open{.decl = arena_.make(Typedtree::open_declaration{
                                                 .open_expr = incl->incl_mod,
                                                 .open_bound_items = incl->incl_type,
                                                 .open_override = Asttypes::override_flag::Fresh,
                                                 .open_env = env_,
                                                 .open_loc = incl->incl_loc,
                                                 .open_attributes = {}})});
    items.back() = arena_.make(std::move(open));
    Typedtree::structure copy = *s;
    copy.str_items = arena_.make_list(items);
    return arena_.make(std::move(copy));
  }
  // The printed term, the run-time library's values by name.
  static std::string mod_shown(const Lambda::lambda* l) {
    const std::string term = shown(l);
    static const std::regex field(R"(\(field ([01]) \(global VeskinternalMod!\)\))");
    return std::regex_replace(std::regex_replace(term, std::regex(R"(\(field 0 \(global VeskinternalMod!\)\))"), "init_mod"),
                              std::regex(R"(\(field 1 \(global VeskinternalMod!\)\))"), "update_mod");
  }
  // The unit "Foo" made of that source, translated without an interface.
  Lambda::program unit(std::string_view source) {
    return Translmod::transl_implementation("Foo", typed(source), identity());
  }
  std::string unit_code(std::string_view source) { return mod_shown(unit(source).code); }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  temp_dir dir_;
  const Env::t* env_ = nullptr;
};

}  // namespace tavik::test
