#pragma once
// The studio's link, and the running-studio notes through which a second `scrivlet studio`
// finds a studio to reuse: one file per listening port in the note folder
// ($XDG_CACHE_HOME/scrivlet/studio, mode 0700), each 0600.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

class Server;

// http://HOST:PORT/?token=TOKEN, and &file= with the escaped path when rel is not empty; a
// host with ":" goes in brackets.
std::string studioLink(const std::string& host, int port, const std::string& token, const std::string& rel);
// Every byte but letters, digits and "-._~" as %XX, a space as "+", and "/" kept.
std::string linkEscape(std::string_view rel);

// The note folder; empty when the system names no cache folder.
std::string noteDir();

// A running-studio note.
struct Note {
    int64_t PID = 0;
    int64_t Port = 0;
    std::string Token;
    std::string Root;
    bool LAN = false;
    std::string Version;
    std::string Started;  // RFC 3339, local time
    std::string file;     // the note file it was read from
};

// Writes this studio's note for the port; returns the clean-up that removes it again, only
// while it still holds this studio's token (a later studio on the port may have replaced
// it). Never fails: without a note folder the clean-up does nothing.
std::function<void()> writeStudioNote(const Server& s, int port);

// Whether the note's studio answers: a process of this user listens on its port and the
// ping answers with the note's folder. A note that fails is deleted. The token goes only
// to a port this user holds.
bool alive(const Note& n);
// Whether the studio of the note can open the file (empty: whether its folder is cwd), and
// the file's path inside its folder.
bool opens(const Note& n, const std::string& file, const std::string& cwd, std::string& rel);
// Whether two folder paths name one folder.
bool samePath(const std::string& a, const std::string& b);

// A running studio to reuse for the file, the file's path inside its folder, and otherwise
// why another studio starts (empty when there's nothing to say).
struct Running {
    std::optional<Note> note;
    std::string rel;
    std::string reason;
};
Running runningStudio(const std::string& file, bool lan);

// Whether /proc/net/tcp (its text) shows a listener of uid on the port, on 127.0.0.1 or
// every address, and none of another user there.
bool portHeldBy(std::string_view procNetTCP, int port, unsigned uid);

// The current time as RFC 3339 in local time, with seconds and the zone offset ("Z" for UTC).
std::string rfc3339Now();

}  // namespace studio
