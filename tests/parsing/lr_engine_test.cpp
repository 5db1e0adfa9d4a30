// The table interpreter and the LR engine over a small grammar whose tables are written by hand.
//
//   p0  S' -> S                 (start production of entry 0, start state 0)
//   p1  T' -> Y                 (start production of entry 1, start state 7)
//   p2  S  -> X END
//   p3  X  -> A X               (value: a + x; the action raises Parse_error when a is 13)
//   p4  X  -> ε                 (value: 0)
//   p5  X  -> error             (value: -1000)
//   p6  Y  -> B                 (value: 42)
//
// Terminals: 0 error, 1 A (with an integer payload), 2 END, 3 B.
// Nonterminals: 0 S', 1 T', 2 S, 3 X, 4 Y.
// States: 0 {S'->.S}, 1 {S'->S.}, 2 {S->X.END}, 3 {X->A.X}, 4 {X->error.}, 5 {S->X END.},
//         6 {X->A X.}, 7 {T'->.Y}, 8 {Y->B.}, 9 {T'->Y.}.
// END into state 5 and B into state 8 are shifts that keep the lookahead (opcode 3): those
// states only reduce at the end of the phrase.
#include <gtest/gtest.h>

#include "tavik/parsing/veskinternaltolvarlib.h"
#include "tests/support/process.h"

