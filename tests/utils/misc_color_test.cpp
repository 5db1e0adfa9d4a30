#include "tavik/utils/misc_color.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/terminfo.h"

namespace tavik {
namespace {

namespace Color = Misc::Color;
using Color::style;

TEST(Color, EscapeSequences) {
  struct {
    std::vector<style> styles;
    std::string ansi;
  } cases[] = {
      {{Color::Bold, Color::Foreground(Color::Red), Color::Background(Color::White)},
       "\x1b[1;31;47m"},
      {{}, "\x1b[0m"},
      {{Color::Reset}, "\x1b[0m"},
      {{Color::Foreground(Color::Black), Color::Background(Color::Cyan)}, "\x1b[30;46m"},
      {{Color::Foreground(Color::Green), Color::Foreground(Color::Yellow),
        Color::Foreground(Color::Blue), Color::Foreground(Color::Magenta)},
       "\x1b[32;33;34;35m"},
  };
  for (const auto& c : cases) EXPECT_EQ(Color::ansi_of_style_l(c.styles), c.ansi);
}

class ColorTest : public test::Fresh_state {
 protected:
  // fmt printed on a string formatter with the colour handling installed.
  std::string styled(Format::format_string<> fmt) {
    std::string out;
    Format::formatter ppf(out);
    Color::set_color_tag_handling(ppf);
    Format::fprintf(ppf, fmt);
    Format::pp_print_flush(ppf);
    return out;
  }
};

TEST_F(ColorTest, TagsBecomeEscapes) {
  EXPECT_EQ(styled("@{<error>e@}"), "\x1b[1;31me\x1b[0m");
  EXPECT_EQ(styled("@{<warning>w@}"), "\x1b[1;35mw\x1b[0m");
  EXPECT_EQ(styled("@{<loc>l@}"), "\x1b[1ml\x1b[0m");
  // A close always resets everything: the outer style is not restored.
  EXPECT_EQ(styled("@{<error>a@{<loc>b@}c@}"), "\x1b[1;31ma\x1b[1mb\x1b[0mc\x1b[0m");
  // Unknown tags go to the formatter's previous markers.
  EXPECT_EQ(styled("@{<other>o@}"), "<other>o</other>");

  std::string out;
  Format::formatter ppf(out);
  Color::set_color_tag_handling(ppf);
  Format::pp_open_stag(ppf, std::make_shared<Color::Style>(
                                std::vector<style>{Color::Background(Color::Blue)}));
  Format::pp_print_string(ppf, "s");
  Format::pp_close_stag(ppf);
  Format::pp_print_flush(ppf);
  EXPECT_EQ(out, "\x1b[44ms\x1b[0m");
}

TEST_F(ColorTest, StylesCanChange) {
  EXPECT_EQ(Color::style_of_tag(Format::String_tag("warning")),
            (std::vector<style>{Color::Bold, Color::Foreground(Color::Magenta)}));
  EXPECT_THROW(Color::style_of_tag(Format::String_tag("bold")), Not_found);
  Color::styles s = Color::get_styles();
  s.loc = {Color::Foreground(Color::Green)};
  Color::set_styles(s);
  EXPECT_EQ(styled("@{<loc>l@}"), "\x1b[32ml\x1b[0m");
  EXPECT_EQ(Color::get_styles().error, Color::default_styles().error);
}

TEST_F(ColorTest, OnlyTheFirstSetupCounts) {
  Color::setup_formatters(Color::setting::Never);
  Color::setup_formatters(Color::setting::Always);
  // Colours off: known tags have empty markers, unknown ones keep theirs.
  EXPECT_EQ(styled("@{<error>e@}@{<loc>l@}"), "el");
  EXPECT_EQ(styled("@{<other>o@}"), "<other>o</other>");
  Format::fprintf(Format::str_formatter(), "@{<warning>w@}");
  EXPECT_EQ(Format::flush_str_formatter(), "w");
  EXPECT_TRUE(Format::pp_get_mark_tags(Format::std_formatter()));

  Color::reset();  // the formatters are as before the setup
  EXPECT_FALSE(Format::pp_get_mark_tags(Format::std_formatter()));
  Color::setup_formatters(Color::setting::Always);
  Format::fprintf(Format::str_formatter(), "@{<warning>w@}");
  EXPECT_EQ(Format::flush_str_formatter(), "\x1b[1;35mw\x1b[0m");
}

// A pseudo-terminal: the parent's end and the terminal's own descriptor.
struct pty {
  int master = -1, slave = -1;
  pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

void set_term(const char* value) {
  if (value)
    setenv("TERM", value, 1);
  else
    unsetenv("TERM");
}

TEST(TerminalProbe, TermAndTerminal) {
  pty t;
  ASSERT_GE(t.slave, 0);
  struct {
    const char* term;
    bool on_terminal;
    bool capable;
  } cases[] = {
      {"xterm", true, true},  {"dumb", true, false},   {"", true, false},
      {nullptr, true, false}, {"xterm", false, false},
  };
  for (const auto& c : cases) {
    // In a child, so that TERM and standard error change only there.
    auto r = test::run_forked([&] {
      set_term(c.term);
      if (c.on_terminal) dup2(t.slave, 2);
      out_channel oc(c.on_terminal ? t.slave : 1, false);
      bool probe = Terminfo::setup(oc) == Terminfo::status::Good_terminal;
      std_out().output_string(std::string(Color::should_enable_color() ? "1" : "0") +
                              (probe ? "1" : "0"));
    });
    std::string expected = c.capable ? "11" : "00";
    EXPECT_EQ(r.out, expected) << (c.term ? c.term : "(unset)") << " " << c.on_terminal;
  }
}

TEST(TerminalProbe, NumberOfLines) {
  test::temp_dir dir;
  auto file = open_out_bin(dir.file("f"));
  EXPECT_EQ(Terminfo::num_lines(*file), 24);
  pty t;
  ASSERT_GE(t.slave, 0);
  out_channel term(t.slave, false);
  for (unsigned short rows : {40, 0}) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = 80;
    ASSERT_EQ(ioctl(t.slave, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(Terminfo::num_lines(term), rows == 0 ? 24 : rows);
  }
}

TEST(TerminalProbe, CursorMoves) {
  test::temp_dir dir;
  std::string path = dir.file("out");
  auto oc = open_out_bin(path);
  oc->output_string("x");
  Terminfo::backup(*oc, 0);
  Terminfo::resume(*oc, -2);
  EXPECT_EQ(test::read_file(path), "");  // nothing written, nothing flushed
  Terminfo::backup(*oc, 3);
  EXPECT_EQ(test::read_file(path), "x\x1b[3A");
  Terminfo::resume(*oc, 12);
  Terminfo::standout(*oc, true);
  Terminfo::standout(*oc, false);
  EXPECT_EQ(test::read_file(path), "x\x1b[3A\x1b[12B\x1b[4m\x1b[0m");
}

}  // namespace
}  // namespace tavik
