#pragma once
// The kind registry and alias table (internal). One instance is filled by Init; tests may
// make their own.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/document.h"

namespace blocks {

class Registry {
public:
    // Stores a copy of k; a name already there is a programming error that stops start-up
    // ("blocks: NAME registered twice", raised as std::logic_error).
    void Register(const Kind& k);
    // Stores or replaces an alias.
    void registerAlias(const std::string& name, alias a);

    std::map<std::string, Kind, std::less<>> kinds;
    std::map<std::string, alias, std::less<>> aliases;
    std::vector<std::string> order;  // every kind and alias name, as registered
};

// The process-wide registry, filled on first use.
const Registry& registry();

// The registration groups, in start-up order.
void registerBanner(Registry& r);
void registerCommerce(Registry& r);
void registerData(Registry& r);
void registerDraw(Registry& r);
void registerLayout(Registry& r);
void registerLists(Registry& r);
void registerMedia(Registry& r);
void registerText(Registry& r);
void registerTrack(Registry& r);

}  // namespace blocks
