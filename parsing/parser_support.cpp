#include "parsing/parser_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "parsing/lexer.h"
#include "parsing/syntaxerr.h"
#include "utils/clflags.h"
#include "utils/exn.h"

namespace tavik::Parser {

using namespace Parsetree;

namespace {

// Where nodes and texts go: the arena of the tree being parsed.
Arena& arena() { return Lexer::arena(); }

const Longident::t* simple(arena_string name) {
  return arena().make(Longident::Lid_simple{.name = name});
}
const Longident::t* dot(const Longident::t* prefix, std::string_view name) {
  return arena().make(Longident::Lid_dot{.prefix = prefix, .name = arena().make_string(name)});
}

[[noreturn]] void raise(Syntaxerr::error e) { throw Syntaxerr::Error(std::move(e)); }

}  // namespace

// ---- Locations ----

Location::t make_loc(const span& s) { return {s.first, s.second, false}; }
Location::t ghost_loc(const span& s) { return {s.first, s.second, true}; }

arena_list<Location::t> push_loc(const Location::t& l, arena_list<Location::t> stack) {
  if (l.ghost) return stack;
  auto* p = static_cast<Location::t*>(
      arena().allocate((stack.size() + 1) * sizeof(Location::t), alignof(Location::t)));
  p[0] = l;
  std::copy(stack.begin(), stack.end(), p + 1);
  return {p, stack.size() + 1};
}

const expression* reloc_exp(const span& s, const expression* e) {
  return arena().make(expression{.pexp_desc = e->pexp_desc,
                                 .pexp_loc = make_loc(s),
                                 .pexp_loc_stack = push_loc(e->pexp_loc, e->pexp_loc_stack),
                                 .pexp_attributes = e->pexp_attributes});
}
const pattern* reloc_pat(const span& s, const pattern* p) {
  return arena().make(pattern{.ppat_desc = p->ppat_desc,
                              .ppat_loc = make_loc(s),
                              .ppat_loc_stack = push_loc(p->ppat_loc, p->ppat_loc_stack),
                              .ppat_attributes = p->ppat_attributes});
}
const core_type* reloc_typ(const span& s, const core_type* t) {
  return arena().make(core_type{.ptyp_desc = t->ptyp_desc,
                                .ptyp_loc = make_loc(s),
                                .ptyp_loc_stack = push_loc(t->ptyp_loc, t->ptyp_loc_stack),
                                .ptyp_attributes = t->ptyp_attributes});
}

str loc_last(const lid& id) { return {Longident::last(id.txt), id.loc}; }
lid loc_lident(const str& name) { return {simple(name.txt), name.loc}; }

// ---- Syntax errors ----

void syntax_error() { throw Syntaxerr::Escape_error(); }

void unclosed(std::string_view opening, const span& opening_span, std::string_view closing,
              const span& closing_span) {
  raise(Syntaxerr::Unclosed_delimiter{make_loc(opening_span), std::string(opening),
                                      make_loc(closing_span), std::string(closing)});
}
void expecting(const span& s, std::string_view what) {
  raise(Syntaxerr::Expected_item{make_loc(s), std::string(what)});
}
void not_expecting(const span& s, std::string_view what) {
  raise(Syntaxerr::Unexpected_item{make_loc(s), std::string(what)});
}

std::pair<std::string_view, std::string_view> paren_to_strings(bracket_kind k) {
  switch (k) {
    case bracket_kind::Parens: return {"(", ")"};
    case bracket_kind::Braces: return {"{", "}"};
    case bracket_kind::Brackets: return {"[", "]"};
  }
  TAVIK_ASSERT(false);
  return {};
}

void indexop_unclosed_error(const span& opening_span, bracket_kind k, const span& closing_span) {
  auto [left, right] = paren_to_strings(k);
  unclosed(left, opening_span, right, closing_span);
}

const Longident::t* lapply(const span& s, const Longident::t* f, const Longident::t* arg) {
  if (!Clflags::applicative_functors) raise(Syntaxerr::Unsupported_applicative_path{make_loc(s)});
  return arena().make(Longident::Lid_apply{.functor = f, .argument = arg});
}

// ---- Signs and literals ----

arena_string neg_string(std::string_view text) {
  if (!text.empty() && text[0] == '-') return arena().make_string(text.substr(1));
  return arena().make_string("-" + std::string(text));
}

// ---- Indexing operators ----

lid builtin_arraylike_name(const span& s, bool assign, bracket_kind k, index_arity n) {
  std::string_view fn = Clflags::unsafe ? (assign ? "unsafe_set" : "unsafe_get") : (assign ? "set" : "get");
  const Longident::t* prefix = nullptr;
  switch (k) {
    case bracket_kind::Parens: prefix = simple(arena().make_string("Array")); break;
    case bracket_kind::Brackets: prefix = simple(arena().make_string("String")); break;
    case bracket_kind::Braces: {
      std::string_view sub = n == index_arity::One_index      ? "Array1"
                             : n == index_arity::Two_indices   ? "Array2"
                             : n == index_arity::Three_indices ? "Array3"
                                                               : "Genarray";
      prefix = dot(simple(arena().make_string("Bigarray")), sub);
      break;
    }
  }
  return {dot(prefix, fn), ghost_loc(s)};
}

lid user_indexing_operator_name(const span& s, std::optional<const Longident::t*> path,
                                std::string_view op, bool assign, bracket_kind k,
                                index_arity n) {
  auto [left, right] = paren_to_strings(k);
  std::string name = ".";
  name += op;
  name += left;
  if (n != index_arity::One_index) name += ";..";
  name += right;
  if (assign) name += "<-";
  const Longident::t* id = path ? dot(*path, name) : simple(arena().make_string(name));
  return {id, ghost_loc(s)};
}

// ---- Let bindings ----

const pending_binding* mklb(bool first, const span& s, const pattern* pat, const expression* exp,
                            bool is_pun, attributes attrs) {
  return arena().make(pending_binding{
      .lb_pattern = pat,
      .lb_expression = exp,
      .lb_is_pun = is_pun,
      .lb_attributes = attrs,
      .lb_docs = Docstrings::symbol_docs_lazy(s),
      .lb_text = first ? Docstrings::empty_text_lazy : Docstrings::symbol_text_lazy(s.first),
      .lb_loc = make_loc(s)});
}

const pending_bindings* mklbs(std::optional<str> ext, Asttypes::rec_flag rec, const pending_binding* lb) {
  pending_bindings empty{.lbs_bindings = nullptr, .lbs_rec = rec, .lbs_extension = ext};
  return addlb(&empty, lb);
}

const pending_bindings* addlb(const pending_bindings* lbs, const pending_binding* lb) {
  if (lb->lb_is_pun && !lbs->lbs_extension) syntax_error();
  pending_bindings g = *lbs;
  g.lbs_bindings = arena().make(pending_binding_list{.head = lb, .tail = lbs->lbs_bindings});
  return arena().make(std::move(g));
}

// ---- Package types ----

namespace {
[[noreturn]] void bad_package_type(const Location::t& l, std::string_view message) {
  raise(Syntaxerr::Bad_package_type{l, std::string(message)});
}
}  // namespace

package_type_parts package_type_of_module_type(const module_type* mty) {
  auto map_constraint = [&](const with_constraint* c) -> std::pair<lid, const core_type*> {
    const auto* wt = dyn_as<Pwith_type>(c);
    if (wt == nullptr) bad_package_type(mty->pmty_loc, "only 'with type t =' constraints are supported");
    const type_declaration* d = wt->decl;
    if (!d->ptype_params.empty()) bad_package_type(d->ptype_loc, "parametrized types are not supported");
    if (!d->ptype_cstrs.empty()) bad_package_type(d->ptype_loc, "constrained types are not supported");
    if (d->ptype_private != Asttypes::private_flag::Public)
      bad_package_type(d->ptype_loc, "private types are not supported");
    // The grammar's with-type rule builds nothing else.
    TAVIK_ASSERT(d->ptype_kind->kind == Ptype_abstract::kind_v && d->ptype_attributes.empty() &&
                 d->ptype_manifest.has_value());
    return {wt->lid, *d->ptype_manifest};
  };
  if (const auto* id = dyn_as<Pmty_ident>(mty->pmty_desc)) return {id->lid, {}, mty->pmty_attributes};
  if (const auto* with = dyn_as<Pmty_with>(mty->pmty_desc)) {
    if (const auto* id = dyn_as<Pmty_ident>(with->mty->pmty_desc)) {
      // In written order, so that the first bad constraint is the one reported.
      std::vector<std::pair<lid, const core_type*>> cs;
      cs.reserve(with->constraints.size());
      for (const with_constraint* c : with->constraints) cs.push_back(map_constraint(c));
      return {id->lid, arena().make_list(cs), mty->pmty_attributes};
    }
  }
  bad_package_type(mty->pmty_loc, "only module type identifier and 'with type' constraints are supported");
}

// ---- Directives ----

const directive_argument* mk_directive_arg(const span& s, const directive_argument_desc* d) {
  return arena().make(directive_argument{.pdira_desc = d, .pdira_loc = make_loc(s)});
}

const toplevel_phrase* mk_directive(const span& s, const str& name,
                                    std::optional<const directive_argument*> arg) {
  return arena().make(Ptop_dir{
      .dir = arena().make(toplevel_directive{.pdir_name = name, .pdir_arg = arg, .pdir_loc = make_loc(s)})});
}

}  // namespace tavik::Parser
