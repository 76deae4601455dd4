// Allocation failures in every function: for representative calls, each allocation point of the
// call (every mxMalloc, mxCalloc and mxRealloc and every array creation) is made to fail in turn.
// Each such call must either return the right result (a function may do without an allocation)
// or end with a clean error: MATLAB's "MATLAB:nomem" when the failure ends the call as in
// MATLAB, and the function's own memory error where it has one when the memory call returns null. Nothing may be left unfreed, no input
// written, the x87 precision field must be as a normal call leaves it, and the next normal call
// must give the right result and warnings again (module state is sound). Clearing the function at the end
// lets the leak checker of the sanitizer builds see anything that static state still held.
//
// Functions that are not built yet are skipped.
#include "varnok_testing.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using vt::Arr;

template <class... A> std::vector<Arr> arrs(A &&...a) {
  std::vector<Arr> v;
  (v.push_back(std::move(a)), ...);
  return v;
}

// Digestor's converter for the arrays its serialiser leaves to MATLAB: the class name's bytes for
// a sparse array, a string for anything else (serialised in its place). Its own allocations are
// points of the sweep too; when one fails, the converter's call fails.
struct Helper {
  Helper() {
    vhost::register_function("Digestor_helper", [](int, mxArray *plhs[], int, const mxArray *prhs[]) {
      const char *name = mxGetClassName(prhs[0]);
      if (mxIsSparse(prhs[0])) {
        size_t n = std::strlen(name);
        plhs[0] = mxCreateNumericMatrix(1, n, mxUINT8_CLASS, mxREAL);
        std::memcpy(mxGetData(plhs[0]), name, n);
      } else {
        plhs[0] = mxCreateString(name);
      }
    });
  }
} helper;

struct Sweep {
  const char *function;
  const char *label;
  int nlhs;
  std::function<std::vector<Arr>()> inputs;
  // The function's own memory errors; empty when it has none and only array creation can fail.
  std::vector<std::string> memory_ids;
  // The call passes an mxMalloc point of the function's own, so its memory error must show.
  bool reaches_own;
  // Errors besides memory errors that a failed allocation may rightly cause (a converter called
  // through mexCallMATLAB that runs out of memory makes that call fail).
  std::vector<std::string> other_ids = {};
  // Brings the module's state to where the call starts (a seed for a random generator).
  std::function<void()> prepare = [] {};
  // Runs before the reference call and before each failing one, but not before the normal call
  // that follows a failure: state that a failed call must leave alone (a warn-once flag) is then
  // seen by that call.
  std::function<void()> reset = [] {};
};

// A file for the file mode, and beside it the names that Relabel's sweep renames, all removed when
// the suite ends.
struct ScratchFile {
  std::string path;
  ScratchFile() {
#ifdef _WIN32
    path = "Z:";
#endif
    path += "/tmp/varnok_sweep." + std::to_string(std::random_device()());
    std::ofstream(path, std::ios::binary) << std::string(1500, 'z');
  }
  ~ScratchFile() {
    for (const char *suffix : {"", ".from", ".to"}) std::remove((path + suffix).c_str());
  }
};

const std::string &scratch_file() {
  static ScratchFile f;
  return f.path;
}

void seed_shuffle() {
  Arr seed = vt::dbl(42);
  Arr cmd = vt::str("seed");
  ASSERT_TRUE(vt::Succeeds(vt::call("Shuffle", 0, {seed.get(), cmd.get()})));
}

#if !defined(_WIN32)
// A figure for Vitrine, made once. Windows builds run this suite without a display, where no
// figure window can be made, so Vitrine is swept on the stand-in only.
double vitrine_figure() {
  static const double f = [] {
    const double h = vhost::figure();
    Arr name = vt::str("Sweep");
    mexSet(h, "Name", name.get());
    // Deleted before the host's own state goes, so the leak checker sees what it held freed.
    std::atexit([] { vhost::delete_all_figures(); });
    return h;
  }();
  return f;
}
#endif

