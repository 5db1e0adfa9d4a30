// A readable form of an acyclic type for test expectations: 'a (negative ids shown as 'a#-3),
// M.t(args), (a * b), (a -> b), <m: t; nil>, [`A; `B of t; < `C&t1&t2 | ..], nil.
#pragma once

#include <string>

#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"

namespace tavik::test::types {

// Turns a type into one string by switching on the kind of its description and calling itself for
// the parts. It keeps no record of visited nodes, so a cyclic type would recurse without end.
// Argument labels, field kinds and remembered names are not printed, so types that differ only
// there look the same.
inline std::string show(Types::type_expr* t) {
  using namespace Types;
  // Links are followed first, so the kind and the id below are those of the representative.
  t = repr(t);
  const type_desc* d = t->desc;
  auto list = [](arena_list<type_expr*> ts, const char* sep) {
    std::string s;
    for (size_t i = 0; i < ts.size(); ++i) s += (i ? sep : "") + show(ts[i]);
    return s;
  };
  switch (d->kind) {
    case Tvar::kind_v: {
      auto* v = as<Tvar>(d);
      std::string s = "'" + (v->name ? v->name->str() : std::string("_"));
      return t->id < 0 ? s + "#" + std::to_string(t->id) : s;
    }
    case Tconstr::kind_v: {
      auto* c = as<Tconstr>(d);
      std::string s = Path::name(c->path);
      return c->args.empty() ? s : s + "(" + list(c->args, ", ") + ")";
    }
    case Ttuple::kind_v: return "(" + list(as<Ttuple>(d)->types, " * ") + ")";
    case Tarrow::kind_v:
      return "(" + show(as<Tarrow>(d)->arg) + " -> " + show(as<Tarrow>(d)->res) + ")";
    case Tobject::kind_v: return "<" + show(as<Tobject>(d)->fields) + ">";
    case Tfield::kind_v:
      return as<Tfield>(d)->name.str() + ": " + show(as<Tfield>(d)->type) + "; " +
             show(as<Tfield>(d)->rest);
    case Tnil::kind_v: return "nil";
    case Tvariant::kind_v: {
      const row_desc* row = as<Tvariant>(d)->row;
      std::string s = "[";
      bool first = true;
      for (auto& [l, f] : row_fields(row)) {
        s += (first ? "" : "; ") + std::string("`") + l.str();
        first = false;
        row_field_view v = row_field_repr(f);
        if (auto* p = std::get_if<Row_present>(&v)) {
          if (p->type) s += " of " + show(*p->type);
        } else if (auto* e = std::get_if<Row_either>(&v)) {
          // A non-constant C with t1 and t2 prints as `C?&t1&t2, a constant one without types as
          // `C?.
          s += e->is_constant ? "?" : "?&";
          s += list(e->arg_types, "&");
        } else {
          s += " absent";
        }
      }
      return s + (row_closed(row) ? "]" : " | ..]");
    }
    case Tunivar::kind_v: {
      auto* v = as<Tunivar>(d);
      return "'" + (v->name ? v->name->str() : std::string("_")) + "!";
    }
    // Kinds without a case, Tpoly among them, end here.
    default: return "?";
  }
}

}  // namespace tavik::test::types
