/*
 * Turns the explanation of a failed inclusion check into printable text. err_msgs walks the
 * explanation recursively, from module types to signatures to single items and back to nested
 * module types, appending messages to one vector in the order they will be printed; coalesce then
 * joins them into a single printer that the caller runs later. Each step down into a module or
 * module type extends a copy of the Context, and that context is what opens a message with its
 * position. Declarations are turned into output trees while the walk runs under the printing
 * environment, whereas the closures that print them run afterwards, so what they capture must
 * still be alive then. Permutation errors carry only a coercion, so Illegal_permutation searches
 * it for a displaced component and follows the same path through the module type to find names.
 */
#include "tavik/typing/inclusion/includemod_errorprinter.h"

#include <string>

#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includeclass.h"
#include "tavik/typing/inclusion/includecore_report.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_trace.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Includemod_errorprinter {

namespace IM = Includemod;
namespace O = Outcometree;

namespace {

// The location is none because a sub-message has no place of its own: coalesce and subcase_list
// use just the txt part, and report_error supplies the one location of the report.
Location::msg message(printer p) { return Location::msg{std::move(p), Location::none}; }

// Keeps the pointer and does not copy the characters, so the argument must outlive the printer;
// the callers here pass string literals.
printer text(const char* s) {
  return [s](Format::formatter& ppf) { Format::pp_print_string(ppf, s); };
}

}  // namespace

// ---- Contexts ----

namespace Context {

namespace {

// A sub-context, from `from` on.
t rest(const t& ctx, size_t from) { return t(ctx.begin() + static_cast<std::ptrdiff_t>(from), ctx.end()); }

// A parameter that is not Param_named gives an empty string, so the "(%s)" formats print "()" for
// it; a named one without an identifier gives "_".
std::string argname(const Types::functor_parameter* p) {
  const auto* n = dyn_as<Types::Param_named>(p);
  if (!n) return "";
  if (!n->id) return "_";
  return std::string((*n->id)->name.view());
}

bool starts_with_module(const t& ctx) {
  return !ctx.empty() && (std::holds_alternative<In_module>(ctx.front()) ||
                          std::holds_alternative<In_module_type>(ctx.front()));
}

// A module or module type item can be written only inside a signature, hence the sig ... end
// around it. For a module type S holding a module N the result reads "module type S = sig module N
// : <here> end"; a functor step needs no such wrapping.
void context_mty(Format::formatter& ppf, const t& ctx) {
  if (starts_with_module(ctx))
    Format::fprintf(ppf, "@[<2>sig@ %a@;<1 -2>end@]", context, ctx);
  else
    context(ppf, ctx);
}

// Prints what follows a module's name, consuming functor steps in the short parameter form. After
// "module M", a body step for X gives "(X)" and goes on with the rest, ending as "module M(X) :
// <here>"; an argument step for X gives "(X : <here>) : ..." and stops, since the position lies
// inside the parameter.
void args(Format::formatter& ppf, const t& ctx) {
  if (!ctx.empty()) {
    if (const auto* b = std::get_if<In_body>(&ctx.front())) {
      Format::fprintf(ppf, "(%s)%a", argname(b->param), args, rest(ctx, 1));
      return;
    }
    if (const auto* a = std::get_if<In_argument>(&ctx.front())) {
      Format::fprintf(ppf, "(%s :@ %a) : ...", argname(a->param), context_mty, rest(ctx, 1));
      return;
    }
  }
  // Reached for an empty context as well, where context_mty falls through to context and prints
  // "<here>".
  Format::fprintf(ppf, " :@ %a", context_mty, ctx);
}

// True for an empty context too, so pp and alt_pp return on emptiness first; path_of_context reads
// the front element and would have none.
bool only_modules(const t& ctx) {
  for (const position& p : ctx)
    if (!std::holds_alternative<In_module>(p)) return false;
  return true;
}

// A.B.C of the modules of the context.
const Path::t* path_of_context(const t& ctx) {
  // Needs a non-empty context made of In_module steps only, as std::get throws on another kind of
  // step. Callers establish both conditions.
  const Path::t* p = Path::ident(std::get<In_module>(ctx.front()).id);
  for (size_t i = 1; i < ctx.size(); ++i) p = Path::dot(p, std::get<In_module>(ctx[i]).id->name.view());
  return p;
}

}  // namespace

// Prints the outermost step and leaves the tail to args or context_mty, which call back here, so
// the recursion ends at the empty context, the spot being pointed at.
void context(Format::formatter& ppf, const t& ctx) {
  if (ctx.empty()) {
    Format::fprintf(ppf, "<here>");
    return;
  }
  const t tail = rest(ctx, 1);
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, In_module>)
          Format::fprintf(ppf, "@[<2>module %a%a@]", Printtyp::ident, p.id, args, tail);
        else if constexpr (std::is_same_v<P, In_module_type>)
          Format::fprintf(ppf, "@[<2>module type %a =@ %a@]", Printtyp::ident, p.id, context_mty, tail);
        else if constexpr (std::is_same_v<P, In_argument>)
          Format::fprintf(ppf, "functor (%s : %a) -> ...", argname(p.param), context_mty, tail);
        else
          Format::fprintf(ppf, "functor (%s) ->@ %a", argname(p.param), context_mty, tail);
      },
      ctx.front());
}

