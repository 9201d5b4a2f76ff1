// Printer entries: choice, merge, checks, and the views of a chosen entry.
#include "scrivcfg/printer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <span>

#include "scrivcfg/internal.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/suggest.h"

namespace scrivcfg {

namespace {

constexpr std::string_view kNoPrinter = "no printer is set up";

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

std::string typeOf(const yaml::NodePtr& entry) {
    std::string t = scalarAt(entry, "type");
    return t.empty() ? "network" : t;
}

// The float of a text: decimal or exponent notation, hexadecimal with a p exponent, inf,
// infinity or nan, each with an optional sign. Nothing for anything else or out of range.
std::optional<double> parseFloat(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::string l = sys::LowerASCII(s);
    if (l == "inf" || l == "infinity") {
        double inf = std::numeric_limits<double>::infinity();
        return neg ? -inf : inf;
    }
    if (l == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::chars_format fmt = std::chars_format::general;
    if (l.size() > 2 && l[0] == '0' && l[1] == 'x') {
        // A hexadecimal float needs its binary exponent.
        if (l.find('p') == std::string::npos) return std::nullopt;
        s.remove_prefix(2);
        fmt = std::chars_format::hex;
    }
    // Only digits and a point may start the number; from_chars would take inf and nan spellings.
    if (s.empty() || !(std::isxdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, fmt);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return neg ? -v : v;
}

// The layer's tree at printers -> name, walked key by key so a name may hold a dot.
yaml::NodePtr entryIn(const Layer& l, std::string_view name) {
    if (!l.Root) return nullptr;
    return child(child(l.Root, "printers"), name);
}

bool isFileLayer(const Layer& l) { return !l.Origins && l.Name != "built-in"; }

// Where the entry's value of the key was written: FILE:LINE of the layer it came from.
std::string placeOf(const Config& cfg, const Printer& p, const std::string& key) {
    const yaml::NodePtr v = child(p.Node, key);
    if (!v) return "";
    for (const Layer& l : cfg.Layers) {
        const yaml::NodePtr e = p.Name.empty() ? (l.Root ? child(l.Root, "printer") : nullptr) : entryIn(l, p.Name);
        if (child(e, key) == v) return Config::where(l, key, *v);
    }
    return "";
}

Printer checked(const Config& cfg, Printer p) {
    PrinterProblems probs = checkPrinter(p.Node);
    const std::string who = p.Name.empty() ? "printer" : "printers." + p.Name;
    if (!probs.Errors.empty()) throw Error(who + ": " + probs.Errors.front().Text);
    std::string paper = scalarAt(p.Node, "paper");
    p.Paper = paper.empty() ? 0 : std::stoi(paper);
    for (const auto& [key, why] : paced(p.Node).Why) {
        const std::string at = placeOf(cfg, p, key);
        p.Notes.push_back(text::Format("%s.%s: %s%s", who, key, why, at.empty() ? "" : " (" + at + ")"));
    }
    return p;
}

// Where an entry's path was written: the layer and the value node; both null when nowhere.
struct pathSetting {
    const Layer* layer = nullptr;
    yaml::NodePtr node;
};

// The entry's path as the layers give it: printers -> NAME -> path, or printer -> path for an
// inline entry (empty name).
yaml::NodePtr pathIn(const Layer& l, std::string_view name, bool inlined) {
    if (!l.Root) return nullptr;
    return child(inlined ? child(l.Root, "printer") : entryIn(l, name), "path");
}

pathSetting pathOf(const Config& cfg, std::string_view name, bool inlined) {
    for (const Layer& l : cfg.Layers) {
        yaml::NodePtr v = pathIn(l, name, inlined);
        if (v && !isNull(*v)) return {&l, v};
    }
    return {};
}

// The path the transport opens for a path written in a layer: "~/" is the home folder; a
// named entry's relative path is relative to the file that set it, an inline entry's to the
// working folder. A path that is no text, empty, "-" (standard output) or absolute stays.
std::string placed(const Config& cfg, const Layer& l, const yaml::Node& v, bool inlined) {
    if (v.Kind != yaml::ScalarNode || v.Value.empty() || v.Value == "-") return v.Value;
    const std::string p = sys::ExpandHome(v.Value, envOf(cfg));
    if (sys::IsAbs(p) || inlined || !isFileLayer(l)) return p;
    return sys::Join(sys::Dir(l.File), p);
}

// The entry with its path placed; the key keeps its place, the value its line. The entry then
// holds the very path the checks read, also when a higher layer leaves it null.
yaml::NodePtr withPath(const Config& cfg, const yaml::NodePtr& entry, const pathSetting& at, bool inlined) {
    if (!at.layer) return entry;
    const std::string p = placed(cfg, *at.layer, *at.node, inlined);
    if (p == at.node->Value && child(entry, "path") == at.node) return entry;
    yaml::NodePtr path = yaml::NewScalar(p, "!!str");
    path->Line = at.node->Line;
    yaml::NodePtr one = yaml::NewMapping();
    one->Content = {yaml::NewScalar("path"), path};
    return merge(entry, one);
}

// A device under /dev: the transport opens it without making a file there.
bool device(const std::string& path) {
    const std::string p = sys::Clean(path);
    if (!p.starts_with("/dev/")) return false;
    try {
        const std::optional<sys::FileInfo> fi = sys::StatIfExists(p);
        return !fi || (fi->Type != sys::FileType::Regular && fi->Type != sys::FileType::Dir);
    } catch (const sys::Error&) {
        return false;
    }
}

// A file printer's path from a project's settings must lead inside that project's folder, to a
// device or to standard output: a cloned folder must not make a print write over the user's
// own files. The user's own settings naming the same file allow it.
void checkProjectPath(const Config& cfg, const scrivcfg::Printer& p, const pathSetting& at, bool inlined) {
    if (!at.layer || at.layer->Name != "project" || p.Type() != "file") return;
    const std::string target = placed(cfg, *at.layer, *at.node, inlined);
    if (target.empty() || target == "-") return;
    const std::string abs = absolute(cfg, target);
    if (device(abs)) return;
    const std::string folder = projectFolder(cfg, *at.layer);
    if (within(abs, folder, false)) return;
    if (const std::optional<std::string> real = resolved(abs)) {
        for (const Layer& l : cfg.Layers) {
            if (&l == at.layer || !isFileLayer(l) || l.Name == "project") continue;
            yaml::NodePtr v = pathIn(l, p.Name, inlined);
            if (!v || isNull(*v)) continue;
            if (resolved(absolute(cfg, placed(cfg, l, *v, inlined))) == real) return;
        }
    }
    const std::string entry = inlined ? "printer" : "printers." + p.Name;
    throw OutsideProjectError(text::Format(
        "%s.path: %q (%s) is outside the project folder %s, so this project can't print there: a project's "
        "settings may name a file inside it, a device under /dev, or -. To allow it, give %s the same path in "
        "your own settings file %s",
        entry, at.node->Value, Config::where(*at.layer, entry + ".path", *at.node), folder,
        inlined ? std::string("printer:") : entry, ownSettingsFile(cfg)));
}

}  // namespace

const std::exception_ptr& ErrNoPrinter() {
    static const std::exception_ptr err = std::make_exception_ptr(NoPrinterError(std::string(kNoPrinter)));
    return err;
}

const std::vector<std::string>& commonPrinterFields() {
    static const std::vector<std::string> fields = {"type", "paper", "chunk_size", "chunk_delay", "description", "model"};
    return fields;
}

std::optional<int64_t> parseInt(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    bool prefix = false;
    if (s.size() >= 2 && s[0] == '0') {
        char c = sys::LowerASCII(s[1]);
        if (c == 'x' || c == 'o' || c == 'b') {
            base = c == 'x' ? 16 : c == 'o' ? 8 : 2;
            s.remove_prefix(2);
            prefix = true;
        } else {
            // A leading 0 means octal; the 0 itself stands as a digit.
            base = 8;
        }
    }
    if (s.empty()) return std::nullopt;
    const uint64_t limit = neg ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t v = 0;
    bool sawDigit = false;  // the character before is a digit (or the prefix)
    bool any = false;
    bool afterUnderscore = false;
    if (prefix) sawDigit = true;
    for (char ch : s) {
        if (ch == '_') {
            if (!sawDigit) return std::nullopt;
            sawDigit = false;
            afterUnderscore = true;
            continue;
        }
        int d;
        if (ch >= '0' && ch <= '9') {
            d = ch - '0';
        } else {
            char c = sys::LowerASCII(ch);
            if (c < 'a' || c > 'f') return std::nullopt;
            d = c - 'a' + 10;
        }
        if (d >= base) return std::nullopt;
        if (v > (limit - uint64_t(d)) / uint64_t(base)) return std::nullopt;
        v = v * uint64_t(base) + uint64_t(d);
        sawDigit = true;
        afterUnderscore = false;
        any = true;
    }
    if (!any || afterUnderscore) return std::nullopt;
    if (neg) return v == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(v);
    return int64_t(v);
}

std::string hex4(std::string_view s) {
    std::optional<int64_t> v = parseInt(s);
    if (!v) return std::string(s);
    return text::Format("%04x", *v);
}

py::Value pyValue(const yaml::Node& value) {
    const std::string tag = value.ShortTag();
    const std::string& t = value.Value;
    if (tag == "!!null") return nullptr;
    // The YAML boolean as the reader resolves it, so True and TRUE are true too.
    if (tag == "!!bool") return t == "true" || t == "True" || t == "TRUE";
    if (tag == "!!int") {
        if (std::optional<int64_t> v = parseInt(t)) return *v;
        return t;
    }
    if (tag == "!!float") {
        if (std::optional<double> v = parseFloat(t)) return *v;
        return t;
    }
    return t;
}

namespace {

// The value the connection reads for the key: none when the entry leaves it out, null or empty
// (the connection's own), or when it is no number (the connection refuses it).
template <class T>
std::optional<T> pacingNumber(const yaml::NodePtr& entry, std::string_view key, T (*read)(const py::Value&)) {
    const yaml::NodePtr n = child(entry, key);
    if (!n) return std::nullopt;
    const py::Value v = pyValue(*n);
    if (v.IsNone() || (v.kind() == py::Value::Kind::Str && v.AsStr().empty())) return std::nullopt;
    try {
        return read(v);
    } catch (const py::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

pacedChunks paced(const yaml::NodePtr& entry) {
    pacedChunks out;
    const ChunkLimit& size = chunkLimit("chunk_size");
    const ChunkLimit& delay = chunkLimit("chunk_delay");
    int64_t chunk = kUsualChunk;
    if (const std::optional<int64_t> n = pacingNumber<int64_t>(entry, "chunk_size", py::Int); n && *n > 0) {
        chunk = std::clamp(*n, int64_t(size.Min), int64_t(size.Max));
        if (chunk != *n) {
            out.Size = chunk;
            out.Why.emplace_back(size.Key, text::Format("%s is outside %d to %d %s, so %d is used",
                                                        scalarAt(entry, size.Key), int64_t(size.Min),
                                                        int64_t(size.Max), size.Unit, chunk));
        }
    }
    const std::optional<double> d = pacingNumber<double>(entry, "chunk_delay", py::Float);
    if (!d || !std::isfinite(*d)) return out;
    const std::string written = scalarAt(entry, delay.Key);
    // The pause is bounded by the range, and by the time the chunk takes the slowest printer.
    const double most = std::min(delay.Max, double(chunk) / kSlowestBytesPerSecond);
    if (*d >= delay.Min && *d <= most) return out;
    out.Delay = *d < delay.Min ? delay.Min : most;
    if (*d < delay.Min || most == delay.Max)
        out.Why.emplace_back(delay.Key, text::Format("%s is outside %g to %g %s, so %g is used", written, delay.Min,
                                                     delay.Max, delay.Unit, *out.Delay));
    else
        out.Why.emplace_back(delay.Key, text::Format("%s is a longer pause than chunks of %d bytes need (1 second "
                                                     "for each %g bytes), so %g is used",
                                                     written, chunk, kSlowestBytesPerSecond, most));
    return out;
}

namespace {

// A number field's value that the connection can't take: a list or a mapping (which reach it as
// an empty text, and so as nothing), a text that is no number; for the pause also a switch and
// a number that is none (nan, inf).
std::optional<std::string> badNumber(const yaml::NodePtr& entry, const std::string& field) {
    const yaml::NodePtr v = yaml::Follow(child(entry, field));
    if (!v || isNull(*v)) return std::nullopt;
    if (field != "chunk_delay") {
        if (v->Kind == yaml::ScalarNode && (v->Value.empty() || parseInt(v->Value))) return std::nullopt;
        return text::Format("%s should be a number like 9100 or 0x0483, not %s", field, shownValue(*v));
    }
    if (v->Kind == yaml::ScalarNode && v->ShortTag() != "!!bool") {
        const py::Value n = pyValue(*v);
        if (n.kind() == py::Value::Kind::Str && n.AsStr().empty()) return std::nullopt;
        try {
            if (std::isfinite(py::Float(n))) return std::nullopt;
        } catch (const py::Exception&) {
            // no number: said below
        }
    }
    return text::Format("%s should be a number of seconds like 0.05, not %s", field, shownValue(*v));
}

}  // namespace

PrinterProblems checkPrinter(const yaml::NodePtr& entry) {
    PrinterProblems out;
    const std::string type = typeOf(entry);
    const auto& fields = printerFields();
    auto it = fields.find(type);
    if (it == fields.end()) {
        std::vector<std::string> names;
        for (const auto& f : fields) names.push_back(f.first);
        out.Errors.push_back({"type", false, text::Format("unknown type %q; use %s", type, joined(names))});
        return out;
    }
    auto req = requiredFields().find(type);
    if (req != requiredFields().end()) {
        for (const std::string& f : req->second)
            if (scalarAt(entry, f).empty())
                out.Errors.push_back({f, true, text::Format("a %s printer needs %s", type, f)});
    }

    std::vector<std::string> allowed = commonPrinterFields();
    allowed.insert(allowed.end(), it->second.begin(), it->second.end());
    yaml::NodePtr m = yaml::Follow(entry);
    if (m && m->Kind == yaml::MappingNode) {
        for (const auto& [k, v] : yaml::Pairs(*m)) {
            const std::string key = k ? k->Value : "";
            if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
            const int near = text::Closest(key, std::span<const std::string>(allowed));
            if (near >= 0)
                out.Warnings.push_back({key, false,
                                        text::Format("%s isn't a %s printer field; did you mean %s?", key, type,
                                                     allowed[size_t(near)])});
            else
                out.Warnings.push_back(
                    {key, false, text::Format("%s isn't a %s printer field (fields: %s)", key, type, joined(allowed))});
        }
    }

    std::vector<std::string> numbers = {"vendor_id", "product_id", "baudrate", "chunk_size"};
    if (type == "network") numbers.push_back("port");
    numbers.push_back("chunk_delay");
    for (const std::string& f : numbers)
        if (std::optional<std::string> why = badNumber(entry, f)) out.Errors.push_back({f, false, std::move(*why)});

    std::string paper = scalarAt(entry, "paper");
    if (!paper.empty() && paper != "80" && paper != "58")
        out.Errors.push_back({"paper", false, text::Format("paper is 80 or 58, not %q", paper)});
    // Pacing a printer can't need is brought within what it can: said, never refused.
    for (const auto& [key, why] : paced(entry).Why) out.Warnings.push_back({key, false, key + ": " + why});
    return out;
}

std::vector<std::string> Config::PrinterNames() const {
    yaml::NodePtr all = Map("printers");
    std::set<std::string> names;
    for (const auto& [k, v] : yaml::Pairs(*all))
        if (k) names.insert(k->Value);
    return {names.begin(), names.end()};
}

scrivcfg::Printer Config::Printer(std::string_view name) const {
    scrivcfg::Printer p;
    p.Name = std::string(name);
    if (name.empty()) {
        Setting s = Get("printer");
        if (s && s.Node->Kind == yaml::MappingNode) {
            const pathSetting at = pathOf(*this, "", true);
            p.Node = withPath(*this, Map("printer"), at, true);
            p.Layer = s.Layer;
            p = checked(*this, std::move(p));
            checkProjectPath(*this, p, at, true);
            return p;
        }
        if (s) {
            p.Name = s.Node->Kind == yaml::ScalarNode ? s.Node->Value : "";
            p.Layer = s.Layer;
        } else {
            std::vector<std::string> names = PrinterNames();
            if (names.empty())
                throw Error(std::string(kNoPrinter) +
                                ": add a printers: entry to config.yaml (scrivlet init writes one to fill in)",
                            ErrNoPrinter());
            if (names.size() > 1)
                throw Error(text::Format("%s: pick one with -P NAME (%s) or set printer: in config.yaml", kNoPrinter,
                                         joined(names)),
                            ErrNoPrinter());
            p.Name = names.front();
        }
    }

    yaml::NodePtr entry = mergedEntry(*this, p.Name);
    if (!entry || entry->Kind != yaml::MappingNode) {
        std::vector<std::string> names = PrinterNames();
        std::string known = names.empty() ? "" : " (printers: " + joined(names) + ")";
        throw UnknownPrinterError(text::Format("no printer named %q%s", p.Name, known));
    }
    if (!p.Layer) {
        for (const Layer& l : Layers) {
            yaml::NodePtr e = entryIn(l, p.Name);
            if (e && !isNull(*e)) {
                p.Layer = &l;
                break;
            }
        }
    }
    p.Node = entry;
    p = checked(*this, std::move(p));
    checkProjectPath(*this, p, pathOf(*this, p.Name, false), false);
    return p;
}

yaml::NodePtr mergedEntry(const Config& cfg, std::string_view name) {
    yaml::NodePtr entry = child(cfg.Map("printers"), name);
    if (!entry || entry->Kind != yaml::MappingNode) return entry;
    return withPath(cfg, entry, pathOf(cfg, name, false), false);
}

std::optional<std::string> fileTargetProblem(const Config& cfg, const scrivcfg::Printer& p) {
    const std::string path = scalarAt(p.Node, "path");
    if (p.Type() != "file" || path.empty() || path == "-") return std::nullopt;
    // A device comes and goes with its printer: only printer status looks for it.
    const std::string abs = sys::Clean(absolute(cfg, path));
    if (abs.starts_with("/dev/")) return std::nullopt;
    try {
        const std::string dir = sys::Dir(abs);
        const std::optional<sys::FileInfo> folder = sys::StatIfExists(dir);
        if (!folder) return text::Format("the folder %s doesn't exist", readable(dir));
        if (folder->Type != sys::FileType::Dir) return text::Format("%s isn't a folder", readable(dir));
        if (const std::optional<sys::FileInfo> target = sys::StatIfExists(abs); target && target->Type == sys::FileType::Dir)
            return text::Format("%s is a folder", readable(abs));
    } catch (const sys::Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::string Printer::Type() const { return typeOf(Node); }

std::string Printer::Model() const { return scalarAt(Node, "model"); }

std::string Printer::Describe() const {
    const std::string type = Type();
    if (type == "usb") {
        std::string v = scalarAt(Node, "vendor_id");
        std::string pr = scalarAt(Node, "product_id");
        if (!v.empty() && !pr.empty()) return readable(type) + ":" + readable(hex4(v)) + ":" + readable(hex4(pr));
        return type + ":auto";
    }
    // A network printer is its address and port (9100 when not set), the port being as much a
    // part of where it is as the host: an IPv6 host in brackets, as in a URL.
    if (sys::LowerASCII(type) == "network") {
        std::string host = scalarAt(Node, "host");
        if (!host.empty()) {
            if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
            const std::string port = scalarAt(Node, "port");
            return readable(type) + ":" + readable(host + ":" + (port.empty() ? "9100" : port));
        }
    }
    // A path holding a NUL, a line break or an escape is quoted: messages carry it whole.
    for (const char* f : {"host", "queue", "port", "path", "name"}) {
        std::string v = scalarAt(Node, f);
        if (!v.empty()) return readable(type) + ":" + readable(v);
    }
    return readable(type) + ":?";
}

USBIds Printer::USBID() const {
    if (Type() != "usb") return {};
    std::optional<int64_t> v = parseInt(scalarAt(Node, "vendor_id"));
    std::optional<int64_t> pr = parseInt(scalarAt(Node, "product_id"));
    if (!v || !pr) return {};
    return {*v, *pr, true};
}

py::Dict Printer::Settings() const {
    py::Dict out = py::NewDict();
    yaml::NodePtr m = yaml::Follow(Node);
    if (!m || m->Kind != yaml::MappingNode) return out;
    for (const auto& [k, value] : yaml::Pairs(*m)) {
        const std::string key = k ? k->Value : "";
        if (key == "paper" || key == "description" || key == "model") continue;
        yaml::NodePtr v = yaml::Follow(value);
        out.Set(key, v ? pyValue(*v) : py::Value());
    }
    const pacedChunks p = paced(Node);
    if (p.Size) out.Set("chunk_size", *p.Size);
    if (p.Delay) out.Set("chunk_delay", *p.Delay);
    return out;
}

}  // namespace scrivcfg
