// Terminal colours for diagnostics, and the layouts of error reports.
//
// Diagnostics mark their parts with semantic tags of the pretty-printer ("error", "warning",
// "loc", or a `Style` tag holding explicit styles); once `setup_formatters` has run, the
// standard formatters turn those tags into ANSI (SGR) escape sequences when colours are on.
// A closing tag always resets every attribute, so a nested styled tag does not restore the
// outer style when it closes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavik/utils/format.h"

namespace tavik::Misc::Color {

// The eight colours, in SGR order: each is written as its digit.
enum color : unsigned char { Black, Red, Green, Yellow, Blue, Magenta, Cyan, White };

struct style {
  enum Tag : unsigned char {
    Foreground,  // "3" and the colour's digit
    Background,  // "4" and the colour's digit
    Bold,        // "1"
    Reset,       // "0"
  };
  Tag tag;
  Color::color color = Black;  // for Foreground and Background
  bool operator==(const style&) const = default;
};

inline constexpr style Foreground(color c) { return {style::Foreground, c}; }
inline constexpr style Background(color c) { return {style::Background, c}; }
inline constexpr style Bold{style::Bold};
inline constexpr style Reset{style::Reset};

// The styles of the three string tags.
struct styles {
  std::vector<style> error;
  std::vector<style> warning;
  std::vector<style> loc;
};

// error: bold red; warning: bold magenta; loc: bold.
styles default_styles();

// A semantic tag carrying its own styles (printed name "Misc.Color.Style").
class Style final : public Format::stag {
 public:
  explicit Style(std::vector<style> s) : styles(std::move(s)) {}
  std::vector<style> styles;
};

enum class setting { Auto, Always, Never };
inline constexpr setting default_setting = setting::Auto;

// ESC "[" the codes joined by ";" "m"; the empty list gives the sequence of Reset.
std::string ansi_of_style_l(const std::vector<style>& l);

styles get_styles();
void set_styles(styles s);

// The current styles of a string tag "error", "warning" or "loc", or a Style tag's own;
// Not_found for any other tag.
std::vector<style> style_of_tag(const Format::stag& tag);

using marker = std::function<std::string(const Format::stag&)>;

// For a tag that style_of_tag knows: its escape sequence (the Reset sequence when closing)
// while colours are on, the empty text while they are off. Any other tag goes to the fall-back.
std::string mark_open_tag(const marker& fallback, const Format::stag& tag);
std::string mark_close_tag(const marker& fallback, const Format::stag& tag);

// Wraps the formatter's marker functions with the two above (the replaced ones become the
// fall-backs) and turns marking of tags on.
void set_color_tag_handling(Format::formatter& ppf);

// TERM is set to something other than "" and "dumb", and standard error is a terminal.
bool should_enable_color();

// The first call turns tag marking on for standard output, installs the colour handling on the
// standard-output, standard-error and string formatters and decides whether colours are on:
// Always yes, Never no, Auto or nothing by should_enable_color. Later calls do nothing.
void setup_formatters(std::optional<setting> o = std::nullopt);

// Back to the state at start-up: default styles, colours on, and the formatters as they were
// before setup_formatters.
void reset();

}  // namespace tavik::Misc::Color

namespace tavik::Misc::Error_style {

// Contextual reports quote the source lines of their locations; Short ones do not.
enum class setting { Contextual, Short };
inline constexpr setting default_setting = setting::Contextual;

}  // namespace tavik::Misc::Error_style
