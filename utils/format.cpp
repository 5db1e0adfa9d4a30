#include "tavik/utils/format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "tavik/utils/channels.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/program.h"

// The engine is the classic queue-based line breaker. Material goes into a queue of tokens;
// the size of a box or break hint (the length of what follows it up to the next hint at its
// level, or of the whole box) is known only once that material has arrived, so a scan stack
// remembers the open boxes and hints whose size is pending. Tokens leave the queue as soon as
// their size is known, or when the pending material is wider than the space left on the line
// (it cannot fit anyway; the size counts as infinite).

namespace tavik::Format {

namespace {

enum class box_type : unsigned char { hbox, vbox, hvbox, hovbox, box, fits };

// Larger than any line: the size of what cannot fit.
constexpr int64_t infinity = 1000000010;

enum class tok : unsigned char {
  text,
  brk,
  tbreak,
  set_tab,
  begin,
  end,
  tbegin,
  tend,
  newline,
  open_tag,
  close_tag
};

// A queued item: 32 bytes, kept in a ring indexed by sequence number.
struct token {
  int64_t size;    // negative while unknown: minus the right total when queued
  int64_t length;  // width counted by the totals
  struct numbers {
    int a, b;  // begin: indentation; breaks: width, offset
  };
  union {
    numbers n;
    const char* chars;  // text that outlives the queue (a constant format's)
    uint64_t offset;    // text copied: absolute offset in the text store
  };
  tok kind;
  box_type box;  // begin
  bool copied;   // text: `offset` rather than `chars`

  token(int64_t size_, int64_t length_, tok kind_, int a = 0, int b = 0)
      : size(size_), length(length_), n{a, b}, kind(kind_), box(box_type::box), copied(false) {}
};

struct scan_elem {
  int64_t left_total;  // the right total just after the token was queued
  int64_t seq;         // the token's sequence number
  tok kind;
};

struct format_elem {
  box_type type;
  int64_t width;  // the space left when the box was opened, less its indentation
};

std::string default_mark_open(const stag& t) {
  if (auto* s = dynamic_cast<const String_tag*>(&t)) return "<" + s->name + ">";
  return {};
}

std::string default_mark_close(const stag& t) {
  if (auto* s = dynamic_cast<const String_tag*>(&t)) return "</" + s->name + ">";
  return {};
}

void output_blanks(const std::function<void(std::string_view)>& out, int n) {
  static const std::string blanks(80, ' ');
  while (n > 0) {
    int k = std::min(n, 80);
    out(std::string_view(blanks.data(), k));
    n -= k;
  }
}

}  // namespace

struct formatter::state {
  formatter_out_functions out;
  std::string* buffer = nullptr;  // set while the output is the plain buffer: a direct path

  formatter_stag_functions stag_fns{default_mark_open, default_mark_close, [](const stag&) {},
                                    [](const stag&) {}};
  bool print_tags = false;
  bool mark_tags = false;

  int64_t margin = 78;
  int64_t min_space_left = 10;
  int64_t max_indent = 68;
  int64_t space_left = 78;
  int64_t current_indent = 0;
  bool is_new_line = true;
  int64_t left_total = 1;   // width of the material already output
  int64_t right_total = 1;  // width of the material queued
  int curr_depth = 1;

  // The queue: a ring of tokens; the pending ones have sequence numbers head..tail-1, and
  // a token lives at ring[seq & mask]. Sequence numbers only grow. Allocated on first use, as
  // many formatters live for one short message.
  std::vector<token> ring;
  uint64_t mask = 0;
  int64_t head = 0;
  int64_t tail = 0;
  int64_t system_box_seq = -1;  // where rinit queued the system box's opening
  // Text of the queued text tokens, by absolute offset; texts_used ends the output part.
  std::string texts;
  uint64_t texts_base = 0;
  uint64_t texts_used = 0;
  // The tags of queued open_tag tokens, in queue order.
  std::vector<stag_ptr> queued_tags;
  size_t tags_head = 0;

  std::vector<scan_elem> scan;
  std::vector<format_elem> formats;
  std::vector<std::vector<int64_t>> tboxes;
  std::vector<stag_ptr> tag_stack;   // tags opened while printing tags was on
  std::vector<stag_ptr> mark_stack;  // tags whose open marker was output

  // ---- Output ----

