// The embedded host's own tests: only where a fault in the host would mislead the deliverables'
// tests (module lifecycle, memory accounting, error unwinding, the cut of mxGetString).
#include "varnok_testing.h"

namespace {

using vt::call;
using vt::str;

class Host : public ::testing::Test {
protected:
  void TearDown() override {
    call("host_probe", 0, {str("unlock").get()});
    vhost::clear("host_probe");
    vhost::unregister_function("probe_exit_seen");
  }
};

double count() {
  vt::Result r = call("host_probe", 1, {str("count").get()});
  EXPECT_TRUE(vt::Succeeds(r));
  return r.ok ? mxGetScalar(r.outputs[0].get()) : -1;
}

TEST_F(Host, ClearUnloadsModuleAndResetsItsStaticState) {
  vhost::clear("host_probe");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(vhost::is_loaded("host_probe"));
  EXPECT_TRUE(vhost::clear("host_probe"));
  EXPECT_FALSE(vhost::is_loaded("host_probe"));
  EXPECT_EQ(count(), 1);
}

TEST_F(Host, LockKeepsModuleAcrossClearUntilUnlocked) {
  vhost::clear("host_probe");
  call("host_probe", 0, {str("lock").get()});
  EXPECT_TRUE(vhost::is_locked("host_probe"));
  EXPECT_FALSE(vhost::clear("host_probe"));
  vhost::clear_all();
  EXPECT_EQ(count(), 2);
  call("host_probe", 0, {str("unlock").get()});
  EXPECT_TRUE(vhost::clear("host_probe"));
  EXPECT_EQ(count(), 1);
}

TEST_F(Host, ExitFunctionRunsWhenModuleIsCleared) {
  double seen = -1;
  vhost::register_function("probe_exit_seen", [&](int, mxArray *[], int nrhs, const mxArray *prhs[]) {
    seen = nrhs == 1 ? mxGetScalar(prhs[0]) : -2;
  });
  vhost::clear("host_probe");
  call("host_probe", 0, {str("atexit").get()});
  count();
  EXPECT_EQ(seen, -1);
  vhost::clear("host_probe");
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(vhost::exit_printed(), "exit after 2 calls\n");
  // A module without an exit function prints nothing at its clear.
  count();
  vhost::clear("host_probe");
  EXPECT_EQ(vhost::exit_printed(), "");
}

TEST_F(Host, NormalReturnReportsWhatItLeftUnfreed) {
  vt::Result r = call("host_probe", 0, {str("leak").get()});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.leaked_blocks, 1u);
  EXPECT_EQ(r.leaked_arrays, 1u);
  EXPECT_FALSE(vt::Succeeds(r));
}

TEST_F(Host, ErrorEndsCallWithFormattedMessageAndDiscardsOutputs) {
  vt::Result r = call("host_probe", 1, {str("error").get()});
  EXPECT_TRUE(vt::Fails(r, "Probe:Failed", "*** Probe[mex]: 42%"));
  EXPECT_TRUE(r.outputs.empty());
}

TEST_F(Host, MxSetDataHandsMemoryToTheArray) {
  vt::Result r = call("host_probe", 1, {str("setdata").get()});
  EXPECT_TRUE(vt::Returns(r, vt::row({5, 6}).get()));
}

TEST_F(Host, PrintedTextAndWarningsAreCaptured) {
  vt::Result r = call("host_probe", 0, {str("talk").get()});
  EXPECT_TRUE(vt::Prints(r, "x=7\n"));
  EXPECT_TRUE(vt::Warns(r, {{"Probe:Warn", "### careful"}}));
}

// mxGetString cuts a longer text to the buffer size less one and says so.
TEST_F(Host, GetStringCutsToBufferSizeLessOne) {
  struct Case {
    std::string text;
    double size;
    std::string expected;
    double status;
  } cases[] = {
      {"KnuthLongest", 10, "KnuthLong", 1},
      {"Knuth", 10, "Knuth", 0},
      {"123456789", 10, "123456789", 0},
      {"1234567890", 10, "123456789", 1},
      {"", 10, "", 0},
      {"abc", 1, "", 1},
  };
  for (const Case &c : cases) {
    vt::Result r = call("host_probe", 1, {str("getstring").get(), str(c.text).get(), vt::dbl(c.size).get()});
    ASSERT_TRUE(vt::Succeeds(r)) << c.text;
    const mxArray *out = r.outputs[0].get();
    EXPECT_EQ(vt::text(mxGetCell(out, 0)), c.expected) << c.text;
    EXPECT_EQ(mxGetScalar(mxGetCell(out, 1)), c.status) << c.text;
  }
}

TEST_F(Host, ChosenAllocationFailsOnce) {
  vhost::fail_allocation(2);
  vt::Result r = call("host_probe", 1, {str("alloc").get()});
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(vt::values(r.outputs[0].get()), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(r.allocations, 4u);
  r = call("host_probe", 1, {str("alloc").get()});
  EXPECT_EQ(vt::values(r.outputs[0].get()), (std::vector<double>{1, 1, 1}));
  vhost::fail_allocation(4);
  EXPECT_TRUE(vt::Fails(call("host_probe", 1, {str("alloc").get()}), "MATLAB:nomem", "Out of memory."));
}

TEST_F(Host, CallMatlabReachesRegisteredFunctionsAndReportsFailure) {
  vhost::register_function("twice", [](int, mxArray *plhs[], int, const mxArray *prhs[]) {
    plhs[0] = mxCreateDoubleScalar(2 * mxGetScalar(prhs[0]));
  });
  vhost::register_function("broken", [](int, mxArray *[], int, const mxArray *[]) {
    mexErrMsgIdAndTxt("Test:Broken", "broken");
  });
  struct Case {
    const char *name;
    double status;
  } cases[] = {{"twice", 0}, {"broken", 1}, {"nonexistent_function", 1}};
  for (const Case &c : cases) {
    vt::Result r = call("host_probe", 1, {str("call").get(), str(c.name).get(), vt::dbl(21).get()});
    ASSERT_TRUE(vt::Succeeds(r)) << c.name;
    EXPECT_EQ(mxGetScalar(mxGetCell(r.outputs[0].get(), 0)), c.status) << c.name;
    const mxArray *out = mxGetCell(r.outputs[0].get(), 1);
    if (c.status == 0) EXPECT_EQ(mxGetScalar(out), 42) << c.name;
    else EXPECT_EQ(out, nullptr) << c.name;
  }
  vhost::unregister_function("twice");
  vhost::unregister_function("broken");
}

#if defined(__i386__) || defined(__x86_64__)
TEST_F(Host, CallsStartAtTheChosenPrecisionAndReportTheFinalOne) {
  vhost::set_call_precision(53);
  vt::Result r = call("host_probe", 1, {str("precision").get()});
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 2); // 53 bits
  EXPECT_EQ(r.x87_precision_bits, 24);           // the probe left 24 bits set
  vhost::set_call_precision(64);
  r = call("host_probe", 1, {str("precision").get()});
  EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 3);
  vhost::set_call_precision(0);
}
#endif

} // namespace
