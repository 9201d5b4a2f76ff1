#pragma once
// Lexical path operations on "/"-separated paths: nothing here touches the disk, except
// Abs, which asks for the working folder.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sys/env.h"

namespace sys {

// The shortest equivalent path: repeated "/" collapsed, "." parts dropped, ".." parts
// resolved against the part before them ("/.." is "/"); "" and a path that cleans to
// nothing give ".". No trailing "/" except for "/" itself.
std::string Clean(std::string_view path);

// The non-empty parts joined with "/" and cleaned; "" when every part is empty.
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::initializer_list<std::string_view> parts);
std::string Join(const std::vector<std::string>& parts);

// A relative path that leads from base to target, both taken cleaned; raises sys::Error
// "Rel: can't make TARGET relative to BASE" when one is absolute and the other not, or the
// base climbs out with ".." where the target does not.
std::string Rel(std::string_view base, std::string_view target);

std::string Dir(std::string_view path);   // all but the last part, cleaned; "." for a bare name
std::string Base(std::string_view path);  // the last part, trailing "/" ignored; "." for "", "/" for "/"
std::string Ext(std::string_view path);   // from the last "." of the last part; "" without one
bool IsAbs(std::string_view path);        // begins with "/"

// The path made absolute against the working folder, cleaned; raises sys::Error when the
// working folder cannot be found.
std::string Abs(std::string_view path, const Env& env = ProcessEnv());

// The home folder: HOME, else (for the process's own environment) the user's entry in the
// password database; empty when neither gives one.
std::string Home(const Env& env = ProcessEnv());
// A path beginning "~/" becomes the home folder joined with the rest; anything else (a lone
// "~", "~user/...", no home folder known) comes back unchanged.
std::string ExpandHome(std::string_view path, const Env& env = ProcessEnv());

// For display: a path inside the home folder (the home folder and "/") becomes "~" and the
// rest from that "/"; unchanged when no home folder is known or it is "/".
std::string ShortenHome(std::string_view path, const Env& env = ProcessEnv());

}  // namespace sys
