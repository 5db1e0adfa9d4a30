/*
 * Renders lambda terms, and the constants, primitives, kinds and attributes inside them, as
 * parenthesised text on a formatter. For terms, lam is the hub: it walks lets, sequences and
 * events itself and gives other terms to node, whose printers call lam again on subterms. Formats
 * pair a printer with its value through %a, run a closure through %t, open and close layout boxes
 * with @[ and @], and mark a possible line break with "@ ". A box or parenthesis opened by one
 * call may be closed by a later one, so both ends must change together. The only setting read is
 * Clflags::locations, for events.
 */
#include "tavik/lambda/printlambda.h"

#include <string>
#include <variant>

#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printlambda {

using namespace Lambda;
using Format::fprintf;

namespace {

// The ordinary assignment has no mark. The other words are glued to the name of a store: a Pointer
// store with Heap_initialization at index 0 prints as setfield_ptr(heap-init) 0, and with
// Assignment as setfield_ptr 0.
const char* word(Lambda::initialization_or_assignment i) {
  switch (i) {
    case initialization_or_assignment::Assignment: return "";
    case initialization_or_assignment::Heap_initialization: return "(heap-init)";
    case initialization_or_assignment::Root_initialization: return "(root-init)";
  }
  // Reached only by a value outside the enumerators, which a C++ enum can hold. The switch has no
  // default label, so a compiler that checks enum switches can report an enumerator left out. The
  // other word functions follow the same pattern.
  return "";
}

const char* word(immediate_or_pointer p) {
  switch (p) {
    case immediate_or_pointer::Immediate: return "imm";
    case immediate_or_pointer::Pointer: return "ptr";
  }
  return "";
}

// Fills the first place of the bracketed pair written by print_bigarray; the layout word fills the
// second.
const char* word(bigarray_kind k) {
  switch (k) {
    case bigarray_kind::Bigarray_unknown: return "generic";
    case bigarray_kind::Bigarray_float32: return "float32";
    case bigarray_kind::Bigarray_float64: return "float64";
    case bigarray_kind::Bigarray_sint8: return "sint8";
    case bigarray_kind::Bigarray_uint8: return "uint8";
    case bigarray_kind::Bigarray_sint16: return "sint16";
    case bigarray_kind::Bigarray_uint16: return "uint16";
    case bigarray_kind::Bigarray_int32: return "int32";
    case bigarray_kind::Bigarray_int64: return "int64";
    case bigarray_kind::Bigarray_int: return "veskint";
    case bigarray_kind::Bigarray_nativeint: return "nativeint";
    case bigarray_kind::Bigarray_complex32: return "complex32";
    case bigarray_kind::Bigarray_complex64: return "complex64";
  }
  return "";
}

const char* word(bigarray_layout l) {
  switch (l) {
    case bigarray_layout::Layout_unknown: return "unknown";
    case bigarray_layout::Layout_c: return "C";
    case bigarray_layout::Layout_fortran: return "Fortran";
  }
  return "";
}

// Completes the sys.constant_ prefix written by primitive, so Word_size appears as
// sys.constant_word_size.
const char* word(compile_time_constant c) {
  switch (c) {
    case compile_time_constant::Big_endian: return "big_endian";
    case compile_time_constant::Word_size: return "word_size";
    case compile_time_constant::Int_size: return "int_size";
    case compile_time_constant::Max_wosize: return "max_wosize";
    case compile_time_constant::Ostype_unix: return "ostype_unix";
    case compile_time_constant::Ostype_win32: return "ostype_win32";
    case compile_time_constant::Ostype_cygwin: return "ostype_cygwin";
    case compile_time_constant::Backend_type: return "backend_type";
  }
  return "";
}

// Returned as text, apart from the printer integer_comparison, because primitive also uses it as
// an operation name for boxed integers: Cmp_lt on Boxed_int32 becomes Int32.< there.
const char* integer_comparison_text(Lambda::integer_comparison c) {
  switch (c) {
    case integer_comparison::Cmp_eq: return "==";
    case integer_comparison::Cmp_ne: return "!=";
    case integer_comparison::Cmp_lt: return "<";
    case integer_comparison::Cmp_gt: return ">";
    case integer_comparison::Cmp_le: return "<=";
    case integer_comparison::Cmp_ge: return ">=";
  }
  return "";
}

// The negated comparisons keep their own spelling and are not turned into the opposite operator,
// because the two differ on NaN: 1 < NaN and 1 >= NaN are both false, so !<. holds where >=. does
// not.
const char* float_comparison_text(Lambda::float_comparison c) {
  switch (c) {
    case float_comparison::Fcmp_eq: return "==.";
    case float_comparison::Fcmp_neq: return "!=.";
    case float_comparison::Fcmp_lt: return "<.";
    case float_comparison::Fcmp_nlt: return "!<.";
    case float_comparison::Fcmp_gt: return ">.";
    case float_comparison::Fcmp_ngt: return "!>.";
    case float_comparison::Fcmp_le: return "<=.";
    case float_comparison::Fcmp_nle: return "!<=.";
    case float_comparison::Fcmp_ge: return ">=.";
    case float_comparison::Fcmp_nge: return "!>=.";
  }
  return "";
}

// Capitalised, as the qualifier in front of an operation; boxed_integer_name gives the lower-case
// spelling used for kinds.
const char* module_word(boxed_integer bi) {
  switch (bi) {
    case boxed_integer::Boxed_nativeint: return "Nativeint";
    case boxed_integer::Boxed_int32: return "Int32";
    case boxed_integer::Boxed_int64: return "Int64";
  }
  return "";
}

// Integer constants other than Const_int carry a suffix letter that tells their type. The letter
// follows the conversion in the format: %li then l prints an int32 5 as 5l, %Li then L gives 5L,
// and %ni then n gives 5n. The last branch takes whatever alternative the tests before it leave.
void base_constant(Format::formatter& ppf, const Asttypes::constant& c) {
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        // The float is printed from its literal, not from a converted number, so its source
        // spelling is kept.
        if constexpr (std::is_same_v<K, Asttypes::Const_int>) fprintf(ppf, "%i", k.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_char>) fprintf(ppf, "%C", k.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_string>) fprintf(ppf, "%S", k.text);
        else if constexpr (std::is_same_v<K, Asttypes::Const_float>) fprintf(ppf, "%s", k.literal);
        else if constexpr (std::is_same_v<K, Asttypes::Const_int32>)
          fprintf(ppf, "%lil", k.value.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_int64>)
          fprintf(ppf, "%LiL", k.value.value);
        else
          fprintf(ppf, "%nin", k.value.value);
      },
      c);
}

