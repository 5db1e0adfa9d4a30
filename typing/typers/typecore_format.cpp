/*
 * Turns a format string literal into an ordinary parse tree that builds the same format from
 * library constructors. type_format has the text parsed into a description, and the rebuilder then
 * walks that description and writes one constructor application per item, ending with a Format
 * that pairs the tree with the source text. The result is untyped, so the constructors and their
 * arguments are still to be checked like any other expression. All nodes are allocated in the
 * current typing arena, so they outlive the rebuilder but not the arena. Constructor names and
 * argument order here must match the library's declarations.
 */
#include "tavik/typing/typers/typecore_format.h"

#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/veskinternal_format.h"

namespace tavik::Typecore {

namespace {
// The builders are in a namespace of their own: their short names would meet those of the
// expression typer's other files.
namespace format_builders {

using Typing_arena::arena;
namespace B = VeskinternalFormatBasics;
namespace PT = Parsetree;

// Every node of the rebuilt expression sits at the literal's ghost location, with no location
// stack and no attributes.
class rebuilder {
 public:
  // The unit name is allocated once in the arena and then used as the prefix of every library
  // constructor.
  explicit rebuilder(const Location::t& loc)
      : loc_(loc), unit_(simple("VeskinternalFormatBasics")) {}

  const PT::expression* mk_exp_loc(const PT::expression_desc* desc) const {
    return arena().make(PT::expression{
        .pexp_desc = desc, .pexp_loc = loc_, .pexp_loc_stack = {}, .pexp_attributes = {}});
  }
  Asttypes::loc<const Longident::t*> mk_lid_loc(const Longident::t* lid) const {
    return {.txt = lid, .loc = loc_};
  }

  // The library's constructor applied to no argument, the one argument, or a tuple of them.
  const PT::expression* mk_constr(std::string_view name,
                                  std::initializer_list<const PT::expression*> args) const {
    const Longident::t* lid =
        arena().make(Longident::Lid_dot{.prefix = unit_, .name = arena().make_string(name)});
    return construct(lid, args);
  }

  const PT::expression* mk_cst(const PT::constant* c) const {
    return mk_exp_loc(arena().make(PT::Pexp_constant{.value = c}));
  }
  // Integer constants are kept as decimal text: 12 becomes the literal "12", and without a suffix
  // it is a plain int.
  const PT::expression* mk_int(int n) const {
    return mk_cst(arena().make(
        PT::PConst_int{.literal = arena().make_string(std::to_string(n)), .suffix = std::nullopt}));
  }
  const PT::expression* mk_string(std::string_view s) const {
    return mk_cst(arena().make(PT::PConst_string{
        .text = arena().make_string(s), .loc = loc_, .delimiter = std::nullopt}));
  }
  const PT::expression* mk_char(char c) const {
    return mk_cst(arena().make(PT::PConst_char{.value = c}));
  }
  // None and Some do not belong to the format library, so they are written without the unit
  // prefix.
  const PT::expression* mk_int_opt(const std::optional<int>& n) const {
    if (!n) return construct(simple("None"), {});
    return construct(simple("Some"), {mk_int(*n)});
  }

  const PT::expression* mk_side(B::padty side) const {
    switch (side) {
      case B::padty::Left: return mk_constr("Left", {});
      case B::padty::Right: return mk_constr("Right", {});
      case B::padty::Zeros: return mk_constr("Zeros", {});
    }
    // Reached only if the value is none of the enumerators, since every case above returns. The
    // other switches of this class end the same way.
    Misc::fatal_error("Typecore.type_format: padding side");
  }

  // A literal width is stored in the tree: side Right with width 5 gives Lit_padding (Right, 5).
  // When the width is an argument of the format, only the side is known here.
  const PT::expression* mk_padding(const B::padding& pad) const {
    switch (pad.kind) {
      case B::padding::kind_t::No_padding: return mk_constr("No_padding", {});
      case B::padding::kind_t::Lit_padding:
        return mk_constr("Lit_padding", {mk_side(pad.side), mk_int(pad.width)});
      case B::padding::kind_t::Arg_padding: return mk_constr("Arg_padding", {mk_side(pad.side)});
    }
    Misc::fatal_error("Typecore.type_format: padding");
  }

  // Works like the padding but has no side, so a precision of 3 becomes Lit_precision 3, with the
  // number as the direct argument and no tuple.
  const PT::expression* mk_precision(const B::precision& prec) const {
    switch (prec.kind) {
      case B::precision::kind_t::No_precision: return mk_constr("No_precision", {});
      case B::precision::kind_t::Lit_precision:
        return mk_constr("Lit_precision", {mk_int(prec.value)});
      case B::precision::kind_t::Arg_precision: return mk_constr("Arg_precision", {});
    }
    Misc::fatal_error("Typecore.type_format: precision");
  }

