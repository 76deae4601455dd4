// The embedded host's own tests: only where a fault in the host would mislead the deliverables'
// tests (module lifecycle, memory accounting, error unwinding, the text conversions).
#include "varnok_testing.h"
#include "varnok_threads.h"

#include <cfenv>

#if defined(_WIN32)
#include <windows.h>
#endif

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

std::string bytes(const mxArray *a) {
  std::string s;
  for (double b : vt::values(a)) s += char(static_cast<unsigned char>(b));
  return s;
}

// mxGetString and mxArrayToString give the user's default encoding: the ANSI code page on
// Windows (these cases are those of code page 1252, Wine's and a Western Windows' own, where a
// character the code page lacks becomes '?'), UTF-8 on Linux. mxGetString cuts a longer text to
// whole characters within the buffer size less one and says so. mxArrayToUTF8String gives UTF-8
// everywhere.
TEST_F(Host, TextConversionsAndTheCutOfGetString) {
#if defined(_WIN32)
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are those of code page 1252";
#endif
  struct Case {
    std::u16string text;
    double size;
    std::string windows, elsewhere; // what mxGetString writes
    double status_windows, status_elsewhere;
  } cases[] = {
      {u"KnuthLongest", 10, "KnuthLong", "KnuthLong", 1, 1},
      {u"Knuth", 10, "Knuth", "Knuth", 0, 0},
      {u"123456789", 10, "123456789", "123456789", 0, 0},
      {u"1234567890", 10, "123456789", "123456789", 1, 1},
      {u"", 10, "", "", 0, 0},
      {u"abc", 1, "", "", 1, 1},
      {u"abc", 0, "", "", 1, 1},
      {u"K\u00e4se", 10, "K\xe4se", "K\xc3\xa4se", 0, 0},
      {u"K\u00e4se", 3, "K\xe4", "K", 1, 1},
      {u"\u20ac 5", 10, "\x80 5", "\xe2\x82\xac 5", 0, 0},
      {u"\u65e5\u672c", 10, "??", "\xe6\x97\xa5\xe6\x9c\xac", 0, 0},
      {u"\u65e5\u672c", 5, "??", "\xe6\x97\xa5", 0, 1},
      {u"\u65e5\u672c", 2, "?", "", 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.elsewhere + " in " + std::to_string(int(c.size)));
#if defined(_WIN32)
    const std::string &expected = c.windows;
    const double status = c.status_windows;
#else
    const std::string &expected = c.elsewhere;
    const double status = c.status_elsewhere;
#endif
    vt::Result r = call("host_probe", 1, {str("getstring").get(), vt::str16(c.text).get(), vt::dbl(c.size).get()});
    ASSERT_TRUE(vt::Succeeds(r));
    const mxArray *out = r.outputs[0].get();
    EXPECT_EQ(bytes(mxGetCell(out, 0)), expected);
    EXPECT_EQ(mxGetScalar(mxGetCell(out, 1)), status);
    if (c.status_windows != 0 || c.status_elsewhere != 0) continue; // the whole text
    r = call("host_probe", 1, {str("tostring").get(), vt::str16(c.text).get()});
    ASSERT_TRUE(vt::Succeeds(r));
    EXPECT_EQ(bytes(mxGetCell(r.outputs[0].get(), 0)), expected);
    EXPECT_EQ(bytes(mxGetCell(r.outputs[0].get(), 1)), c.elsewhere);
  }
}