// The texts of the constant primitives, in their order.
constexpr const char* constant_texts[] = {
    "bytes_to_string", "bytes_of_string", "ignore", "field_computed", "&&", "||", "not", "~",
    "+", "-", "*", "and", "or", "xor", "lsl", "lsr", "asr", "compare_ints", "compare_floats",
    "int_of_float", "float_of_int", "~.", "abs.", "+.", "-.", "*.", "/.", "string.length",
    "string.unsafe_get", "string.get", "bytes.length", "bytes.unsafe_get", "bytes.unsafe_set",
    "bytes.get", "bytes.set", "isint", "isout", "bswap16", "int_as_pointer", "opaque",
};
// Checks the length only. The order must be kept by hand, since primitive uses the kind number of
// a constant primitive as the index; two swapped entries would still compile and print each
// other's text.
static_assert(std::size(constant_texts) == constant_primitive_count);

// Turns each constructor in the list into its own name as a string, so the table follows the list
// without upkeep. name_of_primitive indexes it by kind number, which needs the list and the kinds
// in the same order.
#define TAVIK_PP_NAME(C) #C,
constexpr const char* primitive_names[] = {TAVIK_LAMBDA_PRIMITIVE_CONSTRUCTORS(TAVIK_PP_NAME)};
#undef TAVIK_PP_NAME

// Gives Ident::print the formatter-and-value form under a short name, so it can be passed to %a.
void ident(Format::formatter& ppf, const Ident::t* id) { Ident::print(ppf, id); }

// Each argument brings its own leading break, so callers put no space before the %a and an empty
// list leaves no stray blank: a primitive without arguments closes its parenthesis right after its
// name.
void args(Format::formatter& ppf, arena_list<const lambda*> ls) {
  for (const lambda* a : ls) fprintf(ppf, "@ %a", lam, a);
}

// Starts with its own break or space, which is why the caller writes "function%a" with none.
// Curried x and y of int kind print as x[int] y[int] after the keyword; with the other function
// kind they print as (x[int], y[int]).
void params(Format::formatter& ppf, const function_record& fn) {
  if (fn.kind == function_kind::Curried) {
    for (auto& [id, k] : fn.params) fprintf(ppf, "@ %a%a", ident, id, value_kind, k);
    return;
  }
  fprintf(ppf, " (");
  bool first = true;
  for (auto& [id, k] : fn.params) {
    if (!first) fprintf(ppf, ",@ ");
    first = false;
    fprintf(ppf, "%a%a", ident, id, value_kind, k);
  }
  fprintf(ppf, ")");
}

// Integer cases come first, then block tags, then the default. The three groups share one
// separator flag, so the output has no leading or doubled break whichever of them are empty.
void switch_cases(Format::formatter& ppf, const switch_record& sw) {
  bool spc = false;
  // Prints a break before each item but the first; it must be called once per item, ahead of its
  // text.
  auto sep = [&] {
    if (spc) fprintf(ppf, "@ ");
    spc = true;
  };
  for (auto& [n, l] : sw.consts) {
    sep();
    fprintf(ppf, "@[<hv 1>case int %i:@ %a@]", n, lam, l);
  }
  for (auto& [n, l] : sw.blocks) {
    sep();
    fprintf(ppf, "@[<hv 1>case tag %i:@ %a@]", n, lam, l);
  }
  if (sw.fail_action) {
    sep();
    fprintf(ppf, "@[<hv 1>default:@ %a@]", lam, *sw.fail_action);
  }
}

// Same layout as switch_cases, with string keys.
void string_cases(Format::formatter& ppf, const Lstringswitch& s) {
  bool spc = false;
  auto sep = [&] {
    if (spc) fprintf(ppf, "@ ");
    spc = true;
  };
  for (auto& [str, l] : s.cases) {
    sep();
    // The format supplies the surrounding quotes, so the key is escaped for that quote character
    // first; a raw quote inside the key would otherwise seem to end it.
    std::string escaped;
    append_escaped(escaped, str.view(), '"');
    fprintf(ppf, "@[<hv 1>case \"%s\":@ %a@]", escaped, lam, l);
  }
  if (s.default_) {
    sep();
    fprintf(ppf, "@[<hv 1>default:@ %a@]", lam, *s.default_);
  }
}

// Only a module definition carries data, its identifier. std::get throws if the variant holds
// something else, so a new kind of event needs its own test above that line.
std::string event_kind_word(const event_kind& k) {
  if (std::holds_alternative<Event_before>(k)) return "before";
  if (std::holds_alternative<Event_after>(k)) return "after";
  if (std::holds_alternative<Event_function>(k)) return "funct-body";
  if (std::holds_alternative<Event_pseudo>(k)) return "pseudo";
  return Format::asprintf("module-defn(%a)", ident, std::get<Event_module_definition>(k).id);
}

