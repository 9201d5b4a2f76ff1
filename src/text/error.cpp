#include "text/error.h"

namespace text {
namespace detail {

const std::exception* Held(const std::exception_ptr& p) {
    if (!p) return nullptr;
    // Rethrowing hands out the object the pointer owns, not a copy.
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return &e;
    } catch (...) {
    }
    return nullptr;
}

const std::exception* Next(const std::exception& e) {
    if (const auto* w = dynamic_cast<const Error*>(&e)) return Held(w->Cause());
    if (const auto* n = dynamic_cast<const std::nested_exception*>(&e)) return Held(n->nested_ptr());
    return nullptr;
}

}  // namespace detail

std::string Message(const std::exception_ptr& p) {
    if (!p) return "<nil>";
    if (const std::exception* e = detail::Held(p)) return e->what();
    return "unknown error";
}

}  // namespace text