// Opens a message, so it ends with a colon or break after the position. An empty context prints
// nothing, which lets top-level mismatches go through the same helpers. Steps that are all modules
// collapse to a dotted path, "In module A.B:", instead of the nested signature form.
void pp(Format::formatter& ppf, const t& ctx) {
  if (ctx.empty()) return;
  if (only_modules(ctx))
    Format::fprintf(ppf, "In module %a:@ ", Printtyp::path, path_of_context(ctx));
  else
    Format::fprintf(ppf, "@[<hv 2>At position@ %a@]@ ", context, ctx);
}

// The variant for the middle of a sentence: lower case and closed by a comma, as in "For example,
// in module A.B, the ...".
void alt_pp(Format::formatter& ppf, const t& ctx) {
  if (ctx.empty()) return;
  if (only_modules(ctx))
    Format::fprintf(ppf, "in module %a,", Printtyp::path, path_of_context(ctx));
  else
    Format::fprintf(ppf, "@[<hv 2>at position@ %a,@]", context, ctx);
}

}  // namespace Context

// ---- Building messages ----

namespace {

// Takes a plain function pointer and keeps its own copy of the value, so T is deduced from both
// the function's parameter and the value and the two must agree exactly.
template <class T>
Location::msg with_context(const Context::t& ctx, void (*p)(Format::formatter&, const T&), T value) {
  return message([ctx, p, value](Format::formatter& ppf) {
    Format::fprintf(ppf, "%a%a", Context::pp, ctx, p, value);
  });
}

}  // namespace

Location::msg dwith_context(const Context::t& ctx, printer p) {
  return message([ctx, p = std::move(p)](Format::formatter& ppf) {
    Format::fprintf(ppf, "%a%t", Context::pp, ctx, p);
  });
}

Location::msg dwith_context_and_elision(const Context::t& ctx, printer p, const Types::module_type* got,
                                        const Types::module_type* expected) {
  // The elided message drops the context along with the text. The nested messages pushed after it
  // carry their own context, so the position is still given there.
  if (is_big(got, expected)) return message(text("..."));
  return dwith_context(ctx, std::move(p));
}

// Lays the messages out in a box of their own, two columns back from the enclosing indentation. An
// empty list yields a printer that emits nothing, not even the break.
printer subcase_list(const messages& msgs) {
  if (msgs.empty()) return [](Format::formatter&) {};
  return [msgs](Format::formatter& ppf) {
    auto all = [&](Format::formatter& f, const messages& l) {
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) Format::fprintf(f, "@ ");
        l[i].txt(f);
      }
    };
    Format::fprintf(ppf, "@;<1 -2>@[%a@]", all, msgs);
  };
}

