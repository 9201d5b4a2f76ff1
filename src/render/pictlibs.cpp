// The TIFF, WebP and GIF decoders, opened on their first use (sys::Library): linked the usual
// way, they and the eight libraries they bring are loaded before main on every run, while
// only a picture in one of those formats needs them. These are the libraries' own functions
// as the picture decoder calls them; each finds the real one when first called. A function
// the decoder calls must be listed here, or the program does not link.
//
// Without a library its pictures fail to decode like damaged ones: opening gives nothing,
// the rest report failure.
#include <gif_lib.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdarg>

#include "sys/library.h"

// The names the libraries' ABIs have kept since these major versions.
#if TIFFLIB_MAJOR_VERSION != 4 || GIFLIB_MAJOR != 5 || (WEBP_DECODER_ABI_VERSION >> 8) != 2
#error "a picture library of another major version: check the file names below"
#endif

namespace {

sys::Library& tiffLib() {
    static sys::Library lib("libtiff.so.6");
    return lib;
}
sys::Library& webpLib() {
    static sys::Library lib("libwebp.so.7");
    return lib;
}
sys::Library& gifLib() {
    static sys::Library lib("libgif.so.7");
    return lib;
}

}  // namespace

SYS_LIBRARY_CALL(tiffLib(), TIFF*, TIFFClientOpenExt, nullptr,
                 (const char* name, const char* mode, thandle_t h, TIFFReadWriteProc read, TIFFReadWriteProc write,
                  TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
                  TIFFUnmapFileProc unmap, TIFFOpenOptions* opts),
                 (name, mode, h, read, write, seek, close, size, map, unmap, opts))
SYS_LIBRARY_CALL_VOID(tiffLib(), TIFFClose, (TIFF * t), (t))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFIsTiled, 0, (TIFF * t), (t))
SYS_LIBRARY_CALL(tiffLib(), TIFFOpenOptions*, TIFFOpenOptionsAlloc, nullptr, (void), ())
SYS_LIBRARY_CALL_VOID(tiffLib(), TIFFOpenOptionsFree, (TIFFOpenOptions * o), (o))
SYS_LIBRARY_CALL_VOID(tiffLib(), TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions * o, tmsize_t most), (o, most))
SYS_LIBRARY_CALL_VOID(tiffLib(), TIFFOpenOptionsSetErrorHandlerExtR,
                      (TIFFOpenOptions * o, TIFFErrorHandlerExtR f, void* data), (o, f, data))
SYS_LIBRARY_CALL_VOID(tiffLib(), TIFFOpenOptionsSetWarningHandlerExtR,
                      (TIFFOpenOptions * o, TIFFErrorHandlerExtR f, void* data), (o, f, data))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFRGBAImageOK, 0, (TIFF * t, char message[1024]), (t, message))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFReadRGBAImageOriented, 0,
                 (TIFF * t, uint32_t w, uint32_t h, uint32_t* raster, int orientation, int stop),
                 (t, w, h, raster, orientation, stop))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFReadScanline, -1, (TIFF * t, void* buf, uint32_t row, uint16_t sample),
                 (t, buf, row, sample))
SYS_LIBRARY_CALL(tiffLib(), tmsize_t, TIFFScanlineSize, 0, (TIFF * t), (t))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFVGetField, 0, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap))
SYS_LIBRARY_CALL(tiffLib(), int, TIFFVGetFieldDefaulted, 0, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap))

// How many values a tag gives and of what type only libtiff knows: the argument list goes to
// its own va_list forms whole.
extern "C" int TIFFGetField(TIFF* t, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int r = TIFFVGetField(t, tag, ap);
    va_end(ap);
    return r;
}
extern "C" int TIFFGetFieldDefaulted(TIFF* t, uint32_t tag, ...) {
    va_list ap;
    va_start(ap, tag);
    const int r = TIFFVGetFieldDefaulted(t, tag, ap);
    va_end(ap);
    return r;
}

SYS_LIBRARY_CALL(webpLib(), uint8_t*, WebPDecodeRGBAInto, nullptr,
                 (const uint8_t* data, size_t size, uint8_t* out, size_t outSize, int stride),
                 (data, size, out, outSize, stride))
SYS_LIBRARY_CALL(webpLib(), int, WebPInitDecoderConfigInternal, 0, (WebPDecoderConfig * config, int version),
                 (config, version))
SYS_LIBRARY_CALL(webpLib(), VP8StatusCode, WebPDecode, VP8_STATUS_UNSUPPORTED_FEATURE,
                 (const uint8_t* data, size_t size, WebPDecoderConfig* config), (data, size, config))
SYS_LIBRARY_CALL(webpLib(), VP8StatusCode, WebPGetFeaturesInternal, VP8_STATUS_UNSUPPORTED_FEATURE,
                 (const uint8_t* data, size_t size, WebPBitstreamFeatures* features, int version),
                 (data, size, features, version))

// A GIF that can't be opened says so through the error code, as the library would.
extern "C" GifFileType* DGifOpen(void* user, InputFunc read, int* error) {
    static const auto real = sys::Function<decltype(&::DGifOpen)>(gifLib(), "DGifOpen");
    if (real != nullptr) return real(user, read, error);
    if (error != nullptr) *error = D_GIF_ERR_OPEN_FAILED;
    return nullptr;
}
SYS_LIBRARY_CALL(gifLib(), int, DGifCloseFile, GIF_ERROR, (GifFileType * f, int* error), (f, error))
SYS_LIBRARY_CALL(gifLib(), int, DGifGetRecordType, GIF_ERROR, (GifFileType * f, GifRecordType* type), (f, type))
SYS_LIBRARY_CALL(gifLib(), int, DGifGetImageDesc, GIF_ERROR, (GifFileType * f), (f))
SYS_LIBRARY_CALL(gifLib(), int, DGifGetLine, GIF_ERROR, (GifFileType * f, GifPixelType* line, int n), (f, line, n))
SYS_LIBRARY_CALL(gifLib(), int, DGifGetExtension, GIF_ERROR, (GifFileType * f, int* code, GifByteType** ext),
                 (f, code, ext))
SYS_LIBRARY_CALL(gifLib(), int, DGifGetExtensionNext, GIF_ERROR, (GifFileType * f, GifByteType** ext), (f, ext))
SYS_LIBRARY_CALL(gifLib(), const char*, GifErrorString, gifLib().Error().c_str(), (int code), (code))
