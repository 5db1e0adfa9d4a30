// Environments rebuilt from their summaries: each recorded addition is replayed, oldest first,
// against the compiled interfaces the load path finds now, under a substitution. Typed-tree
// files keep environments reduced to their summaries; the annotation writer rebuilds them here.
//
// Rebuilt environments are memoised by (summary, substitution), every prefix met on the way
// included, until `reset_cache`. The key compares by identity first and then by structure
// (coinductively, so cyclic type graphs compare in finite time); its hash looks at a bounded
// part of the key. The replay is a loop from the newest cached prefix, not a recursion as deep
// as the summary.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "tavik/typing/env/env_types.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/hashtbl.h"

namespace tavik {
namespace Format {
class formatter;
}
namespace Subst {
struct t;
}
}  // namespace tavik

namespace tavik::Envaux {

// ---- Errors ----

// A module that an open of the summary names and that cannot be opened now (also what an
// inconsistent summary reports: the module of a functor argument not recorded before it).
struct Module_not_found {
  const Path::t* path;
};
using error = std::variant<Module_not_found>;

class Error : public Exn {
 public:
  explicit Error(error e) : err_(e) {}
  const error& err() const { return err_; }
  std::string to_string() const override;

 private:
  error err_;
};

// "@[Cannot find module %a@].@." with the path as the type printer prints it.
void report_error(Format::formatter& ppf, const error& err);

// ---- The cache ----

struct key {
  const Env::summary* summary;
  const Subst::t* subst;
};
// Looks at a bounded number of summary entries and the sizes of the substitution's maps, so
// that keys equal by structure hash alike.
struct key_hash {
  int64_t operator()(const key& k) const;
};
// The same objects, or the same structure: pairs of objects met again during one comparison
// count as equal.
struct key_equal {
  bool operator()(const key& a, const key& b) const;
};
using cache = Hashtbl::t<key, const Env::t*, key_hash, key_equal>;
// Every (summary, substitution) rebuilt since the last reset, prefixes included.
extern cache env_cache;

// ---- Rebuilding ----

// Raises Error when an open of the summary cannot be replayed; the failures of the environment's
// own operations (an interface that cannot be read, say) pass through. What was rebuilt before
// the failing entry stays cached.
const Env::t* env_from_summary(const Env::summary* s, const Subst::t* subst);
// env's summary rebuilt with the identity substitution, under env's own local constraints and
// flags.
const Env::t* env_of_only_summary(const Env::t* env);
// Empties the cache, then the environment's caches (the loaded units among them).
void reset_cache();

// Start-up: an empty cache (59 buckets) and the report of Error. Also the reset.
void init();

}  // namespace tavik::Envaux