namespace {

// ---- Locations and components ----

void show_loc(Format::formatter& ppf, const char* caption, const Location::t& loc) {
  // These names stand for positions with no source file behind them, so the whole line, caption
  // included, is left out rather than printed with a useless location.
  std::string_view file = loc.start_pos().file_name.view();
  if (file.empty() || file == "_none_" || file == "//toplevel//") return;
  Format::fprintf(ppf, "@\n@[<2>%a:@ %s@]", Location::print_loc, loc, caption);
}

// The expected declaration's location, then the actual one's.
void show_locs(Format::formatter& ppf, const std::pair<Location::t, Location::t>& locs) {
  show_loc(ppf, "Expected declaration", locs.second);
  show_loc(ppf, "Actual declaration", locs.first);
}

// The parameter is a reference to a const pointer so that the function has the exact shape
// with_context expects; signature also uses it directly with "%a".
void missing_field(Format::formatter& ppf, const Types::signature_item* const& item) {
  IM::item_ident i = IM::item_ident_name(item);
  Format::fprintf(ppf, "The %s `%a' is required but not provided%a", IM::kind_of_field_desc(i.key),
                  Printtyp::ident, i.id,
                  [](Format::formatter& f, const Location::t& l) { show_loc(f, "Expected declaration", l); },
                  i.loc);
}

void print_sig_item(Format::formatter& ppf, const O::ptr<O::out_sig_item>& item) {
  Oprint::out_sig_item(ppf, *item);
}
void print_modtype(Format::formatter& ppf, const O::ptr<O::out_module_type>& mty) {
  Oprint::out_module_type(ppf, *mty);
}
void print_explanations(Format::formatter& ppf) { Printtyp::Naming_conflicts::print_explanations(ppf); }

// The two declarations, why they differ, where they are, and the names that print alike.
printer core(const Env::t* env, const Ident::t* id, const IM::core_item_symptom& s) {
  // The trees below are built when core is called, while the printing environment is set; the
  // returned closures keep them with copies of the symptom and locations. The environment itself
  // is kept as a bare pointer and is used again when the mismatch is reported.
  static const char* const got_is = "is not included in";
  if (const auto* v = std::get_if<IM::Value_item>(&s)) {
    auto t1 = Printtyp::tree_of_value_description(id, v->got);
    auto t2 = Printtyp::tree_of_value_description(id, v->expected);
    return [=, m = v->symptom, locs = std::make_pair(v->got->val_loc, v->expected->val_loc)](
               Format::formatter& ppf) {
      Format::fprintf(ppf, "@[<v>@[<hv>%s:@;<1 2>%a@ %s@;<1 2>%a@]%a%a%t@]", "Values do not match",
                      print_sig_item, t1, got_is, print_sig_item, t2,
                      [env](Format::formatter& f, const Includecore::value_mismatch& mm) {
                        Includecore::report_value_mismatch("the first", "the second", env, f, mm);
                      },
                      m, show_locs, locs, print_explanations);
    };
  }
  if (const auto* t = std::get_if<IM::Type_item>(&s)) {
    auto t1 = Printtyp::tree_of_type_declaration(id, t->got, Types::rec_status::Rec_first);
    auto t2 = Printtyp::tree_of_type_declaration(id, t->expected, Types::rec_status::Rec_first);
    return [=, m = t->symptom, locs = std::make_pair(t->got->type_loc, t->expected->type_loc)](
               Format::formatter& ppf) {
      Format::fprintf(ppf, "@[<v>@[<hv>%s:@;<1 2>%a@ %s@;<1 2>%a@]%a%a%t@]",
                      "Type declarations do not match", print_sig_item, t1, got_is, print_sig_item,
                      t2,
                      [env](Format::formatter& f, const Includecore::type_mismatch& mm) {
                        Includecore::report_type_mismatch("the first", "the second", "declaration",
                                                          env, f, mm);
                      },
                      m, show_locs, locs, print_explanations);
    };
  }
  if (const auto* e = std::get_if<IM::Extension_item>(&s)) {
    auto t1 = Printtyp::tree_of_extension_constructor(id, e->got, Types::ext_status::Ext_first);
    auto t2 = Printtyp::tree_of_extension_constructor(id, e->expected, Types::ext_status::Ext_first);
    return [=, m = e->symptom, locs = std::make_pair(e->got->ext_loc, e->expected->ext_loc)](
               Format::formatter& ppf) {
      Format::fprintf(
          ppf, "@[<v>@[<hv>%s:@;<1 2>%a@ %s@;<1 2>%a@]@ %a%a%t@]",
          "Extension declarations do not match", print_sig_item, t1, got_is, print_sig_item, t2,
          [env](Format::formatter& f, const Includecore::extension_constructor_mismatch& mm) {
            Includecore::report_extension_constructor_mismatch("the first", "the second",
                                                               "declaration", env, f, mm);
          },
          m, show_locs, locs, print_explanations);
    };
  }
  // Fits the class mismatch reporter to the two-argument form that "%a" calls, fixing the print
  // mode. Both class cases below capture it by value, so it outlives this call.
  auto class_errors = [](Format::formatter& f, const std::vector<Ctype::class_match_failure>& errs) {
    Includeclass::report_error(Printtyp::print_mode::Scheme_mode, f, errs);
  };
  if (const auto* c = std::get_if<IM::Class_type_item>(&s)) {
    auto t1 = Printtyp::tree_of_cltype_declaration(id, c->got, Types::rec_status::Rec_first);
    auto t2 = Printtyp::tree_of_cltype_declaration(id, c->expected, Types::rec_status::Rec_first);
    return [=, errs = c->symptom](Format::formatter& ppf) {
      Format::fprintf(ppf,
                      "@[<hv 2>Class type declarations do not match:@ %a@;<1 -2>does not match@ "
                      "%a@]@ %a%t",
                      print_sig_item, t1, print_sig_item, t2, class_errors, errs, print_explanations);
    };
  }
  // The last alternative left: std::get throws if another kind of symptom is ever added to the
  // variant without a case above.
  const auto& c = std::get<IM::Class_item>(s);
  auto t1 = Printtyp::tree_of_class_declaration(id, c.got, Types::rec_status::Rec_first);
  auto t2 = Printtyp::tree_of_class_declaration(id, c.expected, Types::rec_status::Rec_first);
  return [=, errs = c.symptom](Format::formatter& ppf) {
    Format::fprintf(ppf,
                    "@[<hv 2>Class declarations do not match:@ %a@;<1 -2>does not match@ %a@]@ "
                    "%a%t",
                    print_sig_item, t1, print_sig_item, t2, class_errors, errs, print_explanations);
  };
}

// Empty means there is nothing to add to the header the caller has already printed. Only an
// unbound path has text of its own; for the other symptoms the names that print alike are
// explained, if there are some at this moment of the walk.
std::optional<printer> core_module_type_symptom(const IM::core_module_type_symptom& s) {
  if (const auto* u = std::get_if<IM::Unbound_path>(&s)) {
    const Path::t* p = u->path;
    return [p](Format::formatter& ppf) { Format::fprintf(ppf, "Unbound module %a", Printtyp::path, p); };
  }
  if (Printtyp::Naming_conflicts::exists()) return printer(print_explanations);
  return std::nullopt;
}

// ---- Module types ----

printer module_types(const IM::module_type_diff& d, bool eqmode) {
  // Both trees are built here, before the closure, so that the names in them are chosen under the
  // current printing environment and not when the message is finally printed.
  auto t1 = Printtyp::tree_of_modtype(d.got);
  auto t2 = Printtyp::tree_of_modtype(d.expected);
  if (eqmode)
    return [=](Format::formatter& ppf) {
      Format::fprintf(ppf, "@[<hv 2>Module types do not match:@ %a@;<1 -2>is not equal to@ %a@]",
                      print_modtype, t1, print_modtype, t2);
    };
  return [=](Format::formatter& ppf) {
    Format::fprintf(ppf, "@[<hv 2>Modules do not match:@ %a@;<1 -2>is not included in@ %a@]",
                    print_modtype, t1, print_modtype, t2);
  };
}

// Pushes a header showing both module types, then the details of the symptom. `eqmode` selects the
// wording "is not equal to" over "is not included in"; `expansion` is passed down until signature
// uses it to decide whether missing items are listed.
void module_type(bool eqmode, bool expansion, const Env::t* env, messages& out,
                 const Context::t& ctx, const IM::module_type_diff& d) {
  const IM::module_type_symptom& s = d.symptom;
  // These symptoms explain themselves or wrap another diff that brings its own header, so a header
  // here would only repeat the types in a less useful form.
  if (std::holds_alternative<IM::Alias_not_allowed>(s) || std::holds_alternative<IM::After_expansion>(s))
    return module_type_symptom(eqmode, expansion, env, out, ctx, s);
  // Parameter mismatches also skip the header, as functor_params reports them; a mismatch in a
  // functor's result goes on to the header below.
  if (const auto* f = std::get_if<IM::Functor_symptom>(&s))
    if (const auto* p = std::get_if<IM::Parameters>(f->symptom.get()))
      return functor_params(expansion, env, out, ctx, *p);
  printer p = module_types(d, eqmode);
  // A core symptom has little or nothing printed under it, so its header must stay even when the
  // types are big. For the rest, the details that follow make it possible to shorten the header to
  // "...".
  if (std::holds_alternative<IM::Core_symptom>(s))
    out.push_back(dwith_context(ctx, std::move(p)));
  else
    out.push_back(dwith_context_and_elision(ctx, std::move(p), d.got, d.expected));
  module_type_symptom(eqmode, expansion, env, out, ctx, s);
}

// ---- Illegal permutations ----

namespace Illegal_permutation {

// One step into a signature, by index among its run-time components counted from zero, not among
// all its items.
struct At_item {
  int k;
};
struct At_argument {};
struct At_body {};
using step = std::variant<At_item, At_argument, At_body>;
using path = std::vector<step>;  // outermost first

// The path to the first place where the coercion is not the identity, the target's run-time
// index there and the source position it takes.
struct transposition_t {
  path where;
  int k, l;
};

// `where` is a working stack: it holds the path to `c` on entry and is restored when nothing is
// found. On success the steps stay pushed, so the caller must use the copy in the result.
std::optional<transposition_t> transposition_under(path& where, IM::coercion c) {
  switch (c->kind) {
    case Typedtree::Coerce_identity::kind_v: return std::nullopt;
    case Typedtree::Coerce_structure::kind_v: {
      const auto* s = as<Typedtree::Coerce_structure>(c);
      int k = 0;
      // Looks for a displaced entry at this level before going deeper, so the outermost one wins.
      // With source positions 0, 2, 1 the loop passes the first entry and stops at k = 1, pos = 2,
      // and the message will name components 1 and 2.
      for (const auto& [pos, cc] : s->components) {
        if (pos != k) return transposition_t{where, k, pos};
        ++k;
      }
      // Reached only when every position equals its index, so k now identifies the same component
      // on both sides and can serve as a path step.
      k = 0;
      for (const auto& [pos, cc] : s->components) {
        if (cc->kind != Typedtree::Coerce_identity::kind_v) {
          where.push_back(At_item{k});
          if (auto t = transposition_under(where, cc)) return t;
          where.pop_back();
        }
        ++k;
      }
      return std::nullopt;
    }
    // The argument is searched first, then the result, reusing the same stack slot for the second
    // step.
    case Typedtree::Coerce_functor::kind_v: {
      const auto* f = as<Typedtree::Coerce_functor>(c);
      where.push_back(At_argument{});
      if (auto t = transposition_under(where, f->arg)) return t;
      where.back() = At_body{};
      if (auto t = transposition_under(where, f->res)) return t;
      where.pop_back();
      return std::nullopt;
    }
    case Typedtree::Coerce_primitive::kind_v:
    case Typedtree::Coerce_alias::kind_v: break;
  }
  // No path step exists for entering a primitive or an alias coercion, so meeting one here breaks
  // the assumption that the coercion comes from comparing module types for equivalence.
  Misc::fatal_error("Includemod_errorprinter.Illegal_permutation.transposition_under");
}

// The k-th run-time component of a signature.
const Types::signature_item* runtime_item(int k, Types::signature sg) {
  // Items that are not run-time components are skipped without counting. If only the first of
  // three items is such an item, k = 1 returns the third. Running out of items throws Not_found,
  // which pp turns into its general sentence.
  for (const Types::signature_item* item : sg) {
    if (!IM::is_runtime_component(item)) continue;
    if (k == 0) return item;
    --k;
  }
  throw Not_found();
}

// The context and signature the path leads to in the module type.
std::pair<Context::t, Types::signature> find(const Env::t* env, const path& where,
                                             const Types::module_type* mty) {
  Context::t ctx;
  // Index of the next step of `where`. Following a name to its definition does not advance it;
  // entering a submodule, a parameter or a functor body does.
  size_t i = 0;
  for (;;) {
    if (mty->kind == Types::Mty_ident::kind_v || mty->kind == Types::Mty_alias::kind_v) {
      const Path::t* p = mty->kind == Types::Mty_ident::kind_v ? as<Types::Mty_ident>(mty)->path
                                                               : as<Types::Mty_alias>(mty)->path;
      const Types::modtype_declaration* mtd = Subst::force_modtype_decl(Env::find_modtype_lazy(p, env));
      // An abstract module type has no contents to descend into, so the search gives up.
      if (!mtd->mtd_type) throw Not_found();
      mty = *mtd->mtd_type;
      continue;
    }
    if (const auto* s = dyn_as<Types::Mty_signature>(mty)) {
      // The path must end at a signature, because its two displaced components are looked up
      // there; ending at a functor throws below.
      if (i == where.size()) return {ctx, s->sig};
      const auto* item = std::get_if<At_item>(&where[i]);
      if (!item) throw Not_found();
      const auto* md = dyn_as<Types::Sig_module>(runtime_item(item->k, s->sig));
      if (!md) throw Not_found();
      ctx.push_back(Context::In_module{md->id});
      mty = md->decl->md_type;
      ++i;
      continue;
    }
    const auto* f = dyn_as<Types::Mty_functor>(mty);
    // Steps and module type must agree: a functor is left only through an argument or body step,
    // and a path that is used up here has no signature to return.
    if (!f || i == where.size() || std::holds_alternative<At_item>(where[i])) throw Not_found();
    if (std::holds_alternative<At_argument>(where[i])) {
      // A parameter that is not named has no module type to enter.
      const auto* named = dyn_as<Types::Param_named>(f->param);
      if (!named) throw Not_found();
      ctx.push_back(Context::In_argument{f->param});
      mty = named->mty;
    } else {
      ctx.push_back(Context::In_body{f->param});
      mty = f->res;
    }
    ++i;
  }
}

void pp_item(Format::formatter& ppf, const IM::item_ident& item) {
  Format::fprintf(ppf, "%s %S", IM::kind_of_field_desc(item.key), std::string(item.id->name.view()));
}

using context_printer = void (*)(Format::formatter&, const Context::t&);

// The coercion is searched when the message is printed, not when it is built. The context printer
// is a parameter so that the position can be worded to fit inside the sentence.
printer pp(context_printer ctx_printer, const Env::t* env, const Types::module_type* mty, IM::coercion c) {
  return [=](Format::formatter& ppf) {
    try {
      path where;
      std::optional<transposition_t> t = transposition_under(where, c);
      if (!t) throw Not_found();
      auto [ctx, sg] = find(env, t->where, mty);
      IM::item_ident k = IM::item_ident_name(runtime_item(t->k, sg));
      IM::item_ident l = IM::item_ident_name(runtime_item(t->l, sg));
      Format::fprintf(ppf,
                      "@[<hv 2>Illegal permutation of runtime components in a module type.@ @[For "
                      "example,@ %a@]@ @[the %a@ and the %a are not in the same order@ in the "
                      "expected and actual module types.@]@]",
                      ctx_printer, ctx, pp_item, k, pp_item, l);
    } catch (const Not_found&) {
      // Failing to name an example must not lose the error itself, so the general sentence is
      // printed alone.
      Format::fprintf(ppf, "Illegal permutation of runtime components in a module type.");
    }
  };
}

}  // namespace Illegal_permutation

// ---- Signatures and their components ----

void module_type_decl(bool expansion, const Env::t* env, messages& out, const Context::t& ctx,
                      const Ident::t* id, const IM::Declaration_item& d) {
  auto t1 = Printtyp::tree_of_modtype_declaration(id, d.got);
  auto t2 = Printtyp::tree_of_modtype_declaration(id, d.expected);
  printer decls = [=](Format::formatter& ppf) {
    Format::fprintf(ppf,
                    "@[<hv 2>Module type declarations do not match:@ %a@;<1 -2>does not match@ %a@]",
                    print_sig_item, t1, print_sig_item, t2);
  };
  out.push_back(is_big(d.got, d.expected) ? message(text("...")) : dwith_context(ctx, decls));
  // The header above belongs to the surrounding context, while the details lie inside the module
  // type being declared, hence the extra step on a copy.
  Context::t inner = ctx;
  inner.push_back(Context::In_module_type{id});
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, IM::Permutation>) {
          // A permutation is a finding about two compared contents, so the actual declaration must
          // have one; an abstract one here means the symptom was built wrongly.
          if (!d.got->mtd_type) Misc::fatal_error("Includemod_errorprinter.module_type_decl");
          out.push_back(dwith_context(
              inner, Illegal_permutation::pp(Context::alt_pp, env, *d.got->mtd_type, s.c)));
        } else if constexpr (std::is_same_v<S, IM::Not_greater>) {
          out.push_back(message(text("The second module type is not included in the first")));
          module_type(true, expansion, env, out, inner, s.diff);
        } else if constexpr (std::is_same_v<S, IM::Not_less>) {
          out.push_back(message(text("The first module type is not included in the second")));
          module_type(true, expansion, env, out, inner, s.diff);
        } else {
          // Neither direction holds in this case. One failure is enough to explain it, so only the
          // first-into-second diff is shown.
          module_type(true, expansion, env, out, inner, s.less_than);
        }
      },
      d.symptom);
}

