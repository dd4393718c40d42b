#pragma once
// Where a sign-in flow sends the browser back to, from a text the browser itself handed in.
#include <string>
#include <string_view>

// "/" unless the text is a plain absolute path of this site; then that path, escaped, without its
// query or fragment: a return address can never send the browser to another host.
std::string CheminRetour(std::string_view texte);
