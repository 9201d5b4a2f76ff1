/*
 * Both lookups prepend their store's folder and hand the path to assets::Find, which matches names
 * byte for byte.
 */
#include "assets/fonts.h"

#include <string>

#include "assets/assets.h"

namespace assets {

std::optional<std::string_view> Font(std::string_view name) {
    return Find("fonts/" + std::string(name));
}

}  // namespace assets

namespace fontpack {

std::optional<std::string_view> Font(std::string_view name) {
    return assets::Find("fontpack/" + std::string(name));
}

}  // namespace fontpack
