#pragma once
// An UpdateSystem for tests: records every outside command, lets the test fail or change
// the world before one runs, and otherwise runs the words directly (tests run as root, and
// sudo isn't installed): sudo's words as the command itself.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/key.h"
#include "update/services.h"

namespace updatetest {

class Scripted : public update::UpdateSystem {
public:
    struct Call {
        std::string kind;  // "output" or "sudo"
        std::vector<std::string> words;
    };
    std::vector<Call> calls;
    // Runs before a command; may raise update::CommandError to make it fail.
    std::function<void(const Call&)> before;
    // What Output answers for a program instead of running it (by program name).
    std::function<bool(const Call&, std::string& out)> answer;

    std::string Output(const std::string& program, const std::vector<std::string>& args) override {
        Call c{"output", {program}};
        c.words.insert(c.words.end(), args.begin(), args.end());
        calls.push_back(c);
        if (before) before(c);
        std::string out;
        if (answer && answer(c, out)) return out;
        return real_.Output(program, args);
    }
    void Sudo(const std::vector<std::string>& args) override {
        Call c{"sudo", args};
        calls.push_back(c);
        if (before) before(c);
        real_.Output(args.at(0), std::vector<std::string>(args.begin() + 1, args.end()));
    }
    // The sudo calls, each as one line of words.
    std::vector<std::string> sudoLines() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.kind != "sudo") continue;
            std::string line;
            for (const std::string& w : c.words) line += (line.empty() ? "" : " ") + w;
            out.push_back(line);
        }
        return out;
    }

private:
    update::RealSystem real_;
};

// The process's update hooks (and with andKey the release key) as they were, put back when
// dropped, whatever the test set meanwhile.
class KeptHooks {
public:
    explicit KeptHooks(bool andKey = false) {
        if (andKey) key_ = update::ReleaseKey;
    }
    ~KeptHooks() {
        update::hooks() = hooks_;
        if (key_) update::ReleaseKey = *key_;
    }
    KeptHooks(const KeptHooks&) = delete;
    KeptHooks& operator=(const KeptHooks&) = delete;

private:
    update::Hooks hooks_ = update::hooks();
    std::optional<std::string> key_;
};

}  // namespace updatetest
