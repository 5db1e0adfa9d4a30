// The raw type dump.
#include "tavik/typing/printing/printtyp_raw.h"

#include <algorithm>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printtyp {

std::vector<Types::type_expr*> raw_seen;

void detail::raw_list_erased(Format::formatter& ppf, size_t n,
                             const std::function<void(Format::formatter&, size_t)>& item) {
  if (n == 0) return Format::pp_print_string(ppf, "[]");
  auto first = [&](Format::formatter& f, size_t i) { item(f, i); };
  auto rest = [&](Format::formatter& f) {
    for (size_t i = 1; i < n; ++i) {
      Format::fprintf(f, ";@,");
      item(f, i);
    }
  };
  Format::fprintf(ppf, "@[<1>[%a%t]@]", first, size_t{0}, rest);
}

Types::type_expr* safe_repr(std::vector<Types::type_expr*> passed, Types::type_expr* t) {
  for (;;) {
    auto* link = dyn_as<Types::Tlink>(t->desc);
    if (!link || std::find(passed.begin(), passed.end(), link->type) != passed.end()) return t;
    passed.push_back(t);
    t = link->type;
  }
}

std::vector<const Path::t*> list_of_memo(const Types::abbrev_memo* m) {
  std::vector<const Path::t*> paths;
  for (;;) {
    switch (m->kind) {
      case Types::Memo_empty::kind_v: return paths;
      case Types::Memo_entry::kind_v: {
        auto* e = as<Types::Memo_entry>(m);
        paths.push_back(e->path);
        m = e->rest;
        break;
      }
      case Types::Memo_link::kind_v: m = as<Types::Memo_link>(m)->cell->contents; break;
    }
  }
}

void print_name(Format::formatter& ppf, const std::optional<std::string_view>& name) {
  if (!name) return Format::pp_print_string(ppf, "None");
  Format::fprintf(ppf, "\"%s\"", *name);
}

namespace {

std::optional<std::string_view> name_view(const std::optional<interned_string>& n) {
  if (!n) return std::nullopt;
  return n->view();
}

// An object's or a row's name: (path, arguments).
void raw_abbrev_name(Format::formatter& ppf, const Types::abbrev_name& n) {
  Format::fprintf(ppf, "Some(@,%a,@,%a)", path, n.path, raw_type_list, n.args);
}

void raw_row(Format::formatter& ppf, const Types::row_desc* row) {
  row = Types::row_repr(row);
  auto field = [](Format::formatter& f, const std::pair<interned_string, const Types::row_field*>& lf) {
    Format::fprintf(f, "@[%s,@ %a@]", lf.first.view(), raw_field, lf.second);
  };
  auto fields = [&](Format::formatter& f, const Types::row_desc* r) {
    raw_list(field, f, r->row_fields);
  };
  auto name = [&](Format::formatter& f) {
    if (!row->row_name) return Format::pp_print_string(f, "None");
    raw_abbrev_name(f, **row->row_name);
  };
  Format::fprintf(ppf, "@[<hov1>{@[%s@,%a;@]@ @[%s@,%a;@]@ %s%B;@ %s%a;@ @[<1>%s%t@]}@]",
                  "row_fields=", fields, row, "row_more=", raw_type, row->row_more,
                  "row_closed=", row->row_closed, "row_fixed=", raw_row_fixed, row->row_fixed,
                  "row_name=", name);
}

}  // namespace

void raw_type_list(Format::formatter& ppf, const arena_list<Types::type_expr*>& ts) {
  raw_list(raw_type, ppf, ts);
}

