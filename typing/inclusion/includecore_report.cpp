/*
 * Turns mismatch values into English sentences written straight to a formatter. The value, type
 * and extension constructor reporters at the end are the entry points; each picks the alternative
 * held by its variant and hands nested mismatches to the helpers in the unnamed namespace. Record
 * and variant differences arrive as patches, lists of changes which report_patch lays out and
 * which pp_record_diff and pp_variant_diff word one by one. A constructor's mismatch may itself
 * hold a record patch, so these printers nest. The words for the two sides, and mostly the word
 * for the kind of declaration, are passed down unchanged and nothing is stored between calls.
 */
#include "tavik/typing/inclusion/includecore_report.h"

#include <functional>
#include <string>
#include <variant>

#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/misc_text.h"

namespace tavik::Includecore {

namespace {

// Works on its own copy, so the caller's word keeps its case for use later in the sentence. "the
// first" becomes "The first"; an empty word, or one that does not start with an ASCII lower-case
// letter, comes back as it was.
std::string capitalize(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// The word of the side at pos, and of the other side.
std::string_view choose(position pos, std::string_view first, std::string_view second) {
  return pos == position::At_first ? first : second;
}
// Called with the same pos as choose, it gives the word choose leaves out: for At_second with "the
// first" and "the second", choose gives "the second" and this gives "the first".
std::string_view choose_other(position pos, std::string_view first, std::string_view second) {
  return pos == position::At_first ? second : first;
}

// The printer keeps the pointer, not a copy of the characters, so s must live until the printer
// has run. The callers here pass string literals, which last for the whole program.
Printtyp::printer text(const char* s) {
  return [s](Format::formatter& ppf) { Format::pp_print_string(ppf, s); };
}

// The last alternative is taken with std::get and no test. An alternative added to
// primitive_mismatch without a branch here would end up there and throw std::bad_variant_access;
// the other reporters that end in std::get share this rule.
void report_primitive_mismatch(std::string_view first, std::string_view second,
                               Format::formatter& ppf, const primitive_mismatch& err) {
  if (std::holds_alternative<Different_names>(err)) {
    Format::fprintf(ppf, "The names of the primitives are not the same");
  } else if (std::holds_alternative<Different_arities>(err)) {
    Format::fprintf(ppf,
                    "The syntactic arities of these primitives were not the same.@ (They must "
                    "have the same number of arrows present in the source.)");
  } else if (const auto* n = std::get_if<Noalloc_only_at>(&err)) {
    // In a format string "@@" stands for one "@", so the four signs print as "[@@noalloc]". The
    // side at pos opens the sentence and is capitalised, while the other side keeps its case.
    Format::fprintf(ppf, "%s primitive is [@@@@noalloc] but %s is not",
                    capitalize(choose(n->pos, first, second)),
                    choose_other(n->pos, first, second));
  } else if (std::holds_alternative<Different_native_names>(err)) {
    Format::fprintf(ppf, "The native names of the primitives are not the same");
  } else if (std::holds_alternative<Different_result_repr>(err)) {
    Format::fprintf(ppf, "The two primitives' results have different representations");
  } else {
    // The index already counts from 1, so it is printed without adjustment, with its suffix joined
    // directly to the number.
    const int n = std::get<Different_argument_repr>(err).index;
    Format::fprintf(ppf, "The two primitives' %d%s arguments have different representations", n,
                    Misc::ordinal_suffix(n));
  }
}

// Shared by the mismatches that carry an equality error: fields, constructors, parameters,
// manifests, rows and object types. The two texts introduce the two types that the error trace
// holds, so the sides' words are not needed here.
void report_type_inequality(const Env::t* env, Format::formatter& ppf,
                            const Errortrace::equality_error& err) {
  Printtyp::report_equality_error(ppf, Printtyp::print_mode::Scheme_mode, env, err,
                                  text("The type"), text("is not equal to the type"));
}

// Builds one sentence from an article and a noun; Reveals_row_type gives "A private row type would
// be revealed."
void report_privacy_mismatch(Format::formatter& ppf, revealed_privacy p) {
  const char* article = "A private";
  // Each enumerator sets the noun in the switch, which has no default, so a compiler that checks
  // switches over enums can point out a new enumerator left without a case.
  const char* noun = "";
  switch (p) {
    case revealed_privacy::Reveals_abbreviation: noun = "type abbreviation"; break;
    // The only plural noun, so the article has to change as well: "Private variant constructor(s)
    // would be revealed."
    case revealed_privacy::Reveals_variant_constructors:
      article = "Private";
      noun = "variant constructor(s)";
      break;
    case revealed_privacy::Reveals_record_constructor: noun = "record constructor"; break;
    case revealed_privacy::Reveals_extensible_variant: noun = "extensible variant"; break;
    case revealed_privacy::Reveals_row_type: noun = "row type"; break;
  }
  Format::fprintf(ppf, "%s %s would be revealed.", article, noun);
}

// Gives the reason why two fields of the same name differ. It is printed at the end of the longer
// message of pp_record_diff, after both fields have been shown.
void report_label_mismatch(std::string_view first, std::string_view second, const Env::t* env,
                           Format::formatter& ppf, const field_mismatch& err) {
  if (const auto* t = std::get_if<Field_type_differs>(&err)) {
    report_type_inequality(env, ppf, t->error);
  } else {
    const position pos = std::get<Field_mutable_only_at>(err).pos;
    Format::fprintf(ppf, "%s is mutable and %s is not.", capitalize(choose(pos, first, second)),
                    choose_other(pos, first, second));
  }
}

// The position of a change in a patch of several, or nothing in a patch of one.
template <class Change>
using prefix_printer = std::function<void(Format::formatter&, const Change&)>;

// A patch of one change prints it without its position.
template <class Change, class Element>
void report_patch(const Element& pp_element, Format::formatter& ppf,
                  const std::vector<Change>& patch,
                  const prefix_printer<Change>& numbered) {
  // With a single change a number would tell the reader nothing. An empty patch does not come this
  // way: it goes on to the loop below and prints an empty box.
  if (patch.size() == 1) {
    // A printer that writes nothing, rather than a flag, lets pp_element use the same format
    // strings, each starting with "%a" for the prefix, in both cases.
    const prefix_printer<Change> none = [](Format::formatter&, const Change&) {};
    Format::fprintf(
        ppf, "@[<hv>%a@]",
        [&](Format::formatter& f, const Change& c) { pp_element(f, none, c); }, patch.front());
    return;
  }
  // The numbered printer is given the change itself, so a position comes from the change and not
  // from the loop index.
  auto changes = [&](Format::formatter& f, const std::vector<Change>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      // The break is written before each change but the first, so none trails the last one. In the
      // enclosing "hv" box these breaks either all stay on one line or all become new lines.
      if (i > 0) Format::fprintf(f, "@,");
      pp_element(f, numbered, p[i]);
    }
  };
  Format::fprintf(ppf, "@[<hv>%a@]", changes, patch);
}

void report_record_mismatch(std::string_view first, std::string_view second,
                            std::string_view decl, const Env::t* env, Format::formatter& ppf,
                            const record_mismatch& err);

// Words one change of a field list. In the messages "got" belongs to the first declaration and
// "expected" to the second, and each branch starts by handing the change to prefix, which may
// print its position or nothing.
void pp_record_diff(std::string_view first, std::string_view second, std::string_view decl,
                    const Env::t* env, Format::formatter& ppf,
                    const prefix_printer<record_change>& prefix, const record_change& c) {
  if (const auto* m = std::get_if<Record_diff::Keyed_mismatch>(&c)) {
    if (const auto* n = std::get_if<Record_diff::Name_differs>(&m->m)) {
      Format::fprintf(ppf, "%aFields have different names, %s and %s.", prefix, c, n->got,
                      n->expected);
    } else {
      // The names agree here, so the whole fields are shown one under the other, followed by the
      // reason.
      const auto& t = std::get<Record_diff::Type_differs>(m->m);
      // "@;<1 2>" is one space if the box fits on a line, or a new line indented by 2 if it does
      // not, which sets the two fields off from the sentence around them.
      Format::fprintf(
          ppf, "@[<hv>%aFields do not match:@;<1 2>%a@ is not the same as:@;<1 2>%a@ %a@]",
          prefix, c, Printtyp::label, t.got, Printtyp::label, t.expected,
          [&](Format::formatter& f, const field_mismatch& r) {
            // "%a" passes on just the formatter and the value, so the closure has to bring the
            // sides' words and the environment.
            report_label_mismatch(first, second, env, f, r);
          },
          t.reason);
    }
  } else if (const auto* s = std::get_if<Record_diff::Keyed_swap>(&c)) {
    Format::fprintf(ppf, "%aFields %s and %s have been swapped.", prefix, c, s->first_key,
                    s->second_key);
  } else if (const auto* v = std::get_if<Record_diff::Keyed_move>(&c)) {
    // The move is told from the required place to the offered one: with expected 3 and got 1 it
    // reads "moved from position 3 to 1".
    Format::fprintf(ppf, "@[<2>%aField %s has been moved@ from@ position %d@ to %d.@]", prefix, c,
                    v->key, v->expected, v->got);
  } else if (const auto* i = std::get_if<Record_diff::Keyed_insert>(&c)) {
    // An insertion is what the first declaration would need to become the second, so the field
    // exists only in the second and is reported as missing in the first.
    Format::fprintf(ppf, "%aA field, %s, is missing in %s %s.", prefix, c,
                    i->item->ld_id->name.view(), first, decl);
  } else {
    // A deletion is the reverse: the field exists only in the first declaration. Both messages
    // therefore name the first side.
    const auto& d = std::get<Record_diff::Keyed_delete>(c);
    Format::fprintf(ppf, "%aAn extra field, %s, is provided in %s %s.", prefix, c,
                    d.item->ld_id->name.view(), first, decl);
  }
}

// Serves plain records and the inline records of constructors alike; decl is what tells the reader
// which kind of declaration the fields belong to.
void report_record_patch(std::string_view first, std::string_view second, std::string_view decl,
                         const Env::t* env, Format::formatter& ppf, const record_patch& patch) {
  // Because the change type is given explicitly, Record_diff::prefix is converted to a
  // prefix_printer instead of taking part in template deduction.
  report_patch<record_change>(
      [&](Format::formatter& f, const prefix_printer<record_change>& prefix,
          const record_change& c) { pp_record_diff(first, second, decl, env, f, prefix, c); },
      ppf, patch, Record_diff::prefix);
}

void report_record_mismatch(std::string_view first, std::string_view second,
                            std::string_view decl, const Env::t* env, Format::formatter& ppf,
                            const record_mismatch& err) {
  if (const auto* l = std::get_if<Field_list_differs>(&err)) {
    report_record_patch(first, second, decl, env, ppf, l->patch);
  } else {
    // The sentence names just the side with the float representation; that the other side lacks it
    // follows from the opening words.
    const position pos = std::get<Float_record_only_at>(err).pos;
    Format::fprintf(ppf, "@[<hv>Their internal representations differ:@ %s %s %s.@]",
                    choose(pos, first, second), decl, "uses unboxed float representation");
  }
}

// Used for the constructors of a variant and for extension constructors, whose printed
// declarations come from the caller. This adds only the reason at the end.
void report_constructor_mismatch(std::string_view first, std::string_view second,
                                 std::string_view decl, const Env::t* env,
                                 Format::formatter& ppf, const constructor_mismatch& err) {
  if (std::holds_alternative<Constructor_arity_differs>(err)) {
    Format::fprintf(ppf, "They have different arities.");
  } else if (const auto* t = std::get_if<Constructor_type_differs>(&err)) {
    report_type_inequality(env, ppf, t->error);
  } else if (const auto* r = std::get_if<Inline_record_differs>(&err)) {
    // The patch lists the fields of the inline record, so a message about a constructor can
    // contain a complete numbered list of field changes.
    report_record_patch(first, second, decl, env, ppf, r->patch);
  } else if (const auto* i = std::get_if<Inline_record_only_at>(&err)) {
    Format::fprintf(ppf, "%s uses inline records and %s doesn't.",
                    capitalize(choose(i->pos, first, second)),
                    choose_other(i->pos, first, second));
  } else {
    const position pos = std::get<Return_type_only_at>(err).pos;
    Format::fprintf(ppf, "%s has explicit return type and %s doesn't.",
                    capitalize(choose(pos, first, second)), choose_other(pos, first, second));
  }
}

// Follows pp_record_diff branch by branch, with the same meaning of got, expected, insertion and
// deletion. A change to the wording or layout of one usually belongs in the other too.
void pp_variant_diff(std::string_view first, std::string_view second, std::string_view decl,
                     const Env::t* env, Format::formatter& ppf,
                     const prefix_printer<variant_change>& prefix, const variant_change& c) {
  if (const auto* m = std::get_if<Variant_diff::Keyed_mismatch>(&c)) {
    if (const auto* n = std::get_if<Variant_diff::Name_differs>(&m->m)) {
      Format::fprintf(ppf, "%aConstructors have different names, %s and %s.", prefix, c, n->got,
                      n->expected);
    } else {
      const auto& t = std::get<Variant_diff::Type_differs>(m->m);
      Format::fprintf(
          ppf, "@[<hv>%aConstructors do not match:@;<1 2>%a@ is not the same as:@;<1 2>%a@ %a@]",
          prefix, c, Printtyp::constructor, t.got, Printtyp::constructor, t.expected,
          [&](Format::formatter& f, const constructor_mismatch& r) {
            // decl is passed on here, unlike for fields, because the reason may be an inline
            // record patch, whose messages name the kind of declaration.
            report_constructor_mismatch(first, second, decl, env, f, r);
          },
          t.reason);
    }
  } else if (const auto* s = std::get_if<Variant_diff::Keyed_swap>(&c)) {
    Format::fprintf(ppf, "%aConstructors %s and %s have been swapped.", prefix, c, s->first_key,
                    s->second_key);
  } else if (const auto* v = std::get_if<Variant_diff::Keyed_move>(&c)) {
    Format::fprintf(ppf, "@[<2>%aConstructor %s has been moved@ from@ position %d@ to %d.@]",
                    prefix, c, v->key, v->expected, v->got);
  } else if (const auto* i = std::get_if<Variant_diff::Keyed_insert>(&c)) {
    Format::fprintf(ppf, "%aA constructor, %s, is missing in %s %s.", prefix, c,
                    i->item->cd_id->name.view(), first, decl);
  } else {
    const auto& d = std::get<Variant_diff::Keyed_delete>(c);
    Format::fprintf(ppf, "%aAn extra constructor, %s, is provided in %s %s.", prefix, c,
                    d.item->cd_id->name.view(), first, decl);
  }
}

void report_private_variant_mismatch(std::string_view first, std::string_view second,
                                     std::string_view decl, const Env::t* env,
                                     Format::formatter& ppf, const private_variant_mismatch& err) {
  // This sentence starts with the second side, as the closed row is the second one, so here it is
  // second that gets the capital.
  if (std::holds_alternative<Only_second_closed>(err)) {
    Format::fprintf(ppf, "%s is private and closed, but %s is not closed", capitalize(second),
                    first);
  } else if (const auto* t = std::get_if<Tag_only_at>(&err)) {
    Format::fprintf(ppf, "The constructor %s is only present in %s %s.", t->tag,
                    choose(t->pos, first, second), decl);
  } else if (const auto* p = std::get_if<Tag_presence_differs>(&err)) {
    // The roles are fixed by the mismatch itself: the tag is certain in the second row and only
    // possible in the first, so there is no position to choose by.
    Format::fprintf(ppf, "The tag `%s is present in the %s %s,@ but might not be in the %s",
                    p->tag, second, decl, first);
  } else if (const auto* d = std::get_if<Tag_types_differ>(&err)) {
    Format::fprintf(ppf, "Types for tag `%s are incompatible", d->tag);
  } else {
    report_type_inequality(env, ppf, std::get<Row_types_differ>(err).error);
  }
}

// Takes no words for the sides, since its own sentence says "the implementation" and the type
// error brings its own texts.
void report_private_object_mismatch(const Env::t* env, Format::formatter& ppf,
                                    const private_object_mismatch& err) {
  if (const auto* m = std::get_if<Method_missing>(&err))
    Format::fprintf(ppf, "The implementation is missing the method %s", m->name);
  else
    report_type_inequality(env, ppf, std::get<Object_types_differ>(err).error);
}

}  // namespace

// Reports why a value does not fit. The words for the sides are used only when both values are
// primitives that differ.
void report_value_mismatch(std::string_view first, std::string_view second, const Env::t* env,
                           Format::formatter& ppf, const value_mismatch& err) {
  Format::fprintf(ppf, "@ ");
  if (std::holds_alternative<Implementation_not_primitive>(err)) {
    Format::fprintf(ppf, "The implementation is not a primitive.");
  } else if (const auto* p = std::get_if<Primitive_differs>(&err)) {
    report_primitive_mismatch(first, second, ppf, p->mismatch);
  } else {
    // A value may have a more general type than the one required, so this error comes from a
    // generality test and not from equality. Hence "is not compatible with" instead of "is not
    // equal to".
    Printtyp::report_moregen_error(ppf, Printtyp::print_mode::Scheme_mode, env,
                                   std::get<Value_type_differs>(err).error, text("The type"),
                                   text("is not compatible with the type"));
  }
}

// Picks the reporter for a type declaration's mismatch. Simple alternatives are worded on the
// spot; those with a payload go to the helper for that payload.
void report_type_mismatch(std::string_view first, std::string_view second, std::string_view decl,
                          const Env::t* env, Format::formatter& ppf, const type_mismatch& err) {
  Format::fprintf(ppf, "@ ");
  if (std::holds_alternative<Arity_differs>(err)) {
    Format::fprintf(ppf, "They have different arities.");
  } else if (std::holds_alternative<Kind_differs>(err)) {
    Format::fprintf(ppf, "Their kinds differ.");
  } else if (std::holds_alternative<Variance_differs>(err)) {
    Format::fprintf(ppf, "Their variances do not agree.");
  } else if (const auto* p = std::get_if<Privacy_revealed>(&err)) {
    report_privacy_mismatch(ppf, p->privacy);
  } else if (const auto* d = std::get_if<Parameters_differ>(&err)) {
    // The optional break separates this heading from the type error that follows, which says which
    // types differ.
    Format::fprintf(ppf, "Their parameters differ@,");
    report_type_inequality(env, ppf, d->error);
  } else if (const auto* m = std::get_if<Manifest_differs>(&err)) {
    report_type_inequality(env, ppf, m->error);
  } else if (const auto* v = std::get_if<Private_variant_differs>(&err)) {
    report_private_variant_mismatch(first, second, decl, env, ppf, v->mismatch);
  } else if (const auto* o = std::get_if<Private_object_differs>(&err)) {
    report_private_object_mismatch(env, ppf, o->mismatch);
  } else if (const auto* r = std::get_if<Record_differs>(&err)) {
    report_record_mismatch(first, second, decl, env, ppf, r->mismatch);
  } else if (const auto* vd = std::get_if<Variant_differs>(&err)) {
    // A variant mismatch holds nothing but a patch, so it goes straight to report_patch; a record
    // mismatch has a second form, for float records, and therefore a reporter of its own.
    report_patch<variant_change>(
        [&](Format::formatter& f, const prefix_printer<variant_change>& prefix,
            const variant_change& c) { pp_variant_diff(first, second, decl, env, f, prefix, c); },
        ppf, vd->patch, Variant_diff::prefix);
  } else if (const auto* u = std::get_if<Unboxed_only_at>(&err)) {
    Format::fprintf(ppf, "Their internal representations differ:@ %s %s %s.",
                    choose(u->pos, first, second), decl, "uses unboxed representation");
  } else {
    // Both sentences are about the first declaration alone: it is the one offered that fails to be
    // as immediate as required.
    switch (std::get<Immediacy_violated>(err).violation) {
      case Type_immediacy::Violation::t::Not_always_immediate:
        Format::fprintf(ppf, "%s is not an immediate type.", capitalize(first));
        break;
      case Type_immediacy::Violation::t::Not_always_immediate_on_64bits:
        Format::fprintf(ppf, "%s is not a type that is always immediate on 64 bit platforms.",
                        capitalize(first));
        break;
    }
  }
}

// Reports on one extension constructor. A privacy mismatch has no declarations to show, so it is a
// single sentence and returns early.
void report_extension_constructor_mismatch(std::string_view first, std::string_view second,
                                           std::string_view decl, const Env::t* env,
                                           Format::formatter& ppf,
                                           const extension_constructor_mismatch& err) {
  if (std::holds_alternative<Extension_privacy_revealed>(err)) {
    Format::fprintf(ppf, "Private extension constructor(s) would be revealed.");
    return;
  }
  const auto& d = std::get<Extension_differs>(err);
  // Both constructors are printed under the same identifier, d.id, so that the reader sees only
  // the differences in their declarations.
  auto ext = [&d](Format::formatter& f, const Types::extension_constructor* e) {
    Printtyp::extension_only_constructor(d.id, f, e);
  };
  auto mismatch = [&](Format::formatter& f, const constructor_mismatch& m) {
    report_constructor_mismatch(first, second, decl, env, f, m);
  };
  Format::fprintf(
      ppf, "@[<hv>Constructors do not match:@;<1 2>%a@ is not the same as:@;<1 2>%a@ %a@]", ext,
      d.ext1, ext, d.ext2, mismatch, d.mismatch);
}

}  // namespace tavik::Includecore
