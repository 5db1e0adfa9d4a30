/*
 * Turns what the grammar actions have matched into syntax tree nodes, and raises the parser's
 * syntax errors as exceptions. Nodes go to the arena of the tree being parsed, while pending let
 * bindings go to a separate arena as long as an intermediates_scope is alive, and become nodes in
 * the functions that end a let. A helper that changes a node copies it and returns the copy, so a
 * node that is already shared stays as it was. Written code gets the location of its span, and
 * much of what the parser adds around it gets a ghost location at the same span. Extension names
 * and attributes are put around a finished node last.
 */
#include "tavik/parsing/parser_support.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/parser_values.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/parsing/veskinternaltolvarlib.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Parser {

void flat_reduction() { VeskinternalTolvarLib::reduction_levels = 0; }
// The count is capped at one above max_nesting, so the cast to int cannot overflow and a count
// over the limit still compares as over it. With a limit of 100, both 101 and 5000 would give 101,
// and 7 stays 7.
void nested_reduction(size_t levels) {
  VeskinternalTolvarLib::reduction_levels =
      static_cast<int>(std::min<size_t>(levels, VeskinternalTolvarLib::max_nesting + size_t{1}));
}

using namespace Parsetree;

namespace {

// Where nodes and texts go: the builders' arena, the one of the tree being parsed.
using Ast_helper::arena;


const Longident::t* simple(arena_string name) {
  return arena().make(Longident::Lid_simple{.name = name});
}
const Longident::t* dot(const Longident::t* prefix, arena_string name) {
  return arena().make(Longident::Lid_dot{.prefix = prefix, .name = name});
}

[[noreturn]] void raise(Syntaxerr::error e) { throw Syntaxerr::Error(std::move(e)); }

}  // namespace

// ---- Locations ----

cons_list<Location::t> push_loc(const Location::t& l, cons_list<Location::t> stack) {
  // A ghost location is left off the stack, which then comes back unchanged. Otherwise the new
  // location becomes the head and the old stack is shared as its tail.
  if (l.ghost()) return stack;
  return arena().cons(l, stack);
}

// The copy takes the new span and pushes the old location on its stack. Given `e` and the span of
// `(e)`, the result covers the parentheses and its stack still tells where `e` stood. Description
// and attributes are shared with the original.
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

// The location stays that of the whole path: `M.x` gives the name `x` located at `M.x`.
str loc_last(const lid& id) { return {Longident::last(id.txt), id.loc}; }
lid loc_lident(const str& name) { return {simple(name.txt), name.loc}; }

// ---- Syntax errors ----

void syntax_error() { throw Syntaxerr::Escape_error(); }

// Does not return, nor do expecting and not_expecting below. The views are copied into strings,
// since the exception can outlive the text they point to.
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
  // Each case above returns, so control gets here just for a kind that has no case.
  TAVIK_ASSERT(false);
  return {};
}

void indexop_unclosed_error(const span& opening_span, bracket_kind k, const span& closing_span) {
  auto [left, right] = paren_to_strings(k);
  unclosed(left, opening_span, right, closing_span);
}

// A path such as `F(X)` depends on a flag read during the parse: the same text gives a node with
// applicative functors on and a syntax error with them off.
const Longident::t* lapply(const span& s, const Longident::t* f, const Longident::t* arg) {
  if (!Clflags::applicative_functors) raise(Syntaxerr::Unsupported_applicative_path{make_loc(s)});
  return arena().make(Longident::Lid_apply{.functor = f, .argument = arg});
}

// ---- Signs and literals ----

arena_string neg_string(std::string_view text) {
  // Works on the text alone, so no value is computed and a literal of any size can be negated. A
  // leading minus is taken off instead of doubled: "-5" gives "5", and "5" gives "-5".
  if (!text.empty() && text[0] == '-') return arena().make_string(text.substr(1));
  // Two bytes more than the text: one for the minus and one for the closing NUL, which the
  // returned length leaves out. For "12" that is 4 bytes and a length of 3.
  char* p = static_cast<char*>(arena().allocate(text.size() + 2, 1));
  p[0] = '-';
  std::memcpy(p + 1, text.data(), text.size());
  p[text.size() + 1] = '\0';
  return {p, text.size() + 1};
}

// ---- Indexing operators ----

lid builtin_arraylike_name(const span& s, bool assign, bracket_kind k, index_arity n) {
  // The flag and the assignment choose the function, the bracket its module: `a.(i)` names
  // `Array.get`, `s.[i]` names `String.get`, and `a.{i, j} <- v` names `Bigarray.Array2.set`. With
  // Clflags::unsafe the last part is `unsafe_get` or `unsafe_set` instead.
  const arena_string fn =
      literal(Clflags::unsafe ? (assign ? "unsafe_set" : "unsafe_get") : (assign ? "set" : "get"));
  // A new bracket kind needs a case below; without one the prefix would still be null when the
  // name is built.
  const Longident::t* prefix = nullptr;
  switch (k) {
    case bracket_kind::Parens: prefix = simple(literal("Array")); break;
    case bracket_kind::Brackets: prefix = simple(literal("String")); break;
    // Braces alone look at the arity; the other two brackets ignore it.
    case bracket_kind::Braces: {
      const char* sub = n == index_arity::One_index           ? "Array1"
                             : n == index_arity::Two_indices   ? "Array2"
                             : n == index_arity::Three_indices ? "Array3"
                                                               : "Genarray";
      prefix = dot(simple(literal("Bigarray")), literal(sub));
      break;
    }
  }
  return {dot(prefix, fn), ghost_loc(s)};
}

