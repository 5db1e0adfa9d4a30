#include "driver/compile_common.h"

#include <exception>
#include <string>

#include "driver/compenv.h"
#include "driver/compmisc.h"
#include "driver/pparse.h"
#include "driver/startup.h"
#include "parsing/ast_helper.h"
#include "parsing/builtin_attributes.h"
#include "parsing/lexer.h"
#include "parsing/pprintast.h"
#include "parsing/printast.h"
#include "typing/env/env_core.h"
#include "typing/env/env_signature.h"
#include "typing/inclusion/includemod_check.h"
#include "typing/printing/printtyp_env.h"
#include "typing/printing/printtyp_modules.h"
#include "typing/typedtree/printtyped.h"
#include "typing/typedtree/typedtree.h"
#include "typing/typers/typecore_delayed.h"
#include "typing/typers/typemod_modtypes.h"
#include "typing/typers/typemod_unit.h"
#include "typing/types/shape.h"
#include "typing/types/typing_arena.h"
#include "typing/types/typing_budget.h"
#include "typing/types/typing_depth.h"
#include "utils/clflags.h"
#include "utils/config.h"
#include "utils/format.h"
#include "utils/misc_fatal.h"
#include "utils/misc_files.h"
#include "utils/pages.h"
#include "utils/profile.h"
#include "utils/stack_check.h"
#include "utils/warnings.h"

namespace tavik::Compile_common {

std::string zqo(const info& i) { return i.output_prefix + ".zqo"; }
std::string zqx(const info& i) { return i.output_prefix + ".zqx"; }
std::string obj(const info& i) { return i.output_prefix + std::string(Config::ext_obj); }
std::string annot(const info& i) { return i.output_prefix + ".annot"; }

namespace {

// The arena of the units with_info types in memory of its own. It is reset when the next unit
// starts, so that what a unit's continuation returns stays valid until then; meanwhile it is the
// types layer's outermost arena, so that what is made for the unit after it ends (the report of
// its error) goes with it.
Arena units_arena;
// What a unit took beyond this goes back to the system when the next unit starts. Under
// AddressSanitizer nothing is kept, so that a pointer left into a finished unit meets freed
// memory rather than the next unit's.
#ifdef TAVIK_ARENA_POISON
constexpr size_t kUnitReserve = 0;
#else
constexpr size_t kUnitReserve = size_t{32} << 20;
#endif
// How many units are being typed: one, or more when a continuation starts a unit of its own.
int units_running = 0;

// While it lives, everything a unit makes goes to `a`: its parse tree and token texts, its types
// and typed tree, which point into each other. When it goes, the types layer's outermost arena
// is the unit's own if the unit was typed in units_arena.
class unit_arena_scope {
 public:
  explicit unit_arena_scope(Arena& a)
      : after_{a}, typing_(a), builders_(a), lexer_saved_(&Lexer::arena()) {
    Lexer::use_arena(a);
    ++units_running;
  }
  ~unit_arena_scope() {
    --units_running;
    Lexer::use_arena(*lexer_saved_);
  }
  unit_arena_scope(const unit_arena_scope&) = delete;
  unit_arena_scope& operator=(const unit_arena_scope&) = delete;

