/*
 * Gives tests small ways to go from source text to types and environments, and from types and
 * errors back to text. The declare functions parse an interface and fold its items into an
 * environment with a simplified typer of their own, which throws std::invalid_argument for forms
 * it does not cover. The other half captures output: printers write to a local string, and the
 * global warning formatter is redirected while a piece of work runs, so that warnings, error
 * reports and results can be joined into one string.
 */
#include "tests/support/typing_source.h"

#include "tests/support/type_builder.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik::test {

namespace P = Parsetree;
using Types::type_expr;

namespace {

// Copies the text into a string of its own for the lexer, and sets the global input name together
// with the buffer's positions so that both name the same file.
Lexing::lexbuf lexbuf_of(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return lb;
}

Arena& arena() { return Typing_arena::current(); }

// The kind of a declaration: its constructors' arguments and labels' types translated as the
// manifest is.
const Types::type_kind* transl_kind(const Env::t* env, const P::type_kind* k,
                                    std::vector<type_expr*>& translated) {
  // Every type translated for the kind is also recorded in translated, because the caller can
  // generalise only after it has left the deeper level.
  auto transl = [&](const P::core_type* t) {
    type_expr* ty = Typetexp::transl_simple_type(env, std::nullopt, true, t)->ctyp_type;
    translated.push_back(ty);
    return ty;
  };
  auto labels = [&](arena_list<const P::label_declaration*> sl) {
    std::vector<const Types::label_declaration*> out;
    for (const P::label_declaration* l : sl)
      out.push_back(arena().make(Types::label_declaration{
          .ld_id = Ident::create_local(l->pld_name.txt.view()),
          .ld_mutable = l->pld_mutable,
          .ld_type = transl(l->pld_type),
          .ld_loc = l->pld_loc,
          .ld_attributes = {},
          .ld_uid = Shape::Uid::internal}));
    return arena().make_list(out);
  };
  switch (k->kind) {
    case P::Ptype_abstract::kind_v: return constant_node<Types::Type_abstract>();
    case P::Ptype_open::kind_v: return constant_node<Types::Type_open>();
    case P::Ptype_record::kind_v:
      return arena().make(Types::Type_record{.labels = labels(as<P::Ptype_record>(k)->labels),
                                             .repr = constant_node<Types::Record_regular>()});
    case P::Ptype_variant::kind_v: {
      std::vector<const Types::constructor_declaration*> cstrs;
      for (const P::constructor_declaration* c : as<P::Ptype_variant>(k)->constructors) {
        const Types::constructor_arguments* args;
        // Inline record arguments go through the same labels helper as a record type, so their
        // field types are recorded for generalisation too.
        if (auto* r = dyn_as<P::Pcstr_record>(c->pcd_args)) {
          args = arena().make(Types::Args_record{.labels = labels(r->labels)});
        } else {
          std::vector<type_expr*> tys;
          for (const P::core_type* t : as<P::Pcstr_tuple>(c->pcd_args)->types)
            tys.push_back(transl(t));
          args = arena().make(Types::Args_tuple{.types = arena().make_list(tys)});
        }
        cstrs.push_back(arena().make(Types::constructor_declaration{
            .cd_id = Ident::create_local(c->pcd_name.txt.view()),
            .cd_args = args,
            .cd_res = std::nullopt,
            .cd_loc = c->pcd_loc,
            .cd_attributes = {},
            .cd_uid = Shape::Uid::internal}));
      }
      return arena().make(Types::Type_variant{.cstrs = arena().make_list(cstrs),
                                              .repr = Types::variant_representation::Variant_regular});
    }
  }
  Layout::bad_kind();
}

// One declaration typed as the declaration typer types it: parameters, then the constraints,
// then the manifest and the kind, all one level deeper, generalised afterwards. The type may
// refer to itself: it is bound to id, abstract, while its own parts are translated.
const Types::type_declaration* transl_declaration(
    const Env::t* env, const Ident::t* id, const P::type_parameters& sparams,
    arena_list<std::tuple<const P::core_type*, const P::core_type*, Location::t>> cstrs,
    std::optional<const P::core_type*> smanifest,
    const P::type_kind* skind = constant_node<P::Ptype_abstract>()) {
  // The provisional declaration needs the right number of parameters: for a type with two, approx
  // holds two variables, so a use of the type inside its own body finds the arity it is written
  // with.
  std::vector<type_expr*> approx;
  for (size_t i = 0; i < sparams.size(); ++i) approx.push_back(Btype::newgenvar());
  env = Env::add_type(
      false, id,
      types::type_decl(arena().make_list(approx), constant_node<Types::Type_abstract>()), env);
  // Clears the named variables of the previous declaration, so that an 'a here is not tied to an
  // 'a there. It has to come before the parameters, which introduce the names the rest of the
  // declaration uses.
  Typetexp::reset_type_variables();
  Ctype::begin_def();
  std::vector<type_expr*> params;
  for (const auto& [p, _] : sparams)
    params.push_back(Typetexp::transl_type_param(env, p)->ctyp_type);
  // Both sides are unified before the manifest and the kind are translated, so those parts already
  // see the constrained parameters.
  for (const auto& [a, b, _] : cstrs)
    Ctype::unify(env, Typetexp::transl_simple_type(env, std::nullopt, false, a)->ctyp_type,
                 Typetexp::transl_simple_type(env, std::nullopt, false, b)->ctyp_type);
  std::optional<type_expr*> manifest;
  if (smanifest) manifest = Typetexp::transl_simple_type(env, std::nullopt, true, *smanifest)->ctyp_type;
  std::vector<type_expr*> parts;
  const Types::type_kind* kind = transl_kind(env, skind, parts);
  Ctype::end_def();
  // Generalising comes after end_def, since it applies to variables whose level is deeper than the
  // current one. Parameters, manifest and parts share variables, and all three are covered so that
  // no part of the declaration is left at the inner level.
  for (type_expr* p : params) Ctype::generalize(p);
  if (manifest) Ctype::generalize(*manifest);
  for (type_expr* p : parts) Ctype::generalize(p);
  return types::type_decl(arena().make_list(params), kind, manifest);
}

// A class type c yields two bindings: the type #c, whose manifest is an object type with the
// listed methods, and the class type c, whose path leads to #c. Inherited classes, instance
// variables and constraints in the body are rejected, as is any body that is not a plain
// signature.
const Env::t* declare_class_type(const Env::t* env, const P::class_type_declaration* d) {
  auto* sig = dyn_as<P::Pcty_signature>(d->pci_expr->pcty_desc);
  if (!sig) throw std::invalid_argument("class types are written `object ... end` here");
  namespace H = Ast_helper;
  std::vector<const P::object_field*> methods;
  for (const P::class_type_field* f : sig->body->pcsig_fields) {
    auto* m = dyn_as<P::Pctf_method>(f->pctf_desc);
    if (!m) throw std::invalid_argument("class types hold methods only here");
    const auto& [label, priv, virt, type] = m->value;
    methods.push_back(H::Object_field::tag(label, type, {.loc = f->pctf_loc}));
  }
  // The object type is built as syntax and open, so the ordinary declaration path below can
  // translate it like a written manifest.
  const P::core_type* object =
      H::Core_type::object_(H::arena().make_list(methods), Asttypes::closed_flag::Open);
  std::string name(d->pci_name.txt.view());
  // Both identifiers take the same scope, as they stand for one declaration.
  int scope = Ctype::create_scope();
  const Ident::t* type_id = Ident::create_scoped(scope, "#" + name);
  // The object is always passed as manifest, which is why type_manifest can be dereferenced below
  // without a test.
  const Types::type_declaration* hash_decl =
      transl_declaration(env, type_id, d->pci_params, {}, object);
  const Ident::t* class_id = Ident::create_scoped(scope, name);
  // As the class typer does, so that the type prints as #c.
  Ctype::set_object_name(class_id, hash_decl->type_params, *hash_decl->type_manifest);
  type_expr* self = Ctype::newvar();
  // The signature carries no methods of its own; they are found only through the manifest of the #
  // type.
  const Types::class_signature* csig = arena().make(Types::class_signature{
      .csig_self = self, .csig_self_row = Ctype::newvar(), .csig_vars = {}, .csig_meths = {}});
  // One entry per parameter, keeping the variance list as long as clty_params.
  std::vector<Types::Variance::t> variance(hash_decl->type_params.size(),
                                           Types::Variance::unknown);
  const Types::class_type_declaration* cltype = arena().make(Types::class_type_declaration{
      .clty_params = hash_decl->type_params,
      .clty_type = arena().make(Types::Cty_signature{.sign = csig}),
      .clty_path = Path::ident(type_id),
      .clty_variance = arena().make_list(variance),
      .clty_loc = d->pci_loc,
      .clty_attributes = {},
      .clty_uid = Shape::Uid::internal});
  env = Env::add_type(false, type_id, hash_decl, env);
  return Env::add_cltype(class_id, cltype, env);
}

// The types and module types of the signature, added to env (and to items).
const Env::t* declare_items(const Env::t* env, P::signature sg,
                            std::vector<const Types::signature_item*>* items) {
  // Only types and values are appended to items. Class types and module types reach env alone, so
  // they do not show up in the signature built for an enclosing module type.
  for (const P::signature_item* item : sg) {
    switch (item->psig_desc->kind) {
      case P::Psig_type::kind_v:
        for (const P::type_declaration* d : as<P::Psig_type>(item->psig_desc)->decls) {
          const Ident::t* id = Ident::create_scoped(Ctype::create_scope(), d->ptype_name.txt.view());
          const Types::type_declaration* decl = transl_declaration(
              env, id, d->ptype_params, d->ptype_cstrs, d->ptype_manifest, d->ptype_kind);
          // The declaration is bound only once translated, so in type a = ... and b = ... b can
          // refer to a, but a does not see this b.
          env = Env::add_type(false, id, decl, env);
          if (items)
            items->push_back(arena().make(
                Types::Sig_type{.id = id, .decl = decl, .rec = {}, .vis = {}}));
        }
        break;
      case P::Psig_value::kind_v: {
        const P::value_description* v = as<P::Psig_value>(item->psig_desc)->decl;
        // A value with a primitive is refused here; typedecl_source types those through the
        // declaration typer.
        if (!v->pval_prim.empty())
          throw std::invalid_argument("declare: externals are the declaration typer's");
        const Ident::t* id = Ident::create_local(v->pval_name.txt.view());
        const Types::value_description* vd = arena().make(Types::value_description{
            .val_type = Typetexp::transl_type_scheme(env, v->pval_type)->ctyp_type,
            .val_kind = constant_node<Types::Val_regular>(),
            .val_loc = v->pval_loc,
            .val_attributes = v->pval_attributes,
            .val_uid = Shape::Uid::internal});
        env = Env::add_value(id, vd, env);
        if (items)
          items->push_back(
              arena().make(Types::Sig_value{.id = id, .decl = vd, .vis = {}}));
        break;
      }
      case P::Psig_class_type::kind_v:
        for (const P::class_type_declaration* d : as<P::Psig_class_type>(item->psig_desc)->decls)
          env = declare_class_type(env, d);
        break;
      case P::Psig_modtype::kind_v: {
        const P::module_type_declaration* d = as<P::Psig_modtype>(item->psig_desc)->decl;
        // Stays empty for an abstract module type, one declared without a signature.
        std::optional<const Types::module_type*> mty;
        if (d->pmtd_type) {
          auto* s = dyn_as<P::Pmty_signature>((*d->pmtd_type)->pmty_desc);
          if (!s) throw std::invalid_argument("module types are written `sig ... end` here");
          std::vector<const Types::signature_item*> inner;
          // The returned environment is dropped on purpose: names declared inside sig ... end
          // serve its later items but do not leak into the enclosing env.
          declare_items(env, s->items, &inner);
          mty = arena().make(Types::Mty_signature{.sig = arena().make_list(inner)});
        }
        const Ident::t* id = Ident::create_scoped(Ctype::create_scope(), d->pmtd_name.txt.view());
        env = Env::add_modtype(id,
                               arena().make(Types::modtype_declaration{.mtd_type = mty,
                                                                       .mtd_attributes = {},
                                                                       .mtd_loc = d->pmtd_loc,
                                                                       .mtd_uid = Shape::Uid::internal}),
                               env);
        break;
      }
      default: throw std::invalid_argument("declare: an item of another kind");
    }
  }
  return env;
}

// Runs print on a formatter over a fresh string and flushes it, so callers need not flush and get
// the complete text.
std::string printed(const std::function<void(Format::formatter&)>& print) {
  std::string out;
  {
    Format::formatter f(out);
    print(f);
    Format::pp_print_flush(f);
  }
  return out;
}

}  // namespace

