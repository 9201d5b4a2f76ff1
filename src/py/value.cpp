/*
 * Implements the storage behind the loosely typed values: big integers as digits, the shared
 * dictionary table, and the variant inside Value with its checked readers. A dictionary pairs a
 * map for lookup with a vector for key order, and Set keeps the two in step. Lists and
 * dictionaries sit behind shared pointers, so copies see the same storage, which Value's
 * destructor takes apart in a loop once its last owner goes. The readers throw on a wrong kind, so
 * Truthy and num switch on kind() before reading.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "py/internal.h"

namespace py {

// Unsigned subtraction wraps modulo 2^64: for -5, uint64_t(v) is 2^64 - 5, and zero minus that is
// 5.
BigInt::BigInt(int64_t v) : neg_(v < 0) {
    // The magnitude of INT64_MIN does not fit in int64_t.
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    digits_ = std::to_string(m);
}

BigInt::BigInt(std::string_view decimal) {
    std::size_t i = 0;
    bool neg = false;
    if (i < decimal.size() && (decimal[i] == '+' || decimal[i] == '-')) neg = decimal[i++] == '-';
    if (i == decimal.size()) throw std::invalid_argument("py::BigInt: no digits");
    for (std::size_t j = i; j < decimal.size(); j++)
        if (decimal[j] < '0' || decimal[j] > '9') throw std::invalid_argument("py::BigInt: not a decimal integer");
    while (i + 1 < decimal.size() && decimal[i] == '0') i++;
    // The zero-skipping loop spares the last digit, so "000" becomes "0" and "-007" becomes "7"
    // with the sign kept apart.
    digits_ = std::string(decimal.substr(i));
    // "-0" loses its sign, so zero has a single form.
    neg_ = neg && digits_ != "0";
}

// ---- Dict ----

Dict NewDict() {
    Dict d;
    // The table is made at once, so copies taken before the first Set share it. Copies of a
    // default-made Dict would each get their own.
    d.d_ = std::make_shared<Dict::data>();
    return d;
}

void Dict::Set(std::string_view key, Value v) {
    if (d_ == nullptr) d_ = std::make_shared<data>();
    auto it = d_->m.find(key);
    if (it != d_->m.end()) {
        it->second = std::move(v);
        return;
    }
    // Both containers must gain the key together: Len counts the vector, while Find searches the
    // map.
    d_->keys.emplace_back(key);
    d_->m.emplace(std::string(key), std::move(v));
}

const Value* Dict::Find(std::string_view key) const {
    if (d_ == nullptr) return nullptr;
    auto it = d_->m.find(key);
    // Map nodes do not move when other keys are added, so the pointer stays good while the table
    // lives; setting the same key again changes the value it points to.
    return it == d_->m.end() ? nullptr : &it->second;
}

Value Dict::Get(std::string_view key) const {
    const Value* v = Find(key);
    return v == nullptr ? Value() : *v;
}

Value Dict::GetOr(std::string_view key, Value def) const {
    const Value* v = Find(key);
    return v == nullptr ? def : *v;
}

bool Dict::Has(std::string_view key) const { return Find(key) != nullptr; }

std::size_t Dict::Len() const { return d_ == nullptr ? 0 : d_->keys.size(); }

const std::vector<std::string>& Dict::Keys() const {
    // Gives a missing dictionary something lasting to return a reference to.
    static const std::vector<std::string> none;
    return d_ == nullptr ? none : d_->keys;
}

// ---- Value ----

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;

Value::Value(Signed n) : v_(n.n) {}

Value::Value(Unsigned n) {
    // Through this constructor only values from 2^63 up become big; smaller ones have the same
    // kind as signed integers.
    if (n.n <= uint64_t(std::numeric_limits<int64_t>::max())) v_ = int64_t(n.n);
    else v_ = BigInt(std::to_string(n.n));
}

Value::Value(List items) : v_(std::make_shared<List>(std::move(items))) {}

namespace {

// The storage a value owns alone, taken out of it, so that its children can be released
// one by one instead of by nested destructors.
struct Owned {
    // One of the two pointers is set in each entry, and the destructor's loop tests list to tell
    // which.
    std::shared_ptr<List> list;
    std::shared_ptr<Dict::data> dict;
};

}  // namespace

Value::~Value() {
    // Shallow values end here; only a last reference to a non-empty container needs the loop.
    std::vector<Owned> work;
    // Moves a container's storage onto the work list if v is its only owner. Shared storage stays
    // put and merely loses a reference when v goes; empty containers have no children to release.
    auto take = [&work](Value& v) {
        if (auto* l = std::get_if<std::shared_ptr<List>>(&v.v_)) {
            // The null test matters because a moved-from list keeps its kind but holds an empty
            // pointer.
            if (*l != nullptr && l->use_count() == 1 && !(*l)->empty()) work.push_back({std::move(*l), nullptr});
        } else if (auto* d = std::get_if<Dict>(&v.v_)) {
            if (d->d_ != nullptr && d->d_.use_count() == 1 && !d->d_->m.empty())
                work.push_back({nullptr, std::move(d->d_)});
        }
    };
    take(*this);
    while (!work.empty()) {
        // Moved out before pop_back, since take may push and so reallocate work. When o dies at
        // the end of the pass, the children whose storage was taken hold null pointers, and
        // destroying them goes no deeper.
        Owned o = std::move(work.back());
        work.pop_back();
        if (o.list != nullptr) {
            // The last owner may take the children out; nobody else can see them.
            for (Value& c : *o.list) take(c);
        } else {
            for (auto& kv : o.dict->m) take(kv.second);
        }
    }
}

namespace {
// Marked noreturn because the readers below end in this call without returning a value.
[[noreturn]] void wrongKind(const char* want) {
    throw std::logic_error(std::string("py::Value: not ") + want);
}
}  // namespace

bool Value::AsBool() const {
    // get_if gives null for another kind, so the caller sees std::logic_error rather than
    // std::bad_variant_access.
    if (auto* p = std::get_if<bool>(&v_)) return *p;
    wrongKind("a boolean");
}
int64_t Value::AsInt() const {
    // Nothing is converted: a boolean or a big integer is refused here too.
    if (auto* p = std::get_if<int64_t>(&v_)) return *p;
    wrongKind("an integer");
}
const BigInt& Value::AsBig() const {
    if (auto* p = std::get_if<BigInt>(&v_)) return *p;
    wrongKind("a big integer");
}
double Value::AsFloat() const {
    if (auto* p = std::get_if<double>(&v_)) return *p;
    wrongKind("a float");
}
const std::string& Value::AsStr() const {
    if (auto* p = std::get_if<std::string>(&v_)) return *p;
    wrongKind("a text");
}
const List& Value::AsList() const {
    if (auto* p = std::get_if<std::shared_ptr<List>>(&v_)) return **p;
    wrongKind("a list");
}
const Dict& Value::AsDict() const {
    if (auto* p = std::get_if<Dict>(&v_)) return *p;
    wrongKind("a dictionary");
}
const Date& Value::AsDate() const {
    if (auto* p = std::get_if<Date>(&v_)) return *p;
    wrongKind("a date");
}

const void* Value::ListId() const {
    if (auto* p = std::get_if<std::shared_ptr<List>>(&v_)) return p->get();
    return nullptr;
}

// ---- Type names, truth, numbers ----

std::string TypeName(const Value& v) {
    // kind() is the variant's index cast to Kind, so the enumerators and the variant's
    // alternatives must stay in the same order for these cases to hold.
    switch (v.kind()) {
    case Value::Kind::None: return "NoneType";
    case Value::Kind::Bool: return "bool";
    // Python has one integer type, so the split into two kinds does not show in messages.
    case Value::Kind::Int:
    case Value::Kind::Big: return "int";
    case Value::Kind::Float: return "float";
    case Value::Kind::Str: return "str";
    case Value::Kind::List: return "list";
    case Value::Kind::Dict: return "dict";
    case Value::Kind::Date: return "date";
    }
    return "object";
}

bool Truthy(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::None: return false;
    case Value::Kind::Bool: return v.AsBool();
    case Value::Kind::Int: return v.AsInt() != 0;
    case Value::Kind::Big: return !v.AsBig().IsZero();
    case Value::Kind::Float: return v.AsFloat() != 0;  // NaN is true
    case Value::Kind::Str: return !v.AsStr().empty();
    case Value::Kind::List: return !v.AsList().empty();
    case Value::Kind::Dict: return v.AsDict().Len() > 0;
    case Value::Kind::Date: return true;
    }
    return true;
}

std::pair<double, bool> num(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Bool: return {v.AsBool() ? 1.0 : 0.0, true};
    case Value::Kind::Int: return {double(v.AsInt()), true};
    case Value::Kind::Float: return {v.AsFloat(), true};
    case Value::Kind::Big: {
        // from_chars rounds to nearest, ties to even; beyond the largest float the nearest
        // is infinity.
        const std::string& d = v.AsBig().Digits();
        double f = 0;
        auto r = std::from_chars(d.data(), d.data() + d.size(), f);
        // from_chars leaves f unchanged when out of range, so infinity is set by hand. The digits
        // form a whole number, so the range can only be passed upwards; a 400-digit integer does
        // it.
        if (r.ec == std::errc::result_out_of_range) f = std::numeric_limits<double>::infinity();
        // Digits holds the magnitude only, so the sign is put back here.
        return {v.AsBig().Neg() ? -f : f, true};
    }
    default: return {0.0, false};
    }
}

}  // namespace py