// The probe's "alloc" makes three memory blocks, then its result. A failing memory call ends the
// call with MATLAB's error, unless the test asks for the null a deliverable's own check would see.
TEST_F(Host, ChosenAllocationFailsOnce) {
  vhost::fail_allocation_null(2);
  vt::Result r = call("host_probe", 1, {str("alloc").get()});
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(vt::values(r.outputs[0].get()), (std::vector<double>{1, 0, 1}));
  EXPECT_EQ(r.allocations, 4u);
  r = call("host_probe", 1, {str("alloc").get()});
  EXPECT_EQ(vt::values(r.outputs[0].get()), (std::vector<double>{1, 1, 1}));
  for (size_t k : {1, 2, 3, 4}) {
    SCOPED_TRACE(k);
    vhost::fail_allocation(k);
    EXPECT_TRUE(vt::Fails(call("host_probe", 1, {str("alloc").get()}), "MATLAB:nomem", "Out of memory."));
  }
  vhost::fail_allocation_null(4);
  EXPECT_TRUE(vt::Fails(call("host_probe", 1, {str("alloc").get()}), "MATLAB:nomem", "Out of memory."));
}

// Past the request limit a memory call fails as any other.
TEST_F(Host, RequestLimitFailsLargeMemoryCalls) {
  vhost::set_request_limit(4);
  vt::Result r = call("host_probe", 1, {str("alloc").get()});
  vhost::set_request_limit(0);
  EXPECT_TRUE(vt::Fails(r, "MATLAB:nomem", "Out of memory."));
  EXPECT_EQ(r.allocations, 1u);
}

// Sizes whose bytes no size_t holds end the call with MATLAB's out-of-memory error before anything
// is allocated, on 32-bit targets as on 64-bit ones: complex data (both parts), a struct's
// elements times its fields, a cell's element pointers. Sound sizes make their arrays.
TEST_F(Host, SizesThatOverflowAreOutOfMemory) {
  const uint64_t max = SIZE_MAX;
  const uint64_t half = uint64_t(1) << (sizeof(size_t) * 4 - 6); // half * half * 4096 overflows
  struct Case {
    mxClassID cls;
    uint64_t m, n;
    bool complex;
    int fields;
    double numel; // 0 when the call must fail
  };
  const Case cases[] = {
      {mxDOUBLE_CLASS, max / 8 + 2, 1, true, 0, 0},
      {mxDOUBLE_CLASS, max / 8 + 2, 1, false, 0, 0},
      {mxINT16_CLASS, 2, max / 2, true, 0, 0},
      {mxUINT8_CLASS, max / 2 + 2, 2, false, 0, 0},
      {mxSINGLE_CLASS, max / 16 + 1, 2, true, 0, 0},
      {mxCELL_CLASS, max / 4, 1, false, 0, 0},
      {mxSTRUCT_CLASS, half, half, false, 4096, 0},
      {mxSTRUCT_CLASS, max / 2, 2, false, 1, 0},
      {mxDOUBLE_CLASS, 2, 3, true, 0, 6},
      {mxCELL_CLASS, 3, 1, false, 0, 3},
      {mxSTRUCT_CLASS, 2, 2, false, 3, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.cls) << " " << c.m << "x" << c.n << " fields " << c.fields);
    vt::Arr mn = vt::zeros(mxUINT64_CLASS, {1, 2});
    static_cast<uint64_t *>(mxGetData(mn.get()))[0] = c.m;
    static_cast<uint64_t *>(mxGetData(mn.get()))[1] = c.n;
    vt::Result r = call("host_probe", 1,
                        {str("create").get(), vt::dbl(c.cls).get(), mn.get(), vt::dbl(c.complex).get(),
                         vt::dbl(c.fields).get()});
    if (c.numel == 0) {
      EXPECT_TRUE(vt::Fails(r, "MATLAB:nomem", "Out of memory."));
    } else {
      ASSERT_TRUE(vt::Succeeds(r));
      EXPECT_EQ(mxGetScalar(r.outputs[0].get()), c.numel);
    }
  }
}