const P::core_type* parse_type(std::string_view text) {
  Lexing::lexbuf lb = lexbuf_of(text);
  return Parse::core_type(lb);
}

P::signature parse_interface(std::string_view text) {
  Lexing::lexbuf lb = lexbuf_of(text);
  return Parse::interface(lb);
}

const Env::t* declare(const Env::t* env, std::string_view source) {
  return declare_items(env, parse_interface(source), nullptr);
}

const Env::t* declare(std::string_view source) {
  return declare(Env::initial_safe_string(), source);
}

std::string show_type(type_expr* ty) {
  return printed([&](Format::formatter& f) {
    // Resetting first keeps the text independent of what was printed before, but names are not
    // shared between two calls either: compare variables within one string, not across two.
    Printtyp::reset();
    Printtyp::type_expr(f, ty);
  });
}

std::string show_scheme(type_expr* ty) {
  return printed([&](Format::formatter& f) {
    Printtyp::reset();
    Printtyp::type_scheme(f, ty);
  });
}

// Redirects the global warning formatter for the duration of work. The previous one is saved
// rather than assumed, so calls can nest, with the inner call taking the warnings of its own work.
std::string warnings_of(const std::function<void()>& work) {
  std::string out;
  Format::formatter f(out);
  Format::formatter* saved = Location::warning_formatter;
  Location::warning_formatter = &f;
  try {
    work();
  } catch (...) {
    // The global must be restored on this path too, since f dies with this frame. The collected
    // text is lost when the exception passes.
    Format::pp_print_flush(f);
    Location::warning_formatter = saved;
    throw;
  }
  Format::pp_print_flush(f);
  Location::warning_formatter = saved;
  return out;
}