  const PT::expression* mk_iconv(B::int_conv c) const {
    // Indexed by the numeric value of the conversion, so the names must stay in the order of
    // int_conv. Index 0 gives Int_d and index 6 gives Int_x. A new conversion needs its name at
    // the matching place.
    static constexpr std::string_view names[] = {
        "Int_d", "Int_pd", "Int_sd", "Int_i", "Int_pi", "Int_si", "Int_x",  "Int_Cx",
        "Int_X", "Int_CX", "Int_o",  "Int_Co", "Int_u", "Int_Cd", "Int_Ci", "Int_Cu"};
    return mk_constr(names[static_cast<size_t>(c)], {});
  }

  // Always a pair, the default flag included.
  const PT::expression* mk_fconv(const B::float_conv& c) const {
    static constexpr std::string_view flags[] = {"Float_flag_", "Float_flag_p", "Float_flag_s"};
    static constexpr std::string_view kinds[] = {"Float_f", "Float_e", "Float_E",
                                                 "Float_g", "Float_G", "Float_F",
                                                 "Float_h", "Float_H", "Float_CF"};
    return mk_exp_loc(arena().make(PT::Pexp_tuple{
        .exps = arena().make_list({mk_constr(flags[static_cast<size_t>(c.flag)], {}),
                                   mk_constr(kinds[static_cast<size_t>(c.kind)], {})})}));
  }

  const PT::expression* mk_counter(B::counter c) const {
    switch (c) {
      case B::counter::Line_counter: return mk_constr("Line_counter", {});
      case B::counter::Char_counter: return mk_constr("Char_counter", {});
      case B::counter::Token_counter: return mk_constr("Token_counter", {});
    }
    Misc::fatal_error("Typecore.type_format: counter");
  }

  const PT::expression* mk_fmtty(const B::fmtty& ty) const {
    // Recursion happens only where a format type is nested inside an item, so the depth follows
    // the nesting and not the length.
    check_stack();
    using K = B::fmtty_item::kind_t;
    static constexpr std::string_view names[] = {
        "Char_ty",  "String_ty", "Int_ty",   "Int32_ty",  "Nativeint_ty",
        "Int64_ty", "Float_ty",  "Bool_ty",  "Alpha_ty",  "Theta_ty",
        "Any_ty",   "Reader_ty", "Ignored_reader_ty", "Format_arg_ty", "Format_subst_ty"};
    // Built from the end, so that a long format is not a deep recursion.
    const PT::expression* rest = mk_constr("End_of_fmtty", {});
    // Each step wraps what has been built so far. For an Int_ty followed by a String_ty, the first
    // pass gives String_ty End_of_fmtty and the second Int_ty (String_ty End_of_fmtty).
    for (auto it = ty.rbegin(); it != ty.rend(); ++it) {
      const std::string_view name = names[static_cast<size_t>(it->kind)];
      switch (it->kind) {
        case K::Format_arg_ty: rest = mk_constr(name, {mk_fmtty(it->first), rest}); break;
        case K::Format_subst_ty:
          rest = mk_constr(name, {mk_fmtty(it->first), mk_fmtty(it->second), rest});
          break;
        // Covers the kinds that carry nothing but the tail. A new kind with data of its own needs
        // a case above, or its data would be dropped silently.
        default: rest = mk_constr(name, {rest}); break;
      }
    }
    return rest;
  }

