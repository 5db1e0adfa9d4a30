#include "utils/format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "utils/channels.h"
#include "utils/misc.h"
#include "utils/program.h"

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

struct token {
  int64_t size;    // negative while unknown: minus the right total when queued
  int64_t length;  // width counted by the totals
  tok kind;
  box_type box = box_type::box;  // begin
  int a = 0, b = 0;              // begin: indentation; breaks: width, offset
  uint64_t text = 0;             // text: absolute offset in the text store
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

  // The queue: queue[head..] are pending; a token's sequence number is base_seq + index.
  std::vector<token> queue;
  size_t head = 0;
  int64_t base_seq = 0;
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
        format_text(size, std::string_view(texts.data() + (t.text - texts_base), t.length));
        texts_used = t.text + t.length;
        return;
      case tok::begin: {
        int64_t insertion_point = margin - space_left;
        if (insertion_point > max_indent) force_break_line();
        int64_t width = space_left - t.a;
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
          break_same_line(offset + t.a);
        else
          break_new_line(tab + t.b, margin);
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
              break_new_line(t.b, f.width);
            else
              break_same_line(t.a);
            return;
          case box_type::box:
            if (is_new_line)
              break_same_line(t.a);
            else if (size > space_left)
              break_new_line(t.b, f.width);
            else if (current_indent > margin - f.width + t.b)
              // Breaking here gives a line indented less than the current one.
              break_new_line(t.b, f.width);
            else
              break_same_line(t.a);
            return;
          case box_type::hvbox:
          case box_type::vbox: break_new_line(t.b, f.width); return;
          case box_type::fits:
          case box_type::hbox: break_same_line(t.a); return;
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
    queue.push_back(t);
  }

  token* token_at(int64_t seq) {
    int64_t i = seq - base_seq;
    if (i < static_cast<int64_t>(head) || i >= static_cast<int64_t>(queue.size())) return nullptr;
    return &queue[static_cast<size_t>(i)];
  }

  void clear_queue() {
    base_seq += static_cast<int64_t>(queue.size());
    queue.clear();
    head = 0;
    texts_base += texts.size();
    texts_used = texts_base;
    texts.clear();
    queued_tags.clear();
    tags_head = 0;
  }

  // Drops the output prefix of the stores once it is large.
  void compact() {
    if (head == queue.size()) {
      clear_queue();
      return;
    }
    if (head >= 256 && head * 2 >= queue.size()) {
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(head));
      base_seq += static_cast<int64_t>(head);
      head = 0;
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
    bool moved = false;
    while (head < queue.size()) {
      const token& t = queue[head];
      if (t.size < 0 && right_total - left_total < space_left) break;
      token taken = t;
      ++head;
      moved = true;
      format_token(taken.size >= 0 ? taken.size : infinity, taken);
      left_total += taken.length;
    }
    if (moved) compact();
  }

  void enqueue_advance(const token& t) {
    enqueue(t);
    advance_left();
  }

  void enqueue_text(std::string_view s) {
    token t{static_cast<int64_t>(s.size()), static_cast<int64_t>(s.size()), tok::text};
    t.text = texts_base + texts.size();
    texts.append(s);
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
    int64_t seq = base_seq + static_cast<int64_t>(queue.size()) - 1;
    if (break_) set_size(true);
    scan.push_back({right_total, seq, t.kind});
  }

  // ---- Operations ----

  void open_box_gen(int indent, box_type type) {
    ++curr_depth;
    token t{-right_total, 0, tok::begin};
    t.box = type;
    t.a = indent;
    scan_push(false, t);
  }

  void close_box() {
    if (curr_depth <= 1) return;
    enqueue({0, 0, tok::end});
    set_size(true);
    set_size(false);
    --curr_depth;
  }

  void print_break(int width, int offset) {
    token t{-right_total, width, tok::brk};
    t.a = width;
    t.b = offset;
    scan_push(true, t);
  }

  void open_tbox() {
    ++curr_depth;
    enqueue_advance({0, 0, tok::tbegin});
  }

  void close_tbox() {
    if (curr_depth <= 1) return;
    enqueue_advance({0, 0, tok::tend});
    --curr_depth;
  }

  void print_tbreak(int width, int offset) {
    token t{-right_total, width, tok::tbreak};
    t.a = width;
    t.b = offset;
    scan_push(true, t);
  }

  void open_stag(stag_ptr tag) {
    if (print_tags) {
      tag_stack.push_back(tag);
      stag_fns.print_open_stag(*tag);
    }
    if (mark_tags) {
      queued_tags.push_back(std::move(tag));
      enqueue({0, 0, tok::open_tag});
    }
  }

  void close_stag() {
    if (mark_tags) enqueue({0, 0, tok::close_tag});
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
  }

  void flush_queue(bool end_with_newline) {
    for (size_t n = tag_stack.size(); n > 0; --n) close_stag();
    while (curr_depth > 1) close_box();
    right_total = infinity;
    advance_left();
    if (end_with_newline) out_newline();
    rinit();
  }

