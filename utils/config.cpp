/*
 * Assembles the toolchain's configuration and serves it as text, either as a full listing or one
 * key at a time. Build-time constants are joined with two mutable strings that stay empty until
 * init() fills them, so init() has to run before standard_library is looked up or printed.
 * Printing and lookup both go through configuration_variables(), which takes a fresh snapshot per
 * call, and both format values with value_text(), so they agree on spelling.
 */
#include "tavik/utils/config.h"

#include <cstdlib>

#include "tavik/utils/channels.h"

#ifndef TAVIK_VERSION
// The build may predefine this macro and the two below; the replacement must be a string literal,
// since a string_view is initialised from it and needs storage that lasts.
#define TAVIK_VERSION "1.0.0"
#endif
#ifndef TAVIK_STDLIB_DIR
#define TAVIK_STDLIB_DIR "/usr/local/lib/tavik"
#endif
#ifndef TAVIK_TOOL_DIR
#define TAVIK_TOOL_DIR "/usr/local/bin"
#endif

namespace tavik::Config {

const std::string_view version = TAVIK_VERSION;
const std::string_view standard_library_default = TAVIK_STDLIB_DIR;
const std::string_view tool_directory = TAVIK_TOOL_DIR;
std::string standard_library;
std::string interface_file_suffix;

// The flag strings already end in a space, so the joined command has a double space between the
// flag groups and a trailing one. This is built during static initialisation, so another source
// file's static initialiser may run before it exists.
const std::string bytecomp_c_compiler =
    std::string(c_compiler) + " " + std::string(tavikc_cflags) + " " + std::string(tavikc_cppflags);
const std::string native_c_compiler = std::string(c_compiler) + " " + std::string(tavikopt_cflags) +
                                      " " + std::string(tavikopt_cppflags);

const std::string_view os_type = "Unix";

// With os_type fixed to "Unix" the result is "a.out"; a name that matches no case falls through to
// the suffixless form.
static std::string executable_name_for(std::string_view os) {
  if (os == "Unix") return "a.out";
  if (os == "Cygwin" || os == "Win32") return "veskprog.exe";
  return "veskprog";
}
const std::string default_executable_name = executable_name_for(os_type);

void init() {
  // Being set is what counts, not being non-empty: TAVIKLIB="" leaves standard_library empty and
  // VESKLIB is not consulted. The assignment copies the text, so later changes to the environment
  // have no effect.
  if (const char* v = std::getenv("TAVIKLIB")) {
    standard_library = v;
  } else if (const char* w = std::getenv("VESKLIB")) {
    standard_library = w;
  } else {
    standard_library = std::string(standard_library_default);
  }
  // A second call to init() discards any suffix a driver has chosen since the first.
  interface_file_suffix = ".qxi";
}

namespace {
// These helpers fill config_value by position, so they depend on its field order: tag, text,
// integer, boolean.
config_value text(std::string_view s) { return {config_value::String, std::string(s)}; }
config_value integer(long n) { return {config_value::Int, {}, n}; }
config_value boolean(bool b) { return {config_value::Bool, {}, 0, b}; }
}  // namespace

// Keys are views of string literals and outlive the returned vector, while values are copies.
// Entry order is the order print_config() writes.
std::vector<std::pair<std::string_view, config_value>> configuration_variables() {
  return {
      {"version", text(version)},
      {"standard_library_default", text(standard_library_default)},
      {"standard_library", text(standard_library)},
      {"ccomp_type", text(ccomp_type)},
      {"c_compiler", text(c_compiler)},
      {"tavikc_cflags", text(tavikc_cflags)},
      {"tavikc_cppflags", text(tavikc_cppflags)},
      {"tavikopt_cflags", text(tavikopt_cflags)},
      {"tavikopt_cppflags", text(tavikopt_cppflags)},
      {"bytecomp_c_compiler", text(bytecomp_c_compiler)},
      {"native_c_compiler", text(native_c_compiler)},
      {"bytecomp_c_libraries", text(bytecomp_c_libraries)},
      {"native_c_libraries", text(native_c_libraries)},
      {"native_pack_linker", text(native_pack_linker)},
      {"architecture", text(architecture)},
      {"model", text(model)},
      {"int_size", integer(63)},
      {"word_size", integer(64)},
      {"system", text(system)},
      {"asm", text(asm_)},
      {"asm_cfi_supported", boolean(asm_cfi_supported)},
      {"with_frame_pointers", boolean(with_frame_pointers)},
      {"ext_exe", text(ext_exe)},
      {"ext_obj", text(ext_obj)},
      {"ext_asm", text(ext_asm)},
      {"ext_lib", text(ext_lib)},
      {"ext_dll", text(ext_dll)},
      {"os_type", text(os_type)},
      {"default_executable_name", text(default_executable_name)},
      {"systhread_supported", boolean(systhread_supported)},
      {"host", text(host)},
      {"target", text(target)},
      {"vorlim", boolean(vorlim)},
      {"safe_string", boolean(safe_string)},
      {"default_safe_string", boolean(default_safe_string)},
      {"flat_float_array", boolean(flat_float_array)},
      {"function_sections", boolean(function_sections)},
      {"afl_instrument", boolean(afl_instrument)},
      {"windows_unicode", boolean(windows_unicode)},
      {"supports_shared_libraries", boolean(supports_shared_libraries)},
      {"naked_pointers", boolean(naked_pointers)},
      {"exec_magic_number", text(exec_magic_number)},
      {"zqi_magic_number", text(zqi_magic_number)},
      {"zqo_magic_number", text(zqo_magic_number)},
      {"zqa_magic_number", text(zqa_magic_number)},
      {"zqx_magic_number", text(zqx_magic_number)},
      {"zqxa_magic_number", text(zqxa_magic_number)},
      {"ast_impl_magic_number", text(ast_impl_magic_number)},
      {"ast_intf_magic_number", text(ast_intf_magic_number)},
      {"zqxs_magic_number", text(zqxs_magic_number)},
      {"zqt_magic_number", text(zqt_magic_number)},
      {"linear_magic_number", text(linear_magic_number)},
  };
}

static std::string value_text(const config_value& v) {
  switch (v.tag) {
    case config_value::String: return v.text;
    case config_value::Int: return std::to_string(v.integer);
    case config_value::Bool: return v.boolean ? "true" : "false";
  }
  // Reached only if the tag holds none of the three enumerators; the result is then empty text.
  return {};
}

void print_config_value(out_channel& oc, const config_value& v) { oc.output_string(value_text(v)); }

void print_config(out_channel& oc) {
  for (const auto& [key, value] : configuration_variables()) {
    oc.output_string(key);
    oc.output_string(": ");
    print_config_value(oc, value);
    oc.output_char('\n');
  }
  oc.flush();
}

// A linear, case-sensitive search over a newly built list, so repeated lookups pay for the whole
// list again. A known key with an empty value, such as "ext_exe", gives an empty string rather
// than nullopt.
std::optional<std::string> config_var(std::string_view key) {
  for (const auto& [k, value] : configuration_variables())
    if (k == key) return value_text(value);
  return std::nullopt;
}

}  // namespace tavik::Config
