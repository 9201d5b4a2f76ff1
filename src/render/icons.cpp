#include "render/icons.h"

#include <map>
#include <mutex>
#include <string>

#include "assets/assets.h"
#include "render/decode.h"

namespace render {
namespace {

// The alpha channel of an embedded picture, by its name below assets/.
pil::Image alphaOf(std::string_view name) {
    const auto bytes = assets::Find(name);
    if (!bytes) throw pil::Error("missing built-in image " + std::string(name));
    Source src;
    try {
        src = Decode(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    } catch (const DecodeError& e) {
        throw pil::Error(e.what());
    }
    // An RGBA picture's alpha is read where it lies, not from a copy of the picture.
    return src.Mode == "RGBA" ? src.Im.GetBand(3) : src.RGBA().GetBand(3);
}

// The icon cache: only ever added to, so references to its masks stay valid for the life of
// the process. The lock is held across decoding so that each mask is made once.
std::mutex iconLock;
std::map<std::string, pil::Image, std::less<>> iconCache;

}  // namespace

const pil::Image& Icon(std::string_view name, int64_t size) {
    const std::string key = "i:" + std::string(name) + ":" + std::to_string(size);
    std::lock_guard<std::mutex> lock(iconLock);
    if (auto it = iconCache.find(key); it != iconCache.end()) return it->second;
    pil::Image mask = alphaOf("icons/" + std::string(name) + ".png").Resize(size, size, 1);
    return iconCache.emplace(key, std::move(mask)).first->second;
}

}  // namespace render