// Untrapped, a failing callee ends the caller with its own error, as in MATLAB; trapped, the caller
// gets an MException object and goes on.
TEST_F(Host, CallMatlabPropagatesFailureUnlessTrapped) {
  vhost::register_function("twice", [](int, mxArray *plhs[], int, const mxArray *prhs[]) {
    plhs[0] = mxCreateDoubleScalar(2 * mxGetScalar(prhs[0]));
  });
  vhost::register_function("broken", [](int, mxArray *[], int, const mxArray *[]) {
    mexErrMsgIdAndTxt("Test:Broken", "broken %d", 7);
  });
  vhost::register_function("silent", [](int, mxArray *[], int, const mxArray *[]) {});
  struct Case {
    const char *name;
    const char *id;  // the error that ends an untrapped call; null when the callee succeeds
    const char *message;
  } cases[] = {
      {"twice", nullptr, nullptr},
      {"broken", "Test:Broken", "broken 7"},
      {"silent", "MATLAB:unassignedOutputs", "One or more output arguments not assigned during call to \"silent\"."},
      {"nonexistent_function", "MATLAB:UndefinedFunction",
       "Undefined function 'nonexistent_function' for input arguments."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vt::Result plain = call("host_probe", 1, {str("call").get(), str(c.name).get(), vt::dbl(21).get()});
    vt::Result trapped = call("host_probe", 1, {str("trap").get(), str(c.name).get(), vt::dbl(21).get()});
    ASSERT_TRUE(vt::Succeeds(trapped));
    const mxArray *out = mxGetCell(trapped.outputs[0].get(), 1);
    if (!c.id) {
      ASSERT_TRUE(vt::Succeeds(plain));
      EXPECT_EQ(mxGetScalar(mxGetCell(plain.outputs[0].get(), 0)), 0);
      EXPECT_EQ(mxGetScalar(mxGetCell(plain.outputs[0].get(), 1)), 42);
      EXPECT_EQ(vt::text(mxGetCell(trapped.outputs[0].get(), 0)), "");
      EXPECT_EQ(mxGetScalar(out), 42);
    } else {
      EXPECT_TRUE(vt::Fails(plain, c.id, c.message));
      EXPECT_EQ(vt::text(mxGetCell(trapped.outputs[0].get(), 0)), "MException");
      EXPECT_EQ(out, nullptr);
    }
  }
  for (const char *name : {"twice", "broken", "silent"}) vhost::unregister_function(name);
}

// A large call splits into equal contiguous ranges, as many as the thread limit allows and the
// least range length permits; a small one stays whole. Every worker computes under the caller's
// rounding mode.
TEST_F(Host, ParallelRangesFollowTheThreadLimitAndTheCallersRounding) {
  volatile double one = 1, three = 3;
  std::fesetround(FE_UPWARD);
  const double up = one / three;
  std::fesetround(FE_TONEAREST);
  ASSERT_NE(vt::bits(up), vt::bits(one / three));
  struct Case {
    unsigned limit;
    double units, least;
    std::vector<double> starts;
  } cases[] = {
      {3, 7, 2, {0, 0, 0, 3, 3, 5, 5}},
      {2, 7, 1, {0, 0, 0, 0, 4, 4, 4}},
      {1, 7, 1, {0, 0, 0, 0, 0, 0, 0}},
      {8, 7, 4, {0, 0, 0, 0, 0, 0, 0}},
      {8, 3, 1, {0, 1, 2}},
      {8, 0, 1, {}},
  };
  const unsigned cpus = varnok::affinity_cpus();
  for (const Case &c : cases) {
    if (c.limit > cpus) continue;
    SCOPED_TRACE(::testing::Message() << c.limit << " threads, " << c.units << " units of at least " << c.least);
    vt::ThreadLimit limit(c.limit);
    vt::Result r = call("host_probe", 1, {str("threads").get(), vt::dbl(c.units).get(), vt::dbl(c.least).get()});
    ASSERT_TRUE(vt::Succeeds(r));
    std::vector<double> v = vt::values(r.outputs[0].get()), starts;
    for (size_t i = 0; i < v.size(); i += 2) {
      starts.push_back(v[i]);
      EXPECT_EQ(vt::bits(v[i + 1]), vt::bits(up)) << "unit " << i / 2;
    }
    EXPECT_EQ(starts, c.starts);
  }
}

// mxSetData does not free the data it replaces: unless the deliverable frees it, a normal return
// leaves it unfreed.
TEST_F(Host, ReplacedDataIsTheCallersToFree) {
  vt::Result kept = call("host_probe", 1, {str("replacedata").get(), vt::dbl(0).get()});
  ASSERT_TRUE(kept.ok);
  EXPECT_EQ(kept.leaked_blocks, 1u);
  EXPECT_TRUE(vt::Returns(call("host_probe", 1, {str("replacedata").get(), vt::dbl(1).get()}),
                          vt::row({7, 8}).get()));
}

TEST_F(Host, SetRowsKeepsTheOtherDimensions) {
  vt::Arr a = vt::zeros(mxDOUBLE_CLASS, {4, 2, 3});
  vt::Result r = call("host_probe", 1, {str("setm").get(), a.get(), vt::dbl(2).get()});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(vt::dims(r.outputs[0].get()), (vt::Dims{2, 2, 3}));
}

// Empty arrays have no data, as MATLAB may hand them out; their complexity is kept all the same.
TEST_F(Host, EmptyArraysHaveNullData) {
  vt::Result r = call("host_probe", 1, {str("empty").get()});
  ASSERT_TRUE(vt::Succeeds(r));
  EXPECT_EQ(vt::values(r.outputs[0].get()), (std::vector<double>{1, 1, 1, 1, 1}));
  EXPECT_TRUE(mxIsComplex(vt::cplx_zeros({0, 3}).get()));
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Accessors that a real host has no answer for on these classes stop the process (Octave aborts
// on most of them), so a deliverable that asks before it knows the class fails its test.
TEST_F(Host, DataAccessorsOnClassesWithoutDataAreMisuse) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::vector<vt::Arr> dataless = vt::arrays(
      vt::object("function_handle", mxFUNCTION_CLASS), vt::object("containers.Map"),
      vt::object("handle", mxOPAQUE_CLASS), vt::cell_row(vt::arrays(vt::dbl(1))),
      vt::strct({1, 1}, {"a"}, vt::arrays(vt::dbl(1))));
  for (const char *op : {"data", "pr", "pi", "imag", "logicals", "chars", "esize", "scalar"})
    for (const vt::Arr &a : dataless) {
      SCOPED_TRACE(std::string(op) + " of " + mxGetClassName(a.get()));
      EXPECT_DEATH(call("host_probe", 1, {str("access").get(), str(op).get(), a.get()}), "misuse: mxGet");
    }
  // Field names and counts exist only for structs; an empty array has no first element.
  struct Case {
    const char *op;
    vt::Arr a;
  } others[] = {{"nfields", vt::cell_row(vt::arrays())}, {"nfields", vt::object("widget")},
                {"fieldname", vt::dbl(1)},               {"fieldname", vt::object("widget")},
                {"scalar", vt::empty()},                 {"scalar", vt::zeros(mxINT8_CLASS, {1, 0})}};
  for (const Case &c : others) {
    SCOPED_TRACE(std::string(c.op) + " of " + mxGetClassName(c.a.get()));
    EXPECT_DEATH(call("host_probe", 1, {str("access").get(), str(c.op).get(), c.a.get()}), "misuse: mxGet");
  }
  // The classes with data answer.
  EXPECT_TRUE(vt::Returns(call("host_probe", 1, {str("access").get(), str("esize").get(), vt::str("ab").get()}),
                          vt::dbl(2).get()));
  EXPECT_TRUE(vt::Returns(call("host_probe", 1, {str("access").get(), str("chars").get(), vt::dbl(1).get()}),
                          vt::dbl(0).get()));
}

// An error in an exit function has no call to end: MATLAB crashes.
TEST_F(Host, ErrorInExitFunctionIsMisuse) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        vhost::clear("host_probe");
        call("host_probe", 0, {str("atexit_error").get()});
        vhost::clear("host_probe");
      },
      "misuse: host_probe raised Probe:AtExit in its mexAtExit function");
}
#endif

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
