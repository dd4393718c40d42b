#pragma once
// libcurl's process-wide initialisation, done once before the first handle whichever client comes first.

namespace plateforme {

void InitialiserCurl();

}  // namespace plateforme
