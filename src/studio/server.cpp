/*
 * Sets up the state one studio run shares and answers two style questions from it. newStudio fixes
 * the folder, style and start file before any request is served, using studioRoot to split the
 * file word and randomWord for the token. Later, blank turns the stored style and paper into YAML,
 * while handwritten weighs a document's style against the configuration reached through fe.
 */
#include "studio/server.h"

#include <sys/random.h>

#include <cerrno>

#include "scrivcfg/scrivcfg.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/strings.h"
#include "text/unicode.h"

namespace studio {

std::string randomWord(std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(bytes.data() + got, n - got, 0);
        // A call may deliver fewer bytes than asked for, so got moves on by what came; a signal
        // before any byte arrived only repeats the call.
        if (r < 0) {
            if (errno == EINTR) continue;
            throw sys::Error("getrandom", "", errno);
        }
        got += std::size_t(r);
    }
    // 32 letters divide 256 evenly, so the low five bits pick without bias.
    std::string out(n, '\0');
    // Byte 227 gives 227 & 31 = 3, the letter d.
    for (std::size_t i = 0; i < n; ++i) out[i] = kWordAlphabet[static_cast<unsigned char>(bytes[i]) & 31];
    return out;
}

std::string Server::blank() const {
    std::string s = "version: 1\n";
    // Style goes in unquoted, which holds because newStudio stores only an empty string, modern or
    // handwritten.
    if (!style.empty()) s += "style: " + style + "\n";
    if (paper != 0) s += "paper: " + std::to_string(paper) + "\n";
    s += "blocks: []\n";
    return s;
}

bool Server::handwritten(const yaml::Node& doc) const {
    std::string docStyle;
    // Takes a whole document node or its mapping directly; a style that isn't a scalar counts as
    // none.
    yaml::NodePtr top = doc.Kind == yaml::DocumentNode && doc.Content.size() == 1 ? doc.Content[0] : nullptr;
    const yaml::Node* m = top ? top.get() : &doc;
    if (m->Kind == yaml::MappingNode) {
        yaml::NodePtr v = yaml::Lookup(*m, "style");
        if (v && v->Kind == yaml::ScalarNode) docStyle = v->Value;
    }
    std::string effective = docStyle;
    const scrivcfg::Config* cfg = nullptr;
    if (fe != nullptr) {
        try {
            cfg = &fe->config();
        } catch (const std::exception&) {
            // A configuration that does not load leaves the document's own style.
        }
    }
    // An override beats even a style the document names; the default counts only when it names
    // none.
    if (cfg != nullptr) {
        const std::string over = cfg->Override("style");
        if (!over.empty()) effective = over;
        else if (docStyle.empty()) effective = cfg->Default("style", "modern");
    }
    return text::Lower(text::TrimSpace(effective)).starts_with("hand");
}

RootAndStart studioRoot(const std::string& file) {
    const std::string cwd = sys::ProcessEnv().Cwd();
    if (file.empty()) return {cwd, ""};
    const std::string abs = sys::Abs(file);
    std::string rel;
    bool outside = false;
    try {
        rel = sys::Rel(cwd, abs);
    } catch (const sys::Error&) {
        outside = true;
    }
    // Testing for "../" rather than ".." keeps a file named "..a.yaml" inside the working folder.
    // From /w, /w/sub/a.yaml gives {/w, sub/a.yaml}, and /tmp/a.yaml gives {/tmp, a.yaml}.
    if (outside || rel == ".." || rel.starts_with("../") || sys::IsAbs(rel)) return {sys::Dir(abs), sys::Base(abs)};
    return {cwd, rel};
}

std::unique_ptr<Server> newStudio(const Options& o, const std::string& file, FrontEnd& fe) {
    auto s = std::make_unique<Server>();
    s->token = randomWord(24);
    s->lan = o.lan;
    s->paper = o.paper;
    s->version = o.version;
    s->commands = o.commands;
    s->fe = &fe;
    try {
        RootAndStart rs = studioRoot(file);
        s->root = std::move(rs.root);
        s->startRel = std::move(rs.startRel);
        s->rootReal = sys::RealPath(s->root);
    } catch (const sys::Error& e) {
        throw fail(Exit::Usage, "%v", e.what());
    }
    if (!file.empty()) s->startPath = sys::Join(s->root, s->startRel);

    const std::string st = text::Lower(o.style);
    if (st.empty() || st == "modern") s->style = st;
    else if (st == "hand" || st == "handwritten") s->style = "handwritten";
    else throw fail(Exit::Usage, "unknown style %q; the studio has modern and handwritten", o.style);

    fe.connectLayers();

    if (!file.empty()) {
        // The text read is dropped: this only makes an unreadable start file fail at startup.
        try {
            sys::ReadFile(s->startPath);
        } catch (const sys::Error& e) {
            // A new file keeps its name until the first save creates it.
            const bool yamlWord = file.ends_with(".yaml") || file.ends_with(".yml");
            if (!(e.NotFound() && yamlWord)) throw fail(Exit::IO, "%v", e.what());
        }
    }
    return s;
}

}  // namespace studio