void raw_type(Format::formatter& ppf, Types::type_expr* ty) {
  // The fields of an object in a loop: each opens its boxes, the end of the chain is dumped,
  // then the boxes of the fields close, as the dump of each field's rest inside it would.
  size_t open_fields = 0;
  for (;;) {
    check_stack();
    Types::type_expr* n = safe_repr({}, ty);
    if (std::find(raw_seen.begin(), raw_seen.end(), n) != raw_seen.end()) {
      Format::fprintf(ppf, "{id=%d}", n->id);
      break;
    }
    raw_seen.push_back(n);  // only membership counts
    const auto* f = dyn_as<Types::Tfield>(n->desc);
    if (!f) {
      Format::fprintf(ppf, "@[<1>{id=%d;level=%d;scope=%d;desc=@,%a}@]", n->id, n->level, n->scope,
                      raw_type_desc, *n->desc);
      break;
    }
    Format::fprintf(ppf, "@[<1>{id=%d;level=%d;scope=%d;desc=@,", n->id, n->level, n->scope);
    Format::fprintf(ppf, "@[<hov1>Tfield(@,%s,@,%s,@,%a,@;<0 -1>", f->name.view(),
                    string_of_field_kind(f->kind), raw_type, f->type);
    ++open_fields;
    ty = f->rest;
  }
  for (; open_fields > 0; --open_fields) Format::fprintf(ppf, ")@]}@]");
}

void raw_type_expr(Format::formatter& ppf, Types::type_expr* t) {
  raw_seen.clear();
  raw_type(ppf, t);
  raw_seen.clear();
}

void raw_type_desc(Format::formatter& ppf, const Types::type_desc& d) {
  using namespace Types;
  switch (d.kind) {
    case Tnil::kind_v: return Format::pp_print_string(ppf, "Tnil");
    case Tvar::kind_v:
      return Format::fprintf(ppf, "Tvar %a", print_name, name_view(as<Tvar>(d).name));
    case Tarrow::kind_v: {
      const auto& a = as<Tarrow>(d);
      return Format::fprintf(ppf,
                             "@[<hov1>Tarrow("
                             "\""
                             "%s"
                             "\""
                             ",@,%a,@,%a,@,%s)@]",
                             string_of_label(a.label), raw_type, a.arg, raw_type, a.res,
                             is_commu_ok(a.commu) ? "Cok" : "Cunknown");
    }
    case Ttuple::kind_v:
      return Format::fprintf(ppf, "@[<1>Ttuple@,%a@]", raw_type_list, as<Ttuple>(d).types);
    case Tconstr::kind_v: {
      const auto& c = as<Tconstr>(d);
      auto memo = [](Format::formatter& f, const std::vector<const Path::t*>& ps) {
        raw_list(path, f, ps);
      };
      return Format::fprintf(ppf, "@[<hov1>Tconstr(@,%a,@,%a,@,%a)@]", path, c.path,
                             raw_type_list, c.args, memo, list_of_memo(c.abbrev->contents));
    }
    case Tobject::kind_v: {
      const auto& o = as<Tobject>(d);
      auto name = [&](Format::formatter& f) {
        if (!o.name->contents) return Format::pp_print_string(f, " None");
        Format::fprintf(f, "(%a)", raw_abbrev_name, **o.name->contents);
      };
      return Format::fprintf(ppf, "@[<hov1>Tobject(@,%a,@,@[<1>ref%t@])@]", raw_type, o.fields,
                             name);
    }
    case Tfield::kind_v: {
      const auto& f = as<Tfield>(d);
      return Format::fprintf(ppf, "@[<hov1>Tfield(@,%s,@,%s,@,%a,@;<0 -1>%a)@]", f.name.view(),
                             string_of_field_kind(f.kind), raw_type, f.type, raw_type, f.rest);
    }
    case Tlink::kind_v:
      return Format::fprintf(ppf, "@[<1>Tlink@,%a@]", raw_type, as<Tlink>(d).type);
    case Tsubst::kind_v: {
      const auto& s = as<Tsubst>(d);
      if (!s.other) return Format::fprintf(ppf, "@[<1>Tsubst@,(%a,None)@]", raw_type, s.type);
      return Format::fprintf(ppf, "@[<1>Tsubst@,(%a,@ Some%a)@]", raw_type, s.type, raw_type,
                             *s.other);
    }
    case Tvariant::kind_v: return raw_row(ppf, as<Tvariant>(d).row);
    case Tunivar::kind_v:
      return Format::fprintf(ppf, "Tunivar %a", print_name, name_view(as<Tunivar>(d).name));
    case Tpoly::kind_v: {
      const auto& p = as<Tpoly>(d);
      return Format::fprintf(ppf, "@[<hov1>Tpoly(@,%a,@,%a)@]", raw_type, p.body, raw_type_list,
                             p.univars);
    }
    case Tpackage::kind_v: {
      const auto& p = as<Tpackage>(d);
      std::vector<Types::type_expr*> types;
      for (const auto& [_, t] : p.constraints) types.push_back(t);
      auto list = [](Format::formatter& f, const std::vector<Types::type_expr*>& ts) {
        raw_list(raw_type, f, ts);
      };
      return Format::fprintf(ppf, "@[<hov1>Tpackage(@,%a@,%a)@]", path, p.path, list, types);
    }
  }
}

