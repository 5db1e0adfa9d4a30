// Consistency tables: for every compilation unit seen so far, the digest of the interface it was
// compiled against and the file where that digest was first seen; later sightings are checked
// against it.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Consistbl {

// An interface digest: the 16 bytes of an MD5 digest, equal when all bytes are.
using digest = std::string;

// Module_name is a name module (utils/identifiable.h has the shape): t, Set::t,
// Map::t<V>, Tbl::t<V> and compare.
template <class Module_name>
struct Make {
  using name = typename Module_name::t;
  // A name's newest binding is its recorded (digest, source file); setting a name again hides
  // the earlier binding.
  using t = typename Module_name::Tbl::template t<std::pair<digest, std::string>>;
  using name_set = typename Module_name::Set::t;
  using digest_map = typename Module_name::Map::template t<std::optional<digest>>;

  // The unit name, the source file given to the failing check, the source file recorded for
  // the name.
  class Inconsistency : public Exn {
   public:
    Inconsistency(name unit, std::string inconsistent, std::string original)
        : unit_name(std::move(unit)),
          inconsistent_source(std::move(inconsistent)),
          original_source(std::move(original)) {}
    std::string to_string() const override {
      return exn_form("Consistbl.Make(Module_name).Inconsistency",
                      {name_arg(unit_name), inconsistent_source, original_source});
    }
    name unit_name;
    std::string inconsistent_source;
    std::string original_source;
  };

  class Not_available : public Exn {
   public:
    explicit Not_available(name unit) : unit_name(std::move(unit)) {}
    std::string to_string() const override {
      return exn_form("Consistbl.Make(Module_name).Not_available", {name_arg(unit_name)});
    }
    name unit_name;
  };

  static t create() { return t(13); }
  static void clear(t& tbl) { tbl.clear(); }

  // Raises Inconsistency when the name is recorded with another digest; records it when absent.
  static void check(t& tbl, const name& n, const digest& crc, const std::string& source) {
    if (!check_known(tbl, n, crc, source)) tbl.add(n, {crc, source});
  }
  // The same, but an unknown name raises Not_available and records nothing.
  static void check_noadd(t& tbl, const name& n, const digest& crc, const std::string& source) {
    if (!check_known(tbl, n, crc, source)) throw Not_available(n);
  }
  // Records the name without a check, hiding its earlier record.
  static void set(t& tbl, const name& n, const digest& crc, const std::string& source) {
    tbl.add(n, {crc, source});
  }
  // The source file recorded for the name; Not_found when there is none.
  static const std::string& source(const t& tbl, const name& n) { return tbl.find(n).second; }

  // The names sorted without duplicates, each with its recorded digest, in descending order.
  static std::vector<std::pair<name, std::optional<digest>>> extract(std::vector<name> names,
                                                                     const t& tbl) {
    std::sort(names.begin(), names.end(),
              [](const name& a, const name& b) { return Module_name::compare(a, b) < 0; });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const name& a, const name& b) { return Module_name::compare(a, b) == 0; }),
        names.end());
    std::vector<std::pair<name, std::optional<digest>>> out;
    out.reserve(names.size());
    for (size_t i = names.size(); i-- > 0;) out.emplace_back(names[i], recorded(tbl, names[i]));
    return out;
  }

  // Each name of the set with its recorded digest.
  static digest_map extract_map(const name_set& names, const t& tbl) {
    return names.fold([&](const name& n, digest_map m) { return m.add(n, recorded(tbl, n)); },
                      digest_map());
  }

  // Removes every binding of every name for which keep is false.
  template <class P>
  static void filter(P&& keep, t& tbl) {
    std::vector<name> doomed;
    tbl.iter([&](const name& n, const std::pair<digest, std::string>&) {
      if (!keep(n)) doomed.push_back(n);
    });
    for (const name& n : doomed)
      while (tbl.mem(n)) tbl.remove(n);
  }

 private:
  // Whether the name is recorded; Inconsistency when with another digest.
  static bool check_known(const t& tbl, const name& n, const digest& crc,
                          const std::string& source) {
    const std::pair<digest, std::string>* old = tbl.find_opt(n);
    if (!old) return false;
    if (old->first != crc) throw Inconsistency(n, source, old->second);
    return true;
  }
  static std::optional<digest> recorded(const t& tbl, const name& n) {
    const std::pair<digest, std::string>* e = tbl.find_opt(n);
    return e ? std::optional<digest>(e->first) : std::nullopt;
  }
  static Exn_arg name_arg(const name& n) {
    if constexpr (std::is_convertible_v<const name&, std::string_view>)
      return Exn_arg(std::string_view(n));
    else
      return Exn_arg::opaque();
  }
};

}  // namespace tavik::Consistbl
