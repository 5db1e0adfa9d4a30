/*
 * Interprets attributes and the error extension directly from the parse tree. Small readers turn a
 * payload into a string, or a kind with a message, and give an empty result for other shapes; the
 * caller then decides whether that means no alert, an empty message or a warning. Declared alerts
 * are gathered in a list, merged by kind into a map, and then emitted or compared. Separately,
 * warning_scope saves the current warning state, applies the attributes, runs the work and
 * restores the state.
 */
#include "tavik/parsing/builtin_attributes.h"

#include <span>
#include <vector>

#include "tavik/utils/arg.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik::Builtin_attributes {

using namespace Parsetree;

namespace {

constexpr std::string_view prefix = "tavik.";

// Whether the name as written is `bare` or `bare` behind the prefix.
bool is_builtin(std::string_view written, std::string_view bare) {
  // The prefix is removed once only, so `tavik.tavik.alert` becomes `tavik.alert` and does not
  // match `alert`.
  if (written.starts_with(prefix)) written.remove_prefix(prefix.size());
  return written == bare;
}

bool check(std::string_view bare, const attribute* a) { return is_builtin(a->attr_name.txt, bare); }

bool has_attribute(const attributes& attrs, std::string_view bare) {
  for (const attribute* a : attrs)
    if (check(bare, a)) return true;
  return false;
}

std::optional<std::string_view> string_of_cst(const constant* c) {
  // The view borrows the text held by the tree, as do the results of the readers built on this
  // one; they must not outlive it.
  if (auto* s = dyn_as<PConst_string>(c)) return s->text.view();
  return std::nullopt;
}

// The expression of a payload that is one evaluated expression.
const expression* single_expression(const payload* p) {
  auto* str = dyn_as<Payload_structure>(p);
  // The size test also protects items[0]: an empty payload or one of several items gives null.
  if (!str || str->items.size() != 1) return nullptr;
  auto* eval = dyn_as<Pstr_eval>(str->items[0]->pstr_desc);
  return eval ? eval->exp : nullptr;
}

std::optional<std::string_view> string_of_expression(const expression* e) {
  if (auto* c = dyn_as<Pexp_constant>(e->pexp_desc)) return string_of_cst(c->value);
  return std::nullopt;
}

std::optional<std::string_view> string_of_payload(const payload* p) {
  const expression* e = single_expression(p);
  return e ? string_of_expression(e) : std::nullopt;
}

// A missing message and a payload that is not a single string both read as the empty string.
std::string_view string_of_opt_payload(const payload* p) { return string_of_payload(p).value_or(""); }

// The name of an identifier expression that is one plain name.
std::optional<std::string_view> simple_ident(const expression* e) {
  auto* id = dyn_as<Pexp_ident>(e->pexp_desc);
  if (!id) return std::nullopt;
  auto* simple = dyn_as<Longident::Lid_simple>(id->lid.txt);
  if (!simple) return std::nullopt;
  return simple->name.view();
}

// [@alert kind] or [@alert kind "message"].
std::optional<std::pair<std::string_view, std::string_view>> kind_and_message(const payload* p) {
  const expression* e = single_expression(p);
  if (!e) return std::nullopt;
  // A bare identifier is a kind without a message. `kind "message"` parses as the application of
  // an identifier to one argument, which is why the rest takes an application apart.
  if (auto kind = simple_ident(e)) return std::pair{*kind, std::string_view()};
  auto* app = dyn_as<Pexp_apply>(e->pexp_desc);
  if (!app || app->args.size() != 1) return std::nullopt;
  auto kind = simple_ident(app->fn);
  auto [label, arg] = app->args[0];
  // The argument must be unlabelled: `kind ~x:"message"` is not accepted.
  if (!kind || label->kind != Asttypes::Nolabel::kind_v) return std::nullopt;
  if (auto message = string_of_expression(arg)) return std::pair{*kind, *message};
  return std::nullopt;
}

std::string cat(std::string_view a, std::string_view b) {
  std::string out(a);
  // An empty second part adds no newline: `f` with an empty text stays `f`, while `f` with `use g`
  // becomes two lines.
  if (!b.empty()) (out += '\n') += b;
  return out;
}

struct alert {
  const attribute* attr;
  std::string_view kind;
  std::string_view message;
};

std::optional<alert> alert_attr(const attribute* a) {
  // A deprecated attribute yields an alert whatever its payload, whereas an alert attribute with
  // an unreadable one yields none. That also leaves out `[@alert "..."]`, whose string is a
  // setting for warning_attribute and declares nothing.
  if (check("deprecated", a)) return alert{a, "deprecated", string_of_opt_payload(a->attr_payload)};
  if (check("alert", a))
    if (auto km = kind_and_message(a->attr_payload)) return alert{a, km->first, km->second};
  return std::nullopt;
}

std::vector<alert> alert_attrs(std::span<const attribute* const> attrs) {
  std::vector<alert> out;
  for (const attribute* a : attrs)
    if (auto al = alert_attr(a)) out.push_back(*al);
  return out;
}

std::optional<std::string_view> deprecated_mutable_of_attrs(const attributes& attrs) {
  // The first match decides; later ones are not consulted.
  for (const attribute* a : attrs)
    if (check("deprecated_mutable", a)) return string_of_opt_payload(a->attr_payload);
  return std::nullopt;
}

// The attributes of the floating-attribute items that open a signature or structure.
template <class Attribute_item, class Items>
std::vector<const attribute*> leading_attributes(const Items& items, auto desc) {
  std::vector<const attribute*> out;
  for (const auto* item : items) {
    auto* a = dyn_as<Attribute_item>(desc(item));
    // The first item of another sort ends the run, so floating attributes further down do not
    // count for the whole signature or structure.
    if (!a) break;
    out.push_back(a->attr);
  }
  return out;
}

alerts alerts_of_list(const std::vector<alert>& found) {
  alerts out;
  for (const alert& a : found) {
    std::string kind(a.kind);
    const std::string* old = out.find_opt(kind);
    // Empty messages leave no blank lines. For one kind with the messages empty, `a`, empty, `b`,
    // the entry goes from empty to `a`, stays `a`, and ends as `a` and `b` on two lines.
    out = out.add(kind, old && !old->empty() ? cat(*old, a.message) : std::string(a.message));
  }
  return out;
}

void warn_payload(const Location::t& loc, std::string_view name, std::string explanation) {
  Location::prerr_warning(
      loc, Warnings::Attribute_payload{.attribute = std::string(name), .message = std::move(explanation)});
}

bool is_error_name(std::string_view name) { return is_builtin(name, "error"); }

Location::text_printer flowing_text(std::string_view text) {
  // The closure owns a copy of the text, so the printer can run after the viewed string is gone.
  return [text = std::string(text)](Format::formatter& ppf) { Format::pp_print_text(ppf, text); };
}

Location::msg submessage_from(const Location::t& main_loc, std::string_view main_name,
                              const structure_item* item) {
  // An item that is no extension is reported at the main extension's location; an extension, valid
  // or not, at its own name.
  if (auto* ext = dyn_as<Pstr_extension>(item->pstr_desc)) {
    const auto& [name, payload] = ext->ext;
    if (!is_error_name(name.txt))
      return Location::msgf(name.loc, "Uninterpreted extension '%s'.", name.txt.str());
    if (auto text = string_of_payload(payload)) return {flowing_text(*text), name.loc};
    return Location::msgf(name.loc, "Invalid syntax for sub-message of extension '%s'.",
                          std::string(main_name));
  }
  return Location::msgf(main_loc, "Invalid syntax for sub-message of extension '%s'.",
                        std::string(main_name));
}

}  // namespace