  // An ignored item has no tail of its own; mk_node adds it around the Ignored_param. Widths here
  // are optional integers and not full paddings, so a missing one becomes None.
  const PT::expression* mk_ignored(const B::ignored& ign) const {
    using K = B::ignored::kind_t;
    switch (ign.kind) {
      case K::Ignored_char: return mk_constr("Ignored_char", {});
      case K::Ignored_vesk_char: return mk_constr("Ignored_vesk_char", {});
      case K::Ignored_reader: return mk_constr("Ignored_reader", {});
      case K::Ignored_scan_next_char: return mk_constr("Ignored_scan_next_char", {});
      case K::Ignored_string: return mk_constr("Ignored_string", {mk_int_opt(ign.pad)});
      case K::Ignored_vesk_string: return mk_constr("Ignored_vesk_string", {mk_int_opt(ign.pad)});
      case K::Ignored_bool: return mk_constr("Ignored_bool", {mk_int_opt(ign.pad)});
      case K::Ignored_int:
        // Integer kinds put the conversion before the width, whereas Ignored_float has the width
        // before the precision. Swapping the latter two would still type, as both are optional
        // integers, but would change the format.
        return mk_constr("Ignored_int", {mk_iconv(ign.iconv), mk_int_opt(ign.pad)});
      case K::Ignored_int32:
        return mk_constr("Ignored_int32", {mk_iconv(ign.iconv), mk_int_opt(ign.pad)});
      case K::Ignored_nativeint:
        return mk_constr("Ignored_nativeint", {mk_iconv(ign.iconv), mk_int_opt(ign.pad)});
      case K::Ignored_int64:
        return mk_constr("Ignored_int64", {mk_iconv(ign.iconv), mk_int_opt(ign.pad)});
      case K::Ignored_float:
        return mk_constr("Ignored_float", {mk_int_opt(ign.pad), mk_int_opt(ign.prec)});
      case K::Ignored_format_arg:
        return mk_constr("Ignored_format_arg", {mk_int_opt(ign.pad), mk_fmtty(ign.ty)});
      case K::Ignored_format_subst:
        return mk_constr("Ignored_format_subst", {mk_int_opt(ign.pad), mk_fmtty(ign.ty)});
      case K::Ignored_scan_char_set:
        return mk_constr("Ignored_scan_char_set", {mk_int_opt(ign.pad), mk_string(ign.char_set)});
      case K::Ignored_scan_get_counter:
        return mk_constr("Ignored_scan_get_counter", {mk_counter(ign.cnt)});
    }
    Misc::fatal_error("Typecore.type_format: ignored item");
  }

  // Only three kinds carry data. In a Break the width comes before the offset; both are plain
  // integers, so the type checker would not notice an exchange.
  const PT::expression* mk_formatting_lit(const B::formatting_lit& lit) const {
    using K = B::formatting_lit::kind_t;
    switch (lit.kind) {
      case K::Close_box: return mk_constr("Close_box", {});
      case K::Close_tag: return mk_constr("Close_tag", {});
      case K::FFlush: return mk_constr("FFlush", {});
      case K::Force_newline: return mk_constr("Force_newline", {});
      case K::Flush_newline: return mk_constr("Flush_newline", {});
      case K::Escaped_at: return mk_constr("Escaped_at", {});
      case K::Escaped_percent: return mk_constr("Escaped_percent", {});
      case K::Break:
        return mk_constr("Break", {mk_string(lit.text), mk_int(lit.width), mk_int(lit.offset)});
      case K::Magic_size: return mk_constr("Magic_size", {mk_string(lit.text), mk_int(lit.width)});
      case K::Scan_indic: return mk_constr("Scan_indic", {mk_char(lit.indic)});
    }
    Misc::fatal_error("Typecore.type_format: formatting literal");
  }

  // Pairs a nested description with its own source text, in the same shape type_format gives the
  // whole literal.
  const PT::expression* mk_format(const B::format& f) const {
    return mk_constr("Format", {mk_fmt(f.description), mk_string(f.text)});
  }

  // Closes the recursion: a block holds a complete format, which goes back through mk_format to
  // mk_fmt. The stack check in mk_fmt therefore covers blocks nested to any depth.
  const PT::expression* mk_formatting_gen(const B::formatting_gen& g) const {
    switch (g.kind) {
      case B::formatting_gen::kind_t::Open_tag: return mk_constr("Open_tag", {mk_format(g.sub)});
      case B::formatting_gen::kind_t::Open_box: return mk_constr("Open_box", {mk_format(g.sub)});
    }
    Misc::fatal_error("Typecore.type_format: formatting block");
  }

  // An empty description gives End_of_format alone. For a Char followed by a Flush, the loop first
  // makes Flush End_of_format and then Char (Flush End_of_format), so the first item ends up
  // outermost.
  const PT::expression* mk_fmt(const B::fmt& f) const {
    check_stack();
    // Built from the end, so that a long format is not a deep recursion.
    const PT::expression* rest = mk_constr("End_of_format", {});
    for (auto it = f.rbegin(); it != f.rend(); ++it) rest = mk_node(*it, rest);
    return rest;
  }

