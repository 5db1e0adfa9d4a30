#include "tavik/bytecomp/dll.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>

#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/sys.h"

namespace tavik::Dll {

std::vector<std::string> search_path;
std::vector<opened_lib> opened_dlls;
std::vector<std::string> names_of_opened_dlls;
bool linking_in_core = false;

namespace {

// ---- The dynamic loader, and the interpreter's side of it ----

// Loads the library with every symbol resolved at once and visible to later libraries.
void* dynlink_open_lib(const std::string& file) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle) {
    const char* err = ::dlerror();
    throw Failure(err ? err : "dynamic loading failed");
  }
  return handle;
}

void dynlink_close_lib(void* handle) { ::dlclose(handle); }

void* dynlink_lookup_symbol(void* handle, const std::string& name) {
  return ::dlsym(handle, name.c_str());
}

// Only an interpreter running the program can register primitives or list its libraries.
int dynlink_add_primitive(void*) { throw Invalid_argument("dynlink_add_primitive"); }
std::vector<void*> dynlink_get_current_libs() {
  throw Invalid_argument("dynlink_get_current_libs");
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string extract_dll_name(const std::string& file) {
  if (ends_with(file, Config::ext_dll)) return file.substr(0, file.size() - Config::ext_dll.size());
  if (file.size() >= 2 && file.compare(0, 2, "-l") == 0) return "dll" + file.substr(2);
  return file;
}

void open_dll(open_mode mode, const std::string& name) {
  const std::string file = name + std::string(Config::ext_dll);
  std::string fullname = file;
  try {
    fullname = Misc::find_in_path(search_path, file);
    // Found through the current directory: named so that the loader does not search.
    if (Filename::is_implicit(fullname))
      fullname = Filename::concat(Filename::current_dir_name, fullname);
  } catch (const Not_found&) {
  }
  if (std::find(names_of_opened_dlls.begin(), names_of_opened_dlls.end(), fullname) !=
      names_of_opened_dlls.end())
    return;
  opened_lib lib;
  switch (mode) {
    case open_mode::Check_symbols: {
      result<Binutils::t, Binutils::error> r = Binutils::read(fullname);
      if (r.is_error()) throw Failure(fullname + ": " + Binutils::error_to_string(r.error()));
      lib = Symbols_only{std::move(r.value())};
      break;
    }
    case open_mode::Load_code: try { lib = Loaded{dynlink_open_lib(fullname)};
      } catch (const Failure& f) {
        throw Failure(fullname + ": " + f.text());
      }
      break;
  }
  names_of_opened_dlls.insert(names_of_opened_dlls.begin(), fullname);
  opened_dlls.insert(opened_dlls.begin(), std::move(lib));
}

void open_dlls(open_mode mode, const std::vector<std::string>& names) {
  for (const std::string& name : names) open_dll(mode, name);
}

void close_all_dlls() {
  for (const opened_lib& lib : opened_dlls)
    if (const auto* loaded = std::get_if<Loaded>(&lib)) dynlink_close_lib(loaded->handle);
  opened_dlls.clear();
  names_of_opened_dlls.clear();
}

std::optional<primitive_address> find_primitive(const std::string& name) {
  for (size_t i = 0; i < opened_dlls.size(); ++i) {
    if (const auto* s = std::get_if<Symbols_only>(&opened_dlls[i])) {
      if (Binutils::defines_symbol(s->symbols, name)) return Prim_present{};
      continue;
    }
    void* address = dynlink_lookup_symbol(std::get<Loaded>(opened_dlls[i]).handle, name);
    if (!address) continue;
    // The library goes first; those passed keep their order behind it.
    std::rotate(opened_dlls.begin(), opened_dlls.begin() + static_cast<std::ptrdiff_t>(i),
                opened_dlls.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return Prim_at{address};
  }
  return std::nullopt;
}

void synchronize_primitive(int num, const primitive_address& address) {
  if (!linking_in_core) return;
  const auto* at = std::get_if<Prim_at>(&address);
  const int registered = dynlink_add_primitive(at ? at->address : nullptr);
  // Symtable and the interpreter number primitives alike.
  TAVIK_ASSERT(registered == num);
}

void add_path(const std::vector<std::string>& dirs) {
  search_path.insert(search_path.begin(), dirs.begin(), dirs.end());
}

void remove_path(const std::vector<std::string>& dirs) {
  std::erase_if(search_path, [&](const std::string& d) {
    return std::find(dirs.begin(), dirs.end(), d) != dirs.end();
  });
}

std::vector<std::string> ld_conf_contents() {
  std::vector<std::string> lines;
  try {
    std::unique_ptr<in_channel> ic = open_in(Filename::concat(Config::standard_library, "ld.conf"));
    try {
      for (;;) lines.push_back(ic->input_line());
    } catch (const End_of_file&) {
    } catch (const Sys_error&) {
    }
    ic->close();
  } catch (const Sys_error&) {
  }
  return lines;
}

std::vector<std::string> ld_library_path_contents() {
  const std::optional<std::string> value = Sys::getenv_opt("VESK_LD_LIBRARY_PATH");
  return value ? Misc::split_path_contents(*value) : std::vector<std::string>{};
}

std::vector<std::string> split_dll_path(const std::string& path) {
  return Misc::split_path_contents(path, '\0');
}

void init_compile(bool nostdlib) {
  search_path = ld_library_path_contents();
  if (!nostdlib) {
    const std::vector<std::string> conf = ld_conf_contents();
    search_path.insert(search_path.end(), conf.begin(), conf.end());
  }
}

void init_toplevel(const std::string& dllpath) {
  search_path = ld_library_path_contents();
  const std::vector<std::string> recorded = split_dll_path(dllpath);
  search_path.insert(search_path.end(), recorded.begin(), recorded.end());
  const std::vector<std::string> conf = ld_conf_contents();
  search_path.insert(search_path.end(), conf.begin(), conf.end());
  opened_dlls.clear();
  for (void* handle : dynlink_get_current_libs()) opened_dlls.push_back(Loaded{handle});
  names_of_opened_dlls.clear();
  linking_in_core = true;
}

void reset() {
  search_path.clear();
  opened_dlls.clear();
  names_of_opened_dlls.clear();
  linking_in_core = false;
}

}  // namespace tavik::Dll
