/*
 * Turns JSON text into a Value without recursion: input is first made valid UTF-8, then nlohmann's
 * SAX parser walks it and calls the Builder for each event. Containers still open wait on a stack;
 * a finished value goes into the innermost one, or becomes the root when none is open. A callback
 * that returns false ends the parse, and the message it left is thrown as Error.
 */
#include "json/read.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "text/format.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace json {
namespace {

// Builds the Value as the parser reports events; nlohmann's SAX parser does not recurse.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(bool unique) : unique_(unique) {}

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t n) override { return add(Value(static_cast<int64_t>(n))); }
    bool number_unsigned(number_unsigned_t n) override {
        // 9223372036854775807 stays a whole number; one more becomes a float and may lose digits.
        if (n <= static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<int64_t>(n)));
        return add(Value(static_cast<double>(n)));
    }
    bool number_float(number_float_t f, const string_t&) override { return add(Value(f)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    // JSON text has no binary values; a refusal here would surface as "json: invalid input".
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        // nlohmann's text starts with its own tag: "[json.exception.parse_error.101] ".
        std::string msg = e.what();
        size_t end = msg.find("] ");
        if (msg.rfind("[json.exception", 0) == 0 && end != std::string::npos) msg.erase(0, end + 2);
        error_ = "json: " + msg;
        return false;
    }

    Value take() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Open {
        Value v;
        std::string key;  // the key this value goes under in its parent object
        // Positions, not pointers, since members may move as the list grows. Stays empty for an
        // array.
        std::unordered_map<std::string, size_t> index;  // member positions by key
    };

    bool add(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Open& top = stack_.back();
        if (top.v.kind() == Value::Kind::Array) {
            top.v.Push(std::move(v));
            return true;
        }
        // A later repeat of a key replaces the earlier value; the index keeps that linear.
        auto& members = top.v.Members();
        // For {"a":1,"b":2,"a":3} the index holds a at 0 and b at 1; the second "a" finds 0, so 3
        // replaces 1 and the order stays a, b.
        auto [it, fresh] = top.index.try_emplace(key_, members.size());
        if (fresh) {
            members.push_back(Member{key_, std::move(v)});
        } else if (unique_) {
            error_ = text::Format("json: key %q is given twice", text::Shorten(key_, kKeyShown));
            return false;
        } else {
            members[it->second].value = std::move(v);
        }
        return true;
    }

    bool open(Value v) {
        // Checked before the push: 1000 open containers pass, the next is refused.
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            error_ = text::Format("json: nesting deeper than %d levels", kMaxDepth);
            return false;
        }
        stack_.push_back(Open{std::move(v), std::move(key_), {}});
        return true;
    }

    // Pops first, so that add sees the parent, and restores the key that inner members overwrote:
    // in {"a":{"b":1}} key_ is "b" by now and must be "a" again. A repeated key holding a
    // container is thus noticed only at its end.
    bool close() {
        Open done = std::move(stack_.back());
        stack_.pop_back();
        key_ = std::move(done.key);
        return add(std::move(done.v));
    }

    // A key in a message is cut to this many characters: a hostile one may be megabytes.
    static constexpr int kKeyShown = 60;

    bool unique_;
    std::vector<Open> stack_;
    std::string key_;
    Value root_;
    std::string error_;
};

Value read(std::string_view input, bool strict, bool unique) {
    // Must outlive the parse, as input may point into it.
    std::string fixed;
    if (!text::ValidUTF8(input)) {
        fixed = text::ToValidUTF8(input);
        input = fixed;
    }
    Builder b(unique);
    bool ok = nlohmann::json::sax_parse(input.begin(), input.end(), &b, nlohmann::json::input_format_t::json, strict);
    if (!ok) throw Error(b.error().empty() ? "json: invalid input" : b.error());
    return b.take();
}

}  // namespace

Value Read(std::string_view input) { return read(input, true, false); }

Value ReadStrict(std::string_view input) { return read(input, true, true); }

// The UTF-8 check still covers the whole input, including what follows the first value.
Value ReadFirst(std::string_view input) { return read(input, false, false); }

}  // namespace json