void sigitem(bool expansion, const Env::t* env, messages& out, const Context::t& ctx,
             const Ident::t* id, const IM::sigitem_symptom& s) {
  if (const auto* c = std::get_if<IM::Core_item>(&s)) {
    out.push_back(dwith_context(ctx, core(env, id, c->symptom)));
  } else if (const auto* d = std::get_if<IM::Declaration_item>(&s)) {
    module_type_decl(expansion, env, out, ctx, id, *d);
  } else {
    Context::t inner = ctx;
    inner.push_back(Context::In_module{id});
    // `eqmode` is false for a submodule even when the walk began at an equivalence, so its header
    // is worded as an inclusion.
    module_type(false, expansion, env, out, inner, std::get<IM::Module_item>(s).diff);
  }
}

void signature(bool expansion, messages& out, const Context::t& ctx, const IM::signature_symptom& s) {
  // The symptom brings the environment in which the signatures were compared, and names below this
  // point are printed relative to it instead of the outer one.
  Printtyp::wrap_printing_env(true, s.env, [&] {
    // Missing items take precedence: when there are some, incompatible ones are not mentioned. The
    // list is walked backwards, so missings of c, b, a produce messages for a, b and then c, the
    // last with the context in front.
    if (!s.missings.empty()) {
      if (!expansion) return;
      // In the second signature's order, the last one under the context.
      for (size_t i = s.missings.size(); i > 1; --i)
        out.push_back(message([item = s.missings[i - 1]](Format::formatter& ppf) {
          Format::fprintf(ppf, "%a", missing_field, item);
        }));
      out.push_back(with_context(ctx, missing_field, s.missings.front()));
      return;
    }
    // A signature symptom must hold at least one missing or incompatible item. Of the incompatible
    // ones only the first is reported, which keeps the message to a single chain of causes.
    if (s.incompatibles.empty()) Misc::fatal_error("Includemod_errorprinter.signature");
    const auto& [id, symptom] = s.incompatibles.front();
    sigitem(expansion, s.env, out, ctx, id, symptom);
  });
}