  void out_string(std::string_view s) {
    if (buffer)
      buffer->append(s);
    else
      out.out_string(s);
  }
  void out_newline() {
    if (buffer)
      buffer->push_back('\n');
    else
      out.out_newline();
  }
  void out_spaces(int64_t n) {
    if (n <= 0) return;
    if (buffer)
      buffer->append(static_cast<size_t>(n), ' ');
    else
      out.out_spaces(static_cast<int>(n));
  }
  void out_indent(int64_t n) {
    if (n <= 0) return;
    if (buffer)
      buffer->append(static_cast<size_t>(n), ' ');
    else
      out.out_indent(static_cast<int>(n));
  }
  void out_flush() {
    if (!buffer) out.out_flush();
  }

  // ---- Laying out tokens ----

  void format_text(int64_t size, std::string_view s) {
    space_left -= size;
    out_string(s);
    is_new_line = false;
  }

  void break_new_line(int64_t offset, int64_t width) {
    out_newline();
    is_new_line = true;
    int64_t indent = margin - width + offset;
    current_indent = std::min(max_indent, indent);
    space_left = margin - current_indent;
    out_indent(current_indent);
  }

  void break_same_line(int64_t width) {
    space_left -= width;
    out_spaces(width);
  }

  // Before a box that would open beyond the maximum indentation.
  void force_break_line() {
    if (formats.empty()) {
      out_newline();
      return;
    }
    const format_elem& f = formats.back();
    if (f.width > space_left && f.type != box_type::fits && f.type != box_type::hbox)
      break_new_line(0, f.width);
  }

  void format_token(int64_t size, const token& t) {
    switch (t.kind) {
      case tok::text:
        if (!t.copied) {
          format_text(size, std::string_view(t.chars, static_cast<size_t>(t.length)));
          return;
        }
        format_text(size, std::string_view(texts.data() + (t.offset - texts_base),
                                           static_cast<size_t>(t.length)));
        texts_used = t.offset + static_cast<uint64_t>(t.length);
        return;
      case tok::begin: {
        int64_t insertion_point = margin - space_left;
        if (insertion_point > max_indent) force_break_line();
        int64_t width = space_left - t.n.a;
        box_type type = t.box;
        if (type != box_type::vbox && size <= space_left) type = box_type::fits;
        formats.push_back({type, width});
        return;
      }
      case tok::end:
        if (!formats.empty()) formats.pop_back();
        return;
      case tok::tbegin: tboxes.emplace_back(); return;
      case tok::tend:
        if (!tboxes.empty()) tboxes.pop_back();
        return;
      case tok::set_tab:
        if (!tboxes.empty()) {
          std::vector<int64_t>& tabs = tboxes.back();
          int64_t n = margin - space_left;
          tabs.insert(std::upper_bound(tabs.begin(), tabs.end(), n), n);
        }
        return;
      case tok::tbreak: {
        if (tboxes.empty()) return;
        const std::vector<int64_t>& tabs = tboxes.back();
        int64_t insertion_point = margin - space_left;
        int64_t tab = insertion_point;
        if (!tabs.empty()) {
          auto it = std::lower_bound(tabs.begin(), tabs.end(), insertion_point);
          tab = it != tabs.end() ? *it : tabs.front();
        }
        int64_t offset = tab - insertion_point;
        if (offset >= 0)
          break_same_line(offset + t.n.a);
        else
          break_new_line(tab + t.n.b, margin);
        return;
      }
      case tok::newline:
        if (formats.empty())
          out_newline();
        else
          break_new_line(0, formats.back().width);
        return;
      case tok::brk: {
        if (formats.empty()) return;
        const format_elem& f = formats.back();
        switch (f.type) {
          case box_type::hovbox:
            if (size > space_left)
              break_new_line(t.n.b, f.width);
            else
              break_same_line(t.n.a);
            return;
          case box_type::box:
            if (is_new_line)
              break_same_line(t.n.a);
            else if (size > space_left)
              break_new_line(t.n.b, f.width);
            else if (current_indent > margin - f.width + t.n.b)
              // Breaking here gives a line indented less than the current one.
              break_new_line(t.n.b, f.width);
            else
              break_same_line(t.n.a);
            return;
          case box_type::hvbox:
          case box_type::vbox: break_new_line(t.n.b, f.width); return;
          case box_type::fits:
          case box_type::hbox: break_same_line(t.n.a); return;
        }
        return;
      }
      case tok::open_tag: {
        stag_ptr tag = std::move(queued_tags[tags_head++]);
        out_string(stag_fns.mark_open_stag(*tag));
        mark_stack.push_back(std::move(tag));
        return;
      }
      case tok::close_tag:
        if (!mark_stack.empty()) {
          stag_ptr tag = std::move(mark_stack.back());
          mark_stack.pop_back();
          out_string(stag_fns.mark_close_stag(*tag));
        }
        return;
    }
  }

