/*
 * Parses source text, types its items one after another with the declaration typer, and gathers
 * the resulting signature items. Both kinds of source are first reduced to one common view, so a
 * single loop types them, and each item is typed in the environment that the item before it
 * returned. The printing entry point runs that loop inside a wrapper that turns a raised error
 * into report text, while direct callers of the loop receive the exception itself.
 */
#include "tests/support/typedecl_source.h"

#include <exception>
#include <stdexcept>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik::test::typedecl_source {

namespace P = Parsetree;

namespace {

// One declaration item, of an interface or a structure.
struct item_view {
  Location::t loc;
  // Points into the parse tree's own list, not a copy. A view is filled by one branch of view_of,
  // so at most one of types, typext, exception and value is set.
  const P::type_declaration* const* types = nullptr;  // with types_count and rec
  size_t types_count = 0;
  Asttypes::rec_flag rec = Asttypes::rec_flag::Rec;
  const P::type_extension* typext = nullptr;
  const P::type_exception* exception = nullptr;
  const P::value_description* value = nullptr;
};

// An item of another kind throws here, which lets type_items treat whatever is not types, typext
// or exception as a value without testing for it.
item_view view_of(const P::signature_item* item) {
  item_view v{.loc = item->psig_loc};
  const P::signature_item_desc* d = item->psig_desc;
  if (const auto* t = dyn_as<P::Psig_type>(d)) {
    v.types = t->decls.begin();
    v.types_count = t->decls.size();
    v.rec = t->rec;
  } else if (const auto* x = dyn_as<P::Psig_typext>(d)) {
    v.typext = x->decl;
  } else if (const auto* e = dyn_as<P::Psig_exception>(d)) {
    v.exception = e->decl;
  } else if (const auto* val = dyn_as<P::Psig_value>(d)) {
    v.value = val->decl;
  } else {
    throw std::invalid_argument("typed: only types, extensions, exceptions and values");
  }
  return v;
}

// Same mapping for structure items, except that the value slot is filled from a primitive: a
// structure's externals are accepted, its let bindings are not.
item_view view_of(const P::structure_item* item) {
  item_view v{.loc = item->pstr_loc};
  const P::structure_item_desc* d = item->pstr_desc;
  if (const auto* t = dyn_as<P::Pstr_type>(d)) {
    v.types = t->decls.begin();
    v.types_count = t->decls.size();
    v.rec = t->rec;
  } else if (const auto* x = dyn_as<P::Pstr_typext>(d)) {
    v.typext = x->decl;
  } else if (const auto* e = dyn_as<P::Pstr_exception>(d)) {
    v.exception = e->decl;
  } else if (const auto* val = dyn_as<P::Pstr_primitive>(d)) {
    v.value = val->decl;
  } else {
    throw std::invalid_argument("typed: only types, extensions, exceptions and externals");
  }
  return v;
}

// Sets the global input name as well as the buffer's, so that locations and reports speak of the
// same file as for an interface.
P::structure parse_structure(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return Parse::implementation(lb);
}

}  // namespace

typed_items type_items(std::string_view source, const options& o) {
  Arena& arena = Typing_arena::current();
  typed_items out;
  const Env::t* env = Env::initial_safe_string();
  if (!o.structure) env = Env::in_signature(true, env);
  // Every item is viewed before the first is typed, so an unsupported item anywhere in the source
  // throws before any declaration is typed.
  std::vector<item_view> views;
  if (o.structure)
    for (const P::structure_item* item : parse_structure(source)) views.push_back(view_of(item));
  else
    for (const P::signature_item* item : parse_interface(source)) views.push_back(view_of(item));
  for (const item_view& v : views) {
    if (v.types) {
      std::vector<const P::type_declaration*> sdecls(v.types, v.types + v.types_count);
      auto [decls, env2] = Typedecl::transl_type_decl(env, v.rec, sdecls);
      env = env2;
      // Row companions stand alone, as module typing lists them.
      bool first = true;
      for (size_t i = 0; i < decls.size(); ++i) {
        Types::rec_status rs = Types::rec_status::Rec_not;
        // For a recursive group a and b this gives Rec_first, then Rec_next. A row companion
        // listed before a gets Rec_not and leaves first untouched, so a is still Rec_first. In a
        // nonrec group every declaration stays Rec_not.
        if (v.rec == Asttypes::rec_flag::Rec &&
            !Btype::is_row_name(Ident::name(decls[i]->typ_id).view())) {
          rs = first ? Types::rec_status::Rec_first : Types::rec_status::Rec_next;
          first = false;
        }
        out.items.push_back(arena.make(Types::Sig_type{
            .id = decls[i]->typ_id, .decl = decls[i]->typ_type, .rec = rs, .vis = {}}));
        out.type_decls.push_back(decls[i]);
      }
    } else if (v.typext) {
      auto [ext, env2] = Typedecl::transl_type_extension(o.structure, env, v.loc, v.typext);
      env = env2;
      // The constructors of one extension form a run: with A, B and C, A is Ext_first and the
      // other two are Ext_next.
      bool first = true;
      for (const Typedtree::extension_constructor* c : ext->tyext_constructors) {
        out.items.push_back(arena.make(Types::Sig_typext{
            .id = c->ext_id,
            .ext = c->ext_type,
            .status = first ? Types::ext_status::Ext_first : Types::ext_status::Ext_next,
            .vis = {}}));
        first = false;
      }
    } else if (v.exception) {
      auto [exn, env2] = Typedecl::transl_type_exception(env, v.exception);
      env = env2;
      out.items.push_back(arena.make(Types::Sig_typext{.id = exn->tyexn_constructor->ext_id,
                                                       .ext = exn->tyexn_constructor->ext_type,
                                                       .status = Types::ext_status::Ext_exception,
                                                       .vis = {}}));
    } else {
      auto [vd, env2] = Typedecl::transl_value_decl(env, v.value->pval_loc, v.value);
      env = env2;
      out.items.push_back(
          arena.make(Types::Sig_value{.id = vd->val_id, .decl = vd->val_val, .vis = {}}));
    }
  }
  out.env = env;
  return out;
}

std::string typed(std::string_view source, const options& o) {
  Printtyp::reset();  // each call stands for a compilation of its own
  // A throw while typing or printing leaves the lambda before its return, so a partly printed
  // signature never reaches the result.
  return outcome_of([&] {
    typed_items t = type_items(source, o);
    std::string sig;
    Format::formatter f(sig);
    // Names are printed relative to the initial environment, not to t.env, which holds the
    // declarations just typed.
    Printtyp::wrap_printing_env(false, Env::initial_safe_string(), [&] {
      Printtyp::signature(f, Typing_arena::current().make_list(t.items));
    });
    // The return value is taken before f is destroyed, so pending text has to be flushed into sig
    // first.
    Format::pp_print_flush(f);
    return sig;
  });
}

// The loop runs on after a match, so of two types with the same name the later wins. The result is
// null when no type item has the name; values and extensions are not considered.
const Types::type_declaration* decl_of(const typed_items& t, std::string_view name) {
  const Types::type_declaration* found = nullptr;
  for (const Types::signature_item* item : t.items)
    if (const auto* s = dyn_as<Types::Sig_type>(item); s && Ident::name(s->id).view() == name)
      found = s->decl;
  return found;
}

}  // namespace tavik::test::typedecl_source