alerts alerts_of_attrs(const attributes& attrs) { return alerts_of_list(alert_attrs(attrs)); }

alerts alerts_of_sig(const signature& sg) {
  auto attrs = leading_attributes<Psig_attribute>(sg, [](auto* i) { return i->psig_desc; });
  return alerts_of_list(alert_attrs(attrs));
}

alerts alerts_of_str(const structure& str) {
  auto attrs = leading_attributes<Pstr_attribute>(str, [](auto* i) { return i->pstr_desc; });
  return alerts_of_list(alert_attrs(attrs));
}

void check_alerts(const Location::t& loc, const attributes& attrs, std::string_view name) {
  if (attrs.empty()) return;
  // Working from the merged map gives one alert per kind, with the messages of repeated attributes
  // joined beneath the item's name.
  alerts_of_attrs(attrs).iter([&](const std::string& kind, const std::string& message) {
    Location::alert(kind, loc, cat(name, message));
  });
}

void check_alerts_inclusion(const Location::t& def, const Location::t& use, const Location::t& loc,
                            const attributes& impl, const attributes& spec,
                            std::string_view name) {
  // Reading the attributes has no effect of its own: without any on the implementation side
  // there is nothing to report.
  if (impl.empty()) return;
  alerts declared = alerts_of_attrs(spec);
  alerts_of_attrs(impl).iter([&](const std::string& kind, const std::string& message) {
    // Only kinds are compared: a specification that declares the same kind with a different
    // message silences the alert.
    if (!declared.mem(kind)) Location::alert({.def = def, .use = use}, kind, loc, cat(name, message));
  });
}

void check_deprecated_mutable(const Location::t& loc, const attributes& attrs,
                              std::string_view name) {
  if (auto text = deprecated_mutable_of_attrs(attrs))
    Location::deprecated(loc, "mutating field " + cat(name, *text));
}

void check_deprecated_mutable_inclusion(const Location::t& def, const Location::t& use,
                                        const Location::t& loc, const attributes& impl,
                                        const attributes& spec, std::string_view name) {
  auto text = deprecated_mutable_of_attrs(impl);
  if (text && !deprecated_mutable_of_attrs(spec))
    Location::deprecated({.def = def, .use = use}, loc, "mutating field " + cat(name, *text));
}

