// The typed converter, instantiated once for the record of typed-tree files.
// Converter instances: one unit with the others (docs/architecture.md, "Build time").
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/runtime/marshal.h"
#include "tavik/typing/env/env_types.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/type_immediacy.h"

namespace tavik::Zqt_format::io {

zqt_infos input_infos(in_channel& ic, Arena& a) { return Marshal::input_value<zqt_infos>(ic, a); }

void output_infos(out_channel& oc, const zqt_infos& infos) { Marshal::output_value(oc, infos); }

Obj::t uid_table_value(Obj::heap& h,
                       const std::vector<std::pair<Shape::Uid::t, Location::t>>& bindings) {
  // The number of buckets stays a power of two: 32 bindings fit in 16 buckets, while 33 exceed 2 *
  // 16 and give 32.
  size_t buckets = 16;
  while (bindings.size() > 2 * buckets) buckets *= 2;
  Obj::object* data = h.block(0, buckets);  // every bucket empty (0)
  for (const auto& [uid, loc] : bindings) {
    // Because the count is a power of two, the mask equals the modulo. The cast to unsigned keeps
    // a negative hash from giving a negative index.
    Obj::t& bucket = data->fields()[static_cast<uint64_t>(Shape::Uid::hash(uid)) & (buckets - 1)];
    // The new cell points to the old head of its chain, so for a repeated uid the later binding is
    // met first.
    bucket = h.block_of(0, {Marshal::to_value(h, uid), Marshal::to_value(h, loc), bucket});
  }
  return h.block_of(0, {Obj::t::of_int(static_cast<int64_t>(bindings.size())),
                        Obj::t::of_object(data), Obj::t::of_int(0), Obj::t::of_int(16)});
}

}  // namespace tavik::Zqt_format::io
