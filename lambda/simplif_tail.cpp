// The check of tail-call expectations: warning 51 for every application whose explicit
// attribute disagrees with its position. Changes nothing.
#include "tavik/lambda/simplif.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Simplif {

using namespace Lambda;

// Walks the term with a flag that says whether the current position is a tail position, and
// compares the flag with the expectation recorded on an application. Subterms that are followed by
// more work get false, branches and final steps inherit the flag, and a function body starts
// afresh with true. The caller chooses the flag for the root, and list_emit_tail_infos gives one
// flag to a whole list.
void emit_tail_infos(bool is_tail, const lambda* l) {
  check_stack();
  auto non_tail = [](const lambda* sub) { emit_tail_infos(false, sub); };
  auto each = [&](arena_list<const lambda*> ls) {
    for (const lambda* x : ls) non_tail(x);
  };
  switch (l->kind) {
    case Lapply::kind_v: {
      auto& ap = as<Lapply>(l)->ap;
      // Applications without an explicit expectation pass silently. One that expects true but
      // stands in argument position, where the flag is false, is reported.
      if (auto* e = std::get_if<Tailcall_expected>(&ap.tailcall); e && e->expected != is_tail)
        Location::prerr_warning(Debuginfo::Scoped_location::to_location(ap.loc),
                                Warnings::Wrong_tailcall_expectation{.expected_tailcall = e->expected});
      non_tail(ap.func);
      return each(ap.args);
    }
    case Lfunction::kind_v:
      return emit_tail_infos(true, as<Lfunction>(l)->fn.body);
    case Llet::kind_v: {
      auto* x = as<Llet>(l);
      non_tail(x->arg);
      return emit_tail_infos(is_tail, x->body);
    }
    case Lmutlet::kind_v: {
      auto* x = as<Lmutlet>(l);
      non_tail(x->arg);
      return emit_tail_infos(is_tail, x->body);
    }
    case Lletrec::kind_v: {
      auto* x = as<Lletrec>(l);
      // The bindings are not in tail position themselves, but a function among them resets the
      // flag for its own body.
      list_emit_tail_infos_fun([](const binding& b) { return b.second; }, false, x->bindings);
      return emit_tail_infos(is_tail, x->body);
    }
    case Lprim::kind_v: {
      auto* x = as<Lprim>(l);
      const auto k = x->prim->kind;
      // A call directly under one of these conversions keeps its tail position.
      if ((k == Pbytes_to_string::kind_v || k == Pbytes_of_string::kind_v) && x->args.size() == 1)
        return emit_tail_infos(is_tail, x->args[0]);
      // The second operand's value is the result as it stands: in a && f x, the call f x is in
      // tail position and a is not.
      if ((k == Psequand::kind_v || k == Psequor::kind_v) && x->args.size() == 2) {
        non_tail(x->args[0]);
        return emit_tail_infos(is_tail, x->args[1]);
      }
      return each(x->args);
    }
    case Lswitch::kind_v: {
      auto* x = as<Lswitch>(l);
      non_tail(x->arg);
      list_emit_tail_infos_fun([](const switch_case& c) { return c.second; }, is_tail, x->sw.consts);
      list_emit_tail_infos_fun([](const switch_case& c) { return c.second; }, is_tail, x->sw.blocks);
      if (x->sw.fail_action) emit_tail_infos(is_tail, *x->sw.fail_action);
      return;
    }
    case Lstringswitch::kind_v: {
      auto* x = as<Lstringswitch>(l);
      non_tail(x->arg);
      list_emit_tail_infos_fun([](const string_case& c) { return c.second; }, is_tail, x->cases);
      if (x->default_) emit_tail_infos(is_tail, *x->default_);
      return;
    }
    // The handler this jumps to is judged where its Lcatch stands, so only the arguments are left
    // to visit.
    case Lexit::kind_v:
      return each(as<Lexit>(l)->args);
    case Lcatch::kind_v: {
      auto* x = as<Lcatch>(l);
      emit_tail_infos(is_tail, x->body);
      return emit_tail_infos(is_tail, x->handler);
    }
    case Ltry::kind_v: {
      auto* x = as<Ltry>(l);
      // The exception handler stays installed until the body ends, so a call there cannot be a
      // tail call. The handler code runs after that and inherits the flag.
      non_tail(x->body);
      return emit_tail_infos(is_tail, x->handler);
    }
    case Lif::kind_v: {
      auto* x = as<Lif>(l);
      non_tail(x->cond);
      emit_tail_infos(is_tail, x->ifso);
      return emit_tail_infos(is_tail, x->ifnot);
    }
    case Lseq::kind_v: {
      auto* x = as<Lseq>(l);
      non_tail(x->first);
      return emit_tail_infos(is_tail, x->second);
    }
    case Lwhile::kind_v: {
      auto* x = as<Lwhile>(l);
      // The loop still has work to do after its condition and after its body, so neither is in
      // tail position.
      non_tail(x->cond);
      return non_tail(x->body);
    }
    case Lfor::kind_v: {
      auto* x = as<Lfor>(l);
      non_tail(x->start);
      non_tail(x->end);
      return non_tail(x->body);
    }
    case Lassign::kind_v:
      return non_tail(as<Lassign>(l)->value);
    case Lsend::kind_v: {
      auto* x = as<Lsend>(l);
      // A send has no expectation compared here; its parts are visited for the applications inside
      // them.
      non_tail(x->met);
      non_tail(x->obj);
      return each(x->args);
    }
    case Levent::kind_v:
      return emit_tail_infos(is_tail, as<Levent>(l)->body);
    case Lifused::kind_v:
      return emit_tail_infos(is_tail, as<Lifused>(l)->body);
    case Lvar::kind_v:
    case Lmutvar::kind_v:
    case Lconst::kind_v:
      return;
  }
}

void list_emit_tail_infos(bool is_tail, std::span<const lambda* const> ls) {
  for (const lambda* l : ls) emit_tail_infos(is_tail, l);
}

}  // namespace tavik::Simplif