// One binding of a let chain: identifier, kind word, value kind, bound term.
void let_binding(Format::formatter& ppf, const lambda* l, bool first) {
  const Ident::t* id;
  const char* kind_word;
  // Lambda:: is required here: within this namespace the plain name value_kind finds the printing
  // function, which is passed to the formats below.
  const Lambda::value_kind* vk;
  const lambda* arg;
  if (auto* x = dyn_as<Llet>(l)) {
    id = x->id;
    vk = &x->vkind;
    arg = x->arg;
    // Strict lets are unmarked, aliases get a and the remaining let kinds o. The letter sits right
    // after the equals sign: an alias x of int kind bound to 1 prints as x =a[int] 1.
    kind_word = x->lkind == let_kind::Let_strict  ? ""
                : x->lkind == let_kind::Let_alias ? "a"
                                                  : "o";
  } else {
    auto* m = as<Lmutlet>(l);
    id = m->id;
    vk = &m->vkind;
    arg = m->arg;
    kind_word = "mut";
  }
  // The first binding also opens the whole let and its binding list, leaving two boxes and two
  // parentheses open. lam closes the list after the last binding and leaves the outer pair to its
  // count of closings. Later bindings open only their own box and close it again.
  if (first)
    fprintf(ppf, "@[<2>(let@ @[<hv 1>(@[<2>%a =%s%a@ %a@]", ident, id, kind_word, value_kind, *vk,
            lam, arg);
  else
    fprintf(ppf, "@ @[<2>%a =%s%a@ %a@]", ident, id, kind_word, value_kind, *vk, lam, arg);
}

// The result is null for a term that is not a let; lam checks the kind before it calls, and relies
// on that when it reads the result's kind.
const lambda* let_body(const lambda* l) {
  if (auto* x = dyn_as<Llet>(l)) return x->body;
  if (auto* m = dyn_as<Lmutlet>(l)) return m->body;
  return nullptr;
}

// A term that is neither a let, a sequence nor an event.
void node(Format::formatter& ppf, const lambda* l) {
  switch (l->kind) {
    case Lvar::kind_v:
      return ident(ppf, as<Lvar>(l)->id);
    // The star tells a read of a mutable variable from a read of an immutable one.
    case Lmutvar::kind_v:
      return fprintf(ppf, "*%a", ident, as<Lmutvar>(l)->id);
    case Lconst::kind_v:
      return struct_const(ppf, as<Lconst>(l)->constant);
    // The three attributes follow the arguments. Each brings its own leading space or prints
    // nothing, so a plain call shows just the function and its arguments.
    case Lapply::kind_v: {
      auto& ap = as<Lapply>(l)->ap;
      return fprintf(ppf, "@[<2>(apply@ %a%a%a%a%a)@]", lam, ap.func, args, ap.args,
                     apply_tailcall_attribute, ap.tailcall, apply_inlined_attribute, ap.inlined,
                     apply_specialised_attribute, ap.specialised);
    }
    // The attribute and return kind printers end with a break, so the body can follow them
    // directly.
    case Lfunction::kind_v: {
      auto& fn = as<Lfunction>(l)->fn;
      return fprintf(ppf, "@[<2>(function%a@ %a%a%a)@]", params, fn, function_attribute, fn.attr,
                     return_kind, fn.return_kind, lam, fn.body);
    }
    // The closure run by %t writes the binding list into its box and puts breaks only between
    // bindings.
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      auto bindings = [&](Format::formatter& f) {
        bool spc = false;
        for (auto& [id, e] : x->bindings) {
          if (spc) fprintf(f, "@ ");
          spc = true;
          fprintf(f, "@[<2>%a@ %a@]", ident, id, lam, e);
        }
      };
      return fprintf(ppf, "@[<2>(letrec@ (@[<hv 1>%t@])@ %a)@]", bindings, lam, x->body);
    }
    case Lprim::kind_v: {
      auto* x = as<Lprim>(l);
      return fprintf(ppf, "@[<2>(%a%a)@]", primitive, x->prim, args, x->args);
    }
    // The star in switch* marks a switch with no default action, so a reader can tell it without
    // looking through the cases.
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      return fprintf(ppf, "@[<1>(%s %a@ @[<v 0>%a@])@]", x->sw.fail_action ? "switch" : "switch*",
                     lam, x->arg, switch_cases, x->sw);
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      return fprintf(ppf, "@[<1>(stringswitch %a@ @[<v 0>%a@])@]", lam, x->arg, string_cases, *x);
    }
    case Lexit::kind_v: {
      auto* x = as<Lexit>(l);
      return fprintf(ppf, "@[<2>(exit@ %d%a)@]", x->exit, args, x->args);
    }
    // The break "@;<1 -1>" is one space on the same line, or a new line indented one column less
    // than the box, so that "with" stands out from the body.
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      // Each parameter brings a leading space, so exit 3 with x of int kind reads with (3 x[int]),
      // and without parameters with (3).
      auto handler_params = [&](Format::formatter& f) {
        for (auto& [id, k] : x->params) fprintf(f, " %a%a", ident, id, value_kind, k);
      };
      return fprintf(ppf, "@[<2>(catch@ %a@;<1 -1>with (%d%t)@ %a)@]", lam, x->body, x->exit,
                     handler_params, lam, x->handler);
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      return fprintf(ppf, "@[<2>(try@ %a@;<1 -1>with %a@ %a)@]", lam, x->body, ident, x->id, lam,
                     x->handler);
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      return fprintf(ppf, "@[<2>(if@ %a@ %a@ %a)@]", lam, x->cond, lam, x->ifso, lam, x->ifnot);
    }
    case Lwhile::kind_v: {
      auto* x = as<Lwhile>(l);
      return fprintf(ppf, "@[<2>(while@ %a@ %a)@]", lam, x->cond, lam, x->body);
    }
    case Lfor::kind_v: {
      auto* x = as<Lfor>(l);
      return fprintf(ppf, "@[<2>(for %a@ %a@ %s@ %a@ %a)@]", ident, x->id, lam, x->start,
                     x->dir == Asttypes::direction_flag::Up ? "to" : "downto", lam, x->end, lam,
                     x->body);
    }
    case Lassign::kind_v: {
      auto* x = as<Lassign>(l);
      return fprintf(ppf, "@[<2>(assign@ %a@ %a)@]", ident, x->id, lam, x->value);
    }
    // The method kind is glued to the keyword, giving sendself or sendcache; other kinds print
    // plain send.
    case Lsend::kind_v: {
      auto* x = as<Lsend>(l);
      const char* kind = x->mkind == meth_kind::Self_method     ? "self"
                         : x->mkind == meth_kind::Cached_method ? "cache"
                                                                : "";
      return fprintf(ppf, "@[<2>(send%s@ %a@ %a%a)@]", kind, lam, x->obj, lam, x->met, args,
                     x->args);
    }
    case Lifused::kind_v: {
      auto* x = as<Lifused>(l);
      return fprintf(ppf, "@[<2>(ifused@ %a@ %a)@]", ident, x->id, lam, x->body);
    }
    // lam handles these four kinds itself and never passes them here from its loop. Giving them
    // back to lam keeps node correct for a direct caller and cannot loop between the two.
    case Llet::kind_v:
    case Lmutlet::kind_v:
    case Lseq::kind_v:
    case Levent::kind_v:
      break;
  }
  lam(ppf, l);
}

}  // namespace

