/*
 * Turns the names and flags of an external declaration into a description, answers questions about
 * it, and renders it back into printable form. parse_declaration picks out the native name and
 * old-style flags, checks them against the representations its caller supplies, and either throws
 * Error or returns the description. print goes the other way: it puts attributes shared by the
 * whole signature on the declaration and hands the rest to add_native_repr_attributes, which
 * places them inside the arrow type. init must run before a thrown Error can be reported through
 * the handler it registers with Location.
 */
#include "tavik/typing/types/primitive.h"

#include <algorithm>

#include "tavik/parsing/attr_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Primitive {

description simple(std::string name, int64_t arity, bool alloc) {
  return {.name = std::move(name),
          .arity = arity,
          .alloc = alloc,
          .native_name = "",
          .native_repr_args = make_native_repr_args(arity, Tavik_repr{}),
          .native_repr_res = Tavik_repr{}};
}

description make(std::string name, bool alloc, std::string native_name,
                 std::vector<native_repr> native_repr_args, native_repr native_repr_res) {
  // The length has to be read before the vector is moved into the result, so that arity and
  // native_repr_args agree.
  int64_t arity = static_cast<int64_t>(native_repr_args.size());
  return {.name = std::move(name),
          .arity = arity,
          .alloc = alloc,
          .native_name = std::move(native_name),
          .native_repr_args = std::move(native_repr_args),
          .native_repr_res = std::move(native_repr_res)};
}

// n must not be negative: the cast to size_t would turn -1 into an enormous length.
std::vector<native_repr> make_native_repr_args(int64_t n, native_repr r) {
  return std::vector<native_repr>(static_cast<size_t>(n), r);
}

namespace {

// With no arguments the answer rests on the result alone, since all_of is true on an empty range.
bool all_of_reprs(const std::vector<native_repr>& args, const native_repr& res,
                  bool (*test)(const native_repr&)) {
  return std::all_of(args.begin(), args.end(), test) && test(res);
}

}  // namespace

description parse_declaration(const Parsetree::value_description& d,
                              const std::vector<native_repr>& native_repr_args,
                              const native_repr& native_repr_res) {
  const auto& names = d.pval_prim;
  if (names.empty()) Misc::fatal_error("Primitive.parse_declaration");
  auto at = [&](size_t i) { return names[i].view(); };
  const size_t n = names.size();
  // A view into the declaration's own names, copied into a std::string when the description is
  // built. It stays empty when no native name is found.
  std::string_view native;
  // The order of the tests matters. {"f", "noalloc", "float"} matches the second rule, so "float"
  // is taken as the native name, while {"f", "g", "float"} reaches the third and gives native name
  // "g" with the float flag.
  bool old_noalloc = false, old_float = false;
  // The first rule that matches, further names ignored.
  if (n >= 4 && at(1) == "noalloc" && at(3) == "float") {
    native = at(2);
    old_noalloc = old_float = true;
  } else if (n >= 3 && at(1) == "noalloc") {
    native = at(2);
    old_noalloc = true;
  } else if (n >= 3 && at(2) == "float") {
    native = at(1);
    old_float = true;
  } else if (n == 2 && at(1) == "noalloc") {
    old_noalloc = true;
  } else if (n >= 2) {
    native = at(1);
  }
  bool noalloc_attribute =
      Attr_helper::has_no_payload_attribute({"noalloc", "tavik.noalloc"}, d.pval_attributes);
  bool all_ordinary = all_of_reprs(native_repr_args, native_repr_res, is_tavik_repr);
  if (old_float && !all_ordinary)
    throw Error(d.pval_loc, error::Old_style_float_with_native_repr_attribute);
  if (old_noalloc && noalloc_attribute)
    throw Error(d.pval_loc, error::Old_style_noalloc_with_noalloc_attribute);
  // "float" implies no allocation. This is merged in after the check above, so "float" together
  // with a noalloc attribute is accepted, whereas the word "noalloc" with that attribute is an
  // error.
  old_noalloc = old_noalloc || old_float;
  if (old_float)
    Location::deprecated(d.pval_loc,
                         "[@@unboxed] + [@@noalloc] should be used\ninstead of \"float\"");
  else if (old_noalloc)
    Location::deprecated(d.pval_loc, "[@@noalloc] should be used instead of \"noalloc\"");
  // Also reached by {"f", "noalloc"}, which sets the flag but leaves the native name empty.
  if (native.empty() && !all_ordinary)
    throw Error(d.pval_loc, error::No_native_primitive_with_repr_attribute);
  bool noalloc = old_noalloc || noalloc_attribute;
  int64_t arity = static_cast<int64_t>(native_repr_args.size());
  // The caller's representations are all ordinary here, or the earlier check would have thrown, so
  // replacing them with unboxed floats loses nothing.
  if (old_float)
    return {.name = names[0].str(),
            .arity = arity,
            .alloc = !noalloc,
            .native_name = std::string(native),
            .native_repr_args = make_native_repr_args(arity, Unboxed_float{}),
            .native_repr_res = Unboxed_float{}};
  return {.name = names[0].str(),
          .arity = arity,
          .alloc = !noalloc,
          .native_name = std::string(native),
          .native_repr_args = native_repr_args,
          .native_repr_res = native_repr_res};
}

bool is_tavik_repr(const native_repr& r) { return std::holds_alternative<Tavik_repr>(r); }

bool is_unboxed(const native_repr& r) {
  return std::holds_alternative<Unboxed_float>(r) || std::holds_alternative<Unboxed_integer>(r);
}