// A substitution has no surrounding module, so the context starts at the module type being
// replaced. The types are given directly, not as declarations, so no declaration header precedes
// the details.
void module_type_subst(const Env::t* env, messages& out, const IM::Substitution_mismatch& d) {
  const Context::t ctx{Context::In_module_type{d.id}};
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, IM::Permutation>)
          out.push_back(dwith_context(ctx, Illegal_permutation::pp(Context::alt_pp, env, d.got, s.c)));
        else if constexpr (std::is_same_v<S, IM::Incomparable_types>)
          module_type(true, true, env, out, ctx, s.less_than);
        else
          module_type(true, true, env, out, ctx, s.diff);
      },
      d.symptom);
}

// Starts the walk with an empty context, so a mismatch at the top level gets no position, and with
// `expansion` true, so missing items are listed.
void all(const Env::t* env, messages& out, const IM::explanation& e) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, IM::Unit_mismatch>) {
          out.push_back(message([got = x.got, expected = x.expected](Format::formatter& ppf) {
            Format::fprintf(ppf, "The implementation %s@ does not match the interface %s:@ ", got,
                            expected);
          }));
          signature(true, out, {}, x.symptom);
        } else if constexpr (std::is_same_v<X, IM::Signature_mismatch>) {
          signature(true, out, {}, x.symptom);
        } else if constexpr (std::is_same_v<X, IM::Module_type_mismatch>) {
          module_type(false, true, env, out, {}, x.diff);
        } else if constexpr (std::is_same_v<X, IM::Substitution_mismatch>) {
          module_type_subst(env, out, x);
        } else if constexpr (std::is_same_v<X, IM::Type_declaration_mismatch>) {
          printer p = core(env, x.id, x.symptom);
          out.push_back(message([p](Format::formatter& ppf) { Format::fprintf(ppf, "%t", p); }));
        } else {
          std::optional<printer> p = core_module_type_symptom(x.symptom);
          // Unlike in module_type_symptom, no header has been printed here, so an empty result
          // would leave a report with no text at all.
          if (!p) Misc::fatal_error("Includemod_errorprinter.all");
          out.push_back(message([p = *p](Format::formatter& ppf) { Format::fprintf(ppf, "%t", p); }));
        }
      },
      e);
}