 private:
  // The tail is the last argument of every constructor. Items without data pass it alone and get
  // no tuple, while the others pass their data first.
  const PT::expression* mk_node(const B::node& n, const PT::expression* rest) const {
    using K = B::node::kind_t;
    switch (n.kind) {
      case K::Char: return mk_constr("Char", {rest});
      case K::Vesk_char: return mk_constr("Vesk_char", {rest});
      case K::Flush: return mk_constr("Flush", {rest});
      case K::Alpha: return mk_constr("Alpha", {rest});
      case K::Theta: return mk_constr("Theta", {rest});
      case K::Reader: return mk_constr("Reader", {rest});
      case K::Scan_next_char: return mk_constr("Scan_next_char", {rest});
      case K::String: return mk_constr("String", {mk_padding(n.pad), rest});
      case K::Vesk_string: return mk_constr("Vesk_string", {mk_padding(n.pad), rest});
      case K::Bool: return mk_constr("Bool", {mk_padding(n.pad), rest});
      case K::Int:
      case K::Int32:
      case K::Nativeint:
      case K::Int64: {
        // The four integer widths take the same arguments and differ only in the constructor's
        // name. The final branch stands for Nativeint, so a kind added to this group needs its own
        // test here.
        const std::string_view name = n.kind == K::Int     ? "Int"
                                      : n.kind == K::Int32 ? "Int32"
                                      : n.kind == K::Int64 ? "Int64"
                                                           : "Nativeint";
        return mk_constr(name, {mk_iconv(n.iconv), mk_padding(n.pad), mk_precision(n.prec), rest});
      }
      case K::Float:
        return mk_constr("Float",
                         {mk_fconv(n.fconv), mk_padding(n.pad), mk_precision(n.prec), rest});
      case K::String_literal: return mk_constr("String_literal", {mk_string(n.text), rest});
      case K::Char_literal: return mk_constr("Char_literal", {mk_char(n.c), rest});
      case K::Format_arg:
        // These items take an optional integer width from pad_opt, not the full padding in pad
        // that String or Int use.
        return mk_constr("Format_arg", {mk_int_opt(n.pad_opt), mk_fmtty(n.ty), rest});
      case K::Format_subst:
        return mk_constr("Format_subst", {mk_int_opt(n.pad_opt), mk_fmtty(n.ty), rest});
      case K::Formatting_lit: return mk_constr("Formatting_lit", {mk_formatting_lit(n.lit), rest});
      case K::Formatting_gen: return mk_constr("Formatting_gen", {mk_formatting_gen(n.gen), rest});
      case K::Scan_char_set:
        return mk_constr("Scan_char_set", {mk_int_opt(n.pad_opt), mk_string(n.text), rest});
      case K::Scan_get_counter: return mk_constr("Scan_get_counter", {mk_counter(n.cnt), rest});
      case K::Ignored_param: return mk_constr("Ignored_param", {mk_ignored(n.ign), rest});
      // A custom item has no constructor application to stand for it here, so it leaves the switch
      // and ends in the fatal error.
      case K::Custom: break;
    }
    Misc::fatal_error("Typecore.type_format: a custom printer in a parsed format");
  }

  // Static and free of member access, which lets the constructor call it while the object is still
  // being initialised.
  static const Longident::t* simple(std::string_view name) {
    return arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
  }

  const PT::expression* construct(const Longident::t* lid,
                                  std::initializer_list<const PT::expression*> args) const {
    // No argument leaves arg empty, and one is passed as it is. Two or more are wrapped in a
    // tuple: String with a padding and a tail becomes String (padding, tail). Wrapping a single
    // argument too would make a one-element tuple, which the language does not have.
    std::optional<const PT::expression*> arg;
    if (args.size() == 1) {
      arg = *args.begin();
    } else if (args.size() > 1) {
      arg = mk_exp_loc(arena().make(PT::Pexp_tuple{.exps = arena().make_list(args)}));
    }
    return mk_exp_loc(arena().make(PT::Pexp_construct{.lid = mk_lid_loc(lid), .arg = arg}));
  }

  Location::t loc_;
  const Longident::t* unit_;  // shared by the constructors' names
};

}  // namespace format_builders
}  // namespace

// Returns a parse tree, not a typed node, so the caller still has to type it.
const Parsetree::expression* type_format(const Location::t& loc, std::string_view text,
                                         const Env::t* env) {
  // Both the rebuilt nodes and the error below use the ghost form of the literal's location, since
  // the constructors do not appear in the source. A type clash at a ghost location is not given an
  // explanation by rethrow_with_explanation.
  const Location::t ghost = loc.with_ghost(true);
  VeskinternalFormatBasics::fmt description;
  // Only the parse is inside the try, so a Failure raised later while rebuilding would not be
  // reported as an invalid format. The parser's message is passed on as it stands.
  try {
    description = VeskinternalFormat::fmt_ebb_of_string(!Clflags::strict_formats, text);
  } catch (const Failure& e) {
    throw Error(ghost, env, Invalid_format{.message = e.text()});
  }
  const format_builders::rebuilder b(ghost);
  // The text is stored unchanged next to the description, so the running program has both the
  // parsed form and the original string.
  return b.mk_constr("Format", {b.mk_fmt(description), b.mk_string(text)});
}

}  // namespace tavik::Typecore