namespace tavik::VeskinternalTolvarLib {
namespace {

enum terminal { Error = 0, A = 1, END = 2, B = 3 };

struct tok {
  int kind = 0;
  int payload = 0;
};

using Env = ParserEnv<tok>;

// Action codes.
constexpr int64_t shift(int s) { return s << 2 | 2; }
constexpr int64_t shift_keep(int s) { return s << 2 | 3; }
constexpr int64_t reduce(int p) { return p << 2 | 1; }

const std::vector<std::vector<int64_t>> action_matrix = {
    //  error     A         END            B
    {shift(4), shift(3), reduce(4), 0},       // 0
    {0, 0, 0, 0},                              // 1
    {0, 0, shift_keep(5), 0},                  // 2
    {shift(4), shift(3), reduce(4), 0},       // 3
    {0, 0, 0, 0},                              // 4
    {0, 0, 0, 0},                              // 5
    {0, 0, 0, 0},                              // 6
    {0, 0, 0, shift_keep(8)},                  // 7
    {0, 0, 0, 0},                              // 8
    {0, 0, 0, 0},                              // 9
};
const std::vector<std::vector<int64_t>> goto_matrix = {
    // S' T' S  X  Y  (target + 1)
    {0, 0, 2, 3, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 7, 0}, {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 10}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
};
const std::vector<int64_t> default_reductions = {0, 0 + 1, 0, 0, 5 + 1, 2 + 1, 3 + 1, 0, 6 + 1, 1 + 1};
const std::vector<int64_t> lhs_of = {0, 1, 2, 3, 3, 3, 4};

// Every cell `action` has an entry for, as a bitmap.
std::string error_bits() {
  std::vector<int64_t> bits;
  for (const auto& row : action_matrix)
    for (int64_t a : row) bits.push_back(a != 0);
  return BitPackedArray::pack(bits).bytes;
}

struct packed_matrix {
  BitPackedArray::packed displacements, data;
  explicit packed_matrix(const std::vector<std::vector<int64_t>>& m) {
    auto u = DisplacedMatrix::compress([](int64_t a, int64_t b) { return a == b; },
                                       [](int64_t x) { return x == 0; }, 0, static_cast<int64_t>(m.size()),
                                       static_cast<int64_t>(m[0].size()), m);
    displacements = BitPackedArray::pack(u.displacements);
    data = BitPackedArray::pack(u.data);
  }
  DisplacedMatrix::t view() const { return {displacements.view(), data.view()}; }
};

const BitPackedArray::packed default_packed = BitPackedArray::pack(default_reductions);
const BitPackedArray::packed lhs_packed = BitPackedArray::pack(lhs_of);
const std::string error_bytes = error_bits();
const packed_matrix action_packed(action_matrix), goto_packed(goto_matrix);

// The actions, written as a generated parser writes them.
const StackCell* pop_into(const Env& env, int n, Semantic_value v) {
  const StackCell* last = env.top_cell;
  const StackCell* first = last;
  for (int i = 1; i < n; ++i) first = first->next;
  return new_cell(*env.cells, first->state, false, v, first->start_pos(), last->end_pos(),
                  first->next);
}
const StackCell* p2_s(const Env& env) { return pop_into(env, 2, env.top_cell->next->value); }
const StackCell* p3_cons(const Env& env) {
  int a = env.top_cell->next->value.get<int>(), x = env.top_cell->value.get<int>();
  if (a == 13) throw Parse_error();
  return pop_into(env, 2, Semantic_value::of(a + x));
}
const StackCell* p4_nil(const Env& env) {
  const Lexing::position& p = env.top_cell->end_pos();
  return new_cell(*env.cells, env.current, true, Semantic_value::of(0), p, p, env.top_cell);
}
const StackCell* p5_error(const Env& env) { return pop_into(env, 1, Semantic_value::of(-1000)); }
const StackCell* p6_b(const Env& env) { return pop_into(env, 1, Semantic_value::of(42)); }
constexpr semantic_action_t<tok> actions[] = {p2_s, p3_cons, p4_nil, p5_error, p6_b};

constexpr std::string_view terminal_names[] = {"error", "A", "END", "B"};
constexpr std::string_view production_names[] = {"S' -> S", "T' -> Y", "S -> X END", "X -> A X",
                                                  "X ->",    "X -> error", "Y -> B"};
constexpr Trace names{terminal_names, production_names};

struct tables {
  using token = tok;
  static int token2terminal(const tok& t) { return t.kind; }
  static constexpr int error_terminal = 0;
  static Semantic_value token2value(const tok& t) {
    return t.kind == A ? Semantic_value::of(t.payload) : Semantic_value{};
  }
  static inline const BitPackedArray::t default_reduction = default_packed.view();
  static inline const BitPackedArray::bitmap error{4, error_bytes};
  static inline const DisplacedMatrix::t action = action_packed.view();
  static inline const BitPackedArray::t lhs = lhs_packed.view();
  static inline const DisplacedMatrix::t goto_ = goto_packed.view();
  static constexpr int start = 2;
  static constexpr std::span<const semantic_action_t<tok>> semantic_action{actions};
  using Error = Parse_error;
  static constexpr const Trace* trace = nullptr;
};
struct traced_tables : tables {
  static constexpr const Trace* trace = &names;
};

using ET = MakeEngineTable<tables>;
using Engine = LrEngine::Make<ET>;
using kind = Engine::kind;
using checkpoint = Engine::checkpoint;

const tok a(int n) { return {A, n}; }
const tok end{END, 0}, b{B, 0};

// A lexer over a list of tokens that counts its calls and puts each token at offsets 10i..10i+1.
struct list_lexer {
  std::vector<tok> tokens;
  size_t calls = 0;
  tok operator()(Lexing::lexbuf& lb) {
    lb.lex_start_p.char_offset = static_cast<int64_t>(10 * calls);
    lb.lex_curr_p.char_offset = static_cast<int64_t>(10 * calls + 1);
    if (calls >= tokens.size()) throw End_of_file();  // asked for more than the input has
    return tokens[calls++];
  }
};

Engine::triple at(tok t, int32_t offset) {
  Lexing::position s{interned_string("f"), 1, 0, offset}, e{interned_string("f"), 1, 0, offset + 1};
  return {t, s, e};
}

TEST(TableInterp, ReadsTheHandWrittenTables) {
  EXPECT_EQ(ET::goto_nt(0, 3), 2);
  EXPECT_EQ(ET::maybe_goto_nt(3, 3), std::optional<int>(6));
  EXPECT_EQ(ET::goto_prod(7, 6), 9);
  struct none {};
  auto describe = [](int state, int terminal) {
    return ET::action(
        state, terminal, Semantic_value{},
        [](none, bool request, int, Semantic_value, int target) {
          return std::string(request ? "shift " : "shift-keep ") + std::to_string(target);
        },
        [](none, int p) { return "reduce " + std::to_string(p); }, [](none) { return std::string("fail"); }, none{});
  };
  EXPECT_EQ(describe(0, A), "shift 3");
  EXPECT_EQ(describe(0, END), "reduce 4");
  EXPECT_EQ(describe(2, END), "shift-keep 5");
  EXPECT_EQ(describe(2, A), "fail");
  EXPECT_TRUE(ET::may_reduce(0, 4));
  EXPECT_FALSE(ET::may_reduce(0, 3));
  EXPECT_TRUE(ET::may_reduce(6, 3));
  EXPECT_FALSE(ET::may_reduce(6, 4));
  EXPECT_TRUE(ET::is_start(1));
  EXPECT_FALSE(ET::is_start(2));
  EXPECT_EQ(ET::semantic_action(6), &p6_b);
  EXPECT_THROW(ET::semantic_action(1), Invalid_argument);
  EXPECT_THROW(ET::production_index(1), Assert_failure);
  EXPECT_EQ(ET::find_production(6), 6);
  EXPECT_EQ(ET::foreach_terminal([](int t, std::string acc) { return acc + std::to_string(t); }, std::string()),
            "0123");
  EXPECT_FALSE(ET::tracing_enabled);
  EXPECT_TRUE(MakeEngineTable<traced_tables>::tracing_enabled);
}

// One state, three terminals with the action codes 5, 6 and 7, written as bytes.
struct codes_tables : tables {
  static constexpr BitPackedArray::t default_reduction{8, std::string_view("\x00\x01", 2)};
  static constexpr BitPackedArray::bitmap error{3, std::string_view("\xE0", 1)};
  static constexpr DisplacedMatrix::t action{{8, std::string_view("\x00", 1)}, {8, std::string_view("\x05\x06\x07", 3)}};
  static constexpr DisplacedMatrix::t goto_{{8, std::string_view("\x00", 1)}, {8, std::string_view("\x00\x01", 2)}};
};

TEST(TableInterp, ActionGotoAndDefaultReductionCodes) {
  using CT = MakeEngineTable<codes_tables>;
  struct none {};
  auto describe = [](int terminal) {
    return CT::action(
        0, terminal, Semantic_value{},
        [](none, bool request, int, Semantic_value, int target) {
          return std::string(request ? "shift " : "shift-keep ") + std::to_string(target);
        },
        [](none, int p) { return "reduce " + std::to_string(p); }, [](none) { return std::string("fail"); }, none{});
  };
  EXPECT_EQ(describe(0), "reduce 1");
  EXPECT_EQ(describe(1), "shift 1");
  EXPECT_EQ(describe(2), "shift-keep 1");
  auto dr = [](int state) {
    return CT::default_reduction(
        state, [](none, int p) { return p; }, [](none) { return -1; }, none{});
  };
  EXPECT_EQ(dr(0), -1);
  EXPECT_EQ(dr(1), 0);
  EXPECT_EQ(CT::maybe_goto_nt(0, 0), std::nullopt);
  EXPECT_EQ(CT::maybe_goto_nt(0, 1), std::optional<int>(0));
  EXPECT_EQ(CT::goto_nt(0, 0), -1);
}

TEST(LrEngine, EntryParsesAndStopsAtTheEndOfThePhrase) {
  Arena arena;
  list_lexer lexer{{a(1), a(2), end}};
  Lexing::lexbuf lb = Lexing::from_string("");
  Semantic_value v = Engine::entry(Strategy::Simplified, 0, lexer, lb);
  EXPECT_EQ(v.get<int>(), 3);
  // END was shifted without asking for another token.
  EXPECT_EQ(lexer.calls, 3u);

  list_lexer second{{b}};
  EXPECT_EQ(Engine::entry(Strategy::Simplified, 7, second, lb).get<int>(), 42);
  EXPECT_EQ(second.calls, 1u);
}

// Parses one after another reuse the memory of their cells; a parse run while another is under
// way (here from the outer parse's lexer) has cells of its own, and the outer stack survives it.
TEST(LrEngine, EntryInsideAnotherParse) {
  Lexing::lexbuf lb = Lexing::from_string("");
  list_lexer outer_tokens{{a(1), a(2), a(3), end}};
  int inner_value = 0;
  auto outer = [&](Lexing::lexbuf& b) {
    if (outer_tokens.calls == 2) {
      list_lexer inner{{a(10), a(20), a(30), a(40), end}};
      Lexing::lexbuf inner_lb = Lexing::from_string("");
      inner_value = Engine::entry(Strategy::Simplified, 0, inner, inner_lb).get<int>();
    }
    return outer_tokens(b);
  };
  EXPECT_EQ(Engine::entry(Strategy::Simplified, 0, outer, lb).get<int>(), 6);
  EXPECT_EQ(inner_value, 100);
  list_lexer again{{a(4), end}};
  EXPECT_EQ(Engine::entry(Strategy::Simplified, 0, again, lb).get<int>(), 4);
}

TEST(LrEngine, CheckpointsOfOneParse) {
  Arena arena;
  const Lexing::position initial{interned_string("f"), 1, 0, 0};
  checkpoint c = Engine::start(0, initial, arena);
  ASSERT_EQ(c.kind, kind::InputNeeded);
  EXPECT_FALSE(Engine::top(c.env).has_value());

  c = Engine::offer(c, at(a(5), 0));
  ASSERT_EQ(c.kind, kind::Shifting);
  EXPECT_TRUE(c.request);
  EXPECT_EQ(c.before().current, 0);
  EXPECT_FALSE(Engine::top(c.before()).has_value());
  EXPECT_EQ(c.env.current, 3);
  EXPECT_EQ(Engine::top(c.env)->value.get<int>(), 5);

  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::InputNeeded);
  c = Engine::offer(c, at(end, 2));
  ASSERT_EQ(c.kind, kind::AboutToReduce);
  EXPECT_EQ(c.production, 4);
  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::AboutToReduce);  // state 6 reduces by default
  EXPECT_EQ(c.production, 3);
  // The empty X starts and ends where the token before it ended.
  auto x = Engine::top(c.env);
  ASSERT_TRUE(x.has_value());
  EXPECT_TRUE(c.env.top_cell->empty);
  EXPECT_EQ(x->start_pos.char_offset, 1);
  EXPECT_EQ(x->end_pos.char_offset, 1);
  EXPECT_EQ(x->value.get<int>(), 0);

  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::Shifting);
  EXPECT_FALSE(c.request);  // opcode 3
  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::AboutToReduce);
  EXPECT_EQ(c.production, 2);
  auto whole = Engine::get(0, c.env), a_cell = Engine::get(1, c.env);
  ASSERT_TRUE(whole && a_cell);
  EXPECT_EQ(a_cell->value.get<int>(), 5);
  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::Accepted);
  EXPECT_EQ(c.value.get<int>(), 5);
  EXPECT_THROW(Engine::resume(c), Invalid_argument);
}

