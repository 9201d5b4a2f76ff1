#include "pil/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "pil/arith.h"
#include "pil/convert.h"
#include "pil/internal.h"

namespace pil {
namespace {

// libjpeg's own buffers (a progressive picture keeps every coefficient) stay below this.
constexpr long kMaxDecoderMemory = 1L << 30;

enum Failure { kNone = 0, kTruncated = 1, kOther = 2 };

// libjpeg reports errors by calling back and never returning, so it longjmps into the
// phase functions below. Those are plain C-style functions without objects that need
// destructors; this record is owned by the C++ code around them.
struct Decoder {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool created;
    int failure;
    char message[JMSG_LENGTH_MAX];
};

Decoder* decoderOf(j_common_ptr c) { return static_cast<Decoder*>(c->client_data); }

void fail(j_common_ptr c, int failure) {
    Decoder* d = decoderOf(c);
    d->failure = failure;
    if (failure == kOther) (*c->err->format_message)(c, d->message);
    std::longjmp(d->jump, 1);
}

void onError(j_common_ptr c) { fail(c, kOther); }

// Warnings: the library invents data after a premature end, which must not pass as a picture.
void onMessage(j_common_ptr c, int level) {
    if (level != -1) return;
    const int code = c->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) fail(c, kTruncated);
    if (code == JWRN_HUFF_BAD_CODE) fail(c, kOther);
}

// The scans were counted before decoding; this holds should the library find more (a scan it
// reads where the count saw none).
void onProgress(j_common_ptr c) {
    if (c->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
        Decoder* d = decoderOf(c);
        std::snprintf(d->message, sizeof d->message, "%s", kTooManyScans);
        d->failure = kOther;
        std::longjmp(d->jump, 1);
    }
}

// What decoding the file costs, from its markers alone: each scan reads every block of the
// components it names (a progressive file's refinement scans as much as its first), found by
// walking the segments and stepping over each scan's coded data. The scans are counted too.
struct ScanWork {
    int scans = 0;
    int64_t blocks = 0;  // summed over the scans
    int64_t coded = 0;   // bytes of coded data
};

ScanWork scanWork(std::span<const uint8_t> b, const jpeg_decompress_struct& c) {
    ScanWork w;
    std::size_t p = 2;
    const std::size_t n = b.size();
    while (p + 4 <= n) {
        if (b[p] != 0xFF) {
            p++;  // stray bytes between segments: the library skips them too
            continue;
        }
        const uint8_t m = b[p + 1];
        if (m == 0xFF) {
            p++;
            continue;
        }
        if (m == 0xD9) break;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            p += 2;
            continue;
        }
        const std::size_t len = std::size_t(b[p + 2]) << 8 | b[p + 3];
        if (m == 0xDA && len >= 3 && p + 5 <= n) {
            w.scans++;
            if (w.scans > kMaxScans) return w;
            const int ns = b[p + 4];
            for (int k = 0; k < ns && p + 5 + 2 * std::size_t(k) < n; k++) {
                const int id = b[p + 5 + 2 * std::size_t(k)];
                for (int i = 0; i < c.num_components; i++) {
                    const jpeg_component_info& ci = c.comp_info[i];
                    if (ci.component_id == id) {
                        w.blocks += int64_t(ci.width_in_blocks) * int64_t(ci.height_in_blocks);
                        break;
                    }
                }
            }
            // The coded data runs to the next marker that is neither a stuffed zero nor a
            // restart.
            p += 2 + len;
            const std::size_t from = p;
            while (p + 1 < n && !(b[p] == 0xFF && b[p + 1] != 0 && !(b[p + 1] >= 0xD0 && b[p + 1] <= 0xD7))) p++;
            w.coded += static_cast<int64_t>(std::min(p, n) - std::min(from, n));
            continue;
        }
        if (len < 2) break;
        p += 2 + len;
    }
    return w;
}

// Units of work, about a nanosecond each: a block of a scan costs 8 (its coefficients read),
// or 32 in a progressive file (read and refined, its coefficients held apart); a byte of
// coded data 10 of Huffman decoding, 30 in a progressive file, whose scans come back to every
// coefficient; a pixel made, through the inverse transform and the colour conversion, 3.
constexpr double kBlockUnits = 8, kProgressiveBlockUnits = 32;
constexpr double kCodedUnits = 10, kProgressiveCodedUnits = 30;
constexpr double kPixelUnits = 3;

