// The part of a compiler driver that every back end shares: the set-up for one source file, the
// interface pipeline (parse, type, write the compiled interface and its typed-tree file) and the
// front half of the implementation pipeline (parse, type, hand the typed unit to a back end).
// The debugging dumps ("-dparsetree", "-dsource", "-dtypedtree", "-dshape") are printed on the
// way, "-stop-after" and "-i" end a pipeline early, and each step is a profiling step.
//
// Memory: each unit started by with_info makes everything (parse tree, token texts, types, typed
// tree) in an arena of its own, which the library resets when the next unit starts: what a
// continuation returns stays valid until then, and a process typing unit after unit holds the
// memory of one unit at a time. A caller that keeps what a unit made for longer (an editor
// keeping typed trees) types it with a `kept_unit`, which owns the unit's memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"

namespace tavik {
class Arena;
namespace Env {
struct t;
}
namespace Format {
class formatter;
}
namespace Typedtree {
struct signature;
struct implementation;
}  // namespace Typedtree
namespace Types {
struct signature_item;
using signature = arena_list<const signature_item*>;
}  // namespace Types
}  // namespace tavik

namespace tavik::Compile_common {

// What every step of one source file reads.
struct info {
  std::string source_file;    // as the driver passed it
  std::string module_name;    // the unit name, from the output prefix
  std::string output_prefix;  // path and base name of the outputs, no extension
  const Env::t* initial_env;
  Format::formatter& dump_formatter;
  std::string tool_name;  // given to the tree rewriters
  bool native;            // a native-code back end
};

// The output prefix followed by ".zqo", ".zqx", the object-file extension, ".annot".
std::string zqo(const info& i);
std::string zqx(const info& i);
std::string obj(const info& i);
std::string annot(const info& i);

// Forgets every unit typed so far: empties what points into their memory from memory that lives
// longer (abbreviation memos, the environment's caches and loaded units) and resets the library's
// arena of units, giving what it holds beyond a modest reserve back to the system. with_info does
// it when a unit starts; a caller calls it before dropping an arena of its own that units were
// typed in. Not while a unit is being typed.
void forget_units();

namespace detail {
// memory: where the unit is made (a kept unit's), or null for the library's arena of units (the
// outer unit's memory for a unit started from another's continuation).
void with_info(Arena* memory, bool native, const std::string& tool_name,
               const std::string& source_file, const std::string& output_prefix,
               const std::string& dump_ext, const std::function<void(const info&)>& k);

template <class K>
std::invoke_result_t<K, const info&> with_info_in(Arena* memory, bool native,
                                                  const std::string& tool_name,
                                                  const std::string& source_file,
                                                  const std::string& output_prefix,
                                                  const std::string& dump_ext, K&& k) {
  using R = std::invoke_result_t<K, const info&>;
  if constexpr (std::is_void_v<R>) {
    with_info(memory, native, tool_name, source_file, output_prefix, dump_ext, k);
  } else {
    std::optional<R> result;
    with_info(memory, native, tool_name, source_file, output_prefix, dump_ext,
              [&](const info& i) { result.emplace(k(i)); });
    return std::move(*result);
  }
}
}  // namespace detail

// Sets the load path, the current unit's name and the initial environment for the source file,
// with no warning turned error pending from an earlier unit, then runs k on the record and
// returns its result; the dumps go to the formatter of Compmisc::with_ppf_dump for the prefix
// "<output_prefix>.<dump_ext>", closed afterwards. Unless it is called from a continuation, the
// units before are forgotten first (`forget_units`). The unit is made in the library's arena of
// units (whatever `Typing_arena::scope` the caller installed), which the next unit's start
// gives back: a unit kept longer is typed with a `kept_unit`. A unit started from another's
// continuation shares that unit's memory, and sets up for itself, then gives back, the state
// every unit sets up (docs/architecture.md, "Global state and start-up").
template <class K>
std::invoke_result_t<K, const info&> with_info(bool native, const std::string& tool_name,
                                               const std::string& source_file,
                                               const std::string& output_prefix,
                                               const std::string& dump_ext, K&& k) {
  return detail::with_info_in(nullptr, native, tool_name, source_file, output_prefix, dump_ext,
                              std::forward<K>(k));
}

// A unit kept after the units that follow it start, as an editor keeps the files it has open:
// the memory the unit is made in, and the compiled interfaces it loaded, which live as long as
// this object. What the unit's continuation keeps of it (its typed tree, signature, final
// environment) may be looked up and printed at any time until then, between later units or
// while one is typed, inside a `Typing_arena::scope` or not:
// - a look-up in its environments finds the compiled interfaces the unit used as they were when
//   it was typed, whatever the load path of the units after it; an interface it did not load is
//   looked for on its own load path;
// - what a look-up forces or remembers for it (module components, functor applications) and
//   what printing writes into its types (their normal form) are made in its memory, once, and
//   its weak type variables keep their names;
// - anything else a look-up or printing makes (the paths and declarations found, the printer's
//   work) is made where allocation goes at the time, outside any unit the memory of units, which
//   the next unit's start gives back.
// Dropping it first empties what points into its memory from memory that lives longer, as
// forget_units does, but leaves the last unit that with_info typed as it is; dropped while a
// unit is being typed, its memory goes when the next unit starts. It may be dropped at any point
// of a program's life, before start-up and at the program's end (from static storage) included.
// A moved-from object holds nothing, and with_info gives it memory of its own again.
class kept_unit {
 public:
  kept_unit();
  ~kept_unit();
  kept_unit(kept_unit&& other) noexcept;
  kept_unit& operator=(kept_unit&& other) noexcept;