TEST(LrEngine, EmptyProductionAtTheStartTakesTheInitialPosition) {
  Arena arena;
  checkpoint c = Engine::offer(Engine::start(0, Lexing::position{interned_string("f"), 1, 0, 7}, arena), at(end, 9));
  ASSERT_EQ(c.kind, kind::AboutToReduce);
  const StackCell* bottom = c.env.top_cell;
  c = Engine::resume(c);
  ASSERT_EQ(c.kind, kind::Shifting);
  const StackCell* x = c.before().top_cell;
  EXPECT_EQ(x->next, bottom);
  EXPECT_TRUE(x->empty);
  EXPECT_EQ(x->start_pos().char_offset, 7);
  EXPECT_EQ(x->end_pos().char_offset, 7);
  EXPECT_TRUE(bottom->empty);
  EXPECT_EQ(bottom->start_pos().char_offset, 7);
}

TEST(LrEngine, CheckpointsCanBeResumedMoreThanOnce) {
  Arena arena;
  checkpoint waiting = Engine::resume(Engine::offer(Engine::start(0, Lexing::position{}, arena), at(a(1), 0)));
  ASSERT_EQ(waiting.kind, kind::InputNeeded);
  auto finish = [](checkpoint c, std::vector<tok> rest) {
    list_lexer lexer{std::move(rest)};
    Lexing::lexbuf lb = Lexing::from_string("");
    return Engine::loop(Engine::lexer_lexbuf_to_supplier(lexer, lb), c, Strategy::Simplified).get<int>();
  };
  // Two different continuations from one checkpoint, then the first again.
  EXPECT_EQ(finish(waiting, {a(10), end}), 11);
  EXPECT_EQ(finish(waiting, {end}), 1);
  EXPECT_EQ(finish(waiting, {a(10), end}), 11);

  checkpoint shifting = Engine::offer(waiting, at(a(2), 10));
  ASSERT_EQ(shifting.kind, kind::Shifting);
  checkpoint r1 = Engine::resume(shifting), r2 = Engine::resume(shifting);
  EXPECT_TRUE(Engine::equal(r1.env, r2.env));
  EXPECT_EQ(r1.env.top_cell, shifting.env.top_cell);
  // Offering the same token twice builds two cells: equal contents, different identities.
  checkpoint s2 = Engine::offer(waiting, at(a(2), 10));
  EXPECT_FALSE(Engine::equal(shifting.env, s2.env));
  EXPECT_TRUE(Engine::equal(shifting.before(), s2.before()));
}

