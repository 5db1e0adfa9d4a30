// Values fixed by the build of the toolchain: version, directories, C toolchain, target,
// file extensions and the magic number of every artefact kind. Only the standard library
// directory depends on the environment (TAVIKLIB, then VESKLIB), read once by init().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik {
class out_channel;
}

namespace tavik::Config {

extern const std::string_view version;
extern const std::string_view standard_library_default;
extern std::string standard_library;  // set by init()
inline constexpr std::string_view ccomp_type = "cc";
inline constexpr std::string_view c_compiler = "gcc";
inline constexpr std::string_view tavikc_cflags = "-O2 -fno-strict-aliasing -fwrapv -pthread -fPIC ";
inline constexpr std::string_view tavikc_cppflags = "-D_FILE_OFFSET_BITS=64 ";
inline constexpr std::string_view tavikopt_cflags = "-O2 -fno-strict-aliasing -fwrapv -pthread -fPIC ";
inline constexpr std::string_view tavikopt_cppflags = "-D_FILE_OFFSET_BITS=64 ";
extern const std::string bytecomp_c_compiler;
extern const std::string native_c_compiler;
inline constexpr std::string_view bytecomp_c_libraries = "-lm  -lpthread";
inline constexpr std::string_view native_c_libraries = "-lm ";
inline constexpr std::string_view native_pack_linker = "ld -r -o ";
inline constexpr std::string_view architecture = "amd64";
inline constexpr std::string_view model = "default";
inline constexpr std::string_view system = "linux";
inline constexpr std::string_view asm_ = "as";  // `asm` is a C++ keyword
inline constexpr bool asm_cfi_supported = true;
inline constexpr bool with_frame_pointers = false;
inline constexpr std::string_view ext_exe = "";
inline constexpr std::string_view ext_obj = ".o";
inline constexpr std::string_view ext_asm = ".s";
inline constexpr std::string_view ext_lib = ".a";
inline constexpr std::string_view ext_dll = ".so";
extern const std::string_view os_type;
extern const std::string default_executable_name;
inline constexpr bool systhread_supported = true;
inline constexpr std::string_view host = "x86_64-pc-linux-gnu";
inline constexpr std::string_view target = "x86_64-pc-linux-gnu";
inline constexpr bool vorlim = false;
inline constexpr bool safe_string = true;
inline constexpr bool default_safe_string = true;
inline constexpr bool flat_float_array = true;
inline constexpr bool function_sections = true;
inline constexpr bool afl_instrument = false;
inline constexpr bool windows_unicode = false;
inline constexpr bool supports_shared_libraries = true;
inline constexpr bool naked_pointers = true;
inline constexpr std::string_view exec_magic_number = "Vesk1999X031";
inline constexpr std::string_view zqi_magic_number = "Vesk1999I031";
inline constexpr std::string_view zqo_magic_number = "Vesk1999O031";
inline constexpr std::string_view zqa_magic_number = "Vesk1999A031";
inline constexpr std::string_view zqx_magic_number = "Vesk1999Y031";
inline constexpr std::string_view zqxa_magic_number = "Vesk1999Z031";
inline constexpr std::string_view ast_impl_magic_number = "Vesk1999M031";
inline constexpr std::string_view ast_intf_magic_number = "Vesk1999N031";
inline constexpr std::string_view zqxs_magic_number = "Vesk1999D031";
inline constexpr std::string_view zqt_magic_number = "Vesk1999T031";
inline constexpr std::string_view linear_magic_number = "Vesk1999L031";

// Not in the list of configuration variables.
extern const std::string_view tool_directory;
inline constexpr std::string_view c_output_object_option = "-o ";
inline constexpr std::string_view shared_library_command = "gcc -shared ";
inline constexpr std::string_view executable_link_command =
    "gcc -O2 -fno-strict-aliasing -fwrapv -pthread -Wall -Wdeclaration-after-statement -Werror "
    "-fno-common -fexcess-precision=standard -fno-tree-vrp -ffunction-sections  -Wl,-E ";
inline constexpr std::string_view main_shared_library_command = "gcc -shared ";
inline constexpr std::string_view default_rpath_option = "-Wl,-rpath,";
inline constexpr std::string_view shared_library_rpath_option = "-Wl,-rpath,";
inline constexpr std::string_view archiver = "ar";
extern std::string interface_file_suffix;  // ".qxi"; the drivers may change it

// The value of one configuration variable.
struct config_value {
  enum Tag : unsigned char { String, Int, Bool } tag;
  std::string text;
  long integer = 0;
  bool boolean = false;
};

// The configuration variables, in their fixed order.
std::vector<std::pair<std::string_view, config_value>> configuration_variables();

void print_config_value(out_channel& oc, const config_value& v);
// Every variable as "key: value\n", then a flush.
void print_config(out_channel& oc);
// The variable's value as text; none for an unknown key.
std::optional<std::string> config_var(std::string_view key);

// Reads TAVIKLIB, then VESKLIB, into standard_library; resets interface_file_suffix.
void init();

}  // namespace tavik::Config
