// The annotations of one unit (the type of each pattern and expression, definitions and uses of
// identifiers, call kinds) with the locations of its top-level phrases, collected while
// "-annot" is on and written as an annotation file: source ranges innermost first, each followed
// by what is known about it.
//
// A range is written as its two positions, each "\"file\" line line-start offset" (the file name
// escaped as a string literal) or "--" for the dummy position; a range is written once for the
// run of blocks that share it. Type variables are named afresh at each outermost phrase, so
// names run on through the types of one phrase.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "tavik/typing/typedtree/annot.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"

namespace tavik {
class out_channel;
namespace Typedtree {
struct expression;
struct pattern;
struct class_expr;
struct module_expr;
}  // namespace Typedtree
}  // namespace tavik

namespace tavik::Stypes {

namespace T = Typedtree;

// One recorded annotation. The first four are located at their node.
struct Ann_pattern {
  T::pattern_category category;
  const T::pattern* pat;
};
struct Ann_expression {
  const T::expression* exp;
};
struct Ann_class {
  const T::class_expr* cl;
};
struct Ann_module {
  const T::module_expr* mod;
};
struct Ann_call {
  Location::t loc;
  Annot::call kind;
};
struct Ann_ident {
  Location::t loc;
  std::string name;
  Annot::ident kind;
};
using annotation =
    std::variant<Ann_pattern, Ann_expression, Ann_class, Ann_module, Ann_call, Ann_ident>;

// ---- Collecting ----

// Keeps the annotation when "-annot" is on and its location is not ghost.
void record(annotation ti);
// Keeps the phrase's location when "-annot" is on, ghost or not.
void record_phrase(const Location::t& loc);

// The recorded annotations and phrases, newest first.
const std::deque<annotation>& annotations();
const std::deque<Location::t>& phrases();

// ---- Writing ----

// When "-annot" is on, writes the file `target` (through a temporary file, so that it appears
// complete or not at all) or, without a target, standard output, which is then flushed; empties
// the annotations and the phrases. When it is off, only empties the annotations. A failure to
// write propagates and keeps the phrases.
void dump(const std::optional<std::string>& target);

Location::t get_location(const annotation& ti);

// Inner ranges first: by end offset, then by start offset the other way round; file names,
// lines and ghost flags take no part. Negative, zero or positive.
int cmp_loc_inner_first(const Location::t& loc1, const Location::t& loc2);
int cmp_ti_inner_first(const annotation& ti1, const annotation& ti2);

void output_int(out_channel& oc, int64_t i);
void print_position(out_channel& oc, const Lexing::position& pos);
void print_location(out_channel& oc, const Location::t& loc);
void print_ident_annot(out_channel& oc, const std::string& name, const Annot::ident& kind);
const char* call_kind_string(Annot::call k);
// Writes one annotation after `prev_loc`, the location last written, and returns the new one.
Location::t print_info(out_channel& oc, const Location::t& prev_loc, const annotation& ti);
// The annotations, innermost first (the later recorded first among equal ranges); empties them.
std::deque<annotation> get_info();
// Keeps the outermost phrases, in ascending order of their ends.
void sort_filter_phrases();
// Starts the naming of type variables afresh for each outermost phrase that starts at or before
// `loc`.
void printtyp_reset_maybe(const Location::t& loc);

// Empties the annotations and the phrases (start-up state).
void reset();

}  // namespace tavik::Stypes
