/*
 * Collects the typed parts of failing code and the value dependencies while a unit is typed, and
 * writes and reads typed-tree files. Two file-level lists hold what was collected; save_zqt stores
 * the dependencies in the record beside the annotations its caller passes, then empties both
 * lists. One flag, set by init, decides whether environments are cut to summaries, and it governs
 * the annotations, the initial environment and the mark left in the record alike. For reading,
 * read tells the two file layouts apart by the first magic number, and read_zqt and read_zqi take
 * one half of its result.
 */
#include "tavik/typing/typedtree/zqt_format.h"

#include <algorithm>
#include <memory>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/tast_mapper.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/sys.h"

namespace tavik::Zqt_format {

namespace {

constexpr std::string_view magic = Config::zqt_magic_number;

bool reduce_environments_ = true;
Tast_mapper::mapper summary_mapper_ = Tast_mapper::default_;
std::vector<binary_part> saved_types;  // oldest first: adding is a push
std::vector<value_dependency> value_deps_;  // oldest first: recording is a push

T::environment keep_summary(const Tast_mapper::mapper&, T::environment env) {
  return Env::keep_only_summary(env);
}

}  // namespace

std::string Error::to_string() const { return exn_form("Zqt_format.Error", {Exn_arg::opaque()}); }

// ---- Global state ----

bool reduce_environments() { return reduce_environments_; }
const Tast_mapper::mapper& summary_mapper() { return summary_mapper_; }

void add_saved_type(const binary_part& b) { saved_types.push_back(b); }
// The list is stored in push order and handed out reversed: after pushing a then b, the caller
// gets b, a. set_saved_types reverses again, so giving back what get_saved_types returned restores
// the same list.
std::vector<binary_part> get_saved_types() { return {saved_types.rbegin(), saved_types.rend()}; }
void set_saved_types(std::vector<binary_part> l) { saved_types.assign(l.rbegin(), l.rend()); }

size_t saved_types_mark() { return saved_types.size(); }
void replace_saved_types_since(size_t mark, const binary_part& b) {
  // The parts before the mark are those the caller read: only parts were added since.
  TAVIK_ASSERT(mark <= saved_types.size());
  // With a mark of 2 and 5 parts saved, this keeps the first 2 and the push makes 3. The assertion
  // above guarantees that resize can only shrink.
  saved_types.resize(mark);
  saved_types.push_back(b);
}

void record_value_dependency(const Types::value_description* vd1,
                             const Types::value_description* vd2) {
  // The locations are compared, not the pointers: two distinct descriptions declared at the same
  // place record nothing.
  if (!(vd1->val_loc == vd2->val_loc)) value_deps_.push_back({vd1, vd2});
}
std::vector<value_dependency> value_deps() { return {value_deps_.rbegin(), value_deps_.rend()}; }

void clear() {
  // Emptying a vector this way keeps its capacity for the next parts; between_units is the variant
  // that gives the memory up.
  saved_types.clear();
  value_deps_.clear();
}

void between_units() {
  // What a very large unit made them grow to goes back too.
  std::vector<binary_part>().swap(saved_types);
  std::vector<value_dependency>().swap(value_deps_);
}

// ---- Reducing environments ----

binary_part clear_part(const binary_part& part) {
  // Each alternative is rebuilt around the mapped node, so the part passed in is left alone. A
  // pattern carries its category over unchanged. Unlike clear_env, this does not look at
  // reduce_environments_.
  const Tast_mapper::mapper& m = summary_mapper_;
  return std::visit(
      [&](const auto& p) -> binary_part {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Partial_structure>)
          return P{m.structure(m, p.str)};
        else if constexpr (std::is_same_v<P, Partial_structure_item>)
          return P{m.structure_item(m, p.item)};
        else if constexpr (std::is_same_v<P, Partial_expression>)
          return P{m.expr(m, p.exp)};
        else if constexpr (std::is_same_v<P, Partial_pattern>)
          return P{p.category, m.pat(m, p.pat)};
        else if constexpr (std::is_same_v<P, Partial_class_expr>)
          return P{m.class_expr(m, p.cl)};
        else if constexpr (std::is_same_v<P, Partial_signature>)
          return P{m.signature(m, p.sg)};
        else if constexpr (std::is_same_v<P, Partial_signature_item>)
          return P{m.signature_item(m, p.item)};
        else
          return P{m.module_type(m, p.mty)};
      },
      part);
}

binary_annots clear_env(const binary_annots& annots) {
  if (!reduce_environments_) return annots;
  const Tast_mapper::mapper& m = summary_mapper_;
  // Shared by the two partial alternatives, which both fall into the last branch below; the order
  // of the parts is kept.
  auto parts = [](const array<binary_part>& ps) {
    array<binary_part> out;
    out.reserve(ps.size());
    for (const binary_part& p : ps) out.push_back(clear_part(p));
    return out;
  };
  return std::visit(
      [&](const auto& a) -> binary_annots {
        using A = std::decay_t<decltype(a)>;
        // A packed unit holds a plain signature and file names, no typed tree for the mapper to go
        // through.
        if constexpr (std::is_same_v<A, Packed>)
          return a;
        else if constexpr (std::is_same_v<A, Implementation>)
          return A{m.structure(m, a.str)};
        else if constexpr (std::is_same_v<A, Interface>)
          return A{m.signature(m, a.sg)};
        else
          return A{parts(a.parts)};
      },
      annots);
}

