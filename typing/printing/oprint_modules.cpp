// Printing of module types, signatures, toplevel phrase results and escaped exceptions.
#include <algorithm>
#include <new>
#include <span>

#include "tavik/typing/printing/oprint.h"
#include "tavik/utils/printexc.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/sys.h"

namespace tavik::Oprint {

using Format::formatter;
using Format::fprintf;

namespace {

using O::out_rec_status;

// A parameter has three states: an empty optional is the unit parameter "()", a pair without a
// name is anonymous, and a pair with a name is named. Just the middle one can be written in the
// short arrow form.
bool is_anonymous(const O::out_functor_param& p) { return p && !p->first; }

// Indexed by out_rec_status.
const char* module_keyword(out_rec_status rec) {
  switch (rec) {
    case out_rec_status::Ogroup_single: return "module";
    case out_rec_status::Ogroup_first: return "module rec";
    case out_rec_status::Ogroup_next: return "and";
  }
  // Reached only by a value outside the three enumerators, since each of them returns above.
  return "";
}
const char* type_keyword(out_rec_status rec) {
  switch (rec) {
    // A plain type definition is recursive in the language, so a declaration outside a recursive
    // group must say nonrec; otherwise its own name on the right-hand side would be read as
    // itself.
    case out_rec_status::Ogroup_single: return "type nonrec";
    case out_rec_status::Ogroup_first: return "type";
    case out_rec_status::Ogroup_next: return "and";
  }
  return "";
}

// The extension of the type that e extends, with these constructors.
O::out_type_extension extension(const O::out_extension_constructor& e,
                                std::vector<O::out_constr> constrs) {
  // Name, parameters and privacy come from the first item alone; the items gathered after it
  // contribute just their constructors.
  return {.tyext_name = e.ext_type_name,
          .tyext_params = e.ext_type_params,
          .tyext_constructors = std::move(constrs),
          .tyext_private = e.ext_private};
}

// Together with the two continues_extension overloads, this lets gather_constructors walk both
// signature items and phrase definitions.
const O::out_sig_item& sig_item_of(const O::ptr<O::out_sig_item>& item) { return *item; }
const O::out_sig_item& sig_item_of(const phrase_item& item) { return *item.first; }

// Whether the item continues a type extension: in a phrase, only a definition without a value.
bool continues_extension(const O::ptr<O::out_sig_item>& item) {
  auto* e = dyn_as<O::Oitem_type_extension>(item.get());
  return e && e->status == O::out_ext_status::Oextension_next;
}
bool continues_extension(const phrase_item& item) {
  // A definition with a value must be printed with that value, which a gathered constructor has no
  // place for, so it ends the run.
  return continues_extension(item.first) && !item.second;
}

// Appends to acc the constructors of the leading items that continue a type extension; returns
// how many items those are.
template <class Item>
size_t gather_constructors(std::vector<O::out_constr>& acc, std::span<const Item> items) {
  size_t n = 0;
  // The bound is tested before the item is read, and continues_extension has established the kind
  // that the cast in the body relies on.
  for (; n < items.size() && continues_extension(items[n]); ++n)
    acc.push_back(constructor_of_extension_constructor(
        as<O::Oitem_type_extension>(sig_item_of(items[n])).ext));
  return n;
}

// Lists the parser keeps flat (signature items, functor parameters) are walked by loops: each
// step of the recursive definition prints an element and a break outside any box of its own,
// so the loop emits the very same material without a frame per element.

void args_from(formatter& ppf, std::span<const O::out_functor_param> params) {
  // Each turn drops at least one parameter from the front, so the loop ends. An anonymous
  // parameter at the front prints as S ->, at the simple level, so that a functor argument keeps
  // its parentheses.
  while (!params.empty()) {
    if (is_anonymous(params[0])) {
      fprintf(ppf, "%a ->@ ", print_simple_out_module_type, *params[0]->second);
      params = params.subspan(1);
      continue;
    }
    // The longest suffix of anonymous parameters.
    size_t split = params.size();
    while (split > 0 && is_anonymous(params[split - 1])) --split;
    // An anonymous parameter caught between others is printed here too, in its (_ : S) form,
    // because it cannot leave the functor header without changing the order.
    auto nonanon = [](formatter& ppf, std::span<const O::out_functor_param> l) {
      print_list(print_nonanon_arg, Format::pp_print_space, ppf, l);
    };
    // The first parameter is not anonymous here, so split is at least 1. For (X : A), anonymous B,
    // (Y : C), anonymous D, split stops at 3 and the output is functor (X : A) (_ : B) (Y : C) ->
    // D -> before the result.
    fprintf(ppf, "@[<2>functor@ %a@]@ ->@ ", nonanon, params.first(split));
    params = params.subspan(split);
  }
}

void signature_from(formatter& ppf, std::span<const O::ptr<O::out_sig_item>> items) {
  size_t i = 0;
  while (i < items.size()) {
    // The last item returns before the space at the bottom of the loop. An extension start in last
    // place also goes this way, having nothing to gather, and prints as a single extension.
    if (i + 1 == items.size()) return out_sig_item(ppf, *items[i]);
    auto* e = dyn_as<O::Oitem_type_extension>(items[i].get());
    // An item marked Oextension_next that no start has absorbed takes the other branch and prints
    // with its own full header.
    if (e && e->status == O::out_ext_status::Oextension_first) {
      std::vector<O::out_constr> constrs{constructor_of_extension_constructor(e->ext)};
      // Skips the start and the items gathered. With A as start, B as continuation and then a
      // value, constrs holds A and B, i moves from 0 to 2, and the value is printed as the last
      // item.
      i += 1 + gather_constructors(constrs, items.subspan(i + 1));
      out_type_extension(ppf, extension(e->ext, std::move(constrs)));
    } else {
      out_sig_item(ppf, *items[i]);
      ++i;
    }
    // Also after an extension that takes the last items: the rest, empty, prints nothing.
    Format::pp_print_space(ppf);
  }
}

// The extension item that starts a type extension continued by the following definitions.
const O::Oitem_type_extension* extension_start(const phrase_item& item) {
  // A start that has a value is refused as well, so that it goes through the ordinary path and its
  // value is shown.
  auto* e = dyn_as<O::Oitem_type_extension>(item.first.get());
  return e && e->status == O::out_ext_status::Oextension_first && !item.second ? e : nullptr;
}

void items_from(formatter& ppf, std::span<const phrase_item> l) {
  size_t i = 0;
  while (i < l.size()) {
    // The space is written before each definition but the first, so the text ends without a break
    // whichever branch handles the last one.
    if (i > 0) Format::pp_print_space(ppf);
    if (auto* e = extension_start(l[i])) {
      std::vector<O::out_constr> constrs{constructor_of_extension_constructor(e->ext)};
      // When the start is the last definition, i + 1 equals the size; the subspan is then empty,
      // which is valid, and nothing is gathered.
      i += 1 + gather_constructors(constrs, l.subspan(i + 1));
      fprintf(ppf, "@[%a@]", out_type_extension, extension(e->ext, std::move(constrs)));
      continue;
    }
    auto& [item, value] = l[i];
    if (!value)
      fprintf(ppf, "@[%a@]", out_sig_item, *item);
    else
      fprintf(ppf, "@[<2>%a =@ %a@]", out_sig_item, *item, out_value, **value);
    ++i;
  }
}

}  // namespace

// ---- Module types ----

void print_out_module_type(formatter& ppf, const O::out_module_type& m) {
  print_out_functor(ppf, m);
}

void print_out_functor(formatter& ppf, const O::out_module_type& m) {
  // Nested module types come back through here at each level, so the stack is checked before going
  // deeper.
  check_stack();
  auto [params, result] = collect_functor_args(m);
  // The result is not a functor, since collect_functor_args stops at the first type that is none,
  // so the simple printer adds no parentheses around it.
  fprintf(ppf, "@[<2>%a%a@]", print_out_functor_parameters, params, print_simple_out_module_type,
          *result);
}

void print_out_functor_parameters(formatter& ppf, const functor_params& params) {
  print_args(ppf, params);
}

void print_args(formatter& ppf, const functor_params& params) { args_from(ppf, params); }

std::pair<functor_params, const O::out_module_type*> collect_functor_args(
    const O::out_module_type& m) {
  functor_params params;
  // The returned pointer points into m and is borrowed: it must not be used after m is gone. The
  // parameters, by contrast, are copied into the list.
  const O::out_module_type* result = &m;
  while (auto* f = dyn_as<O::Omodule_functor>(result)) {
    params.push_back(f->param);
    result = f->result.get();
  }
  return {std::move(params), result};
}

// The list arrives reversed, so the trailing anonymous parameters of the original are at its head.
// With reversed = D, C, X, where only X is named, and acc empty, the result is acc = C, D and
// reversed = X.
std::pair<functor_params, functor_params> uncollect_anonymous_suffix(functor_params reversed,
                                                                     functor_params acc) {
  auto end = std::find_if_not(reversed.begin(), reversed.end(), is_anonymous);
  // The reverse iterators run from just before end back to the beginning, which restores the
  // original order. This has to happen before the erase below, which removes those elements and
  // invalidates end.
  acc.insert(acc.begin(), std::make_reverse_iterator(end), reversed.rend());
  reversed.erase(reversed.begin(), end);
  return {std::move(acc), std::move(reversed)};
}

std::pair<functor_params, functor_params> split_anon_functor_arguments(const functor_params& l) {
  // Reversing turns the search for a suffix into a search from the head. The prefix comes back
  // reversed and is turned round again in the return, so X, C, D with X named gives X and C, D.
  auto [suffix, reversed_prefix] =
      uncollect_anonymous_suffix(functor_params(l.rbegin(), l.rend()), {});
  return {functor_params(reversed_prefix.rbegin(), reversed_prefix.rend()), std::move(suffix)};
}

void print_nonanon_arg(formatter& ppf, const O::out_functor_param& p) {
  if (!p) return fprintf(ppf, "()");
  auto& [name, type] = *p;
  // The type is printed at the full level, as the surrounding parentheses already delimit it; a
  // missing name becomes an underscore.
  fprintf(ppf, "(%s : %a)", name ? *name : "_", print_out_module_type, *type);
}

void print_simple_out_module_type(formatter& ppf, const O::out_module_type& m) {
  switch (m.kind) {
    // Prints nothing at all, which is why print_out_sig_item tests for an abstract type before
    // writing an equals sign.
    case O::Omodule_abstract::kind_v: return;
    // Goes back to the full level inside the parentheses, where print_out_functor takes the
    // functor apart, so m does not return here unchanged.
    case O::Omodule_functor::kind_v: return fprintf(ppf, "(%a)", print_out_module_type, m);
    case O::Omodule_ident::kind_v:
      return fprintf(ppf, "%a", print_ident, *as<O::Omodule_ident>(m).id);
    case O::Omodule_signature::kind_v: {
      auto& items = as<O::Omodule_signature>(m).items;
      // The empty signature is written without break hints and so stays on one line.
      if (items.empty()) return fprintf(ppf, "sig end");
      // The offset of -2 cancels the box's indentation, so when the lines split, "end" stands
      // under "sig" and the items are two columns further in.
      return fprintf(ppf, "@[<hv 2>sig@ %a@;<1 -2>end@]", print_out_signature, items);
    }
    case O::Omodule_alias::kind_v:
      return fprintf(ppf, "(module %a)", print_ident, *as<O::Omodule_alias>(m).id);
  }
}

// ---- Signatures ----

void print_out_signature(formatter& ppf, const sig_items& items) { signature_from(ppf, items); }

std::pair<std::vector<O::out_constr>, sig_items> gather_extensions(std::vector<O::out_constr> acc,
                                                                   const sig_items& items) {
  const auto n = static_cast<std::ptrdiff_t>(
      gather_constructors(acc, std::span<const O::ptr<O::out_sig_item>>(items)));
  // acc was extended in place and is moved out, while the remaining items are copied, leaving the
  // caller's list untouched. The printing loops use the count directly and avoid this copy.
  return {std::move(acc), sig_items(items.begin() + n, items.end())};
}

std::pair<std::vector<O::out_constr>, std::vector<phrase_item>> gather_extensions(
    std::vector<O::out_constr> acc, const std::vector<phrase_item>& items) {
  const auto n =
      static_cast<std::ptrdiff_t>(gather_constructors(acc, std::span<const phrase_item>(items)));
  return {std::move(acc), std::vector<phrase_item>(items.begin() + n, items.end())};
}

O::out_constr constructor_of_extension_constructor(const O::out_extension_constructor& ext) {
  // Drops the extended type's name, parameters and privacy; whoever prints the constructor must
  // write that header, or the word exception, itself.
  return {
      .constr_name = ext.ext_name, .constr_args = ext.ext_args, .constr_return = ext.ext_return};
}

void pr_prims(formatter& ppf, const std::vector<std::string>& prims) {
  if (prims.empty()) return;
  // The first name alone carries the equals sign, so the loop for the others starts at 1.
  fprintf(ppf, "@ = \"%s\"", prims[0]);
  for (size_t i = 1; i < prims.size(); ++i) fprintf(ppf, "@ \"%s\"", prims[i]);
}

void print_out_sig_item(formatter& ppf, const O::out_sig_item& item) {
  // Signatures nest through module types and back into this function, so each level checks the
  // stack before printing.
  check_stack();
  switch (item.kind) {
    case O::Oitem_ellipsis::kind_v: return fprintf(ppf, "...");
    case O::Oitem_class::kind_v: {
      auto& c = as<O::Oitem_class>(item);
      // The format has nothing between the parameters and the class name, so any space there must
      // come from print_out_class_params.
      return fprintf(ppf, "@[<2>%s%s@ %a%s@ :@ %a@]",
                     c.rec == out_rec_status::Ogroup_next ? "and" : "class",
                     c.virtual_ ? " virtual" : "", print_out_class_params, c.params, c.name,
                     out_class_type, *c.type);
    }
    case O::Oitem_class_type::kind_v: {
      auto& c = as<O::Oitem_class_type>(item);
      return fprintf(ppf, "@[<2>%s%s@ %a%s@ =@ %a@]",
                     c.rec == out_rec_status::Ogroup_next ? "and" : "class type",
                     c.virtual_ ? " virtual" : "", print_out_class_params, c.params, c.name,
                     out_class_type, *c.type);
    }
    case O::Oitem_type_extension::kind_v: {
      auto& e = as<O::Oitem_type_extension>(item);
      // An extension that arrives here is printed alone, with a full header, whether it starts or
      // continues a group; gathering is done by the loops that walk the lists. An exception takes
      // just the constructor form: exception E of int.
      switch (e.status) {
        case O::out_ext_status::Oextension_first:
        case O::out_ext_status::Oextension_next: return print_out_extension_constructor(ppf, e.ext);
        case O::out_ext_status::Oextension_exception:
          return fprintf(ppf, "@[<2>exception %a@]", print_out_constr,
                         constructor_of_extension_constructor(e.ext));
      }
      return;
    }
    case O::Oitem_module_type::kind_v: {
      auto& m = as<O::Oitem_module_type>(item);
      // An abstract module type has no right-hand side and prints as module type S.
      if (m.type->kind == O::Omodule_abstract::kind_v)
        return fprintf(ppf, "@[<2>module type %s@]", m.name);
      return fprintf(ppf, "@[<2>module type %s =@ %a@]", m.name, out_module_type, *m.type);
    }
    case O::Oitem_module::kind_v: {
      auto& m = as<O::Oitem_module>(item);
      // Tested before the general form, which would print the alias as a module type, module M :
      // (module N), instead of module M = N.
      if (auto* alias = dyn_as<O::Omodule_alias>(m.type.get()))
        return fprintf(ppf, "@[<2>module %s =@ %a@]", m.name, print_ident, *alias->id);
      return fprintf(ppf, "@[<2>%s %s :@ %a@]", module_keyword(m.rec), m.name, out_module_type,
                     *m.type);
    }
    case O::Oitem_type::kind_v: {
      auto& t = as<O::Oitem_type>(item);
      return print_out_type_decl(type_keyword(t.rec), ppf, t.decl);
    }
    case O::Oitem_value::kind_v: {
      auto& d = as<O::Oitem_value>(item).decl;
      auto attributes = [](formatter& ppf, const std::vector<O::out_attribute>& attrs) {
        // A doubled at sign in a format prints one, so four of them give the two of [@@name].
        for (auto& a : attrs) fprintf(ppf, "@ [@@@@%s]", a.attr_name);
      };
      // The presence of primitive names alone decides between val and external. The name passes
      // through value_ident, so an operator prints as val ( + ) : followed by its type.
      return fprintf(ppf, "@[<2>%s %a :@ %a%a%a@]", d.val_prims.empty() ? "val" : "external",
                     value_ident, d.val_name, out_type, *d.val_type, pr_prims, d.val_prims,
                     attributes, d.val_attributes);
    }
  }
}

// ---- Phrases ----

void print_out_phrase(formatter& ppf, const O::out_phrase& phrase) {
  switch (phrase.kind) {
    case O::Ophrase_eval::kind_v: {
      auto& e = as<O::Ophrase_eval>(phrase);
      return fprintf(ppf, "@[- : %a@ =@ %a@]@.", out_type, *e.type, out_value, *e.value);
    }
    case O::Ophrase_signature::kind_v: {
      auto& l = as<O::Ophrase_signature>(phrase).items;
      // Returns before the format, whose final directive would otherwise end a line and flush for
      // a phrase that defines nothing.
      if (l.empty()) return;
      // In a vertical box every direct break starts a new line, so the spaces written by
      // items_from put each definition on its own line.
      return fprintf(ppf, "@[<v>%a@]@.", print_items, l);
    }
    case O::Ophrase_exception::kind_v: {
      auto& e = as<O::Ophrase_exception>(phrase);
      return print_out_exception(ppf, e.exn, *e.value);
    }
  }
}

void print_items(formatter& ppf, const std::vector<phrase_item>& l) { items_from(ppf, l); }

void print_out_exception(formatter& ppf, const std::exception_ptr& exn, const O::out_value& v) {
  // Rethrowing is how the type held by the pointer is found, and it requires a non-null pointer,
  // hence the test.
  if (exn) try {
      std::rethrow_exception(exn);
    } catch (const Sys::Break&) {
      return fprintf(ppf, "Interrupted.@.");
    } catch (const Out_of_memory&) {
      // The language's own exception and the C++ allocation failure below are reported with the
      // same words.
      return fprintf(ppf, "Out of memory during evaluation.@.");
    } catch (const std::bad_alloc&) {
      return fprintf(ppf, "Out of memory during evaluation.@.");
    } catch (const Stack_overflow&) {
      return fprintf(ppf, "Stack overflow during evaluation (looping recursion?).@.");
    } catch (...) {
    }
  // Reached for exceptions that no handler above names, since the last handler swallows them and
  // falls through. Text from a registered printer goes out as it is, whereas the outcome value
  // printed below gets a final dot, as in Exception: Not_found.
  if (auto s = Printexc::use_printers(exn)) return fprintf(ppf, "@[Exception:@ %s@]@.", *s);
  fprintf(ppf, "@[Exception:@ %a.@]@.", out_value, v);
}

}  // namespace tavik::Oprint
