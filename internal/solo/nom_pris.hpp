#pragma once
// The one error every notebook (teachers, places, events) gives when a name's recall key is already
// used by another entry of the same account. Handlers recognise it by identity and never show its text.
#include "internal/socle/erreur.hpp"

namespace solo {

inline constexpr ErreurNommee ErrNomPris{"ce nom est déjà pris dans ton carnet"};

}  // namespace solo
