#pragma once
// Whether this build runs under AddressSanitizer. Its quarantine keeps freed memory resident and its
// shadow adds to every allocation, so a process's resident memory then says nothing of what the
// code holds: the tests that weigh it keep their other checks and leave that one out.
namespace soutien {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSousASan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSousASan = true;
#else
inline constexpr bool kSousASan = false;
#endif
#else
inline constexpr bool kSousASan = false;
#endif

}  // namespace soutien
