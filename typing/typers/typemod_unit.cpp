/*
 * Takes whole units through typing: an implementation is typed by type_structure, compared with
 * its interface or with its own simplified signature, and saved with the shape that results.
 * type_unit_body does this work, while type_implementation sets up the stack and memory scopes
 * around it and, when something is thrown, saves the typed parts gathered so far. Delayed checks
 * and saved types are global state, so they are reset before a unit is typed, and the checks are
 * forced before its results are written. Packing types no source: it reads compiled signatures and
 * wraps them as submodules of one signature.
 */
#include "tavik/typing/typers/typemod_unit.h"

#include <exception>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/env/env_signature.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typedtree/zqt2annot.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/typers/typemod_opens.h"
#include "tavik/typing/typers/typemod_recincl.h"
#include "tavik/typing/typers/typemod_structure.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typemod {

namespace T = Typedtree;

void gen_annot(const std::string& outputprefix, const std::string& sourcefile,
               const Zqt_format::binary_annots& annots) {
  // Tested here as well as in most callers, because the path that prints the inferred interface
  // calls this without looking at the flag.
  if (Clflags::no_file_writes) return;
  Zqt2annot::gen_annot(outputprefix + ".annot", sourcefile, /*use_summaries=*/false, annots);
}

namespace {

// The body of type_implementation, run with the saved typed parts emptied.
T::implementation type_unit_body(const std::string& sourcefile, const std::string& outputprefix,
                                 const std::string& modulename, const Env::t* initial_env,
                                 const Parsetree::structure& ast) {
  // Typing the items fills both of these global collections, so leftovers of an earlier unit would
  // otherwise be forced or recorded as if they belonged to this one.
  Typecore::reset_delayed_checks();
  Env::reset_required_globals();
  if (Clflags::print_inferred_interface) {
    // Warnings about unused names say nothing useful about an interface being printed.
    (void)Warnings::parse_options(false, "-32-34-37-38-60");
  }
  structure_result r = type_structure(false, false, std::nullopt, initial_env, ast);
  const Shape::t* shape = Shape::set_uid_if_none(
      r.shape, Shape::Uid::of_compilation_unit_id(Ident::create_persistent(modulename)));
  // Both signatures stay in use: r.sig, with its repeated names, is the implementation side of the
  // inclusion checks, while simple_sg is what gets printed, saved, or used as the interface when
  // there is none.
  Types::signature simple_sg = simplify(r.env, r.names, r.sig);
  const Zqt_format::binary_annots annots = Zqt_format::Implementation{r.str};

  if (Clflags::print_inferred_interface) {
    // Nothing is printed until the delayed checks have run, so a unit that fails one of them
    // prints no interface.
    Typecore::force_delayed_checks();
    shape = Shape::local_reduce(shape);
    Printtyp::wrap_printing_env(false, initial_env, [&] {
      Format::formatter& ppf = Format::std_formatter();
      Printtyp::printed_signature(sourcefile, ppf, simple_sg);
      Format::pp_print_newline(ppf);
    });
    gen_annot(outputprefix, sourcefile, annots);
    // No inclusion check ran on this path, so there is no coercion to return; a caller must not
    // follow the null pointer.
    return {.str = r.str, .coercion = nullptr, .sig = simple_sg, .shape = shape};
  }

  const std::string sourceintf =
      Filename::remove_extension(sourcefile) + Config::interface_file_suffix;
  // The interface source only decides which path is taken; its contents are not read here. The
  // signature itself comes from the compiled interface found on the load path.
  if (Sys::file_exists(sourceintf)) {
    std::string intf_file;
    try {
      intf_file = Load_path::find_uncap(modulename + ".zqi");
    } catch (const Not_found&) {
      // Reached when the interface source exists but was not compiled, or its result is not on the
      // load path. The error sits in the implementation but names the interface source.
      throw Error(Location::in_file(sourcefile), Env::empty(),
                  Compiled_interface_missing{.intf_name = sourceintf});
    }
    Types::signature dclsig = Env::read_signature(modulename, intf_file);
    auto [coercion, new_shape] = Includemod::compunit(initial_env, Includemod::mark::Positive,
                                                      sourcefile, r.sig, intf_file, dclsig, shape);
    // Runs after the inclusion check and before any file is written: if a delayed check raises,
    // the complete typed-tree file is not saved and the caller's handler writes a partial one
    // instead.
    Typecore::force_delayed_checks();
    new_shape = Shape::local_reduce(new_shape);
    // No compiled interface is written in this branch, since the one just read already serves the
    // unit; the typed-tree file therefore gets no interface information.
    if (!Clflags::no_file_writes) {
      Zqt_format::save_zqt(outputprefix + ".zqt", modulename, annots, sourcefile, initial_env,
                           std::nullopt, new_shape);
      gen_annot(outputprefix, sourcefile, annots);
    }
    return {.str = r.str, .coercion = coercion, .sig = dclsig, .shape = new_shape};
  }

  Location::prerr_warning(Location::in_file(sourcefile), Warnings::Missing_qxi{});
  // Comparing the unit with its own simplified signature is still needed for the coercion. With
  // "let x = 1 let x = 2", r.sig holds two items x and simple_sg one, so the coercion has to
  // select the field that stays visible.
  auto [coercion, new_shape] =
      Includemod::compunit(initial_env, Includemod::mark::Positive, sourcefile, r.sig,
                           "(inferred signature)", simple_sg, shape);
  // Goes before normalising and saving, so that a signature with type variables left ungeneralised
  // is reported and never reaches a compiled interface.
  check_nongen_signature(r.env, simple_sg);
  // Works on simple_sg in place and returns nothing, so it has to come before save_signature for
  // the saved interface to be the normalised one.
  normalize_signature(simple_sg);
  Typecore::force_delayed_checks();
  new_shape = Shape::local_reduce(new_shape);
  if (!Clflags::no_file_writes) {
    const Builtin_attributes::alerts alerts = Builtin_attributes::alerts_of_str(ast);
    // The compiled interface is written first because the typed-tree file below takes the
    // information this call returns.
    Zqi_format::zqi_infos zqi =
        Env::save_signature(alerts, simple_sg, modulename, outputprefix + ".zqi");
    Zqt_format::save_zqt(outputprefix + ".zqt", modulename, annots, sourcefile, initial_env, zqi,
                         new_shape);
    gen_annot(outputprefix, sourcefile, annots);
  }
  return {.str = r.str, .coercion = coercion, .sig = simple_sg, .shape = new_shape};
}

}  // namespace