// Recursive through block fields, hence the stack check on each entry.
void struct_const(Format::formatter& ppf, const structured_constant* c) {
  check_stack();
  switch (c->kind) {
    case Const_base::kind_v:
      return base_constant(ppf, as<Const_base>(c)->constant);
    case Const_block::kind_v: {
      auto* b = as<Const_block>(c);
      // An empty block shows its tag alone, without a colon. The test must come first, since the
      // code after it reads field 0. A block of tag 0 holding 1 and 2 prints as [0: 1 2].
      if (b->fields.empty()) return fprintf(ppf, "[%i]", b->tag);
      auto rest = [&](Format::formatter& f) {
        for (size_t i = 1; i < b->fields.size(); ++i) fprintf(f, "@ %a", struct_const, b->fields[i]);
      };
      return fprintf(ppf, "@[<1>[%i:@ @[%a%t@]]@]", b->tag, struct_const, b->fields[0], rest);
    }
    case Const_float_array::kind_v: {
      auto* a = as<Const_float_array>(c);
      // As with blocks, the empty case leaves before the first literal is read. Literals are
      // stored as text and printed unchanged.
      if (a->literals.empty()) return fprintf(ppf, "[| |]");
      auto rest = [&](Format::formatter& f) {
        for (size_t i = 1; i < a->literals.size(); ++i) fprintf(f, "@ %s", a->literals[i]);
      };
      return fprintf(ppf, "@[<1>[|@[%s%t@]|]@]", a->literals[0], rest);
    }
    case Const_immstring::kind_v:
      return fprintf(ppf, "#%S", as<Const_immstring>(c)->text);
  }
}

// The parameter type needs Lambda:: because this function has the same name as the enum. The case
// labels do not, since name lookup before :: ignores functions.
std::string array_kind(Lambda::array_kind k) {
  switch (k) {
    case array_kind::Generic_array: return "gen";
    case array_kind::Address_array: return "addr";
    case array_kind::Int_array: return "int";
    case array_kind::Float_array: return "float";
  }
  return "";
}

std::string boxed_integer_name(boxed_integer bi) {
  switch (bi) {
    case boxed_integer::Boxed_nativeint: return "nativeint";
    case boxed_integer::Boxed_int32: return "int32";
    case boxed_integer::Boxed_int64: return "int64";
  }
  return "";
}

// Printed right after an identifier with no space, as in x[int]. A generic kind prints nothing, so
// a bare identifier means no special representation is known.
void value_kind(Format::formatter& ppf, const Lambda::value_kind& vk) {
  if (std::holds_alternative<Float_value>(vk)) return fprintf(ppf, "[float]");
  if (std::holds_alternative<Int_value>(vk)) return fprintf(ppf, "[int]");
  if (auto* b = std::get_if<Boxed_integer_value>(&vk))
    return fprintf(ppf, "[%s]", boxed_integer_name(b->kind));
}

// The same kinds as value_kind, in the form placed between a function's parameters and its body:
// an int result gives ": int" and a break. A generic result prints nothing, break included.
void return_kind(Format::formatter& ppf, const Lambda::value_kind& vk) {
  if (std::holds_alternative<Float_value>(vk)) return fprintf(ppf, ": float@ ");
  if (std::holds_alternative<Int_value>(vk)) return fprintf(ppf, ": int@ ");
  if (auto* b = std::get_if<Boxed_integer_value>(&vk))
    return fprintf(ppf, ": %s@ ", boxed_integer_name(b->kind));
}

