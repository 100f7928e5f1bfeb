// leapwick_testhost: the leapwick program around the stand-in module, for the host's tests.
#include "host/host_main.h"
#include "tests/support/stand_in_module.h"

int main(int argc, char** argv) {
  return HostMain(argc, argv, StandInModule());
}
