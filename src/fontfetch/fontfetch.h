#pragma once
// Downloadable font packs: the fixed catalogue of ten Noto Sans families for the scripts the
// built-in fonts lack, the lookup of packs by a word, and the state of a pack in the flat
// install folder. The catalogue never changes once built, so it may be read from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "text/error.h"

namespace fontfetch {

// One file of a pack.
struct File {
    std::string Member;  // path inside the release zip, matched byte for byte
    std::string Name;    // name in the install folder and in messages
    int64_t Size = 0;    // bytes, for display; 0 for the licence
    std::string SHA256;  // 64 lower-case hexadecimal digits
    bool Bold = false;
};

struct Pack {
    std::string Name;     // "noto-sans-thai"
    std::string Script;   // the script word of render::Script: "thai"
    std::string Family;   // file stem: "NotoSansThai"
    std::string Version;  // "2.002"
    std::string Repo;     // the repository under DefaultBase
    std::vector<File> Files;  // regular, bold where there is one, licence last

    // The release zip's name: "NotoSansThai-v2.002.zip".
    std::string ZipName() const;
    // The zip's address under a base: the release layout under DefaultBase (trailing "/"
    // aside), else the flat layout of a mirror server.
    std::string URL(std::string_view base) const;
};

// Where the font project publishes its releases, one repository per script.
inline constexpr std::string_view DefaultBase = "https://github.com/notofonts";

// The catalogue, in its fixed order.
const std::vector<Pack>& Packs();

// The packs whose name, script or lower-cased family equals the word lower-cased, or every
// pack for "all"; in catalogue order, empty when the word names none.
std::vector<Pack> Find(std::string_view word);
// The same over another list of packs.
std::vector<Pack> Find(std::string_view word, const std::vector<Pack>& packs);

// The servers a run of fetches found stalled (nothing sent, or less than the client's floor,
// for the client's limit), so that the packs after are not kept waiting by them again.
class Stalls {
public:
    void Add(const std::string& server);
    bool Has(const std::string& server) const;

private:
    mutable std::mutex mu_;
    std::set<std::string> seen_;
};

// Fetch settings.
struct Options {
    std::string Dir;     // the install folder
    std::string Mirror;  // empty for the release downloads; else a folder, file:// or a server
    bool Offline = false;
    std::shared_ptr<const http::Client> Client;  // null: http::Default()
    // Shared by the copies of these settings: one run. Null: nothing is remembered.
    std::shared_ptr<Stalls> Stalled = std::make_shared<Stalls>();
};

// Raised when a pack would have to come from a server while downloads are off; found with
// text::Is<ErrOffline> under any wrapping.
class ErrOffline : public text::Error {
public:
    ErrOffline();
};

// The state of a pack in an install folder.
enum State : int {
    NotInstalled = 0,
    Installed = 1,
    Damaged = 2,
};

// Installed when every file of the pack reads with its digest; Damaged when a file reads
// with another digest, or some but not all files are there; NotInstalled when none is.
// A file that cannot be read counts as not there. Never fails, never writes.
State Check(const Pack& pack, std::string_view dir);

// Installs the files of the pack that are not good in opt.Dir (created, 0755, when needed),
// each taken out of the pack's zip from its source, checked against its digest and put in
// place by one rename (mode 0600). Nothing is opened when every file is good. Returns the
// bytes that came over the network (0 from a mirror folder); a failure raises, the files
// already installed staying (folders it made and left empty are removed), and the count so
// far is stored in *transferred either way. A server that stalls is noted in opt.Stalled,
// and a pack whose zip would come from a server noted there fails at once.
int64_t Fetch(const http::Context& ctx, const Pack& pack, const Options& opt,
              int64_t* transferred = nullptr);

// Writes the pack's mirror zip, with just its files, into dir (created with its parents,
// 0755) and returns its path; the files come from opt's source, checked as Fetch checks them.
std::string Mirror(const http::Context& ctx, const Pack& pack, const std::string& dir, const Options& opt);

}  // namespace fontfetch