lid user_indexing_operator_name(const span& s, std::optional<const Longident::t*> path,
                                std::string_view op, bool assign, bracket_kind k,
                                index_arity n) {
  // The name is spelled as the operator is defined, with its leading dot added here. For op `%` in
  // parentheses, `a.%(i) <- v` gives `.%()<-` and `a.%(i; j)` gives `.%(;..)`. The `;..` has to
  // agree with user_index, which passes several indices as one array.
  auto [left, right] = paren_to_strings(k);
  std::string name = ".";
  name += op;
  name += left;
  if (n != index_arity::One_index) name += ";..";
  name += right;
  if (assign) name += "<-";
  // The local string dies on return, so the node needs its own copy of the text in the arena.
  const arena_string text = arena().make_string(name);
  const Longident::t* id = path ? dot(*path, text) : simple(text);
  return {id, ghost_loc(s)};
}

// ---- Intermediates ----

namespace {
Arena* intermediates_arena = nullptr;  // null: no parse running
}  // namespace

// With no scope alive the values go to the tree's arena, so the binding helpers also work outside
// a parse.
Arena& intermediates() { return intermediates_arena ? *intermediates_arena : arena(); }

// Scopes nest: each remembers the arena it found and makes its own current. What is made in a
// scope lives in that scope's arena, so pending bindings must have become nodes before it ends.
intermediates_scope::intermediates_scope() : saved_(intermediates_arena) {
  intermediates_arena = &arena_;
}
// Also runs when a syntax error unwinds the parse, so the outer arena is current again for whoever
// catches it. Scopes must end in the reverse order of their start, or an arena that is gone would
// be put back.
intermediates_scope::~intermediates_scope() { intermediates_arena = saved_; }

// ---- Let bindings ----

const pending_binding* mklb(bool first, const span& s, const pattern* pat, const expression* exp,
                            bool is_pun, attributes attrs) {
  return intermediates().make(pending_binding{
      .lb_pattern = pat,
      .lb_expression = exp,
      .lb_is_pun = is_pun,
      .lb_attributes = attrs,
      .lb_docs = Docstrings::symbol_docs_lazy(s),
      .lb_text = first ? Docstrings::empty_text_lazy : Docstrings::symbol_text_lazy(s.start_pos()),
      .lb_loc = make_loc(s)});
}

// The first binding is added to an empty group through addlb, so it meets the same check on puns
// as the later ones. The empty group may live on the stack, because addlb copies it and keeps no
// pointer to it.
const pending_bindings* mklbs(std::optional<str> ext, Asttypes::rec_flag rec, const pending_binding* lb) {
  pending_bindings empty{.lbs_bindings = nullptr, .lbs_rec = rec, .lbs_extension = ext};
  return addlb(&empty, lb);
}

const pending_bindings* addlb(const pending_bindings* lbs, const pending_binding* lb) {
  // A pun needs an extension name on its group: `let%ext x in` passes, while `let x in` is a
  // syntax error. For a later binding the name is the one given to the whole group.
  if (lb->lb_is_pun && !lbs->lbs_extension) syntax_error();
  // The old group is left as it was; the copy gets one more cell at the head and shares the rest
  // of the list. The newest binding therefore comes first, and value_bindings turns the order
  // round.
  pending_bindings g = *lbs;
  g.lbs_bindings =
      intermediates().make(pending_binding_list{.head = lb, .tail = lbs->lbs_bindings});
  return intermediates().make(std::move(g));
}

// ---- Package types ----

namespace {
[[noreturn]] void bad_package_type(const Location::t& l, std::string_view message) {
  raise(Syntaxerr::Bad_package_type{l, std::string(message)});
}
}  // namespace

