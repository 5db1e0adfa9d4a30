// The explanations of functor parameter lists: a functor type whose parameters do not fit the
// expected ones, and an ill-typed functor application. Both lists are printed with each
// parameter coloured by what happened to it, large module types under short names ("$S1",
// "$T2"), and one sub-message per step of the alignment.
#include <memory>
#include <optional>
#include <string>

#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/typing/inclusion/includemod_functor_diff.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/utils/misc_color.h"

namespace tavik::Includemod_errorprinter {

namespace IM = Includemod;

namespace {

using Types::functor_parameter;
using argument = IM::Functor_app_diff::argument;

Location::msg functor_message(printer p) { return Location::msg{std::move(p), Location::none}; }

// The outcome tree of the module type, made now; printed when the printer runs.
printer dmodtype(const Types::module_type* mty) {
  auto tree = Printtyp::tree_of_modtype(mty);
  return [tree](Format::formatter& ppf) { Oprint::out_module_type(ppf, *tree); };
}

printer literal(const char* s) {
  return [s](Format::formatter& ppf) { Format::pp_print_string(ppf, s); };
}

// ---- Short names ----

namespace With_shorthand {

enum class side : uint8_t { Got_side, Expected_side, Elided };

std::string make(side s, int pos) {
  switch (s) {
    case side::Got_side: return "$S" + std::to_string(pos);
    case side::Expected_side: return "$T" + std::to_string(pos);
    case side::Elided: return "...";
  }
  return "...";
}

// A module type with the name it goes by in a list when it is too large to print there: a
// non-empty signature or a functor; other module types are printed in full (no name).
struct item {
  const Types::module_type* mty;
  std::optional<std::string> shorthand;
};

item modtype(const Types::module_type* mty, const std::string& name) {
  const auto* s = dyn_as<Types::Mty_signature>(mty);
  if ((s && !s->sig.empty()) || mty->kind == Types::Mty_functor::kind_v) return {mty, name};
  return {mty, std::nullopt};
}

bool is_empty_signature(const item& x) {
  const auto* s = dyn_as<Types::Mty_signature>(x.mty);
  return s && s->sig.empty();
}

printer pp(const item& x) {
  if (x.shorthand)
    return [name = *x.shorthand](Format::formatter& ppf) { Format::fprintf(ppf, "%s", name); };
  return dmodtype(x.mty);
}
printer pp_orig(const item& x) { return dmodtype(x.mty); }

// A parameter with its module type's item; the unit parameter has none.
struct param {
  const functor_parameter* p;
  std::optional<item> mty;
};
param functor_param(const functor_parameter* p, const std::string& name) {
  if (const auto* n = dyn_as<Types::Param_named>(p)) return {p, modtype(n->mty, name)};
  return {p, std::nullopt};
}
// An argument with its module type's item; the empty structure has none.
struct arg_item {
  IM::functor_arg_descr descr;
  std::optional<item> mty;
};
arg_item functor_arg(const argument& a, const std::string& name) {
  if (std::holds_alternative<IM::Unit_argument>(a.first)) return {a.first, std::nullopt};
  return {a.first, modtype(a.second, name)};
}

printer definition(const param& x) {
  if (!x.mty) return literal("()");
  if (!x.mty->shorthand) return dmodtype(x.mty->mty);
  return [name = *x.mty->shorthand, m = dmodtype(x.mty->mty)](Format::formatter& ppf) {
    Format::fprintf(ppf, "%s@ =@ %t", name, m);
  };
}

printer param_printer(const param& x) {
  if (!x.mty) return literal("()");
  return pp(*x.mty);
}

printer qualified_param(const param& x) {
  if (!x.mty) return literal("()");
  const auto& id = as<Types::Param_named>(x.p)->id;
  if (!id) {
    if (!x.mty->shorthand && is_empty_signature(*x.mty)) return literal("(sig end)");
    return pp(*x.mty);
  }
  return [name = std::string((*id)->name.view()), m = pp(*x.mty)](Format::formatter& ppf) {
    Format::fprintf(ppf, "(%s : %t)", name, m);
  };
}

printer definition_of_argument(const arg_item& x) {
  if (!x.mty) return literal("()");
  if (const auto* p = std::get_if<IM::Path_argument>(&x.descr))
    return [path = p->path, m = pp_orig(*x.mty)](Format::formatter& ppf) {
      Format::fprintf(ppf, "%a@ :@ %t", Printtyp::path, path, m);
    };
  if (!x.mty->shorthand) return dmodtype(x.mty->mty);
  return [name = *x.mty->shorthand, m = dmodtype(x.mty->mty)](Format::formatter& ppf) {
    Format::fprintf(ppf, "%s@ :@ %t", name, m);
  };
}

printer arg(const arg_item& x) {
  if (!x.mty) return literal("()");
  if (const auto* p = std::get_if<IM::Path_argument>(&x.descr))
    return [path = p->path](Format::formatter& ppf) { Printtyp::path(ppf, path); };
  return pp(*x.mty);
}

}  // namespace With_shorthand

namespace WS = With_shorthand;

// ---- Numbered patches ----

enum class presentation : uint8_t { Application_context, Inclusion_context };

WS::side elide_if_app(presentation ctx, WS::side s) {
  return ctx == presentation::Application_context ? WS::side::Elided : s;
}

enum class step_kind : uint8_t { Insertion, Deletion, Kept, Changed };

// One step of an alignment, from 1, with its elements named: the left one (a parameter or an
// argument) for deletions, kept pairs and changes, the right one (a parameter) for insertions,
// kept pairs and changes.
template <class Left>
struct step {
  int pos;
  step_kind kind;
  Diffing::change_class cls;
  std::optional<Left> left;
  std::optional<WS::param> right;
  std::optional<IM::functor_param_symptom> diff;
};

// Each change with its elements named after its position, from 1.
template <class Left, class Engine, class Name_left>
std::vector<step<Left>> patch(presentation ctx, const typename Engine::patch& changes,
                              Name_left name_left) {
  std::vector<step<Left>> out;
  int pos = 0;
  for (const typename Engine::change& c : changes) {
    ++pos;
    step<Left> s{pos, step_kind::Kept, Engine::classify(c), {}, {}, {}};
    if (const auto* a = std::get_if<typename Engine::Added>(&c)) {
      s.kind = step_kind::Insertion;
      s.right = WS::functor_param(a->right, WS::make(WS::side::Expected_side, pos));
    } else if (const auto* d = std::get_if<typename Engine::Removed>(&c)) {
      s.kind = step_kind::Deletion;
      s.left = name_left(d->left, WS::make(elide_if_app(ctx, WS::side::Got_side), pos));
    } else if (const auto* k = std::get_if<typename Engine::Kept>(&c)) {
      s.left = name_left(k->left, WS::make(WS::side::Got_side, pos));
      s.right = WS::functor_param(k->right,
                                  WS::make(elide_if_app(ctx, WS::side::Expected_side), pos));
    } else {
      const auto& x = std::get<typename Engine::Altered>(c);
      s.kind = step_kind::Changed;
      s.left = name_left(x.left, WS::make(WS::side::Got_side, pos));
      s.right = WS::functor_param(x.right, WS::make(WS::side::Expected_side, pos));
      s.diff = x.diff;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The insertions after the last step that is not one.
template <class Patch>
Patch drop_inserted_suffix(Patch changes) {
  while (!changes.empty() && changes.back().index() == 1) changes.pop_back();
  return changes;
}

// The patch numbered in the context, its trailing insertions dropped first when asked.
template <class Left, class Engine, class Name_left>
std::vector<step<Left>> prepare_patch(bool drop, presentation ctx, typename Engine::patch changes,
                                      Name_left name_left) {
  if (drop) changes = drop_inserted_suffix(std::move(changes));
  return patch<Left, Engine>(ctx, changes, name_left);
}

using inclusion_steps = std::vector<step<WS::param>>;
using app_steps = std::vector<step<WS::arg_item>>;

namespace Inclusion {

inclusion_steps patch(const Env::t* env, const IM::Parameters& p) {
  return prepare_patch<WS::param, IM::Functor_inclusion_diff::Engine>(
      false, presentation::Inclusion_context,
      IM::Functor_inclusion_diff::diff(env, p.got, p.expected), WS::functor_param);
}

}  // namespace Inclusion

namespace App {

// Missing arguments at the end are not shown.
app_steps patch(const Env::t* env, const Types::module_type* mty_f,
                const std::vector<argument>& args) {
  return prepare_patch<WS::arg_item, IM::Functor_app_diff::Engine>(
      true, presentation::Application_context, IM::Functor_app_diff::diff(env, mty_f, args),
      WS::functor_arg);
}

}  // namespace App

// ---- Lists of parameters ----

template <class Element>
using colored = std::pair<Diffing::change_class, Element>;

// The elements in order, each in the colour of its step, separated by breaks; the identifiers
// of named parameters are in scope for the elements after them.
template <class Element>
printer pretty_params(const Printtyp::functor_parameter_list<colored<Element>>& elements,
                      printer (*element_printer)(const Element&)) {
  std::function<printer(const colored<Element>&)> custom = [element_printer](const colored<Element>& e) {
    printer p = element_printer(e.second);
    auto style = std::make_shared<Misc::Color::Style>(Diffing::style(e.first));
    return printer([style, p](Format::formatter& ppf) {
      Format::pp_open_stag(ppf, style);
      p(ppf);
      Format::pp_close_stag(ppf);
    });
  };
  return Printtyp::functor_parameters<colored<Element>>(
      [](Format::formatter& ppf) { Format::fprintf(ppf, "@ "); }, custom, elements);
}

std::optional<const Ident::t*> param_id(const WS::param& p) {
  if (const auto* n = dyn_as<Types::Param_named>(p.p)) return n->id;
  return std::nullopt;
}

template <class Left>
printer expected_list(const std::vector<step<Left>>& d) {
  Printtyp::functor_parameter_list<colored<WS::param>> l;
  for (const step<Left>& s : d)
    if (s.right) l.emplace_back(param_id(*s.right), colored<WS::param>{s.cls, *s.right});
  return pretty_params<WS::param>(l, WS::qualified_param);
}

printer got_list(const inclusion_steps& d) {
  Printtyp::functor_parameter_list<colored<WS::param>> l;
  for (const auto& s : d)
    if (s.left) l.emplace_back(param_id(*s.left), colored<WS::param>{s.cls, *s.left});
  return pretty_params<WS::param>(l, WS::qualified_param);
}

printer got_list(const app_steps& d) {
  Printtyp::functor_parameter_list<colored<WS::arg_item>> l;
  for (const auto& s : d)
    if (s.left) l.emplace_back(std::nullopt, colored<WS::arg_item>{s.cls, *s.left});
  return pretty_params<WS::arg_item>(l, WS::arg);
}

// ---- Sub-messages ----

// The nested explanation of a parameter that does not fit.
printer more(bool expansion, const Env::t* env, const IM::module_type_diff& d) {
  messages sub;
  module_type_symptom(false, expansion, env, sub, {}, d.symptom);
  return subcase_list(sub);
}

printer app_incompatible(const IM::functor_arg_descr& descr) {
  if (std::holds_alternative<IM::Unit_argument>(descr))
    return literal("The functor was expected to be applicative at this position");
  return literal("The functor was expected to be generative at this position");
}

template <class Left>
using sub_printer = printer (*)(bool expansion, const Env::t* env, const step<Left>& s);

// A numbered step: its number in a tab stop, then its text.
template <class Left>
Location::msg subcase(sub_printer<Left> sub, bool expansion, const Env::t* env, const step<Left>& s) {
  printer text = Printtyp::wrap_printing_env(true, env, [&] { return sub(expansion, env, s); });
  return functor_message([text, pos = s.pos, cls = s.cls](Format::formatter& ppf) {
    Format::pp_print_tab(ppf);
    Format::pp_open_tbox(ppf);
    Diffing::prefix(ppf, {pos, cls});
    Format::pp_set_tab(ppf);
    Format::fprintf(ppf, "@[<hv 2>%t@]", text);
    Format::pp_close_tbox(ppf);
  });
}

template <class Left>
Location::msg onlycase(sub_printer<Left> sub, bool expansion, const Env::t* env, const step<Left>& s) {
  printer text = Printtyp::wrap_printing_env(true, env, [&] { return sub(expansion, env, s); });
  return functor_message([text](Format::formatter& ppf) {
    Format::pp_print_tab(ppf);
    Format::fprintf(ppf, "@[<hv 2>%t@]", text);
  });
}

// In step order. Only the steps up to the first that is not kept get the expansion asked for.
template <class Left>
messages params(sub_printer<Left> sub, bool expansion, const Env::t* env,
                const std::vector<step<Left>>& d) {
  if (d.size() == 1) return {onlycase(sub, expansion, env, d.front())};
  messages out;
  bool expand = expansion;
  for (const step<Left>& s : d) {
    out.push_back(subcase(sub, expand, env, s));
    if (s.kind != step_kind::Kept) expand = false;
  }
  return out;
}

printer functor_arg_diff(bool expansion, const Env::t* env, const step<WS::param>& s) {
  switch (s.kind) {
    case step_kind::Deletion:
      return [d = WS::definition(*s.left)](Format::formatter& ppf) {
        Format::fprintf(ppf, "An extra argument is provided of module type@;<1 2>@[%t@]", d);
      };
    case step_kind::Insertion:
      return [d = WS::definition(*s.right)](Format::formatter& ppf) {
        Format::fprintf(ppf, "An argument appears to be missing with module type@;<1 2>@[%t@]", d);
      };
    case step_kind::Kept:
      return [x = WS::param_printer(*s.left), y = WS::param_printer(*s.right)](Format::formatter& ppf) {
        Format::fprintf(ppf, "Module types %t and %t match", x, y);
      };
    case step_kind::Changed: break;
  }
  if (const auto* i = std::get_if<IM::Incompatible_parameter>(&*s.diff)) {
    const auto* p = std::get<const functor_parameter*>(i->left);
    if (p->kind == Types::Param_unit::kind_v)
      return literal("The functor was expected to be applicative at this position");
    return literal("The functor was expected to be generative at this position");
  }
  const auto& m = std::get<IM::Parameter_mismatch>(*s.diff);
  return [g = WS::definition(*s.left), e = WS::definition(*s.right),
          rest = more(expansion, env, m.diff)](Format::formatter& ppf) {
    Format::fprintf(ppf, "Module types do not match:@ @[%t@]@;<1 -2>does not include@ @[%t@]%t", g, e,
                    rest);
  };
}

printer functor_app_diff(bool expansion, const Env::t* env, const step<WS::arg_item>& s) {
  switch (s.kind) {
    case step_kind::Deletion:
      return [d = WS::definition_of_argument(*s.left)](Format::formatter& ppf) {
        Format::fprintf(ppf, "The following extra argument is provided@;<1 2>@[%t@]", d);
      };
    case step_kind::Insertion:
      return [d = WS::definition(*s.right)](Format::formatter& ppf) {
        Format::fprintf(ppf, "An argument appears to be missing with module type@;<1 2>@[%t@]", d);
      };
    case step_kind::Kept: {
      printer expected = [](Format::formatter&) {};
      if (s.right->mty && !s.right->mty->shorthand)
        expected = [m = dmodtype(s.right->mty->mty)](Format::formatter& ppf) {
          Format::fprintf(ppf, " %t", m);
        };
      return [x = WS::arg(*s.left), expected](Format::formatter& ppf) {
        Format::fprintf(ppf, "Module %t matches the expected module type%t", x, expected);
      };
    }
    case step_kind::Changed: break;
  }
  if (const auto* i = std::get_if<IM::Incompatible_parameter>(&*s.diff))
    return app_incompatible(std::get<IM::functor_arg_descr>(i->left));
  const auto& m = std::get<IM::Parameter_mismatch>(*s.diff);
  return [g = WS::definition_of_argument(*s.left), e = WS::definition(*s.right),
          rest = more(expansion, env, m.diff)](Format::formatter& ppf) {
    Format::fprintf(ppf, "Modules do not match:@ @[%t@]@;<1 -2>is not included in@ @[%t@]%t", g, e,
                    rest);
  };
}

}  // namespace

void functor_params(bool expansion, const Env::t* env, messages& out, const Context::t& ctx,
                    const IM::Parameters& p) {
  inclusion_steps d = Inclusion::patch(env, p);
  printer main = [got = got_list(d), expected = expected_list(d)](Format::formatter& ppf) {
    Format::fprintf(ppf,
                    "@[<hv 2>Modules do not match:@ @[functor@ %t@ -> ...@]@;<1 -2>is not included "
                    "in@ @[functor@ %t@ -> ...@]@]",
                    got, expected);
  };
  out.push_back(dwith_context(ctx, std::move(main)));
  if (!expansion) return;
  for (Location::msg& m : params<WS::param>(functor_arg_diff, expansion, env, d)) out.push_back(std::move(m));
}

Location::report report_apply_error(const Location::t& loc, const Env::t* env,
                                    std::optional<const Longident::t*> lid_app,
                                    const Types::module_type* mty_f,
                                    const std::vector<argument>& args) {
  app_steps d = App::patch(env, mty_f, args);
  if (d.size() == 1 && d.front().kind == step_kind::Changed) {
    const step<WS::arg_item>& s = d.front();
    if (const auto* i = std::get_if<IM::Incompatible_parameter>(&*s.diff))
      return Location::errorf({.loc = loc}, "%t",
                              app_incompatible(std::get<IM::functor_arg_descr>(i->left)));
    const auto& m = std::get<IM::Parameter_mismatch>(*s.diff);
    printer expected = s.right->mty ? dmodtype(s.right->mty->mty) : literal("()");
    printer single_diff = [got = dmodtype(s.left->mty->mty), expected,
                           rest = more(true, env, m.diff)](Format::formatter& ppf) {
      Format::fprintf(ppf, "Modules do not match:@ @[%t@]@;<1 -2>is not included in@ @[%t@]%t", got,
                      expected, rest);
    };
    return Location::errorf({.loc = loc}, "%t", single_diff);
  }
  printer name = [](Format::formatter&) {};
  if (lid_app)
    name = [lid = *lid_app](Format::formatter& ppf) {
      Format::fprintf(ppf, "%a ", Printtyp::longident, lid);
    };
  return Location::errorf(
      {.loc = loc, .sub = params<WS::arg_item>(functor_app_diff, true, env, d)},
      "@[<hv>The functor application %tis ill-typed.@ These arguments:@;<1 2>@[%t@]@ do not match "
      "these parameters:@;<1 2>@[functor@ %t@ -> ...@]@]",
      name, got_list(d), expected_list(d));
}

}  // namespace tavik::Includemod_errorprinter