// Unlike value_kind it must return some text for a generic value, because block_shape lists fields
// by position; the star holds the place.
std::string field_kind(const Lambda::value_kind& vk) {
  if (std::holds_alternative<Float_value>(vk)) return "float";
  if (std::holds_alternative<Int_value>(vk)) return "int";
  if (auto* b = std::get_if<Boxed_integer_value>(&vk)) return boxed_integer_name(b->kind);
  return "*";
}

// The destination comes first in the text although it is the second argument: from int32 to int64
// prints int64_of_int32.
void print_boxed_integer_conversion(Format::formatter& ppf, boxed_integer src,
                                    boxed_integer dst) {
  fprintf(ppf, "%s_of_%s", boxed_integer_name(dst), boxed_integer_name(src));
}

// Joins module and operation: add on Boxed_int32 gives Int32.add.
std::string boxed_integer_mark(std::string_view name, boxed_integer bi) {
  return std::string(module_word(bi)) + "." + std::string(name);
}

void print_boxed_integer(std::string_view name, Format::formatter& ppf, boxed_integer bi) {
  fprintf(ppf, "%s", boxed_integer_mark(name, bi));
}

// The unsafe flag only prefixes the operation, so get on a float64 array in C layout prints as
// Bigarray.get[float64,C] or Bigarray.unsafe_get[float64,C].
void print_bigarray(std::string_view name, bool unsafe, bigarray_kind kind,
                    Format::formatter& ppf, bigarray_layout layout) {
  std::string op = unsafe ? "unsafe_" + std::string(name) : std::string(name);
  fprintf(ppf, "Bigarray.%s[%s,%s]", op, word(kind), word(layout));
}

void record_rep(Format::formatter& ppf, const Types::record_representation* rep) {
  switch (rep->kind) {
    case Types::Record_regular::kind_v: return fprintf(ppf, "regular");
    case Types::Record_float::kind_v: return fprintf(ppf, "float");
    case Types::Record_unboxed::kind_v:
      // An unboxed record has two spellings, depending on whether it is inlined; the tag is
      // printed only for Record_inlined.
      if (as<Types::Record_unboxed>(rep)->inlined) return fprintf(ppf, "inlined(unboxed)");
      return fprintf(ppf, "unboxed");
    case Types::Record_inlined::kind_v:
      return fprintf(ppf, "inlined(%i)", as<Types::Record_inlined>(rep)->tag);
    case Types::Record_extension::kind_v:
      return fprintf(ppf, "ext(%a)", Printtyp::path, as<Types::Record_extension>(rep)->path);
  }
}

// Prints nothing for an absent or empty shape, nor for one whose fields are all generic, since
// such a shape says no more than none. Otherwise it starts with a space, as it follows the block's
// tag: tag 0 with an int and a generic field gives makeblock 0 (int,*).
void block_shape(Format::formatter& ppf, const Lambda::block_shape& shape) {
  if (!shape || shape->empty()) return;
  bool all_generic = true;
  for (const Lambda::value_kind& k : *shape)
    if (!std::holds_alternative<Generic_value>(k)) all_generic = false;
  if (all_generic) return;
  const arena_list<Lambda::value_kind>& ks = *shape;
  // ks[0] is valid here because empty shapes have already returned.
  if (ks.size() == 1) return fprintf(ppf, " (%s)", field_kind(ks[0]));
  fprintf(ppf, " (%s", field_kind(ks[0]));
  for (size_t i = 1; i < ks.size(); ++i) fprintf(ppf, ",%s", field_kind(ks[i]));
  fprintf(ppf, ")");
}

void integer_comparison(Format::formatter& ppf, Lambda::integer_comparison c) {
  fprintf(ppf, "%s", integer_comparison_text(c));
}

void float_comparison(Format::formatter& ppf, Lambda::float_comparison c) {
  fprintf(ppf, "%s", float_comparison_text(c));
}