// Takes `S` or `S with type t = int and ...` apart into the path, its constraints and the
// attributes of the whole module type. Everything else leaves through bad_package_type, which
// throws, so no path runs off the end.
package_type_parts package_type_of_module_type(const module_type* mty) {
  auto map_constraint = [&](const with_constraint* c) -> std::pair<lid, const core_type*> {
    // Another kind of constraint, such as the substitution `with type t := int`, fails this cast.
    // It is reported at the whole module type, whereas the errors below are reported at the
    // declaration they concern.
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
    // The constraint's own path is returned, not the declaration's name: for `with type M.t = int`
    // it is `M.t`, where the declaration is called just `t`.
    return {wt->lid, *d->ptype_manifest};
  };
  if (const auto* id = dyn_as<Pmty_ident>(mty->pmty_desc)) return {id->lid, {}, mty->pmty_attributes};
  if (const auto* with = dyn_as<Pmty_with>(mty->pmty_desc)) {
    // Just one `with` is looked through. If its module type is itself a Pmty_with, the cast fails
    // and the error at the end is raised.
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

// ---- Nodes at spans ----

namespace {

// If one list is empty the other is returned itself, so a result can share its storage with an
// argument. Otherwise both are copied to new storage, those of `a` first.
template <class T>
arena_list<T> concat(arena_list<T> a, arena_list<T> b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  T* p = arena().list_storage<T>(a.size() + b.size());
  std::copy(a.begin(), a.end(), p);
  std::copy(b.begin(), b.end(), p + a.size());
  return arena_list<T>::of_storage(p);
}

const Asttypes::arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }

const Longident::t* simple_of(std::string_view name) { return simple(literal(name)); }

}  // namespace

// The mk builders from here on locate the node at the written span. The gh builders further down
// take the same arguments but give a ghost location, for nodes that have no text of their own.
const core_type* mktyp(const span& s, const core_type_desc* d, attributes attrs) {
  return Ast_helper::Core_type::mk(d, {.loc = make_loc(s), .attrs = attrs});
}
const pattern* mkpat(const span& s, const pattern_desc* d) {
  return Ast_helper::Pattern::mk(d, {.loc = make_loc(s), .attrs = {}});
}
const expression* mkexp(const span& s, const expression_desc* d) {
  return Ast_helper::Expression::mk(d, {.loc = make_loc(s), .attrs = {}});
}
const module_type* mkmty(const span& s, const module_type_desc* d, attributes attrs) {
  return Ast_helper::Module_type::mk(d, {.loc = make_loc(s), .attrs = attrs});
}
const module_expr* mkmod(const span& s, const module_expr_desc* d, attributes attrs) {
  return Ast_helper::Module_expr::mk(d, {.loc = make_loc(s), .attrs = attrs});
}
const signature_item* mksig(const span& s, const signature_item_desc* d) {
  return Ast_helper::Signature_item::mk(d, {.loc = make_loc(s)});
}
const structure_item* mkstr(const span& s, const structure_item_desc* d) {
  return Ast_helper::Structure_item::mk(d, {.loc = make_loc(s)});
}
const class_expr* mkclass(const span& s, const class_expr_desc* d, attributes attrs) {
  return Ast_helper::Class_expr::mk(d, {.loc = make_loc(s), .attrs = attrs});
}
const class_type* mkcty(const span& s, const class_type_desc* d, attributes attrs) {
  return Ast_helper::Class_type::mk(d, {.loc = make_loc(s), .attrs = attrs});
}
const class_type_field* mkctf(const span& s, const class_type_field_desc* d, attributes attrs,
                              const Docstrings::docs& docs) {
  return Ast_helper::Class_type_field::mk(d, {.loc = make_loc(s), .attrs = attrs, .docs = docs});
}
const class_field* mkcf(const span& s, const class_field_desc* d, attributes attrs, const Docstrings::docs& docs) {
  return Ast_helper::Class_field::mk(d, {.loc = make_loc(s), .attrs = attrs, .docs = docs});
}
const expression* ghexp(const span& s, const expression_desc* d) {
  return Ast_helper::Expression::mk(d, {.loc = ghost_loc(s), .attrs = {}});
}
const pattern* ghpat(const span& s, const pattern_desc* d) {
  return Ast_helper::Pattern::mk(d, {.loc = ghost_loc(s), .attrs = {}});
}
const core_type* ghtyp(const span& s, const core_type_desc* d) {
  return Ast_helper::Core_type::mk(d, {.loc = ghost_loc(s), .attrs = {}});
}
const structure_item* ghstr(const span& s, const structure_item_desc* d) {
  return Ast_helper::Structure_item::mk(d, {.loc = ghost_loc(s)});
}
const signature_item* ghsig(const span& s, const signature_item_desc* d) {
  return Ast_helper::Signature_item::mk(d, {.loc = ghost_loc(s)});
}

// The identifier and the expression around it both get the span.
const expression* mkexpvar(const span& s, arena_string name) {
  return Ast_helper::Expression::ident(mkrhs(simple(name), s), {.loc = make_loc(s), .attrs = {}});
}
const pattern* mkpatvar(const span& s, arena_string name) {
  return Ast_helper::Pattern::var(mkrhs(name, s), {.loc = make_loc(s), .attrs = {}});
}
// Gives the variable that a label without a value stands for: from `M.x` comes the expression `x`,
// located at the whole path. pat_of_label does the same for a pattern.
const expression* exp_of_longident(const lid& id) {
  return Ast_helper::Expression::ident(loc_lident(loc_last(id)), {.loc = id.loc, .attrs = {}});
}
const expression* exp_of_label(const str& name) {
  return Ast_helper::Expression::ident(loc_lident(name), {.loc = name.loc, .attrs = {}});
}
const pattern* pat_of_label(const lid& id) {
  return Ast_helper::Pattern::var(loc_last(id), {.loc = id.loc, .attrs = {}});
}

// ---- Functors ----

const module_expr* mkmod_functors(functor_params params, const Lexing::position& body_end, const module_expr* body) {
  // The last parameter comes first, so the body is wrapped from the inside out. For `(A : S) (B :
  // T)` the functor of B runs from B's parenthesis to the end of the body, and that of A, made
  // next, encloses it from its own parenthesis. With no parameters the body is returned itself.
  for (const auto& [start, param] : params)
    body = mkmod({start, body_end}, arena().make(Pmod_functor{.param = param, .body = body}));
  return body;
}
const module_type* mkmty_functors(functor_params params, const Lexing::position& body_end, const module_type* body) {
  // The same walk for module types, with the same order and spans.
  for (const auto& [start, param] : params)
    body = mkmty({start, body_end}, arena().make(Pmty_functor{.param = param, .result = body}));
  return body;
}

// ---- Items with an extension name ----

str_item_ext pstr_typext(const type_extension* te, std::optional<str> ext) {
  // This function and its neighbours only pair a description with the extension name. The item
  // itself is made later, when wrap_mkstr_ext or wrap_mksig_ext is given the span.
  return {arena().make(Pstr_typext{.decl = te}), ext};
}
str_item_ext pstr_primitive(const value_description* vd, std::optional<str> ext) {
  return {arena().make(Pstr_primitive{.decl = vd}), ext};
}
str_item_ext pstr_type(Asttypes::rec_flag rec, std::optional<str> ext, arena_list<const type_declaration*> decls) {
  return {arena().make(Pstr_type{.rec = rec, .decls = decls}), ext};
}
str_item_ext pstr_exception(const type_exception* te, std::optional<str> ext) {
  return {arena().make(Pstr_exception{.decl = te}), ext};
}
str_item_ext pstr_include(const include_declaration* incl, std::optional<str> ext) {
  return {arena().make(Pstr_include{.decl = incl}), ext};
}
str_item_ext pstr_recmodule(std::optional<str> ext, arena_list<const module_binding*> mbs) {
  return {arena().make(Pstr_recmodule{.bindings = mbs}), ext};
}
sig_item_ext psig_typext(const type_extension* te, std::optional<str> ext) {
  return {arena().make(Psig_typext{.decl = te}), ext};
}
sig_item_ext psig_value(const value_description* vd, std::optional<str> ext) {
  return {arena().make(Psig_value{.decl = vd}), ext};
}
sig_item_ext psig_type(Asttypes::rec_flag rec, std::optional<str> ext, arena_list<const type_declaration*> decls) {
  return {arena().make(Psig_type{.rec = rec, .decls = decls}), ext};
}
// The node has no field for the recursion flag, so another value than Rec would be lost without a
// trace; the assertion keeps that from happening.
sig_item_ext psig_typesubst(Asttypes::rec_flag rec, std::optional<str> ext,
                            arena_list<const type_declaration*> decls) {
  TAVIK_ASSERT(rec == Asttypes::rec_flag::Rec);  // the grammar refuses `nonrec` here itself
  return {arena().make(Psig_typesubst{.decls = decls}), ext};
}
sig_item_ext psig_exception(const type_exception* te, std::optional<str> ext) {
  return {arena().make(Psig_exception{.decl = te}), ext};
}
sig_item_ext psig_include(const include_description* incl, std::optional<str> ext) {
  return {arena().make(Psig_include{.decl = incl}), ext};
}

// `type%ext t = int` becomes `[%%ext type t = int]`: the item keeps its location inside the
// payload, and the extension around it is a ghost at the same span. Without a name the item is
// returned itself.
const structure_item* wrap_str_ext(const span& s, const structure_item* item, const std::optional<str>& ext) {
  if (!ext) return item;
  const payload* p = arena().make(Payload_structure{.items = arena().make_list({item})});
  return ghstr(s, arena().make(Pstr_extension{.ext = {*ext, p}, .attrs = {}}));
}
const structure_item* wrap_mkstr_ext(const span& s, const str_item_ext& item) {
  return wrap_str_ext(s, mkstr(s, item.desc), item.ext);
}
// As wrap_str_ext, but the item goes into a signature payload.
const signature_item* wrap_sig_ext(const span& s, const signature_item* item, const std::optional<str>& ext) {
  if (!ext) return item;
  const payload* p = arena().make(Payload_signature{.items = arena().make_list({item})});
  return ghsig(s, arena().make(Psig_extension{.ext = {*ext, p}, .attrs = {}}));
}
const signature_item* wrap_mksig_ext(const span& s, const sig_item_ext& item) {
  return wrap_sig_ext(s, mksig(s, item.desc), item.ext);
}

// ---- Operators and literals ----

namespace {
// Gives each expression the empty label, in the order listed. The storage has exactly one slot per
// expression, and the list is read in full before the return, so braces at the call are fine.
labelled_args args_of(std::initializer_list<const expression*> es) {
  auto* p = arena().list_storage<std::pair<const Asttypes::arg_label*, const expression*>>(es.size());
  size_t i = 0;
  for (const expression* e : es) new (p + i++) std::pair<const Asttypes::arg_label*, const expression*>(nolabel(), e);
  return labelled_args::of_storage(p);
}

// `~name arg`, the operator at its span.
const expression_desc* prefix_apply(const span& op_span, std::string_view name, const expression* arg) {
  // The tilde sets the prefix operator apart from the infix one: `- x` calls `~-`, while `y - x`
  // calls `-`.
  std::string op = "~";
  op += name;
  return arena().make(Pexp_apply{.fn = mkexpvar(op_span, arena().make_string(op)), .args = args_of({arg})});
}
}  // namespace

const expression_desc* mkinfix(const expression* e1, const expression* op, const expression* e2) {
  return arena().make(Pexp_apply{.fn = op, .args = args_of({e1, e2})});
}

// A minus before a literal goes into the constant, and the suffix is kept: `- 5` is the constant
// `-5`, and `- 2.0` and `-. 2.0` are both `-2.0`. The float operator on an integer, `-. 5`,
// matches neither test and stays a call of `~-.`.
const expression_desc* mkuminus(const span& op_span, std::string_view name, const expression* arg) {
  if (const auto* c = dyn_as<Pexp_constant>(arg->pexp_desc)) {
    if (const auto* i = dyn_as<PConst_int>(c->value); i && name == "-")
      return arena().make(Pexp_constant{.value = Ast_helper::Constant::integer(neg_string(i->literal), i->suffix)});
    if (const auto* f = dyn_as<PConst_float>(c->value); f && (name == "-" || name == "-."))
      return arena().make(Pexp_constant{.value = Ast_helper::Constant::float_(neg_string(f->literal), f->suffix)});
  }
  return prefix_apply(op_span, name, arg);
}

// A plus before a matching literal adds nothing, so the literal's own description is returned: `+
// 5` is `5`. `+. 5` is not folded and stays a call of `~+.`.
const expression_desc* mkuplus(const span& op_span, std::string_view name, const expression* arg) {
  if (const auto* c = dyn_as<Pexp_constant>(arg->pexp_desc)) {
    if ((c->value->kind == PConst_int::kind_v && name == "+") ||
        (c->value->kind == PConst_float::kind_v && (name == "+" || name == "+.")))
      return arg->pexp_desc;
  }
  return prefix_apply(op_span, name, arg);
}

// ---- Lists ----

namespace {
Asttypes::loc<const Longident::t*> cons_id(const Location::t& l) { return {simple_of("::"), l}; }
}  // namespace

// The constructor takes a single argument, which holds head and tail together; mktailexp passes a
// ghost tuple of the two.
const expression_desc* mkexp_cons_desc(const span& cons, const expression* arg) {
  return arena().make(Pexp_construct{.lid = cons_id(make_loc(cons)), .arg = arg});
}
const expression* mkexp_cons(const span& s, const span& cons, const expression* arg) {
  return mkexp(s, mkexp_cons_desc(cons, arg));
}
const pattern_desc* mkpat_cons_desc(const span& cons, const pattern* arg) {
  return arena().make(Ppat_construct{.lid = cons_id(make_loc(cons)), .arg = std::pair{arena_list<str>{}, arg}});
}
const pattern* mkpat_cons(const span& s, const span& cons, const pattern* arg) {
  return mkpat(s, mkpat_cons_desc(cons, arg));
}
const expression_desc* ghexp_cons_desc(const span& cons, const expression* arg) {
  return arena().make(Pexp_construct{.lid = cons_id(ghost_loc(cons)), .arg = arg});
}
const pattern_desc* ghpat_cons_desc(const span& cons, const pattern* arg) {
  return arena().make(Ppat_construct{.lid = cons_id(ghost_loc(cons)), .arg = std::pair{arena_list<str>{}, arg}});
}

// Built from the last element back, so that a long literal needs no deep recursion.
std::pair<const expression_desc*, span> mktailexp(const span& nil, arena_list<const expression*> elements) {
  // Starts with `[]` at the span `nil` and puts one cell around it per element. `[1; 2]` goes
  // through `[]` and `2 :: []` to `1 :: (2 :: [])`. The outermost description is returned bare
  // with its span, so the caller chooses its location; without elements these are `[]` and `nil`.
  const expression_desc* desc = arena().make(Pexp_construct{.lid = ghloc(nil, simple_of("[]")), .arg = std::nullopt});
  span rest = nil;
  // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0, and
  // an empty list skips the loop without wrapping round.
  for (size_t i = elements.size(); i-- > 0;) {
    const expression* e = elements[i];
    // A cell reaches from its element to the end of the list. The tail still needs the span of the
    // cell before, so `rest` may move on only after both nodes are made.
    const span cell = Location::t::spanning(e->pexp_loc, rest);
    const expression* tail = ghexp(rest, desc);
    const expression* arg = ghexp(cell, arena().make(Pexp_tuple{.exps = arena().make_list({e, tail})}));
    desc = ghexp_cons_desc(cell, arg);
    rest = cell;
  }
  return {desc, rest};
}

// The same construction as mktailexp, with patterns. A change to the spans in one belongs in the
// other too, so that list expressions and list patterns stay located alike.
std::pair<const pattern_desc*, span> mktailpat(const span& nil, arena_list<const pattern*> elements) {
  const pattern_desc* desc = arena().make(Ppat_construct{.lid = ghloc(nil, simple_of("[]")), .arg = std::nullopt});
  span rest = nil;
  for (size_t i = elements.size(); i-- > 0;) {
    const pattern* p = elements[i];
    const span cell = Location::t::spanning(p->ppat_loc, rest);
    const pattern* tail = ghpat(rest, desc);
    const pattern* arg = ghpat(cell, arena().make(Ppat_tuple{.pats = arena().make_list({p, tail})}));
    desc = ghpat_cons_desc(cell, arg);
    rest = cell;
  }
  return {desc, rest};
}

// The item takes the location of the expression. The attributes go on the item, not on the
// expression.
const structure_item* mkstrexp(const expression* e, attributes attrs) {
  return Ast_helper::Structure_item::mk(arena().make(Pstr_eval{.exp = e, .attrs = attrs}), {.loc = e->pexp_loc});
}

// ---- Constraints and locally abstract types ----

const expression* mkexp_constraint(const span& s, const expression* e, std::optional<const core_type*> type,
                                   std::optional<const core_type*> coercion) {
  // A coercion decides the node, with or without a type before it: `(e : t :> u)` has both types
  // and `(e :> u)` only the target. Without a coercion the type must be there.
  if (coercion) return mkexp(s, arena().make(Pexp_coerce{.exp = e, .from = type, .to = *coercion}));
  TAVIK_ASSERT(type.has_value());
  return mkexp(s, arena().make(Pexp_constraint{.exp = e, .type = *type}));
}

// The pair holds the type and the coercion target. If it is given, at least one of them must be
// set, or the assertion in mkexp_constraint fails.
const expression* mkexp_opt_constraint(
    const span& s, const expression* e,
    std::optional<std::pair<std::optional<const core_type*>, std::optional<const core_type*>>> c) {
  if (!c) return e;
  return mkexp_constraint(s, e, c->first, c->second);
}

const pattern* mkpat_opt_constraint(const span& s, const pattern* p, std::optional<const core_type*> type) {
  if (!type) return p;
  return mkpat(s, arena().make(Ppat_constraint{.pat = p, .type = *type}));
}

// Goes from the last name to the first, so the first one written is outermost: `a b` gives the
// newtype a around the newtype b around the expression. With no names the expression is returned
// itself.
const expression* mk_newtypes(const span& s, arena_list<str> names, const expression* e) {
  for (size_t i = names.size(); i-- > 0;) e = mkexp(s, arena().make(Pexp_newtype{.name = names[i], .body = e}));
  return e;
}

// One annotation is used twice. For `x : type a. a -> a = e` the expression is `fun (type a) -> (e
// : a -> a)`, and the type for the pattern is `'a. 'a -> 'a`. In the first the names are type
// constructors and in the second variables, hence the conversion by varify_constructors.
std::pair<const expression*, const core_type*> wrap_type_annotation(const span& s, arena_list<str> names,
                                                                    const core_type* type, const expression* body) {
  const expression* exp = mk_newtypes(s, names, mkexp(s, arena().make(Pexp_constraint{.exp = body, .type = type})));
  const core_type* poly = ghtyp(s, arena().make(Ptyp_poly{
                                       .vars = names,
                                       .type = Ast_helper::Core_type::varify_constructors({names.begin(), names.size()}, type)}));
  return {exp, poly};
}

// ---- Extension name and attributes after a keyword ----

namespace {
// The attributes passed in come before those the node already has. If there are none, the node
// itself is returned and nothing is copied.
const expression* with_attrs(const expression* e, attributes attrs) {
  if (attrs.empty()) return e;
  expression c = *e;
  c.pexp_attributes = concat(attrs, e->pexp_attributes);
  return arena().make(std::move(c));
}
}  // namespace

// The order matters: the attributes are set first, so with both present they land on the
// expression inside the payload and not on the extension node around it. The same holds for the
// type and pattern versions below.
const expression* wrap_exp_attrs(const span& s, const expression* e, const ext_attrs& ea) {
  e = with_attrs(e, ea.attrs);
  if (!ea.ext) return e;
  const payload* p = arena().make(Payload_structure{.items = arena().make_list({mkstrexp(e, {})})});
  return ghexp(s, arena().make(Pexp_extension{.ext = {*ea.ext, p}}));
}
const expression* mkexp_attrs(const span& s, const expression_desc* d, const ext_attrs& ea) {
  return wrap_exp_attrs(s, mkexp(s, d), ea);
}
// The extension's payload here is a type, where expressions use a structure.
const core_type* wrap_typ_attrs(const span& s, const core_type* t, const ext_attrs& ea) {
  if (!ea.attrs.empty()) {
    core_type c = *t;
    c.ptyp_attributes = concat(ea.attrs, t->ptyp_attributes);
    t = arena().make(std::move(c));
  }
  if (!ea.ext) return t;
  return ghtyp(s, arena().make(Ptyp_extension{.ext = {*ea.ext, arena().make(Payload_type{.type = t})}}));
}
// The payload of a pattern extension has room for a guard, which is left empty here.
const pattern* wrap_pat_attrs(const span& s, const pattern* p, const ext_attrs& ea) {
  if (!ea.attrs.empty()) {
    pattern c = *p;
    c.ppat_attributes = concat(ea.attrs, p->ppat_attributes);
    p = arena().make(std::move(c));
  }
  if (!ea.ext) return p;
  return ghpat(s, arena().make(Ppat_extension{
                      .ext = {*ea.ext, arena().make(Payload_pattern{.pat = p, .guard = std::nullopt})}}));
}
const pattern* mkpat_attrs(const span& s, const pattern_desc* d, const ext_attrs& ea) {
  return wrap_pat_attrs(s, mkpat(s, d), ea);
}
// The span is not used: the copy keeps the location of the original, as in the module versions
// below.
const class_expr* wrap_class_attrs(const span&, const class_expr* c, attributes attrs) {
  if (attrs.empty()) return c;
  class_expr n = *c;
  n.pcl_attributes = concat(attrs, c->pcl_attributes);
  return arena().make(std::move(n));
}
// Takes the attributes before the node, the other way round from wrap_class_attrs.
const module_expr* wrap_mod_attrs(const span&, attributes attrs, const module_expr* m) {
  if (attrs.empty()) return m;
  module_expr n = *m;
  n.pmod_attributes = concat(attrs, m->pmod_attributes);
  return arena().make(std::move(n));
}
const module_type* wrap_mty_attrs(const span&, attributes attrs, const module_type* m) {
  if (attrs.empty()) return m;
  module_type n = *m;
  n.pmty_attributes = concat(attrs, m->pmty_attributes);
  return arena().make(std::move(n));
}

// ---- Indexing ----

arena_list<const expression*> bigarray_untuplify(const expression* e) {
  // Looks at the description alone, so a tuple is split however it was written. Another expression
  // counts as one index.
  if (const auto* t = dyn_as<Pexp_tuple>(e->pexp_desc)) return t->exps;
  return arena().make_list({e});
}

namespace {
// The arguments all get the empty label, as in args_of, but come from an arena list.
labelled_args labelled(arena_list<const expression*> es) {
  auto* p = arena().list_storage<std::pair<const Asttypes::arg_label*, const expression*>>(es.size());
  for (size_t i = 0; i < es.size(); ++i) new (p + i) std::pair<const Asttypes::arg_label*, const expression*>(nolabel(), es[i]);
  return labelled_args::of_storage(p);
}
}  // namespace

// Up to three indices in braces are separate arguments, and more are one array: `a.{i, j}` gives
// `i` and `j`, and four indices give the single argument `[|i; j; k; l|]`. Other brackets leave a
// tuple whole, so `a.(i, j)` has one index, the pair. The arity returned picks the module in
// builtin_arraylike_name, so the two must agree.
std::pair<index_arity, labelled_args> builtin_arraylike_index(const span& s, bracket_kind k, const expression* index) {
  if (k != bracket_kind::Braces) return {index_arity::One_index, args_of({index})};
  arena_list<const expression*> cs = bigarray_untuplify(index);
  switch (cs.size()) {
    case 1: return {index_arity::One_index, labelled(cs)};
    case 2: return {index_arity::Two_indices, labelled(cs)};
    case 3: return {index_arity::Three_indices, labelled(cs)};
    default: return {index_arity::Many_indices, args_of({ghexp(s, arena().make(Pexp_array{.exps = cs}))})};
  }
}

// A single index is passed as it is, several as one array: `a.%(i; j)` passes `[|i; j|]`. The kind
// of bracket makes no difference to the arguments, just to the name.
std::pair<index_arity, labelled_args> user_index(const span& s, bracket_kind, arena_list<const expression*> index) {
  if (index.size() == 1) return {index_arity::One_index, labelled(index)};
  return {index_arity::Many_indices, args_of({mkexp(s, arena().make(Pexp_array{.exps = index}))})};
}

// The first function gives the name of the operator and the second its arity and index arguments.
// This family has no use for the operator part, and expects its index as exactly one expression, a
// tuple if there are several.
const indexing_family builtin_indexing_operators{
    [](const span& s, const indexop_operator&, bool assign, bracket_kind k, index_arity n) {
      return builtin_arraylike_name(s, assign, k, n);
    },
    [](const span& s, bracket_kind k, arena_list<const expression*> index) {
      TAVIK_ASSERT(index.size() == 1);
      return builtin_arraylike_index(s, k, index[0]);
    }};
// Here the path and the operator text come from the source, and the index list may have several
// elements.
const indexing_family user_indexing_operators{
    [](const span& s, const indexop_operator& op, bool assign, bracket_kind k, index_arity n) {
      return user_indexing_operator_name(s, op.path, op.op, assign, k, n);
    },
    user_index};

// The arguments are the indexed value, the indices and then the assigned value, if there is one:
// `a.{i, j} <- v` becomes `Bigarray.Array2.set a i j v`.
const expression* mk_indexop_expr(const indexing_family& family, const span& s, const indexop_parts& parts) {
  const bool assign = parts.assigned.has_value();
  // The index comes first because the name depends on the arity it gives.
  auto [arity, index_args] = family.index(s, parts.kind, parts.index);
  const lid fn = family.name(s, parts.op, assign, parts.kind, arity);
  labelled_args args = concat(args_of({parts.indexed}), index_args);
  if (assign) args = concat(args, args_of({*parts.assigned}));
  return mkexp(s, arena().make(Pexp_apply{.fn = ghexp(s, arena().make(Pexp_ident{.lid = fn})), .args = args}));
}

// ---- Quoted extensions ----

extension mk_quotedext(const span& s, const quoted_extension& q) {
  // `{%name id|text|id}` becomes the extension `name` whose payload is one string constant. The
  // constant and the name keep their own locations, while the expression that holds the constant
  // is a ghost at the whole span.
  const constant* c = Ast_helper::Constant::string(q.contents, {.quotation_delimiter = q.delimiter, .loc = q.loc});
  const expression* e = ghexp(s, arena().make(Pexp_constant{.value = c}));
  const payload* p = arena().make(Payload_structure{.items = arena().make_list({mkstrexp(e, {})})});
  return {str{q.name, q.name_loc}, p};
}

// ---- Documentation text ----

structure text_str(const Lexing::position& p) { return Ast_helper::Structure_item::text(Docstrings::get_text(p)); }
signature text_sig(const Lexing::position& p) { return Ast_helper::Signature_item::text(Docstrings::get_text(p)); }
arena_list<const class_field*> text_cstr(const Lexing::position& p) {
  return Ast_helper::Class_field::text(Docstrings::get_text(p));
}
arena_list<const class_type_field*> text_csig(const Lexing::position& p) {
  return Ast_helper::Class_type_field::text(Docstrings::get_text(p));
}

namespace {
// Each text item becomes a phrase of its own, so the result has as many phrases as there are
// items.
arena_list<const Parsetree::toplevel_phrase*> defs_of_text(const Docstrings::text& t) {
  structure items = Ast_helper::Structure_item::text(t);
  std::vector<const Parsetree::toplevel_phrase*> defs;
  defs.reserve(items.size());
  for (const structure_item* item : items) defs.push_back(arena().make(Ptop_def{.items = arena().make_list({item})}));
  return arena().make_list(defs);
}

template <class T>
arena_list<T> extra_text(const Lexing::position& start, const Lexing::position& end,
                         arena_list<T> (*f)(const Docstrings::text&), arena_list<T> items) {
  // With no items there is nothing to stand before or after, so the text is looked up at the end
  // position alone, the post text ahead of the extra one.
  if (items.empty()) {
    arena_list<T> post = f(Docstrings::get_post_text(end));
    return concat(post, f(Docstrings::get_post_extra_text(end)));
  }
  // With items, the extra text at the start goes before them and that at the end after them, which
  // keeps the order of the source.
  arena_list<T> pre = f(Docstrings::get_pre_extra_text(start));
  arena_list<T> post = f(Docstrings::get_post_extra_text(end));
  return concat(concat(pre, items), post);
}
}  // namespace

arena_list<const Parsetree::toplevel_phrase*> text_def(const Lexing::position& p) { return defs_of_text(Docstrings::get_text(p)); }

structure extra_str(const Lexing::position& start, const Lexing::position& end, structure items) {
  return extra_text(start, end, &Ast_helper::Structure_item::text, items);
}
signature extra_sig(const Lexing::position& start, const Lexing::position& end, signature items) {
  return extra_text(start, end, &Ast_helper::Signature_item::text, items);
}
arena_list<const class_field*> extra_cstr(const Lexing::position& start, const Lexing::position& end,
                                          arena_list<const class_field*> items) {
  return extra_text(start, end, &Ast_helper::Class_field::text, items);
}
arena_list<const class_type_field*> extra_csig(const Lexing::position& start, const Lexing::position& end,
                                               arena_list<const class_type_field*> items) {
  return extra_text(start, end, &Ast_helper::Class_type_field::text, items);
}
// Passes defs_of_text as the conversion, so that the text arrives as toplevel phrases like the
// items around it.
arena_list<const Parsetree::toplevel_phrase*> extra_def(const Lexing::position& start, const Lexing::position& end,
                                             arena_list<const Parsetree::toplevel_phrase*> items) {
  return extra_text(start, end, &defs_of_text, items);
}

// The documentation found at the position is added to the attributes of a copy; the type passed in
// is not changed.
const core_type* extra_rhs_core_type(const core_type* t, const Lexing::position& p) {
  core_type c = *t;
  c.ptyp_attributes = Docstrings::add_info_attrs(arena(), Docstrings::get_info(p), t->ptyp_attributes);
  return arena().make(std::move(c));
}

// ---- Let bindings to nodes ----

namespace {
// The bindings in written order; the group holds the last written first.
arena_list<const value_binding*> value_bindings(const pending_bindings* lbs, bool documented) {
  // The list is counted first so that the array can be filled from its end. Bindings written a, b,
  // c are met as c, b, a and go to the slots 2, 1, 0.
  size_t n = 0;
  for (const pending_binding_list* l = lbs->lbs_bindings; l != nullptr; l = l->tail) ++n;
  auto* vbs = arena().list_storage<const value_binding*>(n);
  size_t i = n;
  for (const pending_binding_list* l = lbs->lbs_bindings; l != nullptr; l = l->tail) {
    const pending_binding* lb = l->head;
    Ast_helper::text_opts o{.loc = lb->lb_loc, .attrs = lb->lb_attributes, .docs = {}, .text = {}};
    // The lazy values are forced for structure items alone. For a let in an expression or a class
    // the docs and the text stay empty, and no lookup is made.
    if (documented) {
      o.docs = lb->lb_docs.force();
      o.text = lb->lb_text.force();
    }
    vbs[--i] = Ast_helper::Value_binding::mk(lb->lb_pattern, lb->lb_expression, o);
  }
  return arena_list<const value_binding*>::of_storage(vbs);
}
}  // namespace

// The extension name goes around the whole item, so `let%ext x = 1 and y = 2` makes one extension
// with both bindings in its payload.
const structure_item* val_of_let_bindings(const span& s, const pending_bindings* lbs) {
  const structure_item* item =
      mkstr(s, arena().make(Pstr_value{.rec = lbs->lbs_rec, .bindings = value_bindings(lbs, true)}));
  return wrap_str_ext(s, item, lbs->lbs_extension);
}

// The body belongs to the let before the extension is added: `let%ext x = e in b` is `[%ext let x
// = e in b]`. No attributes are passed on, as those of the bindings are already on the bindings.
const expression* expr_of_let_bindings(const span& s, const pending_bindings* lbs, const expression* body) {
  const expression* let =
      mkexp(s, arena().make(Pexp_let{.rec = lbs->lbs_rec, .bindings = value_bindings(lbs, false), .body = body}));
  return wrap_exp_attrs(s, let, {.ext = lbs->lbs_extension, .attrs = {}});
}

const class_expr* class_of_let_bindings(const span& s, const pending_bindings* lbs, const class_expr* body) {
  TAVIK_ASSERT(!lbs->lbs_extension);  // the grammar refuses `let%ext` in a class itself
  return mkclass(s, arena().make(Pcl_let{.rec = lbs->lbs_rec, .bindings = value_bindings(lbs, false), .body = body}));
}

// ---- Directives ----

const directive_argument* mk_directive_arg(const span& s, const directive_argument_desc* d) {
  return arena().make(directive_argument{.pdira_desc = d, .pdira_loc = make_loc(s)});
}

// A directive without an argument, such as `#quit`, keeps an empty optional. The span goes to the
// directive as a whole, while the name has its own location.
const Parsetree::toplevel_phrase* mk_directive(const span& s, const str& name,
                                    std::optional<const directive_argument*> arg) {
  return arena().make(Ptop_dir{
      .dir = arena().make(toplevel_directive{.pdir_name = name, .pdir_arg = arg, .pdir_loc = make_loc(s)})});
}

}  // namespace tavik::Parser
