// A type module of texts compared byte by byte (the shape utils/identifiable.h takes), for the
// tests of containers keyed by names.
#pragma once

#include <string>

#include "tavik/utils/balanced_tree.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"
#include "tavik/utils/hashtbl.h"

namespace tavik::test {

struct name_ops {
  using t = std::string;
  static bool equal(const t& a, const t& b) { return a == b; }
  static int64_t hash(const t& a) { return Hashtbl::hash(a); }
  static int compare(const t& a, const t& b) { return Balanced_tree::compare()(a, b); }
  static void output(out_channel& oc, const t& a) { oc.output_string(a); }
  static void print(Format::formatter& ppf, const t& a) { Format::pp_print_string(ppf, a); }
};

}  // namespace tavik::test
