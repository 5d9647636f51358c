// The key script on the machine's clock: each press and release reaches the
// keyboard at its moment of virtual time, in script order at one moment,
// each logged as it happens; and the count of events still to come, which
// ends a headless run's wait for a key and a window's seek.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keyscript.h"
#include "host/options.h"
#include "tests/common/program_test.h"

namespace {

class KeyScriptTest : public testing_pc::ProgramTest {};

TEST_F(KeyScriptTest, EachEventReachesTheKeyboardAtItsMomentAndIsCountedTillThen) {
  std::vector<host::KeyEvent> keys;
  std::string error;
  // a: a tap; b: pressed, then let go; c: let go and pressed at one moment.
  ASSERT_TRUE(host::parseKeys("0.5:a,1:b+,1.5:b-,2:c-,2:c+", keys, error)) << error;
  host::KeyScript script(keys);
  script.schedule(pc());
  struct Look {
    double at_s;
    bool a, b, c;  // held
    int pending;
  };
  const Look looks[] = {
      {0.499, false, false, false, 5},
      {0.5, true, false, false, 5},    // a tap counts until it is let go...
      {0.579, true, false, false, 5},
      {0.58, false, false, false, 4},  // ...80 ms on
      {1.0, false, true, false, 3},
      {1.5, false, false, false, 2},
      {2.0, false, false, true, 0},  // in the script's order: let go, then pressed
  };
  run([&] {
    for (const Look& l : looks) {
      machine::Machine& m = *machine::g_machine;
      const machine::ns_t at = machine::ns_t(l.at_s * 1e9 + 0.5);
      m.pauseNs(at - m.clock.now_ns());
      SCOPED_TRACE(l.at_s);
      EXPECT_EQ(m.keyboard.held(0x1E, false), l.a);
      EXPECT_EQ(m.keyboard.held(0x30, false), l.b);
      EXPECT_EQ(m.keyboard.held(0x2E, false), l.c);
      EXPECT_EQ(script.pending(), l.pending);
    }
  });
  EXPECT_EQ(host.eventsWith("\"event\":\"key\""),
            (std::vector<std::string>{
                R"("t":0.500000,"event":"key","key":"a","down":true)",
                R"("t":0.580000,"event":"key","key":"a","down":false)",
                R"("t":1.000000,"event":"key","key":"b","down":true)",
                R"("t":1.500000,"event":"key","key":"b","down":false)",
                R"("t":2.000000,"event":"key","key":"c","down":false)",
                R"("t":2.000000,"event":"key","key":"c","down":true)",
            }));
}

}  // namespace