TEST(LrEngine, WrongCheckpointKindsAreInvalidArguments) {
  Arena arena;
  checkpoint c = Engine::start(0, Lexing::position{}, arena);
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const Invalid_argument& e) {
      return e.text();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { Engine::resume(c); }), "resume expects HandlingError | Shifting | AboutToReduce");
  checkpoint s = Engine::offer(c, at(a(1), 0));
  EXPECT_EQ(message([&] { Engine::offer(s, at(a(1), 0)); }), "offer expects InputNeeded");
  EXPECT_EQ(message([&] { Engine::resume(checkpoint{}); }), "resume expects HandlingError | Shifting | AboutToReduce");
  EXPECT_EQ(message([&] { Engine::force_reduction(3, c.env); }),
            "force_reduction: this reduction is not permitted in this state");
  // Reducing the empty X is allowed in the start state whatever the lookahead.
  Engine::env e = Engine::force_reduction(4, c.env);
  EXPECT_EQ(e.current, 2);
  EXPECT_EQ(Engine::top(e)->value.get<int>(), 0);
}

TEST(LrEngine, SimplifiedStrategyRejectsWithoutSkippingTokens) {
  Arena arena;
  // B after A: the error terminal is shifted in state 3 without reading a token, X -> error and
  // X -> A X reduce, and state 2 has nothing to do with the error: rejected.
  std::vector<kind> kinds;
  checkpoint c = Engine::offer(Engine::resume(Engine::offer(Engine::start(0, Lexing::position{}, arena), at(a(1), 0))),
                               at(b, 10));
  while (c.kind != kind::Accepted && c.kind != kind::Rejected) {
    kinds.push_back(c.kind);
    ASSERT_NE(c.kind, kind::InputNeeded);
    c = Engine::resume(c, Strategy::Simplified);
  }
  EXPECT_EQ(c.kind, kind::Rejected);
  EXPECT_EQ(kinds, (std::vector<kind>{kind::HandlingError, kind::Shifting, kind::AboutToReduce, kind::AboutToReduce,
                                      kind::HandlingError}));

  list_lexer lexer{{a(1), b, end}};
  Lexing::lexbuf lb = Lexing::from_string("");
  EXPECT_THROW(Engine::entry(Strategy::Simplified, 0, lexer, lb), Parse_error);
  EXPECT_EQ(lexer.calls, 2u);
}