  // with_info, with the unit made in this memory.
  template <class K>
  std::invoke_result_t<K, const info&> with_info(bool native, const std::string& tool_name,
                                                 const std::string& source_file,
                                                 const std::string& output_prefix,
                                                 const std::string& dump_ext, K&& k) {
    return detail::with_info_in(&memory(), native, tool_name, source_file, output_prefix, dump_ext,
                                std::forward<K>(k));
  }

  // The bytes its memory has handed out: the unit's, and what was made for it since.
  size_t memory_bytes() const;
  // The check of its lifetime, for tests and debugging: every pointer that `env` and `sig`, the
  // unit's final environment and signature, reach into memory that is neither the unit's own
  // nor memory that lives for the run (Env::stray_links), one line each; none when all is well.
  std::vector<std::string> stray_links(const Env::t* env, const Types::signature& sig) const;

 private:
  Arena& memory();
  void drop();
  std::unique_ptr<Arena> memory_;
};

// ---- Interfaces ----

Parsetree::signature parse_intf(const info& i);
// Typed in the initial environment (with the delayed checks of earlier units dropped), printed
// under "-i", checked against itself, the delayed checks run; raises when a warning turned
// error was reported.
const Typedtree::signature* typecheck_intf(const info& i, const Parsetree::signature& ast);
// The compiled interface (with the alerts at the head of the tree) and the typed-tree file.
void emit_signature(const info& i, const Parsetree::signature& ast,
                    const Typedtree::signature* tsg);
// Parse; unless stopping after parsing, type; unless "-i", emit.
void interface(const info& i);

// ---- Implementations ----

using backend = std::function<void(const info&, const Typedtree::implementation&)>;

Parsetree::structure parse_impl(const info& i);
// Typemod::type_implementation, which also writes the typed-tree file (and the compiled
// interface of a unit without an interface source).
Typedtree::implementation typecheck_impl(const info& i, const Parsetree::structure& ast);
// Parse; unless stopping after parsing, type; unless stopping after typing, the back end; then
// the check of warnings turned errors. On any failure the back end's outputs are removed first
// (".zqx" and the object file for native code, ".zqo" otherwise).
void implementation(const info& i, const backend& backend);

}  // namespace tavik::Compile_common