// Joins the messages with breaks but opens no box, leaving the layout to the caller. The vector is
// moved into the closure, which therefore does not depend on the walk's local variable.
printer coalesce(messages msgs) {
  if (msgs.empty()) return [](Format::formatter&) {};
  return [msgs = std::move(msgs)](Format::formatter& ppf) {
    for (size_t i = 0; i < msgs.size(); ++i) {
      if (i > 0) Format::fprintf(ppf, "@ ");
      msgs[i].txt(ppf);
    }
  };
}

}  // namespace

// Prints the part under a header, or the whole message for the symptoms that module_type passes
// straight here. It and module_type call each other, one level of the symptom at a time.
void module_type_symptom(bool eqmode, bool expansion, const Env::t* env, messages& out,
                         const Context::t& ctx, const IM::module_type_symptom& s) {
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, IM::Core_symptom>) {
          if (std::optional<printer> p = core_module_type_symptom(x.symptom))
            out.push_back(message([p = *p](Format::formatter& ppf) { Format::fprintf(ppf, "%t", p); }));
        } else if constexpr (std::is_same_v<X, IM::Signature_symptom>) {
          signature(expansion, out, ctx, *x.symptom);
        } else if constexpr (std::is_same_v<X, IM::Functor_symptom>) {
          if (const auto* p = std::get_if<IM::Parameters>(x.symptom.get()))
            functor_params(expansion, env, out, ctx, *p);
          else
            module_type(false, expansion, env, out, ctx, std::get<IM::Result>(*x.symptom).diff);
        } else if constexpr (std::is_same_v<X, IM::Alias_not_allowed>) {
          // The unary plus turns the lambda into a function pointer; without it the compiler could
          // not deduce the template parameter of with_context.
          out.push_back(with_context(
              ctx,
              +[](Format::formatter& ppf, const Path::t* const& p) {
                Format::fprintf(ppf, "Module %a cannot be aliased", Printtyp::path, p);
              },
              x.path));
        } else {
          module_type(eqmode, expansion, env, out, ctx, *x.diff);
        }
      },
      s);
}