// Prints the operator without its arguments; node puts the parentheses around it and lists the
// operands, so field 0 applied to x becomes (field 0 x).
void primitive(Format::formatter& ppf, const Lambda::primitive* p) {
  // Kinds below constant_primitive_count have no parameters and take their text straight from the
  // table. This relies on the constant primitives being numbered from 0, ahead of those that carry
  // data.
  const int k = static_cast<int>(p->kind);
  if (k < constant_primitive_count) return fprintf(ppf, "%s", constant_texts[k]);
  // Puts the name first to keep the cases short; print_boxed_integer takes the formatter between
  // its two other arguments.
  auto mark = [&](std::string_view name, boxed_integer bi) { print_boxed_integer(name, ppf, bi); };
  auto mut = [](Asttypes::mutable_flag m) { return m == Asttypes::mutable_flag::Mutable; };
  auto safe = [](is_safe s) { return s == is_safe::Safe; };
  // The unsafe text comes first in the argument list, and the flag being true selects it; swapping
  // the two strings in a call would invert what the dump says about bounds checks.
  auto unchecked = [&](const char* unsafe_text, const char* safe_text, bool unsafe) {
    fprintf(ppf, "%s", unsafe ? unsafe_text : safe_text);
  };
  switch (p->kind) {
    case Pgetglobal::kind_v: return fprintf(ppf, "global %a", ident, as<Pgetglobal>(p)->id);
    case Psetglobal::kind_v: return fprintf(ppf, "setglobal %a", ident, as<Psetglobal>(p)->id);
    case Pmakeblock::kind_v: {
      auto* x = as<Pmakeblock>(p);
      if (mut(x->mut)) return fprintf(ppf, "makemutable %i%a", x->tag, block_shape, x->shape);
      return fprintf(ppf, "makeblock %i%a", x->tag, block_shape, x->shape);
    }
    case Pfield::kind_v: return fprintf(ppf, "field %i", as<Pfield>(p)->index);
    case Psetfield::kind_v: {
      auto* x = as<Psetfield>(p);
      // The pointer word and the initialization mark form one name, followed by the field index
      // after a space.
      return fprintf(ppf, "setfield_%s%s %i", word(x->ptr), word(x->init), x->index);
    }
    case Psetfield_computed::kind_v: {
      auto* x = as<Psetfield_computed>(p);
      return fprintf(ppf, "setfield_%s%s_computed", word(x->ptr), word(x->init));
    }
    case Pfloatfield::kind_v: return fprintf(ppf, "floatfield %i", as<Pfloatfield>(p)->index);
    case Psetfloatfield::kind_v: {
      auto* x = as<Psetfloatfield>(p);
      return fprintf(ppf, "setfloatfield%s %i", word(x->init), x->index);
    }
    case Pduprecord::kind_v: {
      auto* x = as<Pduprecord>(p);
      return fprintf(ppf, "duprecord %a %i", record_rep, x->repr, x->size);
    }
    // An external call appears under its own name with no prefix, so in a dump it looks like any
    // other operator.
    case Pccall::kind_v: return fprintf(ppf, "%s", as<Pccall>(p)->prim->name);
    case Praise::kind_v: return fprintf(ppf, "%s", raise_kind(as<Praise>(p)->mode));
    case Pdivint::kind_v: return fprintf(ppf, "%s", safe(as<Pdivint>(p)->safety) ? "/" : "/u");
    case Pmodint::kind_v:
      return fprintf(ppf, "%s", safe(as<Pmodint>(p)->safety) ? "mod" : "mod_unsafe");
    case Pintcomp::kind_v: return integer_comparison(ppf, as<Pintcomp>(p)->cmp);
    case Pcompare::kind_v:
      return fprintf(ppf, "compare_bints %s", boxed_integer_name(as<Pcompare>(p)->kind));
    // The offset is written as a partly applied addition, so adding 1 prints 1+ and subtracting 1
    // prints -1+, with the operand after it.
    case Poffsetint::kind_v: return fprintf(ppf, "%i+", as<Poffsetint>(p)->n);
    case Poffsetref::kind_v: return fprintf(ppf, "+:=%i", as<Poffsetref>(p)->n);
    case Pfloatcomp::kind_v: return float_comparison(ppf, as<Pfloatcomp>(p)->cmp);
    case Pmakearray::kind_v: {
      auto* x = as<Pmakearray>(p);
      if (mut(x->mut)) return fprintf(ppf, "makearray[%s]", array_kind(x->kind));
      return fprintf(ppf, "makearray_imm[%s]", array_kind(x->kind));
    }
    case Pduparray::kind_v: {
      auto* x = as<Pduparray>(p);
      if (mut(x->mut)) return fprintf(ppf, "duparray[%s]", array_kind(x->kind));
      return fprintf(ppf, "duparray_imm[%s]", array_kind(x->kind));
    }
    case Parraylength::kind_v:
      return fprintf(ppf, "array.length[%s]", array_kind(as<Parraylength>(p)->kind));
    case Parrayrefu::kind_v:
      return fprintf(ppf, "array.unsafe_get[%s]", array_kind(as<Parrayrefu>(p)->kind));
    case Parraysetu::kind_v:
      return fprintf(ppf, "array.unsafe_set[%s]", array_kind(as<Parraysetu>(p)->kind));
    case Parrayrefs::kind_v:
      return fprintf(ppf, "array.get[%s]", array_kind(as<Parrayrefs>(p)->kind));
    case Parraysets::kind_v:
      return fprintf(ppf, "array.set[%s]", array_kind(as<Parraysets>(p)->kind));
    case Pbintofint::kind_v: return mark("of_int", as<Pbintofint>(p)->kind);
    case Pintofbint::kind_v: return mark("to_int", as<Pintofbint>(p)->kind);
    case Pcvtbint::kind_v: {
      auto* x = as<Pcvtbint>(p);
      return print_boxed_integer_conversion(ppf, x->src, x->dst);
    }
    case Pnegbint::kind_v: return mark("neg", as<Pnegbint>(p)->kind);
    case Paddbint::kind_v: return mark("add", as<Paddbint>(p)->kind);
    case Psubbint::kind_v: return mark("sub", as<Psubbint>(p)->kind);
    case Pmulbint::kind_v: return mark("mul", as<Pmulbint>(p)->kind);
    case Pdivbint::kind_v: {
      auto* x = as<Pdivbint>(p);
      return mark(safe(x->safety) ? "div" : "div_unsafe", x->kind);
    }
    case Pmodbint::kind_v: {
      auto* x = as<Pmodbint>(p);
      return mark(safe(x->safety) ? "mod" : "mod_unsafe", x->kind);
    }
    case Pandbint::kind_v: return mark("and", as<Pandbint>(p)->kind);
    case Porbint::kind_v: return mark("or", as<Porbint>(p)->kind);
    case Pxorbint::kind_v: return mark("xor", as<Pxorbint>(p)->kind);
    case Plslbint::kind_v: return mark("lsl", as<Plslbint>(p)->kind);
    case Plsrbint::kind_v: return mark("lsr", as<Plsrbint>(p)->kind);
    case Pasrbint::kind_v: return mark("asr", as<Pasrbint>(p)->kind);
    // Comparisons reuse the operation naming, with the operator's text in place of a word.
    case Pbintcomp::kind_v: {
      auto* x = as<Pbintcomp>(p);
      return mark(integer_comparison_text(x->cmp), x->kind);
    }
    case Pbigarrayref::kind_v: {
      auto* x = as<Pbigarrayref>(p);
      return print_bigarray("get", x->unsafe, x->kind, ppf, x->layout);
    }
    case Pbigarrayset::kind_v: {
      auto* x = as<Pbigarrayset>(p);
      return print_bigarray("set", x->unsafe, x->kind, ppf, x->layout);
    }
    case Pbigarraydim::kind_v: return fprintf(ppf, "Bigarray.dim_%i", as<Pbigarraydim>(p)->dim);
    case Pstring_load_16::kind_v:
      return unchecked("string.unsafe_get16", "string.get16", as<Pstring_load_16>(p)->unsafe);
    case Pstring_load_32::kind_v:
      return unchecked("string.unsafe_get32", "string.get32", as<Pstring_load_32>(p)->unsafe);
    case Pstring_load_64::kind_v:
      return unchecked("string.unsafe_get64", "string.get64", as<Pstring_load_64>(p)->unsafe);
    case Pbytes_load_16::kind_v:
      return unchecked("bytes.unsafe_get16", "bytes.get16", as<Pbytes_load_16>(p)->unsafe);
    case Pbytes_load_32::kind_v:
      return unchecked("bytes.unsafe_get32", "bytes.get32", as<Pbytes_load_32>(p)->unsafe);
    case Pbytes_load_64::kind_v:
      return unchecked("bytes.unsafe_get64", "bytes.get64", as<Pbytes_load_64>(p)->unsafe);
    case Pbytes_set_16::kind_v:
      return unchecked("bytes.unsafe_set16", "bytes.set16", as<Pbytes_set_16>(p)->unsafe);
    case Pbytes_set_32::kind_v:
      return unchecked("bytes.unsafe_set32", "bytes.set32", as<Pbytes_set_32>(p)->unsafe);
    case Pbytes_set_64::kind_v:
      return unchecked("bytes.unsafe_set64", "bytes.set64", as<Pbytes_set_64>(p)->unsafe);
    case Pbigstring_load_16::kind_v:
      return unchecked("bigarray.array1.unsafe_get16", "bigarray.array1.get16",
                       as<Pbigstring_load_16>(p)->unsafe);
    case Pbigstring_load_32::kind_v:
      return unchecked("bigarray.array1.unsafe_get32", "bigarray.array1.get32",
                       as<Pbigstring_load_32>(p)->unsafe);
    case Pbigstring_load_64::kind_v:
      return unchecked("bigarray.array1.unsafe_get64", "bigarray.array1.get64",
                       as<Pbigstring_load_64>(p)->unsafe);
    case Pbigstring_set_16::kind_v:
      return unchecked("bigarray.array1.unsafe_set16", "bigarray.array1.set16",
                       as<Pbigstring_set_16>(p)->unsafe);
    case Pbigstring_set_32::kind_v:
      return unchecked("bigarray.array1.unsafe_set32", "bigarray.array1.set32",
                       as<Pbigstring_set_32>(p)->unsafe);
    case Pbigstring_set_64::kind_v:
      return unchecked("bigarray.array1.unsafe_set64", "bigarray.array1.set64",
                       as<Pbigstring_set_64>(p)->unsafe);
    case Pctconst::kind_v: return fprintf(ppf, "sys.constant_%s", word(as<Pctconst>(p)->c));
    case Pbbswap::kind_v: return mark("bswap", as<Pbbswap>(p)->kind);
// Expands to one case label per constant primitive. These kinds have returned through the table at
// the top; naming them keeps the switch complete without a default label, so a newly added kind
// can still be reported by the compiler.
#define TAVIK_PP_CONSTANT_CASE(C) case C::kind_v:
    TAVIK_LAMBDA_CONSTANT_PRIMITIVES(TAVIK_PP_CONSTANT_CASE)
#undef TAVIK_PP_CONSTANT_CASE
      break;
  }
}

