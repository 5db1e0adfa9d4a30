// Compiled interfaces as whole files: reading one's signature, the units of a directory, and
// saving the interface of a signature.
#include "tavik/typing/env/env_signature.h"

#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/load_path.h"

namespace tavik::Env {

// Moves compiled interfaces between files and the store of loaded units. Reading asks the store
// for a unit and unwraps its declaration down to the signature. Saving goes the other way: the
// signature is copied, wrapped in a record, passed through a transform and handed to the store,
// and the two shorter savers only choose that transform. Reading and saving share the one store
// that persistent_env() returns, while listing a directory works on file names alone.
Types::signature read_signature(const std::string& unit_name, const std::string& filename) {
  auto freshened = [](const Persistent_env::loaded_signature& ps) { return sign_of_zqi(true, ps); };
  const module_data* data =
      Persistent_env::read_pers_struct(persistent_env(), freshened, true, unit_name, filename)
          .second;
  // The declaration may carry a substitution not yet applied, so it is forced before its type is
  // looked at. A unit whose type is not a plain signature stops at the assertion.
  const Types::module_declaration* md = Subst::force_module_decl(data->declaration);
  const auto* sig = dyn_as<Types::Mty_signature>(md->md_type);
  if (!sig) assert_failure(__FILE__, __LINE__);
  return sig->sig;
}

bool is_identchar_latin1(unsigned char c) { return is_identchar(c); }

std::optional<std::string> unit_name_of_filename(const std::string& filename) {
  if (Filename::extension(filename) != ".zqi") return std::nullopt;
  std::string name = filename.substr(0, filename.size() - 4);
  // The four bytes of the extension are gone by now: "foo.zqi" has become "foo", and 'f' (102)
  // less 32 gives 'F' (70). "a.b.zqi" leaves "A.b", which the loop rejects for its dot.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  for (char c : name)
    if (!is_identchar_latin1(static_cast<unsigned char>(c))) return std::nullopt;
  return name;
}

Misc::Stdlib::String::Set persistent_structures_of_dir(const Load_path::Dir::t& dir) {
  Misc::Stdlib::String::Set units;
  for (const std::string& file : Load_path::Dir::files(dir))
    if (std::optional<std::string> unit = unit_name_of_filename(file)) units = units.add(*unit);
  return units;
}

Zqi_format::zqi_infos save_signature_with_transform(
    const std::function<Zqi_format::zqi_infos(Zqi_format::zqi_infos)>& transform,
    const Misc::Stdlib::String::Map<std::string>& alerts, Types::signature sg,
    const std::string& unit_name, const std::string& filename) {
  // No expansion cached while typing goes into the file, and every file numbers its copied
  // nodes from the start.
  Btype::cleanup_abbrev();
  Subst::reset_for_saving();
  Types::signature saved =
      Subst::signature(Subst::Scope_local{}, Subst::for_saving(Subst::identity), sg);
  // The transform runs before the module data is made and before the save, so both see the record
  // it returned, not the one make_zqi built.
  Persistent_env::loaded_signature ps{
      filename, transform(Persistent_env::make_zqi(persistent_env(), unit_name, saved, alerts))};
  const module_data* data = sign_of_zqi(false, ps);
  Persistent_env::save_zqi(persistent_env(), ps, data);
  return ps.interface;
}

Zqi_format::zqi_infos save_signature(const Misc::Stdlib::String::Map<std::string>& alerts,
                                     Types::signature sg, const std::string& unit_name,
                                     const std::string& filename) {
  return save_signature_with_transform([](Zqi_format::zqi_infos i) { return i; }, alerts, sg,
                                       unit_name, filename);
}

Zqi_format::zqi_infos save_signature_with_imports(
    const Misc::Stdlib::String::Map<std::string>& alerts, Types::signature sg,
    const std::string& unit_name, const std::string& filename,
    const std::vector<std::pair<std::string, std::optional<Digest::t>>>& imports) {
  // Capturing by reference is enough because the transform runs before the call below returns. The
  // record is taken by value, and its digest list is replaced, not extended.
  auto with_imports = [&imports](Zqi_format::zqi_infos i) {
    i.crcs = imports;
    return i;
  };
  return save_signature_with_transform(with_imports, alerts, sg, unit_name, filename);
}

}  // namespace tavik::Env