bool phaseHeader(Decoder* d, const uint8_t* data, std::size_t n) {
    if (setjmp(d->jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    d->cinfo.client_data = d;
    d->cinfo.progress = &d->progress;
    d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(n));
    jpeg_read_header(&d->cinfo, TRUE);
    return true;
}

bool phaseDimensions(Decoder* d) {
    if (setjmp(d->jump)) return false;
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

bool phaseStart(Decoder* d) {
    if (setjmp(d->jump)) return false;
    jpeg_start_decompress(&d->cinfo);
    return true;
}

bool phaseFirstRow(Decoder* d, uint8_t* row) {
    if (setjmp(d->jump)) return false;
    if (d->cinfo.output_height > 0) jpeg_read_scanlines(&d->cinfo, &row, 1);
    return true;
}

// Each row decoded into its place, or, with a row function, into the buffer and then handed
// to the function with its row number.
bool phaseRows(Decoder* d, uint8_t* base, std::size_t stride, uint8_t* buffer, void (*each)(void*, uint8_t*, JDIMENSION),
               void* arg) {
    if (setjmp(d->jump)) return false;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        const JDIMENSION y = d->cinfo.output_scanline;
        JSAMPROW row = each != nullptr ? buffer : base + stride * y;
        jpeg_read_scanlines(&d->cinfo, &row, 1);
        if (each != nullptr) each(arg, buffer, y);
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

struct DecoderHolder {
    Decoder d{};
    DecoderHolder() {
        d.cinfo.err = jpeg_std_error(&d.err);
        d.err.error_exit = onError;
        d.err.emit_message = onMessage;
        d.progress.progress_monitor = onProgress;
    }
    ~DecoderHolder() {
        if (d.created) jpeg_destroy_decompress(&d.cinfo);
    }
    DecoderHolder(const DecoderHolder&) = delete;
    DecoderHolder& operator=(const DecoderHolder&) = delete;

    JPEGResult failed() const {
        JPEGResult r;
        r.Err = Error(d.failure == kTruncated ? std::string("image file is truncated") : std::string(d.message));
        return r;
    }
};

JPEGResult failWith(const char* msg) {
    JPEGResult r;
    r.Err = Error(msg);
    return r;
}

// The component identifiers 'R', 'G', 'B' or an Adobe marker with transform 0 mean the
// samples are RGB already, unless a JFIF marker says YCbCr.
bool samplesAreRGB(const jpeg_decompress_struct& c) {
    if (c.saw_JFIF_marker) return false;
    if (c.saw_Adobe_marker && c.Adobe_transform == 0) return true;
    return c.comp_info[0].component_id == 'R' && c.comp_info[1].component_id == 'G' &&
           c.comp_info[2].component_id == 'B';
}

// Adobe files store ink inverted: the library's sample is 255 minus the ink amount. Turned
// into RGB (fourth bytes 255) where they lie.
void cmykToRGB(uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const uint32_t C = 255u - p[i], M = 255u - p[i + 1], Y = 255u - p[i + 2], K = 255u - p[i + 3];
        const uint32_t nk = 255u - K;
        p[i] = static_cast<uint8_t>(nk - muldiv255(C, nk));
        p[i + 1] = static_cast<uint8_t>(nk - muldiv255(M, nk));
        p[i + 2] = static_cast<uint8_t>(nk - muldiv255(Y, nk));
        p[i + 3] = 255;
    }
}

// A colour row made grey into its row of the grey picture.
struct greyRows {
    Image* im;
    bool cmyk;
    RowConverter toL;

    static void each(void* arg, uint8_t* row, JDIMENSION y) {
        auto* g = static_cast<greyRows*>(arg);
        if (g->cmyk) cmykToRGB(row, static_cast<std::size_t>(g->im->W) * 4);
        g->toL(g->im->row(y), row, g->im->W);
    }
};

}  // namespace

JPEGResult DecodeJPEG(std::span<const uint8_t> data, bool grey, int denom, Budget* work) {
    DecoderHolder h;
    Decoder& d = h.d;
    jpeg_decompress_struct& c = d.cinfo;
    if (!phaseHeader(&d, data.data(), data.size())) return h.failed();

    if (c.arith_code) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Unsupported JPEG process: SOF type 0x%02x", c.progressive_mode ? 0xca : 0xc9);
        return failWith(msg);
    }
    const int comps = c.num_components;
    if (comps != 1 && comps != 3 && comps != 4) return failWith("Unsupported color conversion request");
    if (comps == 4 && !c.saw_Adobe_marker)
        return failWith("unknown color model: 4-component JPEG doesn't have Adobe APP14 metadata");
    if (static_cast<int64_t>(c.image_width) * static_cast<int64_t>(c.image_height) > kMaxPicturePixels)
        return failWith(kPictureTooLarge);
    if (jpeg_has_multiple_scans(&c)) {
        int64_t coefficients = 0;
        for (int i = 0; i < comps; i++) {
            const jpeg_component_info& ci = c.comp_info[i];
            coefficients +=
                static_cast<int64_t>(ci.width_in_blocks) * static_cast<int64_t>(ci.height_in_blocks) * DCTSIZE2;
        }
        if (coefficients * static_cast<int64_t>(sizeof(JCOEF)) > kMaxCoefficientBytes)
            return failWith(kProgressiveTooLarge);
    }
    const ScanWork sw = scanWork(data, c);
    if (sw.scans > kMaxScans) return failWith(kTooManyScans);

    if (denom == 2 || denom == 4 || denom == 8) {
        c.scale_num = 1;
        c.scale_denom = static_cast<unsigned>(denom);
    }
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = TRUE;
    if (comps == 1) {
        c.out_color_space = JCS_GRAYSCALE;
    } else if (comps == 3) {
        c.jpeg_color_space = samplesAreRGB(c) ? JCS_RGB : JCS_YCbCr;
        c.out_color_space = JCS_EXT_RGBX;  // the fourth byte comes out as 255
    } else {
        c.out_color_space = JCS_CMYK;  // YCCK is turned into CMYK by the library
    }
    if (work != nullptr) {
        // The size of the output is known once the scale is set; nothing is decoded yet.
        if (!phaseDimensions(&d)) return h.failed();
        const double made = static_cast<double>(c.output_width) * static_cast<double>(c.output_height);
        const bool prog = c.progressive_mode != 0;
        work->Charge(Spend::Decode, Dots(static_cast<double>(sw.blocks) * (prog ? kProgressiveBlockUnits : kBlockUnits) +
                                             static_cast<double>(sw.coded) * (prog ? kProgressiveCodedUnits : kCodedUnits) +
                                             made * kPixelUnits,
                                         1));
        work->CountDecode(static_cast<int64_t>(c.image_width) * static_cast<int64_t>(c.image_height));
    }
    if (!phaseStart(&d)) return h.failed();

    JPEGResult r;
    if (c.output_components != (comps == 1 ? 1 : 4)) return failWith("Unsupported color conversion request");
    // The first row is decoded before the picture is allocated, so a few bytes that declare a
    // large picture fail without claiming its memory.
    const std::size_t line = static_cast<std::size_t>(c.output_width) * static_cast<std::size_t>(c.output_components);
    std::vector<uint8_t> first(line);
    if (!phaseFirstRow(&d, first.data())) return h.failed();
    if (grey && comps != 1) {
        const RowConverter toL = converter("RGB", "L");
        Image im = newImage("L", c.output_width, c.output_height);
        greyRows g{&im, comps == 4, toL};
        if (im.H > 0) greyRows::each(&g, first.data(), 0);
        if (!phaseRows(&d, nullptr, 0, first.data(), &greyRows::each, &g)) return h.failed();
        r.Im = std::move(im);
        r.Ok = true;
        return r;
    }
    Image im = newImage(comps == 1 ? "L" : "RGB", c.output_width, c.output_height);
    if (im.H > 0) std::memcpy(im.row(0), first.data(), line);
    if (!phaseRows(&d, im.data(), static_cast<std::size_t>(im.Linesize()), nullptr, nullptr, nullptr)) return h.failed();
    if (comps == 4) cmykToRGB(im.data(), im.size());
    r.Im = std::move(im);
    r.Ok = true;
    return r;
}

}  // namespace pil
