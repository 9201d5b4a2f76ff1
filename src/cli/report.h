#pragma once
// How every command ends: a result (a line on standard error, or one JSON value on standard
// output) or an error report, in the same two forms.
#include <exception>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "cli/flags.h"
#include "json/value.h"

namespace cli {

// One JSON value on standard output: two-space indentation (or, oneLine, all on one line),
// "<", ">" and "&" as they are, a final line break, in one write. Raises the write's failure.
void writeJSON(const json::Value& v, bool oneLine = false);

// With --json the dictionary as JSON on standard output (on one line with jsonLines), else
// the line on standard error. A failed write raises: standard output's failure as it came,
// standard error's as ExitError 4.
void result(const Opts& o, const json::Value& fields, const std::string& line);

// The document errors an error stands for: its blocks::Errors list, its one blocks::Error,
// the inner text of an invalid-input error, else its whole text as one message.
std::vector<blocks::Error> asErrors(const std::exception_ptr& err);

// The JSON list of document errors: message, and path, line and hint where present.
json::Value errList(const std::vector<blocks::Error>& errs);

// Reports the error of a run once: nothing for a silent error, the JSON error object with
// --json (on one line with jsonLines), else "scrivlet: " and the text on standard error.
void report(const Opts& o, const std::exception_ptr& err, int code);

}  // namespace cli
