#pragma once
// The release key and the Ed25519 signature over the release note.
#include <mutex>
#include <string>
#include <string_view>

namespace update {

// The release public key (32 bytes), parsed from the key this build carries; empty when that
// key does not parse. Reading it needs libcrypto, which most commands never load, so it is
// parsed when first asked for, once, from any thread; it never changes after. Tests put their
// own in place before asking.
class BuiltInKey {
public:
    const std::string& get() const;
    operator const std::string&() const { return get(); }
    BuiltInKey& operator=(std::string key);

private:
    mutable std::once_flag once_;
    mutable std::string key_;
};
extern BuiltInKey ReleaseKey;

// The key text this build carries (a build setting: the public half of the project's
// release key pair).
std::string_view releaseKeyText();

// A 32-byte Ed25519 public key from a PEM "PUBLIC KEY" block (anything before it skipped) or
// from bare base64 between "#" comment lines. Raises text::Error.
std::string ParsePublicKey(std::string_view text);

// Checks the signature file (base64 of a 64-byte signature, white space around it allowed)
// over the note's exact bytes; raises text::Error "no key", "the signature isn't an Ed25519
// signature in base64" or "the signature doesn't match".
void Verify(std::string_view key, std::string_view note, std::string_view sig);

}  // namespace update