  void set_min_space_left(int64_t n) {
    if (n < 1) return;
    flush_queue(false);  // pending material is laid out in the old geometry, not dropped
    min_space_left = std::min(n, infinity - 1);
    max_indent = margin - min_space_left;
    rinit();
  }

  void set_max_indent(int64_t n) {
    if (n > 1) set_min_space_left(margin - n);
  }

  void set_margin(int64_t n) {
    if (n < 1) return;
    flush_queue(false);
    margin = std::min(n, infinity - 1);
    int64_t new_max_indent =
        max_indent <= margin ? max_indent
                             : std::max<int64_t>(std::max(margin - min_space_left, margin / 2), 1);
    set_max_indent(new_max_indent);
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
void pp_set_tab(formatter& ppf) { ppf.engine().enqueue_advance({0, 0, tok::set_tab}); }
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
void pp_force_newline(formatter& ppf) { ppf.engine().enqueue_advance({0, 0, tok::newline}); }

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

[[noreturn]] void bad_format(std::string_view fmt, const char* why) {
  Misc::fatal_error("Format: " + std::string(why) + " in format \"" + std::string(fmt) + "\"");
}

// Interprets a format, argument by argument, onto a formatter.
class interpreter {
 public:
  interpreter(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs)
      : ppf_(ppf), fmt_(fmt), args_(args), nargs_(nargs) {}

  void run() {
    size_t n = fmt_.size();
    size_t lit = 0;  // start of the literal text not yet printed
    size_t i = 0;
    auto flush_literal = [&](size_t end) {
      if (end > lit) pp_print_string(ppf_, fmt_.substr(lit, end - lit));
    };
    while (i < n) {
      i = fmt_.find_first_of("@%", i);
      if (i == std::string_view::npos) break;
      flush_literal(i);
      char d = i + 1 < n ? fmt_[i + 1] : '\0';
      if (fmt_[i] == '%') {
        if (d == '%' || d == '@') {
          lit = i + 1;
          i += 2;
        } else if (d == '!') {
          pp_print_flush(ppf_);
          i += 2;
          lit = i;
        } else {
          i = conversion(i + 1);
          lit = i;
        }
        continue;
      }
      // '@'
      if (i + 1 >= n) {
        lit = i;  // a final "@" is itself
        ++i;
        continue;
      }
      lit = i + 2;
      switch (d) {
        case '[': {
          std::string spec;
          lit = i = bracketed(i + 2, spec);
          open_box(spec);
          continue;
        }
        case '{': {
          std::string name;
          lit = i = bracketed(i + 2, name);
          open_tag(std::move(name));
          continue;
        }
        case ']': pp_close_box(ppf_); break;
        case '}': pp_close_stag(ppf_); break;
        case ',': pp_print_cut(ppf_); break;
        case ' ': pp_print_space(ppf_); break;
        case ';': lit = i = good_break(i + 2); continue;
        case '?': pp_print_flush(ppf_); break;
        case '\n': pp_force_newline(ppf_); break;
        case '.': pp_print_newline(ppf_); break;
        case '@': lit = i + 1; break;  // "@@": the second one starts the literal
        case '%':
          if (i + 2 < n && fmt_[i + 2] == '%') {
            lit = i + 2;  // "@%%" is "%"
            i += 3;
          } else {
            pp_print_string(ppf_, "@");  // "@" then the conversion
            lit = ++i;
          }
          continue;
        default:
          lit = i;  // any other "@c" is itself
          break;
      }
      i += 2;
    }
    flush_literal(n);
    if (next_ != nargs_) bad_format(fmt_, "too many arguments");
  }

 private:
  const Printf::arg& take() {
    if (next_ >= nargs_) bad_format(fmt_, "too few arguments");
    return args_[next_++];
  }

  // The next argument, which must be of kind k, for the conversion %conv; `not_what` tells
  // what a printer argument is not.
  const Printf::arg& take(Printf::arg::kind k, char conv, const char* not_what = nullptr) {
    const Printf::arg& a = take();
    if (a.k == k) return a;
    if (not_what)
      Misc::fatal_error(std::string("Format: argument of %") + conv + " is " + not_what);
    Misc::fatal_error(std::string("Printf: argument of %") + conv + " has the wrong type");
  }

  // A conversion whose letter follows fmt[pos]; returns the position after it.
  size_t conversion(size_t pos) {
    Printf::conversion c;
    pos = Printf::parse_conversion(fmt_, pos, c, args_, nargs_, next_);
    switch (c.conv) {
      case 'a': {
        const Printf::arg& printer =
            take(Printf::arg::kind::printer, 'a', "not a printer of a value");
        printer.call(ppf_, printer, &take());
        return pos;
      }
      case 't': {
        const Printf::arg& printer =
            take(Printf::arg::kind::thunk, 't', "not a printer of the formatter");
        printer.call(ppf_, printer, nullptr);
        return pos;
      }
      // The common plain conversions, without a detour through text.
      case 'c':
        if (c.width >= 0) break;
        pp_print_char(ppf_, take(Printf::arg::kind::character, c.conv).c);
        return pos;
      case 'd':
      case 'i':
        if (c.width >= 0 || c.precision >= 0 || c.plus || c.space) break;
        pp_print_int(ppf_, take(Printf::arg::kind::integer, c.conv).i);
        return pos;
      case 's':
        if (c.width >= 0) break;
        pp_print_string(ppf_, take(Printf::arg::kind::string, c.conv).s);
        return pos;
      default: break;
    }
    scratch_.clear();
    Printf::render(scratch_, c, take());
    pp_print_string(ppf_, scratch_);
    return pos;
  }

  // The text of an optional "<...>" at pos (conversions inside are done); returns the position
  // after it. Without a closing '>' there is none, and the '<' is plain text.
  size_t bracketed(size_t pos, std::string& text) {
    if (pos >= fmt_.size() || fmt_[pos] != '<') return pos;
    size_t close = fmt_.find('>', pos + 1);
    if (close == std::string_view::npos) return pos;
    for (size_t i = pos + 1; i < close;) {
      if (fmt_[i] != '%') {
        text += fmt_[i++];
      } else if (i + 1 < close && (fmt_[i + 1] == '%' || fmt_[i + 1] == '@')) {
        text += fmt_[i + 1];
        i += 2;
      } else {
        Printf::conversion c;
        i = Printf::parse_conversion(fmt_.substr(0, close), i + 1, c, args_, nargs_, next_);
        Printf::render(text, c, take());
      }
    }
    return close + 1;
  }

  void open_box(std::string_view spec) {
    auto invalid = [&]() -> void {
      Misc::fatal_error("Format: invalid box description \"" + std::string(spec) + "\"");
    };
    size_t i = 0, n = spec.size();
    auto spaces = [&] {
      while (i < n && spec[i] == ' ') ++i;
    };
    spaces();
    size_t w = i;
    while (i < n && spec[i] >= 'a' && spec[i] <= 'z') ++i;
    std::string_view name = spec.substr(w, i - w);
    spaces();
    size_t d = i;
    while (i < n && ((spec[i] >= '0' && spec[i] <= '9') || spec[i] == '-')) ++i;
    int indent = 0;
    if (i > d) {
      auto r = std::from_chars(spec.data() + d, spec.data() + i, indent);
      if (r.ec != std::errc() || r.ptr != spec.data() + i) invalid();
    }
    spaces();
    if (i != n) invalid();
    box_type type;
    if (name.empty() || name == "b")
      type = box_type::box;
    else if (name == "h")
      type = box_type::hbox;
    else if (name == "v")
      type = box_type::vbox;
    else if (name == "hv")
      type = box_type::hvbox;
    else if (name == "hov")
      type = box_type::hovbox;
    else
      return invalid();
    ppf_.engine().open_box_gen(indent, type);
  }

  void open_tag(std::string name) {
    formatter::state& s = ppf_.engine();
    if (s.print_tags || s.mark_tags) s.open_stag(std::make_shared<String_tag>(std::move(name)));
  }

  // "@;" at pos - 2, with an optional "<width offset>" or "<width>"; returns the position after.
  size_t good_break(size_t pos) {
    size_t n = fmt_.size();
    auto spaces = [&](size_t i) {
      while (i < n && fmt_[i] == ' ') ++i;
      return i;
    };
    auto integer = [&](size_t i, int& v) -> size_t {  // 0 when there is none
      size_t start = i;
      if (i < n && fmt_[i] == '-') ++i;
      size_t digits = i;
      while (i < n && fmt_[i] >= '0' && fmt_[i] <= '9') ++i;
      if (i == digits) return 0;
      auto r = std::from_chars(fmt_.data() + start, fmt_.data() + i, v);
      return r.ec == std::errc() ? i : 0;
    };
    int width = 1, offset = 0;
    if (pos < n && fmt_[pos] == '<') {
      int w = 0, o = 0;
      size_t i = integer(spaces(pos + 1), w);
      if (i != 0) {
        i = spaces(i);
        if (i < n && fmt_[i] == '>') {
          pp_print_break(ppf_, w, 0);
          return i + 1;
        }
        i = integer(i, o);
        if (i != 0) {
          i = spaces(i);
          if (i < n && fmt_[i] == '>') {
            pp_print_break(ppf_, w, o);
            return i + 1;
          }
        }
      }
    }
    pp_print_break(ppf_, width, offset);
    return pos;
  }

  formatter& ppf_;
  std::string_view fmt_;
  const Printf::arg* args_;
  size_t nargs_;
  size_t next_ = 0;
  std::string scratch_;
};

}  // namespace

void vfprintf(formatter& ppf, std::string_view fmt, const Printf::arg* args, size_t nargs) {
  interpreter(ppf, fmt, args, nargs).run();
}

std::string vasprintf(std::string_view fmt, const Printf::arg* args, size_t nargs) {
  std::string out;
  formatter ppf(out);
  vfprintf(ppf, fmt, args, nargs);
  ppf.engine().flush_queue(false);
  return out;
}

}  // namespace tavik::Format