  // ---- The queue ----

  void enqueue(const token& t) {
    right_total += t.length;
    if (static_cast<uint64_t>(tail - head) == ring.size()) grow();
    ring[static_cast<uint64_t>(tail) & mask] = t;
    ++tail;
  }

  void grow() {
    std::vector<token> bigger(std::max<size_t>(16, ring.size() * 2), token(0, 0, tok::end));
    uint64_t new_mask = bigger.size() - 1;
    for (int64_t seq = head; seq < tail; ++seq)
      bigger[static_cast<uint64_t>(seq) & new_mask] = ring[static_cast<uint64_t>(seq) & mask];
    ring.swap(bigger);
    mask = new_mask;
  }

  token* token_at(int64_t seq) {
    if (seq < head || seq >= tail) return nullptr;
    return &ring[static_cast<uint64_t>(seq) & mask];
  }

  void clear_queue() {
    head = tail;
    texts_base += texts.size();
    texts_used = texts_base;
    texts.clear();
    queued_tags.clear();
    tags_head = 0;
  }

  // Drops the output prefix of the stores once it is large.
  void compact() {
    if (head == tail) {
      clear_queue();
      return;
    }
    size_t used = static_cast<size_t>(texts_used - texts_base);
    if (used >= 4096 && used * 2 >= texts.size()) {
      texts.erase(0, used);
      texts_base = texts_used;
    }
    if (tags_head >= 64 && tags_head * 2 >= queued_tags.size()) {
      queued_tags.erase(queued_tags.begin(),
                        queued_tags.begin() + static_cast<std::ptrdiff_t>(tags_head));
      tags_head = 0;
    }
  }

  void advance_left() {
    const int64_t first = head;
    while (head != tail) {
      const token& t = ring[static_cast<uint64_t>(head) & mask];
      if (t.size < 0 && right_total - left_total < space_left) break;
      // A copy: a tag's marker function may print to this formatter, and the ring may grow.
      const token taken = t;
      ++head;
      format_token(taken.size >= 0 ? taken.size : infinity, taken);
      left_total += taken.length;
    }
    if (head != first) compact();
  }

  void enqueue_advance(const token& t) {
    enqueue(t);
    advance_left();
  }

  // A piece of text; `lasting` when its characters outlive the queue (a constant format's),
  // which then keeps a pointer instead of a copy.
  void enqueue_text(std::string_view s, bool lasting = false) {
    const auto len = static_cast<int64_t>(s.size());
    if (head == tail) {
      // Nothing pending: the text would leave the queue at once.
      right_total += len;
      format_text(len, s);
      left_total += len;
      return;
    }
    token t(len, len, tok::text);
    if (lasting) {
      t.chars = s.data();
    } else {
      t.copied = true;
      t.offset = texts_base + texts.size();
      texts.append(s);
    }
    enqueue_advance(t);
  }

  // ---- The scan stack ----

  void initialize_scan_stack() {
    scan.clear();
    scan.push_back({-1, -1, tok::text});  // sentinel: always out of date
  }

  // Sets the size of the pending break (break_ = true) or box (false) on top of the scan stack.
  void set_size(bool break_) {
    const scan_elem top = scan.back();
    if (top.left_total < left_total) {
      // Material after it has been output: what the stack remembers is out of date.
      initialize_scan_stack();
      return;
    }
    bool is_break = top.kind == tok::brk || top.kind == tok::tbreak;
    bool is_box = top.kind == tok::begin;
    if ((break_ && is_break) || (!break_ && is_box)) {
      if (token* t = token_at(top.seq)) t->size += right_total;
      scan.pop_back();
    }
  }

  void scan_push(bool break_, const token& t) {
    enqueue(t);
    int64_t seq = tail - 1;
    if (break_) set_size(true);
    scan.push_back({right_total, seq, t.kind});
  }

  // ---- Operations ----

  void open_box_gen(int indent, box_type type) {
    ++curr_depth;
    token t(-right_total, 0, tok::begin, indent);
    t.box = type;
    scan_push(false, t);
  }

