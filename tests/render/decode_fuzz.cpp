// libFuzzer target over the picture decoder: `make test-fuzz` runs it for a bounded time.
#include <cstdint>
#include <cstddef>
#include "render/decode.h"
#include "pil/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        render::Source s = render::Decode(std::span<const uint8_t>(data, size));
        render::Source r = s.ExifTranspose();
        if (r.Im.W * r.Im.H < 4096 * 4096) {
            (void)r.RGBA();
            (void)r.ToL();
        }
    } catch (const render::DecodeError&) {
    } catch (const pil::Error&) {
    }
    return 0;
}
