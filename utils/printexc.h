// The standard library's registry of exception printers: functions that may give the text of
// an exception, asked newest first.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tavik::Printexc {

using printer = std::function<std::optional<std::string>(const std::exception_ptr&)>;

// Adds the printer in front of those already registered.
void register_printer(printer p);

// The text of the newest printer that gives one; a printer that raises counts as giving none.
std::optional<std::string> use_printers(const std::exception_ptr& e);

// Forgets every registered printer.
void reset();

}  // namespace tavik::Printexc