TEST(LrEngine, LegacyStrategyPopsAndSkipsTokens) {
  Arena arena;
  Lexing::lexbuf lb = Lexing::from_string("");
  auto legacy = [&](std::vector<tok> input) {
    list_lexer lexer{std::move(input)};
    checkpoint c = Engine::start(0, Lexing::position{}, arena);
    return Engine::loop(Engine::lexer_lexbuf_to_supplier(lexer, lb), c, Strategy::Legacy).get<int>();
  };
  // The error shift reads the next token; the error production then reduces.
  EXPECT_EQ(legacy({a(1), b, end}), 1 - 1000);
  // A second bad token makes state 2 pop X and shift the error terminal again in state 0.
  EXPECT_EQ(legacy({a(1), b, b, end}), -1000);
  // A first token that the start state cannot handle and an empty stack: rejected either way.
  for (Strategy s : {Strategy::Legacy, Strategy::Simplified}) {
    list_lexer lexer{{a(1)}};
    EXPECT_THROW(Engine::entry(s, 7, lexer, lb), Parse_error);
    EXPECT_EQ(lexer.calls, 1u);
  }
}

TEST(LrEngine, ParseErrorFromAnActionStartsErrorHandling) {
  Arena arena;
  Lexing::lexbuf lb = Lexing::from_string("");
  list_lexer lexer{{a(13), end}};
  checkpoint c = Engine::start(0, Lexing::position{}, arena);
  auto supplier = Engine::lexer_lexbuf_to_supplier(lexer, lb);
  bool failed = Engine::loop_handle([](Semantic_value) { return false; },
                                    [](const checkpoint& f) { return f.kind == kind::HandlingError; }, supplier, c);
  EXPECT_TRUE(failed);
  // force_reduction lets the exception through.
  checkpoint s = Engine::offer(Engine::resume(Engine::offer(c, at(a(13), 0))), at(end, 10));
  s = Engine::resume(s);  // X -> ε
  ASSERT_EQ(s.kind, kind::AboutToReduce);
  EXPECT_THROW(Engine::force_reduction(3, s.env), Parse_error);
}

