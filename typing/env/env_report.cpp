// The messages of the environment's errors, their hints, and the report converter of Env.Error.
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_spellcheck.h"

namespace tavik::Env {

namespace {

// Turns the environment's errors into messages and adds hints for names that may be misspelt.
// report_error prints a missing module or an invalid name itself and passes lookup failures to
// report_lookup_error, which prints the message for that kind of failure. For an unbound name it
// may then call spellcheck with the extract function of the fitting table: that function folds
// over the names of a module or of the environment, and Misc looks for close ones.
// register_error_report hands report_error to Location for use on Error exceptions.
void pp_lid(Format::formatter& ppf, const Longident::t* lid) { print_longident_ref(ppf, lid); }
void pp_path(Format::formatter& ppf, const Path::t* p) { print_path_ref(ppf, p); }

// The names a fold passes; none when the module cannot be found.
template <class Fold>
std::vector<std::string> names_of(Fold fold) {
  // Hints are collected while a message is being printed, so a prefix that names no module has to
  // give an empty list; an exception would cut the message short. Exceptions other than Not_found
  // pass through.
  try {
    return fold();
  } catch (const Not_found&) {
    return {};
  }
}

// Callback for the folds that pass a name with each entry. The path and the declaration are
// ignored; D is there to match the fold's callback type. The list comes in and goes back by value,
// as the fold's accumulator.
template <class D>
std::vector<std::string> add_name(interned_string name, const Path::t*, D,
                                  std::vector<std::string> acc) {
  acc.emplace_back(name.view());
  return acc;
}

void similar(Format::formatter& ppf, extractor extract, const t* env, const Longident::t* lid) {
  spellcheck(ppf, extract, env, lid);
}

}  // namespace

// A null module stands for the names of env itself; spellcheck passes it for an unqualified name.
// Names keep the order of the fold, and repeated ones are not removed.
std::vector<std::string> extract_values(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_values(add_name<const Types::value_description*>, module, env,
                       std::vector<std::string>{});
  });
}
std::vector<std::string> extract_types(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_types(add_name<const Types::type_declaration*>, module, env,
                      std::vector<std::string>{});
  });
}
std::vector<std::string> extract_modules(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_modules(add_name<const Types::module_declaration*>, module, env,
                        std::vector<std::string>{});
  });
}
std::vector<std::string> extract_modtypes(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_modtypes(add_name<const Types::modtype_declaration*>, module, env,
                         std::vector<std::string>{});
  });
}
std::vector<std::string> extract_classes(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_classes(add_name<const Types::class_declaration*>, module, env,
                        std::vector<std::string>{});
  });
}
std::vector<std::string> extract_cltypes(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_cltypes(add_name<const Types::class_type_declaration*>, module, env,
                        std::vector<std::string>{});
  });
}
std::vector<std::string> extract_constructors(const Longident::t* module, const t* env) {
  return names_of([&] {
    // This callback gets no separate name, so the name is read from the description.
    return fold_constructors(
        [](const Types::constructor_description* d, std::vector<std::string> acc) {
          acc.emplace_back(d->cdesc_name.view());
          return acc;
        },
        module, env, std::vector<std::string>{});
  });
}
std::vector<std::string> extract_labels(const Longident::t* module, const t* env) {
  return names_of([&] {
    return fold_labels(
        [](const Types::label_description* d, std::vector<std::string> acc) {
          acc.emplace_back(d->ldesc_name.view());
          return acc;
        },
        module, env, std::vector<std::string>{});
  });
}
// Null is passed for the module, so there is no prefix that could fail to resolve and names_of is
// not needed.
std::vector<std::string> extract_instance_variables(const t* env) {
  return fold_values(
      [](interned_string name, const Path::t*, const Types::value_description* d,
         std::vector<std::string> acc) {
        // Instance variables come out of the same fold as ordinary values; the kind keeps the
        // latter from being suggested where an instance variable is wanted.
        if (d->val_kind->kind == Types::Val_instance_var::kind_v) acc.emplace_back(name.view());
        return acc;
      },
      nullptr, env, std::vector<std::string>{});
}

void spellcheck(Format::formatter& ppf, extractor extract, const t* env, const Longident::t* lid) {
  const Longident::t* module = nullptr;
  std::string name;
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      name = as<Longident::Lid_simple>(lid)->name.str();
      break;
    // For List.mpa the module is List and the name is mpa, so mpa is compared with the contents of
    // List and not with the names of env.
    case Longident::Lid_dot::kind_v:
      module = as<Longident::Lid_dot>(lid)->prefix;
      name = as<Longident::Lid_dot>(lid)->name.str();
      break;
    // An application such as F(X) has no last name to compare, so no hint is printed.
    case Longident::Lid_apply::kind_v:
      return;
  }
  Misc::did_you_mean(ppf, [&] { return Misc::spellcheck(extract(module, env), name); });
}

