/*
 * Carries scrivlet update from its parsed options to a report or a new program on disk. cmdUpdate
 * turns away wrong usage, then branches: rollback and the bare check leave early, while an update
 * locates the installed copy, locks its folder, checks the release and hands the note's file entry
 * to installBinary. checkRelease serves both the check and the update, and reportCheck writes what
 * came of it, with a Plan when a dry run has one. Results go out through writeOut, failures as
 * exceptions.
 */
#include "update/command.h"

#include "json/value.h"
#include "json/write.h"
#include "road/errors.h"
#include "text/format.h"
#include "update/errors.h"
#include "update/key.h"
#include "update/services.h"

namespace update {

using road::Exit;

namespace {

void writeJSON(const json::Value& v) { writeOut(json::Write(v)); }

}  // namespace

// A missing base address is thrown inside the try, so it reaches the caller through updateErr just
// as a failure of Check does.
std::shared_ptr<const Result> checkRelease(const std::string& running) {
    try {
        const std::string base = updateBase();
        if (base.empty()) throw NetError(std::string(kNoReleaseAddress));
        return Check(http::Context(), *client(), base, ReleaseKey.get(), running);
    } catch (...) {
        std::rethrow_exception(updateErr("can't check for updates", std::current_exception()));
    }
}

// The order follows installBinary and swapIn: download and checks, then the copy to oldP, then the
// rename over bin. The lines carry no numbers, since the JSON report lists them as they are and
// the printed one numbers them from 1.
std::vector<std::string> Plan::steps(const Manifest& latest) const {
    std::vector<std::string> out;
    out.push_back(text::Format("download %s (%s) from %s/%s and check its size and SHA-256 against the signed release note",
                               file, megabytes(size), trimBase(updateBase()), file));
    // A Linux build carries no code signature to check.
    out.push_back(text::Format("check that it runs and reports %s", latest.Version));
    out.push_back(text::Format("keep the current version as %s and rename the new one to %s", inst->oldP, inst->bin));
    return out;
}

void reportCheck(const Options& o, const Result& r, const Plan* plan) {
    const Manifest& m = *r.Latest;
    const bool available = r.Status == kUpdateAvailable;
    std::vector<std::string> sudo;
    // DOWNLOAD stands for the path of the checked file, whose private folder doesn't exist until a
    // real run makes it.
    if (plan && !plan->inst->writable)
        for (const auto& c : plan->inst->sudoCommands("DOWNLOAD")) sudo.push_back("sudo " + shellLine(c));
    if (o.json) {
        json::Value v = json::Object({{"current", r.Current},
                                      {"latest", m.Version},
                                      {"ok", true},
                                      {"released", m.Released},
                                      {"status", r.Status},
                                      {"update_available", available}});
        if (!m.NotesURL.empty()) v.Set("notes_url", m.NotesURL);
        if (plan) {
            v.Set("download", plan->file);
            v.Set("dry_run", true);
            v.Set("method", plan->inst->pkg ? "pkg" : "binary");
            v.Set("needs_sudo", !plan->inst->writable);
            v.Set("path", plan->inst->bin);
            v.Set("size", plan->size);
            v.Set("steps", json::Array(plan->steps(m)));
            if (!sudo.empty()) v.Set("sudo_commands", json::Array(sudo));
        }
        writeJSON(v);
    } else {
        std::string out;
        if (available && plan) {
            out += text::Format("Scrivlet %s is out (you have %s). scrivlet update would:\n", m.Version, r.Current);
            int n = 0;
            for (const std::string& s : plan->steps(m)) out += text::Format("  %d. %s\n", ++n, s);
            if (!sudo.empty()) {
                out += text::Format("You can't write to %s (%s), so it would ask first, then run, with DOWNLOAD the checked file:\n",
                                    plan->inst->dir, plan->inst->why);
                for (const std::string& s : sudo) out += "  " + s + "\n";
            }
            if (!m.NotesURL.empty()) out += text::Format("What's new: %s\n", m.NotesURL);
            out += "Nothing changed (dry run).\n";
        } else if (available) {
            out += text::Format("Scrivlet %s is out (you have %s): run scrivlet update\n", m.Version, r.Current);
            if (!m.NotesURL.empty()) out += text::Format("What's new: %s\n", m.NotesURL);
        } else if (r.Status == kUpToDate) {
            out += text::Format("Scrivlet %s is up to date\n", r.Current);
        } else {
            out += text::Format("Scrivlet %s is newer than the latest release, %s\n", r.Current, m.Version);
        }
        writeOut(out);
    }
    // Raised last, when the whole report is out, so a script gets both the output and the exit
    // status. For an up-to-date or newer copy the function returns normally.
    if (available) throw road::quiet(Exit::UpdateAvailable);
}

void cmdUpdate(const Options& o, const std::vector<std::string>& args) {
    if (!args.empty()) throw road::fail(Exit::Usage, "scrivlet update takes no arguments (scrivlet update [--check | -n | --rollback])");
    if (o.check && o.rollback) throw road::fail(Exit::Usage, "--check and --rollback can't go together");
    const std::string running = hooks().version;
    if (o.rollback) return cmdRollback(o, running);
    // The bare check locates no installed copy and takes no lock. It returns before dryRun is
    // looked at, so --check with -n acts as --check.
    if (o.check) {
        const auto r = checkRelease(running);
        return reportCheck(o, *r, nullptr);
    }

    const std::shared_ptr<const Install> inst = locate();
    // One update at a time in this folder: a second one would take the first one's files.
    FolderLock lock(inst->dir);
    // lock and r live to the end of the function: the folder stays locked through the install, and
    // latest, a reference into r, stays valid.
    const auto r = checkRelease(running);
    if (r->Status != kUpdateAvailable) return reportCheck(o, *r, nullptr);
    const Manifest& latest = *r->Latest;
    const std::string file = inst->pkg ? "Scrivlet.pkg" : inst->build;
    const auto it = latest.Files.find(file);
    if (it == latest.Files.end())
        throw road::fail(Exit::UpdateNotInstalled, "Scrivlet %s has no %s for %s, so nothing changed; see %s", latest.Version,
                         inst->pkg ? "installer package" : "build", inst->buildOS, downloadPage());
    // Tested after the lookup, so a dry run also fails when the release lacks the file, and the
    // planned size is the signed one.
    if (o.dryRun) {
        const Plan plan{inst, file, it->second.Size};
        return reportCheck(o, *r, &plan);
    }
    // Asked before the download, so nobody waits for a transfer and then has to decide.
    if (!inst->writable) askSudo(o.yes, *inst, text::Format("Scrivlet %s is out (you have %s).", latest.Version, running));

    // Dropping the lines with --json keeps the output a single JSON value.
    const Progress progress = [&o](const std::string& line) {
        if (!o.json) writeOut(line + "\n");
    };
    installBinary(*inst, latest, it->second, progress);

    // Here current is the version just installed; in reportCheck's JSON the same key holds the
    // running one.
    if (o.json) {
        json::Value v = json::Object({{"ok", true},
                                      {"status", "installed"},
                                      {"previous", running},
                                      {"current", latest.Version},
                                      {"path", inst->bin},
                                      {"released", latest.Released},
                                      {"method", "binary"},
                                      {"backup", inst->oldP}});
        if (!latest.NotesURL.empty()) v.Set("notes_url", latest.NotesURL);
        writeJSON(v);
        return;
    }
    std::string out = text::Format("Scrivlet %s is installed in %s (it was %s)\n", latest.Version, inst->bin, running);
    if (!latest.NotesURL.empty()) out += text::Format("What's new: %s\n", latest.NotesURL);
    out += text::Format("%s is kept as %s; scrivlet update --rollback puts it back\n", running, inst->oldP);
    writeOut(out);
}

}  // namespace update