// Gives the constructor's own name, such as Pfield, with none of its parameters, unlike the
// operator text written by primitive.
std::string name_of_primitive(const Lambda::primitive* p) {
  return primitive_names[static_cast<int>(p->kind)];
}

// Default settings print nothing, and each text ends with a break because more attributes, the
// return kind or the body follow. The apply_ printers below put a space in front instead, since a
// closing parenthesis follows them.
void function_attribute(Format::formatter& ppf, const Lambda::function_attribute& a) {
  if (a.is_a_functor) fprintf(ppf, "is_a_functor@ ");
  if (a.stub) fprintf(ppf, "stub@ ");
  // An inline setting that matches none of the branches is skipped silently; the chain has no
  // final else, so a new alternative would print nothing until it gets a branch here.
  std::visit(
      [&](const auto& i) {
        using I = std::remove_cvref_t<decltype(i)>;
        if constexpr (std::is_same_v<I, Always_inline>) fprintf(ppf, "always_inline@ ");
        else if constexpr (std::is_same_v<I, Never_inline>) fprintf(ppf, "never_inline@ ");
        else if constexpr (std::is_same_v<I, Hint_inline>) fprintf(ppf, "hint_inline@ ");
        else if constexpr (std::is_same_v<I, Unroll>) fprintf(ppf, "unroll(%i)@ ", i.count);
      },
      a.inline_);
  switch (a.specialise) {
    case specialise_attribute::Always_specialise: fprintf(ppf, "always_specialise@ "); break;
    case specialise_attribute::Never_specialise: fprintf(ppf, "never_specialise@ "); break;
    case specialise_attribute::Default_specialise: break;
  }
  switch (a.local) {
    case local_attribute::Always_local: fprintf(ppf, "always_local@ "); break;
    case local_attribute::Never_local: fprintf(ppf, "never_local@ "); break;
    case local_attribute::Default_local: break;
  }
  if (a.tail_mod_cons) fprintf(ppf, "tail_mod_cons@ ");
  if (a.poll == poll_attribute::Error_poll) fprintf(ppf, "error_poll@ ");
}

