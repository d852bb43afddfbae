// UNDER_ADDRESS_SANITIZER is defined when the test is built with
// AddressSanitizer, whose runtime needs address space and descriptors of its
// own: tests of such limits are skipped there.
#ifndef TESTS_SUPPORT_SANITIZER_H
#define TESTS_SUPPORT_SANITIZER_H

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#endif
