#pragma once
// The three kinds of failure of the self-update. Each wraps its inner error: the text is the
// inner error's, and text::As reaches the cause through it.
#include <exception>
#include <string>

#include "text/error.h"

namespace update {

// The release server was not reached or answered wrongly.
class NetError : public text::Error {
public:
    explicit NetError(std::exception_ptr inner) : text::Error(text::Message(inner), inner) {}
    explicit NetError(const std::string& msg) : NetError(std::make_exception_ptr(text::Error(msg))) {}
};

// What the server sent can't be trusted: no release key, too big, a bad signature, or a
// signed note that fails its checks.
class TrustError : public text::Error {
public:
    explicit TrustError(std::exception_ptr inner) : text::Error(text::Message(inner), inner) {}
    explicit TrustError(const std::string& msg) : TrustError(std::make_exception_ptr(text::Error(msg))) {}
};

// A downloaded file failed a check.
class VerifyError : public text::Error {
public:
    explicit VerifyError(std::exception_ptr inner) : text::Error(text::Message(inner), inner) {}
    explicit VerifyError(const std::string& msg) : VerifyError(std::make_exception_ptr(text::Error(msg))) {}
};

}  // namespace update