// An expected tail call prints tailcall and one marked as not expected prints tailcall(false);
// without an expectation nothing appears.
void apply_tailcall_attribute(Format::formatter& ppf, const Lambda::tailcall_attribute& a) {
  if (auto* t = std::get_if<Tailcall_expected>(&a))
    fprintf(ppf, "%s", t->expected ? " tailcall" : " tailcall(false)");
}

// Same words as the inline part of function_attribute, but led by a space; the two lists should be
// changed together.
void apply_inlined_attribute(Format::formatter& ppf, const Lambda::inline_attribute& a) {
  std::visit(
      [&](const auto& i) {
        using I = std::remove_cvref_t<decltype(i)>;
        if constexpr (std::is_same_v<I, Always_inline>) fprintf(ppf, " always_inline");
        else if constexpr (std::is_same_v<I, Never_inline>) fprintf(ppf, " never_inline");
        else if constexpr (std::is_same_v<I, Hint_inline>) fprintf(ppf, " hint_inline");
        else if constexpr (std::is_same_v<I, Unroll>) fprintf(ppf, " unroll(%i)", i.count);
      },
      a);
}

void apply_specialised_attribute(Format::formatter& ppf, Lambda::specialise_attribute a) {
  switch (a) {
    case specialise_attribute::Always_specialise: return fprintf(ppf, " always_specialise");
    case specialise_attribute::Never_specialise: return fprintf(ppf, " never_specialise");
    case specialise_attribute::Default_specialise: return;
  }
}

// Lets, sequences and events, whose last part is followed only by their closing, are walked in
// a loop: their closings wait in a count, so chains as long as programs need no deep recursion.
void lam(Format::formatter& ppf, const lambda* l) {
  // Runs once per call, not per step of the loop: operands, conditions and first parts of
  // sequences still nest by recursion.
  check_stack();
  // Counts the ")@]" pairs owed at the end. It must grow once for each box and parenthesis left
  // open below, or the output ends unbalanced.
  int closings = 0;
  bool in_sequence = false;  // l is the second part of a sequence
  for (;;) {
    if (auto* s = dyn_as<Lseq>(l)) {
      // Later members of a sequence join the list already open: a followed by the sequence of b
      // and c prints as (seq a b c), with one closing.
      if (in_sequence) {
        fprintf(ppf, "%a@ ", sequence, s->first);
      } else {
        // The first part goes through lam, not sequence, so a sequence standing there keeps its
        // own parentheses: (seq (seq a b) c).
        fprintf(ppf, "@[<2>(seq@ %a@ ", lam, s->first);
        ++closings;
        in_sequence = true;
      }
      l = s->second;
      continue;
    }
    // A let or an event ends the flat list. A sequence found under it opens a new (seq with a
    // closing of its own.
    in_sequence = false;
    if (l->kind == Llet::kind_v || l->kind == Lmutlet::kind_v) {
      let_binding(ppf, l, true);
      l = let_body(l);
      // Directly nested lets, mutable ones included, share one binding list: x bound to 1 over y
      // bound to 2 with body x prints as (let (x = 1 y = 2) x).
      while (l->kind == Llet::kind_v || l->kind == Lmutlet::kind_v) {
        let_binding(ppf, l, false);
        l = let_body(l);
      }
      // Closes the binding list only; the let itself stays open around its body, which the next
      // turn of the loop prints.
      fprintf(ppf, ")@]@ ");
      ++closings;
      continue;
    }
    if (auto* e = dyn_as<Levent>(l)) {
      // With locations off an event leaves no trace: no text and no closing, just its body.
      if (Clflags::locations) {
        const std::string kind = event_kind_word(e->ev.kind);
        if (auto* k = std::get_if<Debuginfo::Known_location>(&e->ev.loc)) {
          // A known location prints scopes, file, line, an optional ghost mark and the start and
          // end offsets, in that order.
          const Lexing::position start = k->loc.start_pos();
          fprintf(ppf, "@[<2>(%s %s %s(%i)%s:%i-%i@ ", kind,
                  Debuginfo::Scoped_location::string_of_scopes(k->scopes), start.file_name,
                  start.line_number, k->loc.ghost() ? "<ghost>" : "", start.char_offset,
                  k->loc.end_offset());
        } else {
          fprintf(ppf, "@[<2>(%s <unknown location>@ ", kind);
        }
        // Inside the locations test, because only then was a box opened; both forms of the header
        // open exactly one.
        ++closings;
      }
      l = e->body;
      continue;
    }
    // Reached when the term is none of the kinds walked above, so it is the innermost body. Its
    // text comes first, then the closings owed by everything around it.
    node(ppf, l);
    break;
  }
  while (closings-- > 0) fprintf(ppf, ")@]");
}

// Prints the members of a sequence with no parentheses, for a list that lam has opened. It
// recurses on first parts and loops on second parts, so a long chain linked through its second
// parts costs no stack depth.
void sequence(Format::formatter& ppf, const lambda* l) {
  check_stack();
  while (auto* s = dyn_as<Lseq>(l)) {
    fprintf(ppf, "%a@ ", sequence, s->first);
    l = s->second;
  }
  // The last member is not a sequence, so lam cannot open another (seq directly for it.
  lam(ppf, l);
}

// Only the code of the program is printed; its other fields, if it has them, do not appear.
void program(Format::formatter& ppf, const Lambda::program& p) { lam(ppf, p.code); }

}  // namespace tavik::Printlambda