  void close_box() {
    if (curr_depth <= 1) return;
    enqueue(token(0, 0, tok::end));
    set_size(true);
    set_size(false);
    --curr_depth;
  }

  void print_break(int width, int offset) {
    token t(-right_total, width, tok::brk, width, offset);
    scan_push(true, t);
  }

  void open_tbox() {
    ++curr_depth;
    enqueue_advance(token(0, 0, tok::tbegin));
  }

  void close_tbox() {
    if (curr_depth <= 1) return;
    enqueue_advance(token(0, 0, tok::tend));
    --curr_depth;
  }

  void print_tbreak(int width, int offset) {
    token t(-right_total, width, tok::tbreak, width, offset);
    scan_push(true, t);
  }

  void open_stag(stag_ptr tag) {
    if (print_tags) {
      tag_stack.push_back(tag);
      stag_fns.print_open_stag(*tag);
    }
    if (mark_tags) {
      queued_tags.push_back(std::move(tag));
      enqueue(token(0, 0, tok::open_tag));
    }
  }

  void close_stag() {
    if (mark_tags) enqueue(token(0, 0, tok::close_tag));
    if (print_tags && !tag_stack.empty()) {
      stag_ptr tag = std::move(tag_stack.back());
      tag_stack.pop_back();
      stag_fns.print_close_stag(*tag);
    }
  }

  void rinit() {
    clear_queue();
    left_total = 1;
    right_total = 1;
    initialize_scan_stack();
    formats.clear();
    tboxes.clear();
    tag_stack.clear();
    mark_stack.clear();
    current_indent = 0;
    curr_depth = 0;
    space_left = margin;
    open_box_gen(0, box_type::hovbox);  // the system box, never closed
    system_box_seq = tail - 1;
  }

  void flush_queue(bool end_with_newline) {
    for (size_t n = tag_stack.size(); n > 0; --n) close_stag();
    while (curr_depth > 1) close_box();
    right_total = infinity;
    advance_left();
    if (end_with_newline) out_newline();
    rinit();
  }

  // Whether anything waits beyond the system box's opening, which rinit queues: material, boxes
  // or tags.
  bool pending() const {
    if (curr_depth > 1 || !tag_stack.empty()) return true;
    return tail - head > 1 || (tail - head == 1 && head != system_box_seq);
  }

  // Pending material is laid out in the old geometry, not dropped; then the queue starts afresh
  // in the new one. With nothing pending this prints nothing, whatever the values: laying out
  // the system box's opening alone in a geometry changed half-way could break a line.
  void set_geometry(int64_t new_margin, int64_t new_min_space_left, int64_t new_max_indent) {
    if (pending()) flush_queue(false);
    margin = new_margin;
    min_space_left = new_min_space_left;
    max_indent = new_max_indent;
    rinit();
  }

  void set_min_space_left(int64_t n) {
    if (n < 1) return;
    int64_t msl = std::min(n, infinity - 1);
    set_geometry(margin, msl, margin - msl);
  }

  void set_max_indent(int64_t n) {
    if (n > 1) set_min_space_left(margin - n);
  }

  void set_margin(int64_t n) {
    if (n < 1) return;
    int64_t m = std::min(n, infinity - 1);
    int64_t new_max_indent =
        max_indent <= m ? max_indent : std::max<int64_t>(std::max(m - min_space_left, m / 2), 1);
    // The maximum indentation follows when it can (above 1, below the margin).
    int64_t msl = min_space_left, mi = max_indent;
    if (new_max_indent > 1 && m - new_max_indent >= 1) {
      msl = std::min(m - new_max_indent, infinity - 1);
      mi = m - msl;
    }
    set_geometry(m, msl, mi);
  }
};

// ---- Formatters ----

// Fills the writers a caller left unset. The default newline, blank and indent writers go
// through the formatter's string output as it is when they run, so a caller that later wraps
// out_string sees the line breaks and indentation too.
static formatter_out_functions complete(formatter::state* st, formatter_out_functions out) {
  if (!out.out_flush) out.out_flush = [] {};
  if (!out.out_newline) out.out_newline = [st] { st->out.out_string("\n"); };
  if (!out.out_spaces) out.out_spaces = [st](int n) { output_blanks(st->out.out_string, n); };
  if (!out.out_indent) out.out_indent = [st](int n) { output_blanks(st->out.out_string, n); };
  return out;
}

formatter::formatter(std::function<void(std::string_view)> out_string,
                     std::function<void()> out_flush)
    : state_(std::make_unique<state>()) {
  state_->out = complete(state_.get(), {std::move(out_string), std::move(out_flush), {}, {}, {}});
  state_->rinit();
}

formatter::formatter(out_channel& oc)
    : formatter([&oc](std::string_view s) { oc.output_string(s); }, [&oc] { oc.flush(); }) {}

formatter::formatter(std::string& buffer)
    : formatter([&buffer](std::string_view s) { buffer.append(s); }, {}) {
  state_->buffer = &buffer;
}

formatter::~formatter() = default;

formatter& std_formatter() {
  static formatter f(std_out());
  return f;
}

formatter& err_formatter() {
  static formatter f(std_err());
  return f;
}

static std::string& str_buffer() {
  static std::string b;
  return b;
}

formatter& str_formatter() {
  static formatter f(str_buffer());
  return f;
}

std::string flush_str_formatter() {
  formatter& f = str_formatter();
  f.engine().flush_queue(false);
  std::string s = std::move(str_buffer());
  str_buffer().clear();
  return s;
}

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  at_exit([] {
    pp_print_flush(std_formatter());
    pp_print_flush(err_formatter());
  });
}

