#pragma once
// The problems an error stands for, and how JSON answers write them: the front end's reports
// and the studio's replies say them alike.
#include <exception>
#include <optional>
#include <vector>

#include "blocks/document.h"
#include "json/value.h"

namespace road {

// The problems of a document's or template's problem list that the error holds, if any.
std::optional<std::vector<blocks::Error>> Listed(const std::exception_ptr& err);

// Every problem of a document's or template's problem list, else one problem holding the
// error's text.
std::vector<blocks::Error> Problems(const std::exception_ptr& err);

// A list of problems as JSON: each "message", and "path", "line" and "hint" when set.
json::Value ProblemsJSON(const std::vector<blocks::Error>& errs);

}  // namespace road
