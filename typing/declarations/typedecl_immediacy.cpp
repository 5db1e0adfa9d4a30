/*
 * Finds out whether the values of each declared type are never pointers, and raises Error where an
 * attribute promises more than that. update_decls passes the table property to the shared
 * iteration, which calls the prop_ functions below: it starts from Unknown, recomputes with
 * compute_decl and stores the values in copies until a round changes none, then runs prop_check.
 * compute_decl learns about sibling types through env alone, which carries the values of the round
 * before.
 */
#include "tavik/typing/declarations/typedecl_immediacy.h"

#include "tavik/typing/algebra/ctype_nondep.h"
#include "tavik/typing/declarations/typedecl_unboxed.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"

namespace tavik::Typedecl_immediacy {

using namespace Types;

std::string Error::to_string() const {
  return exn_form("Typedecl_immediacy.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

void report_error(Format::formatter& ppf, const error& err) {
  switch (std::get<Immediacy_attribute_violated>(err).violation) {
    case Type_immediacy::Violation::t::Not_always_immediate:
      Format::fprintf(ppf, "@[%a@]", Format::pp_print_text,
                      std::string_view("Types marked with the immediate attribute must be "
                                       "non-pointer types like int or bool."));
      return;
    case Type_immediacy::Violation::t::Not_always_immediate_on_64bits:
      Format::fprintf(ppf, "@[%a@]", Format::pp_print_text,
                      std::string_view("Types marked with the immediate64 attribute must be "
                                       "produced using the Stdlib.Sys.Immediate64.Make functor."));
      return;
  }
}

Type_immediacy::t compute_decl(const Env::t* env, const type_declaration* decl) {
  // This must come before the switch: an unboxed record or variant has the representation of its
  // one argument, while the switch would answer Unknown for any record.
  if (std::optional<type_expr*> arg = Typedecl_unboxed::wrapper_argument(decl)) {
    std::optional<type_expr*> repr = Typedecl_unboxed::get_unboxed_type_representation(env, *arg);
    return repr ? Ctype::immediacy(env, *repr) : Type_immediacy::t::Unknown;
  }
  switch (decl->type_kind->kind) {
    case Type_variant::kind_v: {
      const auto& cstrs = as<Type_variant>(decl->type_kind)->cstrs;
      // Without this test the loop would find no offending constructor and answer Always for an
      // empty variant.
      if (cstrs.empty()) return Type_immediacy::t::Unknown;
      for (const constructor_declaration* c : cstrs) {
        // A | B gives Always, A | B of int gives Unknown, and so does a constructor with an inline
        // record, whose arguments are not a tuple.
        const auto* t = dyn_as<Args_tuple>(c->cd_args);
        if (!t || !t->types.empty()) return Type_immediacy::t::Unknown;
      }
      return Type_immediacy::t::Always;
    }
    case Type_abstract::kind_v:
      // With no definition to examine, the attribute is the only evidence, and prop_check then
      // compares it with itself.
      if (!decl->type_manifest) return Type_immediacy::of_attributes(decl->type_attributes);
      return Ctype::immediacy(env, *decl->type_manifest);
    case Type_record::kind_v:
    case Type_open::kind_v: return Type_immediacy::t::Unknown;
  }
  return Type_immediacy::t::Unknown;
}

namespace {
bool prop_eq(const Type_immediacy::t& a, const Type_immediacy::t& b) { return a == b; }
Type_immediacy::t prop_merge(const Type_immediacy::t&, const Type_immediacy::t& next) {
  return next;
}
// Starting from the weakest claim means values are earned round by round. For a = A and b = a,
// round one finds a Always while env still says Unknown, b can follow in round two, and round
// three confirms that nothing changes.
Type_immediacy::t prop_default(const type_declaration*) { return Type_immediacy::t::Unknown; }
Type_immediacy::t prop_compute(const Env::t* env, const type_declaration* decl,
                               const std::monostate&) {
  return compute_decl(env, decl);
}
const type_declaration* prop_update(const type_declaration* decl, const Type_immediacy::t& v) {
  type_declaration copy = *decl;
  copy.type_immediate = v;
  return Typing_arena::current().make(std::move(copy));
}
void prop_check(const Env::t*, const Ident::t*, const type_declaration* decl,
                const std::monostate&) {
  Type_immediacy::t expected = Type_immediacy::of_attributes(decl->type_attributes);
  // type_immediate holds the stable value by now, as prop_update stored it before this call.
  auto r = Type_immediacy::coerce(decl->type_immediate, expected);
  if (!r.is_ok()) throw Error(decl->type_loc, Immediacy_attribute_violated{r.error()});
}
}  // namespace

const Typedecl_properties::property<Type_immediacy::t, std::monostate> property{
    .eq = prop_eq,
    .merge = prop_merge,
    .default_ = prop_default,
    .compute = prop_compute,
    .update_decl = prop_update,
    .check = prop_check,
};

std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<Typedecl_properties::decl>& decls) {
  // There is no separate requirement to pass, since prop_check reads the demand from the
  // declaration's attributes.
  return Typedecl_properties::compute_property_noreq(property, env, decls);
}

}  // namespace tavik::Typedecl_immediacy