T::implementation type_implementation(const std::string& sourcefile,
                                      const std::string& outputprefix,
                                      const std::string& modulename, const Env::t* initial_env,
                                      const Parsetree::structure& ast) {
  // Drops the typed parts saved for an earlier unit, which the handler below would otherwise write
  // out as parts of this one.
  Zqt_format::clear();
  // Also over the saving of a failure's typed parts, which may fail for it as for anything else.
  const stack_scope stack;
  // Declared outside the try block so that it is still in force in the handler, where exhausted()
  // asks about this unit's budget.
  Typing_budget::scope budget(Typing_budget::source_bytes(ast));
  try {
    // The items report what is too deep for the stack, or too large for the unit's memory, where
    // they are; what the unit does with its signature afterwards (simplifying, checking,
    // printing, saving it) reports it here.
    return Typing_depth::located(Location::in_file(sourcefile), [&] {
      return type_unit_body(sourcefile, outputprefix, modulename, initial_env, ast);
    });
  } catch (...) {
    // Kept in a pointer because the handler runs a try block of its own, whose failures are
    // swallowed, and must still raise this exception at the end.
    const std::exception_ptr original = std::current_exception();
    // What was typed before the failure, for the tools that read typed trees. Writing it may
    // fail too (a full disk, a directory that went away); the user must see the first error.
    // A unit that ran out of memory keeps none of it: writing it would take as much again.
    if (Clflags::no_file_writes) std::rethrow_exception(original);
    try {
      // Stays empty when the budget is exhausted; the partial file is then still written, but with
      // no typed parts in it.
      array<Zqt_format::binary_part> parts;
      if (!Typing_budget::exhausted()) {
        const std::vector<Zqt_format::binary_part> saved = Zqt_format::get_saved_types();
        parts.assign(saved.begin(), saved.end());
      }
      const Zqt_format::binary_annots partial = Zqt_format::Partial_implementation{parts};
      Zqt_format::save_zqt(outputprefix + ".zqt", modulename, partial, sourcefile, initial_env,
                           std::nullopt, std::nullopt);
      gen_annot(outputprefix, sourcefile, partial);
    } catch (...) {
    }
    std::rethrow_exception(original);
  }
}

void save_signature(const std::string& modname, const T::signature* tsg,
                    const std::string& outputprefix, const std::string& sourcefile,
                    const Env::t* initial_env, const Zqi_format::zqi_infos& zqi) {
  if (Clflags::no_file_writes) return;
  Zqt_format::save_zqt(outputprefix + ".zqti", modname, Zqt_format::Interface{tsg}, sourcefile,
                       initial_env, zqi, std::nullopt);
}

const T::signature* type_interface(const Env::t* env, const Parsetree::signature& ssg) {
  const stack_scope stack;
  Typing_budget::scope budget(Typing_budget::source_bytes(ssg));
  // There is no source file parameter, so errors without a better place are located in the current
  // input. Unlike an implementation, a failing interface leaves no partial typed tree.
  return Typing_depth::located(Location::in_file(Location::input_name),
                               [&] { return transl_signature(env, ssg); });
}

// ---- Packing ----

