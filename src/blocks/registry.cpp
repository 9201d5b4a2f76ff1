// The kind registry: filled once, in a fixed order, and only read afterwards.
#include "blocks/registry.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace blocks {

void Registry::Register(const Kind& k) {
    // Checked before either container is touched, so a throw leaves the map and the order as they
    // were.
    if (kinds.count(k.Name) != 0) throw std::logic_error("blocks: " + k.Name + " registered twice");
    kinds.emplace(k.Name, k);
    order.push_back(k.Name);
}

void Registry::registerAlias(const std::string& name, alias a) {
    aliases[name] = std::move(a);
    order.push_back(name);
}

namespace {

// Built on the first call, so no other static's initialisation order matters.
Registry& global() {
    static Registry r;
    return r;
}

std::once_flag once;

}  // namespace

void Init() {
    std::call_once(once, [] {
        // Goes through global(), since registry() would call Init again inside the running
        // call_once and never return.
        Registry& r = global();
        registerBanner(r);
        registerCommerce(r);
        registerData(r);
        registerDraw(r);
        registerLayout(r);
        registerLists(r);
        registerMedia(r);
        registerText(r);
        registerTrack(r);
    });
}

const Registry& registry() {
    Init();
    return global();
}

std::vector<const Kind*> Kinds() {
    std::vector<const Kind*> out;
    // k is a reference into the static map, whose nodes never move, so these pointers outlive the
    // call.
    for (const auto& [name, k] : registry().kinds) out.push_back(&k);
    return out;  // the map keeps them sorted by name
}

// Aliases aren't followed: a name known only as an alias gives null here and needs FindAlias.
const Kind* FindKind(std::string_view name) {
    const auto& ks = registry().kinds;
    auto it = ks.find(name);
    return it == ks.end() ? nullptr : &it->second;
}

const alias* FindAlias(std::string_view name) {
    const auto& as = registry().aliases;
    auto it = as.find(name);
    return it == as.end() ? nullptr : &it->second;
}

std::vector<std::string> kindNames() {
    std::vector<std::string> out;
    for (const auto& [name, k] : registry().kinds) out.push_back(name);
    for (const auto& [name, a] : registry().aliases) out.push_back(name);
    // Each map is sorted by itself, but the aliases were appended after all the kinds.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace blocks
