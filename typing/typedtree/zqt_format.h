// Typed-tree files (".zqt" for implementations, ".zqti" for interfaces): the typed tree of one
// compilation unit with what is needed to read it later without the sources (how and where the
// unit was compiled, against which interfaces), and the two pieces of state the typers fill while
// a unit is typed (the typed parts of code that failed to type, the value dependencies).
//
// A file is either "Vesk1999T031" and one serialised `zqt_infos`, or a whole compiled interface
// (typing/env/zqi_format.h) followed by those same bytes. Nothing follows the record.
//
// Files are outside input: the record is read through the checked converter (every shape, count
// and back-reference checked; sharing of the type graph, rows and declarations kept), and any
// damage is a Failure of the reader, never a crash.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/runtime/obj.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/shape_uid_t.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"

namespace tavik {
class Arena;
class in_channel;
class out_channel;
namespace Tast_mapper {
struct mapper;
}
namespace Shape {
struct t;
}
}  // namespace tavik

namespace tavik::Zqt_format {

namespace T = Typedtree;

// A saved typed fragment of code that failed to type.
struct Partial_structure {
  const T::structure* str;
  TAVIK_FIELDS(str)
};
struct Partial_structure_item {
  const T::structure_item* item;
  TAVIK_FIELDS(item)
};
struct Partial_expression {
  const T::expression* exp;
  TAVIK_FIELDS(exp)
};
struct Partial_pattern {
  T::pattern_category category;
  const T::pattern* pat;
  TAVIK_FIELDS(category, pat)
};
struct Partial_class_expr {
  const T::class_expr* cl;
  TAVIK_FIELDS(cl)
};
struct Partial_signature {
  const T::signature* sg;
  TAVIK_FIELDS(sg)
};
struct Partial_signature_item {
  const T::signature_item* item;
  TAVIK_FIELDS(item)
};
struct Partial_module_type {
  const T::module_type* mty;
  TAVIK_FIELDS(mty)
};
using binary_part =
    std::variant<Partial_structure, Partial_structure_item, Partial_expression, Partial_pattern,
                 Partial_class_expr, Partial_signature, Partial_signature_item,
                 Partial_module_type>;

// What the file holds.
struct Packed {
  Types::signature sg;
  std::vector<std::string> object_files;  // of the packed units
  TAVIK_FIELDS(sg, object_files)
};
struct Implementation {
  const T::structure* str;
  TAVIK_FIELDS(str)
};
struct Interface {
  const T::signature* sg;
  TAVIK_FIELDS(sg)
};
struct Partial_implementation {
  array<binary_part> parts;
  TAVIK_FIELDS(parts)
};
struct Partial_interface {
  array<binary_part> parts;
  TAVIK_FIELDS(parts)
};
using binary_annots =
    std::variant<Packed, Implementation, Interface, Partial_implementation, Partial_interface>;

using value_dependency = std::pair<const Types::value_description*, const Types::value_description*>;

// The record of every typed-tree file; the field order is the file format. Tree nodes live in
// the arena the record was built or read in.
struct zqt_infos {
  std::string module_name;
  binary_annots annots;
  // (implementation's, interface's), newest first.
  std::vector<value_dependency> value_dependencies;
  // The lexer's comments, oldest first.
  std::vector<std::pair<std::string, Location::t>> comments;
  array<std::string> args;  // of the writing process, program name first
  std::optional<std::string> source_file;
  std::string build_dir;
  std::vector<std::string> load_path;
  std::optional<Digest::t> source_digest;
  const Env::t* initial_env;
  Zqi_format::crc_list imports;  // sorted by name, then digest
  std::optional<Digest::t> interface_digest;
  bool use_summaries;
  // The language's hash table from declaration uid to location, carried as a value: nothing here
  // looks into it. Written as the table of the environment's declarations (zqt_format.cpp).
  Obj::t uid_to_loc;
  std::optional<const Shape::t*> impl_shape;
  TAVIK_FIELDS(module_name, annots, value_dependencies, comments, args, source_file, build_dir,
               load_path, source_digest, initial_env, imports, interface_digest, use_summaries,
               uid_to_loc, impl_shape)
};

// ---- Errors ----

struct Not_a_typedtree {
  std::string filename;
};
using error = std::variant<Not_a_typedtree>;

// "Zqt_format.Error". No report printer: it reaches the general exception printing.
class Error : public Exn {
 public:
  explicit Error(Zqt_format::error e) : error_(std::move(e)) {}
  const Zqt_format::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Zqt_format::error error_;
};

// ---- Global state ----

// Set at start-up: false when TAVIK_BINANNOT_WITHENV is set (even empty), true otherwise.
bool reduce_environments();
// The default mapper with environments replaced by their summary-only form.
const Tast_mapper::mapper& summary_mapper();

// The typed parts of code that failed to type, newest first.
void add_saved_type(const binary_part& b);
std::vector<binary_part> get_saved_types();
void set_saved_types(std::vector<binary_part> l);
// A typer that replaces the parts saved while it ran by its own result reads the mark before
// and replaces after: the parts saved since the mark are dropped and `b` added. Neither copies
// the list (typers do this per node).
size_t saved_types_mark();
void replace_saved_types_since(size_t mark, const binary_part& b);
// Records (implementation's, interface's) when their locations differ; `value_deps` lists
// them newest first (recording does not copy the list).
void record_value_dependency(const Types::value_description* vd1,
                             const Types::value_description* vd2);
std::vector<value_dependency> value_deps();
// Empties the saved parts and the value dependencies.
void clear();
// Between units: the same, their memory freed; a unit that failed before its typed-tree file was
// written leaves them filled with its own parts.
void between_units();

// ---- Reducing environments ----

binary_annots clear_env(const binary_annots& annots);
binary_part clear_part(const binary_part& part);

// ---- Reading and writing ----

// The next twelve bytes (End_of_file when fewer remain).
std::string read_magic_number(in_channel& ic);
// One serialised record, read into the types layer's current arena; type nodes keep their ids,
// and new nodes are numbered above them.
zqt_infos input_zqt(in_channel& ic);
// "Vesk1999T031" then the record.
void output_zqt(out_channel& oc, const zqt_infos& infos);

// The compiled interface in front, if any, and the record, if any. Bytes that are neither magic
// number raise Zqi_format::Error (not an interface); fewer than twelve, End_of_file; a damaged
// record alone, the reader's Failure; a missing file, the Sys_error of opening it. A damaged or
// missing record behind an interface gives no record. The file is closed on every path.
std::pair<std::optional<Zqi_format::zqi_infos>, std::optional<zqt_infos>> read(
    const std::string& filename);
// The record; Error when the file holds none.
zqt_infos read_zqt(const std::string& filename);
// The compiled interface; Zqi_format::Error (not an interface) when the file holds none.
Zqi_format::zqi_infos read_zqi(const std::string& filename);

// Writes the file when "-bin-annot" is on and "-i" off, through a temporary file that replaces
// `target` (left as it was on failure), then calls clear(); a failure propagates and leaves the
// saved parts and value dependencies as they were.
void save_zqt(const std::string& target, const std::string& modname, const binary_annots& annots,
              const std::optional<std::string>& sourcefile, const Env::t* initial_env,
              const std::optional<Zqi_format::zqi_infos>& zqi,
              std::optional<const Shape::t*> shape);

// Start-up: reads TAVIK_BINANNOT_WITHENV, builds the summary mapper, empties the lists.
void init();

// The typed converter of the record (typing/typedtree/zqt_format_io.cpp, the one file that
// instantiates it). The reader allocates in `a`.
namespace io {
zqt_infos input_infos(in_channel& ic, Arena& a);
void output_infos(out_channel& oc, const zqt_infos& infos);
// The language's hash table of these bindings, given oldest first, as `uid_to_loc` holds it: a
// record (bindings, bucket array, seed 0, initial size 16) whose buckets are chains (key, value,
// next), newest first; 16 buckets, doubled while there are more than two bindings per bucket,
// the bucket of a uid its `Shape::Uid::hash` modulo their number.
Obj::t uid_table_value(Obj::heap& h,
                       const std::vector<std::pair<Shape::Uid::t, Location::t>>& bindings);
}  // namespace io

}  // namespace tavik::Zqt_format
