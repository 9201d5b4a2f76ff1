/*
 * Cross-checks the configuration tables against each other, without reading a settings file, so
 * that a name added to one table but not to its partner fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "scrivcfg/internal.h"

namespace {

// Every key that an environment variable sets is a known setting, so the doctor never
// warns about a value the program itself put there.
TEST(Catalogue, EnvironmentSetsKnownSettings) {
    ASSERT_EQ(scrivcfg::envSettings().size(), 7u);
    for (const auto& [var, key] : scrivcfg::envSettings()) {
        EXPECT_EQ(var.rfind("SCRIVLET_", 0), 0u) << var;
        // For "output.cut" this gives "output"; without a dot, find returns npos and substr keeps
        // the whole key.
        std::string top = key.substr(0, key.find('.'));
        auto it = std::find_if(scrivcfg::knownSettings().begin(), scrivcfg::knownSettings().end(),
                               [&](const auto& k) { return k.key == top; });
        ASSERT_NE(it, scrivcfg::knownSettings().end()) << key;
        if (key.find('.') != std::string::npos) {
            std::string sub = key.substr(key.find('.') + 1);
            EXPECT_NE(std::find(it->sub.begin(), it->sub.end(), sub), it->sub.end()) << key;
        }
    }
}

TEST(Catalogue, RequiredPrinterFieldsAreFieldsOfTheirType) {
    // The loop starts from the required fields, so only the equal sizes reveal a type that has
    // printer fields but no entry there.
    EXPECT_EQ(scrivcfg::printerFields().size(), scrivcfg::requiredFields().size());
    for (const auto& [type, req] : scrivcfg::requiredFields()) {
        auto it = scrivcfg::printerFields().find(type);
        ASSERT_NE(it, scrivcfg::printerFields().end()) << type;
        for (const auto& f : req)
            EXPECT_NE(std::find(it->second.begin(), it->second.end(), f), it->second.end()) << type << f;
    }
}

}  // namespace