// ---- Boxes ----

void pp_open_box(formatter& ppf, int indent) { ppf.engine().open_box_gen(indent, box_type::box); }
void pp_open_hbox(formatter& ppf) { ppf.engine().open_box_gen(0, box_type::hbox); }
void pp_open_vbox(formatter& ppf, int indent) { ppf.engine().open_box_gen(indent, box_type::vbox); }
void pp_open_hvbox(formatter& ppf, int indent) {
  ppf.engine().open_box_gen(indent, box_type::hvbox);
}
void pp_open_hovbox(formatter& ppf, int indent) {
  ppf.engine().open_box_gen(indent, box_type::hovbox);
}
void pp_close_box(formatter& ppf) { ppf.engine().close_box(); }

void pp_open_tbox(formatter& ppf) { ppf.engine().open_tbox(); }
void pp_close_tbox(formatter& ppf) { ppf.engine().close_tbox(); }
void pp_set_tab(formatter& ppf) { ppf.engine().enqueue_advance(token(0, 0, tok::set_tab)); }
void pp_print_tab(formatter& ppf) { ppf.engine().print_tbreak(0, 0); }
void pp_print_tbreak(formatter& ppf, int width, int offset) {
  ppf.engine().print_tbreak(width, offset);
}

// ---- Material ----

void pp_print_string(formatter& ppf, std::string_view s) { ppf.engine().enqueue_text(s); }