// ---- Reading ----

std::string read_magic_number(in_channel& ic) { return ic.really_input_string(magic.size()); }

zqt_infos input_zqt(in_channel& ic) {
  // Read nodes keep the writer's ids; nodes made after must not take them again.
  Types::take_largest_id_read();
  // The call above drops its result, so the largest id taken after this read is the one that
  // counts for this record.
  zqt_infos infos = io::input_infos(ic, Typing_arena::current());
  Types::move_ids_above(Types::take_largest_id_read());
  return infos;
}

std::pair<std::optional<Zqi_format::zqi_infos>, std::optional<zqt_infos>> read(
    const std::string& filename) {
  // The channel closes when it goes, on every way out of here.
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  std::string first = read_magic_number(*ic);
  if (first == magic) return {std::nullopt, input_zqt(*ic)};
  // Thrown outside the try below: a bad first magic number or a damaged interface reaches the
  // caller, while trouble after a good interface does not.
  if (first != Config::zqi_magic_number) throw Zqi_format::Error(Zqi_format::Not_an_interface{filename});
  Zqi_format::zqi_infos zqi = Zqi_format::input_zqi(*ic);
  std::optional<zqt_infos> infos;
  try {
    // infos is assigned only once input_zqt has returned, so a record that fails halfway leaves it
    // empty. A file that ends right after the interface takes the same way out, through the failed
    // read of the magic number.
    if (read_magic_number(*ic) == magic) infos = input_zqt(*ic);
  } catch (const Exn&) {
    // Whatever follows the interface, a short or damaged record included, is no typed tree.
  }
  return {std::move(zqi), std::move(infos)};
}

zqt_infos read_zqt(const std::string& filename) {
  auto [zqi, infos] = read(filename);
  if (!infos) throw Error(Not_a_typedtree{filename});
  return std::move(*infos);
}

Zqi_format::zqi_infos read_zqi(const std::string& filename) {
  auto [zqi, infos] = read(filename);
  if (!zqi) throw Zqi_format::Error(Zqi_format::Not_an_interface{filename});
  return std::move(*zqi);
}

// ---- Writing ----

void output_zqt(out_channel& oc, const zqt_infos& infos) {
  oc.output_string(magic);
  io::output_infos(oc, infos);
}

void save_zqt(const std::string& target, const std::string& modname, const binary_annots& annots,
              const std::optional<std::string>& sourcefile, const Env::t* initial_env,
              const std::optional<Zqi_format::zqi_infos>& zqi,
              std::optional<const Shape::t*> shape) {
  // When the flags say not to write, the lists are still emptied at the end, so the parts of this
  // unit do not leak into the next one.
  if (Clflags::binary_annotations && !Clflags::print_inferred_interface) {
    Misc::output_to_file_via_temporary(
        target,
        [&](const std::string& temp, out_channel& oc) {
          std::optional<Digest::t> interface_digest;
          // The interface goes first and the record after it, the order in which read expects
          // them. Its digest is kept for the record.
          if (zqi) interface_digest = Zqi_format::output_zqi(temp, oc, *zqi);
          std::optional<Digest::t> source_digest;
          if (sourcefile) source_digest = Digest::file(*sourcefile);
          // The blocks of the uid table are made in this heap, so it has to stay in scope until
          // output_zqt has run.
          Obj::heap h;
          Obj::t uid_to_loc =
              io::uid_table_value(h, Env::get_uid_to_loc_tbl().bindings());
          Zqi_format::crc_list imports = Env::imports();
          // Sorting makes the record independent of the order in which the environment lists its
          // imports.
          std::stable_sort(imports.begin(), imports.end());
          // The same flag drives clear_env and use_summaries below. The three must agree, or a
          // reader would be told the wrong form of the environments it finds.
          const Env::t* env =
              reduce_environments_ ? Env::keep_only_summary(initial_env) : initial_env;
          std::vector<std::pair<std::string, Location::t>> comments;
          for (const Parser::comment& c : Lexer::comments())
            comments.emplace_back(std::string(c.text), c.loc);
          const std::vector<std::string>& argv = Sys::argv();
          zqt_infos infos{
              .module_name = modname,
              .annots = clear_env(annots),
              .value_dependencies = value_deps(),
              .comments = std::move(comments),
              .args = array<std::string>(argv.begin(), argv.end()),
              .source_file = sourcefile,
              .build_dir = Location::rewrite_absolute_path(Sys::getcwd()),
              .load_path = Load_path::get_paths(),
              .source_digest = source_digest,
              .initial_env = env,
              .imports = std::move(imports),
              .interface_digest = interface_digest,
              .use_summaries = reduce_environments_,
              .uid_to_loc = uid_to_loc,
              .impl_shape = shape,
          };
          output_zqt(oc, infos);
        },
        Open_binary);
  }
  clear();
}

// ---- Start-up ----

void init() {
  reduce_environments_ = !Sys::getenv_opt("TAVIK_BINANNOT_WITHENV").has_value();
  summary_mapper_ = Tast_mapper::default_;
  // Only the environment hook differs from the default mapper; the assignment before it resets the
  // rest, so running init again gives the same mapper.
  summary_mapper_.env = keep_summary;
  clear();
}

}  // namespace tavik::Zqt_format