namespace {

// The warnings printed while work ran and what it raised (null when it returned).
std::pair<std::string, std::exception_ptr> warnings_and_raised(const std::function<void()>& work) {
  std::exception_ptr raised;
  std::string out = warnings_of([&] {
    // Catching inside the work given to warnings_of lets that function return normally; an
    // exception that went through it would take the warnings along.
    try {
      work();
    } catch (...) {
      raised = std::current_exception();
    }
  });
  return {std::move(out), raised};
}

std::string printed_report(std::exception_ptr raised) {
  return printed([&](Format::formatter& f) { Location::report_exception(f, raised); });
}

}  // namespace

std::string report_of(const std::function<void()>& work) {
  auto [out, raised] = warnings_and_raised(work);
  // When nothing is raised the result is empty even if there were warnings. Say work prints
  // warning W: returning gives "", raising an error reported as E gives W followed by E.
  if (!raised) return "";
  return out + printed_report(raised);
}

// Unlike report_of, keeps the warnings on success: with warning W and result R the outcome is W
// then R, and with an error reported as E it is W then E.
std::string outcome_of(const std::function<std::string()>& work) {
  std::string result;
  // When work throws, the assignment does not happen and the report takes the place of the result.
  auto [out, raised] = warnings_and_raised([&] { result = work(); });
  return out + (raised ? printed_report(raised) : result);
}

}  // namespace tavik::test