void pp_print_int(formatter& ppf, long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  ppf.engine().enqueue_text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void pp_print_char(formatter& ppf, char c) { ppf.engine().enqueue_text(std::string_view(&c, 1)); }

void pp_print_text(formatter& ppf, std::string_view s) {
  size_t left = 0;
  for (size_t right = 0; right < s.size(); ++right) {
    char c = s[right];
    if (c != ' ' && c != '\n') continue;
    pp_print_string(ppf, s.substr(left, right - left));
    left = right + 1;
    if (c == '\n')
      pp_force_newline(ppf);
    else
      pp_print_space(ppf);
  }
  if (left < s.size()) pp_print_string(ppf, s.substr(left));
}

void pp_print_space(formatter& ppf) { ppf.engine().print_break(1, 0); }
void pp_print_cut(formatter& ppf) { ppf.engine().print_break(0, 0); }
void pp_print_break(formatter& ppf, int width, int offset) {
  ppf.engine().print_break(width, offset);
}
void pp_force_newline(formatter& ppf) { ppf.engine().enqueue_advance(token(0, 0, tok::newline)); }

void pp_print_newline(formatter& ppf) {
  ppf.engine().flush_queue(true);
  ppf.engine().out_flush();
}

void pp_print_flush(formatter& ppf) {
  ppf.engine().flush_queue(false);
  ppf.engine().out_flush();
}

// ---- Tags ----

void pp_open_stag(formatter& ppf, stag_ptr tag) { ppf.engine().open_stag(std::move(tag)); }
void pp_close_stag(formatter& ppf) { ppf.engine().close_stag(); }
void pp_set_mark_tags(formatter& ppf, bool on) { ppf.engine().mark_tags = on; }
bool pp_get_mark_tags(formatter& ppf) { return ppf.engine().mark_tags; }
void pp_set_print_tags(formatter& ppf, bool on) { ppf.engine().print_tags = on; }
bool pp_get_print_tags(formatter& ppf) { return ppf.engine().print_tags; }

void pp_set_formatter_stag_functions(formatter& ppf, formatter_stag_functions fns) {
  ppf.engine().stag_fns = std::move(fns);
}

formatter_stag_functions pp_get_formatter_stag_functions(formatter& ppf) {
  return ppf.engine().stag_fns;
}

// ---- Geometry and output ----

void pp_set_margin(formatter& ppf, int n) { ppf.engine().set_margin(n); }
int pp_get_margin(formatter& ppf) { return static_cast<int>(ppf.engine().margin); }
void pp_set_max_indent(formatter& ppf, int n) { ppf.engine().set_max_indent(n); }
int pp_get_max_indent(formatter& ppf) { return static_cast<int>(ppf.engine().max_indent); }

void pp_set_formatter_out_functions(formatter& ppf, formatter_out_functions out) {
  formatter::state& s = ppf.engine();
  s.out = complete(&s, std::move(out));
  s.buffer = nullptr;
}

formatter_out_functions pp_get_formatter_out_functions(formatter& ppf) { return ppf.engine().out; }

// ---- Formatted output ----

namespace {

using Printf::arg_kind;
using Printf::directive;
using Printf::format_error;
using Printf::notation;

box_type box_type_of(Printf::box_kind kind) {
  switch (kind) {
    case Printf::box_kind::b: return box_type::box;
    case Printf::box_kind::h: return box_type::hbox;
    case Printf::box_kind::v: return box_type::vbox;
    case Printf::box_kind::hv: return box_type::hvbox;
    case Printf::box_kind::hov: return box_type::hovbox;
  }
  return box_type::box;
}

// One report of Printf::walk, kept; or a whole box opening whose description is plain text.
// Break hints and box ends, the most frequent directives, and the conversions "%a", "%t" and a
// plain "%s" have kinds of their own.
struct step {
  enum class kind : unsigned char {
    text,
    conversion,
    print_a,
    print_t,
    print_s,
    directive,
    box,
    brk,
    close_box,
    incomplete
  };
  kind what = kind::text;
  Printf::directive dir{};
  box_type box{};
  int width = 0, offset = 0;  // of a break; the indentation of a box
  std::string_view text;      // within the format, or a constant
  Printf::conversion conv;
};

// The reports of Printf::walk, in order. "@[<hov 2>" with no conversion inside comes out as
// one `box` step, parsed here once.
class recorder {
 public:
  std::vector<step> steps;

  void text(std::string_view s) { add(step::kind::text).text = s; }
  void incomplete() { add(step::kind::incomplete); }
  void conversion(const Printf::conversion& c) {
    step::kind k = step::kind::conversion;
    if (!c.width_star && !c.precision_star) {
      if (c.conv == 'a') k = step::kind::print_a;
      if (c.conv == 't') k = step::kind::print_t;
      if (c.conv == 's' && c.width < 0) k = step::kind::print_s;
    }
    add(k).conv = c;
  }
  void directive(Printf::directive d, int width, int offset) {
    if (d == directive::begin_bracket) bracket_ = steps.size();
    if (d == directive::open_box && fold_box()) return;
    switch (d) {
      case directive::cut: return brk(0, 0);
      case directive::space: return brk(1, 0);
      case directive::brk: return brk(width, offset);
      case directive::close_box: add(step::kind::close_box); return;
      default: break;
    }
    step& s = add(step::kind::directive);
    s.dir = d;
    s.width = width;
    s.offset = offset;
  }

 private:
  // Replaces the steps of a bracket of texts alone by the box it opens.
  bool fold_box() {
    std::string description;
    for (size_t i = bracket_ + 1; i < steps.size(); ++i) {
      if (steps[i].what != step::kind::text) return false;
      description += steps[i].text;
    }
    Printf::box_kind kind{};
    int indent = 0;
    if (!Printf::parse_box(description, kind, indent)) return false;  // refused when it runs
    steps.resize(bracket_);
    step& s = add(step::kind::box);
    s.box = box_type_of(kind);
    s.width = indent;
    return true;
  }

  void brk(int width, int offset) {
    step& s = add(step::kind::brk);
    s.width = width;
    s.offset = offset;
  }

  step& add(step::kind what) {
    steps.emplace_back();
    steps.back().what = what;
    return steps.back();
  }

  size_t bracket_ = 0;  // the begin_bracket step of the bracket being read
};

// The readings of the constant formats met so far, by the address and length of their text:
// an open-addressing table of pointers, as a printer may use a few hundred formats, each very
// often. Readings are never freed nor moved, so a printer called in the middle of a format may
// add new ones. Kept for the run; printing runs on one thread at a time.
class kept_formats {
 public:
  struct reading {
    const step* first = nullptr;  // never null once read, even for no step
    const step* last = nullptr;
  };

  reading of(std::string_view fmt) {
    for (size_t i = slot_of(fmt.data());; i = (i + 1) & mask_) {
      const char* key = keys_[i];
      if (key == nullptr) return add(fmt);
      if (key == fmt.data() && slots_[i].size == fmt.size()) return slots_[i].steps;
    }
  }

 private:
  // The texts' addresses apart from the rest, so that a probe reads few cache lines.
  struct slot {
    size_t size = 0;
    reading steps;
  };

  size_t slot_of(const char* data) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(data) * 0x9E3779B97F4A7C15ull) >> 40) &
           mask_;
  }

  reading add(std::string_view fmt) {
    recorder r;
    Printf::walk(fmt, notation::pretty, r);
    step* steps = new step[r.steps.size()];
    std::copy(r.steps.begin(), r.steps.end(), steps);
    const reading read{steps, steps + r.steps.size()};
    if (2 * (count_ + 1) > keys_.size()) grow();
    insert(fmt.data(), {fmt.size(), read});
    ++count_;
    return read;
  }

  void insert(const char* key, const slot& s) {
    size_t i = slot_of(key);
    while (keys_[i] != nullptr) i = (i + 1) & mask_;
    keys_[i] = key;
    slots_[i] = s;
  }

  void grow() {
    std::vector<const char*> old_keys(keys_.size() * 2);
    std::vector<slot> old_slots(slots_.size() * 2);
    old_keys.swap(keys_);
    old_slots.swap(slots_);
    mask_ = keys_.size() - 1;
    for (size_t i = 0; i < old_keys.size(); ++i)
      if (old_keys[i] != nullptr) insert(old_keys[i], old_slots[i]);
  }

  std::vector<const char*> keys_ = std::vector<const char*>(256);
  std::vector<slot> slots_ = std::vector<slot>(256);
  size_t mask_ = 255;
  size_t count_ = 0;
};

