/*
 * Puts each scripted event on the machine's clock as one or two calls that log the key and then
 * move it on the keyboard.
 */
#include "host/keyscript.h"

#include "machine/machine.h"

namespace host {

void KeyScript::schedule(machine::Machine& m) {
  for (const KeyEvent& k : keys_) {
    auto press = [&m, k](machine::ns_t) {
      m.log("\"event\":\"key\",\"key\":\"" + k.name + "\",\"down\":true");
      m.keyboard.press(k.scan, k.extended);
    };
    auto release = [&m, k](machine::ns_t) {
      m.log("\"event\":\"key\",\"key\":\"" + k.name + "\",\"down\":false");
      m.keyboard.release(k.scan, k.extended);
    };
    auto counted = [this](auto f) {
      return [this, f](machine::ns_t t) {
        --pending_;
        f(t);
      };
    };
    // One count an event, not a call: a tap's press leaves it alone and its release, 80 ms later,
    // takes it off, so pending() stays above zero while the key is down.
    ++pending_;
    switch (k.kind) {
      case KeyEvent::kTap:
        m.clock.schedule(k.at_ns, press);
        m.clock.schedule(k.at_ns + kTapNs, counted(release));
        break;
      case KeyEvent::kPress:
        m.clock.schedule(k.at_ns, counted(press));
        break;
      case KeyEvent::kRelease:
        m.clock.schedule(k.at_ns, counted(release));
        break;
    }
  }
}

}  // namespace host
