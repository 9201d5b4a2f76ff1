#pragma once
// ESC/POS print jobs: one-bit pages as raster bands with feeds and cuts, and the reading of a
// byte stream as a printer executes it, for the device-settings commands that the program
// never sends itself, the bytes it can't place among the commands it knows, and the commands
// a stream ends inside. No input or output here: bytes and images in, bytes and records out,
// always the same bytes.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pil/image.h"

namespace escpos {

// The n of every cut command (GS V B n), clamped to 0..255 when a cut is built. The job
// builder of the front end sets it for one job and puts the old value back; no lock, since
// one job is built at a time.
extern int64_t CutFeed;

// A named device command.
struct NetumSetting {
    std::string Name;
    std::string Bytes;
};

// A settings command found in a byte stream (named by the table: "DC2 # (density)"), or bytes
// the reading can't place, named by the bytes and why ("1B 63 12 (unknown command)"): its
// first offset and how often it occurs.
struct Finding {
    std::string Name;
    int64_t Offset = 0;
    int64_t Count = 0;
    bool operator==(const Finding&) const = default;
};

// The most rows printers take in one raster picture's header. The job builder's bands are
// never taller, whatever band height it is given; the guard distrusts a taller header.
inline constexpr int64_t kMaxRasterRows = 2303;

// The GS v 0 bands of a page: a set bit is a grey value below 128, bit 0x80 the leftmost
// pixel. Bands are at most kMaxRasterRows rows, whatever the band height. A band height of 0
// raises py::Exception ValueError; a negative one gives no bands.
std::string Raster(const pil::Image& page, int64_t band);

// One row of w greys as bits, eight pixels a byte, leftmost at 0x80: a set bit is a grey
// value below 128. out takes (w + 7) / 8 bytes.
void PackRow(const uint8_t* grey, int64_t w, char* out);

// Raster's bands of a page that arrives row by row, written at the end of a byte string as
// the rows come: each band's header once its rows are known, so no page is held whole.
class RasterRows {
public:
    // Bands of band rows (at least 1; taller ones are cut to kMaxRasterRows) of a page w
    // pixels wide, appended to out, which must outlive this and may not be written by others
    // until Finish.
    RasterRows(std::string& out, int64_t w, int64_t band);
    // One row of w grey bytes: a set bit is a grey value below 128.
    void Row(const uint8_t* grey);
    // Ends the last band; the count of rows written.
    int64_t Finish();

private:
    std::string& out_;
    int64_t w_;
    int64_t band_;
    int64_t xBytes_;
    int64_t rows_ = 0;       // rows in the open band
    int64_t total_ = 0;      // rows in all bands
    size_t head_ = 0;        // where the open band's header is
};

// ESC @ (the start of every job).
std::string JobStart();
// What follows the last page's bands: the feed in lines and, when cutting, a cut; without
// one, the cut's feed (see Job).
std::string JobEnd(bool cut, int64_t feed);

// ESC @, the pages (ESC J 24 and, when cutting, a cut between them), the feed after the
// last page in lines, and a final cut when cutting; without one, the cut's feed as ESC J
// (CutFeed dots, clamped as a cut's), so the last lines clear the tear bar.
std::string Job(std::span<const pil::Image> pages, bool cut, int64_t feed, int64_t band);
// The same for pages written out in braces.
std::string Job(std::initializer_list<pil::Image> pages, bool cut, int64_t feed, int64_t band);

// A command the stream ends inside: a printer would still be waiting for its parameters or
// data, and would take the next job's first bytes for them.
struct Unfinished {
    std::string Name;      // "ESC * (bit image)", "GS ( k", "ESC"
    int64_t Offset = 0;    // of its first byte
    int64_t Need = 0;      // the bytes it takes in all, from Offset; 0 when the stream can't say
    int64_t Have = 0;      // the bytes from Offset to the end
    bool Picture = false;  // a raster picture whose header is whole: Need counts its 8 bytes
    bool operator==(const Unfinished&) const = default;
};

// A byte stream read as a printer executes it (see Read).
struct Reading {
    std::vector<Finding> Found;         // settings commands and bytes it can't place, in order
                                        // of first occurrence
    int64_t Widest = 0;                 // the widest raster picture, in dots (double-width modes
                                        // count twice); pictures after a command that can't be
                                        // measured are not counted
    std::optional<Unfinished> Open;     // the first command the stream ends inside
    bool operator==(const Reading&) const = default;
};

// Reads the stream as a printer parses it, with one table of every command the reading knows,
// the values of each parameter and how long each command is: characters, the commands that
// Job writes (image data included) and the other printing commands with their parameters
// and data are stepped over. A byte it can't place there is a finding: a command it doesn't
// know (a function or sub-function of a known one too), a parameter outside its values, a
// length that doesn't add up; so is a real-time command inside a command's data that clears
// the printer's buffers, and a settings command, inside data too when printers run it where it
// arrives. After a finding, or a picture wider than maxDots (when above 0), nothing more is
// stepped over: every later byte is examined as a command's start, a picture's data too.
Reading Read(std::string_view data, int64_t maxDots = 0);

// The findings of Read.
std::vector<Finding> Scan(std::string_view data, int64_t maxDots = 0);

// The length of the program-emitted command that starts b, or 0, measured as Read measures
// it: a raster picture counts only when Read would step over it.
int64_t known(std::string_view b, int64_t maxDots = 0);

// The widest raster picture of Read.
int64_t RasterDots(std::string_view data);

// The paper sensor's state in the first byte of the reply to DLE EOT 4.
struct PaperStatus {
    std::string Text;  // "paper out", "paper near end" or "paper ok"
    bool Out = false;
    bool NearEnd = false;
};
PaperStatus DecodePaperStatus(uint8_t b);

// The real-time request for the roll paper sensor, DLE EOT 4.
inline constexpr std::string_view kPaperStatusQuery{"\x10\x04\x04", 3};

// The NETUM NT-861 settings that turn its beeps off, or back on as they came: the
// job-arrival alarm, the cutter alarm and, with idle, the idle reminder, in that order.
std::vector<NetumSetting> NetumBuzzer(bool on, bool idle);

}  // namespace escpos