kept_formats& kept() {
  static auto* formats = new kept_formats;
  return *formats;
}

// The interpreter of the notation: reports of Printf::walk, acted on at once.
class interpreter {
 public:
  interpreter(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs)
      : ppf_(ppf), fmt_(fmt), args_(args), nargs_(nargs) {}

  void run() {
    Printf::walk(fmt_, notation::pretty, *this);
    if (next_ != nargs_) fail(format_error::too_many_arguments);
  }

  // The same from the reading of the format kept before.
  void run(kept_formats::reading steps) {
    formatter::state& st = ppf_.engine();
    for (const step* it = steps.first; it != steps.last; ++it) {
      const step& s = *it;
      switch (s.what) {
        case step::kind::text:
          // The text is the format's own, which lives as long as the program.
          if (in_bracket_)
            bracket_ += s.text;
          else
            st.enqueue_text(s.text, true);
          break;
        case step::kind::brk: st.print_break(s.width, s.offset); break;
        case step::kind::close_box: st.close_box(); break;
        // Inside "<...>" a conversion is part of a description: the general path renders it.
        case step::kind::print_a: in_bracket_ ? conversion(s.conv) : print_a(); break;
        case step::kind::print_t: in_bracket_ ? conversion(s.conv) : print_t(); break;
        case step::kind::print_s:
          in_bracket_ ? conversion(s.conv) : st.enqueue_text(take(arg_kind::string, 's').s);
          break;
        case step::kind::conversion: conversion(s.conv); break;
        case step::kind::directive: directive(s.dir, s.width, s.offset); break;
        case step::kind::box: st.open_box_gen(s.width, s.box); break;
        case step::kind::incomplete: incomplete(); break;
      }
    }
    if (next_ != nargs_) fail(format_error::too_many_arguments);
  }

  void text(std::string_view s) {
    if (in_bracket_)
      bracket_ += s;
    else
      pp_print_string(ppf_, s);
  }