void spellcheck_name(Format::formatter& ppf, std::vector<std::string> (*extract)(const t* env),
                     const t* env, std::string_view name) {
  Misc::did_you_mean(ppf, [&] { return Misc::spellcheck(extract(env), name); });
}

// The location is not used here: register_error_report puts it in the report. The hints are drawn
// from env, so it must be the environment of the failed lookup, or they could offer names that
// were not visible there.
void report_lookup_error(const Location::t&, const t* env, Format::formatter& ppf,
                         const lookup_error& err) {
  // The tests must be if constexpr, because the branches read members that other alternatives
  // lack, such as e.name and e.lid.
  std::visit(
      [&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Illegal_recursive_module_reference>) {
          Format::fprintf(ppf, "Illegal recursive module reference");
        } else if constexpr (std::is_same_v<E, Unbound_value>) {
          Format::fprintf(ppf, "Unbound value %a", pp_lid, e.lid);
          similar(ppf, extract_values, env, e.lid);
          if (const auto* h = std::get_if<Missing_rec_keyword>(&e.hint))
            Format::fprintf(ppf, "@.@[%s@ %s %i@]", "Hint: If this is a recursive definition,",
                            "you should add the 'rec' keyword on line",
                            static_cast<int>(Location::get_pos_info(h->loc.start_pos()).line_number));
        } else if constexpr (std::is_same_v<E, Unbound_type_constructor>) {
          Format::fprintf(ppf, "Unbound type constructor %a", pp_lid, e.lid);
          similar(ppf, extract_types, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_constructor>) {
          Format::fprintf(ppf, "Unbound constructor %a", pp_lid, e.lid);
          similar(ppf, extract_constructors, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_record_field>) {
          Format::fprintf(ppf, "Unbound record field %a", pp_lid, e.lid);
          similar(ppf, extract_labels, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_module>) {
          Format::fprintf(ppf, "Unbound module %a", pp_lid, e.lid);
          // A module type of the same name explains the error better than similar module names, so
          // it replaces the spelling hint. If S is bound as a module type, "Unbound module S" is
          // followed by the hint that there is a module type named S.
          bool modtype = true;
          try {
            // Called for its exception alone, and the result is dropped. Not_found means no;
            // letting it out would end the printing.
            find_modtype_by_name(e.lid, env);
          } catch (const Not_found&) {
            modtype = false;
          }
          if (modtype)
            Format::fprintf(ppf, "@.@[%s %a, %s@]", "Hint: There is a module type named", pp_lid,
                            e.lid, "but module types are not modules");
          else
            similar(ppf, extract_modules, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_class>) {
          Format::fprintf(ppf, "Unbound class %a", pp_lid, e.lid);
          bool cltype = true;
          try {
            find_cltype_by_name(e.lid, env);
          } catch (const Not_found&) {
            cltype = false;
          }
          if (cltype)
            Format::fprintf(ppf, "@.@[%s %a, %s@]", "Hint: There is a class type named", pp_lid,
                            e.lid, "but classes are not class types");
          else
            similar(ppf, extract_classes, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_module_type>) {
          Format::fprintf(ppf, "Unbound module type %a", pp_lid, e.lid);
          // The reverse of the Unbound_module case: a module of the same name takes the place of
          // the spelling hint.
          bool module = true;
          try {
            find_module_by_name(e.lid, env);
          } catch (const Not_found&) {
            module = false;
          }
          if (module)
            Format::fprintf(ppf, "@.@[%s %a, %s@]", "Hint: There is a module named", pp_lid,
                            e.lid, "but modules are not module types");
          else
            similar(ppf, extract_modtypes, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_class_type>) {
          Format::fprintf(ppf, "Unbound class type %a", pp_lid, e.lid);
          similar(ppf, extract_cltypes, env, e.lid);
        } else if constexpr (std::is_same_v<E, Unbound_instance_variable>) {
          Format::fprintf(ppf, "Unbound instance variable %s", e.name);
          spellcheck_name(ppf, extract_instance_variables, env, e.name);
        } else if constexpr (std::is_same_v<E, Not_an_instance_variable>) {
          Format::fprintf(ppf, "The value %s is not an instance variable", e.name);
          spellcheck_name(ppf, extract_instance_variables, env, e.name);
        } else if constexpr (std::is_same_v<E, Inaccessible_instance_variable>) {
          // From this case on the name was found but cannot be used as it is, so no similar names
          // are offered.
          Format::fprintf(ppf,
                          "The instance variable %a@ cannot be accessed from the definition of "
                          "another instance variable",
                          pp_lid, e.lid);
        } else if constexpr (std::is_same_v<E, Inaccessible_self_variable>) {
          Format::fprintf(ppf,
                          "The self variable %a@ cannot be accessed from the definition of an "
                          "instance variable",
                          pp_lid, e.lid);
        } else if constexpr (std::is_same_v<E, Inaccessible_ancestor_variable>) {
          Format::fprintf(ppf,
                          "The ancestor variable %a@ cannot be accessed from the definition of an "
                          "instance variable",
                          pp_lid, e.lid);
        } else if constexpr (std::is_same_v<E, Structure_applied>) {
          Format::fprintf(ppf, "@[The module %a is a structure, it cannot be applied@]", pp_lid,
                          e.lid);
        } else if constexpr (std::is_same_v<E, Abstract_module_applied>) {
          Format::fprintf(ppf, "@[The module %a is abstract, it cannot be applied@]", pp_lid,
                          e.lid);
        } else if constexpr (std::is_same_v<E, Functor_has_no_components>) {
          Format::fprintf(ppf, "@[The module %a is a functor, it cannot have any components@]",
                          pp_lid, e.lid);
        } else if constexpr (std::is_same_v<E, Abstract_module_has_no_components>) {
          Format::fprintf(ppf, "@[The module %a is abstract, it cannot have any components@]",
                          pp_lid, e.lid);
        } else if constexpr (std::is_same_v<E, Generative_functor_in_type>) {
          Format::fprintf(
              ppf,
              "@[The functor %a is generative,@ it@ cannot@ be@ applied@ in@ type@ expressions@]",
              pp_lid, e.lid);
        } else {
          // A new alternative of lookup_error without a branch above stops the build here instead
          // of being reported as a dangling alias.
          static_assert(std::is_same_v<E, Dangling_module_alias>);
          Format::fprintf(ppf, "The module %a is an alias for module %a, which %s", pp_lid, e.lid,
                          pp_path, e.path,
                          Current_unit::is_path(e.path) ? "is the current compilation unit"
                                                        : "is missing");
        }
      },
      err);
}

void report_error(Format::formatter& ppf, const env_error& err) {
  if (const auto* m = std::get_if<Missing_module>(&err)) {
    // Opens two boxes that the last fprintf of this branch closes, the inner at its start and the
    // outer at its end. A change to one of these calls must keep the boxes balanced.
    Format::fprintf(ppf, "@[@[<hov>");
    if (Path::same(m->path, m->expanded))
      Format::fprintf(ppf, "Internal path@ %s@ is dangling.", Path::name(m->path));
    else
      Format::fprintf(ppf, "Internal path@ %s@ expands to@ %s@ which is dangling.",
                      Path::name(m->path), Path::name(m->expanded));
    // An interface belongs to a whole unit, so the head of the expanded path is named: for A.B.C
    // that is A.
    Format::fprintf(ppf, "@]@ @[%s@ %s@ %s.@]@]", "The compiled interface for module",
                    std::string(Ident::name(Path::head(m->expanded)).view()), "was not found");
  } else if (const auto* v = std::get_if<Invalid_value_name>(&err)) {
    Format::fprintf(ppf, "'%s' is not a valid value identifier.", v->name);
  } else {
    const auto& f = std::get<Lookup_failure>(err);
    // The environment stored in the error is used, so the hints fit the place of the failure.
    report_lookup_error(f.loc, f.env, ppf, f.error);
  }
}

// Until this has run, Location does not have this converter for Error. For an exception of another
// type the converter returns nullopt, meaning that it does not apply.
void register_error_report() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    const auto* err = dynamic_cast<const Error*>(&e);
    if (!err) return std::nullopt;
    // An error without a location cannot point at source text, so its report is made for the file;
    // otherwise the report carries the error's own location.
    if (location_of(err->err()) == Location::none)
      return Location::error_of_printer_file(report_error, err->err());
    return Location::error_of_printer({.loc = location_of(err->err())}, report_error, err->err());
  });
}

}  // namespace tavik::Env
