/*
 * Turns semantic tags into escape sequences by replacing the marker functions of formatters. The
 * styles, the on/off switch and the saved formatter states are shared by the whole module; the
 * markers read the first two each time a tag is marked, so set_styles also acts on formatters
 * already set up. setup_formatters records the old states before changing them, and reset puts
 * them back.
 */
#include "tavik/utils/misc_color.h"

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/terminfo.h"

namespace tavik::Misc::Color {

namespace {

styles current = default_styles();
// Starts true, so a formatter given to set_color_tag_handling without setup_formatters emits
// escape sequences.
bool color_enabled = true;

// What setup_formatters replaced, so that reset can put it back.
struct replaced {
  Format::formatter* ppf;
  Format::formatter_stag_functions functions;
  bool mark_tags;
};
bool setup_done = false;
std::vector<replaced> before_setup;

// The result points into `current` or into the tag itself, so use it before either changes; null
// means that the tag belongs to the fall-back.
const std::vector<style>* find_style(const Format::stag& tag) {
  if (auto* s = dynamic_cast<const Format::String_tag*>(&tag)) {
    if (s->name == "error") return &current.error;
    if (s->name == "warning") return &current.warning;
    if (s->name == "loc") return &current.loc;
    return nullptr;
  }
  if (auto* s = dynamic_cast<const Style*>(&tag)) return &s->styles;
  return nullptr;
}

char code_of_color(color c) { return static_cast<char>('0' + c); }

}  // namespace

styles default_styles() {
  return {.error = {Bold, Foreground(Red)}, .warning = {Bold, Foreground(Magenta)}, .loc = {Bold}};
}

// {Bold, Foreground(Red)} gives ESC "[1;31m": "1" for Bold, the separator, then "3" and the digit
// '0' + 1.
std::string ansi_of_style_l(const std::vector<style>& l) {
  std::string s = "\x1b[";
  if (l.empty()) s += '0';
  for (size_t i = 0; i < l.size(); ++i) {
    if (i > 0) s += ';';
    switch (l[i].tag) {
      case style::Foreground: s += {'3', code_of_color(l[i].color)}; break;
      case style::Background: s += {'4', code_of_color(l[i].color)}; break;
      case style::Bold: s += '1'; break;
      case style::Reset: s += '0'; break;
    }
  }
  return s + 'm';
}

styles get_styles() { return current; }
void set_styles(styles s) { current = std::move(s); }

std::vector<style> style_of_tag(const Format::stag& tag) {
  if (const std::vector<style>* s = find_style(tag)) return *s;
  throw Not_found();
}

std::string mark_open_tag(const marker& fallback, const Format::stag& tag) {
  const std::vector<style>* s = find_style(tag);
  if (!s) return fallback(tag);
  return color_enabled ? ansi_of_style_l(*s) : std::string();
}

std::string mark_close_tag(const marker& fallback, const Format::stag& tag) {
  if (!find_style(tag)) return fallback(tag);
  return color_enabled ? ansi_of_style_l({Reset}) : std::string();
}

void set_color_tag_handling(Format::formatter& ppf) {
  Format::formatter_stag_functions fns = Format::pp_get_formatter_stag_functions(ppf);
  // The capture copies the old function before its slot is overwritten, so the fall-back is the
  // previous marker and not this one.
  fns.mark_open_stag = [open = fns.mark_open_stag](const Format::stag& t) {
    return mark_open_tag(open, t);
  };
  fns.mark_close_stag = [close = fns.mark_close_stag](const Format::stag& t) {
    return mark_close_tag(close, t);
  };
  Format::pp_set_mark_tags(ppf, true);
  Format::pp_set_formatter_stag_functions(ppf, std::move(fns));
}

bool should_enable_color() { return Terminfo::setup(std_err()) == Terminfo::status::Good_terminal; }

void setup_formatters(std::optional<setting> o) {
  if (setup_done) return;
  setup_done = true;
  Format::formatter* formatters[] = {&Format::std_formatter(), &Format::err_formatter(),
                                     &Format::str_formatter()};
  // Must precede the changes below, or reset would put back the colour handling instead of what it
  // replaced.
  for (Format::formatter* ppf : formatters)
    before_setup.push_back({ppf, Format::pp_get_formatter_stag_functions(*ppf),
                            Format::pp_get_mark_tags(*ppf)});
  Format::pp_set_mark_tags(Format::std_formatter(), true);
  for (Format::formatter* ppf : formatters) set_color_tag_handling(*ppf);
  switch (o.value_or(setting::Auto)) {
    case setting::Always: color_enabled = true; break;
    // The handlers stay installed: known tags then give empty text instead of reaching the
    // fall-back.
    case setting::Never: color_enabled = false; break;
    case setting::Auto: color_enabled = should_enable_color(); break;
  }
}

void reset() {
  for (const replaced& r : before_setup) {
    Format::pp_set_formatter_stag_functions(*r.ppf, r.functions);
    Format::pp_set_mark_tags(*r.ppf, r.mark_tags);
  }
  before_setup.clear();
  // Lets the next setup_formatters act again, recording the formatters afresh.
  setup_done = false;
  color_enabled = true;
  current = default_styles();
}

}  // namespace tavik::Misc::Color