  void incomplete() { fail(format_error::incomplete_conversion); }

  void conversion(Printf::conversion c) {
    Printf::take_stars(c, args_, nargs_, next_, fmt_, notation::pretty);
    if (in_bracket_) {
      // Box descriptions and tag names may be made of conversions of values.
      Printf::render(bracket_, c, take());
      return;
    }
    switch (c.conv) {
      case 'a': return print_a();
      case 't': return print_t();
      // The common plain conversions, without a detour through text.
      case 'c':
        if (c.width >= 0) break;
        pp_print_char(ppf_, take(arg_kind::character, c.conv).c);
        return;
      case 'd':
      case 'i':
        if (c.width >= 0 || c.precision >= 0 || c.plus || c.space) break;
        pp_print_int(ppf_, take(arg_kind::integer, c.conv).i);
        return;
      case 's':
        if (c.width >= 0) break;
        pp_print_string(ppf_, take(arg_kind::string, c.conv).s);
        return;
      default: break;
    }
    scratch_.clear();
    Printf::render(scratch_, c, take());
    pp_print_string(ppf_, scratch_);
  }

  void directive(Printf::directive d, int width, int offset) {
    switch (d) {
      case directive::flush: pp_print_flush(ppf_); break;
      case directive::begin_bracket:
        in_bracket_ = true;
        bracket_.clear();
        break;
      case directive::open_box:
        in_bracket_ = false;
        open_box();
        break;
      case directive::open_tag: {
        in_bracket_ = false;
        formatter::state& s = ppf_.engine();
        if (s.print_tags || s.mark_tags) s.open_stag(std::make_shared<String_tag>(bracket_));
        break;
      }
      case directive::close_box: pp_close_box(ppf_); break;
      case directive::close_tag: pp_close_stag(ppf_); break;
      case directive::cut: pp_print_cut(ppf_); break;
      case directive::space: pp_print_space(ppf_); break;
      case directive::brk: pp_print_break(ppf_, width, offset); break;
      case directive::force_newline: pp_force_newline(ppf_); break;
      case directive::newline: pp_print_newline(ppf_); break;
    }
  }

 private:
  [[noreturn]] void fail(format_error e, char conv = 0) {
    Printf::fail(e, conv, fmt_, notation::pretty);
  }

  void print_a() {
    const Printf::arg& printer = take();
    if (!printer.print_next) fail(format_error::not_a_printer, 'a');
    printer.print_next(ppf_, printer, &take());
  }
  void print_t() {
    const Printf::arg& printer = take();
    if (!printer.print) fail(format_error::not_a_printer_of_the_formatter, 't');
    printer.print(ppf_, printer, nullptr);
  }

  const Printf::arg& take() {
    if (next_ >= nargs_) fail(format_error::too_few_arguments);
    return args_[next_++];
  }
  const Printf::arg& take(arg_kind k, char conv) {
    const Printf::arg& a = take();
    if (a.k != k) fail(format_error::wrong_argument, conv);
    return a;
  }

  void open_box() {
    Printf::box_kind kind{};
    int indent = 0;
    if (!Printf::parse_box(bracket_, kind, indent))
      Printf::fail(format_error::invalid_box, 0, bracket_, notation::pretty);
    ppf_.engine().open_box_gen(indent, box_type_of(kind));
  }

  formatter& ppf_;
  std::string_view fmt_;
  const Printf::arg* args_;
  size_t nargs_;
  size_t next_ = 0;
  bool in_bracket_ = false;
  std::string bracket_;  // the text of "<...>" after "@[" or "@{"
  std::string scratch_;
};

}  // namespace

void vfprintf(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs) {
  interpreter(ppf, fmt, args, nargs).run();
}

void vfprintf_constant(formatter& ppf, std::string_view fmt, const Printf::arg* args,
                       size_t nargs) {
  if (fmt.data() == nullptr) return vfprintf(ppf, fmt, args, nargs);  // no address to key on
  interpreter(ppf, fmt, args, nargs).run(kept().of(fmt));
}

std::string vasprintf(std::string_view fmt, const Printf::arg* args, size_t nargs, bool constant) {
  std::string out;
  formatter ppf(out);
  (constant ? vfprintf_constant : vfprintf)(ppf, fmt, args, nargs);
  ppf.engine().flush_queue(false);
  return out;
}

}  // namespace tavik::Format