bool is_untagged(const native_repr& r) { return std::holds_alternative<Untagged_int>(r); }

// Returns a reference into p, so the description must outlive its use.
const std::string& native_name(const description& p) {
  return p.native_name.empty() ? p.name : p.native_name;
}

const std::string& byte_name(const description& p) { return p.name; }

// Because of the fallback to the plain name, a description named "%f" with no native name gives
// false. An empty name also gives false.
bool native_name_is_external(const description& p) {
  const std::string& nat = native_name(p);
  return !nat.empty() && nat[0] != '%';
}

bool equal_boxed_integer(boxed_integer a, boxed_integer b) { return a == b; }

bool equal_native_repr(const native_repr& a, const native_repr& b) { return a == b; }

// ---- Printing ----

std::shared_ptr<const Outcometree::out_type> add_native_repr_attributes(
    std::shared_ptr<const Outcometree::out_type> ty,
    const std::vector<std::optional<Outcometree::out_attribute>>& attrs) {
  namespace O = Outcometree;
  // The arrows of the type, outermost first, as far as attributes go.
  std::vector<const O::Otype_arrow*> arrows;
  // The raw pointers collected below stay valid because ty keeps the whole chain of arrows alive.
  const O::out_type* rest = ty.get();
  size_t i = 0;
  for (; i < attrs.size(); ++i) {
    auto* a = dyn_as<O::Otype_arrow>(rest);
    if (!a) break;
    arrows.push_back(a);
    rest = a->res.get();
  }
  O::ptr<O::out_type> result;
  // One attribute is left once the arrows run out: it belongs to the result. For a -> b -> c, with
  // c not an arrow, and three entries, i stops at 2 and the third entry wraps c.
  if (i == arrows.size() && i + 1 == attrs.size() && attrs[i]) {
    result =
        O::make(O::Otype_attribute{.type = i == 0 ? ty : arrows.back()->res, .attr = *attrs[i]});
    ++i;
  } else {
    // Entries beyond the arrows must be empty here, since there is no type left to carry them.
    for (size_t j = i; j < attrs.size(); ++j) TAVIK_ASSERT(!attrs[j]);
    if (arrows.empty()) return ty;
    result = arrows.back()->res;
  }
  // Rebuild the arrows from the innermost out.
  for (size_t k = arrows.size(); k-- > 0;) {
    const O::Otype_arrow& a = *arrows[k];
    O::ptr<O::out_type> arg = a.arg;
    if (attrs[k]) arg = O::make(O::Otype_attribute{.type = arg, .attr = *attrs[k]});
    // The nodes are shared and const, so new arrows are built rather than the old ones changed;
    // labels are kept.
    result =
        O::make(O::Otype_arrow{.label = a.label, .arg = std::move(arg), .res = std::move(result)});
  }
  return result;
}

Outcometree::out_val_decl print(const description& p, const Outcometree::out_val_decl& decl) {
  namespace O = Outcometree;
  // When both tests fail, as with one unboxed and one untagged argument, the attributes go on the
  // individual types instead.
  bool all_unboxed = all_of_reprs(p.native_repr_args, p.native_repr_res, is_unboxed);
  bool all_untagged = all_of_reprs(p.native_repr_args, p.native_repr_res, is_untagged);
  std::vector<O::out_attribute> attrs;
  if (all_unboxed)
    attrs.push_back({"unboxed"});
  else if (all_untagged)
    attrs.push_back({"untagged"});
  if (!p.alloc) attrs.push_back({"noalloc"});
  auto attr_of = [&](const native_repr& r) -> std::optional<O::out_attribute> {
    if (is_unboxed(r) && !all_unboxed) return O::out_attribute{"unboxed"};
    if (is_untagged(r) && !all_untagged) return O::out_attribute{"untagged"};
    return std::nullopt;
  };
  std::vector<std::optional<O::out_attribute>> type_attrs;
  for (const native_repr& r : p.native_repr_args) type_attrs.push_back(attr_of(r));
  // The result's entry comes last, after those of the arguments, which is where
  // add_native_repr_attributes expects it.
  type_attrs.push_back(attr_of(p.native_repr_res));
  std::vector<std::string> prims{p.name};
  if (!p.native_name.empty()) prims.push_back(p.native_name);
  return {.val_name = decl.val_name,
          .val_type = add_native_repr_attributes(decl.val_type, type_attrs),
          .val_prims = std::move(prims),
          .val_attributes = std::move(attrs)};
}

// ---- Errors ----

std::string Error::to_string() const {
  // Both arguments are passed as opaque, so the wording of the particular error comes from
  // report_error instead.
  return exn_form("Primitive.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

// In these format strings "%@" stands for a literal "@", which would otherwise begin a layout
// directive such as the box and break hints of the last message.
void report_error(Format::formatter& ppf, error e) {
  switch (e) {
    case error::Old_style_float_with_native_repr_attribute:
      return Format::fprintf(ppf,
                             "Cannot use \"float\" in conjunction with [%@unboxed]/[%@untagged].");
    case error::Old_style_noalloc_with_noalloc_attribute:
      return Format::fprintf(ppf, "Cannot use \"noalloc\" in conjunction with [%@%@noalloc].");
    case error::No_native_primitive_with_repr_attribute:
      return Format::fprintf(ppf,
                             "@[The native code version of the primitive is mandatory@ when "
                             "attributes [%@untagged] or [%@unboxed] are present.@]");
  }
}

void init() {
  // The handler returns nullopt for exceptions of other types, leaving them unclaimed.
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace tavik::Primitive
