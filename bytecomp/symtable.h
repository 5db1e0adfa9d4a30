// The bytecode linker's numbering tables: a slot of the global data for every global (a
// compilation unit, a builtin exception) and every literal the code refers to, and a number for
// every primitive; the relocation of object code with them, the global data and the primitive
// tables of an executable, and the tables of a toplevel running inside the interpreter.
//
// The tables are immutable values held in three cells (`global_table`, `literal_table`,
// `c_prim_table`); numbering stores a new table in its cell. The state lives for the process:
// only `reset` empties it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/bytecomp/zqo_format.h"
#include "tavik/runtime/obj.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/misc_long_string.h"
#include "tavik/utils/misc_text.h"

namespace tavik {
class Arena;
class out_channel;
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Symtable {

// ---- Numbering tables ----

// Numbers handed out densely from 0, each once, over the keys of an ordered map M (a
// persistent Map::t). A number handed out without a key is in no binding.
template <class M>
struct Num_tbl {
  using key = typename M::key_type;
  struct t {
    int64_t count = 0;  // the next number, so the count of numbers handed out
    M map;
  };
  static t empty() { return {}; }
  // Not_found when the key is unbound.
  static int64_t find(const t& tbl, const key& k) { return tbl.map.find(k); }
  // A new number for the key; an earlier binding is replaced, its number stays used.
  static int64_t enter(t& cell, const key& k) {
    const int64_t n = cell.count;
    cell = {n + 1, cell.map.add(k, n)};
    return n;
  }
  static int64_t incr(t& cell) {
    const int64_t n = cell.count;
    cell = {n + 1, cell.map};
    return n;
  }
};

using GlobalMap = Ident::Map::t<int64_t>;
using PrimMap = Misc::Stdlib::String::Map<int64_t>;
using global_map = Num_tbl<GlobalMap>::t;
using prim_table = Num_tbl<PrimMap>::t;

extern const global_map empty_global_map;

// ---- State ----

// A literal waiting for its slot of the global data.
struct pending_literal {
  int64_t slot;
  const Lambda::structured_constant* constant;
};

extern global_map global_table;
extern std::deque<pending_literal> literal_table;  // newest first
extern prim_table c_prim_table;

// ---- Errors ----

struct Undefined_global {
  std::string name;
};
struct Unavailable_primitive {
  std::string name;
};
struct Wrong_runtime {
  std::string command;
};
struct Uninitialized_global {
  std::string name;
};
using error = std::variant<Undefined_global, Unavailable_primitive, Wrong_runtime,
                           Uninitialized_global>;

// "Symtable.Error"; reported as an error located in the current input file.
class Error : public Exn {
 public:
  explicit Error(Symtable::error e) : error_(std::move(e)) {}
  const Symtable::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Symtable::error error_;
};

void report_error(Format::formatter& ppf, const error& e);

// ---- Globals and literals ----

bool is_global_defined(const Ident::t* id);
// Undefined_global when the identifier has no slot.
int64_t slot_for_getglobal(const Ident::t* id);
// A new slot, also for an identifier that had one.
int64_t slot_for_setglobal(const Ident::t* id);
// A new slot without a key; the literal is queued for the global data.
int64_t slot_for_literal(const Lambda::structured_constant* c);

// ---- Primitives ----

// A new number, also for a name already numbered.
void set_prim_table(const std::string& name);
// The primitive's number, numbering it on first use once a stub library is found to define it
// (unless checking is off: a custom runtime, a cross compiler, "-no-check-prims");
// Unavailable_primitive when none does.
int64_t of_prim(const std::string& name);
// of_prim but for names starting with '%', which the compiler implements itself;
// Invalid_argument("index out of bounds") for the empty name.
void require_primitive(const std::string& name);
// The name of each number, in number order.
std::vector<std::string> all_primitives();

// ---- Initialisation and state ----

// Adds the builtin exceptions (with their exception values as literals) and numbers the
// primitives of "-use-prims", of the "-use-runtime" runtime (Wrong_runtime when it fails), or of
// the standard interpreter. Does not empty the tables first.
void init();
// Numbers each line of the text file.
void set_prim_table_from_file(const std::string& file);
// Empties the three tables; also the reset of the start-up list.
void reset();
// Start-up: empty tables, and the report of Error registered.
void init_module();

global_map current_state();
void restore_state(const global_map& m);
// Forgets the identifiers bound since `saved` was taken, keeping their slots used.
void hide_additions(const global_map& saved);
global_map filter_global_map(const std::function<bool(const Ident::t*)>& keep, const global_map& m);
void iter_global_map(const std::function<void(const Ident::t*, int64_t)>& f, const global_map& m);
bool is_defined_in_global_map(const global_map& m, const Ident::t* id);

// ---- Linking ----

// The low 32 bits of n, least significant byte first, at pos .. pos + 3.
void patch_int(Misc::LongString::t& buf, int64_t pos, int64_t n);
// Numbers every relocation in list order and patches its operand.
void patch_object(Misc::LongString::t& buf,
                  const std::vector<std::pair<Zqo_format::reloc_info, int64_t>>& relocs);
// The constant's value, its objects in h; Failure("float_of_string") for a bad float literal.
Obj::t transl_const(Obj::heap& h, const Lambda::structured_constant* c);
// The global data of an executable (a block of one value per slot, 0 but at the literals'
// slots), its objects in h; the queue of literals is then empty.
Obj::t initial_global_table(Obj::heap& h);
// The SYMB section: the current numbering of globals.
void output_global_map(out_channel& oc);
Obj::t data_global_map(Obj::heap& h);
// The PRIM section: each primitive name followed by a NUL byte, in number order.
std::string data_primitive_names();
void output_primitive_names(out_channel& oc);
// The primitive table of a custom runtime, as C source. Names that are not C identifiers are
// refused with Unavailable_primitive before anything is written.
void output_primitive_table(out_channel& oc);

// ---- A toplevel inside the interpreter ----

// The sections of the running program: a missing section is Not_found.
struct section_reader {
  std::function<std::string(const std::string&)> read_string;
  std::function<Obj::t(const std::string&)> read_struct;
  std::function<void()> close_reader;
};

// Grows the interpreter's global data to the count and stores the queued literals.
void update_global_table();
// The interpreter's own sections, else those of the executable file the process runs.
section_reader read_sections();
// Loads the numberings (SYMB, PRIM) and the stub-library path (DLPT) of the running program;
// gives its CRCS value or the empty list. A damaged executable is an internal error.
Obj::t init_toplevel();
// init_toplevel over the given sections.
Obj::t init_toplevel_from(const section_reader& reader);
int64_t get_global_position(const Ident::t* id);
Obj::t get_global_value(const Ident::t* id);
void assign_global_value(const Ident::t* id, Obj::t v);
// The identifiers of the set-global (get-global) relocations, in reverse list order.
std::vector<const Ident::t*> defined_globals(
    const std::vector<std::pair<Zqo_format::reloc_info, int64_t>>& relocs);
std::vector<const Ident::t*> required_globals(
    const std::vector<std::pair<Zqo_format::reloc_info, int64_t>>& relocs);
// Uninitialized_global for a global the unit reads, does not define, and that holds no value.
void check_global_initialized(
    const std::vector<std::pair<Zqo_format::reloc_info, int64_t>>& relocs);

// ---- The SYMB section as stored ----

// The numbering of globals as a SYMB section holds it, for readers that take it as it is
// (bcview): slot numbers index the DATA array.
struct stored_global_map {
  Obj::t count;  // not read here
  tree_map<const Ident::t*, int64_t> map;
  TAVIK_FIELDS(count, map)
};

// The table from the value of a "SYMB" section; identifiers and the values kept go to `a`.
stored_global_map global_map_of_value(Obj::t v, Arena& a);
void output_global_map(out_channel& oc, const stored_global_map& m);
std::string global_map_to_bytes(const stored_global_map& m);

}  // namespace tavik::Symtable