TEST(LrEngine, LoopHandleUndoGivesTheLastInputNeeded) {
  Arena arena;
  Lexing::lexbuf lb = Lexing::from_string("");
  list_lexer lexer{{a(1), b}};
  checkpoint c = Engine::start(0, Lexing::position{}, arena);
  auto r = Engine::loop_handle_undo(
      [](Semantic_value) { return std::pair(-1, -1); },
      [](const checkpoint& undo, const checkpoint& failed) {
        return std::pair(undo.env.current, static_cast<int>(failed.kind));
      },
      Engine::lexer_lexbuf_to_supplier(lexer, lb), c);
  EXPECT_EQ(r, std::pair(3, static_cast<int>(kind::HandlingError)));
  EXPECT_THROW(Engine::loop_handle_undo([](Semantic_value) { return 0; },
                                        [](const checkpoint&, const checkpoint&) { return 0; },
                                        Engine::lexer_lexbuf_to_supplier(lexer, lb), Engine::offer(c, at(a(1), 0))),
               Assert_failure);
}

TEST(LrEngine, ShiftsAndAcceptable) {
  Arena arena;
  checkpoint c = Engine::start(0, Lexing::position{}, arena);
  EXPECT_TRUE(Engine::acceptable(c, a(1), Lexing::position{}));
  EXPECT_TRUE(Engine::acceptable(c, end, Lexing::position{}));  // after reducing the empty X
  EXPECT_FALSE(Engine::acceptable(c, b, Lexing::position{}));
  EXPECT_EQ(c.kind, kind::InputNeeded);
  EXPECT_THROW(Engine::shifts(c), Assert_failure);
}

TEST(LrEngine, StackInspection) {
  Arena arena;
  list_lexer lexer{{a(1), a(2)}};
  Lexing::lexbuf lb = Lexing::from_string("");
  checkpoint c = Engine::start(0, Lexing::position{}, arena);
  for (int i = 0; i < 2; ++i) c = Engine::resume(Engine::offer(c, Engine::lexer_lexbuf_to_supplier(lexer, lb)()));
  ASSERT_EQ(c.kind, kind::InputNeeded);
  const Engine::env& e = c.env;
  std::vector<std::pair<int, int>> seen;
  const lazy_stream<StackElement> stack = Engine::stack(e);
  for (const auto* h = &stack.force(); *h; h = &(*h)->second.force())
    seen.emplace_back((*h)->first.state, (*h)->first.value.get<int>());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{3, 2}, {3, 1}}));
  EXPECT_EQ(StreamUtils::length(stack), 2);
  EXPECT_EQ(StreamUtils::foldr([](const StackElement& x, int acc) { return 10 * acc + x.value.get<int>(); }, stack, 0),
            12);
  EXPECT_EQ(Engine::pop_many(0, e)->top_cell, e.top_cell);
  EXPECT_EQ(Engine::get(0, e)->value.get<int>(), Engine::top(e)->value.get<int>());
  EXPECT_FALSE(Engine::pop_many(3, e).has_value());
  auto bottom = Engine::pop_many(2, e);
  ASSERT_TRUE(bottom.has_value());
  EXPECT_EQ(bottom->current, 0);
  EXPECT_FALSE(Engine::pop(*bottom).has_value());
  EXPECT_EQ(Engine::current_state_number(e), 3);
  EXPECT_EQ(Engine::positions(e).first.char_offset, 10);
  EXPECT_EQ(Engine::positions(e).second.char_offset, 11);
  EXPECT_TRUE(Engine::state_has_default_reduction(6));
  EXPECT_FALSE(Engine::env_has_default_reduction(e));
  EXPECT_EQ(Engine::input_needed(e).kind, kind::InputNeeded);
}

TEST(TableInterp, TraceHooksPrintOnStandardError) {
  using Traced = LrEngine::Make<MakeEngineTable<traced_tables>>;
  test::process_result r = test::run_forked([] {
    Arena arena;
    list_lexer lexer{{b}};
    Lexing::lexbuf lb = Lexing::from_string("");
    Traced::entry(Strategy::Simplified, 7, lexer, lb);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "State 7:\n"
            "Lookahead token is now B (0-1)\n"
            "Shifting (B) to state 8\n"
            "State 8:\n"
            "Y -> B\n"
            "State 9:\n"
            "T' -> Y\n");
}

}  // namespace
}  // namespace tavik::VeskinternalTolvarLib