void raw_row_fixed(Format::formatter& ppf,
                   std::optional<const Types::fixed_explanation*> fixed) {
  if (!fixed) return Format::pp_print_string(ppf, "None");
  const Types::fixed_explanation* f = *fixed;
  switch (f->kind) {
    case Types::Fixed_private::kind_v: return Format::pp_print_string(ppf, "Some Fixed_private");
    case Types::Rigid::kind_v: return Format::pp_print_string(ppf, "Some Rigid");
    case Types::Univar::kind_v:
      return Format::fprintf(ppf, "Some(Univar(%a))", raw_type, as<Types::Univar>(f)->type);
    case Types::Reified::kind_v:
      return Format::fprintf(ppf, "Some(Reified(%a))", path, as<Types::Reified>(f)->path);
  }
}

void raw_field(Format::formatter& ppf, const Types::row_field* f) {
  Types::match_row_field(
      [&](std::optional<Types::type_expr*> t) {
        if (!t) return Format::pp_print_string(ppf, "RFpresent None");
        Format::fprintf(ppf, "@[<1>RFpresent(Some@,%a)@]", raw_type, *t);
      },
      [&] { Format::pp_print_string(ppf, "RFabsent"); },
      [&](bool c, const arena_list<Types::type_expr*>& ts, bool m,
          std::optional<const Types::row_field*> ext) {
        auto extension = [&](Format::formatter& g) {
          if (!ext) return Format::pp_print_string(g, " RFnone");
          Format::fprintf(g, "@,@[<1>(%a)@]", raw_field, *ext);
        };
        Format::fprintf(ppf, "@[<hov1>RFeither(%B,@,%a,@,%B,@,@[<1>ref%t@])@]", c, raw_type_list,
                        ts, m, extension);
      },
      f);
}

std::string string_of_field_kind(const Types::field_kind* k) {
  switch (Types::field_kind_repr(k)) {
    case Types::field_kind_view::Fprivate: return "Fprivate";
    case Types::field_kind_view::Fpublic: return "Fpublic";
    case Types::field_kind_view::Fabsent: return "Fabsent";
  }
  return "";
}

std::string string_of_label(const Asttypes::arg_label* l) {
  switch (l->kind) {
    case Asttypes::Nolabel::kind_v: return "";
    case Asttypes::Labelled::kind_v: return as<Asttypes::Labelled>(l)->name.str();
    case Asttypes::Optional::kind_v: return "?" + as<Asttypes::Optional>(l)->name.str();
  }
  return "";
}

Outcometree::out_rec_status tree_of_rec(Types::rec_status r) {
  switch (r) {
    case Types::rec_status::Rec_not: return Outcometree::out_rec_status::Ogroup_single;
    case Types::rec_status::Rec_first: return Outcometree::out_rec_status::Ogroup_first;
    case Types::rec_status::Rec_next: return Outcometree::out_rec_status::Ogroup_next;
  }
  return Outcometree::out_rec_status::Ogroup_single;
}

}  // namespace tavik::Printtyp