Types::signature package_signatures(
    const std::vector<std::pair<std::string, Types::signature>>& units) {
  // Pairs the persistent identifier by which the units refer to each other with the local one that
  // names the submodule in the pack.
  std::vector<std::pair<const Ident::t*, const Ident::t*>> ids;
  ids.reserve(units.size());
  for (const auto& [name, sg] : units)
    ids.emplace_back(Ident::create_persistent(name), Ident::create_local(name));
  // Completed for all units before any signature is rewritten, so references work in both
  // directions. When packing A and B, a mention of A.t in the signature of B becomes t of the
  // pack's local A, and a mention of B in A is redirected likewise.
  const Subst::t* subst = Subst::identity;
  for (const auto& [oldid, newid] : ids)
    subst = Subst::add_module_path(Path::ident(oldid), Path::ident(newid), subst);
  std::vector<const Types::signature_item*> items;
  items.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const Types::module_type* mty = Typing_arena::make(Types::Mty_signature{
        .sig = Subst::signature(Subst::Scope_local{}, subst, units[i].second)});
    const Types::module_declaration* md = Typing_arena::make(
        Types::module_declaration{.md_type = mty,
                                  .md_attributes = {},
                                  .md_loc = Location::none,
                                  .md_uid = Shape::Uid::mk(Env::Current_unit::name())});
    // The identifier must be the very one the substitution points to, hence ids[i] and not a newly
    // created one of the same name.
    items.push_back(
        Typing_arena::make(Types::Sig_module{.id = ids[i].second,
                                             .presence = Types::module_presence::Mod_present,
                                             .decl = md,
                                             .rec = Types::rec_status::Rec_not,
                                             .vis = Types::visibility::Vis_exported}));
  }
  return Typing_arena::arena().make_list(items);
}

const T::module_coercion* package_units(const Env::t* initial_env,
                                        const std::vector<std::string>& objfiles,
                                        const std::string& zqifile, const std::string& modulename) {
  std::vector<std::pair<std::string, Types::signature>> units;
  units.reserve(objfiles.size());
  for (const std::string& f : objfiles) {
    // For "lib/foo.zqi", pref is "lib/foo" and unit becomes "Foo"; the signature is then read from
    // "lib/foo.zqi". Only an initial ASCII letter is capitalised, and an empty name is left alone.
    const std::string pref = Misc::chop_extensions(f);
    std::string unit = Filename::basename(pref);
    if (!unit.empty() && unit[0] >= 'a' && unit[0] <= 'z') unit[0] = char(unit[0] - 'a' + 'A');
    Types::signature sg = Env::read_signature(unit, pref + ".zqi");
    // A unit given only as a compiled interface brings no code to the pack, so it is accepted only
    // if its signature needs none.
    if (f.ends_with(".zqi") && !Mtype::no_code_needed_sig(Env::initial_safe_string(), sg))
      throw Error(Location::none, Env::empty(), Implementation_required{.intf_name = f});
    units.emplace_back(std::move(unit), sg);
  }
  Ident::reinit();
  Types::signature sg = package_signatures(units);
  const std::string prefix = Filename::remove_extension(zqifile);
  // The shape refers to the units as persistent ones, under their own names, and not through the
  // local identifiers of the packed signature.
  Shape::Map::t items = Shape::Map::empty;
  for (const auto& u : units)
    items = Shape::add_module(items, Ident::create_persistent(u.first),
                              Shape::for_persistent_unit(u.first));
  const Shape::t* shape =
      Shape::str(Shape::Uid::of_compilation_unit_id(Ident::create_persistent(prefix)), items);
  const std::string mlifile = prefix + Config::interface_file_suffix;
  if (Sys::file_exists(mlifile)) {
    // An interface source binds the pack only through its compiled form, so the absence of that
    // form is an error and does not fall back to the inferred signature.
    if (!Sys::file_exists(zqifile))
      throw Error(Location::in_file(mlifile), Env::empty(),
                  Compiled_interface_missing{.intf_name = mlifile});
    Types::signature dclsig = Env::read_signature(modulename, zqifile);
    auto [coercion, new_shape] = Includemod::compunit(
        initial_env, Includemod::mark::Both, "(obtained by packing)", sg, mlifile, dclsig, shape);
    (void)new_shape;
    if (!Clflags::no_file_writes)
      Zqt_format::save_zqt(prefix + ".zqt", modulename, Zqt_format::Packed{sg, objfiles},
                           std::nullopt, initial_env, std::nullopt, shape);
    return coercion;
  }
  // The packed units become part of the result and must not remain imports of it. If A and B are
  // packed and B imports A and C, only C is kept.
  std::vector<std::pair<std::string, std::optional<Digest::t>>> imports;
  for (auto& imp : Env::imports()) {
    bool packed = false;
    for (const auto& u : units) packed = packed || u.first == imp.first;
    if (!packed) imports.push_back(std::move(imp));
  }
  if (!Clflags::no_file_writes) {
    Zqi_format::zqi_infos zqi =
        Env::save_signature_with_imports({}, sg, modulename, prefix + ".zqi", imports);
    Zqt_format::save_zqt(prefix + ".zqt", modulename, Zqt_format::Packed{zqi.signature, objfiles},
                         std::nullopt, initial_env, zqi, shape);
  }
  // The interface just written is the pack's own signature, so there is nothing to select or
  // reorder.
  return constant_node<T::Coerce_identity>();
}

}  // namespace tavik::Typemod