 private:
  // After the scopes below are gone: from then on, outside any scope, the unit's memory.
  struct outermost_after {
    Arena& a;
    ~outermost_after() {
      if (&a == &units_arena && units_running == 0) Typing_arena::set_outermost(units_arena);
    }
  } after_;
  Typing_arena::scope typing_;
  Ast_helper::arena_scope builders_;
  Arena* lexer_saved_;
};

}  // namespace

void forget_units() {
  if (units_running != 0) Misc::fatal_error("Compile_common.forget_units: a unit is being typed");
  Typing_arena::set_outermost(Typing_arena::process());
  // Nothing may point into the units' memory from memory that lives longer: the abbreviation
  // memos of the predefined types and of loaded interfaces, the environment's caches and the
  // units it loaded, the printer's environment and names, ...
  for (const startup_module& m : startup_modules())
    if (m.between_units) m.between_units();
  // The C heap is trimmed only after a unit that took more than the reserve (the trim walks
  // every free chunk of the heap, and a host that has allocated and freed a lot holds many),
  // and keeps nothing free: the reserve is the arena's.
  const bool large = units_arena.reserved_bytes() > kUnitReserve;
  units_arena.reset(kUnitReserve);
  if (large) Pages::trim_heap(0);
}

namespace detail {
void with_info(bool native, const std::string& tool_name, const std::string& source_file,
               const std::string& output_prefix, const std::string& dump_ext,
               const std::function<void(const info&)>& k) {
  // A unit that failed before its fatal-warning check leaves its count behind.
  Warnings::reset_fatal();
  // The last unit is forgotten, unless this one is started from its continuation. A caller that
  // installed an arena of its own keeps there what this unit makes, for as long as it likes.
  if (units_running == 0) forget_units();
  const bool callers_arena =
      Typing_arena::scoped() && &Typing_arena::current() != &Typing_arena::process();
  const unit_arena_scope in_unit(callers_arena ? Typing_arena::current() : units_arena);
  Compmisc::init_path();
  const std::string module_name = Compenv::module_of_filename(source_file, output_prefix);
  Env::Current_unit::set(module_name);
  const Env::t* env = Compmisc::initial_env();
  const std::string dump_file = output_prefix + "." + dump_ext;
  Compmisc::with_ppf_dump(dump_file, [&](Format::formatter& ppf) {
    k(info{.source_file = source_file,
           .module_name = module_name,
           .output_prefix = output_prefix,
           .initial_env = env,
           .dump_formatter = ppf,
           .tool_name = tool_name,
           .native = native});
  });
}
}  // namespace detail

// ---- Interfaces ----

Parsetree::signature parse_intf(const info& i) {
  Parsetree::signature ast = Pparse::parse_interface(i.tool_name, i.source_file);
  if (Clflags::dump_parsetree) Format::fprintf(i.dump_formatter, "%a@.", Printast::interface, ast);
  if (Clflags::dump_source) Format::fprintf(i.dump_formatter, "%a@.", Pprintast::signature, ast);
  return ast;
}

const Typedtree::signature* typecheck_intf(const info& i, const Parsetree::signature& ast) {
  return Profile::record_call(Profile::typing, [&] {
    // What a unit that failed before its force queued must not run here.
    Typecore::reset_delayed_checks();
    const stack_scope stack;
    Typing_budget::scope budget(Typing_budget::source_bytes(ast));
    const Typedtree::signature* tsg = Typing_depth::located(Location::in_file(i.source_file), [&] {
      return Typemod::transl_signature(i.initial_env, ast);
    });
    if (Clflags::dump_typedtree)
      Format::fprintf(i.dump_formatter, "%a@.", Printtyped::interface, tsg);
    const Types::signature& sg = tsg->sig_type;
    if (Clflags::print_inferred_interface) {
      Printtyp::wrap_printing_env(false, i.initial_env, [&] {
        Format::formatter& out = Format::std_formatter();
        Printtyp::printed_signature(i.source_file, out, sg);
        Format::fprintf(out, "@.");
      });
    }
    // The items report what is too deep for the stack, or too large for the unit's memory,
    // where they are; the check of the signature against itself reports it at the file.
    Typing_depth::located(Location::in_file(i.source_file), [&] {
      Includemod::signatures(i.initial_env, Includemod::mark::Both, sg, sg);
      Typecore::force_delayed_checks();
    });
    Warnings::check_fatal();
    return tsg;
  });
}

void emit_signature(const info& i, const Parsetree::signature& ast,
                    const Typedtree::signature* tsg) {
  const Builtin_attributes::alerts alerts = Builtin_attributes::alerts_of_sig(ast);
  const Zqi_format::zqi_infos zqi =
      Env::save_signature(alerts, tsg->sig_type, i.module_name, i.output_prefix + ".zqi");
  Typemod::save_signature(i.module_name, tsg, i.output_prefix, i.source_file, i.initial_env, zqi);
}

void interface(const info& i) {
  Profile::record_call(i.source_file, [&] {
    Parsetree::signature ast = parse_intf(i);
    if (Clflags::should_stop_after(Clflags::Compiler_pass::t::Parsing)) return;
    const Typedtree::signature* tsg = typecheck_intf(i, ast);
    if (!Clflags::print_inferred_interface) emit_signature(i, ast, tsg);
  });
}

// ---- Implementations ----

Parsetree::structure parse_impl(const info& i) {
  Parsetree::structure ast = Pparse::parse_implementation(i.tool_name, i.source_file);
  if (Clflags::dump_parsetree)
    Format::fprintf(i.dump_formatter, "%a@.", Printast::implementation, ast);
  if (Clflags::dump_source) Format::fprintf(i.dump_formatter, "%a@.", Pprintast::structure, ast);
  return ast;
}

Typedtree::implementation typecheck_impl(const info& i, const Parsetree::structure& ast) {
  Typedtree::implementation impl = Profile::record_call(Profile::typing, [&] {
    return Typemod::type_implementation(i.source_file, i.output_prefix, i.module_name,
                                        i.initial_env, ast);
  });
  if (Clflags::dump_typedtree)
    Format::fprintf(i.dump_formatter, "%a@.", Printtyped::implementation_with_coercion, impl);
  if (Clflags::dump_shape) Format::fprintf(i.dump_formatter, "%a@.", Shape::print, impl.shape);
  return impl;
}

void implementation(const info& i, const backend& backend) {
  Profile::record_call(i.source_file, [&] {
    try {
      Parsetree::structure ast = parse_impl(i);
      if (!Clflags::should_stop_after(Clflags::Compiler_pass::t::Parsing)) {
        Typedtree::implementation impl = typecheck_impl(i, ast);
        if (!Clflags::should_stop_after(Clflags::Compiler_pass::t::Typing)) backend(i, impl);
      }
      Warnings::check_fatal();
    } catch (...) {
      // What the back end would have written must not outlive a failed compilation.
      if (i.native) {
        Misc::remove_file(zqx(i));
        Misc::remove_file(obj(i));
      } else {
        Misc::remove_file(zqo(i));
      }
      throw;
    }
  });
}

}  // namespace tavik::Compile_common