printer err_msgs(const Env::t* env, const IM::explanation& e) {
  // Clears the conflicts recorded by earlier printing before trees are built, since
  // core_module_type_symptom tests for them during the walk and stale ones would be explained in
  // the wrong report.
  Printtyp::Naming_conflicts::reset();
  return Printtyp::wrap_printing_env(true, env, [&] {
    messages out;
    all(env, out, e);
    return coalesce(std::move(out));
  });
}

Location::report report_error(const Env::t* env, const IM::explanation& e) {
  // Located at the input file as a whole; the declarations' own locations appear inside the text,
  // through show_locs and missing_field.
  return Location::errorf({.loc = Location::in_file(Location::input_name)}, "%t", err_msgs(env, e));
}

void register_() {
  // Exceptions other than the two handled here yield nothing, so this handler makes no claim on
  // them. An application error has its own environment inside the record, which must be set before
  // its report is built.
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (const auto* err = dynamic_cast<const IM::Error*>(&e)) return report_error(err->env, err->expl);
    if (const auto* app = dynamic_cast<const IM::Apply_error*>(&e)) {
      const IM::apply_error& a = app->err;
      return Printtyp::wrap_printing_env(true, a.env, [&] {
        return report_apply_error(a.loc, a.env, a.lid_app, a.mty_f, a.args);
      });
    }
    return std::nullopt;
  });
}

}  // namespace tavik::Includemod_errorprinter
