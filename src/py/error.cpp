/*
 * Builds the exceptions' texts in the base initializer, which runs before the members move the
 * type and message away.
 */
#include "py/py.h"

namespace py {

namespace {
std::string errorText(const std::string& type, const std::string& msg) {
    return msg.empty() ? type : type + ": " + msg;
}
}  // namespace

Exception::Exception(std::string type, std::string msg)
    : text::Error(errorText(type, msg)), Type(std::move(type)), Msg(std::move(msg)) {}

RuntimeError::RuntimeError(std::string msg) : text::Error(msg), Msg(std::move(msg)) {}

}  // namespace py
