#include "tavik/driver/compile_common.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/driver/compmisc.h"
#include "tavik/driver/pparse.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_reach.h"
#include "tavik/typing/env/env_signature.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typedtree/printtyped.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_unit.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/pages.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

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
  // After the scopes below are gone: from then on, outside any scope, the memory of units, which
  // the next unit's start gives back (a kept unit's look-ups make their scratch there too).
  struct outermost_after {
    Arena& a;
    ~outermost_after() {
      if (units_running == 0) Typing_arena::set_outermost(units_arena);
    }
  } after_;
  Typing_arena::scope typing_;
  Ast_helper::arena_scope builders_;
  Arena* lexer_saved_;
};

}  // namespace

namespace {
// The memory of kept units dropped while a unit was being typed: it goes when the next starts.
std::vector<std::unique_ptr<Arena>> dropped_kept;

// What points into the units' memory from memory that lives longer: the abbreviation memos of
// the predefined types and of loaded interfaces, the environment's caches and the units it
// loaded, the printer's environment and names, ...
void forget_pointers_into_units() {
  for (const startup_module& m : startup_modules())
    if (m.between_units) m.between_units();
}
}  // namespace

void forget_units() {
  require_initialised("Compile_common.forget_units");
  if (units_running != 0) Misc::fatal_error("Compile_common.forget_units: a unit is being typed");
  Typing_arena::set_outermost(Typing_arena::process());
  forget_pointers_into_units();
  dropped_kept.clear();
  // The C heap is trimmed only after a unit that took more than the reserve (the trim walks
  // every free chunk of the heap, and a host that has allocated and freed a lot holds many),
  // and keeps nothing free: the reserve is the arena's.
  const bool large = units_arena.reserved_bytes() > kUnitReserve;
  units_arena.reset(kUnitReserve);
  if (large) Pages::trim_heap(0);
}

kept_unit::kept_unit() { memory(); }
kept_unit::~kept_unit() { drop(); }

Arena& kept_unit::memory() {
  if (!memory_) {
    memory_ = std::make_unique<Arena>();
    Typing_arena::track(*memory_, Typing_arena::lasting::kept);
  }
  return *memory_;
}

size_t kept_unit::memory_bytes() const { return memory_ ? memory_->allocated_bytes() : 0; }

std::vector<std::string> kept_unit::stray_links(const Env::t* env,
                                                const Types::signature& sig) const {
  if (!memory_) return {};
  const Arena& own = *memory_;
  return Env::stray_links(env, sig, [&own](const void* p) {
    return own.owns(p) || Typing_arena::lasts_the_run(p) || Pages::in_program_image(p);
  });
}
kept_unit::kept_unit(kept_unit&& other) noexcept = default;
kept_unit& kept_unit::operator=(kept_unit&& other) noexcept {
  if (this != &other) {
    drop();
    memory_ = std::move(other.memory_);
  }
  return *this;
}

void kept_unit::drop() {
  if (!memory_) return;
  Typing_arena::untrack(*memory_);
  // Before start-up nothing can point into it, and once the program ends the modules' state may
  // be gone already (a kept unit in static storage goes after it): the memory alone goes.
  if (!initialised() || program_ending()) {
    memory_.reset();
    return;
  }
  Env::drop_loaded_units(*memory_);
  if (units_running != 0) {
    dropped_kept.push_back(std::move(memory_));
    return;
  }
  forget_pointers_into_units();
  memory_.reset();
}

namespace {
// While it lives, a unit started from another's continuation sets up what every unit sets up for
// itself (the load path, the loaded units and use tables, its name, the identifier stamps and
// declaration uids, the count of warnings turned errors, where its node ids start); the outer
// unit's are back when it ends, however it ends, so that each unit types and measures as alone.
class outer_unit_state {
 public:
  outer_unit_state()
      : load_path_(Load_path::get()),
        env_(Env::set_aside_unit_state()),
        stamps_(Ident::stamp_counter()),
        uids_(Shape::Uid::item_counter()),
        fatal_(std::exchange(Warnings::error_count, 0)) {}
  ~outer_unit_state() {
    Warnings::error_count = fatal_;
    Shape::Uid::set_item_counter(uids_);
    Ident::set_stamp_counter(stamps_);
    Env::restore_unit_state(std::move(env_));
    Load_path::restore(std::move(load_path_));
  }
  outer_unit_state(const outer_unit_state&) = delete;
  outer_unit_state& operator=(const outer_unit_state&) = delete;

 private:
  Types::nested_unit ids_;
  std::vector<Load_path::Dir::t> load_path_;
  Env::saved_unit_state env_;
  int64_t stamps_, uids_;
  int fatal_;
};
}  // namespace

namespace detail {
void with_info(Arena* memory, bool native, const std::string& tool_name,
               const std::string& source_file, const std::string& output_prefix,
               const std::string& dump_ext, const std::function<void(const info&)>& k) {
  require_initialised("Compile_common.with_info");
  // The last unit is forgotten, unless this one is started from its continuation, whose memory
  // it then shares unless it is kept, and whose state it puts aside. What the unit reports is
  // measured with its nodes' ids as the run's first unit has them, from its own start.
  const bool nested = units_running != 0;
  std::optional<outer_unit_state> outer;
  if (nested) {
    outer.emplace();
  } else {
    // A unit that failed before its fatal-warning check leaves its count behind.
    Warnings::reset_fatal();
    forget_units();
    Types::unit_starts();
  }
  const Pparse::input_scope reading;
  // A kept unit's loaded units stay with it for its look-ups, however its typing ends.
  struct keep_loads {
    Arena* memory;
    ~keep_loads() {
      if (memory) Env::keep_loaded_units(*memory);
    }
  } keep{memory};
  Typing_arena::track(units_arena, Typing_arena::lasting::units);
  const unit_arena_scope in_unit(memory ? *memory : nested ? Typing_arena::current() : units_arena);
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
  if (Clflags::no_file_writes) return;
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
