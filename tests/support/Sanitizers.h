#pragma once
// Which sanitizer the test program was built with, for the few tests that cannot hold under one
// and say so in their skip message.

#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_UNDER_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define LAUNCHER_UNDER_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAUNCHER_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define LAUNCHER_UNDER_TSAN 1
#endif
#endif