const std::vector<Sweep> &sweeps() {
  static const std::vector<Sweep> table = {
#if !defined(_WIN32)
      {"Vitrine", "title search", 1, [] { return arrs(vt::dbl(vitrine_figure()), vt::str("GetHWnd")); },
       {"Varnok:Vitrine:NoMemory"}, false},
      {"Vitrine", "outer position struct", 1, [] { return arrs(vt::dbl(vitrine_figure()), vt::str("OuterPosition")); },
       {"Varnok:Vitrine:NoMemory"}, false},
      {"Vitrine", "monitor struct", 1, [] { return arrs(vt::dbl(vitrine_figure()), vt::str("Monitor")); },
       {"Varnok:Vitrine:NoMemory"}, false},
      {"Vitrine", "colour key through double", 0,
       [] { return arrs(vt::dbl(vitrine_figure()), vt::str("Alpha"), vt::dbl(0.5), vt::num(mxINT16_CLASS, {1, 3}, {1, 2, 3})); },
       {"Varnok:Vitrine:NoMemory"}, false, {"Varnok:Vitrine:Failed"}},
#endif
      {"Kalendo", "cell", 1,
       [] {
         return arrs(vt::cell({2, 2}, arrs(vt::str("22-Dec-2026 12:34:56"), vt::str("01-Jan-2000 00:00:00"),
                                           vt::str("29-Feb-2024 23:59:59"), vt::str("31-Dec-1999 12:00:00"))),
                     vt::dbl(0));
       },
       {}, false},
      {"Kalendo", "string", 1, [] { return arrs(vt::str("2026-12-22 12:34:56"), vt::dbl(31)); }, {}, false},
      {"Repcode", "encode", 3, [] { return arrs(vt::row({1, 1, 2, 3, 3, 3, 2, 2})); },
       {"Varnok:Repcode:MemoryExhausted"}, true},
      {"Repcode", "encode complex uint8", 3,
       [] { return arrs(vt::cplx({6, 1}, {1, 1, 2, 3, 3, 3}, {0, 0, 0, 1, 1, 1}), vt::str("")); },
       {"Varnok:Repcode:MemoryExhausted"}, true},
      {"Repcode", "decode", 1, [] { return arrs(vt::row({5, -1, 7}), vt::row({2, 0, 3})); },
       {"Varnok:Repcode:MemoryExhausted"}, false},
      {"Flatcat", "mixed", 1,
       [] {
         return arrs(vt::cell_row(arrs(vt::mat({2, 2}, {1, 2, 3, 4}), vt::unset(), vt::empty(), vt::col({5, 6}))));
       },
       {}, false},
      {"Slopewise", "coordinates", 1,
       [] { return arrs(vt::mat({3, 4}, {1, 4, 9, 2, 3, 5, 0, 0, 1, 7, 7, 8}), vt::row({0, 1, 3}), vt::dbl(1)); },
       {"Varnok:Slopewise:NoMemory"}, true},
      {"Slopewise", "second order", 1,
       [] {
         Arr X = vt::num(mxDOUBLE_CLASS, {2, 3, 2}, {1, 4, 9, 2, 3, 5, 0, 0, 1, 7, 7, 8});
         return arrs(std::move(X), vt::row({0, 1, 3}), vt::dbl(2), vt::str("2"));
       },
       {"Varnok:Slopewise:NoMemory"}, true},
      {"Warpframe", "frames", 1,
       [] {
         Arr X = vt::num(mxDOUBLE_CLASS, {3, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         return arrs(std::move(X), vt::row({1, 1.5, 3, 2.25}));
       },
       {"Varnok:Warpframe:noMemory", "Varnok:Warpframe:NoMemory"}, true},
      {"Warpframe", "series", 1,
       [] {
         Arr X = vt::num(mxDOUBLE_CLASS, {3, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         return arrs(std::move(X), vt::dbl(1.5), vt::dbl(3), vt::dbl(4));
       },
       {"Varnok:Warpframe:noMemory", "Varnok:Warpframe:NoMemory"}, true},
      {"Accumex", "Kahan", 1, [] { return arrs(vt::mat({3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), vt::dbl(2), vt::str("Kahan")); },
       {"Varnok:Accumex:OutOfMemory"}, true},
      {"Accumex", "KnuthLong after a load", 1,
       [] { return arrs(vt::mat({2, 3}, {1, 1e16, 1, -1e16, 3, 4}), vt::dbl(1), vt::str("KnuthLong")); },
       {"Varnok:Accumex:OutOfMemory"}, true, {}, [] {}, [] { vhost::clear("Accumex"); }},
      {"Accumex", "default", 1, [] { return arrs(vt::num(mxDOUBLE_CLASS, {2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1e16})); },
       {"Varnok:Accumex:OutOfMemory"}, true},
      {"Shuffle", "permute", 1,
       [] { return arrs(vt::num(mxINT16_CLASS, {4, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), vt::dbl(2)); },
       {}, false, {}, seed_shuffle},
      {"Shuffle", "partial index", 1, [] { return arrs(vt::dbl(300), vt::str("index"), vt::dbl(5)); },
       {"Varnok:Shuffle:NoMemory"}, true, {}, seed_shuffle},
      {"Shuffle", "derange", 1, [] { return arrs(vt::dbl(10), vt::str("derange"), vt::dbl(8)); },
       {}, false, {}, seed_shuffle},
      {"Shuffle", "partial derange", 1, [] { return arrs(vt::dbl(300), vt::str("derange"), vt::dbl(5)); },
       {"Varnok:Shuffle:NoMemory"}, true, {}, seed_shuffle},
      {"Digestor", "array", 1,
       [] {
         Arr inner = vt::strct({1, 2}, {"b", "a"}, arrs(vt::dbl(1), vt::str("x"), vt::unset(), vt::row({1, 2})));
         Arr c = vt::cell_row(arrs(std::move(inner), vt::sparse(2, 2, {{0, 1, 3.0}}), vt::unset(),
                                   vt::cell_row(arrs(vt::str("deep"))), vt::object("", mxFUNCTION_CLASS)));
         return arrs(std::move(c), vt::str("array"), vt::str("H"));
       },
       {"Varnok:Digestor:NoMemory"}, true, {"Varnok:Digestor:HelperFailed"}},
      {"Digestor", "ascii base64", 1, [] { return arrs(vt::str(std::string(3000, 'q')), vt::str("8"), vt::str("b")); },
       {"Varnok:Digestor:NoMemory"}, false},
      {"Digestor", "file", 1, [] { return arrs(vt::str(scratch_file()), vt::str("file"), vt::str("u")); },
       {"Varnok:Digestor:NoMemory"}, false, {"Varnok:Digestor:StringFail"}},
      {"Limitscan", "keys", 2,
       [] { return arrs(vt::row({1, 2, 3, -7}), vt::dbl(0), vt::dbl(3), vt::str("abs")); }, {}, false},
      {"Seekval", "double", 1, [] { return arrs(vt::row({1, 2, 3, NAN}), vt::row({NAN, 5})); }, {}, false},
      // The file tools' own memory errors are reached through null allocations in their suites.
      {"Stampread", "struct, local", 1, [] { return arrs(vt::str(scratch_file()), vt::str("l")); },
       {"Varnok:Stampread:NoMemory"}, false},
      {"Stampread", "native write time", 1, [] { return arrs(vt::str(scratch_file()), vt::str("n"), vt::str("w")); },
       {"Varnok:Stampread:NoMemory"}, false},
      {"Truncex", "set to its own length", 2, [] { return arrs(vt::str(scratch_file()), vt::dbl(1500)); },
       {"Varnok:Truncex:NoMemory"}, false},
      {"Energate", "battery", 1, [] { return arrs(vt::str("battery")); }, {}, false},
      {"Canonloc", "cell of short and long names", 1,
       [] { return arrs(vt::cell_row(arrs(vt::str("a/../b"), Arr(), vt::str(std::string(400, 'c')), vt::str("")))); },
       {"Varnok:Canonloc:NoMemory"}, false},
      // Each call replaces a fresh destination with a fresh source.
      {"Relabel", "forced replace", 2,
       [] { return arrs(vt::str(scratch_file() + ".from"), vt::str(scratch_file() + ".to"), vt::str("force")); },
       {"Varnok:Relabel:NoMemory"}, false, {},
       [] {
         std::ofstream(scratch_file() + ".from", std::ios::binary) << "new";
         std::ofstream(scratch_file() + ".to", std::ios::binary) << "old";
       }},
  };
  return table;
}

bool listed(const std::vector<std::string> &ids, const std::string &id) {
  for (const std::string &x : ids)
    if (x == id) return true;
  return false;
}

class AllocationSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocationSweep, EveryPointFailsCleanly) {
  const Sweep &s = sweeps()[GetParam()];
  if (!vhost::is_built(s.function)) GTEST_SKIP() << s.function << " is not built";
  std::vector<Arr> in = s.inputs();
  std::vector<const mxArray *> prhs = vt::refs(in);

  s.reset();
  s.prepare();
  vt::Result good = vt::call(s.function, s.nlhs, prhs);
  ASSERT_TRUE(vt::Succeeds(good));
  const size_t points = good.allocations;
  ASSERT_GT(points, 0u);

  auto same_as_good = [&](const vt::Result &r) {
    for (size_t k = 0; k < good.outputs.size(); ++k)
      if (good.outputs[k]) {
        EXPECT_TRUE(vt::Same(r.outputs[k].get(), good.outputs[k].get())) << "output " << k + 1;
      }
  };

  // As in MATLAB a failing memory call ends the call with "MATLAB:nomem"; with null returned, the
  // function's own checks must catch it.
  size_t own = 0, done = 0;
  for (bool null : {false, true})
    for (size_t k = 1; k <= points; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(points) +
                   (null ? " failing with null" : " failing"));
      s.reset();
      s.prepare();
      if (null) vhost::fail_allocation_null(k);
      else vhost::fail_allocation(k);
      vt::Result r = vt::call(s.function, s.nlhs, prhs);
      vhost::fail_allocation(0);
      EXPECT_FALSE(r.inputs_modified);
      EXPECT_EQ(r.x87_precision_bits, good.x87_precision_bits);
      if (r.ok) {
        ++done;
        EXPECT_TRUE(vt::Succeeds(r));
        same_as_good(r);
      } else if (null && listed(s.memory_ids, r.error_id)) {
        ++own;
        EXPECT_EQ(r.error_message.rfind(std::string("*** ") + s.function + "[mex]: ", 0) == 0 ||
                      r.error_message.rfind(std::string(s.function) + "[mex]: ", 0) == 0,
                  true)
            << r.error_message;
      } else {
        EXPECT_TRUE(r.error_id == "MATLAB:nomem" || listed(s.other_ids, r.error_id))
            << r.error_id << ": " << r.error_message;
      }

      // The next normal call is unharmed.
      s.prepare();
      vt::Result next = vt::call(s.function, s.nlhs, prhs);
      EXPECT_TRUE(vt::Succeeds(next));
      EXPECT_TRUE(vt::Warns(next, good.warnings));
      if (next.ok) same_as_good(next);
    }
  if (s.reaches_own) {
    EXPECT_GT(own, 0u) << "no allocation point ended in the function's own memory error";
  }
  std::printf("[  swept   ] %s (%s): %zu allocation points, %zu own memory errors, %zu completed\n", s.function,
              s.label, points, own, done);
  RecordProperty("allocation_points", std::to_string(points));
  EXPECT_TRUE(vhost::clear(s.function));
}

std::string case_name(const ::testing::TestParamInfo<size_t> &info) {
  const Sweep &s = sweeps()[info.param];
  std::string name = std::string(s.function) + "_";
  for (const char *p = s.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Functions, AllocationSweep, ::testing::Range(size_t(0), sweeps().size()), case_name);

} // namespace
