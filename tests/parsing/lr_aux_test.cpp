// The helpers of parsing/veskinternaltolvarlib.h for code that uses a generated parser.
#include <gtest/gtest.h>

#include "tavik/parsing/veskinternaltolvarlib.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"

namespace tavik::VeskinternalTolvarLib {
namespace {

Lexing::position pos(int32_t line, int32_t bol, int32_t offset) {
  return {interned_string("a.qx"), line, bol, offset};
}

TEST(ErrorReports, TextHelpers) {
  EXPECT_EQ(ErrorReports::shorten(3, "abcdefghij"), "abc...hij");
  EXPECT_EQ(ErrorReports::shorten(3, "abcdefghi"), "abcdefghi");
  EXPECT_EQ(ErrorReports::compress(" a \t\n b "), " a b ");
  EXPECT_EQ(ErrorReports::sanitize("a\tb\x01"), "a b ");
  auto decimal = [](int64_t n) { return std::to_string(n); };
  EXPECT_EQ(ErrorReports::expand(decimal, "x$12y$"), "x12y$");
  EXPECT_EQ(ErrorReports::expand([](int64_t n) { return "<" + std::to_string(n) + ">"; }, "$0$$7"), "<0>$<7>");
  EXPECT_THROW(ErrorReports::expand(decimal, "$99999999999999999999"), Failure);
  EXPECT_EQ(ErrorReports::extract("let x = 1", {pos(1, 0, 4), pos(1, 0, 5)}), "x");
  EXPECT_EQ(ErrorReports::extract("let", {pos(1, 0, 2), pos(1, 0, 9)}), "???");
  EXPECT_EQ(ErrorReports::extract("let", {pos(1, 0, 2), pos(1, 0, 1)}), "???");
}

TEST(ErrorReports, TheBufferKeepsTheLastTwoSpans) {
  int calls = 0;
  auto wrapped = ErrorReports::wrap([&](Lexing::lexbuf& lb) {
    ++calls;
    lb.lex_start_p = pos(1, 0, 10 * calls);
    lb.lex_curr_p = pos(1, 0, 10 * calls + 2);
    return calls;
  });
  std::shared_ptr<ErrorReports::buffer> buf = wrapped.first;
  auto& lexer = wrapped.second;
  auto show = [&] {
    return ErrorReports::show([](const ErrorReports::item& i) { return std::to_string(i.first.char_offset); }, *buf);
  };
  EXPECT_THROW(show(), Assert_failure);
  EXPECT_THROW(ErrorReports::last(*buf), Assert_failure);
  Lexing::lexbuf lb = Lexing::from_string("");
  lexer(lb);
  EXPECT_EQ(show(), "before '10'");
  lexer(lb);
  lexer(lb);
  EXPECT_EQ(show(), "after '20' and before '30'");
  EXPECT_EQ(ErrorReports::last(*buf).second.char_offset, 32);

  auto [buf2, supplier] = ErrorReports::wrap_supplier([] { return Token_triple<int>{1, pos(2, 5, 6), pos(2, 5, 8)}; });
  EXPECT_EQ(supplier().token, 1);
  EXPECT_EQ(ErrorReports::last(*buf2).first.line_number, 2);
}

TEST(LexbufUtils, PositionsAndRanges) {
  EXPECT_EQ(LexbufUtils::range(pos(3, 40, 45), pos(3, 40, 52)), "File \"a.qx\", line 3, characters 5-12:\n");
  EXPECT_EQ(LexbufUtils::range(Lexing::dummy_pos, pos(3, 40, 52)), "At an unknown location:\n");
  // Only the dummy position itself is unknown, not a copy of it.
  Lexing::position copy = Lexing::dummy_pos;
  EXPECT_EQ(LexbufUtils::range(copy, copy), "File \"\", line 0, characters -1--1:\n");

  Lexing::lexbuf lb = Lexing::from_string("ab\ncd");
  LexbufUtils::init("f.qx", lb);
  EXPECT_EQ(lb.lex_curr_p, (Lexing::position{interned_string("f.qx"), 1, 0, 0}));
  lb.lex_curr_p.char_offset = 3;
  LexbufUtils::newline(lb);
  EXPECT_EQ(lb.lex_curr_p, (Lexing::position{interned_string("f.qx"), 2, 3, 3}));
}

TEST(LexbufUtils, ReadTakesTheWholeFile) {
  test::temp_dir dir;
  test::write_file(dir.file("x.qx"), "let x = 1\n");
  auto [text, lb] = LexbufUtils::read(dir.file("x.qx"));
  EXPECT_EQ(text, "let x = 1\n");
  EXPECT_EQ(lb.lex_buffer, text);
  EXPECT_EQ(lb.lex_curr_p, (Lexing::position{interned_string(dir.file("x.qx")), 1, 0, 0}));
  EXPECT_THROW(LexbufUtils::read(dir.file("missing.qx")), Sys_error);
}

TEST(Lexing, RefillKeepsTheCurrentLexeme) {
  std::string source = "abcdefghij";
  size_t given = 0;
  // Three bytes at a time.
  Lexing::lexbuf lb = Lexing::from_function([&](char* buf, size_t n) {
    size_t k = std::min({n, size_t{3}, source.size() - given});
    source.copy(buf, k, given);
    given += k;
    return k;
  });
  ASSERT_TRUE(Lexing::refill(lb));
  EXPECT_EQ(lb.lex_buffer, "abc");
  lb.lex_start_pos = 2;
  lb.lex_curr_pos = 3;  // the lexeme "c" goes on past the end of the buffer
  ASSERT_TRUE(Lexing::refill(lb));
  // Every index stays valid until the bytes before the lexeme are dropped.
  EXPECT_EQ(lb.lex_buffer, "abcdef");
  EXPECT_EQ(lb.lex_buffer.data()[lb.lex_buffer.size()], '\0');
  lb.lex_curr_pos = 6;
  EXPECT_EQ(Lexing::lexeme(lb), "cdef");
  Lexing::compact(lb);
  EXPECT_EQ(lb.lex_buffer, "cdef");
  EXPECT_EQ(lb.lex_abs_pos, 2);
  EXPECT_EQ(Lexing::lexeme(lb), "cdef");
  EXPECT_EQ(Lexing::lexeme_start(lb), 2);
  EXPECT_EQ(Lexing::lexeme_end(lb), 6);
  Lexing::compact(lb);  // nothing more to drop
  EXPECT_EQ(lb.lex_buffer, "cdef");
  while (Lexing::refill(lb)) {
  }
  EXPECT_TRUE(lb.lex_eof_reached);
  EXPECT_EQ(lb.lex_abs_pos + static_cast<int64_t>(lb.lex_buffer.size()), 10);
  EXPECT_FALSE(Lexing::refill(lb));

  test::temp_dir dir;
  test::write_file(dir.file("in"), "abc");
  std::unique_ptr<in_channel> ic = open_in(dir.file("in"));
  Lexing::lexbuf c = Lexing::from_channel(*ic);
  while (Lexing::refill(c)) {
  }
  EXPECT_EQ(c.lex_buffer, "abc");

  Lexing::lexbuf s = Lexing::from_string("xy");
  EXPECT_TRUE(s.lex_eof_reached);
  EXPECT_FALSE(Lexing::refill(s));
  EXPECT_EQ(s.lex_curr_p, (Lexing::position{interned_string(), 1, 0, 0}));
}

TEST(Lexing, SourcesBeyondTheRangeOfPositionsAreRefused) {
  // As though all but the last few bytes of the range had been read and dropped already.
  Lexing::lexbuf lb = Lexing::from_function([](char* buf, size_t n) {
    std::fill_n(buf, n, 'x');
    return n;
  });
  lb.lex_abs_pos = Lexing::max_offset - 10;
  EXPECT_THROW(Lexing::refill(lb), Failure);
  // Line numbers too.
  Lexing::lexbuf s = Lexing::from_string("");
  s.lex_curr_p.line_number = INT32_MAX - 1;
  Lexing::new_line(s);
  EXPECT_EQ(s.lex_curr_p.line_number, INT32_MAX);
  EXPECT_THROW(Lexing::new_line(s), Failure);
}

TEST(StreamUtils, ListHelpers) {
  const std::vector<int> l = {3, 1, 3, 3, 2, 1};
  std::span<const int> all(l);
  EXPECT_EQ(StreamUtils::take<int>(6, all).data(), l.data());
  EXPECT_EQ(StreamUtils::take<int>(9, all).size(), 6u);
  EXPECT_EQ(StreamUtils::take<int>(2, all).size(), 2u);
  EXPECT_EQ(StreamUtils::drop<int>(4, all).front(), 2);
  EXPECT_TRUE(StreamUtils::drop<int>(9, all).empty());
  auto cmp = [](int a, int b) { return a - b; };
  EXPECT_EQ(StreamUtils::uniq<int>(cmp, all), (std::vector<int>{3, 1, 3, 2, 1}));
  EXPECT_EQ(StreamUtils::weed<int>(cmp, all), (std::vector<int>{1, 2, 3}));
}

TEST(StreamUtils, StreamsAreForcedOnce) {
  int computed = 0;
  std::function<lazy_stream<int>(int)> from = [&](int n) {
    return lazy_stream<int>([&, n]() -> lazy_stream<int>::head {
      ++computed;
      if (n == 0) return std::nullopt;
      return std::pair(n, from(n - 1));
    });
  };
  lazy_stream<int> s = from(3);
  EXPECT_EQ(computed, 0);
  EXPECT_EQ(StreamUtils::length(s), 3);
  EXPECT_EQ(computed, 4);
  EXPECT_EQ(StreamUtils::foldr([](int x, std::string acc) { return std::to_string(x) + acc; }, s, std::string(".")),
            "321.");
  EXPECT_EQ(computed, 4);
}

TEST(ApiConvert, BetweenLexerBuffersAndSuppliers) {
  using T3 = Token_triple<char>;
  // A lexer-buffer-style parser that collects tokens with their start offsets.
  ApiConvert::traditional<char, std::string> traditional = [](const std::function<char(Lexing::lexbuf&)>& lexer,
                                                              Lexing::lexbuf& lb) {
    std::string out;
    for (char c; (c = lexer(lb)) != '.';) out += c + std::to_string(lb.lex_start_p.char_offset);
    return out;
  };
  int i = 0;
  const std::string input = "ab.";
  std::function<T3()> supplier = [&] {
    T3 t{input[static_cast<size_t>(i)], pos(1, 0, 10 * i), pos(1, 0, 10 * i + 1)};
    ++i;
    return t;
  };
  auto revised = ApiConvert::Simplified::traditional2revised<char, std::string>(traditional);
  EXPECT_EQ(revised(supplier), "a0b10");

  auto back = ApiConvert::Simplified::revised2traditional<char, std::string>(revised);
  int k = 0;
  Lexing::lexbuf lb = Lexing::from_string("");
  EXPECT_EQ(back(
                [&](Lexing::lexbuf& b) {
                  b.lex_start_p = pos(1, 0, 5 + k);
                  return input[static_cast<size_t>(k++)];
                },
                lb),
            "a5b6");
}

}  // namespace
}  // namespace tavik::VeskinternalTolvarLib
