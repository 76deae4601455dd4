// mxMalloc and friends: memory that belongs to the running call, freed by the host when the call
// ends unless it was handed to an array. Allocation points can be made to fail on purpose.
#include "internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vhost::detail {

State &state() {
  static State s;
  return s;
}

Frame *top() {
  State &s = state();
  return s.frames.empty() ? nullptr : s.frames.back();
}

void misuse(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fputs("embedded host: misuse: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  std::fflush(stderr);
  std::abort();
}

bool allocation_fails(size_t bytes) {
  State &s = state();
  if (s.frames.empty()) return false;
  ++s.allocations;
  if (s.request_limit && bytes > s.request_limit) return true;
  return s.fail_at != 0 && s.allocations == s.fail_at;
}

void out_of_memory() { mexErrMsgIdAndTxt("MATLAB:nomem", "Out of memory."); }

void creation_point(size_t bytes) {
  if (allocation_fails(bytes)) out_of_memory();
}

// A memory call that cannot be granted: MATLAB ends the call; a test of a deliverable's own
// out-of-memory handling may ask for null instead.
static void *refused() {
  if (!state().fail_null) out_of_memory();
  return nullptr;
}

// Frees array data unless the data went back to the call as mxMalloc memory.
struct DataFree {
  bool given_back = false;
  void operator()(void *p) const {
    if (!given_back) std::free(p);
  }
};

// Memory outside any call (made by tests) is plain heap memory, not tracked.
static void track(void *p, size_t n) {
  if (Frame *f = top()) f->blocks[p] = n;
}

static Frame *owner_of(void *p) {
  State &s = state();
  for (auto it = s.frames.rbegin(); it != s.frames.rend(); ++it)
    if ((*it)->blocks.count(p)) return *it;
  return nullptr;
}

std::shared_ptr<void> host_block(size_t bytes) {
  void *p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) {
    if (state().frames.empty()) misuse("the machine is out of memory (%zu bytes)", bytes);
    out_of_memory();
  }
  return std::shared_ptr<void>(p, DataFree());
}

std::shared_ptr<void> take_block(void *p) {
  if (!p) return std::shared_ptr<void>();
  if (Frame *f = owner_of(p)) f->blocks.erase(p);
  else if (!state().frames.empty()) misuse("array data %p did not come from mxMalloc in this call", p);
  return std::shared_ptr<void>(p, DataFree());
}

void give_back(std::shared_ptr<void> data) {
  Frame *f = top();
  if (!data || !f || data.use_count() != 1) return;
  DataFree *d = std::get_deleter<DataFree>(data);
  if (!d || d->given_back) return;
  d->given_back = true;
  f->blocks[data.get()] = 0;
}

} // namespace vhost::detail

void vhost::set_request_limit(size_t bytes) { vhost::detail::state().request_limit = bytes; }

using namespace vhost::detail;

extern "C" {

void *mxMalloc(size_t n) {
  if (allocation_fails(n)) return refused();
  void *p = std::malloc(n ? n : 1);
  if (!p) return refused();
  track(p, n);
  return p;
}

void *mxCalloc(size_t n, size_t size) {
  if (size && n > SIZE_MAX / size) {
    allocation_fails(SIZE_MAX);
    return refused();
  }
  if (allocation_fails(n * size)) return refused();
  void *p = n * size != 0 ? std::calloc(n, size) : std::malloc(1);
  if (!p) return refused();
  track(p, n * size);
  return p;
}

void *mxRealloc(void *p, size_t n) {
  if (!p) return mxMalloc(n);
  Frame *f = owner_of(p);
  if (!f && !state().frames.empty()) misuse("mxRealloc of %p, which is no live mxMalloc block", p);
  if (allocation_fails(n)) return refused();
  void *q = std::realloc(p, n ? n : 1);
  if (!q) return refused();
  if (f) {
    f->blocks.erase(p);
    f->blocks[q] = n;
  }
  return q;
}

// The data of an array the call made, which MATLAB lets a deliverable free before it hands the
// array new data with mxSetData; the array keeps the dangling pointer until then.
static bool free_array_data(void *p) {
  Frame *f = top();
  if (!f) return false;
  for (mxArray *a : f->temps)
    for (std::shared_ptr<void> *data : {&a->pr, &a->pi}) {
      if (data->get() != p) continue;
      DataFree *d = std::get_deleter<DataFree>(*data);
      if (!d || d->given_back || data->use_count() != 1) return false;
      d->given_back = true;
      std::free(p);
      return true;
    }
  return false;
}

void mxFree(void *p) {
  if (!p) return;
  Frame *f = owner_of(p);
  if (!f && free_array_data(p)) return;
  if (!f && !state().frames.empty()) misuse("mxFree of %p, which is no live mxMalloc block", p);
  if (f) f->blocks.erase(p);
  std::free(p);
}

} // extern "C"