void check_no_alert(const attributes& attrs) {
  // This walks the unmerged list, so two alerts of one kind each get a warning at their own
  // location.
  for (const alert& a : alert_attrs(attrs))
    Location::prerr_warning(a.attr->attr_loc,
                            Warnings::Misplaced_attribute{.attribute = a.attr->attr_name.txt.str()});
}

Location::report error_of_extension(const extension& ext) {
  const auto& [name, payload] = ext;
  const Location::t& loc = name.loc;
  if (!is_error_name(name.txt))
    return Location::errorf({.loc = loc}, "Uninterpreted extension '%s'.", name.txt.str());
  auto* str = dyn_as<Payload_structure>(payload);
  // Leaving here for an empty structure also makes items[0] below valid.
  if (str && str->items.empty()) throw Warnings::Errors();
  if (str) {
    auto* eval = dyn_as<Pstr_eval>(str->items[0]->pstr_desc);
    if (auto text = eval ? string_of_expression(eval->exp) : std::nullopt) {
      std::vector<Location::msg> sub;
      // Item 0 is the main message, so sub-messages start at 1; a payload of three items gives
      // two.
      for (size_t i = 1; i < str->items.size(); ++i)
        sub.push_back(submessage_from(loc, name.txt, str->items[i]));
      return Location::mkerror(loc, std::move(sub), flowing_text(*text));
    }
  }
  // Reached when the payload is not a structure or its first item is not a string constant.
  return Location::errorf({.loc = loc}, "Invalid syntax for extension '%s'.", name.txt.str());
}

void warning_attribute(warning_opts o, const attribute* a) {
  const Location::t& loc = a->attr_loc;
  std::string_view name = a->attr_name.txt;
  if (check("warning", a) || check("warnerror", a)) {
    auto spec = string_of_payload(a->attr_payload);
    if (!spec) return warn_payload(loc, name, "A single string literal is expected");
    // A malformed specification raises Arg::Bad, which becomes a warning on the attribute; other
    // exceptions pass through to the caller.
    try {
      if (auto notice = Warnings::parse_options(check("warnerror", a), *spec))
        Location::prerr_alert(loc, *notice);
    } catch (const Arg::Bad& e) {
      warn_payload(loc, name, e.text());
    }
  } else if (check("ppwarning", a)) {
    if (!o.ppwarning) return;
    if (auto text = string_of_payload(a->attr_payload)) {
      // string_of_payload succeeds only for a structure of exactly one item, so the cast and the
      // index hold. The warning is placed at that item, not at the whole attribute.
      const structure_item* item = as<Payload_structure>(a->attr_payload)->items[0];
      Location::prerr_warning(item->pstr_loc, Warnings::Preprocessor{.message = std::string(*text)});
    }
  } else if (check("alert", a)) {
    // A string payload changes the alert settings. The kind form changes no state and is only
    // validated here, since alert_attr is what collects it.
    if (auto spec = string_of_payload(a->attr_payload)) {
      try {
        Warnings::parse_alert_option(*spec);
      } catch (const Arg::Bad& e) {
        warn_payload(loc, name, e.text());
      }
    } else if (auto km = kind_and_message(a->attr_payload); !km) {
      warn_payload(loc, name, "Invalid payload");
    } else if (km->first == "all") {
      warn_payload(loc, name, "The alert name 'all' is reserved");
    }
  }
}

void detail::warning_scope(warning_opts o, const attributes& attrs, void (*work)(void*),
                           void* closure) {
  Warnings::state saved = Warnings::backup();
  try {
    // Applied inside the try, so an exception from an attribute also restores the state. The index
    // is unsigned and is tested before it is decremented: two attributes run as 1, 0, and an empty
    // list runs none.
    for (size_t i = attrs.size(); i-- > 0;) warning_attribute(o, attrs[i]);
    work(closure);
  } catch (...) {
    Warnings::restore(saved);
    // The exception goes on to the caller once the state is back.
    throw;
  }
  Warnings::restore(saved);
}

bool warn_on_literal_pattern(const attributes& attrs) {
  return has_attribute(attrs, "warn_on_literal_pattern");
}
bool explicit_arity(const attributes& attrs) { return has_attribute(attrs, "explicit_arity"); }
// Names are compared whole, so `immediate64` does not also set this flag.
bool immediate(const attributes& attrs) { return has_attribute(attrs, "immediate"); }
bool immediate64(const attributes& attrs) { return has_attribute(attrs, "immediate64"); }
bool has_unboxed(const attributes& attrs) { return has_attribute(attrs, "unboxed"); }
bool has_boxed(const attributes& attrs) { return has_attribute(attrs, "boxed"); }

}  // namespace tavik::Builtin_attributes
