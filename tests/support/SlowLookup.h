#pragma once
// A name server that stops answering, for the tests of what waits on a name lookup: the test program
// defines getaddrinfo itself (linked through jgb_test_slow_lookup), and a lookup of kSlowHost, from
// any thread (libcurl's resolver thread among them), waits while a SlowLookups is alive, at most its
// limit, then answers 127.0.0.1. Every other name is looked up by the C library as usual.
//
//     support::SlowLookups slow(10s);
//     ASSERT_TRUE(inet.Get(serverAt(support::kSlowHost), ...));
//     ASSERT_TRUE(slow.waitForLookup(5s));   // libcurl now waits for the name
#include <chrono>

namespace support {

inline constexpr char kSlowHost[] = "slow-lookup.test";

class SlowLookups {
  public:
    explicit SlowLookups(std::chrono::milliseconds limit);
    ~SlowLookups(); // the lookups still waiting go on at once
    SlowLookups(const SlowLookups&) = delete;
    SlowLookups& operator=(const SlowLookups&) = delete;

    // Waits up to timeout until a lookup of kSlowHost waits; false when none came.
    bool waitForLookup(std::chrono::milliseconds timeout) const;
};

} // namespace support
